#pragma once
// The camera's view volume. SetProjection stores the
// projection parameters and the view-space reference points; Update, given
// the view matrix, builds the six world-space planes (normals of unit
// length pointing inward), the eight corners and their bounds.
//
// View space looks along −z (right-handed look-at); the engine builds its
// camera with MatrixLookAtRH and MatrixPerspectiveFovRH.

#include "Engine/math/Box.h"
#include "Engine/math/Matrix.h"
#include "Engine/math/Plane.h"
#include "Engine/math/Vector.h"

// Plane order.
enum FrustumPlane : int {
    kFrustumNear = 0,
    kFrustumFar = 1,
    kFrustumRight = 2,
    kFrustumLeft = 3,
    kFrustumTop = 4,
    kFrustumBottom = 5,
};

// Corner order: near plane 0 to 3, far plane 4 to 7.
enum FrustumCorner : int {
    kNearTopRight = 0,
    kNearTopLeft = 1,
    kNearBottomRight = 2,
    kNearBottomLeft = 3,
    kFarTopRight = 4,
    kFarTopLeft = 5,
    kFarBottomRight = 6,
    kFarBottomLeft = 7,
};

class CFrustum {
public:
    // The view-space reference points, in this order.
    enum RefPoint : int {
        kRefEye = 0,        // (0, 0, 0)
        kRefRightAxis,      // (1, 0, 0)
        kRefUpAxis,         // (0, 1, 0)
        kRefNearRight,      // (e·aspect·near, 0, −near), e = tan(fov / 2)
        kRefNearTop,        // (0, e·near, −near)
        kRefNearLeft,       // (−e·aspect·near, 0, −near)
        kRefNearBottom,     // (0, −e·near, −near)
        kRefNearCentre,     // (0, 0, −near)
        kRefFarCentre,      // (0, 0, −far)
        kRefCount,
    };

    // Zeroed bounds; the rest is filled by SetProjection and Update.
    CFrustum() = default;

    // fov: vertical field of view (radians); aspect: width over height.
    void SetProjection(float fov, float aspect, float nearDist, float farDist);
    // Planes, corners and bounds in world space from a view matrix.
    void Update(const Matrix4& view);

    const Box3& GetBounds() const { return mBounds; }
    const Plane3& GetPlane(int i) const { return mPlanes[i]; }
    const Vector3& GetCorner(int i) const { return mCorners[i]; }
    // The world-space eye (the translation of the inverse view), after Update.
    const Vector3& GetEye() const { return mWorldRefs[kRefEye]; }
    // A reference point in view space (SetProjection) or world space (Update).
    const Vector3& GetViewRef(int i) const { return mViewRefs[i]; }
    const Vector3& GetWorldRef(int i) const { return mWorldRefs[i]; }
    float GetFov() const { return mFov; }
    float GetAspect() const { return mAspect; }
    float GetNear() const { return mNear; }
    float GetFar() const { return mFar; }

    // False as soon as n · p + d < 0 for one plane.
    bool ContainsPoint(const Vector3& p) const;
    // False as soon as the box lies wholly behind one plane
    // (Box3::ClassifyPlane gives 0); a box near a corner of the volume may
    // pass without touching it.
    bool IntersectsBox(const Box3& box) const;

private:
    Plane3 mPlanes[6];
    float mFov = 0.0f;
    float mAspect = 0.0f;
    float mNear = 0.0f;
    float mFar = 0.0f;
    Box3 mBounds;
    Vector3 mCorners[8];
    Vector3 mViewRefs[kRefCount];
    Vector3 mWorldRefs[kRefCount];
};
