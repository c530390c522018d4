// What hits do to a vehicle: soldiers' bullets, gun shells, blasts and an
// aircraft's machine gun, resolved on the side of the footprint they meet
// against that side's armour; the damage states they may leave (tracks,
// engine, stun, turret, fuel fire), flooding, the loss of control of a
// damaged vehicle, and its death into a wreck.

#include <cfloat>
#include <cmath>
#include <memory>

#include "ailib/MarkerServices.h"
#include "ailib/aarmament.h"
#include "Engine/interface/GameManager.h"
#include "Engine/math/Random.h"
#include "Engine/models/ModelsPool.h"
#include "Engine/models/VehicleModel.h"
#include "Engine/units/SoldierStates.h"
#include "Engine/units/Squad.h"
#include "Engine/units/UnitWorld.h"
#include "Engine/units/Vehicle.h"
#include "Engine/units/VehicleHitSwayTask.h"
#include "Engine/units/VehicleTasks.h"
#include "Engine/units/Wreck.h"
#include "Engine/units/traffic/PlanCheck.h"

namespace {

// The footprint's sides as OrientedRect::FirstHit numbers them.
enum Side : int { kRear = 0, kLeft = 1, kFront = 2, kRight = 3 };

// Where the model shows a hit (its hit particle systems' places).
enum HitPlace : int32_t { kPlaceNone = -1, kPlaceTurret = 1, kPlaceHull = 2, kPlaceTrack = 3, kPlaceEngine = 4 };

enum DamageEffect : int32_t {
    kEffectLeftTrack = 0,
    kEffectRightTrack = 1,
    kEffectEngine = 2,
    kEffectStun = 3,
    kEffectTurret = 4,
    kEffectFuelFire = 5,
};

// The model instance's one-shot events of damage.
enum ModelEvent : int { kEventEngine = 0, kEventTurret = 1, kEventFuelFlame = 2 };

// The hit kind the model instance is told of.
constexpr int kHitPierce = 0;
// An unseen vehicle: no drawing pass saw it for more than this many frames.
constexpr uint32_t kUnseenFrames = 2;
// A dug-in vehicle takes a third of shells and blasts.
constexpr int32_t kDugInDivisor = 3;
constexpr float kHitSwayAmplitude = 1.0f;
constexpr float kBreakDownSway = 1.5f;
// The fuel fire burns 60 to 80 s before the vehicle blows up.
constexpr double kFireDelay = 60.0;
constexpr double kFireSpread = 20.0;
// A flooded vehicle blows up 1 to 4 s later.
constexpr double kFloodDelay = 1.0;
constexpr double kFloodSpread = 3.0;
// Everything but the fire, plus the flooding itself.
constexpr uint32_t kFloodedState =
    dmgLeftTrack | dmgRightTrack | dmgEngine | dmgStunned | dmgTurret | dmgFlooded;  // 95
// A blast this strong always breaks a track.
constexpr int32_t kTrackBreakingBlast = 35;
// Rolling out: the vehicle aims 20 ahead, on an arc of radius 3 to 7.
constexpr double kRollOutReach = 20.0;
constexpr double kRollOutRadius = 3.0;
constexpr double kRollOutRadiusSpread = 4.0;
constexpr double kRollOutStartRate = 5.0;
// A roll-out the check fails is cut short this many times at most, each
// time to this share of the way before its first failing pose; shorter
// than this it is none.
constexpr int kRollOutCuts = 6;
constexpr double kRollOutCutShare = 0.9;
constexpr double kRollOutShortest = 0.05;

int32_t ThirdWhenDugIn(int32_t damage, bool dugIn) { return dugIn ? damage / kDugInDivisor : damage; }

// 0 or 1, a track picked by one draw.
int32_t EitherTrack() { return TracedRand() < 0.5 ? kEffectLeftTrack : kEffectRightTrack; }

CUnit* UnitById(int32_t id) {
    AUnitWorld* world = GetUnitWorld();
    return world ? world->getUnit(id) : nullptr;
}

}  // namespace

