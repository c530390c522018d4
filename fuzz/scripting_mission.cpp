// Any text as a mission script, run in the mission's instance (preambles,
// libraries, sandbox) with small limits, its libraries acting on a small AI
// world: three player slots, a soldier and a tank, two named triggers of
// the level, two strategic points and a bonus point, two shells. init is
// called and every trigger checked after it. The run must end within the
// limits, the debug text stay within its bound, the group slots hold only
// groups, every scheduled blast hold a shell of the pool, every unit stand
// at a finite point, the triggers stay within the mission's allowance, and
// the state answer again. fuzz/scripting_mission.dict holds the library
// functions and the numbers they must refuse or take.
//
// Set FUZZ_WRITE_SEEDS=<folder> to write seeds there: one script per
// library built so far and one that mixes them with errors.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include "Engine/ai/ScriptSeam.h"
#include "Engine/ai/UnitSet.h"
#include "Engine/core/Assert.h"
#include "Engine/core/CmdManager.h"
#include "Engine/core/TxtSet.h"
#include "Engine/models/ModelsPool.h"
#include "Engine/scene/Tracer.h"
#include "Engine/scripting/AIWorldLuaInstance.h"
#include "Engine/scripting/AIWorldLuaInterface.h"
#include "Engine/scripting/IngameMessages.h"
#include "Engine/scripting/MissionAllowance.h"
#include "Engine/scripting/ScriptingModule.h"
#include "Engine/scripting/TriggerSet.h"
#include "Engine/units/ComplexElement.h"
#include "Engine/units/Soldier.h"
#include "fuzz/FuzzSupport.h"
#include "tests/units/TestUnit.h"

