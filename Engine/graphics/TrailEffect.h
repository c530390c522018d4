#pragma once
// The effect for trails ("trail.fx"). Its handles and setters come with the renderers
// that draw with it; until then it compiles its file and offers the effect.

#include "Engine/graphics/GenericFX.h"

class CTrailEffect : public CGenericFX {
public:
    CTrailEffect(const WString& name, const WString& file11, const WString& file20);
    ~CTrailEffect() override;

    HRESULT SetupPars() override;
    HRESULT SetupTechs() override;
};
