// Material and mesh queues drawn headless through the real simple effect:
// the sample crate from the resource manager with its material and texture,
// a blended material over it, and a thumbnail in a window of the view.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "Engine/core/Store.h"
#include "Engine/graphics/FXMan.h"
#include "Engine/graphics/Mesh.h"
#include "Engine/graphics/ResourceManager.h"
#include "Engine/graphics/SimpleEffect.h"
#include "Engine/graphics/SimpleMaterialEffect.h"
#include "Engine/math/MathFuncs.h"
#include "tests/graphics/MaterialDeviceTest.h"
#include "tests/platform/gfx/GfxTestUtil.h"

namespace {

constexpr uint32_t kClearColor = 0xFF000000;

int R(uint32_t c) { return int((c >> 16) & 0xFF); }
int G(uint32_t c) { return int((c >> 8) & 0xFF); }
int B(uint32_t c) { return int(c & 0xFF); }

// The crate's texture is a brown wood: red above green above blue, none dark.
bool IsCrateWood(uint32_t c) { return R(c) > G(c) + 20 && G(c) > B(c) + 20 && B(c) > 20 && R(c) < 230; }

class MaterialEffectPixels : public meshtest::MaterialDeviceTest {
protected:
    void SetUp() override {
        meshtest::MaterialDeviceTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_EQ(GetMaterialServices().effect, GetSimpleMaterialEffect());
        ASSERT_EQ(manager->GetMesh(String(u"crate"), &crate), S_OK);
        ASSERT_NE(crate->GetFirstMaterial(), nullptr);
        ASSERT_NE(crate->GetFirstMaterial()->mDiffuseTexture, nullptr);
        // The crate (2 m, standing on z = 0) seen from the side in bright
        // ambient light: it shows its texture as it is.
        const float ambient[4] = {2, 2, 2, 1};
        LookFrom(kEye, ambient);
    }
    void Clear() {
        ASSERT_EQ(Gfx()->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kClearColor, 1.0f, 0), S_OK);
    }

    static inline const Vector3 kEye{6, -8, 4};
    CMesh* crate = nullptr;
};

TEST_F(MaterialEffectPixels, QueuedCrateShowsItsDiffuseMap) {
    ASSERT_EQ(device->BeginScene(), S_OK);
    Clear();
    GetMaterialServices().effect->SetWorld(Matrix4());
    crate->QueueLODEditor(0);
    ASSERT_EQ(EditorMaterialFrame().layers[0].size(), 1u);
    DrawEditorQueues();
    ASSERT_EQ(device->EndScene(), S_OK);

    const std::vector<uint32_t> px = Pixels();
    EXPECT_TRUE(IsCrateWood(px[64 * 128 + 64])) << std::hex << px[64 * 128 + 64];
    EXPECT_EQ(px[0], kClearColor) << std::hex << px[0];
    EXPECT_EQ(px[127 * 128 + 127], kClearColor) << std::hex << px[127 * 128 + 127];
    int covered = 0;
    for (uint32_t p : px)
        covered += IsCrateWood(p);
    // The crate fills a good part of the view, but not all of it.
    EXPECT_GT(covered, 128 * 128 / 20);
    EXPECT_LT(covered, 128 * 128 / 2);

    // The same crate queued where the world matrix puts it: shifted 3.5 m to
    // the right (+x +y in this view), the centre shows the clear colour.
    ASSERT_EQ(device->BeginScene(), S_OK);
    Clear();
    GetMaterialServices().effect->SetWorld(Matrix4::Translation(2.8f, 2.1f, 0));
    crate->QueueLODEditor(0);
    DrawEditorQueues();
    ASSERT_EQ(device->EndScene(), S_OK);
    const std::vector<uint32_t> moved = Pixels();
    EXPECT_EQ(moved[64 * 128 + 64] | 0xFF000000u, kClearColor) << std::hex << moved[64 * 128 + 64];
    int movedCovered = 0;
    for (uint32_t p : moved)
        movedCovered += IsCrateWood(p);
    EXPECT_GT(movedCovered, 128 * 128 / 50);
}

