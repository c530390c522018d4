// A vehicle's manoeuvres beside plain path driving: a drive to a point,
// turning to a heading or toward a point, giving way to other vehicles,
// digging in and switching to towing, and the planned-state answers new
// plans start from.

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>

#include "Engine/core/Logger.h"
#include "Engine/core/Options.h"
#include "Engine/math/Polygon.h"
#include "Engine/models/ModelsPool.h"
#include "Engine/units/Target.h"
#include "Engine/units/UnitWorld.h"
#include "Engine/units/Vehicle.h"
#include "Engine/units/VehicleTasks.h"

namespace {

// The look-ahead of a drive tests at most this far.
constexpr double kLookAhead = 15.0;
// Clearance kept around a vehicle in the way.
constexpr double kGiveWayMargin = 4.0;
// While driving, the look ahead covers this many seconds at the current
// speed beyond the front and this clearance: two vehicles meeting head-on
// each brake within a second and still have room to go round.
constexpr double kLookAheadTime = 3.0;
constexpr double kWayClearance = 10.0;
// Where the give-way routine does not act, a vehicle this much beyond a
// second's way from the front makes this one wait.
constexpr double kWayClearanceNear = 1.5;
// The look-ahead corridor's edges run this far outside the hull.
constexpr double kWayMargin = 0.5;
// Planes higher than this are flying.
constexpr double kAirborne = 1.0;
// A vehicle that cannot pivot faces a point on an arc this tight.
constexpr double kFaceArcRadius = 4.0;
// After that arc it rolls this much further and stops.
constexpr double kFaceRollOut = 0.05;
constexpr float kFaceSway = 1.5f;
// The crash log's location of the two detour complaints.
constexpr int kDetourLogLine = 1948;
constexpr int kDetourTwiceLogLine = 1955;

// Into [-pi, pi] the way the turns do it: the remainder of 2 pi, then one
// step, in single precision.
float WrapOnce(float a) {
    a = std::fmod(a, 6.2831855f);
    if (a > 3.1415927f)
        a -= 6.2831855f;
    else if (a < -3.1415927f)
        a += 6.2831855f;
    return a;
}

float DykeLimits() {
    const AIOptions* options = AIOptions::Instance();
    return options ? float(options->VehicleDykeLimits.Value()) : 0.3925f;
}

bool SquadBusy(int32_t id) {
    AUnitWorld* world = GetUnitWorld();
    CUnit* squad = world && id >= 0 ? world->getUnit(id) : nullptr;
    return squad && squad->IsBusy();
}

double SpeedOf(CUnit* unit) {
    auto* body = dynamic_cast<CSimpleUnit*>(unit);
    return body ? body->GetSpeed() : 0.0;
}

// The other vehicle's footprint grown by the clearance; false when it has none.
bool GrownOutline(CUnit* unit, OrientedRect& out) {
    const auto* placed = dynamic_cast<const APlacedUnit*>(unit);
    if (!placed) return false;
    placed->GetFootprint(out);
    out.Inflate(kGiveWayMargin);
    return true;
}

void LogDetour(int line, const char16_t* what, int32_t points, double length) {
    CLogger::Instance().Report(kLogCrash, "Vehicle", line,
                               String(Format(u"%s. Path size - %d, len - %f\n", what, points, length)));
}

}  // namespace

bool CVehicle::OccupantsBusy() const { return SquadBusy(mCrewId) || SquadBusy(mPassengersId); }

float CVehicle::WithinDigInLimits(float heading) const {
    if (!mDugIn) return heading;
    const float limit = DykeLimits();
    return mDugInHeading + std::clamp(WrapOnce(heading - mDugInHeading), -limit, limit);
}

// ---- planned state

Point2d CVehicle::GetPlannedPosition() const {
    Point2d at = CAIObject::mPosition;
    if (!mMoveTasks.IsEmpty() && mMoveTasks.GetTargetPoint(&at)) return at;
    return CAIObject::mPosition;
}

