// The AI world in a saved game: a level with a running mission script,
// squads, tanks with and without orders, a mine field and strategic points
// is saved, loaded into the emptied world and saved again to the same bytes;
// what the load checks and refuses, and what it leaves of a failed record.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "ailib/DoorCoverPoint.h"
#include "ailib/MineField.h"
#include "Engine/core/ByteOrder.h"
#include "Engine/core/SaveBuffer.h"
#include "Engine/math/Random.h"
#include "Engine/scene/UnitServices.h"
#include "Engine/units/ComplexElement.h"
#include "Engine/units/Soldier.h"
#include "Engine/units/Squad.h"
#include "Engine/units/UnitFactory.h"
#include "Engine/units/Vehicle.h"
#include "Engine/world/GameSide.h"
#include "Engine/world/SaveGames.h"
#include "Engine/world/World.h"
#include "scripting/MissionTestSupport.h"
#include "support/MemoryUnitPool.h"

namespace {

using Bytes = std::vector<uint8_t>;

std::string MainAndAILog() { return aitest::AILog(); }
// Why the last load failed, for the failure messages.
std::string LastLoadFault() {
    const std::string log = aitest::AILog();
    const size_t at = log.rfind("[CUnitSet::load]");
    return at == std::string::npos ? std::string() : log.substr(at);
}

class AISaveTest : public missiontest::MissionTest {
protected:
    void SetUp() override {
        MissionTest::SetUp();
        units.Install();
        gLevelDescription().levelFile = String(u"Lvl.xml");
        World().mLevelName = u"Lvl.xml";
    }
    void TearDown() override {
        level.reset();
        DoorCovers().collect = nullptr;
        door.reset();
        SetUnitModelsPool(nullptr);
        gGameLevelDescription() = LevelDescription();
        SaveGameProfileName() = u"default";
        MissionTest::TearDown();
    }

    static CPolygon PointOutline() {
        CPolygon outline;
        outline.AddPoint({0, 0});
        outline.AddPoint({10, 0});
        outline.AddPoint({10, 10});
        return outline;
    }
    CSquad* AddSquad(const char16_t* name, int32_t player, const Point2d& at) {
        auto squad = std::make_unique<CSquad>(nullptr, at, 0.0f, String(u"rifles"));
        squad->mName = String(name);
        squad->SetPlayer(player);
        return level->Add(std::move(squad));
    }
    CVehicle* AddTank(const char16_t* name, int32_t player, const Point2d& at) {
        std::unique_ptr<CVehicle> tank = CreateVehicle(kUnitTank, nullptr, at, 0.0f, WString(u"tank"));
        tank->mName = String(name);
        tank->SetPlayer(player);
        // A vehicle joins its kind list itself, as the level start has it.
        CVehicle* out = tank.release();
        out->AddToWorld(&World());
        return out;
    }
    // The fixture level: a script with globals, two squads, an idle tank,
    // a tank and a squad under way, a mine field and a strategic point.
    void BuildLevel() {
        // A world emptied by a failed load has no players: the level's three.
        World().setPlayers({kSideNeutral, kSideAllies, kSideAxis});
        Put("World/Lvl/Scripts/main.lua", "count = 1\nfunction init() end\n");
        World().mScriptName = u"main.lua";
        World().startLua(World().mScriptName, World().mIncludes);
        ASSERT_TRUE(Running());
        ASSERT_EQ(MissionScript().runString("count = count + 6; label = 'a|b'; nested = {x = 2}"), 0);
        AddSquad(u"alpha", 1, {100, 100});
        AddSquad(u"bravo", 2, {300, 300});
        AddTank(u"idle", 1, {200, 100});
        AddTank(u"busy", 2, {200, 300});
        // New units wait a few seconds before they take orders.
        level->Step(0.5, 8);
        auto field = std::make_unique<CMineField>(CShellInfo(String(), String(), u"mine", true, 5.0, 2.0), 1, false);
        for (const Point2d& p : {Point2d{500, 500}, Point2d{510, 500}, Point2d{510, 510}, Point2d{500, 510}})
            field->AddPoint(p);
        field->mCounter = 4;
        field->ComputeCapacity();
        World().addMineField(std::move(field));
        World().addStrategicPoint(u"depot", 100, 200, 300, PointOutline(), 1, u"obj", u"shot", u"Depot", {5, 5});
        World().giveStrategicPoint(1, 0);
        World().mIdLists[3] = {256, 300};
        World().mWorldTime = 42.0;
    }