TEST_F(MaterialEffectPixels, BlendedMaterialBlendsOverTheCrate) {
    CMaterial* glass = manager->GetMaterial(String(u"glass"));
    ASSERT_NE(glass, nullptr);
    ASSERT_NE(glass->mAlphaBlend, 0);
    const MeshLod* lod = crate->GetLod(0);
    ASSERT_NE(lod, nullptr);

    auto frame = [&](bool withGlass) {
        ASSERT_EQ(device->BeginScene(), S_OK);
        Clear();
        GetMaterialServices().effect->SetWorld(Matrix4());
        crate->QueueLODEditor(0);
        // A larger box of glass around the crate, drawn after it (layer 1).
        if (withGlass)
            glass->QueueEditor(Matrix4::Scaling(1.3f, 1.3f, 1.3f), Vector4(), Color4(), &lod->drawRecords[0]);
        DrawEditorQueues();
        ASSERT_EQ(device->EndScene(), S_OK);
    };
    frame(false);
    const std::vector<uint32_t> bare = Pixels();
    frame(true);
    const std::vector<uint32_t> glazed = Pixels();

    // Untextured glass lit to white at alpha 0x80: half of white plus half of
    // what lies behind it.
    const float alpha = float(0x80) / 255.0f;
    auto blend = [&](int under) { return int(std::lround(255.0f * alpha + under * (1.0f - alpha))); };
    const int centre = 64 * 128 + 64;
    ASSERT_TRUE(IsCrateWood(bare[centre])) << std::hex << bare[centre];
    EXPECT_NEAR(R(glazed[centre]), blend(R(bare[centre])), 4) << std::hex << glazed[centre];
    EXPECT_NEAR(G(glazed[centre]), blend(G(bare[centre])), 4) << std::hex << glazed[centre];
    EXPECT_NEAR(B(glazed[centre]), blend(B(bare[centre])), 4) << std::hex << glazed[centre];
    // Over the clear colour the glass is half white, and the corner stays clear.
    const int beside = 30 * 128 + 64;  // above the crate, inside the larger glass box
    int overClear = 0;
    for (size_t i = 0; i < bare.size(); ++i)
        if ((bare[i] | 0xFF000000u) == kClearColor && std::abs(R(glazed[i]) - blend(0)) <= 4 &&
            std::abs(B(glazed[i]) - blend(0)) <= 4)
            ++overClear;
    EXPECT_GT(overClear, 100) << std::hex << glazed[beside];
    EXPECT_EQ(glazed[0] | 0xFF000000u, kClearColor) << std::hex << glazed[0];
}

