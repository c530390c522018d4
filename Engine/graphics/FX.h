#pragma once
// The effect for the post-process passes of the world's frame ("fx2.fx"). Its handles and setters come with the renderers
// that draw with it; until then it compiles its file and offers the effect.

#include "Engine/graphics/GenericFX.h"

class CFX : public CGenericFX {
public:
    CFX(const WString& name, const WString& file11, const WString& file20);
    ~CFX() override;

    HRESULT SetupPars() override;
    HRESULT SetupTechs() override;
};
