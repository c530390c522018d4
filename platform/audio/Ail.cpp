/*
 * Implements an AIL-style sound interface and sndPlaySoundW on top of OpenAL. A caller starts the
 * library, opens the single digital driver, then takes sample voices, which hold one fully decoded
 * sound, or streams, which decode a file piece by piece into a short queue of buffers. A feeder
 * thread started with the driver keeps those queues filled, and each started timer runs on a
 * thread of its own. Shared state sits in one Library object behind a mutex that is not recursive:
 * the public functions take it, while the voice and stream helpers expect it to be held already.
 * Shutdown joins the threads before it frees streams, voices and the device.
 */
#include "platform/audio/Ail.h"

#include <AL/al.h>
#include <AL/alc.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/audio/AilInspect.h"
#include "platform/audio/AudioDecode.h"

// Handles are pointers to these; every call checks that its handle is one
// the library holds before touching it.
struct AilSample {
    ALuint source = 0;
    ALuint buffer = 0;           // the prepared sound of a sample voice
    // Null for a plain sample voice. When set, the stream owns this voice: releasing it by handle
    // is ignored, loading a sound into it is refused, and start, stop and status act on the stream
    // instead.
    AilStream* stream = nullptr;  // the stream whose voice this is
    // False just for the system sound player's voice, which can therefore be opened even when the
    // preference's limit is reached.
    bool counted = true;          // counts against the mixer-channel preference
    bool prepared = false;
    // Tells a voice that was cut off from one that played out, since neither is playing any more.
    // Starting again clears it.
    bool stopped = false;  // stopped before its end
    int32_t lengthMs = 0;
    int32_t channels = 0;
    int32_t rate = 0;
    // The levels as last set, kept so that they can be read back; the source itself gets their
    // average.
    float left = 1.0f;
    float right = 1.0f;
};

// A file played through a queue of buffers. It has no destructor that frees its voice or buffers,
// so an open stream must go through CloseStream rather than a bare delete.
struct AilStream {
    static constexpr int kBuffers = 4;

    AilSample* voice = nullptr;
    SoundReader reader;
    std::string path;
    ALuint buffers[kBuffers] = {};
    // Scratch space for decoding, kept between pieces so that its memory is reused. It can be
    // overwritten as soon as alBufferData returns, because OpenAL copies the data.
    std::vector<int16_t> piece;
    int32_t loopCount = 1;  // 0: without end
    // Compared with loopCount at each end of the file: with a count of 2, the first end makes this
    // 1 and rewinds, the second makes it 2 and stops.
    int32_t passes = 0;     // passes through the file finished
    int64_t passFrames = 0;  // frames read since the last rewind
    // Stays true through a stall in which the source ran dry, so the stream's status comes from
    // this flag and not from the source's state.
    bool started = false;
    bool draining = false;  // everything left is queued
};

struct AilDriver {
    ALCdevice* device = nullptr;
    ALCcontext* context = nullptr;
    uint32_t frequency = 0;
    float rolloff = 1.0f;
    float distance = 1.0f;
};

