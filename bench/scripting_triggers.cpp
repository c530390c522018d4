// The trigger check at the mission allowances' maxima: a level start
// (initAI: the mission script, init, the check) whose script spawns 4,000
// unit slots of the sample pool (1,000 vehicles, squads for the rest) over
// a 3.6 km square and makes 10,000 triggers that each cover the whole map,
// and then one more check of them. The mixes: every region kind (2,500
// polygons of 10 points, 2,500 circles, 2,500 sectors, 2,500 rectangles,
// for anyone, a side or a player), circles alone, polygons alone (10,000 of
// 10 points: the 100,000 points of the allowance), and no trigger at all.
// The aim: a start and a check under 0.5 s each on two cores. Then the
// sample level's own mission: its check through the grid of the batch (as
// the product checks) against a region query per trigger through the trees.
// Needs an EGL device (llvmpipe will do) for the sample models; without one
// the benchmarks report an error.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "Engine/ai/UnitSet.h"
#include "Engine/core/Assert.h"
#include "Engine/core/Store.h"
#include "Engine/scene/LevelDescription.h"
#include "Engine/scripting/AIWorldLuaInstance.h"
#include "Engine/scripting/ScriptingModule.h"
#include "Engine/scripting/TriggerSet.h"
#include "SampleUnitsBench.h"
#include "support/SampleUnitPool.h"

namespace {

using benchunits::SampleDataFolder;

namespace fs = std::filesystem;

constexpr const char* kUnits = R"(
local function spot(i) return -1800 + (i * 7919) % 3600, -1800 + (i * 104729) % 3600 end
local kinds = {'battle_tank', 'supply_truck', 'field_gun'}
local types = {_TypeTank, _TypeTruck, _TypeGun}
for i = 1, 1000 do
  local x, y = spot(i)
  local k = 1 + i % 3
  unit.spawnVehicle('v' .. i, kinds[k], x, y, 0, 1 + i % 2, types[k])
end
local i = 0
while true do
  i = i + 1
  local x, y = spot(5000 + i)
  if not pcall(unit.spawnSquad, 's' .. i, 'rifle_squad', x, y, 0, 1 + i % 2) then break end
end
)";

// Map-wide regions: a 10-gon, a circle, a sector of 300 degrees, a square.
constexpr const char* kPolygon =
    "local function poly(side) local p = {} for k = 0, 9 do local a = k * math.pi / 5 "
    "p[#p + 1] = 3000 * math.cos(a) p[#p + 1] = 3000 * math.sin(a) end "
    "if side then p[#p + 1] = side end p[#p + 1] = 0 p[#p + 1] = _TypeAny "
    "return unpack(p) end\n";

std::string Mission(const std::string& triggers) {
    std::string text = kPolygon;
    text.append("function init()\n").append(kUnits).append(triggers).append("\nend\n");
    return text;
}

const std::string kEveryKind = R"(
for i = 1, 2500 do
  local side = i % 2
  if i % 3 == 0 then trigger.addPoly(poly()) else trigger.addPolyN(poly(side)) end
  if i % 3 == 0 then trigger.addCircle(0, 0, 3000, 0, _TypeAny)
  elseif i % 3 == 1 then trigger.addCircleN(0, 0, 3000, side, 0, _TypeAny)
  else trigger.addCircleP(0, 0, 3000, side, 0, _TypeAny) end
  if i % 2 == 0 then trigger.addSector(0, 0, 3000, 10, 310, 0, _TypeAny)
  else trigger.addSectorN(0, 0, 3000, 10, 310, side, 0, _TypeAny) end
  if i % 2 == 0 then trigger.addOrRect(0, 0, 0, 6000, 6000, 0, _TypeAny)
  else trigger.addOrRectN(0, 0, 0, 6000, 6000, side, 0, _TypeAny) end
end
)";
const std::string kCircles = "for i = 1, 10000 do trigger.addCircle(0, 0, 3000, 0, _TypeAny) end";
const std::string kPolygons = "for i = 1, 10000 do trigger.addPoly(poly()) end";

