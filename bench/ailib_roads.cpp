// A road route over a generated net of 5,000 nodes, against a textbook A*
// (binary heap, straight-line heuristic) over the same graph. The net is a
// jittered grid with whole-metre spacing and axis-parallel links, a fifth
// of them missing, so the weights are exact lengths and the heuristic never
// overestimates. Both searches must find routes of one length.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <queue>
#include <random>
#include <vector>

#include "ailib/RoadGraph.h"
#include "Engine/math/Polygon.h"

namespace {

constexpr int kSide = 71;  // 71 x 71 = 5,041 nodes

struct Net {
    CRoadGraph graph;
    std::vector<std::pair<Point2d, Point2d>> trips;
};

Net& TheNet() {
    static Net net = [] {
        Net n;
        std::mt19937 rng(60);
        std::uniform_int_distribution<int> spacing(20, 60);
        std::vector<double> xs(kSide), ys(kSide);
        double x = 0, y = 0;
        for (int i = 0; i < kSide; ++i) {
            xs[size_t(i)] = x += spacing(rng);
            ys[size_t(i)] = y += spacing(rng);
        }
        for (int r = 0; r < kSide; ++r)
            for (int c = 0; c < kSide; ++c) n.graph.AddNode({xs[size_t(c)], ys[size_t(r)]});
        std::bernoulli_distribution keep(0.8);
        for (int r = 0; r < kSide; ++r)
            for (int c = 0; c < kSide; ++c) {
                const int i = r * kSide + c;
                if (c + 1 < kSide && keep(rng)) n.graph.LinkNodes(i, i + 1);
                if (r + 1 < kSide && keep(rng)) n.graph.LinkNodes(i, i + kSide);
            }
        std::uniform_real_distribution<double> px(0, x), py(0, y);
        for (int k = 0; k < 64; ++k) n.trips.push_back({{px(rng), py(rng)}, {px(rng), py(rng)}});
        return n;
    }();
    return net;
}

// The textbook search: g + straight-line h, a binary heap with stale entries
// skipped. Answers the route's length, -1 when there is none.
int64_t AStar(const CRoadGraph& g, int32_t a, int32_t b) {
    const int32_t n = g.GetNodeCount();
    std::vector<int64_t> dist(size_t(n), INT64_MAX);
    std::vector<char> closed(size_t(n), 0);
    using Entry = std::pair<double, int32_t>;
    std::priority_queue<Entry, std::vector<Entry>, std::greater<>> open;
    const Point2d goal = g.GetRoadNode(b).point;
    dist[size_t(a)] = 0;
    open.push({Distance(g.GetRoadNode(a).point, goal), a});
    while (!open.empty()) {
        const int32_t s = open.top().second;
        open.pop();
        if (closed[size_t(s)]) continue;
        if (s == b) return dist[size_t(b)];
        closed[size_t(s)] = 1;
        for (const CGraph::Edge& e : g.GetEdges(s)) {
            const int64_t d = dist[size_t(s)] + e.weight;
            if (d < dist[size_t(e.target)]) {
                dist[size_t(e.target)] = d;
                open.push({double(d) + Distance(g.GetRoadNode(e.target).point, goal), e.target});
            }
        }
    }
    return -1;
}

void BM_FindRoute(benchmark::State& state) {
    Net& net = TheNet();
    size_t k = 0;
    for (auto _ : state) {
        const auto& trip = net.trips[k++ % net.trips.size()];
        CPolygon route;
        benchmark::DoNotOptimize(net.graph.FindRoute(route, trip.first, trip.second));
    }
}
BENCHMARK(BM_FindRoute)->Unit(benchmark::kMicrosecond);

void BM_TextbookAStar(benchmark::State& state) {
    Net& net = TheNet();
    size_t k = 0;
    // Equal route lengths, checked once before timing.
    for (const auto& trip : net.trips) {
        const int32_t a = net.graph.FindNearestNode(trip.first), b = net.graph.FindNearestNode(trip.second);
        const int64_t length = net.graph.GetPathLength(a, b);
        CPolygon route;
        const bool found = net.graph.FindRoute(route, trip.first, trip.second);
        if (length != AStar(net.graph, a, b) || found != (a != b && length >= 0)) {
            state.SkipWithError("route lengths differ");
            return;
        }
    }
    for (auto _ : state) {
        const auto& trip = net.trips[k++ % net.trips.size()];
        const int32_t a = net.graph.FindNearestNode(trip.first), b = net.graph.FindNearestNode(trip.second);
        benchmark::DoNotOptimize(AStar(net.graph, a, b));
    }
}
BENCHMARK(BM_TextbookAStar)->Unit(benchmark::kMicrosecond);

}  // namespace
