#include "Engine/units/traffic/MakeWay.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "Engine/math/Polygon.h"
#include "Engine/models/ModelsPool.h"
#include "Engine/units/Target.h"
#include "Engine/units/Task.h"
#include "Engine/units/Unit.h"
#include "Engine/units/UnitWorld.h"
#include "Engine/units/Vehicle.h"
#include "Engine/units/traffic/NarrowTraffic.h"
#include "Engine/units/traffic/Narrows.h"
#include "Engine/units/traffic/PlanCheck.h"

namespace traffic {

namespace {

// The look-ahead of a drive tests at most this far.
constexpr double kLookAhead = 15.0;
// Where the give-way routine does not act, a vehicle this much beyond a
// second's way from the front makes this one wait.
constexpr double kWayClearanceNear = 1.5;
// A hull overlapping another backs off in steps of this until clear, then
// this much further.
constexpr double kBackOffStep = 0.5;
constexpr double kBackOffClearance = 1.0;
// Only a vehicle no faster than this backs off to go round a standing one;
// a faster one brakes first.
constexpr double kCreepSpeed = 1.0;
// Where the clearance round another vehicle leaves no way that passes, a way
// round keeps this much beyond half the hull's width from its hull (the
// corners of a turn cut in less).
constexpr double kTightClearance = 1.0;
// A vehicle going round another holds it still this long.
constexpr double kHoldWhileGoingRound = 2.0;
// The one of two waiting for each other that cannot go round backs off this
// much beyond clear of the other.
constexpr double kYieldRoom = 4.0;
// Making way for the same vehicle again, it backs off twice as far as the
// time before, up to this many times over.
constexpr int32_t kYieldDoublings = 3;

// A point inside the outline moved on along the way from from, this far
// past the outline's far side: a detour's drive on toward it must not end
// against the hull it goes round.
constexpr double kPastOutline = 1.0;
Point2d PastOutline(const OrientedRect& outline, const Point2d& from, const Point2d& point) {
    if (!outline.Contains(point)) return point;
    const double length = Distance(from, point);
    const double h = double(outline.heading);
    const Point2d along = length > kZeroDuration ? (point - from) * (1.0 / length) : Point2d{std::cos(h), std::sin(h)};
    const double reach = 2.0 * outline.radius;
    double t = 0.0;
    if (!outline.HitParam(point, point + along * reach, t)) return point;
    return point + along * (reach * t + kPastOutline);
}

// About its turn at a narrow (asked for it, waits or holds it): there the
// narrow's turns say who goes first, not a back-off made for the other.
bool AboutANarrow(const CVehicle& v) {
    AUnitWorld* world = GetUnitWorld();
    const CNarrows* narrows = world ? world->getNarrows() : nullptr;
    const CNarrows::Use* use = narrows ? narrows->UseOf(v.mID) : nullptr;
    return use && (use->holds || use->waits || use->asked > 0.0);
}

// Whether the two come closer as they go.
bool Closing(const CVehicle& a, const CVehicle& b) {
    auto velocity = [](const CVehicle& v) {
        const double h = TravelHeading(v);
        return Point2d{std::cos(h), std::sin(h)} * v.mSpeed;
    };
    return (velocity(a) - velocity(b)).Dot(a.CAIObject::mPosition - b.CAIObject::mPosition) < 0.0;
}

}  // namespace

bool AnswerMeeting(CVehicle& self, CVehicle& other, Meeting meeting, double t, double wait) {
    switch (meeting) {
    case Meeting::kWait: self.WaitFor(t, other, wait); return true;
    case Meeting::kYield:
        if (!Yield(self, t, other)) self.WaitFor(t, other, 1.0);
        return true;
    case Meeting::kPass:
        if (!self.DriveRound(t, other)) self.WaitFor(t, other, 1.0);
        return true;
    case Meeting::kGoRound: break;
    }
    return false;
}

bool AvoidVehicleAhead(CVehicle& v, const Point2d& point, double t) {
    AUnitWorld* world = GetUnitWorld();
    if (!world) return false;
    const Point2d at = v.CAIObject::mPosition;
    Point2d ahead = point;
    const double a = Distance(point, at);
    if (a > kLookAhead) ahead = at + (point - at) * (kLookAhead / a);
    // The look starts inside this vehicle's own footprint: it is left out.
    CUnit* met = world->findVehicleOnSegment(at, ahead, &v);
    // One setting off looks as wide as its hull and the look-ahead's margin,
    // as the look while driving does: a narrower one lets it set off toward
    // a hull beside its way that the look while driving stops it for at
    // once, again and again, creeping closer each time. The nearest hull
    // met by the middle or an edge.
    if (!(v.mSpeed > kZeroDuration) && v.mpInfo && a > kZeroDuration) {
        const Point2d along = (ahead - at) * (1.0 / a), across{-along.y, along.x};
        const double half = double(v.mpInfo->mWidth) / 2.0 + kWayMargin;
        double nearest = met ? Distance(met->mPosition, at) : 0.0;
        for (double side : {half, -half}) {
            CUnit* edge = world->findVehicleOnSegment(at + across * side, ahead + across * side, &v);
            const double d = edge ? Distance(edge->mPosition, at) : 0.0;
            if (edge && (!met || d < nearest)) {
                met = edge;
                nearest = d;
            }
        }
    }
    auto* other = dynamic_cast<CVehicle*>(met);
    if (!other || !CanBeInTheWay(v, *other)) return false;
    const Meeting meeting = Meet(v, *other);
    // Already waiting, it lets one that moves be.
    if (meeting == Meeting::kWait && v.mSuspendFlag.mArmed) return false;
    if (AnswerMeeting(v, *other, meeting, t, 1.0)) return true;
    if (a < 1.0) return false;
    // One waiting its turn at a narrow (in another line: one in this one's
    // own is followed) stays until its turn: this one drives round it where
    // a way passes, else waits for it, asking it to move on.
    if (narrowtraffic::Waits(*other)) {
        if (v.DriveRound(t, *other)) return true;
        narrowtraffic::WaitForItToMakeWay(v, *other, t);
        return true;
    }
    // A standing one: a detour round it when one passes; else the drive's
    // own plan goes round it (its hull is an obstacle of the check).
    OrientedRect outline;
    if (FindWayRound(v, t, *other, ahead, outline) != WayRound::kFound) return false;
    if (!v.AddMoveToVictim(outline, ahead)) return false;
    // Posted, not run: the planner that asked is itself run by the order
    // behind the detour.
    v.RunAtNextStep();
    return true;
}

void ApplyKeepingClear(CVehicle& v, double t, CTask* task, const MovePose& was) {
    if (v.CAIObject::mKind == kUnitPlane || !v.mpInfo) {
        if (task) task->Apply(t);
        return;
    }
    OrientedRect before;
    before.Set(was.at, was.reverse ? was.rotation + float(std::numbers::pi) : was.rotation, v.mpInfo->mLength,
               v.mpInfo->mWidth);
    if (task) task->Apply(t);
    if (v.mDead || (v.CAIObject::mPosition == was.at && v.mRotation == was.rotation)) return;
    OrientedRect now;
    v.GetFootprint(now);
    CVehicle* met = HullMet(v, now, before);
    if (!met) return;
    // The step would put the hull onto another's (one that came beside it
    // after the drive was planned, or a stern swinging out on a turn): it
    // is not taken. The vehicle stands, waits a second and plans again;
    // a standing hull is an obstacle of that plan. One that waits for this
    // one, maybe through others, is a pair the lowest id settles.
    v.SetPose(MovePose{was.at, was.rotation, 0.0, was.reverse});
    if (!AnswerMeeting(v, *met, Meet(v, *met), t, 1.0)) v.Suspend(t, 1.0);
}

WayRound DetourRound(CVehicle& v, double t, const OrientedRect& outline, const Point2d& goal, CPolygon& path,
                     const CVehicle* round) {
    const Point2d at = v.CAIObject::mPosition;
    const Point2d point = PastOutline(outline, at, goal);
    path.Clear();
    outline.PathAround(at, point, path);
    if (path.GetCount() == 0) return WayRound::kNotNeeded;
    // The drive OnMoveToVictim would plan, and the drive on toward the point
    // that follows it (the detour ends on the move, the way its last stretch
    // runs), checked and not queued; the vehicle gone round counts although
    // it may not stand.
    std::vector<Obstacle> also;
    if (round) also.push_back(ObstacleOf(*round));
    const double speed = v.mSkillValues ? double(v.mSkillValues[kSkillDrive]) : 0.0;
    DriveShape shape = v.DriveShapeFrom(1);
    shape.pivot = DetourNoPivot(v) ? DriveShape::Pivot::kNone : DriveShape::Pivot::kUsual;
    shape.stopAtEnd = true;
    const Body body = BodyOf(v);
    auto passes = [&](const CPolygon& way) {
        CPolygon drive = way;
        drive.AddPoint(point);
        TaskChain chain;
        v.BuildDrive(drive, shape, t, speed, chain);
        // Nothing to drive (a busy crew): nothing to judge; the detour's
        // planner says why.
        return chain.Empty() || CheckPlan(WorldScene(), body, v.CurrentPose(), chain, &also).Clear();
    };
    if (passes(path)) return WayRound::kFound;
    // The other side: the same detour for the start and the point mirrored
    // across either axis of the outline, mirrored back.
    for (const Point2d flip : {Point2d{1.0, -1.0}, Point2d{-1.0, 1.0}}) {
        PathAroundSide(outline, at, point, flip, path);
        if (path.GetCount() != 0 && passes(path)) return WayRound::kFound;
    }
    path.Clear();
    return WayRound::kNone;
}

void PathAroundSide(const OrientedRect& outline, const Point2d& from, const Point2d& point, const Point2d& flip,
                    CPolygon& path) {
    auto mirror = [&](const Point2d& p) {
        const Point2d local = outline.ToLocal(p);
        return outline.ToWorld({local.x * flip.x, local.y * flip.y});
    };
    CPolygon round;
    outline.PathAround(mirror(from), mirror(point), round);
    path.Clear();
    if (round.GetCount() == 0) return;
    path.AddPoint(from);
    for (int32_t i = 1; i < round.GetCount(); ++i) path.AddPoint(mirror(round.GetPoint(i)));
}

WayRound FindWayRound(CVehicle& v, double t, const CVehicle& other, const Point2d& point, OrientedRect& outline) {
    if (!v.mpInfo) return WayRound::kNotNeeded;
    OrientedRect hull;
    other.GetFootprint(hull);
    const double tight = double(v.mpInfo->mWidth) / 2.0 + kTightClearance;
    for (double margin : {kGiveWayMargin, tight}) {
        outline = hull;
        outline.Inflate(margin);
        CPolygon path;
        const WayRound way = DetourRound(v, t, outline, point, path, &other);
        if (way != WayRound::kNone || !(margin > tight)) return way;
    }
    return WayRound::kNone;
}

bool DetourNoPivot(const CVehicle& v) { return !v.mpInfo || !v.mpInfo->mTurnsOnSpot; }

bool Yield(CVehicle& v, double t, CVehicle& other) {
    if (v.DriveRound(t, other)) return true;
    // No way round the other: it goes round this one where it can, this one
    // holding still; else this one backs off.
    if (other.DriveRound(t, v)) {
        // Its way was planned round where this one stands: this one stands
        // there for the hold, whatever it drove (a back-off of its own, a
        // detour, a step it was refused).
        if (!v.mMoveTasks.IsEmpty()) v.Suspend(t, kHoldWhileGoingRound);
        return true;
    }
    OrientedRect theirs;
    other.GetFootprint(theirs);
    // Away from the narrows the other goes round it while it stands by.
    const int32_t makesWayFor = AboutANarrow(v) || AboutANarrow(other) ? -1 : other.mID;
    if (makesWayFor < 0) return BackOffFrom(v, t, theirs, kYieldRoom, makesWayFor);
    // Making way for the same one again and again, it backs off further each
    // time (the furthest back-off that passes): between walls a short one
    // leaves the other no room to go round, and the two would meet there
    // for ever.
    const int32_t times = v.MotionState().CountYieldTo(NamedOrder(v), other.mID);
    for (double beyond = kYieldRoom * double(1 << std::min(times - 1, kYieldDoublings));; beyond /= 2.0) {
        if (BackOffFrom(v, t, theirs, beyond, makesWayFor)) return true;
        if (!(beyond > kYieldRoom)) return false;
    }
}

bool DriveMeets(const CVehicle& v, double t, const CVehicle& other) {
    std::vector<const CTask*> tasks;
    for (size_t i = 0; i < v.mMoveTasks.Size(); ++i) tasks.push_back(v.mMoveTasks.At(i));
    OrientedRect theirs;
    other.GetFootprint(theirs);
    return ChainMeets(BodyOf(v), v.CurrentPose(), tasks, theirs, t);
}

void HoldWhileGoingRound(double t, CUnit* other) {
    // Only the vehicle that goes round holds the other: one already going
    // round this one drives on, or the two would stop each other in turn.
    const CTarget* theirs = other->mOrders.GetCurrent();
    if (theirs && theirs->mType == kTgtMoveToVictim) return;
    // A longer wait of its own stays as it is.
    if (other->mSuspendFlag.mArmed && other->mSuspendFlag.mUntil >= t + kHoldWhileGoingRound) return;
    other->Suspend(t, kHoldWhileGoingRound);
}

bool BackOffToGoRound(CVehicle& v, double t, CVehicle& other) {
    if (!v.mpInfo || v.mSpeed > kCreepSpeed || !Stands(other)) return false;
    OrientedRect room;
    other.GetFootprint(room);
    room.Inflate(kGiveWayMargin);
    OrientedRect hull;
    v.GetFootprint(hull);
    if (!hull.Overlaps(room)) return false;
    // Only where a way round it passes: otherwise backing off and coming
    // back would go on for ever.
    Point2d end;
    OrientedRect round;
    if (!v.mMoveTasks.GetTargetPoint(&end) || FindWayRound(v, t, other, end, round) == WayRound::kNone) return false;
    // Out of the room a detour round it keeps, and a hull's length more:
    // room to turn toward the detour's first corner.
    return BackOffFrom(v, t, room, hull.length);
}

bool BackOffFrom(CVehicle& v, double t, const OrientedRect& from, double beyond, int32_t makesWayFor) {
    OrientedRect hull;
    v.GetFootprint(hull);
    const Point2d at = hull.centre;
    const Point2d axis{std::cos(double(v.mRotation)), std::sin(double(v.mRotation))};
    const Point2d away = axis.Dot(from.centre - at) > 0.0 ? axis * -1.0 : axis;
    double clear = kBackOffStep;
    for (; clear < 2.0 * (from.radius + hull.radius); clear += kBackOffStep) {
        hull.centre = at + away * clear;
        if (!hull.Overlaps(from)) break;
    }
    return v.BackOff(t, at + away * (clear + kBackOffClearance + beyond), nullptr, makesWayFor);
}

void GiveWayWhileDriving(CVehicle& v, double t) {
    // Backing off (a manoeuvre held like a wait), the vehicle still never
    // runs into a hull that came up behind it meanwhile: it stops short for
    // one on the move there that it closes on, or one the rest of its way
    // back meets. One driving off ahead of it is followed: braking for it
    // at every step, it got nowhere while one drove to and fro there. A
    // hull standing beside that way (checked when it was planned) stops
    // nothing: a waiting vehicle stepping aside would never get there.
    if (v.mSuspendFlag.mArmed && v.mReverse && v.mSpeed > kZeroDuration && v.mMoveTasks.mCurrent && v.mpInfo &&
        v.CAIObject::mKind != kUnitPlane) {
        const InTheWay behind = VehicleInTheWay(v, LookAheadReach(v));
        if (behind.vehicle && !behind.crossing &&
            ((behind.vehicle->mSpeed > kZeroDuration && Closing(v, *behind.vehicle)) ||
             DriveMeets(v, t, *behind.vehicle))) {
            v.mMoveTasks.Clear();
            v.SlowStop(t);
        }
        return;
    }
    if (v.BackOffFromOverlap(t) || !LooksAhead(v)) return;
    const InTheWay found = VehicleInTheWay(v, LookAheadReach(v));
    CVehicle* other = found.vehicle;
    if (!other) return;
    // A way crossing this one, where this one gives way: wait until it has
    // passed (setting off again and again would creep and burn for nothing).
    if (found.crossing) {
        v.WaitFor(t, *other, CrossingWait(v, *other));
        return;
    }
    if (v.AvoidVehicle(t, other)) return;
    // The give-way routine passed (on a turn, on a detour, or a vehicle
    // beside the task's line): still never drive into it; once it is within
    // a second's way and a margin of the front, wait for one that moves,
    // yield to one waiting for this one, and plan again round one that
    // stands (backing off first when too close to go round it).
    if (!(found.ahead < double(v.mpInfo->mLength) / 2.0 + v.mSpeed + kWayClearanceNear)) return;
    // Only the corridor meets it: the drive planned turns clear of it.
    if (!DriveMeets(v, t, *other)) return;
    if (AnswerMeeting(v, *other, Meet(v, *other), t, 1.0)) return;
    if (!BackOffToGoRound(v, t, *other)) v.WaitFor(t, *other, 1.0);
}

}  // namespace traffic
