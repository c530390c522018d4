#pragma once
// The engine's one sound manager: it opens the sound library, owns the
// driver and voices, and holds the sound table read from "Sounds/Sounds.xml"
// (only the sounds that "Sounds/sounds_editor.xml" names). Sounds are
// addressed by their table index (-1: no sound) and looked up by name
// ignoring case; sample files load on first lookup and stay in memory.
//
// What is heard: the single 2D voice, two cross-fading music streams and
// the editor's preview through the system sound player. Positioned sounds
// and placed ambient sounds are recorded, scheduled, edited, drawn and
// saved, and nothing plays them.
//
// With option.sound.nosound set, or when Init fails (no audio device
// included), the manager stays uninitialised and every operation that
// plays does nothing and reports failure; placed sounds are still kept,
// drawn and saved. Without an audio device the sound table is still read,
// so the editor lists, places and draws the sounds it names: their lookups
// give their indices, and no sample is loaded or heard.
//
// Threads: lookups run on the loading and editor threads, the music timer
// on the library's timer thread, positioned sounds on their callers'
// threads. The table's loading and the 2D voice share one lock, the music
// slots another, the emitters a third.

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Engine/core/Signals.h"
#include "Engine/core/String.h"
#include "Engine/math/Vector.h"
#include "Engine/sound/SoundEditor.h"
#include "Engine/sound/SoundEmitter.h"
#include "Engine/sound/StaticSound.h"
#include "platform/audio/Ail.h"

class AProgressListener;
class ConfigNode;

// One sound of the table. Copies share the sample data, which the table
// owns and Shutdown frees.
class CSoundDesc {
public:
    enum : int32_t { kSample = 0, kStreamed = 1 };
    enum : int32_t { kNotLoaded = 0, kNotFound = 1, kUnusable = -1 };

    String mFilePath;  // below "Sounds\", lower-cased
    String mId;        // lower-cased
    int32_t mKind = kSample;
    int32_t mLoadState = kNotLoaded;
    float mMinDistance = 0.0f;
    float mMaxDistance = 0.0f;
    float mLength = 0.0f;  // seconds, once loaded
    uint8_t* mData = nullptr;  // the whole sample file
    int32_t mSize = 0;
};

// The sound clock: seconds of the performance counter, or of the clock a
// test installs (null restores the counter).
using SoundClock = double (*)();
double GetSoundTime();
void SetSoundClock(SoundClock clock);

// Level of a fade ramp at time t: a before s, b after e (or when the span
// is below 0.00001 s), linear between.
float RampValue(double s, double e, double t, float a, float b);

class CSndMan : public CSignalReceiver {
public:
    // A music slot: A plays (or fades out), B fades in during a cross-fade.
    struct MusicSlot {
        HSTREAM stream = nullptr;
        double rampStart = 0.0;
        double rampEnd = 0.0;
        float startLevel = 0.0f;
        float endLevel = 1.0f;
    };
    enum : int { kSlotA = 0, kSlotB = 1 };

    static constexpr uint16_t kEmitterSlots = 4096;

    CSndMan();
    // Shuts down first when Shutdown was not called; deletes the placed sounds.
    ~CSndMan() override;
    CSndMan(const CSndMan&) = delete;
    CSndMan& operator=(const CSndMan&) = delete;

    // 1 initialised or sound switched off, 0 failure (then nothing of the
    // library stays open).
    int32_t Init();
    // 1, or 0 when uninitialised; the manager is uninitialised afterwards.
    int32_t Shutdown();
    bool IsInitialised() const { return mInitialised.load(std::memory_order_acquire) != 0; }
    // Whether the sound table was read (initialised, or no audio device).
    bool HasTable() const { return mTableRead.load(std::memory_order_acquire) != 0; }

    // The lower-cased ids of "Sounds/sounds_editor.xml"; false when the file
    // is missing or has another root.
    bool LoadEditorSoundList(std::vector<String>& names);

    // ---- the table
    int32_t GetSoundIndex(const String& name);
    // The entry, or the default description (all zero) outside the table or
    // while no table was read.
    const CSoundDesc& GetSoundDesc(int32_t index) const;
    int32_t GetSoundCount() const { return HasTable() ? int32_t(mTable.size()) : 0; }

    // ---- the 2D voice and the preview
    // 1 started, 0 not (uninitialised, no loaded sound, or refused because a
    // sound of at least this priority still plays).
    int32_t Play2D(int32_t index, int32_t priority);
    // The system sound player plays the sound's file (streamed ones too).
    void PreviewSound(int32_t index);
    // The sound of the placed sound selected in the sound tool, if any.
    void PreviewSelection();
    void StopPreview();

