// How a vehicle aims and fires: gun elevation, turret and hull toward the
// attack target, the main gun's shot with its spread and reload, the shell
// that flies as a task of a target vehicle, the machine gun's aim, the
// fire-at-will switch, the field of fire, and the choice of a victim among
// enemies that attack it or that it spots. Only ordered targets are fired
// on; targets the vehicle chose itself (mAutoTarget) are aimed at.

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>

#include "ailib/MarkerServices.h"
#include "ailib/aarmament.h"
#include "Engine/core/Options.h"
#include "Engine/models/ModelsPool.h"
#include "Engine/scene/WaterLevel.h"
#include "Engine/units/Target.h"
#include "Engine/units/UnitSkills.h"
#include "Engine/units/UnitWorld.h"
#include "Engine/units/Vehicle.h"
#include "Engine/units/VehicleShotTasks.h"
#include "Engine/units/traffic/GiveWay.h"
#include "Engine/objects/Ground.h"

namespace {

constexpr double kPi = std::numbers::pi;
// How close the main gun and the machine gun must bear to fire.
constexpr float kGunTolerance = 0.07853982f;     // pi / 40
constexpr float kMGunTolerance = 0.10471976f;    // pi / 30
// Within this the turret, not the hull, finishes the aim.
constexpr double kHullTurnThreshold = kPi / 16;
constexpr double kElevationRate = kPi / 10;
// The gun aims this far above the ground under the target.
constexpr double kAimHeight = 2.0;
// How long a shot keeps the vehicle easy to spot.
constexpr double kAttackStateDuration = 10.0;
constexpr int32_t kAttackStateTrace = 41;
// Units above this height are in the air (a parachute, a flying plane).
constexpr double kAirborneAltitude = 8.0;
// A unit that no drawing pass saw for more than this many frames is unseen.
constexpr uint32_t kUnseenFrames = 2;
constexpr float kRockStrength = 1.0f;
// The skill value that holds the reload time, in seconds.
constexpr int kReloadValue = 5;

constexpr int32_t kSoundSpotted = 15;
constexpr int32_t kSoundShot = 18;

// The options of the AI group, or their defaults without the group.
struct CombatOptions {
    double attackPen = 5.0, hurtPen = 5.0, shellSpeed = 400.0, howitzerK = 100.0, dykeLimits = 0.3925;
    CombatOptions() {
        if (const AIOptions* o = AIOptions::Instance()) {
            attackPen = o->VehicleAttackPen.Value();
            hurtPen = o->VehicleHurtPen.Value();
            shellSpeed = o->ArmamentShellSpeed.Value();
            howitzerK = o->HowitzerKoeff.Value();
            dykeLimits = o->VehicleDykeLimits.Value();
        }
    }
};

double Bearing(const Point2d& from, const Point2d& to) { return std::atan2(to.y - from.y, to.x - from.x); }

double Sign(double x) { return x < 0.0 ? -1.0 : 1.0; }

double TimeStep() {
    const AUnitWorld* world = GetUnitWorld();
    return world ? world->getTimeStep() : 0.0;
}

// The extra elevation of a gun firing in high arcs at distance d.
double HowitzerLift(double d, double k) {
    if (d < k) return kPi / 20;
    if (d > 2.0 * k) return kPi / 2;
    return d * (1.2566370614359172 / k) - 0.9424777960769379;
}

// A unit in the air: a moving vehicle (a flying plane) or a soldier under
// a parachute, higher than 8 above the ground.
bool IsAirborne(CUnit* u) {
    auto* body = dynamic_cast<CSimpleUnit*>(u);
    if (!body) return false;
    bool flying = false;
    if (const auto* v = dynamic_cast<const CVehicle*>(u)) flying = v->mMoveState != 0;
    else if (u->mKind == kUnitSoldier) flying = body->IsInvulnerable();
    return flying && body->GetAltitude() > kAirborneAltitude;
}

// Through the markers' seam, for a vehicle no drawing pass saw lately.
void MarkSpottedIfUnseen(const CVehicle& v) {
    const AUnitWorld* world = GetUnitWorld();
    if (world && uint32_t(world->getSeenFrame()) - uint32_t(v.mSeenFrame) > kUnseenFrames)
        AddMapMarker(kMarkerEnemySpotted, v.mID, false);
}

}  // namespace

// ---- the main gun

