// The sun or the moon as a camera-facing quad, counted by occlusion
// queries, and the sun's flare as strong as the count of four frames ago.

#include <cmath>
#include <cstring>

#include "Engine/graphics/D3dDevice.h"
#include "Engine/graphics/FXScene.h"
#include "Engine/graphics/SunEffect.h"
#include "Engine/graphics/SunFlareEffect.h"
#include "Engine/graphics/Texture.h"
#include "Engine/scene/sky/WorldLight.h"
#include "platform/gfx/GfxDevice.h"
#include "platform/os/Timer.h"

namespace {

// The quad's corners as its one texture coordinate, in strip order.
const float kQuad[4][2] = {{-1.0f, 1.0f}, {-1.0f, -1.0f}, {1.0f, 1.0f}, {1.0f, -1.0f}};

GfxBaseTexture* DeviceTexture(CTexture* t) { return t ? t->GetTexture() : nullptr; }

}  // namespace

// Each row is a corner followed by two texture coordinates, both turning about the texture's
// centre (0.5, 0.5), one by a and one by b. The factor 1.414, about the square root of 2, makes
// the corners meet the texture's corners at 45 degrees: there corner (-1, 1) gets about (0, 1).
void CWorldLight::FlareVertices(float a, float b, float out[4][6]) {
    const float sa = 1.414f * std::sin(a), ca = 1.414f * std::cos(a);
    const float sb = 1.414f * std::sin(b), cb = 1.414f * std::cos(b);
    const float rows[4][6] = {
        {-1, 1, 0.5f - 0.5f * sa, 0.5f + 0.5f * ca, 0.5f - 0.5f * sb, 0.5f + 0.5f * cb},
        {-1, -1, 0.5f - 0.5f * ca, 0.5f - 0.5f * sa, 0.5f - 0.5f * cb, 0.5f - 0.5f * sb},
        {1, 1, 0.5f + 0.5f * ca, 0.5f + 0.5f * sa, 0.5f + 0.5f * cb, 0.5f + 0.5f * sb},
        {1, -1, 0.5f + 0.5f * sa, 0.5f - 0.5f * ca, 0.5f + 0.5f * sb, 0.5f - 0.5f * cb},
    };
    std::memcpy(out, rows, sizeof rows);
}

// The root softens the fall as the body gets covered: 3000 pixels give 1, 750 give 0.5 and 0 gives
// 0. There is no upper limit, so 12000 give 2.
float CWorldLight::FlareStrength(uint32_t pixels) { return std::sqrt(float(double(pixels) / 3000.0)); }

