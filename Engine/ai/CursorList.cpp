#include "Engine/ai/CursorList.h"

#include <iterator>

CCursorList::~CCursorList() { DeleteAll(); }

void CCursorList::PurgeDead() {
    mIter = mItems.begin();
    while (mIter != mItems.end()) {
        CAIObject* object = *mIter;
        if (!object->mDead) {
            ++mIter;
            continue;
        }
        EraseAt();
        delete object;
    }
}

void CCursorList::EraseAt() {
    if (mIter == mItems.end()) return;
    const List::iterator next = std::next(mIter);
    const bool roundRobinHere = mRoundRobin == mIter;
    mItems.erase(mIter);
    mIter = next;
    if (roundRobinHere) mRoundRobin = next != mItems.end() ? next : mItems.begin();
}

void CCursorList::DeleteAll() {
    // Taken out first: a destructor that looks at the list finds it empty.
    List items;
    items.swap(mItems);
    mIter = mRoundRobin = mItems.end();
    for (CAIObject* object : items) delete object;
}
