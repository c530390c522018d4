#pragma once
// The terrain brush editor: raises, lowers, smooths, flattens and paints the
// loaded terrain under the mouse, keeps the patches and the grass map in step
// with each stroke, draws the brush outline, offers the brush and terrain
// console entries and writes the changed terrain files when the level is
// saved. The terrain manager holds it as a member and binds it to each
// loaded terrain; the world registers its listener as "TerrainEditor".

#include <cstdint>
#include <vector>

#include "Engine/core/Signals.h"
#include "Engine/core/String.h"
#include "Engine/math/Vector.h"
#include "Engine/terrain/InputListener.h"
#include "Engine/terrain/TerrainBrush.h"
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
    // Modes.
    static constexpr int32_t kModeNone = 0;
    static constexpr int32_t kModeHeight = 1;
    static constexpr int32_t kModePaint = 2;

    // Registers the console entries.
    explicit CTerrainEditor(CTerrainManager* terrain);
    ~CTerrainEditor() override;
    CTerrainEditor(const CTerrainEditor&) = delete;
    CTerrainEditor& operator=(const CTerrainEditor&) = delete;

    // Binds the editor to a loaded terrain: the brushes take its sizes and
    // samples, both powers 0.025, mode 0, outline shown, nothing changed.
    void Init(CTerrainMesh* mesh, GfxDevice* device);
    // Lets go of the terrain; strokes do nothing until the next Init.
    void Release();
    bool IsBound() const { return mMesh != nullptr; }

    void SetMode(int32_t mode) { mMode = mode; }
    int32_t GetMode() const { return mMode; }
    bool IsBrushActive() const { return mMode == kModeHeight || mMode == kModePaint; }
    void SetBrushType(int32_t type) { mHeightBrush.mType = type; }
    // Material 1 … 8 picks the mask channel, 0 turns the paint brush into
    // an eraser (keeping the channel); erase is off otherwise.
    void SelectMaterial(int32_t material);
    Vector3 GetBrushCenter() const;

    // Moves the brushes to the ground under a back-buffer pixel and, when
    // pressed, applies the brush of the current mode.
    void Stroke(bool pressed, int32_t x, int32_t y);
    // The same at a known ray (the stroke's own ray comes from the world).
    void StrokeRay(bool pressed, const Vector3& origin, const Vector3& direction);
    // Draws the outline of the current brush on the ground.
    void RenderBrush();

    // Writes the files whose changed bit is set and clears each bit whose
    // files were written; false when any write failed (its bit stays).
    bool SaveChanged(const LevelDescription& desc);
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
    bool IsOutlineHidden() const { return mOutlineHidden; }
    bool IsErasing() const { return mErase; }
    float GetSmoothPower() const { return mSmoothPower; }
    void SetSmoothPower(float power) { mSmoothPower = power; }
    const std::vector<Vector3>& GetMarkedPoints() const { return mMarkedPoints; }

    // Listener: Ctrl hides the outline and left Shift marks the world's
    // picked point while height editing; mouse buttons are taken in every mode.
    int32_t OnKeyDown(const InputEvent& event) override;
    int32_t OnKeyUp(const InputEvent& event) override;
    int32_t OnMouseDown(const InputEvent& event) override;
    int32_t OnMouseUp(const InputEvent& event) override;

    CHeightBrush mHeightBrush;
    CPaintBrush mPaintBrush;

private:
    void RegisterConsole();
    // After a height stroke: the touched patches' vertices, height ranges
    // and error tables (and the errors of the patches whose tables read the
    // window's samples).
    void UpdatePatches();
    void PaintStroke();
    void UpdateGrass(GfxTexture* texture, int32_t tx0, int32_t ty0);

    CTerrainManager* mTerrain;
    CTerrainMesh* mMesh = nullptr;
    GfxDevice* mDevice = nullptr;
    std::vector<Vector3> mMarkedPoints;
    int32_t mMode = kModeNone;
    bool mOutlineHidden = false;
    int32_t mDirty = 0;
    bool mErase = false;
    float mSmoothPower = 5.0f;
};
