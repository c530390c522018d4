/*
 * Builds a height-field terrain from square patches and answers ground queries on it. AllocSamples
 * has to supply the height samples first; Init then derives the sizes, makes one vertex buffer per
 * patch, enters the patches in a quadtree and prepares an index strip for each usable pair of
 * level and edge code. UpdateVisible collects the patches in view, chooses their levels and then
 * stitches them, and GetIndexBuffer and GetIndexCount look up the strip for a level and code. The
 * ground queries read the same samples and need no device. Rebuilding keeps the samples, and
 * vertex buffers can be carried across it as spares.
 */
#include "Engine/terrain/TerrainMesh.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "Engine/core/Logger.h"
#include "Engine/math/MathFuncs.h"
#include "Engine/scene/Camera.h"
#include "Engine/scene/WaterLevel.h"

// ---- index strips -------------------------------------------------------------------------

namespace {

// Appends strip positions of one level; positions are given in half steps
// (twice the column and row in units of the level's step).
class StripWriter {
public:
    // Indices address the patch's full vertex grid whatever the level, so one vertex buffer serves
    // each level. For finestLevel 3 and level 2 the pitch is 9 and the step 2.
    StripWriter(int32_t finestLevel, int32_t level, std::vector<uint16_t>& out)
        : mPitch((1 << finestLevel) + 1), mStep(1 << (finestLevel - level)), mOut(out) {}

    // With pitch 9 and step 2, Half(1, 0) gives index 1 and At(1, 1) gives 2 * 9 + 2 = 20. An odd
    // half position needs an even step, as the division would otherwise truncate onto a
    // neighbouring vertex; BuildTerrainStrip ensures this by refusing finer edges at the finest
    // level.
    void Half(int32_t c2, int32_t r2, int32_t times = 1) {
        const int32_t index = (r2 * mStep / 2) * mPitch + c2 * mStep / 2;
        // Repeating an index adds zero-area triangles and flips the winding parity of what
        // follows, which is how the callers join runs of the strip. The largest index is 129 * 129
        // - 1 = 16640 at finest level 7, so 16 bits are enough.
        for (int32_t k = 0; k < times; ++k)
            mOut.push_back(uint16_t(index));
    }
    void At(int32_t c, int32_t r, int32_t times = 1) { Half(2 * c, 2 * r, times); }

private:
    int32_t mPitch;
    int32_t mStep;
    std::vector<uint16_t>& mOut;
};

// Covers the cells along row 0 from column 0 to column n, zigzagging between the edge and row 1.
// It writes an odd number of indices whichever field is chosen (2n + 1 plain, 2n - 1 coarser),
// while Side1 to Side3 write even numbers. The interior therefore starts at the same winding
// parity for each code; keep that parity when changing a branch.
void Side0(StripWriter& w, int32_t n, int32_t field, int32_t twice) {
    if (field == kEdgePlain) {
        w.At(0, 0);
        for (int32_t c = 1; c <= n - 1; ++c) {
            w.At(c, 1);
            w.At(c, 0);
        }
        // The doubled corner keeps the winding right as the strip turns into the next side, which
        // takes this corner over without writing it again.
        w.At(n, 0, 2);
    } else if (field == kEdgeCoarser) {
        // Edge vertices with an odd column are left out, because a neighbour of half the
        // resolution has none there and a gap could open. For n = 4 the edge uses columns 0, 2 and
        // 4 only.
        for (int32_t q = 0; q < n / 2; ++q) {
            w.At(2 * q, 0);
            w.At(2 * q + 1, 1);
            w.At(2 * q + 2, 0);
            // The last group stops at the corner, since the cells beyond column n - 1 in row 1
            // belong to Side1.
            if (q < n / 2 - 1)
                w.At(2 * q + 2, 1);
        }
    } else {
        // The edge gets an extra vertex halfway along each cell, matching a neighbour of twice the
        // resolution. For n = 4 the half positions on the edge are 1, 3, 5 and 7.
        w.At(0, 0);
        w.At(1, 1);
        w.Half(1, 0, twice);
        w.At(1, 0);
        // Handles the half vertices between the first and the last one, which are written outside
        // the loop. With n = 2 there are none and the loop doesn't run.
        for (int32_t q = 0; q <= n - 3; ++q) {
            w.At(q + 1, 1);
            w.Half(2 * q + 3, 0);
            w.At(q + 2, 1);
            w.At(q + 2, 0);
        }
        w.Half(2 * n - 1, 0, twice);
        w.At(n - 1, 1);
        w.At(n, 0);
    }
}

// Continues down column n from row 0 to row n. The first triangle uses corner (n, 0) that Side0
// wrote last, so the sides must be called in the order 0, 1, 2, 3.
void Side1(StripWriter& w, int32_t n, int32_t field, int32_t twice) {
    if (field == kEdgePlain) {
        for (int32_t r = 1; r <= n - 1; ++r) {
            w.At(n - 1, r);
            w.At(n, r);
        }
        w.At(n, n, 2);
    } else if (field == kEdgeCoarser) {
        // Only even rows of column n are used, as in Side0. Writing (n, 2q + 2) a second time
        // after the inner vertex turns the strip round that edge vertex with the winding kept.
        for (int32_t q = 0; q < n / 2; ++q) {
            w.At(n - 1, 2 * q + 1);
            w.At(n, 2 * q + 2);
            if (q < n / 2 - 1) {
                w.At(n - 1, 2 * q + 2);
                w.At(n, 2 * q + 2);
            }
        }
    } else {
        w.At(n - 1, 1);
        w.Half(2 * n, 1, twice);
        w.At(n, 1);
        for (int32_t q = 0; q <= n - 3; ++q) {
            w.At(n - 1, q + 1);
            w.Half(2 * n, 2 * q + 3);
            w.At(n - 1, q + 2);
            w.At(n, q + 2);
        }
        w.Half(2 * n, 2 * n - 1, twice);
        w.At(n - 1, n - 1);
        w.At(n, n);
    }
}

// Runs along row n from column n back to column 0, starting from the corner that Side1 left. It is
// Side0 seen from the opposite edge, so the columns count down to keep the same winding.
void Side2(StripWriter& w, int32_t n, int32_t field, int32_t twice) {
    if (field == kEdgePlain) {
        for (int32_t c = n - 1; c >= 1; --c) {
            w.At(c, n - 1);
            w.At(c, n);
        }
        w.At(0, n, 2);
    } else if (field == kEdgeCoarser) {
        for (int32_t q = 0; q < n / 2; ++q) {
            w.At(n - 2 * q - 1, n - 1);
            w.At(n - 2 * q - 2, n);
            if (q < n / 2 - 1) {
                w.At(n - 2 * q - 2, n - 1);
                w.At(n - 2 * q - 2, n);
            }
        }
    } else {
        w.At(n - 1, n - 1);
        w.Half(2 * n - 1, 2 * n, twice);
        w.At(n - 1, n);
        // For n = 4 the half positions on this edge come in the order 7, 5, 3, 1: the first and
        // last outside the loop, 5 and 3 inside it.
        for (int32_t q = 0; q <= n - 3; ++q) {
            w.At(n - 1 - q, n - 1);
            w.Half(2 * n - 3 - 2 * q, 2 * n);
            w.At(n - 2 - q, n - 1);
            w.At(n - 2 - q, n);
        }
        w.Half(1, 2 * n, twice);
        w.At(1, n - 1);
        w.At(0, n);
    }
}

// Goes up column 0 from row n to row 0 and closes the ring at the corner where Side0 began. The
// ring then covers the outermost cells on all four sides.
void Side3(StripWriter& w, int32_t n, int32_t field, int32_t twice) {
    if (field == kEdgePlain) {
        for (int32_t r = n - 1; r >= 1; --r) {
            w.At(1, r);
            w.At(0, r);
        }
        w.At(0, 0, 2);
    } else if (field == kEdgeCoarser) {
        for (int32_t q = 0; q < n / 2; ++q) {
            w.At(1, n - 2 * q - 1);
            w.At(0, n - 2 * q - 2);
            if (q < n / 2 - 1) {
                w.At(1, n - 2 * q - 2);
                w.At(0, n - 2 * q - 2);
            }
        }
    } else {
        w.At(1, n - 1);
        w.Half(0, 2 * n - 1, twice);
        w.At(0, n - 1);
        for (int32_t q = 0; q <= n - 3; ++q) {
            w.At(1, n - 1 - q);
            w.Half(0, 2 * n - 3 - 2 * q);
            w.At(1, n - 2 - q);
            w.At(0, n - 2 - q);
        }
        w.Half(0, 1, twice);
        w.At(1, 1);
        w.At(0, 0);
    }
}

// Fills the cells inside the ring, vertices 1 to n - 1 on both axes. Rows of cells are taken in
// pairs, one rightwards and one leftwards. This needs an even number of them, which holds because
// n is a power of two of at least 4 here: n = 8 gives six rows in three pairs.
void Interior(StripWriter& w, int32_t n) {
    w.At(1, 1);
    for (int32_t row = 1; row <= n - 3; row += 2) {
        for (int32_t c = 1; c <= n - 1; ++c) {
            w.At(c, row);
            w.At(c, row + 1);
        }
        // The repeated vertex at the right end lets the strip turn back through the next row of
        // cells without drawing a stray triangle.
        w.At(n - 1, row + 1, 2);
        for (int32_t c = n - 1; c >= 1; --c) {
            w.At(c, row + 2);
            w.At(c, row + 1);
        }
        // Joins this pair to the next one; after the last pair nothing follows, so no join is
        // written.
        if (row + 2 <= n - 3)
            w.At(1, row + 2, 2);
    }
}

}  // namespace

