// Vectors, layouts and the shared constants.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <type_traits>

#include "MathTestUtil.h"

using mtest::Near3;

// The D3DX layouts.
static_assert(sizeof(Vector2) == 8);
// Three packed floats without padding; BoxCorners below is likewise exactly eight times this size.
static_assert(sizeof(Vector3) == 12);
static_assert(sizeof(Vector4) == 16);
static_assert(sizeof(Quaternion) == 16);
static_assert(sizeof(Matrix4) == 64);
static_assert(sizeof(Plane3) == 16);
static_assert(sizeof(Box3) == 24);
static_assert(sizeof(BoxCorners) == 96);
// Sizes alone would not notice members changing places, so the offsets pin the order too.
static_assert(offsetof(Vector3, z) == 8);
static_assert(offsetof(Quaternion, w) == 12);
static_assert(offsetof(Plane3, d) == 12);
static_assert(offsetof(Box3, max) == 12);
static_assert(offsetof(Ray3, direction) == 12);
// Trivial copyability is what allows the memcpy in the memory test below, and standard layout is
// what makes offsetof dependable.
static_assert(std::is_trivially_copyable_v<Vector3> && std::is_standard_layout_v<Vector3>);
static_assert(std::is_trivially_copyable_v<Matrix4> && std::is_standard_layout_v<Matrix4>);
static_assert(std::is_trivially_copyable_v<Quaternion> && std::is_trivially_copyable_v<Box3>);
static_assert(std::is_trivially_copyable_v<Plane3> && std::is_trivially_copyable_v<BoxCorners>);

TEST(Vector3, MemoryIsThreeFloatsInOrder) {
    const Vector3 v(1.5f, -2.0f, 3.25f);
    float raw[3];
    std::memcpy(raw, &v, sizeof raw);
    EXPECT_EQ(raw[0], 1.5f);
    EXPECT_EQ(raw[1], -2.0f);
    EXPECT_EQ(raw[2], 3.25f);
    Matrix4 m;
    // Rows are stored one after another, so row 3, column 1 is element 3 × 4 + 1 = 13.
    m.m[3][1] = 7.0f;  // _42
    EXPECT_EQ(m.Data()[13], 7.0f);
}

TEST(Vector3, SettersAndArithmetic) {
    Vector3 v;
    EXPECT_EQ(v, Vector3::Zero);
    v.Vec3(1, 2, 3);
    EXPECT_EQ(v, Vector3(1, 2, 3));
    // 1e40 is beyond the largest float, about 3.4e38, so y is expected to become infinite and not
    // be clamped.
    v.Set(0.1, 1e40, -2.5);  // narrowed to float
    EXPECT_EQ(v.x, 0.1f);
    EXPECT_TRUE(std::isinf(v.y));
    EXPECT_EQ(v.z, -2.5f);
    Vector3 w;
    w.Assign(Vector3(4, 5, 6));
    EXPECT_EQ(w + Vector3(1, 1, 1), Vector3(5, 6, 7));
    EXPECT_EQ(w - Vector3(1, 2, 3), Vector3(3, 3, 3));
    EXPECT_EQ(-w, Vector3(-4, -5, -6));
    EXPECT_EQ(w * 2.0f, Vector3(8, 10, 12));
    EXPECT_EQ(2.0f * w, Vector3(8, 10, 12));
}

TEST(Vector3, LengthDistanceCrossDot) {
    const struct {
        Vector3 a, b;
        float distance;
    } cases[] = {
        {{0, 0, 0}, {3, 4, 0}, 5.0f},
        {{1, 2, 3}, {1, 2, 3}, 0.0f},
        {{-1, -1, -1}, {1, 1, 1}, 3.4641016f},
        {{10, 0, 0}, {10, 0, -2}, 2.0f},
    };
    // The member, the static form, the squared form and the length of the difference must all
    // agree. The square gets an absolute tolerance because the listed distance is itself rounded:
    // 3.4641016 stands for the root of 12.
    for (const auto& c : cases) {
        EXPECT_FLOAT_EQ(c.a.Distance(c.b), c.distance);
        EXPECT_FLOAT_EQ(Vector3::Distance(c.a, c.b), c.distance);
        EXPECT_NEAR(c.a.DistanceSq(c.b), c.distance * c.distance, 1e-5f);
        EXPECT_FLOAT_EQ((c.b - c.a).Length(), c.distance);
    }
    Vector3 c;
    c.Cross(Vector3(1, 0, 0), Vector3(0, 1, 0));
    EXPECT_EQ(c, Vector3(0, 0, 1));
    c.Cross(Vector3(2, 3, 4), Vector3(5, 6, 7));  // (3·7 − 4·6, 4·5 − 2·7, 2·6 − 3·5)
    EXPECT_EQ(c, Vector3(-3, 6, -3));
    Vector3 self(1, 2, 3);
    // The result is (2·1 − 3·0, 3·0 − 1·1, 0). Storing x before y is computed would make y come
    // out as -2, so the inputs have to be read first.
    self.Cross(self, Vector3(0, 0, 1));  // aliasing input and output
    EXPECT_EQ(self, Vector3(2, -1, 0));
    EXPECT_EQ(Dot(Vector3(1, 2, 3), Vector3(4, -5, 6)), 12.0f);
}

TEST(Vector3, NormalizeKeepsZero) {
    // Starting from nines shows that the zero case really writes its output. Dividing by the zero
    // length would give NaN, which compares unequal to zero.
    Vector3 out(9, 9, 9);
    const Vector3 zero;
    Vec3Normalize(&out, &zero);
    EXPECT_EQ(out, Vector3::Zero);
    const Vector3 v(0, 3, 4);
    Vec3Normalize(&out, &v);
    EXPECT_TRUE(Near3(out, Vector3(0, 0.6f, 0.8f), 1e-7f));
    EXPECT_NEAR(out.Length(), 1.0f, 1e-7f);
}

