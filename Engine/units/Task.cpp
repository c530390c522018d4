/*
 * Gives tasks their shared defaults: applying a moment, ending early, and replacing a near-zero
 * duration while raising gZeroLengthTask for the code that built the task.
 */
#include "Engine/units/Task.h"

#include "Engine/units/SimpleUnit.h"

int gZeroLengthTask = 0;

CTask::CTask() { gZeroLengthTask = 0; }

CTask::~CTask() = default;

void CTask::Update(double t) {
    Apply(t);
    Animate(t, 0.0);
}

double CTask::Finish(double t) {
    Update(t);
    mEndTime = t;
    return t;
}

double CTask::GuardDuration(double duration) {
    if (duration >= kZeroDuration) return duration;
    gZeroLengthTask = 1;
    return kZeroLengthStandIn;
}

CUnitTask::CUnitTask() { mType = kTaskUntyped; }

CVehicleTask::CVehicleTask(CSimpleUnit* vehicle) : mVehicle(vehicle) {}

void CVehicleTask::Update(double t) {
    CUnitTask::Update(t);
    // Checked after the move is applied, so the speed tested belongs to t.
    if (mVehicle->GetSpeed() < kZeroDuration || !mVehicle->IsBusy()) mVehicle->StopMotion();
}
