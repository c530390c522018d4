/*
 * Computes what one brush stroke does to the grid. UpdateWindow turns the shared centre, radius
 * and cell size into a clipped range of vertices, and it has to run after each change of these,
 * before Apply or PaintTile, because both loop over that stored range. The height brush rewrites
 * the 16-bit samples in place, while the paint brush changes one byte of each texel in a locked
 * tile. Both use the same dome-shaped falloff, strongest at the centre and 0 at the rim.
 */
#include "Engine/terrain/TerrainBrush.h"

#include <algorithm>
#include <cmath>

#include "Engine/terrain/TerrainMath.h"

// With 2 m cells, a centre at x = 100 and a radius of 10, cx is 50 and r is 5, so the window is 44
// … 57 and columns 44 … 56 are worked on.
void CTerrainBrush::UpdateWindow() {
    const int32_t cx = FloatToInt(mCenter.x / mCellSize);
    const int32_t cy = FloatToInt(mCenter.y / mCellSize);
    const int32_t r = FloatToInt(mRadius / mCellSize);
    // In 64 bits: a hostile centre or radius must not wrap the window.
    auto lo = [](int64_t v) { return int32_t(std::max<int64_t>(0, v)); };
    const auto n = int64_t(mN);
    mX0 = lo(int64_t(cx) - r - 1);
    mY0 = lo(int64_t(cy) - r - 1);
    mX1 = int32_t(std::min<int64_t>(n, int64_t(cx) + r + 2));
    mY1 = int32_t(std::min<int64_t>(n, int64_t(cy) + r + 2));
    // A centre beyond the far edge would start the window past mN; limiting the start as well
    // leaves an empty range there.
    mX0 = std::min(mX0, mN);
    mY0 = std::min(mY0, mN);
}

// Limiting the indices lets kSmooth read neighbours beyond the border: the edge sample then counts
// again. A row holds mN + 1 samples, one more than its cells.
float CHeightBrush::Sample(int32_t i, int32_t j) const {
    i = ClampInt(i, 0, mN);
    j = ClampInt(j, 0, mN);
    return float(mSamples[size_t(i) + size_t(j) * (size_t(mN) + 1)]) * mHeightScale;
}

int16_t CHeightBrush::ToSample(float height) const {
    const float s = std::floor(height / mHeightScale + 0.5f);
    // Written as a negated comparison so that NaN enters this branch too and is stored as 0. Both
    // limits come before the cast, which is undefined for values outside int16.
    if (!(s > -32768.0f))
        return s != s ? int16_t(0) : int16_t(-32768);
    if (!(s < 32767.0f))
        return int16_t(32767);
    return int16_t(s);
}

void CHeightBrush::Apply() {
    if (!mSamples || mRadius <= 0.0f)
        return;
    const float r2 = mRadius * mRadius;
    // Read before the loop, since the loop overwrites the samples it would be taken from.
    const float flat = Sample((mX1 - mX0) / 2 + mX0, (mY1 - mY0) / 2 + mY0);
    for (int32_t j = mY0; j < mY1; ++j)
        for (int32_t i = mX0; i < mX1; ++i) {
            const float dx = float(i) * mCellSize - mCenter.x;
            const float dy = float(j) * mCellSize - mCenter.y;
            const float d2 = dx * dx + dy * dy;
            float h = Sample(i, j);
            bool changed = false;
            if (mType == kRaise && d2 <= r2) {
                // The rise is mPower / mRadius at the centre: power 5 and radius 10 give 0.5
                // there, 0.4 at distance 6 and 0 at the rim.
                h = h + std::sqrt(r2 - d2) * mPower / r2;
                changed = true;
            } else if (mType == kSmooth && d2 <= r2) {
                float sum = 0.0f;
                for (int32_t b = -1; b <= 1; ++b)
                    for (int32_t a = -1; a <= 1; ++a)
                        sum += Sample(i + a, j + b);
                // Moves the height towards the mean of its 3 × 3 block by a tenth of the power:
                // power 5 takes 100 halfway to a mean of 104, giving 102.
                h = h + (mPower / 10.0f) * (sum / 9.0f - h);
                changed = true;
            } else if (mType == kFlatten && d2 < r2) {
                h = flat;
                changed = true;
            }
            // The limits hold for what the brush touched; ground outside the
            // circle stays as it was.
            if (!changed)
                continue;
            if (h < mMinHeight)
                h = mMinHeight;
            else if (h > mMaxHeight)
                h = mMaxHeight;
            mSamples[size_t(i) + size_t(j) * (size_t(mN) + 1)] = ToSample(h);
        }
}

float CPaintBrush::Strength(float d2, float r2) const {
    if (d2 > r2)
        return 0.0f;
    return (std::sqrt(r2 - d2) * mPower / r2) * 10.0f;
}

bool CPaintBrush::PaintTile(GfxTexture* texture, int32_t tx0, int32_t ty0, bool add) const {
    // The window in the tile's own texels; texel (u, v) lies on grid vertex (u + tx0, v + ty0).
    const int32_t cx0 = std::max(0, mX0 - tx0), cx1 = std::min(mTileSize, mX1 - tx0);
    const int32_t cy0 = std::max(0, mY0 - ty0), cy1 = std::min(mTileSize, mY1 - ty0);
    if (!texture || cx0 >= cx1 || cy0 >= cy1)
        return texture != nullptr;
    // Only the brush's texels are locked, so only they go up to the device.
    const GfxRect rect{cx0, cy0, cx1, cy1};
    GfxLockedRect locked{};
    if (FAILED(texture->LockRect(0, &locked, &rect, 0)) || !locked.pBits)
        return false;
    // Indexed from the tile's corner, as if the whole tile were locked.
    auto* bits = static_cast<uint8_t*>(locked.pBits) - size_t(cy0) * size_t(locked.Pitch) - size_t(cx0) * 4;
    const int32_t byte = mChannel % 4;
    const float r2 = mRadius * mRadius;
    for (int32_t v = cy0; v < cy1; ++v)
        for (int32_t u = cx0; u < cx1; ++u) {
            uint8_t* texel = bits + size_t(v) * size_t(locked.Pitch) + size_t(u) * 4;
            float w = float(texel[byte]) / 255.0f;
            const float dx = float(u + tx0) * mCellSize - mCenter.x;
            const float dy = float(v + ty0) * mCellSize - mCenter.y;
            float s = Strength(dx * dx + dy * dy, r2);
            if (mChannel == 7) {
                // Material 8 is neutral at one half: erasing moves it there.
                if (add) {
                    w += s;
                } else {
                    // Steps towards one half from either side and stops there: 0.65 with a step of
                    // 0.1 becomes 0.55, which is nearer than one step, so it is set to 0.5.
                    s = std::fabs(s);
                    w = w > 0.5f ? w - s : w + s;
                    if (std::fabs(w - 0.5f) < s)
                        w = 0.5f;
                }
            } else {
                w = add ? w + s : w - s;
            }
            // Limited before the cast, so that a full weight stays at 255 and does not wrap to a
            // small one.
            texel[byte] = uint8_t(ClampInt(FloatToInt(w * 255.0f), 0, 255));
        }
    texture->UnlockRect(0);
    return true;
}
