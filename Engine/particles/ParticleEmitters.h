#pragma once
// The eight emitter kinds. The burst kinds (Explosion, Shoot, Sparkle,
// BlowUp) release all their particles on their first update and end after
// their description's lifetime; the continuous kinds (Fire, the two snow
// kinds, Smoke) release particles at count / lifetime per second until
// stopped. Every random value comes from the C runtime's sequence of the
// calling thread (CrtRand), in the order the kinds take them, so a seeded
// run repeats exactly.
//
// Emitters are made only by CParticleTemplate::Instantiate. Descriptions
// that would break the arithmetic (lifetime not above 0, a count the
// particles cannot be allocated for) give an emitter that emits nothing.

#include <cstdint>
#include <memory>

#include "Engine/particles/ParticleEffect.h"
#include "Engine/particles/ParticleTemplate.h"

enum ParticleKind : uint32_t {
    kParticleFire = 0,
    kParticleSnowFlake = 1,
    kParticleSnow = 2,
    kParticleSmoke = 3,
    kParticleExplosion = 4,
    kParticleShoot = 5,
    kParticleSparkle = 6,
    kParticleBlowUp = 7,
    kParticleKindCount = 8,
};

// A new emitter of the description's kind for the instance, or null for a
// kind outside 0..7.
CParticleEffect* CreateParticleEffect(const ParticleEmitterDesc* desc, CParticleInstance* owner);

// What every kind shares: the particle array, rate and age.
template <class Particle>
class CParticleEmitterBase : public CParticleEffect {
public:
    CParticleEmitterBase(const ParticleEmitterDesc* desc, CParticleInstance* owner);

    uint32_t ParticleCount() const { return mCount; }
    const Particle* Particles() const { return mParticles.get(); }
    double Rate() const { return mRate; }
    double Age() const { return mAge; }

protected:
    // Treats a negative or non-finite step as no time passing.
    static double SafeStep(double dt);
    float InstanceScale() const;
    Vector3 InstancePosition() const;
    Vector3 InstanceDirection() const;
    // The lifetime the arithmetic uses: 0 for an unusable description.
    float Lifetime() const;
    // Ages a particle by t; one past its lifetime dies with age 0. Returns alive.
    template <class Time>
    int32_t Ageing(Particle& p, Time t) const;
    // Steps every live particle (step returns its alive flag); the OR of them.
    template <class Step>
    int32_t StepLive(Step step);
    // Bounds from start grown by the offset of every live particle.
    void OffsetBounds(const Vector3& start, Vector3& min, Vector3& max) const;

    std::unique_ptr<Particle[]> mParticles;
    uint32_t mCount = 0;    // particles held (0 when the description cannot be used)
    double mRate = 0.0;     // particles per second
    double mInterval = 0.0; // seconds between particles
    double mAge = 0.0;      // seconds
};

// ---------------------------------------------------------------- burst kinds

struct BlowUpParticle {
    Vector3 offset, origin, dir;
    float speed = 0.0f;
    double age = 0.0;
    float spinStart = 0.0f, spinEnd = 0.0f, rotation = 0.0f, timeFactor = 0.0f;
    int32_t alive = 0;
};

class CBlowUpEffect : public CParticleEmitterBase<BlowUpParticle> {
public:
    CBlowUpEffect(const ParticleEmitterDesc* desc, CParticleInstance* owner);
    int Update(double dt) override;
    int SkipTo(double t) override;
    void GetBounds(Vector3& min, Vector3& max) const override;
    int FillVertices(ParticleVertex*& out) override;
    const char16_t* GetKindName() const override { return u"BlowUp"; }
    uint32_t RecordCapacity() const override { return mCount * 8; }
    virtual int FillSingle(ParticleVertex*& out) { return Fill(out, false); }
    virtual int FillDouble(ParticleVertex*& out) { return Fill(out, true); }

private:
    int Step(BlowUpParticle& p, double dt);
    int Fill(ParticleVertex*& out, bool layers);
    int32_t mBurst = 0;
};

