// The road net: weights, nearest nodes and road points, routes, and the
// roads.xml text and its reading.

#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "ailib/RoadGraph.h"
#include "Engine/core/Config.h"
#include "Engine/math/Polygon.h"

namespace {

// Builds a net without links. A node's index is its place in the list, and the tests below name
// nodes by it.
CRoadGraph Graph(const std::vector<Point2d>& points) {
    CRoadGraph g;
    for (const Point2d& p : points)
        g.AddNode(p);
    return g;
}

// Reads a net from XML text by way of a config key. False can mean that the text did not parse or
// that the net was refused; a test that must tell the two apart loads the key itself.
bool ReadText(CRoadGraph& g, const std::string& text) {
    ConfigKey key{String(u"ROADGRAPH")};
    if (!key.loadFromBytes(reinterpret_cast<const uint8_t*>(text.data()), text.size(), String(u"roads.xml")))
        return false;
    return g.ReadRoadsXml(key.root);
}

// The targets of a node's edges in stored order, so comparing with a list checks the order of the
// links as well as their ends.
std::vector<int32_t> Targets(const CRoadGraph& g, int32_t i) {
    std::vector<int32_t> out;
    for (const CGraph::Edge& e : g.GetEdges(i))
        out.push_back(e.target);
    return out;
}

}  // namespace

TEST(RoadGraph, LinkWeightsAreWholeMetresTruncated) {
    const struct {
        Point2d b;
        int32_t weight;
    } kCases[] = {{{3, 4}, 5}, {{1.9, 0}, 1}, {{0, 0.4}, 0}, {{-7.99, 0}, 7}};
    for (const auto& c : kCases) {
        CRoadGraph g = Graph({{0, 0}, c.b});
        // One call makes an edge each way with the same weight. The distance loses its fraction
        // and is not rounded: 1.9 gives 1 and 7.99 gives 7. At 0.4 m the weight is 0, yet the
        // edges still exist.
        g.LinkNodes(0, 1);
        ASSERT_EQ(g.GetEdges(0).size(), 1u);
        ASSERT_EQ(g.GetEdges(1).size(), 1u);
        EXPECT_EQ(g.GetEdges(0)[0].weight, c.weight);
        EXPECT_EQ(g.GetEdges(1)[0].weight, c.weight);
    }
}

TEST(RoadGraph, SelfLinksAndBadIndicesChangeNothing) {
    CRoadGraph g = Graph({{0, 0}, {10, 0}});
    // With two nodes the valid indices are 0 and 1. The four calls try a node linked to itself
    // through both functions, an index one past the end and a negative one.
    g.LinkNodes(1, 1);
    g.AddLink(0, 0);
    g.AddLink(0, 2);
    g.LinkNodes(-1, 0);
    EXPECT_TRUE(g.GetEdges(0).empty());
    EXPECT_TRUE(g.GetEdges(1).empty());
    // A second AddLink replaces the edge rather than adding one.
    g.AddLink(0, 1);
    g.AddLink(0, 1);
    EXPECT_EQ(Targets(g, 0), (std::vector<int32_t>{1}));
    // AddLink works one way only: node 1 gets no edge back.
    EXPECT_TRUE(g.GetEdges(1).empty());
}

TEST(RoadGraph, RemoveNodeKeepsListAndGraphInStep) {
    CRoadGraph g = Graph({{0, 0}, {10, 0}, {20, 0}});
    g.LinkNodes(0, 1);
    g.LinkNodes(1, 2);
    g.LinkNodes(0, 2);
    // Taking out node 1 drops its links and moves the former node 2 down to place 1. Edges that
    // pointed to 2 must then point to 1, or they would name a node that no longer exists.
    g.RemoveNode(1);
    // The road nodes and the graph's nodes are counted separately, and an index is used for both,
    // so the two counts must stay equal.
    ASSERT_EQ(g.GetRoadNodeCount(), 2);
    ASSERT_EQ(g.GetNodeCount(), 2);
    EXPECT_EQ(g.GetRoadNode(1).point.x, 20);
    EXPECT_EQ(g.GetRoadNode(1).index, 2);  // the stored index stays
    // The link from 0 to the old node 2 survives under its new number; the one to the removed node
    // is gone.
    EXPECT_EQ(Targets(g, 0), (std::vector<int32_t>{1}));
    std::vector<Point2d> linked;
    g.GetLinkedPoints(linked, 1);
    ASSERT_EQ(linked.size(), 1u);
    EXPECT_EQ(linked[0].x, 0);
    // An index past the end removes nothing.
    g.RemoveNode(5);
    EXPECT_EQ(g.GetRoadNodeCount(), 2);
}

