#pragma once
// The soldier's tasks of getting into and out of vehicles: climbing in
// (hidden aboard at the end), stepping out through a side door, and the
// parachute descent from an aircraft. The soldier's boarding orders queue
// them (SoldierBoarding.cpp); the squad's crew orders post those orders
// (SquadCrew.cpp).

#include "Engine/core/String.h"
#include "Engine/math/Ground2d.h"
#include "Engine/math/Vector.h"
#include "Engine/units/Task.h"

class CVehicle;

// Where a soldier aboard a vehicle is parked. It is out of the soldier tree
// meanwhile (CSoldier::SetInVehicle), so nothing that searches the tree
// (region queries, blasts, the drawing) finds it there.
inline constexpr Point2d kAboardPoint{10.0, 10.0};

// How far outside the hull the doors are.
inline constexpr double kDoorClearance = 0.4;
// A soldier gets in from no farther outside the hull than this; from
// farther it walks to a door first.
inline constexpr double kBoardingReach = 1.5;

// The two side doors of a vehicle: the middles of the long sides of its
// footprint grown by kDoorClearance (A on the left of its heading, B on the
// right).
void VehicleDoorPoints(const CVehicle& vehicle, Point2d& a, Point2d& b);

// Climbing in: plays the loading clip, then the soldier is aboard (hidden,
// parked at kAboardPoint) standing alert.
class SoldierLoadingTask : public CSoldierTask {
public:
    // A duration of none (or below it) puts the soldier aboard as the task
    // begins (after what is queued before it); the task then lasts 0.001 s.
    SoldierLoadingTask(CSoldier* soldier, double start, const String& crewPlace, double duration);

    void Apply(double) override {}
    void Animate(double, double) override {}
    // The clip starts; the crew place goes to the soldier's visual.
    void Begin() override;
    // Aboard.
    void Update(double t) override;
    bool GetDirection(float*) override { return false; }
    bool GetTargetPoint(Point2d*) override { return false; }

    String mCrewPlace;
    double mDuration = 0.0;
};

// Stepping out: the soldier is placed at a side door at once (the one it
// already stands at, else one drawn at random), facing away from the
// vehicle, and plays the unloading clip for 1.5 s.
class SoldierUnLoadingTask : public CSoldierTask {
public:
    static constexpr double kDuration = 1.5;

    SoldierUnLoadingTask(CSoldier* soldier, const CVehicle& transport, double start);
    ~SoldierUnLoadingTask() override;

    void Apply(double) override {}
    void Animate(double, double) override {}
    void Begin() override;
    // Out, walking alert.
    void Update(double t) override;
    bool GetDirection(float*) override { return false; }
    bool GetTargetPoint(Point2d*) override { return false; }
};

// The parachute descent: a straight fall from the aircraft to the landing
// point at the landing velocity, the soldier invulnerable meanwhile.
class SoldierParachuteTask : public CSoldierTask {
public:
    SoldierParachuteTask(CSoldier* soldier, double start, const Vector3& from, const Vector3& to);
    ~SoldierParachuteTask() override;

    void Apply(double t) override;
    void Animate(double, double) override {}
    // Landed: no longer invulnerable.
    void Update(double t) override;
    bool GetDirection(float* out) override {
        *out = 0.0f;
        return true;
    }
    bool GetTargetPoint(Point2d* out) override {
        *out = Point2d{mTo.x, mTo.y};
        return true;
    }

    Vector3 mFrom;
    Vector3 mTo;
};
