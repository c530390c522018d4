/*
 * Drives the tree shader, partly from stored state and partly by immediate uploads. Wind matrices,
 * leaf vectors, branch colours and the leaf light adjustment are kept in members, and BeginTrees
 * uploads them all; textures, alpha reference and camera go straight to the effect and are not
 * kept. BeginTrees also resets the world matrix and the light count, so SetWorld has to follow it
 * for each tree. BeginBillboards starts the same effect with the scene's camera instead of the
 * tree tables.
 */
#include "Engine/graphics/SpeedTreeEffect.h"

#include <cstring>

#include "Engine/core/Options.h"
#include "Engine/graphics/FXScene.h"
#include "Engine/graphics/MaterialServices.h"
#include "Engine/graphics/Texture.h"

namespace {
const char* kFile = "SpeedTreeEffect";
const char* kPars = "CSpeedTreeEffect::SetupPars";
const char* kTechs = "CSpeedTreeEffect::SetupTechs";
const GfxMatrix kIdentity = {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};

GfxBaseTexture* DeviceTexture(CTexture* texture) { return texture ? texture->GetTexture() : nullptr; }
}  // namespace

#define FX_PARAM(member, name) member = Param(name, u"Effect parameter not found: " u##name, #member, kPars, kFile)
#define FX_TECH(member, name) member = Tech(name, u"Effect technique not found: " u##name, #member, kTechs, kFile)

CSpeedTreeEffect::CSpeedTreeEffect(const WString& name, const WString& file11, const WString& file20)
    : CGenericFX(name, file11, file20) {
    // A wind slot that is never set thus uploads as the identity instead of uninitialised floats.
    for (GfxMatrix& m : mWind)
        m = kIdentity;
}

CSpeedTreeEffect::~CSpeedTreeEffect() = default;

HRESULT CSpeedTreeEffect::SetupPars() {
    FX_PARAM(mhSunCamViewProjection, "g_mSunCamViewProjection");
    FX_PARAM(mhNT, "g_mNT");
    FX_PARAM(mhWindMatrix, "g_mWindMatrix");
    FX_PARAM(mhLeaf, "g_vLeaf");
    FX_PARAM(mhWorld, "g_mWorld");
    FX_PARAM(mhViewProjection, "g_mViewProjection");
    FX_PARAM(mhLightDir, "g_vLightDir");
    FX_PARAM(mhLeafLightAdjustment, "g_LeafLightAdjustment");
    FX_PARAM(mhLightAmbient, "g_cLightAmbient");
    FX_PARAM(mhLightDiffuse, "g_cLightDiffuse");
    FX_PARAM(mhBranchAmbient, "g_cBranchAmbient");
    FX_PARAM(mhBranchDiffuse, "g_cBranchDiffuse");
    FX_PARAM(mhMaterialTexture, "g_MaterialTexture");
    FX_PARAM(mhShadowTexture, "g_ShadowTexture");
    FX_PARAM(mhLeafTexture, "g_LeafTexture");
    FX_PARAM(mhSelfShadowTexture, "g_SelfShadowTexture");
    FX_PARAM(mhAlphaRef, "g_AlphaRef");
    FX_PARAM(mhDrawShadow, "g_bDrawShadow");
    FX_PARAM(mh_nearwidth, "nearwidth");
    FX_PARAM(mh_depth, "depth");
    FX_PARAM(mh_zn, "zn");
    FX_PARAM(mh_zf, "zf");
    FX_PARAM(mh_vca, "vca");
    FX_PARAM(mh_campos, "campos");
    FX_PARAM(mh_near, "near");
    FX_PARAM(mh_ambient, "ambient");
    FX_PARAM(mh_sunlight, "sunlight");
    // The CLitEffect base is given the same effect object, through which SetWorld later applies
    // the lights.
    ConnectParams(mp_FX);
    return S_OK;
}