    // Where two records part, for the failure messages.
    static std::string FirstDifference(const Bytes& a, const Bytes& b) {
        size_t i = 0;
        while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
        std::string hex;
        for (size_t k = i >= 40 ? i - 40 : 0; k < i + 24 && k < a.size() && k < b.size(); ++k) {
            char t[16];
            std::snprintf(t, sizeof t, "%02x/%02x ", a[k], b[k]);
            hex += t;
        }
        return hex + "sizes " + std::to_string(a.size()) + " and " + std::to_string(b.size()) + ", first difference at " +
               std::to_string(i);
    }
    Bytes Save() {
        CSaveBuffer b;
        b.Reset(true);
        EXPECT_TRUE(World().save(&b));
        return Bytes(b.GetData(), b.GetData() + b.GetSize());
    }
    bool Load(const Bytes& bytes) {
        CSaveBuffer b;
        b.Assign(bytes.data(), uint32_t(bytes.size()));
        return World().load(&b);
    }
    CUnit* Named(const char16_t* name) { return World().getUnit(World().getUnitId(String(name))); }
    // Nothing of a failed load stays linked.
    void ExpectEmptied() {
        for (int32_t kind = 0; kind < CUnitSet::kKindLists; ++kind)
            EXPECT_TRUE(World().kindList(CUnitSet::KindList(kind)).empty()) << kind;
        for (int32_t id = 0; id < 400; ++id) EXPECT_EQ(World().getUnit(id), nullptr) << id;
        EXPECT_EQ(World().mPlayerCount, 0);
        EXPECT_EQ(World().getPlayerPoints(0), nullptr) << "a player's points outlive the players";
        EXPECT_FALSE(Running());
    }

