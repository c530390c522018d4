#pragma once
// A unit's list of orders, front first, and which of them is being carried
// out. The queue owns its orders: whatever leaves it is deleted, except what
// MoveFrom hands to another queue.
//
// Saved record: version int8 (0), count int32, then per order its type id
// (int32) and the order's own record. The current order is not saved: a
// loaded queue has none until its unit runs it.

#include <cstdint>
#include <iterator>
#include <list>
#include <memory>

#include "Engine/core/SaveBuffer.h"
#include "Engine/units/Target.h"

class CTargetQueue : public CSaveable {
public:
    using List = std::list<std::unique_ptr<CTarget>>;

    CTargetQueue() = default;
    ~CTargetQueue() override;
    CTargetQueue(const CTargetQueue&) = delete;
    CTargetQueue& operator=(const CTargetQueue&) = delete;

    int Save(CSaveBuffer* buffer) override;
    // Appends to what the list holds. Refuses a newer version, a count the
    // bytes left cannot hold (before reading any order), a type without a
    // class, an order whose own record names another type, and a short or
    // failing order record; the orders read before a failure stay.
    int Load(CSaveBuffer* buffer) override;

    // Deletes every order; no current order.
    void Clear();
    // Makes the front order current; false (and none current) when empty.
    bool First();
    // Deletes the front order, clears the current one; true when more than
    // one order was queued.
    bool PopFront();
    // Drops the front order and makes the next current; true when one is.
    bool Next();
    // Deletes the current order wherever it stands (none current: nothing);
    // true when there was one.
    bool PopCurrent();
    // After the current order, after the front one when none is current, or
    // at the end of an empty list.
    void InsertAfterCurrent(std::unique_ptr<CTarget> order);
    // Clear, then takes every order of other, front first; other is left
    // empty with no current order.
    void MoveFrom(CTargetQueue& other);
    void PushBack(std::unique_ptr<CTarget> order);
    void PushFront(std::unique_ptr<CTarget> order);
    // An empty order at the front, current in place of the current one,
    // which waits behind it no longer current. With none current nothing is
    // queued (false): no end of a task finishes an order then. With a hold
    // current already (at the front or not), that one stays and nothing is
    // queued.
    bool HoldCurrent();
    // Forgets which order is current (it stays in the list).
    void ClearCurrent();

    // The order being carried out; null when idle.
    CTarget* GetCurrent() const { return mCurrent; }
    CTarget* Front() const { return mList.empty() ? nullptr : mList.front().get(); }
    bool IsEmpty() const { return mList.empty(); }
    int32_t Size() const { return int32_t(mList.size()); }
    const List& Orders() const { return mList; }

private:
    List mList;
    CTarget* mCurrent = nullptr;
    List::iterator mCurrentNode = mList.end();
};
