// The tasks a vehicle drives with: durations, zero-length marks, what Begin
// sets, positions and headings along the way, the track odometers (joined
// across a chain), the sway and lean curves, the detail cut-off, the queue's
// answers, digging in and switching to towing.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>

#include "Engine/models/ModelsPool.h"
#include "Engine/units/TaskQueue.h"
#include "Engine/units/Vehicle.h"
#include "Engine/units/VehicleTasks.h"
#include "tests/support/QueueMove.h"

namespace {

constexpr double kPi = ground::kPi;

// The vehicle takes its width from the info: the tracks run 1.5 to each side of the centre, which
// the odometer figures in these tests build on.
class VehicleTasks : public testing::Test {
protected:
    void SetUp() override {
        info.mWidth = 3.0f;  // half width 1.5
        vehicle.mpInfo = &info;
    }
    // Detaches the fixture's info before the vehicle is destroyed.
    void TearDown() override { vehicle.mpInfo = nullptr; }

    CVehicleInfo info;
    CVehicle vehicle;
    // Task constructors read these as the start of their tracks and move them on by the task's
    // run, so the next task built with them continues there. The different starts, 10 and 20,
    // reveal left and right being swapped.
    double left = 10.0, right = 20.0;  // the planner's running odometers
};

}  // namespace

