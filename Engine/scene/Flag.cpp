/*
 * Draws flags as one shared vertex grid that a pass of the water effect positions and textures for
 * each flag. Init subscribes to the device-release signal, has BuildBuffers fill the vertex and
 * index buffers, then fetches the textures. For a frame, Render binds the shared state and opens
 * the effect pass, DrawOne issues one strip per flag, and EndPass closes the pass. mDrawing ties
 * these three together: it is set only when Render succeeds, and without it DrawOne and EndPass
 * return at once. Release drops the buffers, after which Render returns false until Init has built
 * them again.
 */
#include "Engine/scene/Flag.h"

#include <cstring>

#include "Engine/core/Logger.h"
#include "Engine/graphics/D3dDevice.h"
#include "Engine/graphics/FXScene.h"
#include "Engine/graphics/ResourceManager.h"
#include "Engine/graphics/Texture.h"
#include "Engine/graphics/WaterEffect.h"

namespace {

void Note(const char16_t* text) { CLogger::Instance().Write(String(text), kLogMain); }

// The result comes back through r, which starts as null so that a lookup that leaves it alone
// yields null. The type is checked before the cast, so a resource of another type under the same
// id yields null as well.
CTexture* FetchTexture(const char16_t* id) {
    CResourceManager* manager = CResourceManager::Instance();
    if (!manager)
        return nullptr;
    CResource* r = nullptr;
    gLastHResult = manager->GetResource(rtTexture, String(id), &r);
    return r && r->GetType() == rtTexture ? static_cast<CTexture*>(r) : nullptr;
}

GfxDevice* Device() {
    CD3dDevice* wrapper = CD3dDevice::Instance();
    return wrapper ? wrapper->GetDevice() : nullptr;
}

}  // namespace

CFlag::~CFlag() { Release(); }

// Each row gives 36 indices: 2 to start, 30 for the other columns and 4 for the join, so 15 rows
// make 540. Row 0 runs 0, 16, 1, 17 up to 15, 31, then 31, 31, 16, 16, and row 1 starts with 16,
// 32. Triangles across the join repeat a vertex and have no area. Because 36 is even, every row
// starts on the same strip parity and keeps the same winding.
uint32_t CFlag::WriteStripIndices(uint16_t* out) {
    uint32_t n = 0;
    for (uint16_t r = 0; r < kGridSide - 1; ++r) {
        const uint16_t row = uint16_t(kGridSide * r);
        out[n++] = row;
        out[n++] = uint16_t(row + kGridSide);
        for (uint16_t l = 0; l < kGridSide - 1; ++l) {
            out[n++] = uint16_t(row + l + 1);
            out[n++] = uint16_t(row + l + kGridSide + 1);
        }
        // Degenerate joins to the next row.
        out[n++] = uint16_t(row + 2 * kGridSide - 1);
        out[n++] = uint16_t(row + 2 * kGridSide - 1);
        out[n++] = uint16_t(row + kGridSide);
        out[n++] = uint16_t(row + kGridSide);
    }
    // The last index is never drawn.
    return n - 3;
}

HRESULT CFlag::BuildBuffers() {
    GfxDevice* device = Device();
    Note(u"SD3dDeviceI->CreateVertexDeclaration:\n");
    if (!device) {
        Note(u"CFlag::Init: no device, flags are not drawn\n");
        return E_FAIL;
    }
    gLastHResult = device->CreateVertexBuffer(kVertexBytes, 0, 0, D3DPOOL_MANAGED, &mpVertexBuffer, nullptr);
    Note(u"SD3dDeviceI->CreateVertexBuffer:\n");
    if (gLastHResult < 0 || !mpVertexBuffer) {
        mpVertexBuffer = nullptr;
        LOG_ERROR(kLogMain, String(u"CFlag::Init: the vertex buffer could not be made, flags are not drawn\n"));
        // A call that reports success but hands back no buffer becomes E_FAIL, so Init never takes
        // a missing buffer for a built one.
        return gLastHResult < 0 ? gLastHResult : E_FAIL;
    }
    void* data = nullptr;
    gLastHResult = mpVertexBuffer->Lock(0, 0, &data, 0);
    if (gLastHResult < 0 || !data) {
        LOG_ERROR(kLogMain, String(u"CFlag::Init: the vertex buffer could not be locked, flags are not drawn\n"));
        return gLastHResult < 0 ? gLastHResult : E_FAIL;
    }
    // Row i, column j becomes vertex 16 * i + j, the numbering WriteStripIndices relies on: i = 1,
    // j = 15 is vertex 31 at (1, 1/15, 0). Dividing by 15 rather than 16 puts the last row and
    // column exactly on 1.
    float* v = static_cast<float*>(data);
    for (uint32_t i = 0; i < kGridSide; ++i)
        for (uint32_t j = 0; j < kGridSide; ++j, v += 3) {
            v[0] = float(j) / float(kGridSide - 1);
            v[1] = float(i) / float(kGridSide - 1);
            v[2] = 0.0f;
        }
    mpVertexBuffer->Unlock();
    Note(u"CFlag::Init:Lock Unlock:\n");

    gLastHResult = device->CreateIndexBuffer(kIndexBytes, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &mpIndexBuffer, nullptr);
    if (gLastHResult < 0 || !mpIndexBuffer) {
        mpIndexBuffer = nullptr;
        LOG_ERROR(kLogMain, String(u"CFlag::Init: the index buffer could not be made, flags are not drawn\n"));
        return gLastHResult < 0 ? gLastHResult : E_FAIL;
    }
    gLastHResult = mpIndexBuffer->Lock(0, 0, &data, 0);
    if (gLastHResult < 0 || !data) {
        LOG_ERROR(kLogMain, String(u"CFlag::Init: the index buffer could not be locked, flags are not drawn\n"));
        return gLastHResult < 0 ? gLastHResult : E_FAIL;
    }
    // The array is as large as the buffer and starts zeroed, so the 68 places after the 540
    // written indices hold defined values when all 1216 bytes are copied.
    uint16_t indices[kIndexBytes / 2] = {};
    const uint32_t primitives = WriteStripIndices(indices);
    std::memcpy(data, indices, sizeof(indices));
    mpIndexBuffer->Unlock();
    Note(u"CFlag::Init:CreateIndexBuffer Lock Unlock:\n");
    mPrimitiveCount = int32_t(primitives);
    return S_OK;
}

