/*
 * Turns pointer strokes into changes of the loaded terrain and writes the results to the level's
 * files. Init must bind a mesh before strokes have any effect; StrokeRay then moves both brushes
 * to the point hit and, depending on the mode, reshapes samples and refreshes patches, or paints
 * mask tiles and the grass map. Each kind of stroke sets its own dirty bit, which SaveChanged
 * clears after a successful write. Console variables and key events change the mode, the brush
 * settings and the outline that RenderBrush draws.
 */
#include "Engine/terrain/TerrainEditor.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <vector>

#include "Engine/core/ByteOrder.h"
#include "Engine/core/CmdManager.h"
#include "Engine/core/Logger.h"
#include "Engine/core/Store.h"
#include "Engine/graphics/Color.h"
#include "Engine/graphics/DecalEffect.h"
#include "Engine/graphics/FXScene.h"
#include "Engine/scene/WorldServices.h"
#include "Engine/terrain/TerrainManager.h"
#include "Engine/terrain/TerrainMesh.h"
#include "platform/gfx/Image.h"
#include "Engine/scene/LevelFileNames.h"

namespace {

// Mask channel of each material number 1 … 8: R, G, B, A of "mask.bmp",
// then of "mask2.bmp" (a texel's bytes run B, G, R, A).
constexpr int32_t kMaterialChannel[9] = {-1, 2, 1, 0, 3, 6, 5, 4, 7};
// The outline's colour: opaque yellow.
constexpr uint32_t kOutlineColor = 0xFFFFFF00u;
// An outline of more segments than this draws no better.
constexpr int32_t kMaxOutlineSegments = 4096;

// NaN fails both comparisons and comes back unchanged, which is why the console setters test v ==
// v before they call this.
float Limited(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }

}  // namespace

CTerrainEditor::CTerrainEditor(CTerrainManager* terrain) : mTerrain(terrain) { RegisterConsole(); }

// The console's handlers capture this, so they must be gone before the editor is. RemoveOwner
// finds them by the same pointer that RegisterConsole passed as owner.
CTerrainEditor::~CTerrainEditor() {
    if (CCmdManager* console = CCmdManager::Instance())
        console->RemoveOwner(this);
}

