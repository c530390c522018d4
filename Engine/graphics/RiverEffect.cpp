#include "Engine/graphics/RiverEffect.h"

CRiverEffect::CRiverEffect(const WString& name, const WString& file11, const WString& file20)
    : CGenericFX(name, file11, file20) {}

CRiverEffect::~CRiverEffect() = default;

HRESULT CRiverEffect::SetupPars() { return S_OK; }

HRESULT CRiverEffect::SetupTechs() { return S_OK; }
