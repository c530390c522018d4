/*
 * Feeds the sky and cloud shader. The constructor fetches two textures, SetupPars and SetupTechs
 * turn names from the effect file into handles, and Begin copies the shared FXScene state and the
 * textures into the effect before starting it. Cloud values, technique and view-projection have
 * their own calls, as Begin sets none of them. Calls that write to the effect return E_FAIL while
 * mp_FX is null.
 */
#include "Engine/graphics/SkyEffect.h"

#include <cmath>

#include "Engine/graphics/D3dDevice.h"
#include "Engine/graphics/FXScene.h"
#include "Engine/graphics/ResourceManager.h"
#include "Engine/graphics/Texture.h"

namespace {
const char* kFile = "SkyEffect";
const char* kPars = "CSkyEffect::SetupPars";
const char* kTechs = "CSkyEffect::SetupTechs";

// The type is checked before the downcast, so a failed lookup or a resource of another kind gives
// null; the lookup's result stays in gLastHResult.
CTexture* FetchTexture(CResourceManager* rm, const char16_t* id) {
    CResource* r = nullptr;
    gLastHResult = rm->GetResource(rtTexture, String(id), &r);
    return r && r->GetType() == rtTexture ? static_cast<CTexture*>(r) : nullptr;
}

GfxBaseTexture* DeviceTexture(CTexture* t) { return t ? t->GetTexture() : nullptr; }
}  // namespace

// The name must be a string literal: u##name pastes a prefix onto it, and the compiler joins the
// two adjacent literals into one message.
#define FX_PARAM(member, name) member = Param(name, u"Effect parameter not found: " u##name, #member, kPars, kFile)
#define FX_PARAM_PLAIN(member, name) member = Param(name, u"Effect parameter not found", #member, kPars, kFile)
#define FX_TECH(member, name) member = Tech(name, u"Effect technique not found: " u##name, #member, kTechs, kFile)

CSkyEffect::CSkyEffect(const WString& name, const WString& file11, const WString& file20)
    : CGenericFX(name, file11, file20) {
    LoadTextures();
}

CSkyEffect::~CSkyEffect() = default;

void CSkyEffect::LoadTextures() {
    CResourceManager* rm = CResourceManager::Instance();
    if (!rm)
        return;  // tools and tests without resources: nothing to bind
    mNormalTexture = FetchTexture(rm, u"cloud_NM");
    mFlareTexture = FetchTexture(rm, u"flare");
}

HRESULT CSkyEffect::SetupPars() {
    FX_PARAM(mhViewProjection, "g_mViewProjection");
    FX_PARAM(mhCamPos, "g_vCamPos");
    FX_PARAM(mhLightDir, "g_vLightDir");
    FX_PARAM(mhLightAmbient, "g_cLightAmbient");
    FX_PARAM(mhLightDiffuse, "g_cLightDiffuse");
    FX_PARAM(mhSkyLowColor, "g_cSkyLowColor");
    FX_PARAM(mhSkyHighColor, "g_cSkyHighColor");
    FX_PARAM(mhTime, "g_fTime");
    FX_PARAM(mhNormalTexture, "g_tNormalTexture");
    FX_PARAM_PLAIN(mh_cld_dens, "cld_dens");
    FX_PARAM_PLAIN(mh_cld_bias, "cld_bias");
    FX_PARAM_PLAIN(mh_SunOcclusion, "SunOcclusion");
    FX_PARAM_PLAIN(mh_Flare, "Flare");
    return S_OK;
}

HRESULT CSkyEffect::SetupTechs() {
    FX_TECH(mh_tSun, "Sun");
    FX_TECH(mh_tSky, "Sky");
    FX_TECH(mh_tClouds, "Clouds");
    return S_OK;
}

HRESULT CSkyEffect::SetClouds(float density, float bias) {
    if (!mp_FX)
        return E_FAIL;
    mp_FX->SetFloat(mh_cld_bias, bias);
    return mp_FX->SetFloat(mh_cld_dens, density);
}

HRESULT CSkyEffect::SetViewProjection(const GfxMatrix& matrix) {
    if (!mp_FX)
        return E_FAIL;
    GfxDevice* device = nullptr;
    // GetDevice adds a reference to the device, so it must be released here or each call would
    // leak one.
    if (SUCCEEDED(mp_FX->GetDevice(&device)) && device) {
        device->SetVertexShaderConstantF(0, matrix.m, 4);
        device->Release();
    }
    return S_OK;
}

HRESULT CSkyEffect::SetTechSky() { return mp_FX ? mp_FX->SetTechnique(mh_tSky) : E_FAIL; }
HRESULT CSkyEffect::SetTechClouds() { return mp_FX ? mp_FX->SetTechnique(mh_tClouds) : E_FAIL; }

// Divides in double and narrows last, so a long-running clock keeps its precision: 1300 s is
// 2.5390625 periods and gives 0.5390625. Truncation goes toward zero, so a negative time gives a
// negative fraction.
float CSkyEffect::TimeFraction(double seconds) {
    const double t = seconds * (1.0 / 512.0);
    return float(t - std::trunc(t));
}

HRESULT CSkyEffect::Begin(uint32_t* passes, uint32_t flags) {
    if (!mp_FX)
        return E_FAIL;
    const FXSceneState& scene = FXScene();
    const float eye[4] = {scene.eye[0], scene.eye[1], scene.eye[2], 1};
    mp_FX->SetVector(mhCamPos, eye);
    mp_FX->SetVector(mhLightDir, scene.worldLight.direction);
    mp_FX->SetVector(mhLightDiffuse, scene.worldLight.direct);
    mp_FX->SetVector(mhLightAmbient, scene.worldLight.ambient);
    mp_FX->SetVector(mhSkyLowColor, scene.worldLight.skyLow);
    mp_FX->SetVector(mhSkyHighColor, scene.worldLight.skyHigh);
    mp_FX->SetFloat(mhTime, TimeFraction(scene.worldTime));
    // The device texture is asked for at each Begin, not cached; a texture that was not found
    // binds null.
    mp_FX->SetTexture(mhNormalTexture, DeviceTexture(mNormalTexture));
    mp_FX->SetTexture(mh_Flare, DeviceTexture(mFlareTexture));
    return mp_FX->Begin(passes, flags);
}
