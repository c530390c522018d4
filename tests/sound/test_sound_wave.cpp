// What is heard, through OpenAL Soft's wave-file back end: each check runs
// its sounds in a child process that renders to a wave file, and reads the
// file back. The children run on the real sound clock.

#include <chrono>
#include <thread>

#include "tests/sound/SoundTestEnv.h"

using namespace soundtest;

namespace {

// Runs of audible 10 ms windows: start and length in seconds.
struct AudibleRun {
    double start;
    double length;
};

std::vector<AudibleRun> AudibleRuns(const audiotest::Rendering& r, double threshold = 0.01) {
    std::vector<AudibleRun> runs;
    bool inRun = false;
    for (double t = 0.0; t + 0.01 <= r.Seconds(); t += 0.01) {
        const bool audible = r.Rms(t, t + 0.01) > threshold;
        if (audible && !inRun) runs.push_back({t, 0.0});
        if (audible) runs.back().length += 0.01;
        inRun = audible;
    }
    return runs;
}

void Sleep(double seconds) { std::this_thread::sleep_for(std::chrono::duration<double>(seconds)); }

// Renders one child test and reads its wave file.
audiotest::Rendering Render(const char* child) {
    const fs::path folder = fs::current_path() / (std::string("wave_") + child);
    fs::create_directories(folder);
    const fs::path wave = folder / "out.wav";
    EXPECT_EQ(audiotest::RunChildTest("SoundWave", child, audiotest::WaveEnvironment(folder, wave)), 0);
    audiotest::Rendering r;
    EXPECT_TRUE(r.Load(wave)) << wave;
    return r;
}

class SoundWave : public SoundTest {
protected:
    void SetUp() override {
        if (!std::getenv("AUDIO_TEST_WAVE")) GTEST_SKIP() << "runs as a child of its parent test only";
        SoundTest::SetUp();
        SetSoundClock(nullptr);
    }
    // A piece at 440 Hz, after 0.8 s a 0.3 s cross-fade to one at 880 Hz
    // that plays for tail seconds, then the shutdown.
    void PlayLowThenHigh(double tail) {
        WriteTable({{"low", "low.wav", "streaming"}, {"high", "high.wav", "streaming"}});
        WriteTone("low.wav", 1.0, 440.0);
        WriteTone("high.wav", 1.0, 880.0);
        CSndMan& m = Start();
        Sleep(0.2);
        m.PlayMusic(m.GetSoundIndex(String(u"low")), 0.0f);
        Sleep(0.8);
        m.PlayMusic(m.GetSoundIndex(String(u"high")), 0.3f);
        Sleep(tail);
        m.Shutdown();  // closes the device, which completes the file
    }
};

}  // namespace

TEST_F(SoundWave, DISABLED_VoiceThenPreview) {
    WriteTable({{"voice", "voice.wav"}, {"preview", "preview.wav"}});
    WriteTone("voice.wav", 0.5, 440.0);
    WriteTone("preview.wav", 0.5, 880.0);
    CSndMan& m = Start();
    Sleep(0.2);
    ASSERT_EQ(m.Play2D(m.GetSoundIndex(String(u"voice")), 5), 1);
    Sleep(0.8);
    m.PreviewSound(m.GetSoundIndex(String(u"preview")));
    Sleep(0.8);
    m.Shutdown();  // closes the device, which completes the file
}

TEST_F(SoundWave, DISABLED_CrossFade) { PlayLowThenHigh(1.0); }

// A start and a cross-fade at a low music volume (10 of 100): no burst at
// full gain before the timer's first tick.
TEST_F(SoundWave, DISABLED_MusicAtItsLevel) {
    SoundOptions::Instance()->MusicVolume.Set(10);
    PlayLowThenHigh(0.8);
}

