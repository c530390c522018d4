// 100 tanks against 100 tanks, each ordered at the one across, for 60
// simulated seconds at 20 steps a second: aiming, firing, the shells in
// flight as tasks of their targets and the blasts of the misses, against the
// same tanks with fire off (they aim, turn and never fire), in the same run.
// Firing should cost at most twice as much as aiming alone.

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "tests/support/LevelBuilder.h"
#include "tests/support/VehicleTypes.h"

namespace {

constexpr int kPerSide = 100;
constexpr double kStep = 1.0 / 20.0;
constexpr int kSteps = 60 * 20;

struct Battle {
    aitest::VehicleTypes types;
    std::unique_ptr<aitest::TestLevel> level;
    int64_t shots = 0;

    Battle() {
        types.Model(u"tank")->mGun = std::make_unique<CGunArmament>(
            new CShellInfo(String(), String(), u"he", true, 50.0, 10.0),
            new CPiercingShell(String(), String(), 50.0, 120.0, 250.0, 60.0));
        types.tank->mAmmoPerShot = 1.0f;
    }
    // Two lines 200 apart, each tank facing along its line, ordered at the
    // one across.
    void Deploy(bool fire) {
        level.reset();
        level = std::make_unique<aitest::TestLevel>();
        std::vector<CVehicle*> allies, axis;
        for (int i = 0; i < kPerSide; ++i) {
            const double x = 40.0 + 9.0 * i;
            allies.push_back(aitest::VehicleTypes::Place(*level, u"tank", {x, 400}, 0.0f, kUnitTank, 1));
            axis.push_back(aitest::VehicleTypes::Place(*level, u"tank", {x, 600}, 3.14f, kUnitTank, 2));
        }
        for (int i = 0; i < kPerSide; ++i) {
            allies[i]->OrderAttackUnit(axis[i], false);
            axis[i]->OrderAttackUnit(allies[i], false);
            allies[i]->SetFireState(fire);
            axis[i]->SetFireState(fire);
        }
    }
    void Fight() {
        CUnitSet& world = level->World();
        for (int i = 0; i < kSteps; ++i) {
            world.step(kStep);
            for (CUnit* u : world.mTanks) shots += static_cast<CVehicle*>(u)->mGunFired;
        }
    }
};

void Run(benchmark::State& state, bool fire) {
    Battle battle;
    for (auto _ : state) {
        state.PauseTiming();
        battle.Deploy(fire);
        state.ResumeTiming();
        battle.Fight();
        benchmark::ClobberMemory();
    }
    state.counters["shots_per_run"] = double(battle.shots) / double(state.iterations());
    state.SetItemsProcessed(state.iterations() * kSteps);
}

void BM_TanksFireOff(benchmark::State& state) { Run(state, false); }
BENCHMARK(BM_TanksFireOff)->Unit(benchmark::kMillisecond);

void BM_TanksFiring(benchmark::State& state) { Run(state, true); }
BENCHMARK(BM_TanksFiring)->Unit(benchmark::kMillisecond);

}  // namespace
