#include "Engine/graphics/TossedEffect.h"

CTossedEffect::CTossedEffect(const WString& name, const WString& file11, const WString& file20)
    : CGenericFX(name, file11, file20) {}

CTossedEffect::~CTossedEffect() = default;

HRESULT CTossedEffect::SetupPars() { return S_OK; }

HRESULT CTossedEffect::SetupTechs() { return S_OK; }
