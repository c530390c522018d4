// The soldier's step (its tasks, turning to its target, idling), its
// behaviour step (food, rest, posture by danger and cover) and the
// operations that stop it.

#include <cmath>

#include "ailib/DoorCoverPoint.h"
#include "ailib/StrategicPoint.h"
#include "Engine/interface/GameManager.h"
#include "Engine/models/ModelsPool.h"
#include "Engine/units/Soldier.h"
#include "Engine/units/SoldierStates.h"
#include "Engine/units/Squad.h"
#include "Engine/units/UnitWorld.h"

namespace {

// How long the soldier waits before the next idle decision when it does
// not play an idle clip.
constexpr double kIdlePause = 3.0;
// The share of idle decisions that play a clip.
constexpr double kIdleChance = 0.2;
// Hunger takes hit points down to this and no further.
constexpr int32_t kHungerFloor = 25;
constexpr int32_t kSoundHungry = 23;
constexpr int32_t kSoundResume = 14;
// Under this a turn toward the target counts as done.
constexpr double kAimedAngle = 1e-5;

}  // namespace

CSquad* CSoldier::GetSquad() const {
    return mParent && mParent->CAIObject::mKind == kUnitSquad ? static_cast<CSquad*>(mParent) : nullptr;
}

// ---- the step

void CSoldier::Update(double t) {
    mFired = false;
    mCrewFireFlag.Update(t);
    CSimpleUnit::Update(t);
    // The unit it was sent after is gone: the chase ends.
    if (mAttackGoal && !mDying && mAttackGoal->IsGone()) EndAttackGoal(t);
    // A suspension ending takes up the orders, but never ends a death.
    if (mSuspendFlag.TakeElapsed() && !mDying) {
        mTasks.Clear();
        Run(t);
    }
    const CSquad* squad = GetSquad();
    if (!mDying && !(squad && squad->mPlacePending)) UpdateAttack(t);
    if (CTask* task = mTasks.Advance(t)) task->Apply(t);
    const AUnitWorld* world = GetUnitWorld();
    if (!(world && world->getIdleSwitch()) && mTasks.IsEmpty() && !mDying) IdleStep(t);
}

void CSoldier::UpdateAttack(double t) {
    if (!mAttackTarget) {
        if (!mAttackState.mSet) SetAttackState(false, t);
        return;
    }
    Point2d target;
    mAttackTarget->GetPosition(&target);
    if (!CanAttackAt(&target)) {
        AttackUnit(nullptr, false);
        return;
    }
    const CTarget* order = mOrders.GetCurrent();
    if (order && order->mType == kTgtEscape) {
        TakeStanding(t);
        AttackUnit(nullptr, false);
        return;
    }
    if (IsReadyState(mAnimState)) {
        const Point2d& here = CAIObject::mPosition;
        const double bearing = std::atan2(target.y - here.y, target.x - here.x);
        double d = NormalizeAngle(bearing - double(mRotation));
        if (d <= -ground::kPi) d += ground::kTwoPi;  // (-pi, pi]
        if (std::fabs(d) <= kAimedAngle) {
            if (mFireState) SetAttackState(true, t);
        } else {
            const AUnitWorld* world = GetUnitWorld();
            const double step = std::copysign(2.0 * (world ? world->getTimeStep() : 0.0), d);
            SetRotation(std::fabs(step) < std::fabs(d) ? float(double(mRotation) + step) : float(bearing));
        }
    }
    AttackStep(t);
}

void CSoldier::IdleStep(double t) {
    if (mNextActionTime > t) return;
    if (TracedRand() >= kIdleChance) {
        mNextActionTime = t + kIdlePause;
        mIdleVariant = -1;
        return;
    }
    mIdleVariant = int32_t(kIdleVariants * TracedRand());
    if (mAnimState == kAnimStayAlert || mAnimState == kAnimSorAlert || mAnimState == kAnimCrawlAlert) {
        mAnimStartTime = t;
        mNextActionTime = t + SoldierIdleFrames(mAnimState, mIdleVariant) / kAnimFps;
        return;
    }
    mIdleVariant = -1;
    mNextActionTime = t + kIdlePause;
}

// ---- the behaviour step

void CSoldier::Think(double t) {
    if (mDying) return;
    CSquad* squad = GetSquad();
    if (!squad) return;
    if (IsSquadLeader()) squad->UpdateSupply(t);
    ThinkFood();
    if (squad->mSupply.mFood == 0.0f) {
        if (mHitPoints > kHungerFloor) mHitPoints -= 1;
        squad->PlaySound(kSoundHungry);
    }
    ThinkAttackGoal(t);
    if (mOrders.IsEmpty() && mTasks.IsEmpty()) {
        if (!mAttackTarget && !mAttackGoal) {
            if (mDeferredOrders.IsEmpty() || IsHeld()) {
                PlanStop(mAnimState, t);
            } else {
                Resume(t);
                squad->PlaySound(kSoundResume);
            }
        } else {
            PlanStop(mAnimState, t);
        }
    }
    ThinkPosture(t);
}