    MemoryUnitPool units;
    // A building's door cover, which the buildings hand the AI world.
    std::unique_ptr<CDoorCoverPoint> door;
};

TEST_F(AISaveTest, SaveLoadSaveGivesTheSameBytes) {
    BuildLevel();
    const std::vector<int32_t> ids = {World().getUnitId(String(u"alpha")), World().getUnitId(String(u"bravo")),
                                      World().getUnitId(String(u"idle")), World().getUnitId(String(u"busy"))};
    const std::vector<PlayerCounters> counters = World().mPlayerCounters;
    const Bytes first = Save();
    ASSERT_EQ(MissionScript().runString("count = 0"), 0);
    ASSERT_TRUE(Load(first)) << LastLoadFault();
    const Bytes second = Save();
    EXPECT_TRUE(second == first) << FirstDifference(first, second);
    // The units are back at their ids and names, the script runs with the saved globals.
    for (size_t i = 0; i < ids.size(); ++i) EXPECT_NE(World().getUnit(ids[i]), nullptr) << i;
    EXPECT_EQ(Named(u"alpha")->mID, ids[0]);
    EXPECT_EQ(Named(u"busy")->mID, ids[3]);
    EXPECT_EQ(World().mTanks.size(), 2u);
    EXPECT_EQ(World().mSquads.size(), 2u);
    EXPECT_TRUE(Running());
    EXPECT_EQ(Global("count"), "7");
    EXPECT_EQ(Global("label"), "a|b");
    EXPECT_EQ(World().mPlayerCounters, counters) << "relinking counts nobody twice";
    EXPECT_EQ(World().mWorldTime, 42.0);
    EXPECT_EQ(World().mIdLists[3], (std::vector<int32_t>{256, 300}));
    ASSERT_EQ(World().mPlayerPoints.size(), 3u);
    ASSERT_EQ(World().mPlayerPoints[1].GetPoints().size(), 1u);
    EXPECT_EQ(World().mPlayerPoints[1].GetPoints()[0], World().mStrategicPoints[0].get());
}

// A unit that died since the last update is not saved: the record of its
// load saves to the same bytes.
TEST_F(AISaveTest, AUnitThatDiedIsLeftOut) {
    BuildLevel();
    Named(u"idle")->Delete();
    const Bytes first = Save();
    ASSERT_TRUE(Load(first)) << LastLoadFault();
    EXPECT_EQ(Named(u"idle"), nullptr);
    EXPECT_EQ(World().mTanks.size(), 1u);
    const Bytes second = Save();
    EXPECT_TRUE(second == first) << FirstDifference(first, second);
}

TEST_F(AISaveTest, TheTableHasExactlyTheSavedSlotsFilledOnlyAtUnitIds) {
    BuildLevel();
    std::vector<int32_t> filled;
    const Bytes bytes = Save();
    // The table size is the int32 after the seven unit lists, before the
    // ten id lists (nine empty, one of two ids): 9 x 4 + 4 + 8 bytes from the end.
    const size_t at = bytes.size() - (9 * 4 + 4 + 8) - 4;
    const int32_t slots = int32_t(LoadLE32(bytes.data() + at));
    ASSERT_GE(slots, 256);
    for (int32_t id = 0; id < slots; ++id)
        if (World().getUnit(id)) filled.push_back(id);
    Bytes bigger = bytes;
    StoreLE32(bigger.data() + at, uint32_t(slots + 50));
    ASSERT_TRUE(Load(bigger));
    std::vector<int32_t> after;
    for (int32_t id = 0; id < slots + 60; ++id)
        if (World().getUnit(id)) after.push_back(id);
    EXPECT_EQ(after, filled);
    const Bytes again = Save();
    EXPECT_EQ(LoadLE32(again.data() + at), uint32_t(slots + 50));
}

TEST_F(AISaveTest, VehiclesWithoutACurrentOrderRunSquadsDoNot) {
    BuildLevel();
    // Queued, not started.
    Named(u"busy")->AddPath({260, 300}, 0, 5.0);
    Named(u"bravo")->AddPath({350, 300}, 0, 5.0);
    const Bytes bytes = Save();
    ASSERT_TRUE(Load(bytes));
    CUnit* idle = Named(u"idle");
    CUnit* busy = Named(u"busy");
    CUnit* bravo = Named(u"bravo");
    ASSERT_TRUE(idle && busy && bravo);
    // The current order is not saved, and reading the record runs nothing:
    // a save straight after the load writes what was read.
    EXPECT_EQ(busy->mOrders.GetCurrent(), nullptr);
    EXPECT_EQ(Save(), bytes);
    // The squad is not run by the load: its order waits, not current
    // (running it would have applied it, kept or dropped).
    EXPECT_EQ(bravo->mOrders.Size(), 1);
    EXPECT_EQ(bravo->mOrders.GetCurrent(), nullptr);
    // The first update runs every loaded vehicle at the loaded world time:
    // the idle tank has nothing to do, the other takes up its queued path.
    World().update();
    EXPECT_TRUE(idle->mOrders.IsEmpty());
    EXPECT_EQ(idle->mOrders.GetCurrent(), nullptr);
    EXPECT_NE(busy->mOrders.GetCurrent(), nullptr);
    EXPECT_EQ(bravo->mOrders.GetCurrent(), nullptr);
}

TEST_F(AISaveTest, TwoLoadsDrawTheSameRandomNumbers) {
    BuildLevel();
    const Bytes bytes = Save();
    std::vector<double> draws[2];
    for (std::vector<double>& out : draws) {
        TracedRandom().Normal();  // whatever was drawn before
        ASSERT_TRUE(Load(bytes));
        for (int i = 0; i < 5; ++i) out.push_back(TracedRandom().Normal());
        out.push_back(TracedRandom().Uniform());
    }
    EXPECT_EQ(draws[0], draws[1]);
}

// A saved game goes on as its load goes on: after the save the running
// game draws the random numbers a load of the record draws.
TEST_F(AISaveTest, AGameGoesOnAfterItsSaveAsItsLoadDoes) {
    BuildLevel();
    std::vector<double> draws[2];
    TracedRandom().Normal();  // half a pair drawn before the save
    const Bytes bytes = Save();
    for (std::vector<double>& out : draws) {
        for (int i = 0; i < 5; ++i) out.push_back(TracedRandom().Normal());
        out.push_back(TracedRandom().Uniform());
        ASSERT_TRUE(Load(bytes));
    }
    EXPECT_EQ(draws[0], draws[1]);
}

TEST_F(AISaveTest, MineFieldsAreRecomputedAndFiled) {
    BuildLevel();
    CMineField* field = World().getMineField(0);
    field->mArea = 1.0;
    field->mCapacity = 999;
    ASSERT_TRUE(Load(Save()));
    field = World().getMineField(0);
    ASSERT_NE(field, nullptr);
    EXPECT_DOUBLE_EQ(field->mArea, 100.0);
    EXPECT_EQ(field->mCapacity, int32_t(100.0 / CMineField::kDefaultDensity));
    EXPECT_EQ(field->mCounter, 4);
    EXPECT_EQ(World().getMineFieldAt({505, 505}, 1.0), field);
}

// A record of the level BuildLevel makes (no trigger) as an older version
// wrote it: without the level's trigger count that follows the trigger set.
Bytes AsVersion(Bytes bytes, uint8_t version) {
    // The trigger set (version byte, count 0) ends at 50: after the version
    // at 24, two doubles and an int32.
    constexpr size_t kLevelTriggersAt = 25 + 20 + 5;
    bytes.erase(bytes.begin() + std::ptrdiff_t(kLevelTriggersAt), bytes.begin() + std::ptrdiff_t(kLevelTriggersAt + 4));
    bytes[24] = version;
    return bytes;
}

// Marker, record version and player lists as the reader takes them.
TEST_F(AISaveTest, RecordChecks) {
    BuildLevel();
    const Bytes good = Save();
    // "AI" at 4, the level name "Lvl.xml" (4 + 14 bytes) at 6, the version at
    // 24; the level's trigger count of the empty set 0.
    ASSERT_EQ(LoadLE32(good.data()), 2u);
    ASSERT_EQ(good[24], 2);
    ASSERT_EQ(LoadLE32(good.data() + 50), 0u);
    struct Case {
        const char* what;
        size_t at;
        uint8_t value;
        bool loads;
    } cases[] = {
        {"marker Al", 5, uint8_t('l'), false},
        {"version 3", 24, 3, false},
        {"version 0x7F", 24, 0x7F, false},
        {"a level trigger count above the set's", 50, 1, false},
        {"a negative level trigger count", 53, 0x80, false},
    };
    // The world time (after the triggers' 5 + 4 bytes and 6 bytes of
    // settings) must be a number.
    Bytes notANumber = good;
    const size_t worldTimeAt = 25 + 20 + 5 + 4 + 6;
    ASSERT_EQ(LoadLE64(good.data() + worldTimeAt), 0x4045000000000000u);  // 42.0
    StoreLE64(notANumber.data() + worldTimeAt, 0x7FF8000000000000u);
    EXPECT_FALSE(Load(notANumber));
    ExpectEmptied();
    for (const Case& c : cases) {
        Bytes bytes = good;
        bytes[c.at] = c.value;
        EXPECT_EQ(Load(bytes), c.loads) << c.what;
        if (!c.loads) ExpectEmptied();
    }
    // Older records, and a version byte of 0xFF, which reads as one (-1).
    for (uint8_t version : {uint8_t(1), uint8_t(0), uint8_t(0xFF)})
        EXPECT_TRUE(Load(AsVersion(good, version))) << int(version) << ": " << LastLoadFault();
    // Every cut record fails and leaves nothing behind.
    for (size_t n : {size_t(0), size_t(3), size_t(30), good.size() / 3, good.size() / 2, good.size() - 5}) {
        EXPECT_FALSE(Load(Bytes(good.begin(), good.begin() + std::ptrdiff_t(n)))) << n;
        ExpectEmptied();
    }
    EXPECT_NE(MainAndAILog().find("the saved game's AI world does not load: a newer record version"),
              std::string::npos);
}

TEST_F(AISaveTest, ThreePlayersWithTwoCounterRecordsFail) {
    BuildLevel();
    World().mPlayerCounters.pop_back();
    const Bytes bytes = Save();
    World().mPlayerCounters.emplace_back();
    EXPECT_FALSE(Load(bytes));
    ExpectEmptied();
    EXPECT_NE(MainAndAILog().find("player lists of another size than the player count"), std::string::npos);
}

// What a refused record leaves behind saves a record that loads: no
// player's points without the players.
TEST_F(AISaveTest, TheWorldARefusedRecordLeavesSavesAndLoads) {
    BuildLevel();
    const Bytes good = Save();
    ASSERT_FALSE(Load(Bytes(good.begin(), good.begin() + std::ptrdiff_t(good.size() / 2))));
    ExpectEmptied();
    const Bytes empty = Save();
    EXPECT_TRUE(Load(empty)) << LastLoadFault();
    EXPECT_TRUE(Load(good)) << LastLoadFault();
}

// A player's points are saved as indexes and resolved by place: a record
// whose points carry other indexes than their places loaded once with the
// player's points swapped, and saved bytes that loaded differently again.
TEST_F(AISaveTest, PointIndexesOtherThanTheirPlacesFail) {
    BuildLevel();
    World().addStrategicPoint(u"ford", 10, 20, 30, PointOutline(), 1, u"obj", u"shot", u"Ford", {50, 5});
    World().giveStrategicPoint(1, 1);
    ASSERT_EQ(World().mPlayerPoints[1].GetPoints().size(), 2u);
    World().mStrategicPoints[0]->mIndex = 1;
    World().mStrategicPoints[1]->mIndex = 0;
    const Bytes bytes = Save();
    EXPECT_FALSE(Load(bytes));
    ExpectEmptied();
    EXPECT_NE(MainAndAILog().find("a point whose index is not its place in its list"), std::string::npos);
}

// Script groups come back at their slots with their members and their own
// record: a staged wave under way stays the group's current order, staged.
// An older record (version 0, no group records) brings them back without
// orders. A damaged groups block fails the load and leaves nothing behind.
TEST_F(AISaveTest, ScriptGroupsComeBackAndDamagedOnesFail) {
    BuildLevel();
    CComplexElement* group = World().createGroup();
    ASSERT_NE(group, nullptr);
    const int32_t slot = group->mID;
    group->AddMember(Named(u"alpha"));
    group->AddMember(Named(u"idle"));
    const int32_t alpha = Named(u"alpha")->mID, idle = Named(u"idle")->mID;
    group->AddWave({150, 600}, true, 0.0);
    group->AddPath({150, 700}, 0, 0.0);
    group->Run(World().getWorldTime());
    ASSERT_NE(group->mOrders.GetCurrent(), nullptr);
    CSaveBuffer own;
    ASSERT_TRUE(group->Save(&own));
    const size_t record = own.GetSize();
    const Bytes good = Save();
    ASSERT_TRUE(Load(good)) << LastLoadFault();
    auto* loaded = dynamic_cast<CComplexElement*>(World().getUnit(slot));
    ASSERT_NE(loaded, nullptr);
    ASSERT_EQ(loaded->GetMembers().size(), 2u);
    EXPECT_EQ(loaded->GetMembers()[0]->mID, alpha);
    EXPECT_EQ(loaded->GetMembers()[1]->mID, idle);
    ASSERT_EQ(loaded->mOrders.Size(), 2);
    ASSERT_NE(loaded->mOrders.GetCurrent(), nullptr) << "the wave is under way again";
    EXPECT_EQ(loaded->mOrders.GetCurrent()->mType, kTgtWave);
    EXPECT_TRUE(Save() == good);

    // The block ends where the table size begins: count, slot, member
    // count, two ids, the group's record (its flags last: under way, staged).
    const size_t table = good.size() - (9 * 4 + 4 + 8) - 4;
    const size_t at = table - record;
    const size_t count = at - 20, slotAt = at - 16, members = at - 8;
    ASSERT_EQ(LoadLE32(good.data() + slotAt), uint32_t(slot));
    // The unnamed group's id follows its unit level's version and empty name.
    const size_t idAt = at + 31;
    ASSERT_EQ(LoadLE32(good.data() + idAt), uint32_t(slot));
    ASSERT_EQ(good[table - 1], CComplexElement::kUnderWay | CComplexElement::kStagedFlag);

    Bytes older(good.begin(), good.begin() + std::ptrdiff_t(at));
    older.insert(older.end(), good.begin() + std::ptrdiff_t(table), good.end());
    older = AsVersion(older, 0);
    ASSERT_TRUE(Load(older)) << LastLoadFault();
    loaded = dynamic_cast<CComplexElement*>(World().getUnit(slot));
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->GetMembers().size(), 2u);
    EXPECT_TRUE(loaded->mOrders.IsEmpty());

