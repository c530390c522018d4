/*
 * Runs eight kinds of particle emitter and turns their live particles into quads.
 * CreateParticleEffect picks the class by the description's kind, and
 * CParticleTemplate::Instantiate fills an instance with the results. Burst kinds (BlowUp, Sparkle,
 * Shoot, Explosion) set up all their particles in one Update and end when the emitter's age passes
 * the lifetime. Continuous kinds (snow, smoke, fire) work out how many particles are due by a
 * given age and reuse a ring of slots. Update moves particles and FillVertices then reads them
 * without changing them. Random numbers come from one shared sequence, so the number and order of
 * draws are part of the behaviour.
 */
#include "Engine/particles/ParticleEmitters.h"

#include <cmath>
#include <new>

#include "Engine/core/Logger.h"
#include "Engine/particles/ParticleInstance.h"
#include "platform/os/CrtRand.h"

namespace {

// The fraction below which a layer height counts as none.
constexpr float kFlatEpsilon = 1.1920929e-7f;

// A draw: the next value of the C runtime's sequence in 0..1.
float Draw() { return float(CrtRand()) / float(kCrtRandMax); }
// A draw less one half.
float Centred() { return Draw() - 0.5f; }

// Three centred draws (in order) scaled per axis, made unit length; a zero
// vector stays zero.
Vector3 Spread(float sx, float sy, float sz) {
    // Each draw has its own statement because C++ leaves the order of evaluating function
    // arguments open; drawing inside the constructor call could swap the axes.
    const float a = Centred();
    const float b = Centred();
    const float c = Centred();
    return Vector3(a * sx, b * sy, c * sz).Normalized();
}

// Four records of one quad: corners (ua, va), (ub, va), (ua, vb), (ub, vb).
void WriteQuad(ParticleVertex*& out, const Vector3& position, float size, const float colour[4], const float rect[4],
               const Vector3& extra) {
    // Two opposite corners of the texture rectangle give all four: rect 0, 0, 1, 1 yields (0,0),
    // (1,0), (0,1), (1,1). The order of the records must stay as it is, since the triangles are
    // formed from it.
    const float corners[4][2] = {{rect[0], rect[1]}, {rect[2], rect[1]}, {rect[0], rect[3]}, {rect[2], rect[3]}};
    for (const auto& uv : corners) {
        ParticleVertex& v = *out++;
        v.position[0] = position.x;
        v.position[1] = position.y;
        v.position[2] = position.z;
        v.size = size;
        for (int c = 0; c < 4; ++c)
            v.colour[c] = colour[c];
        v.u = uv[0];
        v.v = uv[1];
        v.extra[0] = extra.x;
        v.extra[1] = extra.y;
        v.extra[2] = extra.z;
    }
}

// std::fmin returns the other operand when one is NaN, so a single NaN coordinate does not spoil
// the box. MaxOf does the same with std::fmax.
Vector3 MinOf(const Vector3& a, const Vector3& b) {
    return Vector3(std::fmin(a.x, b.x), std::fmin(a.y, b.y), std::fmin(a.z, b.z));
}

Vector3 MaxOf(const Vector3& a, const Vector3& b) {
    return Vector3(std::fmax(a.x, b.x), std::fmax(a.y, b.y), std::fmax(a.z, b.z));
}

// Two quads of one particle: below, darkened by factor (alpha kept), and
// above, each height x size from the point.
void WriteLayers(ParticleVertex*& out, const Vector3& point, float size, float height, const float colour[4],
                 float factor, const float rect[4], const Vector3& extra) {
    float lower[4];
    for (int c = 0; c < 3; ++c)
        lower[c] = colour[c] * factor;
    lower[3] = colour[3];
    // The size and extra are shared, so both layers turn together. With size 2 and height 0.25 the
    // quads lie 0.5 below and 0.5 above the point, one full unit apart.
    WriteQuad(out, point - Vector3(0, 0, size * height), size, lower, rect, extra);
    WriteQuad(out, point + Vector3(0, 0, size * height), size, colour, rect, extra);
}

// An emitter without particles reports lifetime 0; it counts as fully aged here instead of
// dividing by zero.
float LifeFraction(double age, float lifetime) { return lifetime > 0.0f ? float(age / lifetime) : 1.0f; }

}  // namespace

// ---------------------------------------------------------------- base

template <class Particle>
CParticleEmitterBase<Particle>::CParticleEmitterBase(const ParticleEmitterDesc* desc, CParticleInstance* owner)
    : CParticleEffect(desc, owner) {
    for (int i = 0; i < 4; ++i)
        mTexRect[i] = desc->texRect[i];
    mRenderValue = desc->renderValue;
    const float life = desc->lifetime;
    // The negated test also catches a NaN lifetime. Returning here leaves the emitter without an
    // array or a rate.
    if (!(life > 0.0f) || !std::isfinite(life) || desc->count == 0)
        return;
    mParticles.reset(new (std::nothrow) Particle[desc->count]);
    if (!mParticles) {
        LOG_ERROR(kLogMain, String(Format(u"Particle emitter of %u particles: out of memory, it emits nothing\n",
                                          desc->count)));
        return;
    }
    // Taken over only once the array exists. The particle loops run up to mCount, so a failed
    // allocation leaves them nothing to touch.
    mCount = desc->count;
    // The rate fills the array exactly once per lifetime: 50 particles over 2 s give 25 per second
    // and an interval of 0.04 s. A ring slot therefore comes up for reuse just as its old particle
    // runs out.
    mRate = double(mCount) / double(life);
    mInterval = 1.0 / mRate;
}

