#pragma once
// The trail effect ("trail", file "trail.fx"): compiled and kept ready with
// its handles; nothing draws with it yet.

#include "Engine/graphics/GenericFX.h"

class CTrailEffect : public CGenericFX {
public:
    CTrailEffect(const WString& name, const WString& file11, const WString& file20);
    ~CTrailEffect() override;

    HRESULT SetupPars() override;
    HRESULT SetupTechs() override;

    GfxHandle mh_VP = nullptr, mh_amb = nullptr, mh_sun = nullptr, mh_a = nullptr, mh_w = nullptr, mh_TS = nullptr,
              mh_tex = nullptr, mh_L = nullptr, mh_P = nullptr, mh_bc = nullptr;
};
