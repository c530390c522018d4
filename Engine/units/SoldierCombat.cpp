// How a soldier fights: choosing between aiming, firing and throwing,
// shots and grenades, bullets and blasts that reach it, attack orders,
// its ranges and how well it spots.

#include <cmath>
#include <memory>

#include "ailib/CoverPoint.h"
#include "ailib/MarkerServices.h"
#include "ailib/aarmament.h"
#include "Engine/interface/GameManager.h"
#include "Engine/math/Random.h"
#include "Engine/math/Vector.h"
#include "Engine/models/ModelsPool.h"
#include "Engine/models/SoldierModel.h"
#include "Engine/units/Soldier.h"
#include "Engine/units/SoldierOptions.h"
#include "Engine/units/SoldierStates.h"
#include "Engine/units/Squad.h"
#include "Engine/units/UnitWorld.h"
#include "Engine/objects/Ground.h"

namespace {

// The skill values a soldier shares with its squad.
constexpr int kSkillDispersion = 0;
constexpr int kSkillViewDistance = 2;
constexpr int kSkillAimPause = 5;

constexpr double kFireCone = 0.5235987755982988;     // 30 degrees either side
constexpr double kWalkingCone = 0.2617993877991494;  // 15 degrees either side
// Closer than this a soldier always shoots rather than throws.
constexpr double kAlwaysShoot = 13.0;
constexpr double kThrowChance = 0.3;
// Shells of a soldier's weapon fly this fast.
constexpr double kShellSpeed = 120.0;
// Grenades fly a second per this many metres times the dispersion.
constexpr double kThrowMetres = 20.0;
// An unseen soldier: no drawing pass saw it for more than this many frames.
constexpr int32_t kUnseenFrames = 2;

constexpr int32_t kSoundShot = 18;
constexpr int32_t kSoundHit = 17;

// The grenade of a type that has none of its own.
CShellInfo* DefaultGrenade() {
    static CShellInfo grenade(String(), String(), u"Grenade", true, 10.0, 12.0);
    return &grenade;
}

// What one bullet of the weapon does (its first value).
double BulletDamage(const CSoldierWeapon& weapon) { return weapon.mInterval; }

double SkillValue(const CSoldier& s, int index) { return s.mSkillValues ? double(s.mSkillValues[index]) : 0.0; }

// Cover protection: the cover's value, or the squad's factor without a
// cover. A cover worth nothing counts as none (it would protect by 0 and
// make every blast infinite).
double CoverValue(const CSoldier& s, bool& inCover) {
    inCover = s.mCover && s.mCover->mValue > 0.0f;
    if (inCover) return s.mCover->mValue;
    CSquad* squad = s.GetSquad();
    return squad ? squad->GetCoverFactor() : 1.0;
}

void RaiseDanger(CSoldier& s, double t) {
    CSquad* squad = s.GetSquad();
    if (!squad) return;
    squad->mDangerFlag.mDuration = InfantryDangerQuantTime();
    squad->mDangerFlag.SetFlag(t, "mDangerFlag", __LINE__, s.mID);
    squad->PlaySound(kSoundHit);
}

void MarkIfUnseen(const CSoldier& s) {
    const AUnitWorld* world = GetUnitWorld();
    if (world && world->getSeenFrame() - s.mSeenFrame > kUnseenFrames)
        AddMapMarker(kMarkerUnitUnderFire, s.mID, false);
}

void RaiseAttackState(CSoldier& s, double t) {
    s.mAttackState.mDuration = InfantryAttackQuantTime();
    s.mAttackState.SetFlag(t, "mAttackState", __LINE__, s.mID);
}

}  // namespace

// ---- the attack step

