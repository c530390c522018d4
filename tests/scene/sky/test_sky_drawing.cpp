// The sky dome's gradient, the sun by day and the moon by night, the
// flare's strength from the occlusion queries four frames old, and the
// drawing's behaviour without queries or with flag 0.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>

#include "Engine/graphics/SkyEffect.h"
#include "Engine/graphics/Texture.h"
#include "Engine/scene/Camera.h"
#include "Engine/scene/sky/SkyObject.h"
#include "Engine/scene/sky/WorldLight.h"
#include "tests/scene/SceneDeviceTest.h"
#include "tests/support/FreeCamera.h"

namespace {

using testsupport::FreeCamera;

TEST(SkyValues, FlareVerticesAndStrength) {
    float v[4][6];
    // At the world origin and time 0 both angles are 0.
    CWorldLight::FlareVertices(0.0f, 0.0f, v);
    EXPECT_FLOAT_EQ(v[0][0], -1.0f);
    EXPECT_FLOAT_EQ(v[0][1], 1.0f);
    EXPECT_NEAR(v[0][2], 0.5f, 1e-6f);
    EXPECT_NEAR(v[0][3], 1.207f, 1e-6f);
    EXPECT_NEAR(v[0][4], 0.5f, 1e-6f);
    EXPECT_NEAR(v[0][5], 1.207f, 1e-6f);
    // The coordinates are the square's corners turned about its centre.
    CWorldLight::FlareVertices(0.4f, -1.1f, v);
    for (int k = 0; k < 4; ++k) {
        const float r1 = std::hypot(v[k][2] - 0.5f, v[k][3] - 0.5f), r2 = std::hypot(v[k][4] - 0.5f, v[k][5] - 0.5f);
        EXPECT_NEAR(r1, 0.707f, 1e-4f);
        EXPECT_NEAR(r2, 0.707f, 1e-4f);
    }
    EXPECT_EQ(CWorldLight::FlareStrength(0), 0.0f);
    EXPECT_FLOAT_EQ(CWorldLight::FlareStrength(3000), 1.0f);
    EXPECT_FLOAT_EQ(CWorldLight::FlareStrength(750), 0.5f);
}

class SkyDrawing : public scenetest::SceneDeviceTest {
protected:
    void SetUp() override {
        scenetest::SceneDeviceTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        light = std::make_unique<CWorldLight>();
        // Plain pictures in place of the sun's and the moon's: red and green.
        sun = Solid(0xFFFF0000u);
        moon = Solid(0xFF00FF00u);
        light->mSunTexture = sun.get();
        light->mMoonTexture = moon.get();
        camera.SetProjection(0.7853982f, 1.0f, 1.0f, 2000.0f);
    }
    void TearDown() override {
        light.reset();
        sun.reset();
        moon.reset();
        scenetest::SceneDeviceTest::TearDown();
    }
    std::unique_ptr<CIntTexture> Solid(uint32_t colour) {
        auto t = std::make_unique<CIntTexture>(nullptr, String(u"solid"));
        GfxTexture* g = nullptr;
        EXPECT_EQ(Gfx()->CreateTexture(8, 8, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &g, nullptr), S_OK);
        GfxLockedRect r{};
        g->LockRect(0, &r, nullptr, 0);
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x)
                std::memcpy(static_cast<uint8_t*>(r.pBits) + y * r.Pitch + x * 4, &colour, 4);
        g->UnlockRect(0);
        t->SetTexture(g);
        g->Release();
        return t;
    }
    // Looking from the origin at where the body of the current light stands.
    void LookAtBody(float sign = 1.0f) {
        const float* l = light->GetState().direction;
        Vector3 d(-l[0], -l[1], std::fabs(l[2]));
        d = d * (1.0f / d.Length());
        camera.SetEyeTarget(Vector3(0, 0, 0), d * (100.0f * sign));
        camera.Update(Vector3());
        FXSceneState& scene = FXScene();
        std::memcpy(scene.viewProjection.m, camera.mViewProjection.Data(), 64);
        std::memset(scene.eye, 0, sizeof scene.eye);
    }
    uint32_t Centre() { return Pixels()[64 * 128 + 64]; }
    void Clear() { Gfx()->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0); }

    std::unique_ptr<CWorldLight> light;
    std::unique_ptr<CIntTexture> sun, moon;
    FreeCamera camera;
};

