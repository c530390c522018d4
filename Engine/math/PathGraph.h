#pragma once
// A directed graph over numbered nodes with non-negative integer edge weights
// and a shortest-path search. It knows nothing of positions: the road graph
// maps its road nodes to indices and weighs each link with its length.
//
// Nodes are numbered 0..n-1 in the order they were added; removing a node
// renumbers the ones above it. The search is Dijkstra with a linear scan for
// the next node, for small graphs without positions; the work arrays stay
// sized to the graph, so a search allocates nothing but its output. The road
// graph, whose nodes have places, searches with A* of its own.

#include <cstddef>
#include <cstdint>
#include <vector>

class CGraph {
public:
    // Distance, hop count and predecessor of a node without a known path.
    static constexpr int32_t kInfinity = 2147483646;

    struct Edge {
        int32_t weight;
        int32_t target;
    };

    CGraph() = default;
    ~CGraph() = default;

    void Clear();
    // Appends a node without edges; its index is the previous node count.
    int32_t AddNode();
    // Room for n nodes in all, and for n edges of one node: a reader that
    // knows the counts makes no allocation per node or edge.
    void ReserveNodes(size_t n);
    void ReserveEdges(int32_t node, size_t n);
    // Removes node a and every edge into it; the nodes above a move down by
    // one. False (and nothing changes) for an index outside the graph.
    bool RemoveNode(int32_t a);
    // Sets the weight of the edge from -> to, creating it when missing.
    // False for an index outside the graph or a negative weight.
    bool SetEdge(int32_t from, int32_t to, int32_t weight);
    // Removes the edge from -> to if there is one; false when there was none.
    bool RemoveEdge(int32_t from, int32_t to);
    // Both directions with one weight.
    bool AddLink(int32_t a, int32_t b, int32_t weight);
    // Appends the targets of the node's edges, in edge order; out is not
    // cleared first.
    void GetNeighbours(std::vector<int32_t>& out, int32_t node) const;
    // Sets out to the nodes of a shortest path from source to target, both
    // included. Leaves out untouched (and returns false) when the target
    // cannot be reached or an index is outside the graph. On ties the path
    // found first (lowest index selected first, then edge order) wins.
    bool FindPath(std::vector<int32_t>& out, int32_t source, int32_t target);

    int32_t GetNodeCount() const { return static_cast<int32_t>(mEdges.size()); }
    const std::vector<Edge>& GetEdges(int32_t node) const { return mEdges[node]; }
    // Results of the last search, kInfinity where no path was known.
    int32_t GetDistance(int32_t node) const { return mDistance[node]; }
    int32_t GetHops(int32_t node) const { return mHops[node]; }
    int32_t GetPredecessor(int32_t node) const { return mPredecessor[node]; }
    // Changes with every change of nodes or edges, so a caller can keep
    // figures it derived from the edges until the graph changes.
    uint64_t GetRevision() const { return mRevision; }

private:
    bool IsNode(int32_t a) const { return a >= 0 && a < GetNodeCount(); }
    void ResizeWork(size_t n);

    std::vector<std::vector<Edge>> mEdges;
    std::vector<int32_t> mDistance;
    std::vector<int32_t> mHops;
    std::vector<int32_t> mVisited;
    std::vector<int32_t> mPredecessor;
    uint64_t mRevision = 0;
};