template <class Particle>
double CParticleEmitterBase<Particle>::SafeStep(double dt) {
    // A NaN, infinite or negative step becomes 0, so ages never run backwards or turn into NaN
    // through dt.
    return std::isfinite(dt) && dt > 0.0 ? dt : 0.0;
}

template <class Particle>
float CParticleEmitterBase<Particle>::InstanceScale() const {
    return mOwner ? float(mOwner->scale) : 1.0f;
}

template <class Particle>
Vector3 CParticleEmitterBase<Particle>::InstancePosition() const {
    return mOwner ? mOwner->position : Vector3();
}

template <class Particle>
Vector3 CParticleEmitterBase<Particle>::InstanceDirection() const {
    return mOwner ? mOwner->direction : Vector3(1, 1, 1);
}

template <class Particle>
float CParticleEmitterBase<Particle>::Lifetime() const {
    // Zero for an emitter without particles, which makes a burst kind end at its first step above
    // zero.
    return mCount ? mDesc->lifetime : 0.0f;
}

template <class Particle>
template <class Time>
int32_t CParticleEmitterBase<Particle>::Ageing(Particle& p, Time t) const {
    // The age grows in the type the caller passes, float or double. The comparison is strict, so a
    // particle exactly at its lifetime still lives; past it the slot is freed and its age reset.
    p.age += t;
    if (p.age > Lifetime()) {
        p.alive = 0;
        p.age = 0;
    }
    return p.alive;
}

template <class Particle>
template <class Step>
int32_t CParticleEmitterBase<Particle>::StepLive(Step step) {
    // The results are joined with a bitwise or, so each live particle is stepped even after one
    // has reported that it lives.
    int32_t any = 0;
    for (uint32_t i = 0; i < mCount; ++i)
        if (mParticles[i].alive)
            any |= step(mParticles[i]);
    return any;
}

template <class Particle>
void CParticleEmitterBase<Particle>::OffsetBounds(const Vector3& start, Vector3& min, Vector3& max) const {
    // With no live particle the box is just the start point.
    min = max = start;
    for (uint32_t i = 0; i < mCount; ++i) {
        if (!mParticles[i].alive)
            continue;
        min = MinOf(min, mParticles[i].offset);
        max = MaxOf(max, mParticles[i].offset);
    }
}

#define LIFETIME Lifetime()
// The meaning of a parameter depends on the kind: P(5) is the speed variation in BlowUp, half the
// streak length in Sparkle and the weight of the random direction in Shoot.
#define P(i) (mDesc->params[i])

// ---------------------------------------------------------------- BlowUp

CBlowUpEffect::CBlowUpEffect(const ParticleEmitterDesc* desc, CParticleInstance* owner)
    : CParticleEmitterBase(desc, owner) {
    mAlive = 0;
}

int CBlowUpEffect::Step(BlowUpParticle& p, double dt) {
    // Each particle runs on its own clock, 1.0 to 1.2 times as fast as the emitter's. At factor
    // 1.2 and a lifetime of 3 s it is gone after 2.5 s.
    const float t = float(double(p.timeFactor) * dt);
    p.offset += p.dir * (p.speed * t);
    // The power makes the damping independent of the frame rate: with P(7) = 0.25, one step of 1 s
    // and two steps of 0.5 s both leave a quarter of the speed.
    p.speed *= std::pow(P(7), t);
    return Ageing(p, t);
}

int CBlowUpEffect::Update(double dt) {
    dt = SafeStep(dt);
    mAge += dt;
    // The emitter's own age decides the end, whatever the particles' ages are. This test comes
    // before the burst, so an emitter already past its lifetime emits nothing.
    if (mAge > LIFETIME) {
        mAlive = 0;
        return 0;
    }
    mAlive = 0;
    if (!mBurst) {
        mBurst = 1;
        mAlive = 1;
        // Position and direction are taken once, at the burst. Moving the instance later does not
        // drag these particles along, whereas its scale is read afresh at each fill.
        const Vector3 position = InstancePosition(), direction = InstanceDirection();
        for (uint32_t i = 0; i < mCount; ++i) {
            BlowUpParticle& p = mParticles[i];
            const Vector3 spread = Spread(P(2), P(2), P(3));
            p.offset = Vector3();
            p.origin = position;
            p.age = 0.0;
            // One factor in -1..1 serves both spins, so a particle's start and end rates keep the
            // ratio of P(8) to P(9).
            const float k = 2.0f * Centred();
            p.spinStart = P(8) * k;
            p.spinEnd = P(9) * k;
            // The speed varies around P(1) by the share P(5): with 10 and 0.2 it lies between 8
            // and 12.
            p.speed = (2.0f * Centred() * P(5) + 1.0f) * P(1);
            p.dir = direction * P(4) + spread;
            p.timeFactor = 1.0f + 0.2f * Draw();
            p.rotation = Draw() * P(12);
            p.alive = 1;
        }
        // New particles are not stepped in this call, so the first fill shows them at age 0 at
        // their origin. Sparkle and Shoot step theirs at once.
        return 1;
    }
    mAlive = StepLive([&](BlowUpParticle& p) { return Step(p, dt); });
    return mAlive;
}

