#pragma once
// Float matrices with the shared matrix constants.
//
// Matrix4 has the D3DXMATRIX layout: sixteen floats row by row, m[row][col],
// element _RC of D3DX is m[R-1][C-1]. The row-vector convention holds: a
// point p transforms as the row (p, 1) times the matrix, the translation is
// the fourth row (m[3][0..2]), and A * B applies A first, then B (a view
// matrix times a projection matrix gives the view-projection).
//
// Default construction gives the identity (D3DX leaves it uninitialised).

#include "Engine/math/Vector.h"

struct Quaternion;

// 2×2, row by row; only its identity constant is used.
struct Matrix2 {
    float m[2][2] = {{1.0f, 0.0f}, {0.0f, 1.0f}};

    constexpr Matrix2() = default;
    constexpr Matrix2(float m11, float m12, float m21, float m22) : m{{m11, m12}, {m21, m22}} {}

    static const Matrix2 Identity;
};

inline constexpr Matrix2 Matrix2::Identity{1.0f, 0.0f, 0.0f, 1.0f};

// 3×3, row by row; only its identity constant is used.
struct Matrix3 {
    float m[3][3] = {{1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 1.0f}};

    constexpr Matrix3() = default;
    constexpr Matrix3(float m11, float m12, float m13, float m21, float m22, float m23, float m31,
                      float m32, float m33)
        : m{{m11, m12, m13}, {m21, m22, m23}, {m31, m32, m33}} {}

    static const Matrix3 Identity;
};

inline constexpr Matrix3 Matrix3::Identity{1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f};

struct Matrix4 {
    float m[4][4] = {{1.0f, 0.0f, 0.0f, 0.0f},
                     {0.0f, 1.0f, 0.0f, 0.0f},
                     {0.0f, 0.0f, 1.0f, 0.0f},
                     {0.0f, 0.0f, 0.0f, 1.0f}};

    constexpr Matrix4() = default;
    constexpr Matrix4(float m11, float m12, float m13, float m14, float m21, float m22, float m23,
                      float m24, float m31, float m32, float m33, float m34, float m41, float m42,
                      float m43, float m44)
        : m{{m11, m12, m13, m14}, {m21, m22, m23, m24}, {m31, m32, m33, m34}, {m41, m42, m43, m44}} {}

    float& operator()(int row, int col) { return m[row][col]; }
    float operator()(int row, int col) const { return m[row][col]; }
    // The first element; the sixteen floats follow in row order.
    float* Data() { return &m[0][0]; }
    const float* Data() const { return &m[0][0]; }

    Matrix4& SetIdentity() { return *this = Matrix4(); }
    // The fourth row.
    constexpr Vector3 GetTranslation() const { return {m[3][0], m[3][1], m[3][2]}; }
    Matrix4& SetTranslation(const Vector3& t) {
        m[3][0] = t.x;
        m[3][1] = t.y;
        m[3][2] = t.z;
        return *this;
    }

    // A * B: the transform A followed by B (MatrixMultiply).
    Matrix4 operator*(const Matrix4& b) const;
    Matrix4& operator*=(const Matrix4& b) { return *this = *this * b; }
    bool operator==(const Matrix4& o) const;
    bool operator!=(const Matrix4& o) const { return !(*this == o); }

    // The inverse; a singular matrix gives the identity and false in ok.
    Matrix4 Inverse(bool* ok = nullptr) const;
    Matrix4 Transposed() const;
    // (p, 1) × this, x, y, z without division by w (Vec3Transform with its
    // w dropped).
    Vector3 TransformPoint(const Vector3& p) const;
    // (p, 1) × this, divided by the resulting w (Vec3TransformCoord).
    Vector3 TransformCoord(const Vector3& p) const;
    // (v, 0) × this: a direction, no translation (Vec3TransformNormal).
    Vector3 TransformNormal(const Vector3& v) const;

    // The rotation of Quaternion::FromEuler(yaw, pitch, roll) as a matrix
    // (MatrixRotationQuaternion). Yaw turns about z, pitch about y, roll
    // about x.
    [[nodiscard]] static Matrix4 FromEuler(float yaw, float pitch, float roll);
    // The rotation matrix of a unit quaternion.
    [[nodiscard]] static Matrix4 FromQuaternion(const Quaternion& q);
    [[nodiscard]] static Matrix4 Translation(float x, float y, float z);
    [[nodiscard]] static Matrix4 Scaling(float x, float y, float z);
    [[nodiscard]] static Matrix4 RotationX(float angle);
    [[nodiscard]] static Matrix4 RotationY(float angle);
    [[nodiscard]] static Matrix4 RotationZ(float angle);

    static const Matrix4 Identity;
    // Rows (0, 1, 0, 0), (0, 0, 1, 0), (−1, 0, 0, 0), (0, 0, 0, 1): maps the
    // row vector (x, y, z) to (−z, x, y); Vector3::Swizzle is its inverse.
    static const Matrix4 AxisSwap;
};

inline constexpr Matrix4 Matrix4::Identity{1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f,
                                           0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f};
inline constexpr Matrix4 Matrix4::AxisSwap{0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f,
                                           -1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f};

static_assert(sizeof(Matrix2) == 16, "Matrix2 is four floats");
static_assert(sizeof(Matrix3) == 36, "Matrix3 is nine floats");
static_assert(sizeof(Matrix4) == 64, "Matrix4 has the D3DXMATRIX layout");
