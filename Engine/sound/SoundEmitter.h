#pragma once
// Positioned sounds as they are recorded: a one-shot sound at a point with
// its start time and length, filed in the emitter space by the box its
// outer distance spans. Emitters come from a fixed pool and are addressed
// by handles that carry a generation serial, so a stale handle names
// nothing. Nothing plays them.

#include <cstdint>
#include <memory>
#include <optional>

#include "Engine/math/QuadTree.h"

// A quadtree item that lives for a while.
class CTimedItem : public CQuadTreeItem {
public:
    ~CTimedItem() override = default;
    // position ± 0.5 on every axis.
    void ComputeBounds() override;
    // Sets the finished flag from the time.
    virtual void UpdateFinished(double time) = 0;

    int32_t mActive = 0;
    int32_t mFinished = 0;
};

class CSoundEmitter : public CTimedItem {
public:
    static constexpr int32_t kItemKind = 12;  // terrain patches are 11

    CSoundEmitter() { mKind = kItemKind; }
    // position ± the sound's outer distance on every axis.
    void ComputeBounds() override;
    // Finished once time has passed start + length.
    void UpdateFinished(double time) override;

    double mStartTime = 0.0;
    double mLength = 0.0;
    int32_t mSoundIndex = -1;
    float mMaxDistance = 0.0f;  // the sound's outer distance, taken when recorded
};

// Slots 1 to count - 1 hold emitters; slot 0 is never handed out, so the
// handle 0 names nothing. Handles are serial << 16 | slot; the serial runs
// 1 to 65535 and round again, never 0.
class CSoundEmitterPool {
public:
    explicit CSoundEmitterPool(uint16_t count);
    ~CSoundEmitterPool();
    CSoundEmitterPool(const CSoundEmitterPool&) = delete;
    CSoundEmitterPool& operator=(const CSoundEmitterPool&) = delete;

    // A fresh emitter's handle, or 0 when no slot is free.
    uint32_t Take();
    // The emitter of a handle whose slot is taken with that serial, or null.
    CSoundEmitter* Get(uint32_t handle) const;
    // Destroys the emitter and frees its slot; false for a handle Get refuses.
    bool Release(uint32_t handle);
    // Releases every taken emitter for which shouldRelease(emitter) is true,
    // newest first; the number released.
    template <class Predicate>
    int32_t ReleaseIf(Predicate shouldRelease) {
        int32_t released = 0;
        for (uint16_t s = mUsedHead; s != 0;) {
            const uint16_t next = mSlots[s].next;
            if (shouldRelease(*mSlots[s].emitter) && Release(HandleOf(s))) ++released;
            s = next;
        }
        return released;
    }

    // Calls fn(emitter) for every taken emitter, newest first.
    template <class Fn>
    void ForEachTaken(Fn fn) const {
        for (uint16_t s = mUsedHead; s != 0; s = mSlots[s].next) fn(*mSlots[s].emitter);
    }

    uint16_t GetCount() const { return mCount; }
    uint16_t GetUsed() const { return mUsed; }
    uint16_t GetSerial() const { return mSerial; }

private:
    struct Slot {
        uint16_t next = 0;
        uint16_t previous = 0;
        uint8_t free = 1;
        std::optional<CSoundEmitter> emitter;
        uint16_t serial = 0;
    };

    uint32_t HandleOf(uint16_t slot) const { return uint32_t(mSlots[slot].serial) << 16 | slot; }

    uint16_t mCount = 0;
    uint16_t mUsed = 0;
    uint16_t mSerial = 0;
    std::unique_ptr<Slot[]> mSlots;
    uint16_t mFreeHead = 0;
    uint16_t mUsedHead = 0;
};
