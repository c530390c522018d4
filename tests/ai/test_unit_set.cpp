// The AI world's unit set without a level: its unit table and name map,
// registration at a saved id, the side table units take their side from,
// the mine-field list with the work counters of the mining orders, place
// references, the difficulty level.

#include <gtest/gtest.h>

#include <filesystem>

#include "ailib/MineField.h"
#include "Engine/ai/AIServices.h"
#include "Engine/ai/UnitSet.h"
#include "Engine/core/CmdManager.h"
#include "Engine/core/Logger.h"
#include "Engine/core/Signals.h"
#include "Engine/core/Store.h"
#include "Engine/graphics/ResourceManager.h"
#include "Engine/models/ModelsPool.h"
#include "Engine/units/PlaceRef.h"
#include "tests/support/LevelBuilder.h"
#include "tests/units/TestUnit.h"
#include "tests/units/UnitTestUtil.h"

namespace {

using aitest::AILog;

// Gives a test its own CUnitSet whose side table is indexed by player: 0 neutral, 1 allied, 2
// axis. Units enter it by AddToWorld, where the world hands out the next id, or by RelinkToWorld,
// which files them at the id they already carry. Both ways write the unit table and the name map,
// which the tests read directly.
class UnitSetTest : public testing::Test {
protected:
    void SetUp() override {
        CLogger::Instance();
        world.setPlayers({kSideNeutral, kSideAllies, kSideAxis});
    }

    // A registered test unit of player 1.
    std::unique_ptr<CTestUnit> Register(const char16_t* name, int32_t kind = kUnitSoldier) {
        // The name is set before AddToWorld because registration files the unit under the name it
        // has at that moment. The caller owns the unit; the world only keeps a pointer, and the
        // unit takes itself out when it is destroyed.
        auto unit = std::make_unique<CTestUnit>();
        unit->mName = String(name);
        unit->mKind = kind;
        unit->AddToWorld(&world);
        unit->SetPlayer(1);
        return unit;
    }