// Levels below a scratch asset folder that the store searches, each a
// soldier set of two players naming its mission.
struct Scene {
    Scene() : sample(SampleDataFolder()) {
        if (!sample.Ready()) return;
        InstallScriptingModule();
        // A mission stopped by a limit is no report to show.
        gAssertEnabled.store(0);
        root = fs::temp_directory_path() / ("bench_triggers_" + std::to_string(::getpid()));
        Write("Every", Mission(kEveryKind));
        Write("Circles", Mission(kCircles));
        Write("Polygons", Mission(kPolygons));
        Write("Units", Mission(""));
        if (!gStore->AddSource(new AFolder(String((root.string() + "/").c_str()), gStore->GetWorkFolder()))) return;
        // The sample level's own files.
        if (!gStore->AddSource(new AFolder(String((SampleDataFolder() + "/Assets/").c_str()), gStore->GetWorkFolder())))
            return;
        world = std::make_unique<CUnitSet>();
        if (!world->buildTrees(Box3(Vector3(-2048, -2048, -100), Vector3(2048, 2048, 100)))) return;
        SetGameLevelRead(false);
        ready = true;
    }
    ~Scene() {
        world.reset();
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
    void Write(const std::string& level, const std::string& script) {
        const fs::path folder = root / "World" / level;
        fs::create_directories(folder / "Scripts");
        std::ofstream(folder / "soldierset.xml", std::ios::binary)
            << "<SOLDIER_SET players=\"3\" player1side=\"allies\" player2side=\"axis\" player3side=\"allies\" "
               "script=\"mission.lua\"/>";
        std::ofstream(folder / "Scripts" / "mission.lua", std::ios::binary) << script;
    }
    WString Path(const std::string& level, const char16_t* file) const {
        return u"World\\" + Utf8ToWide(level) + u"\\" + file;
    }
    // A level start; true when the mission still runs after it.
    bool Start(const std::string& level) {
        gLevelDescription().levelPath = String(Utf8ToWide(level + "\\"));
        gLevelDescription().levelFile = String(Utf8ToWide(level + ".xml"));
        return world->initAI(Path(level, u"soldierset.xml"), Path(level, u"triggers"), u"", u"", u"", u"", u"",
                             0.0, 1) == 1 &&
               world->mLuaRunning.load();
    }

    SampleUnitPool sample;
    fs::path root;
    std::unique_ptr<CUnitSet> world;
    bool ready = false;
};

Scene& SharedScene() {
    ClearAnimClipCache();
    ClearSkinMeshCache();
    static Scene scene;
    return scene;
}

void Counters(benchmark::State& state, const CUnitSet& world) {
    state.counters["unit slots"] = double(world.mUnits.size());
    state.counters["triggers"] = double(MissionTriggers().GetCount());
}

void LevelStart(benchmark::State& state, const char* level) {
    Scene& s = SharedScene();
    if (!s.ready) {
        state.SkipWithError("no device or no sample pool");
        return;
    }
    for (auto _ : state)
        if (!s.Start(level)) state.SkipWithError("the mission stopped at its start");
    Counters(state, *s.world);
}

void Check(benchmark::State& state, const char* level) {
    Scene& s = SharedScene();
    if (!s.ready || !s.Start(level)) {
        state.SkipWithError("no device, no sample pool, or the mission stopped at its start");
        return;
    }
    for (auto _ : state) s.world->checkTriggers();
    if (!s.world->mLuaRunning.load()) state.SkipWithError("a check stopped the mission");
    Counters(state, *s.world);
}

void BM_LevelStartEveryKind(benchmark::State& state) { LevelStart(state, "Every"); }
BENCHMARK(BM_LevelStartEveryKind)->Unit(benchmark::kMillisecond)->Iterations(3);
void BM_LevelStartCircles(benchmark::State& state) { LevelStart(state, "Circles"); }
BENCHMARK(BM_LevelStartCircles)->Unit(benchmark::kMillisecond)->Iterations(3);
void BM_LevelStartPolygons(benchmark::State& state) { LevelStart(state, "Polygons"); }
BENCHMARK(BM_LevelStartPolygons)->Unit(benchmark::kMillisecond)->Iterations(3);
void BM_LevelStartNoTrigger(benchmark::State& state) { LevelStart(state, "Units"); }
BENCHMARK(BM_LevelStartNoTrigger)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_CheckEveryKind(benchmark::State& state) { Check(state, "Every"); }
BENCHMARK(BM_CheckEveryKind)->Unit(benchmark::kMillisecond);
void BM_CheckCircles(benchmark::State& state) { Check(state, "Circles"); }
BENCHMARK(BM_CheckCircles)->Unit(benchmark::kMillisecond);
void BM_CheckPolygons(benchmark::State& state) { Check(state, "Polygons"); }
BENCHMARK(BM_CheckPolygons)->Unit(benchmark::kMillisecond);
void BM_CheckNoTrigger(benchmark::State& state) { Check(state, "Units"); }
BENCHMARK(BM_CheckNoTrigger)->Unit(benchmark::kMillisecond);

// The sample level's own mission, started once: its check as the product
// runs it (one grid for the batch), and its triggers checked one by one
// with a region query each through the trees.
struct Sample {
    Sample() {
        Scene& s = SharedScene();
        if (!s.ready) return;
        gLevelDescription().levelPath = String(u"Fenwick\\");
        gLevelDescription().levelFile = String(u"Fenwick.xml");
        const WString level = u"World\\Fenwick\\";
        const bool started =
            s.world->initAI(level + u"SoldierSet.xml", level + u"triggers", level + u"StrategicPoints.xml",
                            level + u"BonusPoints.xml", level + u"Terrain\\Areas", level + u"Terrain\\Covers",
                            level + u"Terrain\\roads.xml", 0.0, 1) == 1;
        why = "started " + std::to_string(started) + ", running " + std::to_string(s.world->mLuaRunning.load()) +
              ", triggers " + std::to_string(MissionTriggers().GetCount());
        ready = started && s.world->mLuaRunning.load() && MissionTriggers().GetCount() > 0;
    }
    bool ready = false;
    std::string why;
};

Sample& SampleMission() {
    static Sample sample;
    return sample;
}

void BM_SampleMissionCheck(benchmark::State& state) {
    Scene& s = SharedScene();
    if (!SampleMission().ready) {
        state.SkipWithError(("the sample mission did not start: " + SampleMission().why).c_str());
        return;
    }
    for (auto _ : state) s.world->checkTriggers();
    Counters(state, *s.world);
}
BENCHMARK(BM_SampleMissionCheck)->Unit(benchmark::kMicrosecond);

void BM_SampleMissionCheckThroughTheTrees(benchmark::State& state) {
    Scene& s = SharedScene();
    if (!SampleMission().ready) {
        state.SkipWithError(("the sample mission did not start: " + SampleMission().why).c_str());
        return;
    }
    for (auto _ : state) MissionTriggers().CheckAll();
    Counters(state, *s.world);
}
BENCHMARK(BM_SampleMissionCheckThroughTheTrees)->Unit(benchmark::kMicrosecond);

}  // namespace
