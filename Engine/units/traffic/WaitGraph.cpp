#include "Engine/units/traffic/WaitGraph.h"

#include <algorithm>
#include <map>

#include "Engine/math/QuadTree.h"
#include "Engine/units/UnitWorld.h"
#include "Engine/units/Vehicle.h"
#include "Engine/units/traffic/GiveWay.h"
#include "Engine/units/traffic/MakeWay.h"
#include "Engine/units/traffic/NarrowTraffic.h"
#include "Engine/units/traffic/Narrows.h"

namespace traffic {

namespace {

bool ById(const CVehicle* a, const CVehicle* b) { return a->mID < b->mID; }

// Busy on the ground and without progress for at least bound.
bool WithoutProgress(const CVehicle& v, double t, double bound) {
    return !v.mDead && v.mpInfo && v.CAIObject::mKind != kUnitPlane && !v.mOrders.IsEmpty() &&
           v.MotionState().ClockRuns() && t - v.MotionState().LastProgress(t) >= bound;
}

// Whom a judged vehicle waits for among the judged: the vehicle it names,
// or the lowest id holding the narrow whose turn it waits for.
CVehicle* Next(const CVehicle& v, const std::map<int32_t, CVehicle*>& judged, const CNarrows* narrows) {
    const Wait& wait = v.MotionState().Waiting();
    if (wait.kind == Wait::Kind::kVehicle) {
        const auto found = judged.find(wait.id);
        return found == judged.end() ? nullptr : found->second;
    }
    if (wait.kind != Wait::Kind::kNarrow || !narrows || wait.id < 0 || size_t(wait.id) >= narrows->All().size())
        return nullptr;
    for (int32_t holder : narrows->Holders(wait.id)) {
        if (holder == v.mID) continue;
        const auto found = judged.find(holder);
        if (found != judged.end()) return found->second;
    }
    return nullptr;
}

}  // namespace

std::vector<std::vector<CVehicle*>> WaitCircles(const std::vector<CVehicle*>& vehicles, double t) {
    // Judged: in a wait, and without progress long enough that the wait is
    // no queue that moves. One waiting for a judged vehicle can do no more
    // than creep up behind it, and each 2 m of creeping counts as progress:
    // it is judged once its own clock has run kBehindAStand.
    std::map<int32_t, CVehicle*> judged;
    std::vector<CVehicle*> behind;
    for (CVehicle* v : vehicles) {
        if (!v || !v->mSuspendFlag.mArmed || !WithoutProgress(*v, t, kBehindAStand)) continue;
        if (WithoutProgress(*v, t, kLockAfter))
            judged[v->mID] = v;
        else
            behind.push_back(v);
    }
    for (bool more = true; more;) {
        more = false;
        for (CVehicle*& v : behind)
            if (v && judged.count(v->MotionState().WaitsForVehicle())) {
                judged[v->mID] = v;
                v = nullptr;
                more = true;
            }
    }
    AUnitWorld* world = GetUnitWorld();
    const CNarrows* narrows = world ? world->getNarrows() : nullptr;
    std::vector<std::vector<CVehicle*>> circles;
    std::map<int32_t, int> walked;  // 0: on the walk now, 1: done
    for (const auto& [id, start] : judged) {
        if (walked.count(id)) continue;
        std::vector<CVehicle*> walk;
        for (CVehicle* at = start; at;) {
            const auto seen = walked.find(at->mID);
            if (seen != walked.end()) {
                if (seen->second == 0) {
                    // Back on this walk: from there on is a circle.
                    auto from = std::find(walk.begin(), walk.end(), at);
                    std::vector<CVehicle*> circle(from, walk.end());
                    std::rotate(circle.begin(), std::min_element(circle.begin(), circle.end(), ById), circle.end());
                    circles.push_back(std::move(circle));
                }
                break;
            }
            walked[at->mID] = 0;
            walk.push_back(at);
            at = Next(*at, judged, narrows);
        }
        for (CVehicle* v : walk) walked[v->mID] = 1;
    }
    return circles;
}

namespace {

// Nearer than this to one that stalls, a vehicle at speed 0 counts as
// standing when it plans again.
constexpr double kStallNear = 30.0;

bool ActedOnLately(const CVehicle& v, double t) { return t - v.MotionState().LockActedAt() < kLockAgain; }

// v plans its order again with those (ids) counted as standing, for a
// lock or a stall.
void PlanAgainWith(CVehicle& v, const std::vector<int32_t>& standing, double t, bool lock) {
    const StandingForAPlan plan(standing, lock);
    v.mMoveTasks.Clear();
    v.mSuspendFlag.Clear();
    v.MotionState().SetWait(Wait::None());
    v.Run(t);
    // A detour its plan posted is run now, as the step runs one posted by
    // an update: its tasks are gone, and one on the move would roll on
    // without any until the next step.
    if (v.TakeRunPending()) v.Run(t);
}

// Busy on the ground without progress for kStallAfter, in no wait for
// another vehicle or a narrow's turn: turning back and forth on the spot,
// or taking one pause after another.
bool Stalls(const CVehicle& v, double t) {
    if (!WithoutProgress(v, t, kStallAfter)) return false;
    const Wait::Kind kind = v.MotionState().Waiting().kind;
    return !v.mSuspendFlag.mArmed || kind == Wait::Kind::kPause || kind == Wait::Kind::kNone;
}

}  // namespace

void JudgeWaits(const std::vector<CVehicle*>& vehicles, double t) {
    // One that stalls in no wait: it plans again with those at rest near it
    // standing, to go round them (or gives its order up itself where no
    // plan passes).
    std::vector<CVehicle*> stalled;
    for (CVehicle* v : vehicles)
        if (v && Stalls(*v, t) && !ActedOnLately(*v, t)) stalled.push_back(v);
    std::sort(stalled.begin(), stalled.end(), ById);
    for (CVehicle* v : stalled) {
        if (!v->MotionState().LockYieldsLeft(NamedOrder(*v), kLockYields)) continue;
        v->MotionState().SetLockActedAt(t);
        v->MotionState().CountLockYield();
        Circle2d around;
        around.Set(v->CAIObject::mPosition, kStallNear);
        std::vector<int32_t> near;
        for (const CVehicle* other : VehiclesNear(*v, around))
            if (!(other->mSpeed > kZeroDuration)) near.push_back(other->mID);
        PlanAgainWith(*v, near, t, false);
    }
    for (const std::vector<CVehicle*>& circle : WaitCircles(vehicles, t)) {
        // What was done about it last needs time to show: a back-off may not
        // carry the hull far enough to count as progress.
        if (std::any_of(circle.begin(), circle.end(), [t](const CVehicle* v) { return ActedOnLately(*v, t); }))
            continue;
        for (CVehicle* v : circle) v->MotionState().SetLockActedAt(t);
        std::vector<CVehicle*> byId = circle;
        std::sort(byId.begin(), byId.end(), ById);
        bool moved = false;
        for (CVehicle* v : byId) {
            // Only one standing in the way of the next makes way for it; a
            // wait for a narrow's turn is no hull to yield to.
            if (v->MotionState().Waiting().kind != Wait::Kind::kVehicle) continue;
            const size_t at = size_t(std::find(circle.begin(), circle.end(), v) - circle.begin());
            CVehicle& next = *circle[(at + 1) % circle.size()];
            if (!v->MotionState().LockYieldsLeft(NamedOrder(*v), kLockYields)) continue;
            if (Yield(*v, t, next)) {
                v->MotionState().CountLockYield();
                moved = true;
                break;
            }
        }
        if (moved) continue;
        // None made way: one plans its order again with the others standing,
        // as obstacles to go round (a plan that finds none gives the order up
        // itself, saying why). One waiting its turn at a narrow is hemmed in
        // by its line more often than not: those free to go round come
        // first, lowest id first, and have tries of their own beyond the
        // ones their yields took; then the rest.
        std::stable_partition(byId.begin(), byId.end(), [](const CVehicle* v) { return !narrowtraffic::Waits(*v); });
        const auto planner = std::find_if(byId.begin(), byId.end(), [](CVehicle* v) {
            const int32_t tries = narrowtraffic::Waits(*v) ? kLockYields : 2 * kLockYields;
            return v->MotionState().LockYieldsLeft(NamedOrder(*v), tries);
        });
        if (planner == byId.end()) continue;
        CVehicle& plans = **planner;
        plans.MotionState().CountLockYield();
        std::vector<int32_t> others;
        for (const CVehicle* v : byId)
            if (v != &plans) others.push_back(v->mID);
        PlanAgainWith(plans, others, t, true);
    }
}

}  // namespace traffic
