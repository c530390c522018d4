/*
 * Builds small weighted graphs with known answers and checks the shortest routes that a search
 * over them returns. A helper turns a list of links into a graph; the tests then ask for routes,
 * edit the graph between searches, or inspect the stored edges directly. FindPath fills the route,
 * while distances, hop counts and predecessors are read back from the graph, so those getters
 * describe the latest search and are called straight after it.
 */
#include <gtest/gtest.h>

#include <vector>

#include "Engine/math/PathGraph.h"

namespace {

using Path = std::vector<int32_t>;

struct Link {
    int32_t a, b, w;
};

// Nodes get the indices 0 to nodes - 1 and must exist before the links, because an edge to an
// index outside that range is refused. With bothWays each link becomes two directed edges of equal
// weight; without it only a to b exists. The order of the list is the order in which edges are
// stored.
CGraph MakeGraph(int32_t nodes, std::initializer_list<Link> links, bool bothWays = true)
{
    CGraph g;
    for (int32_t i = 0; i < nodes; ++i)
        g.AddNode();
    for (const Link& l : links) {
        if (bothWays)
            EXPECT_TRUE(g.AddLink(l.a, l.b, l.w));
        else
            EXPECT_TRUE(g.SetEdge(l.a, l.b, l.w));
    }
    return g;
}

TEST(PathGraph, RoutesMatchHandComputedPaths)
{
    //   0 --4-- 1 --5-- 3      4 and 5 form a separate part
    //   |     /       /
    //   1   2       8
    //   | /       /
    //   2 -------
    CGraph g = MakeGraph(6, {{0, 1, 4}, {0, 2, 1}, {2, 1, 2}, {1, 3, 5}, {2, 3, 8}, {4, 5, 3}});
    struct Case {
        int32_t from, to;
        Path expected;
        int32_t distance;
    } cases[] = {
        {0, 3, {0, 2, 1, 3}, 8},
        {3, 0, {3, 1, 2, 0}, 8},
        {0, 1, {0, 2, 1}, 3},
        {1, 2, {1, 2}, 2},
        {2, 2, {2}, 0},
        {5, 4, {5, 4}, 3},
    };
    for (const Case& c : cases) {
        // Longer than any expected route, so entries left over from a FindPath that appended or
        // only overwrote the front would show up.
        Path out{99, 98, 97, 96, 95, 94, 93};
        EXPECT_TRUE(g.FindPath(out, c.from, c.to));
        EXPECT_EQ(out, c.expected) << c.from << " -> " << c.to;
        EXPECT_EQ(g.GetDistance(c.to), c.distance);
        // A route lists both of its ends, so it has one node more than hops; the route from 2 to
        // itself is {2} with 0 hops.
        EXPECT_EQ(g.GetHops(c.to), static_cast<int32_t>(c.expected.size()) - 1);
    }
}

TEST(PathGraph, UnreachableTargetLeavesOutputUntouched)
{
    CGraph g = MakeGraph(6, {{0, 1, 4}, {1, 2, 1}, {4, 5, 3}});
    g.SetEdge(3, 0, 1);  // 3 reaches 0, but nothing reaches 3
    for (auto [from, to] : {std::pair{0, 4}, {0, 3}, {5, 2}}) {
        Path out{7, 7};
        EXPECT_FALSE(g.FindPath(out, from, to));
        EXPECT_EQ(out, (Path{7, 7}));
        EXPECT_EQ(g.GetDistance(to), CGraph::kInfinity);
        // The same marker stands for "no predecessor" and "no distance".
        EXPECT_EQ(g.GetPredecessor(to), CGraph::kInfinity);
    }
    Path out;
    EXPECT_TRUE(g.FindPath(out, 3, 2));
    EXPECT_EQ(out, (Path{3, 0, 1, 2}));
}

TEST(PathGraph, EqualLengthsKeepTheFirstFound)
{
    // 0->1->3 and 0->2->3 both weigh 2: node 1 is selected before node 2 and
    // the later equal sum does not replace the earlier one.
    CGraph g = MakeGraph(4, {{0, 1, 1}, {0, 2, 1}, {1, 3, 1}, {2, 3, 1}}, false);
    Path out;
    ASSERT_TRUE(g.FindPath(out, 0, 3));
    EXPECT_EQ(out, (Path{0, 1, 3}));

    // Edge order decides between equal one-step and two-step routes too.
    CGraph h = MakeGraph(3, {{0, 2, 2}, {0, 1, 1}, {1, 2, 1}}, false);
    // Expanding node 0 already gives node 2 the distance 2; the sum 1 + 1 through node 1 comes
    // later and is not smaller, so the direct edge stays.
    ASSERT_TRUE(h.FindPath(out, 0, 2));
    EXPECT_EQ(out, (Path{0, 2}));
}

TEST(PathGraph, EditsBetweenRoutesChangeTheRoute)
{
    CGraph g = MakeGraph(5, {{0, 1, 1}, {1, 2, 1}, {2, 3, 1}, {0, 4, 5}, {4, 3, 5}});
    Path out;
    ASSERT_TRUE(g.FindPath(out, 0, 3));
    // The short road costs 1 + 1 + 1 = 3, the long one 5 + 5 = 10.
    EXPECT_EQ(out, (Path{0, 1, 2, 3}));

    // Cut one direction of the short road: the long road is taken that way.
    EXPECT_TRUE(g.RemoveEdge(1, 2));
    EXPECT_FALSE(g.RemoveEdge(1, 2));
    ASSERT_TRUE(g.FindPath(out, 0, 3));
    EXPECT_EQ(out, (Path{0, 4, 3}));
    ASSERT_TRUE(g.FindPath(out, 3, 0));
    EXPECT_EQ(out, (Path{3, 2, 1, 0}));

    // Make the long road cheaper by updating its weights in place.
    g.AddLink(0, 4, 1);
    g.AddLink(4, 3, 1);
    ASSERT_TRUE(g.FindPath(out, 3, 0));
    // The long road now costs 1 + 1 = 2 against 3.
    EXPECT_EQ(out, (Path{3, 4, 0}));

    // Remove the long road's middle node: 0 can no longer reach 3, while
    // the other direction still runs along the short road.
    EXPECT_TRUE(g.RemoveNode(4));
    Path kept{42};
    EXPECT_FALSE(g.FindPath(kept, 0, 3));
    EXPECT_EQ(kept, Path{42});
    ASSERT_TRUE(g.FindPath(out, 3, 0));
    EXPECT_EQ(out, (Path{3, 2, 1, 0}));

    // Mend the cut and add a new node behind 3.
    g.SetEdge(1, 2, 1);
    EXPECT_EQ(g.AddNode(), 4);
    g.AddLink(3, 4, 2);
    ASSERT_TRUE(g.FindPath(out, 0, 4));
    EXPECT_EQ(out, (Path{0, 1, 2, 3, 4}));
    EXPECT_EQ(g.GetDistance(4), 5);
}

// Removing node 2 drops the edges 0-2, 2-0 and 3-2 and moves every higher index down by one. Old
// edge 0-3 becomes 0-2, 1-4 becomes 1-3, and old node 4 with targets 3, 1 becomes node 3 with
// targets 2, 1. Weights and edge order survive.
TEST(PathGraph, RemoveNodeRenumbersEdges)
{
    CGraph g = MakeGraph(5, {}, false);
    g.SetEdge(0, 2, 1);
    g.SetEdge(0, 3, 2);
    g.SetEdge(1, 4, 3);
    g.SetEdge(2, 0, 4);
    g.SetEdge(3, 2, 5);
    g.SetEdge(4, 3, 6);
    g.SetEdge(4, 1, 7);
    ASSERT_TRUE(g.RemoveNode(2));
    ASSERT_EQ(g.GetNodeCount(), 4);
    struct Expect {
        int32_t node;
        Path targets;
    } expects[] = {{0, {2}}, {1, {3}}, {2, {}}, {3, {2, 1}}};
    for (const Expect& e : expects) {
        Path out;
        g.GetNeighbours(out, e.node);
        EXPECT_EQ(out, e.targets) << "node " << e.node;
    }
    EXPECT_EQ(g.GetEdges(3)[0].weight, 6);
    EXPECT_EQ(g.GetEdges(0)[0].weight, 2);
}

TEST(PathGraph, EdgeEditingKeepsOneEdgePerPair)
{
    CGraph g = MakeGraph(3, {}, false);
    g.SetEdge(0, 1, 5);
    g.SetEdge(0, 2, 6);
    // A second SetEdge for the same pair replaces the weight and keeps the edge's position.
    g.SetEdge(0, 1, 9);
    ASSERT_EQ(g.GetEdges(0).size(), 2u);
    EXPECT_EQ(g.GetEdges(0)[0].target, 1);
    EXPECT_EQ(g.GetEdges(0)[0].weight, 9);

    g.SetEdge(1, 2, 3);
    // One direction exists already and has its weight changed from 3 to 4; the other is created.
    g.AddLink(2, 1, 4);
    ASSERT_EQ(g.GetEdges(1).size(), 1u);
    EXPECT_EQ(g.GetEdges(1)[0].weight, 4);
    ASSERT_EQ(g.GetEdges(2).size(), 1u);
    EXPECT_EQ(g.GetEdges(2)[0].target, 1);

    // GetNeighbours appends, unlike FindPath, so the 7 stays in front.
    Path out{7};
    g.GetNeighbours(out, 0);
    EXPECT_EQ(out, (Path{7, 1, 2}));

    g.Clear();
    EXPECT_EQ(g.GetNodeCount(), 0);
}

TEST(PathGraph, BadArgumentsAreRefused)
{
    CGraph g = MakeGraph(3, {{0, 1, 1}});
    EXPECT_FALSE(g.SetEdge(0, 2, -1));
    EXPECT_FALSE(g.SetEdge(0, 3, 1));
    EXPECT_FALSE(g.SetEdge(-1, 0, 1));
    EXPECT_FALSE(g.AddLink(1, 2, -5));
    EXPECT_FALSE(g.RemoveNode(3));
    EXPECT_FALSE(g.RemoveEdge(5, 0));
    Path out{1};
    EXPECT_FALSE(g.FindPath(out, 0, 7));
    EXPECT_FALSE(g.FindPath(out, -2, 0));
    g.GetNeighbours(out, 9);
    EXPECT_EQ(out, Path{1});
    // The refused AddLink must not leave half a link behind: node 1 keeps just its edge to 0, and
    // node 2 has none.
    EXPECT_EQ(g.GetEdges(0).size(), 1u);
    EXPECT_EQ(g.GetEdges(1).size(), 1u);
    EXPECT_TRUE(g.GetEdges(2).empty());

    CGraph empty;
    // Even a route from a node to itself needs that node to exist.
    EXPECT_FALSE(empty.FindPath(out, 0, 0));
}

TEST(PathGraph, RoutesLongerThanTheRangeCountAsUnreachable)
{
    // Each weight fits in int32_t, but the sum 4000000000 exceeds 2147483647. Wrapped round it
    // would turn negative and look like a very short route.
    CGraph g = MakeGraph(3, {{0, 1, 2000000000}, {1, 2, 2000000000}}, false);
    Path out{5};
    EXPECT_TRUE(g.FindPath(out, 0, 1));
    EXPECT_EQ(out, (Path{0, 1}));
    out = {5};
    EXPECT_FALSE(g.FindPath(out, 0, 2));
    EXPECT_EQ(out, Path{5});
}

}  // namespace
