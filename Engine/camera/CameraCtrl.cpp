/*
 * Turns mouse input, jumps, unit links and level data into moves of one camera and publishes the
 * result for drawing. Input methods only add to sums or note a pending jump; Update works out the
 * step sizes, follows a linked unit, applies the jump or the sums, clears them and publishes. Each
 * camera move is preceded by setting its move kind. Links, jumps and paths compete for the same
 * camera, so JumpTo and RunPath drop the link first.
 */
#include "Engine/camera/CameraCtrl.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

#include "Engine/core/CmdManager.h"
#include "Engine/core/FolderTable.h"
#include "Engine/core/Logger.h"
#include "Engine/core/Options.h"
#include "Engine/core/PathResolver.h"
#include "Engine/graphics/D3dDevice.h"
#include "Engine/graphics/FXScene.h"
#include "Engine/graphics/MaterialServices.h"
#include "Engine/scene/LevelDescription.h"
#include "Engine/scene/UnitServices.h"
#include "Engine/scene/WaterLevel.h"
#include "Engine/terrain/TerrainManager.h"
#include "Engine/terrain/TerrainMesh.h"
#include "platform/os/Window.h"
#include "Engine/scene/LevelFileNames.h"

namespace {

// Holds the first controller built, until that one is destroyed.
std::atomic<CCameraCtrl*> gCameraCtrl{nullptr};

// Bits 1 to 6 (2+4+8+16+32+64). Sharing any one of them with a unit's type flag is enough to
// match.
constexpr int32_t kVehicleTypes = 126;
// A wheel notch is this many zoom steps of an update of step 1: at the
// opening height of a level a notch then moves the view a tenth or so of
// the way to the ground, near the ground a metre or two.
constexpr float kWheelNotchSteps = 10.0f;
// Below this share of the height band a notch keeps the size it has
// there, so the wheel still backs out of a view close to the ground.
constexpr float kWheelLowestShare = 0.1f;
constexpr int32_t kKindSoldier = 0;

// Without the hook every unit counts as not found, so links and centring do nothing.
bool GetUnit(int32_t id, UnitView* unit) {
    const UnitServiceHooks& units = UnitServices();
    return units.getUnit && units.getUnit(id, unit);
}

}  // namespace

CCameraCtrl* GetCameraCtrl() { return gCameraCtrl.load(); }

CCameraCtrl::CCameraCtrl(AWindow* renderWindow) {
    mCamera.mMode = CCamera::kModeOrbit;
    mCamera.SetMaxAngle(60.0f);
    mCamera.mMinTargetDistance = 5.0f;
    mCamera.mLimitation = true;
    mCamera.mMinHeight = 2.0f;
    mCamera.mMaxHeight = 150.0f;
    mCamera.mWiggle = 1;
    // The angle is 45 degrees in radians and the ratio is 4:3.
    mCamera.SetProjection(0.7853982f, 1.3333334f, 1.0f, 2500.0f);
    uint32_t width = 0, height = 0;
    if (renderWindow) {
        int32_t w = 0, h = 0;
        renderWindow->GetClientSize(w, h);
        width = uint32_t(w > 0 ? w : 0);
        height = uint32_t(h > 0 ? h : 0);
    } else if (CD3dDevice* device = CD3dDevice::Instance()) {
        width = device->mParams.BackBufferWidth;
        height = device->mParams.BackBufferHeight;
    }
    // Until mouse look first saves a real position, the cursor's stored place is the middle of the
    // window, or of the back buffer when no window is given. With neither it is 0, 0.
    mSavedCursor[0] = int32_t(width / 2);
    mSavedCursor[1] = int32_t(height / 2);
    // The exchange succeeds only while no controller is registered, so a second one does not
    // displace the first.
    CCameraCtrl* expected = nullptr;
    gCameraCtrl.compare_exchange_strong(expected, this);
}

CCameraCtrl::~CCameraCtrl() {
    // The console's callbacks point at this object and must go before it does.
    if (CCmdManager* console = CCmdManager::Instance())
        console->RemoveOwner(this);
    // The global is cleared only if it holds this controller; another one's registration stays.
    CCameraCtrl* self = this;
    gCameraCtrl.compare_exchange_strong(self, nullptr);
}