TEST_F(MaterialEffectPixels, ThumbnailDrawsInItsWindowWhateverTheCameraLeft) {
    // The scene left a camera, a world, a dark light and black material
    // colours behind: the thumbnail uses none of them.
    CSimpleEffect* simple = GetFX<CSimpleEffect>();
    const float vca[2] = {0, 0}, campos[3] = {50, 50, 50}, nearp[3] = {0, 0, 0};
    const float ambient[4] = {0, 0, 0, 1}, sun[4] = {0, 0, 0, 1}, down[3] = {0, 0, -1};
    ASSERT_EQ(simple->SetCamera(1, 1, 0.5f, 100, vca, campos, nearp, ambient, sun, down), S_OK);
    GfxMatrix elsewhere = gfxtest::Translation(40, -30, 5);
    elsewhere.m[0] = 0.01f;
    ASSERT_EQ(simple->SetViewProjection(elsewhere), S_OK);
    AMaterialEffect* fx = GetMaterialServices().effect;
    fx->SetMaterialColors(Color4(0, 0, 0, 1), Color4(0, 0, 0, 1), Color4(0, 0, 0, 0));
    fx->SetWorld(Matrix4::Translation(100, 0, 0));
    fx->CommitChanges();
    static double clock = 0.0;
    GetMaterialServices().gameClock = [] { return clock; };

    // Drawn in the top right quarter of the full view; the width of what
    // covers the window's middle row.
    auto thumbnail = [&](double seconds, int& inside, int& outside) {
        clock = seconds;
        EXPECT_EQ(device->BeginScene(), S_OK);
        Clear();
        EXPECT_EQ(crate->RenderThumbnail(64, 0, 64, 64), 0);
        EXPECT_EQ(device->EndScene(), S_OK);
        const std::vector<uint32_t> px = Pixels();
        inside = outside = 0;
        int first = 128, last = -1;
        for (int y = 0; y < 128; ++y)
            for (int x = 0; x < 128; ++x) {
                const bool covered = (px[y * 128 + x] | 0xFF000000u) != kClearColor;
                if (x >= 64 && y < 64)
                    inside += covered;
                else
                    outside += covered;
                if (covered && y == 32) {
                    first = std::min(first, x);
                    last = std::max(last, x);
                }
            }
        // The crate's wood, in the thumbnail's own light.
        const uint32_t middle = px[32 * 128 + 96];
        EXPECT_TRUE(R(middle) > G(middle) + 10 && G(middle) > B(middle) + 10) << std::hex << middle;
        return last - first + 1;
    };
    int inside = 0, outside = 0;
    const int faceOn = thumbnail(0.0, inside, outside);
    EXPECT_GT(inside, 64 * 64 / 5);
    EXPECT_LT(inside, 64 * 64);
    EXPECT_EQ(outside, 0);
    // The model turns with the clock: an eighth of a turn later the crate
    // shows an edge in front and stands wider.
    const int turned = thumbnail(1.5707963267948966, inside, outside);
    EXPECT_EQ(outside, 0);
    EXPECT_GT(turned, faceOn + 8) << faceOn;
    GetMaterialServices().gameClock = nullptr;

    // The window, the clock and the model's size reach the effect.
    GfxEffect* e = simple->GetEffect();
    float win[4] = {}, size = 0, time = 0;
    ASSERT_EQ(e->GetVector(simple->mh_win, win), S_OK);
    EXPECT_EQ(win[0], 64.0f);
    EXPECT_EQ(win[2], 64.0f);
    EXPECT_EQ(win[3], 64.0f);
    ASSERT_EQ(e->GetFloat(simple->mh_size, &size), S_OK);
    EXPECT_NEAR(size, Vector3::Distance(crate->mBox.min, crate->mBox.max), 1e-4f);
    EXPECT_GT(size, 0.0f);
    ASSERT_EQ(e->GetFloat(simple->mh_time, &time), S_OK);
    EXPECT_NEAR(time, 1.5707963f, 1e-5f);
}

TEST_F(MaterialEffectPixels, QueuedDynamicLightShowsWithoutApplyLights) {
    // A plain scene, and a strong blue light between the eye and the crate,
    // given to the queue alone.
    CSimpleEffect* simple = GetFX<CSimpleEffect>();
    const float vca[2] = {0, 0}, campos[3] = {kEye.x, kEye.y, kEye.z}, nearp[3] = {0, 0, 0};
    const float ambient[4] = {1.5f, 1.5f, 1.5f, 1}, sun[4] = {0, 0, 0, 1}, down[3] = {0, 0, -1};
    ASSERT_EQ(simple->SetCamera(1, 1, 0.5f, 100, vca, campos, nearp, ambient, sun, down), S_OK);
    const MeshLod* lod = crate->GetLod(0);
    ASSERT_NE(lod, nullptr);
    auto frame = [&](const Color4& light) {
        EXPECT_EQ(device->BeginScene(), S_OK);
        Clear();
        for (size_t i = 0; i < lod->subsets.size(); ++i)
            lod->subsets[i].material->QueueEditor(Matrix4(), Vector4(3, -4, 2, 1), light, &lod->drawRecords[i]);
        DrawEditorQueues();
        EXPECT_EQ(device->EndScene(), S_OK);
        return Pixels()[64 * 128 + 64];
    };
    const uint32_t dark = frame(Color4(0, 0, 0, 1));
    const uint32_t lit = frame(Color4(0, 0, 3, 1));
    const uint32_t darkAgain = frame(Color4(0, 0, 0, 1));
    ASSERT_TRUE(IsCrateWood(dark)) << std::hex << dark;
    EXPECT_GT(B(lit), B(dark) + 20) << std::hex << dark << " " << lit;
    EXPECT_NEAR(R(lit), R(dark), 3) << std::hex << dark << " " << lit;
    EXPECT_EQ(darkAgain, dark) << std::hex << dark << " " << darkAgain;
}

