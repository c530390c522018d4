// Queries over 100,000 things on a 4096 map: the item quadtree's box queries
// and the map quadtree's box and view-frustum queries, each against a scan
// of every thing, at query boxes covering 0.1 %, 1 % and 10 % of the map
// (frusta whose bounds cover about 0.1 % and 1 %).

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "Engine/math/MapQuadTree.h"
#include "Engine/math/MathFuncs.h"
#include "Engine/math/QuadTree.h"

namespace {

// The override does nothing because Scene writes the bounds and the position directly before
// inserting the item.
struct BenchItem : CQuadTreeItem {
    void ComputeBounds() override {}
};

struct BenchObject final : CMapQuadTreeObject {
    Box3 box;
    const Box3* GetBox() const override { return &box; }
};

constexpr float kMapSize = 4096.0f;
constexpr int kItems = 100000;
// Things start at most 80 high and are at most 6 tall, so their heights, 0 to 86, lie well inside
// this box's -100 to 500.
const Box3 kMapBox({0, 0, -100}, {kMapSize, kMapSize, 500});

// Small boxes (0.5 to 6 units) anywhere on the map, 0 to 80 high.
std::vector<Box3> ThingBoxes(std::mt19937& rng)
{
    std::uniform_real_distribution<float> pos(0.0f, kMapSize);
    std::uniform_real_distribution<float> size(0.5f, 6.0f);
    std::uniform_real_distribution<float> height(0.0f, 80.0f);
    std::vector<Box3> boxes(kItems);
    for (Box3& b : boxes) {
        const Vector3 mn(pos(rng), pos(rng), height(rng));
        b = Box3(mn, mn + Vector3(size(rng), size(rng), size(rng)));
    }
    return boxes;
}

// Both trees with their things, and the queries run on them. The things are declared after the
// trees, so they are destroyed first, while the trees still exist.
struct Scene {
    CQuadTree tree;
    std::vector<BenchItem> items;
    CMapQuadTree map;
    std::vector<BenchObject> objects;
    std::vector<Box3> queries[3];
    std::vector<CFrustum> frusta[2];