    // ---- music
    void PlayMusic(int32_t index, float fade);
    // Stops both streams at once; the fade is not used.
    void StopMusic(float fade);
    // path: UTF-8 disk path.
    void StartStream(const char* path, float fade);
    // The library's timer callback: UpdateStreams of the global manager.
    static void OnTimer(uintptr_t user);
    void UpdateStreams();
    MusicSlot GetMusicSlot(int slot) const;

    // ---- listener and positioned sounds
    int32_t SetListener(const Vector3& position, const Vector3& secondPoint, const Vector3& up);
    // Records the sound at position (the listener's when null): 1, or 0.
    int32_t Play3D(int32_t index, const Vector3* position);
    int32_t Stop3D(uint32_t handle);
    const Vector3& GetListenerPosition() const { return mListenerPosition; }
    const Vector3& GetListenerFace() const { return mListenerFace; }
    CSoundEmitterPool& GetEmitterPool() { return mEmitters; }

    // ---- placed ambient sounds
    // Reads the level's sound map; 1, or 0 when it is missing or has
    // another root.
    int32_t LoadStaticSounds(AProgressListener* listener);
    // Takes ownership; the record, or null when refused (then deleted by
    // the caller).
    CStaticSound* AddStaticSound(CStaticSound* record);
    // Writes the level's sound map; false (logged) when it cannot be written.
    bool SaveStaticSounds();
    // One SOUND element as LoadStaticSounds reads it (not added).
    static std::unique_ptr<CStaticSound> ReadStaticSound(const ConfigNode& sound);
    // The sound map's text for sounds, as SaveStaticSounds writes it.
    static std::string StaticSoundsText(const std::vector<CStaticSound*>& sounds);
    // A sound map as the level save writes what the load reads of it; false
    // for bytes that are no sound map.
    static bool StaticSoundsWriteBack(const uint8_t* data, size_t size, std::string& written);
    // A sound map's tree as it is read (the differences a write-back allows):
    // ids in lower case, a missing Period or Delta 10.
    static void StaticSoundsAsRead(ConfigNode& read);
    void ClearStaticSounds();
    const std::vector<CStaticSound*>& GetStaticSounds() const { return mStaticSounds; }
    std::vector<CStaticSound*>& StaticSounds() { return mStaticSounds; }
    CSoundEditor& GetSoundEditor() { return mSoundEditor; }

    // The library's voices, for the release and for tests.
    HDIGDRIVER GetDriver() const { return mDriver; }
    HSAMPLE Get2DVoice() const { return m2DVoice; }
    const std::vector<HSAMPLE>& GetVoicePool() const { return mVoicePool; }
    float GetVoiceGain() const { return mVoiceGain; }

private:
    bool ReadSoundTable(const std::vector<String>& names);
    bool LoadSample(CSoundDesc& desc, const String& name);
    // The native disk path of a table entry's file; false when none.
    bool DiskPathOf(const CSoundDesc& desc, std::string& path) const;
    // Frees what Init opened after a failure, so nothing stays open.
    int32_t FailInit();
    void ReclaimFinishedEmitters(double now);

    CSoundDesc mDefaultDesc;
    std::atomic<int32_t> mInitialised{0};
    std::atomic<int32_t> mTableRead{0};
    float mVoiceGain = 0.0f;
    HDIGDRIVER mDriver = nullptr;
    std::vector<HSAMPLE> mVoicePool;
    std::map<String, int32_t> mNameMap;
    std::vector<CSoundDesc> mTable;
    int32_t mMixerChannels = 0;
    HTIMER mTimer = -1;
    Vector3 mListenerPosition;
    Vector3 mListenerFace;
    HSAMPLE m2DVoice = nullptr;
    HSAMPLE mMeasureVoice = nullptr;
    CSoundEmitterPool mEmitters{kEmitterSlots};
    std::vector<CStaticSound*> mStaticSounds;
    CSoundEditor mSoundEditor{*this};
    int32_t m2DPriority = 0;
    double m2DBusyUntil = 0.0;

    // Lazy loading (and the measuring voice) and the 2D voice.
    mutable std::mutex mTableLock;
    // The two music slots, shared with the timer thread.
    mutable std::mutex mMusicLock;
    MusicSlot mMusic[2];
    // The emitter pool and the listener.
    std::mutex mEmitterLock;
};

// The manager, set by the start-up before Init; null before and after.
extern CSndMan* gSndMan;
