#pragma once
// The effect for grass ("vegetation", file "vegetation.fx"). The grass
// renderer sets everything but the blade texture through the handles and
// runs the passes itself.

#include "Engine/graphics/GenericFX.h"

class CVegetationEffect : public CGenericFX {
public:
    CVegetationEffect(const WString& name, const WString& file11, const WString& file20);
    ~CVegetationEffect() override;

    HRESULT SetupPars() override;
    HRESULT SetupTechs() override;

    // "tex"; E_FAIL without an effect.
    HRESULT SetTexture(GfxBaseTexture* texture);

    GfxHandle mh_VPM = nullptr, mh_tex = nullptr, mh_texlb = nullptr, mh_wind = nullptr;
    GfxHandle mh_p00 = nullptr, mh_p01 = nullptr, mh_p10 = nullptr, mh_p11 = nullptr;
};
