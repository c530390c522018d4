#pragma once
// The effect for the sun ("sun.fx"). Its handles and setters come with the renderers
// that draw with it; until then it compiles its file and offers the effect.

#include "Engine/graphics/GenericFX.h"

class CSunEffect : public CGenericFX {
public:
    CSunEffect(const WString& name, const WString& file11, const WString& file20);
    ~CSunEffect() override;

    HRESULT SetupPars() override;
    HRESULT SetupTechs() override;
};
