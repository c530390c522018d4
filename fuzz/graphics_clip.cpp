// Animation-clip blocks from hostile bytes: loading must never read past
// the block, and a clip that loads must hold exactly its keys, each the
// block's twelve floats with the fourth column (0, 0, 0, 1).
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include "fuzz/FuzzSupport.h"
#include "Engine/core/Logger.h"
#include "Engine/graphics/AnimClip.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    StartSilentLogger();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::unique_ptr<uint8_t[]> block(new uint8_t[size ? size : 1]);
    if (size) std::memcpy(block.get(), data, size);
    CAnimClip clip;
    if (!clip.Load(block.get(), size)) {
        Check(!clip.mKeys && clip.mFrameCount == 0 && clip.mTrackCount == 0);
        return 0;
    }
    const uint64_t keys = uint64_t(clip.mFrameCount) * uint64_t(clip.mTrackCount);
    Check(16 + 48 * keys <= size);
    for (uint64_t k = 0; k < keys; ++k) {
        const Matrix4& m = clip.mKeys[k];
        Check(std::memcmp(&m.m[3][0], block.get() + 16 + 48 * k + 36, 12) == 0);
        Check(m.m[0][3] == 0.0f && m.m[1][3] == 0.0f && m.m[2][3] == 0.0f && m.m[3][3] == 1.0f);
    }
    if (keys) Check(clip.Key(clip.mTrackCount - 1, clip.mFrameCount - 1) == &clip.mKeys[keys - 1]);
    return 0;
}
