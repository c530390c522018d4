#pragma once
// The two terrain brushes: the height brush raises, lowers, smooths or
// flattens the height samples in place; the paint brush adds or removes
// material weight in the mask tiles. Both work on the window of grid
// vertices around their centre that UpdateWindow computes.

#include <cstdint>

#include "Engine/math/Vector.h"
#include "platform/gfx/GfxDevice.h"

class CTerrainBrush {
public:
    // The vertex window of the brush: columns x0 … x1 − 1 and rows
    // y0 … y1 − 1 are worked on (x1 and y1 themselves are the window's far
    // edge, which the patch and grass updates include).
    void UpdateWindow();

    Vector3 mCenter;
    float mRadius = 10.0f;
    float mPower = 5.0f;
    int32_t mX0 = 0, mY0 = 0, mX1 = 0, mY1 = 0;
    int32_t mN = 0;
    float mCellSize = 0.0f;
};

class CHeightBrush : public CTerrainBrush {
public:
    static constexpr int32_t kRaise = 1;  // negative power lowers
    static constexpr int32_t kSmooth = 2;
    static constexpr int32_t kFlatten = 3;

    // Applies the brush to the window, storing each vertex as soon as it is
    // computed (smoothing reads the smoothed vertices before it). Only the
    // vertices the brush changes are kept within the height limits.
    void Apply();
    // The height of a vertex, indices limited to 0 … N.
    float Sample(int32_t i, int32_t j) const;
    // The sample nearest to a height (halves upward), saturated to int16.
    int16_t ToSample(float height) const;

    int16_t* mSamples = nullptr;
    float mHeightScale = 0.0f;
    int32_t mType = kRaise;
    float mMinHeight = 50.0f;
    float mMaxHeight = 1000.0f;
};

class CPaintBrush : public CTerrainBrush {
public:
    // How much weight the brush moves at a squared distance.
    float Strength(float d2, float r2) const;
    // Paints the window into a locked tile whose texel (0, 0) is image texel
    // (tx0, ty0); false when the texture cannot be locked.
    bool PaintTile(GfxTexture* texture, int32_t tx0, int32_t ty0, bool add) const;

    int32_t mChannel = 1;  // 0 … 3: B, G, R, A of a slot-0 texel; 4 … 7 of a slot-1 texel
    int32_t mTileSize = 0;
};
