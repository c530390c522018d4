/*
 * Collects walls, wire shapes and triangles as batches of world-space vertices and draws them
 * together. Begin saves the render states and sets the overlay ones, the shape calls then only
 * queue vertices, and End draws the batches and puts the states back. Shapes must therefore be
 * queued between a Begin that returned true and its End. Queue is the one way into the batches: it
 * finds or opens the one for a colour and kind, so shapes that share both share a draw call.
 */
#include "Engine/editors/EditOverlay.h"

#include <algorithm>
#include <cmath>

#include "Engine/graphics/D3dDevice.h"
#include "Engine/math/Polygon.h"
#include "Engine/world/CameraView.h"
#include "Engine/world/WorldDraw.h"
#include "Engine/objects/Ground.h"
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
    // Drops what was queued before but keeps the batches, whose buffers are used again.
    mUsed = 0;
    // Read before BeginFlatOverlay and the call that turns fog off, so End restores the value the
    // scene had.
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

// Call only after Begin returned true: the device is not checked again, and the states restored
// are the ones Begin saved.
HRESULT CEditOverlay::End() {
    CD3dDevice* wrapper = CD3dDevice::Instance();
    HRESULT result = S_OK;
    // Walls first, then the lines over them.
    for (bool lines : {false, true})
        for (size_t i = 0; i < mUsed && SUCCEEDED(result); ++i) {
            const Batch& b = mBatches[i];
            if (b.lines != lines || b.vertices.empty())
                continue;
            wrapper->SetRenderState(D3DRS_TEXTUREFACTOR, b.color);
            // A line takes two vertices and a triangle three: a wall round four feet has 24
            // vertices, so 8 triangles.
            const uint32_t count = uint32_t(b.vertices.size()) / (lines ? 2 : 3);
            gLastHResult = wrapper->DrawPrimitiveUP(lines ? D3DPT_LINELIST : D3DPT_TRIANGLELIST, count,
                                                   b.vertices.data(), sizeof(Vector3));
            // A failure stops both loops, but the code below still restores the states.
            result = gLastHResult;
        }
    mUsed = 0;
    EndFlatOverlay();
    wrapper->SetRenderState(D3DRS_FOGENABLE, mFog, true);
    if (mDepthOff) {
        wrapper->SetRenderState(D3DRS_ZENABLE, mDepth, true);
        wrapper->SetRenderState(D3DRS_ZWRITEENABLE, mDepthWrite, true);
    }
    return result;
}

// The reference points into mBatches, which may move when it grows, so use it before the next call
// to Queue and do not keep it.
std::vector<Vector3>& CEditOverlay::Queue(uint32_t color, bool lines) {
    for (size_t i = 0; i < mUsed; ++i)
        if (mBatches[i].color == color && mBatches[i].lines == lines)
            return mBatches[i].vertices;
    // Grows only when all kept batches are in use; otherwise a batch of an earlier pass is taken
    // over, and clearing its vertices keeps their memory.
    if (mUsed == mBatches.size())
        mBatches.emplace_back();
    Batch& b = mBatches[mUsed++];
    b.color = color;
    b.lines = lines;
    b.vertices.clear();
    return b.vertices;
}

// Returns the shared mFeet buffer, so the next call to either overload overwrites the result.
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

void CEditOverlay::Wall(const std::vector<Vector3>& feet, uint32_t color) {
    // One foot has no edge, so nothing is queued and no empty batch is opened.
    const size_t n = feet.size();
    if (n < 2)
        return;
    std::vector<Vector3>& out = Queue(color, false);
    const Vector3 up(0.0f, 0.0f, kWallHeight);
    // Two triangles an edge, the last edge back to the first foot.
    for (size_t i = 0; i < n; ++i) {
        const Vector3& a = feet[i];
        // The remainder closes the outline: with three feet, i = 2 joins foot 2 to foot 0.
        const Vector3& b = feet[(i + 1) % n];
        out.insert(out.end(), {a, a + up, b, a + up, b + up, b});
    }
}