    // The locals of a test body are destroyed before the fixture, so units made by Register leave
    // this world while it still exists.
    CUnitSet world;
};

TEST_F(UnitSetTest, IsTheSingletonAndTheUnitsWorldWhileItLives) {
    EXPECT_EQ(CUnitSet::Instance(), &world);
    EXPECT_EQ(GetUnitWorld(), &world);
    {
        CUnitSet second;  // does not replace the first
        EXPECT_EQ(CUnitSet::Instance(), &world);
        EXPECT_EQ(GetUnitWorld(), &world);
    }
    // The second set has been destroyed by now. A destructor that cleared the singleton without
    // asking whether it was the one registered would leave null here.
    EXPECT_EQ(GetUnitWorld(), &world);
}

TEST_F(UnitSetTest, TableStartsWith256EmptySlotsAndUnitsGet256OnwardsInOrder) {
    // Registration hands out ids from 256 on. The slots below are reached by relinking at a saved
    // id, as the case with id 12 in RegisterAtGrowsTheTableWithinTheLimitAndRefusesTheRest shows.
    EXPECT_EQ(world.mUnits.size(), 256u);
    EXPECT_GE(world.mUnits.capacity(), 2000u);
    // 255 is the last slot and 256 the first index past the table; with the two ends of int32_t
    // they check that the lookup tests its range on both sides before it indexes.
    for (int32_t id : {0, 255, 256, -1, INT32_MIN, INT32_MAX}) EXPECT_EQ(world.getUnit(id), nullptr) << id;
    auto a = Register(u"a");
    auto b = Register(u"b");
    EXPECT_EQ(a->mID, 256);
    EXPECT_EQ(b->mID, 257);
    EXPECT_EQ(world.getUnit(256), a.get());
    EXPECT_EQ(world.mNameToId.at(String(u"b")), 257);
    // No step has run, so the clock still holds its starting value of -1.
    EXPECT_DOUBLE_EQ(world.getWorldTime(), -1.0);
    EXPECT_EQ(world.getCurrentPlayer(), 1);
}

TEST_F(UnitSetTest, NameFiledTwiceKeepsTheFirstIdAndRemovingErasesIt) {
    auto first = Register(u"twin");
    auto second = Register(u"twin");
    EXPECT_EQ(world.mNameToId.at(String(u"twin")), first->mID);
    // The name is erased by its text, without comparing ids. Taking out the second twin, 257, also
    // drops the entry that pointed at 256, and the first twin can then be found by id only.
    world.removeUnit(second->mID, second->mName);
    EXPECT_EQ(world.getUnit(second->mID), nullptr);
    EXPECT_EQ(world.mNameToId.count(String(u"twin")), 0u);
    // The first one's slot stays; ids are not reused.
    EXPECT_EQ(world.getUnit(first->mID), first.get());
    // The new id is 258 although slot 257 is free again, so an id remembered elsewhere does not
    // come to mean another unit.
    auto third = Register(u"third");
    EXPECT_EQ(third->mID, 258);
}

TEST_F(UnitSetTest, RemovingAnEmptySlotDoesNothingAndAnUnknownNameIsLogged) {
    // Neither id has a unit: 300 lies past the 256 slots and -1 below them. Without a unit the
    // name is not looked at, so "ghost" leaves no log line.
    world.removeUnit(300, String(u"ghost"));
    world.removeUnit(-1, String(u"ghost"));
    EXPECT_EQ(AILog().find("ghost"), std::string::npos);
    auto unit = Register(u"known");
    // The slot is emptied even though the name is not in the map; the mismatch only adds a log
    // line.
    world.removeUnit(unit->mID, String(u"stranger"));
    EXPECT_EQ(world.getUnit(256), nullptr);
    EXPECT_NE(AILog().find("Unknown unit name - stranger\n"), std::string::npos);
    world.mNameToId.clear();
    auto quiet = Register(u"q");
    world.removeUnit(quiet->mID, String(u""));  // an empty name is not logged
    EXPECT_EQ(AILog().find("Unknown unit name - \n"), std::string::npos);
}

TEST_F(UnitSetTest, DestroyedUnitLeavesTheWorldAndARemovedOneIsForgottenOnce) {
    auto unit = Register(u"doomed");
    const int32_t id = unit->mID;
    // Delete takes the unit out of the world but leaves the object and its id alone. The
    // destructor later asks for the same id and finds the slot empty.
    unit->Delete();
    EXPECT_EQ(world.getUnit(id), nullptr);
    EXPECT_EQ(unit->mID, id);  // the id is kept
    unit.reset();              // asks once more, which changes nothing
    EXPECT_EQ(world.getUnit(id), nullptr);
    auto other = Register(u"other");
    { auto gone = std::move(other); }
    // This unit was the second registered, hence 257. No Delete came before it: the destructor
    // alone clears both the slot and the name.
    EXPECT_EQ(world.getUnit(257), nullptr);
    EXPECT_EQ(world.mNameToId.count(String(u"other")), 0u);
}

TEST_F(UnitSetTest, RegisterAtGrowsTheTableWithinTheLimitAndRefusesTheRest) {
    CTestUnit taken{CTestUnit::ForLoading{}};
    // Filing a unit at 300 grows the table from 256 to 301 slots, the size the first case then
    // finds unchanged.
    taken.mID = 300;
    taken.mName = String(u"taken");
    taken.RelinkToWorld(&world);
    struct Case {
        const char* name;
        int32_t id;
        bool filed;
        // The cases share one world and run in order, so a size includes the growth before it: 301
        // from id 300, 5001 from id 5000, then the limit.
        size_t tableSize;  // afterwards
        const char* logged;
    };
    const Case cases[] = {
        {"a group slot", 12, true, 301, nullptr},
        {"beyond the table: grows it", 5000, true, 5001, nullptr},
        {"the last id the table takes", CUnitSet::kMaxUnitTable - 1, true, size_t(CUnitSet::kMaxUnitTable), nullptr},
        {"beyond the limit", CUnitSet::kMaxUnitTable, false, size_t(CUnitSet::kMaxUnitTable),
         "is outside the unit table"},
        {"negative", -7, false, size_t(CUnitSet::kMaxUnitTable), "id -7 is outside the unit table"},
        {"another unit's slot", 300, false, size_t(CUnitSet::kMaxUnitTable), "id 300 already belongs to taken"},
    };
    // Keeps the case units alive to the end, so no destructor empties a slot between two cases.
    std::vector<std::unique_ptr<CTestUnit>> units;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto unit = std::make_unique<CTestUnit>(CTestUnit::ForLoading{});
        unit->mID = c.id;
        unit->mName = String(Utf8ToWide(c.name));
        unit->mTypeFlag = kTypeSoldier;
        unit->mPlayer = 1;
        // Relinking also counts the unit among its player's soldiers, by the type flag and player
        // set just above. A refused unit must not be counted.
        const int32_t before = world.mPlayerCounters[1].soldiers;
        unit->RelinkToWorld(&world);
        // Comparing with this very unit matters for id 300: the slot is not empty there, it holds
        // taken.
        EXPECT_EQ(world.getUnit(c.id) == unit.get(), c.filed);
        EXPECT_EQ(world.getUnitId(unit->mName), c.filed ? c.id : -1);
        EXPECT_EQ(world.mPlayerCounters[1].soldiers, before + (c.filed ? 1 : 0));
        EXPECT_EQ(world.mUnits.size(), c.tableSize);
        if (c.logged) {
            EXPECT_NE(AILog().find(c.logged), std::string::npos);
        }
        // A refused unit gives up its id before it is destroyed. With 300 still in it, its
        // destructor would ask the world to remove the slot that belongs to taken.
        if (!c.filed) unit->mID = -1;
        units.push_back(std::move(unit));
    }
    EXPECT_EQ(world.getUnit(300), &taken);
    // Relinking the same unit again files nothing twice.
    taken.RelinkToWorld(&world);
    EXPECT_EQ(world.getUnit(300), &taken);
    // registerUnit stops at the same limit.
    CTestUnit late;
    late.mName = String(u"late");
    late.AddToWorld(&world);
    // The table already has kMaxUnitTable slots, so there is no next id and the unit stays
    // unregistered at -1.
    EXPECT_EQ(late.mID, -1);
    EXPECT_NE(AILog().find("late: the unit table is full"), std::string::npos);
    // Empties the table before the locals are destroyed. Their destructors then find nothing to
    // remove: 300 and 5000 lie past the 256 slots and slot 12 is empty.
    world.resetUnitTable();
}