// Returns the triangle strip for one level, with each side's edge type taken from code. An empty
// result means the combination is not usable, and BuildIndexTable then leaves that entry without a
// buffer.
std::vector<uint16_t> BuildTerrainStrip(int32_t finestLevel, int32_t level, uint32_t code) {
    std::vector<uint16_t> out;
    if (finestLevel < 1 || finestLevel > 7 || level < 0 || level > finestLevel || code > 255)
        return out;
    StripWriter w(finestLevel, level, out);
    // At level 0 the whole patch is one quad with no inner vertices to stitch with, so only code 0
    // is valid. For finest level 4 the indices are 0, 272, 16 and 288.
    if (level == 0) {
        if (code == 0) {
            w.At(0, 0);
            w.At(0, 1);
            w.At(1, 0);
            w.At(1, 1);
        }
        return out;
    }
    for (int32_t s = 0; s < 4; ++s) {
        const int32_t field = StitchField(code, s);
        // No field 3; no finer step below the finest level's own.
        if (field == 3 || (field == kEdgeFiner && level == finestLevel))
            return out;
    }
    const int32_t n = 1 << level;
    // Above level 1 the first and last half vertices are doubled to keep the winding across the
    // loop between them. At level 1 that loop is empty and the two half vertices stand either side
    // of the edge's middle vertex, so no doubling is needed.
    const int32_t twice = level > 1 ? 2 : 1;
    Side0(w, n, StitchField(code, 0), twice);
    Side1(w, n, StitchField(code, 1), twice);
    Side2(w, n, StitchField(code, 2), twice);
    Side3(w, n, StitchField(code, 3), twice);
    // At level 1 the patch is 2 by 2 cells and the ring already covers all of them.
    if (level > 1)
        Interior(w, n);
    return out;
}

// ---- set-up and release --------------------------------------------------------------------

CTerrainMesh::~CTerrainMesh() { Release(); }

// The patch size must be a power of two so that each level can halve the one before it, and the
// terrain must divide into whole patches. 96 cells in patches of 32 passes these two tests; 100 in
// patches of 32 fails.
bool CTerrainMesh::IsSupportedSize(int32_t n, int32_t p) {
    if (p < 2 || p > kMaxPatchCells || (p & (p - 1)) != 0)
        return false;
    return n >= p && n <= kMaxCells && n % p == 0;
}

// Makes room for (n + 1) squared samples, since n cells have n + 1 vertices per side. The members
// change only once the allocation has succeeded, so a failure leaves the former samples and size
// in place. Without zeroed the contents are undefined until the caller writes them.
bool CTerrainMesh::AllocSamples(int32_t n, bool zeroed) {
    if (n < 1 || n > kMaxCells) {
        LOG_ERROR(kLogMain, String(Format(u"Terrain size %d is not supported (1 to %d cells)\n", n, kMaxCells)));
        return false;
    }
    const size_t count = (size_t(n) + 1) * (size_t(n) + 1);
    std::unique_ptr<int16_t[]> samples(zeroed ? new (std::nothrow) int16_t[count]() : new (std::nothrow) int16_t[count]);
    if (!samples) {
        LOG_ERROR(kLogMain, String(Format(u"Cannot allocate the height samples of a %d-cell terrain\n", n)));
        return false;
    }
    mSamples = std::move(samples);
    mN = n;
    mEdge = float(n) + 1.0f;
    return true;
}

