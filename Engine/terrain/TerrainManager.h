#pragma once
// The engine's single terrain object: the loaded level's height field and
// patch grid, the shared position grid and vertex declaration of the
// patches, the eight material textures and the mix texture, the mask tiles
// and grass density map, the grass layer and the terrain brush editor.
//
// Two states: empty (no device) and loaded. Load releases an earlier terrain
// first and either builds the whole terrain or fails, logged, leaving the
// manager empty.

#include <cstdint>
#include <memory>
#include <vector>

#include "Engine/core/Signals.h"
#include "Engine/core/String.h"
#include "Engine/math/Box.h"
#include "Engine/math/Matrix.h"
#include "Engine/terrain/Grass.h"
#include "Engine/terrain/PatchMaterials.h"
#include "Engine/terrain/TerrainEditor.h"
#include "Engine/terrain/TerrainFiles.h"
#include "Engine/terrain/TerrainMesh.h"
#include "Engine/terrain/VisibilityGate.h"
#include "platform/gfx/Effect.h"
#include "platform/gfx/GfxDevice.h"

class CCamera;
class CDynLight;
class CTerrainPatch;
class CTexture;
struct FXCameraParams;
struct LevelDescription;

// The minimap's horizontal scale for a level of s metres: half the side
// the picture shows, s / 2, so the picture is the whole level whatever its
// size (a scale rounded down to whole kilometres left the far edges of
// 2048, 4096 and 8192 m levels out, and every level below 2000 m). The
// terrain's, the decals' and the objects' map passes share it; a level of
// no size is drawn as one of 8192 m.
float MapScaleFactorXY(float sizeMetres);
// The minimap's height scale.
constexpr float kMapScaleFactorZ = 150.0f;

// The textures of one mask tile: slot 0 from "mask.bmp", slot 1 from
// "mask2.bmp"; the others are unused.
struct TerrainTile {
    GfxTexture* slot[4] = {};
};

class CTerrainManager : public CSignalReceiver {
public:
    static constexpr int32_t kPatchCells = 64;
    static constexpr int32_t kTileSize = 256;
    static constexpr int32_t kGridStride = 8;
    static constexpr int32_t kPatchStride = 16;
    static constexpr int32_t kMaterialCount = 8;
    // Slot 1's texels where nothing was read: material 8 neutral at one half.
    static constexpr uint32_t kSlot1Default = 0x7F000000u;

    CTerrainManager();
    ~CTerrainManager() override;
    // The manager the start-up made (the first constructed), or null.
    static CTerrainManager* Instance();
    CTerrainManager(const CTerrainManager&) = delete;
    CTerrainManager& operator=(const CTerrainManager&) = delete;

    // Builds the level's terrain on device. False, logged, with the manager
    // left empty, for an unsupported size (N not a positive multiple of 64
    // up to CTerrainMesh::kMaxCells, or a non-positive size or max height),
    // a level path that leaves the asset tree, or a device that refuses a
    // buffer or texture.
    // masks: mask files the caller has read already.
    bool Load(GfxDevice* device, const LevelDescription& desc, bool newFormat,
              const TerrainMaskBytes* masks = nullptr);
    void Unload();
    bool IsLoaded() const { return mDevice != nullptr; }

    // Signal 26: reloads the material textures from the paths they were
    // loaded from.
    void OnTextureQuality(int32_t signal);
    // Rebuilds the visible patches when the camera moved or turned enough,
    // or when forced.
    void UpdateVisibility(const CCamera& camera, bool force);

    // Steps of Load, public for the tests and tools.
    bool LoadHeightmap(const LevelDescription& desc);
    bool LoadMasks(bool newFormat, const LevelDescription& desc, const TerrainMaskBytes* masks = nullptr);
    // One mask image into one slot of every tile; rebuilds the grass map.
    // False only when a tile texture cannot be made.
    bool LoadMaskTiles(const String& path, bool newFormat, int32_t slot);
    // Copies a picture's rectangle into a locked tile, or fills one.
    static void CopyToTile(uint8_t* tileBits, int32_t tilePitch, const MaskRect& tileRect, const MaskRows& rows,
                           const MaskRect& imageRect);
    static void FillTile(uint8_t* tileBits, int32_t tilePitch, const MaskRect& tileRect, uint32_t value);

