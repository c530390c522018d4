#pragma once
// The effect for flat coloured decals and editor overlays ("decal.fx"). Its handles and setters come with the renderers
// that draw with it; until then it compiles its file and offers the effect.

#include "Engine/graphics/GenericFX.h"

class CDecalEffect : public CGenericFX {
public:
    CDecalEffect(const WString& name, const WString& file11, const WString& file20);
    ~CDecalEffect() override;

    HRESULT SetupPars() override;
    HRESULT SetupTechs() override;
};
