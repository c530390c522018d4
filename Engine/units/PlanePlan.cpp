// The plane's flight planner and flight paths.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "Engine/core/Logger.h"
#include "Engine/interface/GameManager.h"
#include "Engine/models/ModelsPool.h"
#include "Engine/units/Plane.h"
#include "Engine/units/PlaneTasks.h"
#include "Engine/units/PlaceRef.h"
#include "Engine/units/UnitWorld.h"
#include "Engine/units/VehicleTasks.h"
#include "Engine/units/traffic/PlanCheck.h"

namespace {

// The planner's notes go to a channel no log file takes.
constexpr uint32_t kLogFlight = 0x08;
// A straight leg after a turn is at least this long.
constexpr double kLeastLeg = 100.0;
constexpr double kPatrolLeg = 400.0;
constexpr int kPatrolTries = 32;
// Low in the air with nothing to fly, a plane flies on straight this many
// seconds at a time while it climbs.
constexpr double kClimbOutLeg = 1.0;
// Higher than this a plane is in the air.
constexpr double kAirborne = 1.0;
// A climb over high ground accelerates like this at most, and reaches its
// height this long before the ground that needs it, or takes this long at
// least when that is nearer.
constexpr float kGroundClimbAccel = 10.0f;
constexpr double kGroundClimbLead = 0.5;
constexpr double kShortestGroundClimb = 0.5;

void Note(const char16_t* text) { CLogger::Instance().Write(String(text), kLogFlight); }

double Length(const Point2d& d) { return std::sqrt(d.x * d.x + d.y * d.y); }

// How much a turn slows the plane: 1 plus the turns made.
double TurnFactor(const Arc2d& arc) { return 1.0 + std::fabs(arc.sweep) / (2.0 * std::numbers::pi); }

}  // namespace

CPlane::Leg::Leg(CPlane& plane) : mPlane(plane), mOwns(!plane.mLeg) {
    if (mOwns) plane.mLeg = &mChain;
}

CPlane::Leg::~Leg() {
    if (!mOwns) return;
    mPlane.mLeg = nullptr;
    if (mChain.Empty()) return;
    mChain.end = mChain.moves.back()->mEndTime;
    mPlane.QueueChecked(mChain);
}

bool CPlane::QueueFlight(std::unique_ptr<CTask> task) {
    if (gZeroLengthTask) return false;
    mFlightTasks.PushBack(std::move(task));
    return true;
}

void CPlane::Chain(std::unique_ptr<CTask> task, double& chain) {
    if (gZeroLengthTask || !mLeg) return;
    chain = task->mEndTime;
    mLeg->moves.push_back(std::move(task));
}

Point2d CPlane::PlannedEnd() const {
    Point2d at;
    if (mLeg)
        for (auto it = mLeg->moves.rbegin(); it != mLeg->moves.rend(); ++it)
            if ((*it)->GetTargetPoint(&at)) return at;
    return GetPlannedPosition();
}

float CPlane::PlannedEndHeading() const {
    float heading = 0.0f;
    if (mLeg)
        for (auto it = mLeg->moves.rbegin(); it != mLeg->moves.rend(); ++it)
            if ((*it)->GetDirection(&heading)) return heading;
    return GetPlannedHeading();
}

double CPlane::PlannedEndSpeed() const {
    if (!mLeg || mLeg->Empty()) return GetPlannedSpeed();
    for (auto it = mLeg->moves.rbegin(); it != mLeg->moves.rend(); ++it)
        if ((*it)->mType == kTaskVehicleMove || (*it)->mType == kTaskVehicleAccelMove) return (*it)->GetEndSpeed();
    return mMoveTasks.GetFinalSpeed();
}

void CPlane::DropMovement() {
    mMoveTasks.Clear();
    if (mLeg) mLeg->moves.clear();
}

