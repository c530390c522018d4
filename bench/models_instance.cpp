// A frame of 500 vehicles of the sample tank: CModelInstance::Update of each
// (controllers, the level-3 frames from the vehicle's matrix, hits, damage,
// shots and engine-state effects) against CSkinnedMesh::UpdateFrames alone on
// the same mesh with the same matrices. Needs an EGL device (llvmpipe will do);
// without one the benchmarks report an error.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "Engine/core/CmdManager.h"
#include "Engine/core/Options.h"
#include "Engine/core/Signals.h"
#include "Engine/core/Store.h"
#include "Engine/graphics/D3d.h"
#include "Engine/graphics/D3dDevice.h"
#include "Engine/graphics/Model.h"
#include "Engine/graphics/ResourceManager.h"
#include "Engine/graphics/SkinnedMesh.h"
#include "Engine/models/ModelInstance.h"
#include "Engine/models/ModelsPool.h"
#include "Engine/models/VehicleModel.h"
#include "platform/gfx/GfxDevice.h"
#include "platform/os/Window.h"


namespace {

// Fills 20 rows of 25 in the grid laid out below.
constexpr int kVehicles = 500;

// The sample tree's working folder.
std::string SampleWorkFolder() { return BENCH_DATA_DIR "/Work"; }

// The engine's managers, a device and the sample tree, made once.
struct Scene {
    // Builds the managers step by step and returns early without a usable device. The flag ready
    // then stays false, and the benchmarks must check it before touching the instances.
    Scene() {
        if (!GfxAvailable())
            return;
        signals = std::make_unique<CSignalManager>();
        console = std::make_unique<CCmdManager>();
        video = std::make_unique<VideoOptions>();
        d3d = std::make_unique<CD3d>();
        window = std::make_unique<CMemoryWindow>(64, 64);
        // The video options are set to the window's 64 x 64, not full screen, before the device is
        // initialised.
        video->XRes.Set(64);
        video->YRes.Set(64);
        video->FS.Set(0);
        device = std::make_unique<CD3dDevice>();
        if (device->Init(window.get()) != S_OK)
            return;
        store = std::make_unique<CStore>(SampleWorkFolder());
        // The global only borrows the store; the unique_ptr still owns it, so the destructor has
        // to clear the global.
        gStore = store.get();
        RegisterXMeshKinds();
        manager = std::make_unique<CResourceManager>(store.get(), device->GetDevice());
        pool = std::make_unique<CModelsPool>();
        pool->loadVehicleInfo(String(u"vehicle_info.xml"));
        for (int i = 0; i < kVehicles; ++i) {
            instances.emplace_back(pool->CreateModelInstance(String(u"battle_tank"), 1));
            // Every vehicle gets its own heading and place. Number 30, for example, is turned by
            // 0.3 radians and stands at x = 50, y = 10.
            Matrix4 m = Matrix4::RotationZ(0.01f * float(i));
            m.SetTranslation(Vector3(float(i % 25) * 10.0f, float(i / 25) * 10.0f, 0.0f));
            worlds.push_back(m);
        }
        // Reached only when the device has started; it also turns false if the tank could not be
        // created.
        ready = instances.front() != nullptr;
    }
    // Tears down users before what they use: instances, then the pool, then the resource manager.
    // The global is cleared while the store is still alive, and the remaining members follow in
    // reverse order of declaration.
    ~Scene() {
        instances.clear();
        pool.reset();
        manager.reset();
        gStore = nullptr;
    }
    // The declaration order matters: members not reset by the destructor go from the bottom up, so
    // the store and the device are released before the window, the options and the signals.
    std::unique_ptr<CSignalManager> signals;
    std::unique_ptr<CCmdManager> console;
    std::unique_ptr<VideoOptions> video;
    std::unique_ptr<CD3d> d3d;
    std::unique_ptr<CMemoryWindow> window;
    std::unique_ptr<CD3dDevice> device;
    std::unique_ptr<CStore> store;
    std::unique_ptr<CResourceManager> manager;
    std::unique_ptr<CModelsPool> pool;
    std::vector<std::unique_ptr<CModelInstance>> instances;
    std::vector<Matrix4> worlds;
    bool ready = false;
};

// Shared by both benchmarks, so the device and the models are loaded once, outside the timed
// loops.
Scene& SharedScene() {
    static Scene scene;
    return scene;
}

void BM_UpdateFramesOnly(benchmark::State& state) {
    Scene& s = SharedScene();
    if (!s.ready) {
        state.SkipWithError("no device or no sample tank");
        return;
    }
    // Fetched after the ready check, since the first instance may be null or absent before it. The
    // single mesh is updated once for each of the 500 matrices.
    CSkinnedMesh* mesh = s.instances.front()->getAModel()->mMeshLods[3];
    for (auto _ : state)
        for (const Matrix4& world : s.worlds)
            mesh->UpdateFrames(world);
    // Counts vehicles, not frames: 10 iterations make 5,000 items. BM_InstanceUpdate counts the
    // same way, so the two rates compare directly.
    state.SetItemsProcessed(state.iterations() * kVehicles);
}
BENCHMARK(BM_UpdateFramesOnly)->Unit(benchmark::kMicrosecond);

void BM_InstanceUpdate(benchmark::State& state) {
    Scene& s = SharedScene();
    if (!s.ready) {
        state.SkipWithError("no device or no sample tank");
        return;
    }
    // Instance i always gets matrix i, so each vehicle keeps its place from one iteration to the
    // next.
    for (auto _ : state)
        for (int i = 0; i < kVehicles; ++i)
            s.instances[size_t(i)]->Update(s.worlds[size_t(i)]);
    state.SetItemsProcessed(state.iterations() * kVehicles);
}
BENCHMARK(BM_InstanceUpdate)->Unit(benchmark::kMicrosecond);

}  // namespace
