#pragma once
// A shot-down plane falling: constant acceleration from its altitude to the
// impact altitude while it rolls and pitches a random number of half turns;
// then it lies 2 above the ground and wobbles until the task ends, when it
// becomes a wreck. A fall with no height to cover or no time to cover it
// in strikes the ground at once (no roll, no pitch), never with NaN.

#include <cstdint>

#include "Engine/units/VehicleTasks.h"

class CPlane;

class FallPlaneTask : public CVehicleTaskBase {
public:
    // The half turns the plane rolls (1..9, to the left when back) and
    // pitches (0 or 1) through down to the impact.
    struct Turns {
        int32_t roll = 1;
        int32_t pitch = 0;
        bool back = false;

        // Three traced draws: roll, pitch, direction of the roll.
        static Turns Draw();
        bool Valid() const { return roll >= 1 && roll <= 9 && (pitch == 0 || pitch == 1); }
    };

    // The sign of accel is not used: the fall always accelerates toward the
    // impact altitude. A task ending within 1e-7 of its start is zero-length.
    FallPlaneTask(CPlane* plane, double start, double fromAltitude, double toAltitude, double accel, double end);
    // The same with the turns drawn already.
    FallPlaneTask(CPlane* plane, double start, double fromAltitude, double toAltitude, double accel, double end,
                  const Turns& turns);

    // The altitude: falling until the impact, then 2 above the ground.
    void Apply(double t) override;
    // Roll and pitch growing to their half turns, then the wobble.
    void Animate(double t, double cameraDistanceSq) override;
    // The plane becomes a wreck; no final Apply.
    void Update(double t) override;
    bool GetDirection(float*) override { return false; }
    bool GetTargetPoint(Point2d*) override { return false; }

    double mRollCoef = 0.0;
    double mPitchCoef = 0.0;
    double mImpactTime = 0.0;
    int32_t mRollTurns = 0;
    int32_t mPitchTurns = 0;
    bool mRollBack = false;
    double mFromAltitude = 0.0;
    double mToAltitude = 0.0;
    double mAccel = 0.0;

private:
    CPlane* mPlane;
};