// ---- shared steps

namespace {

// Marks an unseen vehicle as under fire on the player's map.
void MarkIfUnseen(const CVehicle& v) {
    const AUnitWorld* world = GetUnitWorld();
    if (world && uint32_t(world->getSeenFrame() - v.mSeenFrame) > kUnseenFrames)
        AddMapMarker(kMarkerUnitUnderFire, v.mID, false);
}

// An idle, aggressive vehicle in the open turns on who shot it.
void EngageShooter(CVehicle& v, int32_t shooterId) {
    if (v.IsBusy() || v.mAttackTarget || v.mDugIn || v.mAggressive != 1) return;
    if (CUnit* shooter = UnitById(shooterId)) v.OrderAttackUnit(shooter, false);
}

float SideArmour(const CVehicleInfo& info, int side) {
    switch (side) {
    case kRear: return info.mArmorRear;
    case kFront: return info.mArmorFront;
    default: return info.mArmorSide;
    }
}

}  // namespace

// ---- hits

void CVehicle::OnBulletHit(double t, const Point2d* from, double spread, int32_t shooterState,
                           CSoldierWeapon* weapon) {
    if (!from || !mpInfo) return;
    const Point2d source = *from;
    const double d = Distance(source, CAIObject::mPosition);
    OrientedRect footprint;
    GetFootprint(footprint);
    int side = -1;
    Point2d crossing;
    double angle = 0.0;
    const bool crossed = footprint.FirstHit(source, CAIObject::mPosition, side, crossing, angle) != 0;
    const double x = std::fabs(TracedRandom().Normal() * (spread / 300.0) * d / SoldierShooterAccuracy(shooterState));
    if (x >= 1.0) {
        Damage(0, t);
        return;
    }
    const double r = TracedRand();
    // The weapon's first value is what one bullet does.
    const double w = weapon ? weapon->mInterval : 0.0;
    int32_t damage = 0;
    int32_t place = kPlaceNone;
    int32_t effect = -1;
    if (crossed) {
        damage = SaturatingTrunc(w / double(SideArmour(*mpInfo, side)));
        if (damage > 0) {
            place = kPlaceHull;
            const bool flank = side == kLeft || side == kRight;
            // The flanks lose a track more often; the front never burns.
            if (r < (flank ? 0.15 : 0.1)) {
                place = kPlaceTrack;
                effect = flank ? (side == kLeft ? kEffectLeftTrack : kEffectRightTrack) : EitherTrack();
            } else if (r < 0.4) {
                place = kPlaceTurret;
            } else if (r < 0.55) {
                place = kPlaceEngine;
                if (side != kFront) effect = kEffectEngine;
            } else if (r < 0.65 && side != kFront) {
                place = kPlaceEngine;
                effect = kEffectFuelFire;
            }
        }
    }
    if (effect >= 0) ApplyDamageEffect(effect, nullptr, t);
    if (mpModelInstance) mpModelInstance->SetHitEvent(kHitPierce, place, source);
    Damage(damage, t);
}

void CVehicle::OnExplosiveShell(const Point2d* shooterPos, CShellInfo* shell, int32_t shooterId, double t,
                                Point2d aim) {
    if (mHitPoints == 0 || !shooterPos) return;
    const Point2d from = *shooterPos;
    EngageShooter(*this, shooterId);
    OrientedRect footprint;
    GetFootprint(footprint);
    int side = -1;
    Point2d crossing;
    double angle = 0.0;
    AUnitWorld* world = GetUnitWorld();
    if (!world) return;
    if (!footprint.FirstHit(from, aim, side, crossing, angle)) {
        world->addImpact(aim, shell, t);
        return;
    }
    // A shell grazing along a side does not go off.
    if (angle < kZeroDuration) return;
    world->addImpact(crossing, shell, t);
}

