/*
 * Keeps a vehicle's wait, its per-order counts and its progress clock, and writes the wait and
 * clock to a save. The counts are tied to an order by its pointer, so asking about another order
 * starts them at zero. After a load no pointer can match, so the clock takes up the next order it
 * is shown.
 */
#include "Engine/units/traffic/Motion.h"

#include "Engine/core/Logger.h"
#include "Engine/core/SaveBuffer.h"

namespace traffic {

int32_t Motion::CountShortEnd(const CTarget* order) {
    mShortEnds.For(order);
    return ++mShortEnds.count;
}

// Asking also ties the count to this order, which CountLockYield relies on, as it adds one without
// naming an order.
bool Motion::LockYieldsLeft(const CTarget* order, int32_t limit) { return mLockYields.For(order) < limit; }

// Yield doubles its back-off by this: 4 beyond clear at a count of 1, 8 at 2, 32 from 4 on.
int32_t Motion::CountYieldTo(const CTarget* order, int32_t other) {
    if (mYieldedTo != other) mYields = {};
    mYieldedTo = other;
    mYields.For(order);
    return ++mYields.count;
}

void Motion::WatchProgress(double t, const CTarget* order, const Point2d& at) {
    if (!mOrderKnown) {
        // After a load the order is a new object: the one carried out now
        // is the one the saved clock watched.
        mOrderKnown = true;
        mOrder = order;
        if (!order) mClockRuns = false;
        return;
    }
    // Measured from the mark, not the last step: creeping adds up, while shuttling within 2.0 of
    // it leaves the clock's time alone.
    if (!order || order != mOrder || !mClockRuns || Distance(at, mMark) >= kProgressReach) {
        mOrder = order;
        mClockRuns = order != nullptr;
        mProgressAt = t;
        mMark = at;
    }
}

bool Motion::Save(CSaveBuffer* b) const {
    return b->Write1(uint8_t(mWait.kind)) && b->Write1(uint8_t(mClockRuns ? 1 : 0)) && b->Write4(mWait.id) &&
           b->Write4(mWait.side) && b->Write8(mProgressAt) && b->WritePoint2d(mMark);
}

bool Motion::Load(CSaveBuffer* b) {
    // Read into locals first, so a short or refused record leaves the present state untouched.
    uint8_t kind = 0, runs = 0;
    Wait wait;
    double progressAt = 0.0;
    Point2d mark;
    if (!b->Read1(kind) || !b->Read1(runs) || !b->Read4(wait.id) || !b->Read4(wait.side) || !b->Read8(progressAt) ||
        !b->ReadPoint2d(mark))
        return false;
    if (kind >= Wait::kKinds || runs > 1) {
        LOG_ERROR(kLogAI, String(Format(u"Vehicle record with a wait of unknown kind %d (clock %d) refused\n",
                                        int(kind), int(runs))));
        return false;
    }
    wait.kind = Wait::Kind(kind);
    // Must come before the loaded values are set, as it clears the wait and the clock.
    Reset();
    mWait = wait;
    mClockRuns = runs != 0;
    mOrderKnown = !mClockRuns;
    mProgressAt = progressAt;
    mMark = mark;
    return true;
}

void Motion::Reset() {
    mWait = Wait::None();
    mMakesWayFor = -1;
    ForgetShortEnds();
    mNoWayBacks = {};
    mLockYields = {};
    mLockActedAt = -1e9;
    mGiveUpReason.clear();
    mClockRuns = false;
    mOrderKnown = true;
    mOrder = nullptr;
    mProgressAt = 0.0;
    mMark = {};
}

}  // namespace traffic