// Draws the body inside an occlusion query, moves on to the oldest query in the ring, and draws
// the flare with that older count. Reading an old query avoids waiting for the one just issued.
void CWorldLight::RenderSky(int32_t flag) {
    CD3dDevice* wrapper = CD3dDevice::Instance();
    GfxDevice* device = wrapper ? wrapper->GetDevice() : nullptr;
    if (!device)
        return;
    uint32_t previousFVF = 0;
    device->GetFVF(&previousFVF);
    // Nothing has been changed on the device yet, and the ring does not advance, so the flare's
    // delay counts calls that draw.
    if (flag == 0)
        return;
    CSunEffect* sun = GetFX<CSunEffect>();
    CSunFlareEffect* flare = GetFX<CSunFlareEffect>();
    const FXSceneState& scene = FXScene();
    const float* l = mState.direction;
    const float v[4] = {-l[0], -l[1], l[2], 0.0f};
    const float eye[4] = {scene.eye[0], scene.eye[1], scene.eye[2], 1.0f};
    const bool day = mState.day;
    const float* direct = mState.directA;

    // The body, counted by the query of this ring slot.
    if (GfxQuery* q = mQueries[mQueryIndex]) {
        // The query is issued even when the sun effect is missing; it then encloses no drawing and
        // counts 0 pixels.
        gLastHResult = q->Issue(D3DISSUE_BEGIN);
        mIssuedQueries[mQueryIndex] = q;
    }
    if (sun && sun->GetEffect()) {
        GfxEffect* fx = sun->GetEffect();
        uint32_t passes = 0;
        gLastHResult = fx->Begin(&passes, 0);
        gLastHResult = fx->BeginPass(0);
        // Constants, vertex format and texture follow BeginPass, because the pass applies the
        // effect's own states.
        device->SetVertexShaderConstantF(0, scene.viewProjection.m, 4);
        device->SetVertexShaderConstantF(6, v, 1);
        device->SetVertexShaderConstantF(7, eye, 1);
        // The vertices hold one texture coordinate pair and no position, hence the stride of 8
        // bytes; the vertex shader has to place the corners from the constants above.
        device->SetFVF(D3DFVF_TEX1);
        float c4[4];
        if (day) {
            std::memcpy(c4, direct, 12);
            c4[3] = mState.ambientA[0];
            device->SetTexture(0, DeviceTexture(mSunTexture));
        } else {
            // The moon's colour scales with the size of l[2]: 0 gives black, 0.5 a factor of 3 and
            // 1 a factor of 6.
            const float k = 6.0f * std::fabs(l[2]);
            for (int i = 0; i < 3; ++i)
                c4[i] = direct[i] * k;
            c4[3] = direct[3] * k;
            device->SetTexture(0, DeviceTexture(mMoonTexture));
            // Forced to the device: the pass has just set its own blend there,
            // behind the wrapper's cache, which may still hold ONE from the
            // last frame and would skip it.
            wrapper->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE, true);
        }
        device->SetPixelShaderConstantF(4, c4, 1);
        gLastHResult = wrapper->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, kQuad, 8);
        gLastHResult = fx->EndPass();
        gLastHResult = fx->End();
    }
    if (GfxQuery* q = mQueries[mQueryIndex])
        gLastHResult = q->Issue(D3DISSUE_END);
    // The next slot is the oldest in the ring, and the next drawing call will reuse it, so its
    // count must be fetched now.
    mQueryIndex = (mQueryIndex + 1) % kQueryCount;

    // The count of four frames ago. The wait is bounded: a device that
    // stopped answering keeps the last count rather than stopping the frame.
    GfxQuery* q = mQueries[mQueryIndex];
    // Only the query object that was begun in this slot is polled; otherwise the slot's stored
    // count stands.
    if (q && mIssuedQueries[mQueryIndex] == q) {
        const double until = os::Seconds() + kQueryWaitSeconds;
        uint32_t pixels = 0;
        HRESULT hr;
        // S_FALSE means the result is not ready, and the flush flag sends pending commands so that
        // it can become so. An error code ends the loop at once.
        while ((hr = q->GetData(&pixels, 4, D3DGETDATA_FLUSH)) == S_FALSE && os::Seconds() < until) {
        }
        gLastHResult = hr;
        if (hr == S_OK)
            mQueryResults[mQueryIndex] = pixels;
    }

    // The flare.
    if (flare && flare->GetEffect()) {
        GfxEffect* fx = flare->GetEffect();
        uint32_t passes = 0;
        gLastHResult = fx->Begin(&passes, 0);
        gLastHResult = fx->BeginPass(0);
        device->SetVertexShaderConstantF(0, scene.viewProjection.m, 4);
        device->SetVertexShaderConstantF(6, v, 1);
        device->SetVertexShaderConstantF(7, eye, 1);
        // mQueryIndex has already moved on, so this is the older count, not that of the body just
        // drawn.
        const float s = FlareStrength(mQueryResults[mQueryIndex]);
        const float c8[4] = {s, 0.0f, 0.0f, 0.0f};
        device->SetVertexShaderConstantF(8, c8, 1);
        device->SetPixelShaderConstantF(8, c8, 1);
        // The two layers turn in opposite directions at slightly different speeds and also shift
        // as the eye moves. With the eye at the origin, t = 10 gives a = 2.43 and b = -2.39.
        const double t = scene.worldTime;
        const float a = float(t * 0.243 - double(eye[0]) * 0.019 + double(eye[1]) * 0.017);
        const float b = float(-t * 0.239 + double(eye[0]) * 0.017 - double(eye[1]) * 0.019);
        float vertices[4][6];
        FlareVertices(a, b, vertices);
        // Three pairs of floats per vertex make the 24-byte stride: the corner, then the two
        // turning coordinates.
        device->SetFVF(D3DFVF_TEX3);
        float c4[4];
        if (day) {
            std::memcpy(c4, direct, 12);
            c4[3] = mState.ambientA[0];
        } else {
            const float k = 0.5f * l[2];
            for (int i = 0; i < 4; ++i)
                c4[i] = direct[i] * k;
            // Forced past the wrapper's cache for the same reason as the body's blend.
            wrapper->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE, true);
        }
        device->SetPixelShaderConstantF(4, c4, 1);
        device->SetTexture(0, DeviceTexture(mFlareTexture));
        gLastHResult = wrapper->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, vertices, 24);
        gLastHResult = fx->EndPass();
        gLastHResult = fx->End();
    }
    device->SetFVF(previousFVF);
    // Textures, formats and effect passes went straight to the device, so the wrapper's remembered
    // states no longer match it.
    wrapper->ForgetCaches();
}