// Slow tasks are held to a least mean speed of 0.02: 50 / 0.02 = 2500 s, 1.2 / 0.02 = 60 s, and
// for the quarter arc 5 pi / 0.02 = 250 pi s. On very short ways the 2 s of a start from rest is
// the longer limit and applies instead. A task with nothing to do lasts 0.01 s, so that its end
// still lies after its start.
TEST_F(VehicleTasks, DurationsAndZeroLengthMarks) {
    const Point2d a{0, 0}, b{30, 40}, same{0.0005, 0}, approach{1.2, 0}, inch{0.02, 0}, brake{0.005, 0};
    const struct {
        const char* name;
        // Each case builds its task on demand, because the constructor's effect on the global mark
        // has to be seen right after it runs.
        std::function<std::unique_ptr<CTask>(CVehicle*, double&, double&)> make;
        double duration;
        // Expected value of the global mark. Of these cases only the move of no length and the arc
        // at no rate set it; an accelerated move of no length clears it.
        int zeroLength;
    } kCases[] = {
        {"move 50 at 10", [&](CVehicle* v, double& l, double& r) {
             return std::make_unique<VehicleMoveTask>(v, &a, &b, &l, &r, 1.0, 10.0); }, 5.0, 0},
        {"move of no length", [&](CVehicle* v, double& l, double& r) {
             return std::make_unique<VehicleMoveTask>(v, &a, &a, &l, &r, 1.0, 10.0); }, 0.01, 1},
        {"move at no speed lasts its length at the least mean speed", [&](CVehicle* v, double& l, double& r) {
             return std::make_unique<VehicleMoveTask>(v, &a, &b, &l, &r, 1.0, 0.0); }, 2500.0, 0},
        {"move at a crawl, the same", [&](CVehicle* v, double& l, double& r) {
             return std::make_unique<VehicleMoveTask>(v, &a, &b, &l, &r, 1.0, 0.001); }, 2500.0, 0},
        {"accel from a crawl to a stand over 50, the same", [&](CVehicle* v, double& l, double& r) {
             return std::make_unique<VehicleAccelMoveTask>(v, &a, &b, &l, &r, 1.0, 0.001, 0.0); }, 2500.0, 0},
        {"accel from a stand to a crawl over 50, the same", [&](CVehicle* v, double& l, double& r) {
             return std::make_unique<VehicleAccelMoveTask>(v, &a, &b, &l, &r, 1.0, 0.0, 0.001); }, 2500.0, 0},
        {"an approach of 1.2 from 0.001 to a stand lasts 60 s", [&](CVehicle* v, double& l, double& r) {
             return std::make_unique<VehicleAccelMoveTask>(v, &a, &approach, &l, &r, 1.0, 0.001, 0.0); }, 60.0, 0},
        {"a crawl over 2 cm lasts the 2 s of a start from rest", [&](CVehicle* v, double& l, double& r) {
             return std::make_unique<VehicleAccelMoveTask>(v, &a, &inch, &l, &r, 1.0, 0.001, 0.0); }, 2.0, 0},
        {"a brake from 0.01 m/s over its 5 mm keeps its second", [&](CVehicle* v, double& l, double& r) {
             return std::make_unique<VehicleAccelMoveTask>(v, &a, &brake, &l, &r, 1.0, 0.01, 0.0); }, 1.0, 0},
        {"accel 0 to 10 over 50", [&](CVehicle* v, double& l, double& r) {
             return std::make_unique<VehicleAccelMoveTask>(v, &a, &b, &l, &r, 1.0, 0.0, 10.0); }, 10.0, 0},
        {"accel standstill to standstill", [&](CVehicle* v, double& l, double& r) {
             return std::make_unique<VehicleAccelMoveTask>(v, &a, &b, &l, &r, 1.0, 0.0, 0.0); }, 2.0, 0},
        {"accel of no length", [&](CVehicle* v, double& l, double& r) {
             return std::make_unique<VehicleAccelMoveTask>(v, &a, &a, &l, &r, 1.0, 0.0, 0.0); }, 0.01, 0},
        {"accel standstill to standstill over a hair", [&](CVehicle* v, double& l, double& r) {
             return std::make_unique<VehicleAccelMoveTask>(v, &a, &same, &l, &r, 1.0, 0.0, 0.0); }, 2.0, 0},
        {"rotate 3.0 to -3.0 at 0.283", [&](CVehicle* v, double& l, double& r) {
             const float from = 3.0f, to = -3.0f;
             return std::make_unique<VehicleRotateTask>(v, &from, &to, &l, &r, 1.0,
                                                        double(float(-6.0 + 2 * kPi))); }, 1.0, 0},
        {"rotate by none", [&](CVehicle* v, double& l, double& r) {
             const float from = 1.0f;
             return std::make_unique<VehicleRotateTask>(v, &from, &from, &l, &r, 1.0, 1.0); }, 0.01, 0},
        {"rotate at no rate", [&](CVehicle* v, double& l, double& r) {
             const float from = 1.0f, to = 2.0f;
             return std::make_unique<VehicleRotateTask>(v, &from, &to, &l, &r, 1.0, 0.0); }, 0.01, 0},
        {"arc a quarter at 0.5 rad/s", [&](CVehicle* v, double& l, double& r) {
             const Arc2d arc{0, 0, 10, 0, kPi / 2};
             return std::make_unique<VehicleArcMoveTask>(v, &arc, &l, &r, 1.0, 0.25, 0.75); }, kPi, 0},
        {"arc a quarter at a crawl lasts its length at the least mean speed", [&](CVehicle* v, double& l, double& r) {
             const Arc2d arc{0, 0, 10, 0, kPi / 2};
             return std::make_unique<VehicleArcMoveTask>(v, &arc, &l, &r, 1.0, 1e-4, 0.0); }, 250.0 * kPi, 0},
        {"arc at no rate", [&](CVehicle* v, double& l, double& r) {
             const Arc2d arc{0, 0, 10, 0, kPi / 2};
             return std::make_unique<VehicleArcMoveTask>(v, &arc, &l, &r, 1.0, 0.0, 0.0); }, 0.01, 1},
        {"sway", [&](CVehicle* v, double&, double&) {
             return std::make_unique<VehicleSwayTask>(v, 1.5f, 1.0); }, 3 * kPi / 4, 0},
    };
    for (const auto& c : kCases) {
        // Starts from the opposite of the expected value, so a constructor that leaves the mark
        // alone fails whichever value is wanted.
        gZeroLengthTask = 1 - c.zeroLength;
        const std::unique_ptr<CTask> task = c.make(&vehicle, left, right);
        EXPECT_EQ(gZeroLengthTask, c.zeroLength) << c.name;
        // Tasks start at 1.0 and not at 0, so an end time mistaken for a duration would show.
        EXPECT_NEAR(task->mEndTime - task->mStartTime, c.duration, 1e-6) << c.name;
        EXPECT_EQ(task->mStartTime, 1.0) << c.name;
    }
}