TEST_F(SkyDrawing, TheDomeGoesFromTheHorizonsColourToTheHighSky) {
    CSkyObject sky;
    ASSERT_NE(sky.GetMesh(), nullptr);
    // Looking level at the horizon: the top rows are high sky.
    camera.SetEyeTarget(Vector3(0, 0, 0), Vector3(0, 100, 35));
    camera.Update(Vector3());
    CSkyEffect* effect = GetFX<CSkyEffect>();
    ASSERT_NE(effect, nullptr);
    GfxMatrix vp;
    std::memcpy(vp.m, camera.mViewProjection.Data(), 64);
    device->BeginScene();
    Clear();
    ASSERT_EQ(effect->SetTechSky(), S_OK);
    uint32_t passes = 0;
    ASSERT_EQ(effect->Begin(&passes, 0), S_OK);
    effect->GetEffect()->BeginPass(0);
    effect->SetViewProjection(vp);
    EXPECT_EQ(sky.Render(0), S_OK);
    effect->GetEffect()->EndPass();
    effect->GetEffect()->End();
    device->EndScene();
    const std::vector<uint32_t> px = Pixels();
    // The dome ends at the horizon: its lowest row in the middle column.
    int lowRow = 127;
    while (lowRow > 0 && px[size_t(lowRow) * 128 + 64] == 0xFF000000u)
        --lowRow;
    ASSERT_GT(lowRow, 64);
    const uint32_t top = px[2 * 128 + 64], low = px[size_t(lowRow - 1) * 128 + 64];
    EXPECT_NE(top, 0xFF000000u);
    EXPECT_NE(low, 0xFF000000u);
    // Higher up the sky is deeper blue: less red, relatively more blue.
    EXPECT_LT(R(top), R(low) - 20) << std::hex << top << " " << low;
    EXPECT_GT(B(top) - R(top), B(low) - R(low));
}

TEST_F(SkyDrawing, SunByDayMoonByNightSwitchingWithTheDayFlag) {
    // Find where the day flag changes in the morning.
    double last = 0.0;
    bool wasDay = light->Update(0.0).day;
    double change = -1.0;
    for (int k = 1; k <= 500 && change < 0; ++k) {
        const double t = k * 0.001;
        const bool day = light->Update(t).day;
        if (day != wasDay)
            change = t;
        else
            last = t;
        wasDay = day;
    }
    ASSERT_GT(change, 0.0);
    for (const auto& [t, red] : {std::pair<double, bool>{last, false}, {change, true}, {0.5, true}, {0.02, false}}) {
        light->Update(t);
        ASSERT_EQ(light->GetState().day, red) << t;
        LookAtBody();
        device->BeginScene();
        Clear();
        light->RenderSky(1);
        device->EndScene();
        const uint32_t c = Centre();
        // The moon's colour fades to nothing as the sun nears the horizon
        // (its light's z): just before the change it shows no red at all.
        if (red)
            EXPECT_TRUE(R(c) > 20 && G(c) < R(c) / 2) << t << " " << std::hex << c;
        else if (t == last)
            EXPECT_EQ(R(c), 0) << t << " " << std::hex << c;
        else
            EXPECT_TRUE(G(c) > 40 && R(c) < G(c) / 2) << t << " " << std::hex << c;
    }
}

// The moon adds its light to the sky behind it on every night frame, not
// only the first: its blend goes past the state cache that the sun pass
// left stale.
TEST_F(SkyDrawing, TheMoonAddsToTheNightSkyOnEveryFrame) {
    light->Update(0.02);
    ASSERT_FALSE(light->GetState().day);
    LookAtBody();
    for (int frame = 0; frame < 3; ++frame) {
        device->BeginScene();
        Gfx()->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF0000FFu, 1.0f, 0);  // the night sky, blue
        light->RenderSky(1);
        device->EndScene();
        const uint32_t c = Centre();
        EXPECT_EQ(B(c), 255) << "frame " << frame << std::hex << " " << c;
        EXPECT_GT(G(c), 40) << "frame " << frame << std::hex << " " << c;
    }
}

