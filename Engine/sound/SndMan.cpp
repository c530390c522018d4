/*
 * Runs the sound library and the table of sounds behind it. Init reads the table from two XML
 * files, then opens the driver, shares out its voices and starts the timer; Shutdown undoes this.
 * Two flags track the state separately: mTableRead says names can be resolved, mInitialised says
 * the device works too, so a machine without a device still gets indices. GetSoundIndex turns a
 * name into a table position and loads a sample's data on its first lookup, under mTableLock.
 */
#include "Engine/sound/SndMan.h"

#include <algorithm>
#include <memory>
#include <new>
#include <set>

#include "Engine/core/Assert.h"
#include "Engine/core/Config.h"
#include "Engine/core/FolderTable.h"
#include "Engine/core/Logger.h"
#include "Engine/core/PathResolver.h"
#include "Engine/core/Store.h"
#include "Engine/sound/RendererEnvironment.h"
#include "Engine/sound/SoundSettings.h"
#include "platform/os/Timer.h"

CSndMan* gSndMan = nullptr;

namespace {

constexpr int kSoundsFolder = 18;

std::atomic<SoundClock> gSoundClock{nullptr};

// The lookup's two reports, each with a switch of its own.
std::atomic<int32_t> gBadNameReport{1};
std::atomic<int32_t> gNotFoundReport{1};

// The log entry is written on each call. The dialog needs both the global assert switch and this
// report's own switch to be non-zero.
void ReportLookup(const char16_t* pattern, const String& name, std::atomic<int32_t>& site, int line) {
    const String message(Format(pattern, name.c_str()));
    CLogger::Instance().Report(kLogMain, __FILE__, line, message);
    if (gAssertEnabled.load(std::memory_order_relaxed) && site.load(std::memory_order_relaxed))
        ShowAssertDialog(message.c_str(), "0", line, "CSndMan::GetSoundIndex", __FILE__, &site);
}

}  // namespace

// Returns the installed clock's value, or the system counter in seconds when none is set:
// 5,000,000 ticks at 10,000,000 per second give 0.5. The pointer is loaded once, so a concurrent
// SetSoundClock(nullptr) cannot null it between test and call.
double GetSoundTime() {
    if (SoundClock clock = gSoundClock.load(std::memory_order_acquire)) return clock();
    return double(os::PerformanceCounter()) / double(os::PerformanceFrequency());
}

void SetSoundClock(SoundClock clock) { gSoundClock.store(clock, std::memory_order_release); }

CSndMan::CSndMan() { mMixerChannels = SoundSettings::Current().mixerChannels; }

CSndMan::~CSndMan() {
    // The library's timer calls the global manager: it stops before the
    // manager goes.
    if (IsInitialised()) Shutdown();
    mSoundEditor.Select(nullptr);
    for (CStaticSound* s : mStaticSounds) delete s;
    mStaticSounds.clear();
    // The emitter space holds raw pointers to emitters of this manager's pool and can outlive it,
    // so they are withdrawn before the pool is destroyed.
    std::vector<CQuadTreeItem*> recorded;
    mEmitters.ForEachTaken([&](CSoundEmitter& e) { recorded.push_back(&e); });
    if (gRendererEnvironment) gRendererEnvironment->Remove(recorded);
    if (gSndMan == this) gSndMan = nullptr;
}

// Collects lower-cased ids and skips entries without one. A file that loads but lists nothing
// still returns true with names empty.
bool CSndMan::LoadEditorSoundList(std::vector<String>& names) {
    names.clear();
    ConfigKey key(String(u"SOUNDS_EDITOR"));
    if (!key.load(String(u"Sounds/sounds_editor.xml"))) return false;
    for (const ConfigNode& child : key.root.children) {
        String id = child.getAttributeOr(String(u"Id"), String()).Lower();
        if (!id.IsEmpty()) names.push_back(std::move(id));
    }
    return true;
}

// Keeps only the sounds whose id is in names; both sides are lower-cased, so case does not matter.
// If an id occurs twice, both rows stay in the table but the name leads to the later one: rows 3
// and 7 resolve to 7.
bool CSndMan::ReadSoundTable(const std::vector<String>& names) {
    ConfigKey key(String(u"SOUNDS"));
    if (!key.load(String(u"Sounds/Sounds.xml")) || !key.select(String(u"SOUNDS"))) return false;
    const std::set<WString> kept = [&] {
        std::set<WString> s;
        for (const String& n : names) s.insert(n.str());
        return s;
    }();
    const String streaming(u"streaming");
    for (const ConfigNode& child : key.root.children) {
        CSoundDesc d;
        d.mFilePath = child.getAttributeOr(String(u"FilePath"), String()).Lower();
        d.mMinDistance = child.getAttributeFloat(String(u"MinDistance"), 1.0f);
        d.mMaxDistance = child.getAttributeFloat(String(u"MaxDistance"), 4.0f);
        const String type = child.getAttributeOr(String(u"Type"), String(u"3d")).Lower();
        // Only "streaming" makes a streamed sound; a missing or unknown type becomes a sample.
        d.mKind = type == streaming ? CSoundDesc::kStreamed : CSoundDesc::kSample;
        d.mId = child.getAttributeOr(String(u"Id"), String()).Lower();
        if (!kept.count(d.mId.str())) continue;
        // The size before the push is the new row's index. This also has to precede the move,
        // which empties d.mId. Indices are positions, so rows must not be reordered or erased
        // afterwards.
        mNameMap[d.mId] = int32_t(mTable.size());
        mTable.push_back(std::move(d));
    }
    return true;
}

