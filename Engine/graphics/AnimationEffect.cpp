#include "Engine/graphics/AnimationEffect.h"

CAnimationEffect::CAnimationEffect(const WString& name, const WString& file11, const WString& file20)
    : CGenericFX(name, file11, file20) {}

CAnimationEffect::~CAnimationEffect() = default;

HRESULT CAnimationEffect::SetupPars() { return S_OK; }

HRESULT CAnimationEffect::SetupTechs() { return S_OK; }