double CPlane::PlanTurnAndLeg(const Arc2d& arc, Point2d to, double chain, double v, double& trackLeft,
                              double& trackRight) {
    Leg planning(*this);
    const double k = TurnFactor(arc);
    Chain(std::make_unique<PlaneTurnTask>(this, &arc, &trackLeft, &trackRight, chain, v / arc.radius,
              v / (arc.radius * k)), chain);
    const Point2d e = arc.PointAtAngle(arc.startAngle + arc.sweep);
    const Point2d d{to.x - e.x, to.y - e.y};
    const double len = Length(d);
    if (len < kZeroDuration) return chain;
    const Point2d s{e.x + kLeastLeg * d.x / len, e.y + kLeastLeg * d.y / len};
    if (len < kLeastLeg) to = s;
    Chain(std::make_unique<VehicleAccelMoveTask>(this, &e, &s, &trackLeft, &trackRight, chain, v / k,
              RoadSpeed()), chain);
    if (mAttackTarget) {
        Point2d target;
        mAttackTarget->GetPosition(&target);
        const bool atTarget = std::fabs(target.x - to.x) < 0.001 && std::fabs(target.y - to.y) < 0.001;
        if (atTarget && Length({to.x - s.x, to.y - s.y}) > 150.0) {
            if (mPlaneType == ptDivebomber && mAltitude > 100.0) return PlanDivePass(chain);
            if (mPlaneType == ptBattleplane && mAltitude > 60.0) return PlanStrafePass(chain);
        }
    }
    Chain(std::make_unique<VehicleMoveTask>(this, &s, &to, &trackLeft, &trackRight, chain, RoadSpeed()), chain);
    return chain;
}

double CPlane::PlanFlightTo(const Point2d& point, double t) {
    Leg planning(*this);
    const double r = TurnRadius();
    Arc2d arc;
    double trackLeft = 0.0, trackRight = 0.0;
    if (OutOfFuel()) return t;
    if (mAltitude < kOnGround) {
        if (mSpeed != 0.0) {
            // Rolling with nothing planned (a saved game loaded in the takeoff
            // run): the rest of the run first, then the flight from its end.
            if (!NothingPlanned()) return t;
            const double chain = PlanRestOfTakeoff(t);
            if (!ComputeTurnArc(PlannedEnd(), point, PlannedEndHeading(), r, arc)) return chain;
            return PlanTurnAndLeg(arc, point, chain, PlannedEndSpeed(), trackLeft, trackRight);
        }
        if (!NothingPlanned()) return 0.0;
        const Point2d e0 = Ahead(CAIObject::mPosition, mRotation, GetTakeoffRun());
        if (!ComputeTurnArc(e0, point, mRotation, r, arc)) return t;
        const double chain = PlanTakeoff(t);
        return PlanTurnAndLeg(arc, point, chain, PlannedEndSpeed(), trackLeft, trackRight);
    }
    if (mAltitude < kLowestFlight && !ResumeClimb(t)) return t;
    const Point2d from = PlannedEnd();
    if (!ComputeTurnArc(from, point, PlannedEndHeading(), r, arc)) return t;
    // A flying plane never stands: with nothing queued it keeps its speed,
    // and when a finished order left it none, it flies at top speed.
    double v = PlannedEndSpeed();
    if (v < kZeroDuration) v = RoadSpeed();
    return PlanTurnAndLeg(arc, point, t, v, trackLeft, trackRight);
}

double CPlane::PlanFlightFrom(float heading, const Point2d& from, const Point2d& to, double start, double speed) {
    Leg planning(*this);
    Arc2d arc;
    double trackLeft = 0.0, trackRight = 0.0;
    if (!ComputeTurnArc(from, to, heading, TurnRadius(), arc)) return start;
    return PlanTurnAndLeg(arc, to, start, speed, trackLeft, trackRight);
}

