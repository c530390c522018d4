#pragma once
// Tasks: the timed low-level actions a unit with a body carries its orders
// out with (a straight move between two times, a turn, a posture change, a
// death animation, a hull sway). Order handlers plan a chain of them end to
// end in time; the unit's task queues (TaskQueue.h) run them by world time.
// A task decides nothing: it only turns a time into its owner's state.
//
// Tasks are not saved: a unit's record holds its orders, and the orders are
// planned again.

#include <cstdint>

#include "Engine/math/Ground2d.h"

class CSimpleUnit;
class CSoldier;

// The task type ids (mType); the ids the code tests are 1 (a posture change
// under way, kept by ClearAfterLeading), 12 and 13 (a vehicle's moves).
enum TaskType : int32_t {
    kTaskChangeState = 1,
    kTaskLineMove = 2,
    kTaskDie = 4,  // also the death by explosion
    kTaskPlaneTurnAround = 6,
    kTaskSoldierRepair = 7,
    kTaskVehicleRotate = 8,
    kTaskVehicleDigIn = 9,
    kTaskVehicleTransport = 10,
    kTaskHullRock = 11,
    kTaskVehicleMove = 12,       // straight, constant speed
    kTaskVehicleAccelMove = 13,  // straight, changing speed
    kTaskVehicleArcMove = 14,    // also the plane's turn
    kTaskArcMove = 15,
    kTaskRotate = 17,
    kTaskVehicleSway = 21,  // also the sway of a hit
    kTaskUntyped = 24,
};

// A duration at or below this counts as none.
constexpr double kZeroDuration = 1e-7;
// What a task that would last no time is given instead.
constexpr double kZeroLengthStandIn = 0.01;

// Set by a task's constructor that found its duration zero (the task then
// lasts 0.01); cleared by every task constructor first. A chain builder
// tests it right after constructing: set, it deletes the task and goes on
// without it.
extern int gZeroLengthTask;

// Where a movement task puts its vehicle at a moment: the centre, the way
// the hull's nose points (reversing, it points back along the way), the
// speed and whether it drives backwards.
struct MovePose {
    Point2d at;
    float rotation = 0.0f;
    double speed = 0.0;
    bool reverse = false;
};

class CTask {
public:
    // Clears gZeroLengthTask.
    CTask();
    virtual ~CTask();
    CTask(const CTask&) = delete;
    CTask& operator=(const CTask&) = delete;

    // The owner's state at time t (position, heading, speed, posture).
    virtual void Apply(double t) = 0;
    // Visual detail at time t; tasks add it only closer than 100 to the
    // camera (cameraDistanceSq below 1e4).
    virtual void Animate(double t, double cameraDistanceSq) = 0;
    // Once, when the task first becomes current or is finished without
    // having been current.
    virtual void Begin() {}
    // Apply, then Animate with full detail.
    virtual void Update(double t);
    // Update at t, then the task ends at t; answers t.
    virtual double Finish(double t);
    // The heading of the movement; false when the task has none.
    virtual bool GetDirection(float* out) = 0;
    // Where the movement ends; false when the task has none.
    virtual bool GetTargetPoint(Point2d* out) = 0;

    // The speed a vehicle's move leaves it at (its constant speed, or the end
    // speed of a changing one); 0 for every other task.
    virtual double GetEndSpeed() const { return 0.0; }
    // A movement task's pose at t, from the pose it starts from (what it
    // leaves alone stays as given); its Apply sets the vehicle from this
    // same answer, so a plan checked pose by pose is the plan driven. False,
    // and the pose untouched, for a task that does not move its owner.
    virtual bool PoseAt(double t, MovePose& pose) const {
        (void)t;
        (void)pose;
        return false;
    }

    double mStartTime = 0.0;
    double mEndTime = 0.0;  // never before mStartTime for a queued task
    int32_t mType = kTaskUntyped;
    bool mNotStarted = true;  // Begin has not run yet

protected:
    // A duration of none becomes 0.01 and raises gZeroLengthTask; any other
    // is answered as it is.
    static double GuardDuration(double duration);
};

class CUnitTask : public CTask {
public:
    CUnitTask();
};

// A task of a vehicle, plane or boat (not owned).
class CVehicleTask : public CUnitTask {
public:
    explicit CVehicleTask(CSimpleUnit* vehicle);
    // The base Update; then a vehicle that stands, or has no order left,
    // stops moving (speed and movement state 0).
    void Update(double t) override;

    CSimpleUnit* mVehicle;
};

// A task of a soldier (not owned).
class CSoldierTask : public CUnitTask {
public:
    explicit CSoldierTask(CSoldier* soldier) : mSoldier(soldier) {}

    CSoldier* mSoldier;
};
