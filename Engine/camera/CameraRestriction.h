#pragma once
// The scene's one concrete camera: it keeps the eye inside the level's
// limits and a height band over the ground and the water, keeps the target
// below the eye within a largest downward angle, repairs the stored view
// after a refused proposal, and holds the small wiggle offset the view
// matrix is built with.
//
// The controller says what kind of change it is about to propose through
// mMoveKind (CameraMoveKind flags) just before each proposal.
//
// The ground is the terrain manager's height field once a level's terrain is
// loaded. Without one the eye's height is left alone and the ground re-aim
// acts as if the view ray missed.

#include <cstdint>

#include "Engine/math/Box.h"
#include "Engine/math/Vector.h"
#include "Engine/scene/Camera.h"

class CTerrainMesh;

enum CameraMoveKind : int32_t {
    kCameraMovePan = 0x01,        // pan, zoom and the controller's pending jump
    kCameraMoveYaw = 0x02,
    kCameraMovePitch = 0x04,
    kCameraMoveFollow = 0x08,     // linked to a unit
    kCameraMoveAimGround = 0x10,  // the ground re-aim at the start of mouse look
    kCameraMoveAcceptAll = 0x20,  // level start, saved world, path interrupt
};

// The camera's clamps test the lower bound first.
inline float ClampLowFirst(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }

class CameraRestriction : public CCamera {
public:
    CameraRestriction() = default;

    bool AcceptEyeTarget(Vector3& eye, Vector3& target) override;
    // Repairs the stored eye and target (never the refused proposal).
    void OnReject() override;

    // x and y into the limits, height into the band over the ground and the
    // limits floor. False for a pitch that would need the eye lifted.
    bool ClampEye(Vector3& eye) const;
    // The target far enough, not above the eye, at most mMaxAngle down.
    bool CheckView(const Vector3& eye, const Vector3& target) const;
    // With the restriction off: far enough and not within about 84° of
    // vertical, up or down.
    bool CheckFreeView(const Vector3& eye, const Vector3& target) const;
    void SetMaxAngle(float degrees);
    // Puts the target where the view ray meets the ground, kept between
    // the nearest and the usual target distance.
    void AimAtGround();
    // Wiggle weight and offset, then the view matrix with that offset.
    void UpdateWiggle(float step, float time);

    // The ground the camera stands on: the mesh given here, else the
    // terrain manager's once its terrain is loaded; null without either.
    void SetGround(const CTerrainMesh* mesh) { mGround = mesh; }
    const CTerrainMesh* GetGround() const;

    Box3 mLimits;
    float mTargetDistance = 100.0f;
    float mMinTargetDistance = 5.0f;
    float mMaxAngle = 75.0f;
    float mMinHeight = 5.0f;
    float mMaxHeight = 200.0f;
    float mCosMaxAngle = 0.2f;
    Vector3 mViewOffset;
    int32_t mWiggle = 1;
    float mWiggleWeight = 0.0f;
    float mShockTime = -1000.0f;
    float mShockA = 5.0f;
    bool mMouseLook = false;
    bool mFollowing = false;
    bool mLimitation = true;
    int32_t mMoveKind = 0;

private:
    const CTerrainMesh* mGround = nullptr;
};