    // The vectors get their full size here and must not grow later: queries hand back pointers to
    // the elements, and a reallocation would move them.
    Scene() : items(kItems), objects(kItems)
    {
        tree.Build(kMapBox, 8);
        map.Init(kMapBox, 8);
        // One seeded generator feeds items, objects, query boxes and frusta in that order, so an
        // extra draw in one step changes everything generated after it.
        std::mt19937 rng(42);
        const std::vector<Box3> boxes = ThingBoxes(rng);
        for (int i = 0; i < kItems; ++i) {
            // Bounds and position are filled in before Insert, as ComputeBounds would not supply
            // them.
            items[i].mBounds = boxes[i];
            items[i].mPosition = boxes[i].GetCenter();
            items[i].Insert(&tree);
        }
        // A second, different set of boxes, so each tree's item counts are to be compared with the
        // scan over its own things, not with the other tree's.
        const std::vector<Box3> placed = ThingBoxes(rng);
        for (int i = 0; i < kItems; ++i) {
            objects[i].box = placed[i];
            objects[i].AttachToTree(&map);
        }
        const float fractions[3] = {0.001f, 0.01f, 0.1f};
        for (int k = 0; k < 3; ++k) {
            // The side comes from the root of the area fraction: for 0.01 it is 4096 * 0.1 =
            // 409.6, and a square of that side covers 1 % of the map. The other two sides are
            // about 129.5 and 1295.3.
            const float side = kMapSize * std::sqrt(fractions[k]);
            // Limiting the corner to the map size less the side keeps the whole query on the map,
            // so none covers less than its share.
            std::uniform_real_distribution<float> corner(0.0f, kMapSize - side);
            for (int q = 0; q < 256; ++q) {
                // The box spans -50 to 150 in height and so contains every thing's height; only
                // the horizontal position decides a hit.
                const Vector3 mn(corner(rng), corner(rng), -50.0f);
                queries[k].push_back(Box3(mn, mn + Vector3(side, side, 200.0f)));
            }
        }
        // A camera 60 up looking level in a random direction; the far
        // distance sets how much of the map the frustum's bounds cover.
        const float farDistance[2] = {110.0f, 340.0f};
        // Eyes stay 400 units from the map's edges, more than either far distance.
        std::uniform_real_distribution<float> where(400.0f, kMapSize - 400.0f);
        std::uniform_real_distribution<float> yaw(0.0f, 6.2831853f);
        for (int k = 0; k < 2; ++k) {
            for (int q = 0; q < 256; ++q) {
                CFrustum f;
                f.SetProjection(0.9f, 1.5f, 1.0f, farDistance[k]);
                const float a = yaw(rng);
                const Vector3 eye(where(rng), where(rng), 60.0f);
                // The target is 0.1 lower at one unit ahead, so the view dips by about 5.7
                // degrees.
                const Vector3 at = eye + Vector3(std::cos(a), std::sin(a), -0.1f);
                const Vector3 up(0, 0, 1);
                Matrix4 view;
                MatrixLookAtRH(&view, &eye, &at, &up);
                f.Update(view);
                frusta[k].push_back(f);
            }
        }
    }
};

// Built on the first call. The benchmarks call it before their loops, which keeps the construction
// out of the timings.
Scene& GetScene()
{
    static Scene scene;
    return scene;
}

// Each iteration runs one query, so this is the mean number of hits per query. A tree and its scan
// cycle through the same queries, so their figures should lie close together; a clear gap means
// they disagree about what a query hits.
void Count(benchmark::State& state, size_t found)
{
    benchmark::DoNotOptimize(found);
    state.counters["items/query"] = static_cast<double>(found) / static_cast<double>(state.iterations());
}

void BM_QuadTreeBox(benchmark::State& state)
{
    Scene& s = GetScene();
    const auto& queries = s.queries[state.range(0)];
    size_t q = 0, found = 0;
    for (auto _ : state) {
        // The mask steps through the 256 queries and returns to 0 after 255, so the query count
        // must stay 256. The results form a linked list, and walking it is part of the measured
        // time.
        for (CQuadTreeItem* it = s.tree.QueryBox(queries[q++ & 255], nullptr); it; it = it->GetNextResult())
            ++found;
    }
    Count(state, found);
}

void BM_BruteForceBox(benchmark::State& state)
{
    Scene& s = GetScene();
    const auto& queries = s.queries[state.range(0)];
    size_t q = 0, found = 0;
    for (auto _ : state) {
        const Box3& box = queries[q++ & 255];
        // Intersect needs somewhere to write the common box; only its return value is used here.
        Box3 overlap;
        for (const BenchItem& item : s.items) {
            if (box.Intersect(item.mBounds, overlap))
                ++found;
        }
    }
    Count(state, found);
}

void BM_MapQuadTreeBox(benchmark::State& state)
{
    Scene& s = GetScene();
    const auto& queries = s.queries[state.range(0)];
    size_t q = 0, found = 0;
    for (auto _ : state) {
        for (CMapQuadTreeObject* o = s.map.QueryBox(queries[q++ & 255], nullptr); o; o = o->GetNextResult())
            ++found;
    }
    Count(state, found);
}

void BM_MapBruteForceBox(benchmark::State& state)
{
    Scene& s = GetScene();
    const auto& queries = s.queries[state.range(0)];
    size_t q = 0, found = 0;
    for (auto _ : state) {
        const Box3& box = queries[q++ & 255];
        Box3 overlap;
        for (const BenchObject& o : s.objects) {
            if (box.Intersect(o.box, overlap))
                ++found;
        }
    }
    Count(state, found);
}

// The map manager's frame query: the frustum's bounds and the frustum.
void BM_MapQuadTreeFrustum(benchmark::State& state)
{
    Scene& s = GetScene();
    const auto& frusta = s.frusta[state.range(0)];
    size_t q = 0, found = 0;
    for (auto _ : state) {
        const CFrustum& f = frusta[q++ & 255];
        for (CMapQuadTreeObject* o = s.map.QueryBox(f.GetBounds(), &f); o; o = o->GetNextResult())
            ++found;
    }
    Count(state, found);
}

void BM_MapBruteForceFrustum(benchmark::State& state)
{
    Scene& s = GetScene();
    const auto& frusta = s.frusta[state.range(0)];
    size_t q = 0, found = 0;
    for (auto _ : state) {
        const CFrustum& f = frusta[q++ & 255];
        Box3 overlap;
        for (const BenchObject& o : s.objects) {
            // The frustum test runs only for objects that overlap the frustum's bounds, the same
            // two conditions the tree query is given.
            if (f.GetBounds().Intersect(o.box, overlap) && f.IntersectsBox(o.box))
                ++found;
        }
    }
    Count(state, found);
}

// Argument: 0 = 0.1 % of the map, 1 = 1 %, 2 = 10 %.
BENCHMARK(BM_QuadTreeBox)->Arg(0)->Arg(1)->Arg(2);
BENCHMARK(BM_BruteForceBox)->Arg(0)->Arg(1)->Arg(2);
BENCHMARK(BM_MapQuadTreeBox)->Arg(0)->Arg(1)->Arg(2);
BENCHMARK(BM_MapBruteForceBox)->Arg(0)->Arg(1)->Arg(2);
// Argument: frustum bounds over about 0 = 0.1 %, 1 = 1 % of the map.
BENCHMARK(BM_MapQuadTreeFrustum)->Arg(0)->Arg(1);
// Only two sets of frusta exist, so 2 is not a valid argument here as it is for the boxes.
BENCHMARK(BM_MapBruteForceFrustum)->Arg(0)->Arg(1);

}  // namespace