int32_t CSndMan::FailInit() {
    // Everything the library opened goes with it: driver, voices, timer.
    AIL_shutdown();
    mDriver = nullptr;
    m2DVoice = nullptr;
    mMeasureVoice = nullptr;
    mVoicePool.clear();
    mTimer = -1;
    // The table stays: the level's sounds are listed and placed without a
    // device too.
    return 0;
}

// Returns 1 with sound switched off as well, and then neither table nor device is set up. A caller
// that needs the device has to test IsInitialised, not this result.
int32_t CSndMan::Init() {
    if (IsInitialised()) return 1;
    mDefaultDesc = CSoundDesc();
    const SoundSettings settings = SoundSettings::Current();
    if (settings.noSound) return 1;

    std::vector<String> names;
    if (!LoadEditorSoundList(names)) {
        LOG_ERROR(kLogMain, String(u"Sound: cannot read \"Sounds/sounds_editor.xml\" with root SOUNDS_EDITOR\n"));
        return 0;
    }
    // The table first: a machine without a device still lists the sounds.
    if (!mTableRead.load(std::memory_order_acquire)) {
        mTable.clear();
        mNameMap.clear();
        if (!ReadSoundTable(names)) {
            mTable.clear();
            mNameMap.clear();
            LOG_ERROR(kLogMain, String(u"Sound: cannot read \"Sounds/Sounds.xml\" with root SOUNDS\n"));
            return 0;
        }
        // Release order publishes the filled table and map: a thread that sees 1 with an acquire
        // load also sees their contents.
        mTableRead.store(1, std::memory_order_release);
    }
    AIL_set_redist_directory("mss");
    AIL_startup();
    AIL_set_preference(kAilPrefMixerChannels, mMixerChannels);
    AIL_set_preference(48, 2048);
    AIL_set_preference(34, 20);
    mDriver = AIL_open_digital_driver(22050, 16, 2, 1);
    if (!mDriver) {
        CLogger::Instance().Report(kLogMain, __FILE__, __LINE__,
                                   String(Format(u"MSS Error: %S\n", AIL_last_error())));
        return FailInit();
    }
    AIL_set_3D_rolloff_factor(mDriver, 5.0f);
    AIL_set_3D_distance_factor(mDriver, 1.0f);
    mMeasureVoice = AIL_allocate_sample_handle(mDriver);
    m2DVoice = AIL_allocate_sample_handle(mDriver);
    // Every voice left goes to the pool, except two kept free for the music
    // streams.
    HSAMPLE held[2] = {nullptr, nullptr};
    int heldCount = 0;
    // Takes handles until the library has none left. If it grants 64 in all, two are already taken
    // above, two are held back and 60 reach the pool. The held ones are released only after the
    // loop, or it would pick them up again.
    while (HSAMPLE voice = AIL_allocate_sample_handle(mDriver)) {
        if (heldCount < 2)
            held[heldCount++] = voice;
        else
            mVoicePool.push_back(voice);
    }
    for (HSAMPLE voice : held) AIL_release_sample_handle(voice);

    mTimer = AIL_register_timer(&CSndMan::OnTimer);
    // Ten ticks a second, one every 100 ms.
    AIL_set_timer_frequency(mTimer, 10);
    AIL_start_timer(mTimer);
    // Both volumes are percentages, so the product is divided by 100 * 100: voice 80 and master 50
    // give 0.4.
    mVoiceGain = float(settings.voiceVolume) * float(settings.masterVolume) / 10000.0f;
    // Set last, so a thread that sees the flag finds driver, voices and gain in place.
    mInitialised.store(1, std::memory_order_release);
    return 1;
}

int32_t CSndMan::Shutdown() {
    if (!IsInitialised()) return 0;
    // From here on every operation does nothing, and the timer's tick finds
    // no stream to set; no lookup finds a sound.
    mInitialised.store(0, std::memory_order_release);
    mTableRead.store(0, std::memory_order_release);
    for (size_t i = 1; i < mVoicePool.size(); ++i) {
        if (AIL_sample_status(mVoicePool[i]) == kSmpPlaying) {
            AIL_stop_sample(mVoicePool[i]);
            AIL_release_sample_handle(mVoicePool[i]);
        }
    }
    AIL_shutdown();
    {
        std::lock_guard<std::mutex> lock(mMusicLock);
        mMusic[kSlotA] = MusicSlot();
        mMusic[kSlotB] = MusicSlot();
    }
    std::lock_guard<std::mutex> lock(mTableLock);
    // Frees the buffers LoadSample allocated with new[]. The rows themselves stay until the next
    // Init clears them.
    for (CSoundDesc& d : mTable) {
        delete[] d.mData;
        d.mData = nullptr;
        d.mSize = 0;
    }
    mDriver = nullptr;
    m2DVoice = nullptr;
    mMeasureVoice = nullptr;
    mVoicePool.clear();
    mTimer = -1;
    return 1;
}