void CCameraCtrl::Update(AWindow* window, int32_t look, int32_t dx, int32_t dy, float step) {
    const VideoOptions* video = VideoOptions::Instance();
    mCamera.SetCullingDistance(video ? video->MaxDrawDist.Value() : 1000.0f);
    mCamera.UpdateProjection();
    mMouseLook = look != 0;
    // The cursor's place is saved when looking starts and restored when it ends, so it reappears
    // where the drag began. Both tests need the previous state, which is why mPreviousLook is
    // updated after them.
    if (!mPreviousLook && mMouseLook) {
        // The window interface speaks client coordinates already.
        if (window)
            window->GetCursorPos(mSavedCursor[0], mSavedCursor[1]);
        if (!mLinked)
            mCamera.AimAtGround();
    }
    if (mPreviousLook && !mMouseLook && window)
        window->SetCursorPos(mSavedCursor[0], mSavedCursor[1]);
    mPreviousLook = mMouseLook;
    mCamera.mMouseLook = mMouseLook;

    const CameraOptions* options = CameraOptions::Instance();
    const float moveSpeed = options ? options->MoveSpeed.Value() : 100.0f;
    const float rotateSpeed = options ? options->RotateSpeed.Value() : 0.25f;
    // MousePan below uses these fresh steps, but Yaw, Pitch and Zoom run between updates and so
    // use the steps left by the last one.
    mMoveStep = moveSpeed * step;
    mZoomStep = mZoomSpeed * step;
    mYawStep = mPitchStep = rotateSpeed * step;

    if (!mMouseLook)
        MousePan(dx, dy);
    if (mLinked)
        FollowUnits(step);
    // A pending jump wins over the gathered moves, which are thrown away below. Only LookAt also
    // supplies a target.
    if (mJumpPending) {
        mCamera.mMoveKind = kCameraMovePan;
        mCamera.MoveEyeTo(mJumpEye);
        if (mHasLookTarget)
            mCamera.SetTarget(mLookTarget);
    } else {
        constexpr float kDrop = 0.0001f;
        if (std::fabs(mSideways) > kDrop || std::fabs(mForward) > kDrop) {
            mCamera.mMoveKind = kCameraMovePan;
            mCamera.Move(mSideways, mForward);
        }
        if (std::fabs(mZoom) > kDrop) {
            mCamera.mMoveKind = kCameraMovePan;
            mCamera.Dolly(mZoom);
        }
        if (std::fabs(mYaw) > kDrop) {
            mCamera.mMoveKind = kCameraMoveYaw;
            mCamera.Yaw(mYaw);
        }
        if (std::fabs(mPitch) > kDrop) {
            mCamera.mMoveKind = kCameraMovePitch;
            mCamera.Pitch(mPitch);
        }
    }
    // Everything gathered has been used up; a sum left standing would be applied again at the next
    // update.
    mForward = mSideways = mZoom = mYaw = mPitch = 0.0f;
    mJumpPending = false;
    mHasLookTarget = false;
    mJumpEye = mCamera.mEye;
    mCamera.UpdateWiggle(1.0f, 2.0f);
    mCamera.mMoveKind = 0;
    Publish();
}

void CCameraCtrl::MousePan(int32_t dx, int32_t dy) {
    // Panning slows with the square of the height. With limits of 2 and 150 and the eye at 74, k
    // is 0.5, so a step of 10 becomes 10 * 0.25 * 0.5 = 1.25. Only the signs of dx and dy count,
    // not their size.
    const float k = mCamera.mEye.z / (mCamera.mMaxHeight - mCamera.mMinHeight);
    mMoveStep = mMoveStep * k * k * 0.5f;
    if (dy < 0)
        mForward += mMoveStep;
    else if (dy > 0)
        mForward -= mMoveStep;
    if (dx < 0)
        mSideways -= mMoveStep;
    else if (dx > 0)
        mSideways += mMoveStep;
}

void CCameraCtrl::Zoom(float amount) {
    if (mMouseLook)
        return;
    const float sign = amount > 0.0f ? 1.0f : (amount < 0.0f ? -1.0f : 0.0f);
    // With the same limits and the eye at 74 the factor is 1, a full zoom step; at 37 it is half
    // of that.
    mZoom += sign * mZoomStep * (mCamera.mEye.z / (mCamera.mMaxHeight - mCamera.mMinHeight) * 2.0f);
}

