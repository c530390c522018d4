// Matrices and the D3DX-equivalent matrix functions against values
// computed independently (hand-computed or double-precision references).

#include <gtest/gtest.h>

#include <cmath>

#include "MathTestUtil.h"

using mtest::DMat;
using mtest::Near3;
using mtest::NearM;

namespace {

// Loops pass 0 to 7, and 7 lands in the default look-at view, as would any index not listed. A new
// sample must be invertible, because the inverse test demands a non-null result and a non-zero
// determinant for each one. A new case 7 would also take the look-at view out of those loops
// unless their bound of 8 grows.
Matrix4 Sample(int i) {
    switch (i) {
    case 0: return Matrix4::Identity;
    case 1: return Matrix4::Translation(10, -20, 30);
    case 2: return Matrix4::Scaling(2, 0.5f, -4);
    case 3: return Matrix4::RotationZ(0.7f) * Matrix4::Translation(3, 4, 5);
    case 4: return Matrix4::FromEuler(1.0f, 0.4f, -2.0f) * Matrix4::Scaling(3, 3, 3) * Matrix4::Translation(-7, 1, 2);
    case 5: {
        Matrix4 p;
        // Unlike the translations, scalings and rotations above, a projection has a last column
        // other than (0, 0, 0, 1), so inversion and multiplication can't get by with affine
        // shortcuts.
        MatrixPerspectiveFovRH(&p, 0.9f, 1.6f, 1.0f, 500.0f);
        return p;
    }
    case 6: return Matrix4(2, -1, 0, 3, 1, 4, 2, 0, 0, 1, 5, -2, 1, 0, 1, 1);
    default: {
        Matrix4 v;
        const Vector3 eye(100, 200, 50), at(120, 180, 0), up(0, 0, 1);
        MatrixLookAtRH(&v, &eye, &at, &up);
        return v;
    }
    }
}

}  // namespace

TEST(Matrix4, InverseTimesMatrixIsIdentity) {
    for (int i = 0; i < 8; ++i) {
        const Matrix4 m = Sample(i);
        Matrix4 inv;
        float det = 0.0f;
        // The assert ends the test here on failure, since inv would hold nothing worth comparing;
        // the streamed index tells which sample failed.
        ASSERT_NE(MatrixInverse(&inv, &det, &m), nullptr) << i;
        EXPECT_NE(det, 0.0f);
        EXPECT_TRUE(NearM(inv * m, Matrix4::Identity, 2e-5f)) << i;
        EXPECT_TRUE(NearM(m * inv, Matrix4::Identity, 2e-5f)) << i;
        // In place.
        Matrix4 same = m;
        // Output and input are the same object, so the function has to finish reading the source
        // before it overwrites it. The null determinant pointer shows that this argument is
        // optional.
        MatrixInverse(&same, nullptr, &same);
        EXPECT_EQ(same, inv) << i;
    }
}

TEST(Matrix4, InverseOfKnownMatrices) {
    // Translation: negated translation; scaling: reciprocal; rotation: transpose.
    Matrix4 inv;
    const Matrix4 t = Matrix4::Translation(1, 2, 3);
    MatrixInverse(&inv, nullptr, &t);
    EXPECT_EQ(inv, Matrix4::Translation(-1, -2, -3));
    // The factors are powers of two, so their reciprocals 0.5, 0.25 and 2 are representable in a
    // float and need no tolerance. The rotation below does need one.
    const Matrix4 s = Matrix4::Scaling(2, 4, 0.5f);
    MatrixInverse(&inv, nullptr, &s);
    EXPECT_EQ(inv, Matrix4::Scaling(0.5f, 0.25f, 2));
    const Matrix4 r = Matrix4::FromEuler(0.3f, 0.2f, 0.1f);
    MatrixInverse(&inv, nullptr, &r);
    EXPECT_TRUE(NearM(inv, r.Transposed(), 1e-6f));
    // Sample 6's determinant by cofactor expansion along the first row
    // (cofactors 26, −3, −7, −19): 2·26 + (−1)·(−3) + 0 + 3·(−19) = −2.
    const Matrix4 m = Sample(6);
    EXPECT_FLOAT_EQ(MatrixDeterminant(&m), -2.0f);
}

