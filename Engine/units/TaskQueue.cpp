/*
 * Keeps a unit's tasks in time order and turns world time into the one task that runs now.
 * Planning code adds or cuts tasks, and Advance consumes them from the front, finishing what has
 * ended. The cached front must match the list, so each change ends in SyncFront. mCurrent only
 * points into the list, so the calls that may delete or hand over tasks reset it first or straight
 * after.
 */
#include "Engine/units/TaskQueue.h"

#include "Engine/units/Unit.h"

CTaskQueue::~CTaskQueue() = default;

void CTaskQueue::Insert(std::unique_ptr<CTask> task) {
    auto at = mTasks.begin();
    while (at != mTasks.end() && (*at)->mStartTime < task->mStartTime) ++at;
    mTasks.insert(at, std::move(task));
    SyncFront();
}

void CTaskQueue::Append(std::unique_ptr<CTask> task) {
    Truncate(task->mStartTime);
    mTasks.push_back(std::move(task));
    SyncFront();
}

void CTaskQueue::PushBack(std::unique_ptr<CTask> task) {
    mTasks.push_back(std::move(task));
    SyncFront();
}

// With tasks 0-4 and 4-9 and t = 3, the second becomes 4-3 and is deleted, then the first becomes
// 0-3 and stops the loop.
void CTaskQueue::Truncate(double t) {
    while (!mTasks.empty()) {
        CTask& last = *mTasks.back();
        if (last.mEndTime > t) last.mEndTime = t;
        if (last.mStartTime < last.mEndTime) break;
        mTasks.pop_back();
    }
    mCurrent = nullptr;
    SyncFront();
}

void CTaskQueue::Clear() {
    mCurrent = nullptr;
    mTasks.clear();
    SyncFront();
}

void CTaskQueue::TakeAll(std::vector<std::unique_ptr<CTask>>& out) {
    mCurrent = nullptr;
    for (auto& task : mTasks) out.push_back(std::move(task));
    mTasks.clear();
    SyncFront();
}

void CTaskQueue::ClearAfterLeading(int32_t type) {
    mCurrent = nullptr;
    if (!mTasks.empty() && mTasks.front()->mType == type)
        mTasks.erase(mTasks.begin() + 1, mTasks.end());
    else
        mTasks.clear();
    SyncFront();
}

CTask* CTaskQueue::Advance(double t) {
    // Empty, or the front has not begun: nothing ended either (a queued
    // task ends no earlier than it starts).
    if (!mFront || mFrontStart > t) {
        mCurrent = nullptr;
        return nullptr;
    }
    double lastEnd = 0.0;
    // Strictly before t: a task ending exactly at t stays in front and gets its normal step.
    while (mFront && mFront->mEndTime < t) {
        // Out of the list before it runs: its last update may plan anew.
        std::unique_ptr<CTask> task = std::move(mTasks.front());
        mTasks.erase(mTasks.begin());
        SyncFront();
        mCurrent = task.get();
        if (task->mNotStarted) task->Begin();
        task->Update(task->mEndTime);
        // Read after the update, since a task may change its own end.
        lastEnd = task->mEndTime;
        mCurrent = nullptr;
    }
    if (!mFront) {
        // Reached only if no finished task queued a successor. What OrderDone plans waits for the
        // next Advance, as this call answers null.
        if (!mSilent && mOwner) mOwner->OrderDone(lastEnd);
        mCurrent = nullptr;
        return nullptr;
    }
    CTask* front = mFront;
    if (mFrontStart > t) {
        mCurrent = nullptr;
        return nullptr;
    }
    mCurrent = front;
    if (front->mNotStarted) {
        // Cleared before Begin, so that calling Advance again from inside it cannot begin the task
        // twice.
        front->mNotStarted = false;
        front->Begin();
    }
    return front;
}

bool CTaskQueue::GetTargetPoint(Point2d* out) const {
    for (auto it = mTasks.rbegin(); it != mTasks.rend(); ++it) {
        if ((*it)->GetTargetPoint(out)) return true;
    }
    return false;
}

bool CTaskQueue::GetDirection(float* out) const {
    for (auto it = mTasks.rbegin(); it != mTasks.rend(); ++it) {
        if ((*it)->GetDirection(out)) return true;
    }
    return false;
}

double CTaskQueue::GetFinalSpeed() const {
    for (auto it = mTasks.rbegin(); it != mTasks.rend(); ++it) {
        const int32_t type = (*it)->mType;
        // Other types are passed over: a rotation queued behind a move still gives the move's end
        // speed.
        if (type == kTaskVehicleMove || type == kTaskVehicleAccelMove) return (*it)->GetEndSpeed();
    }
    return 0.0;
}

double CTaskQueue::GetEndTime() const { return mTasks.empty() ? -1.0 : mTasks.back()->mEndTime; }
