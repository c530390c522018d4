// The unit base: defaults, parents, the side taken from the parent, the
// debug text and distances.

#include <gtest/gtest.h>

#include "TestUnit.h"
#include "Engine/units/UnitSkills.h"

namespace {

// A unit built without a parent lands on the allied side with id -1. It has no skill table, yet
// still answers skill rank 1.
TEST(UnitBase, MainConstructorDefaults) {
    CTestUnit unit(nullptr, {3, 4}, 1.0f);
    EXPECT_EQ(unit.mPosition, (Point2d{3, 4}));
    EXPECT_EQ(unit.mRotation, 1.0f);
    EXPECT_EQ(unit.mKind, kUnitSoldier);
    EXPECT_FALSE(unit.mDead);
    EXPECT_EQ(unit.mID, -1);
    EXPECT_TRUE(unit.mAttackAllowed);
    EXPECT_EQ(unit.mVictimBonus, 1);
    EXPECT_TRUE(unit.mFireState);
    EXPECT_EQ(unit.mAssaulters, 0);
    EXPECT_FALSE(unit.mSuspendFlag.mSet);
    EXPECT_FALSE(unit.mSuspendFlag.mArmed);
    EXPECT_EQ(unit.mSuspendFlag.mDuration, 3.0);
    EXPECT_EQ(unit.mTypeFlag, 0);
    EXPECT_EQ(unit.mSide, kSideAllies);
    EXPECT_EQ(unit.mSkillValues, nullptr);
    EXPECT_TRUE(unit.mShown);
    EXPECT_FALSE(unit.IsBusy());
    // Default answers of the slot table.
    EXPECT_TRUE(unit.IsFormationKindAllowed(0));
    EXPECT_FALSE(unit.IsFormationKindAllowed(2));
    EXPECT_TRUE(unit.IsCommandAllowed(5));
    EXPECT_EQ(unit.GetSkills(), nullptr);
    EXPECT_EQ(unit.GetSupplyState(), nullptr);
    EXPECT_EQ(unit.GetAmmoSupplyDelay(), 0.0);
    EXPECT_EQ(unit.GetSkillRank(kSkillShot), 1);

    // The constructor used before a load leaves the suspension duration at 0, where the main one
    // gives 3.0.
    CTestUnit loading{CTestUnit::ForLoading{}};
    EXPECT_EQ(loading.mSuspendFlag.mDuration, 0.0);
    EXPECT_TRUE(loading.mShown);
}

// A soldier of a squad in a group.
struct Chain {
    // The order of the members matters: each takes the address of one above it. They are built
    // from the top down and destroyed from the bottom up, so no unit outlives its parent.
    CTestUnit group{nullptr, {}, 0.0f};
    CTestUnit squad{&group, {}, 0.0f};
    CTestUnit soldier{&squad, {}, 0.0f};
    CTestUnit mate{&squad, {}, 0.0f};
};

TEST(UnitBase, ParentLevelsCountFromTheTop) {
    Chain c;
    struct Case {
        CUnit* unit;
        int level;
        CUnit* parent;
    };
    // Level 0 is the top of the chain and higher levels step down toward the unit. Past their own
    // level the squad and the group answer themselves, while the soldier gives null for 3 and -1.
    const Case cases[] = {
        {&c.soldier, 0, &c.group}, {&c.soldier, 1, &c.squad}, {&c.soldier, 2, &c.soldier},
        {&c.soldier, 3, nullptr},  {&c.soldier, -1, nullptr}, {&c.squad, 0, &c.group},
        {&c.squad, 1, &c.squad},   {&c.squad, 2, &c.squad},   {&c.group, 0, &c.group},
        {&c.group, 1, &c.group},   {&c.group, 2, &c.group},
    };
    for (const Case& k : cases) EXPECT_EQ(k.unit->GetParent(k.level), k.parent) << k.level;
    EXPECT_EQ(c.soldier.GetParentUnit(), &c.squad);
}

TEST(UnitBase, CommonParentIsTheFirstSharedAncestor) {
    Chain c;
    EXPECT_EQ(c.soldier.GetCommonParent(&c.mate), &c.squad);
    // A squad is not its own ancestor: the group is the first shared one.
    EXPECT_EQ(c.soldier.GetCommonParent(&c.squad), &c.group);
    // With no ancestor in common the asking unit itself comes back, not null. The group, which has
    // no parent, answers itself as well.
    CTestUnit lonelySquad;
    CTestUnit member(&lonelySquad, {}, 0.0f);
    EXPECT_EQ(member.GetCommonParent(&lonelySquad), &member);
    EXPECT_EQ(c.group.GetCommonParent(&c.soldier), &c.group);
}

TEST(UnitBase, NewUnitTakesItsParentsSide) {
    CTestUnit squad;
    squad.SetSide(kSideAxis);
    // The side is taken at construction, so the squad needs its side before the soldier is made.
    CTestUnit soldier(&squad, {}, 0.0f);
    EXPECT_EQ(soldier.mSide, kSideAxis);
}

TEST(UnitBase, DebugTextOfAnIdleUnit) {
    CTestUnit unit(nullptr, {12.345, -6.5}, 0.25f);
    unit.mName = String(u"alpha.0");
    unit.mAssaulters = 2;
    unit.mAttackAllowed = false;
    // The old content shows that the text is replaced, not appended to.
    WString text = u"old";
    unit.GetDebugText(&text);
    EXPECT_EQ(text, u"(x,y)>rot=(12.35,-6.50)>0.25\nID(-1):alpha.0\nTarget(0)<(0): none\nAssaulters:2\n"
                    u"Attack state:false\n\n");

    // Two orders and one deferred order give "Target(2)<(1)". Run comes before the second text so
    // that the path is under way and named in place of "none".
    unit.AddPath({1, 1}, 0, 0.0);
    unit.AddRotate(0.0f);
    unit.mDeferredOrders.PushBack(std::make_unique<CTargetEmpty>());
    ASSERT_TRUE(unit.Run(0.0));
    unit.GetDebugText(&text);
    EXPECT_NE(text.find(u"Target(2)<(1): tgtPath\n"), WString::npos);
}

TEST(UnitBase, DistancesArePlanar) {
    // The offsets are 3 and 4, hence the distance 5.
    CTestUnit a(nullptr, {1, 2}, 0.0f), b(nullptr, {4, 6}, 0.0f);
    EXPECT_DOUBLE_EQ(a.DistanceTo(4, 6), 5.0);
    EXPECT_DOUBLE_EQ(a.DistanceTo(Point2d{1, -1}), 3.0);
    EXPECT_DOUBLE_EQ(a.DistanceToObject(&b), 5.0);
}

TEST(UnitBase, UpdateAdvancesTheSuspension) {
    CTestUnit unit;
    // The suspension lasts until 1.0 + 2.0 = 3.0. At exactly 3.0 it is still armed; the first
    // update past that disarms it and leaves the elapsed mark to be taken.
    unit.Suspend(1.0, 2.0);
    unit.Update(3.0);
    EXPECT_TRUE(unit.mSuspendFlag.mArmed);
    unit.Update(3.5);
    EXPECT_FALSE(unit.mSuspendFlag.mArmed);
    EXPECT_TRUE(unit.mSuspendFlag.TakeElapsed());
}

}  // namespace