double CPlane::PlanTakeoff(double t) {
    Leg planning(*this);
    double trackLeft = 0.0, trackRight = 0.0;
    double chain = t;
    Chain(std::make_unique<PlaneEngineStartTask>(this, t), chain);
    mAltitude = 0.0;
    const Point2d p0 = CAIObject::mPosition;
    const Point2d r1 = Ahead(p0, mRotation, GetTakeoffRun() / 2.0);
    const Point2d r2 = Ahead(r1, mRotation, GetTakeoffRun() / 2.0);
    Chain(std::make_unique<VehicleAccelMoveTask>(this, &p0, &r1, &trackLeft, &trackRight, chain, 0.0,
              RoadSpeed() / 2.0), chain);
    const double liftOff = chain;
    Chain(std::make_unique<VehicleAccelMoveTask>(this, &r1, &r2, &trackLeft, &trackRight, chain,
              RoadSpeed() / 2.0, RoadSpeed()), chain);
    QueueFlight(std::make_unique<PlaneAltitudeTask>(this, 3.0f, liftOff, 0.0, mMaxAltitude));
    return chain;
}

double CPlane::PlanRestOfTakeoff(double t) {
    Leg planning(*this);
    // How far the run has come at this speed: the first leg accelerates to
    // half the top speed over its 250, the second to the top speed over the
    // next 250, each evenly.
    const double top = RoadSpeed();
    const double leg = GetTakeoffRun() / 2.0;
    const double v = std::min(mSpeed, top);
    const double q = top > 0.0 ? v * v / (top * top) : 1.0;
    const bool firstLeg = q < 0.25;
    const double covered = firstLeg ? leg * q / 0.25 : leg + leg * (q - 0.25) / 0.75;
    double trackLeft = 0.0, trackRight = 0.0;
    double chain = t;
    const Point2d p0 = CAIObject::mPosition;
    const Point2d r1 = Ahead(p0, mRotation, firstLeg ? leg - covered : 0.0);
    const Point2d r2 = Ahead(r1, mRotation, firstLeg ? leg : 2.0 * leg - covered);
    if (firstLeg)
        Chain(std::make_unique<VehicleAccelMoveTask>(this, &p0, &r1, &trackLeft, &trackRight, chain, v, top / 2.0),
              chain);
    const double liftOff = chain;
    Chain(std::make_unique<VehicleAccelMoveTask>(this, &r1, &r2, &trackLeft, &trackRight, chain,
              firstLeg ? top / 2.0 : v, top), chain);
    QueueFlight(std::make_unique<PlaneAltitudeTask>(this, 3.0f, liftOff, 0.0, mMaxAltitude));
    return chain;
}

bool CPlane::ResumeClimb(double t) {
    // In the air below the lowest flight with no altitude change running:
    // the climb of a saved game loaded during a takeoff or a low pass.
    if (mAltitude < kOnGround || mAltitude >= kLowestFlight || !mFlightTasks.IsEmpty() || mDying) return false;
    QueueFlight(std::make_unique<PlaneAltitudeTask>(this, 3.0f, t, mAltitude, mMaxAltitude));
    return true;
}

double CPlane::PlanClimbOut(double t) {
    Leg planning(*this);
    const double v = mSpeed > kZeroDuration ? mSpeed : RoadSpeed();
    const Point2d p0 = CAIObject::mPosition;
    const Point2d p1 = Ahead(p0, mRotation, v * kClimbOutLeg);
    double trackLeft = 0.0, trackRight = 0.0;
    double chain = t;
    Chain(std::make_unique<VehicleMoveTask>(this, &p0, &p1, &trackLeft, &trackRight, chain, v), chain);
    return chain;
}

bool CPlane::OutOfFuel() const {
    // A type that carries no fuel never runs dry.
    return mpInfo && mpInfo->mFuelCapacity > 0.0f && mSupply.mFuel <= 0.0f;
}

