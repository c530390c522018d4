#include "Engine/editors/EditOverlay.h"

#include <algorithm>
#include <cmath>

#include "Engine/graphics/D3dDevice.h"
#include "Engine/math/Polygon.h"
#include "Engine/world/CameraView.h"
#include "Engine/world/WorldDraw.h"
#include "Engine/world/objects/Ground.h"
#include "platform/gfx/GfxDevice.h"

namespace {

constexpr float kWallHeight = 2.0f;

}  // namespace

bool CEditOverlay::Begin(bool depthOff) {
    CD3dDevice* wrapper = CD3dDevice::Instance();
    const CCamera* camera = CurrentCamera();
    if (!wrapper || !wrapper->GetDevice() || !camera)
        return false;
    mDepthOff = depthOff;
    wrapper->GetRenderState(D3DRS_FOGENABLE, &mFog);
    BeginFlatOverlay(*camera, true, 0);
    wrapper->SetRenderState(D3DRS_FOGENABLE, 0, true);
    if (depthOff) {
        wrapper->GetRenderState(D3DRS_ZENABLE, &mDepth);
        wrapper->GetRenderState(D3DRS_ZWRITEENABLE, &mDepthWrite);
        wrapper->SetRenderState(D3DRS_ZENABLE, 0, true);
        wrapper->SetRenderState(D3DRS_ZWRITEENABLE, 0, true);
    }
    wrapper->GetDevice()->SetTexture(0, nullptr);
    return true;
}

void CEditOverlay::End() {
    CD3dDevice* wrapper = CD3dDevice::Instance();
    EndFlatOverlay();
    wrapper->SetRenderState(D3DRS_FOGENABLE, mFog, true);
    if (mDepthOff) {
        wrapper->SetRenderState(D3DRS_ZENABLE, mDepth, true);
        wrapper->SetRenderState(D3DRS_ZWRITEENABLE, mDepthWrite, true);
    }
}

const std::vector<Vector3>& CEditOverlay::Feet(const CPolygon& outline) {
    mFeet.clear();
    for (const Point2d& p : outline.GetPoints()) {
        const float x = float(p.x), y = float(p.y);
        mFeet.emplace_back(x, y, GroundHeightAt(x, y));
    }
    return mFeet;
}

const std::vector<Vector3>& CEditOverlay::Feet(const CPolygon& outline, const Vector3& last) {
    Feet(outline);
    mFeet.push_back(last);
    return mFeet;
}

HRESULT CEditOverlay::Wall(const std::vector<Vector3>& feet, uint32_t color) {
    const int32_t n = int32_t(feet.size());
    if (n < 1)
        return S_OK;
    CD3dDevice* wrapper = CD3dDevice::Instance();
    wrapper->SetRenderState(D3DRS_TEXTUREFACTOR, color);
    // The closed ring f0 .. fn-1, f0, each batch starting where the last ended.
    const int32_t total = n + 1;
    for (int32_t first = 0; first < total - 1; first += kBatchPoints - 1) {
        const int32_t count = std::min(kBatchPoints, total - first);
        mStrip.resize(size_t(count) * 2);
        for (int32_t k = 0; k < count; ++k) {
            const Vector3& f = feet[size_t((first + k) % n)];
            mStrip[size_t(k) * 2] = f;
            mStrip[size_t(k) * 2 + 1] = Vector3(f.x, f.y, f.z + kWallHeight);
        }
        gLastHResult =
            wrapper->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, uint32_t(count) * 2 - 2, mStrip.data(), sizeof(Vector3));
        if (FAILED(gLastHResult))
            return gLastHResult;
    }
    return S_OK;
}

HRESULT CEditOverlay::Lines(const Vector3* vertices, const uint16_t* edges, uint32_t edgeCount, uint32_t vertexCount,
                            uint32_t color) {
    CD3dDevice* wrapper = CD3dDevice::Instance();
    wrapper->SetRenderState(D3DRS_TEXTUREFACTOR, color);
    gLastHResult = wrapper->DrawIndexedPrimitiveUP(D3DPT_LINELIST, 0, vertexCount, edgeCount, edges, D3DFMT_INDEX16,
                                                   vertices, sizeof(Vector3));
    return gLastHResult;
}

HRESULT CEditOverlay::CornerBox(const Vector3& foot, uint32_t color) {
    static constexpr uint16_t kEdges[24] = {0, 1, 1, 2, 2, 3, 3, 0, 4, 5, 5, 6, 6, 7, 7, 4, 0, 4, 1, 5, 2, 6, 3, 7};
    static constexpr float kCorner[4][2] = {{-1, -1}, {-1, 1}, {1, 1}, {1, -1}};
    Vector3 cube[8];
    for (int level = 0; level < 2; ++level)
        for (int c = 0; c < 4; ++c)
            cube[level * 4 + c] = foot + Vector3(2.0f * kCorner[c][0], 2.0f * kCorner[c][1], level ? 4.0f : 0.0f);
    return Lines(cube, kEdges, 12, 8, color);
}

HRESULT CEditOverlay::Octahedron(const Vector3& foot, float angle, uint32_t color) {
    // Bottom tip, the four waist corners a metre up, top tip; scaled by 4.
    static constexpr float kShape[6][3] = {{0, 0, 0}, {-1, 0, 1}, {0, 1, 1}, {1, 0, 1}, {0, -1, 1}, {0, 0, 2}};
    static constexpr uint16_t kEdges[24] = {0, 1, 0, 2, 0, 3, 0, 4, 1, 2, 2, 3, 3, 4, 4, 1, 5, 1, 5, 2, 5, 3, 5, 4};
    const float c = std::cos(angle), s = std::sin(angle);
    Vector3 v[6];
    for (int i = 0; i < 6; ++i) {
        const float x = 4.0f * kShape[i][0], y = 4.0f * kShape[i][1];
        v[i] = foot + Vector3(x * c - y * s, x * s + y * c, 4.0f * kShape[i][2]);
    }
    return Lines(v, kEdges, 12, 6, color);
}

uint32_t TriggerWallColor(int32_t unitMask, bool named, bool current) {
    struct Channel {
        int32_t flag;
        uint32_t bits;
    };
    static constexpr Channel kChannels[7] = {{1, 0xf0},       {2, 0x7f},       {4, 0x7f00},    {8, 0xf000},
                                             {16, 0xf00000}, {32, 0x7f0000}, {64, 0x7f0000}};
    uint32_t color = current ? 0xff000000u : named ? 0x80000000u : 0x20000000u;
    for (const Channel& c : kChannels)
        if (unitMask & c.flag)
            color |= c.bits;
    return color;
}
