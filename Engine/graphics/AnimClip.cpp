/*
 * Decodes animation blocks into 4x4 key matrices and keeps one clip per name. GetAnimClip looks in
 * the cache, then reads the file and has Load check and expand it. The cache owns the clips, so
 * pointers handed out die with ClearAnimClipCache.
 */
#include "Engine/graphics/AnimClip.h"

#include <climits>

#include "Engine/core/FolderTable.h"
#include "Engine/core/Logger.h"
#include "Engine/core/Store.h"
#include "Engine/graphics/MeshBytes.h"

namespace {

int Refuse(const char16_t* what) {
    LOG_ERROR(kLogMain, String(Format(u"Animation clip refused: %s\n", what)));
    return 0;
}

constexpr int kAnimaFolder = 22;

}  // namespace

int CAnimClip::Load(const void* block, size_t size) {
    mKeys.reset();
    mFrameCount = mTrackCount = 0;
    if (!block)
        return Refuse(u"no data");
    const MeshBytes b(static_cast<const uint8_t*>(block), size);
    if (!b.Has(0, 16))
        return Refuse(u"shorter than its header");
    if (b.U32(0) != kMagic)
        return Refuse(u"wrong magic value");
    const uint64_t frames = b.U32(8);
    const uint64_t tracks = b.U32(12);
    const uint64_t keys = frames * tracks;  // both below 2^32: no wrap, but keys x 48 can wrap
    // Dividing the room avoids a wrapping product: 20 keys need 960 bytes, so a 975-byte block,
    // with room for 19, is refused.
    if (keys > (size - 16) / kKeySize)
        return Refuse(u"keys run past the block");
    // A zero count makes keys 0 and passes the size test whatever the other count is, so both need
    // their own limit.
    if (frames > INT32_MAX || tracks > INT32_MAX)
        return Refuse(u"counts too large");
    std::unique_ptr<Matrix4[]> made(keys ? new Matrix4[keys] : nullptr);
    for (uint64_t k = 0; k < keys; ++k) {
        const size_t at = size_t(16 + k * kKeySize);
        for (int row = 0; row < 4; ++row)
            for (int col = 0; col < 3; ++col)
                made[k].m[row][col] = b.F32(at + 12 * row + 4 * col);
    }
    mKeys = std::move(made);
    mFrameCount = int32_t(frames);
    mTrackCount = int32_t(tracks);
    return 1;
}

const Matrix4* CAnimClip::Key(int track, int frame) const {
    if (track < 0 || frame < 0 || track >= mTrackCount || frame >= mFrameCount)
        return nullptr;
    // With 10 frames per track, track 2, frame 3 is key 23.
    return &mKeys[size_t(track) * size_t(mFrameCount) + size_t(frame)];
}

std::map<String, CAnimClip*>& AnimClipCache() {
    static std::map<String, CAnimClip*> cache;
    return cache;
}

void ClearAnimClipCache() {
    for (auto& [name, clip] : AnimClipCache())
        delete clip;
    AnimClipCache().clear();
}

CAnimClip* GetAnimClip(const String& name) {
    auto& cache = AnimClipCache();
    auto it = cache.find(name);
    if (it != cache.end())
        return it->second;
    // Failures are not cached, so the next request tries the file again.
    MemFile mf;
    if (!ReadAssetFile(String(CFolderTable::Instance().MakePath(kAnimaFolder, name.str())), mf))
        return nullptr;
    CAnimClip* clip = new CAnimClip();
    if (!clip->Load(mf.GetData(), mf.GetSize())) {
        delete clip;
        return nullptr;
    }
    cache[name] = clip;
    return clip;
}
