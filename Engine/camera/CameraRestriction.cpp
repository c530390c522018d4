/*
 * Judges proposed camera poses and mends the stored one. AcceptEyeTarget may rewrite the proposed
 * eye and target in place: ClampEye moves the eye into bounds, and CheckView tests the resulting
 * pair. Which of these steps run depends on mMoveKind, so it has to be set before a pose is
 * proposed. OnReject mends the stored target, and AimAtGround proposes a new one through
 * SetTarget. Steepness is compared as a cosine, smaller for a steeper view.
 */
#include "Engine/camera/CameraRestriction.h"

#include <algorithm>
#include <cmath>

#include "Engine/math/Plane.h"
#include "Engine/terrain/TerrainManager.h"
#include "Engine/terrain/TerrainMesh.h"

namespace {

// The cosine of the angle between d and the ground plane.
float Horizontal(const Vector3& d) {
    const Vector3 n = d.Normalized();
    return std::sqrt(n.x * n.x + n.y * n.y);
}

bool IsFinite(const Vector3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

}  // namespace

const CTerrainMesh* CameraRestriction::GetGround() const {
    if (mGround)
        return mGround;
    const CTerrainManager* terrain = CTerrainManager::Instance();
    return terrain && terrain->IsLoaded() ? terrain->GetMesh() : nullptr;
}

bool CameraRestriction::AcceptEyeTarget(Vector3& eye, Vector3& target) {
    // A coordinate that is not a number would stay in the camera for good:
    // no later check could pass and no repair could mend it.
    if (!IsFinite(eye) || !IsFinite(target))
        return false;
    if (mMoveKind & kCameraMoveAcceptAll)
        return true;
    if (!mLimitation)
        return CheckFreeView(eye, target);
    // In this mode a plain yaw or pitch is only checked, with the eye left unclamped; other moves
    // are only clamped, their target untested.
    if (mMode == kModeFree) {
        if (mMoveKind == kCameraMoveYaw || mMoveKind == kCameraMovePitch)
            return CheckView(eye, target);
        return ClampEye(eye);
    }
    const Vector3 proposed = eye;
    if (!ClampEye(eye))
        return false;
    const Vector3 delta = eye - proposed;
    // Moving the target by the eye's correction keeps the view direction: an eye cut from x = 105
    // to 100 takes the target 5 back too. While following, other moves keep the stored target, so
    // the view stays on the same point.
    if (mMoveKind & (kCameraMoveFollow | kCameraMoveAimGround))
        target += delta;
    else if (!mFollowing)
        target += delta;
    else
        target = mTarget;
    return CheckView(eye, target);
}

bool CameraRestriction::ClampEye(Vector3& eye) const {
    eye.x = ClampLowFirst(eye.x, mLimits.min.x, mLimits.max.x);
    eye.y = ClampLowFirst(eye.y, mLimits.min.y, mLimits.max.y);
    const CTerrainMesh* ground = GetGround();
    if (!ground)
        return true;
    const float g = ground->GetHeight(eye.x, eye.y);
    // The higher of ground and limits floor counts: ground 20, floor 30 and a minimum height of 5
    // give 35.
    const float low = std::max(g + mMinHeight, mLimits.min.z + mMinHeight);
    const float high = mFollowing ? 10000.0f : g + mMaxHeight;
    if ((mMoveKind & kCameraMovePitch) && low > eye.z)
        return false;
    if (eye.z < low)
        eye.z = low;
    else if (eye.z > high)
        eye.z = high;
    return true;
}

bool CameraRestriction::CheckView(const Vector3& eye, const Vector3& target) const {
    if (eye.Distance(target) < mMinTargetDistance)
        return false;
    if (target.z > eye.z)
        return false;
    // At a limit of 75 degrees the cosine is about 0.259: direction (3, 0, -4) gives 0.6 and
    // passes, (1, 0, -5) gives 0.196 and fails.
    return Horizontal(target - eye) >= mCosMaxAngle;
}

bool CameraRestriction::CheckFreeView(const Vector3& eye, const Vector3& target) const {
    return eye.Distance(target) >= 1.0f && Horizontal(target - eye) >= 0.1f;
}

void CameraRestriction::OnReject() {
    if (CheckView(mEye, mTarget))
        return;
    if (mEye.Distance(mTarget) < mMinTargetDistance)
        mTarget = mEye + mDirection * mTargetDistance;
    if (mTarget.z > mEye.z)
        mTarget.z = mEye.z - 10.0f;
    Vector3 d = (mTarget - mEye).Normalized();
    const float z0 = d.z;
    const float h = std::sqrt(d.x * d.x + d.y * d.y);
    if (h >= mCosMaxAngle)
        return;
    const Vector3 heading = h > 0.01f ? Vector3(d.x / h, d.y / h, 0.0f) : Vector3(1.0f, 1.0f, 0.0f).Normalized();
    if (h > 0.01f) {
        d.x *= mCosMaxAngle / h;
        d.y *= mCosMaxAngle / h;
        d.z = z0;
        d = d.Normalized();
    } else {
        d = Vector3(1.0f, 1.0f, -1.0f);
    }
    mTarget = mEye + d * mTargetDistance;
    // Scaling the ground part and normalising again lands short of the
    // limit (only repeated repairs would creep up to it, each refusing the
    // user's input); then aim just inside the limit along the same heading.
    if (Horizontal(mTarget - mEye) < mCosMaxAngle && mCosMaxAngle <= 1.0f) {
        // The margin keeps rounding from dropping the result below the limit. c and down form a
        // unit vector: at 75 degrees and distance 100 the target lands about 26 ahead and 97
        // below.
        const float c = std::min(1.0f, mCosMaxAngle + 1e-5f);
        const float down = std::sqrt(std::max(0.0f, 1.0f - c * c));
        mTarget = mEye + Vector3(heading.x * c, heading.y * c, -down) * mTargetDistance;
    }
}

void CameraRestriction::SetMaxAngle(float degrees) {
    mMaxAngle = degrees;
    // The checks read only this cosine, so writing mMaxAngle directly would not change the limit.
    mCosMaxAngle = float(std::cos(double(degrees) * 0.017453292519943295));
}

void CameraRestriction::AimAtGround() {
    const Ray3 ray(mEye, mDirection);
    Vector3 p = ray.PointAt(mTargetDistance);
    const CTerrainMesh* ground = GetGround();
    Vector3 hit;
    if (ground && ground->RayTest(ray, &hit)) {
        const float floor = mLimits.min.z;
        if (floor > hit.z) {
            // Takes the point where the ray crosses the floor plane instead: from height 50 with
            // floor 10 and direction z of -0.5, k is 80.
            const float k = (mEye.z - floor) / (0.0f - mDirection.z);
            hit = Vector3(mEye.x + mDirection.x * k, mEye.y + mDirection.y * k, floor);
        }
        const float distance = mEye.Distance(hit);
        // With the default distances of 100 and 5, a hit 140 away gives 100, one 3 away gives 10,
        // and one 60 away is kept.
        if (!std::isfinite(distance) || distance > mTargetDistance)
            p = ray.PointAt(mTargetDistance);
        else if (distance < mMinTargetDistance)
            p = ray.PointAt(2.0f * mMinTargetDistance);
        else
            p = hit;
    }
    mMoveKind = kCameraMoveAimGround;
    SetTarget(p);
}

void CameraRestriction::UpdateWiggle(float step, float time) {
    if (mMouseLook || mFollowing)
        mWiggleWeight = mWiggleWeight > step ? mWiggleWeight - step : 0.0f;
    else
        mWiggleWeight = 1.0f - step > mWiggleWeight ? mWiggleWeight + step : 1.0f;
    mViewOffset = Vector3();
    const double t = double(time) - double(mShockTime);
    // Zero means no offset and must not reach the division. A larger mWiggle gives a smaller
    // motion: at full weight each axis stays within 0.3 for 1 and 0.15 for 2.
    if (mWiggle != 0) {
        const double n = 10.0 * double(mWiggle);
        const double x = (std::sin(t / 20.0) + std::sin(-0.4 * t) + std::sin(0.8 * t)) / n;
        const double y = (std::cos(t / 25.0) + std::cos(-0.3 * t) + std::cos(0.7 * t)) / n;
        const double z = (std::cos(t / 20.0) + std::sin(-0.45 * t) + std::sin(0.9 * t)) / n;
        mViewOffset = Vector3(float(x), float(y), float(z)) * mWiggleWeight;
    }
    Update(mViewOffset);
}
