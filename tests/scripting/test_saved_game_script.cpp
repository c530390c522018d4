// A saved game made by what a mission script did: on the fixture level the
// script's init spawns, orders and damages units, sets globals and adds
// messages; the level has a mine field. The console's "save.auto" writes
// the file in a test profile, a fresh engine (a new AI world, message
// manager and world) runs "load.auto", and its own "save.auto" writes the
// same bytes (the header's save name aside, which names the new file).

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "ailib/MineField.h"
#include "Engine/core/CmdManager.h"
#include "Engine/scripting/IngameMessages.h"
#include "Engine/units/Soldier.h"
#include "Engine/units/Squad.h"
#include "Engine/units/Vehicle.h"
#include "Engine/world/GameSide.h"
#include "Engine/world/SaveGames.h"
#include "Engine/world/World.h"
#include "scripting/MissionTestSupport.h"
#include "support/MemoryUnitPool.h"

namespace {

namespace fs = std::filesystem;

// The rich header's save name: UTF-16 text at 2088, 2048 bytes.
constexpr size_t kNameAt = 2088, kNameBytes = 2048;

constexpr const char* kMission =
    "count = 0\n"
    "function init()\n"
    "  tank = unit.spawnVehicle('t1', 'tank', 200, 100, 90, 1, _TypeTank)\n"
    "  enemy = unit.spawnVehicle('t2', 'tank', 400, 300, 0, 2, _TypeTank)\n"
    "  squad = unit.spawnSquad('s1', 'rifles', 120, 100, 0, 1)\n"
    "  unit.addPath(tank, 260, 100, 5)\n"
    "  unit.addPath(squad, 150, 120, 2)\n"
    "  unit.setHP(enemy, 40)\n"
    "  local o = message.order('Hold', 'the|bridge', 5, 3)\n"
    "  message.orderActivate(o)\n"
    "  message.report('Seen', 'tanks')\n"
    "  message.addAIMessagePos(AIMT_UnitUnderFire, 210, 100)\n"
    "  watch = trigger.addCircle(200, 100, 50, 0, _TypeAny)\n"
    "  trigger.addLuaTrigger('arrived')\n"
    "  team = group.create() group.addUnit(team, tank) group.addUnit(team, squad)\n"
    "  count = count + 7; label = 'a|b'; nested = {x = 2, y = {'deep'}}\n"
    "end\n"
    "function arrived() return trigger.check(watch) end\n";

class SavedGameScript : public missiontest::MissionTest {
protected:
    void SetUp() override {
        MissionTest::SetUp();
        units.pool.mSquadInfos[String(u"rifles")] = std::make_unique<CSquadInfo>(*units.pool.mDefaultSqdInfo);
        units.Install();
        if (!CCmdManager::Instance()) console = std::make_unique<CCmdManager>();
        gLevelDescription().levelFile = String(u"Lvl.xml");
        gGameLevelDescription().levelFile = String(u"Lvl.xml");
        SaveGameProfileName() = u"scripted";
        folder = ProfileFolderNative();
        fs::remove_all(folder);
        StartEngine(false);
    }
    void TearDown() override {
        world.reset();
        DestroyIngameMessages();
        level.reset();
        console.reset();
        SetUnitModelsPool(nullptr);
        gGameLevelDescription() = LevelDescription();
        SaveGameProfileName() = u"default";
        std::error_code ignored;
        fs::remove_all(folder, ignored);
        MissionTest::TearDown();
    }

    // The engine's game side after start-up: an AI world (fresh unless
    // keep), the message manager after it and the world with its console
    // commands; a running world's clock has its derived values.
    void StartEngine(bool fresh) {
        world.reset();
        DestroyIngameMessages();
        if (fresh) {
            level.reset();
            level = std::make_unique<aitest::TestLevel>();
        }
        World().mLevelName = u"Lvl.xml";
        ASSERT_TRUE(CreateIngameMessages());
        world = std::make_unique<CWorld>();
        ASSERT_TRUE(world->mClock.Normalize());
    }
    // The level's start: the script runs and its init is called.
    void StartMission() {
        Put("World/Lvl/Scripts/main.lua", kMission);
        World().mLevelLoaded = true;
        World().mScriptName = u"main.lua";
        World().startLua(World().mScriptName, World().mIncludes);
        MissionScript().callInit();
        ASSERT_TRUE(Running()) << Log();
    }
    void Run(const char16_t* line) { CCmdManager::Instance()->ExecuteLine(WString(line), false); }

