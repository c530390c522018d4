#include "Engine/units/Boat.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>

#include "ailib/MarkerServices.h"
#include "ailib/aarmament.h"
#include "Engine/core/Logger.h"
#include "Engine/math/Polygon.h"
#include "Engine/models/ModelsPool.h"
#include "Engine/scene/WaterLevel.h"
#include "Engine/terrain/TerrainManager.h"
#include "Engine/terrain/TerrainMesh.h"
#include "Engine/units/DrownBoatTask.h"
#include "Engine/units/UnitWorld.h"
#include "Engine/units/VehicleHitSwayTask.h"
#include "Engine/units/traffic/GiveWay.h"
#include "Engine/units/traffic/MakeWay.h"
#include "Engine/units/traffic/PlanCheck.h"

namespace {

// Plans that end this close to their start planned nothing.
constexpr double kNoPlan = 1e-7;
// Orders to a point closer than this are refused.
constexpr double kNearPoint = 0.5;
constexpr float kHitSwayAmplitude = 1.0f;
// Damage that keeps the boat from taking a detour.
constexpr uint32_t kDriveDamage = dmgLeftTrack | dmgRightTrack | dmgEngine | dmgStunned;
// A leg toward the shore stops this far beyond half a hull short of where
// the water ends; one that still runs aground is tried shorter, in steps of
// that, this much in all at most.
constexpr double kShoreClearance = 3.0;
constexpr double kLongestShortening = 60.0;
// Where the water ends is looked for this often along the way.
constexpr double kShoreStep = 1.0;
// A way round a standing hull keeps this beyond half a hull's width from
// it where the give-way clearance does not pass.
constexpr double kRoundClearance = 1.5;

}  // namespace

CBoat::CBoat(CUnit* parent, const Point2d& position, float rotation, const WString& typeName)
    : CVehicle(parent, position, rotation, typeName, kUnitBoat) {
    mTypeFlag = kTypeBoat;
    RefreshBounds();
}

CBoat::CBoat() = default;

double CBoat::WaveOffset() const {
    // Consecutive IDs land far apart: a multiplicative hash, its high bits.
    const uint32_t h = uint32_t(mID) * 2654435761u;
    return double(h >> 16) / 65535.0;
}

// ---- the record

int CBoat::Save(CSaveBuffer* b) {
    // A boat afloat is written as before.
    const DrownBoatTask* sinking = mDying ? Sinking() : nullptr;
    return CVehicle::Save(b) && b->Write1(sinking ? kDeathFollows : kNoDeathFollows) && b->Write8(mWaveTime) &&
           b->Write8(mWaveFreqA) && b->Write8(mWaveFreqB) && b->Write8(mSinkDepth) &&
           (!sinking || sinking->Save(*b));
}

int CBoat::Load(CSaveBuffer* b) {
    if (!CVehicle::Load(b)) return 0;
    if (CAIObject::mKind != kUnitBoat || !(mTypeFlag & kTypeBoat)) {
        LOG_ERROR(kLogAI, String(Format(u"Boat record of kind %d, type flag %d refused\n", CAIObject::mKind,
                                        mTypeFlag)));
        return 0;
    }
    uint8_t deathFollows = 0;
    // A signed byte above 1 is refused; 0 (and below) holds no sinking.
    if (!b->Read1(deathFollows) || int8_t(deathFollows) > int8_t(kDeathFollows)) return 0;
    if (!(b->Read8(mWaveTime) && b->Read8(mWaveFreqA) && b->Read8(mWaveFreqB) && b->Read8(mSinkDepth))) return 0;
    RefreshBounds();
    if (int8_t(deathFollows) < int8_t(kDeathFollows)) return 1;
    // Only a dying boat's record keeps a sinking.
    std::unique_ptr<DrownBoatTask> task = mDying ? DrownBoatTask::Load(*b, this) : nullptr;
    if (!task) return 0;
    // It goes on down as it would have and becomes the wreck on the bottom.
    mSwayTasks.PushBack(std::move(task));
    mDead = false;
    return 1;
}

// ---- waves

void CBoat::UpdateVisual(double t, double cameraDistanceSq) {
    CVehicle::UpdateVisual(t, cameraDistanceSq);
    if (mHitPoints == 0) return;
    // The cycles end at whole turns of the boat's own clock (the world time
    // plus its offset): the offset shifts the phase, so boats rock apart.
    const double c = t + WaveOffset();
    if (c > mWaveTime) {
        const double n = std::trunc((c - mWaveTime) / 2.0 / std::numbers::pi + 1.0);
        mWaveTime += n * 2.0 * std::numbers::pi;
        const long double w = (long double)mRotation + (long double)CAIObject::mPosition.x + (long double)t;
        mWaveFreqA = 1.0 + double(w - std::trunc(w));
        mWaveFreqB = mWaveFreqA / 2.0;
    }
    const double s = c - mWaveTime;
    const double amplitude = (mSpeed / 20.0 + std::numbers::pi) / 50.0;
    const double envelope = std::sin(-s) * amplitude;
    mSwayPitch = envelope * std::sin(s * mWaveFreqA) * std::cos(s * mWaveFreqB);
    mSwayRoll = envelope * std::cos(s * mWaveFreqA) * std::sin(s * mWaveFreqB);
}

