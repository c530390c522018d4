#pragma once
// The one check every movement plan passes before it is queued. A planner
// (a drive, a detour, a back-off, a turn on the spot, a boat's or a plane's
// leg) builds its tasks into a scratch chain; CheckPlan walks the chain pose
// by pose through the tasks' own PoseAt, the answer their Apply drives the
// vehicle with, so what was checked is what is driven. At every pose (each
// quarter metre of travel or 5 degrees of turn) the hull, and the towed part
// of a vehicle in transport mode, must keep out of the vehicle-bounding
// areas and the hulls of standing vehicles; a boat's hull must stay over
// water. A plane flies over all of it; its ground clearance is its own
// check (HighestGroundUnder).
//
// Whatever the hull already touches where the plan starts (a vehicle set
// down against a house, a boat on a beach) does not fail the plan while it
// goes no deeper, until the hull is clear of it once.
//
// A plan that fails is repaired from one short list (RepairsFor), each
// alternative checked again; a planner that finds none passing refuses its
// order with the reason (GiveWay.h).

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "Engine/math/Ground2d.h"
#include "Engine/units/Task.h"

class CPolygon;
class CVehicle;

namespace traffic {

// A plan's tasks before they are queued: the movement chain in the order
// it runs, and the hull's sways beside it.
struct TaskChain {
    std::vector<std::unique_ptr<CTask>> moves;
    std::vector<std::unique_ptr<CTask>> sways;
    // The end time of the last movement task; the plan's start when none.
    double end = 0.0;

    bool Empty() const { return moves.empty(); }
    // The movement tasks, in order, for a walk.
    std::vector<const CTask*> Moves() const;
};

// What moves: the hull, and what it tows.
struct Body {
    enum class Kind { kGround, kBoat, kPlane };
    Kind kind = Kind::kGround;
    double length = 0.0;
    double width = 0.0;
    // In transport mode the towed part trails a hitch (CVehicle's tow).
    bool towing = false;
    Point2d towAt;
    float towRotation = 0.0f;
    // The vehicle's id: its own hull is never an obstacle.
    int32_t id = -1;
    // The fastest it drives; a plan that moves it faster (or starts away
    // from where it stands) does not pass. None (0): not judged.
    double topSpeed = 0.0;

    // The hull at a pose.
    OrientedRect HullAt(const MovePose& pose) const;
};
Body BodyOf(const CVehicle& v);

// Another vehicle's hull, standing where a plan may run.
struct Obstacle {
    OrientedRect hull;
    int32_t id = -1;
};
// A vehicle's hull where it stands now, as an obstacle.
Obstacle ObstacleOf(const CVehicle& v);

// How a drive along a path is shaped (CVehicle::PlanPath); the repairs
// reshape it.
struct DriveShape {
    enum class Pivot {
        kNone,   // no turn on the spot
        kUsual,  // standing, all but the last 30 degrees; the first arc turns the rest
        kWhole,  // standing, the whole turn toward the first point
    };
    // The path's first point the drive goes to (0: its start as well).
    int32_t first = 1;
    Pivot pivot = Pivot::kUsual;
    // Brakes to a stand at the path's end (else it ends on the move).
    bool stopAtEnd = true;
    // The first turn arc on the circle of the other side.
    bool otherSide = false;
    // Standing, this far back first, then the drive: straight (0), or round
    // the turning circle on the left (1) or the right (-1) of the hull,
    // which swings the nose the other way.
    double backFirst = 0.0;
    int backSide = 0;
};

// The world a plan is judged in.
class AScene {
public:
    virtual ~AScene();
    // The vehicle-bounding areas whose bounds meet the box.
    virtual void AreasIn(const Rect2d& box, std::vector<const CPolygon*>& out) const = 0;
    // The hulls of standing vehicles other than self that meet the box.
    virtual void StandingHullsIn(const Rect2d& box, int32_t self, std::vector<Obstacle>& out) const = 0;
    virtual double GroundAt(const Point2d& p) const = 0;
    // No GroundAt in the box answers higher; by default not known (the
    // largest double), and every pose is judged on its own.
    virtual double HighestGroundIn(const Rect2d& box) const;
    virtual double WaterLevel() const = 0;
};
// The AI world's areas and vehicles and the terrain; without an AI world it
// holds no areas and no hulls.
const AScene& WorldScene();

// Why a plan does not pass.
enum class Fault { kNone, kArea, kHull, kLand, kLeap };
// What the walk found: where the first pose that fails stands.
struct Verdict {
    Fault fault = Fault::kNone;
    Point2d at;
    double time = 0.0;
    // The hull met (kHull).
    int32_t other = -1;

