// The two music streams: switching, cross-fades, their levels on the timer's
// tick and the slots under several threads.

#include <thread>

#include "tests/sound/SoundTestEnv.h"

using namespace soundtest;

namespace {

// Drives the two music slots by hand: PlayMusic and StopMusic change the streams, the clock sNow
// sets the time and UpdateStreams applies the levels, which Level reads back from the sound
// library. A plain start or switch uses slot A; in a cross-fade A holds the outgoing piece and B
// the incoming one. Full level is the music volume times 50 / 10000, and a ramp scales it between
// 0 and 1. Levels depend on the clock, so the tests of fades set sNow before each tick they
// measure.
class MusicTest : public SoundTest {
protected:
    void SetUp() override {
        SoundTest::SetUp();
        // The row order gives the indices the tests pass to PlayMusic, from 0 for "one" to 4 for
        // "lost", which has a row but no wave file.
        WriteTable({{"one", "Music\\one.wav", "streaming"},
                    {"two", "Music\\two.wav", "streaming"},
                    {"three", "Music\\three.wav", "streaming"},
                    {"effect", "effect.wav"},
                    {"lost", "Music\\lost.wav", "streaming"}});
        WriteTone("Music/one.wav", 0.5, 440.0);
        WriteTone("Music/two.wav", 0.5, 660.0);
        WriteTone("Music/three.wav", 0.5, 880.0);
        WriteTone("effect.wav", 0.5);
        // The library's timer finds no manager, so only the test sets levels.
        CSndMan& m = Create();
        gSndMan = nullptr;
        ASSERT_EQ(m.Init(), 1);
    }

    std::string PathOf(const char* name) const {
        // Only the folder is made canonical, as canonical fails on a path that does not exist; the
        // name is added afterwards.
        return (fs::canonical(Assets() / "Sounds" / "Music") / name).string();
    }
    std::string Playing(int slot) const { return AilGetStreamPath(manager->GetMusicSlot(slot).stream); }
    float Level(int slot) const {
        // The start values differ, so a call that fills in nothing fails the comparison below.
        float left = -1, right = -2;
        EXPECT_TRUE(AilGetSampleLevels(AIL_stream_sample_handle(manager->GetMusicSlot(slot).stream), &left, &right));
        EXPECT_EQ(left, right);
        return left;
    }
};

}  // namespace

TEST(RampValue, RisesLinearlyBetweenItsEnds) {
    // Before the start the result is a, from the end on it is b; at 11 between 10 and 12 it is 0.2
    // + 0.6 × 0.5 = 0.5. A ramp of 5 microseconds counts as a step, so 2.000001 gives 1.0 and not
    // the 0.2 of a straight line.
    const struct {
        double s, e, t;
        float a, b, expected;
    } cases[] = {
        {10.0, 12.0, 9.0, 0.2f, 0.8f, 0.2f},     {10.0, 12.0, 10.0, 0.2f, 0.8f, 0.2f},
        {10.0, 12.0, 11.0, 0.2f, 0.8f, 0.5f},    {10.0, 12.0, 12.0, 0.2f, 0.8f, 0.8f},
        {10.0, 12.0, 13.0, 0.2f, 0.8f, 0.8f},    {10.0, 12.0, 10.5, 1.0f, 0.0f, 0.75f},
        {2.0, 2.000005, 1.999, 0.0f, 1.0f, 0.0f}, {2.0, 2.000005, 2.0, 0.0f, 1.0f, 1.0f},
        {2.0, 2.000005, 2.000001, 0.0f, 1.0f, 1.0f}, {0.0, 0.0, 5.0, 0.0f, 1.0f, 1.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.t);
        EXPECT_FLOAT_EQ(RampValue(c.s, c.e, c.t, c.a, c.b), c.expected);
    }
}

TEST_F(MusicTest, OnlyStreamedSoundsPlayAndOnlyWithMusicEnabled) {
    CSndMan& m = *manager;
    for (int32_t index : {3 /* not streamed */, -1, m.GetSoundCount()}) m.PlayMusic(index, 0.0f);
    EXPECT_EQ(AilOpenStreamCount(), 0);
    m.PlayMusic(0, 0.0f);
    EXPECT_EQ(Playing(CSndMan::kSlotA), PathOf("one.wav"));
    SoundOptions::Instance()->MusicEnabled.Set(0);
    m.PlayMusic(1, 0.0f);
    EXPECT_EQ(Playing(CSndMan::kSlotA), PathOf("one.wav"));  // goes on
    EXPECT_EQ(AIL_sample_status(AIL_stream_sample_handle(m.GetMusicSlot(CSndMan::kSlotA).stream)), kSmpPlaying);
}