void CTerrainEditor::RegisterConsole() {
    CCmdManager* console = CCmdManager::Instance();
    if (!console)
        return;
    const void* owner = this;
    // A type outside 1 … 3 matches no branch of CHeightBrush::Apply, so strokes then leave the
    // heights alone.
    console->AddCommandInt(String(u"brush.type"), owner, [this](int32_t v) { mHeightBrush.mType = v; },
                           u"Brush type paint/smooth.", 1, 0);
    // The world's edit mode 1 is set by nothing; these read the editor's own mode.
    console->AddVariableInt(
        String(u"terrain.paint"), owner, [this](int32_t* v) { *v = mMode == kModePaint ? 1 : 0; },
        [this](int32_t) { mMode = kModePaint; }, u"Enable terrain painting", 1, 0);
    // Height editing and painting exclude each other, as both variables work on the one mMode:
    // choosing this one makes terrain.paint read 0.
    console->AddVariableInt(
        String(u"terrain.edit"), owner, [this](int32_t* v) { *v = mMode == kModeHeight ? 1 : 0; },
        [this](int32_t) { mMode = kModeHeight; }, u"Enable terrain editing", 1, 0);
    // The two limits bound each other, so the minimum cannot pass the maximum here: with a maximum
    // of 1000, asking for 1200 gives 1000. To move both up, set the maximum first. NaN is ignored.
    console->AddVariableFloat(
        String(u"terrain.edit.height_min"), owner, [this](float* v) { *v = mHeightBrush.mMinHeight; },
        [this](float v) {
            if (v == v)
                mHeightBrush.mMinHeight = Limited(v, 0.0f, mHeightBrush.mMaxHeight);
        },
        u"Terrain editing min height limit", 1, 0);
    // Held between the current minimum and 10000: with a minimum of 50, asking for 20 gives 50.
    console->AddVariableFloat(
        String(u"terrain.edit.height_max"), owner, [this](float* v) { *v = mHeightBrush.mMaxHeight; },
        [this](float v) {
            if (v == v)
                mHeightBrush.mMaxHeight = Limited(v, mHeightBrush.mMinHeight, 10000.0f);
        },
        u"Terrain editing max height limit", 1, 0);
    // All eight paint channels (0 … 7) can be chosen.
    console->AddVariableInt(
        String(u"brush.material"), owner, [this](int32_t* v) { *v = mPaintBrush.mChannel; },
        [this](int32_t v) { mPaintBrush.mChannel = std::clamp(v, 0, 7); }, u"Brush material [0..3]", 1, 0);
    // The lower bound of 1 keeps the radius usable as a divisor in Apply and RenderBrush.
    console->AddVariableFloat(
        String(u"brush.terr.radius"), owner, [this](float* v) { *v = mHeightBrush.mRadius; },
        [this](float v) {
            if (v == v)
                mHeightBrush.mRadius = Limited(v, 1.0f, 100.0f);
        },
        u"Brush raduis", 1, 0);
    // The paint brush has a radius of its own. CPaintBrush::Strength divides by its square without
    // testing it, so the lower bound matters here too.
    console->AddVariableFloat(
        String(u"brush.mtrl.radius"), owner, [this](float* v) { *v = mPaintBrush.mRadius; },
        [this](float v) {
            if (v == v)
                mPaintBrush.mRadius = Limited(v, 1.0f, 100.0f);
        },
        u"Brush raduis", 1, 0);
    // Not limited to positive values, because a negative power is how the raise brush lowers the
    // ground.
    console->AddVariableFloat(
        String(u"brush.terr.power"), owner, [this](float* v) { *v = mHeightBrush.mPower; },
        [this](float v) { mHeightBrush.mPower = v; }, u"Brush power", 1, 0);
    console->AddVariableFloat(
        String(u"brush.mtrl.power"), owner, [this](float* v) { *v = mPaintBrush.mPower; },
        [this](float v) { mPaintBrush.mPower = v; }, u"Brush power", 1, 0);
    // The same flag that SelectMaterial sets: choosing material 0 makes this read 1, and choosing
    // any other turns it back to 0.
    console->AddVariableInt(
        String(u"brush.clear"), owner, [this](int32_t* v) { *v = mErase ? 1 : 0; },
        [this](int32_t v) { mErase = v != 0; }, u"Brush clear", 1, 0);
    console->AddVariableFloat(
        String(u"brush.smooth_power"), owner, [this](float* v) { *v = mSmoothPower; },
        [this](float v) { mSmoothPower = v; }, u"Smooth while paint", 1, 0);
}

// Has to be called again for each new mesh, since the brushes keep copies of its size, cell size
// and height scale. The radii, the chosen channel and the height limits carry over from before.
void CTerrainEditor::Init(CTerrainMesh* mesh, GfxDevice* device) {
    mMesh = mesh;
    mDevice = device;
    if (mesh) {
        mHeightBrush.mN = mesh->GetSize();
        mHeightBrush.mCellSize = mesh->GetCellSize();
        // The mesh's own array and not a copy: strokes change the live heights, and the pointer is
        // only good while the mesh keeps that array.
        mHeightBrush.mSamples = mesh->GetSamples();
        mHeightBrush.mHeightScale = mesh->GetHeightScale();
        mPaintBrush.mN = mesh->GetSize();
        mPaintBrush.mCellSize = mesh->GetCellSize();
        mPaintBrush.mTileSize = mTerrain->GetTileSize();
    }
    // Replaces the brushes' built-in power of 5. At a radius of 10, one paint stroke now adds 10 ×
    // 0.025 / 10 = 0.025 at the centre, about 6 steps of a 0 … 255 texel; repeated strokes add up.
    mHeightBrush.mPower = 0.025f;
    mPaintBrush.mPower = 0.025f;
    mSmoothPower = 5.0f;
    mMode = kModeNone;
    mOutlineHidden = false;
    // Forgets unsaved strokes, so SaveChanged has to come before a new Init.
    mDirty = 0;
}

