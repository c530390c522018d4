// Drawing of the decal kinds and the selection display of the selected decal.
// Roads and spots draw inside the decal manager's road pass, whose road
// effect is begun with its pass active and whose vertex format is the road
// vertex; rivers begin and end the river effect themselves.

#include <cmath>

#include "Engine/core/Logger.h"
#include "Engine/graphics/D3dDevice.h"
#include "Engine/graphics/FXScene.h"
#include "Engine/graphics/RiverEffect.h"
#include "Engine/graphics/RoadEffect.h"
#include "Engine/scene/WaterLevel.h"
#include "Engine/decals/RiverDecal.h"
#include "Engine/decals/SpotDecal.h"

namespace {

constexpr uint32_t kMarkFVF = D3DFVF_XYZ | D3DFVF_DIFFUSE;
// Colours are alpha, red, green, blue from the top byte: an opaque red line, a half-transparent
// yellow disc for the selected point and half-transparent red ones for the rest.
constexpr uint32_t kLineColor = 0xFFFF0000u;
constexpr uint32_t kSelectedDiscColor = 0x80FFFF00u;
constexpr uint32_t kDiscColor = 0x80FF0000u;
// Tied to the line buffer's size in RenderSelectedMarks: 25 samples of 16 bytes are the 400 bytes
// reserved there per point, so raising this means raising that too.
constexpr int32_t kLineSamplesPerSegment = 25;
constexpr int32_t kDiscTriangles = 24;
// More points than any decal is edited with; the display's buffers of more
// would no longer be small.
constexpr size_t kMaxMarkedPoints = 100000;

// The offsets cover the first 32 bytes of a river vertex; the stride of 44 given to
// SetStreamSource steps over the rest.
const GfxVertexElement kRiverElements[] = {
    {0, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
    {0, 12, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_NORMAL, 0},
    {0, 24, D3DDECLTYPE_FLOAT2, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 0},
    GFX_DECL_END(),
};

// One declaration is shared by all rivers. The device beside it is only compared, to tell whether
// the cached declaration belongs to the device in use.
GfxVertexDeclaration* gRiverDeclaration = nullptr;
GfxDevice* gRiverDeclarationDevice = nullptr;

// The river declaration on the device; the wrapper's vertex-format cache is
// cleared first, since a declaration replaces the format behind its back.
HRESULT SetRiverDeclaration(CD3dDevice* wrapper) {
    GfxDevice* device = wrapper->GetDevice();
    GfxVertexDeclaration* declaration = CRiverDecal::GetDeclaration(device);
    if (!declaration)
        return E_FAIL;
    wrapper->SetFVF(kRoadVertexFVF, false);
    return device->SetVertexDeclaration(declaration);
}

}  // namespace

// ---- roads and spots ----------------------------------------------------------------------------

void CRoadDecal::Render() { Draw(); }

// Loads this decal's textures and scales into the shared road effect. The pass is already active
// at this point, so CommitChanges is needed for the new values to reach the device before the draw
// call.
bool CRoadDecal::SetUpRoadEffect(float scaleU, float scaleV) {
    CRoadEffect* effect = GetFX<CRoadEffect>();
    if (!effect || !effect->GetEffect())
        return false;
    effect->SetRoadMaterialTexture(mTexture);
    // An unmasked decal sets null here so that the opacity texture of a decal drawn earlier does
    // not stay in the effect.
    effect->SetRoadOpacityTexture(IsMasked() ? mOpacity : nullptr);
    effect->SetScaleUV(scaleU, scaleV);
    effect->SetMasked(IsMasked());
    effect->GetEffect()->CommitChanges();
    return true;
}

// Draws the vertices as one strip, where count vertices give count - 2 triangles. Fewer than three
// are nothing to draw and count as success. The U scale is multiplied by the total length, unlike
// a spot's, which is passed as it is.
HRESULT CRoadDecal::Draw() {
    const int32_t count = mVertexBuffer.GetCount();
    if (count < 3 || !mVertexBuffer.GetVertexBuffer())
        return 0;
    CD3dDevice* wrapper = GetDeviceWrapper();
    if (!wrapper || !wrapper->GetDevice() || !SetUpRoadEffect(float(double(mTotalLength) * mUScale), float(mVScale)))
        return E_FAIL;
    const HRESULT hr = wrapper->SetStreamSource(0, mVertexBuffer.GetVertexBuffer(), 0, sizeof(RoadVertex), false);
    if (FAILED(hr))
        return hr;
    return wrapper->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, uint32_t(count - 2));
}