TEST(Matrix4, SingularInverseFailsAndKeepsOutput) {
    // Row two is twice row one, (2, 4, 6, 8) = 2·(1, 2, 3, 4), which makes the determinant zero.
    const Matrix4 singular(1, 2, 3, 4, 2, 4, 6, 8, 0, 1, 0, 0, 0, 0, 0, 1);
    // Both outputs start at recognisable values: out must still be this translation after the
    // failure, while det must change from 1 to 0, which shows that it is written even when no
    // inverse exists.
    Matrix4 out = Matrix4::Translation(5, 5, 5);
    float det = 1.0f;
    EXPECT_EQ(MatrixInverse(&out, &det, &singular), nullptr);
    EXPECT_EQ(det, 0.0f);
    EXPECT_EQ(out, Matrix4::Translation(5, 5, 5));
    bool ok = true;
    // The member form reports failure differently: it returns the identity and clears ok, so a
    // caller who ignores the flag can't tell this from a real inverse.
    EXPECT_EQ(singular.Inverse(&ok), Matrix4::Identity);
    EXPECT_FALSE(ok);
}

TEST(Matrix4, MultiplyAppliesLeftFirst) {
    // Translate then rotate 90° about z: (1, 0, 0) → (2, 0, 0) → (0, 2, 0).
    const Matrix4 m = Matrix4::Translation(1, 0, 0) * Matrix4::RotationZ(static_cast<float>(M_PI / 2));
    EXPECT_TRUE(Near3(m.TransformPoint(Vector3(1, 0, 0)), Vector3(0, 2, 0), 1e-6f));
    // Against a double-precision product.
    for (int i = 0; i < 8; ++i)
        for (int j = 0; j < 8; ++j) {
            const Matrix4 a = Sample(i), b = Sample(j);
            const Matrix4 ref = (DMat::From(a) * DMat::From(b)).ToFloat();
            Matrix4 out;
            MatrixMultiply(&out, &a, &b);
            EXPECT_TRUE(NearM(out, ref, 1e-3f)) << i << " " << j;
        }
    Matrix4 a = Sample(3);
    // The destination is also both operands, so writing any element before the sources are fully
    // read would spoil later ones. The zero tolerance below asks for the same result as the
    // product into a separate object.
    MatrixMultiply(&a, &a, &a);  // aliasing
    EXPECT_TRUE(NearM(a, Sample(3) * Sample(3), 0.0f));
}

TEST(Matrix4, TransformsOfPoints) {
    const Matrix4 m = Sample(4);
    const DMat d = DMat::From(m);
    for (const Vector3& p : {Vector3(0, 0, 0), Vector3(1, 2, 3), Vector3(-5, 0.5f, 9)}) {
        double ref[3];
        d.Apply(p.x, p.y, p.z, ref);
        EXPECT_TRUE(Near3(m.TransformPoint(p), Vector3(float(ref[0]), float(ref[1]), float(ref[2])), 1e-4f));
        Vector4 v4;
        Vec3Transform(&v4, &p, &m);
        // The sample is affine, with last column (0, 0, 0, 1), and the point enters with w = 1, so
        // w comes out as 1.
        EXPECT_FLOAT_EQ(v4.w, 1.0f);
        // A direction ignores the translation.
        EXPECT_TRUE(Near3(m.TransformNormal(p) + m.GetTranslation(), m.TransformPoint(p), 1e-4f));
    }
    // TransformCoord divides by w: a projection maps the near plane to depth 0 (RH: z = −zn).
    Matrix4 proj;
    // With zn = 2 and zf = 100, z = −2 gives 2.041 − 2.041 = 0 over w = 2, so depth 0; z = −100
    // gives 102.041 − 2.041 = 100 over w = 100, so depth 1.
    MatrixPerspectiveFovRH(&proj, 1.0f, 1.0f, 2.0f, 100.0f);
    Vector3 out;
    const Vector3 nearPoint(0, 0, -2), farPoint(0, 0, -100);
    Vec3TransformCoord(&out, &nearPoint, &proj);
    EXPECT_NEAR(out.z, 0.0f, 1e-6f);
    Vec3TransformCoord(&out, &farPoint, &proj);
    EXPECT_NEAR(out.z, 1.0f, 1e-6f);
}