TEST_F(VehicleTasks, BeginSetsSpeedAndHeadingOnlyForAMoveOfSomeLength) {
    // The third point is 0.0009 off on both axes, which still counts as no length.
    const Point2d a{5, 5}, b{5, 15}, near{5.0009, 5.0009};
    // Speed 7 and heading 0.25 are values that no task here would set, so finding them again
    // proves that Begin left them alone.
    vehicle.mSpeed = 7.0;
    vehicle.SetRotation(0.25f);
    VehicleMoveTask none(&vehicle, &a, &near, &left, &right, 0.0, 3.0);
    none.Begin();
    EXPECT_EQ(vehicle.mSpeed, 7.0);
    EXPECT_EQ(vehicle.GetHeading(), 0.25f);
    // From (5, 5) to (5, 15) the way runs along y, which is heading pi/2.
    VehicleMoveTask move(&vehicle, &a, &b, &left, &right, 0.0, 3.0);
    move.Begin();
    EXPECT_EQ(vehicle.mSpeed, 3.0);
    EXPECT_FLOAT_EQ(vehicle.GetHeading(), float(kPi / 2));
    // Reversing, the hull faces away from the way it goes.
    vehicle.mReverse = true;
    VehicleAccelMoveTask back(&vehicle, &a, &b, &left, &right, 0.0, 0.0, 2.0);
    // Set back to 7 so that the check after Begin can tell an untouched speed from the task's own
    // start speed of 0.
    vehicle.mSpeed = 7.0;
    back.Begin();
    EXPECT_EQ(vehicle.mSpeed, 7.0);  // heading only
    EXPECT_FLOAT_EQ(vehicle.GetHeading(), float(-kPi / 2));
    const float h0 = 0.0f, h1 = 1.0f;
    VehicleRotateTask turn(&vehicle, &h0, &h1, &left, &right, 0.0, 1.0);
    // A turn in place starts by stopping the vehicle.
    turn.Begin();
    EXPECT_EQ(vehicle.mSpeed, 0.0);
}

TEST_F(VehicleTasks, StraightMovesFollowTheirSpeedProfile) {
    const Point2d a{0, 0}, b{40, 0};
    VehicleMoveTask move(&vehicle, &a, &b, &left, &right, 2.0, 8.0);
    // The move starts at 2.0, so at 4.5 it has run 2.5 s at 8, which is 20.
    move.Apply(4.5);
    EXPECT_DOUBLE_EQ(vehicle.CAIObject::mPosition.x, 20.0);
    EXPECT_EQ(move.GetEndSpeed(), 8.0);

    // 0 to 8 over 40: 10 s at 0.8 m/s^2; halfway in time a quarter of the way.
    VehicleAccelMoveTask faster(&vehicle, &a, &b, &left, &right, 0.0, 0.0, 8.0);
    // The acceleration comes from the two speeds and the length: 8^2 / (2 * 40) = 0.8.
    EXPECT_DOUBLE_EQ(faster.mAccel, 0.8);
    // After 5 s: 0.8 * 25 / 2 = 10 covered, at a speed of 0.8 * 5 = 4.
    faster.Apply(5.0);
    EXPECT_DOUBLE_EQ(vehicle.CAIObject::mPosition.x, 10.0);
    EXPECT_DOUBLE_EQ(vehicle.mSpeed, 4.0);
    // Gaining speed gives state 1, losing it state 2.
    EXPECT_EQ(vehicle.mMoveState, 1);
    faster.Apply(10.0);
    EXPECT_DOUBLE_EQ(vehicle.CAIObject::mPosition.x, 40.0);
    VehicleAccelMoveTask braking(&vehicle, &b, &a, &left, &right, 0.0, 8.0, 0.0);
    // Braking from 8 covers 8 * 5 - 0.8 * 25 / 2 = 30 in the same 5 s. The way leads from 40 back
    // to 0, so the vehicle is at 10.
    braking.Apply(5.0);
    EXPECT_DOUBLE_EQ(vehicle.CAIObject::mPosition.x, 10.0);  // three quarters of the way back
    EXPECT_EQ(vehicle.mMoveState, 2);
    EXPECT_EQ(braking.GetEndSpeed(), 0.0);
}

