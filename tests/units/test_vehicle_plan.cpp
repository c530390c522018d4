// A path becomes a chain of movement tasks: the pivot, the turn arcs, the
// straight stretches with their speed profile, the fillets, the final
// approach and braking, and the hull sways.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "Engine/math/Polygon.h"
#include "Engine/models/ModelsPool.h"
#include "Engine/units/Vehicle.h"
#include "Engine/units/VehicleTasks.h"

namespace {

constexpr double kPi = ground::kPi;

// Plans run on a real vehicle with round figures: turn radius 10, acceleration 1. The vehicle
// stands at the origin facing along x unless a test drives it.
class VehiclePlan : public testing::Test {
protected:
    void SetUp() override {
        info.mWidth = 3.0f;
        info.mTurnRadius = 10.0f;
        info.mAcceleration = 1.0f;
        info.mTurnRate = 1.0f;
        vehicle.mpInfo = &info;
        vehicle.mMoveTasks.mSilent = true;
    }
    // The info belongs to the fixture, so the vehicle lets go of it before it is destroyed.
    void TearDown() override { vehicle.mpInfo = nullptr; }

    // Puts the vehicle's own position in front of the given points, so callers name only where to
    // go. The plan starts at time 0 and the result is the time at which it ends.
    double Plan(std::vector<Point2d> points, bool noPivot = false, double cruise = 5.0, bool stop = true) {
        CPolygon path;
        path.AddPoint(vehicle.CAIObject::mPosition);
        for (const Point2d& p : points) path.AddPoint(p);
        return vehicle.PlanPath(path, 1, noPivot, stop, 0.0, cruise);
    }
    // The queue keeps ownership of the tasks; these pointers are good until it is cleared or
    // advanced.
    std::vector<const CTask*> Tasks() const {
        std::vector<const CTask*> out;
        for (size_t i = 0; i < vehicle.mMoveTasks.Size(); ++i) out.push_back(vehicle.mMoveTasks.At(i));
        return out;
    }
    std::vector<int32_t> Types() const {
        std::vector<int32_t> out;
        for (const CTask* t : Tasks()) out.push_back(t->mType);
        return out;
    }
    std::vector<float> Sways() const {
        std::vector<float> out;
        // The cast relies on the sway queue holding nothing but sway tasks.
        for (size_t i = 0; i < vehicle.mSwayTasks.Size(); ++i)
            out.push_back(static_cast<const VehicleSwayTask*>(vehicle.mSwayTasks.At(i))->mAmplitude);
        return out;
    }
    template <class T>
    const T* Last(int32_t type) const {
        const CTask* found = nullptr;
        for (const CTask* t : Tasks())
            if (t->mType == type) found = t;
        return static_cast<const T*>(found);
    }

    // Declared before the vehicle so that it is destroyed after it.
    CVehicleInfo info;
    CVehicle vehicle;
};

}  // namespace

TEST_F(VehiclePlan, AStandingVehiclePivotsSixtyDegreesAndArcsTheRest) {
    // The target lies a quarter turn to the left. The pivot takes 60 degrees of that on the spot,
    // and an arc at the vehicle's turn radius of 10 makes up what is left.
    Plan({{0, 50}});
    const std::vector<int32_t> types = Types();
    ASSERT_GE(types.size(), 3u);
    EXPECT_EQ(types[0], kTaskVehicleRotate);
    EXPECT_EQ(types[1], kTaskVehicleArcMove);
    const auto* pivot = static_cast<const VehicleRotateTask*>(Tasks()[0]);
    EXPECT_NEAR(pivot->mToHeading - pivot->mFromHeading, kPi / 3, 1e-6);
    const auto* arc = static_cast<const VehicleArcMoveTask*>(Tasks()[1]);
    EXPECT_NEAR(arc->mArc.radius, 10.0, 1e-9);
}

TEST_F(VehiclePlan, WithoutPivotTheArcsDoAllTheTurning) {
    // The same target with pivoting switched off: the chain has to open with an arc.
    Plan({{0, 50}}, true);
    for (int32_t type : Types()) EXPECT_NE(type, kTaskVehicleRotate);
    EXPECT_EQ(Types().front(), kTaskVehicleArcMove);
}

TEST_F(VehiclePlan, AWaypointCloserThanOneIsPassedBy) {
    // Without the skip, the vehicle would arc toward (0, 0.8). (The pivot
    // looks at the first point as it is, near or not.)
    Plan({{0, 0.8}, {50, 0}}, true);
    // Once the near point is dropped, (50, 0) lies straight ahead, so an arc could only come from
    // the point at 0.8.
    for (int32_t type : Types()) EXPECT_NE(type, kTaskVehicleArcMove);
    EXPECT_FALSE(Types().empty());
}