// Draw leaves the vertex format to its caller, so outside the road pass it has to be set here
// first.
HRESULT CRoadDecal::DrawGeometry() {
    if (CD3dDevice* wrapper = GetDeviceWrapper())
        wrapper->SetFVF(kRoadVertexFVF, false);
    return Draw();
}

HRESULT CRoadDecal::RenderSelected() { return RenderSelectedMarks(false); }

HRESULT CSpotDecal::Draw() {
    const int32_t vertices = mVertexBuffer.GetCount(), indices = mIndexBuffer.GetCount();
    if (vertices == 0 || indices < 3 || !mVertexBuffer.GetVertexBuffer() || !mIndexBuffer.GetIndexBuffer())
        return 0;
    CD3dDevice* wrapper = GetDeviceWrapper();
    if (!wrapper || !wrapper->GetDevice() || !SetUpRoadEffect(float(mUScale), float(mVScale)))
        return E_FAIL;
    HRESULT hr = wrapper->SetStreamSource(0, mVertexBuffer.GetVertexBuffer(), 0, sizeof(RoadVertex), false);
    if (FAILED(hr))
        return hr;
    hr = wrapper->SetIndices(mIndexBuffer.GetIndexBuffer(), false);
    if (FAILED(hr))
        return hr;
    // The strip's length follows from the indices, not the vertices: 8 indices make 6 triangles,
    // degenerate ones included.
    return wrapper->DrawIndexedPrimitive(D3DPT_TRIANGLESTRIP, 0, 0, uint32_t(vertices), 0, uint32_t(indices - 2));
}

// ---- the selection display ----------------------------------------------------------------------

