#pragma once
// The effect for thrown and falling objects ("tossed.fx"). Its handles and setters come with the renderers
// that draw with it; until then it compiles its file and offers the effect.

#include "Engine/graphics/GenericFX.h"

class CTossedEffect : public CGenericFX {
public:
    CTossedEffect(const WString& name, const WString& file11, const WString& file20);
    ~CTossedEffect() override;

    HRESULT SetupPars() override;
    HRESULT SetupTechs() override;
};