int CBlowUpEffect::SkipTo(double) {
    mAlive = 0;
    // Twice the lifetime puts the age well past the limit, so the next Update ends the emitter
    // before it could reach the burst.
    mAge = 2.0 * double(LIFETIME);
    return 0;
}

void CBlowUpEffect::GetBounds(Vector3& min, Vector3& max) const {
    OffsetBounds(mCount ? mParticles[0].offset : Vector3(), min, max);
}

int CBlowUpEffect::FillVertices(ParticleVertex*& out) {
    return std::fabs(P(11)) > kFlatEpsilon ? FillDouble(out) : FillSingle(out);
}

int CBlowUpEffect::Fill(ParticleVertex*& out, bool layers) {
    if (!mAlive)
        return 0;
    const float scale = InstanceScale();
    int triangles = 0;
    for (uint32_t n = mCount; n-- > 0;) {
        const BlowUpParticle& p = mParticles[n];
        if (!p.alive)
            continue;
        const float u = LifeFraction(p.age, LIFETIME);
        const float age = float(p.age);
        // The pull along z is worked out from the age at drawing time and is not part of offset,
        // which Step moves by speed alone.
        const Vector3 point = p.origin + (p.offset + Vector3(0, 0, P(0) * age * age)) * scale;
        // The size follows the speed, with factor 1 at speed 0.5: P(6) = 0.1 and speed 10.5 give
        // 2. The absolute value matters because a negative size would mark the record as a streak.
        const float size = std::fabs(mDesc->sizeCurve.Evaluate(u) * scale * (P(6) * (p.speed - 0.5f) + 1.0f));
        float colour[4];
        mDesc->colourCurve.Evaluate(u, colour);
        if (!layers) {
            // This is the integral of a spin rate that goes evenly from spinStart to spinEnd. With
            // 4 and 2 the particle has turned by 3, their mean, at the end of its life.
            const float angle = p.spinStart * (u - u * u / 2) + p.spinEnd * u * u / 2 + p.rotation;
            WriteQuad(out, point, size, colour, mTexRect, Vector3(std::sin(angle), std::cos(angle), 0.0f));
            triangles += 2;
            continue;
        }
        // Here the blended rate is multiplied by the life fraction instead of integrated, so with
        // 4 and 2 the turn at the end of life is 2, not 3.
        const float angle = ((1.0f - u) * p.spinStart + u * p.spinEnd) * u + p.rotation;
        const Vector3 extra(std::sin(angle), std::cos(angle), 0.0f);
        WriteLayers(out, point, size, P(11), colour, P(10), mTexRect, extra);
        triangles += 4;
    }
    return triangles;
}

// ---------------------------------------------------------------- Sparkle

CSparkleEffect::CSparkleEffect(const ParticleEmitterDesc* desc, CParticleInstance* owner)
    : CParticleEmitterBase(desc, owner) {
    for (int i = 0; i < 4; ++i)
        mGlowRect[i] = desc->params[1 + i];
    for (uint32_t i = 0; i < mCount; ++i) {
        mParticles[i].alive = 1;
        mParticles[i].age = 0.0;
    }
    mAlive = 1;
}

int CSparkleEffect::Step(SparkleParticle& p, double dt) {
    const float t = float(dt);
    p.offset += p.velocity * t;
    p.velocity *= std::pow(P(7), t);
    // Added after the damping, so the fall gained in this step is not damped until the next one.
    p.velocity.z += P(0) * t;
    return Ageing(p, dt);
}

int CSparkleEffect::Update(double dt) {
    dt = SafeStep(dt);
    mAge += dt;
    if (mAge > LIFETIME) {
        mAlive = 0;
        return 0;
    }
    mAlive = 0;
    if (!mBurst) {
        mBurst = 1;
        mAlive = 1;
        const Vector3 position = InstancePosition(), direction = InstanceDirection();
        for (uint32_t i = 0; i < mCount; ++i) {
            SparkleParticle& p = mParticles[i];
            const Vector3 spread = Spread(1, 1, 1);
            p.origin = position;
            p.offset = Vector3();
            p.age = 0.0;
            // The spin comes from the index and takes no draw. Particle 0 gets sin(0) = 0 and does
            // not turn; for the others the angle goes from the start value to twice that value
            // over their life.
            p.spinRate = p.spinStart = 4.0f * std::sin(10.0f * float(i)) * std::cos(9.0f * float(i) + 1.0f);
            p.random = Draw();
            p.velocity = (direction + spread * P(8)) * P(6);
            p.alive = 1;
        }
    }
    // Runs on the burst call too, so particles have already moved by dt when they are first drawn
    // after it.
    mAlive |= StepLive([&](SparkleParticle& p) { return Step(p, dt); });
    return mAlive;
}