// Builds the patches and index strips from samples already allocated for the same n. The former
// build is dropped first, so after any failure nothing stays built, while the samples remain. A
// null device is allowed: bounds, errors and strip lengths are still computed, but no buffers are
// made.
bool CTerrainMesh::Init(GfxDevice* device, int32_t n, int32_t p, float cellSize, float maxHeight) {
    ReleaseBuilt();
    if (!IsSupportedSize(n, p)) {
        LOG_ERROR(kLogMain, String(Format(u"Terrain of %d cells in patches of %d is not supported\n", n, p)));
        return false;
    }
    if (!mSamples || mN != n) {
        LOG_ERROR(kLogMain, String(Format(u"Terrain mesh: no height samples for %d cells\n", n)));
        return false;
    }
    if (!std::isfinite(cellSize) || cellSize <= 0.0f || !std::isfinite(maxHeight) || maxHeight <= 0.0f) {
        LOG_ERROR(kLogMain, String(u"Terrain mesh: cell size and max height must be positive\n"));
        return false;
    }
    mDevice = device;
    mPatchCells = p;
    mCellSize = cellSize;
    mMaxHeight = maxHeight;
    // Height units per sample step: a max height of 655.35 gives 0.01, so a sample of 2500 lies at
    // 25.
    mHeightScale = maxHeight / 65535.0f;
    mTerrainSize = float(n) * cellSize;
    mPatchSize = float(p) * cellSize;
    mFinestLevel = 0;
    // Finds the base-2 logarithm of p, which is exact because p is a power of two: 32 gives level
    // 5.
    while ((1 << mFinestLevel) < p)
        ++mFinestLevel;
    mDepth = 0;
    // Doubles the patch size until it spans the terrain: 256 cells in patches of 32 take 3 levels.
    // The shift is done in 64 bits so that it can't overflow on the way.
    while ((int64_t(p) << mDepth) < n)
        ++mDepth;
    // The quadtree needs one level at least.
    mDepth = std::clamp(mDepth, 1, int32_t(CQuadGrid::kMaxDepth));
    mPatchesPerSide = n / p;
    mPatchCount = mPatchesPerSide * mPatchesPerSide;
    // Neighbouring patches each hold their own copy of the vertices on the shared border, hence p
    // + 1 per side.
    mVerticesPerPatch = (p + 1) * (p + 1);
    mPatchBufferBytes = mVerticesPerPatch * kPatchStride;
    // The bounds and the tree must exist before BuildPatches, which inserts each patch into the
    // tree.
    BuildBounds();
    const bool built = BuildPatches() && BuildIndexTable();
    // Spares that BuildPatches didn't use are given up whether or not the build worked.
    ReleaseSpareBuffers();
    if (!built) {
        ReleaseBuilt();
        return false;
    }
    return true;
}

// Hands the patches' buffer references to the caller. Clearing each pointer stops the patch from
// releasing the buffer later. To reuse them, call this before Init drops the patches, and pass the
// result to GiveVertexBuffers before Init builds the new ones.
std::vector<GfxVertexBuffer*> CTerrainMesh::TakeVertexBuffers() {
    std::vector<GfxVertexBuffer*> buffers;
    for (int32_t k = 0; mPatches && k < mPatchCount; ++k)
        if (GfxVertexBuffer*& b = mPatches[size_t(k)].mVertexBuffer) {
            buffers.push_back(b);
            b = nullptr;
        }
    return buffers;
}

// Takes over the references in the list. Spares from an earlier call are released first, otherwise
// they would leak.
void CTerrainMesh::GiveVertexBuffers(std::vector<GfxVertexBuffer*> buffers) {
    ReleaseSpareBuffers();
    mSpareBuffers = std::move(buffers);
}

// Returns a spare that belongs to the current device and has exactly the size a patch needs, with
// its reference passed to the caller. Spares that don't fit are released along the way, so each
// one is looked at once. mDevice and mPatchBufferBytes must be set beforehand.
GfxVertexBuffer* CTerrainMesh::TakeSpareBuffer() {
    while (!mSpareBuffers.empty()) {
        GfxVertexBuffer* b = mSpareBuffers.back();
        mSpareBuffers.pop_back();
        GfxBufferDesc desc{};
        if (b && b->Device() == mDevice && SUCCEEDED(b->GetDesc(&desc)) && desc.Size == uint32_t(mPatchBufferBytes))
            return b;
        if (b)
            b->Release();
    }
    return nullptr;
}

void CTerrainMesh::ReleaseSpareBuffers() {
    for (GfxVertexBuffer* b : mSpareBuffers)
        if (b)
            b->Release();
    mSpareBuffers.clear();
}

void CTerrainMesh::BuildBounds() {
    mBounds = Box3(Vector3(0.0f, 0.0f, 0.0f), Vector3(mTerrainSize, mTerrainSize, mMaxHeight));
    mQuadTree.Build(mBounds, mDepth);
}

// The whole array is allocated before any patch is set up, so BuildPatch can hand out pointers to
// neighbours that come later in the loop.
bool CTerrainMesh::BuildPatches() {
    mPatches.reset(new (std::nothrow) CTerrainPatch[size_t(mPatchCount)]);
    if (!mPatches) {
        LOG_ERROR(kLogMain, String(u"Cannot allocate the terrain patches\n"));
        return false;
    }
    for (int32_t row = 0; row < mPatchesPerSide; ++row)
        for (int32_t column = 0; column < mPatchesPerSide; ++column) {
            if (!BuildPatch(row, column))
                return false;
            CTerrainPatch* patch = GetPatch(row, column);
            ComputePatchErrors(patch);
            patch->Insert(&mQuadTree);
        }
    return true;
}