TEST_F(VehicleTasks, RotateTurnsTheShortWayAndRunsTheTracksApart) {
    const float from = 3.0f, to = -3.0f;
    VehicleRotateTask turn(&vehicle, &from, &to, &left, &right, 0.0, 0.1);
    // The stored headings are unwrapped: their difference is the turn really made, across the jump
    // at pi. Interpolating between 3.0 and -3.0 as given would swing the hull almost all the way
    // round.
    const double d = double(turn.mToHeading) - double(turn.mFromHeading);
    EXPECT_NEAR(d, 2 * kPi - 6.0, 1e-6);  // +0.283, not -6.0
    // Construction alone has moved the planner's odometers to the end of the turn. In a left turn
    // the left track runs backwards and the right one forwards, each by the angle times the half
    // width 1.5.
    EXPECT_NEAR(left, 10.0 - d * 1.5, 1e-6);
    EXPECT_NEAR(right, 20.0 + d * 1.5, 1e-6);
    // Halfway in time is halfway round, as the rate is constant; the vehicle's own odometers show
    // half of the run.
    turn.Update(turn.mStartTime + (turn.mEndTime - turn.mStartTime) / 2);
    EXPECT_NEAR(vehicle.GetHeading(), 3.0 + d / 2, 1e-5);
    EXPECT_NEAR(vehicle.mTrackLeft, 10.0 - d / 2 * 1.5, 1e-5);
    EXPECT_NEAR(vehicle.mTrackRight, 20.0 + d / 2 * 1.5, 1e-5);
    float heading = 0;
    // A turn in place decides which way the plan ends but not where, so it gives a heading and no
    // point.
    EXPECT_TRUE(turn.GetDirection(&heading));
    EXPECT_EQ(heading, turn.mToHeading);
    Point2d where;
    EXPECT_FALSE(turn.GetTargetPoint(&where));
}

TEST_F(VehicleTasks, ArcMovesAlongTheArcWithLeanAndSway) {
    // A quarter circle of radius 10 to the left (counter-clockwise).
    const Arc2d arc{0, 0, 10, -kPi / 2, kPi / 2};
    VehicleArcMoveTask task(&vehicle, &arc, &left, &right, 0.0, 0.5, 0.5);
    // A quarter turn at 0.5 rad/s takes (pi / 2) / 0.5 = pi seconds.
    EXPECT_NEAR(task.mEndTime, kPi, 1e-12);
    // The tracks follow circles of radius 10 - 1.5 = 8.5 and 10 + 1.5 = 11.5.
    EXPECT_NEAR(left, 10.0 + kPi / 2 * 8.5, 1e-9);   // inner track
    EXPECT_NEAR(right, 20.0 + kPi / 2 * 11.5, 1e-9);  // outer track
    // Apply sets position, heading and speed; Animate adds lean, sway and tracks. At half time the
    // angle on the circle is -pi/4, the heading a quarter turn ahead of it at pi/4, and the speed
    // 0.5 * 10 = 5.
    task.Apply(kPi / 2);
    task.Animate(kPi / 2, 0.0);
    EXPECT_NEAR(vehicle.CAIObject::mPosition.x, 10 * std::cos(-kPi / 4), 1e-9);
    EXPECT_NEAR(vehicle.CAIObject::mPosition.y, 10 * std::sin(-kPi / 4), 1e-9);
    EXPECT_NEAR(vehicle.GetHeading(), kPi / 4, 1e-6);
    EXPECT_NEAR(vehicle.mSpeed, 5.0, 1e-12);
    EXPECT_NEAR(vehicle.mLean, 0.5f, 1e-6);  // bump 1 at the middle, k = 1/2
    EXPECT_NEAR(vehicle.mSwayRoll, 1.0, 1e-9);
    EXPECT_NEAR(vehicle.mTrackLeft, 10.0 + kPi / 4 * 8.5, 1e-9);
    Point2d end;
    float heading = 0;
    ASSERT_TRUE(task.GetTargetPoint(&end));
    ASSERT_TRUE(task.GetDirection(&heading));
    EXPECT_NEAR(end.x, 10.0, 1e-9);
    EXPECT_NEAR(end.y, 0.0, 1e-9);
    EXPECT_NEAR(heading, kPi / 2, 1e-6);
    // The lean has died away by the end of the arc, so the task after it does not start with a
    // jump.
    task.Animate(kPi, 0.0);
    EXPECT_NEAR(vehicle.mLean, 0.0f, 1e-6);
}

