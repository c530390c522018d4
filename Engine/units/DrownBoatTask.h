#pragma once
// A destroyed boat going down: its sink depth moves from one depth to the
// other at one unit in 3 seconds while the hull tilts from level toward two
// random angles; at the end the boat becomes a wreck. Equal depths give a
// task without length that shows its end state at once.

#include <memory>

#include "Engine/units/VehicleTasks.h"

class CBoat;
class CSaveBuffer;

class DrownBoatTask : public CVehicleTaskBase {
public:
    // Seconds the hull takes to sink one unit.
    static constexpr double kSecondsPerUnit = 3.0;

    DrownBoatTask(CBoat* boat, double start, double fromDepth, double toDepth);

    // What a sinking boat's record keeps of it: start time, from and to
    // depth (float64), pitch and roll reached at the end (float32).
    bool Save(CSaveBuffer& buffer) const;
    // The sinking as saved, for the boat (nothing drawn); null for a short
    // record or one no sinking could have written.
    static std::unique_ptr<DrownBoatTask> Load(CSaveBuffer& buffer, CBoat* boat);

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
    // Start, depths and the hull's end angles given.
    DrownBoatTask(CBoat* boat, double start, double fromDepth, double toDepth, float pitchTarget, float rollTarget);
    CBoat& Boat() const;
};
