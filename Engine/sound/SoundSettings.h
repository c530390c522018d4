#pragma once
// The sound options as the sound code reads them: the option group's
// current values, or their defaults before the group exists.

#include <cstdint>

#include "Engine/core/Options.h"

struct SoundSettings {
    int32_t noSound = 0;
    int32_t musicEnabled = 1;
    int32_t musicVolume = 20;
    int32_t voiceVolume = 70;
    int32_t masterVolume = 50;
    int32_t mixerChannels = 32;

    static SoundSettings Current() {
        SoundSettings s;
        if (const SoundOptions* o = SoundOptions::Instance()) {
            s.noSound = o->NoSound.Value();
            s.musicEnabled = o->MusicEnabled.Value();
            s.musicVolume = o->MusicVolume.Value();
            s.voiceVolume = o->VoiceVolume.Value();
            s.masterVolume = o->MasterVolume.Value();
            s.mixerChannels = o->MixerChannels.Value();
        }
        return s;
    }
};
