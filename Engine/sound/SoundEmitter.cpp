/*
 * Keeps emitters in one array whose slots sit on either of two doubly linked lists, free or used,
 * joined by 16-bit indices with 0 as the end mark. Take moves the free head to the front of the
 * used list; Release checks its handle through Get, then moves the slot back.
 */
#include "Engine/sound/SoundEmitter.h"

#include <new>

void CTimedItem::ComputeBounds() {
    const Vector3 half(0.5f, 0.5f, 0.5f);
    mBounds = Box3(mPosition - half, mPosition + half);
}

void CSoundEmitter::ComputeBounds() {
    const Vector3 r(mMaxDistance, mMaxDistance, mMaxDistance);
    mBounds = Box3(mPosition - r, mPosition + r);
}

// At exactly start + length the sound still counts as unfinished.
void CSoundEmitter::UpdateFinished(double time) { mFinished = time > mStartTime + mLength ? 1 : 0; }

CSoundEmitterPool::CSoundEmitterPool(uint16_t count) {
    mSlots.reset(new (std::nothrow) Slot[count]);
    if (!mSlots || count < 2) {
        // The pool stays empty: mCount and mFreeHead remain 0, so Take returns 0 and Get returns
        // null.
        mSlots.reset();
        return;
    }
    mCount = count;
    mFreeHead = 1;
    for (uint16_t i = 1; i < count; ++i) {
        mSlots[i].next = i + 1 < count ? uint16_t(i + 1) : uint16_t(0);
        mSlots[i].previous = uint16_t(i - 1);
        mSlots[i].free = 1;
    }
}

CSoundEmitterPool::~CSoundEmitterPool() = default;

uint32_t CSoundEmitterPool::Take() {
    const uint16_t a = mFreeHead;
    if (a == 0) return 0;
    Slot& slot = mSlots[a];
    mFreeHead = slot.next;
    if (mFreeHead) mSlots[mFreeHead].previous = 0;
    slot.next = mUsedHead;
    slot.previous = 0;
    slot.emitter.emplace();
    ++mUsed;
    if (mUsedHead) mSlots[mUsedHead].previous = a;
    mUsedHead = a;
    // The first Take gives serial 1 in slot 1, handle 0x00010001.
    if (++mSerial == 0) mSerial = 1;
    slot.serial = mSerial;
    slot.free = 0;
    return HandleOf(a);
}

CSoundEmitter* CSoundEmitterPool::Get(uint32_t handle) const {
    const uint32_t s = handle & 0xFFFF;
    const uint32_t serial = handle >> 16;
    if (s == 0 || s >= mCount) return nullptr;
    Slot& slot = mSlots[s];
    if (slot.free || slot.serial != serial || !slot.emitter) return nullptr;
    return &*slot.emitter;
}

bool CSoundEmitterPool::Release(uint32_t handle) {
    if (!Get(handle)) return false;
    const uint16_t a = uint16_t(handle & 0xFFFF);
    Slot& slot = mSlots[a];
    // A used slot without a previous one is the list's head.
    if (slot.previous)
        mSlots[slot.previous].next = slot.next;
    else
        mUsedHead = slot.next;
    if (slot.next) mSlots[slot.next].previous = slot.previous;
    slot.emitter.reset();  // leaves its tree
    slot.free = 1;
    slot.previous = 0;
    // The slot freed last is reused first; its new serial makes the old handle fail.
    slot.next = mFreeHead;
    if (mFreeHead) mSlots[mFreeHead].previous = a;
    mFreeHead = a;
    --mUsed;
    return true;
}