// Sets up one patch: its buffer, its bounding box, its links to the neighbours and, given a
// device, its vertices. It returns false if the buffer can't be created or filled, which makes
// Init drop the whole build.
bool CTerrainMesh::BuildPatch(int32_t row, int32_t column) {
    const float half = mPatchSize / 2.0f;
    Vector3 centre(float(column) * mPatchSize + half, float(row) * mPatchSize + half, 0.0f);
    // The z range starts inverted, from max height down to 0, so that the sample scan below can
    // narrow it with min and max. As max.z starts at 0, the top of the box never falls below 0.
    Box3 box(Vector3(centre.x - half, centre.y - half, mMaxHeight), Vector3(centre.x + half, centre.y + half, 0.0f));
    GfxVertexBuffer* buffer = mDevice ? TakeSpareBuffer() : nullptr;
    if (mDevice && !buffer) {
        // Direct3D keeps a system-memory copy of managed buffers, so their contents outlive a
        // device reset.
        const HRESULT hr =
            mDevice->CreateVertexBuffer(uint32_t(mPatchBufferBytes), 0, 0, D3DPOOL_MANAGED, &buffer, nullptr);
        if (FAILED(hr) || !buffer) {
            LOG_ERROR(kLogMain, String(Format(u"Cannot create the vertex buffer of terrain patch %d, %d\n", row,
                                              column)));
            return false;
        }
    }
    const int32_t p = mPatchCells;
    if (mSamples) {
        // Heights grow with their samples, so the extreme samples give the
        // extreme heights.
        int32_t lo = INT16_MAX, hi = INT16_MIN;
        for (int32_t r = 0; r <= p; ++r) {
            const int16_t* s = mSamples.get() + SampleIndex(column * p, row * p + r);
            int32_t c = 0;
#if defined(__SSE2__)
            // Eight samples at a time: the scan touches every sample of every load.
            __m128i vlo = _mm_set1_epi16(INT16_MAX), vhi = _mm_set1_epi16(INT16_MIN);
            // A row has p + 1 samples, so for p = 32 this loop takes 32 and the plain loop below
            // the last one. For small patches it doesn't run, and the starting extremes in vlo and
            // vhi then leave lo and hi unchanged.
            for (; c + 8 <= p + 1; c += 8) {
                const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + c));
                vlo = _mm_min_epi16(vlo, v);
                vhi = _mm_max_epi16(vhi, v);
            }
            alignas(16) int16_t los[8], his[8];
            _mm_store_si128(reinterpret_cast<__m128i*>(los), vlo);
            _mm_store_si128(reinterpret_cast<__m128i*>(his), vhi);
            for (int k = 0; k < 8; ++k) {
                lo = std::min(lo, int32_t(los[k]));
                hi = std::max(hi, int32_t(his[k]));
            }
#endif
            for (; c <= p; ++c) {
                lo = std::min(lo, int32_t(s[c]));
                hi = std::max(hi, int32_t(s[c]));
            }
        }
        box.min.z = std::min(box.min.z, float(lo) * mHeightScale);
        box.max.z = std::max(box.max.z, float(hi) * mHeightScale);
    } else {
        box.min.z = std::min(box.min.z, 0.0f);
        box.max.z = std::max(box.max.z, 0.0f);
    }
    centre.z = (box.max.z + box.min.z) / 2.0f;
    // The order is row above, next column, row below, previous column, the same as Side0 to Side3.
    // GetPatch returns null beyond the terrain's edge.
    CTerrainPatch* const neighbours[4] = {GetPatch(row - 1, column), GetPatch(row, column + 1),
                                          GetPatch(row + 1, column), GetPatch(row, column - 1)};
    CTerrainPatch* patch = GetPatch(row, column);
    // The patch receives the buffer before it is filled, so a failed fill needs no separate
    // release here.
    patch->Init(buffer, centre, box, row, column, mFinestLevel, neighbours);
    if (buffer && !FillPatchVertices(patch)) {
        LOG_ERROR(kLogMain, String(Format(u"Cannot fill terrain patch %d, %d\n", row, column)));
        return false;
    }
    return true;
}

namespace {

// The normals and heights of one row of patch vertices from the heights of
// the rows above, at and below it, each starting one column before the
// row's first vertex: GetVertexNormal's arithmetic, four vertices at a time
// where the processor has the instructions (the same IEEE operations in the
// same order, so the same bits).
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
// Eight vertices at a time where the processor has AVX: the same operations
// as below (no fused multiply-add), so the same bits. The count done.
__attribute__((target("avx"))) int32_t FillVertexRowAvx(TerrainPatchVertex* v, int32_t count, const float* up,
                                                        const float* mid, const float* down, float cellSize) {
    const __m256 z = _mm256_set1_ps(cellSize), zz = _mm256_mul_ps(z, z), zero = _mm256_setzero_ps();
    int32_t c = 0;
    for (; c + 8 <= count; c += 8, v += 8) {
        // Vertex c sits at index c + 1, so its left and right neighbours are at c and c + 2. The
        // last load ends at index count + 1, and the rows must therefore hold count + 2 values.
        const __m256 x = _mm256_sub_ps(_mm256_loadu_ps(mid + c), _mm256_loadu_ps(mid + c + 2));
        const __m256 y = _mm256_sub_ps(_mm256_loadu_ps(up + c + 1), _mm256_loadu_ps(down + c + 1));
        const __m256 len =
            _mm256_sqrt_ps(_mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(x, x), _mm256_mul_ps(y, y)), zz));
        // Where the length is 0 the divisions give NaN; the mask turns those lanes into 0.
        const __m256 some = _mm256_cmp_ps(len, zero, _CMP_GT_OS);
        const __m256 nx = _mm256_and_ps(_mm256_div_ps(x, len), some);
        const __m256 ny = _mm256_and_ps(_mm256_div_ps(y, len), some);
        const __m256 nz = _mm256_and_ps(_mm256_div_ps(z, len), some);
        const __m256 h = _mm256_loadu_ps(mid + c + 1);
        // Per 128-bit half: vertices 0-3 in the low halves, 4-7 in the high.
        const __m256 xy0 = _mm256_unpacklo_ps(nx, ny), xy1 = _mm256_unpackhi_ps(nx, ny);
        const __m256 zh0 = _mm256_unpacklo_ps(nz, h), zh1 = _mm256_unpackhi_ps(nz, h);
        // The shuffles turn four arrays into whole vertices of x, y, z and height: r0 holds
        // vertices 0 and 4, r1 holds 1 and 5, r2 holds 2 and 6, r3 holds 3 and 7. The stores rely
        // on TerrainPatchVertex being exactly these four floats in this order.
        const __m256 r0 = _mm256_shuffle_ps(xy0, zh0, _MM_SHUFFLE(1, 0, 1, 0));
        const __m256 r1 = _mm256_shuffle_ps(xy0, zh0, _MM_SHUFFLE(3, 2, 3, 2));
        const __m256 r2 = _mm256_shuffle_ps(xy1, zh1, _MM_SHUFFLE(1, 0, 1, 0));
        const __m256 r3 = _mm256_shuffle_ps(xy1, zh1, _MM_SHUFFLE(3, 2, 3, 2));
        auto* out = reinterpret_cast<float*>(v);
        // Selector 0x20 joins the low halves, giving vertices 0 and 1, and 0x31 joins the high
        // halves, giving 4 and 5.
        _mm256_storeu_ps(out, _mm256_permute2f128_ps(r0, r1, 0x20));
        _mm256_storeu_ps(out + 8, _mm256_permute2f128_ps(r2, r3, 0x20));
        _mm256_storeu_ps(out + 16, _mm256_permute2f128_ps(r0, r1, 0x31));
        _mm256_storeu_ps(out + 24, _mm256_permute2f128_ps(r2, r3, 0x31));
    }
    return c;
}
#endif

