// The emitter kinds: the factory, bursts, continuous emission, the records
// they write and the golden records of one smoke and one explosion emitter.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "Engine/particles/ParticleEmitters.h"
#include "Engine/particles/ParticleInstance.h"
#include "platform/os/CrtRand.h"

namespace {

// What one update should give: the return value of Update, the number of records filled, and 13
// floats for each record, laid end to end in values.
struct GoldenFrame {
    int result;
    int records;
    std::vector<float> values;
};
#include "tests/particles/golden_records.inc"

// A template of descriptions and an instance made from it.
struct Rig {
    // Declared before inst so that it is destroyed after it: the emitters keep plain pointers to
    // the descriptions held here.
    CParticleTemplate tmpl;
    CParticleInstance inst;

    ParticleEmitterDesc& Desc(int slot = 0) {
        // Descriptions are made on first use. Slots that are not asked for stay null, and
        // Instantiate passes over them.
        if (!tmpl.descs[slot])
            tmpl.descs[slot] = std::make_unique<ParticleEmitterDesc>();
        return *tmpl.descs[slot];
    }
    // Sets the least an emitter needs to draw: a constant size of 1 and a constant opaque white.
    // Tests add their own params and further keys to the returned description before calling Make.
    ParticleEmitterDesc& Kind(uint32_t kind, uint32_t count, float lifetime, int slot = 0) {
        ParticleEmitterDesc& d = Desc(slot);
        d.kind = kind;
        d.count = count;
        d.lifetime = lifetime;
        d.sizeCurve.keys[0] = 1.0f;
        d.sizeCurve.keyCount = 1;
        d.colourCurve.keys[0][0] = d.colourCurve.keys[0][1] = d.colourCurve.keys[0][2] = d.colourCurve.keys[0][3] = 1.0f;
        d.colourCurve.keyCount = 1;
        return d;
    }
    CParticleEffect* Make() {
        // Copies values such as scale and duration from the template, so those must be set before
        // this call. The instance's position may be changed later, as the streak test does.
        EXPECT_EQ(tmpl.Instantiate(&inst), 1);
        return inst.emitters[0];
    }
    // The records of one fill; the triangle count must match them.
    static std::vector<ParticleVertex> Fill(CParticleEffect* e) {
        // The spare record keeps the vector non-empty at capacity 0 and lets an overrun by one
        // show up in the check below rather than write past the end.
        std::vector<ParticleVertex> v(e->RecordCapacity() + 1);
        ParticleVertex* out = v.data();
        const int triangles = e->FillVertices(out);
        // FillVertices moves out past the last record it wrote, so the distance from the start is
        // the record count.
        v.resize(size_t(out - v.data()));
        // A quad is 4 records and 2 triangles, so 8 records must come with 4 triangles.
        EXPECT_EQ(size_t(triangles) * 2, v.size());
        EXPECT_LE(v.size(), size_t(e->RecordCapacity()));
        return v;
    }
};

bool AllFinite(const std::vector<ParticleVertex>& records) {
    for (const ParticleVertex& v : records) {
        // Reads 13 floats in a row starting at position, so the check depends on the vertex
        // keeping its floats in one unbroken run. A float added to it needs the 13 changed here
        // and in ExpectFrames.
        const float* f = v.position;
        for (int i = 0; i < 13; ++i)
            if (!std::isfinite(f[i]))
                return false;
    }
    return true;
}

TEST(ParticleFactory, SlotsInOrderKindsOutsideSkippedAtMostFifteen) {
    Rig rig;
    // Slots 2, 5 and 7 are filled with gaps between them. The emitters come out packed at 0 and 1
    // in slot order, and kind 9 leaves no hole.
    rig.Kind(kParticleSmoke, 4, 1.0f, 2);
    rig.Kind(kParticleExplosion, 4, 1.0f, 5);
    rig.Kind(9, 4, 1.0f, 7);  // no such kind
    rig.tmpl.scale = 2.5;
    rig.tmpl.scale2 = 0.5;
    rig.tmpl.duration = 12.0;
    rig.tmpl.name = String(u"two");
    rig.inst.position = Vector3(1, 2, 3);
    rig.Make();
    EXPECT_EQ(rig.inst.emitterCount, 2);
    ASSERT_NE(rig.inst.emitters[0], nullptr);
    ASSERT_NE(rig.inst.emitters[1], nullptr);
    EXPECT_EQ(rig.inst.emitters[2], nullptr);
    EXPECT_EQ(std::u16string(rig.inst.emitters[0]->GetKindName()), u"Smoke");
    EXPECT_EQ(std::u16string(rig.inst.emitters[1]->GetKindName()), u"Explosion");
    EXPECT_EQ(rig.inst.emitters[0]->mScale, 2.5f);
    EXPECT_EQ(rig.inst.scale, 2.5);
    EXPECT_EQ(rig.inst.scale2, 0.5);
    EXPECT_EQ(rig.inst.duration, 12.0);
    EXPECT_EQ(rig.inst.templateName, String(u"two"));
    EXPECT_EQ(rig.inst.emitters[0]->mOwner, &rig.inst);
    // The emitter refers to the template's own description and not to a copy, so the template has
    // to outlive the instance.
    EXPECT_EQ(rig.inst.emitters[1]->mDesc, rig.tmpl.descs[5].get());

    // Every kind's name, in the kinds' order.
    const char16_t* const names[] = {u"Fire", u"Snow", u"Snow", u"Smoke", u"Explosion", u"Shoot", u"Sparkle", u"BlowUp"};
    Rig all;
    for (uint32_t k = 0; k < 8; ++k)
        all.Kind(k, 2, 1.0f, int(k));
    all.Make();
    EXPECT_EQ(all.inst.emitterCount, 8);
    for (int k = 0; k < 8; ++k)
        EXPECT_EQ(std::u16string(all.inst.emitters[k]->GetKindName()), names[k]) << k;

    // Sixteen filled slots: fifteen emitters and the closing null.
    Rig full;
    for (int slot = 0; slot < 16; ++slot)
        full.Kind(kParticleShoot, 1, 1.0f, slot);
    full.Make();
    EXPECT_EQ(full.inst.emitterCount, 15);
    EXPECT_EQ(full.inst.emitters[15], nullptr);
    // Filling again replaces the emitters.
    full.Make();
    EXPECT_EQ(full.inst.emitterCount, 15);
}

TEST(ParticleBurst, BlowUpEmitsWithoutMovingThenEnds) {
    Rig rig;
    ParticleEmitterDesc& d = rig.Kind(kParticleBlowUp, 5, 1.0f);
    d.params[1] = 5.0f;  // speed
    d.params[2] = d.params[3] = 1.0f;
    d.params[4] = 1.0f;
    d.params[7] = 0.5f;
    rig.inst.position = Vector3(100, 100, 10);
    auto* e = static_cast<CBlowUpEffect*>(rig.Make());
    EXPECT_EQ(e->mAlive, 0);
    // The first update only places the particles, so the offsets are still zero, yet its 0.1
    // counts towards the age.
    EXPECT_EQ(e->Update(0.1), 1);
    for (uint32_t i = 0; i < 5; ++i) {
        EXPECT_EQ(e->Particles()[i].offset, Vector3());
        EXPECT_EQ(e->Particles()[i].origin, Vector3(100, 100, 10));
        EXPECT_EQ(e->Particles()[i].alive, 1);
    }
    EXPECT_EQ(e->Update(0.5), 1);
    EXPECT_NE(e->Particles()[0].offset, Vector3());
    // The ages add up to 0.1 + 0.5 + 0.5 = 1.1. The burst ends once its age is past the lifetime,
    // and the result 0 tells the caller so.
    EXPECT_EQ(e->Update(0.5), 0);  // age 1.1 > 1
    EXPECT_EQ(e->mAlive, 0);
    EXPECT_TRUE(Rig::Fill(e).empty());
}

TEST(ParticleBurst, RecordsPerLiveParticle) {
    struct Case {
        uint32_t kind;
        // Goes into params[11]. For BlowUp a value of either sign doubles the records from 4 to 8,
        // while one as small as 1e-7 still counts as zero.
        float p11;
        size_t records;
    } cases[] = {{kParticleBlowUp, 0.0f, 4}, {kParticleBlowUp, 1e-7f, 4}, {kParticleBlowUp, 0.5f, 8},
                 {kParticleBlowUp, -0.5f, 8}, {kParticleSparkle, 0, 8},     {kParticleShoot, 0, 8},
                 {kParticleExplosion, 0, 4}};
    for (const Case& c : cases) {
        Rig rig;
        ParticleEmitterDesc& d = rig.Kind(c.kind, 7, 2.0f);
        d.params[11] = c.p11;
        d.params[2] = d.params[3] = 1.0f;  // BlowUp spreads
        d.params[6] = 1.0f;                // speeds
        CParticleEffect* e = rig.Make();
        // The emitters draw from the shared CrtRand sequence, so a fixed seed makes each case
        // repeat exactly.
        CrtSrand(5);
        e->Update(0.01);
        if (c.kind == kParticleBlowUp)
            e->Update(0.01);
        const std::vector<ParticleVertex> v = Rig::Fill(e);
        // Seven live particles give 28 records at one quad each and 56 at two.
        EXPECT_EQ(v.size(), 7 * c.records) << c.kind << " " << c.p11;
        EXPECT_TRUE(AllFinite(v));
        // Four records a quad, alike but for u and v.
        for (size_t q = 0; q + 4 <= v.size(); q += 4) {
            EXPECT_EQ(v[q].size, v[q + 3].size);
            EXPECT_EQ(v[q].position[2], v[q + 1].position[2]);
            // The corner order is fixed: records 0 and 2 share u, records 0 and 1 share v. An
            // index buffer built for the quads relies on such an order.
            EXPECT_EQ(v[q].u, v[q + 2].u);
            EXPECT_EQ(v[q].v, v[q + 1].v);
        }
    }
}

TEST(ParticleBurst, EndingsAndSkips) {
    // Shoot: SkipTo sets the age to the lifetime, so any step ends it.
    Rig shoot;
    shoot.Kind(kParticleShoot, 3, 1.0f).params[6] = 2.0f;
    CParticleEffect* s = shoot.Make();
    EXPECT_EQ(s->Update(0.2), 1);
    EXPECT_EQ(s->SkipTo(0.0), 0);
    EXPECT_EQ(s->Update(1e-6), 0);
    EXPECT_TRUE(Rig::Fill(s).empty());

    // The other bursts end at SkipTo.
    for (uint32_t kind : {kParticleBlowUp, kParticleSparkle, kParticleExplosion}) {
        Rig rig;
        rig.Kind(kind, 3, 1.0f).params[6] = 1.0f;
        CParticleEffect* e = rig.Make();
        EXPECT_EQ(e->Update(0.1), 1) << kind;
        // 0.3 is well inside the lifetime of 1, but a burst cannot be joined part way, so the skip
        // ends it instead of moving it on.
        EXPECT_EQ(e->SkipTo(0.3), 0) << kind;
        EXPECT_EQ(e->mAlive, 0) << kind;
        // A finished burst stays finished; a further update must not start it afresh.
        EXPECT_EQ(e->Update(0.1), 0) << kind;
        EXPECT_TRUE(Rig::Fill(e).empty()) << kind;
    }

    // Stop and Resume only set the flag for bursts.
    Rig ex;
    ex.Kind(kParticleExplosion, 3, 1.0f);
    CParticleEffect* e = ex.Make();
    e->Stop();
    EXPECT_EQ(e->mStopped, 1);
    // Unlike the continuous kinds, a stopped burst has no later particles to hold back, so it
    // plays on and still reports 1.
    EXPECT_EQ(e->Update(0.1), 1);
    e->Resume();
    EXPECT_EQ(e->mStopped, 0);
}

TEST(ParticleBurst, ZeroDirectionsStayFinite) {
    // BlowUp with no spread and Sparkle with no speed would normalise zero
    // vectors.
    Rig blow;
    // The spread params 2 and 3 are left unset on purpose, since the case under test is the
    // zero-length direction they lead to.
    ParticleEmitterDesc& b = blow.Kind(kParticleBlowUp, 6, 1.0f);
    b.params[1] = 3.0f;
    blow.inst.direction = Vector3(0, 0, 1);
    Rig sparkle;
    sparkle.Kind(kParticleSparkle, 6, 1.0f).params[5] = 0.5f;
    for (Rig* rig : {&blow, &sparkle}) {
        CParticleEffect* e = rig->Make();
        // Five steps of 0.1 reach age 0.5, half the lifetime, so each fill must have live
        // particles to check.
        for (int i = 0; i < 5; ++i) {
            e->Update(0.1);
            const std::vector<ParticleVertex> v = Rig::Fill(e);
            EXPECT_FALSE(v.empty());
            EXPECT_TRUE(AllFinite(v));
        }
        Vector3 lo, hi;
        e->GetBounds(lo, hi);
        EXPECT_TRUE(std::isfinite(lo.x) && std::isfinite(hi.z));
    }
}

TEST(ParticleContinuous, EmissionCounts) {
    // count 10, lifetime 2: 5 per second. Snow emits in whole-second
    // batches, smoke as time goes.
    struct Case {
        uint32_t kind;
        // Totals after 0.5, 1.0, 1.5 and 2.0 seconds. At 5 per second, 2.5 and 7.5 are due at the
        // odd steps and round down to 2 and 7; snow changes only at 1.0 and 2.0.
        uint64_t emitted[4];
    } cases[] = {{kParticleSnow, {0, 5, 5, 10}},
                 {kParticleSnowFlake, {0, 5, 5, 10}},
                 {kParticleSmoke, {2, 5, 7, 10}},
                 {kParticleFire, {2, 5, 7, 10}}};
    for (const Case& c : cases) {
        Rig rig;
        rig.Kind(c.kind, 10, 2.0f);
        CParticleEffect* e = rig.Make();
        for (int i = 0; i < 4; ++i) {
            e->Update(0.5);
            uint64_t emitted = 0;
            // Emitted is reached through the concrete class, so the cast must match the kind. Both
            // snow kinds are CSnowEffect and take the default branch.
            switch (c.kind) {
            case kParticleSmoke: emitted = static_cast<CSmokeEffect*>(e)->Emitted(); break;
            case kParticleFire: emitted = static_cast<CFireEffect*>(e)->Emitted(); break;
            default: emitted = static_cast<CSnowEffect*>(e)->Emitted(); break;
            }
            EXPECT_EQ(emitted, c.emitted[i]) << c.kind << " after " << i + 1;
        }
    }
}

TEST(ParticleContinuous, StepsAreLimitedToTheLifetime) {
    Rig rig;
    rig.Kind(kParticleSmoke, 10, 2.0f);
    auto* e = static_cast<CSmokeEffect*>(rig.Make());
    // The step of 5 is cut to the lifetime of 2, so 2 x 5 = 10 particles are emitted and not 25.
    e->Update(5.0);
    EXPECT_EQ(e->Age(), 2.0);
    EXPECT_EQ(e->Emitted(), 10u);
    // Steps that are no time at all.
    for (double bad : {-1.0, std::nan(""), HUGE_VAL, -HUGE_VAL}) {
        e->Update(bad);
        EXPECT_EQ(e->Age(), 2.0) << bad;
        EXPECT_EQ(e->Emitted(), 10u) << bad;
        EXPECT_TRUE(AllFinite(Rig::Fill(e)));
    }
    Rig burst;
    burst.Kind(kParticleExplosion, 3, 1.0f);
    auto* b = static_cast<CExplosionEffect*>(burst.Make());
    b->Update(-5.0);
    EXPECT_EQ(b->Age(), 0.0);
    // A step of no time does not end a burst either, so the result is still 1.
    EXPECT_EQ(b->Update(std::nan("")), 1);
    EXPECT_EQ(b->Age(), 0.0);
}

TEST(ParticleContinuous, StoppedEmittersRunOut) {
    for (uint32_t kind : {kParticleSmoke, kParticleFire, kParticleSnow, kParticleSnowFlake}) {
        Rig rig;
        rig.Kind(kind, 20, 1.0f);
        CParticleEffect* e = rig.Make();
        // Ten steps make 2.5 seconds, past two whole-second marks, so the snow kinds have emitted
        // as well.
        for (int i = 0; i < 10; ++i)
            e->Update(0.25);
        EXPECT_EQ(e->Update(0.25), 1) << kind;
        EXPECT_FALSE(Rig::Fill(e).empty()) << kind;
        e->Stop();
        // Within the particles' lifetime (and the one update a particle due
        // while stopped waits for its step) everything has ended.
        int ended = -1;
        // Finds the first step at which Update reports the end and nothing is drawn; ended stays
        // -1 if that does not come. The lifetime is four steps, and the limit of index 5 leaves
        // two more.
        for (int i = 0; i < 10 && ended < 0; ++i)
            if (e->Update(0.25) == 0 && Rig::Fill(e).empty())
                ended = i;
        EXPECT_GE(ended, 0) << kind;
        EXPECT_LE(ended, 5) << kind;
        EXPECT_EQ(e->Update(0.25), 0) << kind;
        // Resumed, it emits again (the snow kinds at the next whole second).
        e->Resume();
        // A full second crosses a whole-second mark wherever the emitter's clock stands, so one
        // update is enough for the snow kinds too.
        e->Update(1.0);
        EXPECT_FALSE(Rig::Fill(e).empty()) << kind;
    }
}

TEST(ParticleContinuous, StreakWrapAroundTheBox) {
    Rig rig;
    rig.Kind(kParticleSnow, 4, 10.0f);
    auto* e = static_cast<CSnowEffect*>(rig.Make());
    CrtSrand(3);
    e->Update(1.0);
    ASSERT_EQ(e->Emitted(), 0u);  // 0.4 per second: the first whole second gives none
    // The total is now 3 seconds: 3 x 0.4 = 1.2, so the first particle is due. The step of 2 is
    // under the lifetime of 10 and is not cut.
    e->Update(2.0);
    ASSERT_GT(e->Emitted(), 0u);
    // Put the instance where the first particle is: it is drawn around
    // (-4, -4, -8) from the instance, 3 above to 3 below, with alpha 0.
    const SnowParticle& p = e->Particles()[0];
    ASSERT_EQ(p.alive, 1);
    // With the instance on the particle, the wrapped distance between them is zero, so the drawn
    // place can be written down without knowing the random draws.
    rig.inst.position = p.offset;
    const std::vector<ParticleVertex> v = Rig::Fill(e);
    const Vector3 at = p.offset;
    bool found = false;
    for (size_t q = 0; q < v.size(); q += 4) {
        // Other live particles may be drawn as well. Their quads are passed over by comparing x
        // and y with the expected corner.
        if (std::fabs(v[q].position[0] - (at.x - 4)) > 1e-4f || std::fabs(v[q].position[1] - (at.y - 4)) > 1e-4f)
            continue;
        found = true;
        // The streak runs from z - 5 in position to z - 11 in extra: 8 below the instance, with 3
        // on either side.
        EXPECT_NEAR(v[q].position[2], at.z - 8 + 3, 1e-4);
        EXPECT_NEAR(v[q].extra[2], at.z - 8 - 3, 1e-4);
        EXPECT_EQ(v[q].colour[3], 0.0f);
        EXPECT_LT(v[q].size, 0.0f);
    }
    // Without this the test would pass if no quad matched, since the checks above would not have
    // run.
    EXPECT_TRUE(found);
    // Flakes wrap by 8 and carry (1, 1, 1).
    Rig flakes;
    flakes.Kind(kParticleSnowFlake, 4, 10.0f);
    auto* f = static_cast<CSnowEffect*>(flakes.Make());
    f->Update(3.0);
    flakes.inst.position = f->Particles()[0].offset;
    const std::vector<ParticleVertex> w = Rig::Fill(f);
    ASSERT_FALSE(w.empty());
    for (const ParticleVertex& r : w) {
        EXPECT_EQ(r.extra[0], 1.0f);
        // The wrapped height lies in a half-open range 8 wide, from -4 up to but not including +4
        // around the instance; the slack covers rounding at the lower end.
        EXPECT_GE(r.position[2], flakes.inst.position.z - 4 - 1e-4f);
        EXPECT_LT(r.position[2], flakes.inst.position.z + 4);
    }
}

TEST(ParticleContinuous, SmokeAndFireSkips) {
    Rig rig;
    rig.Kind(kParticleSmoke, 10, 2.0f);
    rig.tmpl.duration = 5.0;
    auto* e = static_cast<CSmokeEffect*>(rig.Make());
    // A time before or at the start, or one that is not a number, emits nothing and reports 0.
    EXPECT_EQ(e->SkipTo(-1.0), 0);
    EXPECT_EQ(e->Emitted(), 0u);
    EXPECT_EQ(e->SkipTo(0.0), 0);
    EXPECT_EQ(e->Emitted(), 0u);
    EXPECT_EQ(e->SkipTo(std::nan("")), 0);
    // Three seconds in: the particles of the last two seconds (k 5..14).
    EXPECT_EQ(e->SkipTo(3.0), 1);
    // Counted as if it had run all along: 3 seconds at 5 per second is 15. The first five, born in
    // the first second, have outlived their 2 seconds, which leaves exactly the ten slots full.
    EXPECT_EQ(e->Emitted(), 15u);
    int alive = 0;
    for (uint32_t i = 0; i < 10; ++i)
        alive += e->Particles()[i].alive;
    EXPECT_EQ(alive, 10);
    // Past the duration the emitter stops itself.
    EXPECT_EQ(e->SkipTo(6.0), 0);
    EXPECT_EQ(e->mStopped, 1);
    // Beyond duration + lifetime: nothing.
    EXPECT_EQ(e->SkipTo(8.0), 0);

    Rig fire;
    fire.Kind(kParticleFire, 10, 1.0f);
    auto* f = static_cast<CFireEffect*>(fire.Make());
    EXPECT_EQ(f->SkipTo(5.0), 0);  // past the lifetime
    Rig fire2;
    fire2.Kind(kParticleFire, 10, 1.0f);
    auto* g = static_cast<CFireEffect*>(fire2.Make());
    EXPECT_EQ(g->SkipTo(0.75), 1);
    // The age after the skip is not the time asked for, so a caller cannot take Age as the skip
    // time for fire.
    EXPECT_NEAR(g->Age(), 0.51, 1e-9);
    // A time far before the start leaves an emitter that emits nothing.
    g->SkipTo(-1e300);
    g->Update(0.5);
    g->Update(0.5);
    EXPECT_TRUE(Rig::Fill(g).empty());
}

// A jump ahead sets up only the particles that can still be held, yet takes
// the draws of every particle it passes, so the shared sequence goes on as
// if each had been set up: snow's whole-second batches of more than its
// count, and an update after a skip far past the span.
TEST(ParticleContinuous, AJumpTakesTheDrawsOfEveryParticleItPasses) {
    struct Case {
        const char* what;
        uint32_t kind;
        float lifetime;
        // Random draws taken to set up one particle. It must be changed along with the emitter's
        // set-up code, as the expected place in the sequence is emitted x draws.
        uint32_t draws;  // per particle set up
        void (*run)(CParticleEffect*);
    } cases[] = {
        {"snow", kParticleSnow, 0.25f, 7, [](CParticleEffect* e) { for (int i = 0; i < 4; ++i) e->Update(0.25); }},
        {"flakes", kParticleSnowFlake, 0.25f, 7,
         [](CParticleEffect* e) { for (int i = 0; i < 4; ++i) e->Update(0.25); }},
        {"smoke", kParticleSmoke, 2.0f, 3, [](CParticleEffect* e) { e->SkipTo(100.0), e->Update(0.1); }},
        {"fire", kParticleFire, 1.0f, 3, [](CParticleEffect* e) { e->SkipTo(100.0), e->Update(0.1); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Rig rig;
        // Snow is owed 10 / 0.25 = 40 particles a second, so its first whole-second batch is four
        // times what its ten slots hold.
        rig.Kind(c.kind, 10, c.lifetime);
        rig.tmpl.duration = 5.0;
        CParticleEffect* e = rig.Make();
        // Seeded after Make and directly before the run, so that only the run's own draws are
        // counted.
        CrtSrand(7);
        c.run(e);
        // The next draw shows where the run left the shared sequence. For snow with 40 emitted it
        // should be the draw after 40 x 7 = 280.
        const int next = CrtRand();
        const uint64_t emitted = c.kind == kParticleSmoke  ? static_cast<CSmokeEffect*>(e)->Emitted()
                                 : c.kind == kParticleFire ? static_cast<CFireEffect*>(e)->Emitted()
                                                           : static_cast<CSnowEffect*>(e)->Emitted();
        // Guards the test itself: if few particles were emitted, none would have been passed over
        // and the comparison would prove little.
        EXPECT_GT(emitted, 30u);  // well past what the emitter holds
        CrtSrand(7);
        for (uint64_t i = 0; i < emitted * c.draws; ++i)
            CrtRand();
        EXPECT_EQ(next, CrtRand());
    }
}

TEST(ParticleKinds, CountZeroWritesNothing) {
    for (uint32_t kind = 0; kind < kParticleKindCount; ++kind) {
        Rig rig;
        rig.Kind(kind, 0, 1.0f);
        CParticleEffect* e = rig.Make();
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->RecordCapacity(), 0u);
        for (int i = 0; i < 3; ++i)
            e->Update(0.4);
        // With a count of 0 the emission rate is 0 as well, and a skip must cope with that for the
        // continuous kinds.
        e->SkipTo(0.5);
        EXPECT_TRUE(Rig::Fill(e).empty()) << kind;
        Vector3 lo, hi;
        // The corners are not checked, as there is no particle to enclose; the call only has to
        // return.
        e->GetBounds(lo, hi);
    }
    // A lifetime of 0 (or not a number) emits nothing either.
    for (float life : {0.0f, -1.0f, std::nanf("")}) {
        for (uint32_t kind = 0; kind < kParticleKindCount; ++kind) {
            Rig rig;
            rig.Kind(kind, 10, life);
            CParticleEffect* e = rig.Make();
            e->Update(0.5);
            // The second step brings the total to a whole second, the first moment at which snow
            // could emit.
            e->Update(0.5);
            EXPECT_TRUE(Rig::Fill(e).empty()) << kind << " " << life;
        }
    }
}

// The engine's records against ones computed apart from it.
void ExpectFrames(CParticleEffect* e, const GoldenFrame* frames, size_t count, double dt) {
    for (size_t f = 0; f < count; ++f) {
        EXPECT_EQ(e->Update(dt), frames[f].result) << "frame " << f;
        const std::vector<ParticleVertex> v = Rig::Fill(e);
        // Stops here on a different count, because the loop below would read past the end of
        // values.
        ASSERT_EQ(int(v.size()), frames[f].records) << "frame " << f;
        for (size_t r = 0; r < v.size(); ++r) {
            const float* got = v[r].position;
            for (int i = 0; i < 13; ++i) {
                // Record r starts at r x 13, so value 3 of record 2 is at 29.
                const float want = frames[f].values[r * 13 + size_t(i)];
                // The allowance grows with the value: 0.0002 around 0, and 0.0062 around 30. A
                // purely relative one would demand exact zeros.
                EXPECT_NEAR(got[i], want, 2e-4f * (1.0f + std::fabs(want)))
                    << "frame " << f << " record " << r << " value " << i;
            }
        }
    }
}

TEST(ParticleGolden, SmokeFromSeedOne) {
    Rig rig;
    ParticleEmitterDesc& d = rig.Kind(kParticleSmoke, 6, 2.0f);
    d.velocityScale = 1.5f;
    d.params[0] = 0.4f;
    d.params[1] = 0.5f;
    d.params[3] = 2.0f;
    // Key 0 was set to 1 by Kind, so the two keys take the size from 1 to 3.
    d.sizeCurve.keys[1] = 3.0f;
    d.sizeCurve.keyCount = 2;
    const float c0[4] = {1.0f, 0.5f, 0.25f, 1.0f};
    for (int i = 0; i < 4; ++i) {
        d.colourCurve.keys[0][i] = c0[i];
        // The last key is zero in all four channels, so the smoke ends fully transparent.
        d.colourCurve.keys[1][i] = 0.0f;
    }
    d.colourCurve.keyCount = 2;
    d.texRect[0] = d.texRect[1] = 0.0f;
    d.texRect[2] = d.texRect[3] = 0.25f;
    // Set before Make, which passes the scale on to the emitter; set later it would not reach
    // mScale.
    rig.tmpl.scale = 2.0;
    CParticleEffect* e = rig.Make();
    rig.inst.position = Vector3(10, 20, 30);
    rig.inst.SetDirection(Vector3(0, 0, 1));
    // Seed 1 belongs to the golden records. A random draw added, dropped or reordered in the
    // emitter changes the values even if the motion is right.
    CrtSrand(1);
    ExpectFrames(e, kSmokeFrames, std::size(kSmokeFrames), 0.25);
}

TEST(ParticleGolden, ExplosionFromSeedOne) {
    Rig rig;
    ParticleEmitterDesc& d = rig.Kind(kParticleExplosion, 4, 1.5f);
    d.params[0] = 0.3f;
    d.params[5] = 0.7f;
    d.params[6] = 3.0f;
    d.params[7] = 0.5f;
    d.sizeCurve.keys[1] = 2.0f;
    d.sizeCurve.keyCount = 2;
    // Only the end colour is given: key 0 is still Kind's opaque white, so the explosion goes from
    // white to a transparent red.
    const float c1[4] = {1.0f, 0.0f, 0.0f, 0.0f};
    for (int i = 0; i < 4; ++i)
        d.colourCurve.keys[1][i] = c1[i];
    d.colourCurve.keyCount = 2;
    d.texRect[0] = 0.5f;
    d.texRect[1] = 0.0f;
    d.texRect[2] = 0.75f;
    d.texRect[3] = 0.25f;
    CParticleEffect* e = rig.Make();
    rig.inst.position = Vector3(-5, 7, 2);
    rig.inst.SetDirection(Vector3(0, 0, 1));
    CrtSrand(1);
    // The step of 0.1 is part of the golden data as much as the seed is: the lifetime of 1.5 is
    // fifteen such steps, and other steps would give other records.
    ExpectFrames(e, kExplosionFrames, std::size(kExplosionFrames), 0.1);
}

}  // namespace