TEST(RoadGraph, NearestNodeTakesTheFirstOfEqualOnesAtAnyDistance) {
    CRoadGraph empty;
    EXPECT_EQ(empty.FindNearestNode({0, 0}), -1);
    CRoadGraph g = Graph({{5, 0}, {-5, 0}, {0, 3}});
    // Nodes 0 and 1 are equally far, and the lower index wins. Node 2 is 3 m further off, and the
    // great distance sets no limit.
    EXPECT_EQ(g.FindNearestNode({0, -100000}), 0);
    EXPECT_EQ(g.FindNearestNode({0, 0}), 2);
    // From (0, -4) nodes 0 and 1 are both about 6.4 m away and node 2 is 7 m, so the tie again
    // goes to node 0.
    EXPECT_EQ(g.FindNearestNode({0, -4}), 0);
}

TEST(RoadGraph, ANodeAtNoPlaceIsNeverTheNearest) {
    const double nan = std::nan("");
    // Kept as the first best, a first node at no place won every search.
    CRoadGraph g = Graph({{nan, 0}, {0, 0}, {100, 0}, {0, std::numeric_limits<double>::infinity()}});
    g.LinkNodes(1, 2);
    EXPECT_EQ(g.FindNearestNode({1, 1}), 1);
    EXPECT_EQ(g.FindNearestNode({99, 1}), 2);
    // A search from a point that is not a number has no nearest node, just like a search in an
    // empty net.
    EXPECT_EQ(g.FindNearestNode({nan, 0}), -1);
    CPolygon route;
    EXPECT_TRUE(g.FindRoute(route, {-10, 5}, {110, 5}));
    // The start, the road points by nodes 1 and 2, and the end. The nodes without a usable place
    // neither attract an end of the route nor stop it.
    EXPECT_EQ(route.GetCount(), 4);
    CRoadGraph lone = Graph({{nan, nan}});
    EXPECT_EQ(lone.FindNearestNode({0, 0}), -1);
    // With no node near either end the route fails.
    EXPECT_FALSE(lone.FindRoute(route, {0, 0}, {5, 5}));
}

TEST(RoadGraph, NearestRoadPointProjectsOntoTheLeavingSegments) {
    CRoadGraph g = Graph({{0, 0}, {10, 0}, {0, 10}, {50, 50}});
    g.LinkNodes(0, 1);
    g.LinkNodes(0, 2);
    const struct {
        Point2d p;
        int32_t node;
        Point2d want;
    } kCases[] = {
        {{4, 3}, 0, {4, 0}},      // onto the first segment
        {{2, 7}, 0, {0, 7}},      // onto the second
        {{20, 1}, 0, {10, 0}},    // clamped to the far end
        {{-3, -3}, 0, {0, 0}},    // clamped to the node
        {{1, 1}, 3, {50, 50}},    // no edges: the node itself
    };
    for (const auto& c : kCases) {
        // Only the segments that leave the given node are tried, and the closest projection wins.
        // For (4, 3) the first segment is 3 m away and the second 4 m, so the answer is (4, 0);
        // for (2, 7) it is 7 m against 2 m, which gives (0, 7).
        const Point2d q = g.NearestRoadPoint(c.p, c.node);
        EXPECT_DOUBLE_EQ(q.x, c.want.x) << c.p.x << "," << c.p.y;
        EXPECT_DOUBLE_EQ(q.y, c.want.y) << c.p.x << "," << c.p.y;
    }
}