    struct Case {
        const char* what;
        size_t at;
        uint32_t value;
        bool byte = false;
    } cases[] = {
        {"slot 10", slotAt, 10},
        {"slot 256", slotAt, 256},
        {"a group as member", members, uint32_t(slot)},
        {"an unknown member", members, 9999},
        {"a member twice", members + 4, uint32_t(alpha)},
        {"a count beyond the bytes", count, 0x10000000u},
        {"a negative count", count, 0xFFFFFFFFu},
        {"a record of another slot", idAt, uint32_t(slot + 1)},
        {"a newer group level", table - 2, 1, true},
        {"an unknown flag", table - 1, 4, true},
    };
    for (const Case& c : cases) {
        Bytes bytes = good;
        if (c.byte) bytes[c.at] = uint8_t(c.value);
        else StoreLE32(bytes.data() + c.at, c.value);
        EXPECT_FALSE(Load(bytes)) << c.what;
        ExpectEmptied();
    }
}

// Stored ids are refused before anything is linked: at a group's slot,
// outside the table, or taken twice.
TEST_F(AISaveTest, UnitIdsTheTableCannotTakeFailTheLoad) {
    BuildLevel();
    CUnit* idle = Named(u"idle");
    CUnit* busy = Named(u"busy");
    const int32_t idleId = idle->mID;
    const int32_t tableSize = int32_t(World().mUnits.size());
    for (int32_t id : {busy->mID, 100, 0, tableSize + 10, -1}) {
        SCOPED_TRACE(id);
        idle->mID = id;
        const Bytes bytes = Save();
        idle->mID = idleId;
        EXPECT_FALSE(Load(bytes));
        ExpectEmptied();
        // The world is empty now: build it again for the next case.
        BuildLevel();
        idle = Named(u"idle");
        busy = Named(u"busy");
    }
}

