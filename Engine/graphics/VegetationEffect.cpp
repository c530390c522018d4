/*
 * Looks up the grass effect's parameter handles and binds the blade texture through one of them.
 * SetupPars must run before SetTexture, which uses the handle it fills.
 */
#include "Engine/graphics/VegetationEffect.h"

namespace {
const char* kFile = "VegetationEffect";
const char* kPars = "CVegetationEffect::SetupPars";
}  // namespace

#define FX_PARAM(member, name) member = Param(name, u"Effect parameter not found", #member, kPars, kFile)

CVegetationEffect::CVegetationEffect(const WString& name, const WString& file11, const WString& file20)
    : CGenericFX(name, file11, file20) {}

CVegetationEffect::~CVegetationEffect() = default;

HRESULT CVegetationEffect::SetupPars() {
    FX_PARAM(mh_VPM, "VPM");
    FX_PARAM(mh_tex, "tex");
    FX_PARAM(mh_texlb, "texlb");
    FX_PARAM(mh_wind, "wind");
    FX_PARAM(mh_p00, "p00");
    FX_PARAM(mh_p01, "p01");
    FX_PARAM(mh_p10, "p10");
    FX_PARAM(mh_p11, "p11");
    return S_OK;
}

HRESULT CVegetationEffect::SetupTechs() { return S_OK; }

HRESULT CVegetationEffect::SetTexture(GfxBaseTexture* texture) {
    if (!mp_FX)
        return E_FAIL;
    const HRESULT hr = mp_FX->SetTexture(mh_tex, texture);
    // Clearing the parameter after a failure keeps the effect from holding an earlier texture. The
    // caller gets E_FAIL whatever the original error code was.
    if (FAILED(hr)) {
        mp_FX->SetTexture(mh_tex, nullptr);
        return E_FAIL;
    }
    return hr;
}
