#include "Engine/graphics/SkyEffect.h"

CSkyEffect::CSkyEffect(const WString& name, const WString& file11, const WString& file20)
    : CGenericFX(name, file11, file20) {}

CSkyEffect::~CSkyEffect() = default;

HRESULT CSkyEffect::SetupPars() { return S_OK; }

HRESULT CSkyEffect::SetupTechs() { return S_OK; }
