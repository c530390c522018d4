/*
 * Looks up the parameters and both techniques, then hands the scene's eye position and renderer
 * light to the shader at each Begin. Begin sets neither the view-projection nor a technique, so
 * the caller has to see to both.
 */
#include "Engine/graphics/WaterEffect.h"

#include "Engine/graphics/FXScene.h"

CWaterEffect::CWaterEffect(const WString& name, const WString& file11, const WString& file20)
    : CGenericFX(name, file11, file20) {}

CWaterEffect::~CWaterEffect() = default;

// The techniques are fetched here as well, which is why SetupTechs has nothing left to do.
HRESULT CWaterEffect::SetupPars() {
    mh_g_mWorld = Param("g_mWorld");
    mh_g_mViewProjection = Param("g_mViewProjection");
    mh_g_vCamPos = Param("g_vCamPos");
    mh_g_vLightDir = Param("g_vLightDir");
    mh_g_cLightDiffuse = Param("g_cLightDiffuse");
    mh_g_tNormalTexture = Param("g_tNormalTexture");
    mh_g_tReflectionTexture = Param("g_tReflectionTexture");
    mh_g_fTime = Param("g_fTime");
    mh_flag_pos = Param("flag_pos");
    mh_tWater = Tech("water");
    mh_tFlag = Tech("flag");
    return S_OK;
}

HRESULT CWaterEffect::SetupTechs() { return S_OK; }

// Parameters changed while a pass is active reach the device only after this call.
HRESULT CWaterEffect::CommitChanges() { return mp_FX ? mp_FX->CommitChanges() : E_FAIL; }

HRESULT CWaterEffect::SetViewProjection(const GfxMatrix& matrix) {
    return mp_FX ? mp_FX->SetMatrix(mh_g_mViewProjection, &matrix) : E_FAIL;
}

HRESULT CWaterEffect::Begin(uint32_t* passes, uint32_t flags) {
    if (!mp_FX)
        return E_FAIL;
    const FXSceneState& scene = FXScene();
    const float eye[4] = {scene.eye[0], scene.eye[1], scene.eye[2], 0};
    mp_FX->SetVector(mh_g_vCamPos, eye);
    mp_FX->SetFloat(mh_g_fTime, 1.0f);
    mp_FX->SetVector(mh_g_vLightDir, scene.rendererLight.direction);
    mp_FX->SetVector(mh_g_cLightDiffuse, scene.rendererLight.direct);
    return mp_FX->Begin(passes, flags);
}
