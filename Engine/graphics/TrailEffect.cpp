/*
 * Looks up the trail effect's parameters and keeps their handles in public members. It sets no
 * values, and SetupTechs succeeds without looking up a technique.
 */
#include "Engine/graphics/TrailEffect.h"

namespace {
const char* kFile = "TrailEffect";
const char* kPars = "CTrailEffect::SetupPars";
}  // namespace

// The message is the same for each parameter, so the member name is what tells one report from
// another.
#define FX_PARAM(member, name) member = Param(name, u"Effect parameter not found", #member, kPars, kFile)

CTrailEffect::CTrailEffect(const WString& name, const WString& file11, const WString& file20)
    : CGenericFX(name, file11, file20) {}

CTrailEffect::~CTrailEffect() = default;

HRESULT CTrailEffect::SetupPars() {
    FX_PARAM(mh_VP, "VP");
    FX_PARAM(mh_amb, "amb");
    FX_PARAM(mh_sun, "sun");
    FX_PARAM(mh_a, "a");
    FX_PARAM(mh_w, "w");
    FX_PARAM(mh_TS, "TS");
    FX_PARAM(mh_tex, "tex");
    FX_PARAM(mh_L, "L");
    FX_PARAM(mh_P, "P");
    FX_PARAM(mh_bc, "bc");
    return S_OK;
}

HRESULT CTrailEffect::SetupTechs() { return S_OK; }
