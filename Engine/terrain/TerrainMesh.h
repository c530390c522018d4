#pragma once
// The ground of a level: a square height field of (N+1)² signed 16-bit
// samples over N × N cells, the queries every subsystem asks of it, and the
// patch grid that draws it with stitched levels of detail.
//
// Vertex (column i, row j), 0 ≤ i, j ≤ N, stands at (i × cell size,
// j × cell size) and its sample is at i + j × (N+1); height in metres is
// sample × max height / 65535. Queries never fail: indices off the grid are
// clamped to the edge vertices.
//
// Supported sizes: N a positive multiple of the patch size p, at most
// kMaxCells; p a power of two from 2 to 128 (16-bit indices reach every
// patch vertex). Anything else is refused with a logged error and leaves no
// half-built mesh.

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "Engine/math/Box.h"
#include "Engine/math/Ground2d.h"
#include "Engine/math/Plane.h"
#include "Engine/math/QuadTree.h"
#include "Engine/math/Vector.h"
#include "Engine/terrain/TerrainMath.h"
#include "Engine/terrain/TerrainPatch.h"
#include "platform/gfx/GfxDevice.h"

class CCamera;

// One patch vertex of the per-patch stream: the normal, then the height.
struct TerrainPatchVertex {
    Vector3 normal;
    float height;
};
static_assert(sizeof(TerrainPatchVertex) == 16, "patch vertices are 16 bytes");

// The triangle strip of one level and stitch code, as 16-bit indices into
// the (p+1)² patch vertices, p = 2^finestLevel. Empty for a code that has a
// field of value 3, for codes other than 0 at level 0, and for codes with a
// finer edge at the finest level.
std::vector<uint16_t> BuildTerrainStrip(int32_t finestLevel, int32_t level, uint32_t code);

class CTerrainMesh {
public:
    static constexpr int32_t kMaxCells = 4096;
    static constexpr int32_t kMaxPatchCells = 128;
    static constexpr float kLodFactor = 0.002463286f;
    static constexpr int32_t kPatchStride = 16;
    static constexpr int32_t kCodes = 256;

    CTerrainMesh() = default;
    ~CTerrainMesh();
    CTerrainMesh(const CTerrainMesh&) = delete;
    CTerrainMesh& operator=(const CTerrainMesh&) = delete;

    // Whether a grid of n cells in patches of p cells is supported (logs nothing).
    static bool IsSupportedSize(int32_t n, int32_t p);

    // Stores N and allocates (N+1)² samples, zero unless the caller fills
    // them all itself. False (logged, nothing allocated) for N outside
    // 1 … kMaxCells.
    bool AllocSamples(int32_t n, bool zeroed = true);
    // Builds bounds, quadtree, patches and the index table over the samples
    // allocated for n. A null device builds everything but the device
    // buffers. False (logged, nothing built) for an unsupported size, samples
    // of another size, a cell size or max height that is not a positive
    // finite number, or a device that refuses a buffer.
    bool Init(GfxDevice* device, int32_t n, int32_t p, float cellSize, float maxHeight);
    // Releases everything Init built, and the samples.
    void Release();

    // ---- height field
    float GetVertexHeight(int32_t i, int32_t j) const {
        if (!mSamples)
            return 0.0f;
        return float(mSamples[SampleIndex(i, j)]) * mHeightScale;
    }
    // Bilinear ground height; the first cell's slope extrapolates for
    // −cell < x < 0 (truncation, not floor); beyond that the edge applies.
    float GetHeight(float x, float y) const {
        if (!mSamples)
            return 0.0f;
        // Clamping to one cell past the edge changes no answer and keeps the
        // integer conversion defined for any input.
        float u = x / mCellSize, v = y / mCellSize;
        u = u > -1.0f ? (u < mEdge ? u : mEdge) : -1.0f;  // NaN goes to -1
        v = v > -1.0f ? (v < mEdge ? v : mEdge) : -1.0f;
        const int32_t i = static_cast<int32_t>(u);
        const int32_t j = static_cast<int32_t>(v);
        const float fu = u - float(i);
        const float fv = v - float(j);
        const size_t stride = size_t(mN) + 1;
        float h00, h10, h01, h11;
        if (uint32_t(i) < uint32_t(mN) && uint32_t(j) < uint32_t(mN)) {
            // Inside the grid: the four samples need no clamping.
            const int16_t* r0 = mSamples.get() + size_t(j) * stride + size_t(i);
            const int16_t* r1 = r0 + stride;
            h00 = float(r0[0]) * mHeightScale;
            h10 = float(r0[1]) * mHeightScale;
            h01 = float(r1[0]) * mHeightScale;
            h11 = float(r1[1]) * mHeightScale;
        } else {
            h00 = GetVertexHeight(i, j);
            h10 = GetVertexHeight(i + 1, j);
            h01 = GetVertexHeight(i, j + 1);
            h11 = GetVertexHeight(i + 1, j + 1);
        }
        const float a = h00 + (h10 - h00) * fu;
        const float b = h01 + (h11 - h01) * fu;
        return a + (b - a) * fv;
    }
    // The height of the cell's lower corner vertex (smaller column and row).
    float GetCellCornerHeight(float x, float y) const {
        return GetVertexHeight(FloatToInt(x / mCellSize), FloatToInt(y / mCellSize));
    }
    // The highest sample of the cells the rectangle meets: no GetHeight
    // inside it answers higher. The largest float where the rectangle
    // reaches beyond the grid (GetHeight extrapolates there) or covers more
    // than kHighestSampleReach cells across.
    float GetHighestSampleIn(float minX, float minY, float maxX, float maxY) const;
    static constexpr int32_t kHighestSampleReach = 64;
    // max(ground height, the engine-wide water level).
    float GetHeightAboveWater(const Point2d& p) const;
    Vector3 GetNormalUnderRect(const OrientedRect& rect) const;
    // The same for the axis-aligned square of half side `half` centred on
    // (x, y), without the rectangle's turns (decals ask it per vertex).
    Vector3 GetNormalUnderSquare(float x, float y, double half) const;
    // Whether the sight line from ha above the ground at a to hb above the
    // ground at b clears the ground at the grid vertices along the line.
    bool IsLineClear(const Point2d& a, const Point2d& b, double ha, double hb) const;
    // The nearest hit of the ray with the ground; false (hit untouched) when
    // the origin lies off the square or the ray leaves it without a hit.
    bool RayTest(const Ray3& ray, Vector3* hit) const;
    // The two triangles of cell (i, j) against the segment p → q (cell
    // units); the nearer hit in metres.
    bool TestCell(const Vector3& p, const Vector3& q, int32_t i, int32_t j, Vector3* hit) const;

