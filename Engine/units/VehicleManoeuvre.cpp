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
#include "Engine/math/QuadTree.h"
#include "Engine/models/ModelsPool.h"
#include "Engine/units/Target.h"
#include "Engine/units/UnitWorld.h"
#include "Engine/units/Vehicle.h"
#include "Engine/units/VehicleTasks.h"
#include "Engine/units/traffic/NarrowTraffic.h"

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
// Ways meeting at an angle whose sine is below this run along each other
// (head-on, following): there only a hull in the lane counts.
constexpr double kCrossingSine = 0.34;
// The look-ahead asks the vehicles this far around its corridor whether
// their ways cross it.
constexpr double kCrossingSearch = 40.0;
// The longest a vehicle waits at once for a crossing one to pass.
constexpr double kLongestCrossingWait = 10.0;
// A hull overlapping another backs off in steps of this until clear, then
// this much further.
constexpr double kBackOffStep = 0.5;
constexpr double kBackOffClearance = 1.0;
// Only a vehicle no faster than this backs off to go round a standing one;
// a faster one brakes first.
constexpr double kCreepSpeed = 1.0;
// Where the clearance round another vehicle leaves no way that keeps out of
// the vehicle-bounding areas, a way round keeps this much beyond half the
// hull's width from its hull (the corners of a turn cut in less).
constexpr double kTightClearance = 1.0;
// A vehicle going round another holds it still this long.
constexpr double kHoldWhileGoingRound = 2.0;
// A vehicle without a way round waits where it stands (within this much)
// this long at most, then gives its order up.
constexpr double kNoWayMove = 3.0;
constexpr double kNoWayPatience = 10.0;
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
    // Near enough to stand where it is; one still on the move (braking for
    // the goal as it was saved, say) plans its stop onto it.
    if (Distance(target, start) < 0.5 && !(GetPlannedSpeed() > kZeroDuration)) return t;
    CPolygon path;
    const bool onRoad = PlanRoute(Segment2d{start, target}, path);
    if (path.GetCount() < 2) return t;
    const double limit = onRoad ? GetMaxSpeed()
                                : double(mSkillValues[kSkillDrive]) * (mTransportMode ? kTransportSpeedFactor : 1.0);
    if (speed > limit || speed < kZeroDuration) speed = limit;
    // A narrow on the way is taken in turn.
    double waitsUntil = t;
    if (!narrowtraffic::BeforeDrive(*this, path, t, waitsUntil)) return waitsUntil;
    bool gaveUp = false;
    if (AvoidVehicleAhead(path.GetPoint(1), t, &gaveUp)) return gaveUp ? t : t + 1.0;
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

bool CVehicle::AvoidVehicleAhead(const Point2d& point, double t, bool* gaveUp) {
    AUnitWorld* world = GetUnitWorld();
    if (!world) return false;
    const Point2d at = CAIObject::mPosition;
    Point2d ahead = point;
    const double a = Distance(point, at);
    if (a > kLookAhead) ahead = at + (point - at) * (kLookAhead / a);
    // The look starts inside this vehicle's own footprint: it is left out.
    CUnit* other = world->findVehicleOnSegment(at, ahead, this);
    // One setting off looks as wide as its hull and the look-ahead's margin,
    // as the look while driving does: a narrower one lets it set off toward
    // a hull beside its way that the look while driving stops it for at
    // once, again and again, creeping closer each time. The nearest hull
    // met by the middle or an edge.
    if (!(mSpeed > kZeroDuration) && mpInfo && a > kZeroDuration) {
        const Point2d along = (ahead - at) * (1.0 / a), across{-along.y, along.x};
        const double half = double(mpInfo->mWidth) / 2.0 + kWayMargin;
        double nearest = other ? Distance(other->mPosition, at) : 0.0;
        for (double side : {half, -half}) {
            CUnit* met = world->findVehicleOnSegment(at + across * side, ahead + across * side, this);
            const double d = met ? Distance(met->mPosition, at) : 0.0;
            if (met && (!other || d < nearest)) {
                other = met;
                nearest = d;
            }
        }
    }
    if (!other) return false;
    if (SpeedOf(other) > kZeroDuration && !mSuspendFlag.mArmed) {
        Suspend(t, 1.0);
        return true;
    }
    if (a < 1.0) return false;
    OrientedRect outline;
    switch (FindWayRound(t, other, ahead, outline)) {
    case WayRound::kNotNeeded: return false;
    case WayRound::kNone:
        if (!WaitForWayRound(t, other) && gaveUp) *gaveUp = true;
        return true;
    case WayRound::kFound: break;
    }
    if (!AddMoveToVictim(outline, ahead)) return false;
    mNoWaySince = -1.0;
    HoldWhileGoingRound(t, other);
    Run(t);
    return true;
}

