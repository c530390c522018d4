#pragma once
// The level's road net: positioned nodes over the shortest-path graph. The
// paths editor builds it, the AI world reads and writes it as "roads.xml"
// (docs/formats/roads.md), and vehicles that keep to roads plan their long
// moves over it (FindRoute).
//
// Node i of the node list and node i of the graph are the same node; every
// operation keeps the two in step. Edge weights are whole metres: the
// distance between the two nodes, truncated.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "Engine/core/String.h"
#include "Engine/math/Ground2d.h"
#include "Engine/math/PathGraph.h"
#include "Engine/math/QuadTree.h"

class CPolygon;
class ConfigNode;

// A road node is never filed in a tree: its kind stays -1 and its bounds are
// never computed.
class CRoadNode : public CQuadTreeItem {
public:
    CRoadNode() = default;
    CRoadNode(const Point2d& p, int32_t i) : point(p), index(i) {}
    void ComputeBounds() override {}

    Point2d point;
    // The node's place in the list when it was added; later removals leave
    // it as it was (nothing reads it back).
    int32_t index = 0;
};

class CRoadGraph : public CGraph {
public:
    CRoadGraph() = default;
    ~CRoadGraph() = default;

    void Clear();
    void AddNode(const Point2d& p);
    // Later nodes move down one place; nothing for an index outside the list.
    void RemoveNode(int32_t i);
    // The node takes a new place; its edges keep their weights (nothing
    // for an index outside the list).
    void MoveNode(int32_t i, const Point2d& p);
    // An edge each way (nothing when a == b or an index is outside).
    void LinkNodes(int32_t a, int32_t b);
    // One edge a -> b, replacing the weight of an existing one.
    void AddLink(int32_t a, int32_t b);
    // Appends the points of the nodes node i has edges to, in edge order.
    void GetLinkedPoints(std::vector<Point2d>& out, int32_t i) const;
    // Appends the point of every node on a shortest path a -> b, a first;
    // nothing when b cannot be reached or an index is outside the graph.
    void GetPath(CPolygon& out, int32_t a, int32_t b);
    // The length of a shortest road a -> b in the edges' whole metres; -1
    // when b cannot be reached or an index is outside the graph.
    int64_t GetPathLength(int32_t a, int32_t b);
    // The nearest node at any distance (the first of equal ones); -1 when
    // there are no nodes. A node whose distance is no number (a node or p
    // at no place) is never the nearest.
    int32_t FindNearestNode(const Point2d& p) const;
    // The point nearest to p on the road segments that leave node i (the
    // node's own point when it has no edges).
    Point2d NearestRoadPoint(const Point2d& p, int32_t i) const;
    // from, the entry point on the road, the inner path nodes, the exit
    // point, to. False with the route emptied when the graph is empty, both
    // ends are nearest to one node, or no road joins them. What the route
    // held before is dropped.
    bool FindRoute(CPolygon& route, const Point2d& from, const Point2d& to);

    int32_t GetRoadNodeCount() const { return static_cast<int32_t>(mNodes.size()); }
    const CRoadNode& GetRoadNode(int32_t i) const { return mNodes[size_t(i)]; }

    // The text of "roads.xml": narrow, no declaration, "%.5f" points with a
    // '.' whatever the locale, no line feed after the root's end.
    std::string RoadsXmlText() const;
    // Clears the graph, then reads a loaded ROADGRAPH tree: nodes from
    // NODES, one-way links from the i-th child of VERTICES; links to no
    // node, and those of a vertex beyond the node list, are skipped. False,
    // with the graph empty and why told, for another root, a node whose x
    // or y is missing or no finite number, or a link whose node is no
    // whole number.
    bool ReadRoadsXml(ConfigNode& root, WString* why = nullptr);
    // The same from a file's bytes (either key form); bytes that do not
    // load as a key of that root are refused too.
    bool ReadRoadsXmlBytes(const uint8_t* data, size_t size, WString* why = nullptr);
    // For a level's load: whether the file holds only lists, nodes and links
    // with the names the reader takes (paths.save would leave out the rest).
    static bool RoadsXmlReadWhole(const uint8_t* data, size_t size, WString& why);
    // A file's tree as the reader takes it and paths.save writes it back
    // (the differences a write-back allows): each list once, NODES first
    // (an empty one where the file has none), the elements below them
    // named PNT, VERTEX and LINK (the reader looks at their order alone),
    // and an empty VERTEX for each node the VERTICES list leaves out.
    static void RoadsXmlAsRead(ConfigNode& root);

private:
    struct Open {
        double f;     // length so far plus the estimate to the goal
        int64_t g;    // length so far
        int32_t node;
    };

    bool IsRoadNode(int32_t i) const { return i >= 0 && i < GetRoadNodeCount(); }
    int32_t Weight(int32_t a, int32_t b) const;
    // A* from a to b into mPath (a first); false when b cannot be reached.
    bool SearchPath(int32_t a, int32_t b);
    // The largest s with s x length <= weight on every usable edge: s x the
    // straight line to the goal never overestimates a road length, though
    // weights are truncated (and may be set apart from lengths).
    double EstimateScale();

    std::vector<CRoadNode> mNodes;
    std::vector<int32_t> mPath;  // search output, kept to spare allocations
    // Search work, sized to the graph; a node's entries count only when its
    // stamp is the current search's, so nothing is cleared between searches.
    std::vector<int64_t> mLength;
    std::vector<int32_t> mFrom;
    std::vector<uint32_t> mStamp;
    std::vector<Open> mOpen;
    uint32_t mSearch = 0;
    double mScale = 0;
    uint64_t mScaleRevision = ~uint64_t(0);
};
