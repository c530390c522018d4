#pragma once
// The order-confirmation marks ("confirmation", file "confirmation.fx"):
// compiled and kept ready with their handles; nothing draws with them yet.

#include "Engine/graphics/GenericFX.h"

class CConfirmationEffect : public CGenericFX {
public:
    CConfirmationEffect(const WString& name, const WString& file11, const WString& file20);
    ~CConfirmationEffect() override;

    HRESULT SetupPars() override;
    HRESULT SetupTechs() override;

    GfxHandle mh_VP = nullptr, mh_col = nullptr, mh_pos = nullptr, mh_aim = nullptr, mh_rs = nullptr,
              mh_tex = nullptr, mh_tos = nullptr, mh_rad = nullptr, mh_sc = nullptr, mh_T = nullptr, mh_R = nullptr,
              mh_size = nullptr;
    GfxHandle mh_T_conf = nullptr, mh_T_visi = nullptr, mh_T_arrow = nullptr, mh_T_pointer = nullptr;
};
