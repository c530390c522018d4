// The view frustum: planes, corners and bounds against hand-computed
// values, and culling of points and boxes.

#include <gtest/gtest.h>

#include <cmath>

#include "MathTestUtil.h"

using mtest::Near3;

namespace {

// With a 90° field of view and aspect 1 the side planes lean by 45°, so their unit normals have
// two components of this size.
constexpr float kH = 0.70710678f;  // 1/√2

// Eye (0, −10, 0) looking along +y with z up; fov 90°, aspect 1, near 1, far 100.
CFrustum AxisFrustum() {
    // The projection goes in before Update, which receives only the view matrix and combines it
    // with the volume already set.
    CFrustum f;
    f.SetProjection(static_cast<float>(M_PI / 2), 1.0f, 1.0f, 100.0f);
    Matrix4 view;
    const Vector3 eye(0, -10, 0), at(0, 0, 0), up(0, 0, 1);
    MatrixLookAtRH(&view, &eye, &at, &up);
    f.Update(view);
    return f;
}

::testing::AssertionResult NearPlane(const Plane3& a, const Plane3& b, float tol) {
    // The tolerance for d is ten times wider because d is a distance, up to 90 here, while normal
    // components stay within 1. Neighbouring floats near 90 are about 7.6e-6 apart, so 1e-6 would
    // demand an exact match.
    if (std::fabs(a.a - b.a) <= tol && std::fabs(a.b - b.b) <= tol && std::fabs(a.c - b.c) <= tol &&
        std::fabs(a.d - b.d) <= tol * 10)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << a.a << ", " << a.b << ", " << a.c << ", " << a.d << ") vs ("
                                         << b.a << ", " << b.b << ", " << b.c << ", " << b.d << ")";
}

}  // namespace

// Neither SetProjection nor Update has run, so the bounds have to come from the constructor.
TEST(CFrustum, ConstructorZeroesBounds) {
    CFrustum f;
    EXPECT_EQ(f.GetBounds().min, Vector3::Zero);
    EXPECT_EQ(f.GetBounds().max, Vector3::Zero);
}

// SetProjection alone fills these points; no view matrix is involved. The view looks along -z, so
// depths are negative. The four near points are the midpoints of the near rectangle's sides, not
// its corners: with e ≈ 0.577 the right one lies at x = 0.577 × 2 × 0.5 ≈ 0.577 and the top one at
// y ≈ 0.289.
TEST(CFrustum, ViewSpaceReferencePoints) {
    CFrustum f;
    // e = tan(fov / 2) = tan(30°) for fov 60°.
    f.SetProjection(static_cast<float>(M_PI / 3), 2.0f, 0.5f, 300.0f);
    const float e = static_cast<float>(std::tan(M_PI / 6));
    EXPECT_EQ(f.GetFov(), static_cast<float>(M_PI / 3));
    EXPECT_EQ(f.GetAspect(), 2.0f);
    EXPECT_EQ(f.GetNear(), 0.5f);
    EXPECT_EQ(f.GetFar(), 300.0f);
    EXPECT_EQ(f.GetViewRef(CFrustum::kRefEye), Vector3(0, 0, 0));
    EXPECT_EQ(f.GetViewRef(CFrustum::kRefRightAxis), Vector3(1, 0, 0));
    EXPECT_EQ(f.GetViewRef(CFrustum::kRefUpAxis), Vector3(0, 1, 0));
    EXPECT_TRUE(Near3(f.GetViewRef(CFrustum::kRefNearRight), Vector3(e * 2 * 0.5f, 0, -0.5f), 1e-7f));
    EXPECT_TRUE(Near3(f.GetViewRef(CFrustum::kRefNearTop), Vector3(0, e * 0.5f, -0.5f), 1e-7f));
    EXPECT_TRUE(Near3(f.GetViewRef(CFrustum::kRefNearLeft), Vector3(-e * 2 * 0.5f, 0, -0.5f), 1e-7f));
    EXPECT_TRUE(Near3(f.GetViewRef(CFrustum::kRefNearBottom), Vector3(0, -e * 0.5f, -0.5f), 1e-7f));
    EXPECT_EQ(f.GetViewRef(CFrustum::kRefNearCentre), Vector3(0, 0, -0.5f));
    EXPECT_EQ(f.GetViewRef(CFrustum::kRefFarCentre), Vector3(0, 0, -300));
}

