// The camera controller: cursor capture, the order of an update, input
// scaling, jumps and look-ats, unit links, placing from a level, and the
// camera published to the effects and materials.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "CameraTestEnv.h"
#include "Engine/graphics/MaterialServices.h"
#include "platform/os/Window.h"

using namespace camtest;

namespace {

class ControllerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(ground, nullptr);
        ctrl.GetCamera().SetGround(ground.get());
        ctrl.GetCamera().mLimits = GroundLimits();
    }
    // A view 36.87 degrees down along +x, made current by one update.
    void Place(const Vector3& eye = Vector3(100, 200, 130), const Vector3& target = Vector3(180, 200, 70)) {
        ctrl.SetEyeTarget(eye, target);
        ctrl.Update(&window, 0, 0, 0, 1.0f);
    }
    CameraRestriction& cam() { return ctrl.GetCamera(); }

    std::unique_ptr<CTerrainMesh> ground = MakeGround();
    CMemoryWindow window{640, 480};
    CCameraCtrl ctrl{&window};
};

TEST_F(ControllerTest, ConstructionSettings) {
    EXPECT_EQ(GetCameraCtrl(), &ctrl);
    EXPECT_EQ(cam().mMaxAngle, 60.0f);
    EXPECT_NEAR(cam().mCosMaxAngle, 0.5f, 1e-6f);
    EXPECT_EQ(cam().mMinTargetDistance, 5.0f);
    EXPECT_EQ(cam().mMinHeight, 2.0f);
    EXPECT_EQ(cam().mMaxHeight, 150.0f);
    EXPECT_TRUE(cam().mLimitation);
    EXPECT_EQ(cam().mWiggle, 1);
    EXPECT_EQ(cam().mMode, 1);
    EXPECT_FLOAT_EQ(cam().mFov, 0.7853982f);
    EXPECT_EQ(cam().mNear, 1.0f);
    EXPECT_EQ(cam().mFar, 2500.0f);
    EXPECT_EQ(ctrl.mSavedCursor[0], 320);
    EXPECT_EQ(ctrl.mSavedCursor[1], 240);
    EXPECT_EQ(ctrl.mLinkUnit, -1);
    EXPECT_EQ(ctrl.mZoomSpeed, 1.5f);
}

TEST_F(ControllerTest, FirstUpdateWithoutMouseLookCentresTheCursor) {
    window.SetCursorPos(7, 9);
    ctrl.Update(&window, 0, 0, 0, 1.0f);
    int32_t x = 0, y = 0;
    window.GetCursorPos(x, y);
    EXPECT_EQ(x, 320);
    EXPECT_EQ(y, 240);
    // Later updates without mouse look leave the cursor alone.
    window.SetCursorPos(7, 9);
    ctrl.Update(&window, 0, 0, 0, 1.0f);
    window.GetCursorPos(x, y);
    EXPECT_EQ(x, 7);
}

TEST_F(ControllerTest, MouseLookSavesTheCursorAndEndingItRestoresIt) {
    Place();
    window.SetCursorPos(100, 50);
    ctrl.Update(&window, 1, 0, 0, 1.0f);
    EXPECT_EQ(ctrl.mSavedCursor[0], 100);
    EXPECT_EQ(ctrl.mSavedCursor[1], 50);
    window.SetCursorPos(400, 300);
    ctrl.Update(&window, 1, 5, 5, 1.0f);
    int32_t x = 0, y = 0;
    window.GetCursorPos(x, y);
    EXPECT_EQ(x, 400);
    ctrl.Update(&window, 0, 0, 0, 1.0f);
    window.GetCursorPos(x, y);
    EXPECT_EQ(x, 100);
    EXPECT_EQ(y, 50);
}

// Starting mouse look re-aims the target at the ground under the view.
TEST_F(ControllerTest, MouseLookStartAimsAtTheGround) {
    Place(Vector3(100, 200, 130), Vector3(200, 200, 30));
    ctrl.Update(&window, 1, 0, 0, 1.0f);
    ExpectNear(cam().mTarget, Vector3(130, 200, 100));
    EXPECT_EQ(cam().mMoveKind, 0);
}

struct AccumulatorCase {
    const char* name;
    float CCameraCtrl::*field;
    bool look;  // yaw and pitch are applied with mouse look on
};

