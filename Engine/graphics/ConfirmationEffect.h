#pragma once
// The effect for order confirmation marks ("confirmation.fx"). Its handles and setters come with the renderers
// that draw with it; until then it compiles its file and offers the effect.

#include "Engine/graphics/GenericFX.h"

class CConfirmationEffect : public CGenericFX {
public:
    CConfirmationEffect(const WString& name, const WString& file11, const WString& file20);
    ~CConfirmationEffect() override;

    HRESULT SetupPars() override;
    HRESULT SetupTechs() override;
};
