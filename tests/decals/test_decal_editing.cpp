// Point editing of one decal: picking, dragging, widening, hit tests,
// inserting, deleting and cutting, as the decal tool calls them.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>

#include "tests/decals/DecalTestEnv.h"

namespace {

using decaltest::DecalTest;

// Calls the editing, hit test and spline methods directly on decals that have points but no
// device, manager or level. This helper lays n points 10 m apart in x whose y alternates between
// 100 and 101. The first test runs a table of lambdas, each building its own decal so that no
// selection or point carries over; a selection is made by PickPoint or set outright, and the edit
// then acts on it. The remaining tests check HitTest of roads and spots, and the points that
// EvalSpline passes through.
std::vector<DecalPoint> Road(int n, double w = 2.0) {
    std::vector<DecalPoint> p;
    for (int i = 0; i < n; ++i)
        p.push_back(DecalPoint{10.0 * i, 100.0 + (i % 2), w});
    return p;
}

using Editing = DecalTest;

// Picking, dragging, widening, deleting, inserting and cutting points, and
// what spots do instead: one decal each.
TEST_F(Editing, PointEditingCases) {
    const struct {
        const char* what;
        std::function<void()> check;
    } cases[] = {
        {"overlapping discs pick the lower index, with its offset",
         [] {
             CRoadDecal d;
             // The cursor (2, 1) is 2.24 m from p0 and 1.41 m from p1, inside both discs, so the
             // lower index wins over the nearer point.
             d.Points() = {{0, 0, 5}, {3, 0, 5}, {100, 0, 1}, {200, 0, 1}};
             float dx = 0, dy = 0;
             EXPECT_TRUE(d.PickPoint(2.0f, 1.0f, 0.0f, &dx, &dy));
             EXPECT_EQ(d.GetSelectedPoint(), 0);
             // The offset is the point minus the cursor: 0 - 2 and 0 - 1.
             EXPECT_FLOAT_EQ(dx, -2.0f);
             EXPECT_FLOAT_EQ(dy, -1.0f);
         }},
        {"a cursor on the rim does not pick, and a miss leaves no selection",
         [] {
             CRoadDecal d;
             d.Points() = {{0, 0, 2}, {10, 0, 2}, {20, 0, 2}, {30, 0, 2}};
             // A selection made beforehand shows that a miss clears it rather than leaving it
             // alone.
             d.SetSelectedPoint(2);
             float dx = 0, dy = 0;
             // 12 is exactly 2 m from p1, whose width is 2, and the comparison is strict; 11.999
             // falls inside.
             EXPECT_FALSE(d.PickPoint(12.0f, 0.0f, 0.0f, &dx, &dy));
             EXPECT_EQ(d.GetSelectedPoint(), -1);
             EXPECT_TRUE(d.PickPoint(11.999f, 0.0f, 0.0f, &dx, &dy));
             EXPECT_EQ(d.GetSelectedPoint(), 1);
         }},
        {"dragging p1 of five points moves p0 along, p3 moves p4, p2 moves alone",
         [] {
             for (int s : {1, 2, 3}) {
                 CRoadDecal d;
                 d.Points() = Road(5);
                 const std::vector<DecalPoint> before = d.Points();
                 d.SetSelectedPoint(s);
                 const DecalPoint& p = before[size_t(s)];
                 EXPECT_TRUE(d.MoveSelectedPoint(float(p.x + 3), float(p.y), 0));
                 for (int i = 0; i < 5; ++i) {
                     // The curve starts at p1 and ends at the last point but one, so p0 and p4
                     // only shape its ends. They follow their neighbour; p2 has no such end point
                     // beside it.
                     const bool moves = i == s || (s == 1 && i == 0) || (s == 3 && i == 4);
                     EXPECT_NEAR(d.Points()[size_t(i)].x, before[size_t(i)].x + (moves ? 3 : 0), 1e-9)
                         << "s " << s << " i " << i;
                     EXPECT_EQ(d.Points()[size_t(i)].w, before[size_t(i)].w);
                 }
             }
         }},
        {"a width drag to 25 m gives 20",
         [] {
             CRoadDecal d;
             d.Points() = Road(4);
             d.SetSelectedPoint(1);
             // The width is the distance from the selected point, here (10, 101), to the cursor,
             // capped at 20. The second drag goes along y and gives 3, so the direction does not
             // matter.
             EXPECT_TRUE(d.SetSelectedWidth(10.0f + 25.0f, 101.0f, 0));
             EXPECT_EQ(d.Points()[1].w, 20.0);
             EXPECT_TRUE(d.SetSelectedWidth(10.0f, 101.0f + 3.0f, 0));
             EXPECT_NEAR(d.Points()[1].w, 3.0, 1e-9);
         }},
        {"deleting the selected point leaves no selection",
         [] {
             CRoadDecal d;
             d.Points() = Road(5);
             d.SetSelectedPoint(2);
             EXPECT_TRUE(d.DeleteSelectedPoint());
             EXPECT_EQ(d.Points().size(), 4u);
             // The old p3 has moved down to index 2. The selection is dropped rather than passed
             // on to it, so a second delete finds nothing to remove.
             EXPECT_EQ(d.Points()[2].x, 30.0);
             EXPECT_EQ(d.GetSelectedPoint(), -1);
             EXPECT_FALSE(d.DeleteSelectedPoint());
         }},
        {"InsertPointAt(1.5) on six points inserts at index 3",
         [] {
             CRoadDecal d;
             d.Points() = Road(6);
             // Read before the insertion, which changes the curve. Parameter 0 lies at p1, so 1.5
             // is halfway along the stretch from p2 to p3, and the new point goes in ahead of the
             // old p3.
             const double x = d.EvalSpline(1.5, 0), y = d.EvalSpline(1.5, 1);
             d.InsertPointAt(1.5);
             ASSERT_EQ(d.Points().size(), 7u);
             EXPECT_EQ(d.Points()[3].x, x);
             EXPECT_EQ(d.Points()[3].y, y);
             EXPECT_GT(d.Points()[3].x, 20.0);
             EXPECT_LT(d.Points()[3].x, 30.0);
             EXPECT_EQ(d.Points()[4].x, 30.0);
         }},
        {"a cut at s = 3 of six points",
         [] {
             CRoadDecal d;
             d.Points() = Road(6);
             d.SetSelectedPoint(3);
             // The caller owns the new decal. The road keeps p0 to p3 and the new one takes p2 to
             // p5, so both hold p2 and p3 and each has four points, enough for one spline segment.
             std::unique_ptr<CDecal> cut(d.CutAtSelectedPoint());
             ASSERT_NE(cut, nullptr);
             ASSERT_EQ(d.Points().size(), 4u);
             EXPECT_EQ(d.Points()[3].x, 30.0);
             ASSERT_EQ(cut->Points().size(), 4u);
             EXPECT_EQ(cut->Points()[0].x, 20.0);
             EXPECT_EQ(cut->Points()[3].x, 50.0);
             EXPECT_EQ(cut->GetTypeId(), kObjectRoad);
             EXPECT_EQ(cut->GetStep(), d.GetStep());
         }},
        {"cuts at s = 1 and s = 4 are refused; spots and rivers never cut",
         [] {
             // Counted as in the cut at 3, s = 1 would leave the first part 2 points, and s = 4
             // would give the second part 3; a part needs four.
             for (int s : {1, 4}) {
                 CRoadDecal d;
                 d.Points() = Road(6);
                 d.SetSelectedPoint(s);
                 EXPECT_EQ(d.CutAtSelectedPoint(), nullptr);
                 EXPECT_EQ(d.Points().size(), 6u);
             }
             CSpotDecal spot;
             spot.Points() = Road(3);
             spot.SetSelectedPoint(1);
             EXPECT_EQ(spot.CutAtSelectedPoint(), nullptr);
             CRiverDecal river;
             river.Points() = Road(6);
             river.SetSelectedPoint(3);
             EXPECT_EQ(river.CutAtSelectedPoint(), nullptr);
         }},
        {"a spot's centre drag moves it whole",
         [] {
             CSpotDecal d;
             d.Points() = {{10, 10, 1}, {12, 12, 1}, {12, 8, 1}};
             d.SetSelectedPoint(0);
             // For a spot, false does not mean that nothing moved: all three points shift by (5,
             // 10).
             EXPECT_FALSE(d.MoveSelectedPoint(15.0f, 20.0f, 0));
             EXPECT_EQ(d.Points()[0].x, 15.0);
             EXPECT_EQ(d.Points()[1].x, 17.0);
             EXPECT_EQ(d.Points()[1].y, 22.0);
             EXPECT_EQ(d.Points()[2].x, 17.0);
             EXPECT_EQ(d.Points()[2].y, 18.0);
         }},
        {"turning a spot's first axis turns the second with it",
         [] {
             CSpotDecal d;
             d.Points() = {{10, 10, 1}, {12, 12, 1}, {12, 8, 1}};
             d.SetSelectedPoint(1);
             d.MoveSelectedPoint(10.0f, 14.0f, 0);
             EXPECT_NEAR(d.Points()[1].x, 10.0, 1e-6);
             EXPECT_NEAR(d.Points()[1].y, 14.0, 1e-6);
             // The axes start as (2, 2) and (2, -2), each 2.828 long. The drag makes the first (0,
             // 4); the second keeps its own length and turns to stay a quarter turn clockwise of
             // it, giving (2.828, 0).
             EXPECT_NEAR(d.Points()[2].x - 10.0, 2.828427, 1e-5);
             EXPECT_NEAR(d.Points()[2].y - 10.0, 0.0, 1e-5);
             d.SetSelectedPoint(2);
             d.MoveSelectedPoint(10.0f, 0.0f, 0);  // second axis toward −y, first toward +x
             // It works the other way round too: the second axis is now (0, -10), while the first
             // keeps its length of 4.
             EXPECT_NEAR(d.Points()[1].x - 10.0, 4.0, 1e-5);
             EXPECT_NEAR(d.Points()[1].y - 10.0, 0.0, 1e-5);
         }},
        {"spots ignore widths, deletion and insertion",
         [] {
             CSpotDecal d;
             d.Points() = {{10, 10, 1}, {12, 12, 1}, {12, 8, 1}};
             d.SetSelectedPoint(1);
             EXPECT_FALSE(d.SetSelectedWidth(30.0f, 30.0f, 0));
             EXPECT_FALSE(d.DeleteSelectedPoint());
             d.InsertPointAt(0.5);
             EXPECT_EQ(d.Points().size(), 3u);
             EXPECT_EQ(d.Points()[1].w, 1.0);
         }},
        {"SetAllWidths sets every point",
         [] {
             CRoadDecal d;
             d.Points() = Road(5, 1.0);
             // Needs no selection, unlike SetSelectedWidth.
             d.SetAllWidths(3.5);
             for (const DecalPoint& p : d.Points())
                 EXPECT_EQ(p.w, 3.5);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.check();
    }
}

// The distance is |dx| + |dy| and must be below 3 for these points of width 2. The curve is
// straight here with x = 10 + 10t, and the expected values fit samples 0.004 apart in t, which is
// 0.04 m. For (15, 2.9) the sample at 14.88 is 0.12 m away along the road, too far, and the one at
// 14.92 is 0.08 m away, so t is 0.492.
TEST_F(Editing, RoadHitTestTakesTheFirstSampleWithinTheWidenedDiamond) {
    CRoadDecal d;
    d.Points() = {{0, 0, 2}, {10, 0, 2}, {20, 0, 2}, {30, 0, 2}, {40, 0, 2}};
    const struct {
        double x, y;
        bool hit;
        double t;
    } cases[] = {
        {10.0, 0.0, true, 0.0},      // on p1
        {15.0, 2.9, true, 0.492},    // the first sample nearer than 0.1 m along: x = 14.92
        {15.0, 3.0, false, 0.0},     // 3.0 m from every sample
        {25.0, -2.05, true, 1.408},  // the first sample nearer than 0.95 m along: x = 24.08
        {50.0, 0.0, false, 0.0},     // beyond the end
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << ", " << c.y);
        double t = -1.0;
        // The hit returned is the first along the road, not the nearest, so t can lie a little
        // before the point that was asked for.
        EXPECT_EQ(d.HitTest(c.x, c.y, &t), c.hit);
        if (c.hit) {
            EXPECT_NEAR(t, c.t, 1e-9);
        }
    }
    CRoadDecal three;
    three.Points() = {{0, 0, 2}, {10, 0, 2}, {20, 0, 2}};
    // Three points make no spline segment, so even a position right on p1 misses.
    EXPECT_FALSE(three.HitTest(10.0, 0.0, nullptr));
}

// The spot covers the parallelogram p0 ± a ± b, where a and b run from p0 to p1 and p2. The
// diagonal spot tells this from a bounding box: 1.1a from the centre is (102.2, 102.2), inside the
// box of 96 to 104 but outside the shape.
TEST_F(Editing, SpotIsHitWhereItsGridLiesWhicheverWayItTurns) {
    const struct {
        DecalPoint p1, p2;  // around p0 = (100, 100)
    } spots[] = {
        {{102, 100, 1}, {100, 98, 1}},   // first axis +x
        {{100, 97, 1}, {98, 100, 1}},    // first axis −y: drawn over x 98..102, y 97..103
        {{102, 102, 1}, {102, 98, 1}},   // diagonal
    };
    for (const auto& s : spots) {
        CSpotDecal d;
        d.Points() = {{100, 100, 1}, s.p1, s.p2};
        // For the second spot a is (0, -3) and b is (-2, 0), so the factors 0.9 and 0.9 give
        // (98.2, 97.3), just inside its corner.
        const double ax = s.p1.x - 100, ay = s.p1.y - 100, bx = s.p2.x - 100, by = s.p2.y - 100;
        // Inside: p0 + 0.9 (±a ± b); outside: p0 + 1.1 (±a), p0 + 1.1 (±b).
        for (double sa : {-0.9, 0.9})
            for (double sb : {-0.9, 0.9})
                EXPECT_TRUE(d.HitTest(100 + sa * ax + sb * bx, 100 + sa * ay + sb * by, nullptr));
        // Each probe passes the middle of one of the four edges by a tenth of the half size.
        for (double k : {-1.1, 1.1}) {
            EXPECT_FALSE(d.HitTest(100 + k * ax, 100 + k * ay, nullptr));
            EXPECT_FALSE(d.HitTest(100 + k * bx, 100 + k * by, nullptr));
        }
    }
}

TEST_F(Editing, SplinePassesThroughTheInnerPointsAndEndsAtTheLastButOne) {
    CRoadDecal d;
    d.Points() = {{0, 0, 1}, {10, 5, 2}, {20, -5, 3}, {35, 0, 4}, {40, 10, 5}};
    for (int i = 1; i <= 3; ++i)
        for (int c = 0; c < 3; ++c) {
            const DecalPoint& p = d.Points()[size_t(i)];
            // Parameter i - 1 falls on point i, and component 2 is the width, so widths are
            // interpolated along the road just as positions are.
            EXPECT_NEAR(d.EvalSpline(i - 1.0, c), c == 0 ? p.x : c == 1 ? p.y : p.w, 1e-12);
        }
    // t = n − 3 takes the last segment at s = 1; nothing beyond p(n−1) is read.
    EXPECT_NEAR(d.EvalSpline(2.0, 0), 35.0, 1e-12);
}

}  // namespace
