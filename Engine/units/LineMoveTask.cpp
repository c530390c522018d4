/*
 * Moves a soldier along a straight segment at a constant rate and lets a walking shooter fire on
 * the way. The constructor turns length and speed into an end time, and Apply interpolates the
 * position between the two points. While the soldier is in one of the two ready-to-fire states,
 * Apply also switches between them and triggers the shots.
 */
#include "Engine/units/LineMoveTask.h"

#include <cmath>

#include "Engine/interface/GameManager.h"
#include "Engine/units/Soldier.h"
#include "Engine/units/SoldierStates.h"

LineMoveTask::LineMoveTask(CSoldier* soldier, const Point2d* from, const Point2d* to, int32_t animState,
                           bool wholeSteps, bool restartAnim, double start)
    : CSoldierTask(soldier), mFrom(*from), mTo(*to), mAnimState(animState) {
    // Keeps the length above zero; the stand-still segment then points along +x.
    if (std::fabs(mTo.x - mFrom.x) < 0.001 && std::fabs(mTo.y - mFrom.y) < 0.001) mTo = mFrom + Point2d{0.01, 0.0};
    mSpeed = SoldierWalkSpeed(animState);
    if (mSpeed < kZeroDuration) mSpeed = 1.0;
    const double length = Distance(mFrom, mTo);
    double duration = GuardDuration(length / mSpeed);
    if (wholeSteps) {
        // A walk of 3 seconds gives trunc(2.5 + 1) = 3 strides, or 3.6 seconds, and the speed is
        // lowered to match.
        const double steps = std::trunc(duration / kStride + 1.0);
        duration = steps * kStride;
        mSpeed = length / duration;
    }
    mStartTime = start;
    mEndTime = start + duration;
    if (restartAnim) soldier->mAnimStartTime = start;
    mType = kTaskLineMove;
}

void LineMoveTask::Apply(double t) {
    const double f = (t - mStartTime) / (mEndTime - mStartTime);
    mSoldier->SetPosition(mFrom * (1.0 - f) + mTo * f);
    CSoldier& s = *mSoldier;
    if (s.mAnimState == kAnimWalkNotShot || s.mAnimState == kAnimWalkShot) {
        if (t > mNextShotTime) {
            mNextShotTime = t + kShotPeriod;
            s.mAnimStartTime = t;
            // Without a target the test stops early and no random number is drawn.
            const bool fire = s.mAttackTarget && TracedRand() > 0.5;
            s.mAnimState = fire ? kAnimWalkShot : kAnimWalkNotShot;
            if (fire) s.FireAtTarget(t);
        }
        s.mTargetAnimState = s.mAnimState;
    }
    s.mDeathPose = kPoseKneeling;
}

bool LineMoveTask::GetDirection(float* out) {
    *out = float(std::atan2(mTo.y - mFrom.y, mTo.x - mFrom.x));
    return true;
}