void FillVertexRow(TerrainPatchVertex* v, int32_t count, const float* up, const float* mid, const float* down,
                   float cellSize) {
    int32_t c = 0;
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
    // The processor is asked once. The AVX code sits in a function with its own target attribute,
    // so the rest of the program can be built for processors without it.
    static const bool avx = __builtin_cpu_supports("avx");
    if (avx) {
        c = FillVertexRowAvx(v, count, up, mid, down, cellSize);
        // The callee advanced its own copy of v, so the pointer is moved here to match c.
        v += c;
    }
#endif
#if defined(__SSE2__)
    const __m128 z = _mm_set1_ps(cellSize), zz = _mm_mul_ps(z, z), zero = _mm_setzero_ps();
    for (; c + 4 <= count; c += 4, v += 4) {
        const __m128 x = _mm_sub_ps(_mm_loadu_ps(mid + c), _mm_loadu_ps(mid + c + 2));
        const __m128 y = _mm_sub_ps(_mm_loadu_ps(up + c + 1), _mm_loadu_ps(down + c + 1));
        const __m128 len = _mm_sqrt_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(x, x), _mm_mul_ps(y, y)), zz));
        const __m128 some = _mm_cmpgt_ps(len, zero);  // a zero length gives the zero vector
        __m128 nx = _mm_and_ps(_mm_div_ps(x, len), some);
        __m128 ny = _mm_and_ps(_mm_div_ps(y, len), some);
        __m128 nz = _mm_and_ps(_mm_div_ps(z, len), some);
        __m128 h = _mm_loadu_ps(mid + c + 1);
        _MM_TRANSPOSE4_PS(nx, ny, nz, h);
        auto* out = reinterpret_cast<float*>(v);
        _mm_storeu_ps(out, nx);
        _mm_storeu_ps(out + 4, ny);
        _mm_storeu_ps(out + 8, nz);
        _mm_storeu_ps(out + 12, h);
    }
#endif
    // Finishes what the vector loops left over: with p = 32 there are 33 vertices, and one comes
    // here.
    for (; c < count; ++c, ++v) {
        v->normal = Vector3(mid[c] - mid[c + 2], up[c + 1] - down[c + 1], cellSize).Normalized();
        v->height = mid[c + 1];
    }
}

// Samples first .. first + count - 1 of a row of n + 1 as heights;
// columns off the row take its edge sample.
void ScaleSampleRow(float* out, const int16_t* row, int32_t first, int32_t count, int32_t n, float scale) {
    int32_t c = 0;
    for (; c < count && first + c < 0; ++c)
        out[c] = float(row[0]) * scale;
    // The number of outputs that still fall on the row. With n = 64, first = 31 and count = 35 it
    // is 34: output 33 is sample 64, and output 34 repeats it.
    const int32_t onRow = std::min(count, n + 1 - first);
#if defined(__SSE2__)
    // Eight at a time: every load converts each sample of the terrain.
    const __m128 s = _mm_set1_ps(scale);
    for (; c + 8 <= onRow; c += 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + first + c));
        // Pairing each 16-bit sample with itself and shifting right arithmetically by 16 widens it
        // to 32 bits with its sign kept.
        const __m128i lo = _mm_srai_epi32(_mm_unpacklo_epi16(v, v), 16), hi = _mm_srai_epi32(_mm_unpackhi_epi16(v, v), 16);
        _mm_storeu_ps(out + c, _mm_mul_ps(_mm_cvtepi32_ps(lo), s));
        _mm_storeu_ps(out + c + 4, _mm_mul_ps(_mm_cvtepi32_ps(hi), s));
    }
#endif
    for (; c < onRow; ++c)
        out[c] = float(row[first + c]) * scale;
    for (; c < count; ++c)
        out[c] = float(row[n]) * scale;
}

}  // namespace

// Writes the patch's normals and heights into its locked buffer, or returns false if there is no
// buffer, no samples or no lock. Heights are scaled once into a temporary grid, because each of
// them is used by several normals.
bool CTerrainMesh::FillPatchVertices(CTerrainPatch* patch) const {
    if (!patch || !patch->mVertexBuffer || !mSamples)
        return false;
    void* data = nullptr;
    if (FAILED(patch->mVertexBuffer->Lock(0, 0, &data, 0)) || !data)
        return false;
    auto* v = static_cast<TerrainPatchVertex*>(data);
    // The p + 1 vertices per side plus one border vertex at either end, which the normals along
    // the patch edge need. Reading the same samples across the border gives both patches equal
    // normals there.
    const int32_t p = mPatchCells, side = p + 3;
    const int32_t x0 = patch->mColumn * p, y0 = patch->mRow * p;
    // The patch's heights with a border of one vertex, clamped at the
    // terrain's edges as GetVertexHeight clamps.
    std::vector<float> heights(size_t(side) * size_t(side));
    for (int32_t r = 0; r < side; ++r)
        ScaleSampleRow(heights.data() + size_t(r) * size_t(side), mSamples.get() + SampleIndex(0, y0 - 1 + r),
                       x0 - 1, side, mN, mHeightScale);
    for (int32_t r = 0; r <= p; ++r, v += p + 1) {
        const float* up = heights.data() + size_t(r) * size_t(side);
        FillVertexRow(v, p + 1, up, up + side, up + 2 * side, mCellSize);
    }
    patch->mVertexBuffer->Unlock();
    return true;
}

// Fills the table indexed by level * kCodes + code. Unusable combinations keep a null buffer and a
// count of 0. Counts are stored even without a device.
bool CTerrainMesh::BuildIndexTable() {
    const size_t entries = (size_t(mFinestLevel) + 1) * kCodes;
    mIndexBuffers.assign(entries, nullptr);
    mIndexCounts.assign(entries, 0);
    for (int32_t level = 0; level <= mFinestLevel; ++level)
        for (uint32_t code = 0; code < uint32_t(kCodes); ++code) {
            const std::vector<uint16_t> strip = BuildTerrainStrip(mFinestLevel, level, code);
            if (strip.empty())
                continue;
            const size_t e = size_t(level) * kCodes + code;
            mIndexCounts[e] = int32_t(strip.size());
            if (!mDevice)
                continue;
            GfxIndexBuffer* buffer = nullptr;
            const uint32_t bytes = uint32_t(strip.size() * sizeof(uint16_t));
            void* data = nullptr;
            if (FAILED(mDevice->CreateIndexBuffer(bytes, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &buffer, nullptr)) ||
                !buffer || FAILED(buffer->Lock(0, 0, &data, 0)) || !data) {
                // The buffer isn't in the table yet, so it must be released here; those stored
                // earlier are released by ReleaseBuilt when Init fails.
                if (buffer)
                    buffer->Release();
                LOG_ERROR(kLogMain, String(Format(u"Cannot create the terrain index buffer of level %d, code %d\n",
                                                  level, int32_t(code))));
                return false;
            }
            std::memcpy(data, strip.data(), bytes);
            buffer->Unlock();
            mIndexBuffers[e] = buffer;
        }
    return true;
}

