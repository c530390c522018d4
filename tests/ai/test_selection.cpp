// The selection (one unit's id, or the temporary group of slot 0) and the
// script groups of slots 11-255.

#include <gtest/gtest.h>

#include "Engine/ai/AIServices.h"
#include "Engine/ai/UnitSet.h"
#include "Engine/core/Logger.h"
#include "Engine/scene/UnitServices.h"
#include "Engine/units/ComplexElement.h"
#include "tests/support/LevelBuilder.h"

namespace {

using aitest::TestLevel;

// Checks how a unit set keeps its selection, with three tanks of player 1, one of player 0 and one
// already deleted. The state under test is mSelectedId together with slot 0: -1 means nothing is
// selected, a unit's own id means that unit alone, and 0 means the temporary group held in slot 0.
// Script groups are found through the same id lookup but adopt their members, which the selection
// does not. Calls to update() drop groups without living members, so tests about vanishing groups
// look only after that pass.
class SelectionTest : public testing::Test {
protected:
    void SetUp() override {
        CLogger::Instance();
        // Full control is set through a free function and so outlives the fixture; it is switched
        // off here and again in TearDown so that no test inherits it.
        SetFullControl(false);
        for (int i = 0; i < 3; ++i) units.push_back(level.AddUnit(kUnitTank, 1, {100.0 + 10 * i, 100}));
        neutral = level.AddUnit(kUnitTank, 0, {50, 50});
        gone = level.AddUnit(kUnitTank, 1, {60, 60});
        // Read before Delete, so that tests can ask for a removed unit by number without touching
        // the object again.
        goneId = gone->mID;
        gone->Delete();
    }
    void TearDown() override { SetFullControl(false); }

    // Null when slot 0 is empty, and also when what it holds is not a CComplexElement.
    CComplexElement* Temporary() const { return dynamic_cast<CComplexElement*>(world.getUnit(0)); }
    int32_t Id(int i) const { return units[size_t(i)]->mID; }

