// How a soldier walks: turns, straight segments and rounded corners queued
// after what it already plans, paths around the soldier-bounding areas,
// and the movement orders.

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

#include "ailib/AreaPolygon.h"
#include "ailib/CoverPoint.h"
#include "ailib/DoorCoverPoint.h"
#include "Engine/interface/GameManager.h"
#include "Engine/math/ObstacleSet.h"
#include "Engine/math/Polygon.h"
#include "Engine/models/ModelInstance.h"
#include "Engine/units/LineMoveTask.h"
#include "Engine/units/Soldier.h"
#include "Engine/units/SoldierOptions.h"
#include "Engine/units/SoldierStates.h"
#include "Engine/units/SoldierTurnTasks.h"
#include "Engine/units/Squad.h"
#include "Engine/units/UnitWorld.h"

namespace {

// Corners are walked at a quarter turn in two seconds.
constexpr double kCornerRate = 0.7853981633974483;
// Closer than this on both axes, two points are one.
constexpr double kSamePoint = 0.001;
// A goal closer than this needs no walk.
constexpr double kNoWalk = 0.1;

bool SamePoint(const Point2d& a, const Point2d& b) {
    return std::fabs(a.x - b.x) < kSamePoint && std::fabs(a.y - b.y) < kSamePoint;
}

// Queues the task unless it marked itself zero-length; the plan's end.
double Queue(CTaskQueue& tasks, std::unique_ptr<CTask> task, double t) {
    if (gZeroLengthTask) return t;
    const double end = task->mEndTime;
    tasks.PushBack(std::move(task));
    return end;
}

bool TakesTime(double end, double t) { return std::fabs(end - t) >= kZeroDuration; }

// A body whose centre keeps this far from a soldier-bounding area stays out
// of it; routes are planned around the areas grown wider still, so that a
// walk may scatter and round its corners inside that band.
constexpr double kBodyClearance = CUnit::kSoldierHalfWidth + CUnit::kSoldierAreaMargin / 2.0;
// The zones are looked for this far around the path; a point scattered
// farther (five deviations of the normal scatter) keeps its place.
constexpr double kScatterReach = 2.5;
// Pieces an arc is checked in.
constexpr int kArcPieces = 8;

// The soldier-bounding areas a walk from from along path may come near,
// grown by the body's clearance (none without an AI world).
void CollectBodyZones(const Point2d& from, const CPolygon& path, CObstacleSet& zones) {
    AUnitWorld* world = GetUnitWorld();
    if (!world) return;
    Rect2d box = Rect2d::FromPoints(from, from);
    for (const Point2d& p : path.GetPoints()) {
        box.minX = std::min(box.minX, p.x);
        box.minY = std::min(box.minY, p.y);
        box.maxX = std::max(box.maxX, p.x);
        box.maxY = std::max(box.maxY, p.y);
    }
    const Segment2d across{{box.minX - kScatterReach, box.minY - kScatterReach},
                           {box.maxX + kScatterReach, box.maxY + kScatterReach}};
    world->collectGrownAreasOnSegment(across, kBodyClearance, &zones, kAreaSoldierBounding);
}

// Whether the straight walk a->b keeps out of every zone.
bool WalkClear(const CObstacleSet& zones, const Point2d& a, const Point2d& b) {
    for (int i = 0; i < zones.GetCount(); ++i) {
        const CPolygon& zone = zones.GetObstacle(i);
        if (zone.Contains(a) || zone.Contains(b) || zone.IntersectsSegment(a, b, true)) return false;
    }
    return true;
}

// Whether the walk from from onto the arc, round it and on to onto keeps
// out of every zone.
bool ArcClear(const CObstacleSet& zones, const Point2d& from, const Arc2d& arc, const Point2d& onto) {
    Point2d last = from;
    for (int k = 0; k <= kArcPieces; ++k) {
        const Point2d p = arc.PointAtAngle(arc.startAngle + arc.sweep * double(k) / kArcPieces);
        if (!WalkClear(zones, last, p)) return false;
        last = p;
    }
    return WalkClear(zones, last, onto);
}

}  // namespace

Point2d CSoldier::GetPlannedPosition() const {
    Point2d out;
    if (!mTasks.IsEmpty() && mTasks.GetTargetPoint(&out)) return out;
    return CAIObject::mPosition;
}

float CSoldier::GetPlannedHeading() const {
    float out = 0.0f;
    if (!mTasks.IsEmpty() && mTasks.GetDirection(&out)) return out;
    return mRotation;
}

