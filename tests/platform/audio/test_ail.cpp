// The sound library over OpenAL Soft's null back end: decoding of every
// format the engine reads and refusal of damaged files, the voice cap,
// timers, streams, the system sound player and the library without a device.

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/audio/Ail.h"
#include "platform/audio/AilInspect.h"
#include "platform/audio/AudioDecode.h"
#include "tests/platform/audio/AudioTestUtil.h"
#include "tests/support/WaitFor.h"

using namespace audiotest;

namespace {

// A started library with its driver, shut down afterwards.
class AilTest : public ::testing::Test {
protected:
    // The library must be started before a driver is opened, otherwise the open returns null. A
    // failed assertion here makes gtest skip the test body but still run TearDown.
    void SetUp() override {
        AIL_startup();
        driver = AIL_open_digital_driver(22050, 16, 2, 1);
        ASSERT_NE(driver, nullptr) << AIL_last_error();
    }
    // Several tests have already shut the library down when this runs, so AIL_shutdown has to
    // accept a second call.
    void TearDown() override { AIL_shutdown(); }


    // Belongs to the started library. A test that shuts down and starts again must open a new
    // driver and store it here before using it.
    HDIGDRIVER driver = nullptr;
};

// The files are left in the working directory after a test, so each test uses names of its own,
// and missing.ogg must never be written by any of them.
std::filesystem::path Scratch(const char* name) { return std::filesystem::current_path() / name; }

}  // namespace

// One voice takes all the formats in turn, so each load also has to replace the sound and format
// of the one before.
TEST_F(AilTest, SampleFilesOfEveryFormatDecodeWithTheirLength) {
    const struct {
        const char* what;
        int format;
        int channels;
        int rate;
    } cases[] = {
        {"PCM 16 mono", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 22050},
        {"PCM 16 stereo", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 44100},
        {"PCM 8", SF_FORMAT_WAV | SF_FORMAT_PCM_U8, 1, 11025},
        {"PCM 24", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 2, 48000},
        {"float", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 1, 22050},
        {"IMA ADPCM", SF_FORMAT_WAV | SF_FORMAT_IMA_ADPCM, 1, 22050},
        {"MS ADPCM", SF_FORMAT_WAV | SF_FORMAT_MS_ADPCM, 2, 22050},
        {"Ogg Vorbis", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 2, 44100},
        {"FLAC", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 1, 44100},
        {"MP3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 1, 44100},
        {"six channels", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 6, 22050},
    };
    HSAMPLE voice = AIL_allocate_sample_handle(driver);
    ASSERT_NE(voice, nullptr);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<uint8_t> image = MakeTone(0.5, 440.0, c.rate, c.channels, c.format);
        // MakeTone returns an empty image when libsndfile cannot write the format, so a missing
        // encoder fails here and is not mistaken for a decoding error.
        ASSERT_FALSE(image.empty());
        ASSERT_EQ(AIL_set_sample_file(voice, image.data(), uint32_t(image.size()), 0), 1) << AIL_last_error();
        // Starts at a value outside the accepted range, so a call that writes nothing fails the
        // check.
        int32_t total = -1;
        AIL_sample_ms_position(voice, &total, nullptr);
        // Lossy coders pad to their frame size; the MP3 coder adds its delay.
        EXPECT_NEAR(total, 500, 60);
        int32_t channels = 0, rate = 0;
        ASSERT_TRUE(AilGetSampleFormat(voice, &channels, &rate));
        // Mono stays mono and stereo stays stereo; the six-channel file has to come out as two
        // channels.
        EXPECT_EQ(channels, std::min(c.channels, 2));
        EXPECT_EQ(rate, c.rate);
        // A voice that is loaded but not yet started reports done, the same status as after
        // playing to its end.
        EXPECT_EQ(AIL_sample_status(voice), kSmpDone);
    }
}

