/*
 * Turns sound files into interleaved 16-bit PCM through libsndfile. A reader is opened from a
 * memory image or from a path, and an opened file passes through Accept, which checks the header
 * and sizes the scratch block. Read then decodes floats into that block and clips them into the
 * caller's buffer. DecodeSoundImage runs a reader over a whole image in chunks, until a short read
 * or the size cap ends the loop.
 */
#include "platform/audio/AudioDecode.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/audio/Ail.h"

namespace {

// Sane bounds of what a sound file may claim; anything else is damage.
constexpr int32_t kMaxFileChannels = 64;
constexpr int32_t kMinRate = 1000;
constexpr int32_t kMaxRate = 384000;
constexpr int64_t kScratchFrames = 4096;

// The user pointer handed to these callbacks is the reader's own mSpan, so the read position lives
// in the reader and not in libsndfile.
struct SpanIo {
    static sf_count_t Length(void* user) { return static_cast<SoundImageSpan*>(user)->size; }
    static sf_count_t Seek(sf_count_t offset, int whence, void* user) {
        auto* s = static_cast<SoundImageSpan*>(user);
        sf_count_t base = 0;
        // A whence other than these two counts from the start. With size 100 and position 90, a
        // SEEK_CUR of 20 exceeds the 10 bytes left and lands on 100.
        if (whence == SEEK_CUR)
            base = s->position;
        else if (whence == SEEK_END)
            base = s->size;
        // Seeks are clamped to the image, so no offset can overflow or leave it.
        if (offset < -base)
            s->position = 0;
        else if (offset > s->size - base)
            s->position = s->size;
        else
            s->position = base + offset;
        return s->position;
    }
    static sf_count_t Read(void* target, sf_count_t count, void* user) {
        auto* s = static_cast<SoundImageSpan*>(user);
        if (count <= 0) return 0;
        // At the end of the image this is 0, which libsndfile takes as end of file.
        const sf_count_t n = std::min(count, s->size - s->position);
        if (n <= 0) return 0;
        std::memcpy(target, s->data + s->position, size_t(n));
        s->position += n;
        return n;
    }
    static sf_count_t Write(const void*, sf_count_t, void*) { return 0; }
    static sf_count_t Tell(void* user) { return static_cast<SoundImageSpan*>(user)->position; }
};

}  // namespace

int16_t Pcm16(float v) {
    // Clipped, never wrapped; a value that is no number is silence.
    if (std::isnan(v)) return 0;
    // Both limits are tested before rounding, so the cast stays in range: -1.0 gives exactly
    // -32768, while 1.0 scales to 32768 and is held at 32767.
    const float scaled = v * 32768.0f;
    if (scaled <= -32768.0f) return -32768;
    if (scaled >= 32767.0f) return 32767;
    return int16_t(std::lrint(scaled));
}

SoundReader::~SoundReader() { Close(); }

// Leaves the reader as if newly made, so it can be opened again; both open calls start here.
void SoundReader::Close() {
    if (mFile) sf_close(mFile);
    mFile = nullptr;
    mInfo = SF_INFO{};
    mChannels = 0;
    mScratch.clear();
    mScratch.shrink_to_fit();
}

bool SoundReader::Accept(std::string& error) {
    if (!mFile) {
        error = sf_strerror(nullptr);
        return false;
    }
    if (mInfo.channels < 1 || mInfo.channels > kMaxFileChannels) {
        error = "unsupported channel count " + std::to_string(mInfo.channels);
        // The message is built first, because Close zeroes mInfo.
        Close();
        return false;
    }
    if (mInfo.samplerate < kMinRate || mInfo.samplerate > kMaxRate) {
        error = "unsupported sample rate " + std::to_string(mInfo.samplerate);
        Close();
        return false;
    }
    // Every format is read as floats, full scale 1.0 (integer data
    // normalised by libsndfile), and turned into 16 bits here: the library's
    // own conversion to shorts wraps a Vorbis overshoot to the other sign
    // and leaves float files unscaled.
    mChannels = std::min(mInfo.channels, 2);
    // Sized by the file's own channel count, not by mChannels, since libsndfile writes whole
    // frames: six channels need 4096 × 6 = 24576 floats.
    mScratch.resize(size_t(kScratchFrames * mInfo.channels));
    return true;
}

