// A vehicle plans a whole drive at once: the route (road net or around the
// vehicle-bounding areas), then a chain of timed movement tasks along it.

#include <algorithm>
#include <cmath>
#include <memory>

#include "ailib/RoadGraph.h"
#include "Engine/math/ObstacleSet.h"
#include "Engine/math/Polygon.h"
#include "Engine/models/ModelsPool.h"
#include "Engine/units/UnitWorld.h"
#include "Engine/units/Vehicle.h"
#include "Engine/units/VehicleTasks.h"

namespace {

// Only moves this long or longer look for a road.
constexpr double kRoadMoveLength = 200.0;
constexpr int32_t kAreaVehicleBounding = 5;
// Clearance a route keeps from the vehicle-bounding areas beyond half the
// hull's width: room for the corners of a hull that turns.
constexpr double kAreaMargin = 1.0;
constexpr double kAreaMarginSlack = 0.05;
// A vehicle headed at its goal within this angle drives straight onto it.
constexpr double kOnTheLine = 0.01;
// A way checked for the hull's corners is sampled this often.
constexpr double kHullSampleStep = 0.5;
// The pivot leaves the last 30 degrees to the arc that follows.
constexpr double kPivotKeep = 0.5235987755982988;
// A turn on the spot is checked for the hulls beside it this often (radians).
constexpr double kPivotSampleStep = 0.17453292519943295;
// Waypoints closer than this to the planning position are passed by.
constexpr double kWaypointReach = 1.0;
// The loop stops this short of the last point; the braking covers the rest.
constexpr double kFinalApproach = 5.0;
constexpr float kStartSway = 1.5f;
constexpr float kStopSway = -1.5f;
constexpr double kSecondSwayDelay = 0.2;
// A turn taken at speed leaves at this share of the speed it came in with.
constexpr double kTurnSlowing = 5.0 / 7.0;

// The ground a movement task drives over, as points appended to way: a
// straight move's ends, an arc every tenth of a radian.
void TraceWay(const CTask& task, CPolygon& way) {
    if (const auto* line = dynamic_cast<const VehicleMoveTask*>(&task)) {
        way.AddPoint(line->mFrom);
        way.AddPoint(line->mTo);
    } else if (const auto* accel = dynamic_cast<const VehicleAccelMoveTask*>(&task)) {
        way.AddPoint(accel->mFrom);
        way.AddPoint(accel->mTo);
    } else if (const auto* arc = dynamic_cast<const VehicleArcMoveTask*>(&task)) {
        const int n = std::max(2, int(std::ceil(std::fabs(arc->mArc.sweep) / 0.1)));
        for (int i = 0; i <= n; ++i) way.AddPoint(arc->mArc.PointAtAngle(arc->mArc.startAngle + arc->mArc.sweep * i / n));
    }
}

Point2d UnitToward(const Point2d& from, const Point2d& to) {
    Point2d d = to - from;
    const double l = d.Length();
    return l > 0.0 ? d * (1.0 / l) : Point2d{};
}

double HeadingTo(const Point2d& from, const Point2d& to) { return std::atan2(to.y - from.y, to.x - from.x); }

}  // namespace

bool CVehicle::PlanRoute(const Segment2d& fromTo, CPolygon& path) {
    AUnitWorld* world = GetUnitWorld();
    if (mRoadMove && fromTo.Length() >= kRoadMoveLength && world && world->getRoadGraph() &&
        world->getRoadGraph()->FindRoute(path, fromTo.a, fromTo.b))
        return true;
    path.Clear();
    CObstacleSet obstacles;
    // The route is the hull's middle: the areas grow so that the hull stays
    // out of them (ZoneClearance).
    const double margin = ZoneClearance();
    if (world) world->collectGrownAreasOnSegment(fromTo, margin, &obstacles, kAreaVehicleBounding);
    obstacles.FindPath(fromTo.a, fromTo.b, path);
    return false;
}

double CVehicle::ZoneClearance() const {
    // Half the width and a margin: room for the corners of a hull that turns.
    return (mpInfo ? double(mpInfo->mWidth) / 2.0 : 0.0) + kAreaMargin;
}

bool CVehicle::KeepsOutOfZones(const CPolygon& way) const {
    AUnitWorld* world = GetUnitWorld();
    if (!world || !mpInfo) return true;
    // The hull's middle keeps at least the route's clearance (a hair inside
    // it: a way along a route's edge keeps it); one that turns on the spot
    // half its diagonal, the circle its corners sweep as it pivots.
    const double width = double(mpInfo->mWidth), length = double(mpInfo->mLength);
    const double margin =
        std::max(ZoneClearance() - kAreaMarginSlack, mpInfo->mTurnsOnSpot ? std::hypot(width, length) / 2.0 : 0.0);
    for (int32_t i = 0; i + 1 < way.GetCount(); ++i) {
        const Segment2d leg{way.GetPoint(i), way.GetPoint(i + 1)};
        CObstacleSet areas;
        world->collectGrownAreasOnSegment(leg, margin, &areas, kAreaVehicleBounding);
        if (areas.SegmentBlocked(leg.a, leg.b)) return false;
    }
    // And the hull itself, headed along each stretch, every half metre: one
    // driving at an angle to an area's edge reaches further toward it than
    // its half width.
    for (int32_t i = 0; i + 1 < way.GetCount(); ++i) {
        const Point2d a = way.GetPoint(i), d = way.GetPoint(i + 1) - a;
        const double stretch = d.Length();
        if (!(stretch > kZeroDuration)) continue;
        const float heading = float(std::atan2(d.y, d.x));
        const int samples = int(std::ceil(stretch / kHullSampleStep));
        for (int k = 0; k <= samples; ++k) {
            OrientedRect hull;
            hull.Set(a + d * (double(k) / samples), heading, length, width);
            const Point2d c[4] = {hull.GetCorner1(), hull.GetCorner2(), hull.GetCorner3(), hull.GetCorner4()};
            for (const Segment2d& edge : {Segment2d{c[0], c[1]}, Segment2d{c[1], c[2]}, Segment2d{c[2], c[3]},
                                          Segment2d{c[3], c[0]}, Segment2d{c[0], c[2]}}) {
                CObstacleSet areas;
                world->collectAreasOnSegment(edge, &areas, kAreaVehicleBounding);
                if (areas.SegmentBlocked(edge.a, edge.b)) return false;
            }
        }
    }
    return true;
}