// The edges are pairs of indices into vertices, so 12 edges read 24 indices.
void CEditOverlay::Lines(const Vector3* vertices, const uint16_t* edges, uint32_t edgeCount, uint32_t color) {
    std::vector<Vector3>& out = Queue(color, true);
    for (uint32_t i = 0; i < 2 * edgeCount; ++i)
        out.push_back(vertices[edges[i]]);
}

void CEditOverlay::CornerBox(const Vector3& foot, uint32_t color) {
    static constexpr uint16_t kEdges[24] = {0, 1, 1, 2, 2, 3, 3, 0, 4, 5, 5, 6, 6, 7, 7, 4, 0, 4, 1, 5, 2, 6, 3, 7};
    static constexpr float kCorner[4][2] = {{-1, -1}, {-1, 1}, {1, 1}, {1, -1}};
    Vector3 cube[8];
    // Corners 0 to 3 lie at the foot's height and 4 to 7 are the same corners 4 higher, which is
    // the order the edge table relies on.
    for (int level = 0; level < 2; ++level)
        for (int c = 0; c < 4; ++c)
            cube[level * 4 + c] = foot + Vector3(2.0f * kCorner[c][0], 2.0f * kCorner[c][1], level ? 4.0f : 0.0f);
    Lines(cube, kEdges, 12, color);
}

void CEditOverlay::Octahedron(const Vector3& foot, float angle, uint32_t color) {
    // Bottom tip, the four waist corners a metre up, top tip; scaled by 4.
    static constexpr float kShape[6][3] = {{0, 0, 0}, {-1, 0, 1}, {0, 1, 1}, {1, 0, 1}, {0, -1, 1}, {0, 0, 2}};
    static constexpr uint16_t kEdges[24] = {0, 1, 0, 2, 0, 3, 0, 4, 1, 2, 2, 3, 3, 4, 4, 1, 5, 1, 5, 2, 5, 3, 5, 4};
    const float c = std::cos(angle), s = std::sin(angle);
    Vector3 v[6];
    for (int i = 0; i < 6; ++i) {
        const float x = 4.0f * kShape[i][0], y = 4.0f * kShape[i][1];
        // Only x and y turn, so the tips stay above the foot. The corner (-1, 0, 1) lands at (-4,
        // 0, 4) from the foot at angle 0 and at (0, -4, 4) after a quarter turn.
        v[i] = foot + Vector3(x * c - y * s, x * s + y * c, 4.0f * kShape[i][2]);
    }
    Lines(v, kEdges, 12, color);
}

void CEditOverlay::Triangles(const Vector3* vertices, const uint16_t* indices, uint32_t count, uint32_t color) {
    std::vector<Vector3>& out = Queue(color, false);
    for (uint32_t i = 0; i < 3 * count; ++i)
        out.push_back(vertices[indices[i]]);
}

void CEditOverlay::Line(const Vector3& a, const Vector3& b, uint32_t color) {
    std::vector<Vector3>& out = Queue(color, true);
    out.push_back(a);
    out.push_back(b);
}

uint32_t TriggerWallColor(int32_t unitMask, bool named, bool current) {
    struct Channel {
        int32_t flag;
        uint32_t bits;
    };
    static constexpr Channel kChannels[7] = {{1, 0xf0},       {2, 0x7f},       {4, 0x7f00},    {8, 0xf000},
                                             {16, 0xf00000}, {32, 0x7f0000}, {64, 0x7f0000}};
    uint32_t color = current ? 0xff000000u : named ? 0x80000000u : 0x20000000u;
    // Channels are joined with OR, so flags that share a colour brighten it: 1 gives 0xf0, 2 gives
    // 0x7f and both give 0xff. A named trigger with mask 5 that is not current gets 0x80007ff0.
    for (const Channel& c : kChannels)
        if (unitMask & c.flag)
            color |= c.bits;
    return color;
}