// Counts and the table size are bounded by the bytes left and the table's
// limit, never trusted to size memory.
TEST_F(AISaveTest, HostileCountsAndTableSizesFailQuickly) {
    BuildLevel();
    const Bytes good = Save();
    const size_t tableAt = good.size() - (9 * 4 + 4 + 8) - 4;
    for (uint32_t size : {0u, 255u, uint32_t(CUnitSet::kMaxUnitTable) + 1, 0x7FFFFFFFu, 0xFFFFFFFFu}) {
        Bytes bytes = good;
        StoreLE32(bytes.data() + tableAt, size);
        EXPECT_FALSE(Load(bytes)) << size;
        ExpectEmptied();
    }
    // The include list's count right after the script name ("main.lua").
    const size_t includesAt = [&] {
        const std::string name("m\0a\0i\0n\0.\0l\0u\0a\0", 16);
        const auto it = std::search(good.begin(), good.end(), name.begin(), name.begin() + 16);
        return size_t(it - good.begin()) + 16;
    }();
    ASSERT_EQ(LoadLE32(good.data() + includesAt), 0u);
    for (uint32_t count : {0x10000000u, 0x7FFFFFFFu, 0x80000000u}) {
        Bytes bytes = good;
        StoreLE32(bytes.data() + includesAt, count);
        EXPECT_FALSE(Load(bytes)) << count;
    }
}

