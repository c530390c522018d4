// How a vehicle carries out its movement orders, stops, halts and waits,
// its attack entries, its per-frame step (the task queues, the end of a
// wait, the rocket salvo, the gun and the turret's return) and the repair
// by a soldier.

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <memory>
#include <numbers>

#include "ailib/aarmament.h"
#include "Engine/core/Options.h"
#include "Engine/interface/GameManager.h"
#include "Engine/math/Polygon.h"
#include "Engine/models/ModelsPool.h"
#include "Engine/scene/WaterLevel.h"
#include "Engine/units/PlaceRef.h"
#include "Engine/units/Squad.h"
#include "Engine/units/Target.h"
#include "Engine/units/UnitSkills.h"
#include "Engine/units/UnitWorld.h"
#include "Engine/units/Vehicle.h"
#include "Engine/units/VehicleTasks.h"
#include "Engine/units/traffic/GiveWay.h"
#include "Engine/units/traffic/MakeWay.h"
#include "Engine/units/traffic/NarrowTraffic.h"
#include "Engine/units/traffic/PlanCheck.h"
#include "Engine/objects/Ground.h"

namespace {

constexpr double kPi = std::numbers::pi;
// Standing, targets nearer than this behind the vehicle are reversed to.
constexpr double kReverseReach = 45.0;
// A salvo is fired only this close to the target's bearing (6 degrees).
constexpr double kSalvoAim = 0.10471975511965977;
// A stun wears off at this rate per second (20 s on average).
constexpr double kStunWearOff = 0.05;
// The trace number of the wait's start.
constexpr int32_t kSuspendTrace = 1425;
// A vehicle backing off holds its orders this long after it stands; one
// that backed off to make way for another, longer.
constexpr double kBackOffHold = 0.5;
constexpr double kMakeWayHold = 2.0;
// A drive ended further than this from its goal ended short (nearer, the
// hull stands on it).
constexpr double kShortOfGoal = 1.0;
// A drive order that keeps ending short is planned again this often, then
// given up.
constexpr int32_t kShortEndReplans = 4;
constexpr float kStopSway = -1.5f;
constexpr int32_t kRepairedSound = 20;
// Gained by the repairer for mending a damage state.
constexpr int32_t kDamageRepairGain = 5;

double RocketSpeed() {
    const AIOptions* options = AIOptions::Instance();
    return options ? options->ArmamentRocketSpeed.Value() : 150.0;
}

Point2d Along(double heading, double length) { return Point2d{std::cos(heading), std::sin(heading)} * length; }

// The repairer gains points of its repair skill and takes up a new level.
void GainRepair(CUnit* repairer, int32_t points) {
    CUnitSkills* skills = repairer ? repairer->GetSkillsForGain() : nullptr;
    if (skills && skills->GainRepair(points)) repairer->ApplySkillLevels();
}

// The drive order a ground vehicle or boat carries out, whose progress its
// clock watches (through the waits and detours that serve it); null for
// any other order, or none.
const CTarget* DriveOrder(const CVehicle& v) {
    if (v.CAIObject::mKind == kUnitPlane) return nullptr;
    const CTarget* order = traffic::NamedOrder(v);
    if (!order) return nullptr;
    switch (order->mType) {
    case kTgtPath:
    case kTgtDefPath:
    case kTgtPathToLine:
    case kTgtMoveToVictim: return order;
    default: return nullptr;
    }
}

}  // namespace

// ---- movement orders