float CVehicle::GetPlannedHeading() const {
    float heading = mRotation;
    if (!mMoveTasks.IsEmpty() && mMoveTasks.GetDirection(&heading)) return heading;
    return mRotation;
}

double CVehicle::GetPlannedSpeed() const { return mMoveTasks.IsEmpty() ? mSpeed : mMoveTasks.GetFinalSpeed(); }

std::unique_ptr<VehicleArcMoveTask> CVehicle::MakeArcTask(const Arc2d& arc, double& trackLeft, double& trackRight,
                                                          double t, double rateFrom, double rateTo) {
    return std::make_unique<VehicleArcMoveTask>(this, &arc, &trackLeft, &trackRight, t, rateFrom, rateTo);
}

// ---- drives

double CVehicle::PlanMoveTo(const Point2d& target, double t, double speed) {
    if (OccupantsBusy() || !mpInfo || !mSkillValues) return t;
    const Point2d start = GetPlannedPosition();
    if (Distance(target, start) < 0.5) return t;
    CPolygon path;
    const bool onRoad = PlanRoute(Segment2d{start, target}, path);
    if (path.GetCount() < 2) return t;
    const double limit = onRoad ? GetMaxSpeed()
                                : double(mSkillValues[kSkillDrive]) * (mTransportMode ? kTransportSpeedFactor : 1.0);
    if (speed > limit || speed < kZeroDuration) speed = limit;
    if (AvoidVehicleAhead(path.GetPoint(1), t)) return t + 1.0;
    return PlanPath(path, 1, !mpInfo->mTurnsOnSpot, IsLastMoveOrder(), t, speed);
}

double CVehicle::PlanRotate(double t, float heading) {
    if (!mpInfo) return t;
    const float from = GetPlannedHeading();
    double left = mTrackLeft, right = mTrackRight;
    double end = t;
    auto turn = std::make_unique<VehicleRotateTask>(this, &from, &heading, &left, &right, t, double(mpInfo->mTurnRate));
    if (!gZeroLengthTask) {
        end = turn->mEndTime;
        mMoveTasks.PushBack(std::move(turn));
    }
    const float d = WrapOnce(heading - from);
    mSwayTasks.Append(std::make_unique<VehicleSwayTask>(this, float(std::fabs(d) * 2.0 / std::numbers::pi), t));
    return end;
}

bool CVehicle::OnRotateToPnt(double t, const Point2d& point, float angle) {
    if (IsMovementBlocked() || !mpInfo) return false;
    mReverse = false;
    const Point2d at = CAIObject::mPosition;
    if (mpInfo->mTurnsOnSpot) {
        if (std::fabs(point.x - at.x) <= 0.001 && std::fabs(point.y - at.y) <= 0.001) return false;
        const float heading = WithinDigInLimits(float(std::atan2(point.y - at.y, point.x - at.x)) + angle);
        return std::fabs(t - PlanRotate(t, heading)) >= kZeroDuration;
    }
    // No pivot: a tight arc toward the point, then a short roll to a stand.
    if (mDugIn) return false;
    Arc2d arc;
    if (!ComputeTurnArc(at, point, mRotation, kFaceArcRadius, arc)) return false;
    arc.sweep += angle;
    if (!(std::fabs(arc.sweep) > 0.001)) return false;
    const double v = double(mpInfo->mSpeed) / 2.0;
    double left = mTrackLeft, right = mTrackRight;
    double planned = t;
    auto turn = MakeArcTask(arc, left, right, t, 0.0, v / arc.radius);
    if (!gZeroLengthTask) {
        planned = turn->mEndTime;
        mMoveTasks.PushBack(std::move(turn));
    }
    const double endAngle = arc.startAngle + arc.sweep;
    const Point2d end = arc.PointAtAngle(endAngle);
    const float g = float(arc.TangentAtAngle(endAngle));
    const Point2d rollOut = end + Point2d{std::cos(g), std::sin(g)} * kFaceRollOut;
    auto roll = std::make_unique<VehicleAccelMoveTask>(this, &end, &rollOut, &left, &right, planned, v, 0.0);
    if (!gZeroLengthTask) mMoveTasks.PushBack(std::move(roll));
    auto sway = std::make_unique<VehicleSwayTask>(this, kFaceSway, t - 0.5);
    const double swayEnd = sway->mEndTime;
    mSwayTasks.Append(std::move(sway));
    mSwayTasks.Append(std::make_unique<VehicleSwayTask>(this, kFaceSway, swayEnd));
    return true;
}

