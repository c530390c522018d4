// The terrain's render passes without looking at pixels: the view's ground
// points (the far point's 250 m rule, rays that miss the ground), what each
// pass kind binds, tiles bound only when they change, dynamic lights looked
// up only with both options on, and the minimap's scale.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <set>

#include "Engine/core/Options.h"
#include "Engine/graphics/FXMan.h"
#include "Engine/graphics/LitEffect.h"
#include "Engine/graphics/TerrainEffect.h"
#include "Engine/scene/Camera.h"
#include "Engine/scene/LevelDescription.h"
#include "Engine/scene/WaterLevel.h"
#include "tests/graphics/EffectTestEnv.h"
#include "Engine/graphics/ResourceManager.h"
#include "Engine/terrain/TerrainManager.h"
#include "tests/platform/gfx/GfxTestUtil.h"
#include "tests/support/FreeCamera.h"

namespace {


using testsupport::FreeCamera;

TEST(TerrainPasses, MapScaleCoversTheLevel) {
    struct Case {
        float size, scale;
    };
    const Case cases[] = {{8192, 4096}, {4096, 2048}, {2048, 1024}, {3000, 1500}, {1024, 512}, {1000, 500}, {0, 4096}};
    for (const Case& c : cases)
        EXPECT_EQ(MapScaleFactorXY(c.size), c.scale) << c.size;
    EXPECT_EQ(MapScaleFactorXY(std::nanf("")), 4096.0f);
}

// The sample level's terrain (hills, a ridge, a valley below the water)
// with the effects compiled from the sample files.
class TerrainPassTest : public fxtest::EffectDeviceTest {
protected:
    void SetUp() override {
        fxtest::EffectDeviceTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        resources = std::make_unique<CResourceManager>(env.store.get(), device);
        LevelDescription d;
        d.sizeVerts = 256;
        d.sizeMetres = 1024.0f;
        d.levelPath = String(u"Millbrook\\");
        terrain = std::make_unique<CTerrainManager>();
        ASSERT_TRUE(terrain->Load(device, d, false));
        fx = GetFX<CTerrainEffect>();
        ASSERT_NE(fx, nullptr);
        camera.SetProjection(0.7853982f, 1.0f, 1.0f, 2000.0f);
    }
    void TearDown() override {
        terrain.reset();
        resources.reset();
        fxtest::EffectDeviceTest::TearDown();
    }
    GfxMatrix ViewProjection() {
        GfxMatrix m{};
        fx->GetEffect()->GetMatrix(fx->mh_g_mViewProjection, &m);
        return m;
    }
    float Height(float x, float y) const { return terrain->GetMesh()->GetHeight(x, y); }

