// A vehicle's manoeuvres: turns to a heading or toward a point (within the
// dig-in limits), the look-ahead of a drive, giving way to a vehicle in the
// way, the detour order and its complaints, digging in and towing, and the
// planned-state answers.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <numbers>

#include "Engine/math/Polygon.h"
#include "Engine/units/traffic/MakeWay.h"
#include "tests/ai/VehicleLevelEnv.h"
#include "tests/models/ModelsTestUtil.h"

namespace {

using VehicleManoeuvres = VehicleLevelTest;
constexpr double kPi = std::numbers::pi;

const VehicleRotateTask* LastTurn(const CVehicle* v) {
    for (size_t i = v->mMoveTasks.Size(); i-- > 0;)
        if (v->mMoveTasks.At(i)->mType == kTaskVehicleRotate)
            return static_cast<const VehicleRotateTask*>(v->mMoveTasks.At(i));
    return nullptr;
}

// Turns of a pivoting tank: toward a point or to a heading, free or dug in.
TEST_F(VehicleManoeuvres, TurnsKeepWithinTheDigInLimits) {
    struct Case {
        const char* name;
        bool toPoint;
        float asked;  // heading, or bearing of the point
        bool dugIn;
        float dugInHeading;
        float expected;
    } cases[] = {
        {"point to the left, dug in at 0", true, float(kPi / 2), true, 0.0f, 0.3925f},
        {"point to the right, dug in at 0", true, float(-kPi / 2), true, 0.0f, -0.3925f},
        {"heading 1.0, dug in at 0", false, 1.0f, true, 0.0f, 0.3925f},
        {"heading 1.6, dug in at 1.5", false, 1.6f, true, 1.5f, 1.6f},
        {"point to the left, free", true, float(kPi / 2), false, 0.0f, float(kPi / 2)},
        {"heading -2.5, free", false, -2.5f, false, 0.0f, -2.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CVehicle* v = Place(u"tank", {200, 200}, c.dugIn ? c.dugInHeading : 0.0f);
        v->mDugIn = c.dugIn;
        v->mDugInHeading = c.dugInHeading;
        const Point2d point{200 + 30 * std::cos(c.asked), 200 + 30 * std::sin(c.asked)};
        const bool taken = c.toPoint ? v->OnRotateToPnt(Now(), point, 0.0f) : v->OnRotate(Now(), c.asked);
        ASSERT_TRUE(taken);
        const VehicleRotateTask* turn = LastTurn(v);
        ASSERT_NE(turn, nullptr);
        EXPECT_NEAR(turn->mToHeading, c.expected, 1e-5);
        v->Delete();
    }
}

TEST_F(VehicleManoeuvres, FacingAPointRefusals) {
    CVehicle* tank = Place(u"tank", {200, 200});
    EXPECT_FALSE(tank->OnRotateToPnt(Now(), {200.0005, 199.9995}, 0.0f));  // on the spot
    EXPECT_TRUE(tank->mMoveTasks.IsEmpty());
    // A vehicle that cannot pivot turns on an arc of radius 4.
    CVehicle* truck = Place(u"truck", {300, 200});
    truck->mReverse = true;
    EXPECT_FALSE(truck->OnRotateToPnt(Now(), {301, 201}, 0.0f));  // inside the turning circle
    EXPECT_FALSE(truck->mReverse);
    EXPECT_FALSE(truck->OnRotateToPnt(Now(), {330, 200}, 0.0f));  // straight ahead: no sweep
    EXPECT_TRUE(truck->mMoveTasks.IsEmpty());
    truck->mDugIn = true;
    EXPECT_FALSE(truck->OnRotateToPnt(Now(), {300, 230}, 0.0f));
    truck->mDugIn = false;
    ASSERT_TRUE(truck->OnRotateToPnt(Now(), {300, 230}, 0.0f));
    EXPECT_EQ(MoveTypes(truck), (std::vector<int32_t>{kTaskVehicleArcMove, kTaskVehicleAccelMove}));
    EXPECT_EQ(Sways(truck), (std::vector<float>{1.5f, 1.5f}));
    const auto* arc = static_cast<const VehicleArcMoveTask*>(truck->mMoveTasks.At(0));
    EXPECT_DOUBLE_EQ(arc->mArc.radius, 4.0);
    const auto* roll = static_cast<const VehicleAccelMoveTask*>(truck->mMoveTasks.At(1));
    EXPECT_NEAR(Distance(roll->mFrom, roll->mTo), 0.05, 1e-9);
    EXPECT_DOUBLE_EQ(roll->mSpeedFrom, aitest::VehicleTypes::kRoadSpeed / 2.0);
    EXPECT_EQ(roll->mStartTime, arc->mEndTime);
    // The first sway starts half a second early, the second where it ends.
    EXPECT_DOUBLE_EQ(truck->mSwayTasks.At(0)->mStartTime, Now() - 0.5);
    EXPECT_DOUBLE_EQ(truck->mSwayTasks.At(1)->mStartTime, truck->mSwayTasks.At(0)->mEndTime);
}

TEST_F(VehicleManoeuvres, HalfTurnSwaysTwo) {
    CVehicle* v = Place(u"tank", {200, 200});
    const double end = v->PlanRotate(Now(), float(kPi));
    EXPECT_NEAR(end - Now(), kPi / aitest::VehicleTypes::kPivotRate, 1e-5);
    EXPECT_NEAR(Sways(v).at(0), 2.0f, 1e-5);
    // No turn at all still takes the stand-in time of a task.
    CVehicle* w = Place(u"tank", {300, 200}, 0.5f);
    EXPECT_DOUBLE_EQ(w->PlanRotate(Now(), 0.5f), Now() + kZeroLengthStandIn);
    EXPECT_EQ(Sways(w), (std::vector<float>{0.0f}));
}

TEST_F(VehicleManoeuvres, PlannedStateFollowsTheQueue) {
    CVehicle* v = Place(u"tank", {200, 200}, 0.3f);
    EXPECT_EQ(v->GetPlannedPosition(), (Point2d{200, 200}));
    EXPECT_EQ(v->GetPlannedHeading(), 0.3f);
    v->mSpeed = 2.0;
    EXPECT_EQ(v->GetPlannedSpeed(), 2.0);
    v->mSpeed = 0.0;
    v->AddPath({200, 260}, 0, 0.0);
    ASSERT_TRUE(v->Run(Now()));
    EXPECT_NEAR(Distance(v->GetPlannedPosition(), {200, 260}), 0.0, 0.01);
    EXPECT_EQ(v->GetPlannedSpeed(), 0.0);  // it brakes at the end
    EXPECT_NEAR(v->GetTurnToMake(), v->GetPlannedHeading() - 0.3f, 1e-6);
}

// The look-ahead: the asking vehicle is never in its own way; it looks 15
// ahead at most; a moving vehicle in the way makes it wait, a standing one
// is driven around.
TEST_F(VehicleManoeuvres, LookAhead) {
    struct Case {
        const char* name;
        double otherAt;  // x of the other vehicle; 0: none
        double otherSpeed;
        bool inWay;
        int32_t front;
        bool suspended;
    } cases[] = {
        {"alone", 0, 0, false, kTgtInvalid, false},
        {"standing 20 ahead: beyond 15", 220, 0, false, kTgtInvalid, false},
        {"standing 12 ahead", 212, 0, true, kTgtMoveToVictim, false},
        {"moving 12 ahead", 212, 3.0, true, kTgtInvalid, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rebuild({});
        CVehicle* v = Place(u"tank", {200, 200});
        if (c.otherAt > 0) Place(u"truck", {c.otherAt, 200}, float(kPi / 2))->mSpeed = c.otherSpeed;
        EXPECT_EQ(traffic::AvoidVehicleAhead(*v, {240, 200}, Now()), c.inWay);
        EXPECT_EQ(FrontOrder(v), c.front);
        EXPECT_EQ(v->mSuspendFlag.mArmed, c.suspended);
        EXPECT_EQ(v->RunPending(), c.front == kTgtMoveToVictim);
        if (c.front == kTgtMoveToVictim) {
            // The detour goes for the look-ahead's end; posted, not run (the
            // planner that asked is run by the order behind it), it is under
            // way from the next step.
            const auto* detour = static_cast<const CTargetMoveToVictim*>(v->mOrders.Front());
            EXPECT_EQ(detour->mPoint, (Point2d{215, 200}));
            EXPECT_TRUE(v->mMoveTasks.IsEmpty());
            level->Step(kStep);
            EXPECT_FALSE(v->RunPending());
            EXPECT_FALSE(v->mMoveTasks.IsEmpty());
            EXPECT_EQ(v->mOrders.GetCurrent(), v->mOrders.Front());
        }
    }
}

// A drive toward a standing vehicle goes round it and reaches the goal.
TEST_F(VehicleManoeuvres, StandingVehicleInTheWayIsDrivenAround) {
    CVehicle* v = Place(u"tank", {200, 200});
    CVehicle* other = Place(u"truck", {212, 200}, float(kPi / 2));
    OrientedRect outline;
    other->GetFootprint(outline);
    v->MoveTo(Now(), {260, 200}, 0);
    EXPECT_EQ(FrontOrder(v), kTgtMoveToVictim);
    bool overlapped = false;
    ASSERT_TRUE(DriveOut(v, [&](const Point2d& p) { overlapped |= outline.Contains(p); }));
    EXPECT_FALSE(overlapped);
    EXPECT_LT(Distance(v->CAIObject::mPosition, {260, 200}), 1.0);
    EXPECT_EQ(other->CAIObject::mPosition, (Point2d{212, 200}));
}

TEST_F(VehicleManoeuvres, GivingWay) {
    struct Case {
        const char* name;
        Point2d goal;
        Point2d otherAt;
        double otherSpeed;
        bool answer;
        bool orderKept;
        bool suspended;
        bool otherSuspended;
    } cases[] = {
        // The goal lies under the standing vehicle's grown outline: dropped
        // within a few metres of it, not from further off.
        {"goal under a standing vehicle, near", {221, 200}, {223, 200}, 0.0, true, false, false, false},
        {"goal under a standing vehicle, far off", {260, 200}, {262, 200}, 0.0, false, true, false, false},
        {"standing vehicle on the way", {300, 200}, {250, 200}, 0.0, true, true, true, true},
        {"moving vehicle on the way", {300, 200}, {250, 200}, 2.0, true, true, true, false},
        {"vehicle off the way", {300, 200}, {250, 260}, 0.0, false, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rebuild({});
        CVehicle* v = Place(u"tank", {200, 200});
        v->MoveTo(Now(), c.goal, 0);
        // Under way on a straight stretch.
        level->Step(kStep, 30);
        ASSERT_NE(v->mMoveTasks.mCurrent, nullptr);
        ASSERT_TRUE(v->mMoveTasks.mCurrent->mType == kTaskVehicleMove ||
                    v->mMoveTasks.mCurrent->mType == kTaskVehicleAccelMove);
        CVehicle* other = Place(u"truck", c.otherAt, float(kPi / 2));
        other->mSpeed = c.otherSpeed;
        EXPECT_FALSE(v->AvoidVehicle(Now(), v));  // never itself
        EXPECT_EQ(v->AvoidVehicle(Now(), other), c.answer);
        const bool kept = std::any_of(v->mOrders.Orders().begin(), v->mOrders.Orders().end(),
                                      [](const auto& o) { return o->mType == kTgtPath; });
        EXPECT_EQ(kept, c.orderKept);
        EXPECT_EQ(v->mSuspendFlag.mArmed, c.suspended);
        EXPECT_EQ(other->mSuspendFlag.mArmed, c.otherSuspended);
        if (c.otherSuspended) {
            // The wait holds the front; the detour comes next.
            ASSERT_EQ(v->mOrders.Size(), 3);
            EXPECT_EQ(FrontOrder(v), kTgtEmpty);
            EXPECT_EQ((*std::next(v->mOrders.Orders().begin()))->mType, kTgtMoveToVictim);
        }
    }
}

TEST_F(VehicleManoeuvres, DetourRefusalsAndComplaints) {
    CVehicle* v = Place(u"tank", {200, 200});
    OrientedRect outline;
    outline.Set({220, 200}, 0.0f, 10.0, 10.0);
    v->mDamageFlags = dmgLeftTrack;
    EXPECT_FALSE(v->OnMoveToVictim(Now(), &outline, {240, 200}));
    v->mDamageFlags = 0;
    // Nothing in the way of the straight line: no detour.
    EXPECT_FALSE(v->OnMoveToVictim(Now(), &outline, {200, 240}));
    // A busy crew lets nothing be planned: both complaints, then a turn to
    // the own heading (a stand-in), and the order is taken.
    CTestUnit* crew = level->AddUnit(kUnitSquad, 1, {200, 200});
    crew->AddEmpty();
    v->mCrewId = crew->mID;
    const size_t before = modeltest::ReadLog("Crash.log").size();
    EXPECT_TRUE(v->OnMoveToVictim(Now(), &outline, {240, 200}));
    const std::string log = modeltest::ReadLog("Crash.log").substr(before);
    EXPECT_NE(log.find("Vehicle(1948) : tempBarrier target confused. Path size - 3, len - 40.000000"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("Vehicle(1955) : tempBarrier target confused twice. Path size - 2, len - 40.000000"),
              std::string::npos)
        << log;
    EXPECT_EQ(MoveTypes(v), (std::vector<int32_t>{kTaskVehicleRotate}));
}

// Digging in and the towing switch: wait while moving, one work task of
// four work time units when standing, the refusals.
TEST_F(VehicleManoeuvres, DigInAndTowing) {
    struct Case {
        const char* name;
        const char16_t* type;
        bool towing;
        bool dugIn;
        double speed;
        bool taken;
        int32_t task;  // 0: none
        bool suspended;
    } cases[] = {
        {"dig in", u"tank", false, false, 0.0, true, kTaskVehicleDigIn, false},
        {"dig in again", u"tank", false, true, 0.0, false, 0, false},
        {"dig in while moving", u"tank", false, false, 3.0, true, kTaskVehicleMove, true},
        {"towing without a transport", u"tank", true, false, 0.0, false, 0, false},
        {"towing dug in without a transport", u"tank", true, true, 0.0, false, 0, false},
        {"towing", u"truck", true, true, 0.0, true, kTaskVehicleTransport, false},
    };
    types.truck->mHasTransport = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CVehicle* v = Place(c.type, {200, 200});
        v->mDugIn = c.dugIn;
        v->mSpeed = c.speed;
        const bool taken = c.towing ? v->OnTempBarrier(Now()) : v->OnDyking(Now());
        EXPECT_EQ(taken, c.taken);
        EXPECT_EQ(v->mSuspendFlag.mArmed, c.suspended);
        if (c.task == 0) {
            EXPECT_TRUE(v->mMoveTasks.IsEmpty());
        } else if (!c.suspended) {
            ASSERT_EQ(v->mMoveTasks.Size(), 1u);
            EXPECT_EQ(v->mMoveTasks.At(0)->mType, c.task);
            EXPECT_DOUBLE_EQ(v->mMoveTasks.At(0)->mEndTime, Now() + 4 * aitest::VehicleTypes::kWorkTime);
        }
        v->Delete();
    }
}

// PlanMoveTo: nothing under 0.5, the speed limit, t + 1 for a wait.
TEST_F(VehicleManoeuvres, DriveToAPoint) {
    CVehicle* v = Place(u"tank", {200, 200});
    EXPECT_EQ(v->PlanMoveTo({200.3, 200.3}, Now(), 0.0), Now());
    EXPECT_TRUE(v->mMoveTasks.IsEmpty());
    // Speed 0 and a speed above the limit both drive at the limit.
    for (double asked : {0.0, 50.0, 4.0}) {
        SCOPED_TRACE(asked);
        v->ClearTasks();
        v->mSwayTasks.Clear();
        const double end = v->PlanMoveTo({400, 200}, Now(), asked);
        EXPECT_GT(end, Now());
        double fastest = 0.0;
        for (size_t i = 0; i < v->mMoveTasks.Size(); ++i)
            fastest = std::max(fastest, v->mMoveTasks.At(i)->GetEndSpeed());
        EXPECT_DOUBLE_EQ(fastest, asked == 4.0 ? 4.0 : aitest::VehicleTypes::kFieldSpeed);
    }
    v->ClearTasks();
    Place(u"truck", {210, 200}, float(kPi / 2))->mSpeed = 2.0;
    EXPECT_EQ(v->PlanMoveTo({400, 200}, Now(), 0.0), Now() + 1.0);
    EXPECT_TRUE(v->mSuspendFlag.mArmed);
}

}  // namespace
