// The plane's weapons, its attack passes and its fall when shot down.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "ailib/aarmament.h"
#include "Engine/interface/GameManager.h"
#include "Engine/models/ModelInstance.h"
#include "Engine/models/ModelsPool.h"
#include "Engine/scene/Tracer.h"
#include "Engine/scene/WaterLevel.h"
#include "Engine/units/FallPlaneTask.h"
#include "Engine/units/PlaceRef.h"
#include "Engine/units/Plane.h"
#include "Engine/units/PlaneTasks.h"
#include "Engine/units/UnitWorld.h"
#include "Engine/units/VehicleTasks.h"
#include "Engine/world/BombList.h"
#include "Engine/world/World.h"
#include "Engine/objects/Ground.h"

namespace {

// The fighter's firing cone and reach.
constexpr double kFighterCone = 0.20943951023931953;  // 12 degrees
constexpr double kFighterReach = 400.0;
constexpr double kFighterHeightWindow = 10.0;
// A bomber drops its stick only when heading at the target this closely,
// this near and this high.
constexpr float kStickAim = 0.01f;
constexpr double kStickReach = 100.0;
constexpr double kStickLowest = 50.0;
constexpr double kStickSpacing = 20.0;
// A dive ends this high; its acceleration.
constexpr double kDiveFloor = 10.0;
constexpr float kDiveAccel = 40.0f;
constexpr double kEscapeLeg = 400.0;
// The strafing dive's floor and the length of its dive and its climb.
constexpr double kStrafeFloor = 40.0;
constexpr double kStrafeLead = 100.0;
constexpr double kStrafeLeg = 350.0;
// The model events a shot-down plane raises: the burning fuel, the engine.
constexpr int kEventFuelFlame = 2;
constexpr int kEventEngine = 0;

Point2d UnitToward(const Point2d& from, const Point2d& to) {
    const double len = Distance(from, to);
    return len > 0.0 ? (to - from) * (1.0 / len) : Point2d{0.0, 0.0};
}

// Where a unit is in the world: its tree item's place, or, for a unit
// without one (a squad), the ground under it.
Vector3 WorldPosition(const CUnit& unit) {
    if (const auto* body = dynamic_cast<const CSimpleUnit*>(&unit)) return body->CQuadTreeItem::mPosition;
    const float x = float(unit.mPosition.x), y = float(unit.mPosition.y);
    return Vector3(x, y, GroundHeightAt(x, y));
}

float GroundAboveWater(const Point2d& p) {
    return std::max(GroundHeightAt(float(p.x), float(p.y)), GetWaterLevel());
}

}  // namespace

// ---- ammunition

void CPlane::SpendShot() {
    if (!mpInfo) return;
    mSupply.mAmmo -= mpInfo->mAmmoPerShot;
    if (mSupply.mAmmo < 0.0f) mSupply.mAmmo = 0.0f;
}

int32_t CPlane::StrafeShots() const {
    if (!HasAmmo()) return 0;
    const double perShot = mpInfo ? double(mpInfo->mAmmoPerShot) : 0.0;
    if (!(perShot > 0.0)) return kStrafeShots;
    // A last part of a shot still fires.
    const double paid = std::ceil(double(mSupply.mAmmo) / perShot);
    return int32_t(std::min(paid, double(kStrafeShots)));
}

// ---- weapon release

