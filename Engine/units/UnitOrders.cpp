// Posting orders and carrying them out: the unit's side of its order queues.

#include "Engine/units/Unit.h"

#include <atomic>

#include "ailib/AreaPolygon.h"
#include "Engine/core/Logger.h"
#include "Engine/math/ObstacleSet.h"
#include "Engine/units/UnitWorld.h"

namespace {

// Appends a new order to the queue and answers it.
template <class Order, class... Args>
Order* Post(CTargetQueue& queue, Args&&... args) {
    auto order = std::make_unique<Order>(std::forward<Args>(args)...);
    Order* posted = order.get();
    queue.PushBack(std::move(order));
    return posted;
}

}  // namespace

void CUnit::AddOrder(std::unique_ptr<CTarget> order) { mOrders.PushBack(std::move(order)); }

void CUnit::InsertOrderAfterCurrent(std::unique_ptr<CTarget> order) { mOrders.InsertAfterCurrent(std::move(order)); }

void CUnit::AddOrderFront(std::unique_ptr<CTarget> order) { mOrders.PushFront(std::move(order)); }

void CUnit::HoldCurrent() { mOrders.HoldCurrent(); }

CTargetPath* CUnit::AddPath(const Point2d& point, int32_t, double speed) {
    return Post<CTargetPath>(mOrders, point, speed);
}

CTargetApproachPnt* CUnit::AddApproachPnt(const Point2d& point) { return Post<CTargetApproachPnt>(mOrders, point); }

CTargetPathToLine* CUnit::AddPathToLine(const Point2d& a, const Point2d& b, int32_t first, int32_t second) {
    return Post<CTargetPathToLine>(mOrders, a, b, first, second);
}

CTargetDefPath* CUnit::AddDefPath(std::unique_ptr<CPolygon> path, double speed) {
    return Post<CTargetDefPath>(mOrders, std::move(path), speed);
}

CTargetWave* CUnit::AddWave(const Point2d& point, bool flag, double speed) {
    return Post<CTargetWave>(mOrders, point, flag, speed);
}

CTargetWedge* CUnit::AddWedge(const Point2d& point, bool flag, double speed) {
    return Post<CTargetWedge>(mOrders, point, flag, speed);
}

CTargetDeploy* CUnit::AddDeploy(const Point2d& point, float heading, double speed) {
    return Post<CTargetDeploy>(mOrders, point, heading, speed);
}

CTargetRotate* CUnit::AddRotate(float heading) { return Post<CTargetRotate>(mOrders, heading); }

CTargetRotateToPnt* CUnit::AddRotateToPnt(const Point2d& point, float angle) {
    return Post<CTargetRotateToPnt>(mOrders, point, angle);
}

CTargetMoveToVictim* CUnit::AddMoveToVictim(const OrientedRect& outline, const Point2d& point) {
    // A hold at the front (current, or with nothing current) kept the order
    // behind it for a brake or a drive of the unit's own, which the detour
    // now takes over: the detour takes its place. Left there, the hold would
    // wait behind the detour and a wait on the detour would add another.
    const CTargetQueue::List& orders = mOrders.Orders();
    auto first = orders.begin();
    const CTarget* current = mOrders.GetCurrent();
    const bool held = first != orders.end() && (*first)->mType == kTgtEmpty && (!current || current == first->get());
    if (held) ++first;
    if (first != orders.end() && (*first)->mType == kTgtMoveToVictim) return nullptr;
    if (held) mOrders.PopFront();
    auto order = std::make_unique<CTargetMoveToVictim>(outline, point);
    CTargetMoveToVictim* posted = order.get();
    mOrders.PushFront(std::move(order));
    return posted;
}

CTargetEmpty* CUnit::AddEmpty() { return Post<CTargetEmpty>(mOrders); }

CTargetLoadInVeh* CUnit::AddLoad(int32_t transportId, bool crew, const WString& name, double time) {
    return Post<CTargetLoadInVeh>(mOrders, transportId, crew, name, time);
}

CTargetUnloadInVeh* CUnit::AddUnload(int32_t vehicleId, bool crew) {
    return Post<CTargetUnloadInVeh>(mOrders, vehicleId, crew);
}

CTargetUnloadPlane* CUnit::AddUnloadPlane(int32_t planeId, const Point2d& point) {
    return Post<CTargetUnloadPlane>(mOrders, planeId, point);
}

CTargetCover* CUnit::AddCover(const Point2d& point) { return Post<CTargetCover>(mOrders, point); }

CTargetDyking* CUnit::AddDyking() { return Post<CTargetDyking>(mOrders); }

CTargetRepair* CUnit::AddRepair(int32_t vehicleId, const Point2d& point) {
    return Post<CTargetRepair>(mOrders, vehicleId, point);
}

CTargetMiningField* CUnit::AddMiningField(uint32_t index, int32_t value) {
    return Post<CTargetMiningField>(mOrders, index, value);
}