TEST_F(MusicTest, FadesBelowAMillisecondSwitchAtOnce) {
    // One millisecond itself already cross-fades, while a negative fade counts as none.
    const struct {
        float fade;
        bool crossFades;
    } cases[] = {{0.0f, false}, {0.0009f, false}, {-1.0f, false}, {0.001f, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fade);
        CSndMan& m = *manager;
        m.StopMusic(0.0f);
        m.PlayMusic(0, 0.0f);
        m.PlayMusic(1, c.fade);
        if (c.crossFades) {
            EXPECT_EQ(Playing(CSndMan::kSlotA), PathOf("one.wav"));
            EXPECT_EQ(Playing(CSndMan::kSlotB), PathOf("two.wav"));
            EXPECT_EQ(AilOpenStreamCount(), 2);
        } else {
            EXPECT_EQ(Playing(CSndMan::kSlotA), PathOf("two.wav"));
            EXPECT_EQ(m.GetMusicSlot(CSndMan::kSlotB).stream, nullptr);
            EXPECT_EQ(AilOpenStreamCount(), 1);
            // An end of 0 lies in the past, where RampValue gives its final value, so the next
            // tick stays at full level.
            EXPECT_EQ(m.GetMusicSlot(CSndMan::kSlotA).rampEnd, 0.0);
            m.UpdateStreams();
            EXPECT_FLOAT_EQ(Level(CSndMan::kSlotA), 0.1f);  // full level: 20 × 50 / 10000
        }
    }
}

TEST_F(MusicTest, ACrossFadeRampsBothStreamsWithTheVolumesOfEachTick) {
    CSndMan& m = *manager;
    m.PlayMusic(0, 0.0f);
    EXPECT_FLOAT_EQ(Level(CSndMan::kSlotA), 0.1f);  // from the start, before any tick
    m.UpdateStreams();
    EXPECT_FLOAT_EQ(Level(CSndMan::kSlotA), 0.1f);
    m.PlayMusic(1, 2.0f);  // at T = 100
    EXPECT_FLOAT_EQ(Level(CSndMan::kSlotA), 0.1f);
    EXPECT_FLOAT_EQ(Level(CSndMan::kSlotB), 0.0f);  // fades in from silence
    // A quarter of the ramp from 100 to 102 has passed: 0.1 × 0.75 and 0.1 × 0.25.
    sNow = 100.5;
    m.UpdateStreams();
    EXPECT_FLOAT_EQ(Level(CSndMan::kSlotA), 0.075f);
    EXPECT_FLOAT_EQ(Level(CSndMan::kSlotB), 0.025f);
    SoundOptions::Instance()->MusicVolume.Set(40);  // read on every tick
    m.UpdateStreams();
    // Full level is now 0.2, and 0.2 × 0.75 = 0.15 at the same moment of the ramp.
    EXPECT_FLOAT_EQ(Level(CSndMan::kSlotA), 0.15f);
    // Past the end a tick holds the levels but closes no stream; the next cross-fade or StopMusic
    // does that.
    sNow = 103.0;
    m.UpdateStreams();
    EXPECT_FLOAT_EQ(Level(CSndMan::kSlotA), 0.0f);  // silent, still open
    EXPECT_FLOAT_EQ(Level(CSndMan::kSlotB), 0.2f);
    EXPECT_EQ(AilOpenStreamCount(), 2);
}

// No stream starts louder than its ramp: a start, a fade-in from nothing,
// a cross-fade and a cut-short cross-fade, at any music volume.
TEST_F(MusicTest, EveryStartIsAtItsRampsLevelBeforeAnyTick) {
    const struct {
        const char* what;
        float firstFade, secondFade;  // the second start at T + 0.5
        int volume;
        float a, b;  // the levels right after the second start
    } cases[] = {
        {"switch", 0.0f, 0.0f, 20, 0.1f, -1.0f},
        {"switch, music off", 0.0f, 0.0f, 0, 0.0f, -1.0f},
        {"cross-fade", 0.0f, 2.0f, 20, 0.1f, 0.0f},
        {"cross-fade, music off", 0.0f, 2.0f, 0, 0.0f, 0.0f},
        {"fade in, then cross-fade", 2.0f, 2.0f, 40, 0.2f, 0.0f},
    };
    CSndMan& m = *manager;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        m.StopMusic(0.0f);
        SoundOptions::Instance()->MusicVolume.Set(c.volume);
        sNow = 100.0;
        m.PlayMusic(0, c.firstFade);
        EXPECT_FLOAT_EQ(Level(CSndMan::kSlotA), c.firstFade > 0.0f ? 0.0f : c.volume * 50 / 10000.0f);
        // In the last case the first ramp would stand at a quarter here, 0.05, yet the second
        // start sets the outgoing piece to the full 0.2.
        sNow = 100.5;
        m.PlayMusic(1, c.secondFade);
        if (c.b < 0.0f) {
            EXPECT_FLOAT_EQ(Level(CSndMan::kSlotA), c.a);
            continue;
        }
        // The outgoing piece fades out from full level, even one still fading in.
        EXPECT_FLOAT_EQ(Level(CSndMan::kSlotA), c.a);
        EXPECT_FLOAT_EQ(Level(CSndMan::kSlotB), c.b);
    }
}