// A queued arc answers the heading its hull ends with, forward or backing
// round it (the hull then faces away from the way): the plans that start
// from there, a turn on the spot or the next drive, start from the hull as
// it stands, and the turn still to make is the arc's own.
TEST_F(VehicleTasks, AnArcAnswersTheHullsHeadingAtItsEnd) {
    // A quarter circle to the left: the way leaves heading 0, ends at pi/2.
    const Arc2d arc{0, 0, 10, -kPi / 2, kPi / 2};
    // Backing, the hull starts at heading pi and ends at -pi/2. That is the same quarter turn to
    // the left, so the turn to make is pi/2 in both rounds.
    for (const bool reverse : {false, true}) {
        SCOPED_TRACE(reverse ? "backing" : "forward");
        // Set before the task is built, since a task keeps the direction it was planned with.
        vehicle.mReverse = reverse;
        auto task = std::make_unique<VehicleArcMoveTask>(&vehicle, &arc, &left, &right, 0.0, 0.5, 0.5);
        // The pose at the end time is a second source for the hull's heading, to hold against what
        // GetDirection answers.
        MovePose end;
        ASSERT_TRUE(task->PoseAt(task->mEndTime, end));
        float heading = 0;
        ASSERT_TRUE(task->GetDirection(&heading));
        // Angles are compared by their normalized difference, because two equal headings may be a
        // full turn apart.
        EXPECT_NEAR(NormalizeAngle(double(heading) - double(end.rotation)), 0.0, 1e-6);
        EXPECT_NEAR(NormalizeAngle(double(heading) - (reverse ? -kPi / 2 : kPi / 2)), 0.0, 1e-6);
        // Queued, with the hull at the arc's start.
        task->Apply(0.0);
        // The queue takes the task over, so everything needed from it has been read before this
        // point.
        ASSERT_TRUE(testsupport::QueueMove(vehicle, std::move(task)));
        EXPECT_NEAR(NormalizeAngle(double(vehicle.GetPlannedHeading()) - double(heading)), 0.0, 1e-6);
        EXPECT_NEAR(vehicle.GetTurnToMake(), kPi / 2, 1e-5);
        // Empties the queue, so that the second round plans from its own arc and not from the
        // first one.
        vehicle.mMoveTasks.Clear();
    }
}

TEST_F(VehicleTasks, DetailOnlyCloserThanAHundred) {
    const Point2d a{0, 0}, b{10, 0};
    VehicleMoveTask move(&vehicle, &a, &b, &left, &right, 0.0, 1.0);
    // -1 is out of the way of the values expected below, so it marks fields that Animate did not
    // touch.
    vehicle.mTrackLeft = vehicle.mSwayPitch = -1.0;
    vehicle.mMoveState = 0;
    // The second argument is the squared distance: 1e4 is exactly 100 away and already too far,
    // 9999 is just inside.
    move.Animate(5.0, 1e4);  // exactly 100 away: no detail but the move state
    EXPECT_EQ(vehicle.mTrackLeft, -1.0);
    EXPECT_EQ(vehicle.mSwayPitch, -1.0);
    EXPECT_EQ(vehicle.mMoveState, 2);
    move.Animate(5.0, 9999.0);
    // After 5 s at speed 1 the left track has run 5 on from its start at 10.
    EXPECT_DOUBLE_EQ(vehicle.mTrackLeft, 15.0);
    // The pitch is a sum of three sines of the time, here 5 s, at 8, 3 and 1 times its value.
    EXPECT_DOUBLE_EQ(vehicle.mSwayPitch, (std::sin(40.0) + std::sin(15.0) + std::sin(5.0)) * 1.5 / 2.536768551);
    // A move planned backwards runs the tracks back (the way it was
    // planned, whatever the vehicle's flag says by then).
    move.mReverse = true;
    move.Animate(5.0, 0.0);
    EXPECT_DOUBLE_EQ(vehicle.mTrackLeft, 5.0);

    VehicleSwayTask sway(&vehicle, 1.5f, 0.0);
    vehicle.mSwayPitch = -1.0;
    // The sway task keeps to the same cut-off as the moves.
    sway.Animate(0.3, 1e4);
    EXPECT_EQ(vehicle.mSwayPitch, -1.0);
    // The first peak of the damped swing is the amplitude.
    double peak = 0.0;
    // Samples the swing finely enough to find its highest point to within the tolerance of 0.001.
    for (double t = 0.0; t < 1.0; t += 0.0005) {
        sway.Animate(t, 0.0);
        peak = std::max(peak, vehicle.mSwayPitch);
    }
    EXPECT_NEAR(peak, 1.5, 1e-3);
}

