/*
 * Turns an eye and target pair into view matrices, axes and a frustum, and moves that pair about.
 * The movement methods work out a new pair and hand it to the setters, which store it only if
 * AcceptEyeTarget agrees. They steer by mDirection and mRight as the last Update left them, so
 * several moves between updates use the same axes. GetPlaneQuad likewise reads the frustum of the
 * last Update.
 */
#include "Engine/scene/Camera.h"

#include "Engine/math/MathFuncs.h"

namespace {
// A point rotated about an axis through the origin.
Vector3 Rotated(const Vector3& v, const Matrix4& rotation) {
    Vector4 out;
    Vec3Transform(&out, &v, &rotation);
    return out.XYZ();
}
}  // namespace

// The matrices stay identity until UpdateProjection and Update run; the default fov and distances
// are not applied here.
CCamera::CCamera() {
    mView.SetIdentity();
    mProjection.SetIdentity();
    mViewProjection.SetIdentity();
}

void CCamera::SetProjection(float fov, float aspect, float nearDist, float farDist) {
    mFov = fov;
    mAspect = aspect;
    mNear = nearDist;
    mFar = farDist;
    UpdateProjection();
}

void CCamera::SetFov(float fov) {
    mFov = fov;
    UpdateProjection();
}

void CCamera::UpdateProjection() {
    MatrixPerspectiveFovRH(&mProjection, mFov, mAspect, mNear, mFar);
    mFrustum.SetProjection(mFov, mAspect, mNear, mCullDistance);
    mViewProjection = mView * mProjection;
}

void CCamera::Update(const Vector3& offset) {
    const Vector3 eye = mEye + offset;
    const Vector3 target = mTarget + offset;
    // The view must not be vertical: a look direction parallel to this up vector gives no right
    // axis.
    const Vector3 up = Vector3::UnitZ;
    MatrixLookAtRH(&mView, &eye, &target, &up);
    mViewProjection = mView * mProjection;
    mDirection = (mTarget - mEye).Normalized();
    const Matrix4 inverse = mView.Inverse();
    mRight = inverse.TransformNormal(Vector3::UnitX);
    mUp = inverse.TransformNormal(Vector3::UnitY);
    mFrustum.Update(mView);
    mBounds = mFrustum.GetBounds();
    mBounds.Union(mEye);
}

void CCamera::SetEyeTarget(const Vector3& eye, const Vector3& target) {
    // Copies, because AcceptEyeTarget may change its arguments even when it then refuses them.
    Vector3 e = eye;
    Vector3 t = target;
    if (AcceptEyeTarget(e, t)) {
        mEye = e;
        mTarget = t;
    } else {
        OnReject();
    }
}

void CCamera::SetEye(const Vector3& eye) {
    Vector3 e = eye;
    Vector3 t = mTarget;
    if (AcceptEyeTarget(e, t))
        mEye = e;
    else
        OnReject();
}

void CCamera::SetTarget(const Vector3& target) {
    Vector3 e = mEye;
    Vector3 t = target;
    if (AcceptEyeTarget(e, t))
        mTarget = t;
    else
        OnReject();
}

void CCamera::Move(float right, float forward) {
    // Dropping z and normalizing keeps the pace the same at any tilt: (0.6, 0, -0.8) becomes (1,
    // 0, 0), so forward 10 moves 10 along x and not 6.
    const Vector3 heading = Vector3(mDirection.x, mDirection.y, 0.0f).Normalized();
    const Vector3 d = heading * forward + mRight * right;
    SetEyeTarget(mEye + d, mTarget + d);
}

void CCamera::MoveEyeTo(const Vector3& point) {
    const Vector3 shift = point - mEye;
    SetEyeTarget(point, mTarget + shift);
}

void CCamera::MoveTargetTo(const Vector3& point) {
    const Vector3 shift = point - mTarget;
    SetEyeTarget(mEye + shift, point);
}

void CCamera::Dolly(float distance) {
    const Vector3 d = mDirection * distance;
    SetEyeTarget(mEye + d, mTarget + d);
}