// Saved script names start scripts as the level start does: plain names of
// the Scripts folders only.
TEST_F(AISaveTest, SavedScriptNamesFollowTheLevelsNameRule) {
    BuildLevel();
    Put("evil.lua", "count = 1000\n");
    World().mScriptName = u"..\\..\\evil.lua";
    World().mIncludes = {u"../evil.lua", u"main.lua"};
    const Bytes bytes = Save();
    ASSERT_TRUE(Load(bytes));
    const std::string log = Log();
    EXPECT_NE(log.find("not a plain file name"), std::string::npos) << log;
    EXPECT_NE(log.find("../evil.lua : refused"), std::string::npos) << log;
    EXPECT_EQ(Global("count"), "7") << "the saved globals, not the refused script's";
}

// The same level keeps its areas, covers and roads; a saved game of
// another level reads the level's files again.
TEST_F(AISaveTest, AnotherLevelReadsAreasCoversAndRoadsAgain) {
    BuildLevel();
    const auto covers = [](int n) {
        std::string bytes(4 + 16 * size_t(n), '\0');
        bytes[0] = char(n);
        for (int i = 0; i < n; ++i) {
            const float record[4] = {1.5f, 0.0f, 10.0f * float(i), 20.0f};
            std::memcpy(bytes.data() + 4 + 16 * size_t(i), record, 16);
        }
        return bytes;
    };
    Put("World/Lvl/Terrain/covers", covers(2));
    Put("World/Lvl/Terrain/roads.xml",
        "<ROADGRAPH><NODES><PNT x=\"0\" y=\"0\"/><PNT x=\"10\" y=\"0\"/></NODES><VERTICES/></ROADGRAPH>");
    ASSERT_TRUE(World().loadCoversBinary(u""));
    ASSERT_TRUE(World().loadRoadsXml(String(u"World\\Lvl\\Terrain\\roads.xml")));
    World().mSoldierAreas.push_back(std::make_unique<CAreaPolygon>(kAreaSoldierBounding, false));
    World().mRoadsFile = u"World\\Lvl\\Terrain\\roads.xml";
    const Bytes bytes = Save();
    Put("World/Lvl/Terrain/covers", covers(3));
    Put("World/Lvl/Terrain/roads.xml", "<ROADGRAPH><NODES><PNT x=\"0\" y=\"0\"/></NODES><VERTICES/></ROADGRAPH>");

    ASSERT_TRUE(Load(bytes));
    EXPECT_EQ(World().mCovers.size(), 2u);
    EXPECT_EQ(World().mSoldierAreas.size(), 1u);
    EXPECT_EQ(World().getRoadGraph()->GetRoadNodeCount(), 2);

    // Another level's data in memory: the level's files are read again (no
    // areas file: no areas, as at the level start), the buildings' door
    // covers after the file's.
    door = std::make_unique<CDoorCoverPoint>(Point2d{50, 50}, Point2d{52, 50}, 2.0f, 1, 3.0);
    DoorCovers().collect = [this](std::vector<CCoverPoint*>& out) { out.push_back(door.get()); };
    World().mLevelName = u"Other.xml";
    ASSERT_TRUE(Load(bytes));
    ASSERT_EQ(World().mCovers.size(), 4u);
    EXPECT_EQ(World().mCovers[3], door.get());
    EXPECT_EQ(door->mIndex, 3);
    EXPECT_EQ(door->GetTree(), &World().mCoverTree);
    EXPECT_TRUE(World().mSoldierAreas.empty());
    EXPECT_EQ(World().getRoadGraph()->GetRoadNodeCount(), 1);
    EXPECT_EQ(WideToUtf8(World().mLevelName), "Lvl.xml");
    EXPECT_EQ(Save(), bytes);
    // The same level again: the door cover is not added twice.
    ASSERT_TRUE(Load(bytes));
    EXPECT_EQ(World().mCovers.size(), 4u);

    // A damaged covers file fails the load, and the next start reads the
    // level's data again.
    World().mLevelName = u"Other.xml";
    Put("World/Lvl/Terrain/covers", std::string("\x09\0\0\0", 4));
    EXPECT_FALSE(Load(bytes));
    ExpectEmptied();
    Put("World/Lvl/Terrain/covers", covers(1));
    ASSERT_TRUE(Load(bytes));
    EXPECT_EQ(World().mCovers.size(), 2u);
}

