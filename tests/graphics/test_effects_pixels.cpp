// Headless pictures drawn through the remaining effects: a road strip
// blended over the ground (with and without its opacity mask), the water
// placed from the constant registers the engine writes, the sky dome whose
// view-projection arrives only through those registers, and a skinned mesh
// drawn through the animation effect.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "Engine/core/Assert.h"
#include "Engine/core/CmdManager.h"
#include "Engine/core/File.h"
#include "Engine/core/Options.h"
#include "Engine/core/Signals.h"
#include "Engine/core/Store.h"
#include "Engine/graphics/AnimationEffect.h"
#include "Engine/graphics/FXMan.h"
#include "Engine/graphics/FXScene.h"
#include "Engine/graphics/RoadEffect.h"
#include "Engine/graphics/SkinnedMesh.h"
#include "Engine/graphics/SkyEffect.h"
#include "Engine/graphics/WaterEffect.h"
#include "tests/graphics/EffectTestEnv.h"
#include "tests/platform/gfx/GfxTestUtil.h"

namespace {

class EffectPixels : public fxtest::EffectDeviceTest {
protected:
    EffectPixels() { env.quietAsserts = true; }
    void SetUp() override {
        fxtest::EffectDeviceTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        device->SetRenderState(D3DRS_ZENABLE, 1);
        device->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
        device->SetRenderState(D3DRS_LIGHTING, 0);
    }
    void TearDown() override {
        CSkinnedMesh::sEffect = nullptr;
        CSkinnedMesh::sDescribeMaterial = nullptr;
        fxtest::EffectDeviceTest::TearDown();
    }
    GfxTexture* MakeTexture(std::initializer_list<uint32_t> texels) { return gfxtest::RowTexture(device, texels); }
    // The back buffer keeps the blended alpha; only the colour matters here.
    static uint32_t Opaque(uint32_t c) { return c | 0xFF000000u; }
    static int R(uint32_t c) { return int((c >> 16) & 0xFF); }
    static int G(uint32_t c) { return int((c >> 8) & 0xFF); }
    static int B(uint32_t c) { return int(c & 0xFF); }
};

struct RoadVertex {
    float x, y, z, nx, ny, nz, u, v;
};

TEST_F(EffectPixels, RoadStripBlendsOverTheGround) {
    // The ground: green over the whole view at depth 0.5.
    auto ground = [&] {
        device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
        device->SetTexture(0, nullptr);
        device->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
        device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
        device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
        DrawScreenRect(0, 0, 64, 64, 0.5f, 0xFF00FF00);
    };
    // Half-transparent red road material, lit by a sun straight above. Both
    // textures are new to the device, so their first uploads happen in this draw.
    GfxTexture* material = MakeTexture({0x80FF0000});
    GfxTexture* mask = MakeTexture({0xFFFFFFFF, 0xFF000000});  // left half kept, right half cut
    FXWorldLight& light = FXScene().rendererLight;
    const float ambient[4] = {0.2f, 0.2f, 0.2f, 1}, direct[4] = {0.8f, 0.8f, 0.8f, 1}, down[4] = {0, 0, -1, 0};
    std::memcpy(light.ambient, ambient, 16);
    std::memcpy(light.direct, direct, 16);
    std::memcpy(FXScene().lightDir, down, 16);

    CRoadEffect* road = GetFX<CRoadEffect>();
    GfxEffect* e = road->GetEffect();
    // A strip across the middle of the view; u runs across it, v along it.
    const RoadVertex strip[4] = {{-1, 0.25f, 0.5f, 0, 0, 1, 0, 0}, {1, 0.25f, 0.5f, 0, 0, 1, 0, 1},
                                 {-1, -0.25f, 0.5f, 0, 0, 1, 1, 0}, {1, -0.25f, 0.5f, 0, 0, 1, 1, 1}};
    auto draw = [&](bool masked) {
        ground();
        road->SetRoadMaterialTexture(nullptr);
        e->SetTexture(road->mh_g_texRoadMaterial, material);
        e->SetTexture(road->mh_g_texRoadOpacity, masked ? mask : nullptr);
        road->SetMasked(masked);
        road->SetScaleUV(1, 1);
        ASSERT_EQ(road->SetTechMain(), S_OK);
        uint32_t passes = 0;
        ASSERT_EQ(road->Begin(&passes, 0), S_OK);
        ASSERT_LT(passes, 7u);
        device->SetFVF(D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1);
        ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, strip, sizeof(RoadVertex)), S_OK);
        e->EndPass();
        e->End();
    };
    device->BeginScene();
    draw(false);
    // Half road (lit to full strength), half ground.
    EXPECT_TRUE(gfxtest::Near(Opaque(BackPixel(32, 32)), 0xFF7F8000, 3)) << std::hex << BackPixel(32, 32);
    EXPECT_TRUE(gfxtest::Near(Opaque(BackPixel(32, 4)), 0xFF00FF00, 3)) << std::hex << BackPixel(32, 4);
    // Masked: the opacity cuts the strip where it is black.
    draw(true);
    const uint32_t left = Opaque(BackPixel(32, 26)), right = Opaque(BackPixel(32, 38));
    EXPECT_TRUE(gfxtest::Near(left, 0xFF7F8000, 3)) << std::hex << left;
    EXPECT_TRUE(gfxtest::Near(right, 0xFF00FF00, 3)) << std::hex << right;
    // A dimmer sun darkens the road, not the ground.
    const float weak[4] = {0.3f, 0.3f, 0.3f, 1};
    std::memcpy(light.direct, weak, 16);
    draw(false);
    EXPECT_NEAR(R(BackPixel(32, 32)), 0x40, 3);  // half of the road's half share
    EXPECT_NEAR(G(BackPixel(32, 32)), 0x80, 3);
    device->EndScene();
    device->SetTexture(0, nullptr);
    material->Release();
    mask->Release();
}

