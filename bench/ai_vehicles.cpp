// 300 vehicles driving planned routes on a level: the AI world's whole
// simulation step against advancing the vehicles' three task queues alone
// (the movement, sway and incoming-shell queues, each applied at its
// current task), in the same run. Each vehicle drives back and forth across
// its own square of ground; one that has arrived is sent back by both loops
// alike, so the planning of new drives is in both. The step should cost at
// most twice the queues; against a frame of 16.7 ms it should be small.

#include <benchmark/benchmark.h>

#include <vector>

#include "tests/support/LevelBuilder.h"
#include "tests/support/VehicleTypes.h"

namespace {

constexpr int kVehicles = 300;
constexpr int kColumns = 20;
constexpr double kCell = 48.0;
constexpr double kStep = 1.0 / 30.0;

struct Level {
    aitest::VehicleTypes types;
    aitest::TestLevel level;
    std::vector<CVehicle*> vehicles;
    std::vector<bool> outward;
    int64_t drives = 0;  // drives ordered so far

    Level() {
        for (int i = 0; i < kVehicles; ++i) {
            const Point2d at{20.0 + kCell * (i % kColumns), 20.0 + kCell * (i / kColumns)};
            vehicles.push_back(
                aitest::VehicleTypes::Place(level, i % 3 == 0 ? u"truck" : u"tank", at, float(i % 7)));
            outward.push_back(false);
        }
        KeepDriving();
    }
    // Each vehicle that has arrived drives to the other corner of its square.
    void KeepDriving() {
        const double t = level.World().mWorldTime;
        for (size_t i = 0; i < vehicles.size(); ++i) {
            CVehicle* v = vehicles[i];
            if (!v->mOrders.IsEmpty() || !v->mMoveTasks.IsEmpty()) continue;
            const Point2d home{20.0 + kCell * double(i % kColumns), 20.0 + kCell * double(i / kColumns)};
            outward[i] = !outward[i];
            ++drives;
            v->MoveTo(t, outward[i] ? home + Point2d{34.0, 26.0} : home, 0);
        }
    }
};

Level& Shared() {
    static Level level;
    return level;
}

// Vehicles per second, and drives begun per step (they do drive).
void Counters(benchmark::State& state, const Level& l, int64_t drivesBefore) {
    state.SetItemsProcessed(state.iterations() * kVehicles);
    state.counters["drives_per_step"] = double(l.drives - drivesBefore) / double(state.iterations());
}

void BM_AdvanceQueuesOnly(benchmark::State& state) {
    Level& l = Shared();
    CUnitSet& world = l.level.World();
    const int64_t before = l.drives;
    for (auto _ : state) {
        world.mWorldTime += kStep;
        world.mTimeStep = kStep;
        const double t = world.mWorldTime;
        for (CVehicle* v : l.vehicles) {
            if (CTask* task = v->mMoveTasks.Advance(t)) task->Apply(t);
            if (CTask* task = v->mSwayTasks.Advance(t)) task->Apply(t);
            if (CTask* task = v->mIncomingShells.Advance(t)) task->Apply(t);
        }
        l.KeepDriving();
        benchmark::ClobberMemory();
    }
    Counters(state, l, before);
}
BENCHMARK(BM_AdvanceQueuesOnly)->Unit(benchmark::kMillisecond);

void BM_Step(benchmark::State& state) {
    Level& l = Shared();
    CUnitSet& world = l.level.World();
    const int64_t before = l.drives;
    for (auto _ : state) {
        world.step(kStep);
        l.KeepDriving();
        benchmark::ClobberMemory();
    }
    Counters(state, l, before);
}
BENCHMARK(BM_Step)->Unit(benchmark::kMillisecond);

}  // namespace