namespace {

constexpr int32_t kDefaultMixerChannels = 32;
constexpr auto kFeedPeriod = std::chrono::milliseconds(20);

struct Timer {
    AilTimerCallback callback = nullptr;
    // Atomic because AIL_set_timer_frequency writes it under the library lock while the timer's
    // thread reads it under the timer's own lock.
    std::atomic<uint32_t> perSecond{100};
    std::thread thread;
    std::mutex lock;
    std::condition_variable wake;
    bool stop = false;
};

// The whole library state, behind one lock. Never destroyed: a timer or the
// feeding thread may outlive static destruction at process exit.
struct Library {
    std::mutex lock;
    bool started = false;
    std::string redist;
    int32_t preferences[kAilPrefCount] = {};
    std::string lastError;
    AilDriver* driver = nullptr;
    // Holds the voices of streams as well as plain sample voices, so a handle from
    // AIL_stream_sample_handle passes HasSample.
    std::vector<AilSample*> samples;
    std::vector<AilStream*> streams;  // the system player's included
    AilStream* systemSound = nullptr;
    std::string systemSoundPath;
    // A timer's handle is its index here, so entries must not be erased or reordered one by one.
    // Shutdown empties the whole list.
    std::vector<std::unique_ptr<Timer>> timers;
    std::thread feeder;
    bool feederStop = false;
    std::condition_variable feederWake;
    // Voices held with counted set. NewVoice and DeleteVoice keep it in step, and NewVoice checks
    // it against the mixer-channel preference.
    int32_t countedVoices = 0;
};

// Builds the state on first use, which the language makes thread-safe for a local static.
// Preferences start at zero except for the 32 mixer channels, and values set later survive a
// shutdown, which does not reset them.
Library& Lib() {
    static Library* library = [] {
        auto* l = new Library;
        l->preferences[kAilPrefMixerChannels] = kDefaultMixerChannels;
        return l;
    }();
    return *library;
}

void SetError(Library& lib, std::string text) { lib.lastError = std::move(text); }

// Looks the pointer up by value without reading through it, so a handle that was already released
// can be tested. Null gives false.
bool HasSample(Library& lib, AilSample* s) {
    return s && std::find(lib.samples.begin(), lib.samples.end(), s) != lib.samples.end();
}
bool HasStream(Library& lib, AilStream* s) {
    return s && std::find(lib.streams.begin(), lib.streams.end(), s) != lib.streams.end();
}
bool IsDriver(Library& lib, AilDriver* d) { return d && d == lib.driver; }

// OpenAL keeps an error until it is read. Reading it here makes the next check report on the calls
// that follow and not on some earlier one.
void ClearAlError() { alGetError(); }

// Creates an OpenAL source and registers it, or returns null with the error text set. Lowering the
// preference below the number in use frees nothing; it just refuses new counted voices, and a
// negative preference acts as zero.
AilSample* NewVoice(Library& lib, bool counted) {
    if (!lib.driver) {
        SetError(lib, "no digital driver is open");
        return nullptr;
    }
    if (counted && lib.countedVoices >= std::max(0, lib.preferences[kAilPrefMixerChannels])) {
        SetError(lib, "no sample voice left");
        return nullptr;
    }
    ClearAlError();
    ALuint source = 0;
    alGenSources(1, &source);
    if (alGetError() != AL_NO_ERROR) {
        SetError(lib, "the device has no voice left");
        return nullptr;
    }
    // Every voice plays as it is, wherever the listener stands.
    alSourcei(source, AL_SOURCE_RELATIVE, AL_TRUE);
    // Together with the relative flag, position zero puts the source at the listener itself, so
    // moving the listener does not change how loud it is.
    alSource3f(source, AL_POSITION, 0.0f, 0.0f, 0.0f);
    auto* s = new AilSample;
    s->source = source;
    s->counted = counted;
    if (counted) ++lib.countedVoices;
    lib.samples.push_back(s);
    return s;
}

// Stops the voice's source and detaches whatever it plays.
void DetachSource(AilSample* s) {
    // The order matters: OpenAL refuses to change the buffer of a playing source. Setting buffer 0
    // on a stopped source also releases its whole queue.
    alSourceStop(s->source);
    alSourcei(s->source, AL_BUFFER, 0);
}

void DropSampleBuffer(AilSample* s) {
    // A buffer still attached to a source cannot be deleted, so it is detached first.
    DetachSource(s);
    if (s->buffer) alDeleteBuffers(1, &s->buffer);
    s->buffer = 0;
    s->prepared = false;
    s->lengthMs = 0;
    s->channels = 0;
    s->rate = 0;
}

// Frees the voice alone. For a stream's voice the caller must discard the stream too, as
// CloseStream does, or the stream would keep a dangling pointer.
void DeleteVoice(Library& lib, AilSample* s) {
    DropSampleBuffer(s);
    alDeleteSources(1, &s->source);
    if (s->counted) --lib.countedVoices;
    lib.samples.erase(std::find(lib.samples.begin(), lib.samples.end(), s));
    delete s;
}

ALenum FormatOf(int32_t channels) { return channels == 2 ? AL_FORMAT_STEREO16 : AL_FORMAT_MONO16; }

// Decodes the next piece of the stream into buffer, rewinding at the file's
// end while passes are left. False when nothing is left to queue.
bool FillPiece(AilStream* s, ALuint buffer) {
    const int32_t channels = s->reader.Channels();
    // An eighth of a second, but at least 1024 frames. At 44100 Hz that is 5512 frames, so four
    // buffers hold about half a second against a feed period of 20 ms; at 8000 Hz the minimum
    // applies, since 8000 / 8 is 1000.
    const int64_t frames = std::max<int64_t>(1024, s->reader.Rate() / 8);
    s->piece.resize(size_t(frames * channels));
    int64_t got = 0;
    while (got < frames) {
        // Reads can come back short, so the loop goes on from what it has. A frame holds one value
        // per channel, hence the offset of got times channels.
        const int64_t n = s->reader.Read(s->piece.data() + got * channels, frames - got);
        if (n > 0) {
            got += n;
            s->passFrames += n;
            continue;
        }
        ++s->passes;
        // A file that yields nothing in a whole pass would loop forever.
        if ((s->loopCount != 0 && s->passes >= s->loopCount) || s->passFrames == 0 || !s->reader.Rewind())
            break;
        s->passFrames = 0;
    }
    // A piece cut short by the end of the last pass is still queued. The call after it reads
    // nothing and returns false, which is how the caller learns that the stream is finished.
    if (got == 0) return false;
    alBufferData(buffer, FormatOf(channels), s->piece.data(), ALsizei(got * channels * sizeof(int16_t)),
                 s->reader.Rate());
    return true;
}

void StopStream(AilStream* s) {
    DetachSource(s->voice);  // unqueues every buffer
    s->started = false;
    s->draining = false;
}

// Starts from the top of the file even when the stream is already playing. If the rewind fails or
// no piece can be read, the stream is left stopped.
void StartStream(AilStream* s) {
    StopStream(s);
    if (!s->reader.Rewind()) return;
    s->passes = 0;
    s->passFrames = 0;
    int queued = 0;
    for (ALuint b : s->buffers) {
        if (!FillPiece(s, b)) break;
        alSourceQueueBuffers(s->voice->source, 1, &b);
        ++queued;
    }
    // Fewer than four filled buffers means the file has already ended, so FeedStream need not try
    // to read more. If all four filled, a later refill finds the end.
    s->draining = queued < AilStream::kBuffers;
    if (queued == 0) return;
    alSourcePlay(s->voice->source);
    s->started = true;
    s->voice->stopped = false;
}

// Refills the buffers the source has played; restarts it after a stall.
void FeedStream(AilStream* s) {
    if (!s->started) return;
    const ALuint source = s->voice->source;
    ALint processed = 0;
    alGetSourcei(source, AL_BUFFERS_PROCESSED, &processed);
    // Played buffers must leave the queue before they can be refilled. Once one refill fails,
    // draining is set and the remaining buffers are unqueued without reading the file again.
    while (processed-- > 0) {
        ALuint b = 0;
        alSourceUnqueueBuffers(source, 1, &b);
        if (!s->draining && FillPiece(s, b))
            alSourceQueueBuffers(source, 1, &b);
        else
            s->draining = true;
    }
    // Queried after the refill, so that a count above zero means there is sound left to play. A
    // stopped source with an empty queue has reached its real end.
    ALint state = 0, queued = 0;
    alGetSourcei(source, AL_SOURCE_STATE, &state);
    alGetSourcei(source, AL_BUFFERS_QUEUED, &queued);
    if (state != AL_PLAYING) {
        if (queued > 0)
            alSourcePlay(source);  // it ran dry before the refill
        else
            s->started = false;  // played out
    }
}

AilStream* OpenStream(Library& lib, const char* path, bool counted) {
    auto s = std::make_unique<AilStream>();
    std::string error;
    // The file is opened before a voice is taken, so a file that cannot be read uses up no voice.
    if (!s->reader.OpenFile(path, error)) {
        SetError(lib, error);
        return nullptr;
    }
    s->voice = NewVoice(lib, counted);
    if (!s->voice) return nullptr;
    ClearAlError();
    alGenBuffers(AilStream::kBuffers, s->buffers);
    if (alGetError() != AL_NO_ERROR) {
        // The stream object frees itself on this path through the unique_ptr, but its voice does
        // not, so it is deleted by hand.
        DeleteVoice(lib, s->voice);
        SetError(lib, "the device has no buffer left");
        return nullptr;
    }
    // From here on the voice's handle acts on the stream. The pointer stays valid because the
    // object is released from the unique_ptr without being moved.
    s->voice->stream = s.get();
    s->path = path;
    lib.streams.push_back(s.get());
    return s.release();
}

void CloseStream(Library& lib, AilStream* s) {
    // Empties the queue first, as queued buffers cannot be deleted. The buffers go next, then the
    // voice, which StopStream still needs.
    StopStream(s);
    alDeleteBuffers(AilStream::kBuffers, s->buffers);
    DeleteVoice(lib, s->voice);
    lib.streams.erase(std::find(lib.streams.begin(), lib.streams.end(), s));
    if (lib.systemSound == s) lib.systemSound = nullptr;
    delete s;
}

void FeedLoop() {
    Library& lib = Lib();
    // The lock is held while all the streams are fed, so none can be closed under the loop. The
    // wait releases it, which is when the public functions get their turn.
    std::unique_lock<std::mutex> lock(lib.lock);
    while (!lib.feederStop) {
        for (AilStream* s : lib.streams) FeedStream(s);
        lib.feederWake.wait_for(lock, kFeedPeriod, [&] { return lib.feederStop; });
    }
}

void TimerLoop(Timer* t) {
    using Clock = std::chrono::steady_clock;
    // The due time advances by a fixed step from the last due time, not from when the callback
    // ended, so a slow callback does not make the timer drift. At 100 per second each step is 10
    // ms.
    auto next = Clock::now();
    std::unique_lock<std::mutex> lock(t->lock);
    while (!t->stop) {
        // Read anew for each tick, so a changed frequency applies from the next wait on. Zero is
        // raised to 1, which avoids a division by zero.
        const uint32_t hz = std::max<uint32_t>(1, t->perSecond.load());
        next += std::chrono::nanoseconds(1000000000LL / hz);
        if (t->wake.wait_until(lock, next, [&] { return t->stop; })) break;
        // The callback runs with neither the timer's lock nor the library's held, so it may call
        // functions that take the library lock.
        lock.unlock();
        t->callback(0);
        lock.lock();
        // After a long stall, tick on from now rather than catching up.
        if (Clock::now() - next > std::chrono::seconds(1)) next = Clock::now();
    }
}

// Expects text ended by a zero unit. Looking one unit ahead stays in bounds because a surrogate at
// i is not the terminator.
std::string Utf16ToUtf8(const char16_t* text) {
    std::string out;
    for (size_t i = 0; text[i]; ++i) {
        uint32_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            // For the pair D83D DE00 this gives 0x10000 + 0xF400 + 0x200 = 0x1F600, written below
            // as the four bytes F0 9F 98 80.
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = '_';  // a lone surrogate
        }
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            // For example, 0xE9 becomes C3 A9: the top bits 3 go into the first byte and the low
            // six bits 0x29 into the second.
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += char(0xE0 | (c >> 12));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xF0 | (c >> 18));
            out += char(0x80 | ((c >> 12) & 0x3F));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

int32_t SampleStatus(AilSample* s) {
    if (s->stream) {
        if (s->stream->started) return kSmpPlaying;
        return s->stopped ? kSmpStopped : kSmpDone;
    }
    ALint state = 0;
    alGetSourcei(s->source, AL_SOURCE_STATE, &state);
    if (state == AL_PLAYING) return kSmpPlaying;
    return s->stopped ? kSmpStopped : kSmpDone;
}

}  // namespace

