#pragma once
// The effect for flat coloured decals and editor overlays ("decal", file
// "decal.fx"): pass 0 the selection marks, pass 1 highlighted geometry,
// pass 2 lines drawn on top.

#include "Engine/graphics/GenericFX.h"

class CDecalEffect : public CGenericFX {
public:
    CDecalEffect(const WString& name, const WString& file11, const WString& file20);
    ~CDecalEffect() override;

    HRESULT SetupPars() override;
    HRESULT SetupTechs() override;

    // Uploads the colour and the camera's view-projection and begins the
    // effect with flags 0. The pass count goes to passes when it is given.
    HRESULT Begin(uint32_t* passes, uint32_t flags);

    // Red, green, blue, alpha; callers write it before Begin.
    float mColor[4] = {1, 1, 1, 1};

    GfxHandle mh_Color = nullptr, mh_VPM = nullptr;
};
