// Box queries over 100,000 items: the quadtree against a scan of every item,
// at query boxes covering 0.1 %, 1 % and 10 % of the map.

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "Engine/math/QuadTree.h"

namespace {

struct BenchItem : CQuadTreeItem {
    void ComputeBounds() override {}
};

constexpr float kMapSize = 4096.0f;
constexpr int kItems = 100000;

struct Scene {
    CQuadTree tree;
    std::vector<BenchItem> items;
    std::vector<Box3> queries[3];

    Scene() : items(kItems)
    {
        tree.Build(Box3({0, 0, -100}, {kMapSize, kMapSize, 500}), 8);
        std::mt19937 rng(42);
        std::uniform_real_distribution<float> pos(0.0f, kMapSize);
        std::uniform_real_distribution<float> size(0.5f, 6.0f);
        std::uniform_real_distribution<float> height(0.0f, 80.0f);
        for (BenchItem& item : items) {
            const Vector3 mn(pos(rng), pos(rng), height(rng));
            item.mBounds = Box3(mn, mn + Vector3(size(rng), size(rng), size(rng)));
            item.mPosition = item.mBounds.GetCenter();
            item.Insert(&tree);
        }
        const float fractions[3] = {0.001f, 0.01f, 0.1f};
        for (int k = 0; k < 3; ++k) {
            const float side = kMapSize * std::sqrt(fractions[k]);
            std::uniform_real_distribution<float> corner(0.0f, kMapSize - side);
            for (int q = 0; q < 256; ++q) {
                const Vector3 mn(corner(rng), corner(rng), -50.0f);
                queries[k].push_back(Box3(mn, mn + Vector3(side, side, 200.0f)));
            }
        }
    }
};

Scene& GetScene()
{
    static Scene scene;
    return scene;
}

void BM_QuadTreeBox(benchmark::State& state)
{
    Scene& s = GetScene();
    const auto& queries = s.queries[state.range(0)];
    size_t q = 0, found = 0;
    for (auto _ : state) {
        for (CQuadTreeItem* it = s.tree.QueryBox(queries[q++ & 255], nullptr); it; it = it->GetNextResult())
            ++found;
    }
    benchmark::DoNotOptimize(found);
    state.counters["items/query"] = static_cast<double>(found) / static_cast<double>(state.iterations());
}

void BM_BruteForceBox(benchmark::State& state)
{
    Scene& s = GetScene();
    const auto& queries = s.queries[state.range(0)];
    size_t q = 0, found = 0;
    for (auto _ : state) {
        const Box3& box = queries[q++ & 255];
        Box3 overlap;
        for (const BenchItem& item : s.items) {
            if (box.Intersect(item.mBounds, overlap))
                ++found;
        }
    }
    benchmark::DoNotOptimize(found);
    state.counters["items/query"] = static_cast<double>(found) / static_cast<double>(state.iterations());
}

// Argument: 0 = 0.1 % of the map, 1 = 1 %, 2 = 10 %.
BENCHMARK(BM_QuadTreeBox)->Arg(0)->Arg(1)->Arg(2);
BENCHMARK(BM_BruteForceBox)->Arg(0)->Arg(1)->Arg(2);

}  // namespace