TEST(RoadGraph, RouteBetweenTwoLinkedNodesHasFourPoints) {
    CRoadGraph g = Graph({{0, 0}, {100, 0}});
    g.LinkNodes(0, 1);
    CPolygon route;
    ASSERT_TRUE(g.FindRoute(route, {-5, 8}, {103, -6}));
    // The start, where it joins the road, where it leaves it, and the goal. Both ends lie beyond
    // the segment here, so the two road points are clamped to the nodes.
    ASSERT_EQ(route.GetCount(), 4);
    const Point2d want[4] = {{-5, 8}, {0, 0}, {100, 0}, {103, -6}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_DOUBLE_EQ(route.GetPoint(i).x, want[i].x) << i;
        EXPECT_DOUBLE_EQ(route.GetPoint(i).y, want[i].y) << i;
    }
    // A route that still holds an earlier plan's points starts afresh.
    CPolygon inner;
    inner.AddPoint({7, 7});
    inner.AddPoint({8, 8});
    // Both ends lie beside the road, nearest to different nodes. The road is joined and left at
    // their projections, x = 30 and x = 60, so the route does not go back to node 0 or on to node
    // 1.
    ASSERT_TRUE(g.FindRoute(inner, {30, 8}, {60, -6}));
    ASSERT_EQ(inner.GetCount(), 4);
    EXPECT_EQ(inner.GetPoint(0), (Point2d{30, 8}));
    EXPECT_DOUBLE_EQ(inner.GetPoint(1).x, 30);
    EXPECT_DOUBLE_EQ(inner.GetPoint(2).x, 60);
}

TEST(RoadGraph, RouteFailsLeavingNoPoints) {
    CRoadGraph empty;
    CPolygon route;
    EXPECT_FALSE(empty.FindRoute(route, {0, 0}, {10, 0}));
    EXPECT_EQ(route.GetCount(), 0);

    CRoadGraph g = Graph({{0, 0}, {100, 0}, {500, 0}});
    // Node 2 stays without a link for now, which the second failure below relies on.
    g.LinkNodes(0, 1);
    // Both ends nearest to one node.
    EXPECT_FALSE(g.FindRoute(route, {-10, 0}, {10, 5}));
    // A failed route must come back empty, so that a caller looking at the points alone does not
    // follow a partial one.
    EXPECT_EQ(route.GetCount(), 0);
    // No road to the third node.
    EXPECT_FALSE(g.FindRoute(route, {0, 0}, {490, 0}));
    EXPECT_EQ(route.GetCount(), 0);
    // A one-way road is driven its way only.
    g.AddLink(1, 2);
    // The added link completes the way 0, 1, 2. Nothing leads out of node 2, so the opposite
    // direction fails below.
    EXPECT_TRUE(g.FindRoute(route, {0, 0}, {490, 0}));
    route.Clear();
    EXPECT_FALSE(g.FindRoute(route, {490, 0}, {0, 0}));
}

TEST(RoadGraph, RouteFollowsTheShortestRoad) {
    // A square with one diagonal short cut from 0 to 2.
    CRoadGraph g = Graph({{0, 0}, {100, 0}, {100, 100}, {0, 100}, {60, 40}});
    g.LinkNodes(0, 1);
    g.LinkNodes(1, 2);
    g.LinkNodes(2, 3);
    g.LinkNodes(3, 0);
    g.LinkNodes(0, 4);
    g.LinkNodes(4, 2);
    CPolygon route;
    ASSERT_TRUE(g.FindRoute(route, {-1, -1}, {101, 101}));
    // The short cut weighs 72 + 72 = 144, each half being 72.1 m cut to 72, against 200 round
    // either side. The route is the start, node 0, node 4, node 2 and the goal, which puts the
    // short cut's node at index 2.
    ASSERT_EQ(route.GetCount(), 5);
    EXPECT_DOUBLE_EQ(route.GetPoint(2).x, 60);
    EXPECT_DOUBLE_EQ(route.GetPoint(2).y, 40);
}

