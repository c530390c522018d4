// The soldier's boarding tasks run through its task queue on a level: the
// parachute descent (its length, invulnerability, the canopy blend),
// climbing in (at once or after its clip) and stepping out at a door.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "Engine/units/SoldierBoardTasks.h"
#include "tests/ai/CrewLevelEnv.h"

namespace {

bool Near(const Point2d& a, const Point2d& b, double tolerance = 1e-6) {
    return std::fabs(a.x - b.x) <= tolerance && std::fabs(a.y - b.y) <= tolerance;
}

}  // namespace

TEST_F(CrewLevelTest, AParachuteDescentOf100MetresLasts40SecondsInvulnerable) {
    CSoldier* s = AddSquad(1, {300, 300})->mMembers[0];
    const double t0 = Now();
    auto task = std::make_unique<SoldierParachuteTask>(s, t0, Vector3(300, 300, 200), Vector3(300, 300, 100));
    EXPECT_DOUBLE_EQ(task->mEndTime, t0 + 40.0);
    EXPECT_TRUE(s->mInvulnerable);
    // The canopy opens over the first twentieth, the landing over the last tenth.
    for (const auto& [f, blend] : {std::pair{0.0, -0.09}, {0.025, -0.045}, {0.5, 0.0}, {0.95, 0.5}, {1.0, 1.0}}) {
        task->Apply(t0 + 40.0 * f);
        EXPECT_NEAR(s->mDropBlend, blend, 1e-6) << f;
    }
    s->mTasks.PushBack(std::move(task));

    level->Step(20.0);
    EXPECT_NEAR(s->CQuadTreeItem::mPosition.z, 150.0f, 0.01f);
    s->Damage(1000, Now());
    EXPECT_EQ(s->mHitPoints, 1);
    EXPECT_FALSE(s->mDying);
    level->Step(20.1);
    EXPECT_FALSE(s->mInvulnerable) << "landed";
    EXPECT_NEAR(s->CQuadTreeItem::mPosition.z, 100.0f, 1e-3f);
    EXPECT_TRUE(s->mTasks.IsEmpty());

    // No way down lasts the least a task may; dropped before landing, the
    // protection goes with it.
    auto none = std::make_unique<SoldierParachuteTask>(s, Now(), Vector3(1, 2, 3), Vector3(1, 2, 3));
    EXPECT_NEAR(none->mEndTime - none->mStartTime, 0.01, 1e-9);
    EXPECT_TRUE(s->mInvulnerable);
    none.reset();
    EXPECT_FALSE(s->mInvulnerable);
}

TEST_F(CrewLevelTest, LoadingHidesTheSoldierAtOnceOrAfterItsClip) {
    struct Case {
        double duration;
        double lasts;
        bool aboardAtOnce;
    } cases[] = {{0.0, 0.001, true}, {2.0, 2.0, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.duration);
        Rebuild();
        CSoldier* s = AddSquad(1, {300, 300})->mMembers[0];
        const double t0 = Now();
        auto task = std::make_unique<SoldierLoadingTask>(s, t0, String(u"seat_left"), c.duration);
        EXPECT_NEAR(task->mEndTime - task->mStartTime, c.lasts, 1e-9);
        // Queued is not begun: a soldier with a walk before it gets in at its end.
        EXPECT_FALSE(s->mInVehicle);
        s->mTasks.PushBack(std::move(task));
        s->mTargetAnimState = kAnimWalkAlert;
        level->Step(0.0005);
        EXPECT_EQ(s->mInVehicle, c.aboardAtOnce);
        EXPECT_EQ(SoldiersNear({300, 300}, 30.0), c.aboardAtOnce ? 0u : 1u);
        EXPECT_EQ(s->mAnimState, kAnimLoading);
        EXPECT_EQ(s->mDeathPose, 34);
        EXPECT_EQ(s->mVisual->mCrewPlace, u"seat_left");
        level->Step(c.lasts);
        EXPECT_TRUE(s->mInVehicle);
        EXPECT_TRUE(Near(s->CAIObject::mPosition, kAboardPoint));
        EXPECT_EQ(s->mAnimState, kAnimStayAlert);
        EXPECT_EQ(s->mTargetAnimState, kAnimStayAlert);
        EXPECT_EQ(SoldiersNear(kAboardPoint, 5.0), 0u);
    }
}

TEST_F(CrewLevelTest, UnloadingStepsOutAtADoorFacingAway) {
    CVehicle* truck = AddVehicle(u"truck", {300, 300}, 1.0f, kUnitTruck, 1);
    CSquad* squad = AddSquad(1, {300, 320});
    squad->PlaceAsPassengers(truck);
    CSoldier* s = squad->mMembers[0];
    s->mTargetAnimState = kAnimStayAlert;
    auto task = std::make_unique<SoldierUnLoadingTask>(s, *truck, Now());
    EXPECT_DOUBLE_EQ(task->mEndTime - task->mStartTime, 1.5);
    EXPECT_FALSE(s->mInVehicle);
    Point2d a, b;
    VehicleDoorPoints(*truck, a, b);
    const Point2d at = s->CAIObject::mPosition;
    ASSERT_TRUE(Near(at, a) || Near(at, b));
    // The doors are the middles of the long sides, 0.4 out: 1.9 from the centre.
    EXPECT_NEAR(Distance(at, truck->CAIObject::mPosition), 1.9, 1e-6);
    EXPECT_NEAR(s->mRotation, std::atan2(at.y - 300.0, at.x - 300.0), 1e-6);
    EXPECT_EQ(SoldiersNear(at, 0.5), 1u);
    s->mTasks.PushBack(std::move(task));
    level->Step(0.1);
    EXPECT_EQ(s->mAnimState, kAnimUnloading);
    EXPECT_EQ(s->mDeathPose, 34);
    // Ended, the task leaves the soldier in the state it was to end in.
    level->Step(1.5);
    EXPECT_TRUE(s->mTasks.IsEmpty());
    EXPECT_EQ(s->mAnimState, kAnimStayAlert);
}
