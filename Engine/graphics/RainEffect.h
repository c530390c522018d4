#pragma once
// The rain effect ("rain", file "rain.fx"): compiled and kept ready; nothing draws with it yet.

#include "Engine/graphics/GenericFX.h"

class CRainEffect : public CGenericFX {
public:
    CRainEffect(const WString& name, const WString& file11, const WString& file20);
    ~CRainEffect() override;

    // No parameters or techniques: the drawing code uses the effect directly.
    HRESULT SetupPars() override;
    HRESULT SetupTechs() override;
};