double CSoldier::RotateTo(float heading, double t) {
    const float from = GetPlannedHeading();
    return Queue(mTasks, std::make_unique<RotateTask>(this, &from, &heading, t, HumanRotateVel()), t);
}

double CSoldier::MoveSegment(const Point2d& point, bool wholeSteps, bool restartAnim, int32_t state, double t) {
    const Point2d from = GetPlannedPosition();
    if (SamePoint(point, from)) return t;
    t = RotateTo(float(std::atan2(point.y - from.y, point.x - from.x)), t);
    return Queue(mTasks, std::make_unique<LineMoveTask>(this, &from, &point, state, wholeSteps, restartAnim, t), t);
}

double CSoldier::AddArcMove(const Arc2d& arc, double t, double rate) {
    return Queue(mTasks, std::make_unique<ArcMoveTask>(this, arc, t, rate), t);
}

double CSoldier::addPath(const CPolygon& path, int32_t first, bool disturb, double t) {
    const int count = path.GetCount();
    if (CGameManager* game = GetGameManager()) {
        const std::string text = "addPath - unit:" + std::to_string(mID) + ", time:" + std::to_string(t) +
                                 ", iPath.size():" + std::to_string(count) +
                                 ", disturb: " + (disturb ? "true" : "false");
        game->RandomCallTrace(0, text.c_str());
    }
    Point2d prev = GetPlannedPosition();
    CObstacleSet zones;
    if (count > 1) CollectBodyZones(prev, path, zones);
    // A scattered point is taken only where the walks to it and on to the
    // path's next point keep the body out of every zone (the path's own
    // points keep out by a wider margin).
    const auto scatter = [&](int i, const Point2d& from, double dx, double dy) {
        const Point2d plain = path.GetPoint(i);
        if (std::fabs(dx) > kScatterReach || std::fabs(dy) > kScatterReach) return plain;
        const Point2d moved{plain.x + dx, plain.y + dy};
        if (!WalkClear(zones, from, moved)) return plain;
        if (i + 1 < count && !WalkClear(zones, moved, path.GetPoint(i + 1))) return plain;
        return moved;
    };
    Point2d cur;
    if (first >= 0 && first < count) {
        cur = path.GetPoint(first);
        if (disturb) {
            const double dy = 0.5 * TracedNormRand();
            const double dx = 0.5 * TracedNormRand();
            cur = scatter(first, prev, dx, dy);
        }
    }
    const int32_t move = GetMoveState();
    float h0 = GetPlannedHeading();
    if (count > 0) {
        Point2d at;
        int reached = 0;
        path.PointAtDistance(0.0, at, reached, h0);
    }
    const CSquad* squad = GetSquad();
    if (CUnit* transport = mInVehicle && squad ? squad->GetTransport() : nullptr) {
        t = QueueUnloading(transport, t);
        t = RotateTo(h0, t);
    }
    t = RotateTo(h0, t);
    // A chain planned from a transition with nothing queued may start in
    // the past; the walk does not.
    if (mAnimState != move) t = std::max(t, PlanStateChange(uint32_t(mAnimState), uint32_t(move), t));
    else if (mAnimState != mTargetAnimState)
        t = std::max(t, PlanStateChange(uint32_t(mAnimState), uint32_t(mTargetAnimState), t));
    // The corners are rounded for the speed the soldier walks at.
    const double radius = SoldierWalkSpeed(move) / kCornerRate;
    for (int i = first; i >= 0 && i < count; ++i) {
        bool hasArc = false;
        Arc2d arc;
        Point2d next;
        if (i != count - 1) {
            next = path.GetPoint(i + 1);
            if (disturb) {
                const double dy = 0.5 * TracedRand();
                const double dx = 0.5 * TracedRand();
                next = scatter(i + 1, cur, dx, dy);
            }
            double s = 0.0, u = 0.0;
            // A rounded corner cuts inside it: one that would bring the body
            // into a zone is walked sharp.
            const Point2d onto = i + 1 == count - 1 ? path.GetPoint(count - 1) : next;
            if (ComputeFilletArc(Segment2d{prev, cur}, Segment2d{cur, next}, radius, arc, s, u) &&
                ArcClear(zones, GetPlannedPosition(), arc, onto)) {
                hasArc = true;
                cur = {arc.centreX + arc.radius * std::cos(arc.startAngle),
                       arc.centreY + arc.radius * std::sin(arc.startAngle)};
            }
        } else {
            cur = path.GetPoint(count - 1);
        }
        t = MoveSegment(cur, false, false, move, t);
        if (hasArc) {
            t = AddArcMove(arc, t, kCornerRate);
            const double end = arc.startAngle + arc.sweep;
            prev = {arc.centreX + arc.radius * std::cos(end), arc.centreY + arc.radius * std::sin(end)};
        }
        cur = next;
    }
    return PlanStop(move, t);
}