void AIL_set_redist_directory(const char* folder) {
    Library& lib = Lib();
    std::lock_guard<std::mutex> lock(lib.lock);
    lib.redist = folder ? folder : "";
}

// Opens no device; it sets the flag that opening a driver and registering a timer require. Calling
// it again changes nothing.
int32_t AIL_startup() {
    Library& lib = Lib();
    std::lock_guard<std::mutex> lock(lib.lock);
    lib.started = true;
    return 1;
}

void AIL_shutdown() {
    Library& lib = Lib();
    std::vector<std::unique_ptr<Timer>> timers;
    std::thread feeder;
    {
        std::lock_guard<std::mutex> lock(lib.lock);
        // Moving the threads out under the lock leaves this call as their sole owner and makes the
        // old timer handles fail their range check.
        timers.swap(lib.timers);
        feeder.swap(lib.feeder);
        lib.feederStop = true;
        lib.feederWake.notify_all();
    }
    // Joined without the library lock: their callbacks take it.
    for (auto& t : timers) {
        {
            // Set under the timer's lock so that the wake-up cannot fall between the thread's test
            // of stop and its going to sleep.
            std::lock_guard<std::mutex> lock(t->lock);
            t->stop = true;
        }
        t->wake.notify_all();
        if (t->thread.joinable()) t->thread.join();
    }
    if (feeder.joinable()) feeder.join();

    // With the feeder gone, streams are closed before voices: each takes its own voice out of the
    // samples list, so the second loop meets plain sample voices alone. The context goes last
    // because freeing sources and buffers needs it current.
    std::lock_guard<std::mutex> lock(lib.lock);
    lib.feederStop = false;
    while (!lib.streams.empty()) CloseStream(lib, lib.streams.back());
    while (!lib.samples.empty()) DeleteVoice(lib, lib.samples.back());
    lib.systemSoundPath.clear();
    if (lib.driver) {
        alcMakeContextCurrent(nullptr);
        alcDestroyContext(lib.driver->context);
        alcCloseDevice(lib.driver->device);
        delete lib.driver;
        lib.driver = nullptr;
    }
    lib.countedVoices = 0;
    lib.started = false;
}

