#pragma once
// A unit's queue of tasks, ordered by start time, run by world time: each
// step the owner advances it to the time and applies the task it answers.
// Tasks that ended are finished (begun first when they never ran) and
// deleted; a queue that runs out tells its owner the order is done, unless
// it is silent (a vehicle's sway and incoming-shell queues).
//
// The queue owns its tasks; nothing of it is saved.

#include <memory>
#include <vector>

#include "Engine/units/Task.h"

class CUnit;

class CTaskQueue {
public:
    CTaskQueue() = default;
    ~CTaskQueue();
    CTaskQueue(const CTaskQueue&) = delete;
    CTaskQueue& operator=(const CTaskQueue&) = delete;

    // Before the first task starting at or after it (ahead of equal starts).
    void Insert(std::unique_ptr<CTask> task);
    // Truncate at the task's start, then at the end: a new plan replaces
    // what the queue held from that time on.
    void Append(std::unique_ptr<CTask> task);
    // At the end, keeping what is queued.
    void PushBack(std::unique_ptr<CTask> task);
    // From the last task back: its end is cut to t, and a task left without
    // length is deleted, until one keeps a length. No task is current after.
    void Truncate(double t);
    void Clear();
    // Hands every task to out and leaves the queue empty: for an owner that
    // may be inside one of them.
    void TakeAll(std::vector<std::unique_ptr<CTask>>& out);
    // A first task of the type stays and the rest go; otherwise all go.
    void ClearAfterLeading(int32_t type);

    // The task that runs at t, or null (queue empty, or a gap before the
    // next task). Tasks that ended before t are finished at their own end
    // times, in order; when none is left the owner's OrderDone gets the end
    // time of the last one finished (unless the queue is silent).
    CTask* Advance(double t);

    // Where the plan ends (or which way it faces at its end): the last task
    // that answers, from the back. False when none does.
    bool GetTargetPoint(Point2d* out) const;
    bool GetDirection(float* out) const;
    // The end speed of the last vehicle move (types 12, 13); 0 without one.
    double GetFinalSpeed() const;
    // The end time of the last task; -1 for an empty queue.
    double GetEndTime() const;
    bool IsEmpty() const { return !mFront; }
    size_t Size() const { return mTasks.size(); }
    // Task i from the front (tests and debug texts).
    const CTask* At(size_t i) const { return mTasks[i].get(); }
    // Asks the cache for the front task ahead of the step that runs it.
    void PrefetchFront() const {
        if (mFront) __builtin_prefetch(mFront);
    }

    CTask* mCurrent = nullptr;  // the task Advance answered last
    CUnit* mOwner = nullptr;    // told when the queue runs out; not owned
    bool mSilent = false;

private:
    // After every change of the list.
    void SyncFront() {
        mFront = mTasks.empty() ? nullptr : mTasks.front().get();
        mFrontStart = mFront ? mFront->mStartTime : 0.0;
    }

    // A vector: queues hold a few tasks, and every unit has some queues that
    // stay empty (a deque allocates even then).
    std::vector<std::unique_ptr<CTask>> mTasks;
    // The front task and its start, kept beside the list: most steps only
    // ask whether the front runs yet, and the list's buffer and the task are
    // allocations of their own. A queued task's start never changes; its
    // end may (a task lengthens or cuts itself), so that one is not kept.
    CTask* mFront = nullptr;
    double mFrontStart = 0.0;
};