namespace {

const char* const kSeeds[][2] = {
    {"trigger",
     "local a = trigger.addCircle(10, 10, 50, 0, _TypeAny)\n"
     "local b = trigger.addPoly(0, 0, 100, 0, 0, 100, 0, _TypeSoldier)\n"
     "trigger.addSectorN(0, 0, 30, 0, 90, _AXIS, 1, _TypeVehicle)\n"
     "trigger.addOrRectN(5, 5, 45, 10, 4, _ALLIES, 0, _TypeAny)\n"
     "trigger.addLuaTrigger('won') trigger.addTimeTrigger(3)\n"
     "function won() return trigger.check(a) end\n"
     "trigger.switch(trigger.getTrigger('gate'), false)\n"
     "trigger.replace(a, trigger.addCircleP(0, 0, 5, 1, 0, _TypeAny))\n"
     "x = trigger.transgressNum(b) + trigger.transgressor(b)\n"},
    {"debug_group",
     "function init()\n"
     "  local g = group.create() group.addUnit(g, 256) group.addUnit(g, 257)\n"
     "  debug.varOut('g', g) debug.varOut('t', {}) debug.infoOut('x') debug.logOut('y\\n')\n"
     "  group.disband(g)\n"
     "end\n"},
    {"unit",
     "function init()\n"
     "  local t = 257 unit.addWave(t, 1, 2, 3) unit.addDefPath(t, 0, 0, 5, 5, 2) unit.setHP(t, 50)\n"
     "  x = unit.getHP(t) + unit.getrot(t) y = unit.inSector(0, 0, 50, 0, 90, t) and unit.inPoly(0, 0, 50, 0, 0, 50, t)\n"
     "  unit.select(256) unit.lockSelection(true) unit.unselect() unit.lockSelection(false)\n"
     "  unit.spawnVehicle('v', 'tank', 0, 0, 0, 1, _TypeTank) unit.setHP(t, -1)\n"
     "end\n"},
    {"message",
     "function init()\n"
     "  local o = message.order('t', 'a|b', 2, 1, 2) message.report('##1##', 'r', 3)\n"
     "  message.orderAppendTexture(o, 10.7, 2, 'x', 45, 2, 3) message.reportAppendTexture(0, 1, 2, 'y')\n"
     "  message.orderActivate(o, 2) message.reportActivate(0, true, 1, 2) message.orderDefeat(o)\n"
     "  message.createTempText(1, 'a', 'b') message.createTempText(2, 'c') message.initDialog('d', 1, 2, 3, 4, 5)\n"
     "  message.addAIMessageUnit(AIMT_UnitUnderFire, 257, 1) message.addAIMessagePos(18, 1, 2)\n"
     "  message.orderOpen(o) message.showMapcase() message.orderWin(o, true) message.initDialog('x')\n"
     "end\n"},
    {"aux",
     "function init()\n"
     "  x = aux.rand() + aux.normrand() + aux.addPS('smoke', 'a', 1, 2) + aux.mapmarkerCreate(1, 2)\n"
     "  aux.stopPS('a') aux.setCameraFOV(1.5) aux.setCameraRadius(3) aux.linkCamera(256, true)\n"
     "  aux.linkCamera(256, false) aux.sendCommand('cam.unlink', '0') aux.sendCommand('lua.savefile', 'x')\n"
     "  aux.dropTutorialFlags() y = aux.getGameType() + aux.difficultLevel() aux.timerStart(1, 2)\n"
     "  aux.runCameraPath('../x')\n"
     "end\n"},
    {"errors", "trigger.addCircle(1) group.addUnit(300, 1) debug.varOut('x') unit.spawnVehicle()\n"},
    {"numbers",
     "function init()\n"
     "  pcall(unit.setpos, 257, 0/0, 1) pcall(unit.addWave, 257, 1/0, 2, 3) pcall(unit.setHP, 257, 1e300)\n"
     "  pcall(trigger.addCircle, 0, 0, -1/0, 0, 1) pcall(aux.addPS, 'smoke', 'n', 1e39, 0)\n"
     "  pcall(artillery.explosion, 0/0, 0, 1, artillery.getShell('air_exp'))\n"
     "  pcall(unit.spawnSquad, 's', 'rifles', 2^31, -2^31, math.huge, 1) pcall(unpack, {}, 0, 2^31 - 1)\n"
     "  for i = 1, 100 do message.addAIMessagePos(AIMT_EnemySpotted, i * 100, 0) trigger.addTimeTrigger(i) end\n"
     "end\n"},
    {"info_area",
     "function init()\n"
     "  x = info.time() + info.distSq(0, 0, 3, 4) + info.distSq(256, 1, 2) + (info.distSq(256, 257) or 0)\n"
     "  x = x + info.sldsNum(_ALLIES) + info.getCounter(_TypeAny) + info.getCurPlayer()\n"
     "  local n, last = info.inCircle(10, 10, 50, 0, _TypeAny) y = info.visible(0, 0, 50, 50)\n"
     "  n = info.inPolyN(0, 0, 100, 0, 0, 100, _AXIS, 0, _TypeAny) + info.inSector(0, 0, 30, -45, 90, 1, 1)\n"
     "  n = n + info.inOrRectN(5, 5, 45, 10, 4, _ALLIES, 0, _TypeAny) + info.inCircleP(0, 0, 5, 1, 0, 127)\n"
     "  local f = area.addMineField(_AXIS, 'mine', 0, 0, 100, 0, 0, 100)\n"
     "  info.mineFieldSetMinesNum(f, 9999) z = info.mineFieldDensity(f) + info.mineFieldS(f)\n"
     "  z = info.mineField(10, 10, 5) and info.mineFieldDiscovered(f) and info.transgressPnt(0, 1, 1)\n"
     "end\n"},
    {"res",
     "function init()\n"
     "  local p = res.getPoint('depot') res.takeFood(p, 5) res.takeAmmo(p, res.getAmmo(p))\n"
     "  res.addFuel(p, 10) res.givePoint(1, p) x = res.getPointOwner(p) + res.getFuel(p)\n"
     "  local bx, by = res.getPointPos(p) res.setNameIcon(p, 'obj', 'shot') y = res.addPoint(1, 'z')\n"
     "  local b = res.getBonusPoint('church') res.giveBonusPoint(2, b) x = res.getBonusPointOwner(b)\n"
     "  res.takeFuel(p, -1)\n"
     "end\n"},
    {"artillery_music",
     "function init()\n"
     "  local s = artillery.getShell('air_exp') artillery.explosion(1, 2, 3, s)\n"
     "  artillery.rocket(0, 0, 0.5, 100, 100, 1, 2, s) music.start('theme', 1) music.play3D('bell', 1, 2, 3)\n"
     "  music.play2D('bell') music.stop() artillery.explosion(1, 2, 3, artillery.getShell('nope'))\n"
     "end\n"},
};

void WriteSeeds(const std::string& folder) {
    for (const auto& seed : kSeeds) std::ofstream(folder + "/" + seed[0], std::ios::binary) << seed[1];
}

// Strategic points "depot" and "farm", the bonus point "church", and the
// shells "air_exp" and "mine" of a pool of our own.
CModelsPool& ShellPool() {
    static CModelsPool* pool = [] {
        auto* p = new CModelsPool();
        for (const char16_t* name : {u"air_exp", u"mine"})
            p->mShells[String(name)] = std::make_unique<CShellInfo>(String(), String(), name, true, 50.0, 10.0);
        return p;
    }();
    return *pool;
}

void AddPoints(CUnitSet& w) {
    CPolygon outline;
    for (Point2d p : {Point2d{0, 0}, Point2d{20, 0}, Point2d{0, 20}}) outline.AddPoint(p);
    w.addStrategicPoint(u"depot", 50, 500, 5000, outline, 1, u"", u"", u"Depot", {10, 10});
    w.addStrategicPoint(u"farm", 0, 0, 0, outline, 1, u"", u"", u"Farm", {50, 50});
    w.addBonusPoint(u"church", 1, u"", u"", u"Church", u"", {30, 30});
}

// The points, mine fields, impacts and tracers as the level starts.
void ResetPointsAndArtillery(CUnitSet& w) {
    const double stocks[2][3] = {{50, 500, 5000}, {0, 0, 0}};
    for (int32_t i = 0; i < 2; ++i) {
        CStrategicPoint& p = *w.mStrategicPoints[size_t(i)];
        w.giveStrategicPoint(-1, i);
        p.mFood = stocks[i][0], p.mAmmo = stocks[i][1], p.mFuel = stocks[i][2];
        p.mObjectId.clear(), p.mScreenShot.clear();
    }
    w.giveBonusPoint(-1, 0);
    w.mMineFields.clear();
    w.mPendingImpacts.Clear();
    CTracer::ClearAll();
}

CUnitSet& World() {
    static CUnitSet* world = [] {
        auto* w = new CUnitSet();
        w->setPlayers({2, 0, 1});
        w->buildTrees(Box3(Vector3(-1000, -1000, -1000), Vector3(1000, 1000, 1000)));
        for (int32_t kind : {kUnitSoldier, kUnitTank}) {
            auto* unit = new CTestUnit(nullptr, Point2d{10.0 * kind, 10}, 0.0f);
            unit->mKind = kind;
            unit->mTypeFlag = kind == kUnitSoldier ? 1 : 2;
            unit->SetPlayer(1 + kind % 2);
            unit->worldOwned = true;
            w->addToKindList(unit);
            unit->AddToWorld(w);
        }
        AddPoints(*w);
        return w;
    }();
    return *world;
}

void ResetLevel(CUnitSet& world) {
    MissionScript().closeScript();
    CTriggerSet& triggers = MissionTriggers();
    triggers.Clear();
    for (const char16_t* name : {u"gate", u"bridge"}) {
        auto circle = std::make_unique<CCircleTrigger>(127, 0, Point2d{0, 0}, 20.0);
        circle->mName = name;
        triggers.Add(std::move(circle));
    }
    triggers.RebuildIndex();
    // The script groups of the last input go.
    for (int32_t id = CUnitSet::kFirstGroupSlot; id < CUnitSet::kFirstUnitId; ++id) {
        auto* group = dynamic_cast<CComplexElement*>(world.mUnits[size_t(id)]);
        if (!group) continue;
        group->RemoveAllMembers();
        world.mUnits[size_t(id)] = nullptr;
        delete group;
    }
    world.mDebugText.clear();
    if (IngameMessages()) IngameMessages()->Clear();
    ResetPointsAndArtillery(world);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool started = [] {
        StartSilentLogger();
        InstallScriptingModule();
        // The message library's manager, text set and console.
        static CCmdManager console;
        static CTxtSet texts;
        CreateIngameMessages();
        // Every script error would be an assertion report on stderr.
        gAssertEnabled = 0;
        if (const char* folder = std::getenv("FUZZ_WRITE_SEEDS")) WriteSeeds(folder);
        ScriptLimits limits;
        limits.instructions = 200'000;
        limits.seconds = 0.5;
        limits.memoryBytes = 8u << 20;
        MissionLua().SetLimits(limits);
        SetUnitModelsPool(&ShellPool());
        return true;
    }();
    (void)started;

    CUnitSet& world = World();
    ResetLevel(world);
    CAIWorldLuaInstance& lua = MissionLua();
    Check(lua.StartUp(nullptr, LuaErrorSink) == kScriptOk);
    world.mLuaRunning = true;
    const std::string text(reinterpret_cast<const char*>(data), size);
    lua.RunString(text.c_str());
    lua.CallInit();
    world.checkTriggers();

    Check(world.mDebugText.size() <= kDebugTextUnits);
    for (int32_t id = CUnitSet::kFirstGroupSlot; id < CUnitSet::kFirstUnitId; ++id) {
        const CUnit* unit = world.mUnits[size_t(id)];
        Check(!unit || unit->mKind == 11);
    }
    Check(lua.GetMemoryUsed() <= (8u << 20));
    // No number the libraries took put a unit where no region query finds it.
    for (const CUnit* unit : world.mUnits)
        Check(!unit || (std::isfinite(unit->mPosition.x) && std::isfinite(unit->mPosition.y)));
    Check(uint64_t(MissionTriggers().GetCount()) <= 2 + AllowanceOf(MissionItem::kTriggers).limit);
    for (const CPendingImpact& impact : world.mPendingImpacts.Impacts()) Check(ShellPool().HoldsShell(impact.mShell));
    return 0;
}
