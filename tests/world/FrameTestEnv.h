#pragma once
// What the world frame tests share: the world over a flat terrain (whose
// height field gives the frame its ground points), a map manager, the
// sample effects compiled, a camera, a presenter and a level clock, boxes
// placed as simple objects, a fixed sun, and the frame drawn and read back.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Engine/core/Options.h"
#include "Engine/graphics/FXMan.h"
#include "Engine/graphics/FXScene.h"
#include "Engine/graphics/GenericFX.h"
#include "Engine/graphics/MaterialServices.h"
#include "Engine/graphics/SimpleMaterialEffect.h"
#include "Engine/scene/LevelDescription.h"
#include "Engine/scene/UnitServices.h"
#include "Engine/scene/WaterLevel.h"
#include "Engine/terrain/TerrainManager.h"
#include "Engine/world/CameraView.h"
#include "Engine/world/MapManager.h"
#include "Engine/world/World.h"
#include "Engine/objects/Ground.h"
#include "platform/gfx/GfxDevice.h"
#include "platform/gfx/Image.h"
#include "world/WorldTestEnv.h"

namespace frametest {

namespace fs = std::filesystem;

// A box mesh around an object's origin: the frame draws simple objects
// through their world matrix alone, so mesh and world axes agree.
inline std::vector<uint8_t> WorldBox(float x0, float y0, float z0, float x1, float y1, float z1,
                                     const std::string& material = "default") {
    meshw::Builder b;
    b.BeginSubset(material);
    b.Box({x0, y0, z0}, {x1, y1, z1});
    meshw::Mesh mesh;
    bool started = false;
    mesh.lods.push_back(b.Finish(mesh.boxMin, mesh.boxMax, started));
    return meshw::WriteMesh(mesh);
}

struct Rgb {
    int r, g, b;
    int Sum() const { return r + g + b; }
};
inline Rgb ToRgb(uint32_t c) { return {int((c >> 16) & 255), int((c >> 8) & 255), int(c & 255)}; }

class FrameTest : public worldtest::WorldTest {
protected:
    FrameTest() { windowSize = 256; }

    void SetUp() override {
        worldtest::WorldTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        VideoOptions* v = VideoOptions::Instance();
        const int32_t now[5] = {v->Bloom.Value(), v->Shaders20.Value(), v->Shadows.Value(),
                                v->ShadowMapSize.Value(), v->RenderGrass.Value()};
        std::memcpy(saved, now, sizeof saved);
        v->Shadows.Set(1);
        v->Shaders20.Set(1);
        v->ShadowMapSize.Set(1);
        v->RenderGrass.Set(0);
        v->Bloom.Set(0);
        // The shader includes where the effect manager looks for them.
        fs::copy(fs::path(TEST_DATA_DIR) / "Assets" / "Shaders20", root / "Assets" / "Shaders20",
                 fs::copy_options::recursive | fs::copy_options::overwrite_existing);
        AddMesh("ground", WorldBox(-1000, -1000, -1, 1000, 1000, 0));
        AddMesh("post", WorldBox(-2, -2, 0, 2, 2, 12));
        AddMesh("tower", WorldBox(-5, -5, 0, 5, 5, 30));
        AddMesh("lamp", WorldBox(-1, -1, 0, 1, 1, 6, "lamp"));
        materials = "<MATERIAL id=\"lamp\" diffuse=\"0xFFFFFFFF\" emissive=\"0xFFFFFFFF\"/>";
        AddModels();
        StartAll();
        const fs::path fx = fs::current_path() / "fx";
        fs::create_directories(fx);
        for (const auto& e : fs::directory_iterator(fs::path(TEST_DATA_DIR) / "Work"))
            if (e.path().extension() == ".fx")
                fs::copy_file(e.path(), fx / e.path().filename(), fs::copy_options::overwrite_existing);
        CGenericFX::sFolder = fx.string() + "/";
        effects = std::make_unique<CFXMan>(device->GetDevice());
        ASSERT_EQ(effects->CompileEffects(), S_OK);
        InstallSimpleMaterialEffect();
        map = std::make_unique<CMapManager>();
        LevelDescription level;
        level.levelPath = String(u"Flat\\");
        level.sizeVerts = 256;
        level.sizeMetres = 2048.0f;
        level.maxHeight = 100.0f;
        level.waterLevel = -500.0f;
        terrain = std::make_unique<CTerrainManager>();
        ASSERT_TRUE(terrain->Load(device->GetDevice(), level, false));
        ground = GroundHeightAt(1024, 700);
        camera.Look(Vector3(1024, 560, ground + 25), Vector3(1024, 700, ground));
        CameraView().camera = [this] { return &camera; };
        GetMaterialServices().gameClock = [] { return 1.0; };
        worldtest::InstallTestEditors();
        world = std::make_unique<CWorld>();
        world->mFrameTrace = &trace;
        world->Create(1);
        // Only what the tests place is drawn: no terrain patches, no water.
        world->mRenderFlags[0] = 0;
        world->mRenderFlags[7] = 0;
        world->mSkyShown = 0;
    }

