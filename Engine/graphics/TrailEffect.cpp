#include "Engine/graphics/TrailEffect.h"

CTrailEffect::CTrailEffect(const WString& name, const WString& file11, const WString& file20)
    : CGenericFX(name, file11, file20) {}

CTrailEffect::~CTrailEffect() = default;

HRESULT CTrailEffect::SetupPars() { return S_OK; }

HRESULT CTrailEffect::SetupTechs() { return S_OK; }
