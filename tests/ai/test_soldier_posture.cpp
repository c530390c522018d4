// Soldier postures: the chains of transitions the planner queues (with
// their times and forward steps), the requests and their refusals, the
// script entry points, stopping, the hand-to-hand fight and the blow.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "Engine/units/ChangeStateTask.h"
#include "Engine/units/SoldierStates.h"
#include "Engine/units/Squad.h"
#include "tests/ai/InfantryTestEnv.h"

namespace {

using SoldierPostureTest = InfantryTest;

// A soldier standing in state at (0, 0), facing +x.
std::unique_ptr<CSoldier> InState(InfantryTest&, std::unique_ptr<CSoldier> s, int32_t state) {
    s->mAnimState = s->mTargetAnimState = state;
    return s;
}

std::vector<int32_t> QueuedStates(const CSoldier& s) {
    std::vector<int32_t> out;
    for (size_t i = 0; i < s.mTasks.Size(); ++i)
        out.push_back(static_cast<const ChangeStateTask*>(s.mTasks.At(i))->mAnimState);
    return out;
}

TEST_F(SoldierPostureTest, ChainsOfTransitions) {
    struct Case {
        int32_t from, to;
        std::vector<int32_t> chain;
        std::vector<double> reach;  // how far along +x each step ends
    };
    const Case cases[] = {
        {14, 1, {37, 40, 42}, {0, 0, 0}},
        {2, 15, {7, 33, 18}, {1.3, 1.3, 1.3}},
        {27, 0, {31, 39, 38, 32, 9}, {0, 0, 0, 0.5, 1.8}},
        {3, 5, {11}, {4.0}},
        {14, 26, {37, 40}, {0, 0}},
        {3, 14, {33}, {0}},
        {1, 4, {41, 39, 38, 32, 11}, {0, 0, 0, 0.5, 4.5}},
        {16, 29, {19, 37, 40, 30}, {0, 0, 0, 0}},
        // Same node, Stay, transitions and states past the postures plan nothing.
        {4, 6, {}, {}},
        {13, 14, {}, {}},
        {14, 13, {}, {}},
        {14, 33, {}, {}},
        {14, 45, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.from << " -> " << c.to);
        auto s = InState(*this, Make(), c.from);
        const double end = s->PlanStateChange(uint32_t(c.from), uint32_t(c.to), 10.0);
        ASSERT_EQ(QueuedStates(*s), c.chain);
        double t = 10.0, x = 0.0;
        for (size_t i = 0; i < c.chain.size(); ++i) {
            const auto* task = static_cast<const ChangeStateTask*>(s->mTasks.At(i));
            EXPECT_EQ(task->mType, kTaskChangeState);
            EXPECT_DOUBLE_EQ(task->mStartTime, t);
            EXPECT_DOUBLE_EQ(task->mEndTime, t + SoldierAnimFrames(c.chain[i]) / 30.0);
            EXPECT_NEAR(task->mFrom.x, x, 1e-12);
            EXPECT_NEAR(task->mTo.x, c.reach[i], 1e-12);
            EXPECT_EQ(task->mTo.y, 0.0);
            t = task->mEndTime;
            x = c.reach[i];
        }
        EXPECT_DOUBLE_EQ(end, t);
    }
}

// StayAlert to CrawlAlert: 15 + 20 frames, no movement.
TEST_F(SoldierPostureTest, KneelThenLieTakesThirtyFiveFrames) {
    auto s = InState(*this, Make({3, 4}), kAnimStayAlert);
    EXPECT_DOUBLE_EQ(s->PlanStateChange(14, 26, 2.0), 2.0 + 35.0 / 30.0);
}

// The chain follows the planned heading and starts after what is queued.
TEST_F(SoldierPostureTest, ChainStartsWhereTheQueueEnds) {
    auto s = InState(*this, Make({1, 1}), kAnimWalk);
    s->SetRotation(float(ground::kPi / 2));
    s->PlanStateChange(2, 3, 0.0);  // 7: 1.3 m north
    const double end = s->PlanStateChange(3, 4, 0.0);
    ASSERT_EQ(QueuedStates(*s), (std::vector<int32_t>{7, 11}));
    const auto* second = static_cast<const ChangeStateTask*>(s->mTasks.At(1));
    EXPECT_DOUBLE_EQ(second->mStartTime, 1.0);
    EXPECT_NEAR(second->mFrom.y, 2.3, 1e-6);
    EXPECT_NEAR(second->mTo.y, 6.3, 1e-6);
    EXPECT_NEAR(second->mTo.x, 1.0, 1e-6);
    EXPECT_DOUBLE_EQ(end, 2.0);
}

// From a transition with nothing queued the chain starts at -1, already due.
TEST_F(SoldierPostureTest, PlanningFromATransitionWithAnEmptyQueue) {
    auto s = Make();
    s->mAnimState = kAnimStayAlert_SorAlert;
    const double end = s->PlanStateChange(kAnimStayAlert_SorAlert, kAnimCrawlAlert, 5.0);
    ASSERT_EQ(QueuedStates(*s), std::vector<int32_t>{40});
    EXPECT_DOUBLE_EQ(s->mTasks.At(0)->mStartTime, -1.0);
    EXPECT_DOUBLE_EQ(end, -1.0 + 20.0 / 30.0);
    // Asking for the state the transition ends in plans nothing more.
    EXPECT_DOUBLE_EQ(s->PlanStateChange(kAnimStayAlert_SorAlert, kAnimSorAlert, 5.0), s->mTasks.GetEndTime());
}

// The chain plays through the task queue: each task begins, slides the
// soldier, and leaves it in the state its transition ends in.
TEST_F(SoldierPostureTest, ChainPlaysThroughTheQueue) {
    auto s = InState(*this, Make(), kAnimWalk);
    s->RequestState(kAnimStayNotShot, 0.0);
    EXPECT_EQ(s->mTargetAnimState, kAnimStayNotShot);
    CTask* task = s->mTasks.Advance(0.5);
    ASSERT_NE(task, nullptr);
    task->Apply(0.5);
    EXPECT_EQ(s->mAnimState, kAnimWalk_WalkAlert);
    EXPECT_EQ(s->mTargetAnimState, kAnimWalkAlert);
    EXPECT_EQ(s->mDeathPose, kPoseLying);
    EXPECT_NEAR(s->CAIObject::mPosition.x, 0.65, 1e-9);
    // 7 (1 s), 33 (1/6 s), 18 (1/3 s): all done by 2 s.
    EXPECT_EQ(s->mTasks.Advance(2.0), nullptr);
    EXPECT_EQ(s->mAnimState, kAnimStayNotShot);
    EXPECT_EQ(s->mTargetAnimState, kAnimStayNotShot);
    EXPECT_EQ(s->mDeathPose, kPoseKneeling);
    EXPECT_NEAR(s->CAIObject::mPosition.x, 1.3, 1e-9);
}

TEST_F(SoldierPostureTest, RequestsRefusedDuringATransition) {
    auto s = InState(*this, Make(), kAnimStayAlert);
    s->RequestState(kAnimCrawlAlert, 0.0);
    EXPECT_EQ(QueuedStates(*s), (std::vector<int32_t>{37, 40}));
    // A second request in the same frame is refused.
    s->RequestState(kAnimSorAlert, 0.0);
    EXPECT_EQ(s->mTargetAnimState, kAnimCrawlAlert);
    // Mid-transition: refused as well.
    s->mTasks.Advance(0.1)->Apply(0.1);
    s->RequestState(kAnimStayAlert, 0.1);
    EXPECT_EQ(s->mTargetAnimState, kAnimSorAlert);  // the transition under way ends in SorAlert
    EXPECT_EQ(s->mTasks.Size(), 2u);
}

// Once the chain is through the soldier takes the next request.
TEST_F(SoldierPostureTest, RequestAfterTheChain) {
    auto s = InState(*this, Make(), kAnimStayAlert);
    s->RequestState(kAnimCrawlAlert, 0.0);
    s->mTasks.Advance(0.0);
    s->mTasks.Advance(0.51);  // 37 finished; 40 begun and current
    EXPECT_EQ(s->mAnimState, kAnimSorAlert_CrawlAlert);
    s->mTasks.Advance(1.2);  // 40 done: lying, nothing queued
    EXPECT_EQ(s->mAnimState, kAnimCrawlAlert);
    EXPECT_EQ(s->mAnimState, s->mTargetAnimState);
    s->RequestState(kAnimStayAlert, 1.2);
    EXPECT_EQ(QueuedStates(*s), (std::vector<int32_t>{39, 38}));
}

// A request while tasks wait that no order plans again: the posture is
// planned at once (the soldier would otherwise wait for it for ever).
TEST_F(SoldierPostureTest, RequestWithQueuedTasksAndNoOrder) {
    auto s = InState(*this, Make(), kAnimStayAlert);
    s->PlanStateChange(kAnimStayAlert, kAnimCrawlAlert, 5.0);
    s->RequestState(kAnimSorAlert, 0.0);
    EXPECT_EQ(s->mTargetAnimState, kAnimSorAlert);
    EXPECT_EQ(QueuedStates(*s), std::vector<int32_t>{37});
    EXPECT_DOUBLE_EQ(s->mTasks.At(0)->mStartTime, 0.0);
}

// A posture no chain reaches is not stored, so the soldier takes the next
// request as if nothing had been asked.
TEST_F(SoldierPostureTest, UnreachableRequestDoesNotLockTheSoldier) {
    for (int32_t bad : {13, 33, 45, 49, -1, 50}) {
        SCOPED_TRACE(bad);
        auto s = InState(*this, Make(), kAnimStayAlert);
        s->RequestState(bad, 0.0);
        EXPECT_EQ(s->mTargetAnimState, kAnimStayAlert);
        EXPECT_TRUE(s->mTasks.IsEmpty());
        s->RequestState(kAnimSorAlert, 0.0);
        EXPECT_EQ(s->mTargetAnimState, kAnimSorAlert);
        EXPECT_EQ(QueuedStates(*s), std::vector<int32_t>{37});
    }
}

TEST_F(SoldierPostureTest, EntryPoints) {
    struct Case {
        int32_t state;
        int32_t lie, kneel, stand;  // the target after each (state: nothing)
    };
    const Case cases[] = {
        {0, 1, 0, 0},     {2, 1, 2, 2},     {3, 1, 3, 3},     {5, 1, 5, 5},     {1, 1, 1, 3},
        {14, 26, 20, 14}, {16, 27, 21, 16}, {20, 26, 20, 14}, {22, 27, 22, 15}, {26, 26, 20, 14},
        {28, 28, 21, 15},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state);
        auto lie = InState(*this, Make(), c.state);
        lie->LieDown(0.0);
        EXPECT_EQ(lie->mTargetAnimState, c.lie);
        auto kneel = InState(*this, Make(), c.state);
        kneel->Kneel(0.0);
        EXPECT_EQ(kneel->mTargetAnimState, c.kneel);
        auto stand = InState(*this, Make(), c.state);
        stand->StandUp(0.0);
        EXPECT_EQ(stand->mTargetAnimState, c.stand);
    }
}

