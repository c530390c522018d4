#pragma once
// The effect for road decals blended over the lit terrain ("road", file
// "road.fx"). Begin also begins the first pass, so the road pass draws at once.

#include "Engine/graphics/GenericFX.h"
#include "Engine/graphics/LitEffect.h"

class CTexture;

class CRoadEffect : public CGenericFX {
public:
    CRoadEffect(const WString& name, const WString& file11, const WString& file20);
    ~CRoadEffect() override;

    HRESULT SetupPars() override;
    HRESULT SetupTechs() override;

    // Kept for Begin.
    HRESULT SetCamera(const FXCameraParams& params);
    HRESULT SetScaleFactor(float factor);
    HRESULT SetScaleUV(float u, float v);
    HRESULT SetMasked(bool masked);
    HRESULT SetRoadMaterialTexture(CTexture* texture);
    HRESULT SetRoadOpacityTexture(CTexture* texture);
    HRESULT SetTerrainLitTexture(GfxBaseTexture* texture);
    HRESULT SetSelfShadowTexture(GfxBaseTexture* texture);
    HRESULT SetTechMain();
    HRESULT SetTechMap();
    // Uploads the camera, light, wind and scales, begins the effect and its
    // pass 0; the bitwise OR of both results.
    HRESULT Begin(uint32_t* passes, uint32_t flags);

    float GetScaleU() const { return mScaleU; }
    float GetScaleV() const { return mScaleV; }

    GfxHandle mh_g_mViewProjection = nullptr, mh_g_mSunCamViewProjection = nullptr, mh_g_mNT = nullptr;
    GfxHandle mh_g_vLightDir = nullptr, mh_g_vWind = nullptr, mh_g_cLightAmbient = nullptr,
              mh_g_cLightDiffuse = nullptr;
    GfxHandle mh_g_ShadowTexture = nullptr, mh_g_SelfShadowTexture = nullptr, mh_TerrainLitTexture = nullptr;
    GfxHandle mh_g_texRoadMaterial = nullptr, mh_g_texRoadOpacity = nullptr;
    GfxHandle mh_Scale_U = nullptr, mh_Scale_V = nullptr, mh_Masked = nullptr;
    GfxHandle mh_nearwidth = nullptr, mh_depth = nullptr, mh_zn = nullptr, mh_zf = nullptr, mh_vca = nullptr,
              mh_campos = nullptr, mh_near = nullptr, mh_ambient = nullptr, mh_sunlight = nullptr;
    GfxHandle mh_gScaleFactor = nullptr;
    GfxHandle mh_tMap = nullptr, mh_tMain = nullptr;

private:
    float mScaleU = 1.0f;
    float mScaleV = 1.0f;
    FXCameraParams mCamera = {};
};
