// The 2D voice's priorities on the sound clock, and the preview.

#include "tests/sound/SoundTestEnv.h"

using namespace soundtest;

namespace {

class VoiceTest : public SoundTest {
protected:
    void SetUp() override {
        SoundTest::SetUp();
        WriteTable({{"long", "long.wav"}, {"short", "short.wav"}, {"tiny", "tiny.wav"}, {"music", "m.wav", "streaming"},
                    {"never", "never.wav"}});
        WriteTone("long.wav", 3.0);
        WriteTone("short.wav", 1.0, 660.0);
        WriteTone("tiny.wav", 0.1, 880.0);
        WriteTone("m.wav", 0.5);
        WriteTone("never.wav", 0.5);
        Start();
        for (const char16_t* id : {u"long", u"short", u"tiny"}) EXPECT_GE(manager->GetSoundIndex(String(id)), 0);
    }
    int32_t Playing2D() const { return AIL_sample_status(manager->Get2DVoice()); }
};

}  // namespace

TEST_F(VoiceTest, PriorityDecidesWhileTheSoundLastsAndEqualPriorityWaits) {
    CSndMan& m = *manager;
    const struct {
        double time;
        int32_t index;
        int32_t priority;
        int32_t started;
    } timeline[] = {
        {100.0, 0, 5, 1},  // 3 s at priority 5: busy until 103
        {101.0, 1, 5, 0},  // equal priority does not interrupt
        {101.0, 2, 4, 0},
        {101.0, 1, 6, 1},  // higher cuts it off: 1 s, busy until 102
        {101.5, 0, 6, 0},
        {101.999, 2, 0, 0},  // not at its end yet
        {102.0, 2, 0, 1},
        {102.05, 2, 0, 0},
        {102.2, 2, -3, 1},
    };
    for (const auto& step : timeline) {
        SCOPED_TRACE(step.time);
        sNow = step.time;
        EXPECT_EQ(m.Play2D(step.index, step.priority), step.started);
    }
    float left = 0, right = 0;
    ASSERT_TRUE(AilGetSampleLevels(m.Get2DVoice(), &left, &right));
    EXPECT_FLOAT_EQ(left, 0.35f);
    EXPECT_FLOAT_EQ(right, 0.35f);
    EXPECT_EQ(Playing2D(), kSmpPlaying);
}

TEST_F(VoiceTest, NoSoundAStreamedSoundOrAnUnloadedOneIsRefusedAndChangesNothing) {
    CSndMan& m = *manager;
    ASSERT_EQ(m.Play2D(1, 5), 1);  // busy until 101 at priority 5
    for (int32_t index : {-1, -7, m.GetSoundCount(), 3 /* streamed */, 4 /* never looked up */}) {
        SCOPED_TRACE(index);
        EXPECT_EQ(m.Play2D(index, 100), 0);
    }
    EXPECT_EQ(m.Play2D(2, 5), 0);  // still the first sound's priority and time
    sNow = 101.01;
    EXPECT_EQ(m.Play2D(2, 0), 1);
}

TEST_F(VoiceTest, ThePreviewPlaysTheFileThroughTheSystemPlayer) {
    CSndMan& m = *manager;
    const fs::path sounds = fs::canonical(Assets() / "Sounds");
    m.PreviewSound(0);
    EXPECT_EQ(AilSystemSoundPath(), (sounds / "long.wav").string());
    EXPECT_TRUE(AilSystemSoundPlaying());
    EXPECT_EQ(Playing2D(), kSmpDone);  // the 2D voice is not touched
    m.PreviewSound(3);  // streamed sounds too, without loading them
    EXPECT_EQ(AilSystemSoundPath(), (sounds / "m.wav").string());
    EXPECT_EQ(m.GetSoundDesc(3).mData, nullptr);
    m.StopPreview();
    EXPECT_FALSE(AilSystemSoundPlaying());
    m.PreviewSound(2);
    for (int32_t index : {-1, m.GetSoundCount()}) {
        m.PreviewSound(index);
        EXPECT_EQ(AilSystemSoundPath(), (sounds / "tiny.wav").string());
    }
}

TEST_F(VoiceTest, PreviewingTheSelectionPlaysTheSelectedPlacedSound) {
    CSndMan& m = *manager;
    m.PreviewSelection();  // nothing selected: nothing plays
    EXPECT_EQ(AilSystemSoundPath(), "");
    auto* record = new CStaticSound;
    record->mId = String(u"short");
    record->mSoundIndex = 1;
    m.StaticSounds().push_back(record);
    m.GetSoundEditor().Select(record);
    m.PreviewSelection();
    EXPECT_EQ(AilSystemSoundPath(), (fs::canonical(Assets() / "Sounds") / "short.wav").string());
}