const AccumulatorCase kAccumulators[] = {
    {"forward", &CCameraCtrl::mForward, false}, {"sideways", &CCameraCtrl::mSideways, false},
    {"zoom", &CCameraCtrl::mZoom, false},       {"yaw", &CCameraCtrl::mYaw, true},
    {"pitch", &CCameraCtrl::mPitch, true},
};

TEST_F(ControllerTest, AccumulatorsOfAtMost0_0001AreDropped) {
    for (const AccumulatorCase& c : kAccumulators) {
        SCOPED_TRACE(c.name);
        Place();
        if (c.look)  // starting mouse look re-aims; the view is steady after
            ctrl.Update(&window, 1, 0, 0, 1.0f);
        const Vector3 eye = cam().mEye, target = cam().mTarget;
        ctrl.*c.field = 0.0001f;
        ctrl.Update(&window, c.look ? 1 : 0, 0, 0, 1.0f);
        EXPECT_EQ(cam().mEye, eye);
        EXPECT_EQ(cam().mTarget, target);
        EXPECT_EQ(ctrl.*c.field, 0.0f);
        ctrl.*c.field = 0.01f;
        ctrl.Update(&window, c.look ? 1 : 0, 0, 0, 1.0f);
        EXPECT_NE(cam().mEye, eye);
    }
}

TEST_F(ControllerTest, AJumpDiscardsTheSameUpdatesInput) {
    Place();
    ctrl.JumpTo(Vector3(50, 60, 999));
    ctrl.mForward = 30.0f;
    ctrl.mSideways = 12.0f;
    ctrl.mZoom = 8.0f;
    ctrl.Update(&window, 0, 0, 0, 1.0f);
    EXPECT_EQ(cam().mEye, Vector3(50, 60, 130));
    EXPECT_EQ(cam().mTarget, Vector3(130, 60, 70));
    EXPECT_FALSE(ctrl.mJumpPending);
    EXPECT_EQ(ctrl.mJumpEye, cam().mEye);
    EXPECT_EQ(ctrl.mForward, 0.0f);
}

TEST_F(ControllerTest, ZoomCountsOnlyTheSign) {
    Place();
    // The zoom step of the last update times the eye's share of the band.
    const float unit = 1.5f * (130.0f / 148.0f * 2.0f);
    const std::pair<float, float> cases[] = {{1.0f, unit}, {120.0f, unit}, {-0.5f, -unit}, {-600.0f, -unit}, {0.0f, 0.0f}};
    for (const auto& [wheel, expected] : cases) {
        ctrl.mZoom = 0.0f;
        ctrl.Zoom(wheel);
        EXPECT_FLOAT_EQ(ctrl.mZoom, expected) << wheel;
    }
}

// A wheel notch moves the eye ten zoom steps times its height above the
// ground's share of the band (30 m over the flat ground at 100 m, 60 m over
// the basin whose floor is the water at 65 m, never less than a tenth of
// the band), whatever step the update before it had: none yet, or a pan's.
TEST_F(ControllerTest, AWheelNotchMovesAShareOfTheHeightAboveTheGround) {
    const float notch = 1.5f * 10.0f * 2.0f / 148.0f;
    const struct {
        Vector3 eye, target;
        float previousStep;
        float wheel, moved;
    } cases[] = {
        {{100, 200, 130}, {180, 200, 70}, 1.0f, 120.0f, notch * 30.0f},
        {{100, 200, 130}, {180, 200, 70}, 0.1f, -120.0f, -notch * 30.0f},
        {{100, 200, 103}, {180, 200, 70}, 1.0f, 3.0f, notch * 14.8f},
        {{30, 30, 125}, {90, 30, 90}, 1.0f, 120.0f, notch * 60.0f},
    };
    for (const auto& c : cases) {
        ctrl.SetEyeTarget(c.eye, c.target);
        ctrl.Update(&window, 0, 0, 0, c.previousStep);
        ctrl.WheelZoom(c.wheel);
        EXPECT_NEAR(ctrl.mZoom, c.moved, 1e-4f) << c.eye.x << " " << c.eye.z << " " << c.previousStep;
        ctrl.mZoom = 0.0f;
    }
    // Freshly made, before any update, a notch moves the eye too.
    CCameraCtrl fresh(&window);
    fresh.GetCamera().SetGround(ground.get());
    fresh.GetCamera().mLimits = GroundLimits();
    fresh.GetCamera().SetEyeTarget(Vector3(100, 200, 130), Vector3(180, 200, 70));
    fresh.WheelZoom(120.0f);
    EXPECT_NEAR(fresh.mZoom, notch * 30.0f, 1e-4f);
    // During mouse look the wheel does nothing.
    Place();
    ctrl.Update(&window, 1, 0, 0, 1.0f);
    ctrl.WheelZoom(120.0f);
    EXPECT_EQ(ctrl.mZoom, 0.0f);
}