// Samples and streams read every format at its level: float files are not
// left unscaled, and a coder's overshoot past full scale clips instead of
// wrapping to the other sign.
TEST_F(AilTest, SamplesAndStreamsKeepTheLevelAndSignOfEveryFormat) {
    const struct {
        const char* what;
        int format;
        double amplitude;
        // Also tells the coders apart: a value below 100 marks a lossless format, which gets the
        // stricter sign check below.
        double tolerance;  // of the peak, in steps of 16 bits
    } cases[] = {
        {"PCM 16", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 0.5, 2},
        {"float", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 0.5, 2},
        {"double", SF_FORMAT_WAV | SF_FORMAT_DOUBLE, 0.25, 2},
        {"float past full scale", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 1.5, 1},
        {"Ogg Vorbis past full scale", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 1.3, 1500},
        {"Ogg Vorbis", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 0.5, 1500},
    };
    // At 441 Hz a period is exactly 50 samples. None of them falls on the crest: the nearest, 12
    // and 13, reach sin(86.4°), about 0.998, so amplitude 0.5 peaks near 16352 and not 16384.
    constexpr int kRate = 22050;
    constexpr double kHz = 441.0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<uint8_t> image = MakeTone(0.5, kHz, kRate, 1, c.format, c.amplitude);
        ASSERT_FALSE(image.empty());
        DecodedSound sample;
        std::string error;
        ASSERT_TRUE(DecodeSoundImage(image.data(), uint32_t(image.size()), sample, error)) << error;
        // The same image goes through both paths, from memory as a sample and from disk as a
        // stream, and both results must pass the same checks.
        const std::filesystem::path file = Scratch("level.snd");
        WriteBytes(file, image);
        SoundReader stream;
        ASSERT_TRUE(stream.OpenFile(file.c_str(), error)) << error;
        // Room for one second, twice the tone's length, so a single read can return all of it. The
        // vector is then cut to what was read; with one channel, frames and samples are the same
        // number.
        std::vector<int16_t> streamed(static_cast<size_t>(kRate));
        streamed.resize(size_t(stream.Read(streamed.data(), kRate)));
        for (const std::vector<int16_t>* pcm : {&sample.pcm, &streamed}) {
            SCOPED_TRACE(pcm == &sample.pcm ? "sample" : "stream");
            // Without this an empty result would pass, since peak, expected peak, jump and wrong
            // signs would all be 0. The bound is 5512 samples, half of the tone.
            ASSERT_GT(pcm->size(), size_t(kRate / 4));
            // The tone's highest sample, clipped at full scale.
            double expectedPeak = 0.0;
            // Searches only as many samples as were decoded, computing the tone with MakeTone's
            // formula.
            for (size_t i = 0; i < pcm->size(); ++i) {
                const double tone = c.amplitude * std::sin(2.0 * M_PI * kHz * double(i) / kRate);
                expectedPeak = std::max(expectedPeak, std::fabs(tone));
            }
            // Amplitude 1.5 gives about 49055 before the limit and 32767 after it; 0.5 stays near
            // 16352.
            expectedPeak = std::min(expectedPeak * 32768.0, 32767.0);
            int peak = 0, jump = 0, wrongSign = 0;
            for (size_t i = 0; i < pcm->size(); ++i) {
                const int v = (*pcm)[i];
                // Taken as int, because the magnitude of -32768 and the difference of two samples,
                // up to 65535, do not fit in 16 bits.
                peak = std::max(peak, std::abs(v));
                if (i > 0)
                    jump = std::max(jump, std::abs(v - (*pcm)[i - 1]));
                // Away from zero the sample has the tone's sign (nearer its
                // peaks only for the lossy coder).
                const double tone = std::sin(2.0 * M_PI * kHz * double(i) / kRate);
                // Lossless formats are checked wherever the sine exceeds 0.5 in magnitude, Vorbis
                // only above 0.95, where its error cannot plausibly turn the sign. A zero sample
                // counts as wrong only where the tone is positive.
                if (std::fabs(tone) > (c.tolerance < 100 ? 0.5 : 0.95) && (tone > 0) != (v > 0))
                    ++wrongSign;
            }
            EXPECT_NEAR(peak, expectedPeak, c.tolerance);
            // One step of a 441 Hz tone at full scale is about 4100.
            EXPECT_LT(jump, 9000);
            EXPECT_EQ(wrongSign, 0);
        }
    }
}

// The scale is 32768, so -1.0 fits exactly but 1.0 would be one too many and becomes 32767. NaN
// needs its own case, because every ordering comparison with it is false and a plain clamp may let
// it through.
TEST(AilPcm16, FullScaleIsClippedAndNoNumberIsSilence) {
    const struct {
        float in;
        int16_t out;
    } cases[] = {{0.0f, 0},        {0.5f, 16384},      {-0.5f, -16384},         {1.0f, 32767},
                 {-1.0f, -32768},  {1.7f, 32767},      {-3.0f, -32768},         {INFINITY, 32767},
                 {-INFINITY, -32768}, {NAN, 0},        {30000.0f / 32768, 30000}, {-1.0f / 32768, -1}};
    for (const auto& c : cases)
        EXPECT_EQ(Pcm16(c.in), c.out) << c.in;
}