HRESULT CDecal::RenderSelectedMarks(bool onWater) {
    // Draws the spline through the points and then a disc per point, using short-lived buffers
    // that are released before returning. With onWater each height is the water level; otherwise
    // it is sampled from the ground at that vertex.
    CD3dDevice* wrapper = GetDeviceWrapper();
    GfxDevice* device = wrapper ? wrapper->GetDevice() : nullptr;
    // The cap also keeps the byte sizes below within 32 bits: 100000 points need 1,600,000,048
    // bytes for the discs.
    const size_t n = std::min(mPoints.size(), kMaxMarkedPoints);
    const float water = GetWaterLevel();
    auto height = [&](float x, float y) { return onWater ? water : GroundHeight(x, y); };
    // A temporary buffer of the given size, bound to stream 0 with the mark
    // format and locked into data.
    auto open = [&](uint32_t bytes, GfxVertexBuffer** vb, void** data) -> HRESULT {
        *vb = nullptr;
        *data = nullptr;
        HRESULT hr =
            device ? device->CreateVertexBuffer(bytes, D3DUSAGE_WRITEONLY, kMarkFVF, D3DPOOL_DEFAULT, vb, nullptr)
                   : E_FAIL;
        if (FAILED(hr) || !*vb) {
            *vb = nullptr;
            if (!onWater)
                CLogger::Instance().Write(String(u"CDecal::RenderSelected -- Failed to create vertex buffer\n"),
                                          kLogMain);
            return FAILED(hr) ? hr : E_FAIL;
        }
        // On failure the buffer is released here and the pointer cleared, so the caller can return
        // at once with nothing to free. On success the caller owns a locked buffer.
        if (FAILED(hr = wrapper->SetStreamSource(0, *vb, 0, sizeof(MarkVertex), false)) ||
            FAILED(hr = wrapper->SetFVF(kMarkFVF, false)) || FAILED(hr = (*vb)->Lock(0, 0, data, 0)) || !*data) {
            (*vb)->Release();
            *vb = nullptr;
            return FAILED(hr) ? hr : E_FAIL;
        }
        return hr;
    };

    // The centre line, a little above the ground.
    GfxVertexBuffer* vb = nullptr;
    void* data = nullptr;
    if (n > 3) {
        if (const HRESULT hr = open(uint32_t(n) * 400u + 96u, &vb, &data); FAILED(hr))
            return hr;
        auto* v = static_cast<MarkVertex*>(data);
        // Four points are needed for one span, so n points give n - 3. With n = 4 there are 25
        // line segments and 26 vertices, 416 bytes of the 1696 reserved.
        const int32_t segments = int32_t(n - 3) * kLineSamplesPerSegment;
        for (int32_t i = 0; i <= segments; ++i) {
            // The whole part of t counts spans and the fraction is the place within one, so t runs
            // from 0 to n - 3 inclusive.
            const double t = double(i) / kLineSamplesPerSegment;
            const float x = float(EvalSpline(t, 0)), y = float(EvalSpline(t, 1));
            v[i] = MarkVertex{x, y, height(x, y) + (onWater ? 0.0f : 0.2f), kLineColor};
        }
        vb->Unlock();
        wrapper->DrawPrimitive(D3DPT_LINESTRIP, 0, uint32_t(segments));
        vb->Release();
    }

    // A disc around every point, draped over the ground.
    if (const HRESULT hr = open(uint32_t(n) * 16000u + 48u, &vb, &data); FAILED(hr))
        return hr;
    // The discs share one buffer, each written from its start: fill, unlock, draw, lock again for
    // the next. A null data means the buffer is not locked, which also ends the loop.
    for (size_t k = 0; k < n && data; ++k) {
        const DecalPoint& p = mPoints[k];
        // A selected index outside the points matches no disc, so all of them get the plain
        // colour.
        const uint32_t color = int32_t(k) == mSelectedPoint ? kSelectedDiscColor : kDiscColor;
        auto* v = static_cast<MarkVertex*>(data);
        const float px = float(p.x), py = float(p.y);
        v[0] = MarkVertex{px, py, height(px, py), color};
        // The rim takes 25 vertices for 24 triangles, since the last repeats the first to close
        // the fan. The angle starts at +y, so m = 6 lies at p.x + p.w.
        for (int32_t m = 0; m <= kDiscTriangles; ++m) {
            const double a = 6.283185307179586 * m / kDiscTriangles;
            const float x = float(p.x + p.w * std::sin(a)), y = float(p.y + p.w * std::cos(a));
            v[m + 1] = MarkVertex{x, y, height(x, y), color};
        }
        vb->Unlock();
        wrapper->DrawPrimitive(D3DPT_TRIANGLEFAN, 0, kDiscTriangles);
        data = nullptr;
        if (k + 1 < n && (FAILED(vb->Lock(0, 0, &data, 0)) || !data))
            data = nullptr;  // no more discs: the buffer cannot take them
    }
    // Still locked only when there were no points and the loop never ran.
    if (data)
        vb->Unlock();
    vb->Release();
    return 0;
}

// ---- rivers -------------------------------------------------------------------------------------

GfxVertexDeclaration* CRiverDecal::GetDeclaration(GfxDevice* device) {
    // Creates the declaration on first use and returns the cached one afterwards. No reference is
    // added for the caller, who must not release it; ReleaseDeclaration does that.
    if (!device)
        return nullptr;
    // One of another device is that device's to free; it may be gone.
    if (gRiverDeclaration && gRiverDeclarationDevice != device) {
        gRiverDeclaration = nullptr;
        gRiverDeclarationDevice = nullptr;
    }
    if (!gRiverDeclaration && SUCCEEDED(device->CreateVertexDeclaration(kRiverElements, &gRiverDeclaration)))
        gRiverDeclarationDevice = device;
    return gRiverDeclaration;
}

