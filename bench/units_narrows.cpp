// Finding the narrows between a level's vehicle-bounding areas (done once
// when the first vehicle of a level moves): the sample level's areas as
// they are, the same areas with every edge cut in ten (ten times the
// edges, the same ground), and the sample's areas with one corner moved a
// hundred thousand kilometres out, on the sample level's ground. The last
// should cost about what the first does: the search keeps to the ground.
// Counters: the boundary samples taken and the narrows found.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "Engine/math/Polygon.h"
#include "Engine/units/traffic/Narrows.h"
#include "ailib/AreasFile.h"

namespace {

// The sample level's side and a tank's width (its widest hull).
constexpr double kLevelSide = 1024.0;
constexpr double kWidestHull = 3.4;

std::vector<std::unique_ptr<CPolygon>> SampleAreas() {
    std::vector<std::unique_ptr<CPolygon>> areas;
    std::ifstream file(BENCH_DATA_DIR "/Assets/World/Fenwick/Terrain/Areas", std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    CAreasFileReader in(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    int32_t counts[CAreasFileReader::kCounts] = {};
    if (!in.ReadCounts(counts)) return areas;
    for (int32_t i = 0; i < counts[CAreasFileReader::kVehicle]; ++i) {
        auto area = std::make_unique<CPolygon>();
        if (!in.ReadPoints(*area)) break;
        areas.push_back(std::move(area));
    }
    return areas;
}

// Every edge cut into ten.
std::vector<std::unique_ptr<CPolygon>> TenTimesTheEdges(const std::vector<std::unique_ptr<CPolygon>>& areas) {
    std::vector<std::unique_ptr<CPolygon>> out;
    for (const auto& area : areas) {
        auto finer = std::make_unique<CPolygon>();
        const int32_t n = area->GetCount();
        for (int32_t e = 0; e < n; ++e) {
            const Point2d a = area->GetPoint(e), b = area->GetPoint((e + 1) % n);
            for (int k = 0; k < 10; ++k) finer->AddPoint(a + (b - a) * (k / 10.0));
        }
        out.push_back(std::move(finer));
    }
    return out;
}

void Run(benchmark::State& state, const std::vector<std::unique_ptr<CPolygon>>& areas) {
    if (areas.empty()) {
        state.SkipWithError("the sample level's areas do not read");
        return;
    }
    std::vector<const CPolygon*> list;
    size_t edges = 0;
    for (const auto& area : areas) {
        list.push_back(area.get());
        edges += size_t(area->GetCount());
    }
    const Rect2d ground{0.0, 0.0, kLevelSide, kLevelSide};
    CNarrows narrows;
    for (auto _ : state) {
        narrows.Build(list, kWidestHull, &ground);
        benchmark::DoNotOptimize(narrows.All().data());
    }
    state.counters["edges"] = double(edges);
    state.counters["samples"] = double(narrows.LastWork().samples);
    state.counters["pairs"] = double(narrows.LastWork().pairs);
    state.counters["narrows"] = double(narrows.All().size());
}

void BM_NarrowsSampleLevel(benchmark::State& state) { Run(state, SampleAreas()); }
BENCHMARK(BM_NarrowsSampleLevel)->Unit(benchmark::kMillisecond);

void BM_NarrowsTenTimesTheEdges(benchmark::State& state) { Run(state, TenTimesTheEdges(SampleAreas())); }
BENCHMARK(BM_NarrowsTenTimesTheEdges)->Unit(benchmark::kMillisecond);

void BM_NarrowsCornerFarOut(benchmark::State& state) {
    std::vector<std::unique_ptr<CPolygon>> areas = SampleAreas();
    if (!areas.empty() && areas.front()->GetCount() > 0) {
        std::vector<Point2d> points = areas.front()->GetPoints();
        points.front().x = 1e8;
        areas.front()->Clear();
        for (const Point2d& p : points) areas.front()->AddPoint(p);
    }
    Run(state, areas);
}
BENCHMARK(BM_NarrowsCornerFarOut)->Unit(benchmark::kMillisecond);

}  // namespace
