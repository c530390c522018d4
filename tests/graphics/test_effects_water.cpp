// The water drawn through CWaterEffect the way the water renderer does it:
// its textures bound on device stages 0 to 2, its grid in a vertex and an
// index buffer, its corners and view-projection written straight into the
// constant registers c31 to c39. The mirrored view on stage 0 must show.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Engine/core/Assert.h"
#include "Engine/core/CmdManager.h"
#include "Engine/core/Options.h"
#include "Engine/core/Signals.h"
#include "Engine/core/Store.h"
#include "Engine/graphics/FXMan.h"
#include "Engine/graphics/FXScene.h"
#include "Engine/graphics/WaterEffect.h"
#include "tests/graphics/EffectTestEnv.h"
#include "tests/platform/gfx/GfxTestUtil.h"

namespace {

class WaterPixels : public fxtest::EffectDeviceTest {
protected:
    WaterPixels() { env.quietAsserts = true; }
    void SetUp() override {
        fxtest::EffectDeviceTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        // A low sun in the east: its highlight stays out of every view here.
        const float sun[4] = {1, 0, -0.2f, 0}, white[4] = {1, 1, 1, 1};
        std::memcpy(FXScene().rendererLight.direction, sun, 16);
        std::memcpy(FXScene().rendererLight.direct, white, 16);
        device->SetRenderState(D3DRS_ZENABLE, 1);
        device->SetRenderState(D3DRS_LIGHTING, 0);
        BuildGrid();
    }
    void TearDown() override {
        for (GfxTexture* t : textures)
            t->Release();
        if (decl) decl->Release();
        if (vb) vb->Release();
        if (ib) ib->Release();
        fxtest::EffectDeviceTest::TearDown();
    }