// Returns the value it replaces. A number out of range stores nothing and returns 0.
int32_t AIL_set_preference(uint32_t number, int32_t value) {
    Library& lib = Lib();
    std::lock_guard<std::mutex> lock(lib.lock);
    if (number >= kAilPrefCount) return 0;
    const int32_t previous = lib.preferences[number];
    lib.preferences[number] = value;
    return previous;
}

// One driver can be open at a time. The last three arguments are ignored, and a frequency of 0
// leaves the mixing rate to the device.
HDIGDRIVER AIL_open_digital_driver(uint32_t frequency, int32_t, int32_t, uint32_t) {
    Library& lib = Lib();
    std::lock_guard<std::mutex> lock(lib.lock);
    if (!lib.started) {
        SetError(lib, "the library is not started");
        return nullptr;
    }
    if (lib.driver) {
        SetError(lib, "a digital driver is already open");
        return nullptr;
    }
    ALCdevice* device = alcOpenDevice(nullptr);
    if (!device) {
        SetError(lib, "no audio output device");
        return nullptr;
    }
    const ALCint attributes[] = {ALC_FREQUENCY, ALCint(frequency), 0};
    ALCcontext* context = alcCreateContext(device, frequency ? attributes : nullptr);
    if (!context || !alcMakeContextCurrent(context)) {
        if (context) alcDestroyContext(context);
        alcCloseDevice(device);
        SetError(lib, "cannot create a mixing context on the audio device");
        return nullptr;
    }
    lib.driver = new AilDriver{device, context, frequency};
    // Must be false before the thread starts, or FeedLoop would return at once. The feeder comes
    // last, when the context it depends on is current.
    lib.feederStop = false;
    lib.feeder = std::thread(FeedLoop);
    return lib.driver;
}

