// Planes, rays, boxes and the view frustum.

#include <atomic>

#include "Engine/math/Box.h"
#include "Engine/math/Frustum.h"
#include "Engine/math/MathFuncs.h"
#include "Engine/math/Plane.h"

// --- Planes and rays -------------------------------------------------------

Plane3 Plane3::FromPoints(const Vector3& p0, const Vector3& p1, const Vector3& p2) {
    // The order of the points decides which side the normal faces; CFrustum::Update relies on this
    // for its inward normals.
    Plane3 r;
    PlaneFromPoints(&r, &p0, &p1, &p2);
    return r;
}

bool IntersectPlanes(const Plane3& p1, const Plane3& p2, const Plane3& p3, Vector3* out) {
    // Columns 0..2 are the normals; (p, 1) × M = (n1·p, n2·p, n3·p, 1).
    const Matrix4 m(p1.a, p2.a, p3.a, 0.0f,  //
                    p1.b, p2.b, p3.b, 0.0f,  //
                    p1.c, p2.c, p3.c, 0.0f,  //
                    0.0f, 0.0f, 0.0f, 1.0f);
    // A point on all three planes satisfies ni · p = −di, so p is the right-hand side times the
    // inverse of M. Without an inverse, as with two parallel planes, the function returns false
    // and out keeps its value.
    Matrix4 inv;
    if (!MatrixInverse(&inv, nullptr, &m))
        return false;
    // Example: the planes x = 2, y = 3 and z = 4 have d = −2, −3 and −4 and make M the identity,
    // so the result is (2, 3, 4).
    const Vector4 rhs(-p1.d, -p2.d, -p3.d, 1.0f);
    Vector4 r;
    Vec4Transform(&r, &rhs, &inv);
    *out = r.XYZ();
    // No division by w is needed: the last column of M is (0, 0, 0, 1), which its inverse keeps,
    // so w stays 1.
    return true;
}

bool IntersectRayTriangle(const Vector3& a, const Vector3& b, const Vector3& c, const Ray3& ray,
                          Vector3* out) {
    float u = 0.0f, v = 0.0f, t = 0.0f;
    if (!IntersectTri(&a, &b, &c, &ray.origin, &ray.direction, &u, &v, &t))
        return false;
    // u and v weight the edges from a: u = 0.25 and v = 0.5 mean 0.25 a + 0.25 b + 0.5 c. The
    // distance t is not passed on, and a miss leaves out unwritten.
    const Vector3 e1 = b - a, e2 = c - a;
    *out = Vector3(a.x + u * e1.x + v * e2.x, a.y + u * e1.y + v * e2.y, a.z + u * e1.z + v * e2.z);
    return true;
}

// --- Box3 ------------------------------------------------------------------

namespace {

// Held without ownership: nothing here deletes the sink, so it has to stay alive while it is set
// and in use.
std::atomic<LineSink*> gWireframeSink{nullptr};

}  // namespace

// Release pairs with the acquire in GetWireframeSink, so a thread that sees the pointer also sees
// the sink's set-up done before this call. Null turns drawing through the global sink off.
void SetWireframeSink(LineSink* sink) { gWireframeSink.store(sink, std::memory_order_release); }

LineSink* GetWireframeSink() { return gWireframeSink.load(std::memory_order_acquire); }

bool Box3::Intersect(const Box3& other, Box3& out) const {
    // Built in a local, so out may be one of the two input boxes.
    Box3 r;
    r.min.x = min.x > other.min.x ? min.x : other.min.x;
    r.min.y = min.y > other.min.y ? min.y : other.min.y;
    r.min.z = min.z > other.min.z ? min.z : other.min.z;
    r.max.x = max.x < other.max.x ? max.x : other.max.x;
    r.max.y = max.y < other.max.y ? max.y : other.max.y;
    r.max.z = max.z < other.max.z ? max.z : other.max.z;
    // Written even when the boxes are apart; it is then inverted on some axis. On x, [0, 1] and
    // [2, 3] give min 2, max 1 and false. Boxes that merely touch count as intersecting.
    out = r;
    return r.min.x <= r.max.x && r.min.y <= r.max.y && r.min.z <= r.max.z;
}

