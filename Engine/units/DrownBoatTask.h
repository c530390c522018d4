#pragma once
// A destroyed boat going down: its sink depth moves from one depth to the
// other at one unit in 3 seconds while the hull tilts from level toward two
// random angles; at the end the boat becomes a wreck. Equal depths give a
// task without length that shows its end state at once.

#include "Engine/units/VehicleTasks.h"

class CBoat;

class DrownBoatTask : public CVehicleTaskBase {
public:
    // Seconds the hull takes to sink one unit.
    static constexpr double kSecondsPerUnit = 3.0;

    DrownBoatTask(CBoat* boat, double start, double fromDepth, double toDepth);

    void Apply(double t) override;
    void Animate(double t, double cameraDistanceSq) override;
    // The base update, then the boat's Explode.
    void Update(double t) override;
    bool GetDirection(float*) override { return false; }
    bool GetTargetPoint(Point2d*) override { return false; }

    // 0 at the start, 1 at the end; 1 throughout a task without length.
    double Progress(double t) const;

    float mPitchTarget = 0.0f;
    float mRollTarget = 0.0f;
    double mFromDepth = 0.0;
    double mToDepth = 0.0;

private:
    CBoat& Boat() const;
};