void CPlane::ReleaseWeapons(double t) {
    Point2d target;
    mAttackTarget->GetPosition(&target);
    if (mBombsPause.mSet) return;
    if (!HasAmmo() && !mpMachineGun) return;
    const Point2d p = CAIObject::mPosition;
    const Vector3 here = CQuadTreeItem::mPosition;
    AUnitWorld* world = GetUnitWorld();
    CWorld* scene = CWorld::Instance();
    CShellInfo* shell = mpGun ? mpGun->mExplosive.get() : nullptr;
    // A bomb: the blast for the AI world, the falling bomb for the scene.
    const auto drop = [&](const Point2d& at, double blast, double lands) {
        if (world && shell) world->addImpact(at, shell, blast);
        if (scene)
            scene->GetBombs().Add(here, Vector3(float(at.x), float(at.y), GroundAboveWater(at)), t, lands);
        SpendShot();
    };

    switch (mPlaneType) {
    case ptDivebomber: {
        if (!HasAmmo()) return;
        const CTask* task = mFlightTasks.mCurrent;
        if (!task || task->mType != kTaskPlaneTurnAround) return;
        const double dx = p.x - target.x, dy = p.y - target.y;
        if (dx * dx + dy * dy > 1.0) return;
        mBombsPause.SetFlag(t, "mBombsPause", 132, mID);
        const double first = TracedNormRandImpl(133, "Plane");
        const double second = TracedNormRandImpl(133, "Plane");
        drop({p.x + 1.5 * second, p.y + 1.5 * first}, t + 3.0, t + 2.5);
        return;
    }
    case ptBomber: {
        if (!HasAmmo()) return;
        if (std::fabs(p.x - target.x) < 0.001 && std::fabs(p.y - target.y) < 0.001) return;
        const float psi = float(std::atan2(target.y - p.y, target.x - p.x));
        const float rel = NormalizeAngle(psi - mRotation);
        if (!(Distance(p, target) < kStickReach && std::fabs(rel) < kStickAim &&
              mAltitude > kStickLowest))
            return;
        mBombsPause.SetFlag(t, "mBombsPause", 148, mID);
        const int32_t n = int32_t(5.0 * TracedRandImpl(149, "Plane") + 5.0);
        const Point2d u = UnitToward(p, target);
        Point2d at = p;
        for (int32_t i = 0; i < n; ++i, at = at + u * kStickSpacing) {
            if (!HasAmmo()) continue;
            const double first = TracedNormRandImpl(155, "Plane");
            const double second = TracedNormRandImpl(155, "Plane");
            drop({at.x + 3.0 * second, at.y + 3.0 * first}, t + 3.5 + 0.1 * i, t + 3.0 + 0.1 * i);
        }
        return;
    }
    case ptFighter: {
        if (!mpMachineGun) return;
        mMGunFiring = false;
        CUnit* victim = mAttackTarget->GetUnit();
        if (!victim) return;
        const Vector3 there = WorldPosition(*victim);
        if (!(std::fabs(double(there.z) - double(here.z)) < kFighterHeightWindow)) return;
        const double dist = Distance(p, victim->mPosition);
        const float beta = GetBearingTo(victim);
        if (!(dist < kFighterReach && std::fabs(beta) < kFighterCone)) return;
        mMGunFiring = true;
        mMGunShotPoint = there;
        if (victim->mTypeFlag & kTypeVehicle) {
            // Damage per second of fire, over the step the world just took.
            const double step = world ? world->getTimeStep() : 0.0;
            double damage = mpMachineGun->mInterval > 0.0 ? mpMachineGun->mDamage * step / mpMachineGun->mInterval
                                                          : 0.0;
            if (!(damage >= 1.0)) damage = 1.5;
            if (auto* vehicle = dynamic_cast<CVehicle*>(victim)) vehicle->DamageByPower(t, damage);
        }
        if (!HasAmmo()) return;
        if (!(std::fabs(NormalizeAngle(victim->mRotation - mRotation)) < kFighterCone)) return;
        mBombsPause.SetFlag(t, "mBombsPause", 202, mID);
        CTracer::FireArc(here, there, 0.0, t, t + dist / 75.0);
        return;
    }
    default:
        // Reconnaissance carries nothing; the battleplane fires in its strafing pass.
        return;
    }
}

// ---- attack passes

double CPlane::PlanDivePass(double t0) {
    Leg planning(*this);
    const Point2d p0 = PlannedEnd();
    const double h0 = PlannedEndHeading();
    const double v = PlannedEndSpeed();
    double trackLeft = 0.0, trackRight = 0.0;
    const double dive = 2.0 * std::sqrt((mAltitude - kDiveFloor) / double(kDiveAccel));
    Point2d target;
    mAttackTarget->GetPosition(&target);
    const Point2d u = UnitToward(p0, target);
    const double lead = v * dive / 4.0;
    const Point2d q = target - u * lead;
    double chain = t0;
    Chain(std::make_unique<VehicleMoveTask>(this, &p0, &q, &trackLeft, &trackRight, chain, RoadSpeed()), chain);
    QueueFlight(std::make_unique<PlaneTurnAroundTask>(this, kDiveAccel, chain, mAltitude, kDiveFloor));
    // Through the target at the bottom of the loop and back out to Q.
    Chain(std::make_unique<VehicleAccelMoveTask>(this, &q, &target, &trackLeft, &trackRight, chain, v, 0.0), chain);
    Chain(std::make_unique<VehicleAccelMoveTask>(this, &target, &q, &trackLeft, &trackRight, chain, 0.0, v), chain);
    const double climbFrom = chain + kZeroDuration;
    const double a = 2.0 * std::numbers::pi * TracedRandImpl(495, "Plane");
    const Point2d away = Ahead(q, a, kEscapeLeg);
    chain = PlanFlightFrom(float(h0 + std::numbers::pi), q, away, chain, v);
    QueueFlight(std::make_unique<PlaneClimbTask>(this, climbFrom, chain, kDiveFloor, mMaxAltitude,
                                                         kStrafeLeg));
    return chain;
}