// Picks the corners with the least and the greatest signed distance from the signs of the normal,
// so two tests replace eight. Returns 2 for in front, 1 for cut by the plane, 0 for behind.
// Example: x from −1 to 1 against x − 3 = 0 gives −4 and −2, hence 0.
int Box3::ClassifyPlane(const Plane3& plane) const {
    Vector3 nearCorner, farCorner;
    if (plane.a > 0.0f) { nearCorner.x = min.x; farCorner.x = max.x; }
    else                { nearCorner.x = max.x; farCorner.x = min.x; }
    if (plane.b > 0.0f) { nearCorner.y = min.y; farCorner.y = max.y; }
    else                { nearCorner.y = max.y; farCorner.y = min.y; }
    if (plane.c > 0.0f) { nearCorner.z = min.z; farCorner.z = max.z; }
    else                { nearCorner.z = max.z; farCorner.z = min.z; }
    const float dn = plane.DotCoord(nearCorner);
    const float df = plane.DotCoord(farCorner);
    if (dn * df < 0.0f)
        return 1;
    // A box touching the plane from the front has dn = 0 and gets 2; one touching from behind has
    // df = 0 with dn negative and falls through to 0.
    if (dn >= 0.0f)
        return 2;
    return 0;
}

bool Box3::ContainsPoint(const Vector3& p) const {
    // An absolute margin in the box's own units. IntersectRay needs it, because rounding can put a
    // computed hit point slightly outside the face it lies on.
    constexpr float kTolerance = 0.01f;
    if (min.x - p.x > kTolerance || p.x - max.x > kTolerance)
        return false;
    if (min.y - p.y > kTolerance || p.y - max.y > kTolerance)
        return false;
    if (min.z - p.z > kTolerance || p.z - max.z > kTolerance)
        return false;
    return true;
}

// The ray can enter only through the last of the faces turned towards it, so the largest entry
// distance is the one candidate, checked at the end. t is written on failure too and then means
// nothing as a hit.
bool Box3::IntersectRay(const Ray3& ray, float& t) const {
    if (ContainsPoint(ray.origin)) {
        t = 0.0f;
        return true;
    }
    // Starts far below ordinary distances; if the direction is zero on every axis it stays there
    // and the function returns false.
    float best = -3.4e38f;
    const float o[3] = {ray.origin.x, ray.origin.y, ray.origin.z};
    const float d[3] = {ray.direction.x, ray.direction.y, ray.direction.z};
    const float lo[3] = {min.x, min.y, min.z};
    const float hi[3] = {max.x, max.y, max.z};
    for (int k = 0; k < 3; ++k) {
        float candidate;
        // A ray moving up an axis enters at the low face, one moving down at the high face; an
        // axis without movement has no entry distance and is left to the final containment test.
        if (d[k] > 0.0f)
            candidate = (lo[k] - o[k]) / d[k];
        else if (d[k] < 0.0f)
            candidate = (hi[k] - o[k]) / d[k];
        else
            continue;
        if (candidate > best)
            best = candidate;
    }
    t = best;
    if (best < 0.0f)
        return false;
    // Example: in the box from 0 to 1, origin (−1, −3, 0.5) and direction (1, 1, 0) give distances
    // 1 and 3. At 3 the point is (2, 0, 0.5), outside on x, so the ray misses.
    return ContainsPoint(ray.PointAt(best));
}

