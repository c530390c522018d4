// The sample crate drawn through its material queue with the real simple
// effect, lit only by a dynamic light that the mesh finds through the
// material services: the light's colour shows on the crate, and a light too
// far away or faded out leaves it dark.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "Engine/graphics/FXScene.h"
#include "Engine/graphics/SimpleEffect.h"
#include "Engine/graphics/Texture.h"
#include "Engine/math/MathFuncs.h"
#include "Engine/scene/sky/WorldLight.h"
#include "tests/scene/SceneDeviceTest.h"

namespace {

class LightPixels : public scenetest::SceneDeviceTest {
protected:
    void SetUp() override {
        scenetest::SceneDeviceTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_EQ(manager->GetMesh(String(u"crate"), &crate), S_OK);
        // Almost no ambient light and no sun: only the dynamic light shows.
        const float ambient[4] = {0.05f, 0.05f, 0.05f, 1};
        LookFrom(kEye, ambient);
        lights.ReleaseIndex();
        FXScene().worldTime = 10.0;
        ASSERT_TRUE(lights.BuildIndex(Box3(Vector3(-100, -100, -50), Vector3(100, 100, 50))));
    }
    void TearDown() override {
        lights.ReleaseIndex();
        FXScene().worldTime = 0.0;
        scenetest::SceneDeviceTest::TearDown();
    }

    CDynLight* AddLight(const Vector3& at, const float colour[4]) {
        CDynLight* light = lights.AddLight(1, 4.0);
        const float position[4] = {at.x, at.y, at.z, 1.0f};
        lights.SetLightPosition(light, position);
        lights.SetLightColor(light, colour);
        return light;
    }

    // The crate queued and drawn as the editor's map pass draws it; the
    // colour at the centre of the view.
    uint32_t DrawCrate() {
        EXPECT_EQ(device->BeginScene(), S_OK);
        Gfx()->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
        GetMaterialServices().effect->SetWorld(Matrix4());
        crate->QueueLODEditor(0);
        DrawEditorQueues();
        EXPECT_EQ(device->EndScene(), S_OK);
        return Pixels()[64 * 128 + 64];
    }

    static inline const Vector3 kEye{6, -8, 4};
    CMesh* crate = nullptr;
    CLightManager& lights = GetLightManager();
};

TEST_F(LightPixels, AMeshIsLitByTheNearestDynamicLight) {
    const uint32_t dark = DrawCrate();
    EXPECT_LT(R(dark), 40) << std::hex << dark;
    EXPECT_LT(G(dark), 40) << std::hex << dark;

    // A red light in front of the crate's faces that the camera sees.
    const float red[4] = {3, 0, 0, 1};
    CDynLight* light = AddLight(Vector3(3, -4, 2), red);
    const uint32_t lit = DrawCrate();
    EXPECT_GT(R(lit), R(dark) + 40) << std::hex << lit;
    EXPECT_LT(G(lit), G(dark) + 15) << std::hex << lit;

    // Half-way through its life it gives about half the light.
    FXScene().worldTime = 12.0;
    const uint32_t half = DrawCrate();
    EXPECT_LT(R(half), R(lit) - 10) << std::hex << half;
    EXPECT_GT(R(half), R(dark) + 10) << std::hex << half;
    FXScene().worldTime = 10.0;

    // Moved beyond the meshes' 32 m the crate goes dark again.
    const float far[4] = {40, 0, 2, 1};
    lights.SetLightPosition(light, far);
    const uint32_t away = DrawCrate();
    EXPECT_LT(R(away), R(dark) + 8) << std::hex << away;

    // A green light nearer than the red one wins.
    const float back[4] = {3, -4, 2, 1};
    lights.SetLightPosition(light, back);
    const float green[4] = {0, 3, 0, 1};
    AddLight(Vector3(2, -3, 2), green);
    const uint32_t nearer = DrawCrate();
    EXPECT_GT(G(nearer), G(dark) + 30) << std::hex << nearer;
    EXPECT_LT(R(nearer), R(lit) - 20) << std::hex << nearer;
}

TEST_F(LightPixels, TheWorldLightMakesItsQueriesOnTheDevice) {
    CWorldLight light;
    for (GfxQuery* q : light.mQueries)
        EXPECT_NE(q, nullptr);
    EXPECT_EQ(light.mQueryIndex, 0);
    light.mQueryIndex = 3;
    light.ReleaseQueries();
    for (GfxQuery* q : light.mQueries)
        EXPECT_EQ(q, nullptr);
    light.CreateQueries();
    EXPECT_EQ(light.mQueryIndex, 0);
    for (GfxQuery* q : light.mQueries)
        EXPECT_NE(q, nullptr);
    // The sample tree's own textures, not the stand-in for missing ones.
    CResource* error = nullptr;
    manager->GetResource(rtTexture, String(u"!error!"), &error);
    for (CTexture* t : {light.mSunTexture, light.mMoonTexture, light.mFlareTexture}) {
        ASSERT_NE(t, nullptr);
        EXPECT_NE(static_cast<CResource*>(t), error);
        EXPECT_TRUE(t->IsLoaded());
    }
    EXPECT_NE(light.mSunTexture, light.mMoonTexture);
}

}  // namespace
