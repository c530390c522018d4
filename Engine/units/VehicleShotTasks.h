#pragma once
// What a gun shot leaves as tasks: the shell flying toward its target
// vehicle (a task of the target, in its incoming-shell queue, due at the
// moment it arrives) and the rocking of the firing vehicle's hull.

#include "Engine/units/VehicleTasks.h"

class CGunArmament;

// A shell in flight toward the owning vehicle. It starts and ends at its
// arrival and hands itself to the vehicle once: as an explosive shell when
// fired at a light target, else as a piercing one (a gun without that shell
// does nothing on arrival).
class VehicleShotTask : public CVehicleTaskBase {
public:
    VehicleShotTask(CVehicle* target, const Point2d* shooterPos, CGunArmament* gun, bool explosive,
                    int32_t shooterId, double time, Point2d aimPoint);

    // The hit; later calls do nothing (a shell arriving exactly on a step
    // is current for that step and finished by the next one).
    void Apply(double t) override;
    void Animate(double, double) override {}
    bool GetDirection(float*) override { return false; }
    bool GetTargetPoint(Point2d*) override { return false; }

    CGunArmament* mGun;  // the shooter's, not owned
    Point2d mShooterPos;
    Point2d mAimPoint;
    int32_t mShooterId;
    bool mExplosive;

private:
    bool mDelivered = false;
};

// The hull rocking along the turret's direction after the main gun fires,
// with a one-second recoil pulse; 3 pi / 4 seconds long, level at its end.
class HullRockTask : public CVehicleTaskBase {
public:
    static constexpr double kDuration = 2.356194490192345;  // 3 pi / 4

    HullRockTask(CVehicle* vehicle, float strength, double start);

    void Apply(double) override {}
    void Animate(double t, double cameraDistanceSq) override;
    // Apply and full detail, without a vehicle task's speed reset.
    void Update(double t) override { CTask::Update(t); }
    bool GetDirection(float*) override { return false; }
    bool GetTargetPoint(Point2d*) override { return false; }

    float mStrength;
};
