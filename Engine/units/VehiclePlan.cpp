// A vehicle plans a whole drive at once: the route (road net or around the
// vehicle-bounding areas), then a chain of timed movement tasks along it.

#include <algorithm>
#include <cmath>
#include <memory>

#include "ailib/AreaPolygon.h"
#include "ailib/RoadGraph.h"
#include "Engine/math/ObstacleSet.h"
#include "Engine/math/Polygon.h"
#include "Engine/models/ModelsPool.h"
#include "Engine/units/UnitWorld.h"
#include "Engine/units/Vehicle.h"
#include "Engine/units/VehicleTasks.h"
#include "Engine/units/traffic/GiveWay.h"
#include "Engine/units/traffic/PlanCheck.h"

namespace {

// Only moves this long or longer look for a road.
constexpr double kRoadMoveLength = 200.0;
// Clearance a route keeps from the vehicle-bounding areas beyond half the
// hull's width: room for the corners of a hull that turns.
constexpr double kAreaMargin = 1.0;
// The wider route looks for areas this much beyond the way's box: its
// detours round one area may pass others.
constexpr double kWiderRouteReach = 40.0;
// The side of a cell of the grid a way through a crowd is searched on.
constexpr double kGridCell = 0.5;
// At most about this many cells: a far goal's grid has larger ones.
constexpr double kGridCells = 1e6;
// A vehicle headed at its goal within this angle drives straight onto it.
constexpr double kOnTheLine = 0.01;
// The pivot leaves the last 30 degrees to the arc that follows.
constexpr double kPivotKeep = 0.5235987755982988;
// A whole turn on the spot first turns at least this much.
constexpr double kLeastPivot = 0.05;
// The three-point turn backs off at this speed at most.
constexpr double kBackSpeed = 2.0;
// Waypoints closer than this to the planning position are passed by.
constexpr double kWaypointReach = 1.0;
// The loop stops this short of the last point; the braking covers the rest.
constexpr double kFinalApproach = 5.0;
// Braking over the whole final approach from under this speed crawls it.
constexpr double kCrawl = 2.0;
constexpr float kStartSway = 1.5f;
constexpr float kStopSway = -1.5f;
constexpr double kSecondSwayDelay = 0.2;
// A turn taken at speed leaves at this share of the speed it came in with.
constexpr double kTurnSlowing = 5.0 / 7.0;
// A drive that stops this close to its goal reaches it.
constexpr double kReachesGoal = 0.5;

Point2d UnitToward(const Point2d& from, const Point2d& to) {
    Point2d d = to - from;
    const double l = d.Length();
    return l > 0.0 ? d * (1.0 / l) : Point2d{};
}

double HeadingTo(const Point2d& from, const Point2d& to) { return std::atan2(to.y - from.y, to.x - from.x); }

// Whether the chain's last move ends at the goal.
bool EndsAt(const traffic::TaskChain& chain, const Point2d& goal) {
    Point2d end;
    for (auto task = chain.moves.rbegin(); task != chain.moves.rend(); ++task)
        if ((*task)->GetTargetPoint(&end)) return Distance(end, goal) < kReachesGoal;
    return true;
}

// Rounds of finding a route again with the areas its detours reach.
constexpr int kRouteRounds = 4;

Rect2d Grown(Rect2d box, double by) {
    box.minX -= by;
    box.minY -= by;
    box.maxX += by;
    box.maxY += by;
    return box;
}

// The route from a to b round the vehicle-bounding areas whose boxes meet
// near (and the obstacles already in the set), each grown by grown. A
// detour round one area may lead into others away from the straight way:
// the areas near the route's legs join and the route is found again. A
// taut route turns at the areas' corners only (CObstacleSet::TautenPath).
void RouteRoundAreas(AUnitWorld* world, const Point2d& a, const Point2d& b, const Rect2d& near, double grown,
                     bool taut, CObstacleSet& obstacles, CPolygon& path) {
    std::vector<const CPolygon*> known;
    auto addNear = [&](const Rect2d& box) {
        std::vector<const CPolygon*> found;
        if (world) world->collectAreasInRect(box, found, kAreaVehicleBounding);
        bool added = false;
        for (const CPolygon* area : found)
            if (std::find(known.begin(), known.end(), area) == known.end()) {
                known.push_back(area);
                obstacles.AddGrown(const_cast<CPolygon*>(area), grown);
                added = true;
            }
        return added;
    };
    addNear(near);
    for (int round = 0;; ++round) {
        path.Clear();
        obstacles.FindPath(a, b, path);
        if (taut) obstacles.TautenPath(path);
        if (round + 1 >= kRouteRounds) return;
        bool added = false;
        for (int32_t i = 0; i + 1 < path.GetCount(); ++i)
            added = addNear(Grown(Rect2d::FromPoints(path.GetPoint(i), path.GetPoint(i + 1)), grown)) || added;
        if (!added) return;
    }
}

}  // namespace

