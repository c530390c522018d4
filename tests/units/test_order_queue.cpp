// The order queue and how a unit carries its orders out: Run, RunNext,
// OrderDone, HoldCurrent, Defer, Resume, the posting operations and
// IsLastMoveOrder.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <utility>
#include <vector>

#include "TestUnit.h"
#include "UnitTestUtil.h"

namespace {

std::vector<int32_t> Types(const CTargetQueue& queue) {
    std::vector<int32_t> types;
    for (const auto& order : queue.Orders()) types.push_back(order->mType);
    return types;
}

TEST(TargetQueue, FirstPopFrontAndNext) {
    CTargetQueue q;
    EXPECT_FALSE(q.First());
    EXPECT_FALSE(q.Next());
    EXPECT_FALSE(q.PopFront());
    q.PushBack(std::make_unique<CTargetPath>());
    q.PushBack(std::make_unique<CTargetRotate>());
    q.PushBack(std::make_unique<CTargetEmpty>());
    ASSERT_TRUE(q.First());
    EXPECT_EQ(q.GetCurrent(), q.Front());
    EXPECT_TRUE(q.Next());  // the rotate order is current now
    EXPECT_EQ(q.GetCurrent()->mType, kTgtRotate);
    EXPECT_TRUE(q.PopFront());  // more than one was queued; none is current
    EXPECT_EQ(q.GetCurrent(), nullptr);
    EXPECT_EQ(Types(q), std::vector<int32_t>{kTgtEmpty});
    EXPECT_FALSE(q.Next());  // the last one goes
    EXPECT_TRUE(q.IsEmpty());
    EXPECT_EQ(q.GetCurrent(), nullptr);
}

TEST(TargetQueue, InsertAfterCurrentOrAfterTheFront) {
    CTargetQueue q;
    q.InsertAfterCurrent(std::make_unique<CTargetPath>());  // empty: appended
    q.PushBack(std::make_unique<CTargetRotate>());
    q.InsertAfterCurrent(std::make_unique<CTargetEmpty>());  // none current: after the front
    EXPECT_EQ(Types(q), (std::vector<int32_t>{kTgtPath, kTgtEmpty, kTgtRotate}));
    ASSERT_TRUE(q.Next());  // the empty order is current
    q.InsertAfterCurrent(std::make_unique<CTargetCover>());
    EXPECT_EQ(Types(q), (std::vector<int32_t>{kTgtEmpty, kTgtCover, kTgtRotate}));
}

TEST(TargetQueue, MoveFromTakesEveryOrderAndLeavesTheSourceWithoutACurrentOne) {
    CTargetQueue from, to;
    from.PushBack(std::make_unique<CTargetPath>());
    from.PushBack(std::make_unique<CTargetRotate>());
    ASSERT_TRUE(from.First());
    to.PushBack(std::make_unique<CTargetEmpty>());
    to.MoveFrom(from);
    EXPECT_EQ(Types(to), (std::vector<int32_t>{kTgtPath, kTgtRotate}));
    EXPECT_EQ(to.GetCurrent(), nullptr);
    EXPECT_TRUE(from.IsEmpty());
    // Its current order now lives in the other queue: it is forgotten.
    EXPECT_EQ(from.GetCurrent(), nullptr);
    from.InsertAfterCurrent(std::make_unique<CTargetCover>());
    EXPECT_EQ(Types(from), std::vector<int32_t>{kTgtCover});
}

TEST(UnitRun, SuspendedUnitAcceptsAtOnceWithoutTouchingTheQueue) {
    CTestUnit unit;
    unit.Suspend(0.0, 3.0);
    EXPECT_TRUE(unit.Run(0.0));  // even with nothing queued
    unit.MoveTo(1.0, {5, 5}, 0);
    EXPECT_EQ(unit.calls, std::vector<std::string>{"SetPursuit -1 20"});
    EXPECT_EQ(Types(unit.mOrders), std::vector<int32_t>{kTgtPath});
    EXPECT_EQ(unit.mOrders.GetCurrent(), nullptr);
}

TEST(UnitRun, AttackOrderIsCarriedOutAndTheNextOrderTakenInTheSameCall) {
    CTestUnit unit;
    unit.AddOrder(std::make_unique<CTargetAttackPnt>(Point2d{1, 2}));
    unit.AddPath({3, 4}, 0, 1.0);
    EXPECT_TRUE(unit.Run(0.0));
    EXPECT_EQ(unit.calls, (std::vector<std::string>{"AttackPoint (1,2) 0", "OnPath 0 (3,4) 1"}));
    EXPECT_EQ(Types(unit.mOrders), std::vector<int32_t>{kTgtPath});
    EXPECT_EQ(unit.mOrders.GetCurrent(), unit.mOrders.Front());
}

TEST(UnitRun, OnlyOrderRefusedLeavesAnEmptyQueue) {
    CTestUnit unit;
    unit.answer = [](const std::string&) { return false; };
    unit.AddPath({3, 4}, 0, 1.0);
    EXPECT_FALSE(unit.Run(0.0));
    EXPECT_TRUE(unit.mOrders.IsEmpty());
    // Orders that always answer false are all used up by one Run.
    unit.AddEmpty();
    unit.AddOrder(std::make_unique<CTargetFireState>(true));
    unit.AddOrder(std::make_unique<CTargetAttackPnt>(Point2d{}));
    EXPECT_FALSE(unit.Run(0.0));
    EXPECT_TRUE(unit.mOrders.IsEmpty());
}

TEST(UnitRun, RefusalThatSuspendsKeepsTheRefusedOrder) {
    CTestUnit unit;
    unit.answer = [&unit](const std::string&) {
        unit.Suspend(0.0, 3.0);
        return false;
    };
    unit.AddPath({3, 4}, 0, 1.0);
    unit.AddRotate(1.0f);
    EXPECT_FALSE(unit.Run(0.0));
    EXPECT_EQ(Types(unit.mOrders), (std::vector<int32_t>{kTgtPath, kTgtRotate}));
    EXPECT_EQ(unit.calls.size(), 1u);
}

TEST(UnitRun, RunNextAppliesTheFollowingOrdersUntilOneIsAccepted) {
    CTestUnit unit;
    unit.answer = [](const std::string& handler) { return handler != "OnRotate"; };
    unit.AddPath({1, 1}, 0, 0.0);
    unit.AddRotate(0.5f);
    unit.AddCover({2, 2});
    ASSERT_TRUE(unit.Run(0.0));
    unit.calls.clear();
    unit.Suspend(0.0, 3.0);  // RunNext does not look at it
    EXPECT_TRUE(unit.RunNext(0.0));
    EXPECT_EQ(unit.calls, (std::vector<std::string>{"OnRotate 0 0.5", "OnCover 0 (2,2)"}));
    EXPECT_EQ(Types(unit.mOrders), std::vector<int32_t>{kTgtCover});
    EXPECT_FALSE(unit.RunNext(0.0));
    EXPECT_TRUE(unit.mOrders.IsEmpty());
}

TEST(UnitRun, OrderDoneDropsTheFinishedOrderAndRunsTheNext) {
    CTestUnit unit;
    unit.AddPath({1, 1}, 0, 0.0);
    unit.AddDeploy({2, 2}, 0.0f, 0.0);
    ASSERT_TRUE(unit.Run(0.0));
    unit.OrderDone(5.0);
    EXPECT_EQ(unit.calls.back(), "OnDeploy 0 (2,2) 0 0");
    EXPECT_EQ(Types(unit.mOrders), std::vector<int32_t>{kTgtDeploy});
    EXPECT_EQ(unit.mOrders.GetCurrent(), unit.mOrders.Front());
}

// The task queue of an order halted part way may end later (a posture
// change is kept): nothing is current then, and an order posted since waits
// for its run. With an order current, that order goes, wherever it stands.
TEST(UnitRun, OrderDoneDropsOnlyTheCurrentOrder) {
    CTestUnit unit;
    unit.AddPath({1, 1}, 0, 0.0);
    unit.OrderDone(5.0);
    EXPECT_TRUE(unit.calls.empty());
    EXPECT_EQ(Types(unit.mOrders), std::vector<int32_t>{kTgtPath});
    EXPECT_EQ(unit.mOrders.GetCurrent(), nullptr);

    ASSERT_TRUE(unit.Run(0.0));
    unit.AddOrderFront(std::make_unique<CTargetRotate>(0.5f));  // posted ahead of it, not run
    unit.calls.clear();
    unit.OrderDone(6.0);
    EXPECT_EQ(unit.calls, std::vector<std::string>{"OnRotate 0 0.5"});
    EXPECT_EQ(Types(unit.mOrders), std::vector<int32_t>{kTgtRotate});
}

// Tasks that break into the current order (a brake, a posture change under
// way) end an empty order held in its place, and the order broken into runs
// again; with none current nothing is held, and nothing is left queued.
TEST(UnitRun, AHeldFrontEndsInsteadOfTheOrderItBrokeInto) {
    CTestUnit unit;
    unit.AddPath({1, 1}, 0, 0.0);
    unit.HoldCurrent();
    EXPECT_EQ(Types(unit.mOrders), std::vector<int32_t>{kTgtPath});
    ASSERT_TRUE(unit.Run(0.0));
    unit.HoldCurrent();
    EXPECT_EQ(Types(unit.mOrders), (std::vector<int32_t>{kTgtEmpty, kTgtPath}));
    EXPECT_EQ(unit.mOrders.GetCurrent(), unit.mOrders.Front());
    unit.calls.clear();
    unit.OrderDone(2.0);
    EXPECT_EQ(unit.calls, std::vector<std::string>{"OnPath 0 (1,1) 0"});
    EXPECT_EQ(Types(unit.mOrders), std::vector<int32_t>{kTgtPath});
    EXPECT_EQ(unit.mOrders.GetCurrent(), unit.mOrders.Front());
}

// A handler that runs its unit's orders again from within their run (a
// planner running the detour it just posted): a vehicle's is refused that
// run at once, a squad's or soldier's past a bound. The run is left to the
// next step, counted and logged; nothing recurses without end.
TEST(UnitRun, ARunFromWithinItsOwnRunIsLeftToTheNextStep) {
    const struct {
        int32_t typeFlag;
        int deepest;
    } cases[] = {{kTypeTruck, 1}, {kTypeTank, 1}, {kTypeSoldier, 33}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typeFlag);
        CTestUnit unit;
        unit.mTypeFlag = c.typeFlag;
        int depth = 0, deepest = 0;
        unit.answer = [&](const std::string&) {
            deepest = std::max(deepest, ++depth);
            unit.Run(0.0);
            --depth;
            return true;
        };
        unit.AddPath({1, 1}, 0, 0.0);
        const uint64_t before = CUnit::ReentrantRuns();
        EXPECT_TRUE(unit.Run(0.0));
        EXPECT_EQ(deepest, c.deepest);
        EXPECT_EQ(CUnit::ReentrantRuns() - before, 1u);
        EXPECT_TRUE(unit.TakeRunPending());
        EXPECT_EQ(Types(unit.mOrders), std::vector<int32_t>{kTgtPath});
    }
}

