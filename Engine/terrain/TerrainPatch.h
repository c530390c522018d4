#pragma once
// One square patch of the terrain: its own vertex buffer of normals and
// heights over the shared position grid, its per-level geometric errors, the
// level of detail it draws at and how its four edges stitch to neighbours.

#include <cstdint>
#include <memory>

#include "Engine/math/QuadTree.h"
#include "Engine/math/Vector.h"
#include "platform/gfx/GfxDevice.h"

// Sides of a patch, in the order of its neighbours and stitch-code fields.
enum TerrainSide : int32_t {
    kSideRowMin = 0,     // row 0 (y minimum), neighbour row − 1
    kSideColumnMax = 1,  // column p (x maximum), neighbour column + 1
    kSideRowMax = 2,     // row p (y maximum), neighbour row + 1
    kSideColumnMin = 3,  // column 0 (x minimum), neighbour column − 1
};

// Values of a side's 2-bit field in the stitch code.
enum TerrainEdge : int32_t {
    kEdgePlain = 0,    // the patch's own step
    kEdgeCoarser = 1,  // every other edge vertex (finer side of a step of one or two)
    kEdgeFiner = 2,    // midpoints added (coarser side of a step of two)
};

inline int32_t StitchField(uint32_t code, int32_t side) { return int32_t((code >> (2 * side)) & 3u); }
inline uint8_t WithStitchField(uint32_t code, int32_t side, int32_t value) {
    return uint8_t((code & ~(3u << (2 * side))) | (uint32_t(value & 3) << (2 * side)));
}

class CTerrainPatch : public CQuadTreeItem {
public:
    static constexpr int32_t kItemKind = 11;

    CTerrainPatch() = default;
    ~CTerrainPatch() override;
    CTerrainPatch(const CTerrainPatch&) = delete;
    CTerrainPatch& operator=(const CTerrainPatch&) = delete;

    // Centre and box are set by Init and widened by the height brush.
    void ComputeBounds() override {}

    // Takes the buffer (its reference), centre, box, grid place, finest
    // level and neighbours (row − 1, column + 1, row + 1, column − 1).
    void Init(GfxVertexBuffer* buffer, const Vector3& centre, const Box3& box, int32_t row, int32_t column,
              int32_t finestLevel, CTerrainPatch* const neighbours[4]);
    // Leaves the quadtree, frees the error table, releases the buffer.
    void Release();

    // errors[i] = (10 × errors[i])², for comparing with squared distances.
    void SquareErrors();
    // The coarsest level (never below 1) whose error the distance hides.
    void ChooseLevel(const Vector3& eye, float lodFactor);
    // Brings visible neighbours within two levels and sets both facing
    // fields of each pair.
    void Stitch();

    float GetError(int32_t level) const { return mErrors[level]; }
    float* Errors() { return mErrors.get(); }
    CTerrainPatch* GetNeighbour(int32_t side) const { return mNeighbours[side]; }
    const Vector3& GetCentre() const { return mPosition; }
    const Box3& GetBox() const { return mBounds; }

    GfxVertexBuffer* mVertexBuffer = nullptr;
    int32_t mTile = -1;
    int32_t mLevel = 0;
    uint8_t mCode = 0;
    uint8_t mVisible = 0;
    int32_t mRow = 0;
    int32_t mColumn = 0;
    int32_t mFinestLevel = 0;
    std::unique_ptr<float[]> mErrors;
    int32_t mTileRow = 0;
    int32_t mTileColumn = 0;
    CTerrainPatch* mNeighbours[4] = {};
};
