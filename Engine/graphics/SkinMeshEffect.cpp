#include "Engine/graphics/SkinMeshEffect.h"

CSkinMeshEffect::CSkinMeshEffect(const WString& name, const WString& file11, const WString& file20)
    : CGenericFX(name, file11, file20) {}

CSkinMeshEffect::~CSkinMeshEffect() = default;

HRESULT CSkinMeshEffect::SetupPars() { return S_OK; }

HRESULT CSkinMeshEffect::SetupTechs() { return S_OK; }
