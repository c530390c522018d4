// The whole unit simulation: the battle of tests/support/SimulationBattle.h
// (500 units of every kind on a 2,048 m level), for 120 simulated seconds
// at 20 steps a second, each run from a freshly built battle (the same seed,
// so the same battle every run).
//
// BM_TaskQueuesOnly is the baseline: the same battle, the same orders given
// at the start (which plan each unit's first tasks), and then each step only
// advances and applies every live unit's task queues (a vehicle's movement,
// sway and incoming-shell queues, a plane's flight queue, a soldier's
// tasks). No unit update, no thinking, no planning of later legs or orders,
// no firing, no impacts: what moving the units along their planned tasks
// costs. Its work dries up as first legs end, so it is a floor, not a twin.
//
// BM_Simulation runs the AI world's step over the same battle. Its
// counters: the mean and the worst step in milliseconds of the thread's
// processor time, each as a share of a 16.7 ms frame, and the mean step over
// the baseline's mean step measured earlier in the same run (aim: at most
// 3), plus what happened (tank and gun shots, units left of 500).
//
// BM_VehicleLookAhead prices the look-ahead each driving vehicle makes at
// every step (the corridor query for a vehicle in its way): the same battle
// stepped, and after each step the query asked again, as the step asked it,
// of every vehicle that drives (the answers are not used, so the battle
// runs as BM_Simulation's). Its counters: the queries a step, their mean
// time a step in milliseconds, and that as a share of BM_Simulation's mean
// step measured earlier in the same run. Only live vehicles are asked: the
// world's lists name them (the battle's own list keeps those it deleted).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <time.h>

#include "Engine/models/ModelsPool.h"
#include "Engine/scene/WaterLevel.h"
#include "Engine/units/traffic/GiveWay.h"
#include "tests/support/LevelBuilder.h"
#include "tests/support/SimulationBattle.h"

namespace {

using aitest::battle::Battle;
using aitest::battle::Outcome;

constexpr double kStep = 1.0 / 20.0;
constexpr int kSteps = 120 * 20;
constexpr double kFrameMs = 16.7;
constexpr CUnitSet::KindList kVehicleLists[] = {CUnitSet::kTanks,  CUnitSet::kTrucks, CUnitSet::kArmoredCars,
                                                CUnitSet::kPlanes, CUnitSet::kBoats,  CUnitSet::kGuns};

// The thread's processor time in seconds: the machine is shared, and a
// step preempted by another process is not a slow step.
double CpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + 1e-9 * double(now.tv_nsec);
}

struct Totals {
    double steps = 0.0;
    double seconds = 0.0;
};
// The baseline's steps measured so far in this run.
Totals& Baseline() {
    static Totals totals;
    return totals;
}
// BM_Simulation's steps measured so far in this run.
Totals& Simulated() {
    static Totals totals;
    return totals;
}

void BM_TaskQueuesOnly(benchmark::State& state) {
    const float water = GetWaterLevel();
    for (auto _ : state) {
        state.PauseTiming();
        auto battle = std::make_unique<Battle>();
        state.ResumeTiming();
        const double start = CpuSeconds();
        CUnitSet& world = battle->World();
        for (int step = 0; step < kSteps; ++step) {
            world.mWorldTime += kStep;
            world.mTimeStep = kStep;
            const double t = world.mWorldTime;
            for (CVehicle* v : battle->vehicles) {
                if (v->mDead) continue;
                CTaskQueue* moves = &v->mMoveTasks;
                for (CTaskQueue* queue : {moves, &v->mSwayTasks, &v->mIncomingShells})
                    if (CTask* task = queue->Advance(t)) task->Apply(t);
            }
            for (CPlane* p : battle->planes)
                if (!p->mDead)
                    if (CTask* task = p->mFlightTasks.Advance(t)) task->Apply(t);
            for (CSoldier* s : battle->soldiers)
                if (!s->mDead)
                    if (CTask* task = s->mTasks.Advance(t)) task->Apply(t);
        }
        benchmark::ClobberMemory();
        Baseline().steps += kSteps;
        Baseline().seconds += CpuSeconds() - start;
        state.PauseTiming();
        battle.reset();
        state.ResumeTiming();
    }
    SetWaterLevel(water);
    state.counters["mean_step_ms"] = 1000.0 * Baseline().seconds / Baseline().steps;
}
BENCHMARK(BM_TaskQueuesOnly)->Unit(benchmark::kMillisecond);

