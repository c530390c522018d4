#pragma once
// The effect for river decals ("river.fx"). Its handles and setters come with the renderers
// that draw with it; until then it compiles its file and offers the effect.

#include "Engine/graphics/GenericFX.h"

class CRiverEffect : public CGenericFX {
public:
    CRiverEffect(const WString& name, const WString& file11, const WString& file20);
    ~CRiverEffect() override;

    HRESULT SetupPars() override;
    HRESULT SetupTechs() override;
};
