#pragma once
// The sound library the engine plays through: the shape of the audio library
// the engine was written against, with only the calls the engine makes,
// backed by OpenAL Soft (mixing and output) and libsndfile (decoding).
//
// One digital driver at a time owns the output device. Sample voices play
// whole sound files handed over as memory images; streams decode a file on
// disk piece by piece into a queue of buffers. Timers run on threads of
// their own and call their callback with no library lock held. Every call
// is safe from any thread; a null or released handle does nothing.
//
// Without an output device (no sound card, no back end) the driver does not
// open and every later call does nothing; headless runs choose OpenAL Soft's
// "null" or "wave" back end through ALSOFT_DRIVERS (and a config file naming
// the wave file in ALSOFT_CONF).

#include <cstdint>

using HDIGDRIVER = struct AilDriver*;
using HSAMPLE = struct AilSample*;
using HSTREAM = struct AilStream*;
using HTIMER = int32_t;

// Called on the timer's thread; the value is the timer's user value (0).
using AilTimerCallback = void (*)(uintptr_t user);

// Sample status values.
enum : int32_t {
    kSmpFree = 1,     // released or never prepared
    kSmpDone = 2,     // prepared, or finished playing
    kSmpPlaying = 4,
    kSmpStopped = 8,  // stopped before its end
};

// Preference numbers the library acts on; other numbers are only stored.
enum : uint32_t {
    kAilPrefMixerChannels = 1,  // the most sample voices (streams included) at once
    kAilPrefCount = 64,
};

// A sound file image bigger than this, or one that decodes to more PCM
// bytes than kAilMaxDecodedBytes, is refused.
inline constexpr uint32_t kAilMaxFileBytes = 64u << 20;
inline constexpr uint32_t kAilMaxDecodedBytes = 32u << 20;

// Stored; the library needs no provider files.
void AIL_set_redist_directory(const char* folder);
// Starts the library; 1, or 1 again when already started.
int32_t AIL_startup();
// Stops the timers, closes every stream and voice and the driver, and stops
// the system sound player. Must not be called from a timer callback.
void AIL_shutdown();
// Sets a preference and returns its previous value (0 for a number outside
// the table).
int32_t AIL_set_preference(uint32_t number, int32_t value);

// Opens the output device at frequency (Hz); bits, channels and flags are
// accepted as given (output is 16-bit stereo mixing). Null, with the reason
// in AIL_last_error, when the library is not started, a driver is already
// open or no device opens.
HDIGDRIVER AIL_open_digital_driver(uint32_t frequency, int32_t bits, int32_t channels, uint32_t flags);
void AIL_set_3D_rolloff_factor(HDIGDRIVER driver, float factor);
void AIL_set_3D_distance_factor(HDIGDRIVER driver, float factor);
void AIL_set_listener_3D_position(HDIGDRIVER driver, float x, float y, float z);
void AIL_set_listener_3D_orientation(HDIGDRIVER driver, float faceX, float faceY, float faceZ, float upX,
                                     float upY, float upZ);

// A new voice, or null when the mixer-channel preference (or the device) has
// no voice left.
HSAMPLE AIL_allocate_sample_handle(HDIGDRIVER driver);
void AIL_release_sample_handle(HSAMPLE sample);

// Prepares the voice from a whole sound file in memory (WAV including ADPCM,
// OGG, FLAC, MP3 where libsndfile reads it), stopping what it played. The
// image is decoded at once and not kept. 1 prepared, 0 refused (the voice
// is then empty and its length 0; the reason in AIL_last_error).
int32_t AIL_set_sample_file(HSAMPLE sample, const void* image, uint32_t size, int32_t block);
// The same; the name (its extension) only labels the image in errors, the
// content tells the type.
int32_t AIL_set_named_sample_file(HSAMPLE sample, const char* name, const void* image, uint32_t size,
                                  int32_t block);
// The prepared sound's length and the play position, in milliseconds; either
// pointer may be null.
void AIL_sample_ms_position(HSAMPLE sample, int32_t* total, int32_t* current);
int32_t AIL_sample_status(HSAMPLE sample);
// Plays the prepared sound from its start.
void AIL_start_sample(HSAMPLE sample);
void AIL_stop_sample(HSAMPLE sample);
// Levels are gains (1 unchanged); the voice plays at the mean of the two,
// and levels above 1 are heard as 1.
void AIL_set_sample_volume_levels(HSAMPLE sample, float left, float right);

// Opens a sound file on disk (UTF-8 path) for streaming on a voice of its
// own; memory must be 0. Null when the file does not open or decode, or no
// voice is left.
HSTREAM AIL_open_stream(HDIGDRIVER driver, const char* path, int32_t memory);
void AIL_close_stream(HSTREAM stream);
// How many times the stream plays; 0 loops without end.
void AIL_set_stream_loop_count(HSTREAM stream, int32_t count);
// The stream's voice: its levels and status.
HSAMPLE AIL_stream_sample_handle(HSTREAM stream);
// Starts (or restarts) the stream from the file's start.
void AIL_start_stream(HSTREAM stream);

// A timer that is not running yet (frequency 100 per second); -1 when the
// library is not started or no callback is given.
HTIMER AIL_register_timer(AilTimerCallback callback);
void AIL_set_timer_frequency(HTIMER timer, uint32_t perSecond);
void AIL_start_timer(HTIMER timer);

// The text of the last failure ("" when none).
const char* AIL_last_error();

// The system sound player: plays a sound file by path once (flags: 1
// asynchronously, 0x20000 the text is a file name; without 1 the call waits
// until the sound ends), stopping what it played before; a null path stops
// it. It plays through the open digital driver: without one nothing plays.
// 1 when the file plays (or, for null, always), 0 otherwise.
int32_t sndPlaySoundW(const char16_t* path, uint32_t flags);

enum : uint32_t {
    kSndAsync = 0x1,
    kSndFileName = 0x20000,
};
