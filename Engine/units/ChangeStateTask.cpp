/*
 * Plays one soldier animation over a set time while moving the soldier in a straight line between
 * two points, and can turn it into a melee. Begin settles the clip and may arm a blow, Apply moves
 * the soldier and resolves the blow once its time has passed, and Update leaves the soldier in the
 * clip's end state.
 */
#include "Engine/units/ChangeStateTask.h"

#include <cmath>

#include "Engine/interface/GameManager.h"
#include "Engine/units/Soldier.h"
#include "Engine/units/SoldierStates.h"

ChangeStateTask::ChangeStateTask(CSoldier* soldier, const Point2d& from, const Point2d& to, int32_t state, bool,
                                 double start)
    : CSoldierTask(soldier), mFrom(from), mTo(to), mAnimState(state) {
    mStartTime = start;
    mEndTime = start + SoldierAnimSeconds(state);
    mType = kTaskChangeState;
}

void ChangeStateTask::Apply(double t) {
    const double span = mEndTime - mStartTime;
    // A clip of no frames is at its end at once.
    const double f = span > 0.0 ? (t - mStartTime) / span : 1.0;
    // With a start at 10 and an end at 12, t = 10.5 gives f = 0.25, a quarter of the way.
    mSoldier->SetPosition(mFrom * (1.0 - f) + mTo * f);
    if (!mBlowPending || !mSoldier->mAttackTarget || !(t > mBlowTime)) return;
    CUnit* victim = mSoldier->GetVictim();
    if (victim && victim->CAIObject::mKind == kUnitSoldier) {
        const Point2d d = victim->mPosition - mTo;
        const float a = NormalizeAngle(float(std::atan2(d.y, d.x)) - mSoldier->mRotation);
        // A signed test: a victim anywhere to the right passes too.
        if (a < 0.5f && d.Length() < kBlowReach)
            static_cast<CSoldier*>(victim)->DieThrown(mSoldier->CAIObject::mPosition, t);
    }
    // One check spends the blow, hit or miss; without an attack target the early return leaves it
    // pending.
    mBlowPending = false;
}

void ChangeStateTask::Update(double t) {
    CSoldierTask::Update(t);
    mSoldier->mAnimState = SoldierTransitionEnd(mAnimState);
    mSoldier->mDeathPose = kPoseKneeling;
    mSoldier->mAnimStartTime = t;
}

void ChangeStateTask::Begin() {
    mSoldier->mAnimStartTime = mStartTime;
    // Read before a fight can replace mAnimState, so it names the end of the transition first
    // asked for.
    mSoldier->mTargetAnimState = SoldierTransitionEnd(mAnimState);
    CUnit* victim = mAnimState == kAnimWalkAlert_StayAlert ? mSoldier->GetVictim() : nullptr;
    if (victim && victim->CAIObject::mKind == kUnitSoldier && Distance(mTo, victim->mPosition) < kFightReach) {
        double delay = 0.0;
        if (static_cast<CSoldier*>(victim)->IsProne()) {
            mAnimState = kAnimFightDown1;
            delay = 26.0 / kAnimFps;
        } else if (TracedRand() < 0.5) {
            mAnimState = kAnimFightUp1;
            delay = 20.0 / kAnimFps;
        } else {
            mAnimState = kAnimFightUp2;
            delay = 24.0 / kAnimFps;
        }
        // The constructor's end time belongs to the replaced clip, so it is worked out again.
        mEndTime = mStartTime + SoldierAnimSeconds(mAnimState);
        mBlowTime = mStartTime + delay;
        mBlowPending = true;
    }
    mSoldier->mAnimState = mAnimState;
    mSoldier->mDeathPose = kPoseLying;
}