void AIL_set_3D_rolloff_factor(HDIGDRIVER driver, float factor) {
    Library& lib = Lib();
    std::lock_guard<std::mutex> lock(lib.lock);
    if (IsDriver(lib, driver)) driver->rolloff = factor;
}

void AIL_set_3D_distance_factor(HDIGDRIVER driver, float factor) {
    Library& lib = Lib();
    std::lock_guard<std::mutex> lock(lib.lock);
    if (IsDriver(lib, driver)) driver->distance = factor;
}

void AIL_set_listener_3D_position(HDIGDRIVER driver, float x, float y, float z) {
    Library& lib = Lib();
    std::lock_guard<std::mutex> lock(lib.lock);
    if (IsDriver(lib, driver)) alListener3f(AL_POSITION, x, y, z);
}

void AIL_set_listener_3D_orientation(HDIGDRIVER driver, float faceX, float faceY, float faceZ, float upX,
                                     float upY, float upZ) {
    Library& lib = Lib();
    std::lock_guard<std::mutex> lock(lib.lock);
    if (!IsDriver(lib, driver)) return;
    const ALfloat orientation[6] = {faceX, faceY, faceZ, upX, upY, upZ};
    alListenerfv(AL_ORIENTATION, orientation);
}

HSAMPLE AIL_allocate_sample_handle(HDIGDRIVER driver) {
    Library& lib = Lib();
    std::lock_guard<std::mutex> lock(lib.lock);
    if (!IsDriver(lib, driver)) {
        SetError(lib, "not the open digital driver");
        return nullptr;
    }
    return NewVoice(lib, true);
}

