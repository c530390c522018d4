/*
 * Looks up the parameter and technique handles of one effect through Param and Tech and keeps them
 * in members; both setup methods return S_OK whatever the lookups gave, so a missing name does not
 * show in their result.
 */
#include "Engine/graphics/ConfirmationEffect.h"

namespace {
const char* kFile = "ConfirmationEffect";
const char* kPars = "CConfirmationEffect::SetupPars";
const char* kTechs = "CConfirmationEffect::SetupTechs";
}  // namespace

// The name has to be a string literal, since the macro pastes a u in front of it to join it to the
// message.
#define FX_PARAM(member, name) member = Param(name, u"Effect parameter not found: " u##name, #member, kPars, kFile)
#define FX_TECH(member, name) member = Tech(name, u"Effect technique not found: " u##name, #member, kTechs, kFile)

CConfirmationEffect::CConfirmationEffect(const WString& name, const WString& file11, const WString& file20)
    : CGenericFX(name, file11, file20) {}

CConfirmationEffect::~CConfirmationEffect() = default;

HRESULT CConfirmationEffect::SetupPars() {
    FX_PARAM(mh_VP, "VP");
    FX_PARAM(mh_col, "col");
    FX_PARAM(mh_pos, "pos");
    FX_PARAM(mh_aim, "aim");
    FX_PARAM(mh_rs, "rs");
    FX_PARAM(mh_tex, "tex");
    FX_PARAM(mh_tos, "tos");
    FX_PARAM(mh_rad, "rad");
    FX_PARAM(mh_sc, "sc");
    FX_PARAM(mh_T, "T");
    FX_PARAM(mh_R, "R");
    FX_PARAM(mh_size, "size");
    return S_OK;
}

HRESULT CConfirmationEffect::SetupTechs() {
    FX_TECH(mh_T_conf, "Confirmation");
    FX_TECH(mh_T_visi, "Visio");
    FX_TECH(mh_T_arrow, "Arrow");
    FX_TECH(mh_T_pointer, "Pointer");
    return S_OK;
}
