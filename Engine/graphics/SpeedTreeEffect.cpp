#include "Engine/graphics/SpeedTreeEffect.h"

CSpeedTreeEffect::CSpeedTreeEffect(const WString& name, const WString& file11, const WString& file20)
    : CGenericFX(name, file11, file20) {}

CSpeedTreeEffect::~CSpeedTreeEffect() = default;

HRESULT CSpeedTreeEffect::SetupPars() { return S_OK; }

HRESULT CSpeedTreeEffect::SetupTechs() { return S_OK; }