// ---- orders

bool CBoat::OnPath(double t, const Point2d& point, double speed) {
    if (Distance(point, CAIObject::mPosition) < kNearPoint) return false;
    const double v = speed > kNoPlan ? speed : (mpInfo ? double(mpInfo->mSpeed) : 0.0);
    Point2d from = CAIObject::mPosition;
    mMoveTasks.GetTargetPoint(&from);
    traffic::DriveShape shape;
    shape.stopAtEnd = IsLastMoveOrder();
    traffic::Verdict why;
    PlanChecks checks;
    checks.why = &why;
    // The straight leg, else, where only a standing hull stops it, the way
    // round that hull; why keeps the straight leg's verdict.
    auto sail = [&](const Point2d& to) {
        CPolygon path;
        path.AddPoint(from);
        path.AddPoint(to);
        if (std::fabs(t - PlanPath(path, shape, t, v, checks)) >= kNoPlan) return true;
        const AUnitWorld* world = GetUnitWorld();
        const bool hull = why.fault == traffic::Fault::kHull && world;
        const auto* other = hull ? dynamic_cast<const CVehicle*>(world->getUnit(why.other)) : nullptr;
        return other && SailRound(t, from, to, *other, shape, v);
    };
    // A way onto the shore is sailed only as far as the water goes. Known
    // before the leg is planned: a repair of the whole leg (the other turn,
    // a reverse) may meet a standing boat before it runs aground, and that
    // hull would be told as the reason.
    Point2d shore;
    const bool ontoShore = WaterEndsAt(from, point, ShoreMargin(), shore);
    if (!ontoShore && sail(point)) return true;
    // A leg that runs aground ends where the water ends, a hull's length
    // and a margin short of the shore, as far as such a leg passes.
    if (ontoShore || why.fault == traffic::Fault::kLand) {
        const traffic::Verdict aground = ontoShore ? traffic::Verdict{traffic::Fault::kLand, shore, t, -1} : why;
        traffic::Verdict last = aground;
        for (double shorter = ShoreMargin(); shorter < kLongestShortening; shorter += ShoreMargin()) {
            Point2d to;
            if (!WaterEndsAt(from, point, shorter, to) || Distance(to, CAIObject::mPosition) < kNearPoint) break;
            if (sail(to)) return true;
            if (!why.Clear()) last = why;
        }
        why = ontoShore ? last : aground;
    }
    if (!why.Clear()) traffic::LogGiveUp(*this, traffic::NamedOrder(*this), traffic::FaultText(why.fault));
    return false;
}

bool CBoat::SailRound(double t, const Point2d& from, const Point2d& point, const CVehicle& other,
                      const traffic::DriveShape& shape, double speed) {
    if (!mpInfo) return false;
    OrientedRect hull;
    other.GetFootprint(hull);
    const std::vector<traffic::Obstacle> also{traffic::ObstacleOf(other)};
    PlanChecks checks;
    checks.also = &also;
    for (const double margin : {traffic::kGiveWayMargin, double(mpInfo->mWidth) / 2.0 + kRoundClearance}) {
        OrientedRect outline = hull;
        outline.Inflate(margin);
        // The side PathAround picks, then the way mirrored across either
        // axis of the outline (the other side), mirrored back.
        for (const Point2d flip : {Point2d{1.0, 1.0}, Point2d{1.0, -1.0}, Point2d{-1.0, 1.0}}) {
            CPolygon path;
            traffic::PathAroundSide(outline, from, point, flip, path);
            if (path.GetCount() == 0) continue;
            path.AddPoint(point);
            if (std::fabs(t - PlanPath(path, shape, t, speed, checks)) >= kNoPlan) return true;
        }
    }
    return false;
}

double CBoat::ShoreMargin() const { return (mpInfo ? double(mpInfo->mLength) / 2.0 : 0.0) + kShoreClearance; }