TEST(RoadGraph, AMovedNodeKeepsItsWeightsAndRoutesStayShortest) {
    // 0 to 1 by way of 2 (50 + 50) or of 3 (58 + 58).
    CRoadGraph g = Graph({{0, 0}, {100, 0}, {50, 0}, {50, 30}});
    g.LinkNodes(0, 2);
    g.LinkNodes(2, 1);
    g.LinkNodes(0, 3);
    g.LinkNodes(3, 1);
    // Path lengths are sums of the truncated weights: 50 + 50 here, against 58 + 58 by node 3,
    // whose links are 58.3 m long.
    EXPECT_EQ(g.GetPathLength(0, 1), 100);
    // Far off, node 2 keeps its weights: its road is still the shorter, and
    // the search's estimate must not be taken from the old places.
    g.MoveNode(2, {50, 1000});
    EXPECT_EQ(g.GetRoadNode(2).point, (Point2d{50, 1000}));
    // Edge 0 of node 0 is the link to node 2, made first. Its length is now about 1001 m, but the
    // weight was fixed when the link was made.
    EXPECT_EQ(g.GetEdges(0).at(0).weight, 50);
    EXPECT_EQ(g.GetPathLength(0, 1), 100);
    g.MoveNode(7, {1, 1});  // no such node: nothing
    EXPECT_EQ(g.GetRoadNodeCount(), 4);
}

TEST(RoadGraph, WritesTheExactTextOfASmallGraph) {
    // The third node tests the five decimals: a third of a million is cut to 333333.33333, and
    // 0.000004 is written as 0.00000.
    CRoadGraph g = Graph({{0, 0}, {3.25, -4}, {1e6 / 3, 0.000004}});
    g.LinkNodes(0, 1);
    // One way, so node 2 has no links. Its empty VERTEX must still be written, because a reader
    // matches vertices to nodes by their place in the list.
    g.AddLink(1, 2);
    const std::string want =
        "<ROADGRAPH>\n"
        "\t<NODES>\n"
        "\t\t<PNT x=\"0.00000\" y=\"0.00000\" />\n"
        "\t\t<PNT x=\"3.25000\" y=\"-4.00000\" />\n"
        "\t\t<PNT x=\"333333.33333\" y=\"0.00000\" />\n"
        "\t</NODES>\n"
        "\t<VERTICES>\n"
        "\t\t<VERTEX>\n"
        "\t\t\t\t<LINK node=\"1\" />\n"
        "\t\t</VERTEX>\n"
        "\t\t<VERTEX>\n"
        "\t\t\t\t<LINK node=\"0\" />\n"
        "\t\t\t\t<LINK node=\"2\" />\n"
        "\t\t</VERTEX>\n"
        "\t\t<VERTEX>\n"
        "\t\t</VERTEX>\n"
        "\t</VERTICES>\n"
        "</ROADGRAPH>";
    EXPECT_EQ(g.RoadsXmlText(), want);
}

TEST(RoadGraph, WritesAPointUnderAnyLocale) {
    // A locale with a decimal comma, when the system has one.
    const char* old = std::setlocale(LC_NUMERIC, nullptr);
    // Copied at once, because a later setlocale call may overwrite the string the pointer refers
    // to.
    const std::string saved = old ? old : "C";
    // The second locale is tried only if the first is not installed. With neither, the test still
    // runs, under the locale already set.
    const bool comma = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") || std::setlocale(LC_NUMERIC, "fr_FR.UTF-8");
    CRoadGraph g = Graph({{1.5, 2.25}});
    const std::string text = g.RoadsXmlText();
    // The text is made under the comma locale, and the old locale is put back before the check, so
    // later tests are not affected.
    std::setlocale(LC_NUMERIC, saved.c_str());
    EXPECT_NE(text.find("x=\"1.50000\" y=\"2.25000\""), std::string::npos) << (comma ? "comma locale" : "C locale");
}

