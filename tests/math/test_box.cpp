// Boxes, their corners and their wireframe.

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <tuple>
#include <vector>

#include "MathTestUtil.h"

using mtest::Near3;

namespace {

// Base box of the cases below: 0 to 1 on each axis, so an expected corner can be read off against
// the operand. Tests that change a box work on a copy.
const Box3 kUnit(Vector3(0, 0, 0), Vector3(1, 1, 1));

// Both corners count and no order between them is assumed, so a box with its minimum above its
// maximum can be compared too, as the disjoint overlap below needs.
bool Same(const Box3& a, const Box3& b) { return a.min == b.min && a.max == b.max; }

}  // namespace

// Growing is per component: (-1, -2, 3) lowers min.x and min.y and raises max.z, while min.z stays
// 0 and max.x and max.y stay 1.
TEST(Box3, AddPointAndUnionOfPoints) {
    const struct {
        Vector3 p;
        Box3 expected;
    } cases[] = {
        {{0.5f, 0.5f, 0.5f}, kUnit},  // inside: unchanged
        {{1, 1, 1}, kUnit},           // on the corner
        {{2, 0.5f, 0.5f}, {{0, 0, 0}, {2, 1, 1}}},
        {{-1, -2, 3}, {{-1, -2, 0}, {1, 1, 3}}},
    };
    for (const auto& c : cases) {
        // One fresh copy per overload; sharing a box would let the first call's growth hide a
        // later overload that does nothing.
        Box3 a = kUnit, b = kUnit, d = kUnit;
        a.AddPoint(c.p);
        b.Union(c.p);
        d.Union(c.p.x, c.p.y, c.p.z);
        EXPECT_TRUE(Same(a, c.expected));
        EXPECT_TRUE(Same(b, c.expected));
        EXPECT_TRUE(Same(d, c.expected));
    }
}

TEST(Box3, UnionOfBoxes) {
    Box3 b = kUnit;
    b.Union(Box3(Vector3(0.2f, 0.2f, 0.2f), Vector3(0.8f, 0.8f, 0.8f)));
    EXPECT_TRUE(Same(b, kUnit));
    // This box is flat on z, at 0.5, so it only pushes min.x to -1 and max.y to 3; the other
    // bounds stay those of the unit box.
    b.Union(Box3(Vector3(-1, 0.5f, 0.5f), Vector3(0.5f, 3, 0.5f)));
    EXPECT_TRUE(Same(b, Box3(Vector3(-1, 0, 0), Vector3(1, 3, 1))));
}

// The overlap takes the larger minimum and the smaller maximum on each axis, and the result is
// true while no minimum exceeds its maximum, so mere contact counts. For y from 3 to 4 against 0
// to 1 this gives min.y = 3 and max.y = 1, hence false.
TEST(Box3, IntersectWritesOverlapAlways) {
    const struct {
        Box3 other;
        bool result;
        Box3 overlap;
    } cases[] = {
        {{{0.5f, 0.5f, 0.5f}, {2, 2, 2}}, true, {{0.5f, 0.5f, 0.5f}, {1, 1, 1}}},
        // Sharing a face: true, flat on x.
        {{{1, 0, 0}, {2, 1, 1}}, true, {{1, 0, 0}, {1, 1, 1}}},
        // Sharing an edge only.
        {{{1, 1, 0}, {2, 2, 1}}, true, {{1, 1, 0}, {1, 1, 1}}},
        // Disjoint on y: minimum above maximum there.
        {{{0, 3, 0}, {1, 4, 1}}, false, {{0, 3, 0}, {1, 1, 1}}},
        // Contained.
        {{{0.25f, 0.25f, 0.25f}, {0.5f, 0.5f, 0.5f}}, true, {{0.25f, 0.25f, 0.25f}, {0.5f, 0.5f, 0.5f}}},
    };
    for (const auto& c : cases) {
        Box3 out;
        EXPECT_EQ(kUnit.Intersect(c.other, out), c.result);
        EXPECT_TRUE(Same(out, c.overlap));
        Box3 out2;
        EXPECT_EQ(kUnit.Intersect(c.other, &out2), c.result);
        EXPECT_EQ(c.other.Intersect(kUnit, out2), c.result);  // symmetric
    }
    // The output is written on failure as well and is then inverted, so a caller has to look at
    // the return value before using the box.
    Box3 out;
    EXPECT_FALSE(kUnit.Intersect(Box3(Vector3(0, 3, 0), Vector3(1, 4, 1)), out));
    EXPECT_GT(out.min.y, out.max.y);
}