// The world's whole stream (clock, objects, the AI world, messages,
// particles, camera) of the running game.
Bytes WorldStream(CWorld& world) {
    CSaveBuffer b;
    b.Reset(true);
    EXPECT_EQ(world.Save(&b), 1);
    return Bytes(b.GetData(), b.GetData() + b.GetSize());
}

int LoadWorldStream(CWorld& world, const Bytes& bytes) {
    CSaveBuffer b;
    b.Assign(bytes.data(), uint32_t(bytes.size()));
    return world.Load(&b);
}

// A saved game that does not load, cut anywhere or of another level, leaves
// the running game as it was: its clock, its units where they stood, the
// script's globals and the generator's next draw.
TEST_F(AISaveTest, AFailedLoadLeavesTheRunningGameAsItWas) {
    BuildLevel();
    CWorld world;
    ASSERT_TRUE(world.mClock.Normalize());
    const Bytes earlier = WorldStream(world);
    gLevelDescription().levelFile = String(u"Elsewhere.xml");
    const Bytes elsewhere = WorldStream(world);
    gLevelDescription().levelFile = String(u"Lvl.xml");

    // The game goes on: time passes, a squad moves, the script counts.
    world.mClock.mWorldTime += 600.0;
    ASSERT_TRUE(world.mClock.Normalize());
    level->Step(0.5, 4);
    Named(u"alpha")->SetPosition(Point2d{150, 160});
    ASSERT_EQ(MissionScript().runString("count = count + 100"), 0);
    const Bytes running = WorldStream(world);
    // Numbers drawn since the save (which restarted the generator).
    TracedRandom().SetSeed(987);
    const double clock = world.mClock.mWorldTime;
    const double aiTime = World().mWorldTime;

    std::vector<std::pair<std::string, Bytes>> bad = {{"another level", elsewhere}};
    for (size_t n : {earlier.size() * 3 / 4, earlier.size() / 2, size_t(200), earlier.size() - 30})
        bad.push_back({"cut at " + std::to_string(n), Bytes(earlier.begin(), earlier.begin() + std::ptrdiff_t(n))});
    for (const auto& [what, bytes] : bad) {
        SCOPED_TRACE(what);
        EXPECT_EQ(LoadWorldStream(world, bytes), 0);
        EXPECT_EQ(world.mClock.mWorldTime, clock);
        EXPECT_EQ(World().mWorldTime, aiTime);
        ASSERT_NE(Named(u"alpha"), nullptr) << LastLoadFault();
        EXPECT_EQ(Named(u"alpha")->mPosition.x, 150.0);
        EXPECT_EQ(Named(u"busy")->mPlayer, 2);
        EXPECT_EQ(Global("count"), "107");
        EXPECT_TRUE(Running());
        EXPECT_EQ(TracedRandom().GetSeed(), 987);
        EXPECT_TRUE(WorldStream(world) == running) << "the running game changed";
        TracedRandom().SetSeed(987);
    }
    EXPECT_NE(MainAndAILog().find("the saved game is of the level \"Elsewhere.xml\", the open level is \"Lvl.xml\""),
              std::string::npos);
    // The sound record still loads.
    EXPECT_EQ(LoadWorldStream(world, earlier), 1);
    EXPECT_EQ(Global("count"), "7");
    EXPECT_EQ(Named(u"alpha")->mPosition.x, 100.0);
}