TEST_F(VehicleTasks, OdometersJoinAcrossAChain) {
    // Speed up, cruise, turn a corner, turn in place, stop: every task starts
    // its tracks where the one before left them.
    vehicle.mMoveTasks.mSilent = true;
    // The pieces fit end to end. The corner leaves (60, 0) and ends at (70, 10) with heading pi/2,
    // where the turn in place begins and the last stretch starts. Its rate of 0.5 on radius 10 is
    // the cruise speed of 5.
    const Point2d p0{0, 0}, p1{20, 0}, p2{60, 0};
    const Arc2d corner{60, 10, 10, -kPi / 2, kPi / 2};
    const float h0 = float(kPi / 2), h1 = float(kPi);
    const Point2d p3{70, 10}, p4{70, 30};
    double t = 0.0;
    // Reads the end time before the task is handed over, and makes it the start of the next task.
    // A failed ASSERT inside a lambda leaves only the lambda, not the test.
    auto add = [&](std::unique_ptr<CTask> task) {
        t = task->mEndTime;
        ASSERT_TRUE(testsupport::QueueMove(vehicle, std::move(task)));
    };
    add(std::make_unique<VehicleAccelMoveTask>(&vehicle, &p0, &p1, &left, &right, t, 0.0, 5.0));
    add(std::make_unique<VehicleMoveTask>(&vehicle, &p1, &p2, &left, &right, t, 5.0));
    add(std::make_unique<VehicleArcMoveTask>(&vehicle, &corner, &left, &right, t, 0.5, 0.5));
    add(std::make_unique<VehicleRotateTask>(&vehicle, &h0, &h1, &left, &right, t, 1.0));
    add(std::make_unique<VehicleAccelMoveTask>(&vehicle, &p3, &p4, &left, &right, t, 5.0, 0.0));
    // The vehicle's odometers get the values the planner's had before the first task. By now the
    // planner's own pair has run on to the end of the chain.
    vehicle.mTrackLeft = 10.0;
    vehicle.mTrackRight = 20.0;
    double lastLeft = 10.0, lastRight = 20.0;
    double worst = 0.0;
    // Steps of 0.01 s. The fastest run is that of the outer track in the corner, 0.5 * 11.5 =
    // 5.75, or about 0.06 a step, which stays below the limit of 0.1.
    for (double now = 0.0; now <= t + 0.1; now += 0.01) {
        if (CTask* task = vehicle.mMoveTasks.Advance(now)) {
            task->Apply(now);
            task->Animate(now, 0.0);
        }
        worst = std::max({worst, std::fabs(vehicle.mTrackLeft - lastLeft), std::fabs(vehicle.mTrackRight - lastRight)});
        lastLeft = vehicle.mTrackLeft;
        lastRight = vehicle.mTrackRight;
    }
    EXPECT_LT(worst, 0.1);  // no jump: at most a step's run
    // Played to the end, the vehicle's tracks show what the planner had added up in advance.
    EXPECT_NEAR(vehicle.mTrackLeft, left, 1e-6);
    EXPECT_NEAR(vehicle.mTrackRight, right, 1e-6);
    EXPECT_NEAR(vehicle.CAIObject::mPosition.x, 70.0, 1e-9);
    EXPECT_NEAR(vehicle.CAIObject::mPosition.y, 30.0, 1e-9);
}

