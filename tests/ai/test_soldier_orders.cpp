// A soldier's behaviour step (food, hunger, rest, posture by danger and
// cover, a posture it was ordered into), stopping, suspension, the escape
// that drops a target, and the orders that move it: detours around a
// victim, a standing vehicle in its way, attacks in and out of range, an
// attack on a unit that dies, walks away from a cover, a walk posted after
// a halt.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "ailib/CoverPoint.h"
#include "ailib/DoorCoverPoint.h"
#include "ailib/StrategicPoint.h"
#include "Engine/math/Polygon.h"
#include "Engine/models/ModelInstance.h"
#include "Engine/units/ChangeStateTask.h"
#include "Engine/units/LineMoveTask.h"
#include "Engine/units/SoldierStates.h"
#include "tests/ai/SoldierLevelEnv.h"
#include "tests/units/UnitTestUtil.h"

namespace {

// A vehicle for the soldiers to walk around: a body with a 6 x 3 footprint.
class CStandingVehicle : public CTestSimpleUnit, public APlacedUnit {
public:
    using CTestSimpleUnit::CTestSimpleUnit;
    float GetHeading() const override { return mRotation; }
    void GetFootprint(OrientedRect& out) const override { out.Set(CAIObject::mPosition, mRotation, 6.0, 3.0); }
};

class SoldierOrdersTest : public SoldierLevelTest {
protected:
    void SetUp() override {
        SoldierLevelTest::SetUp();
        AddSquad(u"one", 1, &rifle);
        Build();
    }
    CSoldier* Lone(int32_t player, const Point2d& at, int32_t state = kAnimStayAlert) {
        CSoldier* s = AddSquadAt(u"one", player, at, 0.0f, player == 1 ? u"allies" : u"axis")->mMembers.front();
        s->SetPosition(at);
        s->SetRotation(0.0f);
        s->mAnimState = s->mTargetAnimState = state;
        return s;
    }
    double Now() { return level->World().getWorldTime(); }
    void RunOut(CSoldier* s, double limit = 60.0) {
        for (double spent = 0.0; spent < limit && (!s->mTasks.IsEmpty() || s->IsBusy()); spent += 0.1)
            level->Step(0.1);
    }
};

TEST_F(SoldierOrdersTest, FoodAndHunger) {
    CSoldier* s = Lone(1, {100, 100});
    CSquad* squad = s->GetSquad();
    squad->mSupply.mFood = 2.5f;
    s->Think(Now());
    EXPECT_FLOAT_EQ(squad->mSupply.mFood, 1.5f);
    s->Think(Now());
    s->Think(Now());
    EXPECT_EQ(squad->mSupply.mFood, 0.0f);  // never below nothing
    // Starving takes a hit point a step down to 25 and no further.
    s->mHitPoints = 27;
    for (int i = 0; i < 5; ++i) s->Think(Now());
    EXPECT_EQ(s->mHitPoints, 25);
    // On a food point of its player the squad refills and the soldier eats there.
    CPolygon outline;
    for (Point2d p : {Point2d{90, 90}, Point2d{110, 90}, Point2d{110, 110}, Point2d{90, 110}}) outline.AddPoint(p);
    outline.UpdateBounds();
    level->World().mStrategicPoints.push_back(
        std::make_unique<CStrategicPoint>(u"depot", Point2d{100, 100}, outline, u"", u"", 1, 100.0, 0.0, 0.0));
    level->World().giveStrategicPoint(1, 0);
    s->Think(Now());
    EXPECT_EQ(squad->mSupply.mFood, 30.0f);
    EXPECT_DOUBLE_EQ(level->World().mStrategicPoints[0]->mFood, 100.0 - 30.0 - 1.0);
}

// With nothing to do, a walking soldier comes to rest; orders an attack
// parked come back (busy meanwhile); orders deferred wait for the resume
// (not busy meanwhile).
TEST_F(SoldierOrdersTest, RestOrResume) {
    CSoldier* s = Lone(1, {100, 100}, kAnimWalkAlert);
    s->Think(Now());
    ASSERT_EQ(s->mTasks.Size(), 1u);
    EXPECT_EQ(static_cast<const ChangeStateTask*>(s->mTasks.At(0))->mAnimState, kAnimWalkAlert_StayAlert);
    CSoldier* parked = Lone(1, {150, 100});
    parked->AddPath({170, 100}, 0, 0.0);
    parked->CUnit::Defer(Now());  // as an attack order parks them
    EXPECT_TRUE(parked->IsBusy());
    parked->Think(Now());
    EXPECT_TRUE(parked->IsBusy());
    EXPECT_FALSE(parked->mTasks.IsEmpty());
    RunOut(parked);
    EXPECT_NEAR(parked->CAIObject::mPosition.x, 170.0, 1e-9);

    CSoldier* held = Lone(1, {200, 100});
    held->AddPath({220, 100}, 0, 0.0);
    held->Defer(Now());
    for (int i = 0; i < 3; ++i) {
        held->Think(Now());
        RunOut(held);
    }
    EXPECT_FALSE(held->IsBusy());
    EXPECT_EQ(held->mDeferredOrders.Size(), 1);
    EXPECT_NEAR(held->CAIObject::mPosition.x, 200.0, 1e-9);
    EXPECT_TRUE(held->Resume(Now()));
    EXPECT_FALSE(held->mHeld);
    RunOut(held);
    EXPECT_NEAR(held->CAIObject::mPosition.x, 220.0, 1e-9);
}

// Danger lays soldiers down unless protected; a cover sets the posture
// by its state.
TEST_F(SoldierOrdersTest, PostureByDangerAndCover) {
    CSoldier* s = Lone(1, {100, 100});
    s->GetSquad()->mDangerFlag.mDuration = 2.0;
    s->GetSquad()->mDangerFlag.SetFlag(Now());
    s->Think(Now());
    EXPECT_EQ(s->mTargetAnimState, kAnimCrawlAlert);
    CSoldier* kneeling = Lone(1, {150, 100});
    kneeling->mCover = new CCoverPoint({150, 100}, 1.0f, 1);
    kneeling->Think(Now());
    EXPECT_EQ(kneeling->mTargetAnimState, kAnimSorAlert);
    // Halt lets the cover go, drops orders and keeps a running posture change.
    kneeling->mTasks.Advance(Now());
    kneeling->AddPath({200, 100}, 0, 0.0);
    kneeling->Halt();
    EXPECT_EQ(kneeling->mCover, nullptr);
    EXPECT_FALSE(kneeling->IsBusy());
    ASSERT_EQ(kneeling->mTasks.Size(), 1u);
    EXPECT_EQ(kneeling->mTasks.At(0)->mType, kTaskChangeState);
}

// A suspended soldier drops its tasks; when the suspension ends it plans
// its orders again.
TEST_F(SoldierOrdersTest, Suspension) {
    CSoldier* s = Lone(1, {100, 100});
    s->AddPath({120, 100}, 0, 0.0);
    ASSERT_TRUE(s->Run(Now()));
    s->Suspend(Now(), 1.0);
    EXPECT_TRUE(s->mTasks.IsEmpty());
    level->Step(0.5);
    EXPECT_TRUE(s->mTasks.IsEmpty());
    level->Step(0.6);
    EXPECT_FALSE(s->mTasks.IsEmpty());
    RunOut(s);
    EXPECT_NEAR(s->CAIObject::mPosition.x, 120.0, 1e-9);
}

// Escaping, a soldier drops its target every step and stands up.
TEST_F(SoldierOrdersTest, EscapeDropsTheTarget) {
    CSoldier* s = Lone(1, {100, 100}, kAnimCrawlAlert);
    s->mOrders.PushBack(std::make_unique<CTargetEscape>(Point2d{100, 160}));
    ASSERT_TRUE(s->Run(Now()));
    EXPECT_EQ(s->mTargetAnimState, kAnimWalkAlert);
    s->CSimpleUnit::AttackPoint({100, 130}, false);  // straight ahead of the walk
    level->Step(0.1);
    EXPECT_EQ(s->mAttackTarget, nullptr);
}

TEST_F(SoldierOrdersTest, DetourAroundAVictim) {
    CSoldier* s = Lone(1, {100, 100});
    OrientedRect outline;
    outline.Set({110, 100}, 0.0f, 6.0, 3.0);
    CPolygon detour;
    outline.PathAround({100, 100}, {120, 100}, detour);
    ASSERT_GE(detour.GetCount(), 3);
    ASSERT_TRUE(s->OnMoveToVictim(Now(), &outline, {120, 100}));
    // The walk follows the detour to its last corner, outside the outline;
    // the order behind it (the walk it interrupted) goes on from there.
    RunOut(s);
    const Point2d last = detour.GetPoint(detour.GetCount() - 1);
    EXPECT_NEAR(s->CAIObject::mPosition.x, last.x, 1e-9);
    EXPECT_NEAR(s->CAIObject::mPosition.y, last.y, 1e-9);
    EXPECT_FALSE(outline.Contains(s->CAIObject::mPosition) &&
                 std::fabs(s->CAIObject::mPosition.y - 100.0) < 1.5 - 1e-9);
    EXPECT_FALSE(s->OnMoveToVictim(Now(), nullptr, {120, 100}));
}

// A standing vehicle across the walk: the soldier posts a detour to the
// walk's end and goes around; a moving one, or one off the way, is ignored.
TEST_F(SoldierOrdersTest, AvoidsAStandingVehicle) {
    CSoldier* s = Lone(1, {100, 100});
    auto made = std::make_unique<CStandingVehicle>(nullptr, Point2d{112, 100}, 0.0f);
    made->mName = String(u"truck");
    made->CAIObject::mKind = kUnitTruck;
    made->mTypeFlag = kTypeTruck;
    made->SetPlayer(2);
    CStandingVehicle* truck = level->Add(std::move(made));
    level->World().addVehicle(truck);  // the vehicle list owns it
    s->AddPath({130, 100}, 0, 0.0);
    ASSERT_TRUE(s->Run(Now()));
    // Walk until the straight walk is current.
    while (!dynamic_cast<LineMoveTask*>(s->mTasks.mCurrent)) level->Step(0.05);
    truck->speed = 1.0;
    EXPECT_FALSE(s->AvoidVehicle(Now(), truck));
    truck->speed = 0.0;
    ASSERT_TRUE(s->AvoidVehicle(Now(), truck));
    ASSERT_NE(s->mOrders.Front(), nullptr);
    EXPECT_EQ(s->mOrders.Front()->mType, kTgtMoveToVictim);
    RunOut(s);
    EXPECT_NEAR(s->CAIObject::mPosition.x, 130.0, 1e-6);
    EXPECT_NEAR(s->CAIObject::mPosition.y, 100.0, 1e-6);
    truck->SetPosition({300, 300});
    s->AddPath({100, 100}, 0, 0.0);
    s->Run(Now());
    while (!dynamic_cast<LineMoveTask*>(s->mTasks.mCurrent)) level->Step(0.05);
    EXPECT_FALSE(s->AvoidVehicle(Now(), truck));
}

// An enemy in range and in sight is attacked at once, staying the goal
// while it is fought; one out of range is walked toward with it as the
// attack goal.
TEST_F(SoldierOrdersTest, AttackOrders) {
    CSoldier* s = Lone(1, {100, 100});
    CSoldier* near = Lone(2, {130, 100});
    CSoldier* far = Lone(2, {160, 100});
    s->OrderAttackUnit(near, false);
    EXPECT_EQ(s->GetVictim(), near);
    ASSERT_NE(s->mAttackGoal, nullptr);
    EXPECT_EQ(s->mAttackGoal->GetUnit(), near);
    EXPECT_TRUE(s->IsBusy());
    EXPECT_TRUE(s->mOrders.IsEmpty());
    s->OrderAttackUnit(far, true);
    EXPECT_EQ(s->GetVictim(), near);  // the target stays; the walk goes for the goal
    ASSERT_NE(s->mAttackGoal, nullptr);
    EXPECT_EQ(s->mAttackGoal->GetUnit(), far);
    EXPECT_TRUE(s->IsBusy());
    EXPECT_FALSE(s->mTasks.IsEmpty());
    CSoldier* t = Lone(1, {300, 300});
    t->OrderAttackPoint({320, 300});
    ASSERT_NE(t->mAttackGoal, nullptr);
    EXPECT_TRUE(t->mAttackGoal->IsPoint());
    EXPECT_TRUE(t->IsBusy());
    // Turning to a point it stands on is refused.
    EXPECT_FALSE(t->OnRotateToPnt(Now(), t->CAIObject::mPosition, 0.0f));
}

}  // namespace

