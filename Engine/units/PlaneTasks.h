#pragma once
// The tasks that give a plane its height and attitude beside the ground
// track: altitude changes on an S-curve (accelerate for the first half,
// brake for the second), a climb or dive that pitches the nose, the
// strafing dive that fires at the ground ahead, the half loop that turns a
// plane round, the banked turn along an arc and the engine start before a
// takeoff. The altitude tasks run on the plane's flight queue; the turn and
// the engine start run on its movement queue.

#include "Engine/units/VehicleTasks.h"

class CPlane;

class PlaneAltitudeTask : public CVehicleTaskBase {
public:
    // The duration follows from the acceleration (its sign follows the
    // direction of the change).
    PlaneAltitudeTask(CPlane* plane, float accel, double start, double fromAltitude, double toAltitude);
    // The acceleration follows from the duration.
    PlaneAltitudeTask(CPlane* plane, double start, double end, double fromAltitude, double toAltitude);

    // How long a change from one altitude to another lasts at that
    // acceleration; 0 when it cannot be made (no acceleration).
    static double GetDuration(double fromAltitude, double toAltitude, double accel);

    void Apply(double t) override;
    void Animate(double, double) override {}
    // The S-curve's altitude at t (within the task's times).
    double AltitudeAt(double t) const;
    // Ends exactly at the target altitude.
    void Update(double t) override;
    bool GetDirection(float*) override { return false; }
    bool GetTargetPoint(Point2d*) override { return false; }

    double mFromAltitude = 0.0;
    double mToAltitude = 0.0;
    float mAccel = 0.0f;

protected:
    CPlane& Plane() const { return *mPlane; }
    // The S-curve: the plane's altitude at t.
    void ApplyAltitude(double t);
    CPlane* mPlane;
};

// An altitude change with the nose following it: the pitch rises to
// mMaxPitch at mid-manoeuvre and is level at both ends.
class PlaneClimbTask : public PlaneAltitudeTask {
public:
    PlaneClimbTask(CPlane* plane, float accel, double start, double fromAltitude, double toAltitude,
                   double distance);
    PlaneClimbTask(CPlane* plane, double start, double end, double fromAltitude, double toAltitude, double distance);

    void Animate(double t, double cameraDistanceSq) override;
    void Update(double t) override;

    double mMaxPitch = 0.0;  // positive when descending
};

// A dive that fires the gun at the ground ahead between the middle of the
// dive and five sixths of it, evenly spaced shots, one per update at most.
// Each shot is a tracer and a shell landing 2 s later, and costs the plane
// one shot of ammunition (the pass is given what the stock pays for).
class PlaneStrafeTask : public PlaneClimbTask {
public:
    // No gun, or a pass without pitch (nothing ahead to aim at), fires nothing.
    PlaneStrafeTask(CPlane* plane, int32_t shots, double start, double end, double fromAltitude, double toAltitude,
                    double distance);

    void Apply(double t) override;

    int32_t mShots = 0;
    double mShotInterval = 0.0;
    double mNextShot = 0.0;
    double mFireFrom = 0.0;
    double mFireTo = 0.0;
};

// A half loop with a half roll: the plane comes out the other way round.
class PlaneTurnAroundTask : public PlaneAltitudeTask {
public:
    PlaneTurnAroundTask(CPlane* plane, float accel, double start, double fromAltitude, double toAltitude);

    void Animate(double t, double cameraDistanceSq) override;
    // Level again, heading reversed; the altitude stays where the curve left it.
    void Update(double t) override;
};

// A turn along an arc, banking into it: the bank peaks at mid-turn.
class PlaneTurnTask : public VehicleArcMoveTask {
public:
    PlaneTurnTask(CPlane* plane, const Arc2d* arc, double* trackLeft, double* trackRight, double start,
                  double rateFrom, double rateTo);

    void Animate(double t, double cameraDistanceSq) override;

private:
    CPlane* mPlane;
};

// The engine start before a takeoff: the propeller spins up and the engine
// runs 1.5 s in; the task lasts 8 s.
class PlaneEngineStartTask : public CVehicleTaskBase {
public:
    static constexpr double kDuration = 8.0;
    static constexpr double kEngineOnAfter = 1.5;

    PlaneEngineStartTask(CPlane* plane, double start);

    void Apply(double) override {}
    void Animate(double t, double cameraDistanceSq) override;
    bool GetDirection(float*) override { return false; }
    bool GetTargetPoint(Point2d*) override { return false; }

private:
    CPlane* mPlane;
};