TEST_F(SoldierPostureTest, AttackStateSwitchesAlertAndAiming) {
    const std::pair<int32_t, int32_t> on[] = {{2, 4}, {3, 4}, {14, 15}, {20, 21}, {26, 27}, {1, 1}, {0, 0}};
    for (auto [from, to] : on) {
        SCOPED_TRACE(from);
        auto s = InState(*this, Make(), from);
        s->SetAttackState(true, 7.0);
        EXPECT_EQ(s->mTargetAnimState, to);
        EXPECT_TRUE(s->mAttackState.mSet);
        EXPECT_DOUBLE_EQ(s->mAttackState.mUntil, 12.0);
    }
    const std::pair<int32_t, int32_t> off[] = {{5, 3}, {16, 14}, {23, 20}, {29, 26}, {14, 14}};
    for (auto [from, to] : off) {
        SCOPED_TRACE(from);
        auto s = InState(*this, Make(), from);
        s->SetAttackState(false, 7.0);
        EXPECT_EQ(s->mTargetAnimState, to);
        EXPECT_FALSE(s->mAttackState.mSet);
    }
}

TEST_F(SoldierPostureTest, MoveStateAndStop) {
    const std::pair<int32_t, int32_t> move[] = {{0, 0}, {4, 4}, {6, 6}, {15, 4}, {23, 4}, {26, 1}, {29, 1},
                                                {14, 3}, {20, 3}, {1, 1}, {13, 3}, {33, 3}};
    for (auto [target, state] : move) {
        auto s = Make();
        s->mTargetAnimState = target;
        EXPECT_EQ(s->GetMoveState(), state) << target;
    }
    struct Stop {
        int32_t state;
        std::vector<int32_t> chain;
        int32_t target;  // mTargetAnimState afterwards
    };
    const Stop stops[] = {
        {3, {33}, 3},  {2, {7, 33}, 2}, {0, {10, 33}, 0}, {1, {41}, 1},     {5, {12, 33, 18}, 5},
        {14, {}, 14},  {22, {}, 22},        {27, {}, 27},     {37, {}, 20},     {13, {}, 13},
    };
    for (const Stop& c : stops) {
        SCOPED_TRACE(c.state);
        auto s = InState(*this, Make(), c.state);
        const double end = s->PlanStop(c.state, 4.0);
        EXPECT_EQ(QueuedStates(*s), c.chain);
        EXPECT_EQ(s->mTargetAnimState, c.target);
        if (c.chain.empty()) EXPECT_EQ(end, 4.0);
        else EXPECT_GT(end, 4.0);
    }
}