void CCamera::Yaw(float angle) {
    Matrix4 rotation;
    MatrixRotationZ(&rotation, angle);
    if (mMode == kModeOrbit)
        SetEye(mTarget + Rotated(mEye - mTarget, rotation));
    else
        SetTarget(mEye + Rotated(mTarget - mEye, rotation));
}

void CCamera::Pitch(float angle) {
    Matrix4 rotation;
    // No angle limit is applied here; holding the tilt in range is left to AcceptEyeTarget.
    MatrixRotationAxis(&rotation, &mRight, angle);
    if (mMode == kModeOrbit)
        SetEye(mTarget + Rotated(mEye - mTarget, rotation));
    else
        SetTarget(mEye + Rotated(mTarget - mEye, rotation));
}

void CCamera::GetReflection(float height, const Vector3& offset, Matrix4* viewProjection,
                            Plane3* clipPlane) const {
    // Height 10, eye z 25 and offset z 1 give 20 - 25 - 1 = -6, as far below the plane as 26 is
    // above it.
    const Vector3 eye(mEye.x + offset.x, mEye.y + offset.y, 2.0f * height - mEye.z - offset.z);
    const Vector3 target(mTarget.x + offset.x, mTarget.y + offset.y, 2.0f * height - mTarget.z - offset.z);
    // Up is mirrored with the points. A look-at matrix turns without mirroring, so triangle
    // winding stays as in the main view and the right axis reverses instead: looking along +y it
    // is -x.
    const Vector3 down(0.0f, 0.0f, -1.0f);
    Matrix4 view;
    MatrixLookAtRH(&view, &eye, &target, &down);
    const Matrix4 m = view * mProjection;
    if (viewProjection)
        *viewProjection = m;
    if (clipPlane) {
        const Plane3 plane = Plane3::FromPointNormal(Vector3(0.0f, 0.0f, height), Vector3::UnitZ);
        // Planes move by the inverse transpose of the point transform.
        const Matrix4 inverseTranspose = m.Inverse().Transposed();
        PlaneTransform(clipPlane, &plane, &inverseTranspose);
    }
}

bool CCamera::GetPlaneQuad(float height, Vector3* a, Vector3* b, Vector3* c, Vector3* d) const {
    const Vector3& e = mFrustum.GetEye();
    const Vector3& f4 = mFrustum.GetCorner(kFarTopRight);
    const Vector3& f5 = mFrustum.GetCorner(kFarTopLeft);
    const Vector3& f6 = mFrustum.GetCorner(kFarBottomRight);
    const Vector3& f7 = mFrustum.GetCorner(kFarBottomLeft);
    // The lower far corner must lie more than 0.01 below the eye; the negated form also refuses
    // NaN. The outputs are then left untouched.
    if (!(f6.z - e.z < -0.01f))
        return false;
    const Plane3 plane = Plane3::FromPointNormal(Vector3(0.0f, 0.0f, height), Vector3::UnitZ);
    auto intersect = [&plane](const Vector3& p, const Vector3& q) {
        Vector3 out = p;
        PlaneIntersectLine(&out, &plane, &p, &q);
        return out;
    };
    Vector3 farRight, farLeft;
    // Upper view rays that do not fall cannot give a usable far edge, so it is taken where the
    // sides of the frustum's far face cross the height.
    if (!(f4.z - e.z < -0.01f)) {
        farRight = intersect(f4, f6);
        farLeft = intersect(f5, f7);
    } else {
        farRight = intersect(e, f4);
        farLeft = intersect(e, f5);
        // Falling rays can still land past the culling distance, and the far face then cuts the
        // quad. Only the right point is tested; both sides switch together.
        if (e.DistanceSq(farRight) > mCullDistance * mCullDistance) {
            farRight = intersect(f4, f6);
            farLeft = intersect(f5, f7);
        }
    }
    if (a) *a = farRight;
    if (b) *b = farLeft;
    if (c) *c = intersect(e, f6);
    if (d) *d = intersect(e, f7);
    return true;
}