    // The grass byte at a ground point (0 without a map).
    uint8_t GetGrassDensity(float x, float y) const;
    uint8_t* GetGrassMap() { return mGrassMap.empty() ? nullptr : mGrassMap.data(); }
    const std::vector<uint8_t>& GrassMap() const { return mGrassMap; }

    // The world direction of the view ray through a back-buffer pixel of a
    // camera's view of width × height pixels.
    static Vector3 ScreenRay(const CCamera& camera, float x, float y, float width, float height);

    // ---- render passes (TerrainRender.cpp)
    // Kinds of Render: the camera's view (main and light passes), the view
    // mirrored about the water level, and the shadow map (whose camera and
    // textures the caller set).
    enum PassKind : int32_t { kPassNormal = 0, kPassReflection = 1, kPassShadow = 2 };
    // Within this distance of a patch's corner its dynamic lights are found
    // (at most kPatchLights of them).
    static constexpr float kPatchLightRadius = 450.0f;
    static constexpr int32_t kPatchLights = 10;
    // The far ground point of the view lies at most this far from the near one.
    static constexpr float kFarPointReach = 250.0f;
    // Draws the visible patches (UpdateVisibility for the camera first) with
    // the terrain effect's current technique.
    void Render(const CCamera& camera, int32_t kind);
    // Every patch, for the minimap's "Map" technique; a null camera leaves
    // the effect's view-projection as it is. For a picture pictureSide
    // pixels across, at the level MapLevel gives; otherwise at full detail.
    void RenderMap(const CCamera* camera, int32_t pictureSide = 0);
    // The coarsest level of detail whose vertices lie at most
    // kMapVertexPixels apart in a map picture pictureSide pixels across
    // (finer ones only add triangles smaller than the pixels); the finest
    // level for a side of 0 or less.
    static constexpr float kMapVertexPixels = 4.0f;
    int32_t MapLevel(int32_t pictureSide) const;
    // The grass layer's turn (nothing without one).
    void RenderGrass(const CCamera& camera);
    // The first twelve floats of the effects' camera record for a view of
    // width x height pixels: ground points under the bottom corners, the
    // bottom centre (near) and the top centre (far, at most 250 from near).
    // A ray that misses the ground gives the point 250 along it.
    void ComputeViewGroundPoints(const CCamera& camera, float width, float height, FXCameraParams* out) const;
    // The same for the device wrapper's back buffer.
    void ComputeViewGroundPoints(const CCamera& camera, FXCameraParams* out) const;
    // What every drawn patch shares: view-projection, mix texture, patch
    // size, shadow map and material stages; nothing for the shadow kind.
    void PreparePass(const CCamera& camera, int32_t kind);
    // One patch's constants: its place in its mask tile, its corner and,
    // with dynamic lights and shader model 2.0 on, its dynamic lights.
    void SetupPatch(const CTerrainPatch& patch);

    // What the last Render or RenderMap did.
    struct PassStats {
        int32_t patches = 0;
        int32_t tileBinds = 0;
        int32_t lightSearches = 0;
        int32_t primitives = 0;
        int32_t formPatches = 0;  // patches drawn by a per-patch form
        int32_t plansMade = 0;    // patch plans made anew from their mask texels
    };
    const PassStats& GetPassStats() const { return mPassStats; }