// A wait asked for again and again (each step of a long one) holds its
// order with one empty order, never one more each time.
TEST(UnitRun, AHoldAskedAgainQueuesNoFurtherOrder) {
    CTestUnit unit;
    unit.AddPath({1, 1}, 0, 0.0);
    ASSERT_TRUE(unit.Run(0.0));
    for (int i = 0; i < 5; ++i) unit.HoldCurrent();
    EXPECT_EQ(Types(unit.mOrders), (std::vector<int32_t>{kTgtEmpty, kTgtPath}));
    EXPECT_EQ(unit.mOrders.GetCurrent(), unit.mOrders.Front());
    unit.calls.clear();
    unit.OrderDone(2.0);
    EXPECT_EQ(unit.calls, std::vector<std::string>{"OnPath 0 (1,1) 0"});
    EXPECT_EQ(Types(unit.mOrders), std::vector<int32_t>{kTgtPath});
}

// A wait held over a wait, or a detour posted over a hold: the queue still
// holds at most one wait (empty order) and one detour beyond the orders the
// unit was given, and the order broken into runs again once they end.
TEST(UnitRun, HoldsAndDetoursPileUpNoFurtherOrders) {
    OrientedRect outline;
    outline.Set({5, 5}, 0.0f, 4.0, 2.0);
    const auto detour = [&](CTestUnit& unit) { return unit.AddMoveToVictim(outline, {6, 6}) != nullptr; };
    const auto hold = [](CTestUnit& unit) {
        unit.HoldCurrent();
        return true;
    };
    const auto run = [](CTestUnit& unit) { return unit.Run(0.0); };
    const auto rotateFirst = [](CTestUnit& unit) {
        unit.AddOrderFront(std::make_unique<CTargetRotate>(0.5f));
        return true;
    };
    using Step = std::function<bool(CTestUnit&)>;
    const struct {
        const char* name;
        std::vector<std::pair<Step, bool>> steps;  // each with what it answers
        std::vector<int32_t> queued;
    } cases[] = {
        {"a detour posted while a hold is current takes the hold's place; a wait on it holds nothing more",
         {{hold, true}, {detour, true}, {hold, true}},
         {kTgtMoveToVictim, kTgtPath}},
        {"a detour posted over a hold, run, then waited on: one hold in front of it",
         {{hold, true}, {detour, true}, {run, true}, {hold, true}},
         {kTgtEmpty, kTgtMoveToVictim, kTgtPath}},
        {"a hold over a running detour: a second detour is refused",
         {{detour, true}, {run, true}, {hold, true}, {detour, false}, {hold, true}},
         {kTgtEmpty, kTgtMoveToVictim, kTgtPath}},
        {"a hold current behind an order put in front of it stays the one hold",
         {{hold, true}, {rotateFirst, true}, {hold, true}},
         {kTgtRotate, kTgtEmpty, kTgtPath}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CTestUnit unit;
        unit.AddPath({1, 1}, 0, 0.0);
        ASSERT_TRUE(unit.Run(0.0));
        for (size_t i = 0; i < c.steps.size(); ++i) EXPECT_EQ(c.steps[i].first(unit), c.steps[i].second) << "step " << i;
        const std::vector<int32_t> types = Types(unit.mOrders);
        EXPECT_EQ(types, c.queued);
        EXPECT_LE(std::count(types.begin(), types.end(), kTgtEmpty), 1);
        EXPECT_LE(std::count(types.begin(), types.end(), kTgtMoveToVictim), 1);
        // The holds and detours end; the path runs again and is all that is left.
        unit.calls.clear();
        for (int ends = 0; ends < 4 && Types(unit.mOrders) != std::vector<int32_t>{kTgtPath}; ++ends) {
            if (unit.mOrders.GetCurrent())
                unit.OrderDone(1.0);
            else
                unit.Run(1.0);
        }
        EXPECT_EQ(Types(unit.mOrders), std::vector<int32_t>{kTgtPath});
        ASSERT_FALSE(unit.calls.empty());
        EXPECT_EQ(unit.calls.back(), "OnPath 0 (1,1) 0");
    }
}

// An order with an infinite or NaN number in its payload never reaches a
// handler, whoever posted it: the unit drops it and goes on.
TEST(UnitRun, OrdersWithNonFiniteNumbersAreDroppedBeforeTheirHandler) {
    const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
    const float nanf = std::numeric_limits<float>::quiet_NaN();
    auto path = std::make_unique<CPolygon>();
    path->AddPoint({1, 2});
    path->AddPoint({nan, 4});
    OrientedRect outline;
    outline.Set({10, 20}, 0.5f, 6.0, 3.0);
    outline.length = inf;
    std::vector<std::unique_ptr<CTarget>> orders;
    orders.push_back(std::make_unique<CTargetPath>(Point2d{inf, 500}, 0.0));
    orders.push_back(std::make_unique<CTargetPath>(Point2d{1, 2}, nan));
    orders.push_back(std::make_unique<CTargetWave>(Point2d{nan, 1}, true, 0.0));
    orders.push_back(std::make_unique<CTargetWedge>(Point2d{1, -inf}, true, 0.0));
    orders.push_back(std::make_unique<CTargetDeploy>(Point2d{1, 2}, nanf, 0.0));
    orders.push_back(std::make_unique<CTargetEscape>(Point2d{nan, 0}));
    orders.push_back(std::make_unique<CTargetDefPath>(std::move(path), 1.0));
    orders.push_back(std::make_unique<CTargetRotate>(nanf));
    orders.push_back(std::make_unique<CTargetRotateToPnt>(Point2d{1, 2}, nanf));
    orders.push_back(std::make_unique<CTargetPathToLine>(Point2d{1, 2}, Point2d{inf, 0}, 0, 0));
    orders.push_back(std::make_unique<CTargetLoadInVeh>(300, true, u"", nan));
    orders.push_back(std::make_unique<CTargetUnloadPlane>(302, Point2d{nan, 0}));
    orders.push_back(std::make_unique<CTargetCover>(Point2d{inf, inf}));
    orders.push_back(std::make_unique<CTargetRepair>(303, Point2d{0, nan}));
    orders.push_back(std::make_unique<CTargetMoveToVictim>(outline, Point2d{28, 29}));
    orders.push_back(std::make_unique<CTargetApproachPnt>(Point2d{nan, nan}));
    orders.push_back(std::make_unique<CTargetAttackPnt>(Point2d{inf, 0}));
    for (auto& order : orders) {
        SCOPED_TRACE(WideToUtf8(TargetKindName(order->mType)));
        EXPECT_FALSE(order->IsFinite());
        CTestUnit unit;
        unit.AddOrder(std::move(order));
        unit.AddRotate(0.5f);
        EXPECT_TRUE(unit.Run(0.0));
        EXPECT_EQ(unit.calls, std::vector<std::string>{"OnRotate 0 0.5"});
        EXPECT_EQ(Types(unit.mOrders), std::vector<int32_t>{kTgtRotate});
    }
    for (const auto& order : EveryOrderKind())
        EXPECT_TRUE(order->IsFinite()) << WideToUtf8(TargetKindName(order->mType));
}

TEST(UnitRun, DeferParksTheOrdersAndDeletesThoseParkedBefore) {
    CTestUnit unit;
    unit.AddPath({1, 1}, 0, 0.0);
    unit.Defer(0.0);
    EXPECT_TRUE(unit.mOrders.IsEmpty());
    EXPECT_EQ(Types(unit.mDeferredOrders), std::vector<int32_t>{kTgtPath});
    unit.AddRotate(1.0f);
    unit.Defer(0.0);
    EXPECT_EQ(Types(unit.mDeferredOrders), std::vector<int32_t>{kTgtRotate});
    EXPECT_EQ(unit.calls, (std::vector<std::string>{"Halt", "Halt"}));
}

TEST(UnitRun, ResumeBringsTheParkedOrdersBackAndRunsThem) {
    CTestUnit unit;
    EXPECT_FALSE(unit.Resume(0.0));  // nothing parked
    unit.Suspend(0.0, 3.0);
    EXPECT_TRUE(unit.Resume(0.0));  // suspended: accepted at once
    unit.mSuspendFlag.Clear();

    // Nothing parked, orders queued (the parked ones came back already): they
    // stay and run, no halt.
    unit.AddPath({3, 3}, 0, 0.0);
    EXPECT_TRUE(unit.Resume(0.0));
    EXPECT_EQ(unit.calls, std::vector<std::string>{"OnPath 0 (3,3) 0"});
    EXPECT_EQ(Types(unit.mOrders), std::vector<int32_t>{kTgtPath});
    unit.calls.clear();
    EXPECT_TRUE(unit.Resume(0.0));  // one current: carried on
    EXPECT_TRUE(unit.calls.empty());
    unit.ClearOrders();

    unit.AddPath({1, 1}, 0, 0.0);
    unit.Defer(0.0);
    unit.AddCover({9, 9});  // deleted by the Resume
    unit.calls.clear();
    EXPECT_TRUE(unit.Resume(0.0));
    EXPECT_EQ(unit.calls, (std::vector<std::string>{"Halt", "OnPath 0 (1,1) 0"}));
    EXPECT_EQ(Types(unit.mOrders), std::vector<int32_t>{kTgtPath});
    EXPECT_TRUE(unit.mDeferredOrders.IsEmpty());
}

TEST(UnitOrders, MoveToVictimGoesInFrontOnlyOnce) {
    CTestUnit unit;
    unit.AddPath({1, 1}, 0, 0.0);
    OrientedRect outline;
    outline.Set({5, 5}, 0.0f, 4.0, 2.0);
    CTargetMoveToVictim* first = unit.AddMoveToVictim(outline, {6, 6});
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(unit.AddMoveToVictim(outline, {7, 7}), nullptr);
    EXPECT_EQ(Types(unit.mOrders), (std::vector<int32_t>{kTgtMoveToVictim, kTgtPath}));
    EXPECT_EQ(unit.mOrders.Front(), first);
}

TEST(UnitOrders, PostingOperationsAppendTheirOrders) {
    CTestUnit unit;
    unit.AddApproachPnt({1, 1});
    unit.AddPathToLine({1, 1}, {2, 2}, 3, 4);
    unit.AddDefPath(std::make_unique<CPolygon>(), 1.0);
    unit.AddWave({1, 1}, true, 1.0);
    unit.AddWedge({1, 1}, true, 1.0);
    unit.AddRotateToPnt({1, 1}, 0.5f);
    unit.AddLoad(300, true, u"x", 1.0);
    unit.AddUnload(300, false);
    unit.AddUnloadPlane(301, {1, 1});
    unit.AddDyking();
    unit.AddRepair(302, {1, 1});
    unit.AddMiningField(0, 1);
    unit.AddMiningFieldClean(0, 1);
    EXPECT_EQ(Types(unit.mOrders),
              (std::vector<int32_t>{kTgtApproachPnt, kTgtPathToLine, kTgtDefPath, kTgtWave, kTgtWedge, kTgtRotateToPnt,
                                    kTgtLoadInVeh, kTgtUnloadInVeh, kTgtUnloadPlane, kTgtDyking, kTgtRepair,
                                    kTgtMiningField, kTgtMiningFieldClean}));
    unit.AddOrderFront(std::make_unique<CTargetEmpty>());
    ASSERT_TRUE(unit.mOrders.First());
    unit.InsertOrderAfterCurrent(std::make_unique<CTargetCover>());
    EXPECT_EQ(Types(unit.mOrders)[0], kTgtEmpty);
    EXPECT_EQ(Types(unit.mOrders)[1], kTgtCover);
}

TEST(UnitOrders, IsLastMoveOrderLooksBehindTheFront) {
    struct Case {
        std::vector<int32_t> queue;
        bool last;
    };
    const Case cases[] = {
        {{}, true},
        {{kTgtPath}, true},
        {{kTgtPath, kTgtPath}, false},
        {{kTgtPath, kTgtRotate}, true},
        {{kTgtRotate, kTgtMoveToVictim}, false},
        {{kTgtMoveToVictim, kTgtDeploy, kTgtCover}, true},
    };
    for (const Case& c : cases) {
        CTestUnit unit;
        for (int32_t type : c.queue) unit.AddOrder(CreateTarget(type));
        EXPECT_EQ(unit.IsLastMoveOrder(), c.last) << testing::PrintToString(c.queue);
    }
}

TEST(UnitOrders, MoveToAndTurnPostsAPathThenATurnAndRuns) {
    CTestUnit unit;
    unit.MoveToAndTurn(0.0, {4, 5}, 1.5f);
    EXPECT_EQ(unit.calls, (std::vector<std::string>{"SetPursuit -1 20", "OnPath 0 (4,5) 0"}));
    EXPECT_EQ(Types(unit.mOrders), (std::vector<int32_t>{kTgtPath, kTgtRotate}));
}

TEST(UnitOrders, StopAttackEndsTheAttackAndThePursuit) {
    CTestUnit unit;
    unit.StopAttack();
    EXPECT_EQ(unit.calls, (std::vector<std::string>{"AttackUnit -1 0", "SetPursuit -1 20"}));
    unit.calls.clear();
    unit.OrderAttackUnit(&unit, true);  // the base ignores the flag
    unit.OrderAttackPoint({1, 2});
    EXPECT_EQ(unit.calls, (std::vector<std::string>{"AttackUnit -1 0", "AttackPoint (1,2) 0"}));
}

}  // namespace
