// The world's scene pass at 1024 x 768 with 10,000 placed objects of ten
// sample models (a 100 x 100 grid, 6 m apart, in front of the camera),
// against the same material queues filled and drawn alone (the far pass
// plain, the near pass through the shadowed technique), in the same run.
//
// BM_WorldScenePass   world->RenderScene(): everything the pass does with
//                     only the objects switched on;
// BM_QueuesAlone      the objects queued and the two queue passes drawn.
// The ratio of the two times is the pass's overhead over its queues.

#include <benchmark/benchmark.h>

#include <unistd.h>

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
#include "Engine/graphics/GenericFX.h"
#include "Engine/graphics/Material.h"
#include "Engine/graphics/MaterialServices.h"
#include "Engine/graphics/Mesh.h"
#include "Engine/graphics/ResourceManager.h"
#include "Engine/graphics/SimpleEffect.h"
#include "Engine/graphics/SimpleMaterialEffect.h"
#include "Engine/scene/Camera.h"
#include "Engine/world/CameraView.h"
#include "Engine/world/MapManager.h"
#include "Engine/world/World.h"
#include "Engine/objects/WorldObject.h"
#include "platform/os/Window.h"

namespace {

namespace fs = std::filesystem;

// Accepts whatever eye and target it is given and does nothing on a rejection, so the view stays
// exactly where the scene puts it.
struct ViewCamera : CCamera {
    bool AcceptEyeTarget(Vector3&, Vector3&) override { return true; }
    void OnReject() override {}
};

class Scene {
public:
    static constexpr int kWidth = 1024, kHeight = 768;

    Scene() {
        // The initialiser of a function-local static runs once per process, so a second Scene
        // would not make the managers again. They must exist before the code below asks for
        // VideoOptions::Instance().
        static bool managers = [] {
            new CSignalManager();
            new CCmdManager();
            new VideoOptions();
            new CD3d();
            return true;
        }();
        (void)managers;
        // The process id in the name keeps two runs at the same time out of each other's folder.
        root = fs::temp_directory_path() / ("bench_world_" + std::to_string(::getpid()));
        const fs::path data = BENCH_DATA_DIR;
        fs::create_directories(root / "Work");
        fs::create_directories(root / "Assets");
        // Work is copied, not linked, so anything written there during the run stays out of the
        // bench data; Assets below is only linked. Work must hold plain files only, as copy_file
        // throws on a folder.
        for (const auto& e : fs::directory_iterator(data / "Work"))
            fs::copy_file(e.path(), root / "Work" / e.path().filename(), fs::copy_options::overwrite_existing);
        for (const char* part : {"Shaders20", "Textures", "Models", "map_global.xml", "materials.xml"})
            fs::create_symlink(data / "Assets" / part, root / "Assets" / part);
        store = std::make_unique<CStore>((root / "Work").string());
        gStore = store.get();
        VideoOptions* v = VideoOptions::Instance();
        v->XRes.Set(kWidth);
        v->YRes.Set(kHeight);
        v->FS.Set(0);
        v->Bloom.Set(0);
        window = std::make_unique<CMemoryWindow>(kWidth, kHeight);
        device = std::make_unique<CD3dDevice>();
        // Leaving early keeps ready false and the later members null, which is why both benchmarks
        // test ready before they touch the scene.
        if (FAILED(device->Init(window.get())))
            return;
        // The folder is set before CompileEffects runs, and the slash is added by hand because the
        // path's text does not end in one.
        CGenericFX::sFolder = (root / "Work").string() + "/";
        effects = std::make_unique<CFXMan>(device->GetDevice());
        effects->CompileEffects();
        RegisterMaterialHooks();
        RegisterMeshKinds();
        resources = std::make_unique<CResourceManager>(store.get(), device->GetDevice());
        InstallSimpleMaterialEffect();
        map = std::make_unique<CMapManager>();
        camera.SetProjection(0.7853982f, float(kWidth) / float(kHeight), 1.0f, 2000.0f);
        // The whole grid lies within this distance: its far corner (0, 594, 0) is about 722 m from
        // the eye at (300, -60, 60), so distance alone should drop no object.
        camera.SetCullingDistance(1500.0f);
        camera.SetEyeTarget(Vector3(300.0f, -60.0f, 60.0f), Vector3(300.0f, 200.0f, 0.0f));
        camera.UpdateProjection();
        camera.Update(Vector3());
        // The hook captures this, so it is valid only while this Scene lives; the destructor
        // replaces it.
        CameraView().camera = [this] { return &camera; };
        world = std::make_unique<CWorld>();
        world->Create(0);
        // Cleared after Create, so that nothing it may have switched on adds to the measured pass.
        for (int32_t& flag : world->mRenderFlags)
            flag = 0;
        world->mRenderFlags[2] = 1;  // objects only
        world->mSkyShown = 0;
        static const char16_t* const kModels[10] = {u"bomb",     u"crate",     u"flag_mines", u"flag_point",
                                                    u"guncover", u"house",     u"tankcover",  u"tree0",
                                                    u"helmet",   u"pack"};
        // Neighbours in a row or column get different models, and each model is placed 1,000
        // times. The last object, i = j = 99, stands at (594, 594, 0) with model 198 % 10 = 8, the
        // helmet.
        for (int j = 0; j < 100; ++j)
            for (int i = 0; i < 100; ++i) {
                CWorldObject* o = resources->CreateSimpleObject(String(kModels[(i + j) % 10]));
                // One model that cannot be made is enough to skip both benchmarks, since a smaller
                // scene would give times that mean something else.
                if (!o)
                    return;
                o->MoveTo(Vector3(float(i) * 6.0f, float(j) * 6.0f, 0.0f));
                o->UpdateTransform();
                world->AddObject(o);
            }
        // Fills the object list that QueuesAlone walks. One prepared frame follows, so its cost is
        // kept out of the timings, and ready is set only once all of this is done.
        map->updateObjects();
        device->BeginScene();
        world->PrepareFrame();
        device->EndScene();
        ready = true;
    }
    // Users go before what they use: the world first, then the map, the resources, the effects and
    // the device. The camera and material hooks are static state, so they are reset by hand, and
    // gStore is cleared before the store it points to is freed.
    ~Scene() {
        world.reset();
        CameraView() = CameraViewHooks();
        map.reset();
        resources.reset();
        CResourceManager::sMaterialHooks = MaterialHooks();
        effects.reset();
        device.reset();
        gStore = nullptr;
        store.reset();
        // With an error code remove_all reports failure without throwing, as a destructor must. It
        // removes the links under Assets, not the data they lead to.
        std::error_code ec;
        fs::remove_all(root, ec);
    }

