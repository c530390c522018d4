/*
 * Checks what CTerrainMesh answers about the ground: heights, bounds, normals, lines of sight and
 * ray hits. Most tests build a 32-cell mesh from a sample function through MakeMesh, with no
 * device, which gives a square of 128 m with 4 m cells and 0.05 m height steps. Expected values
 * are worked out by hand from the shape, or come from BruteRayTest, which tries each triangle of
 * the grid. The water level is the one piece of global state changed here, and its test puts it
 * back.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "Engine/math/MathFuncs.h"
#include "Engine/scene/WaterLevel.h"
#include "Engine/terrain/TerrainMesh.h"
#include "tests/terrain/TerrainTestUtil.h"

namespace {

using namespace terraintest;

// Position and expected height are in metres, not in cells or samples.
struct HeightCase {
    const char* shape;
    SampleFn f;
    float x, y;
    float expected;
};

TEST(HeightField, GroundHeights) {
    const float inf = std::numeric_limits<float>::infinity();
    // SlopeX rises 5 m per 4 m cell, so x = 13 is column 3.25 and gives 16.25 m. Less than a cell
    // before 0 the first cell's slope carries on, -2 / 4 × 5 = -2.5 m; from -4 outwards the edge
    // height holds. The ridge at x = 66 is halfway between 80 m and 75 m.
    const HeightCase cases[] = {
        {"flat at a vertex", Flat, 12, 20, 100},
        {"flat off the grid", Flat, -500, 9000, 100},
        {"slope at a vertex", SlopeX, 12, 20, 15},
        {"slope at an edge midpoint", SlopeX, 14, 20, 17.5f},
        {"slope inside a cell", SlopeX, 13, 21, 16.25f},
        {"slope just before x = 0 extrapolates", SlopeX, -2, 8, -2.5f},
        {"slope at x = -cell takes the edge", SlopeX, -4, 8, 0},
        {"slope far below 0 takes the edge", SlopeX, -1000, 8, 0},
        {"slope at the far edge", SlopeX, 128, 8, 160},
        {"slope beyond the far edge", SlopeX, 400, 8, 160},
        {"slope at infinity", SlopeX, inf, 8, 160},
        {"slope at NaN takes an edge", SlopeX, std::nanf(""), 8, 0},
        {"ridge at the peak", RidgeX16, 64, 64, 80},
        {"ridge halfway down a cell", RidgeX16, 66, 64, 77.5f},
        {"bowl at its centre", Bowl, 64, 64, 0},
        {"bowl edge midpoint", Bowl, 66, 64, 0.25f},  // mean of 0 and 0.5
    };
    for (const HeightCase& c : cases) {
        SCOPED_TRACE(c.shape);
        auto mesh = MakeMesh(32, c.f);
        ASSERT_TRUE(mesh);
        EXPECT_NEAR(mesh->GetHeight(c.x, c.y), c.expected, 1e-4f);
    }
}

// No height inside a rectangle is above its highest sample: a sweep of
// rectangles over a ridge and a bowl, each with points inside it; off the
// grid, or wider than the reach, it cannot tell.
TEST(HeightField, HighestSampleInARectangleBoundsEveryHeightInIt) {
    // The fixed seed repeats the same rectangles on every run, so a failure can be reproduced.
    std::mt19937 rng(7);
    // The largest corner is 110 + 12 = 122 m, inside the 128 m grid, so none of the random
    // rectangles may be refused.
    std::uniform_real_distribution<float> pos(0.0f, 110.0f), size(0.0f, 12.0f), share(0.0f, 1.0f);
    for (SampleFn f : {RidgeX16, Bowl, SlopeX, Bumpy}) {
        auto mesh = MakeMesh(32, f);
        ASSERT_TRUE(mesh);
        for (int k = 0; k < 200; ++k) {
            const float x0 = pos(rng), y0 = pos(rng), x1 = x0 + size(rng), y1 = y0 + size(rng);
            const float highest = mesh->GetHighestSampleIn(x0, y0, x1, y1);
            // A refusal is the largest float, which would satisfy the upper-bound check below
            // without proving anything.
            ASSERT_LT(highest, 1e30f) << x0 << ", " << y0;
            for (int i = 0; i < 20; ++i)
                EXPECT_LE(mesh->GetHeight(x0 + (x1 - x0) * share(rng), y0 + (y1 - y0) * share(rng)), highest);
            // And no higher than the ground a cell (4 m) around it.
            float around = -1e30f;
            // Steps over whole vertices, where the height is the sample itself. With y0 = 10 it
            // starts at 4, a cell before the one holding y0. Running past the grid does no harm,
            // since GetHeight gives the edge height there.
            for (float y = std::floor(y0 / 4.0f) * 4.0f - 4.0f; y <= y1 + 8.0f; y += 4.0f)
                for (float x = std::floor(x0 / 4.0f) * 4.0f - 4.0f; x <= x1 + 8.0f; x += 4.0f)
                    around = std::max(around, mesh->GetHeight(x, y));
            // Keeps the bound tight: a constant huge answer would pass the check above but fails
            // here.
            EXPECT_LE(highest, around);
        }
        // The far edge itself is refused too: x1 = 128 is exactly the grid's size.
        const float none = std::numeric_limits<float>::max();
        EXPECT_EQ(mesh->GetHighestSampleIn(-1.0f, 10.0f, 5.0f, 20.0f), none);
        EXPECT_EQ(mesh->GetHighestSampleIn(10.0f, 10.0f, 128.0f, 20.0f), none);
        EXPECT_EQ(mesh->GetHighestSampleIn(std::nanf(""), 10.0f, 5.0f, 20.0f), none);
    }
    // 128 cells make 512 m, so both rectangles lie on the grid and only their width can decide:
    // 261 m, over 65 cells, is refused and 252 m, 63 cells, is answered.
    auto wide = MakeMesh(128, Flat);
    ASSERT_TRUE(wide);
    EXPECT_EQ(wide->GetHighestSampleIn(0.0f, 0.0f, 4.0f * 65.0f + 1.0f, 4.0f), std::numeric_limits<float>::max());
    EXPECT_FLOAT_EQ(wide->GetHighestSampleIn(0.0f, 0.0f, 4.0f * 63.0f, 4.0f), 100.0f);
}

TEST(HeightField, VertexAndCornerHeights) {
    auto mesh = MakeMesh(32, SlopeX);
    ASSERT_TRUE(mesh);
    EXPECT_FLOAT_EQ(mesh->GetVertexHeight(3, 7), 15.0f);
    EXPECT_FLOAT_EQ(mesh->GetVertexHeight(-5, 7), 0.0f);   // clamped to column 0
    EXPECT_FLOAT_EQ(mesh->GetVertexHeight(99, 7), 160.0f); // clamped to column 32
    // The cell's lower corner, not the nearer vertex.
    EXPECT_FLOAT_EQ(mesh->GetCellCornerHeight(7.9f, 0.0f), 5.0f);
    // The corner is found by rounding down: 7.9 / 4 lies in column 1, 5 m high, and 8.0 is the
    // first position in column 2, 10 m high.
    EXPECT_FLOAT_EQ(mesh->GetCellCornerHeight(8.0f, 0.0f), 10.0f);
    // The column for 1e30 fits no 32-bit integer, yet the answer must still be that of column 32.
    EXPECT_FLOAT_EQ(mesh->GetCellCornerHeight(1e30f, 0.0f), 160.0f);
}

// The value is the higher of ground and water, not the distance between them: 10 m of ground under
// water at 65 m gives 65, and with the water at 5 m gives 10.
TEST(HeightField, HeightAboveWaterFollowsTheLevelsWater) {
    auto low = MakeMesh(32, [](int32_t, int32_t) { return int16_t(200); });    // 10 m
    auto high = MakeMesh(32, [](int32_t, int32_t) { return int16_t(2400); });  // 120 m
    ASSERT_TRUE(low && high);
    // The level is global, so it is saved and put back. Only EXPECT checks stand in between,
    // because a failing ASSERT would return before the restore.
    const float saved = GetWaterLevel();
    SetWaterLevel(65.0f);
    EXPECT_FLOAT_EQ(low->GetHeightAboveWater({10, 10}), 65.0f);
    EXPECT_FLOAT_EQ(high->GetHeightAboveWater({10, 10}), 120.0f);
    SetWaterLevel(5.0f);
    EXPECT_FLOAT_EQ(low->GetHeightAboveWater({10, 10}), 10.0f);
    SetWaterLevel(saved);
}

TEST(HeightField, NormalUnderRotatedRectangles) {
    // Planar ground gives the plane's normal whatever the rectangle's turn.
    const float a = 5.0f / 4.0f;  // slope: 5 m rise per 4 m cell
    // A plane z = a·x has the normal (-a, 0, 1); with a = 1.25 that is about (-0.78, 0, 0.62) at
    // unit length. The bowl and ridge cases are centred on the lowest point and on the crest,
    // where opposite slopes cancel and the normal points straight up.
    const Vector3 slopeNormal = Vector3(-a, 0, 1).Normalized();
    struct Case {
        SampleFn f;
        double cx, cy;
        float heading;
        Vector3 expected;
    } cases[] = {
        {Flat, 50, 50, 0.0f, {0, 0, 1}},        {Flat, 50, 50, 1.1f, {0, 0, 1}},
        {SlopeX, 60, 60, 0.0f, slopeNormal},    {SlopeX, 60, 60, 0.7f, slopeNormal},
        {SlopeX, 60, 60, 3.14159f, slopeNormal}, {Bowl, 64, 64, 0.4f, {0, 0, 1}},
        {RidgeX16, 64, 40, 0.0f, {0, 0, 1}},
    };
    for (const Case& c : cases) {
        auto mesh = MakeMesh(32, c.f);
        ASSERT_TRUE(mesh);
        OrientedRect r;
        r.Set({c.cx, c.cy}, c.heading, 12.0, 6.0);
        const Vector3 n = mesh->GetNormalUnderRect(r);
        EXPECT_NEAR(n.x, c.expected.x, 1e-4f) << c.heading;
        EXPECT_NEAR(n.y, c.expected.y, 1e-4f) << c.heading;
        EXPECT_NEAR(n.z, c.expected.z, 1e-4f) << c.heading;
    }
}

// ha and hb are heights above the ground at each end. Both ridge ends stand on 25 m: with 2 m
// added the line runs at 27 m into the 80 m crest, with 70 m added it passes at 95 m. The first
// case's ends are 2 m apart on either side of the crest, and a line that short counts as clear
// although the crest rises 1.25 m above it. Unlike rectangles and ray origins, line ends may lie
// exactly on the far edge.
TEST(HeightField, LineOfSight) {
    struct Case {
        const char* name;
        SampleFn f;
        Point2d a, b;
        double ha, hb;
        bool clear;
    } cases[] = {
        {"within one cell, whatever the ground", RidgeX16, {63, 10}, {65, 10}, 0, 0, true},
        {"the ridge blocks", RidgeX16, {20, 40}, {108, 40}, 2, 2, false},
        {"high enough over the ridge", RidgeX16, {20, 40}, {108, 40}, 70, 70, true},
        {"equal heights on flat ground", Flat, {0, 0}, {100, 60}, 0, 0, true},
        {"start off the grid", Flat, {-10, 0}, {100, 60}, 5, 5, false},
        {"end off the grid", Flat, {10, 10}, {10, 140}, 5, 5, false},
        {"to the last column", Flat, {10, 10}, {128, 10}, 0, 0, true},
        {"to the last row", Flat, {10, 10}, {10, 128}, 0, 0, true},
        {"to the far corner", Flat, {0, 0}, {128, 128}, 0, 0, true},
        {"down the bowl and up again", Bowl, {8, 64}, {120, 64}, 0, 0, true},
        {"NaN end", Flat, {10, 10}, {std::nan(""), 10}, 0, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto mesh = MakeMesh(32, c.f);
        ASSERT_TRUE(mesh);
        EXPECT_EQ(mesh->IsLineClear(c.a, c.b, c.ha, c.hb), c.clear);
        // The same line walked the other way gives the same answer.
        EXPECT_EQ(mesh->IsLineClear(c.b, c.a, c.hb, c.ha), c.clear);
    }
}

// Compares the mesh's own ray test with the brute-force one. With originInside false the reference
// is not asked and a miss is expected. A mismatch is reported without stopping the test and
// counted, so that the caller can give up after a few.
void ExpectSameHit(const CTerrainMesh& mesh, const Ray3& ray, bool originInside, int* mismatches) {
    Vector3 walked(-1, -1, -1), brute;
    const bool a = mesh.RayTest(ray, &walked);
    const bool b = originInside && BruteRayTest(mesh, ray, &brute);
    bool same = a == b;
    // Points are compared, to within 1 cm, rather than triangles: a ray through a shared edge or
    // vertex may rightly be credited to either neighbour.
    if (same && a)
        same = walked.Distance(brute) < 1e-2f;
    if (!same) {
        ++*mismatches;
        ADD_FAILURE() << "ray (" << ray.origin.x << ", " << ray.origin.y << ", " << ray.origin.z << ") dir ("
                      << ray.direction.x << ", " << ray.direction.y << ", " << ray.direction.z << "): walk " << a
                      << " (" << walked.x << ", " << walked.y << ", " << walked.z << "), brute " << b << " ("
                      << brute.x << ", " << brute.y << ", " << brute.z << ")";
    }
}

TEST(HeightField, RayTestMatchesEveryTriangleTested) {
    auto mesh = MakeMesh(32, Bumpy);
    ASSERT_TRUE(mesh);
    const float size = mesh->GetTerrainSize();
    std::mt19937 rng(1234);
    // Bumpy ground lies between 10 m and 53.5 m, so origins from -10 m to 120 m start both below
    // and above it, and the surface is tested from both sides. Directions are not normalised.
    std::uniform_real_distribution<float> pos(0.0f, size), height(-10.0f, 120.0f), dir(-1.0f, 1.0f);
    int mismatches = 0, hits = 0;
    // Five mismatches end the loop, which keeps a broken walk from flooding the log.
    for (int k = 0; k < 3000 && mismatches < 5; ++k) {
        const Ray3 ray(Vector3(pos(rng), pos(rng), height(rng)), Vector3(dir(rng), dir(rng), dir(rng)));
        ExpectSameHit(*mesh, ray, true, &mismatches);
        Vector3 hit;
        hits += mesh->RayTest(ray, &hit);
    }
    EXPECT_GT(hits, 800);  // the rays meet the ground often enough to mean something
    // Axis-aligned, vertical and cell-diagonal rays.
    const Ray3 special[] = {
        {{2, 50, 100}, {1, 0, -0.3f}},     {{126, 50, 100}, {-1, 0, -0.3f}}, {{50, 2, 100}, {0, 1, -0.3f}},
        {{50, 126, 100}, {0, -1, -0.3f}},  {{50, 50, 100}, {0, 0, -1}},      {{50, 50, -50}, {0, 0, 1}},
        {{50, 50, -50}, {0, 0, -1}},       {{37, 41, 100}, {0, 0, -3}},      {{8, 8, 100}, {1, 1, -0.4f}},
        {{120, 8, 100}, {-1, 1, -0.4f}},   {{8, 4, 100}, {1, -1, -2}},       {{4, 4, 100}, {-1, 1, -1}},
        {{50, 50, 100}, {0, 1e-7f, -1}},   {{50, 50, 100}, {1e-30f, 1, -1}},
    };
    // The ray from (120, 8) along (-1, 1) keeps x + y = 128 and so follows the edge shared by the
    // two triangles of each cell it crosses; the one from (8, 8) along (1, 1) passes through
    // vertex after vertex.
    for (const Ray3& ray : special)
        ExpectSameHit(*mesh, ray, true, &mismatches);
    EXPECT_EQ(mismatches, 0);
}

TEST(HeightField, RayTestFromOutsideOrWithHostileInputMisses) {
    auto mesh = MakeMesh(32, Flat);
    ASSERT_TRUE(mesh);
    const float nan = std::nanf(""), inf = std::numeric_limits<float>::infinity();
    const Ray3 rays[] = {
        {{-1, 50, 200}, {1, 0, -1}},   {{50, 128, 200}, {0, -1, -1}}, {{200, 200, 200}, {-1, -1, -1}},
        {{nan, 50, 200}, {0, 0, -1}},  {{50, 50, 200}, {nan, 0, -1}}, {{50, 50, 200}, {inf, 1, -1}},
        {{50, 50, 200}, {0, 0, 0}},
    };
    // The first three rays would meet the flat ground inside the grid, the first at x = 99, so it
    // is their origin alone that makes them miss; y = 128 already counts as outside. A miss must
    // leave the caller's hit point untouched.
    for (const Ray3& ray : rays) {
        Vector3 hit(7, 7, 7);
        EXPECT_FALSE(mesh->RayTest(ray, &hit));
        EXPECT_EQ(hit, Vector3(7, 7, 7));
    }
    // Down at an angle from above: the flat ground at 100 m.
    Vector3 hit;
    // The drop from 150 m to 100 m takes 50 steps of the direction, so x = 10 + 50 and y = 10 +
    // 25.
    ASSERT_TRUE(mesh->RayTest(Ray3({10, 10, 150}, {1, 0.5f, -1}), &hit));
    EXPECT_NEAR(hit.z, 100.0f, 1e-3f);
    EXPECT_NEAR(hit.x, 60.0f, 1e-3f);
    EXPECT_NEAR(hit.y, 35.0f, 1e-3f);
}

TEST(HeightField, DiagonalThroughTheCellHitsATriangle) {
    auto mesh = MakeMesh(32, Bumpy);
    ASSERT_TRUE(mesh);
    // Along the diagonal from (i+1, j) to (i, j+1) of cell (5, 7), just above it, slanting down.
    const Vector3 from(6 * 4.0f, 7 * 4.0f, mesh->GetVertexHeight(6, 7) + 0.5f);
    // Half a metre above the shared edge at one end and half a metre below at the other, the ray
    // crosses it midway, near (22, 30). It lies in the edge's own vertical plane, where rounding
    // could make both triangles reject it.
    const Vector3 to(5 * 4.0f, 8 * 4.0f, mesh->GetVertexHeight(5, 8) - 0.5f);
    Vector3 hit;
    ASSERT_TRUE(mesh->RayTest(Ray3(from - (to - from) * 0.0f, to - from), &hit));
    EXPECT_NEAR(hit.x + hit.y, 52.0f, 1e-3f);  // on the diagonal
}

TEST(HeightField, UnsupportedSizesAreRefused) {
    CTerrainMesh mesh;
    EXPECT_FALSE(mesh.AllocSamples(0));
    EXPECT_FALSE(mesh.AllocSamples(-64));
    EXPECT_FALSE(mesh.AllocSamples(CTerrainMesh::kMaxCells + 1));
    EXPECT_EQ(mesh.GetSampleCount(), 0u);
    // Samples for 64 cells, 65 × 65, must exist before Init. The refused cases below break one
    // thing at a time: patch sizes of 48 or 256, cell counts other than the 64 allocated, then a
    // cell size or maximum height that is zero, negative, NaN or infinite.
    ASSERT_TRUE(mesh.AllocSamples(64));
    struct Case {
        int32_t n, p;
        float cell, maxHeight;
    } refused[] = {
        {64, 48, 4, 1000},  {64, 256, 4, 1000},  {96, 64, 4, 1000},          {128, 64, 4, 1000},
        {64, 64, 0, 1000},  {64, 64, -4, 1000},  {64, 64, std::nanf(""), 1000}, {64, 64, 4, 0},
        {64, 64, 4, std::numeric_limits<float>::infinity()},
    };
    for (const Case& c : refused) {
        EXPECT_FALSE(mesh.Init(nullptr, c.n, c.p, c.cell, c.maxHeight)) << c.n << " " << c.p << " " << c.cell;
        // A refused Init must leave nothing half built behind, so that the same mesh can be tried
        // again.
        EXPECT_FALSE(mesh.IsBuilt());
        EXPECT_EQ(mesh.GetPatch(0, 0), nullptr);
    }
    // The samples stay usable, and a supported size builds.
    EXPECT_EQ(mesh.GetSampleCount(), 65u * 65u);
    EXPECT_TRUE(mesh.Init(nullptr, 64, 64, 4, 1000));
    EXPECT_TRUE(mesh.IsBuilt());
    // 64 cells in patches of 64 make a single patch.
    EXPECT_EQ(mesh.GetPatchCount(), 1);
}

}  // namespace
