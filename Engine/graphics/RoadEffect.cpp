#include "Engine/graphics/RoadEffect.h"

CRoadEffect::CRoadEffect(const WString& name, const WString& file11, const WString& file20)
    : CGenericFX(name, file11, file20) {}

CRoadEffect::~CRoadEffect() = default;

HRESULT CRoadEffect::SetupPars() { return S_OK; }

HRESULT CRoadEffect::SetupTechs() { return S_OK; }