void CSoldier::ThinkAttackGoal(double t) {
    if (!mAttackGoal || mAttackGoal->IsGone()) return;
    CUnit* victim = mAttackGoal->GetUnit();
    Point2d at;
    mAttackGoal->GetPosition(&at);
    if (InReach(at, victim)) {
        mGoalPatience.mSet = false;
        if (!victim) {
            // A point is fought from here for good: the goal is reached.
            DropAttackGoal();
            Stop(t);
            AttackPoint(at, false);
            return;
        }
        if (GetVictim() == victim) return;  // fighting it
        // Fought from here: the walk ends and the victim becomes the target.
        // The goal stays until the victim dies or keeps out of reach.
        Stop(t);
        AttackUnit(victim, false);
        if (GetVictim() != victim) EndAttackGoal(t);  // no foe to fight
        return;
    }
    if (!mOrders.IsEmpty()) return;  // on its way
    // Out of reach with its walk over, or hidden from where it fights (by
    // a wood, a house, a hill), for the goal's patience: given up.
    if (Waited(t)) EndAttackGoal(t);
}

bool CSoldier::InReach(const Point2d& at, CUnit* victim) {
    return Distance(CAIObject::mPosition, at) < GetAttackRange() &&
           (victim ? CanSeeUnit(victim) && IsVisibleFrom(victim) : CanSeePoint(&at) && IsVisibleFromPoint(&at));
}

bool CSoldier::Waited(double t) {
    if (!mGoalPatience.mSet) {
        mGoalPatience.mDuration = kGoalPatience;
        mGoalPatience.SetFlag(t);
        return false;
    }
    if (t < mGoalPatience.mUntil) return false;
    mGoalPatience.mSet = false;
    return true;
}

void CSoldier::EndAttackGoal(double t) {
    mGoalPatience.mSet = false;
    // The goal's victim, when it is the target, goes with the goal.
    if (const CUnit* victim = mAttackGoal ? mAttackGoal->GetUnit() : nullptr; victim && GetVictim() == victim)
        AttackUnit(nullptr, false);
    // The halt of the resume drops the goal with the walk toward it.
    if (mDeferredOrders.IsEmpty() || IsHeld()) DropAttackGoal();
    else Resume(t);
}

void CSoldier::ThinkFood() {
    CSquad* squad = GetSquad();
    float& food = squad->mSupply.mFood;
    const double use = mSoldierInfo ? mSoldierInfo->mFoodUse : 0.0;
    AUnitWorld* world = GetUnitWorld();
    CStrategicPointSet* points = world ? world->getPlayerPoints(mPlayer) : nullptr;
    CStrategicPoint* point = points ? points->FindFoodPointAt(CAIObject::mPosition) : nullptr;
    if (point) {
        const double capacity = squad->mSquadInfo ? squad->mSquadInfo->mFoodCapacity : 0.0;
        if (food < capacity) food = float(double(food) + point->TakeFood(capacity - double(food)));
        // What the soldier eats there comes out of the point too.
        point->TakeFood(use);
    } else {
        food = float(double(food) - use);
    }
    if (food < 0.0f) food = 0.0f;
}

void CSoldier::ThinkPosture(double t) {
    const CSquad* squad = GetSquad();
    const bool danger = squad->mDangerFlag.mSet && !mInvulnerable;
    // Danger lays the soldier down whatever it was told, and ends the order.
    if (danger) mOrderedPosture = kPostureNone;
    if (!mCover || IsBusy()) {
        if (mOrderedPosture != kPostureNone) TakeOrderedPosture(t);
        else if (!danger) TakeStanding(t);
        else TakeLying(t);
        return;
    }
    if (mOrderedPosture != kPostureNone) {
        TakeOrderedPosture(t);
    } else {
        switch (mCover->mState) {
        case 0: TakeLying(t); break;
        case 1: TakeKneeling(t); break;
        default: TakeStanding(t); break;
        }
    }
    if (!mCover->mDoor) return;
    const auto* door = static_cast<const CDoorCoverPoint*>(mCover);
    // The building lost the window: whoever stood in it goes with it.
    if (!door->mActive) {
        FinishDeath();
        return;
    }
    SetPosition3D(float(door->mPoint.x), float(door->mPoint.y), float(door->mHeight));
}

// ---- stopping

void CSoldier::Halt() {
    CSimpleUnit::Halt();
    ReleaseCover();
    if (mDying) return;
    ClearOrders();
    mTasks.ClearAfterLeading(kTaskChangeState);
}

void CSoldier::Stop(double t) {
    if (mDying) return;
    SetPursuit(nullptr, kPursuitDistance);
    mTasks.ClearAfterLeading(kTaskChangeState);
    ClearOrders();
    PlanStop(mTargetAnimState, t);
    ReleaseCover();
}

void CSoldier::Defer(double t) {
    CUnit::Defer(t);
    mHeld = true;
}

bool CSoldier::Resume(double t) {
    mHeld = false;
    return CUnit::Resume(t);
}

bool CSoldier::IsHeld() const {
    const CSquad* squad = GetSquad();
    return mHeld || (squad && squad->mHoldFlag.mSet);
}

void CSoldier::Suspend(double t, double duration) {
    // A dying soldier falls on.
    if (mDying) return;
    mTasks.Clear();
    CSimpleUnit::Suspend(t, duration);
}