TEST_F(UnitSetTest, ResetUnitTableEmptiesSlotsAndNames) {
    auto unit = Register(u"u");
    // The unit object outlives the reset and still carries id 256; only the world's record of it
    // goes.
    world.resetUnitTable();
    EXPECT_EQ(world.mUnits.size(), 256u);
    EXPECT_TRUE(world.mNameToId.empty());
    EXPECT_EQ(world.getUnit(256), nullptr);
}

// ---- players and sides

TEST_F(UnitSetTest, SetPlayerTakesTheSideFromTheTable) {
    CTestUnit unit;
    // The unit was never added to the world, yet SetPlayer finds the side table, so registration
    // is no precondition for it.
    unit.SetPlayer(2);
    EXPECT_EQ(unit.mPlayer, 2);
    EXPECT_EQ(unit.mSide, kSideAxis);
    EXPECT_TRUE(unit.IsForeign());
    unit.SetPlayer(1);
    EXPECT_EQ(unit.mSide, kSideAllies);
    EXPECT_FALSE(unit.IsForeign());
}

TEST_F(UnitSetTest, PlayerOutsideTheSideTableIsLoggedAndNeutral) {
    // 3 is the first index past the table of three, -1 lies below it and 1 << 20 far beyond. The
    // player number is kept as given; only the side falls back, and the axis side set beforehand
    // must not survive.
    for (int32_t player : {3, -1, 1 << 20}) {
        CTestUnit unit;
        unit.mSide = kSideAxis;
        unit.SetPlayer(player);
        EXPECT_EQ(unit.mPlayer, player);
        EXPECT_EQ(unit.mSide, kSideNeutral) << player;
    }
    EXPECT_NE(testsupport::ReadLog("Crash.log").find("player 3 has no side; the unit is neutral"), std::string::npos);
}

