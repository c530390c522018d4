// The editor's frame over a whole level at 1024 x 768: the renderer's set-up
// and shadow pass, the terrain's light buffer and main pass, and the water.
// The level is the usual size (N = 2048 cells over 8192 m) and half of it
// (N = 1024) with rolling hills, both mask pictures and three materials;
// the camera stands 150 m above the ground looking ahead and down.
//
// BM_TerrainFrame/N            frames as the levels of detail choose them;
// BM_TerrainFrameFullDetail/N  the same view with every visible patch at
//                              its finest level: the levels of detail's
//                              gain is the ratio of the two times.
// BM_SampleLevelFrame          the sample level (Millbrook, 1024 m) at
//                              1280 x 720, terrain and water, same camera.
// Counters: fps, visible patches, terrain triangles of one terrain pass, and
// cpu_ms: the CPU time of every thread of the process per frame (the
// software rasterizer's threads too), what the frame costs on a machine
// that is not shared.

#include <benchmark/benchmark.h>

#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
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
#include "Engine/graphics/GenericFX.h"
#include "Engine/graphics/Material.h"
#include "Engine/graphics/Mesh.h"
#include "Engine/graphics/ResourceManager.h"
#include "Engine/graphics/SimpleMaterialEffect.h"
#include "Engine/scene/Camera.h"
#include "Engine/scene/LevelDescription.h"
#include "Engine/scene/LightManager.h"
#include "Engine/render/EditorRenderer.h"
#include "Engine/terrain/TerrainManager.h"
#include "Engine/world/CameraView.h"
#include "Engine/world/MapManager.h"
#include "platform/gfx/GfxDevice.h"
#include "platform/gfx/Image.h"
#include "platform/os/Window.h"

namespace {

namespace fs = std::filesystem;

struct FreeCamera : CCamera {
    bool AcceptEyeTarget(Vector3&, Vector3&) override { return true; }
    void OnReject() override {}
};

void WriteFile(const fs::path& path, const void* data, size_t size) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(static_cast<const char*>(data), std::streamsize(size));
}

// A level of n cells of 4 m in a temporary asset tree that
// links the sample tree's effects, shader includes and textures.
class Scene {
public:
    // n cells of a generated level, or the sample level when n is 0.
    Scene(int32_t n, int width, int height) {
        static bool managers = [] {
            new CSignalManager();
            new CCmdManager();
            new VideoOptions();
            new CD3d();
            return true;
        }();
        (void)managers;
        root = fs::temp_directory_path() / ("bench_frame_" + std::to_string(::getpid()) + "_" + std::to_string(n));
        const fs::path data = BENCH_DATA_DIR;
        fs::create_directories(root / "Work");
        fs::create_directories(root / "Assets" / "World" / "Bench" / "Terrain");
        for (const auto& e : fs::directory_iterator(data / "Work"))
            fs::copy_file(e.path(), root / "Work" / e.path().filename(), fs::copy_options::overwrite_existing);
        for (const char* part : {"Shaders20", "Shaders11", "Textures", "Models", "Trees", "map_global.xml",
                                 "materials.xml"})
            fs::create_symlink(data / "Assets" / part, root / "Assets" / part);
        if (n > 0)
            WriteTerrain(n, root / "Assets" / "World" / "Bench" / "Terrain");
        else
            fs::create_symlink(data / "Assets" / "World" / "Millbrook", root / "Assets" / "World" / "Millbrook");
        store = std::make_unique<CStore>((root / "Work").string());
        gStore = store.get();

        VideoOptions* v = VideoOptions::Instance();
        v->XRes.Set(width);
        v->YRes.Set(height);
        v->FS.Set(0);
        window = std::make_unique<CMemoryWindow>(width, height);
        device = std::make_unique<CD3dDevice>();
        if (FAILED(device->Init(window.get())))
            return;
        CGenericFX::sFolder = (root / "Work").string() + "/";
        effects = std::make_unique<CFXMan>(device->GetDevice());
        effects->CompileEffects();
        RegisterMaterialHooks();
        RegisterMeshKinds();
        resources = std::make_unique<CResourceManager>(store.get(), device->GetDevice());
        InstallSimpleMaterialEffect();
        map = std::make_unique<CMapManager>();
        map->CreateWater();
        terrain = std::make_unique<CTerrainManager>();
        LevelDescription d;
        d.sizeVerts = n > 0 ? n : 256;
        d.sizeMetres = 4.0f * float(d.sizeVerts);
        d.xMin = d.yMin = 0.0f;
        d.xMax = d.yMax = d.sizeMetres;
        d.waterLevel = 65.0f;
        d.levelPath = String(n > 0 ? u"Bench\\" : u"Millbrook\\");
        d.terrainTextures[0] = String(u"Textures\\grass.bmp");
        d.terrainTextures[1] = String(u"Textures\\sand.bmp");
        d.terrainTextures[2] = String(u"Textures\\rock.bmp");
        if (!terrain->Load(device->GetDevice(), d, false))
            return;
        GetLightManager().BuildIndex(terrain->GetMeshBounds());
        camera.SetProjection(0.7853982f, float(width) / float(height), 1.0f, 2000.0f);
        camera.SetCullingDistance(1500.0f);
        const float c = d.sizeMetres * 0.5f;
        const float back = std::min(600.0f, c - 40.0f);
        const Vector3 eye(c, c - back, terrain->GetMesh()->GetHeight(c, c - back) + 150.0f);
        camera.SetEyeTarget(eye, Vector3(c, c, terrain->GetMesh()->GetHeight(c, c)));
        camera.UpdateProjection();
        camera.Update(Vector3());
        CameraView().camera = [this] { return &camera; };
        renderer = std::make_unique<CEditorRenderer>();
        if (renderer->Init() < 0)
            return;
        renderer->UpdateLighting();
        terrain->UpdateVisibility(camera, true);
        map->updateObjects();
        ready = true;
    }
    ~Scene() {
        renderer.reset();
        CameraView() = CameraViewHooks();
        GetLightManager().ReleaseIndex();
        terrain.reset();
        map.reset();
        resources.reset();
        CResourceManager::sMaterialHooks = MaterialHooks();
        effects.reset();
        device.reset();
        gStore = nullptr;
        store.reset();
        std::error_code ec;
        fs::remove_all(root, ec);
    }