TEST_F(EffectPixels, WaterIsPlacedByTheRegistersTheEngineWrites) {
    CWaterEffect* water = GetFX<CWaterEffect>();
    GfxEffect* e = water->GetEffect();
    FXScene().eye[2] = 10;  // looking straight down
    const float grid[4][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}};
    auto draw = [&](float left, float right) {
        device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
        ASSERT_EQ(e->SetTechnique(water->mh_tWater), S_OK);
        ASSERT_EQ(water->Begin(nullptr, 0), S_OK);
        ASSERT_EQ(e->BeginPass(0), S_OK);
        // c31 edge lengths, c32..c35 far right, far left, near right, near
        // left, c36..c39 the view-projection (identity: the plane is the view).
        const float regs[9][4] = {{right - left, right - left, 0, 0}, {right, 1, 0.5f, 0}, {left, 1, 0.5f, 0},
                                  {right, -1, 0.5f, 0}, {left, -1, 0.5f, 0}, {1, 0, 0, 0}, {0, 1, 0, 0},
                                  {0, 0, 1, 0}, {0, 0, 0, 1}};
        ASSERT_EQ(device->SetVertexShaderConstantF(31, &regs[0][0], 9), S_OK);
        device->SetFVF(D3DFVF_XYZ);
        ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, grid, 12), S_OK);
        e->EndPass();
        e->End();
    };
    device->BeginScene();
    draw(-1, 0);  // the left half
    const uint32_t wet = BackPixel(16, 32), dry = BackPixel(48, 32);
    EXPECT_GT(B(wet), 30) << std::hex << wet;
    EXPECT_GT(B(wet), R(wet) + 20) << std::hex << wet;
    EXPECT_GE(G(wet), R(wet)) << std::hex << wet;
    EXPECT_TRUE(gfxtest::Near(dry, 0xFF000000, 2)) << std::hex << dry;
    draw(0, 1);  // moved by the registers alone
    EXPECT_TRUE(gfxtest::Near(BackPixel(16, 32), 0xFF000000, 2)) << std::hex << BackPixel(16, 32);
    EXPECT_GT(B(BackPixel(48, 32)), 30);
    // Seen at a grazing angle the water mirrors more sky and is brighter.
    FXScene().eye[0] = -1000;
    FXScene().eye[2] = 1;
    draw(0, 1);
    EXPECT_GT(B(BackPixel(48, 32)), B(wet) + 20) << std::hex << BackPixel(48, 32);
    device->EndScene();
}

TEST_F(EffectPixels, SkyDomeTakesItsViewProjectionFromTheRegisters) {
    CSkyEffect* sky = GetFX<CSkyEffect>();
    GfxEffect* e = sky->GetEffect();
    FXWorldLight& wl = FXScene().worldLight;
    const float low[4] = {0, 0, 0, 1}, high[4] = {1, 1, 1, 1}, sunBelow[4] = {0, 0, 1, 0};
    std::memcpy(wl.skyLow, low, 16);
    std::memcpy(wl.skyHigh, high, 16);
    std::memcpy(wl.direction, sunBelow, 16);
    // A wall of the dome one unit north of its centre, heights 0 to 1.
    const float wall[4][5] = {{-1, 1, 0, 0, 0}, {1, 1, 0, 1, 0}, {-1, 1, 1, 0, 1}, {1, 1, 1, 1, 1}};
    // Screen x from the dome's x, screen y from its height, depth 0.5.
    GfxMatrix vp{};
    vp.m[0] = 1;
    vp.m[9] = 1;
    vp.m[14] = 0.5f;
    vp.m[15] = 1;
    auto draw = [&](bool writeRegisters) {
        device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF0000FF, 1.0f, 0);
        ASSERT_EQ(sky->SetTechSky(), S_OK);
        ASSERT_EQ(sky->Begin(nullptr, 0), S_OK);
        ASSERT_EQ(e->BeginPass(0), S_OK);
        if (writeRegisters) {
            ASSERT_EQ(sky->SetViewProjection(vp), S_OK);
        } else {
            const float zero[16] = {};
            device->SetVertexShaderConstantF(0, zero, 4);
        }
        device->SetFVF(D3DFVF_XYZ | D3DFVF_TEX1);
        ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, wall, 20), S_OK);
        e->EndPass();
        e->End();
    };
    device->BeginScene();
    draw(true);
    // Brighter towards the zenith: the colour follows the direction's height.
    auto expected = [](int row) {
        const float z = 1.0f - (float(row) + 0.5f) / 32.0f;
        return int(std::lround(255.0f * z / std::sqrt(z * z + 1.0f)));
    };
    for (int row : {2, 16, 30}) {
        const uint32_t c = BackPixel(32, row);
        EXPECT_NEAR(R(c), expected(row), 4) << row << " " << std::hex << c;
        EXPECT_NEAR(B(c), expected(row), 4) << row << " " << std::hex << c;
    }
    EXPECT_GT(R(BackPixel(32, 2)), R(BackPixel(32, 30)) + 100);
    // The lower half of the view lies below the horizon: no dome there.
    EXPECT_TRUE(gfxtest::Near(BackPixel(32, 48), 0xFF0000FF, 2)) << std::hex << BackPixel(32, 48);
    // Without the registers the dome collapses and nothing is drawn.
    draw(false);
    EXPECT_TRUE(gfxtest::Near(BackPixel(32, 2), 0xFF0000FF, 2)) << std::hex << BackPixel(32, 2);
    device->EndScene();
}