bool CVehicle::PlanRoute(const Segment2d& fromTo, CPolygon& path) {
    AUnitWorld* world = GetUnitWorld();
    if (mRoadMove && fromTo.Length() >= kRoadMoveLength && world && world->getRoadGraph() &&
        world->getRoadGraph()->FindRoute(path, fromTo.a, fromTo.b))
        return true;
    CObstacleSet obstacles;
    // The route is the hull's middle: the areas grow so that the hull stays
    // out of them (ZoneClearance).
    const double margin = ZoneClearance();
    RouteRoundAreas(world, fromTo.a, fromTo.b, Grown(Rect2d::FromPoints(fromTo.a, fromTo.b), margin), margin,
                    false, obstacles, path);
    return false;
}

double CVehicle::ZoneClearance() const {
    // Half the width and a margin: room for the corners of a hull that turns.
    return (mpInfo ? double(mpInfo->mWidth) / 2.0 : 0.0) + kAreaMargin;
}


bool CVehicle::PlanWiderRoute(const Segment2d& fromTo, double margin, CPolygon& path,
                              const std::vector<traffic::Obstacle>* also, uint32_t how) {
    AUnitWorld* world = GetUnitWorld();
    CObstacleSet obstacles;
    const double grown = ZoneClearance() + margin;
    const Rect2d near = Grown(Rect2d::FromPoints(fromTo.a, fromTo.b), kWiderRouteReach);
    // Round the standing hulls, grown as the areas are.
    std::vector<traffic::Obstacle> hulls;
    if (how & kRoundStanding) traffic::WorldScene().StandingHullsIn(near, mID, hulls);
    if (also) hulls.insert(hulls.end(), also->begin(), also->end());
    for (const traffic::Obstacle& hull : hulls) {
        OrientedRect room = hull.hull;
        room.Inflate(grown);
        auto ring = std::make_unique<CPolygon>();
        for (const Point2d& c : {room.GetCorner1(), room.GetCorner2(), room.GetCorner3(), room.GetCorner4()})
            ring->AddPoint(c);
        obstacles.Add(ring.release());
    }
    RouteRoundAreas(world, fromTo.a, fromTo.b, near, grown, (how & kTaut) != 0, obstacles, path);
    if (!(how & kThroughCrowd)) return path.GetCount() >= 2;
    // Round each obstacle in turn, a route may lead into the next where a
    // crowd's rooms overlap: the way through the crowd, if one passes, is
    // searched on a grid.
    if (hulls.empty() || !obstacles.PathBlocked(path)) return false;
    const double cell =
        std::max(kGridCell, std::sqrt((near.maxX - near.minX) * (near.maxY - near.minY) / kGridCells));
    return obstacles.FindGridPath(fromTo.a, fromTo.b, near, cell, path);
}

