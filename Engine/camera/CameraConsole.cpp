// The camera's console entries: developer access and key bindings to the
// controller, the restriction's limits and the camera path.

#include <algorithm>
#include <string>

#include "Engine/core/CmdManager.h"
#include "Engine/core/Logger.h"
#include "Engine/core/Options.h"
#include "Engine/scene/UnitServices.h"
#include "Engine/scene/WaterLevel.h"
#include "Engine/camera/CameraCtrl.h"
#include "Engine/camera/CameraText.h"
#include "Engine/terrain/TerrainMesh.h"

namespace {

constexpr int32_t kFlag = 1;

// Sets a flag of the running mission script.
void TellScript(const char16_t* statement) {
    // Either hook may be empty, so both are tested before use. With no mission script running the
    // statement is dropped.
    const UnitServiceHooks& units = UnitServices();
    if (units.scriptRunning && units.scriptRunning() && units.runScript)
        units.runScript(statement);
}

// option.camera.movespeed times factor, set through the console as "%f".
void ScaleMoveSpeed(CCmdManager& console, double factor) {
    // The new speed goes through the console as text instead of straight into the option: 100
    // times 1.2 is sent as "120.000000". Without camera options nothing is sent.
    const CameraOptions* options = CameraOptions::Instance();
    if (!options)
        return;
    std::string text;
    AppendFixed(text, double(options->MoveSpeed.Value()) * factor, 6);
    console.SetVariable(String(u"option.camera.movespeed"), WString(text.begin(), text.end()));
}

}  // namespace