// Results are 0 for behind, 1 for cut and 2 for in front, from the lowest (dn) and highest (df)
// plane value over the box. For (1, 1, 1, -1.5) these are -1.5 and 1.5, so 1; for (-1, -1, -1,
// -3.1) they are -6.1 and -3.1, so 0.
TEST(Box3, ClassifyPlane) {
    const struct {
        Plane3 plane;
        int expected;
    } cases[] = {
        {{0, 0, 1, -0.5f}, 1},   // z = 0.5 cuts it
        {{0, 0, 1, 1}, 2},       // z = −1, box above: in front
        {{0, 0, 1, -2}, 0},      // z = 2, box below: behind
        {{0, 0, -1, 2}, 2},      // z = 2 facing down: box in front
        {{0, 0, 1, 0}, 2},       // touching from the front: dn = 0
        {{0, 0, 1, -1}, 0},      // touching from behind: df = 0, dn < 0
        {{1, 1, 1, -1.5f}, 1},   // diagonal through the middle
        {{1, 1, 1, 0.1f}, 2},    // diagonal below the lowest corner
        {{-1, -1, -1, -3.1f}, 0},
        {{0.5f, -0.5f, 0, 0}, 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(kUnit.ClassifyPlane(c.plane), c.expected) << c.plane.a << " " << c.plane.b << " " << c.plane.c
                                                             << " " << c.plane.d;
        // Reference: the signs of the plane at all eight corners.
        const BoxCorners corners(kUnit);
        // Strict comparisons on both sides: a corner lying on the plane counts for neither, which
        // keeps the two touching cases from looking like cuts.
        bool anyFront = false, anyBack = false;
        for (int i = 0; i < 8; ++i) {
            const float v = c.plane.DotCoord(corners[i]);
            anyFront |= v > 0;
            anyBack |= v < 0;
        }
        // With no corner behind the plane neither branch applies, and the table alone fixes the 2.
        if (anyFront && anyBack) {
            EXPECT_EQ(c.expected, 1);
        } else if (!anyFront && anyBack) {
            EXPECT_EQ(c.expected, 0);
        }
    }
}

// The box is widened by 0.01 on every side: 1.009 and -0.0099 are inside, 1.02 and -0.011 outside.
// The values keep clear of the exact border, where float rounding would decide.
TEST(Box3, ContainsPointWithTolerance) {
    const struct {
        Vector3 p;
        bool inside;
    } cases[] = {
        {{0.5f, 0.5f, 0.5f}, true}, {{1.009f, 0.5f, 0.5f}, true}, {{-0.0099f, 0.5f, 0.5f}, true},
        {{1.02f, 0.5f, 0.5f}, false}, {{0.5f, -0.011f, 0.5f}, false}, {{0.5f, 0.5f, 1.5f}, false},
        {{1, 1, 1}, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(kUnit.ContainsPoint(c.p), c.inside) << c.p.x << " " << c.p.y << " " << c.p.z;
}

// The parameter t counts in lengths of the direction, which is not normalised: 5 units at
// direction 2 give 2.5. It is the largest entry parameter over the axes, and a miss reports it
// too: pointing away from x = -5 enters by the face x = 1, (1 + 5) / -1 = -6. The oblique miss
// reaches x = 0 at t = 1, where y is 2.2. A zero direction has no entry on any axis and leaves the
// large negative value.
TEST(Box3, IntersectRay) {
    const struct {
        const char* what;
        Vector3 origin, direction;
        bool hit;
        float t;
    } cases[] = {
        {"origin inside", {0.5f, 0.5f, 0.5f}, {1, 0, 0}, true, 0.0f},
        {"origin within 0.01", {1.005f, 0.5f, 0.5f}, {1, 0, 0}, true, 0.0f},
        {"head on", {-5, 0.5f, 0.5f}, {1, 0, 0}, true, 5.0f},
        {"head on, long direction", {-5, 0.5f, 0.5f}, {2, 0, 0}, true, 2.5f},
        {"from above", {0.5f, 0.5f, 10}, {0, 0, -1}, true, 9.0f},
        {"diagonal", {-1, -1, -1}, {1, 1, 1}, true, 1.0f},
        {"pointing away", {-5, 0.5f, 0.5f}, {-1, 0, 0}, false, -6.0f},
        {"passing beside", {-5, 3, 0.5f}, {1, 0, 0}, false, 5.0f},
        {"grazing within the tolerance", {-5, 1.005f, 0.5f}, {1, 0, 0}, true, 5.0f},
        {"zero direction from outside", {-5, 0.5f, 0.5f}, {0, 0, 0}, false, -3.4e38f},
        {"oblique miss", {-1, 2, 0.5f}, {1, 0.2f, 0}, false, 1.0f},
    };
    for (const auto& c : cases) {
        const Ray3 ray(c.origin, c.direction);
        // A value no case expects, so a call that left t unwritten would fail, on a miss as well.
        float t = 123.0f;
        EXPECT_EQ(kUnit.IntersectRay(ray, t), c.hit) << c.what;
        EXPECT_FLOAT_EQ(t, c.t) << c.what;
        float t2 = 0;
        EXPECT_EQ(kUnit.IntersectRay(ray, &t2), c.hit);
        EXPECT_EQ(kUnit.IsHitByRay(ray), c.hit) << c.what;
        // The hit point has to satisfy ContainsPoint with its tolerance: the grazing ray arrives
        // at y = 1.005, outside the exact box.
        if (c.hit) {
            EXPECT_TRUE(kUnit.ContainsPoint(ray.PointAt(t)));
        }
    }
}

TEST(Box3, SmallOperations) {
    Box3 b(Vector3(1, 2, 3), Vector3(5, 6, 7));
    EXPECT_EQ(b.GetCenter(), Vector3(3, 4, 5));
    Vector3 c;
    b.GetCenter(&c);
    EXPECT_EQ(c, Vector3(3, 4, 5));
    // Both corners move by the same offset; the numbers are exact in float, so no tolerance is
    // needed.
    b.Translate(Vector3(-1, 1, 0.5f));
    EXPECT_TRUE(Same(b, Box3(Vector3(0, 3, 3.5f), Vector3(4, 7, 7.5f))));
    Box3 copy;
    copy.Copy(b);
    EXPECT_TRUE(Same(copy, b));
    // Source and target are the same object here, so an assignment that cleared the target first
    // would lose the box.
    const Box3& alias = copy;
    copy = alias;  // self-assignment leaves it
    EXPECT_TRUE(Same(copy, b));
    copy.Clear();
    EXPECT_TRUE(Same(copy, Box3(Vector3(), Vector3())));
}

// The corners go round the lower face and then round the upper one in the same order. This is not
// a binary index: corner 2 is (max, max) and corner 3 is (min, max).
TEST(BoxCorners, OrderAndTransform) {
    const Box3 b(Vector3(-1, -2, -3), Vector3(4, 5, 6));
    BoxCorners c;
    c.FromBox(b);
    const Vector3 expected[8] = {{-1, -2, -3}, {4, -2, -3}, {4, 5, -3}, {-1, 5, -3},
                                 {-1, -2, 6},  {4, -2, 6},  {4, 5, 6},  {-1, 5, 6}};
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(c.Corner(i), expected[i]) << i;
        if (i < 4) {
            EXPECT_EQ(c[i + 4], Vector3(c[i].x, c[i].y, 6)) << "corner i + 4 lies above corner i";
        }
    }
    EXPECT_TRUE(Same(c.Bounds(), b));
    // Transform without division by w: a matrix with w ≠ 1 keeps x, y, z.
    Matrix4 m = Matrix4::Translation(10, 20, 30);
    // Points multiply as row vectors, so this element feeds x into w: w = 5x + 1, which is -4 at x
    // = -1. Dividing by it would spoil the plain translation expected below.
    m.m[0][3] = 5.0f;
    // Work on a copy; c is the source of the second transform and of the copy test as well.
    BoxCorners t = c;
    t.Transform(m);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(t[i], expected[i] + Vector3(10, 20, 30));
    // A rotation of 90° about z.
    t = c;
    // The turn takes (x, y) to (-y, x): corner 1, (4, -2, -3), becomes (2, 4, -3). The tolerance
    // is needed because the float nearest π/2 does not give a cosine of exactly zero.
    t.Transform(Matrix4::RotationZ(static_cast<float>(M_PI / 2)));
    for (int i = 0; i < 8; ++i)
        EXPECT_TRUE(Near3(t[i], Vector3(-expected[i].y, expected[i].x, expected[i].z), 1e-5f));
    BoxCorners copy;
    copy = c;
    EXPECT_EQ(copy[6], c[6]);
    copy.Clear();
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(copy[i], Vector3::Zero);
}

namespace {

// Keeps the vertices of the latest call only, since each call replaces the earlier ones, and
// counts the calls. The vertices are copied, so they can be read after the call returns.
class RecordingSink : public LineSink {
public:
    std::vector<LineVertex> vertices;
    int calls = 0;
    void DrawLineList(const LineVertex* v, uint32_t lineCount) override {
        ++calls;
        // A line has two vertices, so 12 lines fill 24 entries.
        vertices.assign(v, v + 2 * lineCount);
    }
};

}  // namespace

// The box measures 3 by 4 by 5, so a length also tells which axis an edge follows. Corner,
// direction and uniqueness checks together prove that the twelve lines are the twelve edges.
TEST(Box3, WireframeHasTheTwelveEdges) {
    const Box3 b(Vector3(1, 2, 3), Vector3(4, 6, 8));
    const uint32_t colour = 0xFF00FFFFu;
    LineVertex v[24];
    b.WireframeVertices(colour, v);
    std::set<std::tuple<int, float, float, float, float, float, float>> edges;
    const BoxCorners corners(b);
    for (int e = 0; e < 12; ++e) {
        const LineVertex& p = v[2 * e];
        const LineVertex& q = v[2 * e + 1];
        EXPECT_EQ(p.color, colour);
        EXPECT_EQ(q.color, colour);
        // Each end is a corner.
        for (const LineVertex* end : {&p, &q}) {
            bool isCorner = false;
            for (int i = 0; i < 8; ++i)
                isCorner |= corners[i] == Vector3(end->x, end->y, end->z);
            EXPECT_TRUE(isCorner);
        }
        // Along z, then x, then y: the other two coordinates agree.
        const int axis = e / 4;  // 0 z, 1 x, 2 y
        const float dx = q.x - p.x, dy = q.y - p.y, dz = q.z - p.z;
        if (axis == 0) {
            EXPECT_TRUE(dx == 0 && dy == 0 && dz == 5);
        }
        if (axis == 1) {
            EXPECT_TRUE(dy == 0 && dz == 0 && dx == 3);
        }
        if (axis == 2) {
            EXPECT_TRUE(dx == 0 && dz == 0 && dy == 4);
        }
        // Because the direction is fixed, an edge drawn twice yields the same tuple and the set
        // ends up smaller than 12.
        edges.insert({axis, p.x, p.y, p.z, q.x, q.y, q.z});
    }
    EXPECT_EQ(edges.size(), 12u);

    RecordingSink sink;
    b.DrawWireframe(sink, colour);
    // Has to stop the test on failure, as the loop below indexes 24 entries.
    ASSERT_EQ(sink.vertices.size(), 24u);
    for (int i = 0; i < 24; ++i)
        EXPECT_EQ(sink.vertices[i].x, v[i].x);

    // Through the registered sink; nothing without one.
    ASSERT_EQ(GetWireframeSink(), nullptr);
    // Nothing is registered yet, so this call must not reach the sink; the count of 2 below covers
    // the direct call and the registered one.
    b.DrawWireframe(colour);
    SetWireframeSink(&sink);
    b.DrawWireframe(0x12345678u);
    // The sink is a local object, so it must be unregistered before the test ends; the global
    // pointer would otherwise dangle and later tests would not start from a null sink.
    SetWireframeSink(nullptr);
    EXPECT_EQ(sink.calls, 2);
    EXPECT_EQ(sink.vertices[0].color, 0x12345678u);
}
