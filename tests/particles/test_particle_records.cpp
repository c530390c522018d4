// Particle templates, their library, instances and the instance pool.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "Engine/particles/ParticleEffect.h"
#include "Engine/particles/ParticleInstance.h"
#include "Engine/particles/ParticleTemplate.h"

namespace {

// An emitter that records what is asked of it.
struct Recorder : CParticleEffect {
    // The log and the live count are shared by all Recorders in the program, so a test clears the
    // log before the steps it measures and has to see its recorders deleted, or the next test
    // would not count from 0.
    static inline std::vector<std::string> log;
    static inline int alive = 0;
    int id;
    Recorder(CParticleInstance* owner, int i) : CParticleEffect(nullptr, owner), id(i) { ++alive; }
    ~Recorder() override {
        --alive;
        log.push_back("delete " + std::to_string(id));
    }
    int Update(double) override { return 0; }
    int SkipTo(double) override { return 0; }
    void GetBounds(Vector3&, Vector3&) const override {}
    int FillVertices(ParticleVertex*&) override { return 0; }
    // The base runs first, so the real mStopped flag changes as well as the log; the instance test
    // reads both.
    void Stop() override {
        CParticleEffect::Stop();
        log.push_back("stop " + std::to_string(id));
    }
    void Resume() override {
        CParticleEffect::Resume();
        log.push_back("resume " + std::to_string(id));
    }
    const char16_t* GetKindName() const override { return u"Recorder"; }
    uint32_t RecordCapacity() const override { return 0; }
};

// With five keys the position is f * 4: 0.6 gives 2.4, which lies between keys[2] = 4 and keys[3]
// = 8, so the result is 0.6 * 4 + 0.4 * 8 = 5.6. Positions outside 0 to 1 take the nearer end key,
// and NaN takes the first.
TEST(ParticleCurves, EvaluatePiecewiseLinear) {
    ParticleSizeCurve size;
    const float keys[5] = {1, 2, 4, 8, 16};
    for (int i = 0; i < 5; ++i)
        size.keys[i] = keys[i];
    size.keyCount = 5;
    struct Case {
        float f, want;
    } cases[] = {{0.5f, 4.0f}, {0.6f, 0.6f * 4 + 0.4f * 8}, {-0.1f, 1.0f}, {1.0f, 16.0f}, {0.0f, 1.0f},
                 {1.5f, 16.0f}, {0.25f, 2.0f}, {std::nanf(""), 1.0f}};
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(size.Evaluate(c.f), c.want) << c.f;
    size.keyCount = 0;
    EXPECT_EQ(size.Evaluate(0.7f), 1.0f);
    size.keyCount = 1;
    EXPECT_EQ(size.Evaluate(0.7f), 1.0f);
    size.keyCount = 1000;  // a count past the keys reads no further than they go
    EXPECT_EQ(size.Evaluate(1.0f), size.keys[ParticleSizeCurve::kMaxKeys - 1]);

    ParticleColourCurve colour;
    for (int i = 0; i < 5; ++i)
        for (int c = 0; c < 4; ++c)
            colour.keys[i][c] = keys[i] * float(c + 1);
    colour.keyCount = 5;
    float out[4];
    colour.Evaluate(0.6f, out);
    for (int c = 0; c < 4; ++c)
        EXPECT_FLOAT_EQ(out[c], (0.6f * 4 + 0.4f * 8) * float(c + 1));
    colour.Evaluate(-0.1f, out);
    EXPECT_EQ(out[3], 4.0f);
    colour.Evaluate(1.0f, out);
    EXPECT_EQ(out[0], 16.0f);
    colour.keyCount = 0;
    // With no keys counted the colour is still read from key 0: its channel 1 holds 1 * 2 = 2.
    colour.Evaluate(0.5f, out);
    EXPECT_EQ(out[1], 2.0f);
}

TEST(ParticleLibrary, FindsByNameAndKeepsTheFirst) {
    CParticleTemplateLibrary library;
    auto make = [](const char16_t* name, double scale) {
        auto t = std::make_unique<CParticleTemplate>();
        t->name = String(name);
        t->scale = scale;
        // Slots 0 to 2 stay empty; a template with a gap before its first emitter is still
        // accepted.
        t->descs[3] = std::make_unique<ParticleEmitterDesc>();
        return t;
    };
    EXPECT_TRUE(library.Add(make(u"smoke", 1.0)));
    EXPECT_TRUE(library.Add(make(u"fire", 2.0)));
    EXPECT_FALSE(library.Add(make(u"smoke", 3.0)));
    EXPECT_FALSE(library.Add(make(u"", 3.0)));
    EXPECT_FALSE(library.Add(nullptr));
    EXPECT_EQ(library.Count(), 2u);
    ASSERT_NE(library.Find(String(u"smoke")), nullptr);
    EXPECT_EQ(library.Find(String(u"smoke"))->scale, 1.0);
    EXPECT_EQ(library.Find(String(u"Smoke")), nullptr);
    EXPECT_EQ(library.Find(String(u"rain")), nullptr);
    // Map order is the names' hash order.
    uint32_t last = 0;
    for (const auto& [name, tmpl] : library.Templates()) {
        EXPECT_GE(name.GetHash(), last);
        last = name.GetHash();
    }
    library.Clear();
    EXPECT_EQ(library.Find(String(u"fire")), nullptr);
    EXPECT_EQ(&GetParticleTemplateLibrary(), &GetParticleTemplateLibrary());
}

TEST(ParticleInstance, ResetValuesStartStopAndDirection) {
    CParticleInstance inst;
    EXPECT_EQ(inst.direction, Vector3(1, 1, 1));
    EXPECT_EQ(inst.duration, 1.7976931348623157e308);
    EXPECT_EQ(inst.active, 1);
    EXPECT_EQ(inst.scale, 1.0);
    for (CParticleEffect* e : inst.emitters)
        EXPECT_EQ(e, nullptr);

    // Start with no emitters only sets the times.
    inst.elapsed = 5;
    inst.active = 0;
    inst.Start(12.5);
    EXPECT_EQ(inst.startTime, 12.5);
    EXPECT_EQ(inst.elapsed, 0.0);
    EXPECT_EQ(inst.active, 1);

    // Fifteen emitters are all resumed and stopped, in list order.
    Recorder::log.clear();
    for (int i = 0; i < 15; ++i)
        inst.emitters[i] = new Recorder(&inst, i);
    // The entries were written straight into the array, so the count has to be set by hand before
    // Start and Stop can be expected to reach all fifteen.
    inst.emitterCount = 15;
    inst.Start(3.0);
    ASSERT_EQ(Recorder::log.size(), 15u);
    for (int i = 0; i < 15; ++i)
        EXPECT_EQ(Recorder::log[size_t(i)], "resume " + std::to_string(i));
    for (int i = 0; i < 15; ++i)
        EXPECT_EQ(inst.emitters[i]->mStopped, 0);
    Recorder::log.clear();
    inst.Stop();
    ASSERT_EQ(Recorder::log.size(), 15u);
    EXPECT_EQ(Recorder::log[14], "stop 14");
    EXPECT_EQ(inst.emitters[7]->mStopped, 1);

    // The length is 5, so the stored unit vector is (0, 3/5, 4/5). A zero or NaN vector cannot be
    // normalised, so the calls below leave the last good direction in place.
    inst.SetDirection(Vector3(0, 3, 4));
    EXPECT_EQ(inst.direction, Vector3(0, 0.6f, 0.8f));
    inst.SetDirection(Vector3(0, 0, 0));  // kept
    EXPECT_EQ(inst.direction, Vector3(0, 0.6f, 0.8f));
    inst.SetDirection(Vector3(std::nanf(""), 0, 0));
    EXPECT_EQ(inst.direction, Vector3(0, 0.6f, 0.8f));

    // Clearing deletes the emitters up to the first null and restores the rest.
    Recorder::log.clear();
    // Deleting by hand leaves a gap at entry 10 and logs one line, which is why the log is cleared
    // again before Clear is measured.
    delete inst.emitters[10];
    inst.emitters[10] = nullptr;  // entries after it are not the list's
    CParticleEffect* stray = inst.emitters[11];
    Recorder::log.clear();
    inst.templateName = String(u"smoke");
    inst.Clear();
    // Entries 0 to 9 are deleted and the walk ends at the gap, although the count said 15.
    EXPECT_EQ(Recorder::log.size(), 10u);
    EXPECT_EQ(inst.emitters[0], nullptr);
    EXPECT_EQ(inst.emitters[11], stray);
    EXPECT_TRUE(inst.templateName.IsEmpty());
    EXPECT_EQ(inst.direction, Vector3(1, 1, 1));
    // Clear left entries 11 to 14 alive, so the test still owns them and must delete them to bring
    // the live count back to 0.
    for (int i = 11; i < 15; ++i) {
        delete inst.emitters[i];
        inst.emitters[i] = nullptr;
    }
    EXPECT_EQ(Recorder::alive, 0);
}

TEST(ParticlePool, HandlesAndGenerations) {
    // After a reset of n slots, n - 1 takes give slots 1, 2, ... and the
    // next gives 0.
    CParticleInstancePool pool(5);
    // The second round shows that Reset gives the slots back: the same four slot numbers come out
    // in the same order.
    for (int round = 0; round < 2; ++round) {
        pool.Reset();
        for (uint32_t slot = 1; slot < 5; ++slot) {
            const uint32_t h = pool.Take();
            // A handle holds the slot in its low 16 bits and a generation other than 0 in its high
            // 16, so no valid handle equals 0, the value for a failed Take.
            EXPECT_EQ(h & 0xFFFF, slot);
            EXPECT_NE(h >> 16, 0u);
            EXPECT_EQ(pool.Get(h), pool.GetOrSpare(h));
        }
        EXPECT_EQ(pool.Take(), 0u);
        EXPECT_EQ(pool.GetUsedCount(), 4);
    }

    // Three of these carry the current generation, so it is the slot number alone that gets them
    // refused; the last has a valid slot and a generation not yet given out.
    struct Case {
        const char* what;
        uint32_t handle;
    } refused[] = {{"zero", 0},
                   {"index = slot count", (uint32_t(pool.GetGeneration()) << 16) | 5},
                   {"index past it", (uint32_t(pool.GetGeneration()) << 16) | 0xFFFF},
                   {"slot 0", uint32_t(pool.GetGeneration()) << 16},
                   {"wrong generation", (uint32_t(pool.GetGeneration() + 7) << 16) | 1}};
    for (const Case& c : refused) {
        EXPECT_EQ(pool.Get(c.handle), nullptr) << c.what;
        EXPECT_EQ(pool.GetOrSpare(c.handle), &pool.GetSpare()) << c.what;
    }

    // Take, reset, take on one slot: the old handle is refused.
    CParticleInstancePool one(2);
    const uint32_t old = one.Take();
    ASSERT_NE(old, 0u);
    EXPECT_EQ(one.Take(), 0u);
    one.Reset();
    EXPECT_EQ(one.Get(old), nullptr);
    EXPECT_EQ(one.GetOrSpare(old), &one.GetSpare());
    const uint32_t fresh = one.Take();
    EXPECT_EQ(fresh & 0xFFFF, old & 0xFFFF);
    EXPECT_NE(fresh, old);
    EXPECT_NE(one.Get(fresh), nullptr);

    // A counter at 65535 stamps 1 next, never 0.
    one.Reset();
    // The generation is 16 bits wide, so 65535 + 1 would wrap to 0; the next take goes on to 1
    // instead and returns 0x10001.
    one.SetGeneration(65535);
    EXPECT_EQ(one.Take(), (1u << 16) | 1u);
    EXPECT_EQ(one.GetGeneration(), 1);
}

TEST(ParticlePool, SlotCountsAndInstances) {
    // A count of 0 or one above 65535 leaves a pool without slots, which still answers Take with 0
    // and a lookup with the spare instance.
    for (uint32_t refused : {0u, 65536u, 100000u}) {
        CParticleInstancePool pool(refused);
        EXPECT_EQ(pool.GetSlotCount(), 0) << refused;
        EXPECT_EQ(pool.Take(), 0u);
        EXPECT_EQ(pool.GetOrSpare(0x10001), &pool.GetSpare());
        pool.Reset();
    }
    CParticleInstancePool single(1);  // only slot 0, never handed out
    EXPECT_EQ(single.Take(), 0u);
    CParticleInstancePool largest(65535);
    EXPECT_EQ(largest.GetSlotCount(), 65535);

    // Reset destroys what the instances held; a taken slot starts fresh.
    CParticleInstancePool pool(3);
    const uint32_t h = pool.Take();
    CParticleInstance* inst = pool.Get(h);
    // emitterCount is left alone, so Reset has to find both emitters by their entries, not by the
    // count.
    inst->emitters[0] = new Recorder(inst, 0);
    inst->emitters[1] = new Recorder(inst, 1);
    inst->position = Vector3(4, 5, 6);
    inst->templateName = String(u"fire");
    EXPECT_EQ(Recorder::alive, 2);
    int visited = 0;
    pool.ForEachUsed([&](uint32_t handle, CParticleInstance& i) {
        EXPECT_EQ(handle, h);
        EXPECT_EQ(&i, inst);
        ++visited;
    });
    EXPECT_EQ(visited, 1);
    pool.Reset();
    EXPECT_EQ(Recorder::alive, 0);
    const uint32_t again = pool.Take();
    // The first Take after a Reset gives slot 1 again, so the old pointer can be used to see that
    // the fields were cleared.
    EXPECT_EQ(pool.Get(again), inst);
    EXPECT_EQ(inst->position, Vector3(0, 0, 0));
    EXPECT_TRUE(inst->templateName.IsEmpty());
    EXPECT_EQ(inst->emitters[0], nullptr);
}

}  // namespace
