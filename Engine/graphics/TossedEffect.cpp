/*
 * Looks up the handles of the effect's parameters and techniques, then sets the camera, colour and
 * technique through them. SetupPars and SetupTechs have to run first, because the setters pass on
 * the handles they fill. Begin adds the scene's view-projection and starts the passes.
 */
#include "Engine/graphics/TossedEffect.h"

#include "Engine/graphics/FXScene.h"

namespace {
const char* kFile = "tossedeffect";
const char* kPars = "CTossedEffect::SetupPars";
const char* kTechs = "CTossedEffect::SetupTechs";
}  // namespace

// The name must be a string literal: u##name makes a wide copy that joins the message, as in
// u"Effect parameter not found: " u"campos". #member passes the member's name as text.
#define FX_PARAM(member, name) member = Param(name, u"Effect parameter not found: " u##name, #member, kPars, kFile)
#define FX_TECH(member, name) member = Tech(name, u"Effect technique not found: " u##name, #member, kTechs, kFile)

CTossedEffect::CTossedEffect(const WString& name, const WString& file11, const WString& file20)
    : CGenericFX(name, file11, file20) {}

CTossedEffect::~CTossedEffect() = default;

HRESULT CTossedEffect::SetupPars() {
    FX_PARAM(mh_campos, "campos");
    FX_PARAM(mh_near, "near");
    FX_PARAM(mh_nearwidth, "nearwidth");
    FX_PARAM(mh_depth, "depth");
    FX_PARAM(mh_zn, "zn");
    FX_PARAM(mh_zf, "zf");
    FX_PARAM(mh_vca, "vca");
    FX_PARAM(mh_ambient, "amb");
    FX_PARAM(mh_sunlight, "sun");
    FX_PARAM(mh_lightdir, "ldir");
    FX_PARAM(mh_tex, "tex");
    FX_PARAM(mh_col, "col");
    FX_PARAM(mh_VP, "VP");
    FX_PARAM(mh_WM, "WM");
    return S_OK;
}

HRESULT CTossedEffect::SetupTechs() {
    FX_TECH(mh_TA, "TA");
    FX_TECH(mh_TM, "TM");
    FX_TECH(mh_TSM, "TSM");
    return S_OK;
}

HRESULT CTossedEffect::SetCamera(float nearwidth, float depth, float zn, float zf, const float* vca,
                                 const float* campos, const float* nearp, const float* amb, const float* sun,
                                 const float* ldir) {
    // The handles stand in the same order as the values after them, so a new parameter needs the
    // same place in both lists.
    return SetCameraValues(mp_FX,
                           {mh_nearwidth, mh_depth, mh_zn, mh_zf, mh_vca, mh_campos, mh_near, mh_ambient, mh_sunlight,
                            mh_lightdir},
                           nearwidth, depth, zn, zf, vca, campos, nearp, amb, sun, ldir);
}

HRESULT CTossedEffect::SetColor(const float* rgba) {
    return mp_FX && rgba ? mp_FX->SetVector(mh_col, rgba) : E_FAIL;
}

HRESULT CTossedEffect::Begin(uint32_t* passes, uint32_t flags) {
    if (!mp_FX)
        return E_FAIL;
    // The matrix is read from the scene at each Begin, so the scene's camera must be current by
    // then, and a "VP" set earlier is overwritten.
    mp_FX->SetMatrix(mh_VP, &FXScene().viewProjection);
    return mp_FX->Begin(passes, flags);
}

// The pointer is only tested for null; the texture itself is not bound here.
HRESULT CTossedEffect::SelectTechnique(const void* texture) {
    return mp_FX ? mp_FX->SetTechnique(texture ? mh_TSM : mh_TM) : E_FAIL;
}

HRESULT CTossedEffect::SelectTechniqueByFlag(int32_t flag) {
    return mp_FX ? mp_FX->SetTechnique(flag ? mh_TSM : mh_TA) : E_FAIL;
}
