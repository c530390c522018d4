/*
 * Fetches the two parameter handles of the decal effect, and on each Begin uploads the current
 * colour and camera matrix before starting it. Callers draw their passes afterwards.
 */
#include "Engine/graphics/DecalEffect.h"

#include "Engine/graphics/FXScene.h"

namespace {
const char* kFile = "DecalEffect";
const char* kPars = "CDecalEffect::SetupPars";
}  // namespace

CDecalEffect::CDecalEffect(const WString& name, const WString& file11, const WString& file20)
    : CGenericFX(name, file11, file20) {}

CDecalEffect::~CDecalEffect() = default;

HRESULT CDecalEffect::SetupPars() {
    mh_Color = Param("g_Color", u"Effect parameter not found: g_Color", "mh_Color", kPars, kFile);
    mh_VPM = Param("g_mViewProjection", u"Effect parameter not found: g_mViewProjection", "mh_VPM", kPars, kFile);
    return S_OK;
}

HRESULT CDecalEffect::SetupTechs() { return S_OK; }

// The scene's view-projection is read at this moment, so the camera must be set earlier. Without
// an effect, passes stays untouched.
HRESULT CDecalEffect::Begin(uint32_t* passes, uint32_t) {
    if (!mp_FX)
        return E_FAIL;
    mp_FX->SetVector(mh_Color, mColor);
    mp_FX->SetMatrix(mh_VPM, &FXScene().viewProjection);
    // Callers test the pass count, so they get it; a null pointer is fine.
    uint32_t count = 0;
    const HRESULT hr = mp_FX->Begin(&count, 0);
    if (passes)
        *passes = count;
    return hr;
}