HRESULT CSpeedTreeEffect::SetupTechs() {
    FX_TECH(mh_Tech_Branch, "Branch");
    FX_TECH(mh_Tech_Branch_Shadow, "Branch_Shadow");
    FX_TECH(mh_Tech_Fronds, "Fronds");
    FX_TECH(mh_Tech_Fronds_Shadow, "Fronds_Shadow");
    // The effect file spells these two "Leafs", unlike the members; the strings must match the
    // file.
    FX_TECH(mh_Tech_Leaves, "Leafs");
    FX_TECH(mh_Tech_Leaves_Shadow, "Leafs_Shadow");
    FX_TECH(mh_Tech_Billboards, "Billboards");
    return S_OK;
}

// Results of the earlier writes are dropped; only that of the last one, "near", is returned.
HRESULT CSpeedTreeEffect::SetCamera(const FXCameraParams& p) {
    if (!mp_FX)
        return E_FAIL;
    mp_FX->SetFloat(mh_nearwidth, p.nearwidth);
    mp_FX->SetFloat(mh_depth, p.depth);
    mp_FX->SetFloat(mh_zn, p.zn);
    mp_FX->SetFloat(mh_zf, p.zf);
    mp_FX->SetVector(mh_ambient, p.ambient);
    mp_FX->SetVector(mh_sunlight, p.sunlight);
    const float vca[4] = {p.vca[0], p.vca[1], 0, 1};
    mp_FX->SetVector(mh_vca, vca);
    const float campos[4] = {p.campos[0], p.campos[1], p.campos[2], 1};
    mp_FX->SetVector(mh_campos, campos);
    const float nearp[4] = {p.near_[0], p.near_[1], p.near_[2], 1};
    return mp_FX->SetVector(mh_near, nearp);
}

// Only stores the matrix. The effect sees it at the next BeginTrees, as there is no separate
// commit for wind.
HRESULT CSpeedTreeEffect::SetWindMatrix(int32_t index, const GfxMatrix& matrix) {
    if (index < 0 || index >= kWindMatrices)
        return E_INVALIDARG;
    mWind[index] = matrix;
    return S_OK;
}

// Copies four floats into the table, for indices 0 to 49. The change reaches the effect with
// CommitLeafTable or the next BeginTrees, so many vectors can be set for one upload.
HRESULT CSpeedTreeEffect::SetLeafVector(int32_t index, const float* xyzw) {
    if (index < 0 || index >= kLeafVectors || !xyzw)
        return E_INVALIDARG;
    std::memcpy(mLeaf[index], xyzw, sizeof(mLeaf[index]));
    return S_OK;
}

HRESULT CSpeedTreeEffect::CommitLeafTable() {
    // The table is contiguous, and the count is in vectors, not floats: 50 vectors are 200 floats.
    return mp_FX ? mp_FX->SetVectorArray(mhLeaf, &mLeaf[0][0], kLeafVectors) : E_FAIL;
}

// The colour is stored before the effect is checked, so even when E_FAIL is returned a later
// BeginTrees uploads it. SetBranchDiffuse works the same way.
HRESULT CSpeedTreeEffect::SetBranchAmbient(const float* rgba) {
    if (!rgba)
        return E_INVALIDARG;
    std::memcpy(mBranchAmbient, rgba, sizeof(mBranchAmbient));
    return mp_FX ? mp_FX->SetVector(mhBranchAmbient, mBranchAmbient) : E_FAIL;
}

HRESULT CSpeedTreeEffect::SetBranchDiffuse(const float* rgba) {
    if (!rgba)
        return E_INVALIDARG;
    std::memcpy(mBranchDiffuse, rgba, sizeof(mBranchDiffuse));
    return mp_FX ? mp_FX->SetVector(mhBranchDiffuse, mBranchDiffuse) : E_FAIL;
}

// A null texture is passed on as a null device texture, which clears the parameter.
HRESULT CSpeedTreeEffect::SetMaterialTexture(CTexture* texture) {
    return mp_FX ? mp_FX->SetTexture(mhMaterialTexture, DeviceTexture(texture)) : E_FAIL;
}