// ---- giving way

bool CVehicle::AvoidVehicleAhead(const Point2d& point, double t) {
    AUnitWorld* world = GetUnitWorld();
    if (!world) return false;
    const Point2d at = CAIObject::mPosition;
    Point2d ahead = point;
    const double a = Distance(point, at);
    if (a > kLookAhead) ahead = at + (point - at) * (kLookAhead / a);
    // The look starts inside this vehicle's own footprint: it is left out.
    CUnit* other = world->findVehicleOnSegment(at, ahead, this);
    if (!other) return false;
    if (SpeedOf(other) > kZeroDuration && !mSuspendFlag.mArmed) {
        Suspend(t, 1.0);
        return true;
    }
    if (a < 1.0) return false;
    OrientedRect outline;
    if (!GrownOutline(other, outline)) return false;
    CPolygon detour;
    outline.PathAround(at, ahead, detour);
    if (detour.GetCount() == 0) return false;
    if (!AddMoveToVictim(outline, ahead)) return false;
    Run(t);
    return true;
}

bool CVehicle::AvoidVehicle(double t, CUnit* vehicle) {
    const CTarget* order = mOrders.GetCurrent();
    if (!vehicle || vehicle == this || mSuspendFlag.mArmed || !order || order->mType == kTgtMoveToVictim)
        return false;
    CTask* task = mMoveTasks.mCurrent;
    if (!task || (task->mType != kTaskVehicleMove && task->mType != kTaskVehicleAccelMove)) return false;
    OrientedRect outline;
    if (!GrownOutline(vehicle, outline)) return false;
    const bool standing = SpeedOf(vehicle) < kZeroDuration;
    if (order->mType == kTgtPath && standing && outline.Contains(static_cast<const CTargetPath*>(order)->mPoint)) {
        // The goal lies under a standing vehicle: drop the order.
        mMoveTasks.Clear();
        RunNext(t);
        if (mOrders.IsEmpty()) Suspend(t, 1.0);
        return true;
    }
    Point2d end;
    if (!task->GetTargetPoint(&end)) return false;
    const Point2d at = CAIObject::mPosition;
    if (!outline.IntersectsSegment(end, at) || outline.Contains(at)) return false;
    if (!standing && !vehicle->mSuspendFlag.mArmed) {
        Suspend(t, 2.0);
        return true;
    }
    if (!AddMoveToVictim(outline, end)) return false;
    vehicle->Suspend(t, 2.0);
    Suspend(t, 1.0);
    return true;
}

CUnit* CVehicle::VehicleInTheWay(double reach, double* ahead) {
    AUnitWorld* world = GetUnitWorld();
    if (!world || !mpInfo) return nullptr;
    // A corridor as wide as the hull and a margin: its middle and both edges.
    const double h = double(mRotation) + (mReverse ? std::numbers::pi : 0.0);
    const Point2d along{std::cos(h), std::sin(h)}, across{-along.y, along.x};
    const double half = double(mpInfo->mWidth) / 2.0 + kWayMargin;
    const Point2d at = CAIObject::mPosition;
    CUnit* nearest = nullptr;
    double best = 0.0;
    for (double side : {0.0, half, -half}) {
        const Point2d a = at + across * side, b = a + along * reach;
        CUnit* other = world->findVehicleOnSegment(a, b, this);
        // A plane flying over is no obstacle.
        const auto* body = dynamic_cast<CSimpleUnit*>(other);
        if (!other || (other->mKind == kUnitPlane && body && body->GetAltitude() > kAirborne)) continue;
        // How far ahead the corridor meets its outline.
        OrientedRect outline;
        double t = 1.0;
        if (const auto* placed = dynamic_cast<const APlacedUnit*>(other)) {
            placed->GetFootprint(outline);
            outline.HitParam(a, b, t);
        }
        const double d = t * reach;
        if (!nearest || d < best) {
            nearest = other;
            best = d;
        }
    }
    if (ahead) *ahead = best;
    return nearest;
}

