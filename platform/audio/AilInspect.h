#pragma once
// What the library can tell about its own state, for tests and diagnostics:
// nothing here changes anything.

#include <cstdint>
#include <string>

#include "platform/audio/Ail.h"

// The levels last set on a voice; false for an unknown voice.
bool AilGetSampleLevels(HSAMPLE sample, float* left, float* right);
// The decoded format of a voice's prepared sound; false when none.
bool AilGetSampleFormat(HSAMPLE sample, int32_t* channels, int32_t* rate);
// The path a stream was opened with; empty for an unknown stream.
std::string AilGetStreamPath(HSTREAM stream);
// Streams open now (the system player's excluded), and voices counted
// against the mixer-channel preference (stream voices included).
int32_t AilOpenStreamCount();
int32_t AilVoiceCount();
bool AilIsStarted();
bool AilIsDriverOpen();
// The file the system sound player was last asked to play ("" after a
// stop), and whether it is still playing.
std::string AilSystemSoundPath();
bool AilSystemSoundPlaying();
