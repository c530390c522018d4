// Ground vehicles asking for narrows, waiting their turn, letting go behind
// them, and settling a meeting inside one.

#include "Engine/units/traffic/NarrowTraffic.h"

#include <algorithm>
#include <cmath>
#include <span>

#include "Engine/math/Polygon.h"
#include "Engine/math/QuadTree.h"
#include "Engine/models/ModelsPool.h"
#include "Engine/units/Target.h"
#include "Engine/units/UnitSkills.h"
#include "Engine/units/UnitWorld.h"
#include "Engine/units/Vehicle.h"
#include "Engine/units/traffic/GiveWay.h"
#include "Engine/units/traffic/Narrows.h"
#include "Engine/units/traffic/PlanCheck.h"

namespace narrowtraffic {

namespace {

// A vehicle waiting its turn asks again after this long.
constexpr double kAskAgain = 1.0;
// A vehicle backing out of a narrow stops this far beyond its entrance
// (beyond half its length).
constexpr double kOutBeyond = 3.0;
// Backing out along its own axis, it looks for where the hull clears the
// narrow in steps of this.
constexpr double kOutStep = 0.5;
// A standing vehicle this close to a waiting point takes it.
constexpr double kPointTaken = 5.0;
// A vehicle that holds a narrow and has not gone in after this long lets
// those waiting at the other end go first.
constexpr double kHoldUnused = 30.0;
// A vehicle comes to its waiting point over this last stretch along the way
// into the narrow.
constexpr double kApproach = 12.0;
// A vehicle driving into a narrow from outside its entrance comes in
// straight over this last stretch, and stops this far beyond its other end.
constexpr double kLeadIn = 12.0;
// Beyond the lead-in, those coming out drive on this far before they turn
// off to their goals.
constexpr double kComeOutRoom = kLeadIn;
// A vehicle that found no way into the narrow it held waits this long
// before it asks again.
constexpr double kNoWayIn = 5.0;
// A vehicle sent to wait tries this many waiting points for a drive there.
constexpr int kPointsTried = 3;
// A waiting vehicle asked to make way with no waiting point to go to moves
// this far along its axis (the first that keeps clear; a short step where
// its own line stands close behind it); it was asked where it stands when
// one of the places it was asked to leave is this close.
constexpr double kAsideReach[] = {10.0, 6.0, 3.0};
constexpr double kSamePlaceAside = 1.0;
// With no such move, it drives this far off to one side of the other's way.
constexpr double kOffTheWay[] = {10.0, 16.0};
// With neither, a step this short along its axis: hemmed in by its own
// line, the little room it leaves may be enough for the other to pass.
constexpr double kShortAside[] = {1.5};

bool OnTheGround(const CVehicle& v) {
    return v.mpInfo && v.CAIObject::mKind != kUnitPlane && v.CAIObject::mKind != kUnitBoat;
}

CNarrows* NarrowsOf(const CVehicle& v) {
    if (!OnTheGround(v)) return nullptr;
    AUnitWorld* world = GetUnitWorld();
    CNarrows* narrows = world ? world->getNarrows() : nullptr;
    return narrows && !narrows->IsEmpty() ? narrows : nullptr;
}

CVehicle* VehicleOf(int32_t id) {
    AUnitWorld* world = GetUnitWorld();
    auto* v = dynamic_cast<CVehicle*>(world ? world->getUnit(id) : nullptr);
    return v && !v->mDead ? v : nullptr;
}

// Holds and waits of vehicles that left the world go.
void Sweep(CNarrows& narrows) {
    std::vector<int32_t> gone;
    for (const auto& [id, use] : narrows.Uses())
        if (!VehicleOf(id)) gone.push_back(id);
    for (int32_t id : gone) narrows.Leave(id);
}

bool Inside(const CNarrows& narrows, int32_t narrow, const CVehicle& v) {
    OrientedRect hull;
    v.GetFootprint(hull);
    return narrows.All()[size_t(narrow)].area.Overlaps(hull);
}

// The narrow's stretch with the lead-in at either end.
OrientedRect WithLeadIns(const OrientedRect& area, double leadIn = kLeadIn) {
    OrientedRect stretch;
    stretch.Set(area.centre, area.heading, area.length + 2.0 * leadIn, area.width);
    return stretch;
}

// Through the narrow it entered: out by the far end and clear of the
// lead-in there, where those of the other side come in straight once their
// turn comes (let go sooner, it would meet them head-on there, between the
// lines waiting at that end). One whose hull only touched the stretch (a
// corner of the mouth, turning in) and came out again by its own end is not
// through.
bool Through(const CNarrows& narrows, const CNarrows::Use& use, const CVehicle& v) {
    const OrientedRect& area = narrows.All()[size_t(use.pass.narrow)].area;
    if (!(narrows.WayBack(use.pass.narrow, use.pass.from, v.CAIObject::mPosition) > area.length / 2.0)) return false;
    OrientedRect hull;
    v.GetFootprint(hull);
    return !WithLeadIns(area).Overlaps(hull);
}

// How deep a hull centred at p (reaching this far round it) lies in the
// stretch: the shorter way out of it, along it or across it.
double Depth(const OrientedRect& stretch, const Point2d& p, double reach) {
    const Point2d local = stretch.ToLocal(p);
    return std::min(stretch.length / 2.0 + reach - std::fabs(local.x), stretch.width / 2.0 + reach - std::fabs(local.y));
}

// The wait just begun is for the vehicle's turn at the narrow it uses.
void WaitForNarrow(CVehicle& v) {
    const CNarrows* narrows = NarrowsOf(v);
    const CNarrows::Use* use = narrows ? narrows->UseOf(v.mID) : nullptr;
    if (use) v.MotionState().SetWait(traffic::Wait::ForNarrow(use->pass.narrow, use->pass.from));
}

void Wait(CVehicle& v, double t, double& until) {
    v.Suspend(t, kAskAgain);
    WaitForNarrow(v);
    until = std::max(v.mSuspendFlag.mUntil, t + kAskAgain);
}

// A drive of its own along the route, forwards, stopping at its end, its
// order held meanwhile: when that plan ends; t, and the vehicle as it was,
// when no plan passes.
double DriveOwn(CVehicle& v, const CPolygon& route, double t, const CVehicle::PlanChecks& checks) {
    const bool reverse = v.mReverse;
    v.mReverse = false;
    traffic::DriveShape shape = v.DriveShapeFrom(1);
    shape.stopAtEnd = true;
    const double end = v.PlanPath(route, shape, t, double(v.mSkillValues[kSkillDrive]), checks);
    if (end - t > kZeroDuration) {
        v.HoldCurrent();
        return end;
    }
    v.mReverse = reverse;
    return t;
}

// A waiting vehicle asked to make way where it stands, with no waiting
// point it can drive to: it moves straight along its own axis, forwards or
// back, to wherever leaves the most room beside the way the other one
// heads (the first such move that keeps clear).
bool StepAside(CVehicle& v, const CNarrows& narrows, double t) {
    const CNarrows::Use* use = narrows.UseOf(v.mID);
    const CVehicle* other = use ? VehicleOf(use->clearFor) : nullptr;
    if (!other || v.mSpeed > kZeroDuration || !v.mpInfo) return false;
    const Point2d at = v.CAIObject::mPosition;
    bool asked = false;
    for (const Point2d& p : use->cleared) asked = asked || Distance(p, at) < kSamePlaceAside;
    if (!asked) return false;
    const double h = double(other->mRotation) + (other->mReverse ? ground::kPi : 0.0);
    const Point2d along{std::cos(h), std::sin(h)};
    const Point2d from = other->CAIObject::mPosition;
    auto room = [&](const Point2d& p) { return std::fabs(along.Cross(p - from)); };
    // Ahead of the other, a move toward its front leaves it less way, not
    // more, whatever room it leaves beside the line.
    auto ahead = [&](const Point2d& p) { return along.Dot(p - from); };
    const Point2d axis{std::cos(double(v.mRotation)), std::sin(double(v.mRotation))};
    // Never onto the other's hull: the check lets a hull that does not stand
    // be, and the one it makes way for is about to move.
    const std::vector<traffic::Obstacle> theirs{traffic::ObstacleOf(*other)};
    auto stepAlong = [&](std::span<const double> reaches) {
        std::vector<Point2d> ends;
        for (const double reach : reaches)
            for (const double way : {1.0, -1.0}) {
                const Point2d end = at + axis * (way * reach);
                if (room(end) > room(at) && !(ahead(at) > 0.0 && ahead(end) < ahead(at))) ends.push_back(end);
            }
        std::stable_sort(ends.begin(), ends.end(),
                         [&](const Point2d& a, const Point2d& b) { return room(a) > room(b); });
        for (const Point2d& end : ends)
            if (v.BackOff(t, end, &theirs)) return true;
        return false;
    };
    if (stepAlong(kAsideReach)) return true;
    // Standing along the other's way, no move along its own axis leaves
    // room: it drives off to one side of that way (the side it stands on
    // first), its order held meanwhile.
    if (!v.mSkillValues) return false;
    const Point2d across{-along.y, along.x};
    const double side = across.Dot(at - from) < 0.0 ? -1.0 : 1.0;
    for (const double way : {side, -side})
        for (const double reach : kOffTheWay) {
            const Point2d end = at + across * (way * reach);
            CPolygon route;
            v.PlanRoute(Segment2d{at, end}, route);
            if (route.GetCount() < 2) continue;
            CVehicle::PlanChecks checks;
            checks.also = &theirs;
            if (DriveOwn(v, route, t, checks) > t) return true;
        }
    return stepAlong(kShortAside);
}

// Held against it, outside the narrow: it waits at its waiting point, or
// drives there first with its order held (the drive's end takes the order
// up again, and it asks again). A point it finds no drive to is passed over
// for the next free one, a few at most.
void WaitTurn(CVehicle& v, CNarrows& narrows, double t, double& until) {
    const Point2d at = v.CAIObject::mPosition;
    std::vector<Point2d> tried;
    auto taken = [&](const Point2d& p) {
        for (const Point2d& q : tried)
            if (q == p) return true;
        Circle2d around;
        around.Set(p, kPointTaken);
        for (const CVehicle* other : traffic::VehiclesNear(v, around))
            if (!(other->mSpeed > kZeroDuration) && Distance(other->CAIObject::mPosition, p) < kPointTaken)
                return true;
        const CNarrows::Use* mine = narrows.UseOf(v.mID);
        for (const Point2d& cleared : mine ? mine->cleared : std::vector<Point2d>{})
            if (Distance(cleared, p) < kPointTaken) return true;
        return false;
    };
    Point2d point;
    for (int attempt = 0; attempt < kPointsTried; ++attempt) {
        if (v.mSpeed > kZeroDuration || !narrows.WaitingPoint(v.mID, point, taken) ||
            Distance(at, point) <= kAtWaitingPoint || !v.mSkillValues || taken(point))
            break;
        tried.push_back(point);
        // It comes to its point from further out on the line from the
        // entrance through it (along the bank), so that it stands facing the
        // entrance; straight there when it is nearer than that.
        const CNarrows::Use* use = narrows.UseOf(v.mID);
        const Point2d entrance = narrows.All()[size_t(use->pass.narrow)].entrance[use->pass.from];
        Point2d out = point - entrance;
        out.Normalize();
        const Point2d approach = point + out * kApproach;
        const bool fromOut = Distance(at, point) > kApproach && narrows.OpenGround(approach);
        CPolygon route;
        v.PlanRoute(Segment2d{at, fromOut ? approach : point}, route);
        if (route.GetCount() < 2) continue;
        if (fromOut) route.AddPoint(point);
        const bool reverse = v.mReverse;
        v.mReverse = false;
        v.HoldCurrent();
        traffic::DriveShape shape = v.DriveShapeFrom(1);
        shape.stopAtEnd = true;
        const double end = v.PlanPath(route, shape, t, double(v.mSkillValues[kSkillDrive]));
        if (std::fabs(end - t) < kZeroDuration) {
            v.mReverse = reverse;
            continue;
        }
        until = end;
        return;
    }
    if (StepAside(v, narrows, t)) {
        until = std::max(v.mSuspendFlag.mUntil, t + kAskAgain);
        return;
    }
    Wait(v, t, until);
}

// Askew in the mouth, the drive to the middle line beyond the entrance
// can turn it into a bank: it backs straight along its own axis instead,
// away from the narrow, until its hull is clear of the stretch (further
// where it can).
bool BackOutAlongItself(CVehicle& v, const NarrowStretch& n, const Point2d& out, double t) {
    OrientedRect hull;
    v.GetFootprint(hull);
    const Point2d at = hull.centre;
    Point2d axis{std::cos(double(v.mRotation)), std::sin(double(v.mRotation))};
    if (axis.Dot(out) < 0.0) axis = axis * -1.0;
    double clear = 0.0;
    const double reach = 2.0 * (hull.radius + double(n.area.width));
    for (; clear < reach; clear += kOutStep) {
        hull.centre = at + axis * clear;
        if (!hull.Overlaps(n.area)) break;
    }
    if (!(clear < reach)) return false;
    for (const double beyond : {kOutBeyond, 1.0, 0.0})
        if (v.BackOff(t, at + axis * (clear + beyond))) return true;
    return false;
}

// Backs straight out by the entrance it came in by, to beyond it, and
// waits its turn there.
void BackOut(CVehicle& v, CNarrows& narrows, int32_t narrow, int32_t from, double t, double& until) {
    const NarrowStretch& n = narrows.All()[size_t(narrow)];
    const double h = double(n.area.heading);
    const Point2d out = Point2d{std::cos(h), std::sin(h)} * (from ? 1.0 : -1.0);
    const Point2d to = n.entrance[from] + out * (double(v.mpInfo->mLength) / 2.0 + kOutBeyond);
    narrows.Revoke(v.mID);
    // No way back that keeps clear (to the middle line, or along itself): it
    // waits where it stands, and asks again.
    if (!v.BackOff(t, to) && !BackOutAlongItself(v, n, out, t)) {
        v.Suspend(t, kAskAgain);
        v.MotionState().SetWait(traffic::Wait::ForNarrow(narrow, from));
    }
    until = std::max(v.mSuspendFlag.mUntil, t + kAskAgain);
}

// It stands in the narrow without its turn. Held from its own side, it
// goes on with those ahead: backing them out would send them into it and
// the line behind. Held the other way, the way with the shorter way back
// out backs out.
void Settle(CVehicle& v, CNarrows& narrows, const NarrowPass& pass, double t, double& until) {
    if (narrows.HeldFrom(pass.narrow) == pass.from) {
        narrows.Take(v.mID, pass, true);
        until = t;
        return;
    }
    const double mine = narrows.WayBack(pass.narrow, pass.from, v.CAIObject::mPosition);
    double theirs = -1.0;
    std::vector<CVehicle*> inside, outside;
    for (int32_t id : narrows.Holders(pass.narrow)) {
        CVehicle* other = VehicleOf(id);
        const CNarrows::Use* use = narrows.UseOf(id);
        if (!other || !use) continue;
        if (Inside(narrows, pass.narrow, *other)) {
            inside.push_back(other);
            theirs = std::max(theirs, narrows.WayBack(pass.narrow, use->pass.from, other->CAIObject::mPosition));
        } else {
            outside.push_back(other);
        }
    }
    if (!inside.empty() && mine <= theirs) {
        BackOut(v, narrows, pass.narrow, pass.from, t, until);
        return;
    }
    // The others back out (or, not yet in, ask again before they enter).
    for (CVehicle* other : outside) narrows.Revoke(other->mID);
    for (CVehicle* other : inside) {
        double ignored = t;
        const CNarrows::Use* use = narrows.UseOf(other->mID);
        BackOut(*other, narrows, pass.narrow, use ? use->pass.from : 1 - pass.from, t, ignored);
    }
    narrows.Take(v.mID, pass, true);
    until = t;
}

// The goal of the first order that leads somewhere.
bool OrderGoal(const CVehicle& v, Point2d& goal) {
    for (const auto& order : v.mOrders.Orders()) {
        if (const auto* path = dynamic_cast<const CTargetPath*>(order.get())) {
            goal = path->mPoint;
            return true;
        }
        if (const auto* detour = dynamic_cast<const CTargetMoveToVictim*>(order.get())) {
            goal = detour->mPoint;
            return true;
        }
    }
    return false;
}

// A vehicle holding a narrow is on its way in: driving forwards (or
// setting off, its drive queued and its speed still none), or waiting for
// one of its own side that goes in before it.
bool GoesIn(const CNarrows& narrows, const CNarrows::Use& use, const CVehicle& v) {
    const bool drives = v.mSpeed > kZeroDuration || !v.mMoveTasks.IsEmpty();
    if (drives && !v.mReverse && !v.mSuspendFlag.mArmed) return true;
    const CNarrows::Use* ahead = narrows.UseOf(traffic::WaitsFor(v));
    return ahead && ahead->holds && ahead->pass.narrow == use.pass.narrow && ahead->pass.from == use.pass.from;
}

}  // namespace

bool BeforeDrive(CVehicle& v, const CPolygon& way, double t, double& until) {
    until = t;
    CNarrows* narrows = NarrowsOf(v);
    if (!narrows) return true;
    Sweep(*narrows);
    const std::vector<NarrowPass> passes = narrows->PassesOnWay(way);
    if (passes.empty()) {
        // Off any way through a narrow: it lets go, unless it still stands
        // in the one it holds (it lets go once out).
        const CNarrows::Use* use = narrows->UseOf(v.mID);
        if (use && !(use->holds && Inside(*narrows, use->pass.narrow, v))) narrows->Leave(v.mID);
        return true;
    }
    const NarrowPass& pass = passes.front();
    narrows->Note(v.mID, pass, std::vector<NarrowPass>(passes.begin() + 1, passes.end()));
    // One already in the line asks wherever it waits (a waiting point may
    // lie further out than the reach): a place kept in the line without
    // asking would hold up everyone behind it.
    const CNarrows::Use* use = narrows->UseOf(v.mID);
    const bool inLine = use && use->waits;
    if ((pass.before > kAskReach && !inLine) || narrows->Ask(v.mID, pass, t)) return true;
    if (Inside(*narrows, pass.narrow, v)) {
        Settle(v, *narrows, pass, t, until);
        return !(until > t);
    }
    WaitTurn(v, *narrows, t, until);
    return false;
}

bool ReachNarrow(CVehicle& v, double t, const traffic::Verdict& why, double& until) {
    until = t;
    CNarrows* narrows = NarrowsOf(v);
    const CNarrows::Use* use = narrows ? narrows->UseOf(v.mID) : nullptr;
    if (!use || !use->holds || !v.mSkillValues) return false;
    // Only a hull that waits its turn goes on its own; one that stands for
    // good (or the ground itself) is a true give-up.
    auto turnWaits = [](const traffic::Verdict& verdict) {
        const CVehicle* other = verdict.fault == traffic::Fault::kHull ? VehicleOf(verdict.other) : nullptr;
        return other && Waits(*other);
    };
    const NarrowStretch& n = narrows->All()[size_t(use->pass.narrow)];
    const int32_t from = use->pass.from;
    const double h = double(n.area.heading);
    // Out of the narrow by entrance 0 is against its heading.
    const Point2d axis{std::cos(h), std::sin(h)};
    const Point2d in = from ? axis * -1.0 : axis;
    const Point2d at = v.CAIObject::mPosition;
    const Point2d lead = n.entrance[from] - in * kLeadIn;
    // Out beyond the far end: clear of the lead-in there (room to go round
    // those waiting on that side), else just clear of the narrow.
    const double half = double(v.mpInfo->mLength) / 2.0;
    const Point2d beyond[] = {n.entrance[1 - from] + in * (half + kLeadIn + kOutBeyond),
                              n.entrance[1 - from] + in * (half + kOutBeyond)};
    const bool inside = Inside(*narrows, use->pass.narrow, v);
    // Whether vehicles waiting their turn stand in the way, and which: each
    // that stops one of its ways on is asked to move on.
    bool hemmed = turnWaits(why);
    std::vector<int32_t> blockers;
    if (hemmed) blockers.push_back(why.other);
    // Outside: straight to the entrance first, then by the lead-in; inside,
    // on from where it stands.
    for (const bool byLead : {false, true})
        for (const Point2d& out : beyond) {
            if (inside && byLead) break;
            CPolygon route;
            if (byLead && Distance(at, lead) > kAtWaitingPoint)
                v.PlanRoute(Segment2d{at, lead}, route);
            else
                route.AddPoint(at);
            if (route.GetCount() < 1) continue;
            if (!inside) route.AddPoint(n.entrance[from]);
            if (narrows->WayBack(use->pass.narrow, 1 - from, at) > kAtWaitingPoint)
                route.AddPoint(n.entrance[1 - from]);
            route.AddPoint(out);
            CVehicle::PlanChecks checks;
            traffic::Verdict verdict;
            checks.why = &verdict;
            if (const double end = DriveOwn(v, route, t, checks); end > t) {
                until = end;
                return true;
            }
            if (turnWaits(verdict)) {
                hemmed = true;
                if (std::find(blockers.begin(), blockers.end(), verdict.other) == blockers.end())
                    blockers.push_back(verdict.other);
            }
        }
    // Off the way (from a waiting point), its plan may have met what stands
    // inside where one from the lead-in, square to the entrance, goes round
    // it: it drives there first, and plans again from there.
    if (!inside && !hemmed && Distance(at, lead) > kAtWaitingPoint) {
        CPolygon route;
        v.PlanRoute(Segment2d{at, lead}, route);
        if (route.GetCount() >= 2)
            if (const double end = DriveOwn(v, route, t, {}); end > t) {
                until = end;
                return true;
            }
    }
    // In its mouth: back out to the lead-in, and in again from there.
    const bool mouth = inside && narrows->WayBack(use->pass.narrow, from, at) <= double(v.mpInfo->mLength);
    if (mouth && v.BackOff(t, lead)) {
        until = std::max(v.mSuspendFlag.mUntil, t + kAskAgain);
        return true;
    }
    if (!hemmed) return false;
    // Held up in it by those waiting their turn: it waits for them to move
    // on. The wait is named for the first of them: its turn came, and only
    // they keep it from driving on.
    for (int32_t blocker : blockers)
        if (const CVehicle* waiting = VehicleOf(blocker)) MakeWay(*waiting, v);
    // Hemmed in outside by those waiting their turn: they go first; it waits
    // its turn again.
    if (!inside) narrows->Revoke(v.mID);
    const double pause = inside ? kAskAgain : kNoWayIn;
    v.Suspend(t, pause);
    v.MotionState().SetWait(traffic::Wait::ForVehicle(blockers.front()));
    until = std::max(v.mSuspendFlag.mUntil, t + pause);
    return true;
}

void EachStep(CVehicle& v, double t) {
    CNarrows* narrows = NarrowsOf(v);
    if (!narrows) return;
    const CNarrows::Use* use = narrows->UseOf(v.mID);
    if (!use) return;
    if (v.mDead || v.mOrders.IsEmpty()) {
        narrows->Leave(v.mID);
        return;
    }
    const bool inside = Inside(*narrows, use->pass.narrow, v);
    const bool active = !v.mMoveTasks.IsEmpty() || v.mSuspendFlag.mArmed;
    if (use->holds) {
        if (inside)
            narrows->MarkEntered(v.mID);
        else if (use->entered && Through(*narrows, *use, v))
            narrows->Next(v.mID);
        else if (!active)
            narrows->Leave(v.mID);
        else if (t - use->since > kHoldUnused && !GoesIn(*narrows, *use, v) &&
                 narrows->Waiting(use->pass.narrow, 1 - use->pass.from))
            // Held long without going in while the other way waits: it asks
            // again, and waits its turn. Not while it drives in or follows
            // one of its own way in: it would stop in the mouth, in the way
            // of those the other way lets in.
            narrows->Revoke(v.mID);
        return;
    }
    // Waiting, its order asks again; standing without a drive or a wait, its
    // next drive asks afresh.
    if (use->waits) return;
    if (!active) {
        narrows->Leave(v.mID);
        return;
    }
    if (v.mSuspendFlag.mArmed || Distance(v.CAIObject::mPosition, use->pass.entry) > kAskReach) return;
    Sweep(*narrows);
    const NarrowPass pass = use->pass;
    if (narrows->Ask(v.mID, pass, t)) return;
    // Held against it: it stops, and its order, taken up again, sends it to
    // its waiting point.
    v.Suspend(t, kAskAgain);
    v.MotionState().SetWait(traffic::Wait::ForNarrow(pass.narrow, pass.from));
}

bool Waits(const CVehicle& v) {
    AUnitWorld* world = GetUnitWorld();
    const CNarrows* narrows = world ? world->getNarrows() : nullptr;
    const CNarrows::Use* use = narrows ? narrows->UseOf(v.mID) : nullptr;
    return use && use->waits;
}

void MakeWay(const CVehicle& waiting, const CVehicle& holder) {
    CNarrows* narrows = NarrowsOf(waiting);
    const CNarrows::Use* use = narrows ? narrows->UseOf(waiting.mID) : nullptr;
    const CNarrows::Use* held = narrows ? narrows->UseOf(holder.mID) : nullptr;
    if (use && use->waits && (!held || !held->waits))
        narrows->ClearOf(waiting.mID, waiting.CAIObject::mPosition, holder.mID);
}

void WaitForItToMakeWay(CVehicle& v, const CVehicle& waiting, double t) {
    MakeWay(waiting, v);
    v.WaitFor(t, waiting, 1.0);
}

bool IntoNarrowWithoutTurn(const CVehicle& v, const Point2d& to) {
    const CNarrows* narrows = NarrowsOf(v);
    if (!narrows) return false;
    const CNarrows::Use* use = narrows->UseOf(v.mID);
    OrientedRect now;
    v.GetFootprint(now);
    OrientedRect then = now;
    then.centre = to;
    // Into the stretch, or deeper in: along it toward its middle, or across
    // it toward the line those with the turn drive along.
    auto deeper = [&](const OrientedRect& stretch) {
        if (!stretch.Overlaps(then)) return false;
        return !stretch.Overlaps(now) || Depth(stretch, to, now.radius) > Depth(stretch, now.centre, now.radius);
    };
    // Any narrow it does not hold: a hull there keeps out those whose turn
    // it is.
    for (size_t n = 0; n < narrows->All().size(); ++n)
        if (!(use && use->holds && use->pass.narrow == int32_t(n)) && deeper(narrows->All()[n].area)) return true;
    if (!use || !use->waits) return false;
    // The lead-ins count: those coming out drive straight on there, and on
    // beyond them before they turn off to their goals.
    return deeper(WithLeadIns(narrows->All()[size_t(use->pass.narrow)].area, kLeadIn + kComeOutRoom));
}

bool SameLine(const CVehicle& a, const CVehicle& b) {
    AUnitWorld* world = GetUnitWorld();
    const CNarrows* narrows = world ? world->getNarrows() : nullptr;
    const CNarrows::Use* first = narrows ? narrows->UseOf(a.mID) : nullptr;
    const CNarrows::Use* second = narrows ? narrows->UseOf(b.mID) : nullptr;
    return first && second && first->pass.narrow == second->pass.narrow && first->pass.from == second->pass.from;
}

bool GoesAfter(const CVehicle& a, const CVehicle& b) {
    AUnitWorld* world = GetUnitWorld();
    const CNarrows* narrows = world ? world->getNarrows() : nullptr;
    const CNarrows::Use* first = narrows ? narrows->UseOf(a.mID) : nullptr;
    const CNarrows::Use* second = narrows ? narrows->UseOf(b.mID) : nullptr;
    if (!first || !second || !first->holds || !second->holds || first->pass.narrow != second->pass.narrow ||
        first->pass.from != second->pass.from)
        return false;
    // How far along its way in each is: into the narrow, or short of its
    // entrance.
    auto along = [&](const CVehicle& v) {
        const NarrowPass& pass = first->pass;
        if (Inside(*narrows, pass.narrow, v)) return narrows->WayBack(pass.narrow, pass.from, v.CAIObject::mPosition);
        return -Distance(v.CAIObject::mPosition, narrows->All()[size_t(pass.narrow)].entrance[pass.from]);
    };
    // Wholly behind: side by side neither goes first.
    const double lengths = (a.mpInfo ? double(a.mpInfo->mLength) : 0.0) + (b.mpInfo ? double(b.mpInfo->mLength) : 0.0);
    return along(b) - along(a) > lengths / 2.0;
}

// Which way along a narrow's stretch the vehicle is bound: toward its
// goal, else the way it faces (positive: from entrance 0 to 1).
double Travel(const OrientedRect& area, const CVehicle& v, const Point2d* goal) {
    double travel = goal ? area.ToLocal(*goal).x - area.ToLocal(v.CAIObject::mPosition).x : 0.0;
    if (std::fabs(travel) < kZeroDuration) {
        const double h = double(v.mRotation) + (v.mReverse ? ground::kPi : 0.0) - double(area.heading);
        travel = std::cos(h);
    }
    return travel;
}

void RebuildHolds(CNarrows& narrows, const std::vector<CUnit*>& vehicles) {
    narrows.ClearTurns();
    struct Standing {
        CVehicle* v;
        NarrowPass pass;
    };
    std::vector<Standing> in;
    for (CUnit* unit : vehicles) {
        auto* v = dynamic_cast<CVehicle*>(unit);
        if (!v || v->mDead || !OnTheGround(*v) || v->mOrders.IsEmpty()) continue;
        OrientedRect hull;
        v->GetFootprint(hull);
        const int32_t narrow = narrows.Under(hull);
        Point2d goal;
        const bool leads = OrderGoal(*v, goal);
        if (narrow < 0) {
            // Out of one but still in the lead-in beyond its far end, bound
            // away from it: through it, it keeps its hold until clear.
            bool leaving = false;
            for (size_t n = 0; n < narrows.All().size() && !leaving; ++n) {
                const OrientedRect& area = narrows.All()[n].area;
                if (!WithLeadIns(area).Overlaps(hull)) continue;
                const double out = area.ToLocal(v->CAIObject::mPosition).x;
                if (out * Travel(area, *v, leads ? &goal : nullptr) <= 0.0) continue;
                NarrowPass pass;
                pass.narrow = int32_t(n);
                pass.from = out > 0.0 ? 0 : 1;
                pass.entry = v->CAIObject::mPosition;
                in.push_back({v, pass});
                leaving = true;
            }
            if (leaving) continue;
            // On its way: the narrow its way to its goal runs through is
            // asked for on the way.
            CPolygon way;
            if (leads) v->PlanRoute(Segment2d{v->CAIObject::mPosition, goal}, way);
            const std::vector<NarrowPass> passes = narrows.PassesOnWay(way);
            if (!passes.empty())
                narrows.Note(v->mID, passes.front(), std::vector<NarrowPass>(passes.begin() + 1, passes.end()));
            continue;
        }
        const double travel = Travel(narrows.All()[size_t(narrow)].area, *v, leads ? &goal : nullptr);
        NarrowPass pass;
        pass.narrow = narrow;
        pass.from = travel >= 0.0 ? 0 : 1;
        pass.entry = v->CAIObject::mPosition;
        in.push_back({v, pass});
    }
    for (size_t n = 0; n < narrows.All().size(); ++n) {
        // The way whose farthest vehicle from its entrance is farther in keeps it.
        double wayBack[2] = {-1.0, -1.0};
        for (const Standing& s : in)
            if (s.pass.narrow == int32_t(n))
                wayBack[s.pass.from] = std::max(
                    wayBack[s.pass.from], narrows.WayBack(int32_t(n), s.pass.from, s.v->CAIObject::mPosition));
        const int32_t keeps = wayBack[1] > wayBack[0] ? 1 : 0;
        for (const Standing& s : in)
            if (s.pass.narrow == int32_t(n) && s.pass.from == keeps) narrows.Take(s.v->mID, s.pass, true);
    }
}

}  // namespace narrowtraffic