namespace {

// A loaded squad's members take up their orders again: a member that was
// walking plans its walk anew (tasks are not saved). Reading the record
// runs nothing; the AI world runs the members at its first step.
TEST_F(SoldierOrdersTest, LoadedMembersTakeUpTheirOrders) {
    CSoldier* s = Lone(1, {100, 100});
    s->AddPath({140, 100}, 0, 0.0);
    ASSERT_TRUE(s->Run(Now()));
    // Saved between orders: the path is queued but not current.
    s->mOrders.ClearCurrent();
    CSquad* squad = s->GetSquad();
    const Bytes bytes = SavedBytes(*squad);
    CSaveBuffer in;
    AssignBytes(in, bytes);
    CSquad loaded;
    ASSERT_TRUE(loaded.Load(&in));
    ASSERT_EQ(loaded.mMembers.size(), 1u);
    CSoldier* again = loaded.mMembers.front();
    EXPECT_EQ(again->mOrders.GetCurrent(), nullptr);
    EXPECT_TRUE(again->mTasks.IsEmpty());
    EXPECT_EQ(SavedBytes(loaded), bytes);
    ASSERT_TRUE(again->Run(Now()));
    EXPECT_NE(again->mOrders.GetCurrent(), nullptr);
    EXPECT_FALSE(again->mTasks.IsEmpty());
    EXPECT_EQ(again->GetPlannedPosition().x, 140.0);
}

}  // namespace