CVehicle::WayRound CVehicle::DetourRound(double t, const OrientedRect& outline, const Point2d& point, CPolygon& path) {
    const Point2d at = CAIObject::mPosition;
    path.Clear();
    outline.PathAround(at, point, path);
    if (path.GetCount() == 0) return WayRound::kNotNeeded;
    if (DetourKeepsOutOfZones(t, path, point)) return WayRound::kFound;
    // The other side: the same detour for the start and the point mirrored
    // across either axis of the outline, mirrored back.
    for (const Point2d flip : {Point2d{1.0, -1.0}, Point2d{-1.0, 1.0}}) {
        auto mirror = [&](const Point2d& p) {
            const Point2d local = outline.ToLocal(p);
            return outline.ToWorld({local.x * flip.x, local.y * flip.y});
        };
        CPolygon other;
        outline.PathAround(mirror(at), mirror(point), other);
        if (other.GetCount() == 0) continue;
        path.Clear();
        path.AddPoint(at);
        for (int32_t i = 1; i < other.GetCount(); ++i) path.AddPoint(mirror(other.GetPoint(i)));
        if (DetourKeepsOutOfZones(t, path, point)) return WayRound::kFound;
    }
    path.Clear();
    return WayRound::kNone;
}

CVehicle::WayRound CVehicle::FindWayRound(double t, const CUnit* other, const Point2d& point, OrientedRect& outline) {
    const auto* placed = dynamic_cast<const APlacedUnit*>(other);
    if (!placed || !mpInfo) return WayRound::kNotNeeded;
    OrientedRect hull;
    placed->GetFootprint(hull);
    const double tight = double(mpInfo->mWidth) / 2.0 + kTightClearance;
    for (double margin : {kGiveWayMargin, tight}) {
        outline = hull;
        outline.Inflate(margin);
        CPolygon path;
        const WayRound way = DetourRound(t, outline, point, path);
        if (way != WayRound::kNone || !(margin > tight)) return way;
    }
    return WayRound::kNone;
}

bool CVehicle::DetourNoPivot() const { return !mpInfo || !mpInfo->mTurnsOnSpot; }

bool CVehicle::DetourKeepsOutOfZones(double t, const CPolygon& path, const Point2d& point) {
    // The drive OnMoveToVictim would plan, and the drive on toward the point
    // that follows it (the detour ends on the move, the way its last stretch
    // runs), traced and not queued.
    CPolygon drive = path;
    drive.AddPoint(point);
    if (!mSkillValues) return KeepsOutOfZones(drive);
    CPolygon way;
    way.AddPoint(CAIObject::mPosition);
    PlanPath(drive, 1, DetourNoPivot(), true, t, double(mSkillValues[kSkillDrive]), &way);
    return KeepsOutOfZones(way.GetCount() >= 2 ? way : drive);
}