std::string Fixture(const char* name) {
    std::ifstream in(std::string(TEST_SOURCE_DIR) + "/tests/fixtures/x/" + name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST_F(EffectPixels, SkinnedMeshDrawnThroughTheAnimationEffect) {
    CSkinnedMesh::sLoadDevice = device;
    auto mesh = std::make_unique<CSkinnedMesh>(nullptr, String(u"pose"));
    {
        const std::string data = Fixture("pose.x");
        MemFile f;
        ASSERT_TRUE(f.Open(String(u"pose"), kFileReadWrite));
        f.Write(data.data(), uint32_t(data.size()));
        f.Rewind();
        mesh->Load(f);
    }
    CSkinnedMesh::sLoadDevice = nullptr;
    ASSERT_TRUE(mesh->IsLoaded());
    InstallAnimationSkinEffect();
    ASSERT_NE(CSkinnedMesh::sEffect, nullptr);

    CAnimationEffect* anim = GetFX<CAnimationEffect>();
    GfxEffect* e = anim->GetEffect();
    // Full white ambient light and no sun: the untextured mesh comes out white.
    const float white[4] = {1, 1, 1, 1}, none[4] = {0, 0, 0, 1};
    e->SetVector(anim->mhAmbientLight, white);
    e->SetVector(anim->mhDirectLight, none);
    const GfxMatrix identity = gfxtest::Identity();
    e->SetMatrix(anim->mhViewProj, &identity);
    device->SetRenderState(D3DRS_ZENABLE, 0);

    auto draw = [&] {
        device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
        device->BeginScene();
        mesh->UpdateFrames(Matrix4::Scaling(0.5f, 0.5f, 0.5f));
        ASSERT_EQ(anim->SetTechA(), S_OK);
        uint32_t passes = 0;
        ASSERT_EQ(e->Begin(&passes, 0), S_OK);
        ASSERT_EQ(e->BeginPass(0), S_OK);
        mesh->DrawFrame(mesh->GetRoot());
        e->EndPass();
        e->End();
        device->EndScene();
    };
    // The same picture as skinning on the processor: upright quad, arm_a
    // below the centre and arm_b above it.
    draw();
    const uint32_t lit = 0xFFFFFFFF, black = 0xFF000000;
    EXPECT_TRUE(gfxtest::Near(BackPixel(32, 40), lit)) << std::hex << BackPixel(32, 40);
    EXPECT_TRUE(gfxtest::Near(BackPixel(32, 24), lit)) << std::hex << BackPixel(32, 24);
    EXPECT_TRUE(gfxtest::Near(BackPixel(32, 4), black)) << std::hex << BackPixel(32, 4);
    EXPECT_TRUE(gfxtest::Near(BackPixel(4, 32), black)) << std::hex << BackPixel(4, 32);
    // Moving arm_b moves its part of the skin in the vertex stage.
    mesh->GetBone(String(u"arm_b"))->SetMatrix(Matrix4::Translation(1.5f, 0, 0));
    draw();
    EXPECT_TRUE(gfxtest::Near(BackPixel(32, 40), lit)) << std::hex << BackPixel(32, 40);
    EXPECT_TRUE(gfxtest::Near(BackPixel(32, 24), black)) << std::hex << BackPixel(32, 24);
    EXPECT_TRUE(gfxtest::Near(BackPixel(32, 4), lit)) << std::hex << BackPixel(32, 4);
    mesh->ReleaseDeviceData();
}

}  // namespace