    std::vector<std::string> Files() const {
        std::vector<std::string> names;
        std::error_code ec;
        for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
            names.push_back(it->path().filename().string());
        return names;
    }
    std::string Read(const std::string& name) const {
        std::ifstream in(fs::path(folder) / name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    size_t UnitCount() {
        size_t n = 0;
        for (const CUnit* u : World().mUnits) n += u != nullptr;
        return n;
    }
    CUnit* Named(const char16_t* name) { return World().getUnit(World().getUnitId(String(name))); }

    MemoryUnitPool units;
    std::unique_ptr<CCmdManager> console;
    std::unique_ptr<CWorld> world;
    std::string folder;
};

TEST_F(SavedGameScript, WhatTheScriptDidSavesLoadsInAFreshEngineAndSavesAlike) {
    StartMission();
    ASSERT_EQ(IngameMessages()->Orders().size(), 1u);
    // The level's mine field.
    auto field = std::make_unique<CMineField>(CShellInfo(String(), String(), u"mine", true, 5.0, 2.0), 1, false);
    for (const Point2d& p : {Point2d{500, 500}, Point2d{520, 500}, Point2d{520, 520}, Point2d{500, 520}})
        field->AddPoint(p);
    field->mCounter = 6;
    field->ComputeCapacity();
    World().addMineField(std::move(field));
    // Time passes.
    level->Step(0.5, 12);
    ASSERT_NE(Named(u"t1"), nullptr);
    ASSERT_NE(Named(u"s1"), nullptr);
    const Point2d tankAt = Named(u"t1")->mPosition;
    ASSERT_EQ(Named(u"t1")->mOrders.Size(), 1);
    const size_t unitCount = UnitCount();

    ASSERT_EQ(MissionScript().runString("seen = trigger.check(watch)"), 0) << Log();
    Run(u"save.auto");
    const std::vector<std::string> saved = Files();
    ASSERT_EQ(saved.size(), 1u) << aitest::AILog();
    ASSERT_EQ(saved[0].rfind("asave_Lvl_", 0), 0u) << saved[0];
    const std::string first = Read(saved[0]);

    // A fresh engine loads the newest automatic save of the level.
    StartEngine(true);
    ASSERT_EQ(Named(u"t1"), nullptr);
    Run(u"load.auto");
    ASSERT_NE(Named(u"t1"), nullptr) << aitest::AILog();
    EXPECT_EQ(Named(u"t1")->mPosition.x, tankAt.x);
    EXPECT_EQ(Named(u"t1")->mPosition.y, tankAt.y);
    EXPECT_EQ(static_cast<CSimpleUnit*>(Named(u"t2"))->mHitPoints, 40);
    EXPECT_NE(Named(u"s1"), nullptr);
    EXPECT_EQ(UnitCount(), unitCount) << "init is not run again";
    EXPECT_TRUE(Running()) << Log();
    EXPECT_EQ(Global("count"), "7");
    EXPECT_EQ(Global("label"), "a|b");
    EXPECT_EQ(MissionScript().runString("assert(nested.y[1] == 'deep')"), 0) << Log();
    ASSERT_NE(IngameMessages(), nullptr);
    ASSERT_EQ(IngameMessages()->Orders().size(), 1u);
    EXPECT_EQ(IngameMessages()->Orders()[0]->text, u"the\nbridge");
    EXPECT_EQ(IngameMessages()->Orders()[0]->strategicPoints, (std::vector<int32_t>{3}));
    EXPECT_EQ(IngameMessages()->Orders()[0]->active, 1);
    EXPECT_EQ(IngameMessages()->Reports().size(), 1u);
    EXPECT_EQ(IngameMessages()->mMarkers.mMarkers.size(), 1u);
    EXPECT_EQ(MissionScript().runString("assert(trigger.check(watch) == seen)"), 0) << Log();
    const std::string team = Global("team");
    const CUnit* group = World().getUnit(std::stoi(team));
    ASSERT_NE(group, nullptr) << team;
    EXPECT_EQ(group->mKind, 11);
    ASSERT_NE(World().getMineField(0), nullptr);
    EXPECT_EQ(World().getMineField(0)->mCounter, 6);

    // Its own automatic save replaces the loaded one, with the same bytes.
    Run(u"save.auto");
    const std::vector<std::string> again = Files();
    ASSERT_EQ(again.size(), 1u);
    ASSERT_NE(again[0], saved[0]);
    std::string second = Read(again[0]);
    ASSERT_EQ(second.size(), first.size());
    // The header's name is the file's own.
    const std::u16string name16 = Utf8ToWide(again[0]);
    for (size_t i = 0; i < name16.size(); ++i) {
        EXPECT_EQ(uint8_t(second[kNameAt + 2 * i]), uint8_t(name16[i] & 0xFF));
    }
    std::copy(first.begin() + kNameAt, first.begin() + kNameAt + kNameBytes, second.begin() + kNameAt);
    size_t differ = 0;
    while (differ < first.size() && first[differ] == second[differ]) ++differ;
    EXPECT_EQ(differ, first.size()) << "first difference at " << differ << " of " << first.size();
}

}  // namespace