// Returns -1 for an unknown name, an unread table or a sample that failed to load. Streamed sounds
// get their index without any file being opened.
int32_t CSndMan::GetSoundIndex(const String& name) {
    if (!HasTable()) return -1;
    const auto found = mNameMap.find(name.Lower());
    if (found == mNameMap.end()) return -1;
    const int32_t i = found->second;
    if (i < 0 || size_t(i) >= mTable.size()) return -1;
    CSoundDesc& d = mTable[size_t(i)];
    // Without a device nothing is loaded or measured: the index names the
    // sound, and whatever plays it does nothing.
    if (d.mKind == CSoundDesc::kStreamed || !IsInitialised()) return i;
    // Held across the load, so two threads asking for one sound do not load it twice, and the
    // single measuring voice serves one load at a time.
    std::lock_guard<std::mutex> lock(mTableLock);
    // A successful load leaves the state at kNotLoaded; mData is what marks a loaded sample. This
    // test therefore catches earlier failures, which are neither retried nor reported again until
    // the table is reread.
    if (d.mLoadState != CSoundDesc::kNotLoaded) return -1;
    if (d.mData) return i;
    return LoadSample(d, name) ? i : -1;
}

// The caller holds mTableLock and the library must be running, since mMeasureVoice is used. Each
// failure records a state in d, and d receives the data only once the length is known.
bool CSndMan::LoadSample(CSoundDesc& d, const String& name) {
    // A path from Sounds.xml stays below the sounds folder.
    if (!IsSafeAssetPath(d.mFilePath.str())) {
        ReportLookup(u"Sound \"%s\": Bad filename\n", name, gBadNameReport, __LINE__);
        d.mLoadState = CSoundDesc::kNotFound;
        return false;
    }
    const String path(CFolderTable::Instance().MakePath(kSoundsFolder, d.mFilePath.str()));
    CStore* store = GetStore();
    std::unique_ptr<AFile> file(store ? store->OpenFile(path, kFileRead | kFileShareRead) : nullptr);
    if (!file) {
        ReportLookup(u"Sound \"%s\": File not found\n", name, gNotFoundReport, __LINE__);
        d.mLoadState = CSoundDesc::kNotFound;
        return false;
    }
    const uint32_t size = file->GetSize();
    // An empty file is marked unusable without a log entry.
    if (size == 0) {
        d.mLoadState = CSoundDesc::kUnusable;
        return false;
    }
    auto fail = [&](const WString& why) {
        CLogger::Instance().Report(kLogMain, __FILE__, __LINE__,
                                   String(Format(u"Sound \"%s\": cannot load \"%s\": %s\n", name.c_str(),
                                                 path.c_str(), why.c_str())));
        d.mLoadState = CSoundDesc::kUnusable;
        return false;
    };
    // Tested before the allocation, so an oversized file costs no memory.
    if (size > kAilMaxFileBytes) return fail(u"the file is too large");
    std::unique_ptr<uint8_t[]> data(new (std::nothrow) uint8_t[size]);
    if (!data) return fail(u"out of memory");
    if (file->Read(data.get(), size) != size) return fail(u"the file cannot be read");
    // Binds the file image to the measuring voice so its length can be read; nothing is played.
    if (!AIL_set_sample_file(mMeasureVoice, data.get(), size, 0)) return fail(AnsiToWide(AIL_last_error()));
    int32_t total = 0;
    AIL_sample_ms_position(mMeasureVoice, &total, nullptr);
    // Milliseconds to seconds: 2500 becomes 2.5.
    d.mLength = float(total / 1000.0);
    // Ownership passes to the table row here; until this point the unique_ptr frees the buffer on
    // every early return.
    d.mData = data.release();
    d.mSize = int32_t(size);
    return true;
}

// A bad index yields the default description instead of an error. Nothing is loaded here, so a
// sample not yet looked up by name has null mData. The reference into mTable lasts only until Init
// rebuilds the table.
const CSoundDesc& CSndMan::GetSoundDesc(int32_t index) const {
    if (!HasTable() || index < 0 || size_t(index) >= mTable.size()) return mDefaultDesc;
    return mTable[size_t(index)];
}

// Returns false for a path that fails the asset check, a missing store or a source that is not a
// folder.
bool CSndMan::DiskPathOf(const CSoundDesc& d, std::string& out) const {
    out.clear();
    if (!IsSafeAssetPath(d.mFilePath.str())) return false;
    const String path(CFolderTable::Instance().MakePath(kSoundsFolder, d.mFilePath.str()));
    CStore* store = GetStore();
    // Only a folder source has the file on disk; one in a package file has
    // no path to play from.
    auto* folder = dynamic_cast<AFolder*>(store ? store->FindSource(path) : nullptr);
    return folder && folder->ResolveFile(path, out);
}
