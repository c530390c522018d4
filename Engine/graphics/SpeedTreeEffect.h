#pragma once
// The effect for trees: branches, fronds, leaves and billboards ("speedtree.fx"). Its handles and setters come with the renderers
// that draw with it; until then it compiles its file and offers the effect.

#include "Engine/graphics/GenericFX.h"
#include "Engine/graphics/LitEffect.h"

class CSpeedTreeEffect : public CGenericFX, public CLitEffect {
public:
    CSpeedTreeEffect(const WString& name, const WString& file11, const WString& file20);
    ~CSpeedTreeEffect() override;

    HRESULT SetupPars() override;
    HRESULT SetupTechs() override;
};