TEST(Matrix4, RotationsAgainstRightHandRule) {
    // Axes need not have unit length: (−2, 3, 6) has length 7. The entry (0, 0, 5) pairs such an
    // axis with a zero angle.
    const struct {
        float kx, ky, kz, angle;
    } cases[] = {
        {1, 0, 0, 0.5f}, {0, 1, 0, -1.2f}, {0, 0, 1, 2.0f}, {1, 1, 0, 0.8f},
        {-2, 3, 6, 3.0f}, {0, 0, 5, 0.0f}, {0.3f, -0.4f, 0.1f, -2.5f},
    };
    for (const auto& c : cases) {
        const Matrix4 ref = mtest::AxisRotation(c.kx, c.ky, c.kz, c.angle).ToFloat();
        Matrix4 m;
        const Vector3 axis(c.kx, c.ky, c.kz);
        MatrixRotationAxis(&m, &axis, c.angle);
        EXPECT_TRUE(NearM(m, ref, 2e-6f)) << c.kx << " " << c.ky << " " << c.kz;
        // The axis-specific rotations.
        if (c.ky == 0 && c.kz == 0) {
            // The single-axis checks reuse ref, so they rely on the non-zero component being
            // positive. An added case with axis (−1, 0, 0) would turn the other way and fail here.
            MatrixRotationX(&m, c.angle);
            EXPECT_TRUE(NearM(m, ref, 2e-6f));
        }
        if (c.kx == 0 && c.kz == 0) {
            MatrixRotationY(&m, c.angle);
            EXPECT_TRUE(NearM(m, ref, 2e-6f));
        }
        if (c.kx == 0 && c.ky == 0) {
            MatrixRotationZ(&m, c.angle);
            EXPECT_TRUE(NearM(m, ref, 2e-6f));
        }
    }
    // About z, counter-clockwise: x' = x cos − y sin, y' = x sin + y cos.
    const Matrix4 rz = Matrix4::RotationZ(0.5f);
    EXPECT_TRUE(Near3(rz.TransformPoint(Vector3(2, 1, 7)),
                      Vector3(2 * std::cos(0.5f) - std::sin(0.5f), 2 * std::sin(0.5f) + std::cos(0.5f), 7), 1e-6f));
}

TEST(Matrix4, LookAtAgainstHandComputed) {
    // Eye (0, −10, 0) looking at the origin, z up.
    // RH: zaxis = eye − at = (0, −1, 0); xaxis = up × zaxis = (0,0,1)×(0,−1,0) = (1, 0, 0);
    //     yaxis = zaxis × xaxis = (0,−1,0)×(1,0,0) = (0, 0, 1);
    //     translation (−x·eye, −y·eye, −z·eye) = (0, 0, −10).
    const Vector3 eye(0, -10, 0), at(0, 0, 0), up(0, 0, 1);
    Matrix4 rh;
    MatrixLookAtRH(&rh, &eye, &at, &up);
    // The camera axes stand in the columns and the translation in the last row, as row vectors
    // require; zaxis (0, −1, 0) is the third column read downwards.
    EXPECT_TRUE(NearM(rh, Matrix4(1, 0, 0, 0,  //
                                  0, 0, -1, 0,  //
                                  0, 1, 0, 0,   //
                                  0, 0, -10, 1),
                      1e-6f));
    // LH: zaxis = at − eye = (0, 1, 0); xaxis = (0,0,1)×(0,1,0) = (−1, 0, 0);
    //     yaxis = (0,1,0)×(−1,0,0) = (0, 0, 1);
    //     translation (−x·eye, −y·eye, −z·eye) = (0, 0, 10).
    Matrix4 lh;
    MatrixLookAtLH(&lh, &eye, &at, &up);
    EXPECT_TRUE(NearM(lh, Matrix4(-1, 0, 0, 0,  //
                                  0, 0, 1, 0,   //
                                  0, 1, 0, 0,   //
                                  0, 0, 10, 1),
                      1e-6f));
    // A general view: the eye maps to the origin, the target to (0, 0, −d)
    // for RH and (0, 0, +d) for LH, and the up direction keeps x = 0.
    const Vector3 e(100, 200, 50), t(120, 180, 0), u(0, 0, 1);
    // The offset is (20, −20, −50), so d = √3300, about 57.4.
    const float d = (t - e).Length();
    MatrixLookAtRH(&rh, &e, &t, &u);
    MatrixLookAtLH(&lh, &e, &t, &u);
    EXPECT_TRUE(Near3(rh.TransformPoint(e), Vector3(0, 0, 0), 1e-3f));
    EXPECT_TRUE(Near3(rh.TransformPoint(t), Vector3(0, 0, -d), 1e-3f));
    EXPECT_TRUE(Near3(lh.TransformPoint(t), Vector3(0, 0, d), 1e-3f));
    // The point e + u lies in the plane of the view direction and up, so it has no sideways part;
    // a positive y shows that the view isn't upside down.
    EXPECT_NEAR(rh.TransformPoint(e + u).x, 0.0f, 1e-4f);
    EXPECT_GT(rh.TransformPoint(e + u).y, 0.0f);
    // The rotation part is orthonormal: its inverse is its transpose.
    Matrix4 rot = rh;
    // Left in place, the translation row would keep the product from being the identity.
    rot.SetTranslation(Vector3());
    EXPECT_TRUE(NearM(rot * rot.Transposed(), Matrix4::Identity, 1e-6f));
}