int CSparkleEffect::SkipTo(double) {
    mAge = 2.0 * double(LIFETIME);
    mAlive = 0;
    return 0;
}

void CSparkleEffect::GetBounds(Vector3& min, Vector3& max) const { OffsetBounds(InstancePosition(), min, max); }

int CSparkleEffect::FillVertices(ParticleVertex*& out) {
    if (!mAlive)
        return 0;
    const float scale = InstanceScale();
    int triangles = 0;
    for (uint32_t n = mCount; n-- > 0;) {
        const SparkleParticle& p = mParticles[n];
        if (!p.alive)
            continue;
        const float u = LifeFraction(p.age, LIFETIME);
        // A still particle (speed 0) is a point: no streak direction.
        const Vector3 w = p.velocity.Normalized();
        // P(5) is half the streak's length before scaling: 0.5 at scale 2 puts tail and head one
        // unit either side of the particle, two units apart.
        const Vector3 tail = p.origin + (p.offset - w * P(5)) * scale;
        const Vector3 head = p.origin + (p.offset + w * P(5)) * scale;
        const float angle = u * p.spinRate + p.spinStart;
        const float size = mDesc->sizeCurve.Evaluate(u) * scale;
        float colour[4];
        mDesc->colourCurve.Evaluate(u, colour);
        // The negative size marks a streak, with the tail in position and the head in extra. The
        // second quad is the glow at the head, with its own texture rectangle.
        WriteQuad(out, tail, -size, colour, mTexRect, head);
        WriteQuad(out, head, size * P(9), colour, mGlowRect, Vector3(std::sin(angle), std::cos(angle), size));
        triangles += 4;
    }
    return triangles;
}

// ---------------------------------------------------------------- Shoot

CShootEffect::CShootEffect(const ParticleEmitterDesc* desc, CParticleInstance* owner)
    : CParticleEmitterBase(desc, owner) {
    for (int i = 0; i < 4; ++i)
        mSecondRect[i] = desc->params[1 + i];
    mAlive = 1;
}

int CShootEffect::Step(ShootParticle& p, double dt) {
    const float t = float(dt);
    // Drag lies in 0..1 and splits the effect: at 1 the particle moves at full velocity, which
    // stays constant; at 0 the offset stands still while the velocity grows by 5 percent per
    // second.
    p.offset += p.velocity * (t * p.drag);
    p.velocity *= std::pow(1.05f, t * (1.0f - p.drag));
    return Ageing(p, dt);
}

int CShootEffect::Update(double dt) {
    dt = SafeStep(dt);
    const double a = mAge + dt;
    if (a > LIFETIME) {
        mAge = a;
        mAlive = 0;
        return 0;
    }
    if (!mBurst) {
        mBurst = 1;
        const Vector3 position = InstancePosition(), direction = InstanceDirection();
        for (uint32_t i = 0; i < mCount; ++i) {
            ShootParticle& p = mParticles[i];
            const Vector3 spread = Spread(1, 1, 1);
            p.origin = position;
            p.offset = Vector3();
            p.age = 0.0;
            p.rotation = 100.0f * Draw();
            p.drag = Draw();
            p.velocity = (spread * P(5) + direction) * P(6);
            p.alive = 1;
        }
    }
    // The constructor sets mAlive to 1 and this only adds to it, so the result stays 1 until the
    // emitter's age passes the lifetime, even if no particle is left.
    mAlive |= StepLive([&](ShootParticle& p) { return Step(p, dt); });
    mAge = a;
    return mAlive;
}

int CShootEffect::SkipTo(double) {
    // Exactly the lifetime still counts as running, so the end comes with the next Update that has
    // a step above zero. Until then mAlive keeps its value.
    mAge = double(LIFETIME);
    return 0;
}

void CShootEffect::GetBounds(Vector3& min, Vector3& max) const { OffsetBounds(InstancePosition(), min, max); }

int CShootEffect::FillVertices(ParticleVertex*& out) {
    if (!mAlive)
        return 0;
    const float e = mScale;
    int triangles = 0;
    for (uint32_t i = 0; i < mCount; ++i) {
        const ShootParticle& p = mParticles[i];
        if (!p.alive)
            continue;
        const float u = LifeFraction(p.age, LIFETIME);
        const float angle = 10.0f * p.rotation;
        float colour[4];
        mDesc->colourCurve.Evaluate(u, colour);
        // The streak is built from velocity and life fraction and does not use offset. It runs
        // from the fixed origin and grows from nothing: at speed 6, u = 0.5 and scale 2 it is 6
        // long and 1 wide.
        WriteQuad(out, p.origin + p.velocity * (u * e), -u * e, colour, mTexRect, p.origin);
        WriteQuad(out, p.origin, u, colour, mSecondRect,
                  Vector3(std::sin(angle), std::cos(angle), mDesc->sizeCurve.Evaluate(u)) * e);
        triangles += 4;
    }
    return triangles;
}

// ---------------------------------------------------------------- Explosion

CExplosionEffect::CExplosionEffect(const ParticleEmitterDesc* desc, CParticleInstance* owner)
    : CParticleEmitterBase(desc, owner) {
    mAlive = 1;
}

