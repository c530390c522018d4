// One brush stroke with its patch and grass updates on the usual level size
// (2048 cells) and on a small one (256 cells): a height stroke at the
// editor's largest radius (25 m) and at the console's (100 m), and a paint
// stroke at 50 m. Strokes alternate raising and lowering (and painting and
// erasing) so the ground stays as it was. Needs an EGL device.

#include <benchmark/benchmark.h>

#include <memory>

#include "Engine/terrain/TerrainManager.h"
#include "bench/TerrainBenchEnv.h"

namespace {

using terrainbench::Bench;

struct Level {
    std::unique_ptr<Bench> files;
    std::unique_ptr<CTerrainManager> terrain;
};

Level& Terrain(int32_t n) {
    static Level small, large;
    Level& l = n == 256 ? small : large;
    if (!l.files) {
        l.files = std::make_unique<Bench>(n);
        l.terrain = std::make_unique<CTerrainManager>();
        if (l.files->device && !l.terrain->Load(l.files->device, l.files->desc, false))
            l.terrain.reset();
    }
    return l;
}

// args: cells, radius, 1 height / 2 paint.
void BM_Stroke(benchmark::State& state) {
    Level& l = Terrain(int32_t(state.range(0)));
    if (!l.terrain) {
        state.SkipWithError("no EGL device");
        return;
    }
    CTerrainEditor& editor = l.terrain->GetEditor();
    const float radius = float(state.range(1));
    const bool paint = state.range(2) == 2;
    editor.SetMode(paint ? CTerrainEditor::kModePaint : CTerrainEditor::kModeHeight);
    editor.mHeightBrush.mRadius = radius;
    editor.mPaintBrush.mRadius = radius;
    editor.mPaintBrush.mPower = 0.05f;
    editor.SelectMaterial(8);
    // Over the middle of the level, away from patch and tile borders alike.
    const float c = 2.0f * float(state.range(0)) + 30.0f;
    bool up = true;
    for (auto _ : state) {
        editor.mHeightBrush.mPower = up ? 2.0f : -2.0f;
        editor.SelectMaterial(up ? 8 : 0);
        editor.StrokeRay(true, Vector3(c, c, 5000.0f), Vector3(0, 0, -1));
        up = !up;
    }
}
BENCHMARK(BM_Stroke)
    ->ArgNames({"cells", "radius", "kind"})
    ->Args({2048, 25, 1})->Args({256, 25, 1})
    ->Args({2048, 100, 1})->Args({256, 100, 1})
    ->Args({2048, 50, 2})->Args({256, 50, 2})
    ->Unit(benchmark::kMicrosecond);

}  // namespace
