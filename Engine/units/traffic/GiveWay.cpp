#include "Engine/units/traffic/GiveWay.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "Engine/core/Logger.h"
#include "Engine/math/Polygon.h"
#include "Engine/math/QuadTree.h"
#include "Engine/models/ModelsPool.h"
#include "Engine/units/Target.h"
#include "Engine/units/UnitWorld.h"
#include "Engine/units/Vehicle.h"
#include "Engine/units/traffic/NarrowTraffic.h"
#include "Engine/units/traffic/Narrows.h"

namespace traffic {

namespace {

// While driving, the look ahead covers this many seconds at the current
// speed beyond the front and this clearance: two vehicles meeting head-on
// each brake within a second and still have room to go round.
constexpr double kLookAheadTime = 3.0;
constexpr double kWayClearance = 10.0;
// Ways meeting at an angle whose sine is below this run along each other
// (head-on, following): there only a hull in the lane counts.
constexpr double kCrossingSine = 0.34;
// The look-ahead asks the vehicles this far around its corridor whether
// their ways cross it.
constexpr double kCrossingSearch = 40.0;
// The longest a vehicle waits at once for a crossing one to pass.
constexpr double kLongestCrossingWait = 10.0;
// Planes higher than this are flying.
constexpr double kAboveGround = 1.0;
// A circle of waits is followed this many vehicles round at most.
constexpr int kLongestWaitCircle = 16;

}  // namespace

bool GoalOf(const CTarget& order, Point2d& out) {
    switch (order.mType) {
    case kTgtPath: out = static_cast<const CTargetPath&>(order).mPoint; return true;
    case kTgtApproachPnt: out = static_cast<const CTargetApproachPnt&>(order).mPoint; return true;
    case kTgtMoveToVictim: out = static_cast<const CTargetMoveToVictim&>(order).mPoint; return true;
    case kTgtDefPath: {
        const CPolygon* path = static_cast<const CTargetDefPath&>(order).mPath.get();
        if (!path || path->GetCount() == 0) return false;
        out = path->GetPoint(path->GetCount() - 1);
        return true;
    }
    default: return false;
    }
}

namespace {

// Orders that only stand in front of the one a vehicle carries out: a
// detour round something on its way, the hold of a brake.
bool ServesTheNext(const CTarget& order) { return order.mType == kTgtMoveToVictim || order.mType == kTgtEmpty; }

}  // namespace

// ---- who can be in the way

bool CanBeMet(const CVehicle& other) {
    return !other.mDead && other.mpInfo && !(other.CAIObject::mKind == kUnitPlane && other.GetAltitude() > kAboveGround);
}

bool CanBeInTheWay(const CVehicle& self, const CVehicle& other) { return &other != &self && CanBeMet(other); }

std::vector<CVehicle*> VehiclesNear(const CVehicle& self, const Circle2d& around) {
    std::vector<CVehicle*> out;
    AUnitWorld* world = GetUnitWorld();
    CQuadTree* tree = world ? world->getVehicleTree() : nullptr;
    if (!tree || !self.mpInfo) return out;
    for (CQuadTreeItem* item = tree->QueryCircle(around); item; item = item->GetNextResult())
        // A unit that left the world stays filed until the next purge.
        if (auto* other = dynamic_cast<CVehicle*>(item); other && CanBeInTheWay(self, *other)) out.push_back(other);
    return out;
}

CVehicle* HullMet(const CVehicle& self, const OrientedRect& reach, const OrientedRect& clearOf) {
    Circle2d around;
    around.Set(reach.centre, reach.radius);
    for (CVehicle* other : VehiclesNear(self, around)) {
        OrientedRect theirs;
        other->GetFootprint(theirs);
        if (reach.Overlaps(theirs) && !clearOf.Overlaps(theirs)) return other;
    }
    return nullptr;
}

namespace {
const std::vector<int32_t>* gStandingForAPlan = nullptr;
bool gForALock = false;
}  // namespace

StandingForAPlan::StandingForAPlan(const std::vector<int32_t>& ids, bool lock)
    : mWas(gStandingForAPlan), mWasLock(gForALock) {
    gStandingForAPlan = &ids;
    gForALock = lock;
}

StandingForAPlan::~StandingForAPlan() {
    gStandingForAPlan = mWas;
    gForALock = mWasLock;
}

bool PlansForALock() { return gStandingForAPlan != nullptr && gForALock; }

bool Stands(const CVehicle& v) {
    if (gStandingForAPlan &&
        std::find(gStandingForAPlan->begin(), gStandingForAPlan->end(), v.mID) != gStandingForAPlan->end())
        return true;
    if (v.mSpeed > kZeroDuration || !v.mMoveTasks.IsEmpty()) return false;
    // One waiting its turn at a narrow stays where it is until the narrow
    // is free: waiting for it would close the way out of the narrow.
    if (v.mSuspendFlag.mArmed) return narrowtraffic::Waits(v);
    if (v.mOrders.IsEmpty()) return true;
    // Passengers getting out keep a vehicle where it is for a while.
    const CTarget* order = v.mOrders.GetCurrent();
    return order && order->mType == kTgtUnloadInVeh;
}

// ---- the look ahead

double LookAheadReach(const CVehicle& v) {
    return v.mpInfo ? double(v.mpInfo->mLength) / 2.0 + v.mSpeed * kLookAheadTime + kWayClearance : 0.0;
}

bool LooksAhead(const CVehicle& v) {
    return !v.mDead && v.CAIObject::mKind != kUnitPlane && !v.mSuspendFlag.mArmed && v.mSpeed > kZeroDuration &&
           v.mMoveTasks.mCurrent && v.mpInfo;
}

void WayAhead(const CVehicle& v, OrientedRect& out) {
    v.GetFootprint(out);
    const double reach = LookAheadReach(v);
    const double h = double(out.heading);
    out.Set(out.centre + Point2d{std::cos(h), std::sin(h)} * (reach / 2.0), out.heading, out.length + reach,
            out.width + 2.0 * kWayMargin);
}

bool WaysCross(const CVehicle& a, const CVehicle& b) {
    if (&a == &b || b.mDead || !b.mpInfo || !a.mpInfo || a.CAIObject::mKind == kUnitPlane ||
        b.CAIObject::mKind == kUnitPlane || !(a.mSpeed > kZeroDuration) || !(b.mSpeed > kZeroDuration))
        return false;
    // Ways that run along each other (head-on, following) meet in the lane
    // (the sine's size is the same for either way along a hull).
    if (std::fabs(std::sin(double(a.mRotation) - double(b.mRotation))) < kCrossingSine) return false;
    OrientedRect mine, theirs;
    WayAhead(a, mine);
    WayAhead(b, theirs);
    return mine.Overlaps(theirs);
}

bool GivesWayAtCrossing(const CVehicle& self, const CVehicle& other) {
    // One that waits already lets this one by.
    if (other.mSuspendFlag.mArmed) return false;
    OrientedRect mine, theirs, myWay, theirWay;
    self.GetFootprint(mine);
    other.GetFootprint(theirs);
    WayAhead(self, myWay);
    WayAhead(other, theirWay);
    // A hull already in the other's way goes on; else the higher id waits.
    const bool mineIn = mine.Overlaps(theirWay), theirsIn = theirs.Overlaps(myWay);
    if (mineIn != theirsIn) return theirsIn;
    // One waiting its turn at a narrow lets by one on its way through.
    const bool mineWaits = narrowtraffic::Waits(self), theirsWait = narrowtraffic::Waits(other);
    if (mineWaits != theirsWait) return mineWaits;
    return self.mID > other.mID;
}

double CrossingWait(const CVehicle& self, const CVehicle& other) {
    OrientedRect way, hull;
    WayAhead(self, way);
    other.GetFootprint(hull);
    const double h = double(hull.heading), speed = other.mSpeed;
    if (!(speed > kZeroDuration)) return 1.0;
    // Along the other's way: from its tail to beyond the far end of this
    // one's way.
    const Point2d along{std::cos(h), std::sin(h)};
    const double tail = hull.centre.Dot(along) - hull.length / 2.0;
    double beyond = tail;
    for (const Point2d& c : {way.GetCorner1(), way.GetCorner2(), way.GetCorner3(), way.GetCorner4()})
        beyond = std::max(beyond, c.Dot(along));
    return std::clamp((beyond - tail) / speed, 1.0, kLongestCrossingWait);
}

double TravelHeading(const CVehicle& v) { return double(v.mRotation) + (v.mReverse ? std::numbers::pi : 0.0); }

InTheWay VehicleInTheWay(const CVehicle& self, double reach) {
    InTheWay found;
    if (!self.mpInfo) return found;
    // A corridor as wide as the hull and a margin: its middle and both edges.
    const double h = TravelHeading(self);
    const Point2d along{std::cos(h), std::sin(h)}, across{-along.y, along.x};
    const double half = double(self.mpInfo->mWidth) / 2.0 + kWayMargin;
    const Point2d at = self.CAIObject::mPosition;
    Circle2d around;
    around.Set(at + along * (reach / 2.0), reach / 2.0 + half + kCrossingSearch);
    // The corridor's box: a hull whose box is apart from it is not in it.
    const Point2d end = at + along * reach;
    const double loX = std::min(at.x, end.x) - half, hiX = std::max(at.x, end.x) + half;
    const double loY = std::min(at.y, end.y) - half, hiY = std::max(at.y, end.y) + half;
    for (CVehicle* other : VehiclesNear(self, around)) {
        const Box3& box = other->mBounds;
        const bool nearLane = box.max.x >= loX && box.min.x <= hiX && box.max.y >= loY && box.min.y <= hiY;
        // Its hull in the corridor: how far ahead the corridor meets it.
        double lane = 2.0;
        if (nearLane) {
            OrientedRect hull;
            other->GetFootprint(hull);
            for (double side : {0.0, half, -half}) {
                const Point2d a = at + across * side, b = a + along * reach;
                double t = 0.0;
                if (hull.HitParam(a, b, t) && t > 0.0 && t < 1.0) lane = std::min(lane, t);
            }
        }
        double d = lane * reach;
        bool isCrossing = false;
        // Else its way crossing this one's, where this one gives way: how
        // far ahead the corridor enters that way.
        if (!(lane < 1.0)) {
            if (!(other->mSpeed > kZeroDuration) || !WaysCross(self, *other) || !GivesWayAtCrossing(self, *other))
                continue;
            OrientedRect way;
            WayAhead(*other, way);
            double entry = 1.0;
            for (double side : {0.0, half, -half}) {
                const Point2d a = at + across * side, b = a + along * reach;
                double t = 0.0;
                if (way.Contains(a))
                    entry = 0.0;
                else if (way.HitParam(a, b, t))
                    entry = std::min(entry, t);
            }
            d = entry * reach;
            isCrossing = true;
        }
        if (!found.vehicle || d < found.ahead) {
            found.vehicle = other;
            found.ahead = d;
            found.crossing = isCrossing;
        }
    }
    return found;
}

// ---- meeting

bool EntersNarrowNotHeld(const CVehicle& v, const CPolygon& way) {
    AUnitWorld* world = GetUnitWorld();
    const CNarrows* narrows = world ? world->getNarrows() : nullptr;
    if (!narrows || narrows->IsEmpty()) return false;
    const std::vector<NarrowPass> passes = narrows->PassesOnWay(way);
    const CNarrows::Use* use = narrows->UseOf(v.mID);
    // One in a narrow's line waits its turn however far along the way the
    // narrow lies: driving on, it would never ask again.
    const bool inLine = use && use->waits;
    if (passes.empty() || (passes.front().before > narrowtraffic::kAskReach && !inLine)) return false;
    return !(use && use->holds && use->pass.narrow == passes.front().narrow);
}

int32_t WaitsFor(const CVehicle& v) {
    return v.mSuspendFlag.mArmed && !v.mDead ? v.MotionState().WaitsForVehicle() : -1;
}

int32_t MakesWayFor(const CVehicle& v) {
    return v.mSuspendFlag.mArmed && !v.mDead ? v.MotionState().MakesWayFor() : -1;
}

bool WaitCircle(int32_t self, int32_t other, const std::function<int32_t(int32_t)>& waitsFor, int32_t& lowest) {
    lowest = std::min(self, other);
    int32_t at = other;
    // Round a circle that self is not in, the walk gives up at its length.
    for (int i = 0; i < kLongestWaitCircle; ++i) {
        at = waitsFor(at);
        if (at < 0 || at == other) return false;
        if (at == self) return true;
        lowest = std::min(lowest, at);
    }
    return false;
}

bool WaitCircle(const CVehicle& self, const CVehicle& other, int32_t& lowest) {
    AUnitWorld* world = GetUnitWorld();
    if (!world) return false;
    auto waitsFor = [world](int32_t id) {
        const auto* v = dynamic_cast<const CVehicle*>(world->getUnit(id));
        return v ? WaitsFor(*v) : -1;
    };
    return WaitCircle(self.mID, other.mID, waitsFor, lowest);
}

bool InWayOf(const CVehicle& v, const CVehicle& other) {
    if (!v.mpInfo || !other.mpInfo) return false;
    OrientedRect way, hull;
    WayAhead(v, way);
    other.GetFootprint(hull);
    return way.Overlaps(hull);
}

Meeting Meet(const CVehicle& self, const CVehicle& other) {
    // One waiting its turn ahead in the same line is followed, not passed.
    if (Stands(other)) return narrowtraffic::Waits(other) && narrowtraffic::SameLine(self, other) ? Meeting::kWait
                                                                                                : Meeting::kGoRound;
    // One that backed off to make way for this one stands by for it: this
    // one goes now. Waiting for it, as one that moves, would let it come on
    // again into the same meeting, and make way again, for ever.
    if (MakesWayFor(other) == self.mID) return Meeting::kPass;
    // Each in the other's way (head-on, or both waiting for the other): a
    // pair. Of two whose turn came at one entrance of a narrow, the one
    // behind makes way (the one in front may stand in the narrow's mouth,
    // facing away, with no room to turn). Else the lower id makes way.
    if (InWayOf(self, other) && InWayOf(other, self)) {
        if (narrowtraffic::GoesAfter(self, other)) return Meeting::kYield;
        if (narrowtraffic::GoesAfter(other, self)) return Meeting::kWait;
        return self.mID < other.mID ? Meeting::kYield : Meeting::kWait;
    }
    // Waiting for one that waits for this one, maybe through others: the
    // lowest id of the circle makes way; the others wait for it to.
    int32_t lowest = -1;
    if (WaitCircle(self, other, lowest)) return lowest == self.mID ? Meeting::kYield : Meeting::kWait;
    return Meeting::kWait;
}

// ---- a goal another vehicle covers

namespace {

// The hull kept this far from one standing on the goal.
constexpr double kCoverClearance = 1.0;
// The walk back from the goal: its step, and how far beyond the two hulls'
// reach it goes.
constexpr double kCoverWalkStep = 0.25;
constexpr double kCoverReach = 3.0;

bool StandsWithoutOrder(const CVehicle& v) { return Stands(v) && v.mOrders.IsEmpty(); }

bool OnTheMove(const CVehicle& v) { return v.mSpeed > kZeroDuration; }

// The first vehicle that counts (standing with no order, say) that the hull
// at the pose, grown by the clearance, meets.
const CVehicle* CoverAt(const CVehicle& v, const Point2d& at, double heading, double clearance,
                        bool (*counts)(const CVehicle&) = StandsWithoutOrder) {
    if (!v.mpInfo) return nullptr;
    OrientedRect hull;
    hull.Set(at, float(heading), v.mpInfo->mLength, v.mpInfo->mWidth);
    hull.Inflate(clearance);
    Circle2d around;
    around.Set(at, hull.radius);
    for (const CVehicle* other : VehiclesNear(v, around)) {
        if (!counts(*other)) continue;
        OrientedRect theirs;
        other->GetFootprint(theirs);
        if (hull.Overlaps(theirs)) return other;
    }
    return nullptr;
}

}  // namespace

const CVehicle* GoalCoveredBy(const CVehicle& v, const Point2d& goal, double heading) {
    return CoverAt(v, goal, heading, 0.0);
}

const CVehicle* GoalCrossedBy(const CVehicle& v, const Point2d& goal, double heading) {
    return CoverAt(v, goal, heading, kCoverClearance, OnTheMove);
}

bool GoalMayBeCovered(const CVehicle& v, const Point2d& goal) {
    if (!v.mpInfo) return false;
    OrientedRect hull;
    hull.Set(goal, 0.0f, v.mpInfo->mLength, v.mpInfo->mWidth);
    Circle2d around;
    around.Set(goal, hull.radius);
    for (const CVehicle* other : VehiclesNear(v, around))
        if (StandsWithoutOrder(*other)) return true;
    return false;
}

bool NearestClearEnd(const CVehicle& v, const CPolygon& route, Point2d& out) {
    const int32_t n = route.GetCount();
    if (n < 2 || !v.mpInfo) return false;
    const Point2d goal = route.GetPoint(n - 1);
    OrientedRect mine;
    mine.Set(goal, 0.0f, v.mpInfo->mLength, v.mpInfo->mWidth);
    // The hull on the goal meets the one standing there: it stands no
    // further off than the two hulls' reach and a few metres.
    const CVehicle* cover = nullptr;
    for (int32_t i = n - 1; i > 0 && !cover; --i) {
        const Point2d a = route.GetPoint(i - 1), b = route.GetPoint(i);
        if (Distance(a, b) > kZeroDuration) cover = GoalCoveredBy(v, goal, std::atan2(b.y - a.y, b.x - a.x));
    }
    OrientedRect theirs;
    if (cover) cover->GetFootprint(theirs);
    const double reach = mine.radius + (cover ? theirs.radius : mine.radius) + kCoverReach;
    // Back along the route from its end, leg by leg, facing along each.
    for (int32_t i = n - 1; i > 0; --i) {
        const Point2d a = route.GetPoint(i - 1), b = route.GetPoint(i);
        const double length = Distance(a, b);
        if (!(length > kZeroDuration)) continue;
        const double heading = std::atan2(b.y - a.y, b.x - a.x);
        for (double back = 0.0;; back += kCoverWalkStep) {
            const Point2d p = back >= length ? a : b + (a - b) * (back / length);
            if (Distance(p, goal) > reach) return false;
            if (!CoverAt(v, p, heading, kCoverClearance)) {
                out = p;
                return true;
            }
            if (back >= length) break;
        }
    }
    return false;
}

// ---- giving up

const CTarget* NamedOrder(const CVehicle& v) {
    const CTarget* named = v.mOrders.GetCurrent();
    if (!named) named = v.mOrders.Front();
    if (!named || !ServesTheNext(*named)) return named;
    // The order the detour (or the brake's hold) stands in front of.
    bool past = false;
    for (const auto& order : v.mOrders.Orders()) {
        if (past && !ServesTheNext(*order)) return order.get();
        if (order.get() == named) past = true;
    }
    return named;
}

void LogGiveUp(CVehicle& v, const CTarget* order, const char16_t* reason) {
    v.MotionState().SetGiveUpReason(reason && *reason ? reason : u"no reason given");
    const Point2d at = v.CAIObject::mPosition;
    Point2d goal;
    if (order && GoalOf(*order, goal))
        CLogger::Instance().Writef(kLogAI, u"Vehicle %d gives up its order %s to (%.1f, %.1f) at (%.1f, %.1f): %s\n",
                                   v.mID, TargetKindName(order->mType), goal.x, goal.y, at.x, at.y, reason);
    else
        CLogger::Instance().Writef(kLogAI, u"Vehicle %d gives up its order %s at (%.1f, %.1f): %s\n", v.mID,
                                   order ? TargetKindName(order->mType) : u"(none)", at.x, at.y, reason);
}

void GiveUp(CVehicle& v, double t, const char16_t* reason) {
    const CTarget* named = NamedOrder(v);
    LogGiveUp(v, named, reason);
    v.mMoveTasks.Clear();
    v.StopMotion();
    v.mSuspendFlag.Clear();
    CTargetQueue& orders = v.mOrders;
    // What stands in front of the named order goes with it.
    while (orders.Front() && orders.Front() != named && ServesTheNext(*orders.Front())) orders.PopFront();
    if (!orders.First()) return;
    v.RunNext(t);
}

}  // namespace traffic
