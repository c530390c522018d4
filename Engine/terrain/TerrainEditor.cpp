#include "Engine/terrain/TerrainEditor.h"

#include <bit>
#include <vector>

#include "Engine/core/ByteOrder.h"
#include "Engine/core/Logger.h"
#include "Engine/core/Store.h"
#include "Engine/terrain/TerrainManager.h"
#include "Engine/terrain/TerrainMesh.h"
#include "platform/gfx/Image.h"

CTerrainEditor::CTerrainEditor(CTerrainManager* terrain) : mTerrain(terrain) {}

CTerrainEditor::~CTerrainEditor() = default;

void CTerrainEditor::Init(CTerrainMesh* mesh, GfxDevice* device) {
    mMesh = mesh;
    mDevice = device;
    mDirty = 0;
}

void CTerrainEditor::Release() {
    mMesh = nullptr;
    mDevice = nullptr;
}

bool CTerrainEditor::SaveHeightmap(const LevelDescription& desc) {
    String path;
    if (!mMesh || !mMesh->GetSamples() || !TerrainFilePath(desc, u"heightmap.raw", path))
        return false;
    const size_t count = mMesh->GetSampleCount();
    if constexpr (std::endian::native == std::endian::little)
        return WriteAssetFile(path, mMesh->GetSamples(), count * sizeof(int16_t));
    std::vector<uint8_t> bytes(count * 2);
    const int16_t* s = mMesh->GetSamples();
    for (size_t k = 0; k < count; ++k)
        StoreLE16(&bytes[2 * k], char16_t(s[k]));
    return WriteAssetFile(path, bytes.data(), bytes.size());
}

bool CTerrainEditor::SaveMasks(const LevelDescription& desc) {
    String first, second;
    if (!TerrainFilePath(desc, u"mask.bmp", first) || !TerrainFilePath(desc, u"mask2.bmp", second))
        return false;
    const bool a = SaveMask(first, 0);
    const bool b = SaveMask(second, 1);
    return a && b;
}

bool CTerrainEditor::AssembleMask(int32_t slot, MaskImage& image) const {
    const MaskTileLayout& layout = mTerrain->GetTileLayout();
    if (!mMesh || layout.n < 1 || slot < 0 || slot > 3)
        return false;
    image.size = layout.n;
    image.bgra.assign(size_t(layout.n) * size_t(layout.n) * 4, 0);
    for (int32_t i = 0; i < layout.perSide; ++i)
        for (int32_t j = 0; j < layout.perSide; ++j) {
            const TerrainTile* tile = mTerrain->GetTile(i * layout.perSide + j);
            GfxTexture* texture = tile ? tile->slot[slot] : nullptr;
            MaskRect tileRect, imageRect;
            if (!texture || !layout.Rects(i, j, tileRect, imageRect))
                continue;
            GfxLockedRect locked{};
            if (FAILED(texture->LockRect(0, &locked, nullptr, D3DLOCK_READONLY)))
                continue;
            CopyFromTile(image, imageRect, static_cast<const uint8_t*>(locked.pBits), locked.Pitch, tileRect);
            texture->UnlockRect(0);
        }
    // Readers take a full alpha at the first texel as the sign of a used alpha channel.
    image.bgra[3] = 255;
    return true;
}

bool CTerrainEditor::SaveMask(const String& path, int32_t slot) {
    MaskImage image;
    std::vector<uint8_t> bytes;
    if (!AssembleMask(slot, image) || !GfxEncodeBmp(image.bgra.data(), uint32_t(image.size), uint32_t(image.size),
                                                    true, bytes)) {
        LOG_ERROR(kLogMain, String(Format(u"Cannot assemble terrain mask \"%s\"\n", path.c_str())));
        return false;
    }
    return WriteAssetFile(path, bytes.data(), bytes.size());
}

void CTerrainEditor::CopyFromTile(MaskImage& image, const MaskRect& imageRect, const uint8_t* tileBits,
                                  int32_t tilePitch, const MaskRect& tileRect) {
    CopyMaskRect(image.bgra.data(), image.size * 4, imageRect, tileBits, tilePitch, tileRect);
}