// Lets go of the mesh and the device without freeing them. The dirty bits stay, but both kinds of
// save fail without a mesh, so changes must be saved before this.
void CTerrainEditor::Release() {
    mMesh = nullptr;
    mDevice = nullptr;
    mHeightBrush.mSamples = nullptr;
}

// Material 0 selects erasing and keeps the last channel, so it is that material's weight which is
// removed. Material 1 becomes channel 2 (red of the first mask) and material 5 becomes channel 6
// (red of the second). Other numbers only end erasing.
void CTerrainEditor::SelectMaterial(int32_t material) {
    mErase = false;
    if (material == 0)
        mErase = true;
    else if (material >= 1 && material <= 8)
        mPaintBrush.mChannel = kMaterialChannel[material];
}

Vector3 CTerrainEditor::GetBrushCenter() const {
    return mMode == kModeHeight ? mHeightBrush.mCenter : mPaintBrush.mCenter;
}

// The ray starts at the effect scene's eye, so x and y must be pixels of the view that scene was
// last set up for. Without the screen-to-ray hook nothing happens.
void CTerrainEditor::Stroke(bool pressed, int32_t x, int32_t y) {
    const WorldServiceHooks& world = WorldServices();
    if (!mMesh || !world.screenToRayDirection)
        return;
    const float* eye = FXScene().eye;
    StrokeRay(pressed, Vector3(eye[0], eye[1], eye[2]), world.screenToRayDirection(float(x), float(y)));
}

void CTerrainEditor::StrokeRay(bool pressed, const Vector3& origin, const Vector3& direction) {
    // Between Release and the next Init there is no terrain to touch.
    if (!mMesh || !mMesh->GetSamples())
        return;
    Vector3 hit;
    // A ray that misses keeps the old centre, and a pressed stroke then works at the last point
    // hit.
    if (mMesh->RayTest(Ray3(origin, direction), &hit)) {
        // Both centres move together, so a change of mode finds its brush already under the
        // pointer.
        mHeightBrush.mCenter = hit;
        mPaintBrush.mCenter = hit;
    }
    // With the button up only the centres move, which lets the outline follow the pointer.
    if (!pressed)
        return;
    if (mMode == kModeHeight) {
        // The order matters: Apply needs the window of the new centre, and UpdatePatches needs
        // both that window and the changed samples.
        mHeightBrush.UpdateWindow();
        mHeightBrush.Apply();
        UpdatePatches();
        mDirty |= kDirtyHeights;
    } else if (mMode == kModePaint) {
        mPaintBrush.UpdateWindow();
        PaintStroke();
        mDirty |= kDirtyMasks;
    }
}

