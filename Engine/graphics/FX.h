#pragma once
// The post-process passes of the world's frame ("fx", file "fx2.fx"):
// blur and the two halves of a separable glow. The frame selects the
// techniques through the handles; Begin always runs pass 0 alone.

#include "Engine/graphics/GenericFX.h"

class CFX : public CGenericFX {
public:
    CFX(const WString& name, const WString& file11, const WString& file20);
    ~CFX() override;

    HRESULT SetupPars() override;
    HRESULT SetupTechs() override;

    // Begins the effect and its pass 0; the second result.
    HRESULT Begin();
    // Ends pass and effect; the second result.
    HRESULT End();

    GfxHandle mh_VPM = nullptr, mh_SAR = nullptr;
    GfxHandle mh_tP = nullptr, mh_tBL = nullptr, mh_tGBH = nullptr, mh_tGBV = nullptr;
};