void CSoldier::AttackStep(double t) {
    if (mNextActionTime > t) return;
    int32_t aim = -1;
    if (mAnimState >= kAnimStayNotShot && mAnimState <= kAnimStayGrenade) aim = kAnimStayNotShot;
    else if (mAnimState >= kAnimSorNotShot && mAnimState <= kAnimSorGrenade) aim = kAnimSorNotShot;
    else if (mAnimState >= kAnimCrawlNotShot && mAnimState <= kAnimCrawlGrenade) aim = kAnimCrawlNotShot;
    if (aim < 0) return;
    const int32_t fire = aim + 1, grenade = aim + 2;
    mNextActionTime = t + SoldierAnimSeconds(mAnimState);
    mAnimStartTime = t;
    const CSquad* squad = GetSquad();
    double d = 0.0;
    Point2d target;
    if (!mAttackTarget || !mFireState || (squad && !(squad->mSupply.mAmmo > 0.0f))) {
        mAnimState = aim;
    } else {
        mAttackTarget->GetPosition(&target);
        if (std::fabs(GetBearingToPoint(&target)) <= kFireCone) mAnimState = TracedRand() <= 0.5 ? aim : fire;
        else mAnimState = aim;
        d = Distance(CAIObject::mPosition, target);
    }
    if (mAnimState == fire) {
        const double grenadeRange = mSoldierInfo ? mSoldierInfo->mGrenadeRange : 0.0;
        if (d >= grenadeRange) {
            FireAtTarget(t);
        } else if (mAttackTarget->IsPoint()) {
            ThrowGrenade(t);
            mAnimState = grenade;
        } else if (TracedRand() > kThrowChance || d < kAlwaysShoot) {
            FireAtTarget(t);
        } else {
            ThrowGrenade(t);
            mAnimState = grenade;
        }
    } else {
        mNextActionTime += TracedRand() / 4.0 + SkillValue(*this, kSkillAimPause);
    }
    mTargetAnimState = mAnimState;
}

void CSoldier::FireAtTarget(double t) {
    if (mDying || !mAttackTarget || !mWeapon) return;
    RaiseAttackState(*this, t);
    CSquad* squad = GetSquad();
    const double dispersion = SkillValue(*this, kSkillDispersion);
    if (!mWeapon->mShot) {
        CUnit* victim = GetVictim();
        if (!victim) {
            AttackUnit(nullptr, false);
            return;
        }
        const Point2d from = CAIObject::mPosition;
        victim->OnBulletHit(t, &from, dispersion, mAnimState, mWeapon.get());
        mFired = true;
        if (squad) squad->PlaySound(kSoundShot);
        return;
    }
    AUnitWorld* world = GetUnitWorld();
    if (!world) return;
    Point2d aim;
    mAttackTarget->GetPosition(&aim);
    const Point2d& here = CAIObject::mPosition;
    const double r = Distance(here, aim);
    world->applyDispersion(aim, dispersion, r);
    const double impact = t + r / kShellSpeed;
    world->addImpact(aim, mWeapon->mShot.get(), impact);
    if (squad && mSoldierInfo) squad->UseAmmo(mSoldierInfo->mAmmoPerShot);
    if (mModel) {
        const Vector3 from(float(here.x), float(here.y), GroundHeightAt(float(here.x), float(here.y)));
        const Vector3 to(float(aim.x), float(aim.y), GroundHeightAt(float(aim.x), float(aim.y)));
        mModel->FireTracer(from, to, impact);
    }
}

void CSoldier::ThrowGrenade(double t) {
    CShellInfo* grenade = mGrenade ? mGrenade.get() : DefaultGrenade();
    if (mDying || !mAttackTarget) return;
    Point2d aim;
    mAttackTarget->GetPosition(&aim);
    const double s = Distance(CAIObject::mPosition, aim) / kThrowMetres * SkillValue(*this, kSkillDispersion);
    aim.y += 2.0 * s * TracedNormRand();
    aim.x += 2.0 * s * TracedNormRand();
    if (AUnitWorld* world = GetUnitWorld()) world->addImpact(aim, grenade, t + s);
    CSquad* squad = GetSquad();
    if (squad && mSoldierInfo) squad->UseAmmo(mSoldierInfo->mAmmoPerShot);
    RaiseAttackState(*this, t);
}

bool CSoldier::CanAttackAt(const Point2d* point) {
    if (mOrders.IsEmpty()) return true;
    if (!point || (!IsWalkingAlertState(mAnimState) && !IsWalkingAlertState(mTargetAnimState))) return false;
    return std::fabs(double(GetBearingToPoint(point))) <= kWalkingCone;
}

