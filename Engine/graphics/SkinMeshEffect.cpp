#include "Engine/graphics/SkinMeshEffect.h"

namespace {
const char* kFile = "SkinMeshEffect";
const char* kPars = "CSkinMeshEffect::SetupPars";
const char* kTechs = "CSkinMeshEffect::SetupTechs";
}  // namespace

CSkinMeshEffect::CSkinMeshEffect(const WString& name, const WString& file11, const WString& file20)
    : CGenericFX(name, file11, file20) {}

CSkinMeshEffect::~CSkinMeshEffect() = default;

HRESULT CSkinMeshEffect::SetupPars() {
    mh_VPM = Param("VPM", u"Effect parameter not found", "mh_VPM", kPars, kFile);
    mh_tex = Param("tex", u"Effect parameter not found", "mh_tex", kPars, kFile);
    mh_tex_spec = Param("tex_spec", u"Effect parameter not found", "mh_tex_spec", kPars, kFile);
    mh_BM = Param("BM", u"Effect parameter not found", "mh_BM", kPars, kFile);
    mh_campos = Param("campos");
    mh_near = Param("near");
    mh_nearwidth = Param("nearwidth");
    mh_depth = Param("depth");
    mh_zn = Param("zn");
    mh_zf = Param("zf");
    mh_vca = Param("vca");
    mh_ambient = Param("ambient");
    mh_sunlight = Param("sunlight");
    mh_lightdir = Param("lightdir");
    return S_OK;
}

HRESULT CSkinMeshEffect::SetupTechs() {
    mh_tP = Tech("P", u"Effect technique not found", "mh_tP", kTechs, kFile);
    mh_tSM = Tech("SM", u"Effect technique not found", "mh_tSM", kTechs, kFile);
    return S_OK;
}

HRESULT CSkinMeshEffect::SetCamera(float nearwidth, float depth, float zn, float zf, const float* vca,
                                   const float* campos, const float* nearp, const float* ambient,
                                   const float* sunlight, const float* lightdir) {
    if (!mp_FX || !vca || !campos || !nearp || !ambient || !sunlight || !lightdir)
        return E_FAIL;
    mp_FX->SetFloat(mh_nearwidth, nearwidth);
    mp_FX->SetFloat(mh_depth, depth);
    mp_FX->SetFloat(mh_zn, zn);
    mp_FX->SetFloat(mh_zf, zf);
    const float v[4] = {vca[0], vca[1], 0, 0};
    mp_FX->SetVector(mh_vca, v);
    const float c[4] = {campos[0], campos[1], campos[2], 0};
    mp_FX->SetVector(mh_campos, c);
    const float n[4] = {nearp[0], nearp[1], nearp[2], 0};
    mp_FX->SetVector(mh_near, n);
    mp_FX->SetVector(mh_ambient, ambient);
    mp_FX->SetVector(mh_sunlight, sunlight);
    const float l[4] = {lightdir[0], lightdir[1], lightdir[2], 0};
    return mp_FX->SetVector(mh_lightdir, l);
}

HRESULT CSkinMeshEffect::CommitChanges() { return mp_FX ? mp_FX->CommitChanges() : E_FAIL; }
