/*
 * Checks the planar geometry the engine uses on the ground: points, angles, lines, segments,
 * upright and turned rectangles, and the arcs a vehicle drives. The tests are independent and
 * share only two small helpers, one comparing points within a tolerance and one building a turned
 * rectangle. Most run a table of named cases, so a failure prints the case it came from. Much of
 * the weight lies on boundaries: which shapes count touching as contact, which tolerance applies,
 * and which outputs stay untouched when a function reports 0. Angles are in radians and grow
 * counter-clockwise.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "Engine/core/SaveBuffer.h"
#include "Engine/math/Ground2d.h"

namespace {

constexpr double kPi = ground::kPi;

// The default tolerance suits values computed in double throughout. Rectangles turned by a float
// heading need a wider one: float(kPi / 2) is off by about 4e-8, which moves a corner 2 units away
// by nearly 1e-7, so those callers pass 1e-6.
void ExpectNear(const Point2d& p, const Point2d& q, double tol = 1e-9) {
    EXPECT_NEAR(p.x, q.x, tol);
    EXPECT_NEAR(p.y, q.y, tol);
}

// Building through Set matters because Set also derives radius, half the diagonal, which Contains
// uses for its quick reject.
OrientedRect Rect(Point2d c, float heading, double len, double wid) {
    OrientedRect r;
    r.Set(c, heading, len, wid);
    return r;
}

}  // namespace

// Add, Sub and Scaled return new points and leave p alone, which is why the three checks can all
// start from (3, 4). Normalize, Rotate and Clear change the point in place, so their order here
// matters.
TEST(Ground2d, PointOperations) {
    Point2d p{3, 4};
    EXPECT_EQ(p.Length(), 5.0);
    EXPECT_EQ(p.Add({1, 1}), (Point2d{4, 5}));
    EXPECT_EQ(p.Sub({1, 1}), (Point2d{2, 3}));
    EXPECT_EQ(Scaled(p, 2), (Point2d{6, 8}));
    p.Normalize();
    ExpectNear(p, {0.6, 0.8});
    Point2d r{1, 0};
    r.Rotate(kPi / 2);
    ExpectNear(r, {0, 1});
    p.Clear();
    EXPECT_EQ(p, (Point2d{0, 0}));
}

TEST(Ground2d, NormalizeAngleWrapsIntoHalfTurns) {
    // Results lie within half a turn of zero, and an odd number of half turns comes out as +pi: 5
    // pi leaves pi after two full turns are removed. 3 pi / 2 is past half a turn, so one turn is
    // subtracted, giving -pi / 2.
    const struct {
        double in, out;
    } cases[] = {
        {3 * kPi / 2, -kPi / 2}, {-3 * kPi / 2, kPi / 2}, {0.5, 0.5},
        {5 * kPi, kPi},          {2 * kPi, 0.0},          {-kPi / 4, -kPi / 4},
    };
    for (const auto& c : cases) EXPECT_NEAR(NormalizeAngle(c.in), c.out, 1e-12) << c.in;
}

TEST(Ground2d, NormalizeAngleInSinglePrecision) {
    // 7 - 6.2831855 = 0.7168 and -4 + 6.2831855 = 2.2832. An input already in range must come back
    // bit for bit, hence the exact comparison for 0.5.
    EXPECT_NEAR(NormalizeAngle(7.0f), 0.7168f, 1e-4f);
    EXPECT_NEAR(NormalizeAngle(-4.0f), 2.2832f, 1e-4f);
    EXPECT_EQ(NormalizeAngle(0.5f), 0.5f);
    // One correction only: the remainder never exceeds one turn.
    EXPECT_NEAR(NormalizeAngle(100.0f), std::fmod(100.0f, 6.2831855f) - 6.2831855f, 1e-6f);
}

TEST(Ground2d, AngleInArcRunsFromTheStartOverTheSweep) {
    // The start belongs to the arc and the end does not, so a sweep of zero holds nothing, not
    // even its start. A negative sweep runs clockwise. Angles are compared modulo a full turn:
    // -3.1 equals 3.183, which is 0.083 past a start of 3.1 and inside a sweep of 0.2. A sweep of
    // a full turn or more holds the angles tried against it.
    const struct {
        float a, start, sweep;
        bool in;
    } cases[] = {
        {0.1f, 0.0f, 0.5f, true},   {-0.1f, 0.0f, 0.5f, false}, {-0.1f, 0.0f, -0.5f, true},
        {0.5f, 0.0f, 0.5f, false},  {0.0f, 0.0f, 0.5f, true},   {0.0f, 0.0f, 0.0f, false},
        {3.0f, 2.9f, 0.2f, true},   {-3.1f, 3.1f, 0.2f, true},  {7.0f, 0.5f, 0.3f, true},
        // Wider than half a turn: three quarters from 0 hold 200 degrees,
        // not 300; the same the other way round.
        {3.4906585f, 0.0f, 4.712389f, true}, {-2.6179939f, 0.0f, 4.712389f, true},
        {-1.0f, 0.0f, 4.712389f, false},     {-3.4906585f, 0.0f, -4.712389f, true},
        {1.0f, 0.0f, -4.712389f, false},     {2.0f, 1.0f, 6.2831855f, true},
        {-2.0f, 1.0f, -7.0f, true},
    };
    for (const auto& c : cases) EXPECT_EQ(AngleInArc(c.a, c.start, c.sweep), c.in) << c.a << " " << c.start << " " << c.sweep;
}

// The record is a fixed binary layout, so its size and its unused bytes are checked as well as the
// round trip.
TEST(Ground2d, OrientedRectRecordIs48BytesWithEveryFieldAsStored) {
    OrientedRect r;
    r.Set({1.5, -2.5}, 0.75f, 6.0, 3.0);
    r.radius = 99.0;  // taken as stored, not recomputed
    CSaveBuffer buffer;
    ASSERT_TRUE(SaveOrientedRect(buffer, r));
    // Two doubles of centre take 16 bytes, the float heading 4, the gap 4, and length, width and
    // radius 24: 48 in all.
    ASSERT_EQ(buffer.GetSize(), 48u);
    const uint8_t* bytes = buffer.GetData();
    // The gap after the heading must be written as zeros; stray memory there would make equal
    // rectangles give different records.
    for (int i = 20; i < 24; ++i) EXPECT_EQ(bytes[i], 0) << i;
    OrientedRect back;
    ASSERT_TRUE(LoadOrientedRect(buffer, back));
    EXPECT_EQ(back.centre, r.centre);
    EXPECT_EQ(back.heading, r.heading);
    EXPECT_EQ(back.length, 6.0);
    EXPECT_EQ(back.width, 3.0);
    EXPECT_EQ(back.radius, 99.0);
    CSaveBuffer shortBuffer;
    // One byte short of a record: the load must refuse it and leave the target with the zero
    // length it was constructed with.
    shortBuffer.Assign(bytes, 47);
    OrientedRect untouched;
    EXPECT_FALSE(LoadOrientedRect(shortBuffer, untouched));
    EXPECT_EQ(untouched.length, 0.0);
}

TEST(Ground2d, LineFromPoints) {
    double slope = 0, intercept = 0;
    // The slope is (5 - 1) / (2 - 0) = 2, and the line passes x = 0 at 1.
    LineFromPoints({0, 1}, {2, 5}, slope, intercept);
    EXPECT_DOUBLE_EQ(slope, 2.0);
    EXPECT_DOUBLE_EQ(intercept, 1.0);
}

TEST(Ground2d, SegmentParametersAndAngles) {
    // Parameters run from 0 at the first end to 1 at the second and are not clamped by PointAt or
    // ProjectParam. Projecting (3, 7) gives 3 * 10 / 100 = 0.3; (-5, 1) lies behind the start and
    // gives -0.5.
    const Segment2d s{{0, 0}, {10, 0}};
    EXPECT_EQ(s.PointAt(0.25), (Point2d{2.5, 0}));
    EXPECT_EQ(s.PointAt(1.5), (Point2d{15, 0}));
    EXPECT_EQ(s.Length(), 10.0);
    EXPECT_DOUBLE_EQ(s.ProjectParam({3, 7}), 0.3);
    EXPECT_DOUBLE_EQ(s.ProjectParam({-5, 1}), -0.5);
    // The squared length is 1e-8, so the segment is treated as a point and the parameter is 0.
    // Dividing anyway would give 0.0004 / 1e-8 = 40000.
    EXPECT_EQ((Segment2d{{1, 1}, {1, 1.0001}}).ProjectParam({5, 5}), 0.0);  // |b-a|^2 below 1e-7
    EXPECT_NEAR(s.AngleBetween({{0, 0}, {0, 3}}), kPi / 2, 1e-12);
    EXPECT_NEAR(s.AngleBetween({{0, 0}, {-4, 0}}), kPi, 1e-12);
    // Only directions count: the two segments lie apart yet enclose no angle.
    EXPECT_EQ(s.AngleBetween({{1, 1}, {3, 1}}), 0.0);
}

TEST(Ground2d, IntersectLinesLeavesOutputsOfParallelLines) {
    // Marker values that show whether a call without a crossing wrote to its outputs.
    double s = 42, t = 43;
    EXPECT_EQ(IntersectLines({{0, 0}, {1, 0}}, {{0, 1}, {5, 1}}, s, t), 0);
    EXPECT_EQ(s, 42);
    EXPECT_EQ(t, 43);
    // The lines meet at (1, 0), halfway along the first and one unit up the four of the second,
    // hence 0.5 and 0.25.
    EXPECT_EQ(IntersectLines({{0, 0}, {2, 0}}, {{1, -1}, {1, 3}}, s, t), 1);
    EXPECT_DOUBLE_EQ(s, 0.5);
    EXPECT_DOUBLE_EQ(t, 0.25);
    // Lines cross outside both segments: parameters are not clamped.
    EXPECT_EQ(IntersectLines({{0, 0}, {1, 0}}, {{3, 1}, {3, 2}}, s, t), 1);
    EXPECT_DOUBLE_EQ(s, 3.0);
    EXPECT_DOUBLE_EQ(t, -1.0);
}

TEST(Ground2d, SegmentsCrossOnlyProperlyWithinTheTolerance) {
    // With A one unit long on the x axis, a parameter on A equals a distance, and the cross
    // product with B equals B's rise in y. That lets the cases below place themselves just to
    // either side of 1e-7. A crossing must lie farther than that from the ends, so shared end
    // points and T contacts do not count.
    const Segment2d A{{0, 0}, {1, 0}};
    const struct {
        const char* name;
        Segment2d B;
        bool cross;
    } cases[] = {
        {"X at midpoints", {{0.5, -1}, {0.5, 1}}, true},
        {"shared end point", {{1, 0}, {2, 1}}, false},
        {"T on the start", {{0, -1}, {0, 1}}, false},
        {"end of B on A", {{0.5, -1}, {0.5, 0}}, false},
        {"within 1e-7 of A's end", {{0.99999995, -1}, {0.99999995, 1}}, false},
        {"just past 1e-7 of A's start", {{2e-7, -1}, {2e-7, 1}}, true},
        {"collinear overlapping", {{0.2, 0}, {0.8, 0}}, false},
        {"parallel", {{0, 1}, {1, 1}}, false},
        {"cross product at 1e-7 counts as parallel", {{0, -0.5e-7}, {1, 0.5e-7}}, false},
        {"cross product just above 1e-7", {{0, -1e-7}, {1, 1e-7}}, true},
        {"misses", {{2, -1}, {2, 1}}, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SegmentsCross(A, c.B), c.cross) << c.name;
    }
}

TEST(Ground2d, RectOverlapAndGrowth) {
    // Overlaps treats both rectangles as closed, so one common corner is enough.
    // IntersectsSegment, tested next, does not count contact with the boundary.
    const Rect2d r{0, 0, 10, 10};
    EXPECT_TRUE(r.Overlaps({10, 10, 20, 20}));  // touching corner
    EXPECT_TRUE(r.Overlaps({2, 2, 3, 3}));
    EXPECT_FALSE(r.Overlaps({10.0001, 0, 20, 10}));
    // Each coordinate is sorted on its own, so the points may come in any order: (5, -1) and (2,
    // 3) give x from 2 to 5 and y from -1 to 3.
    Rect2d g = Rect2d::FromPoints({5, -1}, {2, 3});
    EXPECT_EQ(g.minX, 2);
    EXPECT_EQ(g.maxY, 3);
    // Adding a point only widens the rectangle: minX and maxY move out to it, while maxX keeps its
    // 5.
    g.AddPoint({-4, 10});
    EXPECT_EQ(g.minX, -4);
    EXPECT_EQ(g.maxY, 10);
    EXPECT_EQ(g.maxX, 5);
}

TEST(Ground2d, RectIntersectsSegmentOnlyThroughItsInside) {
    const Rect2d r{0, 0, 10, 10};
    // A hit needs some part of the segment strictly inside. The path from (-5, -5) to (15, 5)
    // enters at (5, 0) and leaves at (10, 2.5), so it hits although both ends are outside. Testing
    // the ends alone would also miss segments that join two sides.
    const struct {
        const char* name;
        Segment2d s;
        bool hit;
    } cases[] = {
        {"along the top edge", {{-5, 10}, {15, 10}}, false},
        {"one end strictly inside", {{5, 5}, {50, 50}}, true},
        {"straight through", {{-5, 5}, {15, 5}}, true},
        {"touching a corner only", {{10, 10}, {20, 0}}, false},
        {"ending on the boundary from outside", {{-5, 5}, {0, 5}}, false},
        {"outside", {{11, 0}, {20, 20}}, false},
        {"diagonal corner to corner", {{0, 0}, {10, 10}}, true},
        {"through both corners from outside", {{-5, -5}, {15, 15}}, true},
        {"through one corner and a side", {{-5, -5}, {15, 5}}, true},
        // Both ends on the boundary: a segment through the inside meets it,
        // one along a side does not.
        {"edge to opposite edge", {{0, 5}, {10, 5}}, true},
        {"edge to adjacent edge", {{0, 5}, {5, 0}}, true},
        {"corner to the middle of a far side", {{0, 0}, {10, 5}}, true},
        {"along a side, corner to corner", {{0, 0}, {0, 10}}, false},
        {"along a side, within it", {{0, 2}, {0, 8}}, false},
    };
    for (const auto& c : cases) EXPECT_EQ(r.IntersectsSegment(c.s), c.hit) << c.name;
}

TEST(Ground2d, FilletArcBetweenTwoSegments) {
    Arc2d arc;
    double s = 0, t = 0;
    // The centre lies one radius from both segments, at (9, 1). The tangent points are (9, 0) and
    // (10, 1), which gives s = 0.9 and t = 0.1. Seen from the centre they stand at -pi / 2 and 0,
    // so the sweep is a positive quarter turn.
    ASSERT_EQ(ComputeFilletArc({{0, 0}, {10, 0}}, {{10, 0}, {10, 10}}, 1.0, arc, s, t), 1);
    EXPECT_NEAR(arc.centreX, 9, 1e-12);
    EXPECT_NEAR(arc.centreY, 1, 1e-12);
    EXPECT_NEAR(s, 0.9, 1e-12);
    EXPECT_NEAR(t, 0.1, 1e-12);
    EXPECT_NEAR(arc.startAngle, -kPi / 2, 1e-12);
    EXPECT_NEAR(arc.sweep, kPi / 2, 1e-12);
    // A right turn sweeps clockwise.
    ASSERT_EQ(ComputeFilletArc({{0, 0}, {10, 0}}, {{10, 0}, {10, -10}}, 1.0, arc, s, t), 1);
    EXPECT_NEAR(arc.centreY, -1, 1e-12);
    EXPECT_NEAR(arc.sweep, -kPi / 2, 1e-12);
    // Too large a radius: the tangent points fall off the segments.
    EXPECT_EQ(ComputeFilletArc({{0, 0}, {10, 0}}, {{10, 0}, {10, 10}}, 20.0, arc, s, t), 0);
    // Collinear segments have no fillet.
    EXPECT_EQ(ComputeFilletArc({{0, 0}, {10, 0}}, {{10, 0}, {20, 0}}, 1.0, arc, s, t), 0);
}

TEST(Ground2d, TurnArcTowardATarget) {
    Arc2d arc;
    // Already facing the target: nothing to turn.
    ASSERT_EQ(ComputeTurnArc({0, 0}, {10, 0}, 0.0f, 1.0, arc), 1);
    // The sweep is the turn still needed, so it vanishes when the heading already points at the
    // target.
    EXPECT_NEAR(arc.sweep, 0.0, 1e-7);
    // Target to the left: counter-clockwise about the left circle, ending
    // where the heading is tangent toward it.
    ASSERT_EQ(ComputeTurnArc({0, 0}, {0, 10}, 0.0f, 1.0, arc), 1);
    EXPECT_NEAR(arc.centreX, 0, 1e-7);
    EXPECT_NEAR(arc.centreY, 1, 1e-7);
    EXPECT_NEAR(arc.startAngle, -kPi / 2, 1e-7);
    // The target is 9 from the centre (0, 1), straight above it. The tangent point lies acos(r /
    // d) = acos(1 / 9) before that direction, and reaching the top from -pi / 2 takes half a turn,
    // so the sweep is about 3.142 - 1.459 = 1.682.
    EXPECT_NEAR(arc.sweep, kPi - std::acos(1.0 / 9.0), 1e-7);
    // Target to the right: clockwise.
    ASSERT_EQ(ComputeTurnArc({0, 0}, {0, -10}, 0.0f, 1.0, arc), 1);
    EXPECT_NEAR(arc.centreY, -1, 1e-7);
    EXPECT_LT(arc.sweep, 0);
    // Target inside the nearer turning circle cannot be reached.
    EXPECT_EQ(ComputeTurnArc({0, 0}, {0.2, 1.0}, 0.0f, 1.0, arc), 0);
    // Target on the circle: reachable, by half a turn.
    ASSERT_EQ(ComputeTurnArc({0, 0}, {0, 2}, 0.0f, 1.0, arc), 1);
    // Here d equals r, so acos(1) = 0 and the tangent point is the target itself.
    EXPECT_NEAR(arc.sweep, kPi, 1e-7);
}

// Either turn, on either side, from any heading toward any target outside
// its circle: the arc leaves the start in the way the vehicle faces (never
// backwards round the circle) and ends headed straight at the target.
TEST(Ground2d, TurnArcsSetOffAheadAndEndTowardTheTarget) {
    // Both turning circles have their centres 6 from p and the target is 25 from p, so it is at
    // least 19 from either centre. It is therefore always outside the circle, and each combination
    // must yield an arc.
    const double r = 6.0;
    const Point2d p{3, -2};
    for (int side = 0; side < 2; ++side)
        for (int k = 0; k < 24; ++k)
            for (int j = 0; j < 16; ++j) {
                const double heading = -kPi + k * kPi / 12.0;
                // Headings step by 15 degrees and bearings by 22.5. The added 0.1 keeps the target
                // from being exactly ahead or astern, where neither side would be nearer.
                const double bearing = -kPi + j * kPi / 8.0 + 0.1;
                const Point2d q = p + Point2d{std::cos(bearing), std::sin(bearing)} * 25.0;
                // The loops carry no case names, so the trace tells which combination failed.
                SCOPED_TRACE(testing::Message() << (side ? "far" : "near") << " side, heading " << heading
                                                << ", bearing " << bearing);
                Arc2d arc;
                const int found = side ? ComputeTurnArcFarSide(p, q, float(heading), r, arc)
                                       : ComputeTurnArc(p, q, float(heading), r, arc);
                ASSERT_EQ(found, 1);
                const Point2d start = arc.PointAtAngle(arc.startAngle);
                EXPECT_NEAR(Distance(start, p), 0.0, 1e-4);
                // An arc with almost no sweep has no clear direction of travel, so its starting
                // tangent is not compared.
                if (std::fabs(arc.sweep) > 1e-6) {
                    EXPECT_NEAR(NormalizeAngle(arc.TangentAtAngle(arc.startAngle) - heading), 0.0, 1e-4);
                }
                const Point2d end = arc.PointAtAngle(arc.startAngle + arc.sweep);
                const double out = arc.TangentAtAngle(arc.startAngle + arc.sweep);
                // The difference is normalized because two equal directions may be a full turn
                // apart as numbers.
                EXPECT_NEAR(NormalizeAngle(out - std::atan2(q.y - end.y, q.x - end.x)), 0.0, 1e-4);
                // Going round once or more would reach the same end pose, so the checks above
                // could not notice it.
                EXPECT_LT(std::fabs(arc.sweep), 2.0 * kPi);
            }
}

TEST(Ground2d, KeepOutsideTurnCircle) {
    // From the origin with heading 0 and radius 2 the left circle is centred on (0, 2). The point
    // (0, 3) is 1 from it and is pushed out to 2 + 1e-7. A point on the circle counts as inside
    // and gets the same small push; one outside is left where it is and reported as 1.
    const struct {
        const char* name;
        Point2d q;
        int result;
        double distance;  // from the left circle's centre (0, 2) afterwards
    } cases[] = {
        {"inside at r/2", {0, 3}, 0, 2 + 1e-7},
        {"on the circle", {2, 2}, 0, 2 + 1e-7},
        {"outside", {0, 10}, 1, 8},
    };
    for (const auto& c : cases) {
        // The function moves its point in place, so each case works on a copy and keeps the
        // original for comparing directions.
        Point2d q = c.q;
        EXPECT_EQ(KeepOutsideTurnCircle({0, 0}, q, 0.0f, 2.0), c.result) << c.name;
        EXPECT_NEAR((q - Point2d{0, 2}).Length(), c.distance, 1e-12) << c.name;
        // Same direction from the centre.
        EXPECT_NEAR(std::atan2(q.y - 2, q.x), std::atan2(c.q.y - 2, c.q.x), 1e-12) << c.name;
    }
    // On the centre itself (computed as the function does) there is no
    // direction to keep: q leaves on the side opposite p, finite.
    Point2d q{2.0 * std::cos(kPi / 2), 2.0 * std::sin(kPi / 2)};
    EXPECT_EQ(KeepOutsideTurnCircle({0, 0}, q, 0.0f, 2.0), 0);
    EXPECT_NEAR(q.x, 0.0, 1e-9);
    EXPECT_NEAR(q.y, 4 + 1e-7, 1e-9);
}

TEST(Ground2d, OrientedRectCornersFollowTheHeading) {
    const OrientedRect r = Rect({10, 20}, float(kPi / 2), 4, 2);
    // The radius is half the diagonal: sqrt(4 * 4 + 2 * 2) / 2, about 2.236.
    EXPECT_NEAR(r.radius, std::sqrt(20.0) / 2, 1e-12);
    // Local x runs along +y, local y along -x.
    ExpectNear(r.GetCorner1(), {9, 22}, 1e-6);
    // In local terms the corners run clockwise: (2, 1), (2, -1), (-2, -1), (-2, 1). A quarter turn
    // maps local (x, y) to (-y, x), so the second lands at (10 + 1, 20 + 2).
    ExpectNear(r.GetCorner2(), {11, 22}, 1e-6);
    ExpectNear(r.GetCorner3(), {11, 18}, 1e-6);
    ExpectNear(r.GetCorner4(), {9, 18}, 1e-6);
}

TEST(Ground2d, OrientedRectContainsItsBoundary) {
    const OrientedRect r = Rect({0, 0}, 0.0f, 4, 2);
    // The corner (2, 1) is exactly radius, sqrt(5), from the centre, so the quick reject must not
    // drop points at that distance.
    const struct {
        const char* name;
        Point2d p;
        bool inside;
    } cases[] = {
        {"centre", {0, 0}, true},
        {"corner", {2, 1}, true},
        {"on a side", {0, -1}, true},
        {"just outside a side", {0, 1.000001}, false},
        {"beyond the end", {2.0001, 0}, false},
        {"farther than radius", {3, 0}, false},
    };
    for (const auto& c : cases) EXPECT_EQ(r.Contains(c.p), c.inside) << c.name;

    // The quick reject uses the stored radius alone.
    OrientedRect small = r;
    // The point (1, 0) is well within the sides, but at distance 1 it fails against a radius of
    // 0.5. Code that changes the sides by hand must keep the radius in step.
    small.radius = 0.5;
    EXPECT_FALSE(small.Contains({1, 0}));
    // A turned rectangle.
    const OrientedRect t = Rect({5, 5}, float(kPi / 4), 4, 2);
    // Both points are 1.70 from the centre. The first lies along the length, where the half side
    // is 2; the second lies across it, where the half side is 1.
    EXPECT_TRUE(t.Contains({6.2, 6.2}));
    EXPECT_FALSE(t.Contains({6.2, 3.8}));
}

// Two rectangles overlap when they share more than a boundary: apart along
// any axis of either, they do not (a turned one's corner near the other's
// corner included, where the bounding circles still meet).
TEST(Ground2d, OrientedRectsOverlapUnlessAnAxisSeparatesThem) {
    const OrientedRect r = Rect({0, 0}, 0.0f, 4, 2);
    // The two cases near the corner depend on the turned square's own axis. Along its diagonal
    // direction the corner (2, 1) projects to 2.12. The square at (2.8, 1.8) begins at 3.25 - 1 =
    // 2.25 and is apart; the one at (2.5, 1.5) begins at 2.83 - 1 = 1.83 and overlaps. The axes of
    // the first rectangle would report overlap for both.
    const struct {
        const char* name;
        OrientedRect other;
        bool overlap;
    } cases[] = {
        {"the same", Rect({0, 0}, 0.0f, 4, 2), true},
        {"inside", Rect({0.5, 0}, 0.3f, 1, 0.5), true},
        {"across it", Rect({0, 0}, float(kPi / 2), 6, 0.5), true},
        {"end to end, touching", Rect({4, 0}, 0.0f, 4, 2), false},
        {"end to end, 1 mm in", Rect({3.999, 0}, 0.0f, 4, 2), true},
        {"side by side", Rect({0, 2.01}, 0.0f, 4, 2), false},
        {"turned, its side just off the corner", Rect({2.8, 1.8}, float(kPi / 4), 2, 2), false},
        {"turned, over the corner", Rect({2.5, 1.5}, float(kPi / 4), 2, 2), true},
        {"far off", Rect({50, 0}, 0.0f, 4, 2), false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(r.Overlaps(c.other), c.overlap) << c.name;
        // The separating axis may belong to either rectangle, so swapping them checks that both
        // sets of axes are tried.
        EXPECT_EQ(c.other.Overlaps(r), c.overlap) << c.name << ", the other way";
    }
}

TEST(Ground2d, PushOutsideMovesToTheNearestSidePlusMargin) {
    const OrientedRect square = Rect({0, 0}, 0.0f, 2, 2);
    // The point moves straight through the side it is closest to and stops 0.001 beyond it. At
    // (0.8, 0.1) the right side is 0.2 away and the top 0.9, so x becomes 1.001 and y stays. Equal
    // distances are settled by a fixed order, which keeps the result repeatable.
    const struct {
        const char* name;
        Point2d p;
        Point2d out;
    } cases[] = {
        {"centre ties go to the bottom", {0, 0}, {0, -1.001}},
        {"near the top", {0.1, 0.8}, {0.1, 1.001}},
        {"near the right", {0.8, 0.1}, {1.001, 0.1}},
        {"near the left", {-0.9, 0.2}, {-1.001, 0.2}},
        {"x and y tie: y wins", {0.5, 0.5}, {0.5, 1.001}},
        {"outside stays", {3, 0}, {3, 0}},
    };
    for (const auto& c : cases) {
        Point2d p = c.p;
        square.PushOutside(p);
        ExpectNear(p, c.out, 1e-12);
    }
}

TEST(Ground2d, OrientedRectSegmentTestUsesTheShrunkRectangle) {
    const OrientedRect r = Rect({0, 0}, 0.0f, 4, 2);
    // A segment must reach slightly inside the sides to count. The top is at y = 1: a path at
    // 0.9995 misses and one at 0.998 hits, so running along a side or through the corner (2, 1) is
    // no hit. The corner cut passes (1.8, 1) and (2, 0.8), deep enough to count.
    const struct {
        const char* name;
        Point2d a, b;
        bool hit;
    } cases[] = {
        {"through the centre", {-10, 0}, {10, 0}, true},
        {"parallel 0.0005 outside the top", {-10, 1.0005}, {10, 1.0005}, false},
        {"parallel 0.0005 inside the top", {-10, 0.9995}, {10, 0.9995}, false},
        {"parallel 0.002 inside the top", {-10, 0.998}, {10, 0.998}, true},
        {"wholly inside", {-0.5, 0}, {0.5, 0}, true},
        {"beside", {-10, 3}, {10, 2}, false},
        {"grazing a corner", {1, 3}, {3, -1}, false},
        {"through a corner exactly", {1, 2}, {3, 0}, false},
        {"cutting a corner", {0.8, 2}, {3, -0.2}, true},
        {"diagonal", {-3, -2}, {3, 2}, true},
    };
    for (const auto& c : cases) EXPECT_EQ(r.IntersectsSegment(c.a, c.b), c.hit) << c.name;
}

TEST(Ground2d, FirstHitFindsTheSideMetFirst) {
    const OrientedRect r = Rect({0, 0}, 0.0f, 4, 2);
    int side = -1;
    Point2d hit;
    double angle = 0, t = 0;
    // Side 0 is the local end at x = -2. The path meets it after 8 of its 20 units, which is the
    // 0.4 HitParam gives, and at a right angle to the side.
    ASSERT_EQ(r.FirstHit({-10, 0}, {10, 0}, side, hit, angle), 1);
    EXPECT_EQ(side, 0);
    ExpectNear(hit, {-2, 0});
    EXPECT_NEAR(angle, kPi / 2, 1e-12);
    ASSERT_EQ(r.HitParam({-10, 0}, {10, 0}, t), 1);
    EXPECT_NEAR(t, 0.4, 1e-12);

    ASSERT_EQ(r.FirstHit({0, 5}, {0, -5}, side, hit, angle), 1);
    EXPECT_EQ(side, 1);
    ExpectNear(hit, {0, 1});

    // Only crossings on the segment count: from inside, where it leaves;
    // a segment that stays inside meets no side.
    ASSERT_EQ(r.HitParam({-1, 0}, {3, 0}, t), 1);
    // The path starts inside at x = -1 and leaves at x = 2, three of its four units along.
    EXPECT_NEAR(t, 0.75, 1e-12);
    t = 42.0;
    EXPECT_EQ(r.HitParam({-1, 0}, {1, 0}, t), 0);
    EXPECT_EQ(t, 42.0);

    // Beside the rectangle: no hit, outputs untouched.
    side = 7;
    EXPECT_EQ(r.FirstHit({-10, 5}, {10, 5}, side, hit, angle), 0);
    EXPECT_EQ(side, 7);

    // Turned a quarter: world -x is the local top.
    const OrientedRect turned = Rect({0, 0}, float(kPi / 2), 4, 2);
    ASSERT_EQ(turned.FirstHit({-10, 0}, {10, 0}, side, hit, angle), 1);
    EXPECT_EQ(side, 1);
    // The near side is now half the width away, not half the length, so the hit is at x = -1.
    ExpectNear(hit, {-1, 0}, 1e-6);
}

// The bounding rectangle holds all four corners, turned or not; inflating
// grows both sides by the margin on each end and recomputes the radius.
TEST(Ground2d, OrientedRectBoundsAndInflate) {
    // At 45 degrees the half extent on both axes is (2 + 1) / sqrt(2) = 1.5 * sqrt(2), about 2.12.
    struct Case {
        float heading;
        Point2d min, max;
    } cases[] = {
        {0.0f, {8, 19}, {12, 21}},
        {float(kPi / 2), {9, 18}, {11, 22}},
        {float(kPi / 4), {10 - 1.5 * std::sqrt(2.0), 20 - 1.5 * std::sqrt(2.0)},
         {10 + 1.5 * std::sqrt(2.0), 20 + 1.5 * std::sqrt(2.0)}},
    };
    for (const Case& c : cases) {
        const OrientedRect r = Rect({10, 20}, c.heading, 4, 2);
        Point2d min, max;
        r.GetBoundingRect(min, max);
        EXPECT_NEAR(min.x, c.min.x, 1e-5) << c.heading;
        EXPECT_NEAR(min.y, c.min.y, 1e-5) << c.heading;
        EXPECT_NEAR(max.x, c.max.x, 1e-5) << c.heading;
        EXPECT_NEAR(max.y, c.max.y, 1e-5) << c.heading;
    }
    // Exactly the corners' extremes, not nearly: a moving vehicle's bounds
    // decide where it is filed, and saved battles replay bit for bit.
    for (int i = -40; i <= 40; ++i) {
        // The headings run from -6.548 to 6.548, slightly more than a full turn each way, so the
        // corners take turns at being the extreme ones. The uneven centre and sizes make rounding
        // differences show up.
        const OrientedRect turned = Rect({1234.56789, -87.125}, float(i) * 0.1637f, 6.3, 2.9);
        Point2d min, max;
        turned.GetBoundingRect(min, max);
        Point2d lo = turned.GetCorner1(), hi = lo;
        for (const Point2d& c : {turned.GetCorner2(), turned.GetCorner3(), turned.GetCorner4()}) {
            lo = {std::min(lo.x, c.x), std::min(lo.y, c.y)};
            hi = {std::max(hi.x, c.x), std::max(hi.y, c.y)};
        }
        EXPECT_EQ(min, lo) << turned.heading;
        EXPECT_EQ(max, hi) << turned.heading;
    }
    OrientedRect r = Rect({0, 0}, 0.3f, 4, 2);
    // The sides become 4 + 2 * 4 = 12 and 2 + 2 * 4 = 10, and the radius follows as sqrt(244) / 2,
    // about 7.81. A radius left at its old value would make Contains reject points in the added
    // margin.
    r.Inflate(4.0);
    EXPECT_EQ(r.length, 12.0);
    EXPECT_EQ(r.width, 10.0);
    EXPECT_DOUBLE_EQ(r.radius, std::sqrt(144.0 + 100.0) / 2);
    EXPECT_EQ(r.heading, 0.3f);
}
