// Tasks and the task queue: ordering, truncation, the advance by world time
// with its finishing, gaps and the report to the owner, the plan's end
// answers, the zero-length mark and the vehicle task's stop.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "Engine/units/TaskQueue.h"
#include "tests/units/TestUnit.h"

namespace {

using Log = std::vector<std::string>;

// A task that writes what is done to it ("a Begin", "a Apply 2", "a gone").
class CLogTask : public CTask {
public:
    // The log is held by reference and written to even from the destructor, so it must outlive
    // every task that uses it.
    CLogTask(Log& log, std::string name, double start, double end, int32_t type = kTaskUntyped)
        : mLog(log), mName(std::move(name)) {
        mStartTime = start;
        mEndTime = end;
        mType = type;
    }
    // Logging the destruction makes visible when, and in what order, the queue lets go of its
    // tasks.
    ~CLogTask() override { mLog.push_back(mName + " gone"); }

    void Apply(double t) override { mLog.push_back(mName + " Apply " + CTestUnit::Num(t)); }
    void Animate(double t, double d2) override {
        mLog.push_back(mName + " Animate " + CTestUnit::Num(t) + " " + CTestUnit::Num(d2));
    }
    void Begin() override { mLog.push_back(mName + " Begin"); }
    bool GetDirection(float* out) override {
        // Without a direction the task answers false and leaves the output alone, which lets the
        // queue go on to another task.
        if (!hasDirection) return false;
        *out = direction;
        return true;
    }
    bool GetTargetPoint(Point2d* out) override {
        if (!hasTarget) return false;
        *out = target;
        return true;
    }
    double GetEndSpeed() const override { return endSpeed; }

    bool hasDirection = false;
    float direction = 0.0f;
    bool hasTarget = false;
    Point2d target;
    double endSpeed = 0.0;

private:
    Log& mLog;
    std::string mName;
};

// The owner the queue reports to.
class COwner : public CTestUnit {
public:
    void OrderDone(double t) override { done.push_back(t); }
    std::vector<double> done;
};

// Times are compared exactly, so the cases use values such as 0.5 and 2.5 that a double holds
// without rounding.
struct Span {
    double start, end;
    bool operator==(const Span&) const = default;
};

class TaskQueueTest : public testing::Test {
public:
    void SetUp() override { queue.mOwner = &owner; }

    // The queue owns the task. The returned pointer is only for setting up or inspecting it and
    // dangles once the queue drops the task.
    CLogTask* Add(const std::string& name, double start, double end, int32_t type = kTaskUntyped) {
        auto task = std::make_unique<CLogTask>(log, name, start, end, type);
        CLogTask* raw = task.get();
        queue.PushBack(std::move(task));
        return raw;
    }
    // Builds a task without queueing it, for the cases that pass it to Insert or Append
    // themselves.
    std::unique_ptr<CLogTask> Make(const std::string& name, double start, double end, int32_t type = kTaskUntyped) {
        return std::make_unique<CLogTask>(log, name, start, end, type);
    }
    std::vector<Span> Spans() const {
        std::vector<Span> out;
        for (size_t i = 0; i < queue.Size(); ++i) out.push_back({queue.At(i)->mStartTime, queue.At(i)->mEndTime});
        return out;
    }

    // The declaration order matters: members are destroyed in reverse, so the queue goes first and
    // its tasks can still write to the log as they die.
    Log log;
    COwner owner;
    CTaskQueue queue;
};

}  // namespace