void CVehicle::FireGun(double t) {
    if (mAutoTarget || !mFireState || mTransportMode || mReloadTime > t || !mAttackTarget || !mpGun) return;
    if (mSupply.mAmmo <= 0.0f) {
        AttackUnit(nullptr, false);
        return;
    }
    const CombatOptions options;
    const Point2d at = CAIObject::mPosition;
    Point2d aim{0.0, 0.0};
    double spread = (mSkillValues ? double(mSkillValues[kSkillShot]) : 0.0) * (mSpeed / options.attackPen + 1.0);
    CUnit* victim = GetVictim();
    if (victim && (victim->mTypeFlag & kTypeVehicle)) {
        auto* body = dynamic_cast<CSimpleUnit*>(victim);
        spread *= (body ? body->GetSpeed() : 0.0) / options.hurtPen + 1.0;
        victim->FireShell(t, &at, spread, mpGun, &aim, this);
        PlaySound(kSoundShot, false);
    } else {
        mAttackTarget->GetPosition(&aim);
        const double d = Distance(at, aim);
        if (mpInfo && d < double(mpInfo->mMinRange)) return;
        if (AUnitWorld* world = GetUnitWorld()) world->addFlight(aim, mpGun->mExplosive.get(), t, d, spread);
        PlaySound(kSoundShot, false);
    }
    auto rock = std::make_unique<HullRockTask>(this, kRockStrength, t);
    if (!gZeroLengthTask) mSwayTasks.Append(std::move(rock));
    mAttackState.mDuration = kAttackStateDuration;
    mAttackState.SetFlag(t, "mAttackState", kAttackStateTrace, mID);
    mReloadTime = t + (mSkillValues ? double(mSkillValues[kReloadValue]) : 0.0);
    mGunFired = true;
    if (victim && victim->mKind == kUnitPlane) {
        float p[3];
        mAttackTarget->GetPosition3(p);
        mGunShotPoint = Vector3(p[0], p[1], p[2]);
    } else {
        const float x = float(aim.x), y = float(aim.y);
        mGunShotPoint = Vector3(x, y, GroundHeightAt(x, y));
    }
    UseAmmo();
    PlayCrewFireAnimations(t);
}

void CVehicle::FireShell(double t, const Point2d* shooterPos, double spread, CGunArmament* gun, Point2d* outAim,
                         CUnit* shooter) {
    if (!shooterPos || !shooter) return;
    const CombatOptions options;
    const double d = Distance(*shooterPos, CAIObject::mPosition);
    const double flight = d / options.shellSpeed;
    // Lead the target along the way it travels.
    const double h = traffic::TravelHeading(*this);
    Point2d aim = CAIObject::mPosition + Point2d{std::cos(h), std::sin(h)} * (mSpeed * flight);
    if (AUnitWorld* world = GetUnitWorld()) world->applyDispersion(aim, spread, d);
    if (outAim) *outAim = aim;
    const auto* from = dynamic_cast<const CVehicle*>(shooter);
    const bool explosive = from && from->mLightTarget;
    mIncomingShells.Insert(
        std::make_unique<VehicleShotTask>(this, shooterPos, gun, explosive, shooter->mID, t + flight, aim));
}

// ---- the machine gun

bool CVehicle::AimMachineGun(double t) {
    CUnit* victim = GetVictim();
    if (!victim) return false;
    mMGunFiring = false;
    if (victim->mKind != kUnitSquad && victim->mKind != kUnitSoldier) return false;
    const Point2d p = victim->mPosition;
    if (!Aim(mpInfo && mpInfo->mMGunOnTurret, kMGunTolerance, t)) return false;
    const float x = float(p.x), y = float(p.y);
    mMGunShotPoint = Vector3(x, y, std::max(GroundHeightAt(x, y), GetWaterLevel()));
    return true;
}

void CVehicle::StartMachineGun(double) {
    if (!mAutoTarget && mFireState && !mTransportMode) mMGunFiring = true;
}

// ---- aiming

bool CVehicle::AimTurret(double t) { return Aim(true, kGunTolerance, t); }