// Undoes Init but keeps the samples and the spare buffers. The visible list goes first because it
// holds plain pointers to patches, and the patches go before the tree is freed because they still
// unlink themselves from it.
void CTerrainMesh::ReleaseBuilt() {
    mVisible.clear();
    mVisibleHead = nullptr;
    mPatches.reset();  // each patch leaves the quadtree and releases its buffer
    mQuadTree.Free();
    for (GfxIndexBuffer* buffer : mIndexBuffers)
        if (buffer)
            buffer->Release();
    mIndexBuffers.clear();
    mIndexCounts.clear();
    mDevice = nullptr;
    mPatchesPerSide = 0;
    mPatchCount = 0;
}

void CTerrainMesh::Release() {
    ReleaseSpareBuffers();
    ReleaseBuilt();
    mSamples.reset();
}

// ---- ground queries --------------------------------------------------------------------------

float CTerrainMesh::GetHighestSampleIn(float minX, float minY, float maxX, float maxY) const {
    if (!mSamples) return 0.0f;
    const float u0 = minX / mCellSize, v0 = minY / mCellSize, u1 = maxX / mCellSize, v1 = maxY / mCellSize;
    // Written so that NaN fails too.
    const float n = float(mN);
    // A rectangle that is off the grid, inverted or too wide to scan reports the largest float, so
    // a caller comparing heights treats it as higher than anything. Without samples the result is
    // 0 instead.
    if (!(u0 >= 0.0f && v0 >= 0.0f && u1 < n && v1 < n && u0 <= u1 && v0 <= v1) ||
        u1 - u0 > float(kHighestSampleReach) || v1 - v0 > float(kHighestSampleReach))
        return std::numeric_limits<float>::max();
    // Includes the vertices on both sides of the rectangle, as the ground within a cell is no
    // higher than its highest corner. With cell size 2, x from 3 to 7 becomes 1.5 to 3.5 and reads
    // columns 1 to 4. Since u1 is below n, the last column is at most n.
    const int32_t i0 = int32_t(u0), i1 = int32_t(u1) + 1, j0 = int32_t(v0), j1 = int32_t(v1) + 1;
    const size_t stride = size_t(mN) + 1;
    int16_t highest = std::numeric_limits<int16_t>::min();
    for (int32_t j = j0; j <= j1; ++j) {
        const int16_t* row = mSamples.get() + size_t(j) * stride;
        for (int32_t i = i0; i <= i1; ++i) highest = std::max(highest, row[i]);
    }
    return float(highest) * mHeightScale;
}

float CTerrainMesh::GetHeightAboveWater(const Point2d& p) const {
    const float h = GetHeight(float(p.x), float(p.y));
    const float water = GetWaterLevel();
    return h > water ? h : water;
}

Vector3 CTerrainMesh::GetNormalUnderRect(const OrientedRect& rect) const {
    const Point2d corners[4] = {rect.GetCorner1(), rect.GetCorner2(), rect.GetCorner3(), rect.GetCorner4()};
    return NormalUnderCorners(corners);
}

Vector3 CTerrainMesh::GetNormalUnderSquare(float x, float y, double half) const {
    const double cx = x, cy = y;
    const Point2d corners[4] = {{cx + half, cy + half}, {cx + half, cy - half}, {cx - half, cy - half},
                                {cx - half, cy + half}};
    return NormalUnderCorners(corners);
}

// Four corners on uneven ground rarely share a plane, so the normals of triangles 0-1-2 and 2-3-0
// are averaged. The corners must follow the order used in GetNormalUnderSquare; the reverse order
// would point the normal down. On flat ground with half = 1 both products are (0, 0, 4), giving
// (0, 0, 1).
Vector3 CTerrainMesh::NormalUnderCorners(const Point2d (&corners)[4]) const {
    Vector3 p[4];
    for (int k = 0; k < 4; ++k) {
        const float x = float(corners[k].x), y = float(corners[k].y);
        p[k] = Vector3(x, y, GetHeight(x, y));
    }
    const Vector3 na = Cross(p[1] - p[2], p[0] - p[1]);
    const Vector3 nb = Cross(p[3] - p[0], p[2] - p[3]);
    return ((na + nb) * 0.5f).Normalized();
}

// Walks the grid vertices from a to b and reports whether the ground stays at or below the
// straight line between the two eye points, ha and hb above the ground. Missing samples,
// non-finite input and ends off the grid count as blocked; ends closer than one cell count as
// clear without looking at heights.
bool CTerrainMesh::IsLineClear(const Point2d& a, const Point2d& b, double ha, double hb) const {
    if (!mSamples || !std::isfinite(a.x) || !std::isfinite(a.y) || !std::isfinite(b.x) || !std::isfinite(b.y) ||
        !std::isfinite(ha) || !std::isfinite(hb))
        return false;
    const double dist = Distance(a, b);
    if (double(mCellSize) > dist)
        return true;
    const double s = 1.0 / double(mCellSize);
    // DoubleToInt saturates, so a huge coordinate fails the grid test below instead of overflowing
    // the conversion.
    const int32_t ai = DoubleToInt(a.x * s), aj = DoubleToInt(a.y * s);
    const int32_t bi = DoubleToInt(b.x * s), bj = DoubleToInt(b.y * s);
    // Vertex N is on the grid along both axes.
    auto onGrid = [this](int32_t i, int32_t j) { return i >= 0 && i <= mN && j >= 0 && j <= mN; };
    if (!onGrid(ai, aj) || !onGrid(bi, bj))
        return false;
    const double heightA = double(GetVertexHeight(ai, aj)) + ha;
    const double heightB = double(GetVertexHeight(bi, bj)) + hb;
    const int32_t di = bi - ai, dj = bj - aj;
    const bool yMajor = std::abs(dj) > std::abs(di);
    const int32_t major = yMajor ? std::abs(dj) : std::abs(di);
    const int32_t minor = yMajor ? std::abs(di) : std::abs(dj);
    const int32_t stepI = di < 0 ? -1 : 1, stepJ = dj < 0 ? -1 : 1;
    int32_t i = ai, j = aj;
    // An integer line walk: the longer axis moves at each step, the other when the error turns
    // positive. For 5 by 2 cells the error goes -5, -1, 3, so the short axis moves with the second
    // step, and again with the fourth, ending at (5, 2).
    int32_t error = -major;
    for (int32_t k = 0; k <= major; ++k) {
        const double px = double(i) * double(mCellSize) - a.x, py = double(j) * double(mCellSize) - a.y;
        // The fraction of the way is measured from the true start point. Vertices lie slightly off
        // the line, so it is capped at 1 to keep the sight height from running past b's.
        const double t = std::min(1.0, std::sqrt(px * px + py * py) / dist);
        const double sight = heightA + t * (heightB - heightA);
        if (double(GetVertexHeight(i, j)) > sight)
            return false;
        error += 2 * minor;
        if (error > 0) {
            if (yMajor)
                i += stepI;
            else
                j += stepJ;
            error -= 2 * major;
        }
        if (yMajor)
            j += stepJ;
        else
            i += stepI;
    }
    return true;
}