TEST(SoundHeard, MusicNeverPlaysAboveItsLevel) {
    const audiotest::Rendering r = Render("MusicAtItsLevel");
    const std::vector<AudibleRun> runs = AudibleRuns(r, 0.002);
    ASSERT_FALSE(runs.empty());
    const AudibleRun& music = runs.front();
    ASSERT_GT(music.length, 1.2);
    // The first piece's level once the timer has ticked for a while.
    const double steady = r.Rms(music.start + 0.3, music.start + 0.7);
    ASSERT_GT(steady, 0.002);
    // A sine of 0.5 at 10 x 50 / 10000 of full gain, whatever the mix-down.
    EXPECT_LT(steady, 0.5 * 0.05);
    for (double t = music.start; t + 0.02 <= music.start + music.length; t += 0.02)
        EXPECT_LT(r.Rms(t, t + 0.02), steady * 1.3) << "at " << t - music.start << " s";
}

TEST(SoundHeard, TheVoiceAndThePreviewSoundForTheirLength) {
    const audiotest::Rendering r = Render("VoiceThenPreview");
    ASSERT_GT(r.Seconds(), 1.5);
    const std::vector<AudibleRun> runs = AudibleRuns(r);
    ASSERT_EQ(runs.size(), 2u);
    for (const AudibleRun& run : runs) EXPECT_NEAR(run.length, 0.5, 0.06);
    EXPECT_NEAR(r.Pitch(runs[0].start + 0.05, runs[0].start + 0.45), 440.0, 20.0);
    EXPECT_NEAR(r.Pitch(runs[1].start + 0.05, runs[1].start + 0.45), 880.0, 40.0);
    // The 2D voice plays at the voice gain, the preview at full level.
    EXPECT_LT(r.Rms(runs[0].start + 0.1, runs[0].start + 0.4), r.Rms(runs[1].start + 0.1, runs[1].start + 0.4) * 0.5);
}

TEST(SoundHeard, ACrossFadeGoesFromTheFirstPieceToTheSecond) {
    const audiotest::Rendering r = Render("CrossFade");
    const std::vector<AudibleRun> runs = AudibleRuns(r, 0.005);
    ASSERT_FALSE(runs.empty());
    const AudibleRun& music = runs.front();
    EXPECT_NEAR(music.length, 1.8, 0.2);  // from the first start to the shutdown
    EXPECT_NEAR(r.Pitch(music.start + 0.2, music.start + 0.7), 440.0, 20.0);
    EXPECT_NEAR(r.Pitch(music.start + music.length - 0.5, music.start + music.length - 0.05), 880.0, 40.0);
}

// Without any audio device the manager stays uninitialised and nothing
// plays; the sound table is read all the same, so its sounds are listed and
// named (nothing is loaded), and nothing else is affected.
TEST_F(SoundTest, DISABLED_NoDevice) {
    WriteTable({{"a", "a.wav"}, {"m", "m.wav", "streaming"}});
    WriteTone("a.wav", 0.2);
    CSndMan& m = Create();
    EXPECT_EQ(m.Init(), 0);
    EXPECT_FALSE(m.IsInitialised());
    EXPECT_TRUE(m.HasTable());
    EXPECT_FALSE(AilIsStarted());
    // The line names its source within the tree, wherever the tree lies.
    const std::string log = MainLog();
    const size_t error = log.find("MSS Error: no audio output device");
    ASSERT_NE(error, std::string::npos);
    const size_t line = log.rfind('\n', error) + 1;  // npos + 1: the first line
    EXPECT_EQ(log.compare(line, 24, "Engine/sound/SndMan.cpp("), 0) << log.substr(line, error - line);
    ASSERT_EQ(m.GetSoundCount(), 2);
    EXPECT_EQ(m.GetSoundDesc(0).mId, String(u"a"));
    EXPECT_EQ(m.GetSoundIndex(String(u"A")), 0);
    EXPECT_EQ(m.GetSoundIndex(String(u"m")), 1);
    EXPECT_EQ(m.GetSoundIndex(String(u"b")), -1);
    EXPECT_EQ(m.GetSoundDesc(0).mData, nullptr);
    EXPECT_EQ(m.Play2D(0, 1), 0);
    EXPECT_EQ(m.Play3D(0, nullptr), 0);
    m.PlayMusic(1, 1.0f);
    m.PreviewSound(0);
    EXPECT_EQ(m.Shutdown(), 0);
}

TEST(SoundHeard, WithoutAnAudioDeviceInitFailsCleanly) {
    EXPECT_EQ(audiotest::RunChildTest("SoundTest", "NoDevice", {"ALSOFT_DRIVERS=none"}), 0);
}
