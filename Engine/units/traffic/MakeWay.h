#pragma once
// What a vehicle does about another in its way (GiveWay.h says which one
// that is and how the two meet): it waits, yields, goes round it or backs
// off. The vehicle's own orders and planners (CVehicle) are what these
// drive; the choices are made here.

#include <cstdint>

#include "Engine/math/Ground2d.h"
#include "Engine/units/traffic/GiveWay.h"
#include "Engine/units/traffic/PlanCheck.h"

class CPolygon;
class CTask;
class CUnit;
class CVehicle;

namespace traffic {

// Clearance kept around a vehicle in the way.
constexpr double kGiveWayMargin = 4.0;

// self's answer to other as they meet (Meet): one that moves or waits
// (kWait) is waited for `wait` seconds; of a pair (kYield) self makes way,
// else it waits a second; past one that made way for it (kPass) self
// drives round it, else it waits a second. True when it answered so; false
// for one that stands (kGoRound): going round it is the caller's.
bool AnswerMeeting(CVehicle& self, CVehicle& other, Meeting meeting, double t, double wait);

// The look-ahead of v's drive toward point (at most 15 ahead): true when
// a vehicle in the way made v wait, yield or go round it (a detour order
// posted); the drive is then not planned now.
bool AvoidVehicleAhead(CVehicle& v, const Point2d& point, double t);
// A step of v's drive (the task that runs, if any, after those that ended
// meanwhile, which moved the hull too), judged from the pose v had before
// the step: not taken where it would put the hull onto another's that it
// was clear of; v then waits a second and plans again.
void ApplyKeepingClear(CVehicle& v, double t, CTask* task, const MovePose& was);

// How a way round another vehicle stands.
enum class WayRound { kNotNeeded, kFound, kNone };
// The detour of v from its position round the outline toward point whose
// drive (and the drive on to point) passes the plan check, the other
// vehicle's hull (round) counting as an obstacle (the side PathAround
// chooses, else the other one) into path: kNotNeeded (path empty) when
// the way there does not enter the outline, kNone (path empty) when
// neither side passes.
WayRound DetourRound(CVehicle& v, double t, const OrientedRect& outline, const Point2d& point, CPolygon& path,
                     const CVehicle* round = nullptr);
// The outline for v to go round the other vehicle by, toward point: its
// footprint grown by the give-way clearance, else, where that way does
// not pass, grown by half v's width and a margin.
WayRound FindWayRound(CVehicle& v, double t, const CVehicle& other, const Point2d& point, OrientedRect& outline);
// The way from from round the outline toward point that PathAround picks
// with both mirrored by flip across the outline's axes, mirrored back into
// path: {1, 1} the side it picks, {1, -1} or {-1, 1} the other side. It
// starts at from, without point; empty when the way does not enter it.
void PathAroundSide(const OrientedRect& outline, const Point2d& from, const Point2d& point, const Point2d& flip,
                    CPolygon& path);
// A detour starts with a turn on the spot where the vehicle can make one:
// the wide arc of a turn on the move leaves the way round far behind.
bool DetourNoPivot(const CVehicle& v);
// The one of two each in the other's way that makes way (the lower id):
// v drives round the other, else the other round v (v standing meanwhile,
// whatever it drove), else v backs off and stands by there for the other
// to go round it (Meeting::kPass); false when none of that can be done (it
// then waits).
bool Yield(CVehicle& v, double t, CVehicle& other);
// Whether v's movement queued, from t on, runs its hull into other's.
bool DriveMeets(const CVehicle& v, double t, const CVehicle& other);
// A vehicle that sets off round another holds that one still for two
// seconds, unless that one is going round something itself or waits
// longer already.
void HoldWhileGoingRound(double t, CUnit* other);
// A vehicle creeping so close to a standing one that a detour round it
// would start inside the clearance it keeps backs off out of it first;
// false when it does not.
bool BackOffToGoRound(CVehicle& v, double t, CVehicle& other);
// v backs straight off along the hull's axis, away from the rectangle,
// until the hull stands clear of it, then beyond further; false, and
// nothing done, when no such plan passes the check. Making way for another
// vehicle (makesWayFor, its id), it stands by there for that one.
bool BackOffFrom(CVehicle& v, double t, const OrientedRect& from, double beyond, int32_t makesWayFor = -1);
// Each step of v's drive: a hull overlapping another is backed off first;
// a crossing way v gives way to makes it wait; a vehicle in the way ahead
// is given way to (CVehicle::AvoidVehicle); where that routine does not
// act, v never runs into it: it waits for one that moves, yields to one
// waiting for it, and plans again round one that stands.
void GiveWayWhileDriving(CVehicle& v, double t);

}  // namespace traffic