double CPlane::PlanGlide(double t) {
    Leg planning(*this);
    ClearOrders();
    DropMovement();
    mFlightTasks.Clear();
    AttackUnit(nullptr, false);
    mEngineOn = false;
    const double v = mSpeed > kZeroDuration ? mSpeed : RoadSpeed();
    const Point2d p0 = CAIObject::mPosition;
    // Straight ahead, losing kGlideRatio metres of way per metre of height,
    // then a roll to a stand.
    const double glide = std::max(kGlideRatio * mAltitude, kLeastLeg);
    const Point2d touch = Ahead(p0, mRotation, glide);
    const Point2d stop = Ahead(touch, mRotation, GetTakeoffRun() / 2.0);
    double trackLeft = 0.0, trackRight = 0.0;
    double chain = t;
    Chain(std::make_unique<VehicleMoveTask>(this, &p0, &touch, &trackLeft, &trackRight, chain, v), chain);
    QueueFlight(std::make_unique<PlaneClimbTask>(this, t, chain, mAltitude, 0.0, glide));
    Chain(std::make_unique<VehicleAccelMoveTask>(this, &touch, &stop, &trackLeft, &trackRight, chain, v, 0.0),
          chain);
    return chain;
}

void CPlane::Think(double t) {
    // Dry in the air: the plane glides down and lands; it takes nothing from
    // supply points up there, nor does it wait for them. Rolling out after
    // the touch-down it is not stopped dead either.
    if (OutOfFuel() && !mDying) {
        if (mAltitude >= kOnGround) {
            if (!mOrders.IsEmpty() || mMoveTasks.IsEmpty()) PlanGlide(t);
            return;
        }
        if (!mMoveTasks.IsEmpty()) return;
    }
    CVehicle::Think(t);
    if (mAltitude >= kOnGround && OutOfFuel() && !mDying) PlanGlide(t);
}

double CPlane::PlanHeadingApproach(const Point2d& point, float heading, double t) {
    Leg planning(*this);
    const double r = TurnRadius();
    const Point2d& p = CAIObject::mPosition;
    if (Length({point.x - p.x, point.y - p.y}) < 2.0 * r) return t;
    const Point2d a = Ahead(point, heading, -2.0 * r);
    Arc2d arc1, arc2;
    if (!ComputeTurnArc(p, a, mRotation, r, arc1)) return t;
    const Point2d e1 = arc1.PointAtAngle(arc1.startAngle + arc1.sweep);
    double s = 0.0, u = 0.0;
    if (!ComputeFilletArc(Segment2d{e1, a}, Segment2d{a, point}, r, arc2, s, u)) return t;
    const Point2d f1 = arc2.PointAtAngle(arc2.startAngle);
    const double v = mSpeed;
    const double k1 = TurnFactor(arc1), k2 = TurnFactor(arc2);
    double trackLeft = 0.0, trackRight = 0.0;
    double chain = t;
    Chain(std::make_unique<PlaneTurnTask>(this, &arc1, &trackLeft, &trackRight, chain, v / arc1.radius,
              v / (arc1.radius * k1)), chain);
    Chain(std::make_unique<VehicleAccelMoveTask>(this, &e1, &f1, &trackLeft, &trackRight, chain, v / k1,
              RoadSpeed()), chain);
    Chain(std::make_unique<PlaneTurnTask>(this, &arc2, &trackLeft, &trackRight, chain,
              RoadSpeed() / arc2.radius, RoadSpeed() / (arc2.radius * k2)), chain);
    return chain;
}

// ---- the flight planner