// The queue's cases in one table: what the queue holds, one operation, and
// what it holds, answers and reports afterwards.
TEST_F(TaskQueueTest, Cases) {
    // setUp fills the queue and act runs the operation under test. left, done and log describe the
    // state after act, and log holds only what act itself caused.
    struct Case {
        const char* name;
        std::function<void(TaskQueueTest&)> setUp;
        std::function<void(TaskQueueTest&)> act;
        std::vector<Span> left;
        std::vector<double> done;
        Log log;
    };
    const Case cases[] = {
        {"all ended: finished at their own ends, OrderDone at the last end, not at t",
         [](TaskQueueTest& f) {
             // Advance(7.0) passes both ends. Each task is begun, applied and animated at its own
             // end time and destroyed before the next one begins. The owner hears once, with 2.5.
             f.Add("a", 0, 1);
             f.Add("b", 1, 2.5);
         },
         [](TaskQueueTest& f) { EXPECT_EQ(f.queue.Advance(7.0), nullptr); },
         {},
         {2.5},
         {"a Begin", "a Apply 1", "a Animate 1 0", "a gone", "b Begin", "b Apply 2.5", "b Animate 2.5 0", "b gone"}},
        {"a silent queue runs out without a report",
         [](TaskQueueTest& f) {
             f.queue.mSilent = true;
             f.Add("a", 0, 1);
         },
         [](TaskQueueTest& f) { EXPECT_EQ(f.queue.Advance(3.0), nullptr); },
         {},
         {},
         {"a Begin", "a Apply 1", "a Animate 1 0", "a gone"}},
        {"an empty queue answers null and reports nothing",
         [](TaskQueueTest&) {},
         [](TaskQueueTest& f) { EXPECT_EQ(f.queue.Advance(3.0), nullptr); },
         {},
         {},
         {}},
        {"a task ending exactly at t stays current; Begin runs once",
         [](TaskQueueTest& f) { f.Add("a", 0, 2); },
         [](TaskQueueTest& f) {
             // At 2.0 the task's end equals t, and a task is finished only once t is past its end.
             // The log also shows that Advance begins a current task but does not apply it.
             CTask* first = f.queue.Advance(1.0);
             EXPECT_EQ(f.queue.Advance(2.0), first);
             EXPECT_EQ(f.queue.mCurrent, first);
             EXPECT_FALSE(first->mNotStarted);
         },
         {{0, 2}},
         {},
         {"a Begin"}},
        {"a gap before the next task: nothing runs",
         [](TaskQueueTest& f) {
             // At 2.0 the first task is over and the second starts at 3. The first is finished and
             // the second stays queued without a Begin. OrderDone is not called, because the plan
             // has not run out.
             f.Add("a", 0, 1);
             f.Add("b", 3, 4);
         },
         [](TaskQueueTest& f) {
             EXPECT_EQ(f.queue.Advance(2.0), nullptr);
             EXPECT_EQ(f.queue.mCurrent, nullptr);
         },
         {{3, 4}},
         {},
         {"a Begin", "a Apply 1", "a Animate 1 0", "a gone"}},
        {"a task inserted ahead of a front that has not begun runs first",
         [](TaskQueueTest& f) { f.Add("b", 3, 4); },
         [](TaskQueueTest& f) {
             // At 1.0 the only task starts at 3, so nothing is current. The inserted task covers
             // 0.5 to 2, and a second Advance at the same time must pick it up, not keep the
             // earlier null answer.
             EXPECT_EQ(f.queue.Advance(1.0), nullptr);
             f.queue.Insert(f.Make("c", 0.5, 2));
             CTask* now = f.queue.Advance(1.0);
             ASSERT_NE(now, nullptr);
             EXPECT_EQ(now->mStartTime, 0.5);
         },
         {{0.5, 2}, {3, 4}},
         {},
         {"c Begin"}},
        {"a front that lengthens itself runs on past its old end",
         [](TaskQueueTest& f) { f.Add("a", 0, 1); },
         [](TaskQueueTest& f) {
             CTask* a = f.queue.Advance(0.5);
             ASSERT_NE(a, nullptr);
             // The end time is read again at each Advance. With the old end of 1 the task would be
             // finished at 2.0; with 5 it stays current and is not begun a second time.
             a->mEndTime = 5.0;
             EXPECT_EQ(f.queue.Advance(2.0), a);
         },
         {{0, 5}},
         {},
         {"a Begin"}},
        {"a queue handed out answers null and is empty",
         [](TaskQueueTest& f) { f.Add("a", 0, 1); },
         [](TaskQueueTest& f) {
             // The tasks now belong to this vector and die when the lambda returns, which is where
             // the expected "a gone" comes from. Emptying the queue this way, and advancing it
             // afterwards, reports nothing to the owner.
             std::vector<std::unique_ptr<CTask>> out;
             f.queue.TakeAll(out);
             EXPECT_EQ(out.size(), 1u);
             EXPECT_TRUE(f.queue.IsEmpty());
             EXPECT_EQ(f.queue.Advance(0.5), nullptr);
         },
         {},
         {},
         {"a gone"}},
        {"a task inserted with a queued task's start goes before it",
         [](TaskQueueTest& f) {
             // Both tasks start at 2, and the newcomer goes first. Insert leaves the neighbours'
             // times alone, so 2 to 2.5 and 2 to 3 overlap in the queue.
             f.Add("a", 0, 1);
             f.Add("b", 2, 3);
         },
         [](TaskQueueTest& f) { f.queue.Insert(f.Make("c", 2, 2.5)); },
         {{0, 1}, {2, 2.5}, {2, 3}},
         {},
         {}},
        {"Append at 5.0 onto 0-4, 4-6, 6-8 leaves 0-4, 4-5 and the new task",
         [](TaskQueueTest& f) {
             // The new task starts at 5. The task from 6 to 8 is dropped whole, the one from 4 to
             // 6 is cut to end at 5, and the one from 0 to 4 is untouched.
             f.Add("a", 0, 4);
             f.Add("b", 4, 6);
             f.Add("c", 6, 8);
         },
         [](TaskQueueTest& f) { f.queue.Append(f.Make("d", 5, 9)); },
         {{0, 4}, {4, 5}, {5, 9}},
         {},
         {"c gone"}},
        {"Truncate before every task empties the queue",
         [](TaskQueueTest& f) {
             // Both tasks start after 0.5 and are removed. The log shows that Truncate works from
             // the back, so the later task dies first.
             f.Add("a", 1, 2);
             f.Add("b", 3, 4);
         },
         [](TaskQueueTest& f) { f.queue.Truncate(0.5); },
         {},
         {},
         {"b gone", "a gone"}},
        {"ClearAfterLeading keeps a leading task of the type",
         [](TaskQueueTest& f) {
             // Only the first task is kept. The second has the same type but is removed all the
             // same.
             f.Add("a", 0, 1, kTaskChangeState);
             f.Add("b", 1, 2, kTaskChangeState);
         },
         [](TaskQueueTest& f) { f.queue.ClearAfterLeading(kTaskChangeState); },
         {{0, 1}},
         {},
         {"b gone"}},
        {"ClearAfterLeading with a leading task of another type empties the queue",
         [](TaskQueueTest& f) {
             // The leading task has another type, so nothing is kept. Here the front task dies
             // first, the reverse of Truncate's order.
             f.Add("a", 0, 1, kTaskLineMove);
             f.Add("b", 1, 2, kTaskChangeState);
         },
         [](TaskQueueTest& f) { f.queue.ClearAfterLeading(kTaskChangeState); },
         {},
         {},
         {"a gone", "b gone"}},
        {"ClearAfterLeading on an empty queue does nothing",
         [](TaskQueueTest&) {},
         [](TaskQueueTest& f) { f.queue.ClearAfterLeading(kTaskChangeState); },
         {},
         {},
         {}},
        {"the end time of an empty queue is -1",
         [](TaskQueueTest&) {},
         [](TaskQueueTest& f) { EXPECT_EQ(f.queue.GetEndTime(), -1.0); },
         {},
         {},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // One fixture serves every case, so what the last case left must go first, including its
        // silent flag. Clearing the queue here also writes "gone" lines, which the later
        // log.clear() discards.
        queue.Clear();
        queue.mSilent = false;
        owner.done.clear();
        c.setUp(*this);
        // Must come after setUp and before act, so that the log holds only what act caused.
        log.clear();
        c.act(*this);
        EXPECT_EQ(Spans(), c.left);
        EXPECT_EQ(owner.done, c.done);
        EXPECT_EQ(log, c.log);
    }
}

// An empty queue answers false for the target and the direction, and 0 for the speed. After that,
// later tasks without an answer are passed over until an earlier one gives it.
TEST_F(TaskQueueTest, TheLastTaskThatAnswersGivesWhereThePlanEnds) {
    Point2d where;
    float heading = 0.0f;
    EXPECT_FALSE(queue.GetTargetPoint(&where));
    EXPECT_FALSE(queue.GetDirection(&heading));
    EXPECT_EQ(queue.GetFinalSpeed(), 0.0);
    CLogTask* move = Add("move", 0, 1, kTaskVehicleMove);
    move->hasTarget = true;
    move->target = {5, 6};
    move->hasDirection = true;
    move->direction = 0.5f;
    move->endSpeed = 4.0;
    // This task has no target or direction, so those still come from the move before it. Its end
    // speed of 7 does win over the move's 4, because it is the later of the two moves.
    CLogTask* speedUp = Add("accel", 1, 2, kTaskVehicleAccelMove);
    speedUp->endSpeed = 7.0;
    Add("sway", 2, 3, kTaskVehicleSway)->endSpeed = 99.0;  // not a move: not asked
    EXPECT_TRUE(queue.GetTargetPoint(&where));
    EXPECT_EQ(where, (Point2d{5, 6}));
    EXPECT_TRUE(queue.GetDirection(&heading));
    EXPECT_EQ(heading, 0.5f);
    EXPECT_EQ(queue.GetFinalSpeed(), 7.0);
    EXPECT_EQ(queue.GetEndTime(), 3.0);
}

TEST_F(TaskQueueTest, ADurationOfNoneBecomesAHundredthAndRaisesTheMark) {
    struct Timed : CLogTask {
        // GuardDuration has to run after the base constructor, which clears the mark; in the body
        // it does. The other way round, the mark it raises would be wiped at once.
        Timed(Log& log, double duration) : CLogTask(log, "t", 0, 0) { mEndTime = GuardDuration(duration); }
    };
    // Set beforehand so that the 0 checked after the first construction proves that the
    // constructor cleared it.
    gZeroLengthTask = 1;
    Timed longer(log, 2.0);
    EXPECT_EQ(gZeroLengthTask, 0);  // every task constructor clears it
    EXPECT_EQ(longer.mEndTime, 2.0);
    Timed none(log, 0.5e-7);
    EXPECT_EQ(gZeroLengthTask, 1);
    EXPECT_EQ(none.mEndTime, kZeroLengthStandIn);
}

// A vehicle task stops the vehicle once it stands or has no order left.
TEST(VehicleTask, StopsAStandingOrIdleVehicle) {
    // The smallest concrete vehicle task: it counts how often Apply runs and gives no plan end of
    // its own.
    struct Step : CVehicleTask {
        using CVehicleTask::CVehicleTask;
        void Apply(double) override { ++applied; }
        void Animate(double, double) override {}
        bool GetDirection(float*) override { return false; }
        bool GetTargetPoint(Point2d*) override { return false; }
        int applied = 0;
    };
    struct Case {
        const char* name;
        double speed;
        bool busy;
        bool stops;
    };
    // Either condition is enough to stop the vehicle. A speed of 0.5e-7 counts as standing, so the
    // comparison is not with an exact zero.
    const Case cases[] = {{"moving with orders", 3.0, true, false},
                          {"standing with orders", 0.5e-7, true, true},
                          {"moving without orders", 3.0, false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CTestSimpleUnit vehicle;
        vehicle.speed = c.speed;
        // Adding a path gives the vehicle an order; without it the vehicle counts as idle at any
        // speed.
        if (c.busy) vehicle.AddPath({1, 1}, 0, 2.0);
        Step step(&vehicle);
        EXPECT_EQ(step.mType, kTaskUntyped);
        step.Update(1.0);
        // Update applies the task once in every case, including those where it stops the vehicle.
        EXPECT_EQ(step.applied, 1);
        EXPECT_EQ(vehicle.stopped, c.stops);
    }
}
