#include "Engine/graphics/FX.h"

CFX::CFX(const WString& name, const WString& file11, const WString& file20)
    : CGenericFX(name, file11, file20) {}

CFX::~CFX() = default;

HRESULT CFX::SetupPars() { return S_OK; }

HRESULT CFX::SetupTechs() { return S_OK; }