bool CVehicle::WaitForWayRound(double t, const CUnit* other, const char16_t* why) {
    const Point2d at = CAIObject::mPosition;
    if (mNoWaySince < 0.0 || Distance(at, mNoWayAt) > kNoWayMove) {
        mNoWaySince = t;
        mNoWayAt = at;
    }
    if (t - mNoWaySince < kNoWayPatience) {
        Suspend(t, 1.0);
        return true;
    }
    mNoWaySince = -1.0;
    CLogger::Instance().Writef(kLogAI, u"Vehicle %d gives up its order: no way round vehicle %d at (%.1f, %.1f) %s\n",
                               mID, other ? other->mID : -1, at.x, at.y,
                               why ? why : u"keeps out of the vehicle-bounding areas");
    return false;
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
    OrientedRect round;
    switch (FindWayRound(t, vehicle, end, round)) {
    case WayRound::kNotNeeded: return false;
    case WayRound::kNone:
        if (WaitForWayRound(t, vehicle)) return true;
        // Given up: the drive is dropped and the orders after it tried.
        mMoveTasks.Clear();
        RunNext(t);
        if (mOrders.IsEmpty()) Suspend(t, 1.0);
        return true;
    case WayRound::kFound: break;
    }
    if (!AddMoveToVictim(round, end)) return false;
    mNoWaySince = -1.0;
    HoldWhileGoingRound(t, vehicle);
    Suspend(t, 1.0);
    return true;
}

void CVehicle::HoldWhileGoingRound(double t, CUnit* other) {
    // Only the vehicle that goes round holds the other: one already going
    // round this one drives on, or the two would stop each other in turn.
    // Two that stood facing each other (their waits at a crossing over at
    // once) would otherwise both go round at once and meet again.
    const CTarget* theirs = other->mOrders.GetCurrent();
    if (theirs && theirs->mType == kTgtMoveToVictim) return;
    // A longer wait of its own stays as it is.
    if (other->mSuspendFlag.mArmed && other->mSuspendFlag.mUntil >= t + kHoldWhileGoingRound) return;
    other->Suspend(t, kHoldWhileGoingRound);
}

double CVehicle::LookAheadReach() const {
    return mpInfo ? double(mpInfo->mLength) / 2.0 + mSpeed * kLookAheadTime + kWayClearance : 0.0;
}

bool CVehicle::LooksAhead() const {
    return !mDead && CAIObject::mKind != kUnitPlane && !mSuspendFlag.mArmed && mSpeed > kZeroDuration &&
           mMoveTasks.mCurrent && mpInfo;
}

void CVehicle::GetWayAhead(OrientedRect& out) const {
    GetFootprint(out);
    // The hull swept forward by the reach, with the corridor's margin.
    const double reach = LookAheadReach();
    const double h = double(out.heading);
    out.Set(out.centre + Point2d{std::cos(h), std::sin(h)} * (reach / 2.0), out.heading, out.length + reach,
            out.width + 2.0 * kWayMargin);
}

bool CVehicle::WaysCross(const CVehicle& other) const {
    if (&other == this || other.mDead || !other.mpInfo || !mpInfo || CAIObject::mKind == kUnitPlane ||
        other.CAIObject::mKind == kUnitPlane || !(mSpeed > kZeroDuration) || !(other.mSpeed > kZeroDuration))
        return false;
    // Ways that run along each other (head-on, following) meet in the lane
    // (the sine's size is the same for either way along a hull).
    if (std::fabs(std::sin(double(mRotation) - double(other.mRotation))) < kCrossingSine) return false;
    OrientedRect mine, theirs;
    GetWayAhead(mine);
    other.GetWayAhead(theirs);
    return mine.Overlaps(theirs);
}

bool CVehicle::GivesWayAtCrossing(const CVehicle& other) const {
    // One that waits already lets this one by.
    if (other.mSuspendFlag.mArmed) return false;
    OrientedRect mine, theirs, myWay, theirWay;
    GetFootprint(mine);
    other.GetFootprint(theirs);
    GetWayAhead(myWay);
    other.GetWayAhead(theirWay);
    // A hull already in the other's way goes on; else the higher id waits.
    const bool mineIn = mine.Overlaps(theirWay), theirsIn = theirs.Overlaps(myWay);
    if (mineIn != theirsIn) return theirsIn;
    return mID > other.mID;
}

