#pragma once
// What a level's MiniMap.png shows, as a fingerprint the picture carries in
// a text chunk: a save draws and writes the picture only when what it would
// show differs from what the picture on disk shows. Pictures without one
// (written by GetMinimap from unsaved edits, or by older versions) are
// always drawn again.

#include <string>
#include <vector>

#include "Engine/core/String.h"

class ALevelFileSink;
struct LevelDescription;

// The PNG text keyword of the fingerprint.
inline constexpr char kMinimapFingerprintKey[] = "Tessand minimap";
// Level of zlib compression of the picture: the fastest that compresses.
inline constexpr int kMinimapZlibLevel = 1;

// The level's size, crop, format, material textures and styles, and the
// bytes of the files the picture is drawn from (heights, masks, decals,
// objects): those a save holds when it holds them, else those in the store.
std::string MinimapFingerprint(const LevelDescription& desc, bool newFormat, const std::vector<WString>& styles,
                               const ALevelFileSink* save);
// The fingerprint the picture at a store path carries (the picture a save
// holds, when it holds one); empty when it has none.
std::string StoredMinimapFingerprint(const WString& storePath, const ALevelFileSink* save = nullptr);