// ---- what reaches the soldier

void CSoldier::OnBulletHit(double t, const Point2d* from, double spread, int32_t shooterState,
                           CSoldierWeapon* weapon) {
    if (mDying || !from) return;
    MarkIfUnseen(*this);
    bool inCover = false;
    const double protection = CoverValue(*this, inCover);
    const double x = spread / 300.0 * protection * Distance(*from, CAIObject::mPosition) /
                     SoldierShooterAccuracy(shooterState);
    if (!(std::fabs(TracedRandom().Normal()) * x < 1.0)) return;
    Damage(weapon ? SaturatingTrunc(BulletDamage(*weapon)) : 0, t);
    RaiseDanger(*this, t);
}

void CSoldier::OnExplosion(double t, const CPendingImpact& impact) {
    if (mDying || mInvulnerable || !impact.mShell) return;
    MarkIfUnseen(*this);
    bool inCover = false;
    double protection = CoverValue(*this, inCover);
    if (inCover) protection *= SoldierBlastProtection(mAnimState);
    const double distance = Distance(impact.mPoint, CAIObject::mPosition);
    const int64_t left = int64_t(mHitPoints) - impact.mShell->GetDamage(distance, protection);
    if (left >= 1 && left <= kFullHitPoints) {
        mHitPoints = int32_t(left);
        if (distance < impact.mShell->mMaxDist) RaiseDanger(*this, t);
        return;
    }
    mHitPoints = 0;
    DieByExplosion(impact, t);
}

// ---- attack orders

void CSoldier::AttackPoint(const Point2d& point, bool flag) {
    if (!mWeapon) return;
    if (Distance(CAIObject::mPosition, point) < SkillValue(*this, kSkillViewDistance))
        CSimpleUnit::AttackPoint(point, flag);
}

void CSoldier::OrderAttackPoint(const Point2d& point) {
    if (!FinitePoint(point)) return;
    Halt();
    mAttackGoal = std::make_unique<CPlaceRef>();
    mAttackGoal->SetPoint(point);
    mGoalPatience.mSet = false;
    AddPath(point, 1, 0.0);
    Run(UnitWorldTime());
}

void CSoldier::OrderAttackUnit(CUnit* victim, bool flag) {
    if (!victim) return;
    const double now = UnitWorldTime();
    // The attack parks the orders (no hold: they come back once it is over).
    if (!flag && mDeferredOrders.IsEmpty()) CUnit::Defer(now);
    else if (flag) mDeferredOrders.Clear();
    if (InReach(victim->mPosition, victim)) {
        Stop(now);
        AttackUnit(victim, false);
        // Fought from here, as a goal reached: given up should it keep out
        // of range or sight.
        DropAttackGoal();
        if (GetVictim() == victim) {
            mAttackGoal = std::make_unique<CPlaceRef>();
            mAttackGoal->SetUnit(victim);
            mGoalPatience.mSet = false;
        }
        return;
    }
    Halt();
    mAttackGoal = std::make_unique<CPlaceRef>();
    mAttackGoal->SetUnit(victim);
    mGoalPatience.mSet = false;
    AddPath(victim->mPosition, 1, 0.0);
    Run(now);
}

// ---- ranges and spotting

double CSoldier::GetViewRange() {
    if (mSide == kSideNeutral) return 0.0;
    const double k = HumanIllumFactor();
    const AUnitWorld* world = GetUnitWorld();
    const double light = world ? world->getIllumination() : 1.0;
    return SkillValue(*this, kSkillViewDistance) * (k + (1.0 - k) * light);
}

uint32_t CSoldier::GetSpotScore(double distance) {
    const double range = GetViewRange();
    // A soldier that sees nothing (a neutral one) spots nothing.
    if (!(range > 0.0)) return 0;
    const double score = HumanDiscoverFactor() * (1.0 - 0.9 * distance / range) + 0.5;
    // Beyond the view range the score would turn negative.
    return score > 0.0 ? uint32_t(score) : 0u;
}
