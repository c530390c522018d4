#pragma once
// A vehicle's traffic state: what it waits for, the counts its order
// handlers keep of drives that ended short or backed out, why a planner last
// gave its order up, and when it last made progress. Owned by CVehicle; the
// traffic code reads and sets it through the members below.

#include <cstdint>

#include "Engine/core/String.h"
#include "Engine/math/Ground2d.h"

class CSaveBuffer;
class CTarget;

namespace traffic {

// What a vehicle that stands while busy waits for. Only meaningful while
// its suspension lasts: the suspension's end ends the wait.
struct Wait {
    enum class Kind : uint8_t {
        kNone = 0,
        kVehicle = 1,  // another vehicle: its id
        kNarrow = 2,   // its turn at a narrow: the narrow's index and side
        kGoal = 3,     // its goal to clear of the vehicle on it: that one's id
        kPause = 4,    // a timed pause of its own (a brake, a second to look again)
    };
    static constexpr uint8_t kKinds = 5;

    Kind kind = Kind::kNone;
    int32_t id = -1;
    int32_t side = 0;

    static Wait None() { return {}; }
    static Wait Pause() { return {Kind::kPause, -1, 0}; }
    static Wait ForVehicle(int32_t vehicle) { return {Kind::kVehicle, vehicle, 0}; }
    static Wait ForNarrow(int32_t narrow, int32_t from) { return {Kind::kNarrow, narrow, from}; }
    static Wait ForGoal(int32_t cover) { return {Kind::kGoal, cover, 0}; }
    bool operator==(const Wait&) const = default;
};

class Motion {
public:
    // Bytes of the saved state (Save, Load).
    static constexpr uint32_t kSavedBytes = 1 + 1 + 4 + 4 + 8 + 16;
    // Moving this far from where it last made progress is progress.
    static constexpr double kProgressReach = 2.0;

    const Wait& Waiting() const { return mWait; }
    void SetWait(const Wait& wait) { mWait = wait; }
    // The vehicle waited for, -1 when the wait is for anything else.
    int32_t WaitsForVehicle() const { return mWait.kind == Wait::Kind::kVehicle ? mWait.id : -1; }

    // A drive of order that ended short of its goal: how many times in a
    // row, this one counted.
    int32_t CountShortEnd(const CTarget* order);
    // The count ends (the order is done, replanned, or given up).
    void ForgetShortEnds() { mShortEnds = {}; }
    // The order is no longer the one counted; its count stays for the next.
    void DropShortOrder() { mShortEnds.order = nullptr; }

    // How many times the vehicle has backed out of a place with no way on
    // for order (a new order starts the count again).
    int32_t NoWayBacks(const CTarget* order) { return mNoWayBacks.For(order); }
    void CountNoWayBack() { ++mNoWayBacks.count; }

    // The same for making way in a lock of waits (WaitGraph.h), and when a
    // lock it was in was last acted on.
    bool LockYieldsLeft(const CTarget* order, int32_t limit);
    void CountLockYield() { ++mLockYields.count; }
    // Backing off to make way for other: how many times in a row for
    // order, this one counted (another vehicle or order starts again).
    int32_t CountYieldTo(const CTarget* order, int32_t other);
    double LockActedAt() const { return mLockActedAt; }
    void SetLockActedAt(double t) { mLockActedAt = t; }

    // The vehicle it backed off to make way for, while the hold after that
    // back-off lasts (-1: none); that one goes round it. Not saved.
    int32_t MakesWayFor() const { return mMakesWayFor; }
    void SetMakesWayFor(int32_t vehicle) { mMakesWayFor = vehicle; }

    const WString& GiveUpReason() const { return mGiveUpReason; }
    void SetGiveUpReason(const WString& reason) { mGiveUpReason = reason; }
    void ClearGiveUpReason() { mGiveUpReason.clear(); }

    // The progress clock, once a step: order is the order the vehicle
    // carries out (null: not busy), at where it stands. Progress is a new
    // order, none, or a move of kProgressReach from the last mark.
    void WatchProgress(double t, const CTarget* order, const Point2d& at);
    // When the vehicle last made progress; t while it is not busy or before
    // its first step.
    double LastProgress(double t) const { return mClockRuns ? mProgressAt : t; }
    bool ClockRuns() const { return mClockRuns; }
    const Point2d& ProgressMark() const { return mMark; }

    // The wait and the clock (the counts and the reason are not saved: they
    // start again). Load refuses a wait of an unknown kind, logged.
    bool Save(CSaveBuffer* b) const;
    bool Load(CSaveBuffer* b);
    // A record from before the state was saved: no wait, the clock starts
    // at the next step.
    void Reset();

private:
    Wait mWait;
    int32_t mMakesWayFor = -1;
    // A count kept for one order: another order starts it again.
    struct OrderCount {
        const CTarget* order = nullptr;
        int32_t count = 0;
        int32_t For(const CTarget* of) {
            if (order != of) count = 0;
            order = of;
            return count;
        }
    };
    OrderCount mShortEnds, mNoWayBacks, mLockYields, mYields;
    int32_t mYieldedTo = -1;
    double mLockActedAt = -1e9;
    WString mGiveUpReason;
    // The clock: running while busy; mOrder the order it watches (unknown
    // after a load: the first step takes the current one as it).
    bool mClockRuns = false;
    bool mOrderKnown = true;
    const CTarget* mOrder = nullptr;
    double mProgressAt = 0.0;
    Point2d mMark;
};

}  // namespace traffic
