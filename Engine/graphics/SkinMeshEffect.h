#pragma once
// The effect of the skin meshes ("skinmesh", file "skinnedmesh.fx"); the
// world's scene pass sets only its camera.

#include "Engine/graphics/GenericFX.h"

class CSkinMeshEffect : public CGenericFX {
public:
    CSkinMeshEffect(const WString& name, const WString& file11, const WString& file20);
    ~CSkinMeshEffect() override;

    HRESULT SetupPars() override;
    HRESULT SetupTechs() override;

    // "vca" = (x, y, 0, 0); "campos", "near" and "lightdir" with w = 0.
    HRESULT SetCamera(float nearwidth, float depth, float zn, float zf, const float* vca, const float* campos,
                      const float* nearp, const float* ambient, const float* sunlight, const float* lightdir);
    HRESULT CommitChanges();

    GfxHandle mh_VPM = nullptr, mh_tex = nullptr, mh_tex_spec = nullptr, mh_BM = nullptr;
    GfxHandle mh_campos = nullptr, mh_near = nullptr, mh_nearwidth = nullptr, mh_depth = nullptr, mh_zn = nullptr,
              mh_zf = nullptr, mh_vca = nullptr, mh_ambient = nullptr, mh_sunlight = nullptr, mh_lightdir = nullptr;
    GfxHandle mh_tP = nullptr, mh_tSM = nullptr;
};