int CExplosionEffect::Step(ExplosionParticle& p, double dt) {
    const float t = float(dt);
    p.offset += p.velocity * (t * p.drag);
    p.velocity *= std::pow(P(7), t);
    // A steady drift: P(0) moves the offset directly and is not added to the velocity, so the fall
    // does not speed up.
    p.offset.z += P(0) * t;
    return Ageing(p, t);
}

int CExplosionEffect::Update(double dt) {
    dt = SafeStep(dt);
    mAge += dt;
    const auto step = [&](ExplosionParticle& p) { return Step(p, dt); };
    if (mAge > LIFETIME) {
        // Particles are still moved on the ending call, and GetBounds follows them, but mAlive = 0
        // stops FillVertices from drawing them.
        StepLive(step);
        mAlive = 0;
        return 0;
    }
    // Stepping comes before the burst, so fresh particles stay at age 0 for this call and first
    // move in the next one.
    mAlive = StepLive(step);
    if (!mBurst) {
        mBurst = 1;
        mAlive |= 1;
        const Vector3 position = InstancePosition(), direction = InstanceDirection();
        for (uint32_t i = 0; i < mCount; ++i) {
            ExplosionParticle& p = mParticles[i];
            const Vector3 spread = Spread(1, 1, 1);
            p.origin = position;
            p.offset = Vector3();
            p.age = 0.0f;
            p.drag = Draw();
            p.velocity = (direction + spread * P(5)) * P(6);
            p.alive = 1;
        }
    }
    return mAlive;
}

int CExplosionEffect::SkipTo(double) {
    mAlive = 0;
    mAge = 2.0 * double(LIFETIME);
    return 0;
}

void CExplosionEffect::GetBounds(Vector3& min, Vector3& max) const {
    OffsetBounds(InstancePosition(), min, max);
}

int CExplosionEffect::FillVertices(ParticleVertex*& out) {
    if (!mAlive)
        return 0;
    const float scale = InstanceScale();
    int triangles = 0;
    for (uint32_t n = mCount; n-- > 0;) {
        const ExplosionParticle& p = mParticles[n];
        if (!p.alive)
            continue;
        const float u = LifeFraction(p.age, LIFETIME);
        float colour[4];
        mDesc->colourCurve.Evaluate(u, colour);
        // A streak from the fixed origin to where the particle is now; it starts with no length
        // and stretches as the offset grows.
        WriteQuad(out, p.origin, -mDesc->sizeCurve.Evaluate(u) * scale, colour, mTexRect,
                  p.origin + p.offset * scale);
        triangles += 2;
    }
    return triangles;
}

// ---------------------------------------------------------------- continuous

template <class Particle>
uint64_t CContinuousEmitter<Particle>::Count(double seconds) const {
    // The number of whole particles due after that many seconds: at 25 per second, 0.1 s gives 2.5
    // and so 2. The limits below also matter for the cast, which is undefined for a value that
    // does not fit.
    const double n = seconds * this->mRate;
    // Beyond 2^53 the count has no exact value left; no run gets there.
    if (!(n > 0.0))
        return 0;
    return n < 9007199254740992.0 ? uint64_t(n) : uint64_t(9007199254740992.0);
}

template <class Particle>
int CContinuousEmitter<Particle>::Update(double dt) {
    // After a long pause the emitter moves on by one lifetime at most, so its own age falls behind
    // real time instead of jumping.
    dt = this->SafeStep(dt);
    const float lifetime = this->mCount ? this->mDesc->lifetime : 0.0f;
    if (dt > lifetime)
        dt = lifetime;
    const double A = this->mAge, e = A + dt;
    // Particles are numbered from the emitter's start. This is the total due by the end of the
    // step, and mEmitted is the total handled before it.
    uint64_t n = Target(e);
    int32_t alive = InitialAlive();
    const uint32_t count = this->mCount;
    if (count) {
        // Only the last count particles can be held: the set-ups of those
        // before them would be overwritten unseen. Their draws are still
        // taken, in one step, so the shared sequence goes on as if each had
        // been set up.
        if (n > mEmitted + count) {
            // With 4 slots, 10 handled and 17 due, the draws of particles 10 to 12 are skipped
            // here and only 13 to 16 are set up below.
            if (!this->mStopped)
                CrtRandSkip((n - count - mEmitted) * DrawsPerParticle());
            mEmitted = n - count;
        }
        if (!this->mStopped) {
            // The particle's number modulo count is its slot, so each new one replaces the
            // particle born count places earlier.
            for (uint64_t k = mEmitted; k < n; ++k) {
                Particle& p = this->mParticles[k % count];
                SetUp(p, A, e);
                p.alive = 1;
                alive |= StepFresh(p, k, dt, e);
            }
        }
        // These numbers cover the slots that were not due for renewal. With 4 slots, 10 handled
        // and 12 due, slots 2 and 3 were due and slots 0 and 1 are stepped here.
        for (uint64_t k = n; k < mEmitted + count; ++k) {
            Particle& p = this->mParticles[k % count];
            if (p.alive)
                alive |= Step(p, dt);
        }
    }
    // Must follow both loops, which need the old total. It moves on even while stopped, so Resume
    // does not release the particles that fell due in between.
    mEmitted = n;
    this->mAge = e;
    this->mAlive = alive;
    return alive;
}

