// The map manager's per-frame update over 100,000 placed objects on the
// 8192 m map at the default draw distance (1000 m), against a scan of every
// object with the same tests and binning, in the same run. Objects of all
// kinds, trees of three models, spread evenly; the camera 150 m up looking
// across the middle of the map.

#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <vector>

#include "Engine/core/CmdManager.h"
#include "Engine/core/Options.h"
#include "Engine/core/Signals.h"
#include "Engine/graphics/D3dDevice.h"
#include "Engine/scene/Camera.h"
#include "Engine/world/CameraView.h"
#include "Engine/world/MapManager.h"
#include "Engine/objects/WorldObject.h"

namespace {

constexpr int kObjects = 100000;

struct Placed final : CWorldObject {
    explicit Placed(uint32_t type) { mTypeId = type; }
    void Render() override {}
    HRESULT OnCreate() override { return S_OK; }
    HRESULT OnDestroy() override { return S_OK; }
    // The box is set after the base call so that this one stands. An object at (100, 200, 0) gets
    // a box from (97, 197, 0) to (103, 203, 12), with no mesh needed.
    bool UpdateMatrix() override {
        CWorldObject::UpdateMatrix();
        mBox = Box3(mPosition - Vector3(3, 3, 0), mPosition + Vector3(3, 3, 12));
        return true;
    }
};

struct FreeCamera final : CCamera {
    bool AcceptEyeTarget(Vector3&, Vector3&) override { return true; }
    void OnReject() override {}
};

struct Scene {
    Scene() {
        new CSignalManager();
        new CCmdManager();
        new VideoOptions();
        // Never initialised and given no window: here the device is only something to pass to
        // Create.
        device = std::make_unique<CD3dDevice>();
        map = std::make_unique<CMapManager>();
        camera.SetEyeTarget(Vector3(4096, 3500, 150), Vector3(4096, 4300, 40));
        camera.UpdateProjection();
        camera.Update(Vector3());
        // The hook keeps the address of a member, so the Scene must not move or go away while the
        // map is in use.
        CameraView().camera = [this] { return &camera; };
        // A fixed seed, so repeated runs measure the same layout.
        std::mt19937 rng(77);
        std::uniform_real_distribution<float> at(0.0f, 8192.0f);
        // Repeated entries set the mix: three in nine are simple and two in nine are trees, which
        // makes 33,334 and 22,222 of the 100,000.
        const uint32_t kinds[] = {kObjectSimple, kObjectSimple, kObjectSimple, kObjectTree, kObjectTree,
                                  kObjectGaia,   kObjectRoad,   kObjectSpot,   kObjectRiver};
        const char16_t* models[] = {u"oak", u"pine", u"birch"};
        for (int i = 0; i < kObjects; ++i) {
            objects.push_back(std::make_unique<Placed>(kinds[i % 9]));
            objects.back()->Create(device.get(), String(models[i % 3]), Vector3(at(rng), at(rng), 0), Quaternion());
        }
    }
    // Every object through the query's tests, binned the same way.
    size_t Scan() {
        const double view = VideoOptions::Instance()->MaxDrawDist.Value();
        CMapDistanceFilter filter;
        filter.mPoint = camera.mEye;
        // Squared, so that distances can be compared without a root: a 1000 m view gives
        // 1,000,000.
        filter.mViewDistanceSq = view * view;
        const Box3& box = camera.mFrustum.GetBounds();
        // The lists are members, so clearing them keeps their memory and later passes need not
        // grow them again.
        simple.clear(), gaia.clear(), roads.clear(), rivers.clear();
        std::map<String, std::vector<CWorldObject*>> trees;
        Box3 overlap;
        for (auto& o : objects) {
            // The cheap test against the frustum's bounding box comes first and spares most
            // distant objects the exact one. The overlap is an output that Intersect requires;
            // nothing reads it.
            if (!box.Intersect(*o->GetBox(), overlap) || !camera.mFrustum.IntersectsBox(*o->GetBox()) ||
                !filter.Accept(o.get()))
                continue;
            switch (o->GetTypeId()) {
            case kObjectSimple: simple.push_back(o.get()); break;
            case kObjectTree: trees[o->GetName()].push_back(o.get()); break;
            case kObjectGaia: gaia.push_back(o.get()); break;
            case kObjectRiver: rivers.push_back(o.get()); break;
            // Takes the roads and the spots, the two placed kinds without a case of their own.
            default: roads.push_back(o.get()); break;
            }
        }
        // Trees count once per model name, not once per tree. The sum mainly gives the benchmark a
        // result that depends on the work.
        return simple.size() + gaia.size() + roads.size() + rivers.size() + trees.size();
    }

    std::unique_ptr<CD3dDevice> device;
    std::unique_ptr<CMapManager> map;
    FreeCamera camera;
    std::vector<std::unique_ptr<Placed>> objects;
    std::vector<CWorldObject*> simple, gaia, roads, rivers;
};

Scene& TheScene() {
    static Scene* scene = new Scene();
    return *scene;
}

void BM_UpdateObjects(benchmark::State& state) {
    Scene& s = TheScene();
    for (auto _ : state) {
        s.map->updateObjects();
        benchmark::DoNotOptimize(s.map->GetSimpleObjects().size());
    }
    state.counters["simple"] = double(s.map->GetSimpleObjects().size());
}
BENCHMARK(BM_UpdateObjects)->Unit(benchmark::kMicrosecond);

void BM_ScanEveryObject(benchmark::State& state) {
    Scene& s = TheScene();
    for (auto _ : state) benchmark::DoNotOptimize(s.Scan());
    // Taken from the last scan, to be compared with the same counter of BM_UpdateObjects: equal
    // values suggest that both kept the same objects.
    state.counters["simple"] = double(s.simple.size());
}
BENCHMARK(BM_ScanEveryObject)->Unit(benchmark::kMicrosecond);

}  // namespace