bool CVehicle::OnPath(double t, const Point2d& point, double speed) {
    if (OccupantsBusy() || IsMovementBlocked() ||
        (mDamageFlags & (dmgEngine | dmgStunned)))
        return false;
    const Point2d d = point - CAIObject::mPosition;
    const double length = d.Length();
    const bool moving = mSpeed > kZeroDuration;
    // Near enough to stand; one still braking for the point plans its stop
    // onto it.
    if (length < 0.5 && !moving) return false;
    if (moving && !mSuspendFlag.mArmed) {
        const double h = traffic::TravelHeading(*this);
        if ((d.x * std::cos(h) + d.y * std::sin(h)) / length < 0.0) {
            // Behind the way it goes: brake, and take the order up again.
            Suspend(t, 1.0);
            return false;
        }
    }
    if (!moving) {
        bool reverse = false;
        if (length < kReverseReach && !mTransportMode)
            reverse = std::fabs(NormalizeAngle(double(mRotation) - std::atan2(d.y, d.x))) > kPi / 2;
        mReverse = reverse;
    } else if (mReverse && length > kReverseReach && !mSuspendFlag.mArmed) {
        Suspend(t, 1.0);
        return false;
    }
    Point2d goal = point;
    if (!EndNearCoveredGoal(point, goal)) return false;
    const double end = PlanMoveTo(goal, t, speed);
    if (mDamageFlags & (dmgLeftTrack | dmgRightTrack)) {
        BreakDown(t);
        mDugIn = false;
        return true;
    }
    if (std::fabs(t - end) < kZeroDuration) return false;
    mDugIn = false;
    return true;
}

bool CVehicle::EndNearCoveredGoal(const Point2d& point, Point2d& goal) {
    goal = point;
    if (!traffic::GoalMayBeCovered(*this, point)) return true;
    const Point2d from = GetPlannedPosition();
    CPolygon route;
    PlanRoute(Segment2d{from, point}, route);
    if (route.GetCount() < 2) return true;
    const Point2d last = route.GetPoint(route.GetCount() - 2);
    const CVehicle* cover = traffic::GoalCoveredBy(*this, point, std::atan2(point.y - last.y, point.x - last.x));
    if (!cover) return true;
    // A goal a vehicle standing with no order of its own covers is never
    // reached: the drive ends as near it as the hull keeps clear, and the
    // order there, said in AI.log. Nowhere near enough, or there already:
    // the order ends now.
    Point2d near;
    if (traffic::NearestClearEnd(*this, route, near) && Distance(near, from) > kShortOfGoal) {
        goal = near;
        return true;
    }
    traffic::LogGiveUp(*this, traffic::NamedOrder(*this),
                       String(Format(u"its goal lies under vehicle %d; it stands %.1f m from it", cover->mID,
                                     Distance(CAIObject::mPosition, point)))
                           .c_str());
    return false;
}

void CVehicle::OrderDone(double t) {
    const CTarget* order = mOrders.GetCurrent();
    if (!order || order->mType != kTgtPath || mDead ||
        !(Distance(CAIObject::mPosition, static_cast<const CTargetPath*>(order)->mPoint) > kShortOfGoal)) {
        mMotion.ForgetShortEnds();
        CUnit::OrderDone(t);
        return;
    }
    // Never silently short: the order is planned again from here, or given
    // up with its line in AI.log.
    if (mSuspendFlag.mArmed) {
        // Waiting: the order is taken up again when the wait ends.
        mOrders.ClearCurrent();
        return;
    }
    if (mMotion.CountShortEnd(order) <= kShortEndReplans) {
        mMotion.ClearGiveUpReason();
        if (ApplyCurrent()) return;
        if (mSuspendFlag.mArmed) {
            // Braking first: the order is taken up again after the wait.
            mOrders.ClearCurrent();
            return;
        }
        if (!mMotion.GiveUpReason().empty()) {
            // The planner refused it and said why.
            mMotion.DropShortOrder();
            CUnit::OrderDone(t);
            return;
        }
    }
    mMotion.ForgetShortEnds();
    // Short of it while another drives across it: it waits for that one and
    // takes the order up again.
    const Point2d goal = static_cast<const CTargetPath*>(order)->mPoint;
    const Point2d at = CAIObject::mPosition;
    if (const CVehicle* crossing = traffic::GoalCrossedBy(*this, goal, std::atan2(goal.y - at.y, goal.x - at.x))) {
        WaitFor(t, *crossing, 1.0);
        mOrders.ClearCurrent();
        return;
    }
    // Short of it where no drive on passes (inside the turning circle, say):
    // it backs off and tries again from there before it gives up.
    if (BackOutOfNoWay(t)) return;
    traffic::GiveUp(*this, t, u"its drive ends short of the goal");
}

