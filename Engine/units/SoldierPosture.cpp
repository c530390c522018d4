// The soldier's postures: the transition tree between the stable states,
// the planner that turns a change of posture into a chain of transitions,
// and the requests that start one.

#include <array>
#include <cmath>
#include <memory>

#include "Engine/units/ChangeStateTask.h"
#include "Engine/units/Soldier.h"
#include "Engine/units/SoldierStates.h"
#include "Engine/units/Squad.h"
#include "Engine/units/Target.h"
#include "Engine/units/SoldierOptions.h"

namespace {

// One edge of the posture tree: the transition state, the nodes it joins
// and how far it carries the soldier.
struct Transition {
    // The clip that plays, while from and to are posture nodes as PostureNode returns them.
    // PathBetween compares them directly, so a firing or throwing state must not appear here.
    int32_t state;
    int32_t from;
    int32_t to;
    // Distance along the planned heading, which QueueStateChain adds up from one transition to the
    // next.
    double step;
};

// Each joint of the tree is listed twice, once per direction, because PathBetween follows an edge
// only from its from to its to. The steps of a pair may differ: StayAlert to WalkAlert carries the
// soldier 0.5, the way back 0.0.
constexpr std::array<Transition, 20> kTransitions = {{
    {kAnimWalk_WalkAlert, kAnimWalk, kAnimWalkAlert, 1.3},
    {kAnimWalkAlert_Walk, kAnimWalkAlert, kAnimWalk, 1.3},
    {kAnimWalkAlert_BendDown, kAnimWalkAlert, kAnimBendDown, 1.3},
    {kAnimBendDown_WalkAlert, kAnimBendDown, kAnimWalkAlert, 1.3},
    {kAnimWalkAlert_WalkNotShot, kAnimWalkAlert, kAnimWalkNotShot, 4.0},
    {kAnimWalkNotShot_WalkAlert, kAnimWalkNotShot, kAnimWalkAlert, 4.0},
    {kAnimStayAlert_StayNotShot, kAnimStayAlert, kAnimStayNotShot, 0.0},
    {kAnimStayNotShot_StayAlert, kAnimStayNotShot, kAnimStayAlert, 0.0},
    {kAnimSorAlert_SorNotShot, kAnimSorAlert, kAnimSorNotShot, 0.0},
    {kAnimSorNotShot_SorAlert, kAnimSorNotShot, kAnimSorAlert, 0.0},
    {kAnimCrawlAlert_CrawlNotShot, kAnimCrawlAlert, kAnimCrawlNotShot, 0.0},
    {kAnimCrawlNotShot_CrawlAlert, kAnimCrawlNotShot, kAnimCrawlAlert, 0.0},
    {kAnimStayAlert_WalkAlert, kAnimStayAlert, kAnimWalkAlert, 0.5},
    {kAnimWalkAlert_StayAlert, kAnimWalkAlert, kAnimStayAlert, 0.0},
    {kAnimStayAlert_SorAlert, kAnimStayAlert, kAnimSorAlert, 0.0},
    {kAnimSorAlert_StayAlert, kAnimSorAlert, kAnimStayAlert, 0.0},
    {kAnimCrawlAlert_SorAlert, kAnimCrawlAlert, kAnimSorAlert, 0.0},
    {kAnimSorAlert_CrawlAlert, kAnimSorAlert, kAnimCrawlAlert, 0.0},
    {kAnimCrawl_CrawlAlert, kAnimCrawl, kAnimCrawlAlert, 0.0},
    {kAnimCrawlAlert_Crawl, kAnimCrawlAlert, kAnimCrawl, 0.0},
}};

// The longest path in the tree, for example Crawl, CrawlAlert, SorAlert, StayAlert, WalkAlert,
// Walk, has five transitions. If a new edge makes a longer path, raise this too: PathBetween walks
// back from the goal and would lose the transitions nearest the start.
constexpr int kMaxChain = 5;

// The posture node a state counts as; -1 for Stay, transitions and the
// states above CrawlGrenade.
int32_t PostureNode(int64_t state) {
    switch (state) {
    case kAnimBendDown:
    case kAnimCrawl:
    case kAnimWalk:
    case kAnimWalkAlert:
    case kAnimStayAlert:
    case kAnimSorAlert:
    case kAnimCrawlAlert: return int32_t(state);
    // Aiming, firing and throwing share one node, so a change from WalkShot to WalkNotShot has no
    // path and queues nothing.
    case kAnimWalkNotShot:
    case kAnimWalkShot:
    case kAnimWalkGrenade: return kAnimWalkNotShot;
    case kAnimStayNotShot:
    case kAnimStayShot:
    case kAnimStayGrenade: return kAnimStayNotShot;
    case kAnimSorNotShot:
    case kAnimSorShot:
    case kAnimSorGrenade: return kAnimSorNotShot;
    case kAnimCrawlNotShot:
    case kAnimCrawlShot:
    case kAnimCrawlGrenade: return kAnimCrawlNotShot;
    default: return -1;
    }
}

// The transitions on the tree's one path between two different nodes, in
// order; how many (0 when either is not a node or they are the same).
int PathBetween(int32_t from, int32_t to, CSoldier::StateStep* out) {
    // The negative test also protects the array accesses below, which use the nodes as indexes.
    if (from < 0 || to < 0 || from == to) return 0;
    // Breadth first from the start, remembering the edge each node was reached by.
    std::array<int, kAnimStates> via;
    via.fill(-1);
    std::array<int32_t, kAnimStates> queue{};
    int head = 0, tail = 0;
    queue[size_t(tail++)] = from;
    bool found = false;
    while (head < tail && !found) {
        const int32_t node = queue[size_t(head++)];
        for (int e = 0; e < int(kTransitions.size()); ++e) {
            const Transition& edge = kTransitions[size_t(e)];
            // The start is refused as a destination, so it keeps no edge and the walk back ends
            // there. A node that already has an edge is not queued again, so kAnimStates slots are
            // enough.
            if (edge.from != node || edge.to == from || via[size_t(edge.to)] != -1) continue;
            via[size_t(edge.to)] = e;
            queue[size_t(tail++)] = edge.to;
            if (edge.to == to) found = true;
        }
    }
    if (!found) return 0;
    int n = 0;
    CSoldier::StateStep reversed[kMaxChain];
    // Following the edges back from the goal gives the last transition first. From StayAlert to
    // CrawlAlert it collects SorAlert_CrawlAlert, then StayAlert_SorAlert, and the loop after it
    // turns them round. The caller's array needs room for kMaxChain steps.
    for (int32_t node = to; node != from && n < kMaxChain;) {
        const Transition& edge = kTransitions[size_t(via[size_t(node)])];
        reversed[n++] = {edge.state, edge.step};
        node = edge.from;
    }
    for (int i = 0; i < n; ++i) out[i] = reversed[n - 1 - i];
    return n;
}

}  // namespace

