// The terrain's render passes: the visible patches in the renderer's and
// the world's passes, every patch for the minimap, the grass layer's turn,
// and the ground points of the view that the effects' camera values hold.

#include <cmath>
#include <cstring>

#include "Engine/core/Options.h"
#include "Engine/graphics/D3dDevice.h"
#include "Engine/graphics/FXScene.h"
#include "Engine/graphics/TerrainEffect.h"
#include "Engine/graphics/Texture.h"
#include "Engine/scene/Camera.h"
#include "Engine/scene/LightManager.h"
#include "Engine/scene/WaterLevel.h"
#include "Engine/terrain/TerrainManager.h"

namespace {

GfxMatrix ToGfx(const Matrix4& m) {
    GfxMatrix g;
    std::memcpy(g.m, m.Data(), sizeof g.m);
    return g;
}

bool LightsOn() {
    const VideoOptions* video = VideoOptions::Instance();
    return video && video->DynLights.Value() != 0 && video->Shaders20.Value() != 0;
}

// A horizontal unit vector, or (0, 1) when there is none.
Vector3 Flat(const Vector3& v) {
    const float l = std::sqrt(v.x * v.x + v.y * v.y);
    return l > 1e-6f ? Vector3(v.x / l, v.y / l, 0.0f) : Vector3(0.0f, 1.0f, 0.0f);
}

float FlatDistance(const Vector3& a, const Vector3& b) {
    const float x = a.x - b.x, y = a.y - b.y;
    return std::sqrt(x * x + y * y);
}

}  // namespace

float MapScaleFactorXY(float sizeMetres) {
    if (!(sizeMetres > 0.0f) || !std::isfinite(sizeMetres))
        return 4096.0f;
    return sizeMetres * 0.5f;
}

