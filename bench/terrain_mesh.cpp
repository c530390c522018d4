// The ground queries and the visibility update on the usual level size
// (2048 cells of 4 m): GetHeight against a bare bilinear read of the same
// samples, a cursor ray from an editor camera against testing every
// triangle, and UpdateVisible over the 1024 patches.

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "Engine/scene/Camera.h"
#include "Engine/terrain/TerrainMesh.h"
#include "tests/terrain/TerrainTestUtil.h"

namespace {

constexpr int32_t kN = 2048;

CTerrainMesh& Mesh() {
    static std::unique_ptr<CTerrainMesh> mesh = terraintest::MakeMesh(
        kN, [](int32_t i, int32_t j) { return terraintest::Hills(i, j, kN); }, 64);
    return *mesh;
}

std::vector<Vector3> Points() {
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> pos(0.0f, kN * 4.0f);
    std::vector<Vector3> out(4096);
    for (Vector3& p : out)
        p = Vector3(pos(rng), pos(rng), 0.0f);
    return out;
}

void BM_GetHeight(benchmark::State& state) {
    const CTerrainMesh& mesh = Mesh();
    const std::vector<Vector3> points = Points();
    size_t k = 0;
    for (auto _ : state) {
        const Vector3& p = points[k++ & 4095];
        benchmark::DoNotOptimize(mesh.GetHeight(p.x, p.y));
    }
}
BENCHMARK(BM_GetHeight);

// The same four reads and three blends straight from the array: no
// clamping, no checks.
void BM_BareBilinear(benchmark::State& state) {
    const CTerrainMesh& mesh = Mesh();
    const int16_t* s = mesh.GetSamples();
    const float cell = mesh.GetCellSize(), scale = mesh.GetHeightScale();
    const size_t stride = kN + 1;
    const std::vector<Vector3> points = Points();
    size_t k = 0;
    for (auto _ : state) {
        const Vector3& p = points[k++ & 4095];
        const float u = p.x / cell, v = p.y / cell;
        const int32_t i = int32_t(u), j = int32_t(v);
        const float fu = u - float(i), fv = v - float(j);
        const int16_t* r0 = s + size_t(j) * stride + size_t(i);
        const int16_t* r1 = r0 + stride;
        const float h00 = float(r0[0]) * scale, h10 = float(r0[1]) * scale;
        const float h01 = float(r1[0]) * scale, h11 = float(r1[1]) * scale;
        const float a = h00 + (h10 - h00) * fu;
        const float b = h01 + (h11 - h01) * fu;
        benchmark::DoNotOptimize(a + (b - a) * fv);
    }
}
BENCHMARK(BM_BareBilinear);

// Rays through the view of a camera 300 m over the ground looking 45° down,
// spread over the picture as a cursor would be.
std::vector<Ray3> CursorRays() {
    std::vector<Ray3> rays;
    const float cx = 4096.0f, cy = 4096.0f;
    const Vector3 eye(cx, cy, Mesh().GetHeight(cx, cy) + 300.0f);
    for (int k = 0; k < 64; ++k) {
        const float yaw = 0.1f * float(k);
        const float pitch = -0.785398f + 0.3f * (float(k % 8) / 8.0f - 0.5f);
        rays.emplace_back(eye, Vector3(std::cos(yaw) * std::cos(pitch), std::sin(yaw) * std::cos(pitch),
                                       std::sin(pitch)));
    }
    return rays;
}

void BM_RayTestCursor(benchmark::State& state) {
    const CTerrainMesh& mesh = Mesh();
    const std::vector<Ray3> rays = CursorRays();
    size_t k = 0, hits = 0;
    for (auto _ : state) {
        Vector3 hit;
        hits += mesh.RayTest(rays[k++ & 63], &hit);
        benchmark::DoNotOptimize(hit);
    }
    if (int64_t(hits) < int64_t(state.iterations()))
        state.SkipWithError("a cursor ray missed the ground");
}
BENCHMARK(BM_RayTestCursor);

void BM_RayTestBruteForce(benchmark::State& state) {
    const CTerrainMesh& mesh = Mesh();
    const std::vector<Ray3> rays = CursorRays();
    size_t k = 0;
    for (auto _ : state) {
        Vector3 hit;
        benchmark::DoNotOptimize(terraintest::BruteRayTest(mesh, rays[k++ & 63], &hit));
    }
}
BENCHMARK(BM_RayTestBruteForce)->Unit(benchmark::kMillisecond)->Iterations(4);

struct FreeCamera : CCamera {
    bool AcceptEyeTarget(Vector3&, Vector3&) override { return true; }
    void OnReject() override {}
};

// The editor's camera (near 1, far 2500) 300 m up over the middle, looking
// down by the first argument in degrees with the culling distance of the
// second, turning a little each time so every update does the work.
void BM_UpdateVisible(benchmark::State& state) {
    CTerrainMesh& mesh = Mesh();
    FreeCamera cam;
    const float down = std::tan(float(state.range(0)) * 3.14159265f / 180.0f);
    cam.SetCullingDistance(float(state.range(1)));
    cam.SetProjection(0.7853982f, 4.0f / 3.0f, 1.0f, 2500.0f);
    const Vector3 eye(4096.0f, 4096.0f, mesh.GetHeight(4096.0f, 4096.0f) + 300.0f);
    size_t k = 0, visible = 0;
    for (auto _ : state) {
        const float yaw = 0.01f * float(k++ % 628);
        cam.SetEyeTarget(eye, eye + Vector3(std::cos(yaw), std::sin(yaw), -down) * 100.0f);
        cam.Update(Vector3());
        mesh.UpdateVisible(cam);
        visible += mesh.GetVisiblePatches().size();
    }
    state.counters["patches"] = double(visible) / double(state.iterations());
}
BENCHMARK(BM_UpdateVisible)->Args({45, 600})->Args({45, 2500})->Args({20, 2500})->Args({5, 2500})->Unit(benchmark::kMicrosecond);

}  // namespace
