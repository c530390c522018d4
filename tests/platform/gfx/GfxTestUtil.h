#pragma once
// Shared helpers of the graphics tests: a device on a memory window, pixel
// checks with a tolerance and the matrices the engine would pass.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <memory>
#include <vector>

#include "platform/gfx/GfxDevice.h"
#include "platform/os/Window.h"
#include "tests/support/RequireGfx.h"

namespace gfxtest {

constexpr int kSize = 64;

inline bool Near(uint32_t a, uint32_t b, int tolerance = 3) {
    for (int s = 0; s < 32; s += 8)
        if (std::abs(int((a >> s) & 0xFF) - int((b >> s) & 0xFF)) > tolerance)
            return false;
    return true;
}

inline GfxMatrix Identity() { return kGfxIdentityMatrix; }

inline GfxMatrix Translation(float x, float y, float z) {
    GfxMatrix m = Identity();
    m.m[12] = x;
    m.m[13] = y;
    m.m[14] = z;
    return m;
}

// Left-handed perspective in the engine's layout (row vectors).
inline GfxMatrix Perspective(float fovY, float aspect, float zn, float zf) {
    GfxMatrix m{};
    const float ys = 1.0f / std::tan(fovY / 2), xs = ys / aspect;
    m.m[0] = xs;
    m.m[5] = ys;
    m.m[10] = zf / (zf - zn);
    m.m[11] = 1.0f;
    m.m[14] = -zn * zf / (zf - zn);
    return m;
}

struct ColorVertex {
    float x, y, z;
    uint32_t color;
};

struct ScreenVertex {
    float x, y, z, rhw;
    uint32_t color;
    float u, v;
};

// What the tests make their devices with: a windowed back buffer of the
// window's size with a depth and stencil buffer, presented at once.
inline GfxPresentParams WindowedParams(CMemoryWindow* window) {
    GfxPresentParams pp{};
    pp.BackBufferFormat = D3DFMT_X8R8G8B8;
    pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
    pp.hDeviceWindow = window;
    pp.Windowed = 1;
    pp.EnableAutoDepthStencil = 1;
    pp.AutoDepthStencilFormat = D3DFMT_D24S8;
    pp.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
    return pp;
}

// A memory window of width x height and a device on it, made with
// WindowedParams; a failure fails the running test.
inline void CreateWindowDevice(int width, int height, std::unique_ptr<CMemoryWindow>& window, GfxSystem*& system,
                               GfxDevice*& device) {
    window = std::make_unique<CMemoryWindow>(width, height);
    system = GfxCreateSystem(D3D_SDK_VERSION);
    ASSERT_NE(system, nullptr);
    GfxPresentParams pp = WindowedParams(window.get());
    ASSERT_EQ(system->CreateDevice(0, D3DDEVTYPE_HAL, window.get(), 0x850, &pp, &device), S_OK);
    ASSERT_EQ(pp.BackBufferWidth, uint32_t(width));
}

// A managed A8R8G8B8 texture of width x height texels, each texel(x, y);
// the caller releases it.
inline GfxTexture* TextureOf(GfxDevice* device, uint32_t width, uint32_t height,
                             const std::function<uint32_t(uint32_t x, uint32_t y)>& texel) {
    GfxTexture* t = nullptr;
    EXPECT_EQ(device->CreateTexture(width, height, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t, nullptr), S_OK);
    if (!t)
        return nullptr;
    GfxLockedRect lr{};
    EXPECT_EQ(t->LockRect(0, &lr, nullptr, 0), S_OK);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            const uint32_t v = texel(x, y);
            std::memcpy(static_cast<uint8_t*>(lr.pBits) + y * uint32_t(lr.Pitch) + x * 4, &v, 4);
        }
    t->UnlockRect(0);
    return t;
}

// A texture of one row of the texels given.
inline GfxTexture* RowTexture(GfxDevice* device, std::initializer_list<uint32_t> texels) {
    return TextureOf(device, uint32_t(texels.size()), 1, [&](uint32_t x, uint32_t) { return texels.begin()[x]; });
}

class GfxTest : public ::testing::Test {
protected:
    void SetUp() override {
        REQUIRE_GFX();
        ASSERT_NO_FATAL_FAILURE(CreateWindowDevice(kSize, kSize, window, system, device));
        device->SetRenderState(D3DRS_LIGHTING, 0);
    }

    void TearDown() override {
        if (device) {
            EXPECT_EQ(device->Release(), 0u);
        }
        if (system)
            system->Release();
    }

    std::vector<uint32_t> BackPixels() {
        GfxSurface* back = nullptr;
        EXPECT_EQ(device->GetRenderTarget(0, &back), S_OK);
        std::vector<uint32_t> px;
        EXPECT_EQ(device->ReadPixels(back, px), S_OK);
        back->Release();
        return px;
    }

    uint32_t BackPixel(int x, int y) { return BackPixels()[size_t(y) * kSize + size_t(x)]; }

    // A screen-space rectangle as two triangles (pre-transformed vertices).
    void DrawScreenRect(float x0, float y0, float x1, float y1, float z, uint32_t color) {
        const ScreenVertex v[4] = {{x0, y0, z, 1, color, 0, 0}, {x1, y0, z, 1, color, 1, 0},
                                   {x0, y1, z, 1, color, 0, 1}, {x1, y1, z, 1, color, 1, 1}};
        device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1);
        ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(ScreenVertex)), S_OK);
    }

    void UntexturedColorStages() {
        device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
        device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
        device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
        device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
    }

    std::unique_ptr<CMemoryWindow> window;
    GfxSystem* system = nullptr;
    GfxDevice* device = nullptr;
};

}  // namespace gfxtest
