// Launchers playing their sounds through the sound manager (on the null
// audio back end): the chosen sound is recorded at the launcher's position.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "Engine/scene/LightManager.h"
#include "Engine/particles/ParticleEmitters.h"
#include "Engine/particles/ParticleManager.h"
#include "platform/os/CrtRand.h"
#include "tests/sound/SoundTestEnv.h"

namespace {

class ParticleSounds : public soundtest::SoundTest {
protected:
    void SetUp() override {
        SoundTest::SetUp();
        WriteTable({{"low", "low.wav"}, {"mid", "mid.wav"}, {"high", "high.wav"}});
        for (const char* name : {"low.wav", "mid.wav", "high.wav"})
            WriteTone(name, 0.5);
        Start();
        GetParticleTemplateLibrary().Clear();
        auto tmpl = std::make_unique<CParticleTemplate>();
        tmpl->name = String(u"puff");
        tmpl->descs[0] = std::make_unique<ParticleEmitterDesc>();
        tmpl->descs[0]->kind = kParticleExplosion;
        tmpl->descs[0]->count = 2;
        GetParticleTemplateLibrary().Add(std::move(tmpl));
        particles = std::make_unique<CParticleManager>(16, 8);
        data.name = String(u"shot");
        data.tmpl = GetParticleTemplateLibrary().Find(String(u"puff"));
        for (const auto& [name, threshold] : {std::pair{u"low", 0.0f}, {u"mid", 0.5f}, {u"high", 0.8f}})
            data.sounds.push_back({manager->GetSoundIndex(String(name)), threshold});
        ASSERT_EQ(data.sounds[2].index, 2);
    }
    void TearDown() override {
        particles.reset();
        GetParticleTemplateLibrary().Clear();
        GetLightManager().Clear();
        SoundTest::TearDown();
    }
    // The sound indices recorded so far, oldest first (no emitter was freed).
    std::vector<int32_t> Played() const {
        std::vector<int32_t> out;
        for (uint32_t n = 1;; ++n) {
            const CSoundEmitter* e = manager->GetEmitterPool().Get((n << 16) | n);
            if (!e)
                return out;
            out.push_back(e->mSoundIndex);
        }
    }
    // A seed whose first draw lies in (lo, hi].
    static uint32_t SeedDrawing(float lo, float hi) {
        for (uint32_t seed = 1;; ++seed) {
            CrtSrand(seed);
            const float r = float(CrtRand()) / 32767.0f;
            if (r > lo && r <= hi)
                return seed;
        }
    }

    PSData data;
    std::unique_ptr<CParticleManager> particles;
};

TEST_F(ParticleSounds, TheDrawPicksTheLastThresholdBelowIt) {
    CParticleSystem launcher(&data, 0.0, particles.get());
    launcher.SetPosition(Vector3(7, 8, 9));
    CrtSrand(SeedDrawing(0.5f, 0.8f));
    EXPECT_NE(launcher.Fire(true), 0u);
    CrtSrand(SeedDrawing(0.8f, 1.0f));
    EXPECT_NE(launcher.Fire(true), 0u);
    CrtSrand(SeedDrawing(0.0f, 0.5f));
    EXPECT_NE(launcher.Fire(true), 0u);
    EXPECT_EQ(Played(), (std::vector<int32_t>{1, 2, 0}));
    EXPECT_EQ(manager->GetEmitterPool().Get(65537)->mPosition, Vector3(7, 8, 9));

    // Without sound nothing is recorded, but the instance and light start.
    const int lights = GetLightManager().GetLightCount();
    data.flash = 1;
    CParticleSystem quiet(&data, 0.0, particles.get());
    EXPECT_NE(quiet.Fire(false), 0u);
    EXPECT_EQ(Played().size(), 3u);
    EXPECT_EQ(GetLightManager().GetLightCount(), lights + 1);
}

TEST_F(ParticleSounds, OneChoiceAlwaysPlaysAndTakesNoDraw) {
    data.sounds = {{1, 0.99f}};
    CParticleSystem launcher(&data, 0.0, particles.get());
    CrtSrand(4);
    const int next = CrtRand();
    CrtSrand(4);
    launcher.Fire(true);
    EXPECT_EQ(Played(), (std::vector<int32_t>{1}));
    // The instance's emitters have not drawn yet either: the sequence is
    // where it was.
    EXPECT_EQ(CrtRand(), next);

    // A launcher without a template still plays its sound.
    GetParticleTemplateLibrary().Clear();
    PSData bare;
    bare.name = String(u"bare");
    bare.sounds = {{0, 0.0f}};
    CParticleSystem silent(&bare, 0.0, particles.get());
    EXPECT_EQ(silent.Fire(true), 0u);
    EXPECT_EQ(Played(), (std::vector<int32_t>{1, 0}));
}

}  // namespace
