#pragma once
// The effect for the water surface and the flags ("water", file
// "water.fx"). The water and the flags write their geometry into vertex
// shader constant registers (c31 to c39) and select "water" or "flag"
// through the technique handles.

#include "Engine/graphics/GenericFX.h"

class CWaterEffect : public CGenericFX {
public:
    CWaterEffect(const WString& name, const WString& file11, const WString& file20);
    ~CWaterEffect() override;

    HRESULT SetupPars() override;
    HRESULT SetupTechs() override;
    virtual HRESULT CommitChanges();

    HRESULT SetViewProjection(const GfxMatrix& matrix);
    // Eye, time (always 1.0), sun direction and colour, then the effect's Begin.
    HRESULT Begin(uint32_t* passes, uint32_t flags);

    GfxHandle mh_g_mWorld = nullptr, mh_g_mViewProjection = nullptr, mh_g_vCamPos = nullptr,
              mh_g_vLightDir = nullptr, mh_g_cLightDiffuse = nullptr, mh_g_tNormalTexture = nullptr,
              mh_g_tReflectionTexture = nullptr, mh_g_fTime = nullptr, mh_flag_pos = nullptr;
    GfxHandle mh_tWater = nullptr, mh_tFlag = nullptr;
};
