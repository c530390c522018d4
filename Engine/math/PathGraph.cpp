/*
 * Keeps a directed graph as one edge list per node and finds shortest paths over it. The work
 * arrays run parallel to the edge lists: every change in the number of nodes resizes them too, so
 * the search can index them without checks. A search overwrites these arrays, and the distance,
 * hop and predecessor getters read whatever it left there. Changes to nodes or edges also advance
 * a revision counter, which searching leaves alone.
 */
#include "Engine/math/PathGraph.h"

#include "Engine/core/Logger.h"

void CGraph::Clear()
{
    ++mRevision;
    mEdges.clear();
    ResizeWork(0);
}

// New entries start at 0, not kInfinity, so a node added after a search reads as distance 0 until
// the next search fills the arrays.
void CGraph::ResizeWork(size_t n)
{
    mDistance.resize(n, 0);
    mHops.resize(n, 0);
    mVisited.resize(n, 0);
    mPredecessor.resize(n, 0);
}

int32_t CGraph::AddNode()
{
    const int32_t index = GetNodeCount();
    ++mRevision;
    mEdges.emplace_back();
    ResizeWork(mEdges.size());
    return index;
}

void CGraph::ReserveNodes(size_t n)
{
    mEdges.reserve(n);
    for (std::vector<int32_t>* work : {&mDistance, &mHops, &mVisited, &mPredecessor})
        work->reserve(n);
}

void CGraph::ReserveEdges(int32_t node, size_t n)
{
    if (IsNode(node))
        mEdges[size_t(node)].reserve(n);
}

bool CGraph::RemoveNode(int32_t a)
{
    if (!IsNode(a)) {
        LOG_ERROR(kLogMain, Format(u"CGraph::RemoveNode: no node %d\n", a));
        return false;
    }
    ++mRevision;
    // Edges into a must go before the higher targets move down. With a = 2, a target 3 becomes 2
    // and could no longer be told from an edge to the removed node.
    for (int32_t i = 0; i < GetNodeCount(); ++i) {
        RemoveEdge(i, a);
        for (Edge& e : mEdges[i]) {
            if (e.target > a)
                --e.target;
        }
    }
    mEdges.erase(mEdges.begin() + a);
    ResizeWork(mEdges.size());
    return true;
}

bool CGraph::SetEdge(int32_t from, int32_t to, int32_t weight)
{
    if (!IsNode(from) || !IsNode(to) || weight < 0) {
        LOG_ERROR(kLogMain, Format(u"CGraph::SetEdge: bad edge %d -> %d weight %d\n", from, to, weight));
        return false;
    }
    ++mRevision;
    // Keeps at most one edge per target, which is why RemoveEdge can stop at its first match. A
    // new weight leaves the edge in its place, so the edge order that settles ties stays the same.
    for (Edge& e : mEdges[from]) {
        if (e.target == to) {
            e.weight = weight;
            return true;
        }
    }
    mEdges[from].push_back({weight, to});
    return true;
}

bool CGraph::RemoveEdge(int32_t from, int32_t to)
{
    if (!IsNode(from))
        return false;
    std::vector<Edge>& edges = mEdges[from];
    for (size_t i = 0; i < edges.size(); ++i) {
        if (edges[i].target == to) {
            ++mRevision;
            edges.erase(edges.begin() + static_cast<ptrdiff_t>(i));
            return true;
        }
    }
    return false;
}

bool CGraph::AddLink(int32_t a, int32_t b, int32_t weight)
{
    // Both ends are checked before either edge is set, so a refused link never leaves just one
    // direction behind.
    if (!IsNode(a) || !IsNode(b) || weight < 0) {
        LOG_ERROR(kLogMain, Format(u"CGraph::AddLink: bad link %d - %d weight %d\n", a, b, weight));
        return false;
    }
    SetEdge(a, b, weight);
    SetEdge(b, a, weight);
    return true;
}

void CGraph::GetNeighbours(std::vector<int32_t>& out, int32_t node) const
{
    if (!IsNode(node))
        return;
    for (const Edge& e : mEdges[node])
        out.push_back(e.target);
}

bool CGraph::FindPath(std::vector<int32_t>& out, int32_t source, int32_t target)
{
    if (!IsNode(source) || !IsNode(target)) {
        LOG_ERROR(kLogMain, Format(u"CGraph::FindPath: bad nodes %d -> %d\n", source, target));
        return false;
    }
    const int32_t n = GetNodeCount();
    for (int32_t k = 0; k < n; ++k) {
        mVisited[k] = 0;
        mDistance[k] = mHops[k] = mPredecessor[k] = kInfinity;
    }
    mDistance[source] = 0;
    mHops[source] = 0;

    // The loop does not stop at the target, so afterwards the arrays hold results for every node
    // reachable from source.
    for (int32_t round = 0; round < n; ++round) {
        // Linear selection; on ties the lowest index wins. Nodes still at
        // kInfinity are never taken: from them nothing can be improved, so
        // the search ends when only they are left.
        uint32_t best = static_cast<uint32_t>(kInfinity);
        int32_t s = -1;
        for (int32_t k = 0; k < n; ++k) {
            if (!mVisited[k] && static_cast<uint32_t>(mDistance[k]) < best) {
                best = static_cast<uint32_t>(mDistance[k]);
                s = k;
            }
        }
        if (s < 0)
            break;
        // Sums are taken in 64 bits so a long route cannot wrap around and
        // look short; a sum that reaches kInfinity counts as no path.
        const uint64_t base = static_cast<uint32_t>(mDistance[s]);
        for (const Edge& e : mEdges[s]) {
            const uint64_t sum = base + static_cast<uint32_t>(e.weight);
            if (sum < static_cast<uint64_t>(kInfinity) &&
                static_cast<uint64_t>(static_cast<uint32_t>(mDistance[e.target])) > sum) {
                mDistance[e.target] = static_cast<int32_t>(sum);
                mHops[e.target] = mHops[s] + 1;
                mPredecessor[e.target] = s;
            }
        }
        mVisited[s] = 1;
    }

    if (mHops[target] == kInfinity)
        return false;
    // A path of h hops has h + 1 nodes and is filled from the back. For 0 -> 1 -> 2, hops is 2:
    // out[2] = 2, out[1] = 1, then out[0] = 0. With source equal to target, the loop is skipped
    // and out holds that one node.
    out.resize(static_cast<size_t>(mHops[target]) + 1);
    int32_t node = target;
    for (int32_t i = mHops[target]; i >= 1; --i) {
        out[i] = node;
        node = mPredecessor[node];
    }
    out[0] = source;
    return true;
}