double CVehicle::BuildDrive(const CPolygon& path, const traffic::DriveShape& shape, double t, double speed,
                            traffic::TaskChain& chain) {
    chain = traffic::TaskChain{};
    chain.end = t;
    const int32_t first = shape.first;
    if (OccupantsBusy() || first < 0 || path.GetCount() <= first || !mpInfo)
        return t;
    const double radius = double(mpInfo->mTurnRadius);
    const double accel = double(mpInfo->mAcceleration);
    const double cruise = speed;
    Point2d p = CAIObject::mPosition;
    double v = mSpeed;
    const bool moving = v > kZeroDuration;
    float queueHeading = mRotation;
    mMoveTasks.GetDirection(&queueHeading);
    double h = double(queueHeading) + (mReverse ? ground::kPi : 0.0);
    double left = mTrackLeft, right = mTrackRight;
    double planned = t;

    // A task whose constructor found it of no length is dropped; the plan
    // goes on from the unchanged state.
    auto addMove = [&](std::unique_ptr<CTask> task) {
        if (gZeroLengthTask) return false;
        planned = task->mEndTime;
        chain.moves.push_back(std::move(task));
        return true;
    };
    auto addSway = [&](float amplitude, double start) {
        chain.sways.push_back(std::make_unique<VehicleSwayTask>(this, amplitude, start));
    };

    // A three-point turn's first leg: back, speeding up and braking again;
    // round the turning circle on one side (the nose swinging the other
    // way), or straight, the nose still ahead.
    if (shape.backFirst > 0.0 && !moving && !mReverse && shape.backSide != 0 && radius > 0.0) {
        const double side = shape.backSide > 0 ? 1.0 : -1.0;
        const Point2d c = p + Point2d{-std::sin(h), std::cos(h)} * (radius * side);
        const double swing = shape.backFirst / radius;
        const double top = std::min(kBackSpeed, cruise) / radius;
        double from = std::atan2(p.y - c.y, p.x - c.x);
        for (int half = 0; half < 2; ++half) {
            const Arc2d leg{c.x, c.y, radius, from, -side * swing / 2.0};
            auto task = std::make_unique<VehicleArcMoveTask>(this, &leg, &left, &right, planned, half ? top : 0.0,
                                                             half ? 0.0 : top);
            task->mReverse = true;
            if (!addMove(std::move(task))) break;
            from += -side * swing / 2.0;
        }
        p = Point2d{c.x + radius * std::cos(from), c.y + radius * std::sin(from)};
        h -= side * swing;
        // A turn on the spot after it starts from the heading the legs leave.
        queueHeading = float(h);
    } else if (shape.backFirst > 0.0 && !moving && !mReverse) {
        const Point2d axis{std::cos(h), std::sin(h)};
        const Point2d mid = p - axis * (shape.backFirst / 2.0), back = p - axis * shape.backFirst;
        const double top = std::min(kBackSpeed, cruise);
        for (const auto& leg : {std::pair{p, mid}, std::pair{mid, back}}) {
            const bool speeding = leg.first == p;
            auto task = std::make_unique<VehicleAccelMoveTask>(this, &leg.first, &leg.second, &left, &right, planned,
                                                               speeding ? 0.0 : top, speeding ? top : 0.0);
            task->mReverse = true;
            addMove(std::move(task));
        }
        p = back;
    }

    // The pivot faces the first point the drive goes to: one it passes by
    // (a path that starts where the vehicle stands) has no heading to give.
    int32_t aim = first;
    while (aim < path.GetCount() && Distance(path.GetPoint(aim), p) < kWaypointReach) ++aim;
    if (shape.pivot != traffic::DriveShape::Pivot::kNone && !moving && aim < path.GetCount()) {
        const double d = NormalizeAngle(HeadingTo(p, path.GetPoint(aim)) - h);
        double turn = 0.0;
        if (shape.pivot == traffic::DriveShape::Pivot::kWhole)
            turn = std::fabs(d) > kLeastPivot ? d : 0.0;
        else if (std::fabs(d) > kPivotKeep)
            turn = d > 0.0 ? d - kPivotKeep : d + kPivotKeep;
        if (turn != 0.0) {
            const float to = float(double(queueHeading) + turn);
            if (addMove(std::make_unique<VehicleRotateTask>(this, &queueHeading, &to, &left, &right, planned,
                                                            double(mpInfo->mTurnRate))))
                h += turn;
        }
    }

    const int32_t last = path.GetCount() - 1;
    // Already braking for the goal, on the move and headed at it within the
    // final approach (a drive planned again then, after a load say): the
    // stop is planned onto the goal itself, after speeding up where the
    // vehicle is slower than that approach's braking.
    bool ontoGoal = false;
    // Onto the goal straight ahead: it speeds up as far as it can and still
    // brake onto it at the rate that stops it from cruise over the final
    // approach; the braking leg after the loop ends the drive.
    auto speedUpOnto = [&](const Point2d& goal) {
        const double toGoal = Distance(goal, p);
        const double braking = cruise * cruise / (2.0 * kFinalApproach);
        if (!(accel > 0.0 && v * v < 2.0 * braking * toGoal)) return;
        const double peak = std::sqrt((2.0 * accel * braking * toGoal + braking * v * v) / (accel + braking));
        const Point2d k = p + UnitToward(p, goal) * ((peak * peak - v * v) / (2.0 * accel));
        if (addMove(std::make_unique<VehicleAccelMoveTask>(this, &p, &k, &left, &right, planned, v, peak))) {
            p = k;
            v = peak;
        }
    };
    bool firstArc = true;
    for (int32_t w = first; w <= last; ++w) {
        Point2d q = path.GetPoint(w);
        const double toGoal = Distance(q, p);
        if (w == last && shape.stopAtEnd && v > kZeroDuration && toGoal <= kFinalApproach &&
            toGoal > kZeroDuration && std::fabs(NormalizeAngle(HeadingTo(p, q) - h)) < kOnTheLine) {
            speedUpOnto(q);
            ontoGoal = true;
            break;
        }
        if (toGoal < kWaypointReach) continue;
        // The first turn, on the other side when asked: the long way round.
        const bool farSide = shape.otherSide && firstArc;
        firstArc = false;
        auto turnArc = [&](Arc2d& arc) {
            return farSide ? ComputeTurnArcFarSide(p, q, float(h), radius, arc)
                           : ComputeTurnArc(p, q, float(h), radius, arc);
        };
        Arc2d arc;
        if (!turnArc(arc)) {
            KeepOutsideTurnCircle(p, q, float(h), radius);
            if (!turnArc(arc)) continue;
        }
        if (std::fabs(arc.sweep) > 0.001) {
            // Angular rates are speeds over the arc's radius: a turn never
            // runs faster than the way in, and a fast one leaves at 5/7 of it.
            const double rateFrom = v / arc.radius;
            double speedTo = v > 3.0 ? v * kTurnSlowing : std::min((v + cruise) / 2.0, cruise);
            // No faster at the arc's end than the acceleration gets it over
            // the arc: a short arc from a stand would jump to speed at once.
            if (accel > 0.0 && speedTo > v)
                speedTo = std::min(speedTo, std::sqrt(v * v + 2.0 * accel * std::fabs(arc.sweep) * arc.radius));
            const double rateTo = speedTo / arc.radius;
            if (addMove(std::make_unique<VehicleArcMoveTask>(this, &arc, &left, &right, planned, rateFrom, rateTo))) {
                p = arc.PointAtAngle(arc.startAngle + arc.sweep);
                h = arc.TangentAtAngle(arc.startAngle + arc.sweep);
                v = rateTo * arc.radius;
            }
        }
        if (mSwayTasks.IsEmpty() && chain.sways.empty() && !moving) {
            addSway(kStartSway, t);
            addSway(kStartSway, planned + kSecondSwayDelay);
        }
        if (w == last && Distance(q, p) > kFinalApproach) {
            // Speeding up over a sliver before the final approach, the braking
            // would crawl all of it from next to no speed (from a stand, a leg a
            // hair longer than it would not be driven at all): short of that
            // speed there, it speeds up and brakes onto the goal instead.
            const double slowest = std::min(kCrawl, cruise);
            if (shape.stopAtEnd && accel > 0.0 &&
                v * v + 2.0 * accel * (Distance(q, p) - kFinalApproach) < slowest * slowest) {
                speedUpOnto(q);
                ontoGoal = true;
                break;
            }
            q = q + UnitToward(q, p) * kFinalApproach;
        }
        Point2d d = q;
        Arc2d fillet;
        bool hasFillet = false;
        if (w != last) {
            double s = 0.0, u = 0.0;
            hasFillet = ComputeFilletArc({p, q}, {q, path.GetPoint(w + 1)}, radius, fillet, s, u) != 0;
            if (hasFillet) d = Segment2d{p, q}.PointAt(s);
        }
        // The distance needed to reach cruise speed from v.
        const double length = Distance(p, d);
        const double reach = accel > 0.0 ? (cruise - v) * (cruise - v) / (2 * accel) + v * (cruise - v) / accel : 0.0;
        bool constant = true;
        if (reach >= kZeroDuration && reach > length) {
            const double e = std::sqrt(v * v + 2 * accel * length);
            addMove(std::make_unique<VehicleAccelMoveTask>(this, &p, &d, &left, &right, planned, v, e));
            p = d;
            v = e;
            constant = false;
        } else if (reach >= kZeroDuration) {
            const Point2d k = p + UnitToward(p, d) * reach;
            addMove(std::make_unique<VehicleAccelMoveTask>(this, &p, &k, &left, &right, planned, v, cruise));
            p = k;
            v = cruise;
        }
        if (constant) {
            addMove(std::make_unique<VehicleMoveTask>(this, &p, &d, &left, &right, planned, v));
            p = d;
        }
        if (hasFillet) {
            const double out = v * kTurnSlowing;
            if (addMove(std::make_unique<VehicleArcMoveTask>(this, &fillet, &left, &right, planned,
                                                             v / fillet.radius, out / fillet.radius))) {
                p = fillet.PointAtAngle(fillet.startAngle + fillet.sweep);
                h = fillet.TangentAtAngle(fillet.startAngle + fillet.sweep);
                v = out;
            }
        }
    }

    Point2d q = path.GetPoint(last);
    // The braking leg runs along the heading line: an end at or past it (a
    // signed test), or off it the other way (a goal inside the turning
    // circle), is projected onto it. A leg toward the goal itself would set
    // the hull about to it at once.
    const double off = NormalizeAngle(h - HeadingTo(p, q));
    if (!ontoGoal && (off < kZeroDuration || off > kOnTheLine))
        q = p + Point2d{std::cos(h), std::sin(h)} * std::max(Distance(q, p), 0.5);
    if (v >= kZeroDuration && shape.stopAtEnd) {
        addMove(std::make_unique<VehicleAccelMoveTask>(this, &p, &q, &left, &right, planned, v, 0.0));
        addSway(kStopSway, planned);
    }
    chain.end = planned;
    return planned;
}