TEST_F(VehicleTasks, TheQueueAnswersWhereAndWhichWayThePlanEnds) {
    const Point2d a{0, 0}, b{10, 0};
    const float h0 = 0.0f, h1 = 1.0f;
    const Arc2d arc{10, 10, 10, -kPi / 2, kPi / 2};
    const struct {
        const char* name;
        std::function<std::unique_ptr<CTask>()> make;
        // Whether the task can say where the vehicle ends and which way it then faces. A straight
        // move gives only the point, a turn in place only the heading, an arc both; sway, digging
        // in and towing give neither.
        bool target, direction;
    } kCases[] = {
        {"move", [&] { return std::make_unique<VehicleMoveTask>(&vehicle, &a, &b, &left, &right, 0.0, 1.0); }, true,
         false},
        {"accel", [&] { return std::make_unique<VehicleAccelMoveTask>(&vehicle, &a, &b, &left, &right, 0.0, 0.0, 1.0); },
         true, false},
        {"arc", [&] { return std::make_unique<VehicleArcMoveTask>(&vehicle, &arc, &left, &right, 0.0, 1.0, 1.0); }, true,
         true},
        {"rotate", [&] { return std::make_unique<VehicleRotateTask>(&vehicle, &h0, &h1, &left, &right, 0.0, 1.0); },
         false, true},
        {"sway", [&] { return std::make_unique<VehicleSwayTask>(&vehicle, 1.0f, 0.0); }, false, false},
        {"dig in", [&] { return std::make_unique<VehicleDigInTask>(&vehicle, 0.0, 1.0); }, false, false},
        {"transport", [&] { return std::make_unique<VehicleTransportTask>(&vehicle, 0.0, 1.0, 1); }, false, false},
    };
    for (const auto& c : kCases) {
        const auto task = c.make();
        Point2d where;
        float heading;
        EXPECT_EQ(task->GetTargetPoint(&where), c.target) << c.name;
        EXPECT_EQ(task->GetDirection(&heading), c.direction) << c.name;
    }
}

TEST_F(VehicleTasks, DiggingInAndTowingTakeEffectWhenFinished) {
    vehicle.SetRotation(0.5f);
    VehicleDigInTask dig(&vehicle, 0.0, 3.0);
    // The heading is noted as soon as the task is built, before any time has passed.
    EXPECT_EQ(vehicle.mDugInHeading, 0.5f);
    dig.Apply(1.0);
    EXPECT_FALSE(vehicle.mDugIn);
    // The hull is turned while digging, to show that the heading is taken again at the end: 0.75
    // replaces the 0.5 noted at the start.
    vehicle.SetRotation(0.75f);
    dig.Update(3.0);
    EXPECT_TRUE(vehicle.mDugIn);
    EXPECT_EQ(vehicle.mDugInHeading, 0.75f);

    vehicle.SetPosition({100, 50});
    vehicle.SetRotation(0.0f);
    // The last argument selects the direction of the switch: 1 goes into transport mode, 0 back
    // out of it.
    VehicleTransportTask tow(&vehicle, 0.0, 2.0, 1);
    tow.Apply(1.0);
    EXPECT_FALSE(vehicle.mTransportMode);
    // The tow point lies 6 behind the vehicle: from (100, 50) facing along x that is (94, 50). The
    // tow heading is the opposite of the hull's, hence pi.
    tow.Update(2.0);
    EXPECT_TRUE(vehicle.mTransportMode);
    EXPECT_NEAR(vehicle.mTowPos.x, 94.0, 1e-9);
    EXPECT_NEAR(vehicle.mTowPos.y, 50.0, 1e-9);
    EXPECT_NEAR(vehicle.mTowRot, 3.1415927f, 1e-6);
    VehicleTransportTask unhitch(&vehicle, 2.0, 3.0, 0);
    unhitch.Update(3.0);
    EXPECT_FALSE(vehicle.mTransportMode);
}