TEST_F(ControllerTest, ZoomOnlyWithoutAndTurnsOnlyWithMouseLook) {
    Place();
    ctrl.Yaw(1.0f);
    ctrl.Pitch(1.0f);
    EXPECT_EQ(ctrl.mYaw, 0.0f);
    EXPECT_EQ(ctrl.mPitch, 0.0f);
    ctrl.Update(&window, 1, 0, 0, 2.0f);
    ctrl.Yaw(1.0f);
    ctrl.Pitch(-1.0f);
    EXPECT_FLOAT_EQ(ctrl.mYaw, -0.5f);  // rotate speed 0.25 x step 2
    EXPECT_FLOAT_EQ(ctrl.mPitch, 0.5f);
    ctrl.Zoom(1.0f);
    EXPECT_EQ(ctrl.mZoom, 0.0f);
}

// Panning follows the drag and goes faster the higher the eye.
TEST_F(ControllerTest, PanStepGrowsWithTheEyesHeight) {
    Place();
    ctrl.Update(&window, 0, -3, 0, 1.0f);  // dx < 0: to the left of the view
    const float k = 130.0f / 148.0f;
    ExpectNear(cam().mEye, Vector3(100, 200 + 100.0f * k * k * 0.5f, 130));
    Place(Vector3(300, 200, 240), Vector3(380, 200, 180));
    ctrl.Update(&window, 0, 0, 4, 1.0f);  // dy > 0: backwards
    const float high = 240.0f / 148.0f;
    ExpectNear(cam().mEye, Vector3(300 - 100.0f * high * high * 0.5f, 200, 240));
}

TEST_F(ControllerTest, LookAtAGroundedTargetOnlyTranslates) {
    Place(Vector3(100, 200, 130), Vector3(180, 200, 100));
    ctrl.LookAt(200, 150);
    ctrl.Update(&window, 0, 0, 0, 1.0f);
    ExpectNear(cam().mTarget, Vector3(200, 150, 100));
    ExpectNear(cam().mEye, Vector3(120, 150, 130));
}

TEST_F(ControllerTest, LookAtAFloatingTargetReaims45DegreesDown) {
    Place(Vector3(100, 200, 150), Vector3(180, 200, 120));  // target 20 above the ground
    ctrl.LookAt(200, 150);
    ctrl.Update(&window, 0, 0, 0, 1.0f);
    ExpectNear(cam().mTarget, Vector3(180, 150, 120));
    ExpectNear(cam().mEye, Vector3(180 - 70.7107f, 150, 120 + 70.7107f));
}

TEST_F(ControllerTest, LookAtDoesNothingWhileLinkedOrWithoutTerrain) {
    Place();
    ctrl.LinkToUnit(3);
    ctrl.LookAt(200, 150);
    EXPECT_FALSE(ctrl.mJumpPending);
    ctrl.LinkToUnit(-1);
    cam().SetGround(nullptr);
    ctrl.LookAt(200, 150);
    EXPECT_FALSE(ctrl.mJumpPending);
}

struct LinkCase {
    const char* name;
    UnitView unit;
    Vector3 eye, target;  // proposed by the hard link
};

const float kC = std::cos(0.75f), kS = std::sin(0.75f);

const LinkCase kHardLinks[] = {
    {"soldier heading 0", Soldier({100, 200, 10}), {85, 200, 15}, {150, 200, 15}},
    {"vehicle heading its rotation plus the turn to make",
     [] {
         UnitView u = Soldier({100, 200, 10}, 0.5f);
         u.kind = 3;
         u.typeFlag = 4;
         u.turnToMake = 0.25f;
         return u;
     }(),
     {100 - 15 * kC, 200 - 15 * kS, 15}, {100 + 50 * kC, 200 + 50 * kS, 15}},
};

TEST_F(ControllerTest, HardLinkProposesBehindTheUnitAlongItsHeading) {
    for (const LinkCase& c : kHardLinks) {
        SCOPED_TRACE(c.name);
        Units units;
        units.units[7] = c.unit;
        Place();
        cam().mLimitation = false;  // the proposal as it is
        ctrl.HardLinkToUnit(7);
        EXPECT_TRUE(ctrl.mHardLinked && ctrl.mLinked && cam().mFollowing);
        ctrl.Update(&window, 0, 0, 0, 1.0f);
        ExpectNear(cam().mEye, c.eye);
        ExpectNear(cam().mTarget, c.target);
        cam().mLimitation = true;
        ctrl.LinkToUnit(-1);
    }
}