double CVehicle::CrossingWait(const CVehicle& other) const {
    OrientedRect way, hull;
    GetWayAhead(way);
    other.GetFootprint(hull);
    const double h = double(hull.heading), speed = other.mSpeed;
    if (!(speed > kZeroDuration)) return 1.0;
    // Along the other's way: from its tail to beyond the far end of this
    // one's way.
    const Point2d along{std::cos(h), std::sin(h)};
    const double tail = hull.centre.Dot(along) - hull.length / 2.0;
    double beyond = tail;
    for (const Point2d& c : {way.GetCorner1(), way.GetCorner2(), way.GetCorner3(), way.GetCorner4()})
        beyond = std::max(beyond, c.Dot(along));
    return std::clamp((beyond - tail) / speed, 1.0, kLongestCrossingWait);
}

CUnit* CVehicle::VehicleInTheWay(double reach, double* ahead, bool* crossing) {
    AUnitWorld* world = GetUnitWorld();
    CQuadTree* tree = world ? world->getVehicleTree() : nullptr;
    if (crossing) *crossing = false;
    if (ahead) *ahead = 0.0;
    if (!tree || !mpInfo) return nullptr;
    // A corridor as wide as the hull and a margin: its middle and both edges.
    const double h = double(mRotation) + (mReverse ? std::numbers::pi : 0.0);
    const Point2d along{std::cos(h), std::sin(h)}, across{-along.y, along.x};
    const double half = double(mpInfo->mWidth) / 2.0 + kWayMargin;
    const Point2d at = CAIObject::mPosition;
    Circle2d around;
    around.Set(at + along * (reach / 2.0), reach / 2.0 + half + kCrossingSearch);
    // The corridor's box: a hull whose box is apart from it is not in it.
    const Point2d end = at + along * reach;
    const double loX = std::min(at.x, end.x) - half, hiX = std::max(at.x, end.x) + half;
    const double loY = std::min(at.y, end.y) - half, hiY = std::max(at.y, end.y) + half;
    CUnit* nearest = nullptr;
    double best = 0.0;
    bool bestCrossing = false;
    for (CQuadTreeItem* item = tree->QueryCircle(around); item; item = item->GetNextResult()) {
        const Box3& box = item->mBounds;
        const bool nearLane = box.max.x >= loX && box.min.x <= hiX && box.max.y >= loY && box.min.y <= hiY;
        auto* other = dynamic_cast<CVehicle*>(item);
        // A unit that left the world stays filed until the next purge; a
        // plane flying over is no obstacle.
        if (!other || other == this || other->mDead || !other->mpInfo ||
            (other->CAIObject::mKind == kUnitPlane && other->GetAltitude() > kAirborne))
            continue;
        // Its hull in the corridor: how far ahead the corridor meets it.
        double lane = 2.0;
        if (nearLane) {
            OrientedRect hull;
            other->GetFootprint(hull);
            for (double side : {0.0, half, -half}) {
                const Point2d a = at + across * side, b = a + along * reach;
                double t = 0.0;
                if (hull.HitParam(a, b, t) && t > 0.0 && t < 1.0) lane = std::min(lane, t);
            }
        }
        double d = lane * reach;
        bool isCrossing = false;
        // Else its way crossing this one's, where this one gives way: how
        // far ahead the corridor enters that way.
        if (!(lane < 1.0)) {
            if (!(other->mSpeed > kZeroDuration) || !WaysCross(*other) || !GivesWayAtCrossing(*other)) continue;
            OrientedRect way;
            other->GetWayAhead(way);
            double entry = 1.0;
            for (double side : {0.0, half, -half}) {
                const Point2d a = at + across * side, b = a + along * reach;
                double t = 0.0;
                if (way.Contains(a))
                    entry = 0.0;
                else if (way.HitParam(a, b, t))
                    entry = std::min(entry, t);
            }
            d = entry * reach;
            isCrossing = true;
        }
        if (!nearest || d < best) {
            nearest = other;
            best = d;
            bestCrossing = isCrossing;
        }
    }
    if (ahead) *ahead = best;
    if (crossing) *crossing = bestCrossing;
    return nearest;
}

