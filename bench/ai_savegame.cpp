// The AI world's saved-game record of a large level (200 squads of seven
// and 300 vehicles of the sample pool, a mission script with globals):
// saving it and loading it back (units made again, relinked, the script
// restarted), against one CSaveBuffer block transfer of as many bytes
// written and read. Save and load should each cost at most ten times the
// transfer. The loaded world must be the saved one. Needs an EGL device (llvmpipe will do); without one the
// benchmarks report an error.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "Engine/ai/ScriptSeam.h"
#include "Engine/ai/UnitSet.h"
#include "Engine/core/Assert.h"
#include "Engine/core/SaveBuffer.h"
#include "Engine/models/ModelsPool.h"
#include "Engine/scripting/ScriptingModule.h"
#include "Engine/units/Soldier.h"
#include "Engine/units/Squad.h"
#include "Engine/units/UnitFactory.h"
#include "Engine/units/Vehicle.h"
#include "SampleUnitsBench.h"
#include "support/SampleUnitPool.h"

namespace {

using namespace benchunits;

// What a load must give back: every unit of the table by id with its name,
// kind, player and place, and each squad's members by id.
std::string WorldDigest(const CUnitSet& world) {
    std::string out;
    for (const CUnit* unit : world.mUnits) {
        if (!unit) {
            out += "-\n";
            continue;
        }
        out += std::to_string(unit->mID) + ' ' + WideToUtf8(unit->mName.str()) + ' ' +
               std::to_string(unit->mKind) + ' ' + std::to_string(unit->mPlayer);
        char place[64];
        std::snprintf(place, sizeof place, " %a %a %a", unit->mPosition.x, unit->mPosition.y, double(unit->mRotation));
        out += place;
        if (const auto* squad = dynamic_cast<const CSquad*>(unit))
            for (const CSoldier* member : squad->mMembers) out += ' ' + std::to_string(member->mID);
        out += '\n';
    }
    return out + "squads " + std::to_string(world.mSquads.size());
}

// The level, built once, and its record.
struct Level {
    Level() : sample(SampleDataFolder()) {
        if (!sample.Ready()) return;
        InstallScriptingModule();
        // The bare script state's "no mission script" is no report to show.
        gAssertEnabled.store(0);
        CModelsPool* pool = &sample.Pool();
        if (!AddSquadOfSeven(*pool)) return;
        world = std::make_unique<CUnitSet>();
        if (!world->buildTrees(Box3(Vector3(-2000, -2000, -100), Vector3(2000, 2000, 100)))) return;
        world->setPlayers({kSideNeutral, kSideAllies, kSideAxis});
        world->startLua(u"", {});
        MissionScript().runString("for i = 1, 200 do _G['v' .. i] = {i, 'unit' .. i, i * 0.5} end");
        int spot = 0;
        for (const auto& type : kTypes)
            for (int i = 0; i < kVehiclesPerType; ++i) {
                std::unique_ptr<CVehicle> v =
                    CreateVehicle(type.kind, nullptr, Spot(spot++), 0.5f, WString(type.name));
                if (!v) return;
                v->SetPlayer(1 + spot % 2);
                v.release()->AddToWorld(world.get());
            }
        for (int i = 0; i < kSquads; ++i) {
            auto squad = std::make_unique<CSquad>(nullptr, Spot(spot++), 0.0f, String(u"squad_of_seven"));
            squad->mName = String(Format(u"squad_%d", i));
            squad->SetPlayer(1 + i % 2);
            CUnit* s = squad.release();
            world->addToKindList(s);
            s->AddToWorld(world.get());
        }
        CSaveBuffer out;
        out.Reset(true);
        if (!world->save(&out)) return;
        record.assign(out.GetData(), out.GetData() + out.GetSize());
        digest = WorldDigest(*world);
    }
    SampleUnitPool sample;
    std::unique_ptr<CUnitSet> world;
    std::vector<uint8_t> record;
    std::string digest;  // of the world the record was saved from
};

Level& SharedLevel() {
    static Level level;
    return level;
}

void BM_AIWorldSave(benchmark::State& state) {
    Level& level = SharedLevel();
    if (level.record.empty()) {
        state.SkipWithError("no device or no sample pool");
        return;
    }
    for (auto _ : state) {
        CSaveBuffer out;
        out.Reset(true);
        if (!level.world->save(&out)) state.SkipWithError("the save failed");
        benchmark::DoNotOptimize(out.GetData());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(level.record.size()));
}
BENCHMARK(BM_AIWorldSave)->Unit(benchmark::kMillisecond);

void BM_AIWorldLoad(benchmark::State& state) {
    Level& level = SharedLevel();
    if (level.record.empty()) {
        state.SkipWithError("no device or no sample pool");
        return;
    }
    for (auto _ : state) {
        CSaveBuffer in;
        in.Assign(level.record.data(), uint32_t(level.record.size()));
        if (!level.world->load(&in)) state.SkipWithError("the load failed");
    }
    // The loaded world is the saved one.
    if (WorldDigest(*level.world) != level.digest) state.SkipWithError("the loaded world differs from the saved one");
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(level.record.size()));
}
BENCHMARK(BM_AIWorldLoad)->Unit(benchmark::kMillisecond);

// The baseline: one block of as many bytes written into a save buffer and
// read back out of one.
void BM_BlockTransfer(benchmark::State& state) {
    Level& level = SharedLevel();
    if (level.record.empty()) {
        state.SkipWithError("no device or no sample pool");
        return;
    }
    std::vector<uint8_t> back(level.record.size());
    for (auto _ : state) {
        CSaveBuffer out;
        out.Reset(true);
        out.WriteRaw(level.record.data(), uint32_t(level.record.size()));
        CSaveBuffer in;
        in.Assign(out.GetData(), out.GetSize());
        in.ReadRaw(back.data(), uint32_t(back.size()));
        benchmark::DoNotOptimize(back.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(level.record.size()));
}
BENCHMARK(BM_BlockTransfer)->Unit(benchmark::kMillisecond);

}  // namespace