// Brings the patches under the height brush's window in line with the new samples: first vertices
// and bounds, then the error tables in a second pass, once the vertices of all touched patches
// have been refilled.
void CTerrainEditor::UpdatePatches() {
    const int32_t p = mMesh->GetPatchCells();
    const CHeightBrush& b = mHeightBrush;
    // The far edge mX1, mY1 is included because neighbouring patches share their border vertices.
    // With 32-cell patches, a window of 60 … 70 covers patches 1 and 2. At the terrain's far edge
    // the index can be one past the last patch, so the null test below is needed.
    for (int32_t pj = b.mY0 / p; pj <= b.mY1 / p; ++pj)
        for (int32_t pi = b.mX0 / p; pi <= b.mX1 / p; ++pi) {
            CTerrainPatch* patch = mMesh->GetPatch(pj, pi);
            if (!patch || !mMesh->FillPatchVertices(patch))
                continue;
            // The height range only grows; the patch is filed again so that
            // the quadtree sees the taller box.
            const int32_t x0 = pi * p, y0 = pj * p;
            // A patch of p cells has p + 1 vertices per side, hence the inclusive bounds.
            for (int32_t r = 0; r <= p; ++r)
                for (int32_t c = 0; c <= p; ++c) {
                    const float h = mMesh->GetVertexHeight(x0 + c, y0 + r);
                    patch->mBounds.min.z = std::min(patch->mBounds.min.z, h);
                    patch->mBounds.max.z = std::max(patch->mBounds.max.z, h);
                }
            patch->Update();
        }
    // Error tables read samples up to one patch beyond their far edges, so
    // the patches below and left of the window follow the stroke as well.
    for (int32_t pj = b.mY0 / p - 1; pj <= b.mY1 / p; ++pj)
        for (int32_t pi = b.mX0 / p - 1; pi <= b.mX1 / p; ++pi)
            if (CTerrainPatch* patch = mMesh->GetPatch(pj, pi))
                mMesh->ComputePatchErrors(patch);
}

// Tries every tile and does not stop at the first match, so a vertex whose texel is held by
// several tiles is painted in each of them; otherwise the copies would differ along the seam.
void CTerrainEditor::PaintStroke() {
    const MaskTileLayout& layout = mTerrain->GetTileLayout();
    const CPaintBrush& b = mPaintBrush;
    const int32_t slot = b.mChannel < 4 ? 0 : 1;
    for (int32_t t = 0; t < mTerrain->GetTileCount(); ++t) {
        // Tiles are numbered row by row, and the margin puts a tile's first texel before its span.
        // With 4 tiles per side, a span of 254 and a margin of 1, tile 5 is in column 1 and row 1
        // and starts at 253. In column 0 the start is −1.
        const int32_t tx0 = (t % layout.perSide) * layout.span - layout.margin;
        const int32_t ty0 = (t / layout.perSide) * layout.span - layout.margin;
        const int32_t tx1 = tx0 + layout.tileSize, ty1 = ty0 + layout.tileSize;
        if (!(b.mX0 <= tx1 && b.mX1 >= tx0 && b.mY0 <= ty1 && b.mY1 >= ty0))
            continue;
        TerrainTile* tile = mTerrain->GetTile(t);
        GfxTexture* texture = tile ? tile->slot[slot] : nullptr;
        // The grass map is refreshed only from a tile that was really painted, and after PaintTile
        // has unlocked it, because UpdateGrass locks the same texture again.
        if (!texture || !b.PaintTile(texture, tx0, ty0, !mErase))
            continue;
        UpdateGrass(texture, tx0, ty0);
    }
}

// Recomputes the grass map from the texels just painted, so that the grass follows the stroke
// without a reload. A terrain without a grass map is left alone.
void CTerrainEditor::UpdateGrass(GfxTexture* texture, int32_t tx0, int32_t ty0) {
    uint8_t* grass = mTerrain->GetGrassMap();
    GfxLockedRect locked{};
    // The whole tile is locked, so texels are indexed from its corner. The read-only flag keeps
    // this lock from marking the texture as changed.
    if (!grass || FAILED(texture->LockRect(0, &locked, nullptr, D3DLOCK_READONLY)))
        return;
    const auto* bits = static_cast<const uint8_t*>(locked.pBits);
    const CPaintBrush& b = mPaintBrush;
    const int32_t n = b.mN, size = b.mTileSize;
    // The map's last row and column stay 0, as a load leaves them.
    for (int32_t y = b.mY0; y <= std::min(b.mY1, n - 1); ++y)
        for (int32_t x = b.mX0; x <= std::min(b.mX1, n - 1); ++x) {
            // The window may reach beyond this tile; those vertices are left to the calls for the
            // other tiles.
            const int32_t u = x - tx0, v = y - ty0;
            if (u < 0 || v < 0 || u >= size || v >= size)
                continue;
            // A row of the map has n + 1 entries, one per grid vertex, unlike the texture's rows,
            // which are stepped by the lock's pitch.
            grass[size_t(x) + size_t(y) * (size_t(n) + 1)] =
                GrassFromTexel(bits + size_t(v) * size_t(locked.Pitch) + size_t(u) * 4);
        }
    texture->UnlockRect(0);
}