// Every entry names this controller as its owner, and the callbacks keep this, mCamera and the
// console by pointer or reference. The destructor's RemoveOwner call must therefore take them out
// before the controller goes. Without a console nothing is registered and the result is false.
bool CCameraCtrl::RegisterCommands() {
    CCmdManager* console = CCmdManager::Instance();
    if (!console) {
        LOG_ERROR(kLogMain, String(u"The camera's console entries need the console\n"));
        return false;
    }
    CCmdManager& c = *console;
    CameraRestriction& cam = mCamera;
    const WString none;

    // Developer-only.
    c.AddCommandInt(String(u"mouse.look"), this, [](int32_t) {}, none, kFlag, 1);
    // The arrow entries do not move the camera themselves. They ignore their argument and only set
    // a script flag to true, so the movement is up to the mission script, and nothing here sets
    // the flag back to false.
    c.AddCommandInt(String(u"xarrow.up"), this, [](int32_t) { TellScript(u"is_cammove_forward = true;"); }, none,
                    kFlag, 1);
    c.AddCommandInt(String(u"xarrow.down"), this, [](int32_t) { TellScript(u"is_cammove_back = true;"); }, none,
                    kFlag, 1);
    c.AddCommandInt(String(u"xarrow.left"), this, [](int32_t) { TellScript(u"is_cammove_left = true;"); }, none,
                    kFlag, 1);
    c.AddCommandInt(String(u"xarrow.right"), this, [](int32_t) { TellScript(u"is_cammove_right = true;"); }, none,
                    kFlag, 1);
    // These three only add to sums that the next Update applies. Yaw and Pitch count while mouse
    // look is on, Zoom while it is off.
    c.AddCommandFloat(String(u"yaw"), this, [this](float v) { Yaw(v); }, none, kFlag, 1);
    c.AddCommandFloat(String(u"pitch"), this, [this](float v) { Pitch(v); }, none, kFlag, 1);
    c.AddCommandFloat(String(u"zoom"), this, [this](float v) { Zoom(v); }, none, kFlag, 1);

    // The up and down factors undo each other: 100 goes to 120 and back to 100, apart from
    // rounding to six decimals.
    c.AddCommandInt(String(u"cam.speed_move.up"), this, [&c](int32_t) { ScaleMoveSpeed(c, 1.2); },
                    u"Increase moove speed", kFlag, 0);
    c.AddCommandInt(String(u"cam.speed_move.down"), this, [&c](int32_t) { ScaleMoveSpeed(c, 1.0 / 1.2); },
                    u"Decrease move speed", kFlag, 0);
    // This speed feeds both the zoom command and the wheel.
    c.AddVariableFloat(
        String(u"cam.speed_zoom"), this, [this](float* v) { *v = mZoomSpeed; },
        [this](float v) { mZoomSpeed = ClampLowFirst(v, 0.1f, 500.0f); }, u"Zoom speed of the camera.", kFlag, 0);
    // LookAt uses this distance to place the eye behind its new target.
    c.AddVariableFloat(
        String(u"cam.targ_dist"), this, [&cam](float* v) { *v = cam.mTargetDistance; },
        [&cam](float v) { cam.mTargetDistance = ClampLowFirst(v, 10.0f, 1000.0f); }, u"Camera target distance.",
        kFlag, 0);
    c.AddVariableFloat(
        String(u"cam.min_targ_dist"), this, [&cam](float* v) { *v = cam.mMinTargetDistance; },
        [&cam](float v) { cam.mMinTargetDistance = v; }, none, kFlag, 0);
    c.AddVariableFloat(
        String(u"cam.max_angle"), this, [&cam](float* v) { *v = cam.mMaxAngle; },
        [&cam](float v) { cam.SetMaxAngle(v); }, none, kFlag, 0);
    // The pan and the zoom divide by max - min: the two stay a metre apart
    // at least, the one set giving way to the other.
    c.AddVariableFloat(
        String(u"cam.min_height"), this, [&cam](float* v) { *v = cam.mMinHeight; },
        [&cam](float v) { cam.mMinHeight = std::min(ClampLowFirst(v, 1.0f, 200.0f), cam.mMaxHeight - 1.0f); },
        none, kFlag, 0);
    // With a minimum height of 2, entering 1 gives max(1, 3), so the maximum becomes 3 and the
    // difference stays at 1.
    c.AddVariableFloat(
        String(u"cam.max_height"), this, [&cam](float* v) { *v = cam.mMaxHeight; },
        [&cam](float v) { cam.mMaxHeight = std::max(ClampLowFirst(v, 1.0f, 200.0f), cam.mMinHeight + 1.0f); },
        none, kFlag, 0);
    // Both sides need the terrain's extent: nothing without a terrain.
    c.AddVariableFloat(
        String(u"cam.border_limit"), this,
        [&cam](float* v) {
            // One side is enough to report, because the setter moves all four sides in by the same
            // amount. Without a terrain *v keeps what the caller put there.
            if (const CTerrainMesh* ground = cam.GetGround())
                *v = cam.mLimits.min.x - ground->GetBounds().min.x;
        },
        [&cam](float v) {
            const CTerrainMesh* ground = cam.GetGround();
            if (!ground)
                return;
            // The limits are worked out from the terrain's full extent, not from the current
            // limits, so repeating the command does not shrink them further. An extent of 0 to
            // 1000 with a border of 50 gives 50 to 950 on x and y; a negative border widens it.
            const Box3& extent = ground->GetBounds();
            cam.mLimits = Box3(extent.min + Vector3(v, v, 0.0f), extent.max - Vector3(v, v, 0.0f));
            // The floor stays the water's, as a level sets it.
            cam.mLimits.min.z = GetWaterLevel();
        },
        none, kFlag, 0);
    c.AddVariableFloat(
        String(u"cam.shockA"), this, [&cam](float* v) { *v = cam.mShockA; }, [&cam](float v) { cam.mShockA = v; },
        none, kFlag, 0);
    c.AddVariableInt(
        String(u"cam.wiggle"), this, [&cam](int32_t* v) { *v = cam.mWiggle; },
        [&cam](int32_t v) { cam.mWiggle = v; }, none, kFlag, 0);
    c.AddVariableInt(
        String(u"cam.limitation"), this, [&cam](int32_t* v) { *v = cam.mLimitation ? 1 : 0; },
        [&cam](int32_t v) { cam.mLimitation = v != 0; }, u"On/Off camera restriction.", kFlag, 0);
    c.AddCommand(
        String(u"cam.map_position"), this,
        [this](const WString& text) {
            // For "(120;45.5)" the first scan starts after the bracket and leaves the index on the
            // semicolon, and ++at steps over it to the second number. The camera moves only if
            // both numbers were read; text after the second one is not looked at.
            float x = 0.0f, y = 0.0f;
            size_t at = 1;
            if (!text.empty() && text[0] == u'(' && ScanFloat(text, at, x) && at < text.size() && text[at] == u';' &&
                ScanFloat(text, ++at, y))
                LookAt(x, y);
        },
        u"Go to map position. Usage: cam.map_position (x;y)", kFlag, 0);
    c.AddCommandInt(
        String(u"cam.switch_mode"), this,
        [&cam](int32_t v) {
            // Only the argument 0 switches. From a mode other than orbit the switch leads back to
            // orbit.
            if (v == 0)
                cam.mMode = cam.mMode == CCamera::kModeOrbit ? CCamera::kModeFree : CCamera::kModeOrbit;
        },
        u"Switch free/standard camera mode", kFlag, 0);
    c.AddVariableInt(
        String(u"cam.mode"), this, [&cam](int32_t* v) { *v = cam.mMode; }, [&cam](int32_t v) { cam.mMode = v; },
        none, kFlag, 0);
    // A single jump: unlike the links below, it does not keep following the unit.
    c.AddCommandInt(String(u"cam.center_to_unit"), this, [this](int32_t id) { CenterOnUnit(id); },
                    u"Move camera to unit", kFlag, 0);
    c.AddCommandInt(String(u"cam.link_to_unit"), this, [this](int32_t id) { LinkToUnit(id); },
                    u"Link camera to unit", kFlag, 0);
    // Needs a link made beforehand, for example with cam.link_to_unit; without one SoftLinkToUnit
    // returns at once. The eye then keeps pace with the first unit while the target moves towards
    // this one.
    c.AddCommandInt(String(u"cam.soft_link_to_unit"), this, [this](int32_t id) { SoftLinkToUnit(id); },
                    u"Link target to second unit", kFlag, 0);
    c.AddCommandInt(String(u"cam.hard_link_to_unit"), this, [this](int32_t id) { HardLinkToUnit(id); },
                    u"Hard link camera to unit", kFlag, 0);
    // The id -1 means no unit and also ends a soft or hard link.
    c.AddCommandInt(String(u"cam.unlink"), this, [this](int32_t) { LinkToUnit(-1); }, u"Unlink camera from unit",
                    kFlag, 0);
    // Writing the id goes through LinkToUnit, so the flags and the camera mode change with it and
    // -1 unlinks.
    c.AddVariableInt(
        String(u"cam.link_id"), this, [this](int32_t* v) { *v = mLinkUnit; },
        [this](int32_t v) { LinkToUnit(v); }, none, kFlag, 0);
    // The console speaks degrees, the camera radians: 45 is stored as about 0.7854. Publish then
    // hands the camera's matrix to the scene without waiting for the next Update.
    c.AddVariableFloat(
        String(u"cam.fov"), this, [&cam](float* v) { *v = float(double(cam.mFov) * 57.29577951308232); },
        [this](float v) {
            mCamera.SetFov(float(double(v) * 0.017453292519943295));
            Publish();
        },
        u"Field Of View of the camera.", kFlag, 0);

    // A path is recorded in this order: begin, then add at each wanted view, then end. After that
    // it can be run or saved.
    c.AddCommandInt(String(u"campath.begin"), this, [this](int32_t) { mPath.Reset(); }, u"Begin camera path", kFlag,
                    0);
    c.AddCommandInt(String(u"campath.end"), this, [this](int32_t) { mPath.Finish(); }, u"End camera path", kFlag, 0);
    c.AddCommandInt(String(u"campath.interrupt"), this, [this](int32_t) { InterruptPath(); },
                    u"Interrupt camera path", kFlag, 0);
    // The node's time comes from the same clock that RunPath starts the path with.
    c.AddCommandInt(
        String(u"campath.add"), this,
        [this](int32_t) { mPath.AddNode(mCamera.mEye, mCamera.mTarget, mCamera.mFov, PathTime()); },
        u"Add camera path node", kFlag, 0);
    c.AddCommandInt(String(u"campath.run"), this, [this](int32_t) { RunPath(false); }, u"Run camera path", kFlag, 0);
    c.AddCommandInt(String(u"campath.run_with_return"), this, [this](int32_t) { RunPath(true); },
                    u"Run camera path and then return", kFlag, 0);
    // CameraPathFile keeps the name within the level's folder; an empty name stands for the
    // level's own path file.
    c.AddCommand(String(u"campath.load"), this, [this](const WString& name) { mPath.Load(CameraPathFile(name)); },
                 u"Load camera path", kFlag, 0);
    // A typed name is ignored: the path is written to the level's own path file.
    c.AddCommand(String(u"campath.save"), this, [this](const WString&) { mPath.Save(CameraPathFile(WString())); },
                 u"Save camera path", kFlag, 0);
    return true;
}
