#pragma once
// The AI world's owning lists of soldiers (by side), vehicles and corpses:
// a list of objects with a dead flag, an iteration cursor that the purge of
// the dead walks with, and a round-robin cursor that the AI world's step
// walks to give every element its turn (Think). Erasing keeps the
// round-robin cursor on a live element. A position of none is the end.

#include <cstddef>
#include <list>

#include "Engine/units/AIObject.h"

class CCursorList {
public:
    using List = std::list<CAIObject*>;

    CCursorList() = default;
    // Deletes what it still holds.
    ~CCursorList();
    CCursorList(const CCursorList&) = delete;
    CCursorList& operator=(const CCursorList&) = delete;

    void PushBack(CAIObject* object) { mItems.push_back(object); }
    void PushFront(CAIObject* object) { mItems.push_front(object); }
    size_t Size() const { return mItems.size(); }
    bool Empty() const { return mItems.empty(); }
    List::const_iterator begin() const { return mItems.begin(); }
    List::const_iterator end() const { return mItems.end(); }

    // Erases and deletes (through the virtual destructor) every element
    // whose dead flag is set, walking with the iteration cursor.
    void PurgeDead();
    // Erases the element under the iteration cursor, which moves to the
    // next one; a round-robin cursor on it moves there too, or to the first
    // element when that is the end.
    void EraseAt();
    // Deletes every element; both cursors become none.
    void DeleteAll();

    // The round-robin cursor goes to the first element (none when empty).
    void ResetRoundRobin() { mRoundRobin = mItems.begin(); }
    // The element under the round-robin cursor, or null.
    CAIObject* RoundRobin() const { return mRoundRobin == mItems.end() ? nullptr : *mRoundRobin; }
    // Hands count elements to visit, from the round-robin cursor on and
    // round from the end to the start, and leaves the cursor on the next
    // one; no element twice in one call. Visit may add elements, not erase.
    template <class Visit>
    void VisitRoundRobin(size_t count, Visit&& visit) {
        count = count < mItems.size() ? count : mItems.size();
        for (size_t i = 0; i < count; ++i) {
            if (mRoundRobin == mItems.end()) mRoundRobin = mItems.begin();
            CAIObject* object = *mRoundRobin;
            ++mRoundRobin;
            visit(object);
        }
        if (mRoundRobin == mItems.end()) mRoundRobin = mItems.begin();
    }

private:
    List mItems;
    List::iterator mIter = mItems.end();
    List::iterator mRoundRobin = mItems.end();
};
