#pragma once
// The effect for the sky dome and clouds ("sky.fx"). Its handles and setters come with the renderers
// that draw with it; until then it compiles its file and offers the effect.

#include "Engine/graphics/GenericFX.h"

class CSkyEffect : public CGenericFX {
public:
    CSkyEffect(const WString& name, const WString& file11, const WString& file20);
    ~CSkyEffect() override;

    HRESULT SetupPars() override;
    HRESULT SetupTechs() override;
};
