// The unit set on a level: ids of a fresh and a cleared set, names, loss
// counters, the lists that own units, update and clear deleting each unit
// once, the cursor lists, sides, covers and areas, the trees.

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "ailib/DoorCoverPoint.h"
#include "Engine/ai/UnitSet.h"
#include "Engine/core/Logger.h"
#include "Engine/models/ModelInstance.h"
#include "Engine/units/ComplexElement.h"
#include "tests/support/LevelBuilder.h"

namespace {

using aitest::TestLevel;

// Counts destructions by name; a unit destroyed twice shows 2 (and ASan).
struct Deaths {
    std::map<std::string, int> count;
    // The closure keeps a pointer to this object, so a Deaths must stay in place while units carry
    // its hook.
    std::function<void(const CTestUnit&)> Hook() {
        return [this](const CTestUnit& u) { ++count[WideToUtf8(u.mName.str())]; };
    }
};

std::vector<std::string> Names(const CCursorList& list) {
    std::vector<std::string> names;
    // The cast is unchecked, so pass only lists that hold units; mCorpses, for one, can hold plain
    // CAIObjects.
    for (CAIObject* o : list) names.push_back(WideToUtf8(static_cast<CUnit*>(o)->mName.str()));
    return names;
}

class UnitListsTest : public testing::Test {
protected:
    void SetUp() override { CLogger::Instance(); }

    CTestUnit* Add(int32_t kind, int32_t player, const char16_t* name) {
        CTestUnit* u = level.AddUnit(kind, player, {100, 100}, name);
        u->onDestroy = deaths.Hook();
        return u;
    }

