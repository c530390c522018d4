#pragma once
// The AI world's ring of vehicle wrecks: slots built in one block and
// recycled in place, never allocated one by one. Once every slot has been
// handed out, each new wreck replaces the oldest.

#include <cstdint>
#include <memory>

#include "Engine/units/Wreck.h"

class CWreckPool {
public:
    // Level loading and the saved-game load reserve this many.
    static constexpr int32_t kLevelSlots = 50;

    CWreckPool() = default;
    ~CWreckPool() = default;
    CWreckPool(const CWreckPool&) = delete;
    CWreckPool& operator=(const CWreckPool&) = delete;

    // Drops the old slots and builds n fresh wrecks (none for n <= 0).
    void Reserve(int32_t n);
    // The next slot's wreck, destroyed and built afresh in place (its model
    // deleted); null without slots.
    CWreck* Next();
    // No slots; the last slot handed out becomes -1.
    void Reset();

    int32_t GetCapacity() const { return mCapacity; }
    // Slots handed out at least once.
    int32_t GetCount() const { return mCount; }
    int32_t GetNextIndex() const { return mNext; }
    int32_t GetLastIndex() const { return mLast; }
    // The wreck in slot i (i below the capacity).
    CWreck& At(int32_t i) { return mWrecks[size_t(i)]; }

private:
    std::unique_ptr<CWreck[]> mWrecks;
    int32_t mCapacity = 0;
    int32_t mCount = 0;
    int32_t mNext = 0;
    int32_t mLast = -1;
};