bool CVehicle::OnApproachPnt(double t, const Point2d& point) {
    if (IsMovementBlocked() || !mpInfo) return false;
    const Point2d at = CAIObject::mPosition;
    const double a = std::atan2(at.y - point.y, at.x - point.x) + 0.5 * TracedRand();
    const Point2d goal = point + Along(a, 0.6 * double(mpInfo->mAttackRange));
    if (std::fabs(t - PlanMoveTo(goal, t, 0.0)) < kZeroDuration) return false;
    mDugIn = false;
    return true;
}

bool CVehicle::OnDefPath(double t, CPolygon* path, double speed) {
    // A path without points cannot be driven: the order is refused.
    if (OccupantsBusy() || !path || path->GetCount() == 0 || !mpInfo) return false;
    // A narrow on the way is taken in turn.
    CPolygon way;
    way.AddPoint(CAIObject::mPosition);
    for (const Point2d& p : path->GetPoints()) way.AddPoint(p);
    double waitsUntil = t;
    if (!narrowtraffic::BeforeDrive(*this, way, t, waitsUntil)) return waitsUntil - t > kZeroDuration;
    mReverse = false;
    traffic::Verdict why;
    PlanChecks checks;
    checks.why = &why;
    if (PlanPath(*path, DriveShapeFrom(0), t, speed, checks) - t > kZeroDuration) return true;
    if (!why.Clear()) traffic::LogGiveUp(*this, traffic::NamedOrder(*this), traffic::FaultText(why.fault));
    return false;
}

bool CVehicle::OnRotate(double t, float heading) {
    if (IsMovementBlocked()) return false;
    return std::fabs(t - PlanRotate(t, WithinDigInLimits(heading))) >= kZeroDuration;
}

bool CVehicle::OnUnloadInVeh(double t, int32_t, bool crew) {
    AUnitWorld* world = GetUnitWorld();
    auto* passengers = dynamic_cast<CSquad*>(world && mPassengersId >= 0 ? world->getUnit(mPassengersId) : nullptr);
    if (!passengers || !passengers->IsBusy()) return false;
    return passengers->UnloadFromVehicle(this, crew, t);
}

// ---- stops

void CVehicle::Stop(double t) {
    SetPursuit(nullptr, kPursuitDistance);
    ClearTasks();
    ClearOrders();
    if (mSpeed > kZeroDuration) {
        // Brake along the way it goes.
        AddPath(CAIObject::mPosition + Along(traffic::TravelHeading(*this), 1.0), 0, 0.0);
        Run(t);
    }
    // Nothing to drive (no brake planned): it stands. A plane flies on.
    if (mMoveTasks.IsEmpty() && CAIObject::mKind != kUnitPlane) StopMotion();
}

void CVehicle::Halt() {
    CSimpleUnit::Halt();
    const CTarget* order = mOrders.GetCurrent();
    if (order && order->mType == kTgtUnloadInVeh) return;
    mMoveTasks.Clear();
    ClearOrders();
    // With nothing left to drive it stands; a plane flies on.
    if (CAIObject::mKind != kUnitPlane) StopMotion();
}

void CVehicle::Suspend(double t, double duration) {
    mMotion.SetWait(traffic::Wait::Pause());
    mMotion.SetMakesWayFor(-1);
    mMoveTasks.Clear();
    if (mSpeed > kZeroDuration) {
        const double stands = SlowStop(t);
        // Holds the queue's front while braking: the brake's end finishes
        // the empty order, and the interrupted one stays behind it.
        HoldCurrent();
        if (stands > t + duration - 0.5) duration = stands - t + 0.5;
    }
    mSuspendFlag.SetFlag(t, duration, "mSuspendFlag", kSuspendTrace, mID);
}

void CVehicle::WaitFor(double t, const CVehicle& other, double duration) {
    Suspend(t, duration);
    mMotion.SetWait(traffic::Wait::ForVehicle(other.mID));
}

