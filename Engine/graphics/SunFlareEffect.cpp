/*
 * Hands its name and files to CGenericFX; both setup steps resolve no handles and simply report
 * success.
 */
#include "Engine/graphics/SunFlareEffect.h"

CSunFlareEffect::CSunFlareEffect(const WString& name, const WString& file11, const WString& file20)
    : CGenericFX(name, file11, file20) {}

CSunFlareEffect::~CSunFlareEffect() = default;

HRESULT CSunFlareEffect::SetupPars() { return S_OK; }

HRESULT CSunFlareEffect::SetupTechs() { return S_OK; }
