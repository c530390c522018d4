#pragma once
// Shared by the sound tests: test tones written by libsndfile in any of its
// formats, reading back what the wave-file back end rendered, and running a
// disabled test of this executable in a child process with its own OpenAL
// environment (OpenAL Soft reads ALSOFT_DRIVERS and its config once per
// process).
//
// Every test process plays through OpenAL Soft's null back end unless its
// environment already names one, so no test needs a sound card.

#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/ChildTest.h"

namespace audiotest {

inline const bool kNullBackEnd = [] {
    setenv("ALSOFT_DRIVERS", "null", 0);
    return true;
}();

// A growable file image for libsndfile's virtual writer.
struct ImageSink {
    std::vector<uint8_t> bytes;
    sf_count_t position = 0;

    static sf_count_t Length(void* u) { return sf_count_t(static_cast<ImageSink*>(u)->bytes.size()); }
    static sf_count_t Seek(sf_count_t offset, int whence, void* u) {
        auto* s = static_cast<ImageSink*>(u);
        const sf_count_t base = whence == SEEK_CUR ? s->position : whence == SEEK_END ? Length(u) : 0;
        s->position = std::max<sf_count_t>(0, base + offset);
        return s->position;
    }
    static sf_count_t Read(void* target, sf_count_t count, void* u) {
        auto* s = static_cast<ImageSink*>(u);
        const sf_count_t n = std::max<sf_count_t>(0, std::min(count, Length(u) - s->position));
        std::memcpy(target, s->bytes.data() + s->position, size_t(n));
        s->position += n;
        return n;
    }
    static sf_count_t Write(const void* data, sf_count_t count, void* u) {
        auto* s = static_cast<ImageSink*>(u);
        if (size_t(s->position + count) > s->bytes.size()) s->bytes.resize(size_t(s->position + count));
        std::memcpy(s->bytes.data() + s->position, data, size_t(count));
        s->position += count;
        return count;
    }
    static sf_count_t Tell(void* u) { return static_cast<ImageSink*>(u)->position; }
};

// A sine tone as a whole file image; every channel carries the same tone.
inline std::vector<uint8_t> MakeTone(double seconds, double hz, int rate = 22050, int channels = 1,
                                     int format = SF_FORMAT_WAV | SF_FORMAT_PCM_16, double amplitude = 0.5) {
    ImageSink sink;
    SF_VIRTUAL_IO io = {ImageSink::Length, ImageSink::Seek, ImageSink::Read, ImageSink::Write, ImageSink::Tell};
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = format;
    SNDFILE* f = sf_open_virtual(&io, SFM_WRITE, &info, &sink);
    if (!f) return {};
    const sf_count_t frames = sf_count_t(seconds * rate);
    std::vector<float> pcm(size_t(frames * channels));
    for (sf_count_t i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            pcm[size_t(i * channels + c)] = float(amplitude * std::sin(2.0 * M_PI * hz * double(i) / rate));
    sf_writef_float(f, pcm.data(), frames);
    sf_close(f);
    return sink.bytes;
}

inline void WriteBytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                std::streamsize(bytes.size()));
}

// A rendered wave file, mixed down to one channel.
struct Rendering {
    std::vector<float> samples;
    int rate = 0;

    bool Load(const std::filesystem::path& path) {
        SF_INFO info{};
        SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
        if (!f) return false;
        std::vector<float> frames(size_t(info.frames * info.channels));
        const sf_count_t got = sf_readf_float(f, frames.data(), info.frames);
        sf_close(f);
        rate = info.samplerate;
        samples.resize(size_t(got));
        for (sf_count_t i = 0; i < got; ++i) {
            float sum = 0.0f;
            for (int c = 0; c < info.channels; ++c) sum += frames[size_t(i * info.channels + c)];
            samples[size_t(i)] = sum / float(info.channels);
        }
        return true;
    }
    double Seconds() const { return rate ? double(samples.size()) / rate : 0.0; }
    // Root mean square of [from, to) seconds.
    double Rms(double from, double to) const {
        const size_t a = std::min(samples.size(), size_t(std::max(0.0, from) * rate));
        const size_t b = std::min(samples.size(), size_t(std::max(0.0, to) * rate));
        if (b <= a) return 0.0;
        double sum = 0.0;
        for (size_t i = a; i < b; ++i) sum += double(samples[i]) * samples[i];
        return std::sqrt(sum / double(b - a));
    }
    // The pitch of [from, to) seconds from its rising zero crossings.
    double Pitch(double from, double to) const {
        const size_t a = std::min(samples.size(), size_t(std::max(0.0, from) * rate));
        const size_t b = std::min(samples.size(), size_t(std::max(0.0, to) * rate));
        if (b <= a + 1) return 0.0;
        int crossings = 0;
        for (size_t i = a + 1; i < b; ++i)
            if (samples[i - 1] < 0.0f && samples[i] >= 0.0f) ++crossings;
        return crossings / (double(b - a) / rate);
    }
    // The seconds during which the level stays above threshold, in windows
    // of 10 ms.
    double AudibleSeconds(double threshold = 0.01) const {
        const size_t window = size_t(rate / 100);
        double audible = 0.0;
        for (size_t at = 0; window && at + window <= samples.size(); at += window) {
            const double t = double(at) / rate;
            if (Rms(t, t + 0.01) > threshold) audible += 0.01;
        }
        return audible;
    }
};

// Runs the disabled test DISABLED_<name> of this executable in a child
// process with extra environment entries ("NAME=value"); its exit code.
using testsupport::RunChildTest;

// The environment of a child that renders to a wave file through a config
// file of its own; both files lie in folder.
inline std::vector<std::string> WaveEnvironment(const std::filesystem::path& folder,
                                                const std::filesystem::path& wave) {
    const std::filesystem::path conf = folder / "alsoft-wave.conf";
    std::ofstream(conf) << "[wave]\nfile = " << wave.string() << "\n";
    return {"ALSOFT_DRIVERS=wave", "ALSOFT_CONF=" + conf.string(), "AUDIO_TEST_WAVE=" + wave.string()};
}

}  // namespace audiotest
