#pragma once
// Plane and ray.
//
// Plane3 has the D3DXPLANE layout a, b, c, d: the plane of the points p with
// a p.x + b p.y + c p.z + d = 0, and p is on its inner side when that value
// is ≥ 0. Ray3 is an origin and a direction that need not be of unit
// length; the point at t is origin + t × direction.

#include "Engine/math/Vector.h"

struct Plane3 {
    float a = 0.0f;
    float b = 0.0f;
    float c = 0.0f;
    float d = 0.0f;

    constexpr Plane3() = default;
    constexpr Plane3(float a_, float b_, float c_, float d_) : a(a_), b(b_), c(c_), d(d_) {}
    constexpr Plane3(const Vector3& normal, float d_) : a(normal.x), b(normal.y), c(normal.z), d(d_) {}

    constexpr Vector3 Normal() const { return {a, b, c}; }
    // a p.x + b p.y + c p.z + d: the signed distance for a unit normal.
    constexpr float DotCoord(const Vector3& p) const { return a * p.x + b * p.y + c * p.z + d; }
    // a v.x + b v.y + c v.z.
    constexpr float DotNormal(const Vector3& v) const { return a * v.x + b * v.y + c * v.z; }
    constexpr bool operator==(const Plane3& o) const { return a == o.a && b == o.b && c == o.c && d == o.d; }

    // The plane through p0, p1, p2: normal (p1 − p0) × (p2 − p0) normalised
    // (Vec3Normalize), d = −(n · p0); the normal follows the winding.
    [[nodiscard]] static Plane3 FromPoints(const Vector3& p0, const Vector3& p1, const Vector3& p2);
    // The plane through point with that normal: d = −(point · normal).
    [[nodiscard]] static constexpr Plane3 FromPointNormal(const Vector3& point, const Vector3& normal) {
        return {normal, -point.Dot(normal)};
    }
};

struct Ray3 {
    Vector3 origin;
    Vector3 direction;

    constexpr Ray3() = default;
    constexpr Ray3(const Vector3& o, const Vector3& dir) : origin(o), direction(dir) {}

    constexpr Vector3 PointAt(float t) const {
        return {origin.x + t * direction.x, origin.y + t * direction.y, origin.z + t * direction.z};
    }
};

// The point common to three planes, written to out: the matrix whose first
// three columns are the normals of p1, p2, p3 (fourth column and row
// (0, 0, 0, 1)) is inverted and (−d1, −d2, −d3, 1) transformed by it. When
// two planes are parallel the matrix is singular: out is left unchanged and
// the result is false.
bool IntersectPlanes(const Plane3& p1, const Plane3& p2, const Plane3& p3, Vector3* out);

// Ray against the triangle a, b, c (both faces, edges included, the ray
// forward of its origin only, IntersectTri): true and the hit point
// a + u (b − a) + v (c − a) in out when hit; false and out untouched else.
bool IntersectRayTriangle(const Vector3& a, const Vector3& b, const Vector3& c, const Ray3& ray,
                          Vector3* out);

static_assert(sizeof(Plane3) == 16, "Plane3 has the D3DXPLANE layout");
static_assert(sizeof(Ray3) == 24, "Ray3 is origin then direction");