void CCameraCtrl::WheelZoom(float amount) {
    if (mMouseLook)
        return;
    // A notch is a single event, so it uses mZoomSpeed and not the step of an update. In a band of
    // 148, a height of 74 gives 10 times the zoom speed; below 14.8 the height counts as 14.8,
    // which gives 2 times.
    const float sign = amount > 0.0f ? 1.0f : (amount < 0.0f ? -1.0f : 0.0f);
    const Vector3& eye = mCamera.mEye;
    // The height above the ground, or above the water where the ground
    // lies below the limits' floor, like the restriction's lowest eye.
    float floor = mCamera.mLimits.min.z;
    if (const CTerrainMesh* ground = mCamera.GetGround())
        floor = std::max(floor, ground->GetHeight(eye.x, eye.y));
    const float band = std::max(mCamera.mMaxHeight - mCamera.mMinHeight, 1.0f);
    const float height = std::max(eye.z - floor, kWheelLowestShare * band);
    mZoom += sign * mZoomSpeed * kWheelNotchSteps * (height / band * 2.0f);
}

void CCameraCtrl::Yaw(float amount) {
    if (mMouseLook)
        mYaw -= amount * mYawStep;
}

void CCameraCtrl::Pitch(float amount) {
    if (mMouseLook)
        mPitch -= amount * mPitchStep;
}

// The link must go first, or the next update would pull the view back to the unit. The eye keeps
// its height; p.z is not used.
void CCameraCtrl::JumpTo(const Vector3& p) {
    LinkToUnit(-1);
    mJumpEye = Vector3(p.x, p.y, mCamera.mEye.z);
    mJumpPending = true;
}

void CCameraCtrl::LookAt(float x, float y) {
    // A linked camera would be drawn back to its unit, and a point that is not finite would spoil
    // the eye's position.
    if (mLinked || !std::isfinite(x) || !std::isfinite(y))
        return;
    const CTerrainMesh* ground = mCamera.GetGround();
    if (!ground)
        return;
    const Vector3 g(x, y, ground->GetHeight(x, y));
    const Vector3& eye = mCamera.mEye;
    const Vector3& t = mCamera.mTarget;
    // The target's height above the ground. Near zero, the eye simply shifts by the target's
    // offset, including the change in ground height.
    const float a = t.z - ground->GetHeight(t.x, t.y);
    if (std::fabs(a) < 0.001f) {
        mJumpEye = eye + Vector3(x - t.x, y - t.y, g.z + a - t.z);
    } else {
        // Tilts the view direction to 45 degrees downwards. Going back along it by a * 1.4142
        // raises the point by a: with a = 10 the new target lies 10 above the ground at (x, y) and
        // 10 short of it. The eye is set mTargetDistance further back on the same line.
        Vector3 d = mCamera.mDirection;
        d.z = -std::sqrt(d.x * d.x + d.y * d.y);
        d = d.Normalized();
        mLookTarget = g - d * a * 1.4142135f;
        mJumpEye = mLookTarget - d * mCamera.mTargetDistance;
        mHasLookTarget = true;
    }
    mJumpPending = true;
}

void CCameraCtrl::CenterOnUnit(int32_t id) {
    Vector3 u;
    if (!GetUnitPosition(id, &u))
        return;
    // The eye moves by the gap between target and unit: a target at (100, 100, 0) and a unit at
    // (130, 90, 0) shift it by (30, -10, 0).
    mJumpEye = mCamera.mEye + (u - mCamera.mTarget);
    mJumpPending = true;
}

void CCameraCtrl::LinkToUnit(int32_t id) {
    // Only -1 clears the soft and hard flags. Another id replaces the unit and leaves the kind of
    // link as it was.
    mLinkUnit = id;
    if (id == -1) {
        mLinked = mSoftLinked = mHardLinked = false;
        mSoftLinkUnit = -1;
    } else {
        mLinked = true;
    }
    mCamera.mFollowing = mLinked;
    if (mLinked)
        mCamera.mMode = CCamera::kModeOrbit;
}

void CCameraCtrl::HardLinkToUnit(int32_t id) {
    mLinkUnit = id;
    mHardLinked = mLinked = mCamera.mFollowing = id != -1;
    if (mLinked)
        mCamera.mMode = CCamera::kModeOrbit;
}

