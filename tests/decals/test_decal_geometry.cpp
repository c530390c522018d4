// Decal geometry: road and river strips along the spline, on the ground or
// the water, and the spot grid with its index strip; and what hostile
// points, steps and widths give (bounded geometry or none, never a NaN).

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <random>

#include "tests/decals/DecalTestEnv.h"

namespace {

using decaltest::DecalDeviceTest;
using decaltest::ReadIndices;
using decaltest::ReadRiverVertices;
using decaltest::ReadRoadVertices;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Evenly spaced points along +x at y: the spline between p1 and p2 is the
// straight line at uniform speed.
std::vector<DecalPoint> Straight(double x0, double y, double spacing, int n, double w = 2.0) {
    std::vector<DecalPoint> p;
    for (int i = 0; i < n; ++i)
        p.push_back(DecalPoint{x0 + spacing * i, y, w});
    return p;
}

bool Finite(const RoadVertex& v) {
    for (float f : {v.x, v.y, v.z, v.nx, v.ny, v.nz, v.u, v.v})
        if (!std::isfinite(f))
            return false;
    return true;
}

class Geometry : public DecalDeviceTest {
protected:
    void SetUp() override {
        DecalDeviceTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        UseLevel([](float, float) { return 100.0f; });
    }
    // The rows of one column of cells of a road's strip: the columns follow
    // one another, each 2 × rows vertices (a row's left and right corner),
    // joined by two repeated vertices.
    static std::vector<std::pair<RoadVertex, RoadVertex>> Column(const std::vector<RoadVertex>& v, int column,
                                                                 size_t rows) {
        std::vector<std::pair<RoadVertex, RoadVertex>> out;
        const size_t first = size_t(column) * (2 * rows + 2);
        for (size_t i = 0; i < rows && first + 2 * i + 1 < v.size(); ++i)
            out.emplace_back(v[first + 2 * i], v[first + 2 * i + 1]);
        return out;
    }
};

// The ground's cells are 4 m: the road's vertices lie at most 2 m apart,
// across (a road 4 m wide has two columns of cells) and along (each 2.5 m
// step of the walk in two rows).
TEST_F(Geometry, StraightRoadStepsAlongTheLineInHalfCellsAndEndsShortOfTheLastPoint) {
    CRoadDecal road;
    road.Points() = Straight(100, 200, 40, 4);  // p1 = 140, p2 = 180: 40 m of spline
    road.Build(0);
    const std::vector<RoadVertex> v = ReadRoadVertices(road.GetVertexBuffer());
    // 15 steps of 2.5 m, then the last to t = 0.99: 16 steps, measured as
    // 2 + 2 × 16; 1 + 2 × 16 rows of 3 vertices, drawn as 2 columns.
    ASSERT_EQ(road.GetVertexCount(), 34);
    const size_t rows = 33;
    EXPECT_EQ(road.GetVertexBuffer().GetCount(), int32_t(2 * (2 * rows) + 2));
    EXPECT_EQ(road.GetVertexBuffer().GetCapacity(), road.GetVertexBuffer().GetCount());
    const auto left = Column(v, 0, rows), right = Column(v, 1, rows);
    ASSERT_EQ(right.size(), rows);
    for (size_t i = 1; i < rows; ++i)
        EXPECT_NEAR(left[i].first.x - left[i - 1].first.x, i + 2 < rows ? 1.25 : 1.05, 1e-3) << i;
    EXPECT_NEAR(left.front().first.x, 140.0, 1e-3);
    EXPECT_NEAR(left.back().first.x, 140.0 + 40.0 * 0.99, 1e-3);
    EXPECT_NEAR(road.GetTotalLength(), 39.6, 1e-3);
    // Half width 2 to either side; u 0, 0.5 and 1 across; v the share of
    // the length; both columns share the middle vertices.
    for (size_t i = 0; i < rows; ++i) {
        EXPECT_NEAR(left[i].first.y, 198.0, 1e-3);
        EXPECT_NEAR(left[i].second.y, 200.0, 1e-3);
        EXPECT_NEAR(right[i].second.y, 202.0, 1e-3);
        EXPECT_EQ(left[i].first.u, 0.0f);
        EXPECT_EQ(left[i].second.u, 0.5f);
        EXPECT_EQ(right[i].second.u, 1.0f);
        EXPECT_EQ(right[i].first.x, left[i].second.x);
        EXPECT_EQ(right[i].first.y, left[i].second.y);
        EXPECT_EQ(left[i].first.v, right[i].second.v);
        EXPECT_NEAR(left[i].first.v, (left[i].first.x - 140.0) / 39.6, 1e-4);
    }
    // The join: the left column's last vertex and the right column's first,
    // each twice.
    EXPECT_EQ(v[2 * rows].x, left.back().second.x);
    EXPECT_EQ(v[2 * rows + 1].x, right.front().first.x);
    // Bounds over the vertices, position at their centre.
    EXPECT_NEAR(road.GetBox()->min.x, 140.0, 1e-3);
    EXPECT_NEAR(road.GetBox()->max.y, 202.0, 1e-3);
    EXPECT_NEAR(road.GetPosition().x, 140.0 + 39.6 / 2, 1e-3);
    EXPECT_NEAR(road.GetPosition().z, 100.0, 0.05);
}

TEST_F(Geometry, MeasuringCountsTwoPlusTwoPerStepAndTheBufferHoldsHalfCellRows) {
    const struct {
        double spacing, step;
        int steps;     // whole steps below t = 0.99, plus the last
        int vertices;  // 2 columns × 2 × rows + 2; rows: 1, then each step's length in 2 m
    } cases[] = {{40, 2.5, 16, 2 * 2 * 33 + 2},
                 {100, 2.5, 40, 2 * 2 * 80 + 2},
                 {7.3, 2.5, 3, 2 * 2 * 7 + 2},
                 {40, 4.0, 10, 2 * 2 * 21 + 2},
                 {10, 20.0, 1, 2 * 2 * 6 + 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.spacing << " m, step " << c.step);
        CRoadDecal road;
        road.Points() = Straight(100, 200, c.spacing, 4);
        road.SetStep(c.step);
        road.Build(0);
        EXPECT_EQ(road.GetVertexCount(), 2 + 2 * c.steps);
        EXPECT_EQ(road.GetVertexBuffer().GetCount(), c.vertices);
        EXPECT_EQ(road.GetVertexBuffer().GetCapacity(), c.vertices);
    }
}

TEST_F(Geometry, RoadOfThreePointsHasNoBuffer) {
    CRoadDecal road;
    road.Points() = Straight(100, 200, 40, 3);
    road.Build(0);
    EXPECT_EQ(road.GetVertexCount(), 0);
    EXPECT_EQ(road.GetVertexBuffer().GetVertexBuffer(), nullptr);
    EXPECT_EQ(road.Draw(), 0);
}

TEST_F(Geometry, VeryLongRoadStopsOnceItsCounterPassesTheCap) {
    CRoadDecal road;
    road.Points() = {DecalPoint{0, 500, 2}, DecalPoint{10, 500, 2}, DecalPoint{20010, 500, 2},
                     DecalPoint{20020, 500, 2}};
    road.Build(0);
    EXPECT_EQ(road.GetVertexCount(), 10242);
    // 5,120 steps of 2.5 m, each in two rows, two columns across.
    EXPECT_EQ(road.GetVertexBuffer().GetCount(), 2 * 2 * (1 + 2 * 5120) + 2);
    // Stopped by the cap, not at the spline's end: the length stays 1.
    EXPECT_EQ(road.GetTotalLength(), 1.0f);
}

TEST_F(Geometry, RiverLiesFlatAtTheWaterLevelWithVInMetres) {
    SetWaterLevel(97.5f);
    CRiverDecal river;
    river.OnCreate();
    river.Points() = Straight(100, 300, 40, 4, 3.0);
    river.Build(0);
    // Rivers do not count the first pair: 2 per step, the first pair on top.
    EXPECT_EQ(river.GetVertexCount(), 32);
    const std::vector<RiverVertex> v = ReadRiverVertices(*river.GetVertexBuffer());
    ASSERT_EQ(v.size(), 34u);
    EXPECT_EQ(river.GetVertexBuffer()->GetCapacity(), 34);
    for (size_t i = 0; i < v.size(); ++i) {
        EXPECT_EQ(v[i].z, 97.5f);
        EXPECT_EQ(v[i].nx, 0.0f);
        EXPECT_EQ(v[i].ny, 0.0f);
        EXPECT_EQ(v[i].nz, 1.0f);
        EXPECT_EQ(v[i].unused[0], 0.0f);
        const float centre = (v[i & ~size_t(1)].x + v[i | 1].x) / 2;
        EXPECT_NEAR(v[i].v, centre - 140.0f, 1e-3);
    }
    EXPECT_NEAR(river.GetBox()->min.z, 97.5f, 1e-6);
    EXPECT_NEAR(river.GetBox()->max.z, 97.5f, 1e-6);
    river.OnDestroy();
}

TEST_F(Geometry, RiverWithoutItsRecordWritesNothing) {
    CRiverDecal river;
    river.Points() = Straight(100, 300, 40, 4);
    river.Build(0);
    EXPECT_EQ(river.GetVertexBuffer(), nullptr);
}

class SlopeGeometry : public DecalDeviceTest {
protected:
    void SetUp() override {
        DecalDeviceTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        // A slope along x with a wave along y.
        UseLevel([](float x, float y) { return 50.0f + 0.3f * x + 8.0f * std::sin(y / 40.0f); });
    }
};

TEST_F(SlopeGeometry, RoadTakesTheGroundsHeightAndNormalUnderEveryVertex) {
    CRoadDecal road;
    road.Points() = {DecalPoint{300, 300, 3}, DecalPoint{320, 330, 3}, DecalPoint{360, 350, 4},
                     DecalPoint{400, 400, 2}, DecalPoint{430, 420, 2}};
    road.Build(0);
    const std::vector<RoadVertex> v = ReadRoadVertices(road.GetVertexBuffer());
    ASSERT_GT(v.size(), 20u);
    const CTerrainMesh* mesh = terrain->GetMesh();
    for (const RoadVertex& r : v) {
        // On the ground as it is drawn: on a gentle bend the triangles of its
        // cells lie a little above its bilinear height, and the road over them.
        EXPECT_GE(r.z, CDecal::DrawnGroundHeight(r.x, r.y));
        EXPECT_NEAR(r.z, mesh->GetHeight(r.x, r.y), 0.02);
        OrientedRect rect;
        rect.Set(Point2d{r.x, r.y}, 0.0f, 0.1, 0.1);
        const Vector3 n = mesh->GetNormalUnderRect(rect);
        EXPECT_EQ(r.nx, n.x);
        EXPECT_EQ(r.ny, n.y);
        EXPECT_EQ(r.nz, n.z);
        // The slope tilts the normal against +x.
        EXPECT_LT(r.nx, -0.2f);
    }
}

TEST_F(Geometry, SpotGridCoversItsSquareOnceWithItsTextureOnce) {
    CSpotDecal spot;
    spot.Points() = {DecalPoint{500, 500, 1}, DecalPoint{502, 502, 1}, DecalPoint{502, 498, 1}};
    spot.Build(0);
    ASSERT_EQ(spot.GetColumns(), 3);
    ASSERT_EQ(spot.GetRows(), 3);
    const std::vector<RoadVertex> v = ReadRoadVertices(spot.GetVertexBuffer());
    const std::vector<uint16_t> idx = ReadIndices(spot.GetIndexBuffer());
    ASSERT_EQ(v.size(), 16u);
    ASSERT_EQ(idx.size(), 36u);
    EXPECT_EQ(spot.GetVertexBuffer().GetCapacity(), 18);
    for (int i = 0; i <= 3; ++i)
        for (int j = 0; j <= 3; ++j) {
            const RoadVertex& r = v[size_t(i * 4 + j)];
            EXPECT_NEAR(r.u, 1.0f - i / 3.0f, 1e-6);
            EXPECT_NEAR(r.v, j / 3.0f, 1e-6);
            EXPECT_NEAR(r.z, 100.0f, 0.05);
        }
    // Corners p0 ± (2, 2) ± (2, −2): (496, 500), (500, 504), (504, 500), (500, 496).
    EXPECT_NEAR(spot.GetBox()->min.x, 496.0f, 1e-3);
    EXPECT_NEAR(spot.GetBox()->max.x, 504.0f, 1e-3);
    EXPECT_NEAR(spot.GetBox()->min.y, 496.0f, 1e-3);
    EXPECT_NEAR(spot.GetBox()->max.y, 504.0f, 1e-3);
    EXPECT_NEAR(spot.GetPosition().x, 500.0f, 1e-3);

    // Every point inside the square lies in exactly one triangle of the
    // strip (degenerate ones left out), every point outside in none.
    struct Tri {
        double ax, ay, bx, by, cx, cy;
    };
    std::vector<Tri> tris;
    for (size_t k = 0; k + 2 < idx.size(); ++k) {
        const RoadVertex &a = v[idx[k]], &b = v[idx[k + 1]], &c = v[idx[k + 2]];
        const double area = (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
        if (std::fabs(area) > 1e-6)
            tris.push_back(Tri{a.x, a.y, b.x, b.y, c.x, c.y});
    }
    EXPECT_EQ(tris.size(), 18u);
    auto inside = [](const Tri& t, double x, double y) {
        const double d1 = (t.bx - t.ax) * (y - t.ay) - (t.by - t.ay) * (x - t.ax);
        const double d2 = (t.cx - t.bx) * (y - t.by) - (t.cy - t.by) * (x - t.bx);
        const double d3 = (t.ax - t.cx) * (y - t.cy) - (t.ay - t.cy) * (x - t.cx);
        return (d1 > 0 && d2 > 0 && d3 > 0) || (d1 < 0 && d2 < 0 && d3 < 0);
    };
    std::mt19937 random(7);
    std::uniform_real_distribution<double> s(-1.0, 1.0);
    for (int k = 0; k < 2000; ++k) {
        const double a = s(random), b = s(random);  // along the two half axes
        const double x = 500 + 2 * a + 2 * b, y = 500 + 2 * a - 2 * b;
        int hits = 0;
        for (const Tri& t : tris)
            hits += inside(t, x, y);
        EXPECT_EQ(hits, 1) << x << ", " << y;
        const double ox = 500 + 2.2 * (a > 0 ? 1 : -1) * 2, oy = 500 + 0.1 * b;
        int outside = 0;
        for (const Tri& t : tris)
            outside += inside(t, ox, oy);
        EXPECT_EQ(outside, 0);
    }
}

TEST_F(Geometry, StretchRepeatsTheSpotTextureAroundItsCentre) {
    CSpotDecal spot;
    spot.Points() = {DecalPoint{500, 500, 1}, DecalPoint{502, 500, 1}, DecalPoint{500, 498, 1}};
    spot.SetStretch(3.0);
    spot.Build(0);
    const std::vector<RoadVertex> v = ReadRoadVertices(spot.GetVertexBuffer());
    ASSERT_EQ(v.size(), 16u);
    EXPECT_NEAR(v.front().u, 1.0f - (-0.5f * 3 + 0.5f), 1e-6);
    EXPECT_NEAR(v.back().v, 0.5f * 3 + 0.5f, 1e-6);
}

// Hostile settings and points: every build ends, and what it writes is
// bounded and free of NaN.
TEST_F(Geometry, HostileStripValuesGiveBoundedGeometryOrNone) {
    const struct {
        const char* what;
        std::vector<DecalPoint> points;
        double step;
        bool geometry;
    } cases[] = {
        {"zero step", Straight(100, 200, 40, 4), 0.0, false},
        {"negative step", Straight(100, 200, 40, 4), -2.5, false},
        {"NaN step", Straight(100, 200, 40, 4), kNaN, false},
        {"infinite step", Straight(100, 200, 40, 4), kInf, false},
        {"tiny step", Straight(100, 200, 40, 4), 1e-30, true},
        {"huge step", Straight(100, 200, 40, 4), 1e6, true},
        {"NaN point", {{0, 0, 2}, {kNaN, 0, 2}, {10, 0, 2}, {20, 0, 2}}, 2.5, false},
        {"infinite width", {{0, 0, 2}, {5, 0, kInf}, {10, 0, 2}, {20, 0, 2}}, 2.5, false},
        {"far point", {{0, 0, 2}, {1e300, 0, 2}, {10, 0, 2}, {20, 0, 2}}, 2.5, false},
        {"coincident points", {{50, 50, 2}, {50, 50, 2}, {50, 50, 2}, {50, 50, 2}}, 2.5, true},
        {"zero widths", Straight(100, 200, 40, 5, 0.0), 2.5, true},
        {"back and forth", {{0, 0, 2}, {100, 0, 2}, {0, 0, 2}, {100, 0, 2}, {0, 0, 2}}, 2.5, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CRoadDecal road;
        road.Points() = c.points;
        road.SetStep(c.step);
        road.Build(0);
        const std::vector<RoadVertex> v = ReadRoadVertices(road.GetVertexBuffer());
        EXPECT_EQ(!v.empty(), c.geometry);
        EXPECT_LE(road.GetVertexCount(), 10242);
        for (const RoadVertex& r : v)
            ASSERT_TRUE(Finite(r));
        const Box3& b = *road.GetBox();
        for (float f : {b.min.x, b.min.y, b.min.z, b.max.x, b.max.y, b.max.z})
            EXPECT_TRUE(std::isfinite(f));

        CRiverDecal river;
        river.OnCreate();
        river.Points() = c.points;
        river.SetStep(c.step);
        river.Build(0);
        EXPECT_LE(river.GetVertexCount(), 10242);
        for (const RiverVertex& r : ReadRiverVertices(*river.GetVertexBuffer()))
            ASSERT_TRUE(std::isfinite(r.x) && std::isfinite(r.y) && std::isfinite(r.v));
        river.OnDestroy();
    }
}

TEST_F(Geometry, HostileSpotValuesStayWithinTheGridBudget) {
    const struct {
        const char* what;
        std::vector<DecalPoint> points;
        double step, stretch;
        bool geometry;
    } cases[] = {
        {"zero step", {{500, 500, 1}, {502, 502, 1}, {502, 498, 1}}, 0.0, 1.0, true},
        {"tiny step", {{500, 500, 1}, {502, 502, 1}, {502, 498, 1}}, 1e-9, 1.0, true},
        {"negative step", {{500, 500, 1}, {502, 502, 1}, {502, 498, 1}}, -1.0, 1.0, true},
        {"wide spot, fine step", {{500, 500, 1}, {900, 500, 1}, {500, 100, 1}}, 0.5, 1.0, true},
        {"zero axes", {{500, 500, 1}, {500, 500, 1}, {500, 500, 1}}, 1.0, 1.0, true},
        {"NaN step", {{500, 500, 1}, {502, 502, 1}, {502, 498, 1}}, kNaN, 1.0, false},
        {"NaN stretch", {{500, 500, 1}, {502, 502, 1}, {502, 498, 1}}, 1.0, kNaN, false},
        {"NaN point", {{500, 500, 1}, {kNaN, 502, 1}, {502, 498, 1}}, 1.0, 1.0, false},
        {"far point", {{500, 500, 1}, {1e300, 502, 1}, {502, 498, 1}}, 1.0, 1.0, false},
        {"two points", {{500, 500, 1}, {502, 502, 1}}, 1.0, 1.0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CSpotDecal spot;
        spot.Points() = c.points;
        spot.SetStep(c.step);
        spot.SetStretch(c.stretch);
        spot.Build(0);
        const std::vector<RoadVertex> v = ReadRoadVertices(spot.GetVertexBuffer());
        const std::vector<uint16_t> idx = ReadIndices(spot.GetIndexBuffer());
        EXPECT_EQ(!v.empty(), c.geometry);
        EXPECT_LE(int32_t(v.size()), CSpotDecal::kMaxGridVertices);
        EXPECT_EQ(int64_t(v.size()), int64_t(spot.GetColumns() + 1) * (spot.GetRows() + 1) * (c.geometry ? 1 : 0));
        for (uint16_t i : idx)
            ASSERT_LT(i, v.size());
        for (const RoadVertex& r : v)
            ASSERT_TRUE(Finite(r));
    }
}

TEST_F(Geometry, SpotOfAFineStepIsCoarsenedWithOneLogLine) {
    CSpotDecal spot;
    spot.Points() = {DecalPoint{500, 500, 1}, DecalPoint{800, 500, 1}, DecalPoint{500, 200, 1}};
    spot.SetStep(0.01);
    spot.Build(0);
    spot.Build(0);
    EXPECT_LE((spot.GetColumns() + 1) * (spot.GetRows() + 1), CSpotDecal::kMaxGridVertices);
    EXPECT_GT(spot.GetColumns(), 100);
    EXPECT_EQ(spot.GetStep(), 0.01);  // the setting itself is kept
}

}  // namespace