bool CVehicle::PivotKeepsClear(double from, double turn) const {
    OrientedRect mine;
    GetFootprint(mine);
    Circle2d around;
    around.Set(mine.centre, mine.radius);
    const int samples = int(std::ceil(std::fabs(turn) / kPivotSampleStep));
    for (const CVehicle* other : HullsNear(around)) {
        OrientedRect theirs;
        other->GetFootprint(theirs);
        // A hull already touching this one is the back-off's to part.
        if (mine.Overlaps(theirs)) continue;
        for (int k = 1; k <= samples; ++k) {
            OrientedRect swung;
            swung.Set(mine.centre, float(from + turn * double(k) / samples), mine.length, mine.width);
            if (swung.Overlaps(theirs)) return false;
        }
    }
    return true;
}

double CVehicle::PlanPath(const CPolygon& path, int32_t first, bool noPivot, bool stopAtEnd, double t,
                          double speed, CPolygon* wayOnly) {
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
        if (wayOnly)
            TraceWay(*task, *wayOnly);
        else
            mMoveTasks.PushBack(std::move(task));
        return true;
    };
    auto addSway = [&](float amplitude, double start) {
        if (!wayOnly) mSwayTasks.Append(std::make_unique<VehicleSwayTask>(this, amplitude, start));
    };

    // The pivot faces the first point the drive goes to: one it passes by
    // (a path that starts where the vehicle stands) has no heading to give.
    int32_t aim = first;
    while (aim < path.GetCount() && Distance(path.GetPoint(aim), p) < kWaypointReach) ++aim;
    if (!noPivot && !moving && aim < path.GetCount()) {
        const double d = NormalizeAngle(HeadingTo(p, path.GetPoint(aim)) - h);
        const double turn = d > 0.0 ? d - kPivotKeep : d + kPivotKeep;
        // One that would swing the hull into another beside it sets off on
        // an arc instead, and the look-ahead steers it from there.
        if (std::fabs(d) > kPivotKeep && PivotKeepsClear(h, turn)) {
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
    for (int32_t w = first; w <= last; ++w) {
        Point2d q = path.GetPoint(w);
        const double toGoal = Distance(q, p);
        if (w == last && stopAtEnd && v > kZeroDuration && toGoal <= kFinalApproach && toGoal > kZeroDuration &&
            std::fabs(NormalizeAngle(HeadingTo(p, q) - h)) < kOnTheLine) {
            const double braking = cruise * cruise / (2.0 * kFinalApproach);
            if (accel > 0.0 && v * v < 2.0 * braking * toGoal) {
                const double peak = std::sqrt((2.0 * accel * braking * toGoal + braking * v * v) / (accel + braking));
                const Point2d k = p + UnitToward(p, q) * ((peak * peak - v * v) / (2.0 * accel));
                if (addMove(std::make_unique<VehicleAccelMoveTask>(this, &p, &k, &left, &right, planned, v, peak))) {
                    p = k;
                    v = peak;
                }
            }
            ontoGoal = true;
            break;
        }
        if (toGoal < kWaypointReach) continue;
        Arc2d arc;
        if (!ComputeTurnArc(p, q, float(h), radius, arc)) {
            KeepOutsideTurnCircle(p, q, float(h), radius);
            if (!ComputeTurnArc(p, q, float(h), radius, arc)) continue;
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
        if (w == last && Distance(q, p) > kFinalApproach) q = q + UnitToward(q, p) * kFinalApproach;
        if (mSwayTasks.IsEmpty() && !moving) {
            addSway(kStartSway, t);
            addSway(kStartSway, planned + kSecondSwayDelay);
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
    // At or past the heading line (a signed test): project the end onto it.
    if (!ontoGoal && NormalizeAngle(h - HeadingTo(p, q)) < kZeroDuration)
        q = p + Point2d{std::cos(h), std::sin(h)} * std::max(Distance(q, p), 0.5);
    if (v >= kZeroDuration && stopAtEnd) {
        addMove(std::make_unique<VehicleAccelMoveTask>(this, &p, &q, &left, &right, planned, v, 0.0));
        addSway(kStopSway, planned);
    }
    return planned;
}