    // The terrain effect's per-patch forms (on unless switched off): in the
    // normal pass each patch is drawn by the form of "Main" that reads only
    // the materials it shows, and by "Light" without dynamic lights where it
    // has none. Off, every patch takes the technique the caller chose: the
    // reference the forms are checked against.
    void SetPatchForms(bool on) { mPatchForms = on; }
    bool GetPatchForms() const { return mPatchForms; }
    // A patch's materials as its mask texels are now (made again only when
    // its tile or the materials changed).
    const PatchMaterialPlan& GetPatchPlan(const CTerrainPatch& patch);
    // A run of a patch strip's triangles and the plan of the mask texels
    // they reach.
    struct PlanBand {
        int32_t first = 0;
        int32_t count = 0;
        PatchMaterialPlan plan;
    };
    // The runs (in order, together the whole strip) the forms of "Main"
    // draw a patch's strip of that level and code in: the ground under a
    // few rows of the patch often shows fewer materials than the whole
    // patch, and each pixel then reads fewer.
    const std::vector<PlanBand>& GetPatchBands(const CTerrainPatch& patch, int32_t level, uint32_t code);

    CTerrainMesh* GetMesh() const { return mMesh.get(); }
    // Takes a height field built elsewhere (tests, tools) as the ground that
    // height queries read, without a device: nothing is drawn. A later Load
    // replaces it.
    void AdoptMesh(std::unique_ptr<CTerrainMesh> mesh) { mMesh = std::move(mesh); }
    CTerrainEditor& GetEditor() { return mEditor; }
    CGrass* GetGrass() const { return mGrass.get(); }
    GfxDevice* GetDevice() const { return mDevice; }
    GfxVertexDeclaration* GetDeclaration() const { return mDeclaration; }
    GfxVertexBuffer* GetGridBuffer() const { return mGridBuffer; }
    CTexture* GetMaterial(int32_t i) const { return i >= 0 && i < kMaterialCount ? mMaterials[i] : nullptr; }
    int32_t GetMaterialCount() const { return mMaterialCount; }
    CTexture* GetMixTexture() const { return mMixTexture; }
    const TerrainTile* GetTile(int32_t index) const {
        return index >= 0 && size_t(index) < mTiles.size() ? &mTiles[size_t(index)] : nullptr;
    }
    TerrainTile* GetTile(int32_t index) {
        return index >= 0 && size_t(index) < mTiles.size() ? &mTiles[size_t(index)] : nullptr;
    }
    int32_t GetTileCount() const { return mTileCount; }
    const MaskTileLayout& GetTileLayout() const { return mLayout; }
    bool IsNewFormat() const { return mNewFormat; }

    int32_t GetSize() const { return mN; }
    int32_t GetPatchCells() const { return mPatchCells; }
    int32_t GetTileSize() const { return mTileSize; }
    float GetCellSize() const { return mCellSize; }
    float GetMaxHeight() const { return mMaxHeight; }
    float GetPatchSize() const { return mPatchSize; }
    int32_t GetPatchesPerSide() const { return mPatchesPerSide; }
    int32_t GetPatchCount() const { return mPatchCount; }
    int32_t GetFinestLevel() const { return mFinestLevel; }
    int32_t GetVerticesPerPatch() const { return mVerticesPerPatch; }
    int32_t GetGridStride() const { return mGridStride; }
    int32_t GetPatchStride() const { return mPatchStride; }
    const Matrix4& GetIdentity() const { return mIdentity; }
    // The height field's box: (0, 0, 0) to (N × cell, N × cell, max height).
    const Box3& GetMeshBounds() const;
    // The limits box: the level's playable limits in x and y, the height
    // field's z range.
    const Box3& GetBounds() const { return mBounds; }

private:
    bool CreateDeclaration();
    bool CreateGridBuffer();
    bool BuildGrid();
    bool LoadMaterials(const LevelDescription& desc, const TerrainMaskBytes* masks);
    // From bytes when given, else from the file at path.
    bool ReadMaskTiles(const String& path, const TerrainMaskBytes::File* bytes, bool newFormat, int32_t slot,
                       bool makeGrass);
    void ReleaseTiles();
    // The material textures on stages 0..7 with their sampler states, and
    // which of them hold a texture.
    void BindMaterials();
    // The dynamic lights SetupPatch gives a patch (none unless both options
    // are on).
    struct PatchLights {
        CDynLight* found[kPatchLights] = {};
        int32_t count = 0;
        bool searched = false;
    };
    // One patch: its tile (when it differs from the one bound), constants,
    // streams and strip of that level and stitch code.
    // first and count pick a run of the strip's triangles (count -1: all).
    void DrawPatch(const CTerrainPatch& patch, int32_t level, uint32_t code, int32_t& boundTile,
                   const PatchLights& lights, int32_t first = 0, int32_t count = -1);
    PatchLights FindPatchLights(const CTerrainPatch& patch);
    void SetupPatch(const CTerrainPatch& patch, const PatchLights& lights);
    // The technique of the per-patch form for a patch, or general.
    GfxHandle PatchTechnique(const CTerrainPatch& patch, GfxHandle general, const PatchLights& lights);
    // The form of "Main" for a plan, its stages and weights set; null when
    // the plan has none.
    GfxHandle MainFormOf(const PatchMaterialPlan& plan);
    // Plans from the patch's mask texels inside each rect (its tile's
    // coordinates); false when the masks cannot be read.
    bool PlanRects(const CTerrainPatch& patch, const MaskRect* rects, size_t count, PatchMaterialPlan* out);
    // The mask texels a patch's grid points x0..x1, y0..y1 (finest cells)
    // can reach, one more each side for the bilinear filter and rounding.
    MaskRect PatchMaskRect(const CTerrainPatch& patch, int32_t x0, int32_t y0, int32_t x1, int32_t y1) const;
    // Which picture each material slot holds.
    void MaterialPicturesOf(MaterialPictures& out) const;