// The figures follow from v^2 = 2 a L with a = 1: reaching 5 takes 25 / 2 = 12.5, and over 15 a
// start from rest reaches sqrt(30), about 5.48. The last 5 before the target belong to the braking
// task whatever the speed.
TEST_F(VehiclePlan, StraightDrivesFollowTheSpeedProfile) {
    const struct {
        const char* name;
        double startSpeed, cruise, to;
        std::vector<int32_t> types;
        double firstEndSpeed;
    } kCases[] = {
        // 0 to 5 takes 12.5; cruise to 95, brake over the last 5.
        {"accelerate, cruise, brake", 0.0, 5.0, 100.0,
         {kTaskVehicleAccelMove, kTaskVehicleMove, kTaskVehicleAccelMove}, 5.0},
        // 0 to 10 would take 50: the 15 to the approach end at sqrt(2 a L).
        {"reachable speed", 0.0, 10.0, 20.0, {kTaskVehicleAccelMove, kTaskVehicleAccelMove}, std::sqrt(30.0)},
        // Faster than cruise keeps its speed; only the end brakes.
        {"faster than cruise", 10.0, 5.0, 100.0, {kTaskVehicleMove, kTaskVehicleAccelMove}, 10.0},
    };
    for (const auto& c : kCases) {
        // The cases share one vehicle. Without clearing both queues the tasks of the case before
        // would be counted again.
        vehicle.mMoveTasks.Clear();
        vehicle.mSwayTasks.Clear();
        vehicle.mSpeed = c.startSpeed;
        const double end = Plan({{c.to, 0}}, false, c.cruise);
        EXPECT_EQ(Types(), c.types) << c.name;
        // The casts and the reads of the first and last task below need the expected types, so a
        // mismatch ends this case but not the others.
        if (Types() != c.types) continue;
        EXPECT_NEAR(Tasks().front()->GetEndSpeed(), c.firstEndSpeed, 1e-9) << c.name;
        const auto* brake = static_cast<const VehicleAccelMoveTask*>(Tasks().back());
        EXPECT_NEAR(brake->mFrom.x, c.to - 5.0, 1e-9) << c.name;
        EXPECT_NEAR(brake->mTo.x, c.to, 1e-9) << c.name;
        EXPECT_EQ(brake->mSpeedTo, 0.0) << c.name;
        // The planner's answer is the end of the last drive task, to the exact value.
        EXPECT_EQ(end, brake->mEndTime) << c.name;
    }
}

TEST_F(VehiclePlan, AFilletLeavesFiveSeventhsOfTheSpeed) {
    vehicle.mSpeed = 7.0;
    Plan({{50, 0}, {50, 50}}, false, 7.0);
    const std::vector<const CTask*> tasks = Tasks();
    // Finds the first arc, which is the fillet at the corner because the first stretch runs
    // straight ahead.
    size_t at = 0;
    while (at < tasks.size() && tasks[at]->mType != kTaskVehicleArcMove) ++at;
    // Checks for the task after the fillet as well, since that is read next.
    ASSERT_LT(at + 1, tasks.size());
    const auto* fillet = static_cast<const VehicleArcMoveTask*>(tasks[at]);
    // Rate times radius is the speed: with radius 5, a rate of 7 / 5 is the entry speed 7 and a
    // rate of 1 is 5, five sevenths of it. The next stretch has to start from this 5 and speeds up
    // again.
    EXPECT_NEAR(fillet->mRateFrom, 7.0 / 5, 1e-9);
    EXPECT_NEAR(fillet->mRateTo, 1.0, 1e-9);
    const auto* after = static_cast<const VehicleAccelMoveTask*>(tasks[at + 1]);
    ASSERT_EQ(after->mType, kTaskVehicleAccelMove);
    EXPECT_NEAR(after->mSpeedFrom, 5.0, 1e-9);
}

TEST_F(VehiclePlan, AStandingVehicleSwaysWhenItStartsAndStops) {
    Plan({{0, 50}});
    const std::vector<const CTask*> tasks = Tasks();
    // The two positive sways belong to the standing start and to the drive off after the turn, the
    // negative one to the stop.
    ASSERT_EQ(Sways(), (std::vector<float>{1.5f, 1.5f, -1.5f}));
    EXPECT_EQ(vehicle.mSwayTasks.At(0)->mStartTime, 0.0);
    // The second after the first turn (pivot and arc) and 0.2 more.
    EXPECT_NEAR(vehicle.mSwayTasks.At(1)->mStartTime, tasks[1]->mEndTime + 0.2, 1e-9);
    EXPECT_NEAR(vehicle.mSwayTasks.At(2)->mStartTime, tasks.back()->mEndTime, 1e-9);

    vehicle.mMoveTasks.Clear();
    vehicle.mSwayTasks.Clear();
    // A vehicle already moving along its path has no start to sway for, so the braking sway is the
    // only one left.
    vehicle.mSpeed = 5.0;
    Plan({{50, 0}});
    EXPECT_EQ(Sways(), (std::vector<float>{-1.5f}));
}

TEST_F(VehiclePlan, TheDriveEndsAtTheTargetWithTheTracksJoined) {
    const double end = Plan({{40, 40}, {-20, 60}});
    vehicle.mTrackLeft = vehicle.mTrackRight = 0.0;
    Point2d last = vehicle.CAIObject::mPosition;
    double worstStep = 0.0;
    // Plays the plan in steps of 0.02 s. At the cruise speed of 5 a step covers 0.1, so the limit
    // of 0.2 leaves room for normal travel but catches a gap between two tasks. The 0.05 past the
    // end lets the queue drop its last task.
    for (double t = 0.0; t <= end + 0.05; t += 0.02) {
        if (CTask* task = vehicle.mMoveTasks.Advance(t)) {
            task->Apply(t);
            task->Animate(t, 0.0);
        }
        worstStep = std::max(worstStep, Distance(last, vehicle.CAIObject::mPosition));
        last = vehicle.CAIObject::mPosition;
    }
    EXPECT_TRUE(vehicle.mMoveTasks.IsEmpty());
    EXPECT_LT(worstStep, 0.2);  // no jump anywhere along the chain
    EXPECT_LT(Distance(vehicle.CAIObject::mPosition, {-20, 60}), 1.0);
}

TEST_F(VehiclePlan, NothingToPlanAnswersTheStartTime) {
    // A single point gives no stretch to drive. The start time 3.0 comes back unchanged and
    // nothing is queued.
    CPolygon one;
    one.AddPoint({0, 0});
    EXPECT_EQ(vehicle.PlanPath(one, 1, false, true, 3.0, 5.0), 3.0);
    EXPECT_TRUE(vehicle.mMoveTasks.IsEmpty());
}