bool CVehicle::BackOff(double t, const Point2d& to, const std::vector<traffic::Obstacle>* also, int32_t makesWayFor) {
    // A manoeuvre of its own, held like a wait: the orders stand by while
    // it drives straight to the point, backwards when it lies behind, and
    // stops there; then they are taken up again. It starts from a stand,
    // from where the vehicle is, whatever was queued. One waiting its turn
    // at a narrow never backs or steps into it or the lead-in before it.
    if (narrowtraffic::IntoNarrowWithoutTurn(*this, to)) return false;
    const MovePose was = CurrentPose();
    const int32_t moveState = mMoveState;
    std::vector<std::unique_ptr<CTask>> queued;
    mMoveTasks.TakeAll(queued);
    mReverse = Along(double(mRotation), 1.0).Dot(to - was.at) < 0.0;
    StopMotion();
    CPolygon path;
    path.AddPoint(was.at);
    path.AddPoint(to);
    traffic::DriveShape shape;
    shape.pivot = traffic::DriveShape::Pivot::kNone;
    traffic::TaskChain chain;
    BuildDrive(path, shape, t, mSkillValues ? double(mSkillValues[kSkillDrive]) : 0.0, chain);
    if (chain.Empty() || !QueueChecked(chain, also)) {
        // Not taken: everything as it was.
        PutBack(queued);
        mReverse = was.reverse;
        mSpeed = was.speed;
        mMoveState = moveState;
        return false;
    }
    HoldCurrent();
    mMotion.SetWait(traffic::Wait::None());
    mMotion.SetMakesWayFor(makesWayFor);
    // Making way, it stands long enough for the other's next look ahead
    // (a wait of a second) to find it standing clear.
    const double hold = makesWayFor >= 0 ? kMakeWayHold : kBackOffHold;
    mSuspendFlag.SetFlag(t, std::max(chain.end - t, 0.0) + hold, "mSuspendFlag", kSuspendTrace, mID);
    return true;
}

double CVehicle::SlowStop(double t) {
    const Point2d from = CAIObject::mPosition;
    // The brake runs on along the heading, not along the plan it breaks
    // into: where the whole run would take the hull into an area or onto a
    // standing hull (a turn cut short at a house's corner), it brakes
    // harder over a shorter run, and stands at once when none passes.
    for (const double share : {1.0, 0.5, 0.25}) {
        const Point2d to = from + Along(traffic::TravelHeading(*this), mSpeed / 2.0 * share);
        double left = mTrackLeft, right = mTrackRight;
        traffic::TaskChain chain;
        chain.moves.push_back(std::make_unique<VehicleAccelMoveTask>(this, &from, &to, &left, &right, t, mSpeed, 0.0));
        if (gZeroLengthTask) return t;
        chain.end = chain.moves.front()->mEndTime;
        chain.sways.push_back(std::make_unique<VehicleSwayTask>(this, kStopSway, chain.end));
        if (QueueChecked(chain)) return chain.end;
    }
    StopMotion();
    return t;
}

// ---- attack entries

void CVehicle::AttackPoint(const Point2d& point, bool flag) {
    if (!mpSalvo && (!mpGun || !mpInfo || !(Distance(point, CAIObject::mPosition) < double(mpInfo->mAttackRange))))
        return;
    if (mSupply.mAmmo > 0.0f) CSimpleUnit::AttackPoint(point, flag);
}

void CVehicle::AttackUnit(CUnit* victim, bool flag) {
    if (!victim) {
        mMGunFiring = false;
        CSimpleUnit::AttackUnit(nullptr, flag);
        return;
    }
    if (mpGun) {
        if (!mKeepWeaponChoice && (victim->mTypeFlag & kTypeVehicle))
            if (const auto* other = dynamic_cast<const CVehicle*>(victim); other && other->mpInfo)
                mLightTarget = other->mpInfo->mArmorFront < 2.0f;
        if (mSupply.mAmmo <= 0.0f) return;
    }
    CSimpleUnit::AttackUnit(victim, flag);
}

bool CVehicle::StopsToEngage() const {
    // A gun without a turret aims with the hull, as one with a traverse limit
    // may have to: either stops before it engages.
    return mpInfo && (mpInfo->mFixedGun || mpInfo->mTurretArc > kZeroDuration);
}

void CVehicle::ChaseToAttack(std::unique_ptr<CPlaceRef> goal, const Point2d& at) {
    if (mDugIn) return;
    Halt();
    mAttackGoal = std::move(goal);
    AddPath(at, 0, 0.0);
    Run(UnitWorldTime());
}