TEST_F(ControllerTest, PlainLinkMovesTheTargetOntoTheUnit) {
    Units units;
    units.units[4] = Soldier({300, 200, 100});
    Place();
    ctrl.LinkToUnit(4);
    ctrl.Update(&window, 0, 0, 0, 1.0f);
    ExpectNear(cam().mTarget, Vector3(300, 200, 100));
    ExpectNear(cam().mEye, Vector3(220, 200, 160));
    // The unit gone: the link ends at the next update.
    units.units.clear();
    ctrl.Update(&window, 0, 0, 0, 1.0f);
    EXPECT_FALSE(ctrl.mLinked);
    EXPECT_EQ(ctrl.mLinkUnit, -1);
    EXPECT_FALSE(cam().mFollowing);
}

TEST_F(ControllerTest, SquadsAndGroupsAreNoUnitsForTheCamera) {
    Units units;
    UnitView squad = Soldier({300, 200, 100});
    squad.kind = 10;
    squad.typeFlag = 0;
    units.units[5] = squad;
    Vector3 p;
    float h = 0;
    EXPECT_FALSE(ctrl.GetUnitPosition(5, &p));
    EXPECT_FALSE(ctrl.GetUnitHeading(5, &h));
    EXPECT_FALSE(ctrl.GetUnitPosition(6, &p));
    Place();
    ctrl.CenterOnUnit(5);
    EXPECT_FALSE(ctrl.mJumpPending);
}

TEST_F(ControllerTest, SoftLinkDriftsTheTargetTowardTheSecondUnit) {
    Units units;
    units.units[1] = Soldier({180, 200, 100});
    units.units[2] = Soldier({280, 200, 100});
    Place(Vector3(100, 200, 160), Vector3(180, 200, 100));
    ctrl.SoftLinkToUnit(2);  // not linked: nothing
    EXPECT_FALSE(ctrl.mSoftLinked);
    ctrl.LinkToUnit(1);
    ctrl.SoftLinkToUnit(2);
    EXPECT_TRUE(ctrl.mSoftLinked);
    ExpectNear(ctrl.mSoftLinkVelocity, Vector3(100, 0, 0));
    units.units[1].position = Vector3(190, 200, 100);
    ctrl.Update(&window, 0, 0, 0, 0.25f);
    ExpectNear(cam().mTarget, Vector3(205, 200, 100));
    ExpectNear(cam().mEye, Vector3(110, 200, 160));
    // The second unit gone: back to a plain link.
    units.units.erase(2);
    ctrl.Update(&window, 0, 0, 0, 1.0f);
    EXPECT_FALSE(ctrl.mSoftLinked);
    EXPECT_EQ(ctrl.mSoftLinkUnit, -1);
    ExpectNear(cam().mTarget, Vector3(190, 200, 100));
}

TEST_F(ControllerTest, UnlinkingClearsEveryLinkState) {
    Units units;
    units.units[1] = Soldier({180, 200, 100});
    units.units[2] = Soldier({280, 200, 100});
    Place();
    ctrl.LinkToUnit(1);
    ctrl.SoftLinkToUnit(2);
    ctrl.HardLinkToUnit(-1);  // keeps the soft-link unit
    EXPECT_FALSE(ctrl.mLinked || ctrl.mHardLinked || cam().mFollowing);
    EXPECT_EQ(ctrl.mSoftLinkUnit, 2);
    ctrl.HardLinkToUnit(1);
    cam().mMode = CCamera::kModeFree;
    ctrl.LinkToUnit(1);
    EXPECT_EQ(cam().mMode, CCamera::kModeOrbit);
    ctrl.LinkToUnit(-1);
    EXPECT_FALSE(ctrl.mLinked || ctrl.mSoftLinked || ctrl.mHardLinked || cam().mFollowing);
    EXPECT_EQ(ctrl.mSoftLinkUnit, -1);
    EXPECT_EQ(ctrl.mLinkUnit, -1);
    // A jump unlinks too.
    ctrl.LinkToUnit(1);
    ctrl.JumpTo(Vector3(10, 10, 0));
    EXPECT_FALSE(ctrl.mLinked);
}

