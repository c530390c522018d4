#include "Engine/graphics/WaterEffect.h"

CWaterEffect::CWaterEffect(const WString& name, const WString& file11, const WString& file20)
    : CGenericFX(name, file11, file20) {}

CWaterEffect::~CWaterEffect() = default;

HRESULT CWaterEffect::SetupPars() { return S_OK; }

HRESULT CWaterEffect::SetupTechs() { return S_OK; }