void CCameraCtrl::SoftLinkToUnit(int32_t id) {
    if (!mLinked)
        return;
    mHardLinked = false;
    mSoftLinkUnit = id;
    if (id == -1) {
        mSoftLinked = false;
        mSoftLinkVelocity = Vector3();
        mLinkUnitLast = Vector3();
        return;
    }
    mSoftLinked = true;
    UnitView unit;
    Vector3 q;
    if (!GetUnit(id, &unit)) {
        mSoftLinked = false;
    } else if (!GetUnitPosition(id, &q)) {
        mSoftLinkUnit = -1;
        mSoftLinked = false;
    } else {
        // The speed is the whole gap to the unit, so steps adding up to 1 bring the target to
        // where the unit stands now.
        mSoftLinkVelocity = (q - mCamera.mTarget) * 1.0f;
        Vector3 p;
        if (GetUnitPosition(mLinkUnit, &p))
            mLinkUnitLast = p;
    }
}

void CCameraCtrl::FollowUnits(float step) {
    Vector3 p;
    // A linked unit that can no longer be found, or is of the wrong type, ends the link.
    if (!GetUnitPosition(mLinkUnit, &p)) {
        LinkToUnit(-1);
        return;
    }
    // Tested before the soft link, so a hard link wins when both flags are set.
    if (mHardLinked) {
        float h = 0.0f;
        if (!GetUnitHeading(mLinkUnit, &h))
            h = 0.0f;
        const float c = std::cos(h), s = std::sin(h);
        mCamera.mMoveKind = kCameraMoveFollow;
        // The eye sits 15 behind the unit and the target 50 ahead, both 5 up, so the view is
        // level. At heading 0 the unit looks along +x.
        mCamera.SetEyeTarget(p + Vector3(-15.0f * c, -15.0f * s, 5.0f), p + Vector3(50.0f * c, 50.0f * s, 5.0f));
        return;
    }
    if (mSoftLinked) {
        Vector3 q;
        if (GetUnitPosition(mSoftLinkUnit, &q)) {
            const Vector3& target = mCamera.mTarget;
            const Vector3 d = q - target;
            // Keeps the target from overshooting. With a speed of 30 and a step of 1, a gap of 20
            // (900 > 400) lands on the unit, while a gap of 40 is closed by 30.
            const Vector3 newTarget =
                mSoftLinkVelocity.LengthSq() * step > d.LengthSq() ? q : target + mSoftLinkVelocity * step;
            const Vector3 newEye = mCamera.mEye + (p - mLinkUnitLast);
            mLinkUnitLast = p;
            mCamera.mMoveKind = kCameraMoveFollow;
            mCamera.SetEyeTarget(newEye, newTarget);
            return;
        }
        // The second unit is gone: the soft link ends and the plain link below takes over in the
        // same update.
        mSoftLinkUnit = -1;
        mSoftLinked = false;
        mSoftLinkVelocity = Vector3();
        mLinkUnitLast = Vector3();
    }
    mCamera.mMoveKind = kCameraMoveFollow;
    mCamera.MoveTargetTo(p);
}

bool CCameraCtrl::GetUnitPosition(int32_t id, Vector3* position) const {
    UnitView unit;
    if (!GetUnit(id, &unit))
        return false;
    // Units that are neither vehicles nor soldiers are refused like missing ones, so the camera
    // cannot link to them.
    if ((unit.typeFlag & kVehicleTypes) == 0 && unit.kind != kKindSoldier)
        return false;
    if (position)
        *position = unit.position;
    return true;
}

bool CCameraCtrl::GetUnitHeading(int32_t id, float* heading) const {
    UnitView unit;
    if (!GetUnit(id, &unit))
        return false;
    float h;
    // A vehicle's heading includes the turn it still has to make; a soldier's is its rotation
    // alone.
    if (unit.typeFlag & kVehicleTypes)
        h = unit.rotation + unit.turnToMake;
    else if (unit.kind == kKindSoldier)
        h = unit.rotation;
    else
        return false;
    if (heading)
        *heading = h;
    return true;
}

