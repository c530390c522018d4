/*
 * Carries a patch from its setup to its release and settles how it draws for a view. ChooseLevel
 * picks the level from the eye's distance and the error table, which SquareErrors must have scaled
 * first. Stitch then reads the levels and visible flags of the neighbours, so these must be set
 * before it runs. It writes to both patches of a pair and can raise either level.
 */
#include "Engine/terrain/TerrainPatch.h"

CTerrainPatch::~CTerrainPatch() { Release(); }

void CTerrainPatch::Init(GfxVertexBuffer* buffer, const Vector3& centre, const Box3& box, int32_t row,
                         int32_t column, int32_t finestLevel, CTerrainPatch* const neighbours[4]) {
    mVertexBuffer = buffer;
    mPosition = centre;
    mBounds = box;
    mRow = row;
    mColumn = column;
    mFinestLevel = finestLevel;
    for (int32_t s = 0; s < 4; ++s)
        mNeighbours[s] = neighbours[s];
    mKind = kItemKind;
    mErrors = std::make_unique<float[]>(size_t(finestLevel) + 1);
}

void CTerrainPatch::Release() {
    Remove();
    mErrors.reset();
    if (mVertexBuffer) {
        mVertexBuffer->Release();
        mVertexBuffer = nullptr;
    }
}

void CTerrainPatch::SquareErrors() {
    for (int32_t i = 0; i <= mFinestLevel; ++i) {
        const float e = 10.0f * mErrors[i];
        mErrors[i] = e * e;
    }
}

// Compares the error of the next coarser level with the scaled distance. At distance 1000 and
// factor 0.002463286, q is about 246; a raw error of 1.5 was stored as (10 × 1.5)² = 225, so that
// level is accepted.
void CTerrainPatch::ChooseLevel(const Vector3& eye, float lodFactor) {
    const float q = mPosition.Distance(eye) * lodFactor * 100.0f;
    int32_t level = mFinestLevel;
    while (level > 1 && q > mErrors[level - 1])
        --level;
    mLevel = level;
}

void CTerrainPatch::Stitch() {
    // The side of the neighbour that faces this patch.
    static constexpr int32_t kFacing[4] = {kSideRowMax, kSideColumnMin, kSideRowMin, kSideColumnMax};
    CTerrainPatch* counted[4] = {};
    int32_t levels[4] = {};
    int32_t finest = 0;
    for (int32_t s = 0; s < 4; ++s) {
        CTerrainPatch* n = mNeighbours[s];
        if (!n || !n->mVisible)
            continue;
        counted[s] = n;
        levels[s] = n->mLevel;
        if (levels[s] > finest)
            finest = levels[s];
    }
    // Only the coarser patch moves: at level 1 beside a level 5 neighbour it rises to 3, and case
    // -2 below then applies.
    if (mLevel < finest - 2)
        mLevel = finest - 2;
    for (int32_t s = 0; s < 4; ++s) {
        CTerrainPatch* n = counted[s];
        if (!n)
            continue;
        int32_t own, theirs;
        switch (mLevel - levels[s]) {
            case 0: own = kEdgePlain; theirs = kEdgePlain; break;
            case 1: own = kEdgeCoarser; theirs = kEdgePlain; break;
            case 2: own = kEdgeCoarser; theirs = kEdgeFiner; break;
            case -1: own = kEdgePlain; theirs = kEdgeCoarser; break;
            case -2: own = kEdgeFiner; theirs = kEdgeCoarser; break;
            default:
                // More than two levels coarser: the neighbour catches up.
                n->Stitch();
                continue;
        }
        mCode = WithStitchField(mCode, s, own);
        n->mCode = WithStitchField(n->mCode, kFacing[s], theirs);
    }
    // BuildTerrainStrip gives an empty strip for a finer edge at the finest level, so such a field
    // must go back to plain or the patch would have no triangles.
    if (mLevel == mFinestLevel)
        for (int32_t s = 0; s < 4; ++s)
            if (StitchField(mCode, s) == kEdgeFiner)
                mCode = WithStitchField(mCode, s, kEdgePlain);
}
