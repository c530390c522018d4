#pragma once
// The editor renderer's test set-up: the managers start-up makes, a device
// on a memory window, the effects compiled from the sample files, the
// resource manager over the sample asset tree, the map and terrain managers
// with the sample level "Millbrook" loaded (grass, sand and rock), a camera
// that takes every eye and target, and the renderer itself. Frames are saved
// as PNG pictures under RENDER_TEST_PNG_DIR (default: a "render_frames"
// folder in the temporary folder), so a person can look at them.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Engine/core/CmdManager.h"
#include "Engine/core/Options.h"
#include "Engine/core/Signals.h"
#include "Engine/core/Store.h"
#include "Engine/graphics/D3d.h"
#include "Engine/graphics/D3dDevice.h"
#include "Engine/graphics/FXMan.h"
#include "Engine/graphics/FXScene.h"
#include "Engine/graphics/Material.h"
#include "Engine/graphics/MaterialServices.h"
#include "Engine/graphics/Mesh.h"
#include "Engine/graphics/ResourceManager.h"
#include "Engine/graphics/SimpleMaterialEffect.h"
#include "Engine/scene/Camera.h"
#include "Engine/scene/LevelDescription.h"
#include "Engine/scene/LightManager.h"
#include "Engine/scene/WaterLevel.h"
#include "Engine/render/EditorRenderer.h"
#include "Engine/terrain/TerrainManager.h"
#include "Engine/world/CameraView.h"
#include "Engine/world/MapManager.h"
#include "Engine/world/SpeedTreeModel.h"
#include "Engine/world/TreeObject.h"
#include "tests/graphics/test_mesh_env.h"
#include "Engine/objects/SimpleObject.h"
#include "platform/gfx/GfxDevice.h"
#include "platform/gfx/Image.h"
#include "platform/os/Window.h"
#include "tests/graphics/EffectTestEnv.h"
#include "tests/support/ScreenPoint.h"
#include "tests/support/RequireGfx.h"
#include "tests/support/FreeCamera.h"

namespace rendertest {

using testsupport::FreeCamera;

inline int R(uint32_t c) { return int((c >> 16) & 0xFF); }
inline int G(uint32_t c) { return int((c >> 8) & 0xFF); }
inline int B(uint32_t c) { return int(c & 0xFF); }
inline int Luma(uint32_t c) { return (R(c) * 3 + G(c) * 6 + B(c)) / 10; }

using meshtest::EnsureManagers;

// The sample level's description: 256 cells of 4 m, grass, sand and rock.
inline LevelDescription Millbrook() {
    LevelDescription d;
    d.sizeVerts = 256;
    d.sizeMetres = 1024.0f;
    d.maxHeight = 3276.75f;
    d.waterLevel = 65.0f;
    d.xMin = d.yMin = 0.0f;
    d.xMax = d.yMax = 1024.0f;
    d.levelPath = String(u"Millbrook\\");
    d.terrainTextures[0] = String(u"Textures\\grass.bmp");
    d.terrainTextures[1] = String(u"Textures\\sand.bmp");
    d.terrainTextures[2] = String(u"Textures\\rock.bmp");
    return d;
}

class RenderTest : public ::testing::Test {
protected:
    // Set before SetUp for another window size.
    int width = 128, height = 128;

    void SetUp() override {
        EnsureManagers();
        REQUIRE_GFX();
        VideoOptions* v = VideoOptions::Instance();
        v->XRes.Set(width);
        v->YRes.Set(height);
        v->FS.Set(0);
        window = std::make_unique<CMemoryWindow>(width, height);
        device = std::make_unique<CD3dDevice>();
        ASSERT_EQ(device->Init(window.get()), S_OK);
        GetMaterialServices() = MaterialServices();
        WorldMaterialFrame() = MaterialFrame();
        EditorMaterialFrame() = MaterialFrame();
        FXScene() = FXSceneState();
        env.Start(device->GetDevice());
        ASSERT_EQ(env.man->CompileEffects(), S_OK);
        RegisterMaterialHooks();
        RegisterMeshKinds();
        RegisterTreeKind();
        resources = std::make_unique<CResourceManager>(env.store.get(), device->GetDevice());
        InstallSimpleMaterialEffect();
        InstallNearestLightService();
        map = std::make_unique<CMapManager>();
        map->CreateWater();
        terrain = std::make_unique<CTerrainManager>();
        ASSERT_TRUE(terrain->Load(device->GetDevice(), Millbrook(), false));
        GetLightManager().BuildIndex(terrain->GetMeshBounds());
        camera.SetProjection(0.7853982f, float(width) / float(height), 1.0f, 2000.0f);
        camera.SetCullingDistance(1500.0f);
        CameraView().camera = [this] { return &camera; };
        renderer = std::make_unique<CEditorRenderer>();
        ASSERT_GE(renderer->Init(), 0);
        renderer->UpdateLighting();
    }

    void TearDown() override {
        renderer.reset();
        for (auto& o : objects)
            o->Destroy();
        objects.clear();
        CameraView() = CameraViewHooks();
        GetLightManager().ReleaseIndex();
        terrain.reset();
        map.reset();
        resources.reset();
        CResourceManager::sMaterialHooks = MaterialHooks();
        GetMaterialServices() = MaterialServices();
        InstallNearestLightService();
        env.Stop();
        device.reset();
        window.reset();
    }

