#pragma once
// The effect for the sun's flare ("sun_flare.fx"). Its handles and setters come with the renderers
// that draw with it; until then it compiles its file and offers the effect.

#include "Engine/graphics/GenericFX.h"

class CSunFlareEffect : public CGenericFX {
public:
    CSunFlareEffect(const WString& name, const WString& file11, const WString& file20);
    ~CSunFlareEffect() override;

    HRESULT SetupPars() override;
    HRESULT SetupTechs() override;
};