void CVehicle::OnPiercingShell(const Point2d* shooterPos, CPiercingShell* shell, int32_t shooterId, double t,
                               Point2d aim) {
    if (mHitPoints == 0 || !shooterPos || !mpInfo) return;
    // A copy: the shell's task may go with the vehicle's death below.
    const Point2d from = *shooterPos;
    MarkIfUnseen(*this);
    EngageShooter(*this, shooterId);
    const double d = Distance(from, CAIObject::mPosition);
    OrientedRect footprint;
    GetFootprint(footprint);
    int side = -1;
    Point2d crossing;
    double a = 0.0;
    AUnitWorld* world = GetUnitWorld();
    if (!footprint.FirstHit(from, aim, side, crossing, a)) {
        // A miss shows where the shell lands.
        if (world && shell) {
            if (CAIObject::mKind == kUnitPlane)
                world->spawnImpact(shell->mTemplate, shell->mWaterTemplate,
                                   Vector3(float(aim.x), float(aim.y), CQuadTreeItem::mPosition.z));
            else
                world->spawnImpactOnGround(shell->mTemplate, shell->mWaterTemplate, aim);
        }
        return;
    }
    if (a < kZeroDuration) return;
    // A slanting hit meets more armour: armour / sin a.
    const double armour = double(SideArmour(*mpInfo, side)) / std::sin(a);
    const int32_t damage = ThirdWhenDugIn(shell ? shell->GetDamage(d, armour) : 0, mDugIn);
    const double r = TracedRand();
    const double k = double(damage);
    int32_t place = kPlaceHull;
    // Every test compares the same draw; a later one may move the place.
    auto effect = [&](double scale, int32_t what, int32_t where) {
        if (!(k / scale > r)) return;
        ApplyDamageEffect(what, nullptr, t);
        place = where;
    };
    switch (side) {
    case kLeft:
    case kRight:
        if (k / 400.0 > r) ApplyDamageEffect(EitherTrack(), nullptr, t);
        effect(700.0, kEffectEngine, kPlaceEngine);
        effect(300.0, kEffectStun, kPlaceTurret);
        effect(500.0, kEffectTurret, kPlaceTurret);
        break;
    case kRear:
        if (k / 400.0 > r) ApplyDamageEffect(EitherTrack(), nullptr, t);
        effect(700.0, kEffectEngine, kPlaceEngine);
        effect(300.0, kEffectStun, kPlaceTurret);
        effect(1000.0, kEffectFuelFire, kPlaceEngine);
        effect(500.0, kEffectTurret, kPlaceTurret);
        break;
    default:
        effect(1000.0, kEffectStun, kPlaceTurret);
        effect(700.0, kEffectTurret, kPlaceTurret);
        break;
    }
    if (mpModelInstance) mpModelInstance->SetHitEvent(kHitPierce, place, from);
    Damage(damage, t);
    mSwayTasks.Append(std::make_unique<VehicleHitSwayTask>(this, &from, kHitSwayAmplitude, mHitPoints == 0, t));
    if (CUnit* shooter = UnitById(shooterId)) {
        CUnitSkills* skills = shooter->GetSkillsForGain();
        if (skills && skills->GainShot(damage)) shooter->ApplySkillLevels();
    }
}