struct SparkleParticle {
    Vector3 offset, origin, velocity;
    double age = 0.0;
    float spinRate = 0.0f, spinStart = 0.0f, random = 0.0f;
    int32_t alive = 0;
};

class CSparkleEffect : public CParticleEmitterBase<SparkleParticle> {
public:
    CSparkleEffect(const ParticleEmitterDesc* desc, CParticleInstance* owner);
    int Update(double dt) override;
    int SkipTo(double t) override;
    void GetBounds(Vector3& min, Vector3& max) const override;
    int FillVertices(ParticleVertex*& out) override;
    const char16_t* GetKindName() const override { return u"Sparkle"; }
    uint32_t RecordCapacity() const override { return mCount * 8; }

private:
    int Step(SparkleParticle& p, double dt);
    int32_t mBurst = 0;
    float mGlowRect[4];  // P1..P4
};

struct ShootParticle {
    Vector3 offset, origin, velocity;
    double age = 0.0;
    float rotation = 0.0f, drag = 0.0f;
    int32_t alive = 0;
};

class CShootEffect : public CParticleEmitterBase<ShootParticle> {
public:
    CShootEffect(const ParticleEmitterDesc* desc, CParticleInstance* owner);
    int Update(double dt) override;
    int SkipTo(double t) override;
    void GetBounds(Vector3& min, Vector3& max) const override;
    int FillVertices(ParticleVertex*& out) override;
    const char16_t* GetKindName() const override { return u"Shoot"; }
    uint32_t RecordCapacity() const override { return mCount * 8; }

private:
    int Step(ShootParticle& p, double dt);
    int32_t mBurst = 0;
    float mSecondRect[4];  // P1..P4
};

struct ExplosionParticle {
    Vector3 offset, origin, velocity;
    float age = 0.0f;
    float drag = 0.0f;
    int32_t alive = 0;
};

class CExplosionEffect : public CParticleEmitterBase<ExplosionParticle> {
public:
    CExplosionEffect(const ParticleEmitterDesc* desc, CParticleInstance* owner);
    int Update(double dt) override;
    int SkipTo(double t) override;
    void GetBounds(Vector3& min, Vector3& max) const override;
    int FillVertices(ParticleVertex*& out) override;
    const char16_t* GetKindName() const override { return u"Explosion"; }
    uint32_t RecordCapacity() const override { return mCount * 4; }

private:
    int Step(ExplosionParticle& p, double dt);
    int32_t mBurst = 0;
};

// ---------------------------------------------------------------- continuous kinds

// The continuous kinds' common update: limit the step to the lifetime,
// emit up to the target count, step the rest. Particle k lives in entry
// k mod count.
template <class Particle>
class CContinuousEmitter : public CParticleEmitterBase<Particle> {
public:
    using CParticleEmitterBase<Particle>::CParticleEmitterBase;
    int Update(double dt) override;
    void GetBounds(Vector3& min, Vector3& max) const override;
    uint64_t Emitted() const { return mEmitted; }

protected:
    // The target count after this update's end e.
    virtual uint64_t Target(double e) const = 0;
    // Alive at the start of an update.
    virtual int32_t InitialAlive() const { return this->mStopped ? 0 : 1; }
    // Sets particle k's slot up (A the age before the update, e after).
    virtual void SetUp(Particle& p, double A, double e) = 0;
    // Steps a fresh particle: the snow kinds by dt, ignoring the result;
    // smoke and fire by its age at the end of the update.
    virtual int StepFresh(Particle& p, uint64_t k, double dt, double e) = 0;
    virtual int Step(Particle& p, double dt) = 0;
    // The draws one set-up takes from the shared sequence.
    virtual uint32_t DrawsPerParticle() const = 0;
    // Whole particles for a time (0 past what the count can hold).
    uint64_t Count(double seconds) const;
    // Calls write(particle) for every live particle, the oldest last;
    // returns the triangles write reports.
    template <class Write>
    int ForEachLive(Write write) const;

