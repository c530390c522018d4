// Quaternions: products, conversions to and from matrices and Euler
// angles, rotation of vectors.

#include <gtest/gtest.h>

#include <cmath>

#include "Engine/math/FastMath.h"
#include "MathTestUtil.h"

using mtest::Near3;
using mtest::NearM;
using mtest::NearQ;
using mtest::SameRotation;

namespace {

struct AxisAngle {
    float kx, ky, kz, angle;
};

// Rotations covering every branch of the matrix-to-quaternion conversion
// (positive trace, and each diagonal element largest).
const AxisAngle kRotations[] = {
    {0, 0, 1, 0.0f},       {0, 0, 1, 0.5f},       {1, 0, 0, 3.0f},       {0, 1, 0, 3.1f},
    {0, 0, 1, -3.1f},      {1, 1, 1, 2.0f},       {-2, 1, 0.5f, 1.0f},   {0.3f, -0.9f, 0.2f, -2.9f},
    {1, 0, 0, 3.14159f},   {0, 1, 0, -3.14159f},  {0, 0, 1, 3.14159f},   {1, 2, 3, 0.001f},
};

// The quaternion of a rotation, written out independently: (sin(a/2) k, cos(a/2)).
Quaternion Reference(const AxisAngle& r) {
    const double len = std::sqrt(double(r.kx) * r.kx + double(r.ky) * r.ky + double(r.kz) * r.kz);
    const double s = std::sin(r.angle / 2.0) / len;
    return Quaternion(float(r.kx * s), float(r.ky * s), float(r.kz * s), float(std::cos(r.angle / 2.0)));
}

}  // namespace

TEST(Quaternion, RotationAxisMatchesDefinition) {
    for (const AxisAngle& r : kRotations) {
        const Quaternion q = Quaternion::FromAxisAngle(Vector3(r.kx, r.ky, r.kz), r.angle);
        EXPECT_TRUE(NearQ(q, Reference(r), 1e-6f));
        EXPECT_NEAR(q.Length(), 1.0f, 1e-6f);
    }
}

TEST(Quaternion, ToMatrixMatchesRightHandRule) {
    for (const AxisAngle& r : kRotations) {
        const Quaternion q = Reference(r);
        Matrix4 m;
        MatrixRotationQuaternion(&m, &q);
        EXPECT_TRUE(NearM(m, mtest::AxisRotation(r.kx, r.ky, r.kz, r.angle).ToFloat(), 2e-6f))
            << r.kx << " " << r.ky << " " << r.kz << " " << r.angle;
        EXPECT_EQ(Matrix4::FromQuaternion(q), m);
    }
}

TEST(Quaternion, ToMatrixAndBack) {
    for (const AxisAngle& r : kRotations) {
        const Quaternion q = Reference(r);
        const Matrix4 m = Matrix4::FromQuaternion(q);
        Quaternion back;
        QuaternionRotationMatrix(&back, &m);
        EXPECT_TRUE(SameRotation(back, q, 2e-6f)) << r.kx << " " << r.ky << " " << r.kz << " " << r.angle;
        // And the matrix again.
        EXPECT_TRUE(NearM(Matrix4::FromQuaternion(back), m, 4e-6f));
    }
    // The identity gives the identity.
    EXPECT_EQ(Quaternion::FromMatrix(Matrix4::Identity), Quaternion::Identity);
}

TEST(Quaternion, ProductIsFirstThenSecond) {
    // 90° about z, then 90° about x: x → y → z.
    const Quaternion qz = Quaternion::FromAxisAngle(Vector3::UnitZ, static_cast<float>(M_PI / 2));
    const Quaternion qx = Quaternion::FromAxisAngle(Vector3::UnitX, static_cast<float>(M_PI / 2));
    Quaternion both;
    QuaternionMultiply(&both, &qz, &qx);
    EXPECT_TRUE(Near3(both.Rotate(Vector3(1, 0, 0)), Vector3(0, 0, 1), 1e-6f));
    EXPECT_EQ(qz * qx, both);
    // Against matrices: M(q1 q2) = M(q1) × M(q2) for all pairs.
    for (const AxisAngle& a : kRotations)
        for (const AxisAngle& b : kRotations) {
            const Quaternion q1 = Reference(a), q2 = Reference(b);
            Quaternion p;
            QuaternionMultiply(&p, &q1, &q2);
            EXPECT_TRUE(NearM(Matrix4::FromQuaternion(p), Matrix4::FromQuaternion(q1) * Matrix4::FromQuaternion(q2),
                              1e-5f));
        }
    // Hamilton product q2·q1 written out: i·j = k, so with D3DX order (j, i) → k.
    const Quaternion i(1, 0, 0, 0), j(0, 1, 0, 0);
    Quaternion k;
    QuaternionMultiply(&k, &j, &i);
    EXPECT_EQ(k, Quaternion(0, 0, 1, 0));
    QuaternionMultiply(&k, &k, &k);  // aliasing: k·k = −1
    EXPECT_EQ(k, Quaternion(0, 0, 0, -1));
}

TEST(Quaternion, RotateMatchesMatrix) {
    const Vector3 vs[] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {3, -4, 5}, {-0.5f, 0.25f, 8}};
    for (const AxisAngle& r : kRotations) {
        const Quaternion q = Reference(r);
        const Matrix4 m = Matrix4::FromQuaternion(q);
        for (const Vector3& v : vs)
            EXPECT_TRUE(Near3(q.Rotate(v), m.TransformPoint(v), 1e-5f));
    }
    // The conjugate undoes the rotation.
    const Quaternion q = Reference(kRotations[6]);
    EXPECT_TRUE(Near3(q.Conjugate().Rotate(q.Rotate(Vector3(3, 2, 1))), Vector3(3, 2, 1), 1e-5f));
    EXPECT_EQ(Quaternion(1, 2, 3, 4).Conjugate(), Quaternion(-1, -2, -3, 4));
}

