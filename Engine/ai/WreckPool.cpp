/*
 * Hands out wreck slots in a ring: Reserve must build the block first, then Next walks a cursor
 * round it.
 */
#include "Engine/ai/WreckPool.h"

#include <memory>

void CWreckPool::Reserve(int32_t n) {
    mWrecks.reset();
    mCapacity = n > 0 ? n : 0;
    mCount = 0;
    mNext = 0;
    if (mCapacity > 0) mWrecks = std::make_unique<CWreck[]>(size_t(mCapacity));
}

CWreck* CWreckPool::Next() {
    if (mCapacity == 0) return nullptr;
    if (mNext >= mCapacity) mNext = 0;
    CWreck* slot = &mWrecks[size_t(mNext)];
    std::destroy_at(slot);
    std::construct_at(slot);
    mLast = mNext;
    ++mNext;
    // After the first lap the count stays at the capacity, since the cursor cannot pass it.
    if (mNext > mCount) mCount = mNext;
    return slot;
}

void CWreckPool::Reset() {
    mWrecks.reset();
    mCapacity = mCount = mNext = 0;
    mLast = -1;
}