// Each case first loads a good file into the voice, so a refusal must also drop the sound that was
// there; otherwise the length would still read 200 ms and the voice would play.
TEST_F(AilTest, DamagedSampleFilesAreRefusedAndLeaveTheVoiceEmpty) {
    std::vector<uint8_t> good = MakeTone(0.2, 440.0);
    // Twenty bytes end just after the size of the format chunk, before any of its fields.
    std::vector<uint8_t> truncatedHeader(good.begin(), good.begin() + 20);
    std::vector<uint8_t> noise(4000);
    // Computed from the index, so the bytes are the same on every run and a failure can be
    // repeated.
    for (size_t i = 0; i < noise.size(); ++i) noise[i] = uint8_t(i * 7919u >> 3);
    // A header claiming four channels at 0 Hz.
    std::vector<uint8_t> zeroRate = good;
    // Bytes 22 and 23 hold the channel count, low byte first, and bytes 24 to 27 the sample rate.
    // The high channel byte is already 0 in the mono file.
    zeroRate[22] = 4;
    zeroRate.at(24) = zeroRate.at(25) = zeroRate.at(26) = zeroRate.at(27) = 0;
    // A header claiming 65535 channels.
    std::vector<uint8_t> manyChannels = good;
    manyChannels[22] = 0xFF;
    manyChannels[23] = 0xFF;
    const struct {
        const char* what;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"nothing", {}},
        {"truncated header", truncatedHeader},
        {"not audio", noise},
        {"zero rate", zeroRate},
        {"65535 channels", manyChannels},
        {"header only", std::vector<uint8_t>(good.begin(), good.begin() + 44)},
    };
    HSAMPLE voice = AIL_allocate_sample_handle(driver);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(AIL_set_sample_file(voice, good.data(), uint32_t(good.size()), 0), 1);
        EXPECT_EQ(AIL_set_sample_file(voice, c.bytes.empty() ? nullptr : c.bytes.data(),
                                      uint32_t(c.bytes.size()), 0),
                  0);
        EXPECT_NE(std::string(AIL_last_error()), "");
        // Starts at -1 so that the 0 expected below must have been written by the call.
        int32_t total = -1;
        AIL_sample_ms_position(voice, &total, nullptr);
        EXPECT_EQ(total, 0);
        AIL_start_sample(voice);  // nothing prepared: nothing plays
        EXPECT_NE(AIL_sample_status(voice), kSmpPlaying);
    }
}

TEST_F(AilTest, AHeaderClaimingHugeDataDecodesOnlyWhatIsThere) {
    std::vector<uint8_t> wave = MakeTone(0.1, 440.0);
    // The data chunk's size (bytes 40..43) claims almost 4 GiB.
    wave[40] = wave[41] = wave[42] = 0xFF;
    // The size is stored low byte first, so it now reads 0x7FFFFFFF.
    wave[43] = 0x7F;
    DecodedSound sound;
    std::string error;
    // Refusing the file and decoding what is there are both accepted. If it decodes, 0.1 s at
    // 22050 Hz allows 2205 frames, with one to spare, and mono means one sample a frame.
    if (DecodeSoundImage(wave.data(), uint32_t(wave.size()), sound, error)) {
        EXPECT_LE(sound.frames, 2205 + 1);
        EXPECT_EQ(sound.pcm.size(), size_t(sound.frames));
    }
    // The size passed is far beyond the few kilobytes the vector holds, so the limit must be
    // checked before the data is touched. The text looked for below shows that the size was the
    // reason for the refusal.
    EXPECT_FALSE(DecodeSoundImage(wave.data(), kAilMaxFileBytes + 1, sound, error));
    EXPECT_NE(error.find("MiB"), std::string::npos);
}