void CVehicle::OrderAttackUnit(CUnit* victim, bool) {
    if (!victim) return;
    if (Distance(victim->mPosition, CAIObject::mPosition) < GetAttackRange() && CanSeeUnit(victim) &&
        IsVisibleFrom(victim)) {
        if (StopsToEngage()) Stop(UnitWorldTime());
        AttackUnit(victim, false);
        return;
    }
    auto goal = std::make_unique<CPlaceRef>();
    goal->SetUnit(victim);
    ChaseToAttack(std::move(goal), victim->mPosition);
}

void CVehicle::OrderAttackPoint(const Point2d& point) {
    const bool anyRange = mpSalvo || (mpInfo && mpInfo->mIndirectFire);
    if (anyRange || (Distance(point, CAIObject::mPosition) < GetAttackRange() && CanSeePoint(&point) &&
                     IsVisibleFromPoint(&point))) {
        if (StopsToEngage()) Stop(UnitWorldTime());
        AttackPoint(point, false);
        return;
    }
    auto goal = std::make_unique<CPlaceRef>();
    goal->SetPoint(point);
    ChaseToAttack(std::move(goal), point);
}

// ---- the step

void CVehicle::Update(double t) {
    mGunFired = false;
    CSimpleUnit::Update(t);
    KeepOccupantsAboard();
    if (t > mExplodeTime) {
        Explode(t);
        return;
    }
    AUnitWorld* world = GetUnitWorld();
    const double dt = world ? world->getTimeStep() : 0.0;
    if ((mDamageFlags & dmgStunned) && TracedRand() < kStunWearOff * dt) mDamageFlags &= ~uint32_t(dmgStunned);

    const MovePose was = CurrentPose();
    CTask* task = mMoveTasks.Advance(t);
    traffic::ApplyKeepingClear(*this, t, task, was);
    CTask* sway = mSwayTasks.Advance(t);
    if (mDead) return;
    if (sway) sway->Apply(t);
    CTask* shell = mIncomingShells.Advance(t);
    if (mDead) return;
    if (shell) shell->Apply(t);

    if (mSuspendFlag.TakeElapsed()) {
        mMoveTasks.Clear();
        Run(t);
    }
    // Planes fly over what drives below.
    if (CAIObject::mKind != kUnitPlane) {
        narrowtraffic::EachStep(*this, t);
        traffic::GiveWayWhileDriving(*this, t);
    }
    // It only measures: nothing the vehicle does reads it.
    mMotion.WatchProgress(t, DriveOrder(*this), CAIObject::mPosition);
    if (CAIObject::mKind != kUnitBoat && !(mDamageFlags & dmgFlooded) &&
        CQuadTreeItem::mPosition.z <= GetWaterLevel())
        Flood(t);
    if (mpModelInstance) mpModelInstance->FireQueuedShots(CAIObject::mPosition);
    if (mpSalvo) UpdateSalvo(t);
    mTurretTurned = false;

    if (mAttackTarget) {
        if (mpMachineGun && AimMachineGun(t)) StartMachineGun(t);
        if (!mpGun) return;
        if (AimTurret(t) && mSupply.mAmmo > 0.0f) FireGun(t);
        return;
    }
    // No target: the turret swings back over the hull.
    if (IsTurretLocked() || !(std::fabs(mTurretYaw) > kZeroDuration) || !mpInfo) return;
    mTurretYaw = float(NormalizeAngle(double(mTurretYaw)));
    const double step = dt * double(mpInfo->mTurretTurnRate);
    if (std::fabs(mTurretYaw) > step)
        TurnTurret(mTurretYaw > 0.0f ? -step : step);
    else
        mTurretYaw = 0.0f;
}