double CPlane::PlanStrafePass(double t0) {
    Leg planning(*this);
    const Point2d p0 = PlannedEnd();
    const double v = PlannedEndSpeed();
    double trackLeft = 0.0, trackRight = 0.0;
    Point2d target;
    mAttackTarget->GetPosition(&target);
    const Point2d u = UnitToward(p0, target);
    const Point2d q = target - u * kStrafeLead;
    double chain = t0;
    Chain(std::make_unique<VehicleMoveTask>(this, &p0, &q, &trackLeft, &trackRight, chain, v), chain);
    const double t1 = chain;
    const Point2d p1 = PlannedEnd();
    const double h1 = PlannedEndHeading();
    const Point2d s = Ahead(p1, h1, kStrafeLeg);
    const Point2d end = Ahead(p1, h1, 2.0 * kStrafeLeg);
    Chain(std::make_unique<VehicleAccelMoveTask>(this, &p1, &s, &trackLeft, &trackRight, chain, v, RoadSpeed()),
          chain);
    const double t2 = chain;
    double t3 = t1;
    auto strafe = std::make_unique<PlaneStrafeTask>(this, StrafeShots(), t1, t2, mAltitude, kStrafeFloor, kStrafeLeg);
    const double strafeEnd = strafe->mEndTime;
    if (QueueFlight(std::move(strafe))) t3 = strafeEnd;
    // The climb leg follows the dive leg on the ground track even when the
    // dive task was dropped: the track must stay one chain.
    Chain(std::make_unique<VehicleAccelMoveTask>(this, &s, &end, &trackLeft, &trackRight, chain, v, RoadSpeed()),
          chain);
    QueueFlight(std::make_unique<PlaneClimbTask>(this, t3, chain, kStrafeFloor, mMaxAltitude, kStrafeLeg));
    return chain;
}

// ---- spotting, death and the fall

void CPlane::OnEnemySpotted(double t, CUnit* enemy) {
    if (!enemy) return;
    if (auto* body = dynamic_cast<CSimpleUnit*>(enemy)) body->SetObserved(t);
    if (!mAttackTarget && mPlaneType == ptFighter && enemy->mKind == kUnitPlane && enemy->IsBusy())
        AttackUnit(enemy, true);
}

void CPlane::Die(double t) {
    // Hit again while falling (a fighter keeps firing): the fall goes on.
    if (mDying) return;
    mMoveState = 0;
    ShootDown(t);
}

double CPlane::ShootDown(double t) {
    Halt();
    // Also the path of a plane dropping paratroopers (Halt keeps that order's).
    DropMovement();
    mDying = true;
    mFlightTasks.Clear();
    const double glide = 100.0 + 100.0 * TracedRandImpl(554, "Plane");
    PlaneFall fall;
    fall.start = t;
    fall.from = CAIObject::mPosition;
    // A flying plane glides on at top speed when it was between two legs
    // (no speed for an instant); one standing on the ground has no glide
    // and comes down where it stands.
    fall.speed = mSpeed;
    if (fall.speed < kZeroDuration && mAltitude >= kOnGround) fall.speed = RoadSpeed();
    const bool moving = fall.speed >= kZeroDuration;
    fall.crash = moving ? Ahead(fall.from, mRotation, glide) : fall.from;
    fall.stop = moving ? Ahead(fall.from, mRotation, 1.05 * glide) : fall.from;
    fall.fromAltitude = mAltitude;
    fall.crashAltitude =
        GroundHeightAt(float(fall.crash.x), float(fall.crash.y)) + kRestAboveGround - mBaseHeight;
    fall.turns = FallPlaneTask::Turns::Draw();
    if (PlanFall(fall)) return mFlightTasks.GetEndTime();
    // A fall that takes no time ends as the wreck now.
    Explode(t);
    return t;
}

bool CPlane::PlanFall(const PlaneFall& fall) {
    Leg planning(*this);
    if (mpModelInstance) {
        mpModelInstance->SetEventFlag(kEventFuelFlame);
        mpModelInstance->SetEventFlag(kEventEngine);
    }
    mFall = fall;
    const double t = fall.start;
    double trackLeft = 0.0, trackRight = 0.0;
    double glideEnd = t, slideEnd = t;
    if (fall.speed >= kZeroDuration) {
        Chain(std::make_unique<VehicleMoveTask>(this, &fall.from, &fall.crash, &trackLeft, &trackRight, t,
                                                fall.speed),
              glideEnd);
        slideEnd = glideEnd;
        Chain(std::make_unique<VehicleAccelMoveTask>(this, &fall.crash, &fall.stop, &trackLeft, &trackRight,
                                                     glideEnd, fall.speed, 0.0),
              slideEnd);
    }
    const double g = glideEnd - t;
    // No glide: the fall task strikes at once.
    const double drop = fall.fromAltitude - fall.crashAltitude;
    const double accel = g > 0.0 ? 2.0 * drop / (g * g) : 0.0;
    return QueueFlight(std::make_unique<FallPlaneTask>(this, t, fall.fromAltitude, fall.crashAltitude,
                                                               accel, slideEnd, fall.turns));
}

const FallPlaneTask* CPlane::Falling() const {
    for (size_t i = 0; i < mFlightTasks.Size(); ++i)
        if (const auto* fall = dynamic_cast<const FallPlaneTask*>(mFlightTasks.At(i))) return fall;
    return nullptr;
}