    Deaths deaths;  // outlives the level, whose units report to it
    // Keep this below deaths: members are destroyed in reverse order of declaration.
    TestLevel level;
    CUnitSet& world = level.World();
};

TEST_F(UnitListsTest, FreshAndClearedSetsHave256EmptySlotsAndNumberUnitsFrom256) {
    struct Case {
        const char* name;
        std::function<void()> prepare;
    };
    // The cases share one world and run in order, so "fresh" must come first. The second case then
    // also clears away the two soldiers left by the first.
    const Case cases[] = {
        {"fresh", [] {}},
        {"cleared",
         [&] {
             Add(kUnitTank, 1, u"a");
             Add(kUnitSquad, 1, u"b");
             world.createGroup();
             world.clear();
             // clear empties the player counters and the player count, so the players are set
             // again before units are added for them.
             world.setPlayers({kSideNeutral, kSideAllies, kSideAxis});
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.prepare();
        EXPECT_EQ(world.mUnits.size(), 256u);
        EXPECT_GE(world.mUnits.capacity(), 2000u);
        // Ids 0 and 255 are empty slots, 256 is one past the end and -1 lies below the start;
        // getUnit answers null for all four.
        for (int32_t id : {0, 255, 256, -1}) EXPECT_EQ(world.getUnit(id), nullptr) << id;
        // The slots start at 256 entries and a new unit takes the next one, so the first id equals
        // the old size.
        EXPECT_EQ(Add(kUnitSoldier, 1, u"first")->mID, 256);
        EXPECT_EQ(Add(kUnitSoldier, 1, u"second")->mID, 257);
    }
}

TEST_F(UnitListsTest, OneNameTwiceKeepsTheFirstIdUntilTheSecondUnitGoes) {
    CTestUnit* first = Add(kUnitSoldier, 1, u"twin");
    CTestUnit* second = Add(kUnitSoldier, 1, u"twin");
    EXPECT_EQ(world.getUnitId(String(u"twin")), first->mID);
    second->Delete();
    // The name has a single entry. It kept the first unit's id, and deleting the second unit
    // removes it altogether, so the first is afterwards found by its id but no longer by its name.
    EXPECT_EQ(world.getUnitId(String(u"twin")), -1);
    EXPECT_EQ(world.getUnit(first->mID), first);
}

TEST_F(UnitListsTest, LossesCountForTheUnitsPlayerByKind) {
    struct Case {
        const char* name;
        int32_t kind;
        int32_t player;
        // A pointer to member lets a row name the counter that Delete must raise.
        int32_t PlayerCounters::*lost;  // null: no loss counted
        // The counter raised when the unit joins the world; null for a squad, which counts neither
        // on joining nor on loss.
        int32_t PlayerCounters::*registered;
    };
    const Case cases[] = {
        {"tank of player 2", kUnitTank, 2, &PlayerCounters::tanksLost, &PlayerCounters::vehicles},
        {"boat", kUnitBoat, 1, &PlayerCounters::otherVehiclesLost, &PlayerCounters::vehicles},
        {"truck", kUnitTruck, 1, &PlayerCounters::trucksLost, &PlayerCounters::vehicles},
        {"armoured car", kUnitArmoredCar, 2, &PlayerCounters::armoredCarsLost, &PlayerCounters::vehicles},
        {"gun", kUnitGun, 0, &PlayerCounters::gunsLost, &PlayerCounters::vehicles},
        {"plane", kUnitPlane, 1, &PlayerCounters::planesLost, &PlayerCounters::vehicles},
        {"soldier", kUnitSoldier, 2, &PlayerCounters::soldiersLost, &PlayerCounters::soldiers},
        {"squad", kUnitSquad, 1, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A copy of all players' counters. Comparing the whole vector at the end also catches a
        // change to another player or another counter, and a loss must leave the registered count
        // as it was.
        const std::vector<PlayerCounters> before = world.mPlayerCounters;
        CTestUnit* unit = Add(c.kind, c.player, u"u");
        std::vector<PlayerCounters> expected = before;
        if (c.registered) ++(expected[size_t(c.player)].*c.registered);
        unit->Delete();
        if (c.lost) ++(expected[size_t(c.player)].*c.lost);
        EXPECT_TRUE(world.mPlayerCounters == expected);
    }
    // A player outside the counters counts nowhere.
    CTestUnit* stray = Add(kUnitTank, 1, u"stray");
    // Set directly after joining as player 1, so that Delete meets a player index beyond the three
    // counters.
    stray->mPlayer = 7;
    stray->Delete();
    // The id can still be read here: Delete frees the slot at once, but the object lives until an
    // update or clear deletes it.
    EXPECT_EQ(world.getUnit(stray->mID), nullptr);
}

TEST_F(UnitListsTest, VehiclesAddedInTurnAlternateBetweenEndAndFront) {
    for (const char16_t* name : {u"1", u"2", u"3", u"4"}) Add(kUnitTank, 1, name);
    // The first goes in as 1, the second to the front (2 1), the third to the end (2 1 3) and the
    // fourth to the front (4 2 1 3).
    EXPECT_EQ(Names(world.mVehicleList), (std::vector<std::string>{"4", "2", "1", "3"}));
    EXPECT_EQ(world.mTanks.size(), 4u);
}

TEST_F(UnitListsTest, SoldiersJoinTheListOfTheirSide) {
    Add(kUnitSoldier, 1, u"ally");
    Add(kUnitSoldier, 2, u"axis");
    Add(kUnitSoldier, 0, u"neutral");
    // Never joins the world, so it has no id; it goes straight into a side's list, which then owns
    // it.
    auto* odd = new CTestUnit(nullptr, {}, 0.0f);
    odd->mName = String(u"odd");
    odd->mSide = 9;  // no such side: listed as neutral, logged
    world.addSoldierToSide(odd);
    // The lists are indexed by side, not by player: 0 is allies, 1 axis and 2 neutral, so the
    // soldier of player 0 is in list 2.
    EXPECT_EQ(Names(world.mSideSoldiers[0]), std::vector<std::string>{"ally"});
    EXPECT_EQ(Names(world.mSideSoldiers[1]), std::vector<std::string>{"axis"});
    EXPECT_EQ(Names(world.mSideSoldiers[2]), (std::vector<std::string>{"neutral", "odd"}));
}

TEST_F(UnitListsTest, AUnitOutlivingItsLevelNeverRemovesTheNextLevelsUnit) {
    // Lives on the stack, outside the lists that own units, so clear leaves it alive while its
    // slot goes.
    CTestUnit old(nullptr, {}, 0.0f);
    old.mName = String(u"old");
    old.SetPlayer(1);
    old.AddToWorld(&world);  // registered, owned by the test
    ASSERT_EQ(old.mID, 256);
    world.clear();
    world.setPlayers({kSideNeutral, kSideAllies, kSideAxis});
    // Takes the same id and the same name as the old unit, so neither tells the two apart when the
    // old one is deleted.
    CTestUnit* fresh = Add(kUnitTank, 1, u"old");
    ASSERT_EQ(fresh->mID, 256);
    old.Delete();
    EXPECT_EQ(world.getUnit(256), fresh);
    EXPECT_EQ(world.getUnitId(String(u"old")), 256);
    EXPECT_EQ(world.mPlayerCounters[1].tanksLost, 0);
}

TEST_F(UnitListsTest, UpdateDeletesTheDeadOnceAndCountsOnlyTheCurrentPlayersUnits) {
    Add(kUnitTank, 1, u"tank");
    Add(kUnitTank, 2, u"foreign tank");
    CTestUnit* deadTank = Add(kUnitTank, 1, u"dead tank");
    Add(kUnitTruck, 1, u"truck");
    Add(kUnitSquad, 1, u"squad");
    Add(kUnitSquad, 2, u"foreign squad");
    CTestUnit* deadSquad = Add(kUnitSquad, 1, u"dead squad");
    Add(kUnitSoldier, 1, u"soldier");  // soldiers are no squads
    // Both ids are saved now because the update destroys the units.
    const int32_t tankId = deadTank->mID;
    deadTank->Delete();
    deadSquad->mDead = true;  // dead without leaving: the update frees its slot
    const int32_t squadId = deadSquad->mID;
    int updatesOfDead = 0;
    // Replaces the hook set by Add to record updates as well. It refers to a local, which is fine
    // because both units are destroyed inside the update below.
    for (CTestUnit* u : {deadTank, deadSquad})
        u->onDestroy = [&](const CTestUnit& d) {
            ++deaths.count[WideToUtf8(d.mName.str())];
            updatesOfDead += d.updates;
        };

    world.update();
    EXPECT_EQ(deaths.count, (std::map<std::string, int>{{"dead tank", 1}, {"dead squad", 1}}));
    EXPECT_EQ(updatesOfDead, 0);
    EXPECT_EQ(world.mTanks.size(), 2u);
    // Two tanks and the truck; the dead tank has left both its kind list and the vehicle list.
    EXPECT_EQ(world.mVehicleList.Size(), 3u);
    EXPECT_EQ(world.mSquads.size(), 2u);
    EXPECT_EQ(world.getUnit(tankId), nullptr);
    EXPECT_EQ(world.getUnit(squadId), nullptr);
    // One each for the tank, the truck and the squad of player 1, the current player. Player 2's
    // units, the dead and the soldier add nothing.
    const std::array<int32_t, CUnitSet::kKindLists> own = {1, 1, 1, 0, 0, 0, 0};
    EXPECT_EQ(world.mOwnUnitCounts, own);
    // Nothing more goes on the next pass.
    world.update();
    EXPECT_EQ(deaths.count.size(), 2u);
}

// A model instance that counts its deletions.
struct CountedModel : CModelInstance {
    explicit CountedModel(int* deleted) : deleted(deleted) {}
    // Wrecks hold the model as a CModelInstance, so the count relies on the base having a virtual
    // destructor.
    ~CountedModel() override { ++*deleted; }
    int* deleted;
};

TEST_F(UnitListsTest, ClearDeletesEveryUnitGroupCorpseAndWreckOnce) {
    CTestUnit* a = Add(kUnitSquad, 1, u"squad a");
    CTestUnit* b = Add(kUnitTank, 1, u"tank b");
    Add(kUnitSoldier, 1, u"soldier c");
    Add(kUnitGun, 2, u"gun d");
    Add(kUnitPlane, 1, u"plane e");
    CComplexElement* script = world.createGroup();
    script->AddMember(a);
    // The squad and the tank are now reachable from their own lists and from a group. Groups only
    // refer to units, so clear must delete each unit through its list alone.
    script->AddMember(b);
    CComplexElement* inner = world.createGroup();
    // A group inside a group: clear must delete the inner one once, not again through the outer.
    script->AddMember(inner);
    ASSERT_EQ(world.selectUnits({a->mID, b->mID}, false), 0);
    world.addCorpse(new CAIObject({5, 5}, 0.0f));
    int modelsDeleted = 0;
    OrientedRect footprint;
    footprint.Set({50, 50}, 0.0f, 6.0, 3.0);
    // The world takes over the model, and clear has to delete it along with the wreck.
    world.addWreck(footprint, 0.0f, new CountedModel(&modelsDeleted));
    world.addImpact({1, 1}, nullptr, 99.0);
    world.mSelectionLocked = true;
    // A value set on purpose, so the check after clear shows that it is kept.
    world.mSelectedId = 0;
    auto cover = std::make_unique<CCoverPoint>(Point2d{1, 2}, 1.0f, 0);
    // mCovers holds raw pointers, so the cover is released into it. clear does not touch covers;
    // clearCovers deletes them.
    world.mCovers.push_back(cover.release());

    world.clear();
    EXPECT_EQ(deaths.count, (std::map<std::string, int>{
                                {"squad a", 1}, {"tank b", 1}, {"soldier c", 1}, {"gun d", 1}, {"plane e", 1}}));
    EXPECT_EQ(modelsDeleted, 1);
    for (int s = 0; s < 3; ++s) EXPECT_TRUE(world.mSideSoldiers[s].Empty());
    EXPECT_TRUE(world.mVehicleList.Empty());
    EXPECT_TRUE(world.mCorpses.Empty());
    for (int k = 0; k < CUnitSet::kKindLists; ++k) EXPECT_TRUE(world.kindList(CUnitSet::KindList(k)).empty());
    // The slot table goes back to its 256 empty slots, not to zero, so that ids start from 256
    // again.
    EXPECT_EQ(world.mUnits.size(), 256u);
    for (CUnit* slot : world.mUnits) EXPECT_EQ(slot, nullptr);
    EXPECT_TRUE(world.mNameToId.empty());
    EXPECT_EQ(world.mWrecks.GetCapacity(), 0);
    EXPECT_EQ(world.mPendingImpacts.Size(), 0u);
    EXPECT_TRUE(world.mPlayerCounters.empty());
    EXPECT_EQ(world.mPlayerCount, 0);
    EXPECT_FALSE(world.mSelectionLocked);
    // What level loading decides about stays.
    EXPECT_EQ(world.mSelectedId, 0);
    EXPECT_EQ(world.mCovers.size(), 1u);
    EXPECT_DOUBLE_EQ(world.mWorldTime, 0.0);
    // The trees stay built after clear; a set that never had any would answer null.
    ASSERT_NE(world.getSoldierTree(), nullptr);
}

// ---- the cursor lists

// An object that records whether it was deleted.
struct Marked : CAIObject {
    Marked(char name, std::string* deleted) : name(name), deleted(deleted) {}
    // Appends the name on deletion, so the string shows which elements went and in what order. The
    // string must outlive every Marked that points to it.
    ~Marked() override { *deleted += name; }
    char name;
    std::string* deleted;
};

TEST(CursorList, PurgeDeadKeepsTheRoundRobinCursorOnALiveElement) {
    struct Case {
        const char* name;
        // Listed in list order, because the test compares it with the order of deletion.
        std::string dead;     // names of the dead
        char roundRobin;      // where the cursor stands before
        // The next live element from the cursor on, wrapping at the end. With a and d dead and the
        // cursor on d, the search wraps to a, skips it and stops at b.
        char expected;        // and after (0: none)
    };
    const Case cases[] = {
        {"the cursor's element and the next die", "bc", 'b', 'd'},
        {"the last element dies under it", "d", 'd', 'a'},
        {"the first and the last die", "ad", 'd', 'b'},
        {"another element dies", "c", 'a', 'a'},
        {"everything dies", "abcd", 'b', 0},
        {"nothing dies", "", 'c', 'c'},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string deleted;
        {
            CCursorList list;
            for (char n : std::string("abcd")) list.PushBack(new Marked(n, &deleted));
            list.ResetRoundRobin();
            // Moves the cursor on one element at a time with a visit that does nothing. The wanted
            // name must be in the list, or the loop never ends.
            while (static_cast<Marked*>(list.RoundRobin())->name != c.roundRobin)
                list.VisitRoundRobin(1, [](CAIObject*) {});
            for (CAIObject* o : list) o->mDead = c.dead.find(static_cast<Marked*>(o)->name) != std::string::npos;
            list.PurgeDead();
            EXPECT_EQ(deleted, c.dead);
            CAIObject* at = list.RoundRobin();
            EXPECT_EQ(at ? static_cast<Marked*>(at)->name : 0, c.expected);
            EXPECT_EQ(list.Size(), 4 - c.dead.size());
            // Emptied so that after the block it counts only the elements deleted by the list's
            // own destructor.
            deleted.clear();
        }
        EXPECT_EQ(deleted.size(), 4 - c.dead.size());  // the rest go with the list
    }
}

TEST(CursorList, EraseAtKeepsTheRoundRobinCursorOnALiveElement) {
    struct Case {
        const char* name;
        size_t index;     // erased
        char roundRobin;  // where the cursor stands before
        // Erasing under the cursor moves it to the next element, from the last one round to the
        // first. Erasing elsewhere leaves it on the same element, even when that element's index
        // drops, as c's does from 2 to 1.
        char expected;    // and after (0: none)
    };
    const Case cases[] = {
        {"under the cursor", 1, 'b', 'c'},
        {"the last, under the cursor", 3, 'd', 'a'},
        {"before the cursor", 0, 'c', 'c'},
        {"after the cursor", 3, 'b', 'b'},
        {"beyond the end", 4, 'b', 'b'},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string deleted;
        // Keeps the pointers, since EraseAt only unlinks and the test must free the erased element
        // itself.
        std::vector<Marked*> all;
        {
            CCursorList list;
            for (char n : std::string("abcd")) {
                all.push_back(new Marked(n, &deleted));
                list.PushBack(all.back());
            }
            list.ResetRoundRobin();
            while (static_cast<Marked*>(list.RoundRobin())->name != c.roundRobin)
                list.VisitRoundRobin(1, [](CAIObject*) {});
            list.EraseAt(c.index);
            CAIObject* at = list.RoundRobin();
            EXPECT_EQ(at ? static_cast<Marked*>(at)->name : 0, c.expected);
            // An index of 4 is past the end and is ignored, so all four elements remain.
            EXPECT_EQ(list.Size(), c.index < 4 ? 3u : 4u);
        }
        // Erasing does not delete: the erased element is still ours.
        if (c.index < 4) {
            // The list has gone and deleted the three it still held; the erased one is not among
            // them.
            EXPECT_EQ(deleted.size(), 3u);
            delete all[c.index];
        }
    }
}

TEST(CursorList, RoundRobinVisitsWrapAroundAndNeverTwiceInOneCall) {
    std::string deleted, visited;
    CCursorList list;
    for (char n : std::string("abc")) list.PushBack(new Marked(n, &deleted));
    auto visit = [&](CAIObject* o) { visited += static_cast<Marked*>(o)->name; };
    list.VisitRoundRobin(2, visit);
    list.VisitRoundRobin(2, visit);
    list.VisitRoundRobin(9, visit);
    // The calls visit ab, ca and bca. The request for 9 stops after 3, the size of the list, and
    // each call goes on where the last one ended.
    EXPECT_EQ(visited, "abcabca");
}

// ---- sides, covers, areas, trees

TEST_F(UnitListsTest, SideNamesAndTheCurrentSide) {
    // Names must match exactly, in case and without trailing spaces. Anything else, including an
    // empty or null name, gives 0, the same as allies.
    const std::pair<const char16_t*, int32_t> names[] = {
        {u"allies", 0}, {u"axis", 1}, {u"neutral", 2}, {u"Axis", 0}, {u"", 0}, {u"axis ", 0}, {nullptr, 0}};
    for (const auto& [name, side] : names) EXPECT_EQ(CUnitSet::sideFromName(name), side);
    EXPECT_EQ(world.getCurrentSide(), kSideAllies);
    world.mCurrentPlayer = 2;
    EXPECT_EQ(world.getCurrentSide(), kSideAxis);
    // The level has players 0 to 2, so player 3 has no side and the answer is -1.
    world.mCurrentPlayer = 3;
    EXPECT_EQ(world.getCurrentSide(), -1);
}

TEST_F(UnitListsTest, ClearCoversDeletesTheWorldsCoversAndForgetsDoorCovers) {
    // On the stack, so clearCovers must only drop the pointer; deleting it would free memory that
    // never came from the heap.
    CDoorCoverPoint door({1, 1}, {0, 0}, 1.0f, 0, 3.0);
    // The door cover stands between two plain ones, so the covers after it must still be deleted.
    world.mCovers = {new CCoverPoint({1, 2}, 1.0f, 0), &door, new CCoverPoint({3, 4}, 2.0f, 1)};
    world.clearCovers();  // LeakSanitizer: both plain covers gone
    EXPECT_TRUE(world.mCovers.empty());
    EXPECT_EQ(door.mPoint, (Point2d{1, 1}));  // still the building's
}

TEST_F(UnitListsTest, ClearAreasKeepsTheHidingAreas) {
    world.mSoldierAreas.push_back(std::make_unique<CAreaPolygon>(kAreaSoldierBounding, false));
    world.mVehicleAreas.push_back(std::make_unique<CAreaPolygon>(kAreaVehicleBounding, false));
    world.mOpaqueAreas.push_back(std::make_unique<CAreaPolygon>(kAreaOpaque, false));
    // Has the same kind as the opaque area above, so it survives because of the list it is in, not
    // because of its kind.
    world.mHidingAreas.push_back(std::make_unique<CAreaPolygon>(kAreaOpaque, false));
    world.clearAreas();
    EXPECT_TRUE(world.mSoldierAreas.empty() && world.mVehicleAreas.empty() && world.mOpaqueAreas.empty());
    EXPECT_EQ(world.mHidingAreas.size(), 1u);
}

TEST_F(UnitListsTest, TheNineTreesStandOverTheTerrainAtDepthEight) {
    for (CQuadTree* tree : {&world.mSoldierTree, &world.mVehicleTree, &world.mWreckTree, &world.mCorpseTree,
                            &world.mCoverTree, &world.mVehicleAreaTree, &world.mSoldierAreaTree,
                            &world.mOpaqueAreaTree, &world.mMineFieldTree}) {
        EXPECT_EQ(tree->GetDepth(), CUnitSet::kTreeDepth);
        EXPECT_FLOAT_EQ(tree->GetExtent().x, float(level.Size()));
    }
    // A body unit is found where it stands.
    CTestBodyUnit* soldier = level.AddBodyUnit(kUnitSoldier, 1, {300, 400});
    Circle2d around;
    around.Set({300, 400}, 5.0);
    // The tree holds units as CQuadTreeItem, a base whose address may differ from the unit's own,
    // so the unit is cast to it before comparing.
    EXPECT_EQ(world.getSoldierTree()->QueryCirclePoints(around), static_cast<CQuadTreeItem*>(soldier));
    // Trees that were never built file nothing.
    CUnitSet second;
    EXPECT_EQ(second.getSoldierTree(), nullptr);
}

}  // namespace