bool CSoldier::IsProne() const {
    switch (mAnimState) {
    case kAnimCrawl:
    case kAnimCrawlAlert:
    case kAnimCrawlNotShot:
    case kAnimCrawlShot:
    // The transitions count in both directions, so a soldier is prone as soon as it starts down
    // from SorAlert and stays so until it has risen to it again.
    case kAnimCrawlAlert_CrawlNotShot:
    case kAnimCrawlNotShot_CrawlAlert:
    case kAnimCrawlAlert_SorAlert:
    case kAnimSorAlert_CrawlAlert:
    case kAnimCrawl_CrawlAlert:
    case kAnimCrawlAlert_Crawl: return true;
    default: return false;
    }
}

// Lays the tasks end to end in time and space and returns when the last one ends. The heading must
// be a unit vector for the steps to be true distances. From StayAlert to WalkNotShot the first
// task covers 0 to 0.5 and the second 0.5 to 4.5.
double CSoldier::QueueStateChain(const Point2d& heading, const Point2d& position, const StateStep* steps, int count,
                                 double start) {
    double reached = 0.0;
    double t = start;
    for (int i = 0; i < count && i < kMaxChain; ++i) {
        const Point2d from = position + heading * reached;
        reached += steps[i].step;
        auto task = std::make_unique<ChangeStateTask>(this, from, position + heading * reached, steps[i].state,
                                                      i == count - 1, t);
        // A task that reports no length is discarded and leaves t alone, but reached already holds
        // its step, so the next task starts from the advanced point.
        if (gZeroLengthTask) continue;
        // The end time has to be read before the move empties the pointer.
        t = task->mEndTime;
        mTasks.PushBack(std::move(task));
    }
    return t;
}