    bool Clear() const { return fault == Fault::kNone; }
};
// The reason as AI.log says it.
const char16_t* FaultText(Fault fault);

// Travel and turn between two poses the walk judges, at most.
constexpr double kPoseTravel = 0.25;
constexpr double kPoseTurn = 0.08726646259971647;  // 5 degrees

// Every pose of the tasks from start, in order, with its time: each task's
// start and end and enough between that no two poses lie further apart
// than kPoseTravel or kPoseTurn. at answers false to stop the walk.
void WalkChain(const MovePose& start, const std::vector<const CTask*>& tasks,
               const std::function<bool(const MovePose& pose, double time)>& at);

// The walk judged: the first pose whose hull (or towed part) meets a
// vehicle-bounding area or a standing hull, or (a boat) reaches over land,
// or that lies further from the pose before than the top speed covers in
// the time between (a chain that starts away from the vehicle, or leaps).
// Also, when given, hulls that count although their vehicles do not stand
// (one a vehicle goes round). A plan under way is judged from the time
// from on (its start pose being where the vehicle is then).
Verdict CheckPlan(const AScene& scene, const Body& body, const MovePose& start, const std::vector<const CTask*>& tasks,
                  const std::vector<Obstacle>* also = nullptr, double from = -1e300);
inline Verdict CheckPlan(const AScene& scene, const Body& body, const MovePose& start, const TaskChain& chain,
                         const std::vector<Obstacle>* also = nullptr) {
    return CheckPlan(scene, body, start, chain.Moves(), also);
}

// Whether the hull, walked along the tasks from the time from on, meets
// the other hull (while it touches it where it starts, it does not).
bool ChainMeets(const Body& body, const MovePose& start, const std::vector<const CTask*>& tasks,
                const OrientedRect& other, double from);

// The towed part dragged after the hull's move to at, facing rotation: it
// keeps CVehicle::kHitchDistance behind a hitch as far behind the hull.
void DragTow(const Point2d& at, float rotation, Point2d& towAt, float& towRotation);

// The highest ground under the hull at a pose (its corners and middle).
double HighestGroundUnder(const AScene& scene, const Body& body, const MovePose& pose);

// The alternatives a failed plan is tried with, in this order: the first
// turn on the other side; a whole turn on the spot first (a vehicle that
// pivots); a few metres straight back, then the drive (a three-point turn);
// back round the turning circle on either side, then the drive (a turn in
// the road for one that cannot pivot); the route planned again round the
// standing hulls as well as the areas; that route with both grown further.
enum class Repair {
    kOtherTurnSide,
    kPivotFirst,
    kBackThenTurn,
    kBackTurningLeft,
    kBackTurningRight,
    kRouteRoundHulls,
    kWiderRoute
};
std::vector<Repair> RepairsFor(bool pivots);
// The shape a repair drives instead (the routes keep the shape: their
// route is another).
DriveShape Repaired(DriveShape shape, Repair repair);
// The three-point turn's first leg.
constexpr double kBackBeforeTurn = 6.0;
// The turn in the road's leg back round the turning circle.
constexpr double kBackTurning = 10.0;
// How much further the areas grow for the wider route.
constexpr double kWiderRouteMargin = 2.0;
// The margin a repair's route is planned with beyond the usual clearance;
// -1 for a repair that keeps the route.
double RouteMargin(Repair repair);

}  // namespace traffic
