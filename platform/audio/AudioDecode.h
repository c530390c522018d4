#pragma once
// Decoding of sound files through libsndfile, into 16-bit PCM of one or two
// channels (files with more channels give their first two). Samples are read
// as floats and clipped to 16 bits here, whatever the file's format. Files
// come as memory images (sample voices) or from disk (streams). Hostile files
// fail with a reason; nothing is allocated beyond the caps of Ail.h.

#include <sndfile.h>

#include <cstdint>
#include <string>
#include <vector>

// A file image as libsndfile's virtual I/O reads it.
struct SoundImageSpan {
    const uint8_t* data = nullptr;
    sf_count_t size = 0;
    sf_count_t position = 0;
};

class SoundReader {
public:
    SoundReader() = default;
    ~SoundReader();
    SoundReader(const SoundReader&) = delete;
    SoundReader& operator=(const SoundReader&) = delete;

    // The image must stay alive and in place while the reader is open.
    bool OpenMemory(const void* data, uint32_t size, std::string& error);
    bool OpenFile(const char* path, std::string& error);
    void Close();
    bool IsOpen() const { return mFile != nullptr; }

    // Up to frames frames into out (frames × Channels() values); 0 at the end
    // or on a read error.
    int64_t Read(int16_t* out, int64_t frames);
    bool Rewind();

    int32_t Channels() const { return mChannels; }
    int32_t Rate() const { return mInfo.samplerate; }
    // The frame count the file's header claims (may be wrong for damaged files).
    int64_t HeaderFrames() const { return mInfo.frames; }

private:
    bool Accept(std::string& error);

    SNDFILE* mFile = nullptr;
    SF_INFO mInfo{};
    SoundImageSpan mSpan;
    int32_t mChannels = 0;
    std::vector<float> mScratch;  // whole frames as the file has them
};

// A decoded sample (full scale 1.0) as 16 bits: clipped at full scale,
// silence for a value that is no number.
int16_t Pcm16(float v);

struct DecodedSound {
    std::vector<int16_t> pcm;  // interleaved
    int32_t channels = 0;      // 1 or 2
    int32_t rate = 0;          // frames per second
    int64_t frames = 0;
};

// Decodes a whole file image; false with a reason for anything that is not
// a readable sound of at least one frame, or that decodes to more than
// kAilMaxDecodedBytes.
bool DecodeSoundImage(const void* data, uint32_t size, DecodedSound& out, std::string& error);
