/*
 * Drives the terrain shader. SetupPars and SetupTechs resolve handles by name, small setters write
 * camera, patch, texture and technique values straight to the effect, and Begin adds light, wind,
 * brush circle and dynamic lights before starting it. MainForm chooses a specialised technique for
 * a patch from its mask and stage counts, and SetPatchMaterials supplies the arrays those
 * techniques depend on. Calls that write through mp_FX return E_FAIL without it; SetStageTexture
 * goes to the device instead.
 */
#include "Engine/graphics/TerrainEffect.h"

#include <string>

#include "Engine/graphics/D3dDevice.h"
#include "Engine/graphics/FXMan.h"
#include "Engine/graphics/ResourceManager.h"
#include "Engine/graphics/Texture.h"

namespace {
const char* kFile = "TerrainEffect";
const char* kPars = "CTerrainEffect::SetupPars";
const char* kTechs = "CTerrainEffect::SetupTechs";
}  // namespace

CTerrainEffect::CTerrainEffect(const WString& name, const WString& file11, const WString& file20)
    : CGenericFX(name, file11, file20) {}

CTerrainEffect::~CTerrainEffect() = default;

// The one-argument Param passes no error text for a missing name; the long form also passes a
// message with the member, method and file it concerns.
HRESULT CTerrainEffect::SetupPars() {
    mh_campos = Param("campos");
    mh_near = Param("near");
    mh_nearwidth = Param("nearwidth");
    mh_depth = Param("depth");
    mh_zn = Param("zn");
    mh_zf = Param("zf");
    mh_vca = Param("vca");
    mh_ambient = Param("ambient");
    mh_sunlight = Param("sunlight");
    mh_pos = Param("pos");
    mh_fPatchSize = Param("fPatchSize");
    mh_fTex = Param("fTex");
    mh_fTex2 = Param("fTex2");
    mh_iPatchX = Param("iPatchX");
    mh_iPatchY = Param("iPatchY");
    mh_gScaleFactor = Param("gScaleFactor");
    mh_gNewFormat = Param("gNewFormat");
    mh_g_FogEnd = Param("g_FogEnd");
    mh_g_mWorld = Param("g_mWorld");
    mh_g_mViewProjection = Param("g_mViewProjection");
    mh_g_vLightDir = Param("g_vLightDir");
    mh_g_vWind = Param("g_vWind");
    mh_g_cLightAmbient = Param("g_cLightAmbient");
    mh_g_cLightDiffuse = Param("g_cLightDiffuse");
    mh_g_MaterialsCount = Param("g_MaterialsCount");
    mh_g_ShadowTexture = Param("g_ShadowTexture");
    mh_g_SelfShadowTexture = Param("g_SelfShadowTexture");
    mh_g_MaterialsTexture = Param("g_MaterialsTexture");
    mh_g_MaterialsTexture2 = Param("g_MaterialsTexture2");
    mh_MixTexture = Param("MixTexture");
    static const char* const diffuse[5] = {"g_MaterialDiffuse0", "g_MaterialDiffuse1", "g_MaterialDiffuse2",
                                           "g_MaterialDiffuse3", "g_MaterialDiffuse4"};
    for (int i = 0; i < 5; ++i)
        mh_g_MaterialDiffuse[i] = Param(diffuse[i]);
    mh_TerrainLitTexture = Param("TerrainLitTexture", u"Effect parameter not found", "mh_TerrainLitTexture", kPars, kFile);
    mh_SST = Param("SST", u"Effect parameter not found", "mh_SST", kPars, kFile);
    ConnectParams(mp_FX);
    // These two may be absent from the effect file; MainForm checks both handles before it offers
    // a per-patch technique.
    mh_g_PatchWeights = Param("g_PatchWeights");
    mh_g_PatchBase = Param("g_PatchBase");
    mh_Center = Param("Center");
    mh_RadiusTexture = Param("RadiusTexture");
    // Without a resource manager mRadiusTexture keeps its value. With one, a failed lookup or a
    // resource of another type sets it to null, and Begin then binds no texture.
    if (CResourceManager* resources = CResourceManager::Instance()) {
        CResource* r = nullptr;
        gLastHResult = resources->GetResource(rtTexture, String(u"radius"), &r);
        mRadiusTexture = r && r->GetType() == rtTexture ? static_cast<CTexture*>(r) : nullptr;
    }
    return S_OK;
}

