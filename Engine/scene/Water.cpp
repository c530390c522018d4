/*
 * Draws a flat sheet of water by stretching a fixed unit grid over the quadrilateral where the
 * camera sees the water plane. The constructor fills the vertex and index buffers once, and after
 * that only shader constants change from frame to frame. Render asks the camera for the four
 * corners, binds textures and geometry, and passes the corners to the vertex shader in registers.
 * FillGrid and FillStrip must agree on numbering: the vertex of row i, column j has index 16 * i +
 * j.
 */
#include "Engine/scene/Water.h"

#include <cmath>
#include <cstring>

#include "Engine/graphics/D3dDevice.h"
#include "Engine/graphics/ResourceManager.h"
#include "Engine/graphics/Texture.h"
#include "Engine/graphics/WaterEffect.h"
#include "Engine/scene/Camera.h"
#include "Engine/scene/WaterLevel.h"
#include "platform/gfx/GfxDevice.h"

namespace {

// One position of three floats per vertex, which matches the 12-byte stride used for the buffer
// size and the stream source.
const GfxVertexElement kWaterElements[] = {
    {0, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
    GFX_DECL_END(),
};

template <class T>
void ReleaseField(T*& field) {
    if (field) {
        field->Release();
        field = nullptr;
    }
}

}  // namespace

void CWater::FillGrid(float* xyz) {
    for (int32_t i = 0; i < kGrid; ++i)
        for (int32_t j = 0; j < kGrid; ++j, xyz += 3) {
            // Dividing by 15 rather than 16 puts the last column and row exactly on 1, so the grid
            // reaches the edges of the quadrilateral.
            xyz[0] = float(j) / float(kGrid - 1);
            xyz[1] = float(i) / float(kGrid - 1);
            xyz[2] = 0.0f;
        }
}

// Each of the 15 rows writes 2 + 30 + 4 = 36 indices, 540 in all. Row 0 runs 0, 16, 1, 17 up to
// 15, 31, then 31, 31, 16, 16, and row 1 starts with 16, 32. Because 36 is even, each row starts
// with the same winding. The literals 16, 17 and 31 assume kGrid is 16.
int32_t CWater::FillStrip(uint16_t* out) {
    int32_t n = 0;
    auto put = [&](int32_t v) { out[n++] = uint16_t(v); };
    for (int32_t o = 0; o < kGrid - 1; ++o) {
        put(16 * o);
        put(16 * o + 16);
        for (int32_t l = 0; l < kGrid - 1; ++l) {
            put(16 * o + l + 1);
            put(16 * o + l + 17);
        }
        // Degenerate triangles carry the strip to the next row.
        put(16 * o + 31);
        put(16 * o + 31);
        put(16 * (o + 1));
        put(16 * (o + 1));
    }
    return n;
}

// Each corner pointer must lead to three consecutive floats. The fourth component is set to 1 so
// that the corners work as points in a matrix product.
void CWater::QuadRegisters(const float* a, const float* b, const float* c, const float* d, float out[5][4]) {
    auto length = [](const float* p, const float* q) {
        const float x = p[0] - q[0], y = p[1] - q[1], z = p[2] - q[2];
        return std::sqrt(x * x + y * y + z * z);
    };
    out[0][0] = length(a, b);
    out[0][1] = length(c, d);
    out[0][2] = out[0][3] = 0.0f;
    const float* corners[4] = {a, b, c, d};
    for (int k = 0; k < 4; ++k) {
        std::memcpy(out[k + 1], corners[k], 12);
        out[k + 1][3] = 1.0f;
    }
}

CWater::CWater() {
    CD3dDevice* wrapper = CD3dDevice::Instance();
    GfxDevice* device = wrapper ? wrapper->GetDevice() : nullptr;
    if (device) {
        if (FAILED(device->CreateVertexDeclaration(kWaterElements, &mDeclaration)))
            mDeclaration = nullptr;
        void* data = nullptr;
        if (SUCCEEDED(device->CreateVertexBuffer(kVertices * 12, 0, 0, D3DPOOL_MANAGED, &mVertexBuffer, nullptr)) &&
            mVertexBuffer && SUCCEEDED(mVertexBuffer->Lock(0, 0, &data, 0)) && data) {
            FillGrid(static_cast<float*>(data));
            mVertexBuffer->Unlock();
        } else {
            // Reached when creation or locking fails. Releasing the buffer nulls its field, so
            // IsReady turns false and Render draws nothing.
            ReleaseField(mVertexBuffer);
        }
        data = nullptr;
        if (SUCCEEDED(device->CreateIndexBuffer(kIndexBufferBytes, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &mIndexBuffer,
                                                nullptr)) &&
            mIndexBuffer && SUCCEEDED(mIndexBuffer->Lock(0, 0, &data, 0)) && data) {
            // The buffer holds 608 indices but the strip fills only 540, so the rest is zeroed.
            std::memset(data, 0, kIndexBufferBytes);
            // A strip of 540 indices has 538 triangles. The last one repeats index 240 and covers
            // no area, so drawing 537 loses nothing.
            mPrimitiveCount = FillStrip(static_cast<uint16_t*>(data)) - 3;
            mIndexBuffer->Unlock();
        } else {
            ReleaseField(mIndexBuffer);
        }
    }
    if (CResourceManager* resources = CResourceManager::Instance()) {
        CResource* noise = nullptr;
        resources->GetResource(rtTexture, String(u"waternoise"), &noise);
        mNoise = noise && noise->GetType() == rtTexture ? static_cast<CTexture*>(noise) : nullptr;
    }
}

CWater::~CWater() {
    ReleaseField(mDeclaration);
    ReleaseField(mVertexBuffer);
    ReleaseField(mIndexBuffer);
    mNoise = nullptr;
}

HRESULT CWater::Render(const CCamera& camera, GfxBaseTexture* reflection, GfxBaseTexture* terrainLight) {
    Vector3 a, b, c, d;
    // Both early exits come before any device state is touched, so a skipped frame leaves the
    // bindings as they were.
    if (!camera.GetPlaneQuad(GetWaterLevel(), &a, &b, &c, &d))
        return S_FALSE;
    CD3dDevice* wrapper = CD3dDevice::Instance();
    GfxDevice* device = wrapper ? wrapper->GetDevice() : nullptr;
    CWaterEffect* effect = GetFX<CWaterEffect>();
    if (!device || !IsReady() || !effect || !effect->GetEffect())
        return S_FALSE;
    device->SetTexture(0, reflection);
    // The noise texture is optional: IsReady does not test it, and stage 1 is simply unbound
    // without it.
    device->SetTexture(1, mNoise ? mNoise->GetTexture() : nullptr);
    device->SetTexture(2, terrainLight);
    GfxMatrix viewProjection;
    std::memcpy(viewProjection.m, camera.mViewProjection.Data(), sizeof viewProjection.m);
    effect->SetViewProjection(viewProjection);
    gLastHResult = device->SetVertexDeclaration(mDeclaration);
    gLastHResult = device->SetStreamSource(0, mVertexBuffer, 0, 12);
    gLastHResult = device->SetIndices(mIndexBuffer);
    // The device wrapper's caches no longer know what is bound.
    wrapper->ForgetCaches();
    GfxEffect* fx = effect->GetEffect();
    gLastHResult = fx->SetTechnique(effect->mh_tWater);
    uint32_t passes = 0;
    gLastHResult = effect->Begin(&passes, 0);
    gLastHResult = fx->BeginPass(0);
    float registers[5][4];
    QuadRegisters(&a.x, &b.x, &c.x, &d.x, registers);
    // Written after BeginPass, so constants applied by the pass cannot overwrite them. Five
    // registers from 31 hold the edge lengths and corners; the matrix follows at 36.
    device->SetVertexShaderConstantF(31, &registers[0][0], 5);
    device->SetVertexShaderConstantF(36, viewProjection.m, 4);
    wrapper->DrawIndexedPrimitive(D3DPT_TRIANGLESTRIP, 0, 0, kVertices, 0, uint32_t(mPrimitiveCount));
    gLastHResult = fx->EndPass();
    return gLastHResult = fx->End();
}
