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
#include "Engine/units/traffic/GiveWay.h"
#include "Engine/units/traffic/MakeWay.h"
#include "Engine/units/traffic/NarrowTraffic.h"
#include "Engine/units/traffic/PlanCheck.h"

namespace {

// A vehicle standing where no drive of its order passes backs out this many
// times at most for one order before it gives the order up.
constexpr int32_t kNoWayBacks = 2;
// A route round the standing hulls a drive meets takes in this many at
// most.
constexpr int kHullRounds = 6;
// A goal under a standing vehicle is given up this close to its outline.
constexpr double kGoalTakenReach = 5.0;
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

traffic::DriveShape CVehicle::DriveShapeFrom(int32_t first) {
    traffic::DriveShape shape;
    shape.first = first;
    using Pivot = traffic::DriveShape::Pivot;
    shape.pivot = mpInfo && mpInfo->mTurnsOnSpot ? Pivot::kUsual : Pivot::kNone;
    shape.stopAtEnd = IsLastMoveOrder();
    return shape;
}

double CVehicle::PlanMoveTo(const Point2d& target, double t, double speed) {
    if (OccupantsBusy() || !mpInfo || !mSkillValues) return t;
    const Point2d start = GetPlannedPosition();
    // Near enough to stand where it is; one still on the move (braking for
    // the goal as it was saved, say) plans its stop onto it.
    if (Distance(target, start) < 0.5 && !(GetPlannedSpeed() > kZeroDuration)) return t;
    CPolygon path;
    const bool onRoad = PlanRoute(Segment2d{start, target}, path);
    if (path.GetCount() < 2) return t;
    speed = DriveSpeed(onRoad, speed);
    // A narrow on the way is taken in turn.
    double waitsUntil = t;
    if (!narrowtraffic::BeforeDrive(*this, path, t, waitsUntil)) return waitsUntil;
    if (traffic::AvoidVehicleAhead(*this, path.GetPoint(1), t)) return t + 1.0;
    traffic::Verdict why;
    PlanChecks checks;
    checks.why = &why;
    checks.toGoal = true;
    const traffic::DriveShape shape = DriveShapeFrom(1);
    // A vehicle waiting its turn at a narrow that a way round the hulls met
    // runs into.
    int32_t waiting = -1;
    checks.routeAgain = [&](double margin, const traffic::DriveShape& as, CPolygon& wider) {
        // Round the hulls the drive meets before round every standing hull
        // near the way: a line waiting at a narrow's entrance would close
        // the way through it.
        if (!(margin > 0.0) && PlanRouteRoundHullsMet(path, as, t, speed, wider, waiting)) return true;
        // The route pulled taut round the areas' corners, round the hulls
        // it meets: the first may turn at a rounded corner tighter than the
        // hull can follow.
        CPolygon taut;
        if (!(margin > 0.0) && waiting < 0 && PlanWiderRoute(Segment2d{start, target}, 0.0, taut, nullptr, kTaut) &&
            PlanRouteRoundHullsMet(taut, as, t, speed, wider, waiting))
            return true;
        // The wider route is taut: a route that met an area's wall where
        // the straight line did cannot be driven by a hull that must turn
        // before it.
        return PlanWiderRoute(Segment2d{start, target}, margin, wider, nullptr, kRoundStanding | kTaut);
    };
    // Planned again for a lock, a way through the crowd: any sooner, it
    // would lead one come out of a narrow in among those waiting their turn
    // there, who close it behind it as they move up.
    if (traffic::PlansForALock())
        checks.routeLast = [&](CPolygon& through) {
            return PlanWiderRoute(Segment2d{start, target}, 0.0, through, nullptr, kRoundStanding | kThroughCrowd);
        };
    const double end = PlanPath(path, shape, t, speed, checks);
    if (!why.Clear() && (why.fault == traffic::Fault::kHull || waiting >= 0)) {
        // The hull in the way waits its turn at a narrow. One of another
        // line (coming out of the narrow, passing by) drives round it where
        // a way passes: the waiting one stays until its turn, maybe behind
        // this one. Else it drives on once the narrow is free, and this one
        // waits for it meanwhile, asking it to move on.
        AUnitWorld* world = GetUnitWorld();
        auto* other = dynamic_cast<CVehicle*>(world && why.fault == traffic::Fault::kHull ? world->getUnit(why.other)
                                                                                           : nullptr);
        if (!(other && narrowtraffic::Waits(*other)))
            other = dynamic_cast<CVehicle*>(world && waiting >= 0 ? world->getUnit(waiting) : nullptr);
        if (other && narrowtraffic::Waits(*other)) {
            if (!narrowtraffic::SameLine(*this, *other)) {
                if (DriveRound(t, *other)) return t + 1.0;
                // Holding a narrow, it drives on through and out beyond
                // its far end first, where there is room to go round.
                if (narrowtraffic::ReachNarrow(*this, t, why, waitsUntil)) return waitsUntil;
            }
            narrowtraffic::WaitForItToMakeWay(*this, *other, t);
            return t + 1.0;
        }
    }
    // Held for it, a narrow is driven into from outside its entrance.
    if (!why.Clear() && narrowtraffic::ReachNarrow(*this, t, why, waitsUntil)) return waitsUntil;
    // One still rolling with nothing queued (a detour's end, say) turns
    // only as wide as its speed allows: it brakes to a stand and plans
    // again from there, where it may pivot or take a tighter line.
    if (!why.Clear() && mMoveTasks.IsEmpty() && mSpeed > kZeroDuration) {
        Suspend(t, 0.5);
        return t + 0.5;
    }
    // Standing where the areas let no drive out (braked askew in a narrow's
    // mouth, say), or too close to a standing hull to turn round it (come
    // between two parked in a row): it backs out the way it came in and
    // tries again from there before it gives up, the more so inside a
    // narrow, which its hull would plug for everyone.
    if ((why.fault == traffic::Fault::kArea || why.fault == traffic::Fault::kHull) && BackOutOfNoWay(t))
        return std::max(mSuspendFlag.mUntil, t + 1.0);
    // No plan passes with every standing vehicle as an obstacle: the order
    // is given up (its handler refuses it).
    if (!why.Clear()) traffic::LogGiveUp(*this, traffic::NamedOrder(*this), traffic::FaultText(why.fault));
    return end;
}

bool CVehicle::BackOutOfNoWay(double t) {
    const CTarget* order = traffic::NamedOrder(*this);
    if (!order || !mpInfo || mSpeed > kZeroDuration || mReverse || CAIObject::mKind == kUnitPlane ||
        CAIObject::mKind == kUnitBoat)
        return false;
    const int32_t backs = mMotion.NoWayBacks(order);
    if (backs >= kNoWayBacks) return false;
    const Point2d at = CAIObject::mPosition;
    // Each time further: from where the last one ended the turn round what
    // stops it still lacked room.
    const double step = double(mpInfo->mLength) * double(backs + 1);
    // Back the way it came first; else on out the way it faces.
    for (const double reach : {step, 2.0 * step, 0.5 * step, -step, -2.0 * step})
        if (BackOff(t, at - Point2d{std::cos(double(mRotation)), std::sin(double(mRotation))} * reach)) {
            mMotion.CountNoWayBack();
            return true;
        }
    return false;
}

bool CVehicle::PlanRouteRoundHullsMet(const CPolygon& route, const traffic::DriveShape& shape, double t,
                                      double speed, CPolygon& path, int32_t& waiting) {
    AUnitWorld* world = GetUnitWorld();
    if (!world || route.GetCount() < 2) return false;
    const traffic::Body body = traffic::BodyOf(*this);
    std::vector<traffic::Obstacle> met;
    // Round those met a wider way when the close one meets an area.
    double margin = 0.0;
    path = route;
    for (int round = 0; round < kHullRounds; ++round) {
        traffic::TaskChain chain;
        BuildDrive(path, shape, t, speed, chain);
        if (chain.Empty()) return false;
        const traffic::Verdict why = traffic::CheckPlan(traffic::WorldScene(), body, CurrentPose(), chain);
        if (why.Clear()) return true;
        const auto* other =
            dynamic_cast<const CVehicle*>(why.fault == traffic::Fault::kHull ? world->getUnit(why.other) : nullptr);
        auto known = [&](const traffic::Obstacle& o) { return other && o.id == other->mID; };
        if (other && narrowtraffic::Waits(*other)) {
            // One waiting its turn at a narrow drives on once the narrow is
            // free: it is waited for, not gone round.
            waiting = other->mID;
            return false;
        }
        if (other && !std::any_of(met.begin(), met.end(), known)) {
            met.push_back(traffic::ObstacleOf(*other));
        } else if (!met.empty() && !(margin > 0.0)) {
            margin = traffic::kWiderRouteMargin;
        } else {
            return false;
        }
        // Each leg of the route that the room of a hull met runs through
        // goes round the areas and those hulls; the other legs stay.
        CPolygon spliced;
        spliced.AddPoint(route.GetPoint(0));
        for (int32_t i = 0; i + 1 < route.GetCount(); ++i) {
            const Point2d a = route.GetPoint(i), b = route.GetPoint(i + 1);
            const bool blocked = std::any_of(met.begin(), met.end(), [&](const traffic::Obstacle& hull) {
                OrientedRect room = hull.hull;
                room.Inflate(ZoneClearance() + margin);
                return room.IntersectsSegment(a, b);
            });
            // The leg's own end, not the edge of the grown areas it may
            // lie within (the route's corners keep to their margins).
            CPolygon leg;
            if (blocked && PlanWiderRoute(Segment2d{a, b}, margin, leg, &met, 0))
                for (int32_t k = 1; k + 1 < leg.GetCount(); ++k) spliced.AddPoint(leg.GetPoint(k));
            spliced.AddPoint(b);
        }
        path = spliced;
    }
    return false;
}

double CVehicle::DriveSpeed(bool onRoad, double speed) {
    const double limit = onRoad ? GetMaxSpeed()
                                : (mSkillValues ? double(mSkillValues[kSkillDrive]) : 0.0) *
                                      (mTransportMode ? kTransportSpeedFactor : 1.0);
    return speed > limit || speed < kZeroDuration ? limit : speed;
}

double CVehicle::PlanRotate(double t, float heading) {
    if (!mpInfo) return t;
    const float from = GetPlannedHeading();
    double left = mTrackLeft, right = mTrackRight;
    traffic::TaskChain chain;
    chain.end = t;
    auto turn = std::make_unique<VehicleRotateTask>(this, &from, &heading, &left, &right, t, double(mpInfo->mTurnRate));
    if (!gZeroLengthTask) {
        chain.end = turn->mEndTime;
        chain.moves.push_back(std::move(turn));
    }
    const float d = WrapOnce(heading - from);
    chain.sways.push_back(std::make_unique<VehicleSwayTask>(this, float(std::fabs(d) * 2.0 / std::numbers::pi), t));
    // A turn that would swing the hull into an area or a standing hull is
    // not made.
    return QueueChecked(chain) ? chain.end : t;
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
    traffic::TaskChain chain;
    chain.end = t;
    auto turn = MakeArcTask(arc, left, right, t, 0.0, v / arc.radius);
    if (!gZeroLengthTask) {
        chain.end = turn->mEndTime;
        chain.moves.push_back(std::move(turn));
    }
    const double endAngle = arc.startAngle + arc.sweep;
    const Point2d end = arc.PointAtAngle(endAngle);
    const float g = float(arc.TangentAtAngle(endAngle));
    const Point2d rollOut = end + Point2d{std::cos(g), std::sin(g)} * kFaceRollOut;
    auto roll = std::make_unique<VehicleAccelMoveTask>(this, &end, &rollOut, &left, &right, chain.end, v, 0.0);
    if (!gZeroLengthTask) chain.moves.push_back(std::move(roll));
    auto sway = std::make_unique<VehicleSwayTask>(this, kFaceSway, t - 0.5);
    const double swayEnd = sway->mEndTime;
    chain.sways.push_back(std::move(sway));
    chain.sways.push_back(std::make_unique<VehicleSwayTask>(this, kFaceSway, swayEnd));
    return QueueChecked(chain);
}

// ---- giving way

bool CVehicle::DriveRound(double t, CVehicle& other) {
    const CTarget* order = traffic::NamedOrder(*this);
    Point2d goal;
    if (!order || !traffic::GoalOf(*order, goal) || !mpInfo || !mSkillValues || OccupantsBusy() ||
        IsMovementBlocked())
        return false;
    // The drive round is driven forwards: its tasks take the reverse over,
    // and one planned while backing (a three-point turn's first leg, a
    // back-off) would back the whole way to the goal. Backing, the vehicle
    // drives round once it stands.
    if (mReverse) {
        if (mSpeed > kZeroDuration) return false;
        mReverse = false;
    }
    std::vector<traffic::Obstacle> also{traffic::ObstacleOf(other)};
    // Wedged between two, a drive round one must not swing into the other,
    // paused beside it (held still by this one's drive round it, maybe): a
    // hull within reach in a timed pause of its own stands for this plan.
    // One waiting for another vehicle moves on with it: not a hull to plan
    // round.
    OrientedRect mine;
    GetFootprint(mine);
    Circle2d around;
    around.Set(mine.centre, 2.0 * mine.radius);
    for (const CVehicle* near : traffic::VehiclesNear(*this, around))
        if (near != &other && near->mSuspendFlag.mArmed && !(near->mSpeed > kZeroDuration) &&
            near->mMoveTasks.IsEmpty() && near->MotionState().Waiting().kind == traffic::Wait::Kind::kPause)
            also.push_back(traffic::ObstacleOf(*near));
    const Segment2d way{CAIObject::mPosition, goal};
    CPolygon route;
    if (!PlanWiderRoute(way, 0.0, route, &also) || traffic::EntersNarrowNotHeld(*this, route)) return false;
    // The drive from here, round the other, replaces what was queued.
    std::vector<std::unique_ptr<CTask>> queued;
    mMoveTasks.TakeAll(queued);
    PlanChecks checks;
    checks.also = &also;
    checks.routeAgain = [&](double margin, const traffic::DriveShape&, CPolygon& wider) {
        return PlanWiderRoute(way, margin, wider, &also);
    };
    if (traffic::PlansForALock())
        checks.routeLast = [&](CPolygon& through) {
            return PlanWiderRoute(way, 0.0, through, &also, kRoundStanding | kThroughCrowd) &&
                   !traffic::EntersNarrowNotHeld(*this, through);
        };
    if (!(PlanPath(route, DriveShapeFrom(1), t, DriveSpeed(false, 0.0), checks) > t + kZeroDuration)) {
        PutBack(queued);
        return false;
    }
    // It drives now: a wait it was in ends, and the order it drives for is
    // the one its drive's end finishes.
    mSuspendFlag.Clear();
    if (!mOrders.GetCurrent()) mOrders.First();
    traffic::HoldWhileGoingRound(t, &other);
    return true;
}

bool CVehicle::AvoidVehicle(double t, CUnit* vehicle) {
    const CTarget* order = mOrders.GetCurrent();
    if (!vehicle || vehicle == this || mSuspendFlag.mArmed || !order || order->mType == kTgtMoveToVictim)
        return false;
    auto* other = dynamic_cast<CVehicle*>(vehicle);
    if (!other || !traffic::CanBeInTheWay(*this, *other)) return false;
    CTask* task = mMoveTasks.mCurrent;
    if (!task || (task->mType != kTaskVehicleMove && task->mType != kTaskVehicleAccelMove)) return false;
    OrientedRect outline;
    other->GetFootprint(outline);
    outline.Inflate(traffic::kGiveWayMargin);
    const traffic::Meeting meeting = traffic::Meet(*this, *other);
    if (order->mType == kTgtPath && meeting == traffic::Meeting::kGoRound) {
        // The goal lies under a standing vehicle: near it, the order is
        // given up; from further off the drive goes on toward it.
        const Point2d goal = static_cast<const CTargetPath*>(order)->mPoint;
        if (outline.Contains(goal)) {
            // The drive ends beside it, clear of its hull (as near the goal
            // as it may stand): nothing to go round.
            if (!traffic::DriveMeets(*this, t, *other)) return false;
            if (Distance(CAIObject::mPosition, goal) > outline.radius + kGoalTakenReach) return false;
            // One waiting its turn at a narrow goes on when its turn comes:
            // it is asked to make way, and waited for.
            if (narrowtraffic::Waits(*other)) {
                narrowtraffic::WaitForItToMakeWay(*this, *other, t);
                return true;
            }
            traffic::GiveUp(*this, t, String(Format(u"its goal lies under vehicle %d", other->mID)).c_str());
            return true;
        }
    }
    Point2d end;
    if (!task->GetTargetPoint(&end)) return false;
    const Point2d at = CAIObject::mPosition;
    if (!outline.IntersectsSegment(end, at) || outline.Contains(at)) return false;
    // One that moves is waited for until it has passed.
    if (traffic::AnswerMeeting(*this, *other, meeting, t, 2.0)) return true;
    OrientedRect round;
    if (traffic::FindWayRound(*this, t, *other, end, round) == traffic::WayRound::kFound &&
        AddMoveToVictim(round, end)) {
        // The other holds still while this one brakes and sets off round it.
        traffic::HoldWhileGoingRound(t, other);
        Suspend(t, 1.0);
        return true;
    }
    // No detour passes: the vehicle stands, and its drive is planned again
    // with the standing hull an obstacle of the check (given up when no plan
    // passes).
    Suspend(t, 1.0);
    return true;
}

bool CVehicle::BackOffFromOverlap(double t) {
    // Only a vehicle about its orders that can move; one waiting backs off
    // once its wait is over.
    if (!mpInfo || CAIObject::mKind == kUnitPlane || mSuspendFlag.mArmed || mOrders.IsEmpty() || OccupantsBusy() ||
        IsMovementBlocked())
        return false;
    OrientedRect mine;
    GetFootprint(mine);
    Circle2d around;
    around.Set(mine.centre, mine.radius);
    for (CVehicle* other : traffic::VehiclesNear(*this, around)) {
        OrientedRect theirs;
        other->GetFootprint(theirs);
        if (!mine.Overlaps(theirs)) continue;
        const Point2d toThem = theirs.centre - mine.centre;
        const double travel = double(mine.heading);
        // Already driving away from it: that goes on, and nothing else now.
        if (mSpeed > kZeroDuration && Point2d{std::cos(travel), std::sin(travel)}.Dot(toThem) < 0.0) return true;
        return traffic::BackOffFrom(*this, t, theirs, 0.0);
    }
    return false;
}

bool CVehicle::OnMoveToVictim(double t, const OrientedRect* outline, const Point2d& point) {
    if (mDamageFlags & (dmgLeftTrack | dmgRightTrack | dmgEngine | dmgStunned)) return false;
    if (!outline || !mSkillValues) return false;
    // A detour is driven forwards (a standing vehicle may have backed off).
    if (!(mSpeed > kZeroDuration)) mReverse = false;
    const Point2d at = CAIObject::mPosition;
    CPolygon path;
    // The start and the corners: the interrupted drive goes on from the
    // last. No detour, or none that passes from here: the drive behind
    // plans again.
    if (traffic::DetourRound(*this, t, *outline, point, path) != traffic::WayRound::kFound) return false;
    const double speed = double(mSkillValues[kSkillDrive]);
    const double length = Distance(point, at);
    traffic::DriveShape shape = DriveShapeFrom(1);
    using Pivot = traffic::DriveShape::Pivot;
    shape.pivot = traffic::DetourNoPivot(*this) ? Pivot::kNone : Pivot::kUsual;
    if (std::fabs(t - PlanPath(path, shape, t, speed)) >= kZeroDuration) {
        // Still rolling from the drive before, a first corner too near to
        // turn for at that speed builds a drive that goes nowhere: it would
        // be planned again at every step, the hull never moving. It brakes
        // to a stand and plans the detour from there.
        Point2d to;
        if (mSpeed > kZeroDuration && mMoveTasks.GetTargetPoint(&to) && Distance(to, at) < kZeroDuration)
            Suspend(t, 0.5);
        return true;
    }
    LogDetour(kDetourLogLine, u"tempBarrier target confused", path.GetCount(), length);
    path.Clear();
    path.AddPoint(at);
    path.AddPoint(point);
    if (std::fabs(t - PlanPath(path, shape, t, speed)) >= kZeroDuration) return true;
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
    // Through the check as every movement: the hull (and what it tows, in
    // the towing configuration) keeps out of areas and standing hulls.
    traffic::TaskChain chain;
    chain.end = work->mEndTime;
    chain.moves.push_back(std::move(work));
    return QueueChecked(chain) && chain.end - t > kZeroDuration;
}

bool CVehicle::OnDyking(double t) { return !mDugIn && PlanWork(t, false); }

bool CVehicle::OnTempBarrier(double t) { return mpInfo && mpInfo->mHasTransport && PlanWork(t, true); }
