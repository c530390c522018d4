#pragma once
// The effect for the sun and the moon ("sun", file "sun.fx"): a camera-facing quad.

#include "Engine/graphics/GenericFX.h"

class CSunEffect : public CGenericFX {
public:
    CSunEffect(const WString& name, const WString& file11, const WString& file20);
    ~CSunEffect() override;

    // No parameters or techniques: the drawing code uses the effect directly.
    HRESULT SetupPars() override;
    HRESULT SetupTechs() override;
};