TEST(RoadGraph, ReadsBackWhatItWrote) {
    // These coordinates survive five decimals without loss, which is why the check below can ask
    // for exact equality.
    CRoadGraph g = Graph({{0, 0}, {10, 0}, {10, 10}, {-4.5, 7.25}});
    g.AddLink(0, 1);  // one way
    g.LinkNodes(1, 2);
    g.LinkNodes(2, 0);
    CRoadGraph back;
    ASSERT_TRUE(ReadText(back, g.RoadsXmlText()));
    ASSERT_EQ(back.GetRoadNodeCount(), 4);
    for (int32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(back.GetRoadNode(i).point.x, g.GetRoadNode(i).point.x);
        EXPECT_EQ(back.GetRoadNode(i).point.y, g.GetRoadNode(i).point.y);
        EXPECT_EQ(Targets(back, i), Targets(g, i)) << i;
    }
    EXPECT_EQ(Targets(back, 1), (std::vector<int32_t>{2}));  // no 1 -> 0
    // The order of nodes and links must survive reading too, or the two texts would differ.
    EXPECT_EQ(back.RoadsXmlText(), g.RoadsXmlText());
}

TEST(RoadGraph, ReadingSkipsLinksToNoNodeAndVerticesBeyondTheNodes) {
    const std::string text =
        "<ROADGRAPH><NODES><PNT x=\"0\" y=\"0\"/><P x=\"5\" y=\"0\"/><PNT x=\"9\" y=\"0\"/></NODES>"
        "<VERTICES>"
        "<VERTEX><LINK node=\"1\"/><LINK node=\"-1\"/><LINK node=\"3\"/><LINK node=\"2\"/></VERTEX>"
        "<V><L node=\"0\"/></V>"
        "</VERTICES></ROADGRAPH>";
    CRoadGraph g;
    // Children are read whatever their element is called: P counts as a node, V as a vertex and L
    // as a link.
    ASSERT_TRUE(ReadText(g, text));
    ASSERT_EQ(g.GetRoadNodeCount(), 3);
    // With three nodes, -1 and 3 name no node and are dropped; the good links around them stay in
    // file order.
    EXPECT_EQ(Targets(g, 0), (std::vector<int32_t>{1, 2}));
    EXPECT_EQ(Targets(g, 1), (std::vector<int32_t>{0}));
    EXPECT_TRUE(g.GetEdges(2).empty());  // the VERTEX list is short

    const std::string extra =
        "<ROADGRAPH><NODES><PNT x=\"0\" y=\"0\"/></NODES>"
        "<VERTICES><VERTEX/><VERTEX><LINK node=\"0\"/></VERTEX></VERTICES></ROADGRAPH>";
    // Read into the same net, which is replaced and not extended: one node remains of the earlier
    // three. The second VERTEX has no node to belong to, so its link is ignored.
    ASSERT_TRUE(ReadText(g, extra));
    EXPECT_EQ(g.GetRoadNodeCount(), 1);
    EXPECT_TRUE(g.GetEdges(0).empty());
}