HRESULT CTerrainEffect::SetupTechs() {
    mh_tMain = Tech("Main", u"Effect technique not found", "mh_tMain", kTechs, kFile);
    mh_tLight = Tech("Light", u"Effect technique not found", "mh_tLight", kTechs, kFile);
    mh_tReflection = Tech("Reflection", u"Effect technique not found", "mh_tReflection", kTechs, kFile);
    mh_tMap = Tech("Map", u"Effect technique not found", "mh_tMap", kTechs, kFile);
    // The per-patch forms are optional: without them the general techniques draw.
    mh_tMainT = Tech("MainT");
    // Names count from 1 and the arrays from 0: "MainA1" is in mh_tMainA[0] and "MainB8" in
    // mh_tMainB[7].
    for (int i = 0; i < 8; ++i) {
        const std::string n = std::to_string(i + 1);
        mh_tMainA[i] = Tech(("MainA" + n).c_str());
        mh_tMainB[i] = Tech(("MainB" + n).c_str());
    }
    mh_tLightS = Tech("LightS");
    return S_OK;
}

// Returns the technique made for this number of masks and stages, or null when the general one has
// to be used. Masks 0 with stages 1 gives "MainT", masks 1 with stages 3 gives mh_tMainA[2], which
// is "MainA3", and masks 3 gives null. The handle found can itself be null if the effect file
// lacks that technique.
GfxHandle CTerrainEffect::MainForm(int32_t masks, int32_t stages) const {
    // The forms draw no brush circle.
    const bool circle = mCenter[3] != 0.0f && mCenter[2] > 0.0f;
    // Without both arrays SetPatchMaterials would have nowhere to put the patch's data.
    if (!mh_g_PatchWeights || !mh_g_PatchBase || circle)
        return nullptr;
    if (masks == 0)
        return stages == 1 ? mh_tMainT : nullptr;
    if (stages < 1 || stages > 8)
        return nullptr;
    return masks == 1 ? mh_tMainA[stages - 1] : masks == 2 ? mh_tMainB[stages - 1] : nullptr;
}

// Reads 16 four-float vectors from weights (64 floats) and 3 from base (12 floats), so the
// caller's arrays must be at least that long. If the weights fail, the base is not written.
HRESULT CTerrainEffect::SetPatchMaterials(const float* weights, const float* base) {
    if (!mp_FX)
        return E_FAIL;
    const HRESULT hr = mp_FX->SetVectorArray(mh_g_PatchWeights, weights, 16);
    return FAILED(hr) ? hr : mp_FX->SetVectorArray(mh_g_PatchBase, base, 3);
}