// ---- orders that reach the world

TEST_F(UnitSetTest, AttackUnitOrderResolvesItsVictimAndDoesNothingWhenItIsGone) {
    auto victim = Register(u"victim");
    CTestUnit shooter;
    world.mWorldTime = 42.0;
    // The order holds an id, not a pointer. 256 resolves to the victim and reaches the shooter,
    // 9999 names no unit. Apply answers false both times, so the list of calls is what tells the
    // two apart.
    EXPECT_FALSE(CTargetAttackUnit(victim->mID).Apply(&shooter));
    EXPECT_FALSE(CTargetAttackUnit(9999).Apply(&shooter));
    EXPECT_EQ(shooter.calls, std::vector<std::string>{"AttackUnit 256 0"});
    // Handlers get the world's time.
    EXPECT_TRUE(CTargetCover(Point2d{1, 1}).Apply(&shooter));
    EXPECT_EQ(shooter.calls.back(), "OnCover 42 (1,1)");
}

// ---- mine fields and the mining orders' counters

class MineFieldCounters : public UnitSetTest {
protected:
    void SetUp() override {
        UnitSetTest::SetUp();
        // The two fields get the ids 0 and 1, in the order they are added.
        for (int i = 0; i < 2; ++i) world.addMineField(std::make_unique<CMineField>(CShellInfo(), 0, false));
    }
    // getMineField answers null for an unknown id, so id must name a field that still exists.
    int32_t Counter(int32_t id) const { return world.getMineField(id)->mWorkCounter; }
};

TEST_F(MineFieldCounters, ListLooksUpByIdAndNothingBeyond) {
    EXPECT_EQ(world.getMineFieldCount(), 2);
    EXPECT_NE(world.getMineField(1), nullptr);
    EXPECT_EQ(world.getMineField(2), nullptr);
    EXPECT_EQ(world.getMineField(-1), nullptr);
}

TEST_F(MineFieldCounters, BuildCloneLoadFailedLoadAndDelete) {
    CTestUnit unit;
    // Laying and cleaning orders share the counter of the field they name: one of each makes 2 on
    // field 1 and leaves field 0 at 0.
    CTargetMiningField* laying = unit.AddMiningField(1, 0);
    unit.AddMiningFieldClean(1, 0);
    EXPECT_EQ(Counter(1), 2);
    EXPECT_EQ(Counter(0), 0);

    // A clone is an order of its own. It counts itself when made and uncounts itself when
    // destroyed, so the counter goes 2, 3, 2.
    auto clone = laying->Clone();
    EXPECT_EQ(Counter(1), 3);
    clone.reset();
    EXPECT_EQ(Counter(1), 2);

    // A loaded order is already in the field's stored counter: loading
    // counts nothing, deleting uncounts it.
    const Bytes record = SavedBytes(*laying);
    CSaveBuffer buffer;
    AssignBytes(buffer, record);
    auto loaded = CreateTarget(kTgtMiningField);
    EXPECT_EQ(Counter(1), 2);
    ASSERT_TRUE(loaded->Load(&buffer));
    EXPECT_EQ(Counter(1), 2);
    loaded.reset();
    EXPECT_EQ(Counter(1), 1);

    // One whose load failed never counted and uncounts nothing.
    AssignBytes(buffer, Bytes(record.begin(), record.end() - 1));
    auto failed = CreateTarget(kTgtMiningFieldClean);
    EXPECT_FALSE(failed->Load(&buffer));
    failed.reset();
    auto unloaded = CreateTarget(kTgtMiningField);
    unloaded.reset();
    EXPECT_EQ(Counter(1), 1);

    // Destroys the laying and the cleaning order, each of which takes one off: 1 becomes -1.
    unit.ClearOrders();
    // The loaded order above took itself off a counter that, unlike a
    // loaded field's, never held it.
    EXPECT_EQ(Counter(1), -1);
}

