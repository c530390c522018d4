#pragma once
// Animation clips: a block of the engine's own format holding one 4x3 key
// matrix per track and frame, expanded to 4x4 keys. Loaded once per file
// name into a cache emptied at engine shutdown.
//
// Block (little-endian; F frames, T tracks):
//   0: magic 0x414E494D, 4: reserved, 8: F, 12: T,
//   16: F x T keys of 48 bytes, track-major (track t, frame f at
//       16 + 48 (t F + f)), twelve floats row by row; the fourth column
//       is (0, 0, 0, 1).
// The key count is checked against the block size before anything is made.

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>

#include "Engine/core/String.h"
#include "Engine/math/Matrix.h"

class CAnimClip {
public:
    static constexpr uint32_t kMagic = 0x414E494D;
    static constexpr uint32_t kKeySize = 48;

    CAnimClip() = default;
    ~CAnimClip() = default;
    CAnimClip(const CAnimClip&) = delete;
    CAnimClip& operator=(const CAnimClip&) = delete;

    // 1 when loaded; 0 (logged, the clip left empty) for a wrong magic or a
    // block shorter than its keys.
    int Load(const void* block, size_t size);
    // The key of a track at a frame; null outside the clip.
    const Matrix4* Key(int track, int frame) const;

    int32_t mFrameCount = 0;
    int32_t mTrackCount = 0;
    std::unique_ptr<Matrix4[]> mKeys;
};

// The clip of a file name in the animation folder, loaded on first use and
// cached; null when it cannot be opened or loaded.
CAnimClip* GetAnimClip(const String& name);
std::map<String, CAnimClip*>& AnimClipCache();
// Deletes every cached clip and empties the cache.
void ClearAnimClipCache();