TEST(Matrix4, PerspectiveAgainstHandComputed) {
    // fovy = π/2: ys = cot(π/4) = 1; aspect 2: xs = 0.5; zn 1, zf 101.
    Matrix4 rh, lh;
    MatrixPerspectiveFovRH(&rh, static_cast<float>(M_PI / 2), 2.0f, 1.0f, 101.0f);
    MatrixPerspectiveFovLH(&lh, static_cast<float>(M_PI / 2), 2.0f, 1.0f, 101.0f);
    // RH: (0,0,zf/(zn−zf),−1) = (0,0,−1.01,−1); (0,0,zn·zf/(zn−zf),0) = (0,0,−1.01,0).
    EXPECT_TRUE(NearM(rh, Matrix4(0.5f, 0, 0, 0,  //
                                  0, 1, 0, 0,     //
                                  0, 0, -1.01f, -1,  //
                                  0, 0, -1.01f, 0),
                      1e-6f));
    // LH: (0,0,zf/(zf−zn),1) = (0,0,1.01,1); (0,0,−zn·zf/(zf−zn),0) = (0,0,−1.01,0).
    EXPECT_TRUE(NearM(lh, Matrix4(0.5f, 0, 0, 0,  //
                                  0, 1, 0, 0,     //
                                  0, 0, 1.01f, 1,  //
                                  0, 0, -1.01f, 0),
                      1e-6f));
    // fovy = 60°, aspect 4/3.
    const double ys = 1.0 / std::tan(M_PI / 6);
    // Only the two scale entries are checked, and they don't depend on the clip distances: ys =
    // cot 30° ≈ 1.732, and xs = ys / (4/3) ≈ 1.299.
    MatrixPerspectiveFovRH(&rh, static_cast<float>(M_PI / 3), 4.0f / 3.0f, 0.5f, 1000.0f);
    EXPECT_NEAR(rh.m[1][1], ys, 1e-5);
    EXPECT_NEAR(rh.m[0][0], ys * 0.75, 1e-5);
    // Orthographic: depth 0 at zn, 1 at zf.
    Matrix4 o;
    // Width 10 and height 20 are full extents centred on the axis, so x = 5 and y = 10 reach +1.
    MatrixOrthoLH(&o, 10, 20, 1, 11);
    const Vector3 a(5, 10, 1), b(-5, -10, 11);
    EXPECT_TRUE(Near3(o.TransformCoord(a), Vector3(1, 1, 0), 1e-6f));
    EXPECT_TRUE(Near3(o.TransformCoord(b), Vector3(-1, -1, 1), 1e-6f));
    // The distances stay positive for the right-handed form, but the visible points lie at
    // negative z, from −1 to −11.
    MatrixOrthoRH(&o, 10, 20, 1, 11);
    const Vector3 c(5, 10, -1), d(5, 10, -11);
    EXPECT_TRUE(Near3(o.TransformCoord(c), Vector3(1, 1, 0), 1e-6f));
    EXPECT_TRUE(Near3(o.TransformCoord(d), Vector3(1, 1, 1), 1e-6f));
}

TEST(Matrix4, TransposeScalingTranslation) {
    // Sixteen different values, so any misplaced element shows up.
    const Matrix4 m(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16);
    const Matrix4 t = m.Transposed();
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            EXPECT_EQ(t.m[i][j], m.m[j][i]);
    EXPECT_EQ(Matrix4::Translation(1, 2, 3).GetTranslation(), Vector3(1, 2, 3));
    EXPECT_EQ(Matrix4::Scaling(2, 3, 4).TransformPoint(Vector3(1, 1, 1)), Vector3(2, 3, 4));
    EXPECT_TRUE(MatrixIsIdentity(&Matrix4::Identity));
    EXPECT_FALSE(MatrixIsIdentity(&m));
}

TEST(Matrix4, ComputeBoundingBoxWithStride) {
    struct Vertex {
        Vector3 position;
        Vector3 normal;
        float u, v;
    };
    const Vertex vs[] = {
        {{1, 2, 3}, {}, 0, 0}, {{-4, 5, 0}, {}, 0, 0}, {{2, -1, 9}, {}, 0, 0}, {{0, 0, -2}, {}, 0, 0},
    };
    Vector3 mn, mx;
    // The pointer addresses the first position and the stride steps over normal and u, v to the
    // next. A tightly packed read would take normals for positions.
    ASSERT_TRUE(ComputeBoundingBox(&vs[0].position, 4, sizeof(Vertex), &mn, &mx));
    // The extremes come from different vertices: x from the second, y from the third, z from the
    // fourth, so each component must be tracked separately.
    EXPECT_EQ(mn, Vector3(-4, -1, -2));
    EXPECT_EQ(mx, Vector3(2, 5, 9));
    // An empty set has no box, which is reported as false.
    EXPECT_FALSE(ComputeBoundingBox(&vs[0].position, 0, sizeof(Vertex), &mn, &mx));
}