void CCameraCtrl::SetFromLevel(const LevelDescription& level) {
    const CTerrainManager* terrain = CTerrainManager::Instance();
    if (terrain && terrain->IsLoaded())
        mCamera.mLimits = terrain->GetBounds();
    else
        mCamera.mLimits = Box3(Vector3(level.xMin, level.yMin, 0.0f), Vector3(level.xMax, level.yMax, level.maxHeight));
    // Replaces the floor from either source, so the water level is the lowest limit.
    mCamera.mLimits.min.z = GetWaterLevel();
    Vector3 eye = level.cameraPos;
    // A negative height in the level data counts as the same height upwards.
    eye.z = std::fabs(eye.z);
    mCamera.mMoveKind = kCameraMoveAcceptAll;
    mCamera.SetEyeTarget(eye, level.cameraTarget);
    mPath.Reset();
}

void CCameraCtrl::SetEyeTarget(const Vector3& eye, const Vector3& target) {
    // Returns to the constructor's projection, undoing a field of view set through cam.fov.
    mCamera.SetProjection(0.7853982f, 1.3333334f, 1.0f, 2500.0f);
    mCamera.mMoveKind = kCameraMoveAcceptAll;
    mCamera.SetEyeTarget(eye, target);
    mPath.Reset();
    Publish();
}

// A clock set in mPathClock takes the place of the world time.
double CCameraCtrl::PathTime() const { return mPathClock ? mPathClock() : FXScene().worldTime; }

void CCameraCtrl::RunPath(bool withReturn) {
    // A link left on would move the camera against the path.
    LinkToUnit(-1);
    mPath.Start(&mCamera, PathTime(), withReturn);
}

bool CCameraCtrl::RunPathFile(const WString& name) {
    if (mPath.Load(CameraPathFile(name)) == E_FAIL)
        return false;
    RunPath();
    return true;
}

void CCameraCtrl::InterruptPath() {
    mCamera.mMoveKind = kCameraMoveAcceptAll;
    mPath.Interrupt();
    Publish();
}

String CCameraCtrl::CameraPathFile(const WString& name) {
    if (name.empty())
        return String(LevelFileText(LevelFile::kCameraPath));
    // The name comes from a script or the console: it stays in the level's folder.
    if (!CheckAssetPath(name))
        return String();
    const WString path = CFolderTable::Instance().GetFolder(21) + gLevelDescription().levelPath.str() + name;
    if (!CheckAssetPath(path))
        return String();
    return String(path);
}

void CCameraCtrl::MoveCameraTo(AWindow* window, float x, float y) {
    JumpTo(Vector3(x, y, mCamera.mEye.z));
    // Applies the jump at once; passing look as 0 also ends mouse look.
    Update(window, 0, 0, 0, 1.0f);
}

void CCameraCtrl::CameraInput(AWindow* window, int32_t kind, int32_t dx, int32_t dy, int32_t wheel) {
    switch (kind) {
    case kInputRotate:
        // Yaw and Pitch still see the previous update's look state, so an event that starts a drag
        // adds no turn; the Update below switches looking on.
        if (dx != 0)
            Yaw(float(dx) * 0.01f);
        if (dy != 0)
            Pitch(float(dy) * 0.01f);
        Update(window, 1, dx, dy, 1.0f);
        break;
    case kInputWheel:
        if (wheel != 0)
            WheelZoom(float(wheel));
        Update(window, 0, 0, 0, 1.0f);
        break;
    case kInputPan:
        // The signs are turned round so that the ground follows the drag: moving the mouse right
        // shifts the view left.
        Update(window, 0, -dx, -dy, 0.1f);
        break;
    default:
        break;
    }
}

void CCameraCtrl::UpdateView() {
    // Refreshes the view without handling input, links or jumps, which stay pending for Update.
    mCamera.Update(Vector3());
    mCamera.UpdateProjection();
    Publish();
}

void CCameraCtrl::Publish() const {
    FXSceneState& scene = FXScene();
    // The scene's matrix is copied as 16 floats, so both sides must keep that layout. The eye goes
    // to the scene and to the materials together, so that they agree on it.
    std::memcpy(&scene.viewProjection, mCamera.mViewProjection.Data(), sizeof(float) * 16);
    scene.eye[0] = mCamera.mEye.x;
    scene.eye[1] = mCamera.mEye.y;
    scene.eye[2] = mCamera.mEye.z;
    GetMaterialServices().cameraEye = mCamera.mEye;
}