// Takes one voice through its states: playing, done when the sound ends by itself, stopped when it
// is cut off, and free once released.
TEST_F(AilTest, SamplesPlayForTheirLengthAndStop) {
    const std::vector<uint8_t> image = MakeTone(0.15, 440.0);
    HSAMPLE voice = AIL_allocate_sample_handle(driver);
    ASSERT_EQ(AIL_set_named_sample_file(voice, "2D.wav", image.data(), uint32_t(image.size()), 0), 1);
    AIL_start_sample(voice);
    EXPECT_EQ(AIL_sample_status(voice), kSmpPlaying);
    EXPECT_TRUE(testsupport::WaitFor([&] { return AIL_sample_status(voice) != kSmpPlaying; }));
    EXPECT_EQ(AIL_sample_status(voice), kSmpDone);

    // The voice keeps its sound after playing to the end, so it can be started again without
    // another load.
    AIL_start_sample(voice);
    AIL_stop_sample(voice);
    EXPECT_EQ(AIL_sample_status(voice), kSmpStopped);
    AIL_set_sample_volume_levels(voice, 0.25f, 0.75f);
    float left = 0, right = 0;
    ASSERT_TRUE(AilGetSampleLevels(voice, &left, &right));
    EXPECT_FLOAT_EQ(left, 0.25f);
    EXPECT_FLOAT_EQ(right, 0.75f);

    AIL_release_sample_handle(voice);
    // The handle is still passed in after its release, so the library must recognise it as free
    // and not use it as a live voice.
    EXPECT_EQ(AIL_sample_status(voice), kSmpFree);
    AIL_start_sample(voice);  // a released handle does nothing
    EXPECT_FALSE(AilGetSampleLevels(voice, &left, &right));
}

// The fixture has already opened a driver, so the library is restarted and the preference set
// before the next open. The former value is put back at the end for later tests in this process.
TEST_F(AilTest, TheMixerChannelPreferenceCapsTheVoices) {
    AIL_shutdown();
    AIL_startup();
    const int32_t previous = AIL_set_preference(kAilPrefMixerChannels, 5);
    driver = AIL_open_digital_driver(22050, 16, 2, 1);
    std::vector<HSAMPLE> voices;
    while (HSAMPLE v = AIL_allocate_sample_handle(driver)) voices.push_back(v);
    EXPECT_EQ(voices.size(), 5u);
    EXPECT_EQ(AilVoiceCount(), 5);
    const std::filesystem::path music = Scratch("cap.wav");
    WriteBytes(music, MakeTone(0.2, 440.0));
    EXPECT_EQ(AIL_open_stream(driver, music.c_str(), 0), nullptr);  // streams need a voice too
    // Gives back one of the five voices, the stream takes it, and the next allocation fails again.
    // Closing the stream must return the voice, or the last allocation would fail as well.
    AIL_release_sample_handle(voices.back());
    HSTREAM stream = AIL_open_stream(driver, music.c_str(), 0);
    EXPECT_NE(stream, nullptr);
    EXPECT_EQ(AIL_allocate_sample_handle(driver), nullptr);
    AIL_close_stream(stream);
    EXPECT_NE(AIL_allocate_sample_handle(driver), nullptr);
    AIL_set_preference(kAilPrefMixerChannels, previous);
}

// The ticks of one timer callback and when they came.
template <int Timer>
struct Ticks {
    // The members are static because a timer callback is a plain function; the template number
    // gives each timer a separate lock and list. They outlast a test, hence Clear.
    static inline std::mutex lock;
    static inline std::vector<std::chrono::steady_clock::time_point> times;
    static void Tick(uintptr_t user) {
        EXPECT_EQ(user, 0u);
        // The library's timer thread appends while the test thread reads, so both sides hold the
        // lock.
        std::lock_guard<std::mutex> guard(lock);
        times.push_back(std::chrono::steady_clock::now());
    }
    static size_t Count() {
        // The mutex is not recursive: code that already holds it must read times directly instead
        // of calling Count.
        std::lock_guard<std::mutex> guard(lock);
        return times.size();
    }
    static void Clear() {
        std::lock_guard<std::mutex> guard(lock);
        times.clear();
    }
};