HRESULT CSpeedTreeEffect::SetShadowTexture(CTexture* texture) {
    return mp_FX ? mp_FX->SetTexture(mhShadowTexture, DeviceTexture(texture)) : E_FAIL;
}

HRESULT CSpeedTreeEffect::SetLeafTexture(CTexture* texture) {
    return mp_FX ? mp_FX->SetTexture(mhLeafTexture, DeviceTexture(texture)) : E_FAIL;
}

HRESULT CSpeedTreeEffect::SetSelfShadowTexture(GfxBaseTexture* texture) {
    return mp_FX ? mp_FX->SetTexture(mhSelfShadowTexture, texture) : E_FAIL;
}

HRESULT CSpeedTreeEffect::SetAlphaRef(float ref) { return mp_FX ? mp_FX->SetFloat(mhAlphaRef, ref) : E_FAIL; }

HRESULT CSpeedTreeEffect::SetWorld(const GfxMatrix& matrix) {
    if (!mp_FX)
        return E_FAIL;
    VideoOptions* video = VideoOptions::Instance();
    // With either option off, the light count and the effect's light parameters are left as they
    // were.
    if (video && video->DynLights.Value() != 0 && video->Shaders20.Value() != 0) {
        auto nearest = GetMaterialServices().nearestLight;
        // The translation sits in elements 12 to 14. A tree at (100, 20, 5) is searched for a
        // light around that point, from 50 to 150 in x with the radius of 50.
        const Vector3 at(matrix.m[12], matrix.m[13], matrix.m[14]);
        Vector4 position;
        Color4 color;
        if (nearest && nearest(at, kLightRadius, &position, &color)) {
            SetLightCount(1);
            SetLight(0, &position.x, color.Data());
        } else {
            // Without this a tree with no light near it would be drawn with the light of the tree
            // before.
            SetLightCount(0);
        }
        ApplyLights(mp_FX);
    }
    return mp_FX->SetMatrix(mhWorld, &matrix);
}

// Uses mp_FX unchecked, so callers must test it first, as both Begin methods do. The identity
// world matrix stays in force until SetWorld replaces it.
void CSpeedTreeEffect::SetSceneLight() {
    const FXSceneState& scene = FXScene();
    mp_FX->SetMatrix(mhWorld, &kIdentity);
    mp_FX->SetMatrix(mhViewProjection, &scene.viewProjection);
    mp_FX->SetVector(mhLightDir, scene.lightDir);
    mp_FX->SetVector(mhLightAmbient, scene.rendererLight.ambient);
    mp_FX->SetVector(mhLightDiffuse, scene.rendererLight.direct);
}

HRESULT CSpeedTreeEffect::BeginTrees(uint32_t* passes, uint32_t flags) {
    if (!mp_FX)
        return E_FAIL;
    SetSceneLight();
    // Drops the light left by the last tree of an earlier batch; SetWorld picks a new one per
    // tree.
    SetLightCount(0);
    mp_FX->SetMatrixArray(mhWindMatrix, mWind, kWindMatrices);
    mp_FX->SetVectorArray(mhLeaf, &mLeaf[0][0], kLeafVectors);
    mp_FX->SetFloat(mhLeafLightAdjustment, mLeafLightAdjustment);
    mp_FX->SetVector(mhBranchAmbient, mBranchAmbient);
    mp_FX->SetVector(mhBranchDiffuse, mBranchDiffuse);
    return mp_FX->Begin(passes, flags);
}

HRESULT CSpeedTreeEffect::BeginBillboards(uint32_t* passes, uint32_t flags) {
    if (!mp_FX)
        return E_FAIL;
    SetSceneLight();
    const FXSceneState& scene = FXScene();
    // These replace whatever SetCamera last wrote to "vca" and "campos".
    mp_FX->SetVector(mh_vca, scene.vca);
    const float eye[4] = {scene.eye[0], scene.eye[1], scene.eye[2], 1};
    mp_FX->SetVector(mh_campos, eye);
    return mp_FX->Begin(passes, flags);
}