    std::unique_ptr<CResourceManager> resources;
    std::unique_ptr<CTerrainManager> terrain;
    CTerrainEffect* fx = nullptr;
    FreeCamera camera;
};

TEST_F(TerrainPassTest, NearPointUnderTheBottomCentreOfTheScreen) {
    camera.Look(Vector3(200, 200, 200), Vector3(200, 300, 100));
    FXCameraParams p{};
    terrain->ComputeViewGroundPoints(camera, 64, 64, &p);
    const Vector3 eye(p.campos[0], p.campos[1], p.campos[2]), nearPoint(p.near_[0], p.near_[1], p.near_[2]);
    EXPECT_EQ(eye.x, 200.0f);
    EXPECT_NEAR(nearPoint.z, Height(nearPoint.x, nearPoint.y), 0.5f);
    // On the ray through the bottom centre.
    const Vector3 ray = CTerrainManager::ScreenRay(camera, 32, 64, 64, 64);
    const Vector3 along = (nearPoint - eye) * (1.0f / (nearPoint - eye).Length());
    EXPECT_NEAR(ray.Dot(along), 1.0f, 1e-4f);
    EXPECT_NEAR(p.zn, (nearPoint - eye).Length(), 1e-3f);
    // Left and right under the bottom corners, as far apart as the width says.
    EXPECT_GT(p.nearwidth, 10.0f);
    EXPECT_NEAR(p.vca[0], 0.0f, 1e-4f);
    EXPECT_NEAR(p.vca[1], -1.0f, 1e-4f);
}

TEST_F(TerrainPassTest, FarPointClampedTo250FromTheNearPoint) {
    // Looking north and down: the bottom centre's ray meets the ground
    // ahead, the top centre's far beyond 250 m of that point (or not at all).
    camera.Look(Vector3(500, 300, 300), Vector3(500, 700, 100));
    const Vector3 top = CTerrainManager::ScreenRay(camera, 32, 0, 64, 64);
    ASSERT_LT(top.z, 0.0f);
    FXCameraParams p{};
    terrain->ComputeViewGroundPoints(camera, 64, 64, &p);
    const Vector3 eye(500, 300, 300), nearPoint(p.near_[0], p.near_[1], p.near_[2]);
    ASSERT_GT(nearPoint.y, eye.y);
    Vector3 flat = nearPoint - eye;
    flat.z = 0.0f;
    flat = flat * (1.0f / flat.Length());
    const Vector3 far = nearPoint + flat * 250.0f;
    EXPECT_NEAR(p.depth, 250.0f, 1e-3f);
    EXPECT_NEAR(p.zf, (far - eye).Length(), 1e-2f);
    EXPECT_NEAR(p.vca[0], -flat.x, 1e-4f);
    EXPECT_NEAR(p.vca[1], -flat.y, 1e-4f);
}

TEST_F(TerrainPassTest, RaysThatMissTheGroundGiveDefinedPoints) {
    struct Case {
        Vector3 eye, target;
    };
    const Case cases[] = {
        {{500, 500, 300}, {500, 600, 400}},   // looking up: every ray misses
        {{500, 500, 300}, {500, 500.001f, 0}},  // straight down
        {{-300, 500, 150}, {-200, 500, 120}},  // off the terrain
    };
    for (const Case& c : cases) {
        camera.Look(c.eye, c.target);
        FXCameraParams p{};
        std::memset(&p, 0xFF, sizeof p);  // not-a-number everywhere
        terrain->ComputeViewGroundPoints(camera, 64, 64, &p);
        const float* f = &p.nearwidth;
        for (int i = 0; i < 12; ++i)
            EXPECT_TRUE(std::isfinite(f[i])) << c.eye.x << " float " << i;
        EXPECT_LE(p.depth, 250.0f + 1e-3f);
    }
    // Looking up, the near point is 250 m along the bottom centre's ray.
    camera.Look(Vector3(500, 500, 300), Vector3(500, 600, 400));
    FXCameraParams p{};
    terrain->ComputeViewGroundPoints(camera, 64, 64, &p);
    EXPECT_NEAR(p.zn, 250.0f, 1e-2f);
    EXPECT_NEAR(p.depth, 250.0f, 1e-2f);
}

TEST_F(TerrainPassTest, TilesAreBoundOnlyWhenTheyChangeAndEveryVisiblePatchIsDrawn) {
    camera.Look(Vector3(100, -50, 300), Vector3(500, 500, 100));
    terrain->UpdateVisibility(camera, true);
    const auto& visible = terrain->GetMesh()->GetVisiblePatches();
    ASSERT_GT(visible.size(), 4u);
    int changes = 0, last = -2;
    std::set<int32_t> levels;
    for (const CTerrainPatch* patch : visible) {
        changes += patch->mTile != last;
        last = patch->mTile;
        levels.insert(patch->mLevel);
    }
    fx->SetTechMain();
    terrain->Render(camera, CTerrainManager::kPassNormal);
    const CTerrainManager::PassStats& stats = terrain->GetPassStats();
    EXPECT_EQ(stats.patches, int32_t(visible.size()));
    EXPECT_EQ(stats.tileBinds, changes);
    EXPECT_LT(stats.tileBinds, stats.patches);
    // The minimap draws every patch at full detail.
    terrain->RenderMap(nullptr);
    const CTerrainManager::PassStats& map = terrain->GetPassStats();
    const int32_t finest = terrain->GetMesh()->GetFinestLevel();
    EXPECT_EQ(map.patches, terrain->GetPatchCount());
    EXPECT_EQ(map.primitives, terrain->GetPatchCount() * (terrain->GetMesh()->GetIndexCount(finest, 0) - 2));
}

TEST_F(TerrainPassTest, DynamicLightsAreLookedUpOnlyWithBothOptionsOn) {
    camera.Look(Vector3(100, -50, 300), Vector3(500, 500, 100));
    terrain->UpdateVisibility(camera, true);
    VideoOptions* video = VideoOptions::Instance();
    struct Case {
        int32_t lights, shaders;
        bool searched;
    };
    const Case cases[] = {{1, 1, true}, {0, 1, false}, {1, 0, false}, {0, 0, false}};
    for (const Case& c : cases) {
        video->DynLights.Set(c.lights);
        video->Shaders20.Set(c.shaders);
        terrain->Render(camera, CTerrainManager::kPassNormal);
        const CTerrainManager::PassStats& s = terrain->GetPassStats();
        EXPECT_EQ(s.lightSearches, c.searched ? s.patches : 0) << c.lights << c.shaders;
    }
    video->DynLights.Set(1);
    video->Shaders20.Set(1);
}

TEST_F(TerrainPassTest, EachKindBindsItsOwnViewProjection) {
    camera.Look(Vector3(100, -50, 300), Vector3(500, 500, 100));
    terrain->UpdateVisibility(camera, true);
    // Normal: the camera's.
    terrain->Render(camera, CTerrainManager::kPassNormal);
    EXPECT_EQ(std::memcmp(ViewProjection().m, camera.mViewProjection.Data(), 64), 0);
    // Reflection: mirrored about the water level, whatever the eye's height.
    SetWaterLevel(65.0f);
    Matrix4 mirrored;
    Plane3 clip;
    camera.GetReflection(65.0f, Vector3(), &mirrored, &clip);
    terrain->Render(camera, CTerrainManager::kPassReflection);
    EXPECT_EQ(std::memcmp(ViewProjection().m, mirrored.Data(), 64), 0);
    float level = 0.0f;
    fx->GetEffect()->GetFloat(fx->GetEffect()->GetParameterByName(nullptr, "g_WaterLevel"), &level);
    EXPECT_EQ(level, 65.0f);
    // Shadow: what the caller set stays.
    GfxMatrix mine = kGfxIdentityMatrix;
    mine.m[0] = 3.0f;
    fx->SetViewProjection(mine);
    terrain->Render(camera, CTerrainManager::kPassShadow);
    EXPECT_EQ(ViewProjection().m[0], 3.0f);
    EXPECT_GT(terrain->GetPassStats().patches, 0);
}

}  // namespace