void Box3::WireframeVertices(uint32_t color, LineVertex out[24]) const {
    const BoxCorners c(*this);
    // Along z: i → i + 4; along x: 0-1, 3-2, 4-5, 7-6; along y: 0-3, 1-2, 4-7, 5-6.
    static constexpr int kEdges[12][2] = {{0, 4}, {1, 5}, {2, 6}, {3, 7},  //
                                          {0, 1}, {3, 2}, {4, 5}, {7, 6},  //
                                          {0, 3}, {1, 2}, {4, 7}, {5, 6}};
    // Edge e fills out[2e] and out[2e + 1]; edge 4 goes to 8 and 9.
    for (int e = 0; e < 12; ++e) {
        for (int k = 0; k < 2; ++k) {
            const Vector3& p = c[kEdges[e][k]];
            out[2 * e + k] = LineVertex{p.x, p.y, p.z, color};
        }
    }
}

void Box3::DrawWireframe(LineSink& sink, uint32_t color) const {
    LineVertex vertices[24];
    WireframeVertices(color, vertices);
    // The count is in lines, not vertices: 24 vertices make 12.
    sink.DrawLineList(vertices, 12);
}

void Box3::DrawWireframe(uint32_t color) const {
    // The pointer is loaded once, so a concurrent change to null cannot slip in between the test
    // and the call.
    if (LineSink* sink = GetWireframeSink())
        DrawWireframe(*sink, color);
}

// --- BoxCorners ------------------------------------------------------------

void BoxCorners::FromBox(const Box3& b) {
    const Vector3& m = b.min;
    const Vector3& M = b.max;
    // Goes round the low-z face and then the high-z face in the same order, so corner i + 4 lies
    // opposite corner i along z. The edge table in WireframeVertices depends on this numbering.
    c[0] = Vector3(m.x, m.y, m.z);
    c[1] = Vector3(M.x, m.y, m.z);
    c[2] = Vector3(M.x, M.y, m.z);
    c[3] = Vector3(m.x, M.y, m.z);
    c[4] = Vector3(m.x, m.y, M.z);
    c[5] = Vector3(M.x, m.y, M.z);
    c[6] = Vector3(M.x, M.y, M.z);
    c[7] = Vector3(m.x, M.y, M.z);
}

void BoxCorners::Transform(const Matrix4& m) {
    for (Vector3& p : c)
        p = m.TransformPoint(p);
}

Box3 BoxCorners::Bounds() const {
    // Starts from a real corner; starting from a zero box would pull the origin into the bounds.
    Box3 b(c[0], c[0]);
    for (int i = 1; i < 8; ++i)
        b.AddPoint(c[i]);
    return b;
}

// --- CFrustum --------------------------------------------------------------

void CFrustum::SetProjection(float fov, float aspect, float nearDist, float farDist) {
    // Changes only the parameters and view-space points; planes, corners and bounds keep their old
    // values until the next Update.
    mFov = fov;
    mAspect = aspect;
    mNear = nearDist;
    mFar = farDist;
    // Half the view height at distance 1. With fov = π/2, aspect 2 and near 0.5, e = 1 and the
    // near-right point is (1, 0, −0.5).
    const float e = std::tan(fov / 2.0f);
    mViewRefs[kRefEye] = Vector3(0.0f, 0.0f, 0.0f);
    mViewRefs[kRefRightAxis] = Vector3(1.0f, 0.0f, 0.0f);
    mViewRefs[kRefUpAxis] = Vector3(0.0f, 1.0f, 0.0f);
    mViewRefs[kRefNearRight] = Vector3(e * aspect * nearDist, 0.0f, -nearDist);
    mViewRefs[kRefNearTop] = Vector3(0.0f, e * nearDist, -nearDist);
    mViewRefs[kRefNearLeft] = Vector3(-e * aspect * nearDist, 0.0f, -nearDist);
    mViewRefs[kRefNearBottom] = Vector3(0.0f, -e * nearDist, -nearDist);
    mViewRefs[kRefNearCentre] = Vector3(0.0f, 0.0f, -nearDist);
    mViewRefs[kRefFarCentre] = Vector3(0.0f, 0.0f, -farDist);
}

