// 500 soldiers in 50 squads of ten, half of them fighting the squad across
// a 40 m gap and half walking 60 m: 300 simulation steps of 1/30 s (10 s of
// world time) against advancing and applying the same soldiers' task
// queues alone over the same 300 steps, each from a freshly built battle.
// The step's extra is the soldiers' own behaviour (turning, aiming,
// shooting, idling, thinking, the blasts that reach them).

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "ailib/aarmament.h"
#include "Engine/core/Logger.h"
#include "Engine/units/Soldier.h"
#include "Engine/units/Squad.h"
#include "tests/support/LevelBuilder.h"
#include "SampleUnitsBench.h"

namespace {

constexpr int kSquads = 50;
constexpr int kMembers = 10;
constexpr int kSteps = 300;
constexpr double kStep = 1.0 / 30.0;

struct Battle {
    CModelsPool pool;
    CSoldierInfo rifle;
    std::unique_ptr<aitest::TestLevel> level;
    std::vector<CSoldier*> soldiers;

    Battle() {
        CLogger::Instance();
        SetUnitModelsPool(&pool);
        benchunits::AddRifleSquadRow(pool, rifle, u"ten", kMembers);

        level = std::make_unique<aitest::TestLevel>();
        std::vector<CSquad*> squads;
        for (int i = 0; i < kSquads; ++i) {
            const bool allies = i < kSquads / 2;
            const Point2d at{100.0 + 30.0 * (i % (kSquads / 2)), allies ? 300.0 : 340.0};
            auto squad = std::make_unique<CSquad>(nullptr, at, allies ? 1.5707964f : -1.5707964f, String(u"ten"));
            squad->mName = String(Format(u"squad.%d", i));
            squad->SetPlayer(allies ? 1 : 2);
            squad->mSkillValues[0] = 3.0f;
            squad->mSkillValues[2] = 150.0f;
            squad->mSkillValues[5] = 0.5f;
            squads.push_back(level->Add(std::move(squad)));
        }
        const double now = level->World().getWorldTime();
        for (int i = 0; i < kSquads; ++i) {
            CSquad* squad = squads[size_t(i)];
            if (i % 2 == 0) {
                squad->OrderAttackUnit(squads[size_t((i + kSquads / 2) % kSquads)]->mMembers.front(), true);
            } else {
                for (CSoldier* m : squad->mMembers)
                    m->MoveTo(now, m->CAIObject::mPosition + Point2d{60.0, 0.0}, 0);
            }
            for (CSoldier* m : squad->mMembers) soldiers.push_back(m);
        }
    }
    ~Battle() {
        level.reset();
        SetUnitModelsPool(nullptr);
    }
};

// Time per simulation step (of 300 per iteration), shown in seconds.
void StepCounter(benchmark::State& state) {
    state.counters["per_step"] = benchmark::Counter(double(state.iterations()) * kSteps,
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_SoldierTaskQueuesOnly(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        auto battle = std::make_unique<Battle>();
        double t = battle->level->World().getWorldTime();
        state.ResumeTiming();
        for (int step = 0; step < kSteps; ++step) {
            t += kStep;
            for (CSoldier* s : battle->soldiers)
                if (CTask* task = s->mTasks.Advance(t)) task->Apply(t);
        }
        benchmark::ClobberMemory();
        state.PauseTiming();
        battle.reset();
        state.ResumeTiming();
    }
    StepCounter(state);
}
BENCHMARK(BM_SoldierTaskQueuesOnly)->Unit(benchmark::kMillisecond);

void BM_SoldierStep(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        auto battle = std::make_unique<Battle>();
        state.ResumeTiming();
        for (int step = 0; step < kSteps; ++step) battle->level->World().step(kStep);
        benchmark::ClobberMemory();
        state.PauseTiming();
        battle.reset();
        state.ResumeTiming();
    }
    StepCounter(state);
}
BENCHMARK(BM_SoldierStep)->Unit(benchmark::kMillisecond);

}  // namespace
