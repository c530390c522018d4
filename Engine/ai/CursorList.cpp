#include "Engine/ai/CursorList.h"

CCursorList::~CCursorList() { DeleteAll(); }

void CCursorList::PushFront(CAIObject* object) {
    mItems.insert(mItems.begin(), object);
    if (mRoundRobin != kNone) ++mRoundRobin;
}

void CCursorList::PurgeDead() {
    std::vector<CAIObject*> dead;
    TakeDead(dead);
    // Deleted once the list is whole again.
    for (CAIObject* object : dead) delete object;
}

void CCursorList::TakeDead(std::vector<CAIObject*>& out) {
    // One walk moves the living down over the dead, which is where erasing
    // them one by one leaves them; the round-robin cursor follows its
    // element, else the next living one, else the first.
    const size_t n = mItems.size();
    const size_t before = out.size();
    size_t kept = 0;
    size_t roundRobin = kNone;
    for (size_t i = 0; i < n; ++i) {
        CAIObject* object = mItems[i];
        if (object->mDead) {
            out.push_back(object);
            continue;
        }
        if (roundRobin == kNone && mRoundRobin != kNone && i >= mRoundRobin) roundRobin = kept;
        mItems[kept++] = object;
    }
    if (out.size() == before) return;
    mItems.resize(kept);
    if (mRoundRobin != kNone) mRoundRobin = roundRobin != kNone ? roundRobin : (kept ? 0 : kNone);
}

void CCursorList::EraseAt(size_t index) {
    if (index >= mItems.size()) return;
    mItems.erase(mItems.begin() + std::ptrdiff_t(index));
    if (mRoundRobin == kNone || mRoundRobin < index) return;
    if (mRoundRobin > index) {
        --mRoundRobin;
    } else if (mRoundRobin >= mItems.size()) {
        // The erased element was the last: the cursor goes to the first.
        mRoundRobin = mItems.empty() ? kNone : 0;
    }
}

void CCursorList::DeleteAll() {
    // Taken out first: a destructor that looks at the list finds it empty.
    List items;
    items.swap(mItems);
    mRoundRobin = kNone;
    for (CAIObject* object : items) delete object;
}