void CFrustum::Update(const Matrix4& view) {
    // 1. The reference points in world space (a singular view keeps the
    //    identity: the inverse's failure is not acted on).
    Matrix4 inv = Matrix4::Identity;
    MatrixInverse(&inv, nullptr, &view);
    // All are transformed as points, translation included. Even the two axis entries serve as
    // points one unit from the eye, through which the side planes pass.
    for (int i = 0; i < kRefCount; ++i)
        Vec3TransformCoord(&mWorldRefs[i], &mViewRefs[i], &inv);
    const Vector3* w = mWorldRefs;

    // 2. Near and far.
    mPlanes[kFrustumNear] = Plane3::FromPoints(w[kRefNearCentre], w[kRefNearTop], w[kRefNearRight]);
    // The far plane is parallel to the near one and faces back, so the near plane must be built
    // first. In view space with far = 100 the normal is (0, 0, 1) and d = 100; a point at z = −50
    // gives +50, inside.
    const Vector3 farNormal = -mPlanes[kFrustumNear].Normal();
    mPlanes[kFrustumFar] = Plane3(farNormal, -farNormal.Dot(w[kRefFarCentre]));

    // 3. The sides, with inward normals.
    mPlanes[kFrustumRight] = Plane3::FromPoints(w[kRefEye], w[kRefUpAxis], w[kRefNearRight]);
    // The near point and the up point trade places compared with the right plane, which turns the
    // normal round so that both sides face inward.
    mPlanes[kFrustumLeft] = Plane3::FromPoints(w[kRefEye], w[kRefNearLeft], w[kRefUpAxis]);
    mPlanes[kFrustumTop] = Plane3::FromPoints(w[kRefEye], w[kRefNearTop], w[kRefRightAxis]);
    mPlanes[kFrustumBottom] = Plane3::FromPoints(w[kRefEye], w[kRefRightAxis], w[kRefNearBottom]);

    // 4. Corners.
    const Plane3* p = mPlanes;
    // Needs all six planes finished. Each corner joins near or far with one horizontal and one
    // vertical side; a triple without a common point leaves that corner at its former value.
    IntersectPlanes(p[kFrustumNear], p[kFrustumTop], p[kFrustumRight], &mCorners[kNearTopRight]);
    IntersectPlanes(p[kFrustumNear], p[kFrustumTop], p[kFrustumLeft], &mCorners[kNearTopLeft]);
    IntersectPlanes(p[kFrustumNear], p[kFrustumBottom], p[kFrustumRight], &mCorners[kNearBottomRight]);
    IntersectPlanes(p[kFrustumNear], p[kFrustumBottom], p[kFrustumLeft], &mCorners[kNearBottomLeft]);
    IntersectPlanes(p[kFrustumFar], p[kFrustumTop], p[kFrustumRight], &mCorners[kFarTopRight]);
    IntersectPlanes(p[kFrustumFar], p[kFrustumTop], p[kFrustumLeft], &mCorners[kFarTopLeft]);
    IntersectPlanes(p[kFrustumFar], p[kFrustumBottom], p[kFrustumRight], &mCorners[kFarBottomRight]);
    IntersectPlanes(p[kFrustumFar], p[kFrustumBottom], p[kFrustumLeft], &mCorners[kFarBottomLeft]);

    // 5. Bounds.
    mBounds = Box3(mCorners[0], mCorners[0]);
    for (int i = 1; i < 8; ++i)
        mBounds.AddPoint(mCorners[i]);
}

// A point exactly on a plane gives 0 and counts as inside.
bool CFrustum::ContainsPoint(const Vector3& p) const {
    for (const Plane3& plane : mPlanes)
        if (plane.DotCoord(p) < 0.0f)
            return false;
    return true;
}

bool CFrustum::IntersectsBox(const Box3& box) const {
    for (const Plane3& plane : mPlanes)
        if (box.ClassifyPlane(plane) == 0)
            return false;
    return true;
}