void CTerrainEditor::RenderBrush() {
    // Marked points hide the circle just as Ctrl does; it returns when releasing Shift clears
    // them.
    if (!mMesh || !mDevice || mOutlineHidden || !mMarkedPoints.empty())
        return;
    const float r = mMode == kModeHeight ? mHeightBrush.mRadius : mPaintBrush.mRadius;
    // The circumference 2πr, so one segment is about one unit long: a radius of 10 gives 62.8
    // before the conversion. The console's limit of 100 gives about 628, well below the cap.
    const int32_t n = std::min(FloatToInt(6.2831855f / (1.0f / r)), kMaxOutlineSegments);
    CDecalEffect* effect = GetFX<CDecalEffect>();
    if (n <= 0 || !effect || !effect->GetEffect())
        return;
    const Vector3 c = GetBrushCenter();
    // One point more than there are segments: the last repeats the first, since a line strip does
    // not close itself.
    std::vector<Vector3> points(size_t(n) + 1);
    for (int32_t k = 0; k < n; ++k) {
        const float a = float(k) / float(n) * 3.1415927f * 2.0f;
        const float x = std::cos(a) * r + c.x, y = std::sin(a) * r + c.y;
        // Each point takes the ground height at its own place, so the circle bends with the
        // terrain.
        points[size_t(k)] = Vector3(x, y, mMesh->GetHeight(x, y));
    }
    points[size_t(n)] = points[0];
    const Color4 yellow = ColorFromArgb(kOutlineColor);
    effect->mColor[0] = yellow.r;
    effect->mColor[1] = yellow.g;
    effect->mColor[2] = yellow.b;
    effect->mColor[3] = yellow.a;
    uint32_t passes = 0;
    if (FAILED(effect->Begin(&passes, 0)))
        return;
    GfxEffect* fx = effect->GetEffect();
    // The outline uses the effect's third pass, so a technique with fewer passes draws nothing.
    // End is still called in that case, because Begin has succeeded.
    if (passes > 2 && SUCCEEDED(fx->BeginPass(2))) {
        mDevice->SetFVF(D3DFVF_XYZ);
        mDevice->DrawPrimitiveUP(D3DPT_LINESTRIP, uint32_t(n), points.data(), sizeof(Vector3));
        fx->EndPass();
    }
    fx->End();
}

// Takes keys in height mode only and answers 0 otherwise, which leaves them to other listeners.
int32_t CTerrainEditor::OnKeyDown(const InputEvent& event) {
    if (mMode != kModeHeight)
        return 0;
    if (event.code == kKeyLeftCtrl || event.code == kKeyRightCtrl) {
        mOutlineHidden = true;
        return 1;
    }
    if (event.code == kKeyLeftShift) {
        Vector3 point;
        const WorldServiceHooks& world = WorldServices();
        // The key counts as used even when the hook is not set or nothing was picked; then no
        // point is added.
        if (world.getPickedPoint && world.getPickedPoint(&point))
            mMarkedPoints.push_back(point);
        return 1;
    }
    return 0;
}

int32_t CTerrainEditor::OnKeyUp(const InputEvent& event) {
    if (mMode != kModeHeight)
        return 0;
    if (event.code == kKeyLeftCtrl || event.code == kKeyRightCtrl) {
        mOutlineHidden = false;
        return 1;
    }
    if (event.code == kKeyLeftShift) {
        mMarkedPoints.clear();
        return 1;
    }
    return 0;
}

// Claims the button in every mode, but does not paint: strokes arrive through Stroke or StrokeRay.
int32_t CTerrainEditor::OnMouseDown(const InputEvent&) { return 1; }