// A mission a script error stopped stays stopped after a save and a load.
TEST_F(AISaveTest, AStoppedMissionStaysStopped) {
    BuildLevel();
    EXPECT_NE(MissionScript().runString("error('the mission breaks')"), 0);
    ASSERT_FALSE(Running());
    const Bytes stopped = Save();
    ASSERT_TRUE(Load(stopped));
    EXPECT_FALSE(Running());
    EXPECT_EQ(Global("count"), "7") << "its globals are there all the same";
    EXPECT_EQ(Save(), stopped);
    World().mLuaRunning = true;
    const Bytes running = Save();
    ASSERT_TRUE(Load(running));
    EXPECT_TRUE(Running());
}

// A saved game end to end: the automatic save writes the file in the
// profile, a fresh AI world loads it through the world's load command, and
// saving it again gives the same file.
TEST_F(AISaveTest, SavedGameFileEndToEnd) {
    BuildLevel();
    static_cast<CVehicle*>(Named(u"busy"))->mDamageFlags = dmgEngine | dmgLeftTrack;
    gGameLevelDescription().levelFile = String(u"Lvl.xml");
    SaveGameProfileName() = u"e2e";
    const std::filesystem::path folder = ProfileFolderNative();
    std::filesystem::remove_all(folder);
    const auto read = [](const std::filesystem::path& at) {
        std::ifstream in(at, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    std::string name;
    {
        CWorld world;
        // A running world's clock has its derived values (a load makes them).
        ASSERT_TRUE(world.mClock.Normalize());
        SaveGameSaveAuto(world);
        for (const auto& entry : std::filesystem::directory_iterator(folder)) name = entry.path().filename().string();
    }
    ASSERT_EQ(name.rfind("asave_Lvl_", 0), 0u) << name;
    const std::string saved = read(folder / name);

    // A fresh engine: a new AI world that has read no level data.
    level.reset();
    level = std::make_unique<aitest::TestLevel>();
    ASSERT_EQ(Named(u"busy"), nullptr);
    CWorld world;
    SaveGameLoadLatest(world, CSaveGameInfo::kAuto);
    ASSERT_NE(Named(u"busy"), nullptr) << LastLoadFault();
    EXPECT_EQ(static_cast<CVehicle*>(Named(u"busy"))->mDamageFlags, uint32_t(dmgEngine | dmgLeftTrack));
    EXPECT_EQ(Global("count"), "7");
    EXPECT_EQ(World().mWorldTime, 42.0);
    ASSERT_TRUE(world.SaveGameFile(GetProfilePath() + Utf8ToWide(name)));
    const std::string again = read(folder / name);
    EXPECT_TRUE(again == saved) << FirstDifference(Bytes(saved.begin(), saved.end()), Bytes(again.begin(), again.end()));
    std::filesystem::remove_all(folder);
}

}  // namespace