    int32_t mN = 2048;
    int32_t mPatchCells = kPatchCells;
    int32_t mTileSize = kTileSize;
    float mCellSize = 4.0f;
    float mMaxHeight = 3276.75f;
    float mPatchSize = 256.0f;
    float mXMin = 1600.0f, mXMax = 6592.0f, mYMin = 1600.0f, mYMax = 6592.0f;
    int32_t mGridStride = kGridStride;
    int32_t mGridVertexCount = 0;
    int32_t mGridBytes = 0;
    int32_t mPatchStride = kPatchStride;
    int32_t mVerticesPerPatch = 0;
    int32_t mPatchCount = 0;
    int32_t mPatchesPerSide = 0;
    int32_t mFinestLevel = 0;
    Matrix4 mIdentity;
    TerrainVisibilityGate mGate;
    std::vector<uint8_t> mGrassMap;
    // The level before's map during a reload: a picture's rows are written
    // over it rather than over a default map filled first.
    std::vector<uint8_t> mSpareGrass;
    int32_t mMaterialCount = 0;
    CTexture* mMaterials[kMaterialCount] = {};
    String mMaterialPaths[kMaterialCount];  // what each material was loaded from
    CTexture* mMixTexture = nullptr;        // the resource manager's
    GfxDevice* mDevice = nullptr;
    GfxVertexDeclaration* mDeclaration = nullptr;
    GfxVertexBuffer* mGridBuffer = nullptr;
    std::unique_ptr<CTerrainMesh> mMesh;
    Box3 mBounds;
    std::unique_ptr<CGrass> mGrass;
    CTerrainEditor mEditor;
    std::vector<TerrainTile> mTiles;
    int32_t mTileCount = 0;
    MaskTileLayout mLayout;
    bool mNewFormat = false;
    PassStats mPassStats;
    bool mPatchForms = true;
    // Patch plans by patch index, each with what it was made from.
    struct PlanEntry {
        PatchMaterialPlan plan;
        const GfxTexture* tiles[2] = {};
        uint32_t versions[2] = {};
        uint32_t materials = 0;
        // The bands of the strip last asked for (level -1: none yet); made
        // again with the plan.
        int32_t bandLevel = -1;
        uint32_t bandCode = 0;
        std::vector<PlanBand> bands;
    };
    std::vector<PlanEntry> mPlans;
    // The strips' indices as the index buffers hold them, by level and code.
    std::vector<std::vector<uint16_t>> mStrips;
    // Counts material and mask loads: a plan made before one is remade (a
    // new tile may take an old one's address).
    uint32_t mLoadsVersion = 1;
};