template <class Particle>
void CContinuousEmitter<Particle>::GetBounds(Vector3& min, Vector3& max) const {
    this->OffsetBounds(this->InstancePosition(), min, max);
}

template <class Particle>
template <class Write>
int CContinuousEmitter<Particle>::ForEachLive(Write write) const {
    const uint32_t count = this->mCount;
    int triangles = 0;
    for (uint32_t k = count; k-- > 0;) {
        // Goes from the newest particle to the oldest: with 4 slots and 10 emitted the order is
        // slots 1, 0, 3, 2, holding particles 9, 8, 7, 6. With no slots the loop does not run, so
        // the modulo never divides by zero.
        const Particle& p = this->mParticles[(k + mEmitted) % count];
        if (p.alive)
            triangles += write(p);
    }
    return triangles;
}

// ---------------------------------------------------------------- snow

CSnowEffect::CSnowEffect(const ParticleEmitterDesc* desc, CParticleInstance* owner)
    : CContinuousEmitter(desc, owner) {
    mAlive = 1;
}

// Whole seconds only, so flakes arrive in batches: at 50 per second none are due before 1 s, then
// 50 at once.
uint64_t CSnowEffect::Target(double e) const { return Count(std::trunc(e)); }

void CSnowEffect::SetUp(SnowParticle& p, double, double) {
    // Seven draws per flake, in this order. DrawsPerParticle has to give the same number, or
    // skipping particles in Update would shift the shared sequence.
    const float s1 = Centred();
    const float s2 = Centred();
    const float s3 = Centred();
    p.offset = Vector3(10.0f * s1, 10.0f * s2, 10.0f * s3);
    p.unused = Vector3();
    p.age = 0.0;
    const float r1 = Draw();
    const float r2 = Draw();
    const float r3 = Draw();
    const float r4 = Draw();
    // The z part lies between -1.5 and -0.5, so each flake falls, while drifting sideways by up to
    // half a unit per second.
    p.velocity = Vector3(r1 - 0.5f, r2 - 0.5f, -(r3 + 0.5f));
    p.random = r4;
}

int CSnowEffect::StepFresh(SnowParticle& p, uint64_t, double dt, double) {
    Step(p, dt);
    // A flake does not count towards the alive result in the Update that creates it.
    return 0;
}

int CSnowEffect::Step(SnowParticle& p, double dt) {
    p.offset += p.velocity * float(dt);
    return Ageing(p, dt);
}

namespace {

// x mod m in [0, m).
float Wrapped(float x, float m) {
    // std::fmod keeps the sign of x, so a negative remainder is moved up by m: -3 with m = 8
    // becomes 5.
    const float r = std::fmod(x, m);
    return r < 0.0f ? r + m : r;
}

}  // namespace

int CSnowEffect::FillSingle(ParticleVertex*& out) {
    if (!mAlive || !mCount)
        return 0;
    const float w = mOwner ? mOwner->weatherStrength : 0.0f;
    return ForEachLive([&](const SnowParticle& p) {
        WriteParticle(out, p, LifeFraction(p.age, LIFETIME), w);
        return 2;
    });
}

void CSnowEffect::WriteParticle(ParticleVertex*& out, const SnowParticle& p, float u, float w) const {
    const Vector3 position = InstancePosition();
    const Vector3 d = p.offset - position;
    const float z = Wrapped(64.0f * d.z, 16.0f) - 8.0f;
    // Flakes fill a box around the instance that repeats every 8 units in x and y. An offset of 9
    // shows at -3 while the instance is at 0 and at 5 once it is at 2: the same flake, one box
    // further on.
    const Vector3 point = Vector3(Wrapped(d.x, 8.0f) - 4.0f, Wrapped(d.y, 8.0f) - 4.0f, z) + position;
    float colour[4];
    mDesc->colourCurve.Evaluate(u, colour);
    // Opacity drops to zero at z = -8 and 8, which hides the jump where a flake wraps. At strength
    // 1 and z = 4 the factor is 0.4 * 0.5 = 0.2.
    colour[3] *= (0.3f * w + 0.1f) * (1.0f - std::fabs(z) / 8.0f);
    const float size = -mDesc->sizeCurve.Evaluate(u) * (w + 0.5f);
    // The negative size makes this a streak, 6 units long and upright.
    WriteQuad(out, point + Vector3(0, 0, 3), size, colour, mTexRect, point - Vector3(0, 0, 3));
}

void CSnowFlakeEffect::WriteParticle(ParticleVertex*& out, const SnowParticle& p, float u, float w) const {
    const Vector3 position = InstancePosition();
    const Vector3 d = p.offset - position;
    const Vector3 point =
        Vector3(Wrapped(d.x, 8.0f) - 4.0f, Wrapped(d.y, 8.0f) - 4.0f, Wrapped(d.z, 8.0f) - 4.0f) + position;
    float colour[4];
    mDesc->colourCurve.Evaluate(u, colour);
    colour[3] *= w + 0.1f;
    // A positive size and one constant extra for all flakes, so they are plain quads without a
    // turn of their own. Unlike the streaks, they do not fade with height.
    WriteQuad(out, point, mDesc->sizeCurve.Evaluate(u) * (w + 0.5f), colour, mTexRect, Vector3(1, 1, 1));
}