namespace {

// An attack order parks the soldier's walk while it chases the victim;
// when the victim dies on the way the chase ends and the walk comes back.
TEST_F(SoldierOrdersTest, AnAttackOnAUnitThatDiesGivesTheParkedWalkBack) {
    CSoldier* s = Lone(1, {100, 100});
    CSoldier* enemy = Lone(2, {100, 180});  // twice the rifle's range
    s->AddPath({160, 100}, 0, 0.0);
    ASSERT_TRUE(s->Run(Now()));
    s->OrderAttackUnit(enemy, false);
    ASSERT_NE(s->mAttackGoal, nullptr);
    ASSERT_EQ(s->mDeferredOrders.Size(), 1);
    level->Step(0.1, 20);
    EXPECT_GT(s->CAIObject::mPosition.y, 103.0) << "it went after the enemy";
    enemy->Damage(CSimpleUnit::kFullHitPoints, Now());
    level->Step(0.1);
    EXPECT_EQ(s->mAttackGoal, nullptr);
    EXPECT_TRUE(s->mDeferredOrders.IsEmpty());
    RunOut(s, 120.0);
    EXPECT_FALSE(s->IsBusy());
    EXPECT_NEAR(s->CAIObject::mPosition.x, 160.0, 1e-6);
    EXPECT_NEAR(s->CAIObject::mPosition.y, 100.0, 1e-6);
}

// A victim that comes within reach ends the walk: it becomes the target,
// fought from where the soldier stands, the goal held and the walk still
// parked; once it dies the walk comes back.
TEST_F(SoldierOrdersTest, AVictimWithinReachBecomesTheTarget) {
    CSoldier* s = Lone(1, {100, 100});
    CSoldier* enemy = Lone(2, {100, 180});  // twice the rifle's range
    enemy->SetFireState(false);
    s->AddPath({160, 100}, 0, 0.0);
    ASSERT_TRUE(s->Run(Now()));
    s->OrderAttackUnit(enemy, false);
    ASSERT_NE(s->mAttackGoal, nullptr);
    for (double spent = 0.0; spent < 60.0 && s->GetVictim() != enemy; spent += 0.1) {
        level->Step(0.1);
        s->Think(Now());
    }
    ASSERT_NE(s->mAttackGoal, nullptr);
    EXPECT_EQ(s->mAttackGoal->GetUnit(), enemy);
    EXPECT_EQ(s->GetVictim(), enemy);
    EXPECT_LT(Distance(s->CAIObject::mPosition, enemy->CAIObject::mPosition), s->GetAttackRange());
    EXPECT_TRUE(s->mOrders.IsEmpty()) << "the chase ended where it could fire";
    EXPECT_EQ(s->mDeferredOrders.Size(), 1);
    enemy->Damage(CSimpleUnit::kFullHitPoints, Now());
    for (double spent = 0.0; spent < 10.0 && !s->mDeferredOrders.IsEmpty(); spent += 0.1) {
        level->Step(0.1);
        s->Think(Now());
    }
    EXPECT_EQ(s->GetVictim(), nullptr);
    EXPECT_TRUE(s->mDeferredOrders.IsEmpty()) << "the walk came back";
    RunOut(s, 120.0);
    EXPECT_NEAR(s->CAIObject::mPosition.x, 160.0, 1e-6);
    EXPECT_NEAR(s->CAIObject::mPosition.y, 100.0, 1e-6);
}

// A deferred squad's members keep their parked orders through their
// behaviour steps until the squad is resumed; the hold is saved with the
// squad.
TEST_F(SoldierOrdersTest, ADeferredSquadWaitsForItsResumeAlsoAfterALoad) {
    CSoldier* s = Lone(1, {100, 100});
    CSquad* squad = s->GetSquad();
    s->AddPath({140, 100}, 0, 0.0);
    ASSERT_TRUE(s->Run(Now()));
    squad->Defer(Now());
    for (int i = 0; i < 5; ++i) {
        level->Step(0.1);
        s->Think(Now());
    }
    EXPECT_TRUE(s->mOrders.IsEmpty());
    EXPECT_EQ(s->mDeferredOrders.Size(), 1);
    const Bytes bytes = SavedBytes(*squad);
    CSaveBuffer in;
    AssignBytes(in, bytes);
    CSquad loaded;
    ASSERT_TRUE(loaded.Load(&in));
    EXPECT_TRUE(loaded.mHoldFlag.mSet);
    EXPECT_EQ(SavedBytes(loaded), bytes);
    squad->Resume(Now());
    EXPECT_FALSE(squad->mHoldFlag.mSet);
    RunOut(s);
    EXPECT_NEAR(s->CAIObject::mPosition.x, 140.0, 1e-6);
}

// A walk to anywhere but the cover lets the cover go: a cover of the level
// is free again, and a window the soldier held does not pull it back up
// when the walk ends.
TEST_F(SoldierOrdersTest, AWalkAwayLetsTheCoverGo) {
    CCoverPoint* cover = level->AddCover({100, 100}, 5.0f, 0);
    CSoldier* s = Lone(1, {100, 100});
    s->MoveToCover(Now(), cover);
    RunOut(s);
    s->Think(Now());
    ASSERT_EQ(s->mTargetAnimState, kAnimCrawlAlert);  // the cover's posture
    s->AddPath({100, 130}, 0, 0.0);
    ASSERT_TRUE(s->Run(Now()));
    EXPECT_EQ(s->mCover, nullptr);
    EXPECT_EQ(cover->mOccupied, 0);
    RunOut(s);
    s->Think(Now());
    RunOut(s);
    EXPECT_FALSE(s->IsInCover());
    EXPECT_EQ(s->mTargetAnimState, kAnimStayAlert);
    EXPECT_NEAR(s->CAIObject::mPosition.y, 130.0, 1e-6);

    auto window = std::make_unique<CDoorCoverPoint>(Point2d{300, 100}, Point2d{303, 100}, 5.0f, 2, 104.6);
    window->mActive = true;
    CSoldier* w = Lone(1, {310, 100});
    w->MoveToCover(Now(), window.get());
    RunOut(w);
    w->Think(Now());
    ASSERT_FLOAT_EQ(w->CQuadTreeItem::mPosition.z, 104.6f);  // up in the window
    w->AddPath({300, 178}, 0, 0.0);
    ASSERT_TRUE(w->Run(Now()));
    EXPECT_EQ(window->mOccupied, 0);
    RunOut(w);
    w->Think(Now());
    EXPECT_NEAR(w->CAIObject::mPosition.x, 300.0, 1e-6);
    EXPECT_NEAR(w->CAIObject::mPosition.y, 178.0, 1e-6);
    EXPECT_FLOAT_EQ(w->CQuadTreeItem::mPosition.z, level->Height(300, 178));
}

// A halt keeps a posture change under way; when that ends, a walk posted
// since (not run yet) is still queued, and its run carries it out.
TEST_F(SoldierOrdersTest, AWalkPostedAfterAHaltWaitsForItsRun) {
    CSoldier* s = Lone(1, {100, 100});
    s->LieDown(Now());
    level->Step(0.1);
    s->Halt();
    ASSERT_EQ(s->mTasks.Size(), 1u);
    ASSERT_EQ(s->mTasks.At(0)->mType, kTaskChangeState);
    s->AddPath({100, 130}, 0, 0.0);
    level->Step(0.1, 30);
    ASSERT_TRUE(s->mTasks.IsEmpty());
    EXPECT_EQ(s->mOrders.Size(), 1);
    ASSERT_TRUE(s->Run(Now()));
    RunOut(s);
    EXPECT_NEAR(s->CAIObject::mPosition.y, 130.0, 1e-6);
}

// A posture the scripts order is kept by the behaviour step (which would
// stand the soldier up) and by the record; danger lays the soldier down and
// ends it, and so does a walk.
TEST_F(SoldierOrdersTest, AnOrderedPostureOutlastsTheBehaviourStep) {
    CSoldier* s = Lone(1, {100, 100});
    CSquad* squad = s->GetSquad();
    s->Kneel(Now());
    for (int i = 0; i < 5; ++i) {
        level->Step(0.5, 2);
        s->Think(Now());
    }
    EXPECT_EQ(s->mAnimState, kAnimSorAlert);
    EXPECT_EQ(s->mTargetAnimState, kAnimSorAlert);
    const Bytes bytes = SavedBytes(*squad);
    CSaveBuffer in;
    AssignBytes(in, bytes);
    CSquad loaded;
    ASSERT_TRUE(loaded.Load(&in));
    EXPECT_EQ(loaded.mMembers.front()->mOrderedPosture, CSoldier::kPostureKneel);
    EXPECT_EQ(SavedBytes(loaded), bytes);

    squad->mDangerFlag.mDuration = 2.0;
    squad->mDangerFlag.SetFlag(Now());
    s->Think(Now());
    EXPECT_EQ(s->mTargetAnimState, kAnimCrawlAlert);
    EXPECT_EQ(s->mOrderedPosture, CSoldier::kPostureNone);
    level->Step(0.5, 6);
    s->Think(Now());
    RunOut(s);
    EXPECT_EQ(s->mTargetAnimState, kAnimStayAlert);

    s->LieDown(Now());
    RunOut(s);
    s->AddPath({100, 120}, 0, 0.0);
    ASSERT_TRUE(s->Run(Now()));
    RunOut(s);
    s->Think(Now());
    RunOut(s);
    EXPECT_EQ(s->mTargetAnimState, kAnimStayAlert);
    EXPECT_NEAR(s->CAIObject::mPosition.y, 120.0, 1e-6);
}

}  // namespace