std::vector<const CVehicle*> CVehicle::HullsNear(const Circle2d& around) const {
    std::vector<const CVehicle*> out;
    AUnitWorld* world = GetUnitWorld();
    CQuadTree* tree = world ? world->getVehicleTree() : nullptr;
    if (!tree || !mpInfo) return out;
    for (CQuadTreeItem* item = tree->QueryCircle(around); item; item = item->GetNextResult()) {
        auto* other = dynamic_cast<const CVehicle*>(item);
        if (other && other != this && !other->mDead &&
            !(other->CAIObject::mKind == kUnitPlane && other->GetAltitude() > kAirborne))
            out.push_back(other);
    }
    return out;
}

const CVehicle* CVehicle::HullMet(const OrientedRect& reach, const OrientedRect& clearOf) const {
    Circle2d around;
    around.Set(reach.centre, reach.radius);
    for (const CVehicle* other : HullsNear(around)) {
        OrientedRect theirs;
        other->GetFootprint(theirs);
        if (reach.Overlaps(theirs) && !clearOf.Overlaps(theirs)) return other;
    }
    return nullptr;
}

bool CVehicle::BackOffFromOverlap(double t) {
    // Only a vehicle about its orders that can move; one waiting backs off
    // once its wait is over.
    if (!mpInfo || CAIObject::mKind == kUnitPlane || mSuspendFlag.mArmed || mOrders.IsEmpty() || OccupantsBusy() ||
        IsMovementBlocked())
        return false;
    AUnitWorld* world = GetUnitWorld();
    CQuadTree* tree = world ? world->getVehicleTree() : nullptr;
    if (!tree) return false;
    OrientedRect mine;
    GetFootprint(mine);
    Circle2d around;
    around.Set(mine.centre, mine.radius);
    for (CQuadTreeItem* item = tree->QueryCircle(around); item; item = item->GetNextResult()) {
        auto* other = dynamic_cast<CVehicle*>(item);
        if (!other || other == this || other->mDead || !other->mpInfo ||
            (other->CAIObject::mKind == kUnitPlane && other->GetAltitude() > kAirborne))
            continue;
        OrientedRect theirs;
        other->GetFootprint(theirs);
        if (!mine.Overlaps(theirs)) continue;
        const Point2d toThem = theirs.centre - mine.centre;
        const double travel = double(mine.heading);
        // Already driving away from it: that goes on, and nothing else now.
        if (mSpeed > kZeroDuration && Point2d{std::cos(travel), std::sin(travel)}.Dot(toThem) < 0.0) return true;
        return BackOffFrom(t, theirs, 0.0);
    }
    return false;
}

bool CVehicle::BackOffToGoRound(double t, CUnit* other) {
    OrientedRect room;
    if (!mpInfo || mSpeed > kCreepSpeed || SpeedOf(other) > kZeroDuration || !GrownOutline(other, room)) return false;
    OrientedRect hull;
    GetFootprint(hull);
    if (!hull.Overlaps(room)) return false;
    // Only where a way round it keeps out of the vehicle-bounding areas:
    // otherwise backing off and coming back would go on for ever.
    Point2d end;
    OrientedRect round;
    if (!mMoveTasks.GetTargetPoint(&end) || FindWayRound(t, other, end, round) == WayRound::kNone) return false;
    // Out of the room a detour round it keeps, and a hull's length more:
    // room to turn toward the detour's first corner.
    return BackOffFrom(t, room, hull.length);
}

