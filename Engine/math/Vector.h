#pragma once
// Float vectors of the engine's 3D side with the shared vector constants.
// Memory layouts are those of the D3DX 9 types (D3DXVECTOR2/3/4): plain
// floats in order, no padding, so arrays of them go into vertex buffers as
// they are (files are still written field by field).
//
// Conventions: z is the vertical axis, x and y span the ground plane;
// matrices are applied to row vectors (see Matrix.h). Default construction
// gives the zero vector.

#include <cmath>
#include <cstdint>

struct Vector2 {
    float x = 0.0f;
    float y = 0.0f;

    constexpr Vector2() = default;
    constexpr Vector2(float x_, float y_) : x(x_), y(y_) {}

    // sqrt(x² + y²) in float.
    float Length() const { return std::sqrt(x * x + y * y); }
    float LengthSq() const { return x * x + y * y; }

    constexpr Vector2 operator+(const Vector2& o) const { return {x + o.x, y + o.y}; }
    constexpr Vector2 operator-(const Vector2& o) const { return {x - o.x, y - o.y}; }
    constexpr Vector2 operator-() const { return {-x, -y}; }
    constexpr Vector2 operator*(float s) const { return {x * s, y * s}; }
    constexpr bool operator==(const Vector2& o) const { return x == o.x && y == o.y; }
    constexpr bool operator!=(const Vector2& o) const { return !(*this == o); }

    static const Vector2 Zero;   // (0, 0)
    static const Vector2 UnitX;  // (1, 0)
    static const Vector2 UnitY;  // (0, 1)
};

inline constexpr Vector2 Vector2::Zero{0.0f, 0.0f};
inline constexpr Vector2 Vector2::UnitX{1.0f, 0.0f};
inline constexpr Vector2 Vector2::UnitY{0.0f, 1.0f};

struct Vector3 {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;

    constexpr Vector3() = default;
    constexpr Vector3(float x_, float y_, float z_) : x(x_), y(y_), z(z_) {}

    // Sets the components (Vector3::Vec3).
    Vector3& Vec3(float x_, float y_, float z_) {
        x = x_;
        y = y_;
        z = z_;
        return *this;
    }
    // Sets the components from doubles, each narrowed to float (ground
    // positions of the AI side are doubles).
    Vector3& Set(double x_, double y_, double z_) {
        x = static_cast<float>(x_);
        y = static_cast<float>(y_);
        z = static_cast<float>(z_);
        return *this;
    }
    Vector3& Assign(const Vector3& o) { return *this = o; }

    constexpr Vector3 operator+(const Vector3& o) const { return {x + o.x, y + o.y, z + o.z}; }
    constexpr Vector3 operator-(const Vector3& o) const { return {x - o.x, y - o.y, z - o.z}; }
    constexpr Vector3 operator-() const { return {-x, -y, -z}; }
    constexpr Vector3 operator*(float s) const { return {x * s, y * s, z * s}; }
    constexpr Vector3 operator/(float s) const { return {x / s, y / s, z / s}; }
    Vector3& operator+=(const Vector3& o) { x += o.x; y += o.y; z += o.z; return *this; }
    Vector3& operator-=(const Vector3& o) { x -= o.x; y -= o.y; z -= o.z; return *this; }
    Vector3& operator*=(float s) { x *= s; y *= s; z *= s; return *this; }
    Vector3& operator/=(float s) { x /= s; y /= s; z /= s; return *this; }
    constexpr bool operator==(const Vector3& o) const { return x == o.x && y == o.y && z == o.z; }
    constexpr bool operator!=(const Vector3& o) const { return !(*this == o); }

