#pragma once
// The terrain brush editor: raises, lowers, smooths, flattens and paints the
// loaded terrain under the mouse, and writes the changed terrain files when
// the level is saved. The terrain manager holds it as a member and binds it
// to each loaded terrain.

#include <cstdint>

#include "Engine/core/Signals.h"
#include "Engine/core/String.h"
#include "Engine/terrain/InputListener.h"
#include "Engine/terrain/TerrainFiles.h"
#include "platform/gfx/GfxDevice.h"

class CTerrainManager;
class CTerrainMesh;
struct LevelDescription;

class CTerrainEditor : public CSignalReceiver, public AInputAdapter {
public:
    // What changed since the last save.
    static constexpr int32_t kDirtyHeights = 1;
    static constexpr int32_t kDirtyMasks = 2;

    explicit CTerrainEditor(CTerrainManager* terrain);
    ~CTerrainEditor() override;
    CTerrainEditor(const CTerrainEditor&) = delete;
    CTerrainEditor& operator=(const CTerrainEditor&) = delete;

    // Binds the editor to a loaded terrain; it starts clean.
    void Init(CTerrainMesh* mesh, GfxDevice* device);
    // Lets go of the terrain; strokes do nothing until the next Init.
    void Release();
    bool IsBound() const { return mMesh != nullptr; }

    // "heightmap.raw" from the current samples. False (logged) when it
    // cannot be written; the old file is then left whole.
    bool SaveHeightmap(const LevelDescription& desc);
    // "mask.bmp" from slot 0 and "mask2.bmp" from slot 1; false when either
    // could not be written.
    bool SaveMasks(const LevelDescription& desc);
    // One N × N image assembled from the tiles of a slot (later tiles
    // overwrite the margins of earlier ones), alpha 255 at texel (0, 0),
    // written as a 32-bit BMP to the store path.
    bool SaveMask(const String& path, int32_t slot);
    // The image a save of a slot writes, before encoding.
    bool AssembleMask(int32_t slot, MaskImage& image) const;
    // Copies the tile rectangle of a locked tile into the image rectangle.
    static void CopyFromTile(MaskImage& image, const MaskRect& imageRect, const uint8_t* tileBits, int32_t tilePitch,
                             const MaskRect& tileRect);

    int32_t GetDirty() const { return mDirty; }
    void SetDirty(int32_t dirty) { mDirty = dirty; }

private:
    CTerrainManager* mTerrain;
    CTerrainMesh* mMesh = nullptr;
    GfxDevice* mDevice = nullptr;
    int32_t mDirty = 0;
};