// Clearing both globals makes a second call harmless and lets GetDeclaration create a new
// declaration later.
void CRiverDecal::ReleaseDeclaration() {
    if (gRiverDeclaration)
        gRiverDeclaration->Release();
    gRiverDeclaration = nullptr;
    gRiverDeclarationDevice = nullptr;
}

// Vertices are already in world space, so with world and view as identity the combined matrix in
// the projection slot does the whole transform.
void CRiverDecal::SetViewTransforms(GfxDevice* device) const {
    const GfxMatrix identity = kGfxIdentityMatrix;
    device->SetTransform(D3DTS_WORLD, &identity);
    // The camera's view and projection in one: what the effects draw with.
    device->SetTransform(D3DTS_VIEW, &identity);
    device->SetTransform(D3DTS_PROJECTION, &FXScene().viewProjection);
}

// Returns nothing, so failures are left in gLastHResult; a river with fewer than three vertices
// leaves that value untouched.
void CRiverDecal::Render() {
    const int32_t count = mBuffer ? mBuffer->GetCount() : 0;
    if (count < 3 || !mBuffer->GetVertexBuffer())
        return;
    CRiverEffect* effect = GetFX<CRiverEffect>();
    GfxEffect* fx = effect ? effect->GetEffect() : nullptr;
    CD3dDevice* wrapper = GetDeviceWrapper();
    if (!fx || !wrapper || !wrapper->GetDevice()) {
        gLastHResult = E_FAIL;
        return;
    }
    // Set before the passes begin, so unlike the road effect's values these need no CommitChanges.
    effect->SetReflectionTexture(mReflection);
    effect->SetNoiseTexture(mNoise);
    uint32_t passes = 0;
    const HRESULT begun = effect->Begin(&passes, 0);
    if (FAILED(begun)) {
        gLastHResult = begun;
        return;
    }
    // A pass that cannot begin leaves the loop without EndPass, but End still runs to match the
    // successful Begin.
    for (uint32_t i = 0; i < passes; ++i) {
        if (FAILED(fx->BeginPass(i)))
            break;
        SetRiverDeclaration(wrapper);
        wrapper->SetStreamSource(0, mBuffer->GetVertexBuffer(), 0, sizeof(RiverVertex), false);
        wrapper->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, uint32_t(count - 2));
        fx->EndPass();
    }
    gLastHResult = fx->End();
}

// Draws the strip without the river effect, through the device's own transforms. Those are set
// before the vertex count is checked, so they are in place even when the river has nothing to
// draw.
HRESULT CRiverDecal::DrawGeometry() {
    CD3dDevice* wrapper = GetDeviceWrapper();
    GfxDevice* device = wrapper ? wrapper->GetDevice() : nullptr;
    const int32_t count = mBuffer ? mBuffer->GetCount() : 0;
    if (!device)
        return gLastHResult = E_FAIL;
    SetViewTransforms(device);
    if (count < 3 || !mBuffer->GetVertexBuffer())
        return 0;
    if (FAILED(gLastHResult = SetRiverDeclaration(wrapper)))
        return gLastHResult;
    gLastHResult = wrapper->SetStreamSource(0, mBuffer->GetVertexBuffer(), 0, sizeof(RiverVertex), false);
    gLastHResult = wrapper->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, uint32_t(count - 2));
    return gLastHResult;
}

// Rivers set the transforms themselves before the marks are drawn, which then lie flat at the
// water level.
HRESULT CRiverDecal::RenderSelected() {
    CD3dDevice* wrapper = GetDeviceWrapper();
    if (wrapper && wrapper->GetDevice())
        SetViewTransforms(wrapper->GetDevice());
    return RenderSelectedMarks(true);
}