// Tests the path from p to q, given in cell units, against the two triangles of cell (i, j), which
// share the diagonal from v10 to v01. On a hit, *hit receives the point in world units; otherwise
// it is left untouched.
bool CTerrainMesh::TestCell(const Vector3& p, const Vector3& q, int32_t i, int32_t j, Vector3* hit) const {
    const float h00 = GetVertexHeight(i, j), h10 = GetVertexHeight(i + 1, j);
    const float h01 = GetVertexHeight(i, j + 1), h11 = GetVertexHeight(i + 1, j + 1);
    const float hmin = std::min(std::min(h00, h10), std::min(h01, h11));
    const float hmax = std::max(std::max(h00, h10), std::max(h01, h11));
    const Vector3 pw = p * mCellSize, qw = q * mCellSize;
    const float zlo = std::min(pw.z, qw.z), zhi = std::max(pw.z, qw.z);
    // Most cells of a long walk end here, when the path passes wholly above or below the four
    // corners.
    if (zlo > hmax || hmin > zhi)
        return false;
    const float x0 = float(i) * mCellSize, x1 = float(i + 1) * mCellSize;
    const float y0 = float(j) * mCellSize, y1 = float(j + 1) * mCellSize;
    const Vector3 v00(x0, y0, h00), v10(x1, y0, h10), v01(x0, y1, h01), v11(x1, y1, h11);
    const Ray3 ray(pw, qw - pw);
    Vector3 first, second;
    const bool hitFirst = IntersectRayTriangle(v00, v10, v01, ray, &first);
    const bool hitSecond = IntersectRayTriangle(v10, v01, v11, ray, &second);
    if (!hitFirst && !hitSecond)
        return false;
    // A ray can meet both triangles of a cell: the nearer hit is the one it reaches.
    if (hitFirst && (!hitSecond || pw.DistanceSq(first) <= pw.DistanceSq(second)))
        *hit = first;
    else
        *hit = second;
    return true;
}

// Finds the first ground hit by walking the cells under the ray in order, in cell units. The
// length of the direction doesn't limit the reach; the walk ends at a hit or at the edge of the
// grid. An origin that isn't over the terrain gives false.
bool CTerrainMesh::RayTest(const Ray3& ray, Vector3* hit) const {
    if (!mSamples || !hit)
        return false;
    const Vector3& o = ray.origin;
    const Vector3& d = ray.direction;
    if (!std::isfinite(o.x) || !std::isfinite(o.y) || !std::isfinite(o.z) || !std::isfinite(d.x) ||
        !std::isfinite(d.y) || !std::isfinite(d.z))
        return false;
    const float s = 1.0f / mCellSize;
    Vector3 p = o * s;
    const float n = float(mN);
    if (!(p.x >= 0.0f && p.y >= 0.0f && p.x < n && p.y < n))
        return false;
    int32_t ci = std::min(int32_t(p.x), mN - 1);
    int32_t cj = std::min(int32_t(p.y), mN - 1);
    const bool walkX = d.x != 0.0f, walkY = d.y != 0.0f;
    if (!walkX && !walkY) {
        // Straight up or down: only the cell under the origin can be met.
        if (d.z == 0.0f)
            return false;
        // Puts the far end one unit past the ground below, or past the max height above, so that
        // the path crosses the surface if it lies in that direction.
        const float far = d.z < 0.0f ? std::min(p.z, GetHeight(o.x, o.y) * s) - 1.0f
                                     : std::max(p.z, mMaxHeight * s) + 1.0f;
        return TestCell(p, Vector3(p.x, p.y, far), ci, cj, hit);
    }
    // One cell step along each axis that moves.
    Vector3 ax, by, x, y;
    int32_t sx = 0, sy = 0;
    if (walkX) {
        // Scales the direction so that it advances exactly one cell in x. The component is set to
        // 1 or -1 outright, as a rounding error in it would add up over a long walk.
        ax = d / std::fabs(d.x);
        ax.x = d.x < 0.0f ? -1.0f : 1.0f;
        sx = int32_t(ax.x);
        // Distance to the first grid line in the direction of travel. From p.x = 2.25 it is 0.75
        // going up and 0.25 going down. Truncation works as floor because p isn't negative.
        const float fx = ax.x < 0.0f ? p.x - std::trunc(p.x) : std::trunc(p.x + 1.0f) - p.x;
        x = p + ax * fx;
    }
    if (walkY) {
        by = d / std::fabs(d.y);
        by.y = d.y < 0.0f ? -1.0f : 1.0f;
        sy = int32_t(by.y);
        const float fy = by.y < 0.0f ? p.y - std::trunc(p.y) : std::trunc(p.y + 1.0f) - p.y;
        y = p + by * fy;
    }
    // Every step moves ci or cj one cell on in a fixed direction, so the
    // walk leaves the grid after at most 2N steps whatever the floats do.
    while (ci >= 0 && ci < mN && cj >= 0 && cj < mN) {
        // x and y are the next crossings of a column line and a row line, and the nearer one ends
        // the path within this cell. From (0.5, 0.5) in direction (2, 1) they are (1, 0.75) and
        // (1.5, 1), so the walk first moves one column on. A tie takes the row step.
        const bool stepX = walkX && (!walkY || (y - p).LengthSq() > (x - p).LengthSq());
        if (stepX) {
            if (TestCell(p, x, ci, cj, hit))
                return true;
            p = x;
            x = x + ax;
            ci += sx;
        } else {
            if (TestCell(p, y, ci, cj, hit))
                return true;
            p = y;
            y = y + by;
            cj += sy;
        }
    }
    return false;
}

// ---- patch grid --------------------------------------------------------------------------------

CTerrainPatch* CTerrainMesh::GetPatch(int32_t row, int32_t column) const {
    if (!mPatches || row < 0 || column < 0 || row >= mPatchesPerSide || column >= mPatchesPerSide)
        return nullptr;
    return &mPatches[size_t(column) + size_t(row) * size_t(mPatchesPerSide)];
}