// ---------------------------------------------------------------- smoke

CSmokeEffect::CSmokeEffect(const ParticleEmitterDesc* desc, CParticleInstance* owner)
    : CContinuousEmitter(desc, owner) {
    mAlive = 1;
}

uint64_t CSmokeEffect::Target(double e) const { return Count(e); }

Vector3 CSmokeEffect::Velocity(double A, float r3) const {
    // The sideways direction depends only on the emitter's age, so particles set up in one Update
    // share it and differ only in the random z part. The plume sways as the age grows.
    const Vector3 v(float(std::sin(0.3 * A) * std::cos(0.2 * A)), float(std::cos(1.5 * A) * std::sin(0.4 * A)),
                    r3 - 0.5f);
    return v * (P(3) * mDesc->velocityScale);
}

void CSmokeEffect::SetUp(SmokeParticle& p, double A, double) {
    p.offset = Vector3();
    p.origin = InstancePosition();
    p.age = 0.0;
    const float r1 = Draw();
    const float r2 = Draw();
    const float r3 = Draw();
    p.spin = float(std::cos(6.0 * A * (1.0 + r3)) * std::sin(5.0 * A * (1.0 + r2)) * 4.0 * (1.0 + r1));
    p.velocity = Velocity(A, r3);
}

int CSmokeEffect::StepFresh(SmokeParticle& p, uint64_t k, double, double e) {
    // Each new particle is moved by the time since its own birth, not by the whole step. At 25 per
    // second particle 50 is born at 2.0 s, so an Update ending at 2.03 s moves it by 0.03 s, which
    // keeps the spacing even at any frame rate.
    return Step(p, e - double(k) * mInterval);
}

int CSmokeEffect::Step(SmokeParticle& p, double dt) {
    const float t = float(dt);
    p.offset += p.velocity * t;
    p.velocity.z += P(0) * t;
    return Ageing(p, dt);
}

int CSmokeEffect::SkipTo(double t) {
    if (!std::isfinite(t))
        return 0;
    mAge = t;
    // The time during which smoke is emitted. Without an owner the largest double stands for no
    // limit.
    const double span = double(mSpanFactor) * (mOwner ? mOwner->duration : 1.7976931348623157e308);
    // The earliest birth time of a particle that could still live at t. If even that lies after
    // the span, the last smoke has already run out.
    double a0 = t - double(LIFETIME);
    if (t < 0.0 || a0 > span)
        return 0;
    if (a0 < 0.0)
        a0 = 0.0;
    double end = t;
    if (t > span) {
        mStopped = 1;
        end = span;
    }
    uint64_t k0 = Count(a0);
    const uint64_t k1 = Count(end);
    if (k0 == k1 || !mCount)
        return 0;
    mAlive = mStopped ? 0 : 1;
    // Only the last count particles can still live; the draws of those
    // before them are taken all the same.
    if (k1 - k0 > mCount) {
        CrtRandSkip((k1 - k0 - mCount) * DrawsPerParticle());
        k0 = k1 - mCount;
    }
    const Vector3 position = InstancePosition();
    for (uint64_t k = k0; k < k1; ++k) {
        SmokeParticle& p = mParticles[k % mCount];
        // Ages are counted back from the newest particle: with 50 slots and an interval of 0.04 s
        // they go from 0.04 up to 2.0 s, which is the lifetime.
        const double a = double(k1 - k) * mInterval;
        p.origin = position;
        const float r1 = Draw();
        const float r2 = Draw();
        const float r3 = Draw();
        p.spin = float(std::cos(6.0 * t * (1.0 + r3)) * std::sin(0.5 * t * (1.0 + r2)) * 4.0 * (1.0 + r1));
        p.velocity = Velocity(t, r3);
        p.alive = 1;
        // Position and velocity are worked out directly instead of in steps. The offset needs the
        // starting velocity, so this must come before the pull is added to it: with P(0) = 2 and
        // age 1.5, z gains 2.25 and the velocity 3.
        p.offset = p.velocity * float(a);
        p.offset.z += float(a * a * P(0) / 2.0);
        p.velocity.z += P(0) * float(a);
        p.age = a;
    }
    // The next Update goes on numbering from here, so the particles just placed are stepped and
    // not set up again.
    mEmitted = k1;
    return mAlive;
}

int CSmokeEffect::FillVertices(ParticleVertex*& out) {
    return std::fabs(P(2)) > kFlatEpsilon ? FillDouble(out) : FillSingle(out);
}

int CSmokeEffect::Fill(ParticleVertex*& out, bool layers) {
    if (!mAlive || !mCount)
        return 0;
    const float scale = InstanceScale();
    return ForEachLive([&](const SmokeParticle& p) {
        const float u = LifeFraction(p.age, LIFETIME);
        const Vector3 point = p.origin + p.offset * scale;
        const float size = mDesc->sizeCurve.Evaluate(u) * scale;
        // In the layered form spin is the total turn over the life, in the single form the turn
        // per second. With spin 3 and a lifetime of 2 s the angle at age 1 s is 1.5 or 3.
        const float angle = layers ? p.spin * u : p.spin * float(p.age);
        const Vector3 extra(std::sin(angle), std::cos(angle), 8.0f * u + 0.7f);
        float colour[4];
        mDesc->colourCurve.Evaluate(u, colour);
        if (!layers) {
            WriteQuad(out, point, size, colour, mTexRect, extra);
            return 2;
        }
        WriteLayers(out, point, size, P(2), colour, P(1), mTexRect, extra);
        return 4;
    });
}

