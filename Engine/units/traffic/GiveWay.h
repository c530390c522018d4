#pragma once
// How vehicles meet on the way. One filter says which other vehicle can be
// in a vehicle's way at all; of those, one that stands (nothing to drive,
// no wait to end) is an obstacle a plan goes round (PlanCheck.h), one that
// moves or waits to drive on is waited for, a second at a time. Two each in
// the other's way (head-on, or waiting for each other) are a pair: the one
// with the lower id yields, going round the other or backing off. A driving vehicle looks ahead each step
// for what is in its way (a hull in the corridor ahead, or a way crossing
// its own where it gives way).
//
// A vehicle gives an order up only when no plan passes the check with every
// standing vehicle as an obstacle; it then drops the order it names (not a
// detour in front of it), stands with speed 0, is not busy when nothing
// else is queued, and writes one AI.log line with the order, the place and
// the reason.

#include <cstdint>
#include <functional>
#include <vector>

#include "Engine/math/Ground2d.h"

class CTarget;
class CVehicle;
struct Circle2d;

namespace traffic {

// The way the vehicle travels: the hull's heading, turned round when
// reversing.
double TravelHeading(const CVehicle& v);

// ---- who can be in the way

// A vehicle that can meet another's hull: alive, with an info, not a plane
// in the air.
bool CanBeMet(const CVehicle& other);
// Another vehicle, not self, that can meet self's hull.
bool CanBeInTheWay(const CVehicle& self, const CVehicle& other);
// Those of the AI world's vehicles whose bounds meet the circle that can be
// in self's way.
std::vector<CVehicle*> VehiclesNear(const CVehicle& self, const Circle2d& around);
// The first of those whose hull meets reach and not clearOf (the hulls self
// touches already are the back-off's business).
CVehicle* HullMet(const CVehicle& self, const OrientedRect& reach, const OrientedRect& clearOf);
// Stands for traffic: no speed, nothing queued to drive, and either no
// order and no wait to end, or a wait for its turn at a narrow. Plans go
// round those (Meet: one waiting in the same line is followed instead);
// the others are waited for.
bool Stands(const CVehicle& v);
// While one lives, the vehicles it names stand for traffic whatever they
// wait for: one of a lock (lock), or one that stalls, plans again with the
// others as obstacles (WaitGraph.h).
class StandingForAPlan {
public:
    StandingForAPlan(const std::vector<int32_t>& ids, bool lock);
    ~StandingForAPlan();
    StandingForAPlan(const StandingForAPlan&) = delete;
    StandingForAPlan& operator=(const StandingForAPlan&) = delete;

private:
    const std::vector<int32_t>* mWas;
    bool mWasLock;
};
// Whether one of a lock plans again with the others standing: the last way
// out before the order is given up. One that stalls plans as ever: a way
// through those about it, soon on the move, may lead nowhere and cost it
// the back-out that gets it going again.
bool PlansForALock();

// ---- the look ahead of a driving vehicle

// The look-ahead corridor's edges run this far outside the hull.
constexpr double kWayMargin = 0.5;

// How far it looks: half its length, three seconds of its speed and a
// clearance.
double LookAheadReach(const CVehicle& v);
// A live vehicle on the ground driving a move task, not waiting.
bool LooksAhead(const CVehicle& v);
// The hull swept forward by the reach, as wide as the corridor.
void WayAhead(const CVehicle& v, OrientedRect& out);
// Both drive and their ways ahead cross at an angle (not along each other,
// head-on or following).
bool WaysCross(const CVehicle& a, const CVehicle& b);
// At a crossing, whether self waits for other: not when other waits
// already; when one hull is already in the other's way, the other one
// waits; else one waiting its turn at a narrow waits for one that does not
// (on its way through, or passing by); else the one with the higher id.
bool GivesWayAtCrossing(const CVehicle& self, const CVehicle& other);
// How long self waits for other, crossing its way, to have passed: until
// the other's tail leaves self's way at its speed, 1 to 10 seconds.
double CrossingWait(const CVehicle& self, const CVehicle& other);
// The nearest vehicle in self's way within reach along the way it travels:
// one whose hull is in the corridor of the hull's width and a margin, or
// one whose way crosses self's where self gives way (crossing).
struct InTheWay {
    CVehicle* vehicle = nullptr;
    // How far ahead the corridor meets the hull or enters that way.
    double ahead = 0.0;
    bool crossing = false;
};
InTheWay VehicleInTheWay(const CVehicle& self, double reach);

// ---- meeting another vehicle

// Whether the way (from where v stands) soon enters a narrow v does not
// hold, or enters one at all while v waits in a narrow's line: a way round
// another vehicle that does is not taken, the narrow being taken in turn.
bool EntersNarrowNotHeld(const CVehicle& v, const CPolygon& way);

// The vehicle v waits for while its wait lasts (CVehicle::WaitFor); -1 for
// none.
int32_t WaitsFor(const CVehicle& v);
// The vehicle v backed off to make way for, while it stands by after that
// (Yield); -1 for none.
int32_t MakesWayFor(const CVehicle& v);
// Whether other waits for self, itself or through vehicles each waiting
// for the next (waitsFor answers whom a vehicle id waits for, -1 for
// none): with self waiting for other, none of them would ever drive on.
// lowest: the lowest id among them (self included).
bool WaitCircle(int32_t self, int32_t other, const std::function<int32_t(int32_t)>& waitsFor, int32_t& lowest);
// The same for the AI world's vehicles.
bool WaitCircle(const CVehicle& self, const CVehicle& other, int32_t& lowest);

enum class Meeting {
    kWait,     // it moves, or waits, and self is not in its way: wait a second
    kYield,    // each is in the other's way (head-on, or waiting for each
               // other, maybe through others) and self has the lowest id,
               // or, of two whose turn came at a narrow, is the one behind
    kGoRound,  // it stands: plan round it
    kPass,     // it backed off to make way for self: self drives round it
               // now, else waits a second
};
Meeting Meet(const CVehicle& self, const CVehicle& other);
// Whether other's hull lies in v's way ahead (v would wait for it).
bool InWayOf(const CVehicle& v, const CVehicle& other);

// ---- a goal another vehicle covers

// The vehicle standing with no order of its own (parked, crewless, given
// up) that v's hull would meet at the goal, come to it along heading; null
// for none. One about its orders is not: it may drive off the goal.
const CVehicle* GoalCoveredBy(const CVehicle& v, const Point2d& goal, double heading);
// Whether any vehicle standing with no order of its own stands near enough
// the goal that v's hull could meet it there (the cheap test first).
bool GoalMayBeCovered(const CVehicle& v, const Point2d& goal);
// The first vehicle on the move that v's hull on the goal, facing along
// heading and grown by a metre, meets (it drives across the goal, say).
const CVehicle* GoalCrossedBy(const CVehicle& v, const Point2d& goal, double heading);
// The route's end as near as v's hull may stand to it: walking back along
// the route from its end, the first point where the hull, facing along the
// route, keeps a clearance from every vehicle standing with no order of its
// own. False when none lies within reach of the end (the two hulls' half
// lengths and a few metres).
bool NearestClearEnd(const CVehicle& v, const CPolygon& route, Point2d& out);

// ---- giving up

// The goal of a drive order (a path, an approach, a detour, a predefined
// path's last point); false for an order without one.
bool GoalOf(const CTarget& order, Point2d& out);
// The order a give-up drops: the current one, or, when that is a detour,
// the order it serves behind it. Null when none.
const CTarget* NamedOrder(const CVehicle& v);
// A planner gives the order up: the reason noted on the vehicle (its
// motion state's give-up reason, what the caller of the planner reads) and
// the one AI.log line: the vehicle, the order with its goal, the place and
// the reason.
void LogGiveUp(CVehicle& v, const CTarget* order, const char16_t* reason);
// Gives the named order up while it is under way: the line above, the
// movement dropped, speed 0, the order (and a detour serving it) dropped,
// and the next order taken up; with none left the vehicle is not busy.
void GiveUp(CVehicle& v, double t, const char16_t* reason);

}  // namespace traffic
