/*
 * Sinks a boat by straight interpolation over time. The depths fix the length of the task,
 * Progress turns a time into a fraction of it, and Apply and Animate use that fraction for depth
 * and tilt respectively. Update ends the task by calling the boat's Explode. A loaded task takes
 * its two tilt angles from the record instead of drawing them.
 */
#include "Engine/units/DrownBoatTask.h"

#include <cmath>
#include <numbers>

#include "Engine/core/SaveBuffer.h"
#include "Engine/interface/GameManager.h"
#include "Engine/units/Boat.h"

namespace {


}  // namespace

DrownBoatTask::DrownBoatTask(CBoat* boat, double start, double fromDepth, double toDepth)
    : CVehicleTaskBase(boat), mFromDepth(fromDepth), mToDepth(toDepth) {
    mStartTime = start;
    // The absolute difference keeps the length positive whichever depth is greater: going from 0
    // to 4, or from 4 to 0, takes 12 seconds.
    mEndTime = start + std::fabs(toDepth - fromDepth) * kSecondsPerUnit;
    // Maps the draw to an angle between -pi and pi; 0.75 gives pi / 2. Pitch is drawn before roll,
    // and swapping the two would change which draw each receives.
    mPitchTarget = float((TracedRand() - 0.5) * 2.0 * std::numbers::pi_v<float>);
    mRollTarget = float((TracedRand() - 0.5) * 2.0 * std::numbers::pi_v<float>);
}

DrownBoatTask::DrownBoatTask(CBoat* boat, double start, double fromDepth, double toDepth, float pitchTarget,
                             float rollTarget)
    : CVehicleTaskBase(boat), mPitchTarget(pitchTarget), mRollTarget(rollTarget), mFromDepth(fromDepth),
      mToDepth(toDepth) {
    mStartTime = start;
    // The end time is not in the record, so it is worked out again here and must follow the same
    // formula as in the drawing constructor.
    mEndTime = start + std::fabs(toDepth - fromDepth) * kSecondsPerUnit;
}

bool DrownBoatTask::Save(CSaveBuffer& b) const {
    return b.Write8(mStartTime) && b.Write8(mFromDepth) && b.Write8(mToDepth) && b.Write4(mPitchTarget) &&
           b.Write4(mRollTarget);
}

std::unique_ptr<DrownBoatTask> DrownBoatTask::Load(CSaveBuffer& b, CBoat* boat) {
    double start = 0.0, from = 0.0, to = 0.0;
    float pitch = 0.0f, roll = 0.0f;
    if (!b.Read8(start) || !b.Read8(from) || !b.Read8(to) || !b.Read4(pitch) || !b.Read4(roll)) return nullptr;
    constexpr float kPi = std::numbers::pi_v<float>;
    // Written as a negated <= so that a NaN angle, which fails every comparison, is rejected too.
    if (!std::isfinite(start) || !std::isfinite(from) || !std::isfinite(to) || !(std::fabs(pitch) <= kPi) ||
        !(std::fabs(roll) <= kPi))
        return nullptr;
    return std::unique_ptr<DrownBoatTask>(new DrownBoatTask(boat, start, from, to, pitch, roll));
}

CBoat& DrownBoatTask::Boat() const { return static_cast<CBoat&>(Owner()); }

double DrownBoatTask::Progress(double t) const {
    const double length = mEndTime - mStartTime;
    // Equal depths: nothing to sink through, the end state holds at once.
    if (!(length > 0.0)) return 1.0;
    // Not clamped: a time past the end gives more than 1. From 10 to 22, t = 16 gives 0.5.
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
