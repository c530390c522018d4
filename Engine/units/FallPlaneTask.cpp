/*
 * Drops a shot-down plane with constant acceleration, then lets it rock on the ground. The
 * constructor computes the time to impact and scales roll and pitch to complete their half turns
 * at that moment. Apply sets the altitude and Animate the attitude, each switching over at
 * mImpactTime. The task's end is given by the caller separately from the impact, and Update then
 * calls the plane's Explode.
 */
#include "Engine/units/FallPlaneTask.h"

#include <cmath>
#include <numbers>

#include "Engine/interface/GameManager.h"
#include "Engine/units/Plane.h"
#include "Engine/objects/Ground.h"

namespace {


}  // namespace

FallPlaneTask::Turns FallPlaneTask::Turns::Draw() {
    Turns turns;
    // For a draw below 1 the cast gives 0 to 8, hence 1 to 9 half turns. The three draws must keep
    // their order to reproduce the same fall from the same random sequence.
    turns.roll = int32_t(TracedRand() * 9.0) + 1;
    turns.pitch = int32_t(TracedRand() * 2.0);
    turns.back = TracedRand() > 0.5;
    return turns;
}

FallPlaneTask::FallPlaneTask(CPlane* plane, double start, double fromAltitude, double toAltitude, double accel,
                             double end)
    : FallPlaneTask(plane, start, fromAltitude, toAltitude, accel, end, Turns::Draw()) {}

FallPlaneTask::FallPlaneTask(CPlane* plane, double start, double fromAltitude, double toAltitude, double accel,
                             double end, const Turns& turns)
    : CVehicleTaskBase(plane), mFromAltitude(fromAltitude), mToAltitude(toAltitude), mPlane(plane) {
    // Giving the acceleration the sign of the height difference keeps the quotient under the root
    // from going negative. Falling from 200 to 0 at 4 gives -400 / -4 = 100, an impact after 10
    // seconds.
    mAccel = fromAltitude < toAltitude ? std::fabs(accel) : -std::fabs(accel);
    // Time to the impact from rest; none to cover, or no finite time to
    // cover it in (a plane killed standing), means the impact is now.
    double impact = std::sqrt((toAltitude - fromAltitude) * 2.0 / mAccel);
    if (!std::isfinite(impact) || !(impact > 0.0)) {
        impact = 0.0;
        mAccel = 0.0;
    }
    mStartTime = start;
    mImpactTime = start + impact;
    mEndTime = end;
    if (!(end > start + kZeroDuration)) gZeroLengthTask = 1;
    mRollTurns = turns.roll;
    mPitchTurns = turns.pitch;
    mRollBack = turns.back;
    if (impact > 0.0) {
        // The angle grows with the square of time, like the height fallen. Three half turns over
        // 10 seconds reach 0.75 pi after 5 seconds and 3 pi at the impact.
        mRollCoef = mRollTurns * std::numbers::pi / (impact * impact);
        mPitchCoef = mPitchTurns * std::numbers::pi / (impact * impact);
    }
    if (mRollBack) mRollCoef = -mRollCoef;
    plane->mDying = true;
}

void FallPlaneTask::Apply(double t) {
    CPlane& plane = *mPlane;
    if (t > mImpactTime || !(mImpactTime > mStartTime)) {
        const Point2d& p = plane.CAIObject::mPosition;
        // The ground is sampled at the plane's present position on each call, so the resting
        // height follows the terrain there rather than mToAltitude.
        plane.mAltitude = GroundHeightAt(float(p.x), float(p.y)) + CPlane::kRestAboveGround - plane.mBaseHeight;
        return;
    }
    const double tau = t - mStartTime;
    plane.mAltitude = mFromAltitude + mAccel * tau * tau / 2.0;
}

void FallPlaneTask::Animate(double t, double) {
    CPlane& plane = *mPlane;
    if (t < mImpactTime) {
        const double tau = t - mStartTime;
        plane.mPitch = mPitchCoef * tau * tau;
        plane.mRoll = mRollCoef * tau * tau;
        return;
    }
    const double s = t - mImpactTime;
    // Zero at the moment of impact, so the attitude does not jump, then a swing that dies away as
    // s grows.
    const double w = std::sin(s) / (s + 1.0);
    // The positive angle also serves a roll to the left: n * pi and -n * pi lie n full turns apart
    // and look the same.
    plane.mRoll = mRollTurns * std::numbers::pi + w;
    plane.mPitch = mPitchTurns * std::numbers::pi + w;
}

void FallPlaneTask::Update(double t) { mPlane->Explode(t); }