    // Eye and target; the terrain's visible patches and the map's bins follow.
    void Look(const Vector3& eye, const Vector3& target) {
        camera.Look(eye, target);
        terrain->UpdateVisibility(camera, true);
        map->updateObjects();
    }

    // The overlays' frames: no fog over the level and every pulse held at
    // its start, so that their colours are exact.
    static double ClockAtZero() { return 0.0; }
    void WithoutFogOrPulse() {
        CEditorRenderer::SetFogStart(2500.0f);
        CEditorRenderer::SetFogEnd(2500.0f);
        renderer->SetClock(&ClockAtZero);
    }

    // Two frames (the second clears with the fog colour the first stored).
    void Frame() {
        renderer->RenderFrame(true);
        renderer->RenderFrame(true);
    }
    // Frames with the given edit mask, saved under the name; their pixels.
    std::vector<uint32_t> FrameWith(int32_t mask, const char* name) {
        renderer->mEditMask = mask;
        Frame();
        Save(name);
        return Pixels();
    }

    std::vector<uint32_t> Pixels() {
        GfxSurface* back = nullptr;
        std::vector<uint32_t> px;
        EXPECT_EQ(device->GetDevice()->GetRenderTarget(0, &back), S_OK);
        if (back) {
            EXPECT_EQ(device->GetDevice()->ReadPixels(back, px), S_OK);
            back->Release();
        }
        if (px.size() != size_t(width) * size_t(height))
            px.assign(size_t(width) * size_t(height), 0u);
        return px;
    }
    uint32_t At(const std::vector<uint32_t>& px, int x, int y) const { return px[size_t(y) * size_t(width) + size_t(x)]; }

    static std::filesystem::path FrameFolder() {
        const char* dir = std::getenv("RENDER_TEST_PNG_DIR");
        const std::filesystem::path p = dir ? std::filesystem::path(dir)
                                            : std::filesystem::temp_directory_path() / "render_frames";
        std::filesystem::create_directories(p);
        return p;
    }
    // The back buffer as a PNG picture.
    void Save(const std::string& name) {
        GfxSurface* back = nullptr;
        device->GetDevice()->GetRenderTarget(0, &back);
        if (back) {
            GfxSaveSurfaceToFile((FrameFolder() / (name + ".png")).string().c_str(), D3DXIFF_PNG, back, nullptr,
                                 nullptr);
            back->Release();
        }
    }
    void SaveSurface(GfxSurface* surface, const std::string& name) {
        GfxSaveSurfaceToFile((FrameFolder() / (name + ".png")).string().c_str(), D3DXIFF_PNG, surface, nullptr,
                             nullptr);
    }

    // Where a world point lands on the screen; false behind the eye or off it.
    bool Project(const Vector3& p, int& x, int& y) const {
        return testsupport::ProjectToPixel(camera.mViewProjection, p, width, height, x, y) && x >= 0 && y >= 0 &&
               x < width && y < height;
    }
    Vector3 Ground(float x, float y) const { return Vector3(x, y, terrain->GetMesh()->GetHeight(x, y)); }
    // The pixel under a point that lies on the screen.
    uint32_t Under(const std::vector<uint32_t>& px, const Vector3& p) {
        int x = 0, y = 0;
        EXPECT_TRUE(Project(p, x, y));
        return At(px, std::clamp(x, 0, width - 1), std::clamp(y, 0, height - 1));
    }
    // The colour rgb at alpha a over the plain pixel, each channel within
    // the tolerance; why says which channel is off.
    static bool Blended(uint32_t plain, uint32_t drawn, uint32_t rgb, int a, int tolerance, std::string* why) {
        const int src[3] = {R(rgb), G(rgb), B(rgb)}, dst[3] = {R(plain), G(plain), B(plain)};
        const int got[3] = {R(drawn), G(drawn), B(drawn)};
        for (int i = 0; i < 3; ++i) {
            const int want = (a * src[i] + (255 - a) * dst[i]) / 255;
            if (std::abs(got[i] - want) > tolerance) {
                *why = "channel " + std::to_string(i) + ": want " + std::to_string(want) + " got " +
                       std::to_string(got[i]);
                return false;
            }
        }
        return true;
    }

    template <class T>
    T* Place(const char16_t* name, const Vector3& at) {
        auto object = std::make_unique<T>();
        EXPECT_EQ(object->Create(device.get(), String(name), at, Quaternion()), S_OK) << WideToUtf8(name);
        T* raw = object.get();
        objects.push_back(std::move(object));
        return raw;
    }

    std::unique_ptr<CMemoryWindow> window;
    std::unique_ptr<CD3dDevice> device;
    fxtest::Env env;
    std::unique_ptr<CResourceManager> resources;
    std::unique_ptr<CMapManager> map;
    std::unique_ptr<CTerrainManager> terrain;
    FreeCamera camera;
    std::unique_ptr<CEditorRenderer> renderer;
    std::vector<std::unique_ptr<CWorldObject>> objects;
};

}  // namespace rendertest
