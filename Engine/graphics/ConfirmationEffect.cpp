#include "Engine/graphics/ConfirmationEffect.h"

CConfirmationEffect::CConfirmationEffect(const WString& name, const WString& file11, const WString& file20)
    : CGenericFX(name, file11, file20) {}

CConfirmationEffect::~CConfirmationEffect() = default;

HRESULT CConfirmationEffect::SetupPars() { return S_OK; }

HRESULT CConfirmationEffect::SetupTechs() { return S_OK; }
