#pragma once
// The effect for thrown and falling objects such as bombs and shells
// ("tossed", file "tossed.fx"). Each object sets its world matrix on "WM".

#include "Engine/graphics/GenericFX.h"

class CTossedEffect : public CGenericFX {
public:
    CTossedEffect(const WString& name, const WString& file11, const WString& file20);
    ~CTossedEffect() override;

    HRESULT SetupPars() override;
    HRESULT SetupTechs() override;

    // "vca" = (x, y, 0, 0); "campos", "near" and "ldir" with w = 0.
    HRESULT SetCamera(float nearwidth, float depth, float zn, float zf, const float* vca, const float* campos,
                      const float* nearp, const float* amb, const float* sun, const float* ldir);
    HRESULT SetColor(const float* rgba);
    // "VP" = the camera's view-projection, then the effect's Begin.
    HRESULT Begin(uint32_t* passes, uint32_t flags);
    // "TSM" with a texture, else "TM".
    HRESULT SelectTechnique(const void* texture);
    // "TSM" when the flag is non-zero, else "TA".
    HRESULT SelectTechniqueByFlag(int32_t flag);

    GfxHandle mh_campos = nullptr, mh_near = nullptr, mh_nearwidth = nullptr, mh_depth = nullptr, mh_zn = nullptr,
              mh_zf = nullptr, mh_vca = nullptr;
    GfxHandle mh_ambient = nullptr, mh_sunlight = nullptr, mh_lightdir = nullptr;
    GfxHandle mh_tex = nullptr, mh_col = nullptr, mh_VP = nullptr, mh_WM = nullptr;
    GfxHandle mh_TA = nullptr, mh_TM = nullptr, mh_TSM = nullptr;
};