// Takes the slope from the neighbours on either side. FillVertexRow repeats this arithmetic for
// the buffers, so a change here has to be made there too.
Vector3 CTerrainMesh::GetVertexNormal(int32_t x, int32_t y) const {
    return Vector3(GetVertexHeight(x - 1, y) - GetVertexHeight(x + 1, y),
                   GetVertexHeight(x, y - 1) - GetVertexHeight(x, y + 1), mCellSize)
        .Normalized();
}

namespace {

// The largest midpoint error of each level of a patch, from the finest
// level L (0) down to 0, never decreasing, read through height(x, y).
// Each level's samples are taken once into a small grid (the errors read
// each up to nine times); the maximum does not depend on the order, so
// four at a time gives the same result.
template <class Height>
void PatchErrors(float* errors, int32_t L, int32_t p, int32_t x0, int32_t y0, const Height& height) {
    // The largest grid belongs to level L - 1, with p / 2 cells per side plus the two extra
    // samples that the midpoint tests read.
    constexpr int32_t kMaxSide = CTerrainMesh::kMaxPatchCells / 2 + 2;
    float grid[kMaxSide * kMaxSide];
    errors[L] = 0.0f;
    float running = 0.0f;
    for (int32_t i = L - 1; i >= 0; --i) {
        // Level i has samples g cells apart and m per side to test. With p = 32, level 4 has g = 2
        // and m = 16; level 0 has g = 32 and m = 1.
        const int32_t g = 1 << (L - i), m = p / g, side = m + 2;
        for (int32_t r = 0; r < side; ++r)
            for (int32_t k = 0; k < side; ++k)
                grid[r * side + k] = height(x0 + k * g, y0 + r * g);
        float e = 0.0f;
        for (int32_t r = 0; r < m; ++r) {
            // Rows y, y + g and y + 2g of the level.
            const float* a = grid + r * side;
            const float* b = a + side;
            const float* c = b + side;
            int32_t k = 0;
#if defined(__SSE2__)
            // Clearing the sign bit gives the absolute value.
            const __m128 half = _mm_set1_ps(0.5f), magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
            __m128 v = _mm_setzero_ps();
            auto midpoint = [&](__m128 h, __m128 far, __m128 mid) {
                return _mm_and_ps(_mm_sub_ps(_mm_mul_ps(_mm_add_ps(h, far), half), mid), magnitude);
            };
            for (; k + 4 <= m; k += 4) {
                const __m128 h = _mm_loadu_ps(a + k);
                v = _mm_max_ps(v, midpoint(h, _mm_loadu_ps(a + k + 2), _mm_loadu_ps(a + k + 1)));
                v = _mm_max_ps(v, midpoint(h, _mm_loadu_ps(c + k), _mm_loadu_ps(b + k)));
                v = _mm_max_ps(v, midpoint(h, _mm_loadu_ps(c + k + 2), _mm_loadu_ps(b + k + 1)));
            }
            alignas(16) float lanes[4];
            _mm_store_ps(lanes, v);
            for (float lane : lanes)
                e = std::max(e, lane);
#endif
            for (; k < m; ++k) {
                const float h = a[k];
                // Compares the sample in the middle with the average of those two steps apart,
                // along the row, the column and the diagonal. Heights 0, 5 and 4 give |2 - 5| = 3.
                e = std::max(e, std::fabs((h + a[k + 2]) * 0.5f - a[k + 1]));
                e = std::max(e, std::fabs((h + c[k]) * 0.5f - b[k]));
                e = std::max(e, std::fabs((h + c[k + 2]) * 0.5f - b[k + 1]));
            }
        }
        // Carrying the maximum on means a coarser level can't claim a smaller error than a finer
        // one: level errors of 3 and then 1 are stored as 3 and 3.
        running = std::max(running, e);
        errors[i] = running;
    }
}

}  // namespace

void CTerrainMesh::ComputePatchErrors(CTerrainPatch* patch) const {
    if (!patch || !patch->mErrors)
        return;
    const int32_t L = mFinestLevel, p = mPatchCells;
    const int32_t x0 = patch->mColumn * p, y0 = patch->mRow * p;
    // The coarsest level reads up to a patch beyond this one; where that
    // stays on the grid no index needs clamping.
    if (mSamples && x0 + 2 * p <= mN && y0 + 2 * p <= mN) {
        const int16_t* s = mSamples.get();
        const size_t pitch = size_t(mN) + 1;
        const float scale = mHeightScale;
        PatchErrors(patch->mErrors.get(), L, p, x0, y0,
                    [&](int32_t x, int32_t y) { return float(s[size_t(x) + size_t(y) * pitch]) * scale; });
    } else {
        PatchErrors(patch->mErrors.get(), L, p, x0, y0, [this](int32_t x, int32_t y) { return GetVertexHeight(x, y); });
    }
    patch->SquareErrors();
}

// Rebuilds the set of visible patches for the camera. The old flags are cleared through the old
// list before it is emptied, otherwise patches that left the view would stay marked.
void CTerrainMesh::UpdateVisible(const CCamera& camera) {
    for (CTerrainPatch* patch : mVisible)
        patch->mVisible = 0;
    mVisible.clear();
    mVisibleHead = nullptr;
    if (!mPatches)
        return;
    for (CQuadTreeItem* item = mQuadTree.QueryBox(camera.mBounds, &camera.mFrustum); item;
         item = item->GetNextResult())
        mVisible.push_back(static_cast<CTerrainPatch*>(item));
    mVisibleHead = mVisible.empty() ? nullptr : mVisible.front();
    for (CTerrainPatch* patch : mVisible) {
        patch->mVisible = 1;
        patch->ChooseLevel(camera.mEye, kLodFactor);
    }
    // A second pass, so that the flags and levels of all visible patches are settled before the
    // first one is stitched.
    for (CTerrainPatch* patch : mVisible)
        patch->Stitch();
}

// Returns null for an index out of range, an unusable combination or a mesh built without a
// device. No reference is added, so the pointer is good only until the next Init or release.
GfxIndexBuffer* CTerrainMesh::GetIndexBuffer(int32_t level, uint32_t code) const {
    if (level < 0 || level > mFinestLevel || code >= uint32_t(kCodes) || mIndexBuffers.empty())
        return nullptr;
    return mIndexBuffers[size_t(level) * kCodes + code];
}

int32_t CTerrainMesh::GetIndexCount(int32_t level, uint32_t code) const {
    if (level < 0 || level > mFinestLevel || code >= uint32_t(kCodes) || mIndexCounts.empty())
        return 0;
    return mIndexCounts[size_t(level) * kCodes + code];
}
