// The AI world's circle query over 2,000 units on a 4,096 m map, against a
// scan of every unit with the same test, for circles covering 0.1 %, 1 %
// and 10 % of the map (the argument is the share in tenths of a percent).

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "bench/QueryLevel.h"

namespace {

using benchquery::kCentres;
using benchquery::QueryLevel;

QueryLevel& Level() {
    static QueryLevel level;
    return level;
}

// The same count as the query: soldiers for bit 1, vehicles sharing a
// type bit, positions strictly inside.
uint32_t ScanCircle(const std::vector<CUnit*>& units, int32_t mask, const Point2d& centre, double radius) {
    const double r2 = radius * radius;
    uint32_t count = 0;
    for (const CUnit* u : units) {
        const bool soldier = u->mKind == kUnitSoldier;
        if (soldier ? !(mask & kTypeSoldier) : !(mask & kTypeVehicle & u->mTypeFlag)) continue;
        const double dx = u->mPosition.x - centre.x, dy = u->mPosition.y - centre.y;
        if (dx * dx + dy * dy < r2) ++count;
    }
    return count;
}

void BM_UnitsInCircle(benchmark::State& state) {
    QueryLevel& q = Level();
    const double radius = q.RadiusFor(state.range(0));
    size_t i = 0;
    uint64_t found = 0;
    for (auto _ : state) {
        CUnit* last = nullptr;
        const uint32_t n =
            q.level->World().countUnits(CircleRegion(q.centres[i++ % kCentres], radius), {kTypeAny}, &last,
                                         UINT32_MAX);
        benchmark::DoNotOptimize(last);
        found += n;
    }
    state.counters["units"] = double(found) / double(state.iterations());
}

void BM_ScanCircle(benchmark::State& state) {
    QueryLevel& q = Level();
    const double radius = q.RadiusFor(state.range(0));
    size_t i = 0;
    uint64_t found = 0;
    for (auto _ : state) {
        const uint32_t n = ScanCircle(q.units, kTypeAny, q.centres[i++ % kCentres], radius);
        benchmark::DoNotOptimize(n);
        found += n;
    }
    state.counters["units"] = double(found) / double(state.iterations());
}

}  // namespace

BENCHMARK(BM_UnitsInCircle)->Arg(1)->Arg(10)->Arg(100);
BENCHMARK(BM_ScanCircle)->Arg(1)->Arg(10)->Arg(100);
