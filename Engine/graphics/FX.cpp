/*
 * Looks up the handles of the post-process effect and brackets a draw with its first pass. A
 * caller picks a technique through a handle, then calls Begin, draws and calls End.
 */
#include "Engine/graphics/FX.h"

namespace {
const char* kFile = "FX";
const char* kPars = "CFX::SetupPars";
const char* kTechs = "CFX::SetupTechs";
}  // namespace

CFX::CFX(const WString& name, const WString& file11, const WString& file20) : CGenericFX(name, file11, file20) {}

CFX::~CFX() = default;

HRESULT CFX::SetupPars() {
    mh_VPM = Param("VPM", u"Effect parameter not found", "mh_VPM", kPars, kFile);
    mh_SAR = Param("SAR", u"Effect parameter not found", "mh_SAR", kPars, kFile);
    return S_OK;
}

HRESULT CFX::SetupTechs() {
    mh_tP = Tech("P", u"Effect technique not found", "mh_tP", kTechs, kFile);
    mh_tBL = Tech("BL", u"Effect technique not found", "mh_tBL", kTechs, kFile);
    mh_tGBH = Tech("GBH", u"Effect technique not found", "mh_tGBH", kTechs, kFile);
    mh_tGBV = Tech("GBV", u"Effect technique not found", "mh_tGBV", kTechs, kFile);
    return S_OK;
}

// The technique must be selected before this call, because D3DX does not accept a technique change
// while an effect is active.
HRESULT CFX::Begin() {
    if (!mp_FX)
        return E_FAIL;
    uint32_t passes = 0;
    mp_FX->Begin(&passes, 0);
    return mp_FX->BeginPass(0);
}

// The pass has to close before the effect that contains it.
HRESULT CFX::End() {
    if (!mp_FX)
        return E_FAIL;
    mp_FX->EndPass();
    return mp_FX->End();
}