// Normals point into the volume. The near plane is at y = -10 + 1 = -9, hence d = 9, and the far
// one at y = -10 + 100 = 90, hence d = 90 with the normal reversed. The side planes pass through
// the eye: the right one gives -10·kH + 10·kH = 0 there.
TEST(CFrustum, PlanesCornersBoundsAgainstHandComputed) {
    const CFrustum f = AxisFrustum();
    // World: forward +y, right +x, up +z; e = 1, so the half width at
    // distance d is d.
    EXPECT_TRUE(NearPlane(f.GetPlane(kFrustumNear), Plane3(0, 1, 0, 9), 1e-6f));
    EXPECT_TRUE(NearPlane(f.GetPlane(kFrustumFar), Plane3(0, -1, 0, 90), 1e-6f));
    EXPECT_TRUE(NearPlane(f.GetPlane(kFrustumRight), Plane3(-kH, kH, 0, 10 * kH), 1e-6f));
    EXPECT_TRUE(NearPlane(f.GetPlane(kFrustumLeft), Plane3(kH, kH, 0, 10 * kH), 1e-6f));
    EXPECT_TRUE(NearPlane(f.GetPlane(kFrustumTop), Plane3(0, kH, -kH, 10 * kH), 1e-6f));
    EXPECT_TRUE(NearPlane(f.GetPlane(kFrustumBottom), Plane3(0, kH, kH, 10 * kH), 1e-6f));
    // Near corners first, then far; within each four top right, top left, bottom right, bottom
    // left.
    const Vector3 corners[8] = {
        {1, -9, 1},      {-1, -9, 1},      {1, -9, -1},      {-1, -9, -1},
        {100, 90, 100},  {-100, 90, 100},  {100, 90, -100},  {-100, 90, -100},
    };
    for (int i = 0; i < 8; ++i)
        EXPECT_TRUE(Near3(f.GetCorner(i), corners[i], 1e-3f)) << i;
    // The bounds enclose the eight corners only, so y starts at the near plane's -9 and not at the
    // eye's -10.
    EXPECT_TRUE(Near3(f.GetBounds().min, Vector3(-100, -9, -100), 1e-3f));
    EXPECT_TRUE(Near3(f.GetBounds().max, Vector3(100, 90, 100), 1e-3f));
    EXPECT_TRUE(Near3(f.GetEye(), Vector3(0, -10, 0), 1e-6f));
}

TEST(CFrustum, GeneralCameraPlanesPassThroughCorners) {
    // A tilted camera; the corners computed independently from the view-space
    // volume and the inverse view (points ±e·aspect·d, ±e·d at depth −d).
    const float fov = 0.8f, aspect = 1.5f, zn = 2.0f, zf = 400.0f;
    const Vector3 eye(120, 340, 80), at(180, 300, 20), up(0, 0, 1);
    Matrix4 view;
    MatrixLookAtRH(&view, &eye, &at, &up);
    CFrustum f;
    f.SetProjection(fov, aspect, zn, zf);
    f.Update(view);
    // The inverse view takes view-space points to the world. Applying it in double keeps rounding
    // in the reference small.
    const mtest::DMat inv = mtest::DMat::From(view.Inverse());
    const double e = std::tan(fov / 2.0);
    Vector3 ref[8];
    int k = 0;
    // The nesting reproduces the frustum's corner numbering: 4 for far, 2 for bottom and 1 for
    // left are added up, so corner 6 is far, bottom, right.
    for (double d : {double(zn), double(zf)})
        for (int v : {1, -1})      // top, bottom
            for (int h : {1, -1}) {  // right, left
                double w[3];
                inv.Apply(h * e * aspect * d, v * e * d, -d, w);
                ref[k++] = Vector3(float(w[0]), float(w[1]), float(w[2]));
            }
    for (int i = 0; i < 8; ++i)
        EXPECT_TRUE(Near3(f.GetCorner(i), ref[i], 0.02f)) << i;
    // Unit normals; each plane holds its four corners; the centre is inside.
    const int planeCorners[6][4] = {{0, 1, 2, 3}, {4, 5, 6, 7}, {0, 2, 4, 6},
                                    {1, 3, 5, 7}, {0, 1, 4, 5}, {2, 3, 6, 7}};
    // Mean of the eight corners, which lies strictly inside because the volume is convex. The sum
    // relies on a default Vector3 being zero.
    Vector3 centre;
    for (const Vector3& c : ref)
        centre += c * 0.125f;
    // Planes come in the order near, far, right, left, top, bottom, and each row of planeCorners
    // belongs to the plane of the same index.
    for (int p = 0; p < 6; ++p) {
        const Plane3& pl = f.GetPlane(p);
        EXPECT_NEAR(pl.Normal().Length(), 1.0f, 1e-5f);
        for (int c : planeCorners[p])
            EXPECT_NEAR(pl.DotCoord(ref[c]), 0.0f, 0.02f) << p << " " << c;
        // Fixes the sign: a plane with its normal reversed would still hold its four corners.
        EXPECT_GT(pl.DotCoord(centre), 0.0f) << p;
    }
    EXPECT_TRUE(Near3(f.GetEye(), eye, 1e-3f));
    EXPECT_TRUE(f.ContainsPoint(centre));
    // The target is about 93.8 from the eye on the view axis, between near 2 and far 400.
    EXPECT_TRUE(f.ContainsPoint(at));
    EXPECT_FALSE(f.ContainsPoint(eye));  // behind the near plane
    // The bounds hold every corner.
    for (const Vector3& c : ref)
        EXPECT_TRUE(f.GetBounds().ContainsPoint(c));
}

