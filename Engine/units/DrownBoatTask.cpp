#include "Engine/units/DrownBoatTask.h"

#include <cmath>
#include <numbers>

#include "Engine/interface/GameManager.h"
#include "Engine/units/Boat.h"

namespace {


}  // namespace

DrownBoatTask::DrownBoatTask(CBoat* boat, double start, double fromDepth, double toDepth)
    : CVehicleTaskBase(boat), mFromDepth(fromDepth), mToDepth(toDepth) {
    mStartTime = start;
    mEndTime = start + std::fabs(toDepth - fromDepth) * kSecondsPerUnit;
    mPitchTarget = float((TracedRand() - 0.5) * 2.0 * std::numbers::pi_v<float>);
    mRollTarget = float((TracedRand() - 0.5) * 2.0 * std::numbers::pi_v<float>);
}

CBoat& DrownBoatTask::Boat() const { return static_cast<CBoat&>(Owner()); }

double DrownBoatTask::Progress(double t) const {
    const double length = mEndTime - mStartTime;
    // Equal depths: nothing to sink through, the end state holds at once.
    if (!(length > 0.0)) return 1.0;
    return (t - mStartTime) / length;
}

void DrownBoatTask::Apply(double t) {
    const double f = Progress(t);
    CBoat& boat = Boat();
    boat.mSinkDepth = mFromDepth * (1.0 - f) + mToDepth * f;
    boat.RefreshBounds();
}

void DrownBoatTask::Animate(double t, double) {
    const double f = Progress(t);
    CBoat& boat = Boat();
    boat.mSwayPitch = double(mPitchTarget) * f;
    boat.mSwayRoll = double(mRollTarget) * f;
}

void DrownBoatTask::Update(double t) {
    CVehicleTaskBase::Update(t);
    Boat().Explode(t);
}