TEST_F(MusicTest, ASecondCrossFadeClosesTheFirstOutgoingStream) {
    CSndMan& m = *manager;
    m.PlayMusic(0, 0.0f);
    m.PlayMusic(1, 2.0f);  // at 100
    // Slot A holds "one" and B holds "two" here; the next start closes "one", moves "two" to A and
    // opens "three" in B.
    sNow = 100.5;
    m.PlayMusic(2, 2.0f);
    EXPECT_EQ(AilOpenStreamCount(), 2);
    EXPECT_EQ(Playing(CSndMan::kSlotA), PathOf("two.wav"));
    EXPECT_EQ(Playing(CSndMan::kSlotB), PathOf("three.wav"));
    // A quarter of the new ramp, 100.5 to 102.5, has passed. Had the outgoing stream gone on from
    // its real level of 0.025, it would now be at 0.01875.
    sNow = 101.0;
    m.UpdateStreams();
    // The former incoming stream fades out from 1.0, not from where it was.
    EXPECT_FLOAT_EQ(Level(CSndMan::kSlotA), 0.075f);
    EXPECT_FLOAT_EQ(Level(CSndMan::kSlotB), 0.025f);
}

TEST_F(MusicTest, StopMusicStopsBothAtOnceWhateverTheFade) {
    CSndMan& m = *manager;
    m.PlayMusic(0, 0.0f);
    m.PlayMusic(1, 2.0f);
    // The 5 seconds are ignored: both slots are empty without a tick.
    m.StopMusic(5.0f);
    EXPECT_EQ(m.GetMusicSlot(CSndMan::kSlotA).stream, nullptr);
    EXPECT_EQ(m.GetMusicSlot(CSndMan::kSlotB).stream, nullptr);
    EXPECT_EQ(AilOpenStreamCount(), 0);
}

TEST_F(MusicTest, AStreamThatDoesNotOpenIsLoggedAndTheOutgoingOneStillFades) {
    CSndMan& m = *manager;
    m.PlayMusic(0, 0.0f);
    m.PlayMusic(4, 2.0f);
    EXPECT_EQ(Count(MainLog(), "MSS Error: "), 1u);
    EXPECT_EQ(m.GetMusicSlot(CSndMan::kSlotB).stream, nullptr);
    // Halfway from 100 to 102 the outgoing piece is at 0.1 × 0.5, although nothing fades in.
    sNow = 101.0;
    m.UpdateStreams();
    EXPECT_FLOAT_EQ(Level(CSndMan::kSlotA), 0.05f);
}

TEST_F(MusicTest, ConcurrentCallersAndTheTimerThreadKeepTheSlotsWhole) {
    CSndMan& m = *manager;
    SetSoundClock(nullptr);
    std::atomic<bool> stop{false};
    std::thread ticker([&] {  // as the library's timer thread does, only faster
        while (!stop) m.UpdateStreams();
    });
    std::vector<std::thread> callers;
    for (int t = 0; t < 3; ++t)
        callers.emplace_back([&, t] {
            // At the same k the three threads ask for different pieces, with fades of 0, 0.5 and 1
            // second in turn. The last stop comes at k = 51 and each thread ends with a start at k
            // = 59, so at least one stream is left however the calls interleave.
            for (int k = 0; k < 60; ++k) {
                m.PlayMusic((k + t) % 3, (k % 3) * 0.5f);
                if (k % 17 == 0) m.StopMusic(0.0f);
            }
        });
    for (std::thread& c : callers) c.join();
    // Set after the callers have joined, so the ticker is not stopped while they still make calls.
    stop = true;
    ticker.join();
    int held = 0;
    for (int slot : {CSndMan::kSlotA, CSndMan::kSlotB}) held += m.GetMusicSlot(slot).stream ? 1 : 0;
    EXPECT_EQ(AilOpenStreamCount(), held);  // no stream lost or closed twice
    EXPECT_GE(held, 1);
}