TEST_F(MineFieldCounters, IndexEqualToTheCountCountsNowhere) {
    {
        // With two fields the valid indexes are 0 and 1. The order made for 2 finds no field, and
        // mCounted stays false so that its destructor takes nothing off.
        CTargetMiningField order(2, 0);
        EXPECT_FALSE(order.mCounted);
    }
    EXPECT_EQ(Counter(0), 0);
    EXPECT_EQ(Counter(1), 0);
    // An index that no longer names a field changes nothing when it goes.
    auto order = std::make_unique<CTargetMiningField>(1u, 0);
    EXPECT_EQ(Counter(1), 1);
    // Destroys field 1 while an order still counts there. The order keeps an index and looks the
    // field up again when it goes, so it finds none.
    world.mMineFields.pop_back();
    order.reset();
    EXPECT_EQ(Counter(0), 0);
}

// ---- place references

TEST_F(UnitSetTest, PlaceReferenceCountsItselfAndOutlivesItsUnit) {
    auto tank = Register(u"tank", kUnitTank);
    tank->SetPosition({30, 40});
    CPlaceRef ref;
    // SetUnit adds one to the unit's mAssaulters and Release takes it off again. Setting a unit
    // without releasing it leaves the count raised.
    ref.SetUnit(tank.get());
    EXPECT_EQ(tank->mAssaulters, 1);
    EXPECT_FALSE(ref.IsPoint());
    EXPECT_EQ(ref.GetTargetKind(), kUnitTank);
    Point2d at;
    ref.GetPosition(&at);
    EXPECT_EQ(at, (Point2d{30, 40}));
    EXPECT_FALSE(ref.IsGone());
    // A dying unit is gone for the reference although it is still in the world's table. Release
    // can therefore still reach it and bring the count back to 0.
    tank->dying = true;
    EXPECT_TRUE(ref.IsGone());
    EXPECT_EQ(ref.Release(), tank.get());
    EXPECT_EQ(tank->mAssaulters, 0);

    ref.SetUnit(tank.get());
    // From here on the id resolves to nothing, so Release has no unit whose count it could lower
    // and mAssaulters stays at 1.
    tank->Delete();  // the unit leaves the AI world
    EXPECT_EQ(ref.GetUnit(), nullptr);
    EXPECT_EQ(ref.Release(), nullptr);
    EXPECT_EQ(tank->mAssaulters, 1);  // nothing changed
    EXPECT_TRUE(ref.IsGone());
    EXPECT_EQ(ref.GetTargetKind(), -1);
    ref.GetPosition(&at);
    EXPECT_EQ(at, (Point2d{0, 0}));  // the stored point
}