bool CBoat::WaterEndsAt(const Point2d& from, const Point2d& to, double shorter, Point2d& out) const {
    const double length = Distance(from, to);
    if (!(length > kZeroDuration) || !mpInfo) return false;
    const Point2d along = (to - from) * (1.0 / length);
    const float heading = float(std::atan2(along.y, along.x));
    const traffic::Body body = traffic::BodyOf(*this);
    const traffic::AScene& scene = traffic::WorldScene();
    const double water = scene.WaterLevel();
    // The first place along the way where the hull reaches over land.
    for (double d = 0.0; d <= length; d += kShoreStep) {
        const MovePose pose{from + along * d, heading, 0.0, false};
        const OrientedRect hull = body.HullAt(pose);
        bool dry = scene.GroundAt(hull.centre) > water;
        for (const Point2d& c : {hull.GetCorner1(), hull.GetCorner2(), hull.GetCorner3(), hull.GetCorner4()})
            dry = dry || scene.GroundAt(c) > water;
        if (!dry) continue;
        if (d - shorter < kNearPoint) return false;
        out = from + along * (d - shorter);
        return true;
    }
    return false;
}

bool CBoat::OnMoveToVictim(double t, const OrientedRect* outline, const Point2d& point) {
    if ((mDamageFlags & kDriveDamage) || !outline) return false;
    CPolygon path;
    outline->PathAround(CAIObject::mPosition, point, path);
    if (path.GetCount() == 0) return false;
    const double speed = mpInfo ? double(mpInfo->mSpeed) : 0.0;
    traffic::DriveShape shape;
    shape.stopAtEnd = IsLastMoveOrder();
    return std::fabs(t - PlanPath(path, shape, t, speed)) >= kNoPlan;
}

// ---- hits and sinking

void CBoat::OnExplosion(double t, const CPendingImpact& impact) {
    if (mHitPoints == 0 || !mpInfo) return;
    const AUnitWorld* world = GetUnitWorld();
    if (world && uint32_t(world->getSeenFrame() - mSeenFrame) > kUnseenFrames)
        AddMapMarker(kMarkerUnitUnderFire, mID, false);
    Damage(SaturatingTrunc(impact.DamageAt(CAIObject::mPosition, double(mpInfo->mArmorFront))), t);
    // A killing blast went through Die, which queued the sinking.
    if (mHitPoints > 0)
        mSwayTasks.Append(std::make_unique<VehicleHitSwayTask>(this, &impact.mPoint, kHitSwayAmplitude, false, t));
}

void CBoat::Die(double t) {
    // The vehicle's death would leave the world at once and the sinking
    // would never show: the boat goes down first and Explode ends it.
    if (mDying) return;
    mDying = true;
    mMoveState = 0;
    mSpeed = 0.0;
    mMoveTasks.TakeAll(mRetiredTasks);
    mSwayTasks.TakeAll(mRetiredTasks);
    ClearOrders();
    mAttackTarget.reset();
    QueueSinking(t);
}

void CBoat::OnPiercingShell(const Point2d* shooterPos, CPiercingShell* shell, int32_t shooterId, double t,
                            Point2d aim) {
    CVehicle::OnPiercingShell(shooterPos, shell, shooterId, t, aim);
    if (mHitPoints == 0 && !mDead && !Sinking()) QueueSinking(t);
}

void CBoat::QueueSinking(double t) {
    mSwayTasks.Append(std::make_unique<DrownBoatTask>(this, t, mSinkDepth, BottomDepth()));
}

const DrownBoatTask* CBoat::Sinking() const {
    for (size_t i = 0; i < mSwayTasks.Size(); ++i)
        if (const auto* task = dynamic_cast<const DrownBoatTask*>(mSwayTasks.At(i))) return task;
    return nullptr;
}

double CBoat::BottomDepth() const {
    const CTerrainManager* manager = CTerrainManager::Instance();
    const CTerrainMesh* mesh = manager ? manager->GetMesh() : nullptr;
    // The ground under the hull itself: a grid vertex a cell away may lie
    // metres higher or lower on a sloping bottom.
    const double ground =
        mesh ? double(mesh->GetHeight(float(CAIObject::mPosition.x), float(CAIObject::mPosition.y))) : 0.0;
    // A bottom above the water (a boat on a beach) sinks nothing.
    return std::min(0.0, ground - double(GetWaterLevel()));
}

void CBoat::ComputeBounds() {
    OrientedRect footprint;
    GetFootprint(footprint);
    Point2d lo, hi;
    footprint.GetBoundingRect(lo, hi);
    const float z = float(double(GetWaterLevel()) + mSinkDepth);
    mBounds = Box3(Vector3(float(lo.x), float(lo.y), z - kBoxHalfHeight),
                   Vector3(float(hi.x), float(hi.y), z + kBoxHalfHeight));
    CQuadTreeItem::mPosition = Vector3(float(CAIObject::mPosition.x), float(CAIObject::mPosition.y), z);
}

void CBoat::RefreshBounds() {
    ComputeBounds();
    CQuadTreeItem::Update();
}
