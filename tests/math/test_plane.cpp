// Planes, plane-line and three-plane intersections, ray-triangle tests.

#include <gtest/gtest.h>

#include <cmath>

#include "MathTestUtil.h"

using mtest::Near3;

namespace {

::testing::AssertionResult NearPlane(const Plane3& a, const Plane3& b, float tol) {
    // Compares component by component with an absolute tolerance. The same plane with all signs
    // flipped therefore counts as different, which lets the tests check which way a normal points.
    // A NaN fails every comparison and so reports a failure.
    if (std::fabs(a.a - b.a) <= tol && std::fabs(a.b - b.b) <= tol && std::fabs(a.c - b.c) <= tol &&
        std::fabs(a.d - b.d) <= tol)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << a.a << ", " << a.b << ", " << a.c << ", " << a.d << ") vs ("
                                         << b.a << ", " << b.b << ", " << b.c << ", " << b.d << ")";
}

// 1 / √3, the component of a unit vector along (1, 1, 1).
const float kInvSqrt3 = 0.57735026918962576f;

}  // namespace

// The normal is the normalised cross product (p1 - p0) × (p2 - p0), so swapping the last two
// points flips it, as the first two cases show. The last component is minus the normal dotted with
// a point: for z = 5 the product (2, 0, 0) × (0, 3, 0) = (0, 0, 6) gives (0, 0, 1, -5).
TEST(Plane3, FromPointsFollowsWinding) {
    const struct {
        Vector3 p0, p1, p2;
        Plane3 expected;
    } cases[] = {
        {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1, 0}},
        {{0, 0, 0}, {0, 1, 0}, {1, 0, 0}, {0, 0, -1, 0}},
        {{0, 0, 5}, {2, 0, 5}, {0, 3, 5}, {0, 0, 1, -5}},
        {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {kInvSqrt3, kInvSqrt3, kInvSqrt3, -kInvSqrt3}},
        {{3, 7, -1}, {3, 8, -1}, {3, 7, 0}, {1, 0, 0, -3}},
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(NearPlane(Plane3::FromPoints(c.p0, c.p1, c.p2), c.expected, 1e-6f));
        Plane3 p;
        // The free function must agree with the static method for the same points.
        PlaneFromPoints(&p, &c.p0, &c.p1, &c.p2);
        EXPECT_TRUE(NearPlane(p, c.expected, 1e-6f));
        // All three points lie on it.
        for (const Vector3& q : {c.p0, c.p1, c.p2})
            EXPECT_NEAR(p.DotCoord(q), 0.0f, 1e-5f);
    }
}

TEST(Plane3, FromPointNormalNormalizeDot) {
    const Vector3 point(0, 0, 7), normal(0, 0, 1);
    Plane3 p;
    PlaneFromPointNormal(&p, &point, &normal);
    // The last component is -(normal · point) = -7.
    EXPECT_EQ(p, Plane3(0, 0, 1, -7));
    // DotCoord adds the last component, 10 - 7 = 3, while DotNormal leaves it out and gives 10.
    EXPECT_EQ(p.DotCoord(Vector3(5, 5, 10)), 3.0f);
    EXPECT_EQ(p.DotNormal(Vector3(5, 5, 10)), 10.0f);
    const Vector4 v(1, 2, 3, 2);
    // The fourth vector component scales the plane's last one: 3 + 2 · (-7) = -11.
    EXPECT_EQ(PlaneDot(&p, &v), 3.0f - 14.0f);
    const Plane3 big(0, 3, 4, 10);
    Plane3 n;
    // All four components are divided by the length of the normal, here 5, so the plane stays
    // where it is: 10 / 5 = 2.
    PlaneNormalize(&n, &big);
    EXPECT_TRUE(NearPlane(n, Plane3(0, 0.6f, 0.8f, 2), 1e-6f));
}

