#include "Engine/graphics/VegetationEffect.h"

CVegetationEffect::CVegetationEffect(const WString& name, const WString& file11, const WString& file20)
    : CGenericFX(name, file11, file20) {}

CVegetationEffect::~CVegetationEffect() = default;

HRESULT CVegetationEffect::SetupPars() { return S_OK; }

HRESULT CVegetationEffect::SetupTechs() { return S_OK; }
