// Rebuilding a decal as a point drag or a height stroke under it does
// (Build(0), then UpdateTransform) on the usual level size (2048 cells of
// 4 m): the longest road the strip cap allows (a walk counted 10,242, its
// vertices half a cell apart across and along, each with its ground height
// and normal, lifted where the ground bends between them), a river of the
// same length on the water, and a spot at the grid's vertex budget. Needs
// an EGL device.

#include <benchmark/benchmark.h>

#include <memory>

#include "Engine/core/CmdManager.h"
#include "Engine/core/Options.h"
#include "Engine/core/Signals.h"
#include "Engine/graphics/D3d.h"
#include "Engine/graphics/D3dDevice.h"
#include "Engine/terrain/TerrainManager.h"
#include "Engine/decals/RiverDecal.h"
#include "Engine/decals/SpotDecal.h"
#include "bench/TerrainBenchEnv.h"

namespace {

struct Level {
    std::unique_ptr<terrainbench::Bench> files;
    std::unique_ptr<CMemoryWindow> window;
    std::unique_ptr<CD3dDevice> wrapper;
    std::unique_ptr<CTerrainManager> terrain;

    Level() {
        new CSignalManager();
        new CCmdManager();
        new VideoOptions();
        new CD3d();
        files = std::make_unique<terrainbench::Bench>(2048);
        if (!GfxAvailable())
            return;
        window = std::make_unique<CMemoryWindow>(64, 64);
        wrapper = std::make_unique<CD3dDevice>();
        terrain = std::make_unique<CTerrainManager>();
        if (FAILED(wrapper->Init(window.get())) || !terrain->Load(wrapper->GetDevice(), files->desc, false))
            terrain.reset();
    }
};

Level& TheLevel() {
    static Level level;
    return level;
}

// A road zig-zagging over the level, long enough for the strip's cap.
std::vector<DecalPoint> LongRoute() {
    std::vector<DecalPoint> p;
    for (int i = 0; i < 8; ++i)
        p.push_back(DecalPoint{500.0 + 1000.0 * i, i % 2 ? 7500.0 : 700.0, 4.0});
    return p;
}

template <class Decal>
void Rebuild(benchmark::State& state, Decal& decal) {
    for (auto _ : state) {
        decal.Build(0);
        decal.UpdateTransform();
    }
}

void BM_LongestRoad(benchmark::State& state) {
    if (!TheLevel().terrain) {
        state.SkipWithError("no EGL device");
        return;
    }
    CRoadDecal road;
    road.Points() = LongRoute();
    road.Build(0);
    if (road.GetVertexCount() != 10242) {
        state.SkipWithError("the road is not at the cap");
        return;
    }
    Rebuild(state, road);
    state.counters["vertices"] = road.GetVertexBuffer().GetCount();
}
BENCHMARK(BM_LongestRoad)->Unit(benchmark::kMillisecond);

void BM_LongestRiver(benchmark::State& state) {
    if (!TheLevel().terrain) {
        state.SkipWithError("no EGL device");
        return;
    }
    CRiverDecal river;
    river.OnCreate();
    river.Points() = LongRoute();
    Rebuild(state, river);
    state.counters["vertices"] = river.GetVertexBuffer()->GetCount();
    river.OnDestroy();
}
BENCHMARK(BM_LongestRiver)->Unit(benchmark::kMillisecond);

void BM_LargestSpot(benchmark::State& state) {
    if (!TheLevel().terrain) {
        state.SkipWithError("no EGL device");
        return;
    }
    CSpotDecal spot;
    spot.Points() = {DecalPoint{4000, 4000, 1}, DecalPoint{4126.5, 4000, 1}, DecalPoint{4000, 3873.5, 1}};
    Rebuild(state, spot);
    state.counters["vertices"] = spot.GetVertexBuffer().GetCount();
}
BENCHMARK(BM_LargestSpot)->Unit(benchmark::kMillisecond);

}  // namespace
