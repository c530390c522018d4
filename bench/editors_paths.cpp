// The paths editor's display list, which it rebuilds on every mouse move
// while a node is dragged: a 2,000-node road graph (a 40 x 50 grid 8 m
// apart, each node linked both ways to its right and lower neighbours,
// 3,910 links, 25,460 points) through CPathsEdit::RebuildDisplay, against
// the same points filled by a plain loop over arrays of node places and
// neighbour indices, in the same run. The goal: at most twice the loop.
//
// BM_RebuildDisplay   the editor (list storage kept between rebuilds);
// BM_PlainLoop        the baseline.
// The counter points is the number of display points of one rebuild.

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "Engine/ai/UnitSet.h"
#include "Engine/editors/PathsEdit.h"
#include "ailib/RoadGraph.h"

namespace {

constexpr int kColumns = 40, kRows = 50;
constexpr double kSpacing = 8.0;

struct Graph {
    Graph() {
        for (int r = 0; r < kRows; ++r)
            for (int c = 0; c < kColumns; ++c)
                world->mRoadGraph.AddNode(Point2d{c * kSpacing, r * kSpacing});
        for (int r = 0; r < kRows; ++r)
            for (int c = 0; c < kColumns; ++c) {
                const int i = r * kColumns + c;
                if (c + 1 < kColumns)
                    world->mRoadGraph.LinkNodes(i, i + 1);
                if (r + 1 < kRows)
                    world->mRoadGraph.LinkNodes(i, i + kColumns);
            }
    }
    std::unique_ptr<CUnitSet> world = std::make_unique<CUnitSet>();
};

Graph& TheGraph() {
    static Graph graph;
    return graph;
}

void BM_RebuildDisplay(benchmark::State& state) {
    TheGraph();
    CPathsEdit editor(nullptr);
    editor.RebuildDisplay();
    for (auto _ : state) {
        editor.RebuildDisplay();
        benchmark::DoNotOptimize(editor.GetDisplay().data());
    }
    state.counters["points"] = double(editor.GetDisplay().size());
}
BENCHMARK(BM_RebuildDisplay)->Unit(benchmark::kMicrosecond);

void BM_PlainLoop(benchmark::State& state) {
    const CRoadGraph& graph = TheGraph().world->mRoadGraph;
    std::vector<Point2d> places;
    std::vector<std::vector<int32_t>> links;
    for (int32_t i = 0; i < graph.GetRoadNodeCount(); ++i) {
        places.push_back(graph.GetRoadNode(i).point);
        links.emplace_back();
        graph.GetNeighbours(links.back(), i);
    }
    std::vector<WorldMarker> list;
    for (auto _ : state) {
        list.clear();
        for (size_t i = 0; i < places.size(); ++i) {
            const Point2d a = places[i];
            list.push_back(WorldMarker{a.x, a.y, 0.0f, 0.0f, 1.0f, 1.0f});
            for (int32_t j : links[i]) {
                const Point2d b = places[size_t(j)];
                const int n = int(std::trunc(std::hypot(b.x - a.x, b.y - a.y) / 2.0));
                for (int k = 1; k < n; ++k)
                    list.push_back(WorldMarker{a.x + (b.x - a.x) * k / n, a.y + (b.y - a.y) * k / n, 0.0f, 1.0f,
                                               1.0f, 1.0f});
            }
        }
        benchmark::DoNotOptimize(list.data());
    }
    state.counters["points"] = double(list.size());
}
BENCHMARK(BM_PlainLoop)->Unit(benchmark::kMicrosecond);

}  // namespace
