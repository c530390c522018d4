// The AI world's simulation step over 2,000 idle units (vehicles of every
// kind, made kind by kind as a level load makes them, of two players)
// against calling the same units' Update in a plain loop, in the same run:
// what the step adds to the units' own work (the Think turns, the due
// impacts, the groups, the purge of the dead).

#include <benchmark/benchmark.h>

#include <vector>

#include "Engine/units/ComplexElement.h"
#include "tests/support/LevelBuilder.h"

namespace {

constexpr int kUnits = 2000;
constexpr double kStep = 1.0 / 30.0;

struct Level {
    aitest::TestLevel level;
    std::vector<CUnit*> units;

    Level() {
        for (int i = 0; i < kUnits; ++i) {
            const Point2d at{10.0 + 20.0 * (i % 50), 10.0 + 20.0 * (i / 50)};
            units.push_back(level.AddUnit(kUnitTank + i * 6 / kUnits, 1 + i % 2, at));
        }
        // A few script groups and a selection, as a mission has them.
        for (int g = 0; g < 20; ++g) {
            CComplexElement* group = level.World().createGroup();
            for (int m = 0; m < 5; ++m) group->AddMember(units[size_t(g * 5 + m)]);
        }
        level.World().selectUnits({units[100]->mID, units[101]->mID}, false);
    }
};

Level& Shared() {
    static Level level;
    return level;
}

void BM_PlainUpdateLoop(benchmark::State& state) {
    Level& l = Shared();
    double t = l.level.World().mWorldTime;
    for (auto _ : state) {
        t += kStep;
        for (CUnit* unit : l.units) unit->Update(t);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kUnits);
}
BENCHMARK(BM_PlainUpdateLoop);

void BM_Step(benchmark::State& state) {
    Level& l = Shared();
    CUnitSet& world = l.level.World();
    for (auto _ : state) {
        world.step(kStep);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kUnits);
}
BENCHMARK(BM_Step);

}  // namespace
