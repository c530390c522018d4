#pragma once
// The AI world's owning lists of soldiers (by side), vehicles and corpses:
// objects with a dead flag, kept in order, with a round-robin cursor that
// the AI world's step walks to give every element its turn (Think).
// Erasing keeps the round-robin cursor on a live element: it moves on to
// the next element, or to the first when there is none after. The list is
// an array: walking it is a straight read, which the step does every time.

#include <cstddef>
#include <vector>

#include "Engine/units/AIObject.h"

class CCursorList {
public:
    using List = std::vector<CAIObject*>;

    CCursorList() = default;
    // Deletes what it still holds.
    ~CCursorList();
    CCursorList(const CCursorList&) = delete;
    CCursorList& operator=(const CCursorList&) = delete;

    void PushBack(CAIObject* object) { mItems.push_back(object); }
    void PushFront(CAIObject* object);
    size_t Size() const { return mItems.size(); }
    bool Empty() const { return mItems.empty(); }
    List::const_iterator begin() const { return mItems.begin(); }
    List::const_iterator end() const { return mItems.end(); }

    // Erases every element whose dead flag is set and deletes it (through
    // its virtual destructor), in one walk; the others keep their order.
    void PurgeDead();
    // The same without deleting: the dead are appended to out, in order.
    void TakeDead(std::vector<CAIObject*>& out);
    // Erases (does not delete) the element at index.
    void EraseAt(size_t index);
    // Deletes every element; no round-robin cursor.
    void DeleteAll();

    // The round-robin cursor goes to the first element (none when empty).
    void ResetRoundRobin() { mRoundRobin = mItems.empty() ? kNone : 0; }
    // The element under the round-robin cursor, or null.
    CAIObject* RoundRobin() const { return mRoundRobin < mItems.size() ? mItems[mRoundRobin] : nullptr; }
    // Hands count elements to visit, from the round-robin cursor on and
    // round from the end to the start, and leaves the cursor on the next
    // one; no element twice in one call. Visit may append, not erase.
    template <class Visit>
    void VisitRoundRobin(size_t count, Visit&& visit) {
        const size_t n = mItems.size();
        if (count > n) count = n;
        for (size_t i = 0; i < count; ++i) {
            if (mRoundRobin >= mItems.size()) mRoundRobin = 0;
            CAIObject* object = mItems[mRoundRobin++];
            visit(object);
        }
        if (mRoundRobin >= mItems.size()) mRoundRobin = mItems.empty() ? kNone : 0;
    }

private:
    static constexpr size_t kNone = size_t(-1);

    List mItems;
    size_t mRoundRobin = kNone;
};