void CTerrainManager::BindMaterials() {
    CTerrainEffect* fx = GetFX<CTerrainEffect>();
    if (!fx || !fx->GetEffect())
        return;
    float present[kMaterialCount] = {};
    for (int32_t i = 0; i < mMaterialCount && i < kMaterialCount; ++i) {
        GfxTexture* t = mMaterials[i] ? mMaterials[i]->GetTexture() : nullptr;
        fx->SetStageTexture(uint32_t(i), t);
        present[i] = t ? 1.0f : 0.0f;
        // The materials repeat over the ground and are filtered.
        mDevice->SetSamplerState(uint32_t(i), D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP);
        mDevice->SetSamplerState(uint32_t(i), D3DSAMP_ADDRESSV, D3DTADDRESS_WRAP);
        mDevice->SetSamplerState(uint32_t(i), D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
        mDevice->SetSamplerState(uint32_t(i), D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
        mDevice->SetSamplerState(uint32_t(i), D3DSAMP_MIPFILTER, D3DTEXF_LINEAR);
    }
    GfxEffect* effect = fx->GetEffect();
    if (GfxHandle h = effect->GetParameterByName(nullptr, "g_MaterialPresent"))
        effect->SetVectorArray(h, present, kMaterialCount / 4);
}

void CTerrainManager::PreparePass(const CCamera& camera, int32_t kind) {
    if (kind == kPassShadow)
        return;
    CTerrainEffect* fx = GetFX<CTerrainEffect>();
    if (!fx || !fx->GetEffect() || !mDevice)
        return;
    GfxEffect* effect = fx->GetEffect();
    if (kind == kPassReflection) {
        Matrix4 mirrored;
        Plane3 clip;
        camera.GetReflection(GetWaterLevel(), Vector3(), &mirrored, &clip);
        fx->SetViewProjection(ToGfx(mirrored));
        if (GfxHandle h = effect->GetParameterByName(nullptr, "g_WaterLevel"))
            effect->SetFloat(h, GetWaterLevel());
    } else {
        fx->SetViewProjection(ToGfx(camera.mViewProjection));
    }
    if (mMixTexture && mMixTexture->GetTexture())
        fx->SetMixTexture(mMixTexture->GetTexture());
    fx->SetPatchSize(mPatchSize, 1.0f / float(mTileSize / mPatchCells));
    fx->SetSelfShadowTexture(FXScene().rendererShadowTexture);
    BindMaterials();
    effect->CommitChanges();
}

void CTerrainManager::SetupPatch(const CTerrainPatch& patch) {
    CTerrainEffect* fx = GetFX<CTerrainEffect>();
    if (!fx || !fx->GetEffect())
        return;
    fx->SetPatch(patch.mTileColumn, patch.mTileRow);
    const Vector3& centre = patch.GetCentre();
    const float origin[3] = {centre.x - mPatchSize * 0.5f, centre.y - mPatchSize * 0.5f, 0.0f};
    if (LightsOn()) {
        ++mPassStats.lightSearches;
        CDynLight* found[kPatchLights] = {};
        const int32_t n = GetLightManager().FindInRadius(origin, kPatchLightRadius, found, kPatchLights);
        for (int32_t i = 0; i < n; ++i) {
            float colour[4];
            found[i]->GetColor(colour);
            fx->SetLight(i, found[i]->mLightPosition, colour);
        }
        fx->SetLightCount(n);
        fx->ApplyLights(fx->GetEffect());
    }
    fx->SetPos(origin[0], origin[1], origin[2]);
    fx->GetEffect()->CommitChanges();
}

void CTerrainManager::DrawPatch(const CTerrainPatch& patch, int32_t level, uint32_t code, int32_t& boundTile) {
    CTerrainEffect* fx = GetFX<CTerrainEffect>();
    if (patch.mTile != boundTile) {
        const TerrainTile* tile = GetTile(patch.mTile);
        fx->SetMaterialsTextures(tile ? tile->slot[0] : nullptr, tile ? tile->slot[1] : nullptr);
        boundTile = patch.mTile;
        ++mPassStats.tileBinds;
    }
    SetupPatch(patch);
    GfxIndexBuffer* indices = mMesh->GetIndexBuffer(level, code);
    const int32_t count = mMesh->GetIndexCount(level, code);
    if (!indices || count < 3 || !patch.mVertexBuffer)
        return;
    mDevice->SetStreamSource(1, patch.mVertexBuffer, 0, uint32_t(mPatchStride));
    mDevice->SetIndices(indices);
    const uint32_t primitives = uint32_t(count - 2);
    if (CD3dDevice* wrapper = CD3dDevice::Instance())
        wrapper->DrawIndexedPrimitive(D3DPT_TRIANGLESTRIP, 0, 0, uint32_t(mVerticesPerPatch), 0, primitives);
    else
        mDevice->DrawIndexedPrimitive(D3DPT_TRIANGLESTRIP, 0, 0, uint32_t(mVerticesPerPatch), 0, primitives);
    ++mPassStats.patches;
    mPassStats.primitives += int32_t(primitives);
}

void CTerrainManager::Render(const CCamera& camera, int32_t kind) {
    mPassStats = PassStats();
    CTerrainEffect* fx = GetFX<CTerrainEffect>();
    if (!mDevice || !mMesh || !fx || !fx->GetEffect())
        return;
    GfxEffect* effect = fx->GetEffect();
    mDevice->SetVertexDeclaration(mDeclaration);
    mDevice->SetStreamSource(0, mGridBuffer, 0, uint32_t(mGridStride));
    const GfxMatrix identity = ToGfx(mIdentity);
    mDevice->SetTransform(D3DTS_WORLD, &identity);
    mDevice->SetTransform(D3DTS_VIEW, &identity);
    mDevice->SetTransform(D3DTS_PROJECTION, &identity);
    PreparePass(camera, kind);
    fx->SetNewFormat(mNewFormat ? 1 : 0);
    uint32_t passes = 0;
    fx->Begin(&passes, 0);
    effect->BeginPass(0);
    int32_t boundTile = -1;
    for (const CTerrainPatch* patch : mMesh->GetVisiblePatches()) {
        // A patch at level 0 has no stitched edges.
        const int32_t level = patch->mLevel;
        DrawPatch(*patch, level, level != 0 ? patch->mCode : 0u, boundTile);
    }
    effect->EndPass();
    effect->End();
    // Streams and indices went straight to the device.
    if (CD3dDevice* wrapper = CD3dDevice::Instance())
        wrapper->ForgetCaches();
}

void CTerrainManager::RenderMap(const CCamera* camera) {
    mPassStats = PassStats();
    CTerrainEffect* fx = GetFX<CTerrainEffect>();
    if (!mDevice || !mMesh || !fx || !fx->GetEffect())
        return;
    GfxEffect* effect = fx->GetEffect();
    if (camera)
        PreparePass(*camera, kPassNormal);
    mDevice->SetVertexDeclaration(mDeclaration);
    mDevice->SetStreamSource(0, mGridBuffer, 0, uint32_t(mGridStride));
    const GfxMatrix identity = ToGfx(mIdentity);
    mDevice->SetTransform(D3DTS_WORLD, &identity);
    mDevice->SetTransform(D3DTS_VIEW, &identity);
    mDevice->SetTransform(D3DTS_PROJECTION, &identity);
    fx->SetScaleFactor(MapScaleFactorXY(float(mN) * mCellSize));
    fx->SetNewFormat(mNewFormat ? 1 : 0);
    if (mMixTexture && mMixTexture->GetTexture())
        fx->SetMixTexture(mMixTexture->GetTexture());
    fx->SetPatchSize(mPatchSize, 1.0f / float(mTileSize / mPatchCells));
    fx->SetSelfShadowTexture(FXScene().rendererShadowTexture);
    BindMaterials();
    uint32_t passes = 0;
    fx->Begin(&passes, 0);
    effect->BeginPass(0);
    int32_t boundTile = -1;
    const int32_t finest = mMesh->GetFinestLevel();
    for (int32_t k = 0; k < mMesh->GetPatchCount(); ++k)
        if (const CTerrainPatch* patch = mMesh->GetPatchByIndex(k))
            DrawPatch(*patch, finest, 0u, boundTile);
    effect->EndPass();
    effect->End();
    if (CD3dDevice* wrapper = CD3dDevice::Instance())
        wrapper->ForgetCaches();
}

void CTerrainManager::RenderGrass(const CCamera& camera) {
    if (mGrass)
        mGrass->Render(camera);
}

void CTerrainManager::ComputeViewGroundPoints(const CCamera& camera, FXCameraParams* out) const {
    CD3dDevice* wrapper = CD3dDevice::Instance();
    const float w = wrapper && wrapper->mParams.BackBufferWidth ? float(wrapper->mParams.BackBufferWidth) : 1024.0f;
    const float h = wrapper && wrapper->mParams.BackBufferHeight ? float(wrapper->mParams.BackBufferHeight) : 768.0f;
    ComputeViewGroundPoints(camera, w, h, out);
}

void CTerrainManager::ComputeViewGroundPoints(const CCamera& camera, float w, float h, FXCameraParams* out) const {
    if (!out)
        return;
    const Vector3 eye = camera.mEye;
    // The ground under a pixel, or 250 along its ray when the ray misses.
    auto ground = [&](float x, float y, bool* hit) {
        const Vector3 dir = ScreenRay(camera, x, y, w, h);
        Vector3 p;
        const bool ok = mMesh && mMesh->RayTest(Ray3(eye, dir), &p);
        if (hit)
            *hit = ok;
        return ok ? p : eye + dir * kFarPointReach;
    };
    const Vector3 nearPoint = ground(w * 0.5f, h, nullptr);
    bool farHit = false;
    Vector3 farPoint = ground(w * 0.5f, 0.0f, &farHit);
    if (!farHit || Vector3::Distance(nearPoint, farPoint) > kFarPointReach) {
        // Straight down the near point's direction is no direction: then the
        // camera's own heading.
        Vector3 ahead = nearPoint - eye;
        ahead.z = 0.0f;
        if (ahead.x * ahead.x + ahead.y * ahead.y < 1e-8f)
            ahead = camera.mDirection;
        farPoint = nearPoint + Flat(ahead) * kFarPointReach;
    }
    const Vector3 left = ground(0.0f, h, nullptr);
    const Vector3 right = ground(w, h, nullptr);
    out->nearwidth = FlatDistance(left, right);
    out->depth = FlatDistance(nearPoint, farPoint);
    out->zn = Vector3::Distance(nearPoint, eye);
    out->zf = Vector3::Distance(farPoint, eye);
    const Vector3 vca = Flat(nearPoint - farPoint);
    out->vca[0] = vca.x;
    out->vca[1] = vca.y;
    std::memcpy(out->campos, &eye.x, 12);
    std::memcpy(out->near_, &nearPoint.x, 12);
}