void CVehicle::GiveWayWhileDriving(double t) {
    if (mSuspendFlag.mArmed || !(mSpeed > kZeroDuration) || !mMoveTasks.mCurrent || !mpInfo) return;
    // Far enough ahead that both this vehicle and one coming the other way
    // can brake to a stand (each within half its speed), with room to spare.
    const double reach = double(mpInfo->mLength) / 2.0 + mSpeed * kLookAheadTime + kWayClearance;
    double ahead = 0.0;
    CUnit* other = VehicleInTheWay(reach, &ahead);
    if (!other || AvoidVehicle(t, other)) return;
    // The give-way routine passed (on a turn, on a detour, or a vehicle
    // beside the task's line): still never drive into it; once it is within
    // a second's way and a margin of the front, wait for it.
    if (ahead < double(mpInfo->mLength) / 2.0 + mSpeed + kWayClearanceNear) Suspend(t, 1.0);
}

bool CVehicle::OnMoveToVictim(double t, const OrientedRect* outline, const Point2d& point) {
    if (mDamageFlags & (dmgLeftTrack | dmgRightTrack | dmgEngine | dmgStunned)) return false;
    if (!outline || !mSkillValues) return false;
    const Point2d at = CAIObject::mPosition;
    CPolygon path;
    outline->PathAround(at, point, path);
    // The start and the corners: the interrupted drive goes on from the last.
    if (path.GetCount() == 0) return false;
    const bool stop = IsLastMoveOrder();
    const double speed = double(mSkillValues[kSkillDrive]);
    const double length = Distance(point, at);
    if (std::fabs(t - PlanPath(path, 1, true, stop, t, speed)) >= kZeroDuration) return true;
    LogDetour(kDetourLogLine, u"tempBarrier target confused", path.GetCount(), length);
    path.Clear();
    path.AddPoint(at);
    path.AddPoint(point);
    if (std::fabs(t - PlanPath(path, 1, true, stop, t, speed)) >= kZeroDuration) return true;
    LogDetour(kDetourTwiceLogLine, u"tempBarrier target confused twice", path.GetCount(), length);
    PlanRotate(t, mRotation);
    return true;
}

// ---- digging in and towing

bool CVehicle::PlanWork(double t, bool towing) {
    if (mSpeed > kZeroDuration) {
        // Taken up again once the vehicle stands.
        Suspend(t, 1.0);
        return true;
    }
    if (!mSkillValues) return false;
    const double end = t + 4.0 * double(mSkillValues[kSkillRepair]);
    std::unique_ptr<CTask> work;
    if (towing)
        work = std::make_unique<VehicleTransportTask>(this, t, end, mTransportMode ? 0 : 1);
    else
        work = std::make_unique<VehicleDigInTask>(this, t, end);
    if (gZeroLengthTask) return false;
    const double planned = work->mEndTime;
    mMoveTasks.PushBack(std::move(work));
    return planned - t > kZeroDuration;
}

bool CVehicle::OnDyking(double t) { return !mDugIn && PlanWork(t, false); }

bool CVehicle::OnTempBarrier(double t) { return mpInfo && mpInfo->mHasTransport && PlanWork(t, true); }