// Appends the change to whatever is planned, so it starts from the planned heading and position,
// not from where the soldier is now. Returns the time at which the new posture is reached.
double CSoldier::PlanStateChange(uint32_t from, uint32_t to, double t) {
    const double r = GetPlannedHeading();
    const Point2d heading{std::cos(r), std::sin(r)};
    const Point2d position = GetPlannedPosition();
    double start = t;
    int64_t a = from;
    // States beyond int32 are no posture at all.
    const int32_t end = from <= uint32_t(INT32_MAX) ? SoldierTransitionEnd(int32_t(from)) : -1;
    if (end != a && end >= 0) {
        // A transition under way: the change starts where the queue ends.
        start = mTasks.GetEndTime();
        a = end;
        // The transition under way already leads to the wanted posture, so nothing is added.
        if (int64_t(to) == end) return start;
    } else if (!mTasks.IsEmpty()) {
        start = mTasks.GetEndTime();
    }
    StateStep steps[kMaxChain];
    const int n = PathBetween(PostureNode(a), PostureNode(to), steps);
    // No path and no need for one look the same to the caller. RequestState therefore rejects
    // states without a node before it plans.
    if (n == 0) return start;
    return QueueStateChain(heading, position, steps, n, start);
}

void CSoldier::RequestState(int32_t state, double t) {
    // Requests are accepted only while the soldier has settled in its target posture. One that
    // comes in the middle of a change is dropped, not remembered.
    if (mAnimState != mTargetAnimState || state == mTargetAnimState) return;
    // A posture no chain reaches is never stored: the soldier would wait
    // for it for ever and refuse every later request.
    if (PostureNode(state) < 0) return;
    // Stored before any planning, because GetMoveState and the Take methods choose by the target,
    // not by the state being shown. From here on further requests are refused until mAnimState
    // catches up.
    mTargetAnimState = state;
    if (mTasks.IsEmpty()) {
        PlanStateChange(uint32_t(mAnimState), uint32_t(state), t);
        return;
    }
    // A state that is its own transition end is a stable one, so the queue can be emptied without
    // cutting a transition short.
    if (SoldierTransitionEnd(mAnimState) == mAnimState) {
        // The current order plans again in the new posture; without one the
        // change is planned here, or the soldier would never reach it.
        mTasks.Clear();
        if (!Run(t) && mTasks.IsEmpty()) PlanStateChange(uint32_t(mAnimState), uint32_t(state), t);
        return;
    }
    mTasks.ClearAfterLeading(kTaskChangeState);
    // The change under way ends the empty order; the current one then plans
    // again in the new posture.
    HoldCurrent();
}

// Lowering the weapon returns each aiming, firing or throwing state to the alert state of the same
// posture and leaves mAttackState as it is. Raising it sets the flag even if the posture request
// is then refused. Crawl and BendDown have no branch, so such a soldier raises the flag but keeps
// its posture.
void CSoldier::SetAttackState(bool on, double t) {
    const int32_t s = mTargetAnimState;
    if (!on) {
        if (s >= kAnimWalkNotShot && s <= kAnimWalkGrenade) RequestState(kAnimWalkAlert, t);
        else if (s >= kAnimStayNotShot && s <= kAnimStayGrenade) RequestState(kAnimStayAlert, t);
        else if (s >= kAnimSorNotShot && s <= kAnimSorGrenade) RequestState(kAnimSorAlert, t);
        else if (s >= kAnimCrawlNotShot && s <= kAnimCrawlGrenade) RequestState(kAnimCrawlAlert, t);
        return;
    }
    mAttackState.mDuration = InfantryAttackQuantTime();
    mAttackState.SetFlag(t, "mAttackState", 1042, mID);
    if (s == kAnimWalk || s == kAnimWalkAlert) RequestState(kAnimWalkNotShot, t);
    else if (s == kAnimStayAlert) RequestState(kAnimStayNotShot, t);
    else if (s == kAnimSorAlert) RequestState(kAnimSorNotShot, t);
    else if (s == kAnimCrawlAlert) RequestState(kAnimCrawlNotShot, t);
}

void CSoldier::LieDown(double t) {
    // Recorded apart from the request, which may be refused during a change; TakeOrderedPosture
    // can then try again.
    mOrderedPosture = kPostureLie;
    TakeLying(t);
}

void CSoldier::Kneel(double t) {
    mOrderedPosture = kPostureKneel;
    TakeKneeling(t);
}

void CSoldier::StandUp(double t) {
    // With no posture on record, TakeOrderedPosture does nothing; it does not make a soldier
    // stand.
    mOrderedPosture = kPostureNone;
    TakeStanding(t);
}