HRESULT CFlag::Init() {
    Note(u"CFlag::Init:\n");
    // Without this a repeated Init would overwrite the old buffer pointers and leak the buffers.
    Release();
    if (CSignalManager* signals = CSignalManager::Instance())
        signals->Subscribe(sigDeviceRelease, this, &CFlag::OnDeviceRelease);
    const HRESULT built = BuildBuffers();
    if (built < 0)
        Release();  // never draw from half-made buffers

    mpNoiseTexture = FetchTexture(u"waternoise");
    Note(u"CFlag GetResource<CTexture> waternoise:\n");
    mpUsaTexture = FetchTexture(u"flag_usa");
    Note(u"CFlag GetResource<CTexture> flag_usa:\n");
    mpUssrTexture = FetchTexture(u"flag_ussr");
    Note(u"CFlag GetResource<CTexture> flag_ussr:\n");
    mpFlagTexture1 = FetchTexture(u"flag_ger");
    Note(u"CFlag GetResource<CTexture> flag_ger:\n");
    // DrawOne reads side 0 through mpFlagTexture0, so pointing it elsewhere changes that side's
    // flag until the next Init sets it back.
    mpFlagTexture0 = mpUsaTexture;
    if (built >= 0)
        Note(u"CFlag::Init:OK\n");
    return built;
}

bool CFlag::Render() {
    mDrawing = false;
    CD3dDevice* wrapper = CD3dDevice::Instance();
    GfxDevice* device = Device();
    CWaterEffect* water = GetFX<CWaterEffect>();
    GfxEffect* effect = water ? water->GetEffect() : nullptr;
    if (!mpVertexBuffer || !mpIndexBuffer || !device || !effect || !water->mh_tFlag)
        return false;
    const FXSceneState& scene = FXScene();
    device->SetTexture(0, mpNoiseTexture ? mpNoiseTexture->GetTexture() : nullptr);
    water->SetViewProjection(scene.viewProjection);
    // The wrapper needs no test of its own, since Device returns non-null only when the wrapper
    // exists. The stride of 12 below is the three floats BuildBuffers writes per vertex.
    wrapper->SetFVF(D3DFVF_XYZ, false);
    wrapper->SetStreamSource(0, mpVertexBuffer, 0, 12, false);
    wrapper->SetIndices(mpIndexBuffer, false);
    effect->SetTechnique(water->mh_tFlag);
    gLastHResult = water->Begin(nullptr, 0);
    if (gLastHResult < 0)
        return false;
    // The water keeps its time at 1; the cloth waves with the world's.
    effect->SetFloat(water->mh_g_fTime, float(scene.worldTime));
    gLastHResult = effect->BeginPass(0);
    if (gLastHResult < 0) {
        // Begin has already succeeded, so it needs its End even though the pass did not open.
        effect->End();
        return false;
    }
    // Written straight to the device and after BeginPass, so that constants loaded by the pass do
    // not replace them.
    device->SetVertexShaderConstantF(kFirstStateRegister, scene.viewProjection.m, 4);
    mDrawing = true;
    return true;
}

void CFlag::DrawOne(const Vector3& position, uint32_t side) {
    if (side > 1 || !mDrawing || !mpVertexBuffer || !mpIndexBuffer)
        return;
    CD3dDevice* wrapper = CD3dDevice::Instance();
    GfxDevice* device = Device();
    if (!wrapper || !device)
        return;
    CTexture* texture = side == 0 ? mpFlagTexture0 : mpFlagTexture1;
    if (texture)
        device->SetTexture(1, texture->GetTexture());
    const float foot[4] = {position.x, position.y, position.z, 0.0f};
    device->SetVertexShaderConstantF(kFootRegister, foot, 1);
    wrapper->DrawIndexedPrimitive(D3DPT_TRIANGLESTRIP, 0, 0, kVertexCount, 0, uint32_t(mPrimitiveCount));
}

void CFlag::EndPass() {
    if (!mDrawing)
        return;
    mDrawing = false;
    CWaterEffect* water = GetFX<CWaterEffect>();
    if (GfxEffect* effect = water ? water->GetEffect() : nullptr) {
        effect->EndPass();
        effect->End();
    }
}

// Only the buffers are given back; the texture pointers stay as Init fetched them. Nulling the
// buffer pointers lets a second call, such as the destructor's after a device release, pass
// harmlessly.
void CFlag::Release() {
    mDrawing = false;
    if (mpVertexBuffer)
        mpVertexBuffer->Release();
    if (mpIndexBuffer)
        mpIndexBuffer->Release();
    mpVertexBuffer = nullptr;
    mpIndexBuffer = nullptr;
    mPrimitiveCount = 0;
}

void CFlag::OnDeviceRelease(int32_t) { Release(); }

// Built while the library loads, before any engine code runs.
static CFlag gFlag;

CFlag& GetFlag() { return gFlag; }
