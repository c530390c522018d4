// Point-in-polygon on a 1,000-vertex ring: one iteration tests 1,000,000
// points spread over the ring's bounds.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "Engine/math/Polygon.h"

namespace {

// A star with alternating radii: concave, so every edge can be crossed.
CPolygon MakeStar(int vertices) {
    // Even vertices lie at radius 70 and odd ones at 100. The count should be even, as the 1,000
    // used here is, so that the alternation also holds where the last vertex meets the first.
    CPolygon star;
    for (int i = 0; i < vertices; ++i) {
        const double a = ground::kTwoPi * i / vertices;
        const double r = (i % 2) ? 100.0 : 70.0;
        star.AddPoint({r * std::cos(a), r * std::sin(a)});
    }
    return star;
}

std::vector<Point2d> MakePoints(const Rect2d& bounds, int count) {
    std::vector<Point2d> points(static_cast<size_t>(count));
    // A fixed seed gives the same points on every run, so timings and the inside count can be
    // compared.
    uint32_t state = 12345;
    auto next = [&state] {
        // The unsigned product wraps modulo 2^32. The upper 24 bits divided by 2^24 give a value
        // from 0 up to, but not including, 1.
        state = state * 1664525u + 1013904223u;
        return (state >> 8) / 16777216.0;
    };
    for (Point2d& p : points) {
        p.x = bounds.minX + next() * (bounds.maxX - bounds.minX);
        p.y = bounds.minY + next() * (bounds.maxY - bounds.minY);
    }
    return points;
}

void BM_ContainsMillionPoints(benchmark::State& state) {
    const CPolygon star = MakeStar(1000);
    const std::vector<Point2d> points = MakePoints(star.GetBounds(), 1000000);
    int64_t inside = 0;
    for (auto _ : state) {
        // Reset each time, so the counter reports one pass and not the sum of all iterations.
        inside = 0;
        for (const Point2d& p : points) inside += star.Contains(p) ? 1 : 0;
        benchmark::DoNotOptimize(inside);
    }
    state.counters["inside"] = double(inside);
    state.counters["points/s"] =
        benchmark::Counter(double(points.size()), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_ContainsMillionPoints)->Unit(benchmark::kMillisecond);

}  // namespace
