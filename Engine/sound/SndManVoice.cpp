// The 2D voice and the preview.

#include "Engine/sound/SndMan.h"

int32_t CSndMan::Play2D(int32_t index, int32_t priority) {
    if (!IsInitialised() || index == -1) return 0;
    if (index < 0 || size_t(index) >= mTable.size()) return 0;
    std::lock_guard<std::mutex> lock(mTableLock);
    const CSoundDesc& d = mTable[size_t(index)];
    if (!d.mData) return 0;  // streamed, not looked up yet, or failed to load
    const double now = GetSoundTime();
    // Busy is judged by the stored time alone; an equal priority waits.
    if (m2DBusyUntil > now && priority <= m2DPriority) return 0;
    m2DPriority = priority;
    m2DBusyUntil = now + d.mLength;
    AIL_set_named_sample_file(m2DVoice, "2D.wav", d.mData, uint32_t(d.mSize), 0);
    AIL_start_sample(m2DVoice);
    AIL_set_sample_volume_levels(m2DVoice, mVoiceGain, mVoiceGain);
    return 1;
}

void CSndMan::PreviewSound(int32_t index) {
    if (!IsInitialised() || index < 0 || size_t(index) >= mTable.size()) return;
    std::string path;
    DiskPathOf(mTable[size_t(index)], path);
    // An empty path is the player's to refuse.
    sndPlaySoundW(Utf8ToWide(path).c_str(), kSndFileName | kSndAsync);
}

void CSndMan::PreviewSelection() {
    if (!IsInitialised()) return;
    if (const CStaticSound* selected = mSoundEditor.GetSelection()) PreviewSound(selected->mSoundIndex);
}

void CSndMan::StopPreview() {
    if (IsInitialised()) sndPlaySoundW(nullptr, 0);
}