void CVehicle::UpdateSalvo(double t) {
    CRocketSalvo& salvo = *mpSalvo;
    Point2d aim;
    const bool target = mAttackTarget != nullptr;
    if (target) mAttackTarget->GetPosition(&aim);
    const Point2d at = CAIObject::mPosition;
    if (!salvo.mRunning) {
        if (mSupply.mAmmo > 0.0f && target) {
            const double off = NormalizeAngle(std::atan2(aim.y - at.y, aim.x - at.x) - double(mRotation));
            if (std::fabs(off) < kSalvoAim) {
                if (mFireState && !mTransportMode && t > mReloadTime && mSkillValues) {
                    salvo.Start(t);
                    mReloadTime = t + double(mSkillValues[5]) + double(salvo.mRocketsPerSalvo) * salvo.mInterval;
                }
            } else if (mOrders.IsEmpty()) {
                AddRotateToPnt(aim, 0.0f);
                Run(t);
            }
        }
    } else if (salvo.mFired >= salvo.mRocketsPerSalvo && target && !mAttackTarget->GetUnit()) {
        // The last rocket at a ground point ends that attack.
        AttackUnit(nullptr, false);
    }
    mSalvoFired = false;
    if (!salvo.NextShot(t) || !mAttackTarget) return;
    mAttackTarget->GetPosition(&aim);
    const double distance = Distance(aim, at);
    AUnitWorld* world = GetUnitWorld();
    if (world && mSkillValues) world->applyDispersion(aim, double(mSkillValues[kSkillShot]), distance);
    const double flight = distance / RocketSpeed();
    if (world) world->addImpact(aim, salvo.mShell.get(), t + flight);
    const float x = float(aim.x), y = float(aim.y);
    mSalvoPoint = Vector3(x, y, std::max(GroundHeightAt(x, y), GetWaterLevel()));
    if (mpModelInstance) mpModelInstance->QueueShot(salvo.mFired, mSalvoPoint, t + flight);
    mSalvoFired = true;
    SetObserved(t);
    UseAmmo();
}

void CVehicle::UpdateVisual(double t, double cameraDistanceSq) {
    if (CTask* task = mMoveTasks.mCurrent) task->Animate(t, cameraDistanceSq);
    if (CTask* task = mSwayTasks.mCurrent) task->Animate(t, cameraDistanceSq);
    if (!mpGun) return;
    const double c = double(mRotation) + double(mTurretYaw);
    const Point2d ahead = CAIObject::mPosition + Along(c, 1.0);
    const float ground = GroundHeightAt(float(ahead.x), float(ahead.y));
    mGroundPitch = float(std::atan2(double(ground) - double(CQuadTreeItem::mPosition.z), 1.0));
}

// ---- the turret

void CVehicle::TurnTurret(double step) {
    const double limit = mpInfo ? double(mpInfo->mTurretArc) : 0.0;
    const double yaw = double(mTurretYaw) + step;
    if (limit <= kZeroDuration || (yaw >= -limit && yaw <= limit)) {
        mTurretYaw = float(yaw);
        mTurretTurned = true;
    } else {
        mTurretYaw = float(std::clamp(yaw, -limit, limit));
    }
}

bool CVehicle::IsTurretLocked() {
    if (mpInfo && mpInfo->mFixedGun) return true;
    const CTarget* order = mOrders.GetCurrent();
    return (mDamageFlags & (dmgStunned | dmgTurret)) || (order && order->mType == kTgtCover);
}

// ---- repair

bool CVehicle::Repair(int32_t amount, CUnit* repairer) {
    bool repaired = false;
    if (mHitPoints < kFullHitPoints) {
        GainRepair(repairer, amount);
        mHitPoints += amount;
        if (mHitPoints >= kFullHitPoints) {
            PlaySound(kRepairedSound, false);
            mHitPoints = kFullHitPoints;
        }
        repaired = true;
    }
    if (mDamageFlags == 0) return repaired;
    // At most one damage state per call, in this order; the model's event
    // flag of the state goes with it.
    static constexpr struct {
        uint32_t bit;
        int eventFlag;
    } kStates[] = {{dmgBurning, 2}, {dmgTurret, 1}, {dmgEngine, 0}, {dmgLeftTrack, -1}, {dmgRightTrack, -1}};
    for (const auto& state : kStates) {
        if (!(mDamageFlags & state.bit)) continue;
        if (0.1 / double(amount) > TracedRand()) {
            mDamageFlags &= ~state.bit;
            GainRepair(repairer, kDamageRepairGain);
            if (state.eventFlag >= 0 && mpModelInstance) mpModelInstance->ClearEventFlag(state.eventFlag);
            if (state.bit == dmgBurning) mExplodeTime = DBL_MAX;
        }
        break;
    }
    return true;
}