int32_t CTerrainEditor::OnMouseUp(const InputEvent&) { return 1; }

// Heights and masks are saved independently, so a failure of one does not hold up the other. The
// failed one keeps its dirty bit, and the next call tries it again.
bool CTerrainEditor::SaveChanged(const LevelDescription& desc) {
    bool ok = true;
    if (mDirty & kDirtyHeights) {
        if (SaveHeightmap(desc))
            mDirty &= ~kDirtyHeights;
        else
            ok = false;
    }
    if (mDirty & kDirtyMasks) {
        if (SaveMasks(desc))
            mDirty &= ~kDirtyMasks;
        else
            ok = false;
    }
    return ok;
}

// The file is the bare sample array, low byte first, with no header.
bool CTerrainEditor::SaveHeightmap(const LevelDescription& desc) {
    String path;
    if (!mMesh || !mMesh->GetSamples() || !TerrainFilePath(desc, LevelFileLeaf(LevelFile::kHeightMap), path))
        return false;
    const size_t count = mMesh->GetSampleCount();
    if constexpr (std::endian::native == std::endian::little)
        return WriteAssetFile(path, mMesh->GetSamples(), count * sizeof(int16_t));
    std::vector<uint8_t> bytes(count * 2);
    const int16_t* s = mMesh->GetSamples();
    // On a big-endian machine each sample is split by hand: −2 is 0xFFFE and is stored as FE, FF.
    for (size_t k = 0; k < count; ++k)
        StoreLE16(&bytes[2 * k], char16_t(s[k]));
    return WriteAssetFile(path, bytes.data(), bytes.size());
}

bool CTerrainEditor::SaveMasks(const LevelDescription& desc) {
    String first, second;
    if (!TerrainFilePath(desc, LevelFileLeaf(LevelFile::kMask), first) || !TerrainFilePath(desc, LevelFileLeaf(LevelFile::kMask2), second))
        return false;
    // Both results are taken before they are combined; with the calls inside the && a failed first
    // mask would keep the second from being written.
    const bool a = SaveMask(first, 0);
    const bool b = SaveMask(second, 1);
    return a && b;
}

// Builds one whole mask from its tiles, the reverse of cutting an image into them.
bool CTerrainEditor::AssembleMask(int32_t slot, MaskImage& image) const {
    const MaskTileLayout& layout = mTerrain->GetTileLayout();
    if (!mMesh || layout.n < 1 || slot < 0 || slot > 3)
        return false;
    image.size = layout.n;
    // Starts from zeros, so the area of a tile without a texture in this slot has no weight.
    image.bgra.assign(size_t(layout.n) * size_t(layout.n) * 4, 0);
    for (int32_t i = 0; i < layout.perSide; ++i)
        for (int32_t j = 0; j < layout.perSide; ++j) {
            // The same row-by-row numbering as in PaintStroke, with i as the row and j as the
            // column.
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
    // The image is assembled and encoded completely in memory first, so a failure in either step
    // returns before the existing file is touched.
    if (!AssembleMask(slot, image) || !GfxEncodeBmp(image.bgra.data(), uint32_t(image.size), uint32_t(image.size),
                                                    true, bytes)) {
        LOG_ERROR(kLogMain, String(Format(u"Cannot assemble terrain mask \"%s\"\n", path.c_str())));
        return false;
    }
    return WriteAssetFile(path, bytes.data(), bytes.size());
}

void CTerrainEditor::CopyFromTile(MaskImage& image, const MaskRect& imageRect, const uint8_t* tileBits,
                                  int32_t tilePitch, const MaskRect& tileRect) {
    // The image's rows are packed without padding, so its pitch is four bytes per texel; the
    // tile's pitch comes from the lock and may be larger.
    CopyMaskRect(image.bgra.data(), image.size * 4, imageRect, tileBits, tilePitch, tileRect);
}
