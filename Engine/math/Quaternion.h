#pragma once
// Rotation quaternion with the D3DXQUATERNION layout: x, y, z,
// w. Products follow D3DX: a * b (QuaternionMultiply(out, a, b)) is the
// rotation a followed by the rotation b; as a Hamilton product it is b·a.
// Default construction gives the identity rotation (0, 0, 0, 1).

#include "Engine/math/Matrix.h"
#include "Engine/math/Vector.h"

struct Quaternion {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    float w = 1.0f;

    constexpr Quaternion() = default;
    constexpr Quaternion(float x_, float y_, float z_, float w_) : x(x_), y(y_), z(z_), w(w_) {}
    // A quaternion with the components of a Vector4 (Vector4::UnitW is the
    // identity rotation).
    constexpr explicit Quaternion(const Vector4& v) : x(v.x), y(v.y), z(v.z), w(v.w) {}
    constexpr Vector4 AsVector4() const { return {x, y, z, w}; }

    constexpr bool operator==(const Quaternion& o) const {
        return x == o.x && y == o.y && z == o.z && w == o.w;
    }
    constexpr bool operator!=(const Quaternion& o) const { return !(*this == o); }
    // The rotation *this followed by the rotation b (D3DX order).
    Quaternion operator*(const Quaternion& b) const;

    float Length() const;
    Quaternion Normalized() const;
    // (−x, −y, −z, w).
    constexpr Quaternion Conjugate() const { return {-x, -y, -z, w}; }
    // The vector rotated by the quaternion: with v = (v.x, v.y, v.z, 1),
    // t = Multiply(Conjugate(), v), r = Multiply(t, *this); r.x, r.y, r.z.
    // For a unit quaternion this is q·v·q⁻¹ (right-hand rule about its axis).
    Vector3 Rotate(const Vector3& v) const;
    // Yaw, pitch, roll in radians: (yaw, pitch, roll) as x, y, z.
    // e = y w − x z; beyond ±0.4999998 the pitch is ±π/2 and the roll 0.
    Vector3 ToEuler() const;

    // Rotation by angle (radians) about the z axis: exactly (0, 0, 0, 1)
    // for 0, else (0, 0, sin a/2, cos a/2) from the FastMath sine-cosine.
    [[nodiscard]] static Quaternion FromYaw(float angle);
    // Yaw about z, pitch about y, roll about x (the rotation roll, then
    // pitch, then yaw of a row vector): with s and c the sines and cosines
    // of the half angles,
    //   x = sr cp cy − cr sp sy,  y = cr sp cy + sr cp sy,
    //   z = cr cp sy − sr sp cy,  w = cr cp cy + sr sp sy.
    [[nodiscard]] static Quaternion FromEuler(float yaw, float pitch, float roll);
    // Rotation by angle about an axis (normalised first), right-hand rule.
    [[nodiscard]] static Quaternion FromAxisAngle(const Vector3& axis, float angle);
    // The rotation of the upper 3×3 of a rotation matrix.
    [[nodiscard]] static Quaternion FromMatrix(const Matrix4& m);

    static const Quaternion Identity;
};

inline constexpr Quaternion Quaternion::Identity{0.0f, 0.0f, 0.0f, 1.0f};

static_assert(sizeof(Quaternion) == 16, "Quaternion has the D3DXQUATERNION layout");
