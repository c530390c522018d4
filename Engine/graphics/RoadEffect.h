#pragma once
// The effect for road decals over the lit terrain ("road.fx"). Its handles and setters come with the renderers
// that draw with it; until then it compiles its file and offers the effect.

#include "Engine/graphics/GenericFX.h"

class CRoadEffect : public CGenericFX {
public:
    CRoadEffect(const WString& name, const WString& file11, const WString& file20);
    ~CRoadEffect() override;

    HRESULT SetupPars() override;
    HRESULT SetupTechs() override;
};
