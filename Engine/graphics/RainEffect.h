#pragma once
// The effect for rain ("rain.fx"). Its handles and setters come with the renderers
// that draw with it; until then it compiles its file and offers the effect.

#include "Engine/graphics/GenericFX.h"

class CRainEffect : public CGenericFX {
public:
    CRainEffect(const WString& name, const WString& file11, const WString& file20);
    ~CRainEffect() override;

    HRESULT SetupPars() override;
    HRESULT SetupTechs() override;
};