void CSoldier::TakeOrderedPosture(double t) {
    if (mOrderedPosture == kPostureLie) TakeLying(t);
    else if (mOrderedPosture == kPostureKneel) TakeKneeling(t);
}

void CSoldier::TakeLying(double t) {
    const int32_t s = mTargetAnimState;
    // A walking soldier goes on as a crawling one, a standing or kneeling one lies still, and one
    // that is aiming keeps its aim. WalkNotShot to Crawl takes five transitions, the full
    // kMaxChain.
    if (s == kAnimBendDown || (s >= kAnimWalk && s <= kAnimWalkGrenade)) RequestState(kAnimCrawl, t);
    else if (s == kAnimStayAlert || s == kAnimSorAlert) RequestState(kAnimCrawlAlert, t);
    else if ((s >= kAnimStayNotShot && s <= kAnimStayGrenade) || (s >= kAnimSorNotShot && s <= kAnimSorGrenade))
        RequestState(kAnimCrawlNotShot, t);
}

void CSoldier::TakeKneeling(double t) {
    const int32_t s = mTargetAnimState;
    // Walking and crawling soldiers match no branch and keep their posture, though Kneel has
    // recorded the order.
    if (s == kAnimStayAlert || s == kAnimCrawlAlert) RequestState(kAnimSorAlert, t);
    else if ((s >= kAnimStayNotShot && s <= kAnimStayGrenade) ||
             (s >= kAnimCrawlNotShot && s <= kAnimCrawlGrenade))
        RequestState(kAnimSorNotShot, t);
}

void CSoldier::TakeStanding(double t) {
    const int32_t s = mTargetAnimState;
    // Crawl leads to WalkAlert instead of StayAlert, so a soldier on the move stays in a moving
    // posture.
    if (s == kAnimCrawl) RequestState(kAnimWalkAlert, t);
    else if (s == kAnimSorAlert || s == kAnimCrawlAlert) RequestState(kAnimStayAlert, t);
    else if ((s >= kAnimSorNotShot && s <= kAnimSorGrenade) || (s >= kAnimCrawlNotShot && s <= kAnimCrawlGrenade))
        RequestState(kAnimStayNotShot, t);
}

// The posture in which a move is made. A kneeling soldier gets up to walk, since only the lying
// states answer Crawl.
int32_t CSoldier::GetMoveState() const {
    const int32_t s = mTargetAnimState;
    if (s >= kAnimBendDown && s <= kAnimWalkGrenade) return s;
    if ((s >= kAnimStayNotShot && s <= kAnimStayGrenade) || (s >= kAnimSorNotShot && s <= kAnimSorGrenade))
        return kAnimWalkNotShot;
    if (s >= kAnimCrawlAlert && s <= kAnimCrawlGrenade) return kAnimCrawl;
    return kAnimWalkAlert;
}

// Brings a moving state s to rest in the matching still posture, aim included, and returns when
// that is done. States already at rest cost no time.
double CSoldier::PlanStop(int32_t s, double t) {
    if (s == kAnimBendDown || s == kAnimWalk || s == kAnimWalkAlert)
        return PlanStateChange(uint32_t(s), kAnimStayAlert, t);
    if (s == kAnimCrawl) return PlanStateChange(kAnimCrawl, kAnimCrawlAlert, t);
    if (s >= kAnimWalkNotShot && s <= kAnimWalkGrenade) return PlanStateChange(uint32_t(s), kAnimStayNotShot, t);
    if ((s >= kAnimStayAlert && s <= kAnimStayGrenade) || (s >= kAnimSorAlert && s <= kAnimSorGrenade) ||
        (s >= kAnimCrawlAlert && s <= kAnimCrawlGrenade))
        return t;
    // What remains, such as a transition, plans nothing; the target becomes the posture in which
    // it ends.
    mTargetAnimState = SoldierTransitionEnd(s);
    return t;
}

// ---- the squad's posture commands: each member in turn

void CSquad::StandUp(double t) {
    // Each member chooses by its own target state, so one order can give different chains, and a
    // member in the middle of a change only records it.
    for (CSoldier* member : mMembers) member->StandUp(t);
}

void CSquad::Kneel(double t) {
    for (CSoldier* member : mMembers) member->Kneel(t);
}

void CSquad::LieDown(double t) {
    for (CSoldier* member : mMembers) member->LieDown(t);
}