TEST_F(SoldierPostureTest, Prone) {
    for (int32_t state = 0; state < kAnimStates; ++state) {
        auto s = Make();
        s->mAnimState = state;
        const bool prone = state == 1 || state == 26 || state == 27 || state == 28 || state == 30 || state == 31 ||
                           state == 39 || state == 40 || state == 41 || state == 42;
        EXPECT_EQ(s->IsProne(), prone) << state;
    }
}

// Stop keeps a posture change under way at the head of the queue;
// ClearTasks does not.
TEST_F(SoldierPostureTest, StopKeepsARunningTransition) {
    auto s = InState(*this, Make(), kAnimStayAlert);
    s->RequestState(kAnimCrawlAlert, 0.0);
    s->Stop(0.0);
    EXPECT_EQ(QueuedStates(*s), std::vector<int32_t>{37});
    s->ClearTasks();
    EXPECT_TRUE(s->mTasks.IsEmpty());
}

// The fight: a WalkAlert to StayAlert step ending next to an enemy soldier
// becomes a blow, struck at its frame when the victim is still in reach.
class SoldierFightTest : public InfantryTest {
protected:
    struct Pair {
        CSoldier* attacker;
        CSoldier* victim;
    };
    // Both join the AI world (which owns them), so the attack target names
    // the victim by id.
    CSoldier* Registered(std::unique_ptr<CSoldier> s, int32_t side) {
        s->mName = String(Format(u"fighter.%d", ++mCount));
        s->mSide = side;
        CSoldier* out = s.release();
        out->AddToWorld(&world);
        return out;
    }
    Pair Place(const Point2d& victimAt, int32_t victimState) {
        Pair p{Registered(InState(*this, Make(), kAnimWalkAlert), kSideAllies),
               Registered(InState(*this, Make(victimAt), victimState), kSideAxis)};
        p.attacker->AttackUnit(p.victim, false);
        return p;
    }
    int mCount = 0;
};

