// The two music streams and their fades.

#include "Engine/core/Logger.h"
#include "Engine/sound/SndMan.h"
#include "Engine/sound/SoundSettings.h"

float RampValue(double s, double e, double t, float a, float b) {
    if (s > t) return a;
    if (t > e || e <= s + 0.00001) return b;
    return float(a + (b - a) * (t - s) / (e - s));
}

namespace {

// A slot's level at a time: its ramp times the music and master volumes.
void SetMusicLevel(const CSndMan::MusicSlot& slot, double now, const SoundSettings& settings) {
    const float ramp = RampValue(slot.rampStart, slot.rampEnd, now, slot.startLevel, slot.endLevel);
    const float level = ramp * float(settings.musicVolume) * float(settings.masterVolume) / 10000.0f;
    AIL_set_sample_volume_levels(AIL_stream_sample_handle(slot.stream), level, level);
}

}  // namespace

void CSndMan::PlayMusic(int32_t index, float fade) {
    if (!IsInitialised() || !SoundSettings::Current().musicEnabled) return;
    if (index < 0 || size_t(index) >= mTable.size()) return;
    const CSoundDesc& d = mTable[size_t(index)];
    if (d.mKind != CSoundDesc::kStreamed) return;
    std::string path;
    DiskPathOf(d, path);
    StartStream(path.c_str(), fade);
}

void CSndMan::StartStream(const char* path, float fade) {
    if (!IsInitialised()) return;
    std::lock_guard<std::mutex> lock(mMusicLock);
    const double now = GetSoundTime();
    MusicSlot& a = mMusic[kSlotA];
    MusicSlot& b = mMusic[kSlotB];
    HSTREAM opened = nullptr;
    if (fade < 0.001f) {
        for (MusicSlot* slot : {&b, &a}) {
            if (HSTREAM s = slot->stream) {
                slot->stream = nullptr;
                AIL_close_stream(s);
            }
        }
        opened = AIL_open_stream(mDriver, path, 0);
        a.stream = opened;
        a.rampStart = 0.0;
        a.rampEnd = 0.0;
        a.endLevel = 1.0f;
    } else {
        if (b.stream) {
            // The cross-fade before this one is cut short: its outgoing
            // stream closes, its incoming one fades out from here.
            if (a.stream) AIL_close_stream(a.stream);
            a = b;
            b = MusicSlot();
        }
        const double end = now + fade;
        if (a.stream) {
            a.rampStart = now;
            a.rampEnd = end;
            a.startLevel = 1.0f;
            a.endLevel = 0.0f;
            opened = AIL_open_stream(mDriver, path, 0);
            b = MusicSlot{opened, now, end, 0.0f, 1.0f};
        } else {
            opened = AIL_open_stream(mDriver, path, 0);
            a = MusicSlot{opened, now, end, 0.0f, 1.0f};
        }
    }
    // Both slots at their ramps' levels now: the new stream from its first
    // sample on rather than at full gain until the next tick, the outgoing
    // one from where its fade starts.
    const SoundSettings settings = SoundSettings::Current();
    for (const MusicSlot* slot : {&b, &a})
        if (slot->stream) SetMusicLevel(*slot, now, settings);
    if (opened) {
        AIL_set_stream_loop_count(opened, 0);
        AIL_start_stream(opened);
    } else {
        CLogger::Instance().Report(kLogMain, __FILE__, __LINE__, String(Format(u"MSS Error: %S\n", AIL_last_error())));
    }
}

void CSndMan::StopMusic(float) {
    if (!IsInitialised()) return;
    std::lock_guard<std::mutex> lock(mMusicLock);
    for (MusicSlot* slot : {&mMusic[kSlotA], &mMusic[kSlotB]}) {
        if (slot->stream) AIL_close_stream(slot->stream);
        slot->stream = nullptr;
    }
}

void CSndMan::OnTimer(uintptr_t) {
    if (CSndMan* manager = gSndMan) manager->UpdateStreams();
}

void CSndMan::UpdateStreams() {
    const double now = GetSoundTime();
    const SoundSettings settings = SoundSettings::Current();
    std::lock_guard<std::mutex> lock(mMusicLock);
    for (const MusicSlot* slot : {&mMusic[kSlotB], &mMusic[kSlotA]})
        if (slot->stream) SetMusicLevel(*slot, now, settings);
}

CSndMan::MusicSlot CSndMan::GetMusicSlot(int slot) const {
    std::lock_guard<std::mutex> lock(mMusicLock);
    return slot == kSlotB ? mMusic[kSlotB] : mMusic[kSlotA];
}