void AIL_release_sample_handle(HSAMPLE sample) {
    Library& lib = Lib();
    std::lock_guard<std::mutex> lock(lib.lock);
    // A stream's voice goes with its stream.
    if (HasSample(lib, sample) && !sample->stream) DeleteVoice(lib, sample);
}

// Loads a sound in two locked steps with the decoding between them. The old sound is dropped at
// the start, so a failed decode leaves the voice without one.
int32_t AIL_set_named_sample_file(HSAMPLE sample, const char* name, const void* image, uint32_t size,
                                  int32_t) {
    Library& lib = Lib();
    {
        std::lock_guard<std::mutex> lock(lib.lock);
        if (!HasSample(lib, sample) || sample->stream) {
            SetError(lib, "not a sample voice");
            return 0;
        }
        DropSampleBuffer(sample);
    }
    // Decoded without the lock, so the timers and streams go on meanwhile.
    DecodedSound sound;
    std::string error;
    const bool decoded = DecodeSoundImage(image, size, sound, error);

    std::lock_guard<std::mutex> lock(lib.lock);
    const std::string label = name && *name ? std::string(" \"") + name + "\"" : std::string();
    if (!decoded) {
        SetError(lib, "cannot decode sound file" + label + ": " + error);
        return 0;
    }
    // The lock was free during decoding, so the voice may be gone and must be looked up again
    // before use.
    if (!HasSample(lib, sample)) {
        SetError(lib, "the voice was released while its sound decoded");
        return 0;
    }
    // Another call may have given the voice a sound in the meantime; without this its buffer would
    // leak.
    DropSampleBuffer(sample);
    ClearAlError();
    ALuint buffer = 0;
    alGenBuffers(1, &buffer);
    alBufferData(buffer, FormatOf(sound.channels), sound.pcm.data(),
                 ALsizei(sound.pcm.size() * sizeof(int16_t)), sound.rate);
    if (alGetError() != AL_NO_ERROR) {
        alDeleteBuffers(1, &buffer);
        SetError(lib, "the device refused the sound" + label);
        return 0;
    }
    alSourcei(sample->source, AL_BUFFER, ALint(buffer));
    sample->buffer = buffer;
    sample->prepared = true;
    sample->stopped = false;
    sample->channels = sound.channels;
    sample->rate = sound.rate;
    // Worked in milliseconds and capped to fit: 66150 frames at 44100 Hz give 1500.
    sample->lengthMs = int32_t(std::min<int64_t>(INT32_MAX, sound.frames * 1000 / sound.rate));
    return 1;
}

int32_t AIL_set_sample_file(HSAMPLE sample, const void* image, uint32_t size, int32_t block) {
    return AIL_set_named_sample_file(sample, nullptr, image, size, block);
}

// Both results are 0 for an unknown handle, and either pointer may be null. For a stream the
// length is that of one pass through the file, whatever its loop count, and the position stays 0.
void AIL_sample_ms_position(HSAMPLE sample, int32_t* total, int32_t* current) {
    Library& lib = Lib();
    std::lock_guard<std::mutex> lock(lib.lock);
    int32_t length = 0, position = 0;
    if (HasSample(lib, sample)) {
        if (sample->stream) {
            const SoundReader& r = sample->stream->reader;
            // The header's claim, bounded so that no product overflows.
            const int64_t frames = std::clamp<int64_t>(r.HeaderFrames(), 0, int64_t(1) << 40);
            if (r.Rate() > 0) length = int32_t(std::min<int64_t>(INT32_MAX, frames * 1000 / r.Rate()));
        } else {
            length = sample->lengthMs;
            ALfloat seconds = 0.0f;
            if (sample->prepared) alGetSourcef(sample->source, AL_SEC_OFFSET, &seconds);
            position = int32_t(seconds * 1000.0f);
        }
    }
    if (total) *total = length;
    if (current) *current = position;
}

int32_t AIL_sample_status(HSAMPLE sample) {
    Library& lib = Lib();
    std::lock_guard<std::mutex> lock(lib.lock);
    return HasSample(lib, sample) ? SampleStatus(sample) : kSmpFree;
}