void CPlane::OrderDone(double t) {
    if (mDying) return;
    // The leg planned here is judged with the altitude change that follows it.
    Leg planning(*this);
    if (mAltitude >= kOnGround && OutOfFuel()) {
        // A glide that ran out on its own has landed; one not yet planned
        // (a saved game loaded mid-glide) starts.
        if (mMoveTasks.IsEmpty()) PlanGlide(t);
        return;
    }
    if (mAltitude < kOnGround && mSpeed != 0.0 && mMoveTasks.IsEmpty() && mOrders.IsEmpty()) {
        PlanRestOfTakeoff(t);
        return;
    }
    if (mAltitude < kLowestFlight && !ResumeClimb(t)) {
        // In the air with its climb under way and nothing queued: it flies
        // straight on until the climb passes the lowest flight.
        if (mAltitude >= kOnGround && mMoveTasks.IsEmpty()) PlanClimbOut(t);
        return;
    }
    if (RunNext(t)) return;
    const Point2d& p = CAIObject::mPosition;
    const bool armed = HasAmmo() || mpMachineGun;
    if (mAttackTarget && armed) {
        Point2d target;
        mAttackTarget->GetPosition(&target);
        Point2d d{target.x - p.x, target.y - p.y};
        CUnit* victim = mAttackTarget->GetUnit();
        const double farLimit =
            (mPlaneType == ptBattleplane || mPlaneType == ptDivebomber || !victim) ? 600.0 : 100.0;
        bool toTarget = false;
        if (Length(d) < 200.0) {
            AddPath(Ahead(p, mRotation, 300.0), 0, 0.0);
        } else if (Length(d) > farLimit) {
            d = {d.x / 2.0, d.y / 2.0};
            Note(u"FLY TO HALFPATH TARGET\n");
            AddPath({p.x + d.x, p.y + d.y}, 0, 0.0);
        } else {
            Note(u"FLY TO TARGET\n");
            toTarget = true;
            AddPath(target, 0, 0.0);
        }
        if (!Run(t)) {
            // The point lies inside the turning circle: fly on and come
            // round, or the plane would hang in the air with nothing planned.
            AddPath(Ahead(p, mRotation, 300.0), 0, 0.0);
            Run(t);
            return;
        }
        const double r = TracedRandImpl(607, "Plane");
        if (r > 0.5) {
            auto* enemy = victim && victim->mKind == kUnitPlane ? static_cast<CPlane*>(victim) : nullptr;
            if (mPlaneType == ptFighter && enemy) {
                Note(u"CHANGE H TO ATTACK\n");
                if (enemy->mAltitude > kLowestFlight && std::fabs(enemy->mAltitude - mAltitude) > 10.0)
                    QueueFlight(std::make_unique<PlaneClimbTask>(this, 50.0f, t, mAltitude,
                                                                         enemy->mAltitude, Length(d)));
            }
            return;
        }
        if (toTarget) return;
        Note(u"CHANGE H\n");
        const double u = TracedRandImpl(621, "Plane");
        double h = mMaxAltitude + (u - 0.5) * mMaxAltitude / 3.0;
        if (h < kLowestFlight) h = kLowestFlight;
        QueueFlight(std::make_unique<PlaneClimbTask>(this, 50.0f, t, mAltitude, h, Length(d)));
        return;
    }
    if (armed || mPlaneType == ptReconnaissance) {
        double a = 2.0 * std::numbers::pi * TracedRandImpl(643, "Plane");
        AddPath(Ahead(p, a, kPatrolLeg), 0, 0.0);
        // A leg inside the turning circle is refused: draw another, a
        // bounded number of times so a turn wider than the leg cannot hang.
        for (int tries = 1; !Run(t) && tries < kPatrolTries; ++tries) {
            a = 2.0 * std::numbers::pi * TracedRandImpl(650, "Plane");
            AddPath(Ahead(p, a, kPatrolLeg), 0, 0.0);
        }
        return;
    }
    if (p.x * p.x + p.y * p.y < 100.0) {
        mDying = true;
        mDead = true;
        if (mID != -1)
            if (AUnitWorld* world = GetUnitWorld()) world->removeUnit(mID, mName);
        return;
    }
    AddPath({0.0, 0.0}, 0, 0.0);
    Run(t);
}

// ---- ground clearance

double CPlane::PlannedAltitude(double t) const {
    double altitude = mAltitude;
    for (size_t i = 0; i < mFlightTasks.Size(); ++i) {
        const auto* task = dynamic_cast<const PlaneAltitudeTask*>(mFlightTasks.At(i));
        if (!task || task->mStartTime > t) continue;
        if (t <= task->mEndTime) return task->AltitudeAt(t);
        altitude = task->mToAltitude;
    }
    return altitude;
}