double CSoldier::PlanMoveTo(const Point2d& point, bool disturb, double t) {
    // Aboard, the walk starts from the door the soldier gets out at, not
    // from where it was parked.
    const CSquad* squad = GetSquad();
    if (CUnit* transport = mInVehicle && squad ? squad->GetTransport() : nullptr) t = QueueUnloading(transport, t);
    const Point2d from = GetPlannedPosition();
    if (Distance(from, point) < kNoWalk) return PlanStop(mAnimState, t);
    CPolygon path;
    PlanPathAroundAreas(Segment2d{from, point}, &path);
    return addPath(path, 1, disturb, t);
}

// ---- movement orders

double CSoldier::PlanStart(double t) const { return std::max(t, mTasks.GetEndTime()); }

bool CSoldier::OnPath(double t, const Point2d& point, double) {
    t = PlanStart(t);
    LeaveFor(point);
    return TakesTime(PlanMoveTo(point, true, t), t);
}

bool CSoldier::OnRotate(double t, float heading) {
    t = PlanStart(t);
    return TakesTime(RotateTo(heading, t), t);
}

bool CSoldier::OnRotateToPnt(double t, const Point2d& point, float angle) {
    t = PlanStart(t);
    const Point2d& here = CAIObject::mPosition;
    if (SamePoint(point, here)) return false;
    return TakesTime(RotateTo(float(std::atan2(point.y - here.y, point.x - here.x)) + angle, t), t);
}

bool CSoldier::OnEscape(double t, const Point2d& point) {
    t = PlanStart(t);
    LeaveFor(point);
    mAnimState = mTargetAnimState;
    mTargetAnimState = kAnimWalkAlert;
    return TakesTime(PlanMoveTo(point, true, t), t);
}

bool CSoldier::OnMoveToVictim(double t, const OrientedRect* outline, const Point2d& point) {
    if (!outline) return false;
    CPolygon path;
    outline->PathAround(CAIObject::mPosition, point, path);
    if (path.GetCount() < 2) return false;
    return TakesTime(addPath(path, 1, false, t), t);
}

bool CSoldier::MoveToCover(double t, CCoverPoint* cover) {
    if (!cover) return false;
    t = PlanStart(t);
    CPolygon path;
    const Point2d& here = CAIObject::mPosition;
    // A door cover is entered through its door; the window is reached by Think.
    const Point2d goal = cover->mDoor ? static_cast<CDoorCoverPoint*>(cover)->mDoorPoint : cover->mPoint;
    PlanPathAroundAreas(Segment2d{here, goal}, &path);
    if (cover->mDoor && (path.GetCount() == 0 || !SamePoint(path.GetPoint(path.GetCount() - 1), goal)))
        path.AddPoint(goal);
    const double end = addPath(path, 1, true, t);
    if (mCover != cover) ReleaseCover();
    mCover = cover;
    mCover->mOccupied = 1;
    return TakesTime(end, t);
}

bool CSoldier::AvoidVehicle(double t, CUnit* vehicle) {
    const CSquad* squad = GetSquad();
    auto* body = dynamic_cast<CSimpleUnit*>(vehicle);
    const auto* placed = dynamic_cast<const APlacedUnit*>(vehicle);
    if (mDying || (squad && squad->mPlacePending) || !body || !placed || body->GetSpeed() >= kZeroDuration)
        return false;
    const auto* walk = dynamic_cast<const LineMoveTask*>(mTasks.mCurrent);
    if (!walk) return false;
    OrientedRect footprint;
    placed->GetFootprint(footprint);
    if (!footprint.IntersectsSegment(CAIObject::mPosition, walk->mTo)) return false;
    const Point2d goal = walk->mTo;
    footprint.Inflate(2.0 * TracedRand() + 0.5);
    AddMoveToVictim(footprint, goal);
    ClearTasks();
    Run(t);
    return true;
}