void AIL_start_sample(HSAMPLE sample) {
    Library& lib = Lib();
    std::lock_guard<std::mutex> lock(lib.lock);
    if (!HasSample(lib, sample)) return;
    if (sample->stream) {
        StartStream(sample->stream);
    } else if (sample->prepared) {
        alSourceRewind(sample->source);
        alSourcePlay(sample->source);
        sample->stopped = false;
    }
}

void AIL_stop_sample(HSAMPLE sample) {
    Library& lib = Lib();
    std::lock_guard<std::mutex> lock(lib.lock);
    if (!HasSample(lib, sample)) return;
    // Tested before stopping, because StopStream clears the flag that the status is read from. A
    // voice that had already played out keeps its done status.
    if (SampleStatus(sample) == kSmpPlaying) sample->stopped = true;
    if (sample->stream)
        StopStream(sample->stream);
    else
        alSourceStop(sample->source);
}

void AIL_set_sample_volume_levels(HSAMPLE sample, float left, float right) {
    Library& lib = Lib();
    std::lock_guard<std::mutex> lock(lib.lock);
    if (!HasSample(lib, sample)) return;
    sample->left = left;
    sample->right = right;
    // One gain serves both sides: levels of 1.0 and 0.5 give 0.75, with no shift to the left.
    // Values above 1 are capped.
    float gain = (left + right) * 0.5f;
    if (!(gain > 0.0f)) gain = 0.0f;  // negative and NaN levels are silence
    alSourcef(sample->source, AL_GAIN, std::min(gain, 1.0f));
}

HSTREAM AIL_open_stream(HDIGDRIVER driver, const char* path, int32_t) {
    Library& lib = Lib();
    std::lock_guard<std::mutex> lock(lib.lock);
    if (!IsDriver(lib, driver)) {
        SetError(lib, "not the open digital driver");
        return nullptr;
    }
    return OpenStream(lib, path, true);
}

void AIL_close_stream(HSTREAM stream) {
    Library& lib = Lib();
    std::lock_guard<std::mutex> lock(lib.lock);
    // The system player's stream is in the same list but belongs to sndPlaySoundW, so it is not
    // closed here.
    if (HasStream(lib, stream) && stream != lib.systemSound) CloseStream(lib, stream);
}

void AIL_set_stream_loop_count(HSTREAM stream, int32_t count) {
    Library& lib = Lib();
    std::lock_guard<std::mutex> lock(lib.lock);
    // Negative counts become 0, which means endless. FillPiece reads the value at the end of the
    // file, so a change during play takes effect there.
    if (HasStream(lib, stream)) stream->loopCount = std::max(0, count);
}

HSAMPLE AIL_stream_sample_handle(HSTREAM stream) {
    Library& lib = Lib();
    std::lock_guard<std::mutex> lock(lib.lock);
    // The voice remains the stream's own, and its handle stops being valid when the stream is
    // closed.
    return HasStream(lib, stream) ? stream->voice : nullptr;
}

void AIL_start_stream(HSTREAM stream) {
    Library& lib = Lib();
    std::lock_guard<std::mutex> lock(lib.lock);
    if (HasStream(lib, stream)) StartStream(stream);
}

// Just records the callback; no thread runs until AIL_start_timer. Returns -1 if the library is
// not started or the callback is null.
HTIMER AIL_register_timer(AilTimerCallback callback) {
    Library& lib = Lib();
    std::lock_guard<std::mutex> lock(lib.lock);
    if (!lib.started || !callback) return -1;
    auto t = std::make_unique<Timer>();
    t->callback = callback;
    lib.timers.push_back(std::move(t));
    return HTIMER(lib.timers.size() - 1);
}

void AIL_set_timer_frequency(HTIMER timer, uint32_t perSecond) {
    Library& lib = Lib();
    std::lock_guard<std::mutex> lock(lib.lock);
    if (timer >= 0 && size_t(timer) < lib.timers.size()) lib.timers[size_t(timer)]->perSecond = perSecond;
}

void AIL_start_timer(HTIMER timer) {
    Library& lib = Lib();
    std::lock_guard<std::mutex> lock(lib.lock);
    if (timer < 0 || size_t(timer) >= lib.timers.size()) return;
    Timer* t = lib.timers[size_t(timer)].get();
    // A timer that already has a thread is left as it is, so starting it twice does not double its
    // ticks.
    if (!t->thread.joinable()) t->thread = std::thread(TimerLoop, t);
}