bool CVehicle::Aim(bool useTurret, float tolerance, double t) {
    const CTarget* order = mOrders.GetCurrent();
    if ((order && order->mType == kTgtDyking) || !mAttackTarget || !mpInfo) return false;
    float target3[3];
    mAttackTarget->GetPosition3(target3);
    Point2d target;
    mAttackTarget->GetPosition(&target);
    const Point2d at = CAIObject::mPosition;
    const double d = Distance(at, target);
    if (d < double(mpInfo->mMinRange) && !GetVictim()) return false;
    const double dt = TimeStep();

    double elevation =
        std::atan2(double(target3[2]) - double(CQuadTreeItem::mPosition.z) - kAimHeight, d) - double(mGroundPitch);
    if (mpInfo->mIndirectFire) elevation += HowitzerLift(d, CombatOptions().howitzerK);
    const double lift = double(NormalizeAngle(float(elevation - double(mGunPitch))));
    const double liftLimit = dt * kElevationRate;
    if (std::fabs(lift) > liftLimit) mGunPitch = float(double(mGunPitch) + Sign(lift) * liftLimit);
    else mGunPitch = float(elevation);

    const double bearing = Bearing(at, target);
    if (!IsTurretLocked() && useTurret) {
        // Relative to the hull, the short way round (a limit clamps it).
        const double b = NormalizeAngle(bearing - double(mRotation));
        const double w = NormalizeAngle(b - double(mTurretYaw));
        const double step = double(mpInfo->mTurretTurnRate) * dt;
        if (std::fabs(w) > step) {
            TurnTurret(Sign(w) * step);
        } else {
            SetTurretYaw(b);
            // Beyond the limit the turret stops short: the hull must turn.
            if (double(mTurretYaw) == double(float(b))) return true;
        }
    }
    const double y = useTurret ? double(mTurretYaw) : 0.0;
    const double w2 = NormalizeAngle(bearing - double(mRotation) - y);
    if (IsMovementBlocked() || !mMoveTasks.IsEmpty()) return false;
    if (std::fabs(w2) < double(tolerance)) return true;
    // A small rest is the turret's to finish, unless it takes no part or
    // stands at its limit on that side: then the hull turns, or the aim
    // would never come.
    const double limit = double(mpInfo->mTurretArc);
    const bool turretAtLimit = limit > kZeroDuration && std::fabs(y) >= double(float(limit)) && w2 * y > 0.0;
    if (useTurret && !IsTurretLocked() && !turretAtLimit && std::fabs(w2) <= kHullTurnThreshold) return false;
    AddRotateToPnt(target, float(-y));
    Run(t);
    return false;
}

void CVehicle::SetTurretYaw(double angle) {
    const double limit = mpInfo ? double(mpInfo->mTurretArc) : 0.0;
    if (limit > kZeroDuration) angle = std::clamp(angle, -limit, limit);
    mTurretYaw = float(angle);
}

// ---- fire at will, field of fire

void CVehicle::SetFireState(bool on) {
    mFireState = on;
    if (!on && mAttackTarget && !GetVictim()) AttackUnit(nullptr, false);
}

bool CVehicle::CanAttackAt(const Point2d* point) {
    if (!point) return false;
    const double limit = mpInfo ? double(mpInfo->mTurretArc) : 0.0;
    if (limit <= kZeroDuration) return true;
    const double b = Bearing(CAIObject::mPosition, *point);
    if (mSpeed > kZeroDuration) {
        const double off = NormalizeAngle(b - double(mRotation));
        return -limit < off && off < limit;
    }
    if (!mDugIn) return true;
    return std::fabs(NormalizeAngle(b - double(mDugInHeading))) < limit + CombatOptions().dykeLimits;
}

// ---- enemies reported to the vehicle

void CVehicle::OnAttackedBy(double, CUnit* attacker) {
    auto* body = dynamic_cast<CSimpleUnit*>(attacker);
    if (!body || !body->TryObserve(this, Distance(CAIObject::mPosition, attacker->mPosition))) return;
    if (!mAutoTarget || IsAirborne(attacker)) return;
    PlaySound(kSoundSpotted, false);
    MarkSpottedIfUnseen(*this);
    if (!mAttackTarget) AttackUnit(attacker, true);
}

void CVehicle::OnEnemySpotted(double, CUnit* enemy) {
    auto* body = dynamic_cast<CSimpleUnit*>(enemy);
    if (!body || !body->TryObserve(this, Distance(CAIObject::mPosition, enemy->mPosition))) return;
    if (enemy->mKind == kUnitPlane && !(mpInfo && mpInfo->mAntiAircraft)) return;
    if (!mAutoTarget) return;
    PlaySound(kSoundSpotted, false);
    MarkSpottedIfUnseen(*this);
    if (!CanAttackAt(&enemy->mPosition)) return;
    if (!mAttackTarget) {
        AttackUnit(enemy, true);
        return;
    }
    // A gun is better spent on a vehicle than on a soldier; never the other way.
    const CUnit* victim = GetVictim();
    if (victim && mpGun && victim->mKind == kUnitSoldier && (enemy->mTypeFlag & kTypeVehicle))
        AttackUnit(enemy, true);
}
