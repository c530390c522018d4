// Any bytes as a sample file image: the voice is prepared from them and its
// length measured, as the sound table's first lookup of a sound does. Nothing
// may crash, and nothing may be allocated beyond the library's caps. Plays
// through OpenAL Soft's null back end.
//
// FUZZ_WRITE_SEEDS=<folder> writes short tones in every format the library
// reads (WAV PCM and ADPCM, Ogg Vorbis, FLAC, MP3) as seeds first.

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "platform/audio/Ail.h"

namespace {

struct Sink {
    std::vector<uint8_t> bytes;
    sf_count_t at = 0;
    static sf_count_t Length(void* u) { return sf_count_t(static_cast<Sink*>(u)->bytes.size()); }
    static sf_count_t Seek(sf_count_t offset, int whence, void* u) {
        auto* s = static_cast<Sink*>(u);
        s->at = (whence == SEEK_CUR ? s->at : whence == SEEK_END ? Length(u) : 0) + offset;
        return s->at;
    }
    static sf_count_t Read(void*, sf_count_t, void*) { return 0; }
    static sf_count_t Write(const void* data, sf_count_t n, void* u) {
        auto* s = static_cast<Sink*>(u);
        if (size_t(s->at + n) > s->bytes.size()) s->bytes.resize(size_t(s->at + n));
        std::copy_n(static_cast<const uint8_t*>(data), n, s->bytes.begin() + s->at);
        s->at += n;
        return n;
    }
    static sf_count_t Tell(void* u) { return static_cast<Sink*>(u)->at; }
};

void WriteSeeds(const std::string& folder) {
    const struct {
        const char* name;
        int format;
        int channels;
    } kinds[] = {{"pcm16.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1},
                 {"ima.wav", SF_FORMAT_WAV | SF_FORMAT_IMA_ADPCM, 1},
                 {"ms.wav", SF_FORMAT_WAV | SF_FORMAT_MS_ADPCM, 2},
                 {"vorbis.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 1},
                 {"tone.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 2},
                 {"tone.mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 1}};
    for (const auto& k : kinds) {
        Sink sink;
        SF_VIRTUAL_IO io = {Sink::Length, Sink::Seek, Sink::Read, Sink::Write, Sink::Tell};
        SF_INFO info{};
        info.samplerate = 11025;
        info.channels = k.channels;
        info.format = k.format;
        SNDFILE* f = sf_open_virtual(&io, SFM_WRITE, &info, &sink);
        if (!f) continue;
        std::vector<float> pcm(size_t(1100 * k.channels));
        for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = float(0.5 * std::sin(double(i / k.channels) * 0.25));
        sf_writef_float(f, pcm.data(), 1100);
        sf_close(f);
        std::ofstream(folder + "/" + k.name, std::ios::binary)
            .write(reinterpret_cast<const char*>(sink.bytes.data()), std::streamsize(sink.bytes.size()));
    }
}

HSAMPLE Voice() {
    static HSAMPLE voice = [] {
        setenv("ALSOFT_DRIVERS", "null", 0);
        setenv("ALSOFT_LOGLEVEL", "0", 0);
        if (const char* seeds = std::getenv("FUZZ_WRITE_SEEDS")) WriteSeeds(seeds);
        AIL_startup();
        HDIGDRIVER driver = AIL_open_digital_driver(22050, 16, 2, 1);
        return driver ? AIL_allocate_sample_handle(driver) : nullptr;
    }();
    return voice;
}

}  // namespace

// libvorbis leaks its stream header record when libsndfile gives up on a
// damaged Ogg file (a few kilobytes, once per damaged file: the table never
// loads a failed sound again). Not ours to mend; every other leak counts.
extern "C" const char* __lsan_default_suppressions() { return "leak:vorbis_info_init\n"; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    HSAMPLE voice = Voice();
    Check(voice != nullptr);
    const int32_t prepared = AIL_set_sample_file(voice, size ? data : nullptr, uint32_t(size), 0);
    int32_t total = -1, current = -1;
    AIL_sample_ms_position(voice, &total, &current);
    Check(total >= 0 && current >= 0);
    Check(prepared ? AIL_sample_status(voice) == kSmpDone : total == 0);
    // What decodes fits the cap: at least one frame per millisecond at the
    // lowest rate accepted.
    Check(uint64_t(total) <= uint64_t(kAilMaxDecodedBytes) / 2);
    return 0;
}
