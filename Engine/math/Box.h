#pragma once
// Axis-aligned box and its eight corners.
//
// Box3 is the minimum then the maximum Vector3 (24 bytes), the bounding
// volume of world objects and quadtree items. Its point growth is AddPoint
// (also called Union) and its ray test IntersectRay (also IsHitByRay): the
// renderers use the second names.
//
// Drawing: the math library does not know the graphics device. A box is
// drawn as twelve lines through a LineSink; the device wrapper registers its
// sink with SetWireframeSink when its device exists (it sets the vertex format
// position + diffuse, no vertex shader, no stage-0 texture, and draws the
// 24 vertices as a line list with its counted user-pointer draw).
// Until a sink is registered Box3::DrawWireframe draws nothing.

#include <cstdint>

#include "Engine/math/Matrix.h"
#include "Engine/math/Plane.h"
#include "Engine/math/Vector.h"

// One vertex of a wireframe line list: position and 32-bit colour
// 0xAARRGGBB (the 16-byte D3DFVF_XYZ | D3DFVF_DIFFUSE vertex).
struct LineVertex {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    uint32_t color = 0;
};
static_assert(sizeof(LineVertex) == 16, "LineVertex is the 16-byte position + colour vertex");

// Where wireframes are drawn: a line list of lineCount lines from
// 2 × lineCount vertices, in the current world, view and projection.
class LineSink {
public:
    virtual ~LineSink() = default;
    virtual void DrawLineList(const LineVertex* vertices, uint32_t lineCount) = 0;
};

// The sink that Box3::DrawWireframe(colour) uses; null draws nothing. The
// graphics core sets it when the device exists and clears it before the
// device goes. Not synchronised: set it on the set-up path.
void SetWireframeSink(LineSink* sink);
LineSink* GetWireframeSink();

struct Box3 {
    Vector3 min;
    Vector3 max;

    constexpr Box3() = default;
    constexpr Box3(const Vector3& mn, const Vector3& mx) : min(mn), max(mx) {}

    // All six floats 0.
    void Clear() { *this = Box3(); }
    // Copies the six floats.
    void Copy(const Box3& other) { *this = other; }

    // Grows the box to contain p: each minimum component becomes the smaller
    // and each maximum component the larger of the two.
    void AddPoint(const Vector3& p) {
        if (p.x < min.x) min.x = p.x;
        if (p.y < min.y) min.y = p.y;
        if (p.z < min.z) min.z = p.z;
        if (p.x > max.x) max.x = p.x;
        if (p.y > max.y) max.y = p.y;
        if (p.z > max.z) max.z = p.z;
    }
    // The renderers' names of AddPoint.
    void Union(const Vector3& p) { AddPoint(p); }
    void Union(float x, float y, float z) { AddPoint(Vector3(x, y, z)); }
    // Grows the box to contain other: per-axis smaller minimum, larger maximum.
    void Union(const Box3& other) {
        if (other.min.x < min.x) min.x = other.min.x;
        if (other.min.y < min.y) min.y = other.min.y;
        if (other.min.z < min.z) min.z = other.min.z;
        if (other.max.x > max.x) max.x = other.max.x;
        if (other.max.y > max.y) max.y = other.max.y;
        if (other.max.z > max.z) max.z = other.max.z;
    }
    // Adds v to the minimum and to the maximum.
    void Translate(const Vector3& v) {
        min += v;
        max += v;
    }
    // The mean of minimum and maximum.
    constexpr Vector3 GetCenter() const {
        return {(min.x + max.x) * 0.5f, (min.y + max.y) * 0.5f, (min.z + max.z) * 0.5f};
    }
    void GetCenter(Vector3* out) const { *out = GetCenter(); }

    // Writes the overlap into out in every case (per-axis larger minimum,
    // smaller maximum); true when out's minimum ≤ maximum on all three axes,
    // so boxes that only touch intersect.
    bool Intersect(const Box3& other, Box3& out) const;
    bool Intersect(const Box3& other, Box3* out) const { return Intersect(other, *out); }
    // Against a plane: 0 wholly behind it, 1 straddling it, 2 wholly in front.
    int ClassifyPlane(const Plane3& plane) const;
    // Whether p lies in the box grown by 0.01 on every side.
    bool ContainsPoint(const Vector3& p) const;
    // Whether the ray hits the box, with the parameter of the entry point in
    // t (0 when the origin is inside; t < 0 gives false).
    bool IntersectRay(const Ray3& ray, float& t) const;
    bool IntersectRay(const Ray3& ray, float* t) const { return IntersectRay(ray, *t); }
    // The renderers' name: IntersectRay with the distance discarded.
    bool IsHitByRay(const Ray3& ray) const {
        float t = 0.0f;
        return IntersectRay(ray, t);
    }

    // The 24 vertices of the twelve edges in one colour: the four edges
    // along z, then the four along x, then the four along y.
    void WireframeVertices(uint32_t color, LineVertex out[24]) const;
    // Draws the twelve edges through sink.
    void DrawWireframe(LineSink& sink, uint32_t color) const;
    // Draws through the registered sink (SetWireframeSink); nothing without one.
    void DrawWireframe(uint32_t color) const;
};

// The eight corners of a box. From a Box3 with minimum m and maximum M:
// 0 (m.x, m.y, m.z), 1 (M.x, m.y, m.z), 2 (M.x, M.y, m.z), 3 (m.x, M.y, m.z),
// then 4 to 7 the same at M.z (corner i + 4 lies above corner i).
struct BoxCorners {
    Vector3 c[8];

    constexpr BoxCorners() = default;
    explicit BoxCorners(const Box3& box) { FromBox(box); }

    void Clear() { *this = BoxCorners(); }
    void FromBox(const Box3& box);
    // Replaces each corner c by the x, y, z of (c, 1) × m, without division
    // by w.
    void Transform(const Matrix4& m);
    Vector3& Corner(int i) { return c[i]; }
    const Vector3& Corner(int i) const { return c[i]; }
    Vector3& operator[](int i) { return c[i]; }
    const Vector3& operator[](int i) const { return c[i]; }
    // The box around the eight corners.
    Box3 Bounds() const;
};

static_assert(sizeof(Box3) == 24, "Box3 is minimum then maximum");
static_assert(sizeof(BoxCorners) == 96, "BoxCorners is eight Vector3");