void CVehicle::OnExplosion(double t, const CPendingImpact& impact) {
    if (mHitPoints == 0 || !mpInfo) return;
    MarkIfUnseen(*this);
    const int32_t damage =
        ThirdWhenDugIn(SaturatingTrunc(impact.DamageAt(CAIObject::mPosition, double(mpInfo->mArmorFront))), mDugIn);
    Damage(damage, t);
    auto sway = std::make_unique<VehicleHitSwayTask>(this, &impact.mPoint, kHitSwayAmplitude, mHitPoints == 0, t);
    // The damage states follow the sway's end.
    t = sway->mEndTime;
    mSwayTasks.Append(std::move(sway));
    const double k = double(damage);
    if (damage > kTrackBreakingBlast || TracedRand() < k / 100.0) ApplyDamageEffect(EitherTrack(), nullptr, t);
    if (TracedRand() < k / 500.0) ApplyDamageEffect(kEffectEngine, nullptr, t);
    if (TracedRand() < k / 100.0) ApplyDamageEffect(kEffectStun, nullptr, t);
    if (TracedRand() < k / 1000.0) ApplyDamageEffect(kEffectFuelFire, nullptr, t);
    if (TracedRand() < k / 500.0) ApplyDamageEffect(kEffectTurret, nullptr, t);
}

void CVehicle::DamageByPower(double t, double power) {
    double x = mpInfo ? power / double(mpInfo->mArmorSide) : 0.0;
    // At least one point, also when the armour makes no number of it.
    if (!(x >= 1.0)) x = 1.1;
    Damage(SaturatingTrunc(x), t);
}

// ---- damage states

void CVehicle::ApplyDamageEffect(int32_t effect, const Point2d*, double t) {
    CModelInstance* model = mpModelInstance.get();
    switch (effect) {
    case kEffectLeftTrack:
        mDamageFlags |= dmgLeftTrack;
        BreakDown(t, false);
        break;
    case kEffectRightTrack:
        mDamageFlags |= dmgRightTrack;
        BreakDown(t, false);
        break;
    case kEffectEngine:
        if (model) model->SetEventFlag(kEventEngine);
        mDamageFlags |= dmgEngine;
        BreakDown(t, false);
        break;
    case kEffectStun:
        mDamageFlags |= dmgStunned;
        BreakDown(t, false);
        break;
    case kEffectTurret:
        if (model) model->SetEventFlag(kEventTurret);
        if (CAIObject::mKind != kUnitTruck) mDamageFlags |= dmgTurret;
        break;
    case kEffectFuelFire:
        if (model) model->SetEventFlag(kEventFuelFlame);
        // A second fire does not put the blast off.
        if (!(mDamageFlags & dmgBurning)) {
            mExplodeTime = t + kFireDelay + kFireSpread * TracedRand();
            mDamageFlags |= dmgBurning;
        }
        break;
    default: break;
    }
}

void CVehicle::Flood(double t) {
    mDamageFlags = kFloodedState;
    mExplodeTime = t + kFloodDelay + kFloodSpread * TracedRand();
    if (mpModelInstance) mpModelInstance->SetEventFlag(kEventEngine);
    BreakDown(t, false);
}

void CVehicle::BreakTrack(double t) { ApplyDamageEffect(kEffectLeftTrack, nullptr, t); }