traffic::Verdict CPlane::JudgeChain(const traffic::TaskChain& chain, const std::vector<traffic::Obstacle>*) {
    if (mDead || mDying || OutOfFuel() || chain.Empty()) return {};
    // Judged from now on, as the plane flies it: the world's time, or the
    // leg's start without a world.
    const AUnitWorld* world = GetUnitWorld();
    KeepAboveGround(world ? world->getWorldTime() : chain.moves.front()->mStartTime, chain);
    return {};
}

bool CPlane::KeepAboveGround(double t, const traffic::TaskChain& leg) {
    std::vector<const CTask*> track;
    for (size_t i = 0; i < mMoveTasks.Size(); ++i)
        if (mMoveTasks.At(i)->mEndTime > t) track.push_back(mMoveTasks.At(i));
    for (const auto& task : leg.moves)
        if (task->mEndTime > t) track.push_back(task.get());
    if (track.empty()) return true;
    // What each pose of the track needs: the ground under the hull, from the
    // plane's base, and the clearance (none in a climb from the ground).
    struct Need {
        double time;
        double altitude;
    };
    std::vector<Need> needs;
    const traffic::AScene& scene = traffic::WorldScene();
    const traffic::Body body = traffic::BodyOf(*this);
    traffic::WalkChain(CurrentPose(), track, [&](const MovePose& pose, double time) {
        if (time >= t) needs.push_back({time, traffic::HighestGroundUnder(scene, body, pose) - mBaseHeight});
        return true;
    });
    auto fromGround = [&](double time) {
        for (size_t i = 0; i < mFlightTasks.Size(); ++i) {
            const auto* task = dynamic_cast<const PlaneAltitudeTask*>(mFlightTasks.At(i));
            if (task && task->mStartTime <= time && time <= task->mEndTime) return task->mFromAltitude < kAirborne;
        }
        return false;
    };
    // The first pose in the air too low, or none (-1).
    auto firstFault = [&]() {
        for (const Need& need : needs) {
            const double altitude = PlannedAltitude(need.time);
            if (altitude <= kAirborne) continue;
            const double clearance = fromGround(need.time) ? 0.0 : kGroundClearance;
            if (altitude < need.altitude + clearance) return need.time;
        }
        return -1.0;
    };
    const double fault = firstFault();
    if (fault < 0.0) return true;
    // Taking off toward ground higher than the runway: the climb from the
    // ground is the plane's own; nothing better to queue.
    if (fromGround(fault)) return false;
    double highest = -1e300;
    for (const Need& need : needs) highest = std::max(highest, need.altitude + kGroundClearance);
    double target = highest;
    for (size_t i = 0; i < mFlightTasks.Size(); ++i)
        if (const auto* task = dynamic_cast<const PlaneAltitudeTask*>(mFlightTasks.At(i)))
            target = std::max(target, task->mToAltitude);
    const double from = PlannedAltitude(t);
    // The speed the leg ends with, as if it were queued.
    double planned = leg.Empty() ? GetPlannedSpeed() : mMoveTasks.GetFinalSpeed();
    for (auto it = leg.moves.rbegin(); it != leg.moves.rend(); ++it)
        if ((*it)->mType == kTaskVehicleMove || (*it)->mType == kTaskVehicleAccelMove) {
            planned = (*it)->GetEndSpeed();
            break;
        }
    const double speed = std::max(planned, RoadSpeed());
    double duration = PlaneAltitudeTask::GetDuration(from, target, kGroundClimbAccel);
    if (t + duration > fault - kGroundClimbLead)
        duration = std::max(kShortestGroundClimb, fault - kGroundClimbLead - t);
    for (;;) {
        mFlightTasks.Clear();
        QueueFlight(std::make_unique<PlaneClimbTask>(this, t, t + duration, from, target, speed * duration));
        if (firstFault() < 0.0) return true;
        if (duration <= kShortestGroundClimb) return false;
        duration = std::max(kShortestGroundClimb, duration / 2.0);
    }
}
