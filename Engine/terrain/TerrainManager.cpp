/*
 * Builds a level's ground from its description and answers queries about it. Load sets aside
 * reusable objects of the earlier terrain, empties the manager, checks the description, then makes
 * the device objects, the height field, the patch grid, the materials and the mask tiles in that
 * order, because the later steps read sizes and patches set by the earlier ones. The mask pictures
 * feed two results at once: the tile textures and the grass density map. A non-null mDevice marks
 * the loaded state, and Unload does nothing without it. A global pointer to the first manager made
 * lets plain functions reach the terrain.
 */
#include "Engine/terrain/TerrainManager.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>

#include "Engine/core/Logger.h"
#include "Engine/core/PathResolver.h"
#include "Engine/core/Store.h"
#include "Engine/graphics/GenericFX.h"
#include "Engine/graphics/ResourceManager.h"
#include "Engine/graphics/TerrainEffect.h"
#include "Engine/graphics/Texture.h"
#include "Engine/scene/Camera.h"
#include "Engine/scene/LevelDescription.h"
#include "Engine/scene/WaterLevel.h"
#include "ailib/AIGround.h"
#include "Engine/scene/LevelFileNames.h"

namespace {

// Gives GetMeshBounds something lasting to return by reference while there is no mesh.
const Box3 kNoBox;

// Elements of the patch vertices: the shared grid position in stream 0,
// each patch's normal and height in stream 1.
const GfxVertexElement kPatchElements[] = {
    {0, 0, D3DDECLTYPE_FLOAT2, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
    {1, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_NORMAL, 0},
    {1, 12, D3DDECLTYPE_FLOAT1, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 0},
    GFX_DECL_END(),
};

// Drops the reference held by each filled slot, then removes the tiles themselves, so the vector
// is empty afterwards.
void ReleaseTileTextures(std::vector<TerrainTile>& tiles) {
    for (TerrainTile& tile : tiles)
        for (GfxTexture*& t : tile.slot)
            if (t) {
                t->Release();
                t = nullptr;
            }
    tiles.clear();
}

// The mask tiles and patch vertex buffers of the level before, held across
// a reload so that the next level is written into them rather than into
// objects made and cleared anew (tens of megabytes each on a large level);
// let go unless handed on.
struct KeptObjects {
    std::vector<TerrainTile> tiles;
    std::vector<GfxVertexBuffer*> buffers;
    KeptObjects() = default;
    // A copy would release the same textures and buffers a second time when it is destroyed.
    KeptObjects(const KeptObjects&) = delete;
    KeptObjects& operator=(const KeptObjects&) = delete;
    ~KeptObjects() {
        ReleaseTileTextures(tiles);
        for (GfxVertexBuffer* b : buffers)
            b->Release();
    }
};

// Sets the texels of a tile that lie outside inner (which may be empty).
void FillAround(uint8_t* bits, int32_t pitch, int32_t size, const MaskRect& inner, uint32_t value) {
    // An empty inner leaves nothing to spare, so the whole tile is filled.
    if (inner.Width() <= 0 || inner.Height() <= 0) {
        FillMaskRect(bits, pitch, MaskRect{0, 0, size, size}, value);
        return;
    }
    // The top and bottom strips take the full width and the side strips only the rows of inner, so
    // no texel is written twice. For a tile of 256 with inner at 4..252 both ways, rows 0..3 and
    // 252..255 are filled whole, then columns 0..3 and 252..255 of rows 4..251.
    FillMaskRect(bits, pitch, MaskRect{0, 0, size, inner.y0}, value);
    FillMaskRect(bits, pitch, MaskRect{0, inner.y1, size, size}, value);
    FillMaskRect(bits, pitch, MaskRect{0, inner.y0, inner.x0, inner.y1}, value);
    FillMaskRect(bits, pitch, MaskRect{inner.x1, inner.y0, size, inner.y1}, value);
}

}  // namespace

namespace {
std::atomic<CTerrainManager*> gTerrainManager{nullptr};

// The AI data's ground: the loaded terrain's height field, 0 without one.
float AIGroundFromTerrain(float x, float y) {
    // The AI data takes a plain function pointer, so the terrain is found through the global one.
    // It is loaded once, so the null test and the use see the same value.
    const CTerrainManager* terrain = gTerrainManager.load();
    const CTerrainMesh* mesh = terrain ? terrain->GetMesh() : nullptr;
    return mesh ? mesh->GetHeight(x, y) : 0.0f;
}
}

CTerrainManager* CTerrainManager::Instance() { return gTerrainManager.load(); }

// Only the first manager constructed becomes the instance; a later one leaves the pointer as it is
// but still installs the same AI ground function.
CTerrainManager::CTerrainManager() : mEditor(this) {
    CTerrainManager* expected = nullptr;
    gTerrainManager.compare_exchange_strong(expected, this);
    SetAIGroundHeight(&AIGroundFromTerrain);
    mGrass = std::make_unique<CGrass>(this);
    mGrass->CreateDeviceObjects();
    if (CSignalManager* signals = CSignalManager::Instance())
        signals->Subscribe(sigTextureQuality, this, &CTerrainManager::OnTextureQuality);
}

CTerrainManager::~CTerrainManager() {
    CTerrainManager* self = this;
    // Clears the pointer only if it names this object, so destroying a second manager leaves the
    // registered one in place.
    gTerrainManager.compare_exchange_strong(self, nullptr);
    // Nothing may reach the handler once the members are going.
    if (CSignalManager* signals = CSignalManager::Instance())
        signals->Unsubscribe(this);
    // Textures, buffers and materials are held by raw pointers, so they must be let go here; the
    // members' own destructors would not release them.
    Unload();
    mGrass.reset();
}

// The earlier terrain is set aside or released before the description is judged, so a refused
// description leaves the old level unloaded too. Failures before mDevice is set just return; later
// ones go through Unload, which needs mDevice to do its work.
bool CTerrainManager::Load(GfxDevice* device, const LevelDescription& desc, bool newFormat,
                           const TerrainMaskBytes* masks) {
    KeptObjects kept;
    // The grass map of the level before, let go however the load ends.
    struct DropSpare {
        std::vector<uint8_t>& spare;
        ~DropSpare() { spare = std::vector<uint8_t>(); }
    } dropSpare{mSpareGrass};
    // Taken before Unload, which would free the map.
    mSpareGrass.swap(mGrassMap);
    // Textures and buffers belong to the device that made them, so they are kept only for a reload
    // on the same one. They must leave mTiles and the mesh before Unload releases what it finds
    // there.
    if (device && device == mDevice) {
        kept.tiles.swap(mTiles);
        if (mMesh)
            kept.buffers = mMesh->TakeVertexBuffers();
    }
    Unload();
    if (!device) {
        LOG_ERROR(kLogMain, String(u"Terrain load without a device\n"));
        return false;
    }
    const int32_t n = desc.sizeVerts;
    if (!CTerrainMesh::IsSupportedSize(n, kPatchCells)) {
        LOG_ERROR(kLogMain, String(Format(u"Terrain size %d is not supported: a multiple of %d up to %d cells\n", n,
                                          kPatchCells, CTerrainMesh::kMaxCells)));
        return false;
    }
    if (!std::isfinite(desc.sizeMetres) || desc.sizeMetres <= 0.0f || !std::isfinite(desc.maxHeight) ||
        desc.maxHeight <= 0.0f) {
        LOG_ERROR(kLogMain, String(u"Terrain size in metres and max height must be positive\n"));
        return false;
    }
    // The result is not used: this only tests that the level path is accepted before the level's
    // values are stored.
    String probe;
    if (!TerrainFilePath(desc, LevelFileLeaf(LevelFile::kHeightMap), probe)) {
        LOG_ERROR(kLogMain, String(Format(u"Terrain: level path \"%s\" refused\n", desc.levelPath.c_str())));
        return false;
    }

    mN = n;
    // Metres per cell: 8192 m over 2048 cells gives 4 m. The grid buffer and the mesh both use it,
    // so it is set before either is made.
    mCellSize = desc.sizeMetres / float(n);
    mMaxHeight = desc.maxHeight;
    mXMin = desc.xMin;
    mXMax = desc.xMax;
    mYMin = desc.yMin;
    mYMax = desc.yMax;
    SetWaterLevel(desc.waterLevel);
    mNewFormat = newFormat;

    // Set before the first device call: the steps below create through it, and Unload cleans up
    // after a failure only when it is not null.
    mDevice = device;
    mTiles.swap(kept.tiles);
    bool ok = CreateDeclaration() && CreateGridBuffer();
    if (ok) {
        mMesh = std::make_unique<CTerrainMesh>();
        // The buffers are handed over before BuildGrid initialises the mesh. Clearing the list
        // afterwards matters because a moved-from vector may still hold its elements, and the
        // destructor of kept would then release buffers given away.
        mMesh->GiveVertexBuffers(std::move(kept.buffers));
        kept.buffers.clear();
        // The order is fixed: the samples must exist before the mesh is initialised over them, and
        // the masks need the tile layout and the patches. The first failure skips the rest.
        ok = LoadHeightmap(desc) && BuildGrid() && LoadMaterials(desc, masks);
    }
    if (!ok) {
        LOG_ERROR(kLogMain, String(u"Terrain load failed\n"));
        Unload();
        return false;
    }
    // The grass buffers wait for a device when the manager was made before one.
    if (mGrass)
        mGrass->CreateDeviceObjects(mDevice);
    mGate.Reset();
    mEditor.Init(mMesh.get(), mDevice);
    return true;
}

bool CTerrainManager::CreateDeclaration() {
    if (FAILED(mDevice->CreateVertexDeclaration(kPatchElements, &mDeclaration)) || !mDeclaration) {
        LOG_ERROR(kLogMain, String(u"Cannot create the terrain vertex declaration\n"));
        return false;
    }
    return true;
}

// Makes the one position grid shared by the patches: with 64 cells a side, 65 x 65 = 4225 vertices
// of 8 bytes, 33800 bytes. If the lock fails, the buffer stays in mGridBuffer for Unload to
// release.
bool CTerrainManager::CreateGridBuffer() {
    const int32_t side = mPatchCells + 1;
    mGridVertexCount = side * side;
    mGridBytes = mGridVertexCount * mGridStride;
    void* data = nullptr;
    if (FAILED(mDevice->CreateVertexBuffer(uint32_t(mGridBytes), 0, 0, D3DPOOL_MANAGED, &mGridBuffer, nullptr)) ||
        !mGridBuffer || FAILED(mGridBuffer->Lock(0, 0, &data, 0)) || !data) {
        LOG_ERROR(kLogMain, String(u"Cannot create the terrain grid buffer\n"));
        return false;
    }
    auto* v = static_cast<float*>(data);
    for (int32_t r = 0; r < side; ++r)
        for (int32_t c = 0; c < side; ++c, v += 2) {
            // Positions are in metres from the patch's own corner, row by row, so the same buffer
            // fits each patch. At 4 m cells they run from 0 to 256.
            v[0] = float(c) * mCellSize;
            v[1] = float(r) * mCellSize;
        }
    mGridBuffer->Unlock();
    return true;
}

// A missing height map is not an error, nor is a short one; false means that the samples could not
// be allocated or the path was refused.
bool CTerrainManager::LoadHeightmap(const LevelDescription& desc) {
    // Load has made the mesh by now; a direct caller may not have.
    if (!mMesh)
        mMesh = std::make_unique<CTerrainMesh>();
    // Every sample is written below: the file's, then zeros or the flat ground.
    if (!mMesh->AllocSamples(desc.sizeVerts, false))
        return false;
    String path;
    if (!TerrainFilePath(desc, LevelFileLeaf(LevelFile::kHeightMap), path))
        return false;
    int16_t* samples = mMesh->GetSamples();
    const size_t count = mMesh->GetSampleCount();
    std::unique_ptr<AFile> file(GetStore() ? GetStore()->OpenFile(path, kFileRead | kFileShareRead) : nullptr);
    // A missing store also ends here. memset writes single bytes, so both halves of each sample
    // become 0x06, which reads as 1542 whatever the byte order.
    if (!file) {
        // No height map: flat ground at sample 0x0606.
        std::memset(samples, 0x06, count * sizeof(int16_t));
        return true;
    }
    const size_t read = ReadHeightSamples(*file, samples, count);
    if (read < count) {
        // Clears the tail the file did not cover, since AllocSamples was told not to do so.
        std::fill(samples + read, samples + count, int16_t(0));
        CLogger::Instance().Writef(kLogMain, u"Terrain: \"%s\" holds %d of %d heights; the rest are 0\n", path.c_str(),
                                   int32_t(read), int32_t(count));
    }
    return true;
}

// Initialises the mesh over the samples already loaded and derives the patch counts: 2048 cells in
// patches of 64 give 32 a side, 1024 in all.
bool CTerrainManager::BuildGrid() {
    if (!mMesh->Init(mDevice, mN, mPatchCells, mCellSize, mMaxHeight))
        return false;
    mVerticesPerPatch = (mPatchCells + 1) * (mPatchCells + 1);
    mPatchesPerSide = mN / mPatchCells;
    mPatchCount = mPatchesPerSide * mPatchesPerSide;
    mFinestLevel = mMesh->GetFinestLevel();
    // Strip indices are cached by level and code; those of the earlier grid must not serve the new
    // one.
    mStrips.clear();
    mPatchSize = float(mPatchCells) * mCellSize;
    // With tiles of 256 and patches of 64 the second value is 1 / 4 = 0.25.
    if (CTerrainEffect* effect = GetFX<CTerrainEffect>())
        effect->SetPatchSize(mPatchSize, 1.0f / float(mTileSize / mPatchCells));
    mLayout = MaskTileLayout::Make(mN, mPatchCells, mTileSize);
    mTileCount = mLayout.count;
    const Box3& mesh = mMesh->GetBounds();
    mBounds = Box3(Vector3(mXMin, mYMin, mesh.min.z), Vector3(mXMax, mYMax, mesh.max.z));
    return true;
}

// A material that is absent, refused or unreadable leaves its slot null and the load goes on; only
// the masks can make this fail.
bool CTerrainManager::LoadMaterials(const LevelDescription& desc, const TerrainMaskBytes* masks) {
    ++mLoadsVersion;
    mMaterialCount = 0;
    CStore* store = GetStore();
    for (int32_t i = 0; i < kMaterialCount; ++i) {
        ++mMaterialCount;
        mMaterials[i] = nullptr;
        mMaterialPaths[i] = desc.terrainTextures[i];
        const String& path = desc.terrainTextures[i];
        if (path.IsEmpty() || !store)
            continue;
        // The refused path is also forgotten, so OnTextureQuality has nothing to open for this
        // slot.
        if (!CheckAssetPath(path.str())) {
            mMaterialPaths[i] = String();
            continue;
        }
        std::unique_ptr<AFile> file(store->OpenFile(path, kFileRead | kFileShareRead));
        if (!file)
            continue;
        // The unique_ptr deletes the texture if it does not load. Once loaded it passes to the raw
        // array, whose entries Unload deletes.
        auto texture = std::make_unique<CTexture>(nullptr, String(Format(u"terrain.mat%d", i + 1)));
        texture->SetDevice(mDevice);
        texture->Load(*file);
        if (texture->IsLoaded())
            mMaterials[i] = texture.release();
        else
            LOG_ERROR(kLogMain, String(Format(u"Terrain material \"%s\" cannot be read\n", path.c_str())));
    }
    // Belongs to the resource manager: Unload only clears the pointer, where it deletes the
    // materials.
    mMixTexture = nullptr;
    if (CResourceManager* resources = CResourceManager::Instance()) {
        CResource* mix = nullptr;
        if (SUCCEEDED(resources->GetResource(rtTexture, String(u"terrain.mix"), &mix, true)) && mix)
            mMixTexture = static_cast<CTexture*>(mix);
    }
    if (!LoadMasks(mNewFormat, desc, masks))
        return false;
    if (mGrass)
        mGrass->LoadTexture();
    return true;
}

// Decides whether the tiles already held can be written over, empties the slots this format does
// not use, then reads the pictures.
bool CTerrainManager::LoadMasks(bool newFormat, const LevelDescription& desc, const TerrainMaskBytes* masks) {
    // Worked out again here, as this step can be called without BuildGrid just before it.
    mLayout = MaskTileLayout::Make(mN, mPatchCells, mTileSize);
    mTileCount = mLayout.count;
    // Tiles of the level before are written over when they have this
    // layout and device; a slot this level leaves empty goes.
    bool reuse = mTiles.size() == size_t(mTileCount);
    for (const TerrainTile& tile : mTiles)
        for (const GfxTexture* t : tile.slot)
            reuse = reuse && (!t || t->Device() == mDevice);
    // One texture of another device, or a different tile count, is enough to drop the whole set.
    // Empty slots do not prevent reuse, since ReadMaskTiles creates what is lacking.
    if (!reuse) {
        ReleaseTiles();
        mTiles.assign(size_t(mTileCount), TerrainTile());
    }
    // The new format uses slot 0 alone, the other one slots 0 and 1; a texture left in a later
    // slot would be the previous level's.
    for (TerrainTile& tile : mTiles)
        for (int32_t s = newFormat ? 1 : 2; s < 4; ++s)
            if (GfxTexture*& t = tile.slot[s]) {
                t->Release();
                t = nullptr;
            }
    String first, second;
    // Both paths are settled before either picture is read.
    if (!TerrainFilePath(desc, LevelFileLeaf(LevelFile::kMask), first) || !TerrainFilePath(desc, LevelFileLeaf(LevelFile::kMask2), second))
        return false;
    // In the two-mask layout the second picture makes the grass map: the
    // first one's would be thrown away at once.
    return ReadMaskTiles(first, masks ? &masks->file[0] : nullptr, newFormat, 0, newFormat) &&
           ReadMaskTiles(second, masks ? &masks->file[1] : nullptr, newFormat, 1, true);
}

// Reads from disk, as no bytes are passed on, and rebuilds the grass map from this picture alone.
bool CTerrainManager::LoadMaskTiles(const String& path, bool newFormat, int32_t slot) {
    return ReadMaskTiles(path, nullptr, newFormat, slot, true);
}

// Finds the picture, locks the slot's texture in each tile, copies the rows into tiles and grass
// map together, then unlocks. A missing or unreadable picture still succeeds, with the slot's
// default texels and the default grass map; false means that a texture could not be made or
// locked.
bool CTerrainManager::ReadMaskTiles(const String& path, const TerrainMaskBytes::File* given, bool newFormat,
                                    int32_t slot, bool makeGrass) {
    // The new format has no second mask, so LoadMasks may ask for slot 1 regardless and gets true
    // with nothing changed.
    if ((newFormat && slot > 0) || slot < 0 || slot > 1 || !mDevice)
        return true;
    ++mLoadsVersion;
    // A plain picture of the level's size is copied into the tiles from the
    // file a band of rows at a time; anything else is read whole and decoded.
    MaskImage decoded;
    MaskRows rows;
    bool haveImage = false;
    // Declared at this level because bytes points into its memory, which must last until the rows
    // have been copied.
    MemFile read;
    TerrainMaskBytes::File bytes;
    std::unique_ptr<AFile> file;
    GfxBmpInfo bands;
    // Given bytes replace the file even when their data is null: the disk is not tried, and the
    // slot gets its default.
    if (given && given->given) {
        bytes = *given;
    } else {
        file.reset(OpenAssetFile(path));
        if (file && !OpenMaskRows(*file, mN, bands)) {
            if (ReadIntoMemory(*file, read))
                bytes = {true, read.GetData(), size_t(read.GetSize())};
            // From here on a non-null file means that the picture is read in bands; one read whole
            // must not look like that.
            file.reset();
        }
    }
    if (bytes.given && bytes.data) {
        std::string error;
        haveImage = ReadMaskRows(bytes.data, bytes.size, mN, decoded, rows, &error);
        if (!haveImage)
            LOG_ERROR(kLogMain, String(Format(u"Terrain mask \"%s\" cannot be read: %S\n", path.c_str(),
                                              error.c_str())));
    }
    // For a banded file this is only a promise: its rows are read further down and may still turn
    // out short.
    haveImage = haveImage || file;
    const uint32_t fill = slot == 0 ? 0u : kSlot1Default;
    struct Locked {
        GfxTexture* texture;
        uint8_t* bits;
        int32_t pitch;
        MaskRect tile, image;  // where the picture lands; empty when it does not
    };
    // The tiles stay locked together, because a band of rows can reach several of them and the
    // file is read only once.
    std::vector<Locked> locked;
    locked.reserve(size_t(mLayout.count));
    auto unlockAll = [&] {
        for (const Locked& l : locked)
            l.texture->UnlockRect(0);
    };
    for (int32_t i = 0; i < mLayout.perSide; ++i)
        for (int32_t j = 0; j < mLayout.perSide; ++j) {
            const int32_t index = i * mLayout.perSide + j;
            GfxTexture*& held = mTiles[size_t(index)].slot[slot];
            GfxTexture* texture = held && held->Device() == mDevice ? held : nullptr;
            const bool made = !texture;
            GfxLockedRect rect{};
            if ((made && (FAILED(mDevice->CreateTexture(uint32_t(mTileSize), uint32_t(mTileSize), 1, 0,
                                                        D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr)) ||
                          !texture)) ||
                FAILED(texture->LockRect(0, &rect, nullptr, 0))) {
                // Only a texture made in this pass is released; one that was held stays in its
                // slot, still owned by the tile.
                if (made && texture)
                    texture->Release();
                unlockAll();
                LOG_ERROR(kLogMain, String(Format(u"Cannot create terrain mask tile %d, %d\n", i, j)));
                return false;
            }
            // The slot changes only after the new texture has been locked, so a failure leaves the
            // old one in place.
            if (made) {
                if (held)
                    held->Release();
                held = texture;
            }
            Locked l{texture, static_cast<uint8_t*>(rect.pBits), rect.Pitch, {}, {}};
            // Texels beyond the image (the outer margins of border tiles)
            // keep the slot's default; a new texture is all 0 already.
            if (!(haveImage && mLayout.Rects(i, j, l.tile, l.image)))
                l.tile = l.image = MaskRect();
            if (fill != 0 || !made)
                FillAround(l.bits, l.pitch, mTileSize, l.tile, fill);
            locked.push_back(l);
            // Tells each patch which tile it lies in and its place there. With k = 3, tile row 1
            // and r = 2 mean patch row 5.
            for (int32_t r = 0; r < mLayout.k; ++r)
                for (int32_t c = 0; c < mLayout.k; ++c)
                    if (CTerrainPatch* patch = mMesh ? mMesh->GetPatch(mLayout.k * i + r, mLayout.k * j + c) : nullptr) {
                        patch->mTile = index;
                        patch->mTileRow = r;
                        patch->mTileColumn = c;
                    }
        }
    // The rows y0 .. y1 - 1 of the picture, the first at first, into every
    // tile they reach.
    auto copyRows = [&](const uint8_t* first, ptrdiff_t pitch, int32_t y0, int32_t y1) {
        // Clips the band to each tile's rows. For a band of rows 128..191 and a tile whose picture
        // part starts at row 188 and lands at tile row 0, top is 188, down is -188, and the source
        // starts 60 rows into the band, so picture rows 188..191 land in tile rows 0..3.
        for (const Locked& l : locked) {
            const int32_t top = std::max(y0, l.image.y0), bottom = std::min(y1, l.image.y1);
            if (top >= bottom)
                continue;
            const int32_t down = l.tile.y0 - l.image.y0;
            CopyToTile(l.bits, l.pitch, MaskRect{l.tile.x0, top + down, l.tile.x1, bottom + down},
                       MaskRows{first + ptrdiff_t(top - y0) * pitch, pitch, mN},
                       MaskRect{l.image.x0, 0, l.image.x1, bottom - top});
        }
    };
    // A picture writes every row of the map, so it needs no default first;
    // one cut short gets the default whole below.
    const size_t side = size_t(mN) + 1;
    // A map of the right size is written over as it is, else the spare one of the earlier level is
    // taken, else a default map is built. For 2048 cells it holds 2049 x 2049 bytes.
    if (makeGrass && !(haveImage && mGrassMap.size() == side * side)) {
        if (haveImage && mSpareGrass.size() == side * side)
            mGrassMap.swap(mSpareGrass);
        else
            BuildGrassMap(static_cast<const MaskRows*>(nullptr), mN, mGrassMap);
    }
    auto takeRows = [&](const uint8_t* first, ptrdiff_t pitch, int32_t y0, int32_t y1) {
        copyRows(first, pitch, y0, y1);
        if (makeGrass)
            BuildGrassRows(first, pitch, y0, y1 - y0, mN, mGrassMap);
    };
    bool pictured = haveImage && !file;
    if (pictured)
        takeRows(rows.top, rows.pitch, 0, mN);
    // Bands already copied cannot be kept, so tiles and grass are reset whole. The grass map may
    // be the earlier level's, so rows not yet reached would otherwise show its grass.
    if (file && !(pictured = ReadMaskBands(*file, bands, mN, takeRows))) {
        // Cut short since it was judged: as a picture that cannot be read.
        for (const Locked& l : locked)
            FillAround(l.bits, l.pitch, mTileSize, MaskRect(), fill);
        if (makeGrass)
            BuildGrassMap(static_cast<const MaskRows*>(nullptr), mN, mGrassMap);
        LOG_ERROR(kLogMain, String(Format(u"Terrain mask \"%s\" cannot be read: cut short\n", path.c_str())));
    }
    // Clears the final mN + 1 bytes, the last row, which no picture row covers and which may hold
    // old values in a reused map.
    if (pictured && makeGrass)  // the last row and column have no texel
        std::fill(mGrassMap.end() - ptrdiff_t(mN) - 1, mGrassMap.end(), uint8_t(0));
    unlockAll();
    return true;
}

// Copies four bytes a texel, row by row, since either pitch may be wider than the rectangle.
// Rectangles of unequal size or no width copy nothing; both must lie inside their buffers, which
// is not checked here.
void CTerrainManager::CopyToTile(uint8_t* tileBits, int32_t tilePitch, const MaskRect& tileRect, const MaskRows& rows,
                                 const MaskRect& imageRect) {
    if (tileRect.Width() != imageRect.Width() || tileRect.Height() != imageRect.Height() || tileRect.Width() <= 0)
        return;
    const size_t rowBytes = size_t(tileRect.Width()) * 4;
    for (int32_t r = 0; r < tileRect.Height(); ++r)
        std::memcpy(tileBits + size_t(tileRect.y0 + r) * size_t(tilePitch) + size_t(tileRect.x0) * 4,
                    rows.Row(imageRect.y0 + r) + size_t(imageRect.x0) * 4, rowBytes);
}

void CTerrainManager::FillTile(uint8_t* tileBits, int32_t tilePitch, const MaskRect& tileRect, uint32_t value) {
    FillMaskRect(tileBits, tilePitch, tileRect, value);
}

void CTerrainManager::ReleaseTiles() { ReleaseTileTextures(mTiles); }

void CTerrainManager::Unload() {
    // A mesh adopted without a device is therefore left alone.
    if (!mDevice)
        return;
    // The editor was given the mesh and the device by Load, so it lets go before they do.
    mEditor.Release();
    ReleaseTiles();
    mMixTexture = nullptr;
    for (int32_t i = 0; i < kMaterialCount; ++i) {
        delete mMaterials[i];
        mMaterials[i] = nullptr;
    }
    mMesh.reset();
    if (mDeclaration) {
        mDeclaration->Release();
        mDeclaration = nullptr;
    }
    if (mGridBuffer) {
        mGridBuffer->Release();
        mGridBuffer = nullptr;
    }
    mGrassMap.clear();
    // clear alone keeps the capacity, which is megabytes on a large level.
    mGrassMap.shrink_to_fit();
    mPlans.clear();
    mStrips.clear();
    ++mLoadsVersion;
    // Comes last, as it marks the manager empty.
    mDevice = nullptr;
}

// Reloads into the existing texture objects, so pointers from GetMaterial stay valid. A file that
// cannot be opened leaves its texture untouched.
void CTerrainManager::OnTextureQuality(int32_t) {
    ++mLoadsVersion;
    CStore* store = GetStore();
    if (!store)
        return;
    for (int32_t i = 0; i < kMaterialCount; ++i) {
        if (!mMaterials[i] || mMaterialPaths[i].IsEmpty())
            continue;
        std::unique_ptr<AFile> file(store->OpenFile(mMaterialPaths[i], kFileRead | kFileShareRead));
        if (file)
            mMaterials[i]->Reload(*file);
    }
}

void CTerrainManager::UpdateVisibility(const CCamera& camera, bool force) {
    // The mesh is tested first, so the gate is not asked about a camera while there is nothing to
    // update.
    if (mMesh && mGate.Pass(camera.mEye, camera.mDirection, force))
        mMesh->UpdateVisible(camera);
}

uint8_t CTerrainManager::GetGrassDensity(float x, float y) const {
    if (mGrassMap.empty())
        return 0;
    const float xs = x > 0.0f ? x : 0.0f, ys = y > 0.0f ? y : 0.0f;  // NaN reads as 0 too
    // At 4 m cells the added 2 is half a cell: x = 102 gives 104 / 4 = column 26. The clamp holds
    // points past the far edge to the last column, mN, which exists because the map has mN + 1
    // entries a row.
    const int32_t column = ClampInt(FloatToInt((xs + 2.0f) / mCellSize), 0, mN);
    const int32_t row = ClampInt(FloatToInt((ys + 2.0f) / mCellSize), 0, mN);
    return mGrassMap[size_t(column) + size_t(row) * (size_t(mN) + 1)];
}

// Turns the pixel into -1..1 coordinates, divides by the projection's scales and rotates the
// result into the world. The middle of the view gives (0, 0, -1), straight ahead in view space.
// Width and height must not be 0.
Vector3 CTerrainManager::ScreenRay(const CCamera& camera, float x, float y, float width, float height) {
    // Pixel rows count downwards and view y upwards, hence the minus sign on y.
    const Vector3 v((2.0f * x / width - 1.0f) / camera.mProjection(0, 0),
                    -(2.0f * y / height - 1.0f) / camera.mProjection(1, 1), -1.0f);
    // TransformNormal leaves out the translation, so the camera's position does not affect the
    // direction.
    return camera.mView.Inverse().TransformNormal(v).Normalized();
}

const Box3& CTerrainManager::GetMeshBounds() const { return mMesh ? mMesh->GetBounds() : kNoBox; }
