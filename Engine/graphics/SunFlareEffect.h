#pragma once
// The effect for the sun's flare ("sunflare", file "sun_flare.fx").

#include "Engine/graphics/GenericFX.h"

class CSunFlareEffect : public CGenericFX {
public:
    CSunFlareEffect(const WString& name, const WString& file11, const WString& file20);
    ~CSunFlareEffect() override;

    // No parameters or techniques: the drawing code uses the effect directly.
    HRESULT SetupPars() override;
    HRESULT SetupTechs() override;
};
