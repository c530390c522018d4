/*
 * Pins the shared vector and matrix constants to literal values and then checks that some of them
 * behave as they should in use. Values are flattened into float vectors, so one table and one
 * comparison serve all types. Comparisons are exact, since a constant has no rounding to forgive.
 */
#include <gtest/gtest.h>

#include <vector>

#include "Engine/math/Matrix.h"
#include "Engine/math/Quaternion.h"
#include "Engine/math/Vector.h"

namespace {

// Copies n consecutive floats starting at f. The callers pass the address of a first member, so
// the type must store its components adjacently, and n must not exceed their number.
std::vector<float> Floats(const float* f, int n)
{
    return std::vector<float>(f, f + n);
}

TEST(Constants, ValuesOfTheSharedConstants)
{
    struct Case {
        const char* name;
        std::vector<float> got, want;
    } cases[] = {
        {"Vector2::Zero", {Vector2::Zero.x, Vector2::Zero.y}, {0, 0}},
        {"Vector2::UnitX", {Vector2::UnitX.x, Vector2::UnitX.y}, {1, 0}},
        {"Vector2::UnitY", {Vector2::UnitY.x, Vector2::UnitY.y}, {0, 1}},
        {"Vector3::Zero", Floats(&Vector3::Zero.x, 3), {0, 0, 0}},
        {"Vector3::UnitX", Floats(&Vector3::UnitX.x, 3), {1, 0, 0}},
        {"Vector3::UnitY", Floats(&Vector3::UnitY.x, 3), {0, 1, 0}},
        {"Vector3::UnitZ", Floats(&Vector3::UnitZ.x, 3), {0, 0, 1}},
        {"Vector3::One", Floats(&Vector3::One.x, 3), {1, 1, 1}},
        {"Vector4::Zero", Floats(&Vector4::Zero.x, 4), {0, 0, 0, 0}},
        {"Vector4::UnitX", Floats(&Vector4::UnitX.x, 4), {1, 0, 0, 0}},
        {"Vector4::UnitY", Floats(&Vector4::UnitY.x, 4), {0, 1, 0, 0}},
        {"Vector4::UnitZ", Floats(&Vector4::UnitZ.x, 4), {0, 0, 1, 0}},
        {"Vector4::UnitW", Floats(&Vector4::UnitW.x, 4), {0, 0, 0, 1}},
        {"Matrix2::Identity", Floats(reinterpret_cast<const float*>(&Matrix2::Identity), 4), {1, 0, 0, 1}},
        {"Matrix3::Identity", Floats(reinterpret_cast<const float*>(&Matrix3::Identity), 9),
         {1, 0, 0, 0, 1, 0, 0, 0, 1}},
        {"Matrix4::Identity", Floats(Matrix4::Identity.Data(), 16),
         {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}},
        {"Matrix4::AxisSwap", Floats(Matrix4::AxisSwap.Data(), 16),
         {0, 1, 0, 0, 0, 0, 1, 0, -1, 0, 0, 0, 0, 0, 0, 1}},
    };
    // Vector equality checks length and elements, and a failure prints both lists under the
    // constant's name.
    for (const Case& c : cases)
        EXPECT_EQ(c.got, c.want) << c.name;
}

TEST(Constants, IdentityAndAxisSwapAtWork)
{
    // A yaw of zero is exactly the identity rotation.
    const Quaternion q = Quaternion::FromYaw(0.0f);
    // No tolerance: a w even slightly below 1 fails.
    EXPECT_EQ(std::vector<float>({q.x, q.y, q.z, q.w}), Floats(&Vector4::UnitW.x, 4));

    // Sixteen different elements, so any swapped row or column shows; multiplying from both sides
    // covers either operand order.
    const Matrix4 m(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16);
    EXPECT_EQ(m * Matrix4::Identity, m);
    EXPECT_EQ(Matrix4::Identity * m, m);

    // As a row vector, (1, 2, 3) takes -3 from the third row, then 1 and 2 from the first two.
    const Vector3 swapped = Matrix4::AxisSwap.TransformPoint(Vector3(1, 2, 3));
    EXPECT_EQ(std::vector<float>({swapped.x, swapped.y, swapped.z}), std::vector<float>({-3, 1, 2}));
    // Swizzle undoes the swap by returning (y, z, -x): (-3, 1, 2) gives (1, 2, 3).
    const Vector3 back = Vector3::Swizzle(swapped);
    EXPECT_EQ(std::vector<float>({back.x, back.y, back.z}), std::vector<float>({1, 2, 3}));
}

}  // namespace