    // Every visible patch at its finest level, no stitching.
    void AllFullDetail() {
        const int32_t finest = terrain->GetMesh()->GetFinestLevel();
        for (CTerrainPatch* p : terrain->GetMesh()->GetVisiblePatches()) {
            p->mLevel = finest;
            p->mCode = 0;
        }
    }

    bool ready = false;
    fs::path root;
    std::unique_ptr<CStore> store;
    std::unique_ptr<CMemoryWindow> window;
    std::unique_ptr<CD3dDevice> device;
    std::unique_ptr<CFXMan> effects;
    std::unique_ptr<CResourceManager> resources;
    std::unique_ptr<CMapManager> map;
    std::unique_ptr<CTerrainManager> terrain;
    FreeCamera camera;
    std::unique_ptr<CEditorRenderer> renderer;

private:
    // Rolling hills between 40 and 190 m (valleys under the water), grass
    // with sand low and rock on the slopes.
    static void WriteTerrain(int32_t n, const fs::path& folder) {
        const float cell = 4.0f;
        std::vector<float> h(size_t(n + 1) * size_t(n + 1));
        for (int32_t j = 0; j <= n; ++j)
            for (int32_t i = 0; i <= n; ++i) {
                const float x = float(i) * cell, y = float(j) * cell;
                h[size_t(j) * size_t(n + 1) + size_t(i)] =
                    110.0f + 55.0f * std::sin(x * 0.004f) * std::cos(y * 0.0033f) + 25.0f * std::sin((x + y) * 0.011f);
            }
        std::vector<int16_t> samples(h.size());
        for (size_t k = 0; k < h.size(); ++k)
            samples[k] = int16_t(h[k] / 0.05f);
        WriteFile(folder / "heightmap.raw", samples.data(), samples.size() * 2);
        std::vector<uint8_t> bgra(size_t(n) * size_t(n) * 4), bgra2(bgra.size());
        for (int32_t j = 0; j < n; ++j)
            for (int32_t i = 0; i < n; ++i) {
                const size_t k = size_t(j) * size_t(n + 1) + size_t(i);
                const float slope = std::fabs(h[k + 1] - h[k]) / cell + std::fabs(h[k + size_t(n + 1)] - h[k]) / cell;
                const float rock = std::fmin(1.0f, std::fmax(0.0f, (slope - 0.15f) * 6.0f));
                const float sand = std::fmin(1.0f, std::fmax(0.0f, (72.0f - h[k]) / 8.0f)) * (1.0f - rock);
                uint8_t* t = &bgra[(size_t(j) * size_t(n) + size_t(i)) * 4];
                t[0] = uint8_t(255 * rock);
                t[1] = uint8_t(255 * sand);
                t[2] = uint8_t(255 - t[0] - t[1]);
                t[3] = 0;
                bgra2[(size_t(j) * size_t(n) + size_t(i)) * 4 + 3] = 127;
            }
        bgra[3] = 255;
        std::vector<uint8_t> bytes;
        GfxEncodeBmp(bgra.data(), uint32_t(n), uint32_t(n), true, bytes);
        WriteFile(folder / "mask.bmp", bytes.data(), bytes.size());
        GfxEncodeBmp(bgra2.data(), uint32_t(n), uint32_t(n), true, bytes);
        WriteFile(folder / "mask2.bmp", bytes.data(), bytes.size());
    }
};

double ProcessCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

void Run(benchmark::State& state, int32_t n, int width, int height, bool fullDetail) {
    Scene scene(n, width, height);
    if (!scene.ready) {
        state.SkipWithError("no EGL device with OpenGL 3.3 core, or the scene could not be made");
        return;
    }
    if (fullDetail)
        scene.AllFullDetail();
    scene.renderer->RenderFrame(true);  // warm-up: uploads and first programs
    const double cpu = ProcessCpuSeconds();
    for (auto _ : state)
        scene.renderer->RenderFrame(true);
    const double frames = double(std::max<int64_t>(1, int64_t(state.iterations())));
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["cpu_ms"] = (ProcessCpuSeconds() - cpu) * 1000.0 / frames;
    state.counters["patches"] = double(scene.terrain->GetPassStats().patches);
    state.counters["triangles"] = double(scene.terrain->GetPassStats().primitives);
}

void BM_TerrainFrame(benchmark::State& state) { Run(state, int32_t(state.range(0)), 1024, 768, false); }
void BM_TerrainFrameFullDetail(benchmark::State& state) { Run(state, int32_t(state.range(0)), 1024, 768, true); }
void BM_SampleLevelFrame(benchmark::State& state) { Run(state, 0, 1280, 720, false); }

BENCHMARK(BM_TerrainFrame)->Arg(2048)->Arg(1024)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(5.0);
BENCHMARK(BM_TerrainFrameFullDetail)->Arg(2048)->Arg(1024)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(5.0);
BENCHMARK(BM_SampleLevelFrame)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(5.0);

}  // namespace
