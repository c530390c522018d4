/*
 * Checks a polygon's geometry queries, its editing and its saved form against values worked out by
 * hand. Most tests share four constant rings and copy one when they need to change it. Points are
 * stored without repeating the first; area, containment and nearest-point queries add the closing
 * edge, while path length and walking by distance treat the points as an open line. Bounds are
 * stored beside the points, and some operations leave them for the caller to refresh. Saving and
 * loading are tested through plain byte vectors, so that records can be cut or patched in between.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <cstring>

#include "Engine/core/SaveBuffer.h"
#include "Engine/math/Polygon.h"
#include "Engine/math/Random.h"

namespace {

using Bytes = std::vector<uint8_t>;

// AddPoint keeps the bounds current, so the rings are ready for use. The order of the points also
// fixes the edge numbers: edge i starts at point i.
CPolygon Make(std::initializer_list<Point2d> points) {
    CPolygon p;
    for (const Point2d& q : points) p.AddPoint(q);
    return p;
}

// Edges 0 to 3 are bottom, right, top and left; the left one closes the ring from (0, 10) to (0,
// 0). Expected edge numbers below rely on this.
const CPolygon kSquare = Make({{0, 0}, {10, 0}, {10, 10}, {0, 10}});
// An L: the notch is the square (4, 4)-(10, 10).
const CPolygon kEll = Make({{0, 0}, {10, 0}, {10, 4}, {4, 4}, {4, 10}, {0, 10}});
const CPolygon kTriangle = Make({{0, 0}, {10, 0}, {0, 10}});
// Has the same bounds as the square, so its empty corners show whether a test looks beyond the
// bounds.
const CPolygon kDiamond = Make({{5, 0}, {10, 5}, {5, 10}, {0, 5}});

Bytes Saved(CPolygon& p) {
    CSaveBuffer b;
    EXPECT_TRUE(p.Save(&b));
    // Copies the bytes out, because the buffer ends with this function.
    return Bytes(b.GetData(), b.GetData() + b.GetSize());
}

bool LoadFrom(CPolygon& p, const Bytes& bytes) {
    CSaveBuffer b;
    b.Assign(bytes.data(), uint32_t(bytes.size()));
    return p.Load(&b) != 0;
}

void ExpectNear(const Point2d& p, const Point2d& q, double tol = 1e-9) {
    EXPECT_NEAR(p.x, q.x, tol);
    EXPECT_NEAR(p.y, q.y, tol);
}

}  // namespace

TEST(Polygon, ContainsOnConvexConcaveAndDegenerateRings) {
    const CPolygon empty;
    const CPolygon single = Make({{5, 5}});
    const CPolygon line = Make({{0, 0}, {10, 10}});
    const CPolygon collinear = Make({{0, 0}, {5, 0}, {10, 0}});
    const struct {
        const char* name;
        // A reference, so the rings must outlive the table; that is why the degenerate ones are
        // named locals above.
        const CPolygon& polygon;
        Point2d p;
        bool inside;
    } cases[] = {
        {"square centre", kSquare, {5, 5}, true},
        {"square outside right", kSquare, {15, 5}, false},
        {"square outside below", kSquare, {5, -0.1}, false},
        {"square near a corner", kSquare, {9.999, 0.001}, true},
        {"ray through the far corner", kSquare, {6, 4}, true},
        {"ell arm", kEll, {2, 8}, true},
        {"ell foot", kEll, {8, 2}, true},
        {"ell notch", kEll, {7, 7}, false},
        {"ell notch corner region", kEll, {4.5, 4.5}, false},
        {"triangle inside", kTriangle, {2, 2}, true},
        {"triangle beyond the hypotenuse", kTriangle, {6, 6}, false},
        {"diamond centre", kDiamond, {5, 5}, true},
        {"diamond bounds corner", kDiamond, {1, 1}, false},
        // The ray toward the far point only touches the vertex (10, 5).
        {"ray touching a vertex", kDiamond, {6.8, 0}, false},
        {"empty", empty, {0, 0}, false},
        {"single point", single, {5, 5}, false},
        {"two points", line, {5, 5}, false},
        {"collinear points", collinear, {5, 0}, false},
    };
    for (const auto& c : cases) EXPECT_EQ(c.polygon.Contains(c.p), c.inside) << c.name;
}

// With false as the last argument the parity of the crossings decides; with true a single crossing
// is enough. The far point (90, 130) is chosen to meet vertices exactly: from (6, 4) the slope is
// 126 / 84 = 1.5, which reaches (10, 10), and from (6.8, 0) it is 130 / 83.2 = 1.5625, which
// reaches (10, 5).
TEST(Polygon, VertexPassesCountOnceWhenCrossingAndNeverWhenTouching) {
    // Crossing through the corner (10, 10): the parity tells inside.
    EXPECT_TRUE(kSquare.IntersectsSegment({6, 4}, {90, 130}, false));
    // The line only touches the diamond's right vertex: no crossing at all.
    EXPECT_FALSE(kDiamond.IntersectsSegment({6.8, 0}, {90, 130}, false));
    // A line along the square's bottom edge, beyond both ends of it: the
    // collinear edge is walked over and the ring only touches the line.
    EXPECT_FALSE(kSquare.IntersectsSegment({-5, 0}, {-1, 0}, false));
    // Diagonal corner to corner: passes through two vertices, crossing.
    EXPECT_TRUE(kSquare.IntersectsSegment({0, 0}, {10, 10}, true));
    // In through one vertex and out through another: the parity is even,
    // yet the segment meets the ring.
    EXPECT_TRUE(kSquare.IntersectsSegment({-5, -5}, {15, 15}, true));
    // Both ends are outside and the ring is crossed twice, so parity alone reports nothing.
    EXPECT_FALSE(kSquare.IntersectsSegment({-5, -5}, {15, 15}, false));
    // Leaving a corner away from the ring, or running along an edge, does not meet it.
    EXPECT_FALSE(kSquare.IntersectsSegment({0, 0}, {-5, 5}, true));
    EXPECT_FALSE(kSquare.IntersectsSegment({0, 10}, {10, 10}, true));
}

TEST(Polygon, SegmentTests) {
    EXPECT_TRUE(kSquare.IntersectsSegment({5, 5}, {90, 130}, false));
    EXPECT_EQ(kSquare.CountCrossings({5, 5}, {90, 130}, 10), 1);
    EXPECT_EQ(kSquare.CountCrossings({-5, 5}, {15, 5}, 10), 2);
    // Counting ends as soon as the limit is exceeded, so the result is limit + 1 at most here, not
    // the full 2.
    EXPECT_EQ(kSquare.CountCrossings({-5, 5}, {15, 5}, 0), 1);  // stops past the limit
    // The vertical line x = 8 meets the foot at y = 0 and y = 4; the next line, y = 6, meets the
    // arm at x = 0 and x = 4.
    EXPECT_EQ(kEll.CountCrossings({8, -1}, {8, 12}, 10), 2);
    EXPECT_EQ(kEll.CountCrossings({-2, 6}, {12, 6}, 10), 2);

    // A segment wholly inside counts as a hit although it crosses no edge, while one running along
    // an edge does not. The notch segment from (6, 6) to (8, 9) lies within the L's bounds but
    // outside its ring.
    const struct {
        const char* name;
        Point2d a, b;
        bool stop;
        bool hit;
    } cases[] = {
        {"through, stop at first", {-5, 5}, {15, 5}, true, true},
        {"through, parity only", {-5, 5}, {15, 5}, false, false},
        {"wholly inside", {2, 2}, {3, 3}, true, true},
        {"one end inside", {5, 5}, {15, 5}, false, true},
        {"outside", {11, 0}, {20, 20}, true, false},
        {"along an edge", {0, 0}, {10, 0}, true, false},
        {"inside the notch", {6, 6}, {8, 9}, true, false},
        {"across the notch", {2, 7}, {9, 3}, true, true},
    };
    for (const auto& c : cases) {
        // The case name picks the ring: names containing "notch" run on the L, the others on the
        // square. Renaming a case can change what it tests.
        const CPolygon& poly = std::string(c.name).find("notch") != std::string::npos ? kEll : kSquare;
        EXPECT_EQ(poly.IntersectsSegment(c.a, c.b, c.stop), c.hit) << c.name;
    }
}

TEST(Polygon, CrossesPolygon) {
    EXPECT_TRUE(kSquare.CrossesPolygon(Make({{5, 5}, {15, 5}, {15, 15}, {5, 15}})));
    // No edges cross here; containment alone is enough.
    EXPECT_TRUE(kSquare.CrossesPolygon(Make({{2, 2}, {3, 2}, {3, 3}})));  // inside
    EXPECT_FALSE(kSquare.CrossesPolygon(Make({{20, 20}, {30, 20}, {30, 30}})));
    EXPECT_FALSE(kEll.CrossesPolygon(Make({{6, 6}, {9, 6}, {9, 9}, {6, 9}})));  // in the notch
    EXPECT_FALSE(kSquare.CrossesPolygon(CPolygon()));
}

// Edges that properly cross or overlap along a stretch make a ring self-intersecting. Neighbouring
// edges sharing their vertex do not, nor does a vertex that merely rests on another edge, like (5,
// 0) on the bottom edge of the last case.
TEST(Polygon, SelfIntersection) {
    const struct {
        const char* name;
        CPolygon polygon;
        bool crossing;
    } cases[] = {
        {"triangle", kTriangle, false},
        {"square", kSquare, false},
        {"ell", kEll, false},
        {"bow-tie", Make({{0, 0}, {10, 10}, {10, 0}, {0, 10}}), true},
        {"closing edge crosses", Make({{0, 0}, {10, 0}, {10, 10}, {5, -5}, {0, 10}}), true},
        {"later edge inside an earlier one",
         Make({{0, 0}, {10, 0}, {10, 3}, {7, 3}, {7, 0}, {3, 0}, {3, -3}, {0, -3}}), true},
        // The earlier edge lies inside the later one: still an overlap.
        {"earlier edge inside a later one",
         Make({{3, 0}, {7, 0}, {7, -3}, {12, -3}, {12, 0}, {-2, 0}, {-2, 5}, {3, 5}}), true},
        {"touching at a vertex only", Make({{0, 0}, {10, 0}, {10, 10}, {5, 0}, {0, 10}}), false},
    };
    for (const auto& c : cases) EXPECT_EQ(c.polygon.IsSelfIntersecting(), c.crossing) << c.name;
}

TEST(Polygon, AreaAndLengths) {
    EXPECT_EQ(kSquare.Area(), 100.0);
    // The full 10 by 10 square less the 6 by 6 notch.
    EXPECT_EQ(kEll.Area(), 64.0);
    EXPECT_EQ(kTriangle.Area(), 50.0);
    EXPECT_EQ(CPolygon().Area(), 0.0);
    // Clockwise rings have the same area.
    EXPECT_EQ(Make({{0, 10}, {10, 10}, {10, 0}, {0, 0}}).Area(), 100.0);
    EXPECT_EQ(kSquare.PathLength(), 30.0);  // open: no closing edge
    EXPECT_EQ(Make({{1, 1}}).PathLength(), 0.0);
}

TEST(Polygon, NearestBoundaryPoint) {
    int edge = -1;
    double t = -1;
    kSquare.NearestEdgeParam({5, -3}, edge, t);
    EXPECT_EQ(edge, 0);
    EXPECT_DOUBLE_EQ(t, 0.5);
    ExpectNear(kSquare.NearestPoint({5, -3}), {5, 0});
    // Past both edges the nearest point is held at their shared corner.
    ExpectNear(kSquare.NearestPoint({12, 13}), {10, 10});
    ExpectNear(kSquare.NearestPoint({1, 6}), {0, 6});   // inside, nearest the closing edge
    kSquare.NearestEdgeParam({5, 5}, edge, t);           // all four tie: the first wins
    EXPECT_EQ(edge, 0);
    // The closing edge runs downwards from (0, 10), so a quarter of the way along is y = 7.5.
    ExpectNear(kSquare.EdgePoint(3, 0.25), {0, 7.5});
}

TEST(Polygon, PointAtDistanceWalksThePolyline) {
    // Segment lengths are 10, 0 and 5, 15 in total. The repeated point makes a segment without a
    // direction, from which no heading could be taken.
    const CPolygon path = Make({{0, 0}, {10, 0}, {10, 0}, {10, 5}});
    Point2d p;
    int index = 0;
    float heading = 9.0f;
    path.PointAtDistance(4, p, index, heading);
    ExpectNear(p, {4, 0});
    // The index names the point at the end of the segment reached, not its start.
    EXPECT_EQ(index, 1);
    EXPECT_EQ(heading, 0.0f);
    path.PointAtDistance(12, p, index, heading);  // the zero-length segment is skipped
    ExpectNear(p, {10, 2});
    EXPECT_EQ(index, 3);
    EXPECT_FLOAT_EQ(heading, float(ground::kPi / 2));
    // Reset so that the check below can tell whether heading was written: past the end the last
    // point and index -1 are returned, and heading is left alone.
    heading = 9.0f;
    path.PointAtDistance(100, p, index, heading);
    EXPECT_EQ(p, (Point2d{10, 5}));
    EXPECT_EQ(index, -1);
    EXPECT_EQ(heading, 9.0f);
}

TEST(Polygon, EditingKeepsTheBounds) {
    CPolygon p;
    // Empty bounds are inverted, with minimum above maximum, so the first point added sets all
    // four sides.
    EXPECT_EQ(p.GetBounds().minX, DBL_MAX);
    EXPECT_EQ(p.GetBounds().maxY, -DBL_MAX);
    p.AddPoint({1, 2});
    EXPECT_EQ(p.GetBounds().minX, 1);
    EXPECT_EQ(p.GetBounds().maxX, 1);
    p.AddPoint({5, -3});
    // The new point goes after the given index, so index 1 of two points appends.
    p.InsertPoint(1, {9, 9});  // after the last point: appends
    ASSERT_EQ(p.GetCount(), 3);
    EXPECT_EQ(p.GetPoint(2), (Point2d{9, 9}));
    p.InsertPoint(0, {0, 0});
    EXPECT_EQ(p.GetPoint(1), (Point2d{0, 0}));
    // Index 4 equals the count and is already out of range.
    p.InsertPoint(4, {100, 100});  // beyond: ignored
    p.RemovePoint(7);              // beyond: ignored
    EXPECT_EQ(p.GetCount(), 4);
    EXPECT_EQ(p.GetBounds().maxX, 9);
    p.RemovePoint(3);
    // Removing the outermost point has to shrink the bounds, so widening them on each edit would
    // not be enough.
    EXPECT_EQ(p.GetBounds().maxX, 5);
    p.SetPoint(0, {-4, 0});
    EXPECT_EQ(p.GetBounds().minX, -4);
    p.RemoveLastPoint();
    EXPECT_EQ(p.GetBounds().minY, 0);

    CPolygon copy;
    copy.CopyPoints(kSquare);
    EXPECT_EQ(copy.GetCount(), 4);
    EXPECT_EQ(copy.GetBounds().minX, DBL_MAX);  // bounds are the caller's to update
    copy.UpdateBounds();
    EXPECT_EQ(copy.GetBounds().maxY, 10);

    p.Clear();
    EXPECT_EQ(p.GetCount(), 0);
    EXPECT_EQ(p.GetBounds().minX, DBL_MAX);
    // Removing from an empty polygon must be harmless.
    p.RemoveLastPoint();
}

TEST(Polygon, HitsAndBoundaryWalks) {
    CPolygon square = kSquare;
    // A nonzero start value shows that CollectHits leaves the counter at 0.
    square.SetCounter(5);
    std::vector<CPolygonHit> hits;
    square.CollectHits({-5, 2}, {15, 2}, hits);
    EXPECT_EQ(square.GetCounter(), 0);
    ASSERT_EQ(hits.size(), 2u);
    // Hits come in edge order, not in order along the segment: the right edge at x = 10 has
    // segment parameter 15 / 20 = 0.75 and precedes the left edge at 5 / 20 = 0.25. The edge
    // parameter 0.2 is the height 2 out of 10.
    EXPECT_EQ(hits[0].edge, 1);
    EXPECT_DOUBLE_EQ(hits[0].edgeParam, 0.2);
    EXPECT_DOUBLE_EQ(hits[0].segmentParam, 0.75);
    EXPECT_EQ(hits[1].edge, 3);
    EXPECT_DOUBLE_EQ(hits[1].segmentParam, 0.25);
    // A hit points at the polygon itself, so the polygon must outlive its hits.
    EXPECT_EQ(hits[1].polygon, &square);

    // Entry on the left edge (3), exit on the right edge (1).
    const CrossingRecord entry = hits[1].Record();
    const CrossingRecord exit = hits[0].Record();
    CPolygon forward, backward;
    // Forward follows the order of the points, from the left edge round the bottom to the right
    // edge: 2 + 10 + 2 = 14. Backward goes over the top: 8 + 10 + 8 = 26. Both include the entry
    // and exit points, and together they make up the perimeter of 40.
    square.WalkForward(forward, entry, exit);
    square.WalkBackward(backward, entry, exit);
    const std::vector<Point2d> f = {{0, 2}, {0, 0}, {10, 0}, {10, 2}};
    const std::vector<Point2d> b = {{0, 2}, {0, 10}, {10, 10}, {10, 2}};
    ASSERT_EQ(forward.GetCount(), 4);
    ASSERT_EQ(backward.GetCount(), 4);
    for (int i = 0; i < 4; ++i) {
        ExpectNear(forward.GetPoint(i), f[size_t(i)]);
        ExpectNear(backward.GetPoint(i), b[size_t(i)]);
    }
    EXPECT_DOUBLE_EQ(forward.PathLength(), 14.0);
    EXPECT_DOUBLE_EQ(backward.PathLength(), 26.0);
}

TEST(Polygon, NewPolygonSavesAsFortyOneBytes) {
    CPolygon p;
    const Bytes bytes = Saved(p);
    // One version byte, a 4-byte count, four 8-byte bounds and a 4-byte counter: 1 + 4 + 32 + 4 =
    // 41.
    ASSERT_EQ(bytes.size(), 41u);
    EXPECT_EQ(bytes[0], 0);                      // version
    EXPECT_EQ(Bytes(bytes.begin() + 1, bytes.begin() + 5), Bytes(4, 0));  // count
    double minX = 0, maxY = 0;
    // The bounds begin at offset 5; the fourth one is at 5 + 3 · 8 = 29.
    std::memcpy(&minX, bytes.data() + 5, 8);     // little-endian host in tests
    std::memcpy(&maxY, bytes.data() + 29, 8);
    EXPECT_EQ(minX, DBL_MAX);
    EXPECT_EQ(maxY, -DBL_MAX);
    EXPECT_EQ(Bytes(bytes.begin() + 37, bytes.end()), Bytes(4, 0));  // counter
}

TEST(Polygon, SaveThenLoadRestoresPointsBoundsAndCounter) {
    CPolygon p = kEll;
    p.SetCounter(-17);
    const Bytes bytes = Saved(p);
    // Each point adds two doubles, 16 bytes, so six points make 137 bytes.
    EXPECT_EQ(bytes.size(), 41u + 16u * 6u);
    // Starts with other points, so a load that added to them instead of replacing them would fail.
    CPolygon q = kTriangle;
    ASSERT_TRUE(LoadFrom(q, bytes));
    EXPECT_EQ(q.GetPoints(), p.GetPoints());
    EXPECT_EQ(q.GetBounds().minX, 0);
    EXPECT_EQ(q.GetBounds().maxY, 10);
    EXPECT_EQ(q.GetCounter(), -17);
    EXPECT_EQ(Saved(q), bytes);

    // Stored bounds are taken as they are.
    CPolygon stale;
    // CopyPoints leaves the bounds inverted and Save writes them like that, so finding DBL_MAX
    // after loading shows that Load did not recompute them.
    stale.CopyPoints(kSquare);
    CPolygon r;
    ASSERT_TRUE(LoadFrom(r, Saved(stale)));
    EXPECT_EQ(r.GetBounds().minX, DBL_MAX);
}

TEST(Polygon, TruncatedAndCorruptedRecordsAreRefused) {
    CPolygon p = kSquare;
    const Bytes good = Saved(p);
    // Each proper prefix, from no bytes up to one byte short, has to be refused.
    for (size_t n = 0; n < good.size(); ++n) {
        CPolygon q;
        EXPECT_FALSE(LoadFrom(q, Bytes(good.begin(), good.begin() + long(n)))) << n;
    }
    const struct {
        const char* name;
        // Offset 0 is the version byte; offsets 1 to 4 hold the count, lowest byte first. A count
        // of 5 would need 121 bytes where the record has 105.
        size_t offset;
        std::vector<uint8_t> patch;
    } cases[] = {
        {"newer version", 0, {1}},
        {"negative count", 1, {0xFF, 0xFF, 0xFF, 0xFF}},
        {"huge count", 1, {0xFF, 0xFF, 0xFF, 0x7F}},
        {"count one too many", 1, {5, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        Bytes bad = good;
        std::copy(c.patch.begin(), c.patch.end(), bad.begin() + long(c.offset));
        CPolygon q;
        EXPECT_FALSE(LoadFrom(q, bad)) << c.name;
    }
    // An older (negative) version byte is accepted.
    Bytes older = good;
    // Read as a signed byte, 0xFF is -1 and thus below the current version 0.
    older[0] = 0xFF;
    CPolygon q;
    EXPECT_TRUE(LoadFrom(q, older));
}

TEST(Polygon, RandomPointsRepeatWithTheSeedAndFallInside) {
    const CPolygon rings[] = {kTriangle, kSquare, kEll, kDiamond};
    for (const CPolygon& ring : rings) {
        for (int32_t seed : {1, 7, 12345, -99, 2147483646}) {
            const Point2d p = ring.RandomPoint(seed);
            // The point depends on the ring and the seed alone, so a second call must match
            // exactly.
            EXPECT_EQ(ring.RandomPoint(seed), p) << seed;
            // Rounding may place a point on the border, where Contains can answer either way, so a
            // tiny distance to the ring is accepted too.
            const bool onBoundary = (ring.NearestPoint(p) - p).Length() < 1e-9;
            EXPECT_TRUE(ring.Contains(p) || onBoundary) << seed << ": " << p.x << ", " << p.y;
        }
    }
    // Different seeds spread over the ring.
    EXPECT_NE(kSquare.RandomPoint(1), kSquare.RandomPoint(2));
    // The triangle's point follows the three draws directly.
    CRandom rng;
    rng.SetSeed(5);
    // The draws must be made in this order; declarators in one declaration are initialised from
    // left to right.
    const double u1 = rng.Uniform(), u2 = rng.Uniform(), u3 = rng.Uniform();
    // The first draw picks a point on the bottom edge, the second one on the left edge, and the
    // third a point between the two, which therefore stays within the triangle.
    const Point2d x{10 * u1, 0}, y{0, 10 * u2};
    const Point2d expected = x + (y - x) * u3;
    const Point2d got = kTriangle.RandomPoint(5);
    EXPECT_DOUBLE_EQ(got.x, expected.x);
    EXPECT_DOUBLE_EQ(got.y, expected.y);
    // Degenerate rings.
    EXPECT_EQ(CPolygon().RandomPoint(3), (Point2d{0, 0}));
    // One point has no area to choose from, so that point itself is returned; an empty ring gives
    // the origin.
    CPolygon single;
    single.AddPoint({4, 5});
    EXPECT_EQ(single.RandomPoint(3), (Point2d{4, 5}));
}