void BM_Simulation(benchmark::State& state) {
    const float water = GetWaterLevel();
    double total = 0.0, worst = 0.0;
    int64_t steps = 0, shots = 0, left = 0, units = 0;
    uint64_t outcome = 0;
    int64_t differing = 0;  // runs whose outcome was not the last run's
    for (auto _ : state) {
        state.PauseTiming();
        auto battle = std::make_unique<Battle>();
        units = battle->units;
        state.ResumeTiming();
        CUnitSet& world = battle->World();
        for (int step = 0; step < kSteps; ++step) {
            const double start = CpuSeconds();
            world.step(kStep);
            const double spent = CpuSeconds() - start;
            total += spent;
            worst = std::max(worst, spent);
            ++steps;
            for (CUnit* u : world.mTanks) shots += static_cast<CVehicle*>(u)->mGunFired;
            for (CUnit* u : world.mGuns) shots += static_cast<CVehicle*>(u)->mGunFired;
        }
        benchmark::ClobberMemory();
        state.PauseTiming();
        for (auto* list : {&world.mSquads, &world.mTanks, &world.mGuns, &world.mPlanes, &world.mBoats})
            for (CUnit* u : *list) left += !u->mDead;
        const uint64_t now = Outcome(world);
        differing += outcome != 0 && now != outcome;
        outcome = now;
        battle.reset();
        state.ResumeTiming();
    }
    SetWaterLevel(water);
    Simulated().steps += double(steps);
    Simulated().seconds += total;
    const double mean = 1000.0 * total / double(steps);
    state.counters["mean_step_ms"] = mean;
    state.counters["worst_step_ms"] = 1000.0 * worst;
    state.counters["mean_of_frame"] = mean / kFrameMs;
    state.counters["worst_of_frame"] = 1000.0 * worst / kFrameMs;
    if (Baseline().steps > 0.0) state.counters["vs_queues"] = mean / (1000.0 * Baseline().seconds / Baseline().steps);
    state.counters["units"] = double(units);
    state.counters["units_left"] = double(left) / double(state.iterations());
    state.counters["shots"] = double(shots) / double(state.iterations());
    state.counters["differing_runs"] = double(differing);
    // Printed whole: a counter would round it.
    std::fprintf(stderr, "outcome %016llx: %lld units left, %lld shots\n", static_cast<unsigned long long>(outcome),
                 static_cast<long long>(left / int64_t(state.iterations())),
                 static_cast<long long>(shots / int64_t(state.iterations())));
}
BENCHMARK(BM_Simulation)->Unit(benchmark::kMillisecond);

void BM_VehicleLookAhead(benchmark::State& state) {
    const float water = GetWaterLevel();
    double seconds = 0.0;
    int64_t steps = 0, queries = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto battle = std::make_unique<Battle>();
        state.ResumeTiming();
        CUnitSet& world = battle->World();
        for (int step = 0; step < kSteps; ++step) {
            world.step(kStep);
            const double start = CpuSeconds();
            // The live vehicles, as the world lists them: the battle's own
            // list still names those the step deleted.
            for (CUnitSet::KindList kind : kVehicleLists)
                for (CUnit* unit : world.kindList(kind)) {
                    auto* v = dynamic_cast<CVehicle*>(unit);
                    // As the step asks it: the same condition and reach.
                    if (!v || v->mDead || !traffic::LooksAhead(*v)) continue;
                    const traffic::InTheWay found = traffic::VehicleInTheWay(*v, traffic::LookAheadReach(*v));
                    benchmark::DoNotOptimize(found.vehicle);
                    benchmark::DoNotOptimize(found.crossing);
                    benchmark::DoNotOptimize(found.ahead);
                    ++queries;
                }
            seconds += CpuSeconds() - start;
            ++steps;
        }
        state.PauseTiming();
        battle.reset();
        state.ResumeTiming();
    }
    SetWaterLevel(water);
    state.counters["queries_a_step"] = double(queries) / double(steps);
    state.counters["look_ahead_ms"] = 1000.0 * seconds / double(steps);
    if (Simulated().steps > 0.0)
        state.counters["of_the_step"] = (seconds / double(steps)) / (Simulated().seconds / Simulated().steps);
}
BENCHMARK(BM_VehicleLookAhead)->Unit(benchmark::kMillisecond);

}  // namespace