CTargetMiningFieldClean* CUnit::AddMiningFieldClean(uint32_t index, int32_t value) {
    return Post<CTargetMiningFieldClean>(mOrders, index, value);
}

// ---- carrying orders out

namespace {

// How deep runs of a squad's or soldier's orders may nest (a squad's
// handler goes on to its next order from within its run); far below what
// the stack holds.
constexpr int32_t kNestedRuns = 32;
std::atomic<uint64_t> gReentrantRuns{0};

}  // namespace

// A run under way for as long as it lives.
class RunDepth {
public:
    explicit RunDepth(CUnit& unit) : mUnit(unit) { ++mUnit.mRunDepth; }
    ~RunDepth() { --mUnit.mRunDepth; }
    RunDepth(const RunDepth&) = delete;
    RunDepth& operator=(const RunDepth&) = delete;

private:
    CUnit& mUnit;
};

uint64_t CUnit::ReentrantRuns() { return gReentrantRuns.load(); }

bool CUnit::MayRun() {
    // A vehicle's handlers and planners post and return: a run of its
    // orders from within one is a fault, never a recursion.
    const int32_t allowed = (mTypeFlag & kTypeVehicle) ? 0 : kNestedRuns;
    if (mRunDepth <= allowed) return true;
    ++gReentrantRuns;
    mRunPending = true;
    LOG_ERROR(kLogCrash, String(Format(u"Unit %d: its orders were run from within a run of its own orders; the run "
                                       u"is left to the next step\n",
                                       mID)));
    return false;
}

bool CUnit::ApplyCurrent() {
    CTarget* order = mOrders.GetCurrent();
    if (!order->IsFinite()) {
        // Whatever posted it (a script, a saved game, another unit), no
        // handler plans with an infinite or NaN goal: the order is dropped.
        LOG_ERROR(kLogCrash, String(Format(u"Unit %d: %s with a non-finite goal refused\n", mID,
                                           TargetKindName(order->mType))));
        return false;
    }
    return order->Apply(this);
}

bool CUnit::Run(double) {
    if (mSuspendFlag.mArmed) return true;
    if (!MayRun()) return true;
    const RunDepth depth(*this);
    if (!mOrders.First()) return false;
    for (;;) {
        if (ApplyCurrent()) return true;
        // A handler that suspended the unit keeps its order for later, at
        // the front but not current: nothing carries it out meanwhile.
        if (mSuspendFlag.mArmed) {
            mOrders.ClearCurrent();
            return false;
        }
        if (!mOrders.Next()) return false;
    }
}

bool CUnit::RunNext(double) {
    if (!MayRun()) {
        // The finished order goes; the next is applied at the next step.
        mOrders.Next();
        return true;
    }
    const RunDepth depth(*this);
    while (mOrders.Next()) {
        if (ApplyCurrent()) return true;
    }
    return false;
}

void CUnit::OrderDone(double t) {
    // Only the order being carried out is finished: one posted and not yet
    // run (a halted unit's last task ending) waits for its run.
    if (!mOrders.PopCurrent()) return;
    Run(t);
}

void CUnit::Defer(double) {
    mDeferredOrders.MoveFrom(mOrders);
    Halt();
}

bool CUnit::Resume(double t) {
    // A unit that took its parked orders back on its own (a soldier at rest
    // does) would lose them to the halt.
    if (mDeferredOrders.IsEmpty()) return mOrders.GetCurrent() ? true : Run(t);
    Halt();
    mOrders.MoveFrom(mDeferredOrders);
    return Run(t);
}

bool CUnit::IsLastMoveOrder() const {
    const CTargetQueue::List& orders = mOrders.Orders();
    for (auto it = orders.empty() ? orders.end() : std::next(orders.begin()); it != orders.end(); ++it) {
        const int32_t type = (*it)->mType;
        if (type == kTgtPath || type == kTgtMoveToVictim) return false;
    }
    return true;
}

void CUnit::MoveTo(double t, const Point2d& point, int32_t) {
    SetPursuit(nullptr, kPursuitDistance);
    AddPath(point, 0, 0.0);
    Run(t);
}

void CUnit::MoveToAndTurn(double t, const Point2d& point, float heading) {
    SetPursuit(nullptr, kPursuitDistance);
    AddPath(point, 0, 0.0);
    AddRotate(heading);
    Run(t);
}

void CUnit::StopAttack() {
    AttackUnit(nullptr, false);
    SetPursuit(nullptr, kPursuitDistance);
}

void CUnit::PlanPathAroundAreas(const Segment2d& segment, CPolygon* path) {
    if (!path) return;
    CObstacleSet areas;
    if (AUnitWorld* world = GetUnitWorld())
        world->collectGrownAreasOnSegment(segment, kSoldierHalfWidth + kSoldierAreaMargin, &areas,
                                          kAreaSoldierBounding);
    areas.FindPath(segment.a, segment.b, *path);
}
