#include "Engine/interface/MinimapFile.h"

#include <cinttypes>
#include <cstdio>
#include <memory>
#include <vector>

#include "Engine/core/Digest.h"
#include "Engine/core/File.h"
#include "Engine/core/Store.h"
#include "Engine/interface/LevelFiles.h"
#include "Engine/interface/SubEditors.h"
#include "Engine/scene/LevelDescription.h"
#include "platform/gfx/Image.h"
#include "Engine/scene/LevelFileNames.h"

namespace {

// Raised whenever the drawing of the picture changes, so that pictures drawn
// the old way are drawn again.
constexpr uint32_t kMinimapDrawing = 1;

// Enough of a PNG for its chunks before the pixels.
constexpr uint32_t kHeadBytes = 4096;

template <typename T>
void Put(std::vector<uint8_t>& out, const T& value) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(&value);
    out.insert(out.end(), bytes, bytes + sizeof value);
}

void PutText(std::vector<uint8_t>& out, const WString& text) {
    Put(out, uint32_t(text.size()));
    for (char16_t c : text)
        Put(out, uint16_t(c));
}

}  // namespace

std::string MinimapFingerprint(const LevelDescription& desc, bool newFormat, const std::vector<WString>& styles,
                               const ALevelFileSink* save) {
    std::vector<uint8_t> facts;
    Put(facts, kMinimapDrawing);
    Put(facts, desc.sizeVerts);
    Put(facts, desc.sizeMetres);
    Put(facts, desc.maxHeight);
    Put(facts, desc.xMin);
    Put(facts, uint8_t(newFormat ? 1 : 0));
    for (const String& texture : desc.terrainTextures)
        PutText(facts, LowerCopy(texture.str()));
    // The styles choose the models the objects are drawn with.
    Put(facts, uint32_t(styles.size()));
    for (const WString& style : styles)
        PutText(facts, LowerCopy(style));
    const WString& lp = desc.levelPath.str();
    // Units are not drawn (old levels keep them among the objects).
    for (LevelFile file : {LevelFile::kHeightMap, LevelFile::kMask, LevelFile::kMask2, LevelFile::kDecals,
                           LevelFile::kObjects}) {
        const String path(LevelStorePath(lp, LevelFileText(file)));
        uint64_t digest = 0;
        MemFile bytes;
        if (save && save->PendingDigest(path, digest)) {
            Put(facts, uint8_t(1));
        } else if (ReadAssetFile(path, bytes)) {
            digest = Digest64(bytes.GetData(), bytes.GetSize());
            Put(facts, uint8_t(1));
        } else {
            Put(facts, uint8_t(0));  // no such file
        }
        Put(facts, digest);
    }
    char text[32];
    std::snprintf(text, sizeof text, "%u %016" PRIx64, kMinimapDrawing, Digest64(facts.data(), facts.size()));
    return text;
}

std::string StoredMinimapFingerprint(const WString& storePath, const ALevelFileSink* save) {
    std::vector<uint8_t> head(kHeadBytes);
    // A picture the save holds already (carried over under a new name).
    if (MemFile pending; save && save->ReadPending(String(storePath), pending)) {
        head.resize(pending.Read(head.data(), uint32_t(head.size())));
    } else {
        std::unique_ptr<AFile> file(OpenAssetFile(String(storePath)));
        if (!file)
            return {};
        head.resize(file->Read(head.data(), uint32_t(head.size())));
    }
    std::string text;
    return GfxReadPngText(head.data(), head.size(), kMinimapFingerprintKey, text) ? text : std::string();
}
