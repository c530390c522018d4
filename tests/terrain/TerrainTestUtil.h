#pragma once
// Small synthetic terrains for the terrain tests.

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>

#include "Engine/math/MathFuncs.h"
#include "Engine/terrain/TerrainMesh.h"
#include "platform/gfx/GfxDevice.h"

namespace terraintest {

using SampleFn = std::function<int16_t(int32_t i, int32_t j)>;

// A mesh of n cells (patches of p) whose samples come from f; a null device
// builds everything but the device buffers.
inline std::unique_ptr<CTerrainMesh> MakeMesh(int32_t n, const SampleFn& f, int32_t p = 8, float cell = 4.0f,
                                              float maxHeight = 3276.75f, GfxDevice* device = nullptr) {
    auto mesh = std::make_unique<CTerrainMesh>();
    if (!mesh->AllocSamples(n))
        return nullptr;
    int16_t* s = mesh->GetSamples();
    for (int32_t j = 0; j <= n; ++j)
        for (int32_t i = 0; i <= n; ++i)
            s[i + j * (n + 1)] = f(i, j);
    if (!mesh->Init(device, n, p, cell, maxHeight))
        return nullptr;
    return mesh;
}

// Sample shapes (at the default scale a sample is 0.05 m).
inline int16_t Flat(int32_t, int32_t) { return 2000; }                      // 100 m
inline int16_t SlopeX(int32_t i, int32_t) { return int16_t(100 * i); }      // 5 m per cell along x
inline int16_t RidgeX16(int32_t i, int32_t) {                               // peak 80 m at column 16
    return int16_t(1600 - 100 * std::abs(i - 16));
}
inline int16_t Bowl(int32_t i, int32_t j) {  // lowest at (16, 16)
    return int16_t(10 * ((i - 16) * (i - 16) + (j - 16) * (j - 16)));
}
inline int16_t Bumpy(int32_t i, int32_t j) {
    return int16_t(600 + 400 * std::sin(i * 0.7) * std::cos(j * 0.45) + 7 * ((i * 13 + j * 7) % 11));
}

// The reference ray test: the nearest hit over every triangle of the grid.
inline bool BruteRayTest(const CTerrainMesh& mesh, const Ray3& ray, Vector3* hit) {
    const int32_t n = mesh.GetSize();
    const float cs = mesh.GetCellSize();
    float best = std::numeric_limits<float>::infinity();
    for (int32_t j = 0; j < n; ++j)
        for (int32_t i = 0; i < n; ++i) {
            const Vector3 v00(i * cs, j * cs, mesh.GetVertexHeight(i, j));
            const Vector3 v10((i + 1) * cs, j * cs, mesh.GetVertexHeight(i + 1, j));
            const Vector3 v01(i * cs, (j + 1) * cs, mesh.GetVertexHeight(i, j + 1));
            const Vector3 v11((i + 1) * cs, (j + 1) * cs, mesh.GetVertexHeight(i + 1, j + 1));
            const Vector3* tris[2][3] = {{&v00, &v10, &v01}, {&v10, &v01, &v11}};
            for (auto& t : tris) {
                float u, v, d;
                if (IntersectTri(t[0], t[1], t[2], &ray.origin, &ray.direction, &u, &v, &d) && d < best) {
                    best = d;
                    *hit = ray.PointAt(d);
                }
            }
        }
    return std::isfinite(best);
}

// Rolling hills and valleys of a few hundred metres on an n-cell grid, in
// samples of the default scale (0.05 m).
inline int16_t Hills(int32_t i, int32_t j, int32_t n) {
    const double x = double(i) / n, y = double(j) / n;
    const double h = 120.0 + 60.0 * std::sin(x * 17.0) * std::cos(y * 13.0) + 25.0 * std::sin(x * 61.0 + y * 47.0) +
                     4.0 * std::sin(x * 311.0) * std::sin(y * 277.0);
    return int16_t(h / 0.05);
}

}  // namespace terraintest
