#pragma once
// Up to 16 dynamic point lights for the lit effects, uploaded as the arrays
// "AUXLightPos" and "AUXLightCol" with the count "AUXLightNum".

#include <cstdint>

#include "platform/gfx/Effect.h"

// The camera and light floats handed to the lit effects each frame.
struct FXCameraParams {
    float nearwidth;
    float depth;
    float zn;
    float zf;
    float vca[2];
    float campos[3];
    float near_[3];
    float ambient[4];
    float sunlight[4];
};
static_assert(sizeof(FXCameraParams) == 20 * sizeof(float), "FXCameraParams holds 20 floats");

class CLitEffect {
public:
    static constexpr int32_t kMaxLights = 16;

    CLitEffect();

    HRESULT ConnectParams(GfxEffect* effect);
    // E_FAIL for an index outside 0 to 15.
    HRESULT SetLight(int32_t index, const float* position, const float* color);
    // At most 16; E_FAIL (and 16 lights) above.
    HRESULT SetLightCount(int32_t count);
    HRESULT ApplyLights(GfxEffect* effect);

    int32_t GetLightCount() const { return mLightCount; }
    // The light count the effect holds now (0 without the parameter).
    int32_t EffectLightCount(const GfxEffect* effect) const;
    int32_t GetPrevLightCount() const { return mPrevLightCount; }

protected:
    GfxHandle mh_AUXLightPos = nullptr;
    GfxHandle mh_AUXLightCol = nullptr;
    GfxHandle mh_AUXLightNum = nullptr;
    float mLightColors[30][4];
    float mLightPositions[30][4];
    int32_t mLightCount = 0;
    int32_t mPrevLightCount = 0;
};