// Returns only the result of the last write. The points "campos" and "near" get w = 1, and "vca"
// is padded with 0 and 1.
HRESULT CTerrainEffect::SetCamera(FXCameraParams p) {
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

HRESULT CTerrainEffect::SetPos(float x, float y, float z) {
    if (!mp_FX)
        return E_FAIL;
    // Here w is 0, unlike the camera points in SetCamera.
    const float v[4] = {x, y, z, 0};
    return mp_FX->SetVector(mh_pos, v);
}

HRESULT CTerrainEffect::SetPatchSize(float patchSize, float textureScale) {
    if (!mp_FX)
        return E_FAIL;
    mp_FX->SetFloat(mh_fPatchSize, patchSize);
    mp_FX->SetFloat(mh_fTex, textureScale);
    // The second scale is half the first: a textureScale of 8 sends 8 to "fTex" and 4 to "fTex2".
    return mp_FX->SetFloat(mh_fTex2, textureScale / 2);
}

HRESULT CTerrainEffect::SetPatch(int32_t x, int32_t y) {
    if (!mp_FX)
        return E_FAIL;
    mp_FX->SetInt(mh_iPatchX, x);
    return mp_FX->SetInt(mh_iPatchY, y);
}

HRESULT CTerrainEffect::SetScaleFactor(float factor) {
    return mp_FX ? mp_FX->SetFloat(mh_gScaleFactor, factor) : E_FAIL;
}

// The effect receives the inverse of the argument: 0 sends 1, and any other value sends 0.
HRESULT CTerrainEffect::SetNewFormat(int32_t flag) {
    return mp_FX ? mp_FX->SetInt(mh_gNewFormat, flag == 0 ? 1 : 0) : E_FAIL;
}

HRESULT CTerrainEffect::SetViewProjection(const GfxMatrix& matrix) {
    return mp_FX ? mp_FX->SetMatrix(mh_g_mViewProjection, &matrix) : E_FAIL;
}

HRESULT CTerrainEffect::SetSelfShadowTexture(GfxBaseTexture* texture) {
    return mp_FX ? mp_FX->SetTexture(mh_g_SelfShadowTexture, texture) : E_FAIL;
}

// The second texture is optional: if the effect has no parameter for it, it is ignored and the
// result is that of the first.
HRESULT CTerrainEffect::SetMaterialsTextures(GfxBaseTexture* first, GfxBaseTexture* second) {
    if (!mp_FX)
        return E_FAIL;
    HRESULT hr = mp_FX->SetTexture(mh_g_MaterialsTexture, first);
    if (SUCCEEDED(hr) && mh_g_MaterialsTexture2)
        hr = mp_FX->SetTexture(mh_g_MaterialsTexture2, second);
    return hr;
}

// Binds on the device held by CFXMan, so it works without mp_FX but fails when there is no manager
// or device. Stages 0 to 7 are accepted.
HRESULT CTerrainEffect::SetStageTexture(uint32_t stage, GfxBaseTexture* texture) {
    if (stage > 7)
        return E_FAIL;
    CFXMan* man = CFXMan::Instance();
    GfxDevice* device = man ? man->GetDevice() : nullptr;
    return device ? device->SetTexture(stage, texture) : E_FAIL;
}

// Null is refused here and the previous texture stays bound, while the other effect texture
// setters pass null on.
HRESULT CTerrainEffect::SetMixTexture(GfxBaseTexture* texture) {
    if (!texture || !mp_FX)
        return E_FAIL;
    return mp_FX->SetTexture(mh_MixTexture, texture);
}

HRESULT CTerrainEffect::SetTerrainLitTexture(GfxBaseTexture* texture) {
    return mp_FX ? mp_FX->SetTexture(mh_TerrainLitTexture, texture) : E_FAIL;
}

HRESULT CTerrainEffect::SetSST(const float* sst) { return mp_FX ? mp_FX->SetVector(mh_SST, sst) : E_FAIL; }

// Begin selects no technique, so one of these, or a handle from MainForm, has to be set on the
// effect before it.
HRESULT CTerrainEffect::SetTechMain() { return mp_FX ? mp_FX->SetTechnique(mh_tMain) : E_FAIL; }
HRESULT CTerrainEffect::SetTechLight() { return mp_FX ? mp_FX->SetTechnique(mh_tLight) : E_FAIL; }
HRESULT CTerrainEffect::SetTechReflection() { return mp_FX ? mp_FX->SetTechnique(mh_tReflection) : E_FAIL; }
HRESULT CTerrainEffect::SetTechMap() { return mp_FX ? mp_FX->SetTechnique(mh_tMap) : E_FAIL; }

HRESULT CTerrainEffect::Begin(uint32_t* passes, uint32_t flags) {
    if (!mp_FX)
        return E_FAIL;
    const FXSceneState& scene = FXScene();
    // A set mLightSource replaces direction, ambient and direct light together. Otherwise they
    // come from the scene, with the direct colour taken from scene.lightColor and not from
    // rendererLight.
    const float* dir = mLightSource ? mLightSource->direction : scene.lightDir;
    const float* ambient = mLightSource ? mLightSource->ambient : scene.rendererLight.ambient;
    const float* direct = mLightSource ? mLightSource->direct : scene.lightColor;
    mp_FX->SetVector(mh_g_vLightDir, dir);
    mp_FX->SetVector(mh_g_vWind, scene.wind);
    mp_FX->SetVector(mh_g_cLightAmbient, ambient);
    mp_FX->SetVector(mh_g_cLightDiffuse, direct);
    // MainForm tests this same vector, so a change to mCenter between choosing the technique and
    // Begin could leave the circle undrawn.
    mp_FX->SetVector(mh_Center, mCenter);
    mp_FX->SetTexture(mh_RadiusTexture, mRadiusTexture ? mRadiusTexture->GetTexture() : nullptr);
    // The lights have to be in the effect before its Begin, like the parameters above.
    ApplyLights(mp_FX);
    return mp_FX->Begin(passes, flags);
}
