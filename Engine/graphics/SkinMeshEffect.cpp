/*
 * Looks up the parameter and technique handles of the skin mesh effect and passes camera and light
 * values to it through them. SetupPars has to fill the handles before SetCamera can reach the
 * parameters. CommitChanges is needed for values changed inside an active pass, which would
 * otherwise not reach the device before the draw.
 */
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
    // These four lookups carry a message and names for reporting a miss; the plain ones below pass
    // only the parameter's name. The result is S_OK whichever handles were found.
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
    // The handles stand in the same order as the values after them, so a value added to one list
    // needs its place in the other.
    return SetCameraValues(mp_FX,
                           {mh_nearwidth, mh_depth, mh_zn, mh_zf, mh_vca, mh_campos, mh_near, mh_ambient, mh_sunlight,
                            mh_lightdir},
                           nearwidth, depth, zn, zf, vca, campos, nearp, ambient, sunlight, lightdir);
}

HRESULT CSkinMeshEffect::CommitChanges() { return mp_FX ? mp_FX->CommitChanges() : E_FAIL; }