TEST(Vector3, SwizzleInvertsAxisSwap) {
    // With row vectors, x goes to y, y goes to z and z goes to -x. Swizzle takes (x, y, z) to (y,
    // z, -x), which turns (-3, 1, 2) back into (1, 2, 3).
    EXPECT_EQ(Matrix4::AxisSwap.TransformPoint(Vector3(1, 2, 3)), Vector3(-3, 1, 2));
    EXPECT_EQ(Vector3::Swizzle(Vector3(1, 2, 3)), Vector3(2, 3, -1));
    // Both orders are checked, so each operation has to undo the other.
    for (const Vector3& v : {Vector3(1, 2, 3), Vector3(-4, 0.5f, 8), Vector3(0, 0, 1)}) {
        EXPECT_EQ(Vector3::Swizzle(Matrix4::AxisSwap.TransformPoint(v)), v);
        EXPECT_EQ(Matrix4::AxisSwap.TransformPoint(Vector3::Swizzle(v)), v);
    }
}

TEST(SharedConstants, Values) {
    EXPECT_EQ(Vector2::Zero, Vector2(0, 0));
    EXPECT_EQ(Vector2::UnitX, Vector2(1, 0));
    EXPECT_EQ(Vector2::UnitY, Vector2(0, 1));
    EXPECT_EQ(Vector3::UnitX, Vector3(1, 0, 0));
    EXPECT_EQ(Vector3::UnitY, Vector3(0, 1, 0));
    EXPECT_EQ(Vector3::UnitZ, Vector3(0, 0, 1));
    EXPECT_EQ(Vector3::One, Vector3(1, 1, 1));
    EXPECT_EQ(Vector4::Zero, Vector4(0, 0, 0, 0));
    EXPECT_EQ(Vector4::UnitX, Vector4(1, 0, 0, 0));
    EXPECT_EQ(Vector4::UnitY, Vector4(0, 1, 0, 0));
    EXPECT_EQ(Vector4::UnitZ, Vector4(0, 0, 1, 0));
    EXPECT_EQ(Vector4::UnitW, Vector4(0, 0, 0, 1));
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 2; ++j)
            EXPECT_EQ(Matrix2::Identity.m[i][j], i == j ? 1.0f : 0.0f);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            EXPECT_EQ(Matrix3::Identity.m[i][j], i == j ? 1.0f : 0.0f);
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            EXPECT_EQ(Matrix4::Identity.m[i][j], i == j ? 1.0f : 0.0f);
    // Each row is the image of one axis: x to +y, y to +z, z to -x.
    const float swap[4][4] = {{0, 1, 0, 0}, {0, 0, 1, 0}, {-1, 0, 0, 0}, {0, 0, 0, 1}};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            EXPECT_EQ(Matrix4::AxisSwap.m[i][j], swap[i][j]);
    EXPECT_EQ(Quaternion::Identity.AsVector4(), Vector4::UnitW);
    Matrix4 m;
    // Spoiling a diagonal element first means SetIdentity has to restore it; the check also covers
    // the value it returns.
    m.m[0][0] = 0.0f;
    EXPECT_EQ(m.SetIdentity(), Matrix4::Identity);
}

TEST(SharedConstants, IdentityLeavesMatricesUnchanged) {
    const Matrix4 samples[] = {
        Matrix4(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16),
        Matrix4::AxisSwap,
        Matrix4::FromEuler(0.3f, -0.2f, 1.1f) * Matrix4::Translation(4, -5, 6),
    };
    // Exact equality is fair here, because multiplying by 1 and adding zeros does not round. Both
    // sides are tried since matrix products do not commute.
    for (const Matrix4& m : samples) {
        EXPECT_EQ(m * Matrix4::Identity, m);
        EXPECT_EQ(Matrix4::Identity * m, m);
    }
}

TEST(Vector2, LengthAndHeading) {
    EXPECT_FLOAT_EQ(Vector2(3, 4).Length(), 5.0f);
    // Headings run counterclockwise from +x. The zero vector is expected to give 180, and the tiny
    // or negative zero y values sit at the seam, where the answer must be 0 and not 360.
    const struct {
        float x, y, heading;
    } cases[] = {
        {1, 0, 0},     {0, 0, 180},  {-1, 0, 180},   {-5, 0, 180},  {1, 1, 45},
        {-1, 1, 135},  {0, -1, 270}, {0, 1, 90},     {-1, -1, 225}, {1, -1, 315},
        {1, 1e-30f, 0}, {2, -0.0f, 0}, {0.8660254f, 0.5f, 30},
    };
    for (const auto& c : cases) {
        const float h = HeadingDegrees(Vector2(c.x, c.y));
        // Reference: atan2 in degrees brought into [0, 360), (0, 0) aside.
        EXPECT_NEAR(h, c.heading, 1e-4f) << c.x << ", " << c.y;
        EXPECT_GE(h, 0.0f);
        EXPECT_LT(h, 360.0f);
        // The two overloads must agree to the last bit, for the zero vector too.
        EXPECT_EQ(HeadingDegrees(c.x, c.y), h);
        // Rows with y = 0 rely on the table alone: atan2 gives 0 for (0, 0), where 180 is
        // expected.
        if (c.y != 0.0f) {
            // For (1, -1) atan2 gives -45 degrees, and adding 360 makes it 315.
            double ref = std::atan2(static_cast<double>(c.y), static_cast<double>(c.x)) * 180.0 / M_PI;
            if (ref < 0)
                ref += 360.0;
            EXPECT_NEAR(h, ref, 1e-4) << c.x << ", " << c.y;
        }
    }
}