TEST_F(SoldierFightTest, FightAndBlow) {
    struct Case {
        const char* name;
        Point2d victimAt;
        int32_t victimState;
        std::vector<int32_t> clips;  // the clips the step may become
        bool struck;
    };
    const Case cases[] = {
        {"standing ahead", {0.8, 0.0}, kAnimStayAlert, {34, 35}, true},
        {"lying ahead", {0.8, 0.0}, kAnimCrawlAlert, {36}, true},
        {"behind, to the right (the signed angle test passes)", {-0.6, -0.6}, kAnimStayAlert, {34, 35}, true},
        {"to the left", {0.0, 0.9}, kAnimStayAlert, {34, 35}, false},
        {"too far", {1.1, 0.0}, kAnimStayAlert, {33}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Pair p = Place(c.victimAt, c.victimState);
        p.attacker->PlanStateChange(kAnimWalkAlert, kAnimStayAlert, 1.0);
        CTask* task = p.attacker->mTasks.Advance(1.0);
        ASSERT_NE(task, nullptr);
        const auto* fight = static_cast<const ChangeStateTask*>(task);
        EXPECT_NE(std::find(c.clips.begin(), c.clips.end(), fight->mAnimState), c.clips.end()) << fight->mAnimState;
        EXPECT_EQ(p.attacker->mAnimState, fight->mAnimState);
        EXPECT_DOUBLE_EQ(fight->mEndTime, 1.0 + SoldierAnimFrames(fight->mAnimState) / 30.0);
        const double blowAt = fight->mAnimState == 34 ? 20 / 30.0 : fight->mAnimState == 35 ? 0.8 : 26 / 30.0;
        if (fight->mAnimState != 33) {
            EXPECT_DOUBLE_EQ(fight->mBlowTime, 1.0 + blowAt);
            // Not yet at the blow's frame.
            task->Apply(1.0 + blowAt);
            EXPECT_FALSE(p.victim->mDying);
        }
        p.attacker->mTasks.Advance(3.0);
        EXPECT_EQ(p.victim->mDying, c.struck);
        EXPECT_EQ(p.attacker->mAnimState, kAnimStayAlert);
        if (c.struck) {
            ASSERT_EQ(p.victim->mTasks.Size(), 1u);
            EXPECT_EQ(p.victim->mTasks.At(0)->mType, kTaskDie);
        }
    }
}

// The squad's posture commands reach every member.
TEST_F(SoldierPostureTest, SquadPostureCommands) {
    AddSquad(u"four", 4);
    CSquad squad(nullptr, {0, 0}, 0.0f, String(u"four"));
    ASSERT_EQ(squad.mMembers.size(), 4u);
    squad.LieDown(0.0);
    for (CSoldier* m : squad.mMembers) EXPECT_EQ(m->mTargetAnimState, kAnimCrawlAlert);
}

}  // namespace
