#pragma once
// The effect for the sky dome and the clouds ("sky", file "sky.fx"). The
// view-projection does not go through a parameter: it is written straight
// into vertex shader constant registers 0 to 3.

#include "Engine/graphics/GenericFX.h"

class CTexture;

class CSkyEffect : public CGenericFX {
public:
    CSkyEffect(const WString& name, const WString& file11, const WString& file20);
    ~CSkyEffect() override;

    HRESULT SetupPars() override;
    HRESULT SetupTechs() override;

    // "cld_bias" then "cld_dens"; the last result.
    HRESULT SetClouds(float density, float bias);
    // Registers c0 to c3 of the effect's device; 0.
    HRESULT SetViewProjection(const GfxMatrix& matrix);
    HRESULT SetTechSky();
    HRESULT SetTechClouds();
    // Eye, light, sky colours, time and textures, then the effect's Begin.
    HRESULT Begin(uint32_t* passes, uint32_t flags);

    // Fetches "cloud_NM" and "flare" from the resource manager (the
    // constructor does).
    void LoadTextures();
    void SetTextures(CTexture* cloudNormal, CTexture* flare) {
        mNormalTexture = cloudNormal;
        mFlareTexture = flare;
    }
    // The fraction of the world time over 512 seconds.
    static float TimeFraction(double seconds);

    GfxHandle mhViewProjection = nullptr, mhCamPos = nullptr, mhLightDir = nullptr, mhLightAmbient = nullptr,
              mhLightDiffuse = nullptr, mhSkyLowColor = nullptr, mhSkyHighColor = nullptr, mhTime = nullptr,
              mhNormalTexture = nullptr;
    GfxHandle mh_cld_dens = nullptr, mh_cld_bias = nullptr, mh_SunOcclusion = nullptr, mh_Flare = nullptr;
    GfxHandle mh_tSun = nullptr, mh_tSky = nullptr, mh_tClouds = nullptr;

private:
    CTexture* mNormalTexture = nullptr;  // owned by the resource manager
    CTexture* mFlareTexture = nullptr;
};
