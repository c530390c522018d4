#pragma once
// The effect for grass ("vegetation.fx"). Its handles and setters come with the renderers
// that draw with it; until then it compiles its file and offers the effect.

#include "Engine/graphics/GenericFX.h"

class CVegetationEffect : public CGenericFX {
public:
    CVegetationEffect(const WString& name, const WString& file11, const WString& file20);
    ~CVegetationEffect() override;

    HRESULT SetupPars() override;
    HRESULT SetupTechs() override;
};
