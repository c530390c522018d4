#pragma once
// The scene camera: eye, target, projection, the matrices derived from them,
// the view frustum and the box of what the camera can see. Every proposed
// change of eye or target goes through AcceptEyeTarget, which the concrete
// camera (the controller's restricted camera) implements: it may adjust the
// pair, accept it or refuse it (then OnReject may repair the stored pair).
//
// Setters change only mEye and mTarget; the matrices, axes, frustum and
// bounds follow at the next Update. SetProjection and SetFov rebuild the
// projection at once. World space is right-handed with z up.

#include <cstdint>

#include "Engine/math/Box.h"
#include "Engine/math/Frustum.h"
#include "Engine/math/Matrix.h"
#include "Engine/math/Plane.h"
#include "Engine/math/Vector.h"

class CCamera {
public:
    // Mode 1: yaw and pitch orbit the eye about the target. Mode 2 (any
    // other): they turn the target about the eye.
    static constexpr int32_t kModeOrbit = 1;
    static constexpr int32_t kModeFree = 2;

    CCamera();
    virtual ~CCamera() = default;

    // True when the (possibly changed) pair is to be stored.
    virtual bool AcceptEyeTarget(Vector3& eye, Vector3& target) = 0;
    // After a refused proposal; may repair the stored eye and target.
    virtual void OnReject() = 0;

    void SetProjection(float fov, float aspect, float nearDist, float farDist);
    void SetFov(float fov);
    // Takes effect at the next UpdateProjection.
    void SetCullingDistance(float distance) { mCullDistance = distance; }
    // Projection from fov, aspect, near and far; the frustum ends at the
    // culling distance instead of far.
    void UpdateProjection();
    // View, axes, frustum and bounds. The view is built from eye and target
    // moved by offset (the restriction's view offset); the bounds contain the
    // eye without it.
    void Update(const Vector3& offset);

    void SetEyeTarget(const Vector3& eye, const Vector3& target);
    // Propose one point with the other taken from the current state; only
    // the proposed point is stored, even when the check changed the other.
    void SetEye(const Vector3& eye);
    void SetTarget(const Vector3& target);
    // Pan: forward along the horizontal view heading, right along mRight.
    void Move(float right, float forward);
    void MoveEyeTo(const Vector3& point);
    void MoveTargetTo(const Vector3& point);
    void Dolly(float distance);
    void Yaw(float angle);
    void Pitch(float angle);

    // The view-projection of the camera mirrored about z = height (the view
    // moved by offset, its z mirrored too) and the mirror plane in clip space.
    void GetReflection(float height, const Vector3& offset, Matrix4* viewProjection, Plane3* clipPlane) const;
    // The part of the plane z = height the view shows: far right, far left,
    // near right, near left. False when the view does not look down far
    // enough to see the plane.
    bool GetPlaneQuad(float height, Vector3* a, Vector3* b, Vector3* c, Vector3* d) const;

    CFrustum mFrustum;
    Box3 mBounds;
    float mFov = 0.7853982f;
    float mAspect = 1.3333334f;
    float mNear = 2.0f;
    float mFar = 1500.0f;
    float mCullDistance = 600.0f;
    Vector3 mEye{0.0f, 0.0f, 0.0f};
    Vector3 mTarget{0.0f, 100.0f, 0.0f};
    Vector3 mUp{0.0f, 0.0f, 1.0f};
    Vector3 mRight{1.0f, 0.0f, 0.0f};
    Vector3 mDirection{0.0f, 1.0f, 0.0f};
    Matrix4 mView;
    Matrix4 mProjection;
    Matrix4 mViewProjection;
    int32_t mMode = kModeOrbit;
};