    // sqrt(x² + y² + z²), in float.
    float Length() const { return std::sqrt(x * x + y * y + z * z); }
    float LengthSq() const { return x * x + y * y + z * z; }
    constexpr float Dot(const Vector3& o) const { return x * o.x + y * o.y + z * o.z; }
    // Length of (other − this); Distance(a, b) is a.Distance(b).
    float Distance(const Vector3& other) const { return (other - *this).Length(); }
    static float Distance(const Vector3& a, const Vector3& b) { return a.Distance(b); }
    // Squared distance, no square root.
    float DistanceSq(const Vector3& other) const { return (other - *this).LengthSq(); }
    static float DistanceSq(const Vector3& a, const Vector3& b) { return a.DistanceSq(b); }
    // this = a × b; returns *this.
    Vector3& Cross(const Vector3& a, const Vector3& b) {
        const float cx = a.y * b.z - a.z * b.y;
        const float cy = a.z * b.x - a.x * b.z;
        const float cz = a.x * b.y - a.y * b.x;
        x = cx;
        y = cy;
        z = cz;
        return *this;
    }
    // The unit vector of the same direction; the zero vector stays zero.
    Vector3 Normalized() const {
        const float len = Length();
        return len > 0.0f ? Vector3(x / len, y / len, z / len) : Vector3();
    }
    // (in.y, in.z, −in.x): turns vectors of the soldier model files into
    // the engine's axes; the inverse of Matrix4::AxisSwap.
    [[nodiscard]] static constexpr Vector3 Swizzle(const Vector3& in) { return {in.y, in.z, -in.x}; }

    static const Vector3 Zero;   // (0, 0, 0)
    static const Vector3 UnitX;  // (1, 0, 0)
    static const Vector3 UnitY;  // (0, 1, 0)
    static const Vector3 UnitZ;  // (0, 0, 1)
    static const Vector3 One;    // (1, 1, 1)
};

inline constexpr Vector3 Vector3::Zero{0.0f, 0.0f, 0.0f};
inline constexpr Vector3 Vector3::UnitX{1.0f, 0.0f, 0.0f};
inline constexpr Vector3 Vector3::UnitY{0.0f, 1.0f, 0.0f};
inline constexpr Vector3 Vector3::UnitZ{0.0f, 0.0f, 1.0f};
inline constexpr Vector3 Vector3::One{1.0f, 1.0f, 1.0f};

constexpr Vector3 operator*(float s, const Vector3& v) { return v * s; }
constexpr float Dot(const Vector3& a, const Vector3& b) { return a.Dot(b); }
constexpr Vector3 Cross(const Vector3& a, const Vector3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

struct Vector4 {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    float w = 0.0f;

    constexpr Vector4() = default;
    constexpr Vector4(float x_, float y_, float z_, float w_) : x(x_), y(y_), z(z_), w(w_) {}
    constexpr Vector4(const Vector3& v, float w_) : x(v.x), y(v.y), z(v.z), w(w_) {}

    constexpr Vector3 XYZ() const { return {x, y, z}; }
    constexpr bool operator==(const Vector4& o) const {
        return x == o.x && y == o.y && z == o.z && w == o.w;
    }
    constexpr bool operator!=(const Vector4& o) const { return !(*this == o); }

    static const Vector4 Zero;   // (0, 0, 0, 0)
    static const Vector4 UnitX;  // (1, 0, 0, 0)
    static const Vector4 UnitY;  // (0, 1, 0, 0)
    static const Vector4 UnitZ;  // (0, 0, 1, 0)
    static const Vector4 UnitW;  // (0, 0, 0, 1): also the identity rotation
};

inline constexpr Vector4 Vector4::Zero{0.0f, 0.0f, 0.0f, 0.0f};
inline constexpr Vector4 Vector4::UnitX{1.0f, 0.0f, 0.0f, 0.0f};
inline constexpr Vector4 Vector4::UnitY{0.0f, 1.0f, 0.0f, 0.0f};
inline constexpr Vector4 Vector4::UnitZ{0.0f, 0.0f, 1.0f, 0.0f};
inline constexpr Vector4 Vector4::UnitW{0.0f, 0.0f, 0.0f, 1.0f};

// Heading of a 2D direction in degrees, counter-clockwise from +x, in
// [0, 360): y = 0 gives 0 for x > 0 and 180 otherwise (so (0, 0) is 180);
// else (90 for y > 0, 270 for y < 0) − atan(x / y) in degrees.
float HeadingDegrees(const Vector2& v);
float HeadingDegrees(float x, float y);

static_assert(sizeof(Vector2) == 8, "Vector2 has the D3DXVECTOR2 layout");
static_assert(sizeof(Vector3) == 12, "Vector3 has the D3DXVECTOR3 layout");
static_assert(sizeof(Vector4) == 16, "Vector4 has the D3DXVECTOR4 layout");