bool CVehicle::BackOffFrom(double t, const OrientedRect& from, double beyond) {
    OrientedRect hull;
    GetFootprint(hull);
    const Point2d at = hull.centre;
    const Point2d axis{std::cos(double(mRotation)), std::sin(double(mRotation))};
    const Point2d away = axis.Dot(from.centre - at) > 0.0 ? axis * -1.0 : axis;
    double clear = kBackOffStep;
    for (; clear < 2.0 * (from.radius + hull.radius); clear += kBackOffStep) {
        hull.centre = at + away * clear;
        if (!hull.Overlaps(from)) break;
    }
    const Point2d to = at + away * (clear + kBackOffClearance + beyond);
    CPolygon way;
    way.AddPoint(CAIObject::mPosition);
    way.AddPoint(to);
    if (!KeepsOutOfZones(way)) return false;
    // Nor into a hull behind: the hull swept from here to there, with the
    // look-ahead's margin, meets none but those it already touches.
    OrientedRect mine, swept;
    GetFootprint(mine);
    const double length = Distance(at, to);
    swept.Set(at + away * (length / 2.0), mine.heading, mine.length + length, mine.width + 2.0 * kWayMargin);
    if (HullMet(swept, mine)) return false;
    BackOff(t, to);
    return true;
}

void CVehicle::GiveWayWhileDriving(double t) {
    // Backing off (a manoeuvre held like a wait), the vehicle still never
    // runs into a hull that came up behind it meanwhile: it stops short.
    if (mSuspendFlag.mArmed && mReverse && mSpeed > kZeroDuration && mMoveTasks.mCurrent && mpInfo &&
        CAIObject::mKind != kUnitPlane) {
        bool crossing = false;
        if (VehicleInTheWay(LookAheadReach(), nullptr, &crossing) && !crossing) {
            mMoveTasks.Clear();
            SlowStop(t);
        }
        return;
    }
    if (BackOffFromOverlap(t) || !LooksAhead()) return;
    double ahead = 0.0;
    bool crossing = false;
    CUnit* other = VehicleInTheWay(LookAheadReach(), &ahead, &crossing);
    if (!other) return;
    // A way crossing this one, where this one gives way: wait until it has
    // passed (setting off again and again would creep and burn for nothing).
    if (crossing) {
        Suspend(t, CrossingWait(*static_cast<CVehicle*>(other)));
        return;
    }
    if (AvoidVehicle(t, other)) return;
    // The give-way routine passed (on a turn, on a detour, or a vehicle
    // beside the task's line): still never drive into it; once it is within
    // a second's way and a margin of the front, wait for it.
    // A vehicle creeping too close to a standing one to drive round it
    // backs off first.
    if (ahead < double(mpInfo->mLength) / 2.0 + mSpeed + kWayClearanceNear && !BackOffToGoRound(t, other) &&
        !WaitForWayRound(t, other)) {
        // Waited long enough where it stands, with no way past: the drive
        // is dropped and the orders after it tried.
        mMoveTasks.Clear();
        RunNext(t);
        if (mOrders.IsEmpty()) Suspend(t, 1.0);
    }
}

bool CVehicle::OnMoveToVictim(double t, const OrientedRect* outline, const Point2d& point) {
    if (mDamageFlags & (dmgLeftTrack | dmgRightTrack | dmgEngine | dmgStunned)) return false;
    if (!outline || !mSkillValues) return false;
    // A detour is driven forwards (a standing vehicle may have backed off).
    if (!(mSpeed > kZeroDuration)) mReverse = false;
    const Point2d at = CAIObject::mPosition;
    CPolygon path;
    // The start and the corners: the interrupted drive goes on from the
    // last. No detour, or none that keeps out of the vehicle-bounding areas
    // from here: the drive behind looks again.
    if (DetourRound(t, *outline, point, path) != WayRound::kFound) return false;
    const bool stop = IsLastMoveOrder();
    const double speed = double(mSkillValues[kSkillDrive]);
    const double length = Distance(point, at);
    const bool noPivot = DetourNoPivot();
    if (std::fabs(t - PlanPath(path, 1, noPivot, stop, t, speed)) >= kZeroDuration) return true;
    LogDetour(kDetourLogLine, u"tempBarrier target confused", path.GetCount(), length);
    path.Clear();
    path.AddPoint(at);
    path.AddPoint(point);
    if (std::fabs(t - PlanPath(path, 1, noPivot, stop, t, speed)) >= kZeroDuration) return true;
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
