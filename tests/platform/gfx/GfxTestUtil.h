#pragma once
// Shared helpers of the graphics tests: a device on a memory window, pixel
// checks with a tolerance and the matrices the engine would pass.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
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

class GfxTest : public ::testing::Test {
protected:
    void SetUp() override {
        REQUIRE_GFX();
        window = std::make_unique<CMemoryWindow>(kSize, kSize);
        system = GfxCreateSystem(D3D_SDK_VERSION);
        ASSERT_NE(system, nullptr);
        GfxPresentParams pp{};
        pp.BackBufferFormat = D3DFMT_X8R8G8B8;
        pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
        pp.hDeviceWindow = window.get();
        pp.Windowed = 1;
        pp.EnableAutoDepthStencil = 1;
        pp.AutoDepthStencilFormat = D3DFMT_D24S8;
        pp.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
        ASSERT_EQ(system->CreateDevice(0, D3DDEVTYPE_HAL, window.get(), 0x850, &pp, &device), S_OK);
        ASSERT_EQ(pp.BackBufferWidth, uint32_t(kSize));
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