TEST(Quaternion, InverseAndNormalize) {
    const Quaternion q(1, 2, 3, 4);
    Quaternion inv, prod;
    QuaternionInverse(&inv, &q);
    QuaternionMultiply(&prod, &q, &inv);
    EXPECT_TRUE(NearQ(prod, Quaternion::Identity, 1e-6f));
    const Quaternion n = q.Normalized();
    EXPECT_NEAR(n.Length(), 1.0f, 1e-6f);
    EXPECT_TRUE(NearQ(n, Quaternion(0.18257419f, 0.36514837f, 0.54772256f, 0.73029674f), 1e-6f));
    Quaternion zero(0, 0, 0, 0), out;
    QuaternionNormalize(&out, &zero);
    EXPECT_EQ(out, zero);
}

TEST(Quaternion, ToAxisAngleAsD3dx) {
    const Quaternion q = Quaternion::FromAxisAngle(Vector3(0, 0, 2), 1.2f);
    Vector3 axis;
    float angle = 0.0f;
    QuaternionToAxisAngle(&q, &axis, &angle);
    EXPECT_NEAR(angle, 1.2f, 1e-6f);
    EXPECT_TRUE(Near3(axis, Vector3(0, 0, std::sin(0.6f)), 1e-6f));  // not normalised
    // A negative turn: angle stays positive, the axis points down.
    const Quaternion n = Quaternion::FromAxisAngle(Vector3(0, 0, 1), -1.2f);
    QuaternionToAxisAngle(&n, &axis, &angle);
    EXPECT_NEAR(angle, 1.2f, 1e-6f);
    EXPECT_LT(axis.z, 0.0f);
}

TEST(Quaternion, FromYawOfZeroIsExactlyIdentity) {
    const Quaternion q = Quaternion::FromYaw(0.0f);
    EXPECT_EQ(q, Quaternion(Vector4::UnitW));
    EXPECT_EQ(q.AsVector4(), Vector4::UnitW);
    EXPECT_EQ(Quaternion::FromYaw(-0.0f), Quaternion::Identity);
}

TEST(Quaternion, FromYawTurnsAboutZ) {
    // The portable entry, whatever an earlier test in this program chose.
    const FastSinCosFn chosen = FastMath::table.sinCos.exchange(&fastmath::PortableSinCos);
    for (float a : {0.1f, 1.0f, -2.0f, 3.0f, 6.0f}) {
        const Quaternion q = Quaternion::FromYaw(a);
        EXPECT_EQ(q.x, 0.0f);
        EXPECT_EQ(q.y, 0.0f);
        EXPECT_TRUE(NearQ(q, Reference({0, 0, 1, a}), 1e-6f)) << a;
    }
    FastMath::table.sinCos.store(chosen);
}

TEST(Quaternion, FromEulerComposesRollPitchYaw) {
    const struct {
        float yaw, pitch, roll;
    } cases[] = {
        {0, 0, 0}, {0.5f, 0, 0}, {0, 0.5f, 0}, {0, 0, 0.5f}, {1.0f, -0.3f, 2.0f}, {-2.5f, 1.2f, -0.7f},
    };
    for (const auto& c : cases) {
        // Row vectors: roll about x first, then pitch about y, then yaw about z.
        const mtest::DMat ref = mtest::AxisRotation(1, 0, 0, c.roll) * mtest::AxisRotation(0, 1, 0, c.pitch) *
                                mtest::AxisRotation(0, 0, 1, c.yaw);
        EXPECT_TRUE(NearM(Matrix4::FromEuler(c.yaw, c.pitch, c.roll), ref.ToFloat(), 2e-6f))
            << c.yaw << " " << c.pitch << " " << c.roll;
        const Quaternion q = Quaternion::FromEuler(c.yaw, c.pitch, c.roll);
        EXPECT_NEAR(q.Length(), 1.0f, 1e-6f);
        EXPECT_EQ(Matrix4::FromEuler(c.yaw, c.pitch, c.roll), Matrix4::FromQuaternion(q));
        // And back (pitch inside ±π/2).
        const Vector3 e = q.ToEuler();
        EXPECT_TRUE(Near3(e, Vector3(c.yaw, c.pitch, c.roll), 2e-6f));
    }
}

TEST(Quaternion, ToEulerAtThePoles) {
    // −90° about y: pitch −π/2 and roll 0.
    const Quaternion down = Quaternion::FromAxisAngle(Vector3::UnitY, static_cast<float>(-M_PI / 2));
    Vector3 e = down.ToEuler();
    EXPECT_EQ(e.y, -1.5707963705062866f);
    EXPECT_EQ(e.z, 0.0f);
    EXPECT_NEAR(e.x, 0.0f, 1e-7f);
    const Quaternion up = Quaternion::FromAxisAngle(Vector3::UnitY, static_cast<float>(M_PI / 2));
    e = up.ToEuler();
    EXPECT_EQ(e.y, 1.5707963705062866f);
    EXPECT_EQ(e.z, 0.0f);
    // Pitch up, then a turn about z: at the pole the yaw carries the whole
    // turn, 2·atan2(z, w) = 0.6, and the roll is 0.
    const Quaternion turned = up * Quaternion::FromAxisAngle(Vector3::UnitZ, 0.6f);
    e = turned.ToEuler();
    EXPECT_EQ(e.y, 1.5707963705062866f);
    EXPECT_NEAR(e.x, 0.6f, 1e-6f);
    EXPECT_EQ(e.z, 0.0f);
}
