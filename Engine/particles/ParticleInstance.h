#pragma once
// A live particle effect and the pool its instances live in. An instance
// holds the effect's place, direction and timing and owns the emitters made
// from its template. The pool hands out slots by 32-bit handles carrying a
// generation (high 16 bits) and the slot (low 16 bits), so a stale handle
// never reaches a reused slot; slot 0 is never handed out and handle 0
// means none. Instances are freed only all together, by Reset.

#include <cstdint>
#include <memory>

#include "Engine/core/String.h"
#include "Engine/math/Vector.h"

class CParticleEffect;

class CParticleInstance {
public:
    static constexpr int kMaxEmitters = 16;

    CParticleInstance() = default;
    // Deletes the emitters.
    virtual ~CParticleInstance();
    CParticleInstance(const CParticleInstance&) = delete;
    CParticleInstance& operator=(const CParticleInstance&) = delete;

    // Deletes the emitters (up to the first empty entry) and restores the
    // reset values.
    void Clear();
    // Deletes the emitters only.
    void DeleteEmitters();
    // Started at world time t: the times reset and every emitter resumed.
    void Start(double t);
    // Stops every emitter: live particles run out.
    void Stop();
    // Stores d normalised; a zero or non-finite d keeps the direction held.
    void SetDirection(const Vector3& d);

    Vector3 position{0, 0, 0};
    Vector3 direction{1, 1, 1};
    double elapsed = 0.0;
    double duration = 1.7976931348623157e308;
    int32_t active = 1;
    double startTime = 0.0;
    int32_t emitterCount = 0;
    String templateName;
    float weatherStrength = 0.0f;
    double scale = 1.0;
    double scale2 = 1.0;
    // Owned; the list ends at the first null (at most 15 used).
    CParticleEffect* emitters[kMaxEmitters] = {};
};

class CParticleInstancePool {
public:
    // slotCount includes the unused slot 0: 0 or more than 65,535 slots are
    // refused (logged) and leave a pool that gives nothing.
    explicit CParticleInstancePool(uint32_t slotCount);
    ~CParticleInstancePool();
    CParticleInstancePool(const CParticleInstancePool&) = delete;
    CParticleInstancePool& operator=(const CParticleInstancePool&) = delete;

    // A fresh instance's handle, or 0 when every slot is used.
    uint32_t Take();
    // The instance of a live handle, or null.
    CParticleInstance* Get(uint32_t handle);
    // The instance of a live handle, or the pool's spare instance.
    CParticleInstance* GetOrSpare(uint32_t handle);
    // Frees every slot; handles given before stay invalid.
    void Reset();

    uint16_t GetSlotCount() const { return mSlotCount; }
    uint16_t GetUsedCount() const { return mUsedCount; }
    uint16_t GetGeneration() const { return mGeneration; }
    void SetGeneration(uint16_t generation) { mGeneration = generation; }
    CParticleInstance& GetSpare() { return mSpare; }
    // Calls visit(handle, instance) for every used slot, newest first.
    template <class Visit>
    void ForEachUsed(Visit visit) {
        for (uint16_t i = mUsedHead; i;) {
            Slot& s = mSlots[i];
            const uint16_t next = s.next;
            visit((uint32_t(s.generation) << 16) | i, s.instance);
            i = next;
        }
    }

private:
    struct Slot {
        uint16_t next = 0;
        uint16_t prev = 0;
        uint8_t free = 1;
        CParticleInstance instance;
        uint16_t generation = 0;
    };
    Slot* Live(uint32_t handle);

    uint16_t mSlotCount = 0;
    uint16_t mUsedCount = 0;
    uint16_t mGeneration = 0;
    std::unique_ptr<Slot[]> mSlots;
    CParticleInstance mSpare;
    uint16_t mFreeHead = 0;
    uint16_t mUsedHead = 0;
};