TEST_F(ControllerTest, LevelCameraBelowZeroStandsAboveIt) {
    LevelDescription level;
    level.cameraPos = Vector3(400, 300, -50);
    level.cameraTarget = Vector3(477.3f, 300, -13.44f);
    level.xMin = 32;
    level.xMax = 480;
    level.yMin = 16;
    level.yMax = 496;
    SetWaterLevel(70.0f);
    ctrl.SetFromLevel(level);
    SetWaterLevel(65.0f);
    EXPECT_EQ(cam().mEye, Vector3(400, 300, 50));
    EXPECT_EQ(cam().mTarget, level.cameraTarget);
    EXPECT_EQ(cam().mLimits.min, Vector3(32, 16, 70));
    EXPECT_EQ(cam().mLimits.max, Vector3(480, 496, level.maxHeight));
    // Stored as it is until the end of the next update.
    EXPECT_EQ(cam().mMoveKind, kCameraMoveAcceptAll);
    cam().SetEyeTarget(Vector3(400, 300, 20), Vector3(500, 300, 90));
    EXPECT_EQ(cam().mEye, Vector3(400, 300, 20));
    ctrl.Update(&window, 0, 0, 0, 1.0f);
    EXPECT_EQ(cam().mMoveKind, 0);
}

TEST_F(ControllerTest, SavedWorldCameraIsStoredAsItIs) {
    cam().SetFov(1.0f);
    ctrl.SetEyeTarget(Vector3(-10, -10, -10), Vector3(0, 0, 50));
    EXPECT_EQ(cam().mEye, Vector3(-10, -10, -10));
    EXPECT_FLOAT_EQ(cam().mFov, 0.7853982f);
    EXPECT_EQ(ctrl.GetPath().mReturnEye, Vector3(-10, -10, -10));
}

// The editor's input: kind 3 rotates (only once mouse look is on), 1 zooms,
// 2 pans against the drag.
TEST_F(ControllerTest, EngineInputKinds) {
    Place();
    const Vector3 eye = cam().mEye;
    // The first rotate input only starts mouse look, which aims at the ground.
    ctrl.CameraInput(&window, CCameraCtrl::kInputRotate, 20, 0, 0);
    EXPECT_EQ(cam().mEye, eye);
    ExpectNear(cam().mTarget, Vector3(140, 200, 100));
    ctrl.CameraInput(&window, CCameraCtrl::kInputRotate, 20, 0, 0);
    EXPECT_NEAR(cam().mEye.Distance(cam().mTarget), 50.0f, 1e-2f);
    EXPECT_NE(cam().mEye, eye);

    Place();
    ctrl.CameraInput(&window, CCameraCtrl::kInputWheel, 0, 0, 1);
    EXPECT_NEAR(cam().mEye.Distance(eye), 1.5f * 10.0f * 30.0f / 148.0f * 2.0f, 1e-3f);

    Place();
    ctrl.CameraInput(&window, CCameraCtrl::kInputPan, 0, 5, 0);  // drag down: forward
    const float k = 130.0f / 148.0f;
    ExpectNear(cam().mEye, Vector3(100 + 10.0f * k * k * 0.5f, 200, 130));

    ctrl.MoveCameraTo(&window, 60, 300);
    ExpectNear(cam().mEye, Vector3(60, 300, 130));
}

TEST_F(ControllerTest, UpdatesPublishTheCameraToEffectsAndMaterials) {
    Place();
    ctrl.UpdateView();
    const FXSceneState& scene = FXScene();
    EXPECT_EQ(0, std::memcmp(&scene.viewProjection, cam().mViewProjection.Data(), 64));
    EXPECT_EQ(scene.eye[0], 100.0f);
    EXPECT_EQ(scene.eye[2], 130.0f);
    EXPECT_EQ(GetMaterialServices().cameraEye, Vector3(100, 200, 130));
    // The view refresh builds the view without wiggle.
    ExpectNear(cam().mView.Inverse().GetTranslation(), Vector3(100, 200, 130), 1e-3f);
    ctrl.mForward = 10.0f;
    ctrl.Update(&window, 0, 0, 0, 1.0f);
    EXPECT_EQ(GetMaterialServices().cameraEye, cam().mEye);
    EXPECT_EQ(scene.eye[0], cam().mEye.x);
    EXPECT_EQ(0, std::memcmp(&scene.viewProjection, cam().mViewProjection.Data(), 64));
}

}  // namespace