TEST_F(AilTest, TimerThreadsTickAtTheirFrequencyUntilShutdown) {
    using Idle = Ticks<0>;
    using Running = Ticks<1>;
    using Later = Ticks<2>;
    Idle::Clear(), Running::Clear(), Later::Clear();
    const HTIMER idle = AIL_register_timer(Idle::Tick);
    const HTIMER timer = AIL_register_timer(Running::Tick);
    ASSERT_GE(idle, 0);
    ASSERT_GE(timer, 0);
    constexpr uint32_t kPerSecond = 50;
    constexpr auto kPeriod = std::chrono::milliseconds(1000 / kPerSecond);
    AIL_set_timer_frequency(idle, kPerSecond);
    AIL_set_timer_frequency(timer, kPerSecond);
    // Taken before the timer starts. Taken afterwards, a delay between the two lines could make a
    // punctual tick look early.
    const auto started = std::chrono::steady_clock::now();
    AIL_start_timer(timer);
    constexpr size_t kTicks = 10;
    ASSERT_TRUE(testsupport::WaitFor([] { return Running::Count() >= kTicks; }));
    // Never early: the k-th tick comes k periods after the start at the
    // soonest, however late the thread is woken.
    {
        std::lock_guard<std::mutex> guard(Running::lock);
        // With a period of 20 ms, tick 1 may come no sooner than 20 ms after the start and tick 10
        // no sooner than 200 ms. There is no upper bound, so a busy machine does not fail the
        // test.
        for (size_t k = 1; k <= kTicks; ++k)
            EXPECT_GE(Running::times[k - 1] - started, kPeriod * int(k)) << "tick " << k;
    }
    EXPECT_EQ(Idle::Count(), 0u);  // registered, never started
    AIL_shutdown();
    // Read after the shutdown, when no more ticks may arrive. The comparison at the end comes at
    // least ten periods later, time enough for a surviving timer to raise the count.
    const size_t counted = Running::Count();
    EXPECT_EQ(AIL_register_timer(Later::Tick), -1);  // the library is not started
    // A timer of the library started again ticks as often as the first did:
    // the first, shut down, has not ticked meanwhile.
    AIL_startup();
    const HTIMER later = AIL_register_timer(Later::Tick);
    ASSERT_GE(later, 0);
    AIL_set_timer_frequency(later, kPerSecond);
    AIL_start_timer(later);
    ASSERT_TRUE(testsupport::WaitFor([] { return Later::Count() >= kTicks; }));
    EXPECT_EQ(Running::Count(), counted);
}

TEST_F(AilTest, StreamsFedByTheLibrarysThreadPlayTheirLoopsFromDisk) {
    const std::filesystem::path file = Scratch("stream.ogg");
    WriteBytes(file, MakeTone(0.2, 440.0, 22050, 2, SF_FORMAT_OGG | SF_FORMAT_VORBIS));
    // The same file is opened twice; each stream needs a reading position and a voice of its own,
    // since one loops while the other ends and is restarted.
    HSTREAM once = AIL_open_stream(driver, file.c_str(), 0);
    HSTREAM endless = AIL_open_stream(driver, file.c_str(), 0);
    ASSERT_NE(once, nullptr) << AIL_last_error();
    ASSERT_NE(endless, nullptr);
    EXPECT_EQ(AilGetStreamPath(once), file.string());
    EXPECT_EQ(AilOpenStreamCount(), 2);
    // A loop count of 0 means repeat until closed; the other stream keeps the default of a single
    // pass.
    AIL_set_stream_loop_count(endless, 0);
    HSAMPLE onceVoice = AIL_stream_sample_handle(once);
    HSAMPLE endlessVoice = AIL_stream_sample_handle(endless);
    int32_t total = 0;
    AIL_sample_ms_position(onceVoice, &total, nullptr);
    EXPECT_NEAR(total, 200, 5);
    AIL_start_stream(once);
    AIL_start_stream(endless);
    EXPECT_EQ(AIL_sample_status(onceVoice), kSmpPlaying);
    EXPECT_TRUE(testsupport::WaitFor([&] { return AIL_sample_status(onceVoice) != kSmpPlaying; }));
    EXPECT_EQ(AIL_sample_status(onceVoice), kSmpDone);
    // The endless one, started with it, still plays when the other has
    // played its pass once more: it is on its third pass.
    AIL_start_stream(once);
    EXPECT_EQ(AIL_sample_status(onceVoice), kSmpPlaying);
    EXPECT_TRUE(testsupport::WaitFor([&] { return AIL_sample_status(onceVoice) != kSmpPlaying; }));
    EXPECT_EQ(AIL_sample_status(endlessVoice), kSmpPlaying);
    AIL_close_stream(endless);
    EXPECT_EQ(AIL_sample_status(endlessVoice), kSmpFree);
    EXPECT_EQ(AilOpenStreamCount(), 1);

    EXPECT_EQ(AIL_open_stream(driver, Scratch("missing.ogg").c_str(), 0), nullptr);
    // The error has to name the file that could not be opened.
    EXPECT_NE(std::string(AIL_last_error()).find("missing.ogg"), std::string::npos);
    const std::filesystem::path junk = Scratch("junk.wav");
    WriteBytes(junk, std::vector<uint8_t>(300, 0x41));
    EXPECT_EQ(AIL_open_stream(driver, junk.c_str(), 0), nullptr);
}

