/*
 * Hands its name and two files to CGenericFX; both setup steps simply report success.
 */
#include "Engine/graphics/RainEffect.h"

CRainEffect::CRainEffect(const WString& name, const WString& file11, const WString& file20)
    : CGenericFX(name, file11, file20) {}

CRainEffect::~CRainEffect() = default;

HRESULT CRainEffect::SetupPars() { return S_OK; }

HRESULT CRainEffect::SetupTechs() { return S_OK; }