TEST(RoadGraph, ReadingRefusesAnotherRootNodesAtNoPlaceAndLinksThatAreNoNumbers) {
    const struct {
        const char* what;
        std::string text;
        std::u16string why;
    } cases[] = {
        {"a node that is no number", "<ROADGRAPH><NODES><P x=\"1\" y=\"1\"/><P x=\"nan\" y=\"0\"/></NODES></ROADGRAPH>",
         u"node 1 is at no place (x or y is not a number)"},
        {"a node with letters", "<ROADGRAPH><NODES><P x=\"12abc\" y=\"1\"/></NODES></ROADGRAPH>",
         u"node 0 is at no place (x or y is not a number)"},
        {"a node with a comma", "<ROADGRAPH><NODES><P x=\"1\" y=\"300,5\"/></NODES></ROADGRAPH>",
         u"node 0 is at no place (x or y is not a number)"},
        {"a node without y", "<ROADGRAPH><NODES><P x=\"1\"/></NODES></ROADGRAPH>",
         u"node 0 is at no place (x or y is not a number)"},
        {"a node beyond single precision", "<ROADGRAPH><NODES><P x=\"1e39\" y=\"1\"/></NODES></ROADGRAPH>",
         u"node 0 is at no place (x or y is not a number)"},
        {"a link with letters",
         "<ROADGRAPH><NODES><P x=\"1\" y=\"1\"/><P x=\"2\" y=\"2\"/></NODES>"
         "<VERTICES><V><L node=\"1abc\"/></V></VERTICES></ROADGRAPH>",
         u"a link of node 0 names no node (not a whole number)"},
        {"a link without a node",
         "<ROADGRAPH><NODES><P x=\"1\" y=\"1\"/></NODES><VERTICES><V><L/></V></VERTICES></ROADGRAPH>",
         u"a link of node 0 names no node (not a whole number)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Starts with a node of its own, so the counts of 0 below show that a refused read also
        // clears what the net held before.
        CRoadGraph g = Graph({{7, 7}});
        ConfigKey key{String(u"ROADGRAPH")};
        // The text has to load as a key first. This puts the refusal that follows on ReadRoadsXml
        // and not on the XML parser.
        ASSERT_TRUE(key.loadFromBytes(reinterpret_cast<const uint8_t*>(c.text.data()), c.text.size(), String()));
        WString why;
        EXPECT_FALSE(g.ReadRoadsXml(key.root, &why));
        EXPECT_EQ(why, c.why);
        EXPECT_EQ(g.GetRoadNodeCount(), 0);
        EXPECT_EQ(g.GetNodeCount(), 0);
        // The same bytes, and both key forms of another root.
        EXPECT_FALSE(g.ReadRoadsXmlBytes(reinterpret_cast<const uint8_t*>(c.text.data()), c.text.size()));
    }
    CRoadGraph g;
    WString why;
    const std::string other = "<ROADS><NODES><P x=\"1\" y=\"1\"/></NODES></ROADS>";
    EXPECT_FALSE(g.ReadRoadsXmlBytes(reinterpret_cast<const uint8_t*>(other.data()), other.size(), &why));
    ConfigKey key{String(u"ROADS")};
    ASSERT_TRUE(key.loadFromBytes(reinterpret_cast<const uint8_t*>(other.data()), other.size(), String()));
    std::vector<uint8_t> binary;
    // The same tree in the key's binary form, so the root is checked whichever form the bytes
    // have.
    ASSERT_TRUE(key.writeBinary(binary));
    EXPECT_FALSE(g.ReadRoadsXmlBytes(binary.data(), binary.size(), &why));
    EXPECT_EQ(why, u"its root is not ROADGRAPH");
    EXPECT_EQ(g.GetRoadNodeCount(), 0);
}

TEST(RoadGraph, RoutesAreAsShortAsTheGraphSearchFinds) {
    // Random nets against the plain shortest-path search of the graph. Links
    // a few metres long have weights well below their lengths once truncated
    // (a straight-line estimate would overshoot them); links under a metre
    // weigh nothing; one-way links and weights set apart from the lengths
    // must not lead the road search to a longer way either.
    const struct {
        unsigned seed;
        int nodes;
        double size;      // nodes in a square of this side
        double minLink;   // only nodes this far apart are linked
        double oneWay;    // share of links made one way
        bool offWeights;  // some weights set straight on the graph
    } kCases[] = {
        {1, 50, 1000, 0, 0.0, false}, {2, 60, 60, 2, 0.0, false}, {3, 60, 60, 2, 0.3, false},
        {4, 60, 8, 0, 0.3, false},    {5, 40, 200, 0, 0.5, true}, {6, 50, 30, 1, 0.1, true},
    };
    for (const auto& c : kCases) {
        // A fixed seed per case, so a failure comes back on the next run with the same library;
        // the messages print the seed to find it.
        std::mt19937 rng(c.seed);
        std::uniform_real_distribution<double> coord(0, c.size);
        std::bernoulli_distribution oneWay(c.oneWay), off(0.2);
        CRoadGraph g;
        for (int i = 0; i < c.nodes; ++i)
            g.AddNode({coord(rng), coord(rng)});
        // Each node linked to its three nearest nodes at least minLink away.
        for (int a = 0; a < c.nodes; ++a) {
            // Pairs sort by distance first and by index second, so the choice of neighbours is
            // settled even for equal distances.
            std::vector<std::pair<double, int>> near;
            for (int b = 0; b < c.nodes; ++b) {
                const double d = Distance(g.GetRoadNode(a).point, g.GetRoadNode(b).point);
                if (b != a && d >= c.minLink)
                    near.push_back({d, b});
            }
            std::sort(near.begin(), near.end());
            // The second condition matters when minLink leaves a node fewer than three candidates.
            for (size_t k = 0; k < 3 && k < near.size(); ++k) {
                const int b = near[k].second;
                if (oneWay(rng))
                    g.AddLink(a, b);
                else
                    g.LinkNodes(a, b);
                // No number is drawn unless the case asks for odd weights. The new weight, 0 to
                // 500, has nothing to do with the distance, so a search guided by straight lines
                // could be misled by it.
                if (c.offWeights && off(rng))
                    g.SetEdge(a, b, std::uniform_int_distribution<int>(0, 500)(rng));
            }
        }
        // Copies only the graph part, with the final links and weights. Searching the copy gives
        // the reference answer without touching the state of the net under test.
        CGraph plain = g;
        for (int a = 0; a < c.nodes; ++a)
            for (int b = 0; b < c.nodes; ++b) {
                std::vector<int32_t> nodes;
                // Also fills the distances that GetDistance reads further down, so no other search
                // may run on the copy in between.
                const bool reached = plain.FindPath(nodes, a, b);
                CPolygon path;
                g.GetPath(path, a, b);
                ASSERT_EQ(path.GetCount() > 0, reached) << c.seed << ": " << a << " -> " << b;
                if (!reached) {
                    // No way is -1 and not 0, since a way over links shorter than a metre really
                    // has length 0.
                    EXPECT_EQ(g.GetPathLength(a, b), -1);
                    continue;
                }
                // The road path's length in the graph's own weights.
                int64_t length = 0;
                int32_t from = a;
                // The path holds points and not indices, so each step is found again among the
                // edges of the node reached so far. Point 0 is the start itself.
                for (int i = 1; i < path.GetCount(); ++i) {
                    // Starts below 0 because 0 is a valid weight; still negative after the loop
                    // means that no edge leads to the next point.
                    int64_t w = -1;
                    for (const CGraph::Edge& e : g.GetEdges(from)) {
                        if (g.GetRoadNode(e.target).point == path.GetPoint(i)) {
                            w = e.weight;
                            // Moving on inside the loop is harmless to it: the range was taken
                            // from the old node's edges when the loop began.
                            from = e.target;
                        }
                    }
                    ASSERT_GE(w, 0) << c.seed << ": no edge on " << a << " -> " << b;
                    length += w;
                }
                EXPECT_EQ(from, b);
                // Lengths are compared and not nodes, since two different ways may be equally
                // short.
                EXPECT_EQ(length, plain.GetDistance(b)) << c.seed << ": " << a << " -> " << b;
                EXPECT_EQ(g.GetPathLength(a, b), length);
            }
    }
}

TEST(RoadGraph, RouteSeesWeightsChangedAfterASearch) {
    CRoadGraph g = Graph({{0, 0}, {100, 0}, {0, 100}});
    g.LinkNodes(0, 1);
    g.LinkNodes(0, 2);
    g.LinkNodes(2, 1);
    CPolygon direct;
    g.GetPath(direct, 0, 1);
    // GetPath returns just the nodes' points, without the outer ends FindRoute adds. The direct
    // link weighs 100 and the way by node 2 weighs 100 + 141.
    EXPECT_EQ(direct.GetCount(), 2);
    // The long way made free on the graph itself: the next search takes it.
    g.SetEdge(0, 2, 0);
    g.SetEdge(2, 1, 0);
    CPolygon detour;
    // The detour now costs 0 against 100. A result or bound kept from the first search would still
    // give the direct way.
    g.GetPath(detour, 0, 1);
    ASSERT_EQ(detour.GetCount(), 3);
    EXPECT_EQ(detour.GetPoint(1), (Point2d{0, 100}));
}