    // ---- patch grid
    CTerrainPatch* GetPatch(int32_t row, int32_t column) const;
    CTerrainPatch* GetPatchByIndex(int32_t index) const {
        return index >= 0 && index < mPatchCount ? &mPatches[size_t(index)] : nullptr;
    }
    Vector3 GetVertexNormal(int32_t x, int32_t y) const;
    // Error table of a patch, squared, never decreasing towards level 0.
    void ComputePatchErrors(CTerrainPatch* patch) const;
    // Fills the patch's vertex buffer from the samples; false when it cannot
    // be locked (the buffer is then left as it was).
    bool FillPatchVertices(CTerrainPatch* patch) const;
    // Hands over the patches' vertex buffers (the patches keep none), so
    // that the next mesh of this patch size on this device writes into them
    // instead of making and clearing new ones.
    std::vector<GfxVertexBuffer*> TakeVertexBuffers();
    // Buffers for the next Init to write patches into; taken over (those of
    // another size or device, and those left over, are released).
    void GiveVertexBuffers(std::vector<GfxVertexBuffer*> buffers);
    // Visible patches, their levels and their stitch codes for the camera.
    void UpdateVisible(const CCamera& camera);

    GfxIndexBuffer* GetIndexBuffer(int32_t level, uint32_t code) const;
    int32_t GetIndexCount(int32_t level, uint32_t code) const;

    // The visible list: head and following through the result links, and
    // the same patches in order.
    CTerrainPatch* GetVisibleList() const { return mVisibleHead; }
    const std::vector<CTerrainPatch*>& GetVisiblePatches() const { return mVisible; }

    int32_t GetSize() const { return mN; }
    int32_t GetPatchCells() const { return mPatchCells; }
    int32_t GetPatchesPerSide() const { return mPatchesPerSide; }
    int32_t GetPatchCount() const { return mPatchCount; }
    int32_t GetFinestLevel() const { return mFinestLevel; }
    int32_t GetQuadTreeDepth() const { return mDepth; }
    int32_t GetVerticesPerPatch() const { return mVerticesPerPatch; }
    float GetCellSize() const { return mCellSize; }
    float GetMaxHeight() const { return mMaxHeight; }
    float GetHeightScale() const { return mHeightScale; }
    float GetTerrainSize() const { return mTerrainSize; }
    float GetPatchSize() const { return mPatchSize; }
    const Box3& GetBounds() const { return mBounds; }
    GfxDevice* GetDevice() const { return mDevice; }
    bool IsBuilt() const { return mPatches != nullptr; }
    int16_t* GetSamples() { return mSamples.get(); }
    const int16_t* GetSamples() const { return mSamples.get(); }
    size_t GetSampleCount() const { return mSamples ? (size_t(mN) + 1) * (size_t(mN) + 1) : 0; }
    size_t SampleIndex(int32_t i, int32_t j) const {
        return size_t(ClampInt(i, 0, mN)) + size_t(ClampInt(j, 0, mN)) * (size_t(mN) + 1);
    }

private:
    // The mean of the normals of the two triangles the four corners make.
    Vector3 NormalUnderCorners(const Point2d (&corners)[4]) const;
    void BuildBounds();
    bool BuildPatches();
    bool BuildPatch(int32_t row, int32_t column);
    bool BuildIndexTable();
    void ReleaseBuilt();
    // A given buffer of this mesh's patch size and device, or null.
    GfxVertexBuffer* TakeSpareBuffer();
    void ReleaseSpareBuffers();

    // Height field.
    int32_t mN = 2048;
    float mCellSize = 4.0f;
    float mMaxHeight = 3276.75f;
    float mHeightScale = 0.05f;
    float mEdge = 2049.0f;  // N + 1, the clamp of GetHeight
    std::unique_ptr<int16_t[]> mSamples;

    // Patch grid.
    GfxDevice* mDevice = nullptr;
    CQuadTree mQuadTree;
    Box3 mBounds;
    std::unique_ptr<CTerrainPatch[]> mPatches;
    CTerrainPatch* mVisibleHead = nullptr;
    std::vector<CTerrainPatch*> mVisible;
    std::vector<GfxVertexBuffer*> mSpareBuffers;
    std::vector<GfxIndexBuffer*> mIndexBuffers;  // (L+1) × 256
    std::vector<int32_t> mIndexCounts;           // (L+1) × 256
    int32_t mDepth = 0;
    int32_t mPatchesPerSide = 0;
    int32_t mPatchCount = 0;
    int32_t mPatchCells = 64;
    int32_t mPatchBufferBytes = 0;
    int32_t mVerticesPerPatch = 0;
    float mTerrainSize = 0.0f;
    float mPatchSize = 0.0f;
    int32_t mFinestLevel = 0;
};