double CVehicle::QueueChain(traffic::TaskChain& chain) {
    for (auto& task : chain.moves) mMoveTasks.PushBack(std::move(task));
    for (auto& sway : chain.sways) mSwayTasks.Append(std::move(sway));
    chain.moves.clear();
    chain.sways.clear();
    return chain.end;
}

void CVehicle::PutBack(std::vector<std::unique_ptr<CTask>>& taken) {
    for (auto& task : taken) mMoveTasks.PushBack(std::move(task));
    taken.clear();
}

traffic::Verdict CVehicle::JudgeChain(const traffic::TaskChain& chain, const std::vector<traffic::Obstacle>* also) {
    return traffic::CheckPlan(traffic::WorldScene(), traffic::BodyOf(*this), CurrentPose(), chain, also);
}

bool CVehicle::QueueChecked(traffic::TaskChain& chain, const std::vector<traffic::Obstacle>* also,
                            traffic::Verdict* why) {
    const traffic::Verdict verdict = JudgeChain(chain, also);
    if (why) *why = verdict;
    if (!verdict.Clear()) return false;
    QueueChain(chain);
    return true;
}

double CVehicle::PlanPath(const CPolygon& path, const traffic::DriveShape& shape, double t, double speed,
                          const PlanChecks& checks) {
    if (checks.why) *checks.why = traffic::Verdict{};
    traffic::Verdict first;
    bool tried = false;
    // A drive that passes but stops short of the goal (one inside the
    // turning circle, say): a repair that reaches it is queued instead, else
    // this one.
    traffic::TaskChain stopsShort;
    // Built, checked, and queued when it passes; a chain of nothing is no
    // plan (t) and no fault.
    auto attempt = [&](const CPolygon& way, const traffic::DriveShape& s, double& end) {
        traffic::TaskChain chain;
        BuildDrive(way, s, t, speed, chain);
        if (chain.Empty()) return false;
        // One that stops short is judged and kept aside, not queued.
        const bool stops = checks.toGoal && s.stopAtEnd && !EndsAt(chain, way.GetPoint(way.GetCount() - 1));
        traffic::Verdict verdict;
        bool queued = false;
        if (stops)
            verdict = JudgeChain(chain, checks.also);
        else
            queued = QueueChecked(chain, checks.also, &verdict);
        // A way the areas let through and only a standing hull stops is
        // told as that hull: the hull may move, the areas never will.
        if (!tried || (first.fault != traffic::Fault::kHull && verdict.fault == traffic::Fault::kHull)) first = verdict;
        tried = true;
        if (!verdict.Clear()) return false;
        if (!queued) {
            if (stopsShort.Empty()) stopsShort = std::move(chain);
            return false;
        }
        end = chain.end;
        return true;
    };
    double end = t;
    if (attempt(path, shape, end)) return end;
    // Nothing to drive: a busy crew, or a goal where the vehicle stands. One
    // further off that no drive of this shape moves toward (beside it inside
    // the turning circle) tries the repairs; given up, the order would end
    // there silently, short of its goal.
    if (!tried && (OccupantsBusy() || path.GetCount() < 2 ||
                   Distance(path.GetPoint(path.GetCount() - 1), CAIObject::mPosition) < kWaypointReach))
        return end;
    const bool standing = !(mSpeed > kZeroDuration);
    // A route again is driven in the plan's own shape, else in each shape
    // the repairs before it tried: the way out of where the vehicle stands
    // (a turn on the spot first, a reverse) may be one repair, the way
    // round a hull far on another.
    std::vector<traffic::DriveShape> shapes{shape};
    for (traffic::Repair repair : traffic::RepairsFor(shape.pivot != traffic::DriveShape::Pivot::kNone && standing)) {
        const bool backs = repair == traffic::Repair::kBackThenTurn || repair == traffic::Repair::kBackTurningLeft ||
                           repair == traffic::Repair::kBackTurningRight;
        if (backs && (!standing || mReverse)) continue;
        if (const double margin = traffic::RouteMargin(repair); margin >= 0.0) {
            for (const traffic::DriveShape& as : shapes) {
                CPolygon route;
                if (checks.routeAgain && checks.routeAgain(margin, as, route) && attempt(route, as, end)) return end;
            }
            continue;
        }
        shapes.push_back(traffic::Repaired(shape, repair));
        if (attempt(path, shapes.back(), end)) return end;
    }
    // Last, the way through a crowd.
    if (CPolygon route; checks.routeLast && checks.routeLast(route))
        for (const traffic::DriveShape& as : shapes)
            if (attempt(route, as, end)) return end;
    // None of the repairs reaches the goal: the first drive that passes.
    if (!stopsShort.Empty() && QueueChecked(stopsShort, checks.also)) return stopsShort.end;
    if (checks.why) *checks.why = first;
    return t;
}