    void ScenePass() {
        device->BeginScene();
        world->RenderScene();
        world->RestoreRenderTargets();
        device->EndScene();
    }

    // Rendering the objects only fills the material queues; the two effect passes then draw them.
    // No world pass runs here, so the effect has to be given the camera's view-projection
    // directly.
    void QueuesAlone() {
        device->BeginScene();
        AMaterialEffect* effect = GetMaterialServices().effect;
        for (CWorldObject* o : map->GetSimpleObjects()) {
            // Set just before the object's own Render, so the effect does not still hold the
            // previous object's matrix while this one is queued.
            if (effect)
                effect->SetWorld(o->GetWorldMatrix());
            o->Render();
        }
        CSimpleEffect* simple = GetFX<CSimpleEffect>();
        MaterialFrame& frame = WorldMaterialFrame();
        if (simple) {
            simple->SetViewProjection(ToGfx(camera.mViewProjection));
            simple->SetTechANS();
            simple->Begin();
            simple->BeginPass(0);
            // Only the first two layers are drawn here and they are left filled, because the
            // second pass goes through the layers again.
            for (int l = 0; l < 2; ++l)
                for (CMaterial* m : frame.layers[l])
                    m->RenderQueue(false);
            simple->EndPass();
            simple->End();
            simple->SetTechA();
            simple->Begin();
            simple->BeginPass(0);
            for (auto& layer : frame.layers) {
                for (CMaterial* m : layer)
                    m->RenderQueue(true);
                // The frame is shared and outlives this call, so a layer left filled would carry
                // its materials into the next iteration.
                layer.clear();
            }
            simple->EndPass();
            simple->End();
        }
        device->EndScene();
    }

    // A raw copy with no transposing: both types must keep their elements in the same order and of
    // the same size.
    static GfxMatrix ToGfx(const Matrix4& m) {
        GfxMatrix g;
        std::memcpy(g.m, m.Data(), sizeof g.m);
        return g;
    }

    bool ready = false;
    fs::path root;
    std::unique_ptr<CStore> store;
    std::unique_ptr<CMemoryWindow> window;
    std::unique_ptr<CD3dDevice> device;
    std::unique_ptr<CFXMan> effects;
    std::unique_ptr<CResourceManager> resources;
    std::unique_ptr<CMapManager> map;
    ViewCamera camera;
    // Declared last, so if the constructor throws, the world is destroyed before the camera, map
    // and device.
    std::unique_ptr<CWorld> world;
};

// Built on the first call and then shared, so setup stays outside the timed loops and both
// benchmarks draw the same objects.
Scene* Shared() {
    static Scene* scene = new Scene();
    return scene;
}

void BM_WorldScenePass(benchmark::State& state) {
    Scene* scene = Shared();
    if (!scene->ready) {
        state.SkipWithError("no EGL device with OpenGL 3.3 core, or the scene could not be made");
        return;
    }
    std::vector<std::string> trace;
    scene->world->mFrameTrace = &trace;
    scene->ScenePass();  // warm-up, and what the pass queued
    // Detached before the timed loop, so tracing is not measured and the world keeps no pointer to
    // this local vector.
    scene->world->mFrameTrace = nullptr;
    for (const std::string& step : trace)
        if (step.rfind("scene objects ", 0) == 0)
            state.counters["objects"] = std::stod(step.substr(14));
    for (auto _ : state)
        scene->ScenePass();
}

void BM_QueuesAlone(benchmark::State& state) {
    Scene* scene = Shared();
    if (!scene->ready) {
        state.SkipWithError("no EGL device with OpenGL 3.3 core, or the scene could not be made");
        return;
    }
    // An untimed first call, matching the warm-up of the other benchmark.
    scene->QueuesAlone();
    state.counters["objects"] = double(scene->map->GetSimpleObjects().size());
    for (auto _ : state)
        scene->QueuesAlone();
}

}  // namespace

// Wall time also counts waiting on the driver, which CPU time would miss; both benchmarks use it
// so that their ratio holds.
BENCHMARK(BM_WorldScenePass)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_QueuesAlone)->Unit(benchmark::kMillisecond)->UseRealTime();
