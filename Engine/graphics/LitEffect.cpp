/*
 * Stores point lights on the CPU side and uploads them to an effect on request. SetLight and
 * SetLightCount only change members; ApplyLights sends them through the handles that ConnectParams
 * found, so ConnectParams has to run first, and again for a new effect. The previous count is kept
 * so that switching the lights off is uploaded as well.
 */
#include "Engine/graphics/LitEffect.h"

#include <cstring>

#include "Engine/graphics/FXScene.h"
#include "Engine/graphics/GenericFX.h"

CLitEffect::CLitEffect() {
    std::memset(mLightColors, 0, sizeof(mLightColors));
    std::memset(mLightPositions, 0, sizeof(mLightPositions));
}

HRESULT CLitEffect::ConnectParams(GfxEffect* effect) {
    // Cleared before the check, so a null effect leaves no handles of an earlier one behind.
    mh_AUXLightPos = mh_AUXLightCol = mh_AUXLightNum = nullptr;
    if (!effect)
        return E_FAIL;
    mh_AUXLightPos = effect->GetParameterByName(nullptr, "AUXLightPos");
    mh_AUXLightCol = effect->GetParameterByName(nullptr, "AUXLightCol");
    mh_AUXLightNum = effect->GetParameterByName(nullptr, "AUXLightNum");
    if (!mh_AUXLightPos)
        ReportEffectCheck(u"Effect parameter not found", "mh_AUXLightPos", "CLitEffect::ConnectParams", "LitEffect");
    if (!mh_AUXLightCol)
        ReportEffectCheck(u"Effect parameter not found", "mh_AUXLightCol", "CLitEffect::ConnectParams", "LitEffect");
    if (!mh_AUXLightNum)
        ReportEffectCheck(u"Effect parameter not found", "mh_AUXLightNum", "CLitEffect::ConnectParams", "LitEffect");
    return S_OK;
}

HRESULT CLitEffect::SetLight(int32_t index, const float* position, const float* color) {
    if (index < 0 || index >= kMaxLights || !position || !color)
        return E_FAIL;
    // 16 bytes are four floats, so both arrays must hold four.
    std::memcpy(mLightPositions[index], position, 16);
    std::memcpy(mLightColors[index], color, 16);
    return S_OK;
}

int32_t CLitEffect::EffectLightCount(const GfxEffect* effect) const {
    int32_t count = 0;
    if (effect && mh_AUXLightNum)
        effect->GetInt(mh_AUXLightNum, &count);
    return count;
}

HRESULT CLitEffect::SetLightCount(int32_t count) {
    // Saved before the change: going from 2 lights to 0 leaves 2 here, which tells ApplyLights
    // that the effect still holds lights to remove.
    mPrevLightCount = mLightCount;
    if (count > kMaxLights) {
        mLightCount = kMaxLights;
        return E_FAIL;
    }
    // A negative count becomes 0 and still succeeds.
    mLightCount = count < 0 ? 0 : count;
    return S_OK;
}

HRESULT CLitEffect::ApplyLights(GfxEffect* effect) {
    if (FXScene().shadowMode != 0)
        return S_OK;  // a shadow pass needs no lights
    if (mLightCount == 0 && mPrevLightCount == 0)
        return S_OK;  // nothing changed since the last upload
    if (!effect)
        return E_FAIL;
    HRESULT hr = effect->SetInt(mh_AUXLightNum, mLightCount);
    if (mLightCount > 0) {
        // Only the first mLightCount entries are sent; later ones keep their old values in the
        // effect, beyond the count it was given.
        hr = effect->SetVectorArray(mh_AUXLightCol, &mLightColors[0][0], uint32_t(mLightCount));
        hr = effect->SetVectorArray(mh_AUXLightPos, &mLightPositions[0][0], uint32_t(mLightCount));
        return hr;
    }
    // Lights were switched off: one black light far away.
    static const float black[4] = {0, 0, 0, 0};
    static const float far[4] = {1.0e11f, 1.0e11f, 1.0e11f, 1.0f};
    hr = effect->SetVectorArray(mh_AUXLightCol, black, 1);
    hr = effect->SetVectorArray(mh_AUXLightPos, far, 1);
    // Only the change is uploaded once: the next call with no lights does nothing.
    mPrevLightCount = 0;
    return hr;
}
