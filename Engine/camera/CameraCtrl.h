#pragma once
// The camera controller: turns input into camera motion. It owns the
// scene's one camera (a CameraRestriction) and the camera path. Input does
// not move the camera directly: the input operations add to accumulators or
// set a pending jump, and Update applies them in a fixed order, each as a
// proposal the restriction may adjust or refuse. It also links the camera to
// units (plain, soft and hard links), places it from the level description
// or a saved world, handles mouse look with cursor capture, and publishes
// the camera to the effects and materials whenever it rebuilds the matrices.
//
// Threads: SetFromLevel runs on the level-loading thread, everything else on
// the editor's thread; the engine's ready flag keeps them apart.

#include <cstdint>

#include "Engine/core/Signals.h"
#include "Engine/core/String.h"
#include "Engine/math/Vector.h"
#include "Engine/camera/CameraPath.h"
#include "Engine/camera/CameraRestriction.h"

class AWindow;
struct LevelDescription;

class CCameraCtrl : public CSignalReceiver {
public:
    // The kinds of camera input the editor's view forwards.
    static constexpr int32_t kInputWheel = 1;
    static constexpr int32_t kInputPan = 2;
    static constexpr int32_t kInputRotate = 3;

    // renderWindow gives the cursor's resting place (the middle of its
    // client area); without one, the device's back buffer size is taken.
    // The first controller made becomes the one GetCameraCtrl answers.
    explicit CCameraCtrl(AWindow* renderWindow = nullptr);
    ~CCameraCtrl() override;
    CCameraCtrl(const CCameraCtrl&) = delete;
    CCameraCtrl& operator=(const CCameraCtrl&) = delete;

    // Applies the input gathered since the last update; look non-zero is
    // mouse look; dx, dy the mouse motion; step scales every speed.
    void Update(AWindow* window, int32_t look, int32_t dx, int32_t dy, float step);
    void Yaw(float amount);    // only during mouse look
    void Pitch(float amount);  // only during mouse look
    void Zoom(float amount);   // only its sign counts; not during mouse look
    // One notch of the editor's wheel: only its sign counts; not during
    // mouse look. The eye moves a share of its height above the ground.
    void WheelZoom(float amount);
    // The eye to (p.x, p.y) at its height at the next update; unlinks.
    void JumpTo(const Vector3& p);
    // Looks at the ground point (x, y) at the next update. Nothing while
    // linked or without a terrain.
    void LookAt(float x, float y);
    void CenterOnUnit(int32_t id);
    void LinkToUnit(int32_t id);      // -1 unlinks
    void SoftLinkToUnit(int32_t id);  // -1 ends the soft link; only while linked
    void HardLinkToUnit(int32_t id);  // -1 unlinks
    void FollowUnits(float step);
    // A soldier or vehicle; squads and groups are refused.
    bool GetUnitPosition(int32_t id, Vector3* position) const;
    bool GetUnitHeading(int32_t id, float* heading) const;
    // Limits from the level (floor at the water level) and its camera.
    void SetFromLevel(const LevelDescription& level);
    // The camera of a saved world, stored as it is.
    void SetEyeTarget(const Vector3& eye, const Vector3& target);

    // The path's camera operations.
    void RunPath(bool withReturn = false);
    // Loads the named path file (see CameraPathFile) and runs it; false
    // when it cannot be loaded.
    bool RunPathFile(const WString& name);
    void InterruptPath();
    // The store path of a path file: "camera_path.xml" for an empty name,
    // else the name in the current level's folder under "World\"; empty
    // (logged) for a name that would leave the asset tree.
    static String CameraPathFile(const WString& name);

    // The 38 console entries; false without a console.
    bool RegisterCommands();
    // The clock that stamps recorded path nodes and a path's start: the
    // world's time when null. The editor, whose world time stands still,
    // gives a real clock so a path recorded there has its timing.
    using PathClock = double (*)();
    void SetPathClock(PathClock clock) { mPathClock = clock; }
    double PathTime() const;

    // What the engine object's camera operations do: a jump to (x, y), and
    // one wheel, pan or rotate input, each followed by an update.
    void MoveCameraTo(AWindow* window, float x, float y);
    void CameraInput(AWindow* window, int32_t kind, int32_t dx, int32_t dy, int32_t wheel);
    // The editor's view refresh: the view without wiggle, the projection,
    // and both published.
    void UpdateView();
    // FXScene's camera fields and the materials' eye from the camera.
    void Publish() const;

    CameraRestriction& GetCamera() { return mCamera; }
    const CameraRestriction& GetCamera() const { return mCamera; }
    CCameraPath& GetPath() { return mPath; }

    CameraRestriction mCamera;
    CCameraPath mPath{&mCamera};
    bool mMouseLook = false;
    bool mLinked = false;
    bool mSoftLinked = false;
    bool mHardLinked = false;
    Vector3 mLookTarget;
    bool mHasLookTarget = false;
    Vector3 mJumpEye;
    bool mJumpPending = false;
    int32_t mLinkUnit = -1;
    int32_t mSoftLinkUnit = -1;
    Vector3 mSoftLinkVelocity;
    Vector3 mLinkUnitLast;
    int32_t mSavedCursor[2] = {0, 0};
    float mZoomSpeed = 1.5f;
    float mMoveStep = 0.0f;
    float mZoomStep = 0.0f;
    float mYawStep = 0.0f;
    float mPitchStep = 0.0f;
    float mForward = 0.0f;
    float mSideways = 0.0f;
    float mZoom = 0.0f;
    float mYaw = 0.0f;
    float mPitch = 0.0f;
    // Mouse look of the previous update; on at first, so the first update
    // without it puts the cursor at rest.
    bool mPreviousLook = true;

private:
    void MousePan(int32_t dx, int32_t dy);

    PathClock mPathClock = nullptr;
};

// The controller the start-up made, or null.
CCameraCtrl* GetCameraCtrl();