TEST_F(MaterialEffectPixels, CallsReachWhicheverSimpleEffectTheManagerHolds) {
    AMaterialEffect* fx = GetMaterialServices().effect;
    auto colours = [&](float d, float a, float e) {
        CSimpleEffect* simple = GetFX<CSimpleEffect>();
        fx->SetMaterialColors(Color4(d, d, d, 1), Color4(a, a, a, 1), Color4(e, e, e, 0));
        float got[3][4] = {};
        simple->GetEffect()->GetVector(simple->mh_diffusion, got[0]);
        simple->GetEffect()->GetVector(simple->mh_ambience, got[1]);
        simple->GetEffect()->GetVector(simple->mh_emission, got[2]);
        EXPECT_EQ(got[0][0], d);
        EXPECT_EQ(got[1][1], a);
        EXPECT_EQ(got[2][2], e);
    };
    colours(0.25f, 0.5f, 0.75f);
    // A recompiled effect is reached without a new installation.
    ASSERT_EQ(env.man->Recompile(String(u"simple")), S_OK);
    colours(0.125f, 0.375f, 0.625f);

    // One light and the world go up with CommitChanges.
    CSimpleEffect* simple = GetFX<CSimpleEffect>();
    EXPECT_EQ(fx->SetLight(16, Vector4(), Color4()), E_FAIL);
    EXPECT_EQ(fx->SetLight(0, Vector4(1, 2, 3, 1), Color4(0.5f, 0.25f, 0, 1)), S_OK);
    EXPECT_EQ(fx->SetLightCount(20), E_FAIL);
    EXPECT_EQ(simple->GetLightCount(), 16);
    EXPECT_EQ(fx->SetLightCount(1), S_OK);
    fx->SetWorld(Matrix4::Translation(7, 8, 9));
    fx->CommitChanges();
    float position[4] = {}, colour[4] = {};
    GfxMatrix world{};
    GfxEffect* e = simple->GetEffect();
    e->GetVectorArray(e->GetParameterByName(nullptr, "AUXLightPos"), position, 1);
    e->GetVectorArray(e->GetParameterByName(nullptr, "AUXLightCol"), colour, 1);
    e->GetMatrix(simple->mh_World, &world);
    EXPECT_EQ(position[2], 3.0f);
    EXPECT_EQ(colour[1], 0.25f);
    EXPECT_EQ(world.m[12], 7.0f);
    EXPECT_EQ(world.m[14], 9.0f);
    // The meshes read back the world the renderers gave the effect itself.
    GfxMatrix direct = kGfxIdentityMatrix;
    direct.m[13] = 42.0f;
    simple->SetWorld(direct);
    EXPECT_EQ(fx->GetWorld().m[3][1], 42.0f);

    // Without a manager the installation clears the hook, and the adapter
    // held from before does nothing.
    manager.reset();
    env.Stop();
    EXPECT_EQ(GetFX<CSimpleEffect>(), nullptr);
    InstallSimpleMaterialEffect();
    EXPECT_EQ(GetMaterialServices().effect, nullptr);
    fx->SetMaterialColors(Color4(), Color4(), Color4());
    fx->SetDiffuseTexture(nullptr);
    fx->CommitChanges();
    EXPECT_EQ(fx->Begin(), 0);
    EXPECT_EQ(fx->BeginPass(0), E_FAIL);
    EXPECT_EQ(fx->SetLight(0, Vector4(), Color4()), E_FAIL);
    fx->SetWorld(Matrix4::Translation(1, 2, 3));
    EXPECT_EQ(fx->GetWorld().m[3][2], 3.0f);
}

}  // namespace