TEST(CFrustum, ContainsPoint) {
    // The half width equals the distance from the eye. At y = 0 that is 10, so 9.9 is inside and
    // 10.1 outside; y = -9.5 is only 0.5 from the eye, short of the near plane, and y = 91 is at
    // 101, past the far one.
    const CFrustum f = AxisFrustum();
    const struct {
        Vector3 p;
        bool inside;
    } cases[] = {
        {{0, 0, 0}, true},      {{9.9f, 0, 0}, true},     {{10.1f, 0, 0}, false}, {{0, 0, -9.9f}, true},
        {{0, 0, 10.1f}, false}, {{0, -9.5f, 0}, false},   {{0, 89, 0}, true},     {{0, 91, 0}, false},
        {{0, -10, 0}, false},   {{-50, 50, 50}, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(f.ContainsPoint(c.p), c.inside) << c.p.x << " " << c.p.y << " " << c.p.z;
}

TEST(CFrustum, CullsBoxes) {
    // Each invisible box lies wholly behind a single plane; the one above the volume starts at z =
    // 50 where the half height is at most 11. The surrounding box has no corner inside the volume
    // and must still be visible, so testing corners for containment would not do. The box at the
    // bottom spans z from -30 to -15 across a border at -20 to -22.
    const CFrustum f = AxisFrustum();
    const struct {
        const char* what;
        Box3 box;
        bool visible;
    } cases[] = {
        {"inside", {{-1, 0, -1}, {1, 2, 1}}, true},
        {"around the whole volume", {{-500, -500, -500}, {500, 500, 500}}, true},
        {"behind the eye", {{-1, -20, -1}, {1, -15, 1}}, false},
        {"between eye and near plane", {{-0.1f, -9.8f, -0.1f}, {0.1f, -9.2f, 0.1f}}, false},
        {"straddling the near plane", {{-0.5f, -9.5f, -0.5f}, {0.5f, -8.5f, 0.5f}}, true},
        {"beyond the far plane", {{-1, 95, -1}, {1, 99, 1}}, false},
        {"straddling the far plane", {{-1, 85, -1}, {1, 95, 1}}, true},
        {"left of the volume", {{-500, 0, -1}, {-400, 1, 1}}, false},
        {"straddling the right side", {{5, 0, -1}, {20, 2, 1}}, true},
        {"above the volume", {{-1, 0, 50}, {1, 1, 60}}, false},
        {"straddling the bottom", {{-1, 10, -30}, {1, 12, -15}}, true},
        {"flat box inside", {{-2, 5, 0}, {2, 6, 0}}, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(f.IntersectsBox(c.box), c.visible) << c.what;
}
