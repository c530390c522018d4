// The soldier's own tasks: turning in place, walking an arc, walking a
// straight segment (with shots on the way), and the two deaths with their
// poses and throws.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "Engine/math/Random.h"
#include "Engine/units/DieTask.h"
#include "Engine/units/ExplDieTask.h"
#include "Engine/units/LineMoveTask.h"
#include "Engine/units/SoldierStates.h"
#include "Engine/units/SoldierTurnTasks.h"
#include "tests/ai/InfantryTestEnv.h"

namespace {

using SoldierTaskTest = InfantryTest;

constexpr double kPi = ground::kPi;

TEST_F(SoldierTaskTest, RotateTaskDurations) {
    auto s = Make();
    struct Case {
        float from, to;
        double rate;
        double duration;  // 0: zero-length
        float toAngle;
    };
    const float shortWay = float(-6.0f + 6.2831855f);
    const Case cases[] = {
        {0.0f, 0.0f, 9.0, 0.0, 0.0f},
        {1.0f, 1.0f + 6.2831855f, 9.0, 0.0, 1.0f},
        {3.0f, -3.0f, 9.0, shortWay / 9.0, 3.0f + shortWay},
        {0.0f, 3.0f, 9.0, 3.0 / 9.0, 3.0f},
        {0.0f, 1.2f, 1.0, 1.0, 1.2f},
        {0.0f, 2.6f, 1.0, 3.0, 2.6f},  // 2.6 s rounds to 3
        {0.0f, 0.4f, 0.0, 0.4, 0.4f},  // no rate: 1 rad/s, under half a second
        {0.0f, 0.4f, -2.0, 0.4, 0.4f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.from << " -> " << c.to << " at " << c.rate);
        RotateTask task(s.get(), &c.from, &c.to, 2.0, c.rate);
        if (c.duration == 0.0) {
            EXPECT_EQ(gZeroLengthTask, 1);
            continue;
        }
        EXPECT_EQ(gZeroLengthTask, 0);
        EXPECT_EQ(task.mType, kTaskRotate);
        EXPECT_NEAR(task.mEndTime - 2.0, c.duration, 1e-6);
        float dir = 0.0f;
        EXPECT_TRUE(task.GetDirection(&dir));
        EXPECT_FLOAT_EQ(dir, c.toAngle);
        Point2d p;
        EXPECT_FALSE(task.GetTargetPoint(&p));
        task.Apply(task.mEndTime);
        EXPECT_NEAR(NormalizeAngle(double(s->mRotation) - double(c.to)), 0.0, 1e-5);
    }
}

TEST_F(SoldierTaskTest, ArcMoveTask) {
    auto s = Make();
    // A quarter circle of radius 2 about (1, 1), counter-clockwise from angle 0.
    const Arc2d left{1.0, 1.0, 2.0, 0.0, kPi / 2};
    ArcMoveTask task(s.get(), left, 0.0, kPi / 4);
    EXPECT_EQ(gZeroLengthTask, 0);
    EXPECT_EQ(task.mType, kTaskArcMove);
    EXPECT_DOUBLE_EQ(task.mEndTime, 2.0);
    task.Apply(1.0);
    EXPECT_NEAR(s->CAIObject::mPosition.x, 1.0 + 2.0 * std::cos(kPi / 4), 1e-12);
    EXPECT_NEAR(s->CAIObject::mPosition.y, 1.0 + 2.0 * std::sin(kPi / 4), 1e-12);
    EXPECT_NEAR(s->mRotation, 3 * kPi / 4, 1e-6);
    EXPECT_EQ(s->mDeathPose, kPoseKneeling);
    Point2d end;
    float heading = 0.0f;
    ASSERT_TRUE(task.GetTargetPoint(&end));
    ASSERT_TRUE(task.GetDirection(&heading));
    EXPECT_NEAR(end.x, 1.0, 1e-12);
    EXPECT_NEAR(end.y, 3.0, 1e-12);
    EXPECT_NEAR(heading, float(kPi), 1e-6);
    // Clockwise: the soldier faces along decreasing angles.
    ArcMoveTask right(s.get(), Arc2d{0.0, 0.0, 1.0, kPi / 2, -kPi / 2}, 0.0, 1.0);
    right.Apply(0.0);
    EXPECT_NEAR(s->mRotation, 0.0, 1e-6);
    // No sweep: zero-length.
    ArcMoveTask none(s.get(), Arc2d{0.0, 0.0, 1.0, 0.0, 0.0}, 0.0, 1.0);
    EXPECT_EQ(gZeroLengthTask, 1);
}

TEST_F(SoldierTaskTest, LineMoveTask) {
    auto s = Make();
    const Point2d a{0, 0}, b{9.6, 0}, c{0.0005, 0.0};
    struct Case {
        const Point2d* to;
        int32_t state;
        bool whole;
        double duration;
    };
    const Case cases[] = {
        {&b, kAnimWalkAlert, false, 2.4}, {&b, kAnimWalkAlert, true, 3.6}, {&b, kAnimBendDown, false, 1.92},
        {&b, kAnimCrawl, false, 9.6 / 1.158}, {&b, kAnimStayAlert, false, 9.6},  // no speed: 1 m/s
        {&c, kAnimWalkAlert, false, 0.01 / 4.0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.state << (k.whole ? " whole" : ""));
        LineMoveTask task(s.get(), &a, k.to, k.state, k.whole, true, 1.0);
        EXPECT_EQ(task.mType, kTaskLineMove);
        EXPECT_NEAR(task.mEndTime - 1.0, k.duration, 1e-9);
        EXPECT_EQ(s->mAnimStartTime, 1.0);
        float dir = 1.0f;
        EXPECT_TRUE(task.GetDirection(&dir));
        EXPECT_EQ(dir, 0.0f);
        task.Apply(1.0 + k.duration / 2);
        EXPECT_NEAR(s->CAIObject::mPosition.x, task.mTo.x / 2, 1e-9);
    }
}

// Walking ready to fire: every 2 s the soldier decides anew, and fires
// only with a target and a draw above one half.
TEST_F(SoldierTaskTest, LineMoveFiresOnTheWay) {
    auto s = Make();
    const Point2d a{0, 0}, b{40, 0};
    LineMoveTask task(s.get(), &a, &b, kAnimWalkNotShot, false, false, 0.0);
    s->mAnimState = kAnimWalkNotShot;
    task.Apply(0.5);  // no target: stays aiming, no draw
    EXPECT_EQ(s->mAnimState, kAnimWalkNotShot);
    EXPECT_EQ(task.mNextShotTime, 2.5);
    EXPECT_EQ(s->mAnimStartTime, 0.5);
    TracedRandom().mState = 4711;
    int shots = 0;
    for (double t = 2.6; t < 30.0; t += 2.1) {
        // A shot at a point drops it (no victim for a bullet): aim again.
        s->CSimpleUnit::AttackPoint({50, 0}, false);
        task.Apply(t);
        EXPECT_EQ(s->mTargetAnimState, s->mAnimState);
        shots += s->mAnimState == kAnimWalkShot;
    }
    EXPECT_GT(shots, 0);
    // Plain walking never fires.
    s->mAnimState = kAnimWalkAlert;
    task.mNextShotTime = 0.0;
    task.Apply(11.0);
    EXPECT_EQ(s->mAnimState, kAnimWalkAlert);
    EXPECT_EQ(task.mNextShotTime, 0.0);
}

TEST_F(SoldierTaskTest, DiePoseByKind) {
    struct Case {
        int32_t kind;
        double r;
        int32_t pose;
    };
    const Case cases[] = {
        {0, 0.01, 0},  {0, 0.99, 3},  {1, 0.2, 4},   {26, 0.7, 5},  {27, 0.2, 6},  {31, 0.9, 7},
        {2, 0.4, 8},   {3, 0.6, 9},   {4, 0.01, 10}, {6, 0.99, 13}, {14, 0.3, 14}, {17, 0.8, 17},
        {20, 0.1, 18}, {23, 0.9, 21}, {13, 0.5, 2},  {33, 0.2, 1},
    };
    for (const Case& c : cases) EXPECT_EQ(DieTask::PoseFor(c.kind, c.r), c.pose) << c.kind << " " << c.r;
}

TEST_F(SoldierTaskTest, DieTaskMarksDyingAndLastsItsPose) {
    auto s = Make();
    DieTask task(s.get(), 3.0, 26);
    EXPECT_TRUE(s->mDying);
    EXPECT_EQ(task.mType, kTaskDie);
    ASSERT_TRUE(task.mPose == 4 || task.mPose == 5);
    EXPECT_DOUBLE_EQ(task.mEndTime, 3.0 + (task.mPose == 4 ? 24 : 10) / 30.0);
    EXPECT_EQ(s->mAnimStartTime, 3.0);
    task.Apply(3.1);
    EXPECT_EQ(s->mDeathPose, task.mPose);
}

TEST_F(SoldierTaskTest, ExplDieTaskPosesAndThrows) {
    struct Case {
        const char* name;
        int32_t posture;
        Point2d blast;  // the soldier stands at (0, 0) facing +x
        int32_t pose;
    };
    const Case cases[] = {
        {"standing, blast ahead", kAnimStayAlert, {2, 0}, 30},
        {"standing, blast behind", kAnimStayAlert, {-2, 0}, 33},
        {"standing, blast on its right", kAnimStayAlert, {0, -2}, 32},
        {"standing, blast on its left", kAnimStayAlert, {0, 2}, 31},
        {"lying, blast behind", kAnimCrawlAlert, {-3, 0}, 29},
        {"bent, blast ahead", kAnimBendDown, {3, 0}, 22},
        {"walking transition", kAnimWalkAlert_BendDown, {3, 0}, 21},
        {"stay transition", kAnimStayAlert_StayNotShot, {3, 0}, 21},
        {"loading", kAnimLoading, {3, 0}, 21},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto s = Make();
        ExplDieTask task(s.get(), c.posture, {0, 0}, c.blast, 1.0);
        EXPECT_TRUE(s->mDying);
        EXPECT_EQ(task.mType, kTaskDie);
        EXPECT_EQ(task.Pose(), c.pose);
        EXPECT_DOUBLE_EQ(task.mEndTime, 1.0 + DeathPoseFrames(c.pose) / 30.0);
        // Thrown away from the blast: 5 m for a blast 0.3 away down to 1 m
        // for one 5 m away, plus up to 1 m.
        const double d = c.blast.Length();
        const double base = (1.0 - (d - 0.3) / 4.7) * 5.0 + (d - 0.3) / 4.7;
        const double thrown = task.mTo.Length();
        EXPECT_GT(thrown, base);
        EXPECT_LT(thrown, base + 1.0);
        EXPECT_LT(task.mTo.Dot(c.blast), 0.0);
        task.Apply(task.mEndTime);
        EXPECT_EQ(s->mDeathPose, c.pose);
        EXPECT_NEAR(s->CAIObject::mPosition.x, task.mTo.x, 1e-9);
    }
}

// A blast on the soldier's own spot has no direction: it counts as behind
// the soldier, which is thrown forward by about 5 m; nothing is NaN.
TEST_F(SoldierTaskTest, BlastOnTheSpot) {
    auto s = Make({10, 10});
    s->SetRotation(float(kPi / 2));
    ExplDieTask task(s.get(), kAnimStayAlert, {10, 10}, {10, 10}, 0.0);
    EXPECT_EQ(task.Pose(), 33);
    EXPECT_TRUE(std::isfinite(task.mTo.x) && std::isfinite(task.mTo.y));
    EXPECT_NEAR(task.mTo.x, 10.0, 1e-6);
    EXPECT_GT(task.mTo.y - 10.0, 5.0);
    EXPECT_LT(task.mTo.y - 10.0, 6.3);
}

}  // namespace
