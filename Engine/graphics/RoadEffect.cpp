/*
 * Drives the road shader: it looks up parameter and technique handles, sends state through them,
 * and starts the effect together with its first pass. SetCamera only stores its values, SetScaleUV
 * stores and sends them, and the other setters write straight to the effect. Begin then uploads
 * the stored camera and scales along with the matrix, light and wind it reads from FXScene.
 * Without an effect, everything that has to reach it answers E_FAIL.
 */
#include "Engine/graphics/RoadEffect.h"

#include "Engine/graphics/D3dDevice.h"
#include "Engine/graphics/FXScene.h"
#include "Engine/graphics/Texture.h"

namespace {
const char* kFile = "RoadEffect";
const char* kTechs = "CRoadEffect::SetupTechs";
}  // namespace

CRoadEffect::CRoadEffect(const WString& name, const WString& file11, const WString& file20)
    : CGenericFX(name, file11, file20) {}

CRoadEffect::~CRoadEffect() = default;

// Answers S_OK whatever the lookups return, so a shader that lacks one of these parameters does
// not fail the setup here.
HRESULT CRoadEffect::SetupPars() {
    mh_g_mViewProjection = Param("g_mViewProjection");
    mh_g_mSunCamViewProjection = Param("g_mSunCamViewProjection");
    mh_g_mNT = Param("g_mNT");
    mh_g_vLightDir = Param("g_vLightDir");
    mh_g_vWind = Param("g_vWind");
    mh_g_cLightAmbient = Param("g_cLightAmbient");
    mh_g_cLightDiffuse = Param("g_cLightDiffuse");
    mh_g_ShadowTexture = Param("g_ShadowTexture");
    mh_g_SelfShadowTexture = Param("g_SelfShadowTexture");
    mh_TerrainLitTexture = Param("TerrainLitTexture");
    mh_g_texRoadMaterial = Param("g_texRoadMaterial");
    mh_g_texRoadOpacity = Param("g_texRoadOpacity");
    mh_Scale_U = Param("Scale_U");
    mh_Scale_V = Param("Scale_V");
    mh_Masked = Param("Masked");
    mh_nearwidth = Param("nearwidth");
    mh_depth = Param("depth");
    mh_zn = Param("zn");
    mh_zf = Param("zf");
    mh_vca = Param("vca");
    mh_campos = Param("campos");
    mh_near = Param("near");
    mh_ambient = Param("ambient");
    mh_sunlight = Param("sunlight");
    mh_gScaleFactor = Param("gScaleFactor");
    return S_OK;
}

HRESULT CRoadEffect::SetupTechs() {
    mh_tMap = Tech("Map", u"Effect technique not found", "mh_tMap", kTechs, kFile);
    mh_tMain = Tech("Main", u"Effect technique not found", "mh_tMain", kTechs, kFile);
    return S_OK;
}

// Nothing reaches the effect until the next Begin, so a call made after Begin does not change the
// pass already running.
HRESULT CRoadEffect::SetCamera(const FXCameraParams& params) {
    mCamera = params;
    return S_OK;
}

HRESULT CRoadEffect::SetScaleFactor(float factor) {
    return mp_FX ? mp_FX->SetFloat(mh_gScaleFactor, factor) : E_FAIL;
}

// The pair is stored before the effect is checked, so scales given while there is no effect are
// still there for a later Begin.
HRESULT CRoadEffect::SetScaleUV(float u, float v) {
    mScaleU = u;
    mScaleV = v;
    if (!mp_FX)
        return E_FAIL;
    mp_FX->SetFloat(mh_Scale_U, u);
    return mp_FX->SetFloat(mh_Scale_V, v);
}

// Unlike the other setters here, this one also records its result in gLastHResult, including the
// E_FAIL for a missing effect.
HRESULT CRoadEffect::SetMasked(bool masked) {
    const HRESULT hr = mp_FX ? mp_FX->SetBool(mh_Masked, masked ? 1 : 0) : E_FAIL;
    gLastHResult = hr;
    return hr;
}

HRESULT CRoadEffect::SetRoadMaterialTexture(CTexture* texture) {
    return mp_FX ? mp_FX->SetTexture(mh_g_texRoadMaterial, texture ? texture->GetTexture() : nullptr) : E_FAIL;
}

HRESULT CRoadEffect::SetRoadOpacityTexture(CTexture* texture) {
    return mp_FX ? mp_FX->SetTexture(mh_g_texRoadOpacity, texture ? texture->GetTexture() : nullptr) : E_FAIL;
}

HRESULT CRoadEffect::SetTerrainLitTexture(GfxBaseTexture* texture) {
    return mp_FX ? mp_FX->SetTexture(mh_TerrainLitTexture, texture) : E_FAIL;
}

HRESULT CRoadEffect::SetSelfShadowTexture(GfxBaseTexture* texture) {
    return mp_FX ? mp_FX->SetTexture(mh_g_SelfShadowTexture, texture) : E_FAIL;
}

HRESULT CRoadEffect::SetTechMain() { return mp_FX ? mp_FX->SetTechnique(mh_tMain) : E_FAIL; }
HRESULT CRoadEffect::SetTechMap() { return mp_FX ? mp_FX->SetTechnique(mh_tMap) : E_FAIL; }

HRESULT CRoadEffect::Begin(uint32_t* passes, uint32_t flags) {
    if (!mp_FX)
        return E_FAIL;
    const FXSceneState& scene = FXScene();
    mp_FX->SetMatrix(mh_g_mViewProjection, &scene.viewProjection);
    mp_FX->SetVector(mh_g_vLightDir, scene.lightDir);
    mp_FX->SetVector(mh_g_vWind, scene.wind);
    mp_FX->SetVector(mh_g_cLightAmbient, scene.rendererLight.ambient);
    mp_FX->SetVector(mh_g_cLightDiffuse, scene.rendererLight.direct);
    // Sent again although SetScaleUV may have done so: this covers scales stored without an
    // effect, and the defaults of 1 when none were set.
    mp_FX->SetFloat(mh_Scale_U, mScaleU);
    mp_FX->SetFloat(mh_Scale_V, mScaleV);
    const FXCameraParams& c = mCamera;
    mp_FX->SetFloat(mh_nearwidth, c.nearwidth);
    mp_FX->SetFloat(mh_depth, c.depth);
    mp_FX->SetFloat(mh_zn, c.zn);
    mp_FX->SetFloat(mh_zf, c.zf);
    mp_FX->SetVector(mh_ambient, c.ambient);
    mp_FX->SetVector(mh_sunlight, c.sunlight);
    // SetVector reads four floats, so the shorter camera values are widened first. A vca of {0.5,
    // 0.25} goes up as {0.5, 0.25, 0, 1}; the two points below get a w of 1.
    const float vca[4] = {c.vca[0], c.vca[1], 0, 1};
    mp_FX->SetVector(mh_vca, vca);
    const float campos[4] = {c.campos[0], c.campos[1], c.campos[2], 1};
    mp_FX->SetVector(mh_campos, campos);
    const float nearp[4] = {c.near_[0], c.near_[1], c.near_[2], 1};
    mp_FX->SetVector(mh_near, nearp);
    const HRESULT begun = mp_FX->Begin(passes, flags);
    if (FAILED(begun))
        return begun;  // a pass of an effect that did not begin cannot begin
    // Failure is the top bit of an HRESULT, so the OR fails if BeginPass fails; after a Begin of
    // S_OK, which is 0, it is exactly the pass's result. The caller must not begin pass 0 again,
    // but still has to end both the pass and the effect.
    return begun | mp_FX->BeginPass(0);
}
