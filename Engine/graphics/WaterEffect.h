#pragma once
// The effect for water surfaces and flags ("water.fx"). Its handles and setters come with the renderers
// that draw with it; until then it compiles its file and offers the effect.

#include "Engine/graphics/GenericFX.h"

class CWaterEffect : public CGenericFX {
public:
    CWaterEffect(const WString& name, const WString& file11, const WString& file20);
    ~CWaterEffect() override;

    HRESULT SetupPars() override;
    HRESULT SetupTechs() override;
};