    uint64_t mEmitted = 0;
};

struct SnowParticle {
    Vector3 offset, unused, velocity;
    double age = 0.0;
    float random = 0.0f;
    int32_t alive = 0;
};

// Falling streaks (kind 2) and flakes (kind 1) in a box that moves with the
// instance, so an instance at the viewer gives weather around it.
class CSnowEffect : public CContinuousEmitter<SnowParticle> {
public:
    CSnowEffect(const ParticleEmitterDesc* desc, CParticleInstance* owner);
    int SkipTo(double) override { return 1; }
    int FillVertices(ParticleVertex*& out) override { return FillSingle(out); }
    const char16_t* GetKindName() const override { return u"Snow"; }
    uint32_t RecordCapacity() const override { return mCount * 4; }
    int FillSingle(ParticleVertex*& out);
    virtual int FillDouble(ParticleVertex*&) { return 0; }

protected:
    uint64_t Target(double e) const override;
    void SetUp(SnowParticle& p, double A, double e) override;
    int StepFresh(SnowParticle& p, uint64_t k, double dt, double e) override;
    int Step(SnowParticle& p, double dt) override;
    uint32_t DrawsPerParticle() const override { return 7; }
    // One particle's quad at the point wrapped into the box around the
    // instance: a streak from 3 above to 3 below, fading towards the box's
    // top and bottom.
    virtual void WriteParticle(ParticleVertex*& out, const SnowParticle& p, float u, float w) const;
};

// Flakes: a box of 8 m, sprites rather than streaks.
class CSnowFlakeEffect : public CSnowEffect {
public:
    using CSnowEffect::CSnowEffect;

protected:
    void WriteParticle(ParticleVertex*& out, const SnowParticle& p, float u, float w) const override;
};

struct SmokeParticle {
    Vector3 offset, origin, velocity;
    double age = 0.0;
    float spin = 0.0f;
    int32_t alive = 0;
};

class CSmokeEffect : public CContinuousEmitter<SmokeParticle> {
public:
    CSmokeEffect(const ParticleEmitterDesc* desc, CParticleInstance* owner);
    int SkipTo(double t) override;
    int FillVertices(ParticleVertex*& out) override;
    const char16_t* GetKindName() const override { return u"Smoke"; }
    uint32_t RecordCapacity() const override { return mCount * 8; }
    virtual int FillSingle(ParticleVertex*& out) { return Fill(out, false); }
    virtual int FillDouble(ParticleVertex*& out) { return Fill(out, true); }

protected:
    int Fill(ParticleVertex*& out, bool layers);
    uint64_t Target(double e) const override;
    void SetUp(SmokeParticle& p, double A, double e) override;
    int StepFresh(SmokeParticle& p, uint64_t k, double dt, double e) override;
    int Step(SmokeParticle& p, double dt) override;
    uint32_t DrawsPerParticle() const override { return 3; }
    Vector3 Velocity(double A, float r3) const;
};

struct FireParticle {
    Vector3 offset, origin, velocity;
    double age = 0.0;
    float spinRate = 0.0f, spinStart = 0.0f;
    int32_t alive = 0;
};

class CFireEffect : public CContinuousEmitter<FireParticle> {
public:
    CFireEffect(const ParticleEmitterDesc* desc, CParticleInstance* owner);
    int SkipTo(double t) override;
    int FillVertices(ParticleVertex*& out) override;
    const char16_t* GetKindName() const override { return u"Fire"; }
    uint32_t RecordCapacity() const override { return mCount * 4; }

protected:
    uint64_t Target(double e) const override;
    int32_t InitialAlive() const override { return 0; }
    void SetUp(FireParticle& p, double A, double e) override;
    int StepFresh(FireParticle& p, uint64_t k, double dt, double e) override;
    int Step(FireParticle& p, double dt) override;
    uint32_t DrawsPerParticle() const override { return 3; }
};
