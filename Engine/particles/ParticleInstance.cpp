/*
 * Keeps live particle effects in a fixed array of slots that two linked lists share, one of free
 * slots and one of used ones. Take moves a slot from the free list to the used list and returns a
 * handle with a new generation; Live checks that handle on each later access. Slots go back only
 * through Reset, while stopping an instance merely stops its emitters.
 */
#include "Engine/particles/ParticleInstance.h"

#include <cmath>
#include <new>

#include "Engine/core/Logger.h"
#include "Engine/particles/ParticleEffect.h"

CParticleEffect::CParticleEffect(const ParticleEmitterDesc* desc, CParticleInstance* owner)
    : mOwner(owner), mDesc(desc) {}

// ---------------------------------------------------------------- instance

CParticleInstance::~CParticleInstance() { Clear(); }

void CParticleInstance::DeleteEmitters() {
    // The first null ends the list, so an emitter stored behind a gap would not be deleted. The
    // last entry is not visited and serves as the terminator.
    for (int i = 0; i < kMaxEmitters - 1 && emitters[i]; ++i) {
        delete emitters[i];
        emitters[i] = nullptr;
    }
    emitterCount = 0;
}

void CParticleInstance::Clear() {
    DeleteEmitters();
    position = Vector3(0, 0, 0);
    // The starting direction is not of unit length; only SetDirection normalises.
    direction = Vector3(1, 1, 1);
    elapsed = 0.0;
    // The largest finite double: in effect no end.
    duration = 1.7976931348623157e308;
    active = 1;
    startTime = 0.0;
    emitterCount = 0;
    templateName = String();
    weatherStrength = 0.0f;
    scale = 1.0;
    scale2 = 1.0;
}

void CParticleInstance::Start(double t) {
    startTime = t;
    active = 1;
    elapsed = 0.0;
    for (int i = 0; i < kMaxEmitters - 1 && emitters[i]; ++i)
        emitters[i]->Resume();
}

void CParticleInstance::Stop() {
    for (int i = 0; i < kMaxEmitters - 1 && emitters[i]; ++i)
        emitters[i]->Stop();
}

void CParticleInstance::SetDirection(const Vector3& d) {
    const float length = d.Length();
    // A zero or broken direction would turn every emitted velocity into NaN.
    if (!(length > 0.0f) || !std::isfinite(length))
        return;
    direction = d * (1.0f / length);
}

// ---------------------------------------------------------------- pool

CParticleInstancePool::CParticleInstancePool(uint32_t slotCount) {
    // A slot index has to fit the low 16 bits of a handle.
    if (slotCount == 0 || slotCount > 0xFFFF) {
        LOG_ERROR(kLogMain, String(Format(u"Particle pool of %u slots refused (1 to 65535)\n", slotCount)));
        return;
    }
    mSlots.reset(new (std::nothrow) Slot[slotCount]);
    if (!mSlots) {
        LOG_ERROR(kLogMain, String(u"Particle pool: out of memory\n"));
        return;
    }
    mSlotCount = uint16_t(slotCount);
    Reset();
}

CParticleInstancePool::~CParticleInstancePool() = default;

void CParticleInstancePool::Reset() {
    if (!mSlotCount)
        return;
    for (uint16_t i = 1; i < mSlotCount; ++i) {
        if (!mSlots[i].free)
            mSlots[i].instance.Clear();
    }
    // mGeneration is left alone, so handles given out before do not match slots taken later. With
    // four slots the free list becomes 1, 2, 3, 0, where 0 ends it.
    mUsedHead = 0;
    mUsedCount = 0;
    mFreeHead = mSlotCount > 1 ? 1 : 0;
    for (uint16_t i = 1; i < mSlotCount; ++i) {
        Slot& s = mSlots[i];
        s.next = uint16_t(i + 1 < mSlotCount ? i + 1 : 0);
        s.prev = uint16_t(i - 1);
        s.free = 1;
    }
}

uint32_t CParticleInstancePool::Take() {
    const uint16_t index = mFreeHead;
    if (!index)
        return 0;
    Slot& s = mSlots[index];
    // Read before s.next is overwritten with the used list's link, or the rest of the free list
    // would be lost.
    mFreeHead = s.next;
    if (mFreeHead)
        mSlots[mFreeHead].prev = 0;
    s.next = mUsedHead;
    s.prev = 0;
    s.instance.Clear();
    ++mUsedCount;
    if (mUsedHead)
        mSlots[mUsedHead].prev = index;
    mUsedHead = index;
    if (++mGeneration == 0)
        mGeneration = 1;
    s.generation = mGeneration;
    s.free = 0;
    // Generation 5 in slot 3 gives 0x00050003.
    return (uint32_t(mGeneration) << 16) | index;
}

CParticleInstancePool::Slot* CParticleInstancePool::Live(uint32_t handle) {
    const uint32_t index = handle & 0xFFFFu;
    if (index == 0 || index >= mSlotCount)
        return nullptr;
    Slot& s = mSlots[index];
    // The free flag is needed as well, since Reset leaves a slot's old generation in place.
    if (s.free || s.generation != (handle >> 16))
        return nullptr;
    return &s;
}

CParticleInstance* CParticleInstancePool::Get(uint32_t handle) {
    Slot* s = Live(handle);
    return s ? &s->instance : nullptr;
}

// Spares callers the null check: writes through a dead handle land in one shared instance.
CParticleInstance* CParticleInstancePool::GetOrSpare(uint32_t handle) {
    Slot* s = Live(handle);
    return s ? &s->instance : &mSpare;
}
