#pragma once
// The hull's rocking after a shot, hit or blast from a source point: a
// damped swing split into pitch and roll by the source's bearing. A killing
// hit's sway carries the destroy mark and blows the vehicle up when it ends
// (never a plane's).

#include "Engine/units/VehicleTasks.h"

class VehicleHitSwayTask : public CVehicleTaskBase {
public:
    // How long a sway that destroys its vehicle lasts.
    static constexpr double kDestroyDuration = 0.03;

    VehicleHitSwayTask(CVehicle* vehicle, const Point2d* source, float amplitude, bool destroy, double start);

    void Apply(double) override {}
    void Animate(double t, double cameraDistanceSq) override;
    // The base update, then the blast when the sway destroys.
    void Update(double t) override;
    bool GetDirection(float*) override { return false; }
    bool GetTargetPoint(Point2d*) override { return false; }

    float mAmplitude = 0.0f;
    // The source's direction from the vehicle, relative to its heading.
    float mBearing = 0.0f;
    bool mDestroy = false;
};