bool SoundReader::OpenMemory(const void* data, uint32_t size, std::string& error) {
    Close();
    if (!data || size == 0) {
        error = "empty file image";
        return false;
    }
    // Kept in a member because libsndfile holds this pointer and calls back through it on later
    // reads and seeks.
    mSpan = SoundImageSpan{static_cast<const uint8_t*>(data), sf_count_t(size), 0};
    static SF_VIRTUAL_IO io = {SpanIo::Length, SpanIo::Seek, SpanIo::Read, SpanIo::Write, SpanIo::Tell};
    mFile = sf_open_virtual(&io, SFM_READ, &mInfo, &mSpan);
    return Accept(error);
}

bool SoundReader::OpenFile(const char* path, std::string& error) {
    Close();
    if (!path || !*path) {
        error = "empty path";
        return false;
    }
    mFile = sf_open(path, SFM_READ, &mInfo);
    if (!mFile) {
        error = std::string("cannot open \"") + path + "\": " + sf_strerror(nullptr);
        return false;
    }
    return Accept(error);
}

int64_t SoundReader::Read(int16_t* out, int64_t frames) {
    if (!mFile || frames <= 0) return 0;
    // Whole frames through the scratch block, keeping the first two channels.
    const int32_t channels = mInfo.channels;
    int64_t done = 0;
    while (done < frames) {
        const sf_count_t want = std::min<int64_t>(kScratchFrames, frames - done);
        const sf_count_t got = sf_readf_float(mFile, mScratch.data(), want);
        if (got <= 0) break;
        int16_t* o = out + done * mChannels;
        // With a six-channel file, frame 2 starts at scratch index 12, and a stereo result takes
        // indexes 12 and 13.
        for (sf_count_t f = 0; f < got; ++f)
            for (int32_t c = 0; c < mChannels; ++c) *o++ = Pcm16(mScratch[size_t(f * channels + c)]);
        done += got;
        if (got < want) break;
    }
    return done;
}

// sf_seek returns the new position, or -1 on failure, so only 0 counts as success.
bool SoundReader::Rewind() { return mFile && sf_seek(mFile, 0, SEEK_SET) == 0; }

bool DecodeSoundImage(const void* data, uint32_t size, DecodedSound& out, std::string& error) {
    out = DecodedSound{};
    if (size > kAilMaxFileBytes) {
        error = "file image larger than " + std::to_string(kAilMaxFileBytes >> 20) + " MiB";
        return false;
    }
    SoundReader reader;
    if (!reader.OpenMemory(data, size, error)) return false;
    const int64_t channels = reader.Channels();
    // For stereo this is 33554432 / 4 = 8388608 frames, for mono twice that.
    const int64_t maxFrames = int64_t(kAilMaxDecodedBytes) / int64_t(sizeof(int16_t) * channels);
    // The header's frame count is only a hint: the buffer grows with what
    // really decodes, never past the cap.
    const int64_t chunk = 16384;
    int64_t frames = 0;
    for (;;) {
        // One frame beyond the cap may be asked for, which tells a sound of exactly maxFrames (the
        // extra read gives 0) from a longer one (it gives 1 and is refused below).
        const int64_t want = std::min(chunk, maxFrames + 1 - frames);
        if (want <= 0) break;
        out.pcm.resize(size_t((frames + want) * channels));
        const int64_t got = reader.Read(out.pcm.data() + frames * channels, want);
        frames += got;
        if (got < want) break;
    }
    if (frames > maxFrames) {
        out = DecodedSound{};
        error = "decodes to more than " + std::to_string(kAilMaxDecodedBytes >> 20) + " MiB";
        return false;
    }
    if (frames == 0) {
        out = DecodedSound{};
        error = "holds no sound";
        return false;
    }
    // Cuts off the part of the last chunk that was reserved but not filled.
    out.pcm.resize(size_t(frames * channels));
    out.pcm.shrink_to_fit();
    out.channels = int32_t(channels);
    out.rate = reader.Rate();
    out.frames = frames;
    return true;
}
