#include "Engine/units/VehicleHitSwayTask.h"

#include <cmath>

#include "Engine/units/Vehicle.h"

namespace {

// Closer than this in the camera's squared distance, the sway is shown.
constexpr double kDetailDistanceSq = 1e4;

}  // namespace

VehicleHitSwayTask::VehicleHitSwayTask(CVehicle* vehicle, const Point2d* source, float amplitude, bool destroy,
                                       double start)
    : CVehicleTaskBase(vehicle), mAmplitude(amplitude) {
    mType = kTaskVehicleSway;
    const Point2d& at = vehicle->CAIObject::mPosition;
    mBearing = float(std::atan2(source->y - at.y, source->x - at.x) - double(vehicle->mRotation));
    // A plane falls and a boat sinks by its own death task; their sway only
    // looks like a hit.
    mDestroy = destroy && vehicle->CAIObject::mKind != kUnitPlane && vehicle->CAIObject::mKind != kUnitBoat;
    mStartTime = start;
    mEndTime = start + (destroy ? kDestroyDuration : VehicleSwayTask::kDuration);
}

void VehicleHitSwayTask::Animate(double t, double cameraDistanceSq) {
    if (cameraDistanceSq >= kDetailDistanceSq) return;
    const double k = DampedSwing(t - mStartTime) * double(mAmplitude);
    CVehicle& v = Owner();
    v.mSwayPitch = k * std::cos(double(mBearing));
    v.mSwayRoll = k * std::sin(double(mBearing));
}

void VehicleHitSwayTask::Update(double t) {
    CVehicleTaskBase::Update(t);
    if (mDestroy) Owner().Explode(t);
}
