#pragma once
// The effect for bone-animated meshes ("animation.fx"). Its handles and setters come with the renderers
// that draw with it; until then it compiles its file and offers the effect.

#include "Engine/graphics/GenericFX.h"
#include "Engine/graphics/LitEffect.h"

class CAnimationEffect : public CGenericFX, public CLitEffect {
public:
    CAnimationEffect(const WString& name, const WString& file11, const WString& file20);
    ~CAnimationEffect() override;

    HRESULT SetupPars() override;
    HRESULT SetupTechs() override;
};