    TestLevel level;
    // Must stay declared after level, since members are initialised in declaration order and this
    // reference comes from it.
    CUnitSet& world = level.World();
    std::vector<CTestUnit*> units;
    CTestUnit* neutral = nullptr;
    CTestUnit* gone = nullptr;
    int32_t goneId = -1;
};

TEST_F(SelectionTest, SelectingReplacingAndAdding) {
    // The markers lie outside the valid indexes 0 to 2, so a row can mix them with real units.
    constexpr int kNone = -1, kRemoved = -2, kNeutral = -3, kGroup = 99;
    struct Case {
        const char* name;
        std::vector<int> ids;       // indexes into units, or kNone (-1), kRemoved, kNeutral
        int expected;               // kNone, kGroup (id 0) or the index of the one unit
        std::vector<int> members;   // of the temporary group
    };
    const Case cases[] = {
        {"one unit", {1}, 1, {}},
        {"two units make the temporary group", {0, 2}, kGroup, {0, 2}},
        {"only -1", {kNone, kNone}, kNone, {}},
        {"a removed unit and -1", {kRemoved, kNone}, kNone, {}},
        {"the same unit twice", {1, 1}, 1, {}},
        {"the same unit twice among others", {0, 1, 0}, kGroup, {0, 1}},
        {"player 0 without full control", {kNeutral, 2}, 2, {}},
        {"nothing", {}, kNone, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<int32_t> ids;
        // Turns the row's markers into ids: {kNeutral, 2} becomes the neutral tank's id and that
        // of units[2]. The first is filtered out, and the one unit left is selected by its own id
        // instead of through a group.
        for (int i : c.ids)
            ids.push_back(i >= 0 ? Id(i) : i == kRemoved ? goneId : i == kNeutral ? neutral->mID : -1);
        // kGroup has to be caught before the last branch, or Id(99) would index past the three
        // units.
        const int32_t expected = c.expected == kGroup ? 0 : c.expected == kNone ? -1 : Id(c.expected);
        EXPECT_EQ(world.selectUnits(ids, false), expected);
        EXPECT_EQ(world.mSelectedId, expected);
        CComplexElement* group = Temporary();
        EXPECT_EQ(group != nullptr, !c.members.empty());
        if (group) {
            std::vector<CUnit*> members;
            for (int i : c.members) members.push_back(units[size_t(i)]);
            // The order counts too: {0, 1, 0} must give units 0 and 1, each kept at its first
            // place.
            EXPECT_EQ(group->GetMembers(), members);
            EXPECT_EQ(group->mID, 0);
            for (CUnit* m : members) EXPECT_EQ(m->mParent, nullptr) << "the selection adopts nobody";
        }
        // Each row has to start from no selection, so the group of the row before must be gone.
        world.clearSelection();
        for (CTestUnit* u : units) EXPECT_EQ(u->mParent, nullptr);
    }
}

TEST_F(SelectionTest, SelectingAgainReleasesTheMembersAndDeletesTheGroupFirst) {
    ASSERT_EQ(world.selectUnits({Id(0), Id(1)}, false), 0);
    CComplexElement* before = Temporary();
    ASSERT_NE(before, nullptr);
    EXPECT_EQ(world.selectUnits({Id(2), Id(1)}, false), 0);
    // Unit 1 is in both selections, yet the members follow the new request, 2 then 1, and unit 0
    // is out.
    EXPECT_EQ(Temporary()->GetMembers(), (std::vector<CUnit*>{units[2], units[1]}));
}

// The selection points at its units without taking them from their
// parents: a unit in a script group stays there while selected, alone or
// with others, and after the selection lets it go.
TEST_F(SelectionTest, SelectedUnitsKeepTheirParents) {
    CComplexElement* script = world.createGroup();
    // AddMember sets the parent, unlike selecting, so any change to it below would be the
    // selection's doing.
    script->AddMember(units[0]);
    ASSERT_EQ(units[0]->mParent, script);
    EXPECT_EQ(world.selectUnits({Id(0)}, false), Id(0));
    EXPECT_EQ(units[0]->mParent, script);
    EXPECT_EQ(world.selectUnits({Id(0), Id(1)}, false), 0);
    EXPECT_EQ(units[0]->mParent, script);
    EXPECT_EQ(units[1]->mParent, nullptr);
    EXPECT_EQ(world.clearSelection(), -1);
    EXPECT_EQ(units[0]->mParent, script);
    EXPECT_EQ(script->GetMembers(), std::vector<CUnit*>{units[0]});
}

TEST_F(SelectionTest, AddingExtendsOnlyTheTemporaryGroup) {
    // A single unit's selection is no group: adding starts a new one.
    ASSERT_EQ(world.selectUnits({Id(0)}, false), Id(0));
    EXPECT_EQ(world.selectUnits({Id(1)}, true), Id(1));
    EXPECT_EQ(Temporary(), nullptr);
    ASSERT_EQ(world.selectUnits({Id(0), Id(1)}, false), 0);
    EXPECT_EQ(world.selectUnits({Id(2), Id(0)}, true), 0);
    // Unit 0 was already a member, so adding {2, 0} appends only unit 2 and keeps the earlier
    // order.
    EXPECT_EQ(Temporary()->GetMembers(), (std::vector<CUnit*>{units[0], units[1], units[2]}));
    // Nothing to add leaves the selection as it is.
    EXPECT_EQ(world.selectUnits({}, true), -1);
    // The call returned -1 while the group stayed selected, so with nothing to add the return
    // value is not the current selection.
    EXPECT_EQ(world.mSelectedId, 0);
    EXPECT_NE(Temporary(), nullptr);
}

TEST_F(SelectionTest, PlayerZeroNeedsFullControl) {
    EXPECT_EQ(world.selectUnits({neutral->mID}, false), -1);
    SetFullControl(true);
    EXPECT_EQ(world.selectUnits({neutral->mID}, false), neutral->mID);
    // Two units pass the filter now, so a group forms; the neutral tank is named first, which
    // decides the group's player.
    EXPECT_EQ(world.selectUnits({neutral->mID, Id(0)}, false), 0);
    EXPECT_EQ(Temporary()->mPlayer, 0);  // the first member's
}

TEST_F(SelectionTest, ALockedSelectionChangesNothing) {
    ASSERT_EQ(world.selectUnits({Id(0), Id(1)}, false), 0);
    CComplexElement* group = Temporary();
    world.mSelectionLocked = true;
    // Clearing returns -1 whether locked or not, so the lock shows only in the unchanged group
    // pointer and mSelectedId.
    EXPECT_EQ(world.clearSelection(), -1);
    EXPECT_EQ(world.selectUnits({Id(2)}, false), -1);
    EXPECT_EQ(Temporary(), group);
    EXPECT_EQ(world.mSelectedId, 0);
    world.mSelectionLocked = false;
    EXPECT_EQ(world.clearSelection(), -1);
    EXPECT_EQ(Temporary(), nullptr);
    EXPECT_EQ(world.mSelectedId, -1);
    EXPECT_EQ(units[0]->mParent, nullptr);
}

TEST_F(SelectionTest, ScriptGroupsTakeSlots11To255AndTheirFreedSlotsAgain) {
    CComplexElement* first = world.createGroup();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->mID, 11);
    EXPECT_EQ(world.getUnit(11), first);
    EXPECT_EQ(first->mKind, kUnitGroup);
    // Slots 11 to 255 are 245 places: one is taken above and the loop fills the other 244.
    for (int i = 1; i < 245; ++i) ASSERT_NE(world.createGroup(), nullptr) << i;
    EXPECT_EQ(world.getUnit(255)->mID, 255);
    EXPECT_EQ(world.createGroup(), nullptr);  // the 246th
    // An empty group goes with the next pass, and its slot is free again.
    world.update();
    EXPECT_EQ(world.getUnit(11), nullptr);
    // The freed slot 11 is handed out again, so an id kept from a removed group can later name a
    // different one.
    CComplexElement* again = world.createGroup();
    EXPECT_EQ(again->mID, 11);
    // Groups with a living member stay.
    again->AddMember(units[0]);
    world.update();
    EXPECT_EQ(world.getUnit(11), again);
}

TEST_F(SelectionTest, ASelectionWhoseMembersAllDieIsGoneAfterTheNextPass) {
    ASSERT_EQ(world.selectUnits({Id(0), Id(1)}, false), 0);
    units[0]->Delete();
    units[1]->Delete();
    world.update();
    EXPECT_EQ(Temporary(), nullptr);
    // The id must be reset along with the group, or 0 would go on naming an empty slot.
    EXPECT_EQ(world.mSelectedId, -1);
    // A script group dying leaves the selection alone.
    ASSERT_EQ(world.selectUnits({Id(2)}, false), Id(2));
    // This group has no members, so the next pass removes it; mSelectedId may be reset only when
    // the group that goes is the selected one.
    world.createGroup();
    world.update();
    EXPECT_EQ(world.mSelectedId, Id(2));
}

TEST_F(SelectionTest, TheLevelDataHookClearsTheSelection) {
    ASSERT_EQ(world.selectUnits({Id(0), Id(1)}, false), 0);
    // The hook is tested before it is called; it takes no world argument, so its effect is checked
    // on the fixture's world.
    ASSERT_TRUE(AIWorld().clearSelection);
    EXPECT_EQ(AIWorld().clearSelection(), -1);
    EXPECT_EQ(Temporary(), nullptr);
    EXPECT_EQ(world.mSelectedId, -1);
}

}  // namespace