TEST_F(AilTest, TheSystemPlayerPlaysOneFileAtATimeOnTheFeedingThread) {
    const std::filesystem::path a = Scratch("a.wav"), b = Scratch("b.wav");
    // Two seconds keep this sound playing through the checks below. It would also still be playing
    // after the short synchronous one if that had not replaced it.
    WriteBytes(a, MakeTone(2.0, 440.0));
    WriteBytes(b, MakeTone(0.1, 660.0));
    EXPECT_EQ(sndPlaySoundW(a.u16string().c_str(), kSndAsync | kSndFileName), 1);
    EXPECT_EQ(AilSystemSoundPath(), a.string());
    EXPECT_TRUE(AilSystemSoundPlaying());
    EXPECT_EQ(AilOpenStreamCount(), 0);  // not one of the library's streams
    EXPECT_EQ(AilVoiceCount(), 0);
    // A synchronous play replaces it and returns when it ends.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(sndPlaySoundW(b.u16string().c_str(), kSndFileName), 1);
    // The tone lasts 100 ms; the bound leaves 10 ms of slack.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(90));
    EXPECT_FALSE(AilSystemSoundPlaying());
    EXPECT_EQ(sndPlaySoundW(a.u16string().c_str(), kSndAsync | kSndFileName), 1);
    // A null name starts nothing, yet the call reports success.
    EXPECT_EQ(sndPlaySoundW(nullptr, 0), 1);  // stops it
    EXPECT_FALSE(AilSystemSoundPlaying());
    EXPECT_EQ(AilSystemSoundPath(), "");
    EXPECT_EQ(sndPlaySoundW(u"", kSndAsync | kSndFileName), 0);
    AIL_shutdown();
    EXPECT_EQ(sndPlaySoundW(a.u16string().c_str(), kSndAsync | kSndFileName), 0);  // no driver
}

// The fixture's driver is still open for the first attempt. After the shutdown the same call fails
// for another reason, and the error text tells the two apart.
TEST_F(AilTest, OneDriverAtATimeAndNoneBeforeStartup) {
    EXPECT_EQ(AIL_open_digital_driver(22050, 16, 2, 1), nullptr);
    EXPECT_NE(std::string(AIL_last_error()).find("already open"), std::string::npos);
    AIL_shutdown();
    EXPECT_FALSE(AilIsStarted());
    EXPECT_EQ(AIL_open_digital_driver(22050, 16, 2, 1), nullptr);
    EXPECT_NE(std::string(AIL_last_error()).find("not started"), std::string::npos);
}

// Run in a child whose OpenAL has no back end at all.
TEST(AilNoDevice, DISABLED_Child) {
    AIL_set_redist_directory("mss");
    // Startup succeeds without a device; the failure shows only when a driver is opened.
    EXPECT_EQ(AIL_startup(), 1);
    EXPECT_EQ(AIL_open_digital_driver(22050, 16, 2, 1), nullptr);
    EXPECT_STREQ(AIL_last_error(), "no audio output device");
    // From here on the calls get the null handles a program would hold after the failed open. They
    // must return null, free or 0, or do nothing, without crashing.
    EXPECT_EQ(AIL_allocate_sample_handle(nullptr), nullptr);
    EXPECT_EQ(AIL_open_stream(nullptr, "/nothing.ogg", 0), nullptr);
    EXPECT_EQ(AIL_sample_status(nullptr), kSmpFree);
    AIL_start_sample(nullptr);
    AIL_set_sample_volume_levels(nullptr, 1.0f, 1.0f);
    AIL_set_listener_3D_position(nullptr, 1.0f, 2.0f, 3.0f);
    EXPECT_EQ(sndPlaySoundW(u"/nothing.wav", kSndAsync | kSndFileName), 0);
    AIL_shutdown();
}

TEST(AilNoDevice, NothingOpensAndNothingFails) {
    // The child's kNullBackEnd does not overwrite a variable that is already set, so "none" stays
    // in force there. Exit code 0 means that the child's expectations held.
    EXPECT_EQ(RunChildTest("AilNoDevice", "Child", {"ALSOFT_DRIVERS=none"}), 0);
}
