#pragma once
// The effect for skin meshes ("skinnedmesh.fx"). Its handles and setters come with the renderers
// that draw with it; until then it compiles its file and offers the effect.

#include "Engine/graphics/GenericFX.h"

class CSkinMeshEffect : public CGenericFX {
public:
    CSkinMeshEffect(const WString& name, const WString& file11, const WString& file20);
    ~CSkinMeshEffect() override;

    HRESULT SetupPars() override;
    HRESULT SetupTechs() override;
};