TEST_F(UnitSetTest, PointReferenceAndThePositionInThreeDimensions) {
    CPlaceRef ref;
    ref.SetPoint({5, 6});
    EXPECT_TRUE(ref.IsPoint());
    EXPECT_FALSE(ref.IsGone());
    EXPECT_EQ(ref.GetTargetKind(), -1);
    float p[3];
    ref.GetPosition3(p);  // no terrain: ground height 0
    EXPECT_EQ(p[0], 5.0f);
    EXPECT_EQ(p[1], 6.0f);
    EXPECT_EQ(p[2], 0.0f);

    CTestBodyUnit soldier;
    soldier.lift = 12.5f;  // no terrain: the ground is at 0
    soldier.mName = String(u"body");
    soldier.AddToWorld(&world);
    soldier.SetPosition({7, 8});
    // Files the body's place in space, which GetPosition3 then reads: ground 0 plus the lift of
    // 12.5.
    soldier.ComputeBounds();
    ref.SetUnit(&soldier);
    ref.GetPosition3(p);  // as filed by its item
    EXPECT_EQ(p[0], 7.0f);
    EXPECT_EQ(p[1], 8.0f);
    EXPECT_EQ(p[2], 12.5f);
    // Release gives up the count but not the id: the record saved next still names the soldier.
    ref.Release();

    CSaveBuffer buffer;
    ASSERT_TRUE(ref.Save(buffer));
    // The record is the stored point, the unit's id and four zero bytes. The point is (0, 0) and
    // not the earlier (5, 6), so a point does not linger once the reference has named a unit.
    EXPECT_EQ(Contents(buffer), ByteImage().point(0, 0).i32(soldier.mID).zeros(4).bytes);
    CPlaceRef loaded;
    // Turns the buffer round for reading; the bytes just written stay in it.
    buffer.Reset(false);
    ASSERT_TRUE(loaded.Load(buffer));
    EXPECT_EQ(loaded.mUnitId, soldier.mID);
    EXPECT_EQ(soldier.mAssaulters, 0);  // a loaded reference is not counted again
}

// ---- the shells of the models pool

TEST(UnitSetShells, TakesThePoolsShellsAndLeavesThemToThePool) {
    CLogger::Instance();
    // The pointer stays empty when a manager already exists, so this test destroys only what it
    // made itself. The console below follows the same rule.
    std::unique_ptr<CSignalManager> signals{CSignalManager::Instance() ? nullptr : new CSignalManager};
    std::unique_ptr<CCmdManager> console{CCmdManager::Instance() ? nullptr : new CCmdManager};
    CStore* previousStore = gStore;
    CStore store(std::string(TEST_DATA_DIR) + "/Work");
    gStore = &store;
    auto* previousMaker = CResourceManager::sMakeModelsPool;
    InstallModelsPool();
    {
        // The inner block ends the resource manager's life, and the pool's with it, while its
        // store is still the global one.
        CResourceManager resources(&store, nullptr);
        ASSERT_EQ(resources.CreateModelsPool(), S_OK);
        const CModelsPool* pool = resources.GetModelsPool();
        ASSERT_NE(pool, nullptr);
        CShellInfo* air = pool->GetShell(u"air_exp");
        CShellInfo* dead = pool->GetShell(u"dead_exp");
        ASSERT_TRUE(air && dead);
        const double airPower = air->mPower;
        for (int level = 0; level < 2; ++level) {
            // A world borrows the two shells from the pool when it is built. The loop runs twice
            // because a destructor that deleted them would leave the second world with dangling
            // pointers.
            CUnitSet world;
            EXPECT_EQ(world.mAirExp, air);
            EXPECT_EQ(world.mDeadExp, dead);
        }
        // Two worlds came and went: the pool's shells are whole (ASan).
        EXPECT_EQ(pool->GetShell(u"air_exp"), air);
        EXPECT_EQ(air->mPower, airPower);
    }
    CResourceManager::sMakeModelsPool = previousMaker;
    gStore = previousStore;
}

// ---- difficulty

TEST(Difficulty, OnlyOneToFourAreTakenAndTheFormerLevelIsAnswered) {
    // The level is shared by the whole process. The test relies on finding 1 and puts 1 back with
    // its last call.
    ASSERT_EQ(GetDifficultyLevel(), 1);
    // A refused value changes nothing and answers the level in force. An accepted one answers the
    // level it replaces: 3 answers 1, and 3 again answers 3.
    EXPECT_EQ(SetDifficultyLevel(5), 1);
    EXPECT_EQ(SetDifficultyLevel(0), 1);
    EXPECT_EQ(GetDifficultyLevel(), 1);
    EXPECT_EQ(SetDifficultyLevel(3), 1);
    EXPECT_EQ(GetDifficultyLevel(), 3);
    EXPECT_EQ(SetDifficultyLevel(3), 3);
    EXPECT_EQ(SetDifficultyLevel(1), 3);
}

}  // namespace
