#include "Engine/graphics/DecalEffect.h"

CDecalEffect::CDecalEffect(const WString& name, const WString& file11, const WString& file20)
    : CGenericFX(name, file11, file20) {}

CDecalEffect::~CDecalEffect() = default;

HRESULT CDecalEffect::SetupPars() { return S_OK; }

HRESULT CDecalEffect::SetupTechs() { return S_OK; }