TEST_F(SkyDrawing, FlareStrengthFollowsThePixelsSeenFourFramesEarlier) {
    light->Update(0.5);
    // A narrow view makes the quad about 3000 pixels of the 128 x 128 frame.
    camera.SetProjection(0.2326f, 1.0f, 1.0f, 2000.0f);
    const float* c8 = Gfx()->PixelShaderConstants() + 8 * 4;
    auto frame = [&](float sign) {
        LookAtBody(sign);
        device->BeginScene();
        Clear();
        light->RenderSky(1);
        device->EndScene();
    };
    // Looking away: five frames later the count of four frames ago is 0.
    for (int i = 0; i < 5; ++i)
        frame(-1.0f);
    EXPECT_EQ(c8[0], 0.0f);
    // Looking at it: the first four frames still read hidden frames.
    for (int i = 0; i < 4; ++i) {
        frame(1.0f);
        EXPECT_EQ(c8[0], 0.0f) << i;
    }
    // The frame waits only 5 ms for that count; a loaded machine may take
    // longer to draw the first frame that saw the quad, so wait for it here.
    GfxQuery* first = light->mQueries[(light->mQueryIndex + 1) % CWorldLight::kQueryCount];
    ASSERT_NE(first, nullptr);
    uint32_t ready = 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (first->GetData(&ready, 4, D3DGETDATA_FLUSH) == S_FALSE)
        ASSERT_LT(std::chrono::steady_clock::now(), until) << "the device never answered the query";
    frame(1.0f);
    const uint32_t seen = light->mQueryResults[light->mQueryIndex];
    EXPECT_GT(seen, 2500u);
    EXPECT_LT(seen, 3600u);
    EXPECT_FLOAT_EQ(c8[0], CWorldLight::FlareStrength(seen));
    EXPECT_NEAR(c8[0], 1.0f, 0.1f);
    // The vertex register carries the same strength.
    EXPECT_FLOAT_EQ(Gfx()->VertexShaderConstants()[8 * 4], c8[0]);
}

TEST_F(SkyDrawing, FlagZeroChangesNothing) {
    light->Update(0.5);
    LookAtBody();
    Gfx()->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE);
    const float marker[4] = {7, 7, 7, 7};
    Gfx()->SetPixelShaderConstantF(4, marker, 1);
    uint32_t blend = 0;
    device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ZERO);
    const int32_t ring = light->mQueryIndex;
    device->ResetFrameStats();
    light->RenderSky(0);
    uint32_t fvf = 0;
    Gfx()->GetFVF(&fvf);
    EXPECT_EQ(fvf, uint32_t(D3DFVF_XYZ | D3DFVF_DIFFUSE));
    EXPECT_EQ(light->mQueryIndex, ring);
    EXPECT_EQ(Gfx()->PixelShaderConstants()[16], 7.0f);
    Gfx()->GetRenderState(D3DRS_DESTBLEND, &blend);
    EXPECT_EQ(blend, uint32_t(D3DBLEND_ZERO));
    EXPECT_EQ(device->mStats[0].calls, 0);
    // Flag 1 moves the ring on and puts the format back as it was.
    light->RenderSky(1);
    EXPECT_EQ(light->mQueryIndex, (ring + 1) % CWorldLight::kQueryCount);
    Gfx()->GetFVF(&fvf);
    EXPECT_EQ(fvf, uint32_t(D3DFVF_XYZ | D3DFVF_DIFFUSE));
}

TEST_F(SkyDrawing, WithoutQueriesOrAnswersItDoesNotHang) {
    light->Update(0.5);
    LookAtBody();
    for (uint32_t& r : light->mQueryResults)
        r = 3000;
    // A lost device: the queries are gone; the drawing goes on and keeps the
    // last counts.
    light->ReleaseQueries();
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 10; ++i)
        light->RenderSky(1);
    for (uint32_t r : light->mQueryResults)
        EXPECT_EQ(r, 3000u);
    // Queries that were made but never issued answer "not yet" forever:
    // nothing waits for them.
    light->CreateQueries();
    for (int i = 0; i < 10; ++i)
        light->RenderSky(1);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LT(seconds, 5.0);
}

}  // namespace