// ---------------------------------------------------------------- fire

CFireEffect::CFireEffect(const ParticleEmitterDesc* desc, CParticleInstance* owner)
    : CContinuousEmitter(desc, owner) {
    mAlive = 1;
}

uint64_t CFireEffect::Target(double e) const { return Count(e); }

void CFireEffect::SetUp(FireParticle& p, double A, double e) {
    p.offset = Vector3();
    p.origin = InstancePosition();
    p.age = 0.0;
    // Two draws are taken and dropped. They still move the shared sequence on, so a flame uses
    // three draws, the number DrawsPerParticle must match.
    Draw();
    Draw();
    const float r3 = Draw();
    p.spinRate = float(std::cos(9.0 * A + 1.0) * std::sin(10.0 * A));
    p.spinStart = float(0.3 * e + 0.2 * std::cos(0.7 * e + 1.0));
    p.velocity = Vector3(float(std::sin(15.0 * A) * std::cos(19.0 * A)), float(std::cos(11.0 * A) * std::sin(18.0 * A)),
                         r3 - 0.5f);
}

int CFireEffect::StepFresh(FireParticle& p, uint64_t k, double, double e) {
    return Step(p, e - double(k) * mInterval);
}

int CFireEffect::Step(FireParticle& p, double dt) {
    const float t = float(dt);
    p.offset += p.velocity * t;
    p.velocity.z += P(0) * t;
    return Ageing(p, dt);
}

int CFireEffect::SkipTo(double t) {
    if (!std::isfinite(t))
        return 0;
    // Sets the age back a little and lets one short Update fill the slots. On a new emitter at 25
    // per second, t = 1.25 ends at age 1.01 with 25 flames, aged from 1.01 down to 0.05 s.
    mAge = t - 0.25;
    if (mAge > double(LIFETIME))
        return 0;
    return Update(0.01);
}

int CFireEffect::FillVertices(ParticleVertex*& out) {
    // Does not look at mAlive, so flames that still live are drawn whatever the last Update
    // returned.
    if (!mCount)
        return 0;
    const float scale = InstanceScale();
    return ForEachLive([&](const FireParticle& p) {
        const float u = LifeFraction(p.age, LIFETIME);
        const float angle = u * p.spinRate + p.spinStart;
        float colour[4];
        mDesc->colourCurve.Evaluate(u, colour);
        WriteQuad(out, p.origin + p.offset * scale, mDesc->sizeCurve.Evaluate(u) * 0.5f * scale, colour, mTexRect,
                  Vector3(std::sin(angle), std::cos(angle), 8.0f * u + 0.7f));
        return 2;
    });
}

#undef LIFETIME
#undef P

// ---------------------------------------------------------------- factory

CParticleEffect* CreateParticleEffect(const ParticleEmitterDesc* desc, CParticleInstance* owner) {
    // Returns null for a missing description or an unknown kind. Otherwise the caller owns the new
    // emitter, which keeps plain pointers to desc and owner, so both must outlive it.
    if (!desc)
        return nullptr;
    switch (desc->kind) {
    case kParticleFire: return new CFireEffect(desc, owner);
    case kParticleSnowFlake: return new CSnowFlakeEffect(desc, owner);
    case kParticleSnow: return new CSnowEffect(desc, owner);
    case kParticleSmoke: return new CSmokeEffect(desc, owner);
    case kParticleExplosion: return new CExplosionEffect(desc, owner);
    case kParticleShoot: return new CShootEffect(desc, owner);
    case kParticleSparkle: return new CSparkleEffect(desc, owner);
    case kParticleBlowUp: return new CBlowUpEffect(desc, owner);
    default: return nullptr;
    }
}

int CParticleTemplate::Instantiate(CParticleInstance* instance) const {
    if (!instance)
        return 0;
    instance->DeleteEmitters();  // filled twice: the first emitters go
    // Must be copied before the loop, which multiplies each emitter's scale by the instance's
    // value.
    instance->scale = scale;
    instance->scale2 = scale2;
    instance->templateName = name;
    instance->duration = duration;
    instance->emitterCount = 0;
    for (int slot = 0; slot < kMaxDescs && instance->emitterCount < kMaxEmitters; ++slot) {
        CParticleEffect* e = CreateParticleEffect(descs[slot].get(), instance);
        // Empty slots and unknown kinds are passed over, so the emitters stand in the array
        // without gaps.
        if (!e)
            continue;
        e->mScale *= float(instance->scale);
        instance->emitters[instance->emitterCount++] = e;
    }
    // Ends the list with a null pointer. When all places are taken this writes at index
    // kMaxEmitters, so the array needs one entry more than that.
    instance->emitters[instance->emitterCount] = nullptr;
    return 1;
}