void CVehicle::BreakDown(double t, bool noSway) {
    const CTask* current = mMoveTasks.mCurrent;
    const int32_t type = current ? current->mType : kTaskUntyped;
    const bool driving = type == kTaskVehicleAccelMove || type == kTaskVehicleMove || type == kTaskVehicleArcMove ||
                         type == kTaskVehicleRotate;
    if (!current || (type == kTaskVehicleRotate && mSpeed > kZeroDuration)) {
        ClearTasks();
        ClearOrders();
        mSpeed = 0.0;
        mMoveState = 0;
        return;
    }
    // Digging in, towing: the work goes on.
    if (!driving) return;
    // Out of control: the vehicle rolls on to somewhere 20 ahead, veering
    // to the side of a broken track.
    ClearTasks();
    ClearOrders();
    AddEmpty();
    double a = 0.0;
    if (mDamageFlags & dmgRightTrack)
        a = -TracedRand();
    else if (mDamageFlags & dmgLeftTrack)
        a = TracedRand();
    else
        a = 2.0 * TracedRand() - 1.0;
    const double heading = double(mRotation) + a;
    const Point2d goal = CAIObject::mPosition + Point2d{std::cos(heading), std::sin(heading)} * kRollOutReach;
    const double radius = kRollOutRadiusSpread * TracedRand() + kRollOutRadius;
    Arc2d arc;
    if (!ComputeTurnArc(CAIObject::mPosition, goal, mRotation, radius, arc)) {
        mSpeed = 0.0;
        mMoveState = 0;
        return;
    }
    const double rateFrom = mSpeed > 1.0 ? mSpeed / arc.radius : 0.0;
    const double rateTo = mSpeed > 1.0 ? 0.0 : kRollOutStartRate / arc.radius;
    // Out of control, it still never rolls into an area or onto a standing
    // hull: the arc is cut short before the first pose the check fails, and
    // where nothing of it passes the vehicle stops where it is.
    bool rolls = false;
    for (int cut = 0; cut < kRollOutCuts && std::fabs(arc.sweep) * arc.radius > kRollOutShortest; ++cut) {
        double left = mTrackLeft, right = mTrackRight;
        traffic::TaskChain chain;
        chain.moves.push_back(MakeArcTask(arc, left, right, t, rateFrom, rateTo));
        if (gZeroLengthTask) break;
        const double end = chain.moves.front()->mEndTime;
        traffic::Verdict why;
        if (QueueChecked(chain, nullptr, &why)) {
            t = end;
            rolls = true;
            break;
        }
        // The share of the sweep turned when the failing pose came, less a
        // pose's travel.
        const double at = std::atan2(why.at.y - arc.centreY, why.at.x - arc.centreX);
        const double turned = std::fabs(NormalizeAngle(at - arc.startAngle));
        const double keep = turned - traffic::kPoseTravel / arc.radius;
        arc.sweep =
            keep > 0.0 ? std::copysign(std::min(keep, std::fabs(arc.sweep)) * kRollOutCutShare, arc.sweep) : 0.0;
    }
    if (!rolls) {
        StopMotion();
        return;
    }
    if (noSway) return;
    auto first = std::make_unique<VehicleSwayTask>(this, kBreakDownSway, t - 0.5);
    const double second = first->mEndTime;
    mSwayTasks.Append(std::move(first));
    mSwayTasks.Append(std::make_unique<VehicleSwayTask>(this, kBreakDownSway, second));
}

// ---- death

void CVehicle::Die(double) {
    mMoveState = 0;
    mSpeed = 0.0;
    mDying = true;
    Explode(UnitWorldTime());
}

void CVehicle::Explode(double) {
    // Once: a second call (a killing hit's sway that still ends) finds the
    // wreck made and the occupants told.
    if (mDead) return;
    mDead = true;
    // Kept, not deleted: a shell or sway task of this vehicle may be the
    // caller.
    mMoveTasks.TakeAll(mRetiredTasks);
    mSwayTasks.TakeAll(mRetiredTasks);
    mIncomingShells.TakeAll(mRetiredTasks);
    ClearOrders();
    mExplodeTime = DBL_MAX;
    LeaveWorld();
    AUnitWorld* world = GetUnitWorld();
    const double now = UnitWorldTime();
    AVehicleModel* model = mpModelInstance ? mpModelInstance->getAModel() : nullptr;
    if (world && model && model->mDeathShell) world->addImpact(CAIObject::mPosition, model->mDeathShell.get(), now);
    if (world) {
        OrientedRect footprint;
        GetFootprint(footprint);
        // The wreck owns the death model from here, also when it has no slot.
        if (CWreck* wreck = world->addWreck(footprint, mTurretYaw, mpDeadModelInstance.release())) {
            wreck->mCreationTime = now;
            if (wreck->mModel) wreck->mModel->StartParticleSystems();
        }
    }
    for (int32_t id : {mPassengersId, mCrewId})
        if (auto* squad = dynamic_cast<CSquad*>(UnitById(id))) squad->OnVehicleDestroyed();
}