    void TearDown() override {
        world.reset();
        AIWorld() = AIWorldHooks();
        UnitServices() = UnitServiceHooks();
        GetMaterialServices().gameClock = nullptr;
        CameraView() = CameraViewHooks();
        terrain.reset();
        map.reset();
        effects.reset();
        FXScene() = FXSceneState();
        if (VideoOptions* v = VideoOptions::Instance()) {
            v->Bloom.Set(saved[0]);
            v->Shaders20.Set(saved[1]);
            v->Shadows.Set(saved[2]);
            v->ShadowMapSize.Set(saved[3]);
            v->RenderGrass.Set(saved[4]);
        }
        SetWaterLevel(65.0f);
        worldtest::WorldTest::TearDown();
    }

    // Meshes and materials of a suite's own, before the managers start (the
    // world takes some of them when it is made).
    virtual void AddModels() {}

    // A simple object of a model standing on the ground at (x, y).
    CWorldObject* Place(const char16_t* model, float x, float y, float lift = 0.0f) {
        CWorldObject* o = manager->CreateSimpleObject(String(model));
        EXPECT_NE(o, nullptr);
        if (!o)
            return nullptr;
        o->MoveTo(Vector3(x, y, GroundHeightAt(x, y) + lift));
        o->UpdateTransform();
        world->AddObject(o);
        return o;
    }

    // The sun of the frame, whatever the time of day.
    void FixLight() {
        const float sun[4] = {0.8f, 0.8f, 0.8f, 1.0f}, amb[4] = {0.25f, 0.25f, 0.25f, 1.0f};
        std::memcpy(world->mSunColor, sun, sizeof sun);
        std::memcpy(world->mAmbientColor, amb, sizeof amb);
        world->mEffectLightDir = Vector3(0.6f, 0.0f, -0.8f);
    }

    // One frame as the frame output draws it, read back.
    std::vector<uint32_t> Frame() {
        world->UpdateScene();
        FixLight();
        device->BeginScene();
        device->ResetFrameStats();
        world->Render();
        world->RestoreRenderTargets();
        device->EndScene();
        return BackBuffer();
    }

    std::vector<uint32_t> BackBuffer() {
        GfxDevice* d = device->GetDevice();
        GfxSurface* back = nullptr;
        std::vector<uint32_t> px;
        if (SUCCEEDED(d->GetRenderTarget(0, &back)) && back) {
            d->ReadPixels(back, px);
            back->Release();
        }
        return px;
    }

    void SavePng(const std::vector<uint32_t>& px, const char* name) const {
        const char* dir = std::getenv("WORLD_TEST_PNG_DIR");
        if (!dir || px.empty())
            return;
        std::vector<uint8_t> bgra(px.size() * 4);
        std::memcpy(bgra.data(), px.data(), bgra.size());
        std::vector<uint8_t> bytes;
        if (GfxEncodeImage(D3DXIFF_PNG, bgra.data(), uint32_t(windowSize), uint32_t(px.size() / size_t(windowSize)),
                           false, bytes))
            GfxWriteFileAtomic(std::string(dir) + "/" + name, bytes);
    }

    // The pixel a world point falls on.
    bool Project(const Vector3& p, int* x, int* y) const {
        const Matrix4& m = camera.mViewProjection;
        const float cx = p.x * m.m[0][0] + p.y * m.m[1][0] + p.z * m.m[2][0] + m.m[3][0];
        const float cy = p.x * m.m[0][1] + p.y * m.m[1][1] + p.z * m.m[2][1] + m.m[3][1];
        const float cw = p.x * m.m[0][3] + p.y * m.m[1][3] + p.z * m.m[2][3] + m.m[3][3];
        if (cw <= 0.0f)
            return false;
        *x = int(std::floor((cx / cw + 1.0f) * 0.5f * float(windowSize)));
        *y = int(std::floor((1.0f - cy / cw) * 0.5f * float(windowSize)));
        return *x >= 0 && *y >= 0 && *x < windowSize && *y < windowSize;
    }

    Rgb At(const std::vector<uint32_t>& px, float x, float y, float z = 0.0f) const {
        int ix = 0, iy = 0;
        EXPECT_TRUE(Project(Vector3(x, y, ground + z), &ix, &iy)) << x << ", " << y;
        if (px.empty() || ix < 0 || iy < 0 || ix >= windowSize || iy >= windowSize)
            return {0, 0, 0};
        return ToRgb(px[size_t(iy) * size_t(windowSize) + size_t(ix)]);
    }

    std::unique_ptr<CFXMan> effects;
    std::unique_ptr<CMapManager> map;
    std::unique_ptr<CTerrainManager> terrain;
    worldtest::FreeCamera camera;
    std::vector<std::string> trace;
    float ground = 0.0f;
    int32_t saved[5] = {};
};

}  // namespace frametest
