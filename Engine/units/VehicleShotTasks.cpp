/*
 * Carries out the two results of a gun shot. A VehicleShotTask holds copies of the shot's
 * positions and, when applied, passes the gun's shell to the target vehicle's hit handler. A
 * HullRockTask writes its vehicle's sway and recoil fields from the time since its start alone, so
 * it keeps no state between steps.
 */
#include "Engine/units/VehicleShotTasks.h"

#include <cmath>
#include <numbers>

#include "ailib/aarmament.h"
#include "Engine/units/Vehicle.h"

namespace {

// Closer than this in the camera's squared distance, the hull rocks.
constexpr double kDetailDistanceSq = 1e4;

}  // namespace

VehicleShotTask::VehicleShotTask(CVehicle* target, const Point2d* shooterPos, CGunArmament* gun, bool explosive,
                                 int32_t shooterId, double time, Point2d aimPoint)
    : CVehicleTaskBase(target), mGun(gun), mShooterPos(*shooterPos), mAimPoint(aimPoint), mShooterId(shooterId),
      mExplosive(explosive) {
    mType = kTaskUntyped;
    mStartTime = mEndTime = time;
}

void VehicleShotTask::Apply(double t) {
    if (mDelivered || !mGun) return;
    mDelivered = true;
    // The hit may end the vehicle and clear the queue holding this task:
    // nothing of the task is touched after it.
    CVehicle& target = Owner();
    if (mExplosive) {
        if (CShellInfo* shell = mGun->mExplosive.get())
            target.OnExplosiveShell(&mShooterPos, shell, mShooterId, t, mAimPoint);
    } else if (CPiercingShell* shell = mGun->mPiercing.get()) {
        target.OnPiercingShell(&mShooterPos, shell, mShooterId, t, mAimPoint);
    }
}

HullRockTask::HullRockTask(CVehicle* vehicle, float strength, double start)
    : CVehicleTaskBase(vehicle), mStrength(strength) {
    mType = kTaskHullRock;
    mStartTime = start;
    mEndTime = start + kDuration;
}

void HullRockTask::Animate(double t, double cameraDistanceSq) {
    if (!(cameraDistanceSq < kDetailDistanceSq)) return;
    CVehicle& v = Owner();
    const double tau = t - mStartTime;
    const double s = DampedSwing(tau);
    // The swing is split by the turret's yaw: at 0 it is all pitch, at pi / 2 all roll.
    v.mSwayPitch = s * std::cos(double(v.mTurretYaw)) * double(mStrength);
    v.mSwayRoll = s * std::sin(double(v.mTurretYaw)) * double(mStrength);
    // Half a sine wave: 0 at the start, 1 after 0.5 s, and 0 from one second on.
    v.mRecoil = tau < 1.0 ? float(std::sin(std::numbers::pi * tau)) : 0.0f;
}
