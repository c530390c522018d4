// The restricted camera: what it accepts, adjusts and refuses, how it repairs
// the stored view, the ground re-aim and the wiggle.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "CameraTestEnv.h"
#include "Engine/camera/CameraRestriction.h"

using namespace camtest;

namespace {

// A case's name as a test name.
std::string CaseName(const char* name) {
    // GoogleTest accepts only letters, digits and underscores in parameter names, and they must be
    // unique within a suite. Two case names that differ only in punctuation would therefore
    // collide. The cast is needed because isalnum is undefined for negative char values.
    std::string n = name;
    for (char& ch : n)
        if (!std::isalnum(static_cast<unsigned char>(ch)))
            ch = '_';
    return n;
}

// A restriction set up as the controller leaves it, over the test ground,
// with a stored view 36.87 degrees down.
struct Restricted {
    Restricted() {
        r.SetMaxAngle(60.0f);
        r.mMinHeight = 2.0f;
        r.mMaxHeight = 150.0f;
        r.mLimits = GroundLimits();
        r.SetGround(ground.get());
        // The target is 80 ahead and 60 below, so the view distance is exactly 100. Many expected
        // values below rest on that number.
        Store(Vector3(100, 200, 130), Vector3(180, 200, 70));
    }
    // Writes the fields directly, past SetEyeTarget and its checks, so that a case can start from
    // a view the restriction would refuse.
    void Store(const Vector3& eye, const Vector3& target) {
        r.mEye = eye;
        r.mTarget = target;
        r.Update(Vector3());
    }
    // The restriction gets only a raw pointer to this mesh. Members are destroyed in reverse
    // order, so declaring the mesh first keeps it alive until the restriction is gone.
    std::unique_ptr<CTerrainMesh> ground = MakeGround();
    CameraRestriction r;
};

// Positive when the target is below the eye, as z points up. With atan2 a view straight down gives
// 90 without dividing by zero.
float DownAngle(const Vector3& eye, const Vector3& target) {
    const Vector3 d = target - eye;
    return float(std::atan2(-double(d.z), std::sqrt(double(d.x) * d.x + double(d.y) * d.y)) * 180.0 / M_PI);
}

// A refused proposal can still change the stored view, since a bad stored target is repaired on
// the way. That is why the expected stored pair is given apart from the accepted flag.
struct ProposalCase {
    const char* name;
    std::function<void(Restricted&)> setup;
    int32_t moveKind;
    Vector3 eye, target;  // proposed
    bool accepted;
    Vector3 storedEye, storedTarget;  // what the camera holds afterwards
};

const Vector3 kEye(100, 200, 130), kTarget(180, 200, 70);  // the stored view
const auto kNothing = [](Restricted&) {};

// x and z of a point at the given angle below the eye, 50 m ahead.
Vector3 Below(float degrees) {
    // The drop is 50 * tan(angle): 59 degrees gives z of about 46.8 and 61 degrees about 39.8, one
    // on each side of the 60 degree limit.
    return Vector3(150.0f, 200.0f, 130.0f - 50.0f * std::tan(degrees * float(M_PI) / 180.0f));
}

// The ground under the stored eye is at 100, so the eye may be between 102 and 250. An eye at 90
// rises by 12 and its target goes with it, 30 to 42, which keeps the direction. Over water the
// level of 65 counts as the floor: 65 + 2 = 67. At the limits -30 becomes 0 and 600 becomes 512,
// and the target shifts by the same +30 and -88. The near target is 4.24 away at 45 degrees, so
// its distance alone gets it refused.
const ProposalCase kProposals[] = {
    {"eye below ground lifted with its target", kNothing, kCameraMovePan, {100, 200, 90}, {180, 200, 30}, true,
     {100, 200, 102}, {180, 200, 42}},
    {"eye over water kept above the floor", kNothing, kCameraMovePan, {32, 32, 50}, {112, 32, -10}, true,
     {32, 32, 67}, {112, 32, 7}},
    {"eye too high brought down to the ceiling", kNothing, kCameraMovePan, {100, 200, 400}, {180, 200, 340}, true,
     {100, 200, 250}, {180, 200, 190}},
    {"x and y kept inside the limits", kNothing, kCameraMovePan, {-30, 600, 130}, {50, 600, 70}, true,
     {0, 512, 130}, {80, 512, 70}},
    {"following lifts the ceiling to 10000 and keeps the target",
     [](Restricted& c) {
         // The stored target is far away so that the view from a height of 1000 stays shallow: 900
         // down over 1900 ahead is about 25 degrees. The proposed target of 999s is ignored while
         // following.
         c.r.mFollowing = true;
         c.Store(kEye, {2000, 200, 100});
     },
     kCameraMovePan, {100, 200, 1000}, {999, 999, 999}, true, {100, 200, 1000}, {2000, 200, 100}},
    {"a followed unit moves the target with the eye",
     [](Restricted& c) { c.r.mFollowing = true; }, kCameraMoveFollow, {100, 200, 90}, {180, 200, 30}, true,
     {100, 200, 102}, {180, 200, 42}},
    {"target above the eye refused, stored view untouched", kNothing, kCameraMovePan, {100, 200, 130},
     {180, 200, 140}, false, kEye, kTarget},
    {"a stored target above the eye is put 10 below it", [](Restricted& c) { c.Store(kEye, {180, 200, 140}); },
     kCameraMovePan, {100, 200, 130}, {180, 200, 150}, false, kEye, {180, 200, 120}},
    {"59 degrees down accepted", kNothing, kCameraMovePan, kEye, Below(59.0f), true, kEye, Below(59.0f)},
    {"61 degrees down refused", kNothing, kCameraMovePan, kEye, Below(61.0f), false, kEye, kTarget},
    {"target nearer than the smallest distance refused", kNothing, kCameraMovePan, kEye, {103, 200, 127}, false, kEye,
     kTarget},
    {"free mode: a yaw is only checked, the eye may go below ground",
     [](Restricted& c) { c.r.mMode = CCamera::kModeFree; }, kCameraMoveYaw, {100, 200, 50}, {180, 200, -10}, true,
     {100, 200, 50}, {180, 200, -10}},
    {"free mode: a pan only clamps the eye", [](Restricted& c) { c.r.mMode = CCamera::kModeFree; }, kCameraMovePan,
     {100, 200, 50}, {180, 200, 300}, true, {100, 200, 102}, {180, 200, 300}},
    {"limitation off: looking up accepted", [](Restricted& c) { c.r.mLimitation = false; }, kCameraMovePan,
     {100, 200, 20}, {180, 200, 40}, true, {100, 200, 20}, {180, 200, 40}},
    {"limitation off: 85 degrees down refused", [](Restricted& c) { c.r.mLimitation = false; }, kCameraMovePan, kEye,
     Below(85.0f), false, kEye, kTarget},
    {"limitation off: nearer than 1 refused", [](Restricted& c) { c.r.mLimitation = false; }, kCameraMovePan, kEye,
     {100.5f, 200, 130}, false, kEye, kTarget},
    {"a pitch that needs lifting refused", kNothing, kCameraMovePitch, {100, 200, 90}, {180, 200, 30}, false, kEye,
     kTarget},
    {"a pitch within the band accepted", kNothing, kCameraMovePitch, {100, 200, 140}, {180, 200, 70}, true,
     {100, 200, 140}, {180, 200, 70}},
    {"accept everything stores any pair", kNothing, kCameraMoveAcceptAll, {-500, 9000, -20}, {0, 0, 999}, true,
     {-500, 9000, -20}, {0, 0, 999}},
    {"a coordinate that is not a number is refused even so", kNothing, kCameraMoveAcceptAll,
     {std::nanf(""), 200, 130}, kTarget, false, kEye, kTarget},
};

class ProposalTest : public ::testing::TestWithParam<ProposalCase> {};

TEST_P(ProposalTest, StoresWhatTheRestrictionAllows) {
    const ProposalCase& c = GetParam();
    Restricted cam;
    c.setup(cam);
    // Taken after setup, which may have stored another view.
    const Vector3 eyeBefore = cam.r.mEye, targetBefore = cam.r.mTarget;
    // The kind of move selects the rules, so it has to be set before either call: the same low eye
    // is lifted for a pan and refused for a pitch.
    cam.r.mMoveKind = c.moveKind;
    Vector3 e = c.eye, t = c.target;
    EXPECT_EQ(cam.r.AcceptEyeTarget(e, t), c.accepted);
    // AcceptEyeTarget may repair the stored view even when it refuses. Putting the view back lets
    // SetEyeTarget start from the same state, so its result does not depend on the first call.
    cam.r.mEye = eyeBefore;
    cam.r.mTarget = targetBefore;
    cam.r.SetEyeTarget(c.eye, c.target);
    ExpectNear(cam.r.mEye, c.storedEye);
    ExpectNear(cam.r.mTarget, c.storedTarget);
}

INSTANTIATE_TEST_SUITE_P(Restriction, ProposalTest, ::testing::ValuesIn(kProposals),
                         [](const auto& info) { return CaseName(info.param.name); });

// After the largest angle is lowered below the stored view's, a refused
// proposal leaves a stored view within the new angle, along the same heading.
TEST(Restriction, LoweredMaxAngleReaimsTheStoredTarget) {
    // Each angle is below the 36.87 degrees of the stored view, so that view breaks the new limit
    // from the start.
    for (float angle : {30.0f, 20.0f, 10.0f}) {
        SCOPED_TRACE(angle);
        Restricted cam;
        cam.r.SetMaxAngle(angle);
        cam.r.mMoveKind = kCameraMovePan;
        cam.r.Move(0.0f, 1.0f);  // same view, moved: refused at the new angle
        EXPECT_EQ(cam.r.mEye, kEye);
        EXPECT_TRUE(cam.r.CheckView(cam.r.mEye, cam.r.mTarget));
        // The target is turned up to the limit itself, at the old distance of 100. For 30 degrees
        // it lands about 86.6 ahead and 50 down, near (186.6, 200, 80). CheckView must accept that
        // in spite of rounding, or the camera would stay stuck.
        EXPECT_NEAR(DownAngle(cam.r.mEye, cam.r.mTarget), angle, 0.01f);
        EXPECT_NEAR(cam.r.mTarget.y, 200.0f, 1e-3f);
        // Rules out a target flipped behind the eye, which would have the right angle and y as
        // well.
        EXPECT_GT(cam.r.mTarget.x, 100.0f);
        EXPECT_NEAR(cam.r.mEye.Distance(cam.r.mTarget), 100.0f, 1e-2f);
        // The next pan goes through.
        cam.r.Move(0.0f, 1.0f);
        EXPECT_NEAR(cam.r.mEye.x, 101.0f, 1e-3f);
    }
}

TEST(Restriction, SetMaxAngleKeepsTheCosine) {
    CameraRestriction r;
    // A new restriction starts with a cosine of 0.2, about 78.5 degrees. SetMaxAngle updates angle
    // and cosine together; writing mMaxAngle alone would leave the old cosine in place.
    EXPECT_FLOAT_EQ(r.mCosMaxAngle, 0.2f);
    r.SetMaxAngle(45.0f);
    EXPECT_EQ(r.mMaxAngle, 45.0f);
    EXPECT_NEAR(r.mCosMaxAngle, 0.70710678f, 1e-6f);
}

// Without a terrain the height is left alone; x and y still stay inside.
TEST(Restriction, WithoutGroundTheHeightIsUnclamped) {
    CameraRestriction r;
    r.SetMaxAngle(60.0f);
    r.mLimits = GroundLimits();
    ASSERT_EQ(r.GetGround(), nullptr);
    // Over ground, a pitch that needs the eye lifted is refused. With no terrain there is no
    // height to enforce, so z stays at -40. Only x is clamped, from 600 to 512, and the target
    // shifts by the same -88.
    r.mMoveKind = kCameraMovePitch;
    r.SetEyeTarget(Vector3(600, 100, -40), Vector3(700, 100, -100));
    ExpectNear(r.mEye, Vector3(512, 100, -40));
    ExpectNear(r.mTarget, Vector3(612, 100, -100));
}

struct AimCase {
    const char* name;
    bool withGround;
    Vector3 eye, target;  // the stored view whose ray is cast
    Vector3 aimed;
};

// The usual distance is 100 and the smallest is 5. Looking 45 degrees down from 130, the ray meets
// the ground at 100 after 30 ahead, and that point is taken. The shallow ray would hit 300 ahead
// and is cut to 100 along the view. From 103 the hit is only 4.24 away, so the target goes 10
// along the ray, 7.0711 ahead and down. Over water the point stays on the ray: 25 down from 90 to
// 65 is also 25 ahead.
const AimCase kAims[] = {
    {"a miss puts the target at the usual distance", true, {100, 200, 130}, {100, 300, 130}, {100, 300, 130}},
    {"without a terrain as on a miss", false, {100, 200, 130}, {200, 200, 30}, {170.7107f, 200, 59.2893f}},
    {"a hit at a usual distance is taken", true, {100, 200, 130}, {200, 200, 30}, {130, 200, 100}},
    {"a far hit gives the point at the usual distance", true, {10, 200, 130}, {110, 200, 120},
     {109.5037f, 200, 120.0496f}},
    {"a near hit gives the point at twice the smallest distance", true, {100, 200, 103}, {200, 200, 3},
     {107.0711f, 200, 95.9289f}},
    {"a hit under the water is moved up to its level", true, {0.5f, 32, 90}, {100.5f, 32, -10}, {25.5f, 32, 65}},
};

class AimTest : public ::testing::TestWithParam<AimCase> {};

TEST_P(AimTest, TargetsTheGroundAlongTheView) {
    const AimCase& c = GetParam();
    Restricted cam;
    if (!c.withGround)
        cam.r.SetGround(nullptr);
    cam.Store(c.eye, c.target);
    cam.r.AimAtGround();
    // AimAtGround leaves its own move kind behind, so a caller must set mMoveKind again before the
    // next move.
    EXPECT_EQ(cam.r.mMoveKind, kCameraMoveAimGround);
    EXPECT_EQ(cam.r.mEye, c.eye);
    ExpectNear(cam.r.mTarget, c.aimed);
}

INSTANTIATE_TEST_SUITE_P(Restriction, AimTest, ::testing::ValuesIn(kAims), [](const auto& info) { return CaseName(info.param.name); });

TEST(Restriction, WiggleWeightSwitchesAndTheViewTakesTheOffset) {
    CameraRestriction r;
    r.mEye = Vector3(100, 200, 130);
    r.mTarget = Vector3(180, 200, 70);
    // Without mouse look the first argument becomes the weight as it is.
    r.UpdateWiggle(1.0f, 2.0f);
    EXPECT_EQ(r.mWiggleWeight, 1.0f);
    // t = 1002 s after the shock time.
    ExpectNear(r.mViewOffset, Vector3(0.03309f, -0.08568f, 0.18208f), 1e-4f);
    // The view is built from the moved eye; the stored eye stays.
    const Vector3 viewEye = r.mView.Inverse().GetTranslation();
    ExpectNear(viewEye, r.mEye + r.mViewOffset, 1e-3f);
    EXPECT_EQ(r.mEye, Vector3(100, 200, 130));

    // Mouse look turns the weight around: 1 - 0.25 = 0.75.
    r.mMouseLook = true;
    r.UpdateWiggle(0.25f, 2.0f);
    EXPECT_EQ(r.mWiggleWeight, 0.75f);
    // With the wiggle off, the weight drops to 0 whatever is passed in, even with mouse look still
    // on. The offset is cleared as well, so no old shift stays in the view.
    r.mWiggle = 0;
    r.UpdateWiggle(1.0f, 2.0f);
    EXPECT_EQ(r.mWiggleWeight, 0.0f);
    EXPECT_EQ(r.mViewOffset, Vector3());
}

}  // namespace
