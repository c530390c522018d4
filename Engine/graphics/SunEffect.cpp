/*
 * Passes its names to CGenericFX and reports success from setup without looking up any handle.
 */
#include "Engine/graphics/SunEffect.h"

CSunEffect::CSunEffect(const WString& name, const WString& file11, const WString& file20)
    : CGenericFX(name, file11, file20) {}

CSunEffect::~CSunEffect() = default;

HRESULT CSunEffect::SetupPars() { return S_OK; }

HRESULT CSunEffect::SetupTechs() { return S_OK; }