const char* AIL_last_error() {
    // A copy per thread keeps the returned pointer valid after the lock is released, until the
    // same thread asks again. Successful calls do not clear the text, so it is meaningful just
    // after a failure.
    thread_local std::string copy;
    Library& lib = Lib();
    std::lock_guard<std::mutex> lock(lib.lock);
    copy = lib.lastError;
    return copy.c_str();
}

// Plays one sound at a time: a new call closes the previous one, and a null path does nothing more
// than that. Without the async flag it blocks until the sound ends or is replaced.
int32_t sndPlaySoundW(const char16_t* path, uint32_t flags) {
    Library& lib = Lib();
    AilStream* playing = nullptr;
    {
        std::lock_guard<std::mutex> lock(lib.lock);
        if (lib.systemSound) CloseStream(lib, lib.systemSound);
        lib.systemSoundPath.clear();
        if (!path) return 1;
        // Stored before the driver and the file are checked, so the path can be read back even if
        // playing it fails.
        lib.systemSoundPath = Utf16ToUtf8(path);
        if (!lib.driver) {
            SetError(lib, "the system sound player needs an open digital driver");
            return 0;
        }
        AilStream* s = OpenStream(lib, lib.systemSoundPath.c_str(), false);
        if (!s) return 0;
        lib.systemSound = s;
        StartStream(s);
        playing = s;
    }
    if (flags & kSndAsync) return 1;
    // Waits while this sound plays and nothing replaced or stopped it.
    for (;;) {
        std::this_thread::sleep_for(kFeedPeriod);
        std::lock_guard<std::mutex> lock(lib.lock);
        // The comparison comes first because a replaced stream has been deleted and must not be
        // read. The lock is free during each sleep, so the feeder and other callers can go on.
        if (lib.systemSound != playing || !playing->started) return 1;
    }
}

// ---- inspection ----------------------------------------------------------------------------

bool AilGetSampleLevels(HSAMPLE sample, float* left, float* right) {
    Library& lib = Lib();
    std::lock_guard<std::mutex> lock(lib.lock);
    if (!HasSample(lib, sample)) return false;
    if (left) *left = sample->left;
    if (right) *right = sample->right;
    return true;
}

bool AilGetSampleFormat(HSAMPLE sample, int32_t* channels, int32_t* rate) {
    Library& lib = Lib();
    std::lock_guard<std::mutex> lock(lib.lock);
    // Streams' voices give false as well, since prepared is set just by loading a sound into a
    // sample voice.
    if (!HasSample(lib, sample) || !sample->prepared) return false;
    if (channels) *channels = sample->channels;
    if (rate) *rate = sample->rate;
    return true;
}

std::string AilGetStreamPath(HSTREAM stream) {
    Library& lib = Lib();
    std::lock_guard<std::mutex> lock(lib.lock);
    return HasStream(lib, stream) ? stream->path : std::string();
}

int32_t AilOpenStreamCount() {
    Library& lib = Lib();
    std::lock_guard<std::mutex> lock(lib.lock);
    // Leaves out the system player's stream, which no caller opened through AIL_open_stream.
    return int32_t(lib.streams.size()) - (lib.systemSound ? 1 : 0);
}

int32_t AilVoiceCount() {
    Library& lib = Lib();
    std::lock_guard<std::mutex> lock(lib.lock);
    // Includes the voices of streams from AIL_open_stream but not the system player's, matching
    // what the mixer-channel limit counts.
    return lib.countedVoices;
}

bool AilIsStarted() {
    Library& lib = Lib();
    std::lock_guard<std::mutex> lock(lib.lock);
    return lib.started;
}

bool AilIsDriverOpen() {
    Library& lib = Lib();
    std::lock_guard<std::mutex> lock(lib.lock);
    return lib.driver != nullptr;
}

std::string AilSystemSoundPath() {
    Library& lib = Lib();
    std::lock_guard<std::mutex> lock(lib.lock);
    return lib.systemSoundPath;
}

bool AilSystemSoundPlaying() {
    Library& lib = Lib();
    std::lock_guard<std::mutex> lock(lib.lock);
    // A sound that has played out keeps its stream open until the next sndPlaySoundW or shutdown,
    // so started is tested too.
    return lib.systemSound && lib.systemSound->started;
}