TEST(Plane3, IntersectLine) {
    // The parameter along p1 to p2 is not limited to 0..1. For x + y + z = 3 and the direction (2,
    // 0, 0) it is 3 / 2 = 1.5, giving (3, 0, 0). Scaling the plane cancels out: with (0, 0, 4, -8)
    // it is (40 - 8) / 4 = 8, so z = 10 - 8 = 2.
    const struct {
        Plane3 plane;
        Vector3 p1, p2;
        bool hits;
        Vector3 point;
    } cases[] = {
        // Beyond the segment: the whole line counts.
        {{0, 0, 1, -2}, {0, 0, 0}, {0, 0, 1}, true, {0, 0, 2}},
        // Direction (2, 4, −4); t = (5 − 2) / 4 = 0.75.
        {{0, 0, 1, -2}, {1, 1, 5}, {3, 5, 1}, true, {2.5f, 4, 2}},
        {{1, 1, 1, -3}, {0, 0, 0}, {1, 1, 1}, true, {1, 1, 1}},
        {{1, 1, 1, -3}, {0, 0, 0}, {2, 0, 0}, true, {3, 0, 0}},
        // A plane not normalised gives the same point.
        {{0, 0, 4, -8}, {7, -3, 10}, {7, -3, 9}, true, {7, -3, 2}},
        // Parallel, and lying in the plane.
        {{0, 0, 1, -2}, {0, 0, 0}, {1, 0, 0}, false, {}},
        {{0, 0, 1, -2}, {0, 0, 2}, {5, 5, 2}, false, {}},
    };
    for (const auto& c : cases) {
        // A value none of the cases produces, so a write to the output on a miss is noticed.
        Vector3 out(99, 99, 99);
        const Vector3* r = PlaneIntersectLine(&out, &c.plane, &c.p1, &c.p2);
        EXPECT_EQ(r != nullptr, c.hits);
        if (c.hits) {
            // On a hit the function returns its own output pointer, on a miss null.
            EXPECT_EQ(r, &out);
            EXPECT_TRUE(Near3(out, c.point, 1e-6f));
            EXPECT_NEAR(c.plane.DotCoord(out), 0.0f, 1e-5f);
        } else {
            EXPECT_EQ(out, Vector3(99, 99, 99));
        }
    }
}

TEST(Plane3, TransformByInverseTranspose) {
    // Moving the plane z = 2 up by 3 gives z = 5.
    const Matrix4 t = Matrix4::Translation(0, 0, 3);
    // PlaneTransform expects the matrix already inverted and transposed; passing the plain point
    // transform would move planes wrongly. Using the inverse transpose keeps the plane's product
    // with a point unchanged when both are transformed.
    const Matrix4 it = t.Inverse().Transposed();
    const Plane3 p(0, 0, 1, -2);
    Plane3 moved;
    PlaneTransform(&moved, &p, &it);
    EXPECT_TRUE(NearPlane(moved, Plane3(0, 0, 1, -5), 1e-6f));
    // A rotation of 90° about x turns the plane z = 2 into y = −2 (normal (0, −1, 0)).
    const Matrix4 r = Matrix4::RotationX(static_cast<float>(M_PI / 2));
    const Matrix4 rit = r.Inverse().Transposed();
    PlaneTransform(&moved, &p, &rit);
    EXPECT_TRUE(NearPlane(moved, Plane3(0, -1, 0, -2), 1e-6f));
    // Points on the plane stay on it.
    const Vector3 q = r.TransformPoint(Vector3(4, -1, 2));
    // The point (4, -1, 2) rotates to (4, -2, -1), which lies on y = -2.
    EXPECT_NEAR(moved.DotCoord(q), 0.0f, 1e-5f);
}

TEST(Plane3, IntersectThreePlanes) {
    // The second case solves x + y = 3 and x - y = 1 to x = 2, y = 1. In the third, x = y = 0
    // leaves z / √3 = √3, so z = 3. The last has two parallel normals, (1, 0, 0) and (2, 0, 0), so
    // no single common point exists.
    const struct {
        Plane3 a, b, c;
        bool ok;
        Vector3 point;
    } cases[] = {
        {{1, 0, 0, -1}, {0, 1, 0, -2}, {0, 0, 1, -3}, true, {1, 2, 3}},
        {{1, 1, 0, -3}, {1, -1, 0, -1}, {0, 0, 1, 2}, true, {2, 1, -2}},
        {{kInvSqrt3, kInvSqrt3, kInvSqrt3, -kInvSqrt3 * 3}, {1, 0, 0, 0}, {0, 1, 0, 0}, true, {0, 0, 3}},
        {{1, 0, 0, -1}, {2, 0, 0, -5}, {0, 0, 1, 0}, false, {}},
    };
    for (const auto& c : cases) {
        Vector3 out(9, 9, 9);
        EXPECT_EQ(IntersectPlanes(c.a, c.b, c.c, &out), c.ok);
        if (c.ok) {
            EXPECT_TRUE(Near3(out, c.point, 1e-5f));
        } else {
            // A failed solve leaves the output as it was.
            EXPECT_EQ(out, Vector3(9, 9, 9));
        }
    }
}