    // The renderer's grid: 16 x 16 vertices (j / 15, i / 15, 0) and one
    // strip over the 15 rows, joined by degenerate triangles.
    void BuildGrid() {
        const GfxVertexElement elements[] = {{0, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
                                             GFX_DECL_END()};
        ASSERT_EQ(device->CreateVertexDeclaration(elements, &decl), S_OK);
        ASSERT_EQ(device->CreateVertexBuffer(3072, 0, 0, D3DPOOL_MANAGED, &vb, nullptr), S_OK);
        void* data = nullptr;
        ASSERT_EQ(vb->Lock(0, 0, &data, 0), S_OK);
        auto* v = static_cast<float*>(data);
        for (int i = 0; i < 16; ++i)
            for (int j = 0; j < 16; ++j, v += 3)
                v[0] = float(j) / 15, v[1] = float(i) / 15, v[2] = 0;
        vb->Unlock();
        std::vector<uint16_t> strip;
        for (int o = 0; o < 15; ++o) {
            const int r = 16 * o;
            strip.insert(strip.end(), {uint16_t(r), uint16_t(r + 16)});
            for (int l = 0; l < 15; ++l)
                strip.insert(strip.end(), {uint16_t(r + l + 1), uint16_t(r + l + 17)});
            strip.insert(strip.end(), {uint16_t(r + 31), uint16_t(r + 31), uint16_t(r + 16), uint16_t(r + 16)});
        }
        ASSERT_EQ(strip.size(), 540u);
        ASSERT_EQ(device->CreateIndexBuffer(1216, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &ib, nullptr), S_OK);
        ASSERT_EQ(ib->Lock(0, 0, &data, 0), S_OK);
        std::memcpy(data, strip.data(), strip.size() * 2);
        ib->Unlock();
    }

    GfxTexture* MakeTexture(std::initializer_list<uint32_t> texels) {
        textures.push_back(gfxtest::RowTexture(device, texels));
        return textures.back();
    }

    // The renderer's sequence, with the water filling the view: an identity
    // view-projection puts the plane z = 0.5 straight onto the screen.
    void DrawWater(GfxBaseTexture* mirrored, GfxBaseTexture* noise, GfxBaseTexture* light) {
        device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
        CWaterEffect* water = GetFX<CWaterEffect>();
        ASSERT_NE(water, nullptr);
        GfxEffect* e = water->GetEffect();
        device->SetTexture(0, mirrored);
        device->SetTexture(1, noise);
        device->SetTexture(2, light);
        const GfxMatrix vp = gfxtest::Identity();
        water->SetViewProjection(vp);
        ASSERT_EQ(device->SetVertexDeclaration(decl), S_OK);
        ASSERT_EQ(device->SetStreamSource(0, vb, 0, 12), S_OK);
        ASSERT_EQ(device->SetIndices(ib), S_OK);
        ASSERT_EQ(e->SetTechnique(water->mh_tWater), S_OK);
        ASSERT_EQ(water->Begin(nullptr, 0), S_OK);
        ASSERT_EQ(e->BeginPass(0), S_OK);
        // Far right, far left, near right, near left.
        const float a[3] = {1, 1, 0.5f}, b[3] = {-1, 1, 0.5f}, c[3] = {1, -1, 0.5f}, d[3] = {-1, -1, 0.5f};
        const float edges[4] = {2, 2, 0, 0};
        ASSERT_EQ(device->SetVertexShaderConstantF(31, edges, 1), S_OK);
        for (int i = 0; i < 4; ++i) {
            const float* p = i == 0 ? a : i == 1 ? b : i == 2 ? c : d;
            const float reg[4] = {p[0], p[1], p[2], 0};
            ASSERT_EQ(device->SetVertexShaderConstantF(32 + uint32_t(i), reg, 1), S_OK);
        }
        ASSERT_EQ(device->SetVertexShaderConstantF(36, vp.m, 4), S_OK);
        ASSERT_EQ(device->DrawIndexedPrimitive(D3DPT_TRIANGLESTRIP, 0, 0, 256, 0, 537), S_OK);
        EXPECT_EQ(e->EndPass(), S_OK);
        EXPECT_EQ(e->End(), S_OK);
    }

    static int R(uint32_t c) { return int((c >> 16) & 0xFF); }
    static int G(uint32_t c) { return int((c >> 8) & 0xFF); }
    static int B(uint32_t c) { return int(c & 0xFF); }

    GfxVertexDeclaration* decl = nullptr;
    GfxVertexBuffer* vb = nullptr;
    GfxIndexBuffer* ib = nullptr;
    std::vector<GfxTexture*> textures;
};

TEST_F(WaterPixels, TheMirroredViewOnStageZeroShowsInTheWater) {
    // The mirrored view: red on the left half of the screen, green on the
    // right; the mirrored camera draws it turned about the picture's centre
    // (it looks up with its up vector down). Flat noise (mid grey) and a
    // fully lit terrain light buffer.
    GfxTexture* mirrored = MakeTexture({0xFF00FF00, 0xFFFF0000});
    GfxTexture* noise = MakeTexture({0xFF808080});
    GfxTexture* light = MakeTexture({0xFFFFFFFF});
    device->BeginScene();

    // Seen at a grazing angle the water is mostly mirror, read where each
    // pixel lies on the screen.
    FXScene().eye[0] = -1000;
    FXScene().eye[2] = 1.5f;
    DrawWater(mirrored, noise, light);
    const uint32_t left = BackPixel(16, 32), right = BackPixel(48, 32);
    EXPECT_GT(R(left), 150) << std::hex << left;
    EXPECT_GT(R(left), G(left) + 100) << std::hex << left;
    EXPECT_GT(G(right), 150) << std::hex << right;
    EXPECT_GT(G(right), R(right) + 100) << std::hex << right;

    // Straight from above little is mirrored: the deep water's blue wins.
    FXScene().eye[0] = 0;
    FXScene().eye[2] = 1000;
    DrawWater(mirrored, noise, light);
    const uint32_t deep = BackPixel(16, 32);
    EXPECT_GT(B(deep), 30) << std::hex << deep;
    EXPECT_LT(R(deep), 80) << std::hex << deep;
    EXPECT_GT(R(deep), R(BackPixel(48, 32)) + 10) << "still a little of the red mirror: " << std::hex << deep;

    // A dark terrain light buffer on stage 2 darkens the deep water.
    GfxTexture* dark = MakeTexture({0xFF000000});
    DrawWater(mirrored, noise, dark);
    EXPECT_LT(B(BackPixel(16, 32)), B(deep) - 5) << std::hex << BackPixel(16, 32);

    device->EndScene();
    for (uint32_t s = 0; s < 3; ++s)
        device->SetTexture(s, nullptr);
}

TEST_F(WaterPixels, AnEmptyMirrorShowsTheSkyColour) {
    // A cleared target (alpha 0) mirrors nothing: the water takes the sky's
    // colour at grazing angles rather than turning black.
    GfxTexture* cleared = MakeTexture({0x00000000});
    GfxTexture* noise = MakeTexture({0xFF808080});
    GfxTexture* light = MakeTexture({0xFFFFFFFF});
    FXScene().eye[0] = -1000;
    FXScene().eye[2] = 1.5f;
    device->BeginScene();
    DrawWater(cleared, noise, light);
    const uint32_t px = BackPixel(32, 32);
    EXPECT_GT(B(px), 150) << std::hex << px;
    EXPECT_GT(B(px), R(px)) << std::hex << px;
    device->EndScene();
    for (uint32_t s = 0; s < 3; ++s)
        device->SetTexture(s, nullptr);
}

}  // namespace
