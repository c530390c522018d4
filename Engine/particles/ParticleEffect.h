#pragma once
// The working part of a particle instance: an emitter owns a fixed array of
// particles, advances them by a time step and writes them as vertex
// records, four per quad (one per corner, identical but for u and v), two
// triangles per quad. Records with a negative size carry in extra the far
// end of a streak of width |size|; records with a positive size carry the
// sine and cosine of the particle's rotation and a third value per kind.
// The kinds and the factory that makes them from descriptions live in
// ParticleEmitters.h.

#include <cmath>
#include <cstdint>
#include <cstring>

#include "Engine/math/Vector.h"

class CParticleInstance;
struct ParticleEmitterDesc;

struct ParticleVertex {
    float position[3];
    float size;
    float colour[4];  // r, g, b, a
    float u, v;
    float extra[3];
};
static_assert(sizeof(ParticleVertex) == 52, "13 floats");

// Every one of the record's 13 numbers is finite.
inline bool RecordIsFinite(const ParticleVertex& r) {
    float v[13];
    std::memcpy(v, &r, sizeof v);
    for (float x : v)
        if (!std::isfinite(x))
            return false;
    return true;
}

class CParticleEffect {
public:
    CParticleEffect(const ParticleEmitterDesc* desc, CParticleInstance* owner);
    virtual ~CParticleEffect() = default;
    CParticleEffect(const CParticleEffect&) = delete;
    CParticleEffect& operator=(const CParticleEffect&) = delete;

    // Advances by dt seconds and emits; 1 while particles live or the
    // emitter still runs, 0 once it has ended.
    virtual int Update(double dt) = 0;
    // Moves the emitter to time t of its own life (the burst kinds end).
    virtual int SkipTo(double t) = 0;
    virtual void GetBounds(Vector3& min, Vector3& max) const = 0;
    // Writes the records from out on and advances out past them; returns the
    // triangles written (two per four records). The space must hold
    // RecordCapacity() records.
    virtual int FillVertices(ParticleVertex*& out) = 0;
    // No new particles; live ones run out.
    virtual void Stop() { mStopped = 1; }
    virtual void Resume() { mStopped = 0; }
    virtual const char16_t* GetKindName() const = 0;
    // The most records one FillVertices can write.
    virtual uint32_t RecordCapacity() const = 0;

    CParticleInstance* mOwner = nullptr;  // not owned
    int32_t mStopped = 0;
    const ParticleEmitterDesc* mDesc = nullptr;  // not owned
    float mTexRect[4] = {0, 0, 1, 1};
    float mScale = 1.0f;       // multiplied by the instance's scale by the factory
    float mSpanFactor = 1.0f;  // read by the Smoke kind
    int32_t mAlive = 0;        // the last Update's result
    int32_t mRenderValue = 0;
};