// Both faces can be hit, the border belongs to the triangle, and a start on the surface counts as
// a hit at distance 0. A ray lying in the plane is a miss even where it runs across the triangle.
TEST(RayTriangle, HitsAndMisses) {
    // Inside means x >= 0, y >= 0 and x + y <= 1, so (0.75, 0.75) with the sum 1.5 falls outside.
    const Vector3 a(0, 0, 0), b(1, 0, 0), c(0, 1, 0);
    const struct {
        const char* what;
        Vector3 origin, direction;
        bool hit;
        Vector3 point;
    } cases[] = {
        {"straight down", {0.25f, 0.25f, 1}, {0, 0, -1}, true, {0.25f, 0.25f, 0}},
        {"from below (back face)", {0.25f, 0.25f, -1}, {0, 0, 1}, true, {0.25f, 0.25f, 0}},
        {"pointing away", {0.25f, 0.25f, 1}, {0, 0, 1}, false, {}},
        {"outside the hypotenuse", {0.75f, 0.75f, 1}, {0, 0, -1}, false, {}},
        {"outside x = 0", {-0.1f, 0.5f, 1}, {0, 0, -1}, false, {}},
        {"on the hypotenuse", {0.5f, 0.5f, 1}, {0, 0, -1}, true, {0.5f, 0.5f, 0}},
        {"at a vertex", {0, 0, 1}, {0, 0, -1}, true, {0, 0, 0}},
        {"parallel in the plane", {-1, 0.2f, 0}, {1, 0, 0}, false, {}},
        {"long direction", {0.1f, 0.2f, 3}, {0, 0, -10}, true, {0.1f, 0.2f, 0}},
        {"slanted", {2, 2, 2}, {-1.8f, -1.7f, -2}, true, {0.2f, 0.3f, 0}},
        {"origin on the triangle", {0.2f, 0.2f, 0}, {0, 0, 1}, true, {0.2f, 0.2f, 0}},
    };
    for (const auto& t : cases) {
        Vector3 out(7, 7, 7);
        // Directions need not have unit length: the slanted ray reaches (0.2, 0.3, 0) after
        // exactly one direction vector.
        const Ray3 ray(t.origin, t.direction);
        EXPECT_EQ(IntersectRayTriangle(a, b, c, ray, &out), t.hit) << t.what;
        if (t.hit) {
            EXPECT_TRUE(Near3(out, t.point, 1e-6f)) << t.what;
        } else {
            EXPECT_EQ(out, Vector3(7, 7, 7)) << t.what;
        }
    }
}

TEST(RayTriangle, TerrainCellAgainstPlaneSolution) {
    // A sloped terrain triangle; the hit point must be origin + t·dir with t
    // from the plane equation, and inside by the barycentric coordinates.
    const Vector3 a(10, 10, 5), b(12, 10, 6), c(10, 12, 4);
    const Plane3 plane = Plane3::FromPoints(a, b, c);
    // The slanted direction shifts the hit away from the starting x and y. From (10.1, 10.1), t is
    // about 93.6 and the ray lands near (11.04, 8.23), which is outside although the start lies
    // above the triangle.
    for (float x = 10.1f; x < 12.0f; x += 0.37f)
        for (float y = 10.1f; y < 12.0f; y += 0.41f) {
            const Ray3 ray(Vector3(x, y, 100), Vector3(0.01f, -0.02f, -1));
            // Puts origin + t·dir into the plane equation and solves for t; the normal's length
            // cancels.
            const float t = -plane.DotCoord(ray.origin) / plane.DotNormal(ray.direction);
            const Vector3 expected = ray.PointAt(t);
            // Inside when the barycentric coordinates of the xy projection are.
            const float u = (expected.x - 10) / 2, v = (expected.y - 10) / 2;
            const bool inside = u >= 0 && v >= 0 && u + v <= 1;
            Vector3 out;
            float bu = 0, bv = 0, dist = 0;
            const bool hit = IntersectTri(&a, &b, &c, &ray.origin, &ray.direction, &bu, &bv, &dist);
            if (std::fabs(u + v - 1) < 1e-4f)
                continue;  // too close to the edge to call
            EXPECT_EQ(hit, inside) << x << ", " << y;
            EXPECT_EQ(IntersectRayTriangle(a, b, c, ray, &out), inside);
            if (inside) {
                EXPECT_TRUE(Near3(out, expected, 1e-4f));
                // The distance is counted in direction vectors, not world units; this direction is
                // slightly longer than 1, and at t near 94 the two would differ by more than the
                // tolerance.
                EXPECT_NEAR(dist, t, 1e-3f);
                EXPECT_NEAR(bu, u, 1e-5f);
                EXPECT_NEAR(bv, v, 1e-5f);
            }
        }
}

TEST(Ray3, PointAt) {
    const Ray3 r(Vector3(1, 2, 3), Vector3(0, 2, -1));
    EXPECT_EQ(r.PointAt(0), Vector3(1, 2, 3));
    EXPECT_EQ(r.PointAt(2.5f), Vector3(1, 7, 0.5f));
    // A negative parameter gives a point behind the origin. The numbers here are exact in float,
    // hence the plain equality.
    EXPECT_EQ(r.PointAt(-1), Vector3(1, 0, 4));
}
