// The camera's console entries: the variables and their clamps, the
// developer-only commands, the move speed steps, map positions, links and
// camera paths driven by name.

#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "CameraTestEnv.h"

using namespace camtest;

namespace {

// Each test gets a fresh console, a ground and a registered controller, with the camera already
// placed and updated once. The tests type console lines or set variables by name, then read the
// effect straight from the controller's and camera's fields. Commands such as jumps and links only
// leave a request behind, so a test that checks the resulting view must run an Update first.
class ConsoleTest : public ::testing::Test {
protected:
    void SetUp() override {
        // MakeGround returns null when the samples or the mesh can't be set up. A fatal failure
        // here makes gtest skip the test body but still call TearDown, where resetting an empty
        // pointer is harmless.
        ASSERT_NE(ground, nullptr);
        ctrl = std::make_unique<CCameraCtrl>();
        ASSERT_TRUE(ctrl->RegisterCommands());
        cam().SetGround(ground.get());
        cam().mLimits = GroundLimits();
        ctrl->SetEyeTarget(Vector3(100, 200, 130), Vector3(180, 200, 100));  // the target on the ground
        ctrl->Update(nullptr, 0, 0, 0, 1.0f);
    }
    // The controller goes while the console is still alive, because its entries are removed from
    // the console as it is destroyed.
    void TearDown() override { ctrl.reset(); }

    CameraRestriction& cam() { return ctrl->GetCamera(); }
    CCmdManager& console() { return env.console; }
    // Reads a variable through its console text, so the result is in the unit the console shows:
    // cam.fov reads 45 while mFov holds 0.785 radians.
    float Get(const char16_t* name) {
        WString text;
        EXPECT_TRUE(console().GetVariable(String(name), text)) << WideToUtf8(name);
        return ConsoleParseFloat(text);
    }
    bool Run(const char16_t* line, bool force = false) { return console().ExecuteLine(line, force); }

    // Members are destroyed in reverse order, so keep the controller last: the console must
    // outlive the entries registered in it, and the ground must outlive the raw pointer the camera
    // holds.
    Console env;
    std::unique_ptr<CTerrainMesh> ground = MakeGround();
    std::unique_ptr<CCameraCtrl> ctrl;
};

// The order matters: the tests take the entries at index 0 to 7 as the developer-only ones. Add an
// ordinary entry after zoom, and raise the expected count of 38 with it.
const char16_t* const kEntries[] = {
    u"mouse.look", u"xarrow.up", u"xarrow.down", u"xarrow.left", u"xarrow.right", u"yaw", u"pitch", u"zoom",
    u"cam.speed_move.up", u"cam.speed_move.down", u"cam.speed_zoom", u"cam.targ_dist", u"cam.min_targ_dist",
    u"cam.max_angle", u"cam.min_height", u"cam.max_height", u"cam.border_limit", u"cam.shockA", u"cam.wiggle",
    u"cam.limitation", u"cam.map_position", u"cam.switch_mode", u"cam.mode", u"cam.center_to_unit",
    u"cam.link_to_unit", u"cam.soft_link_to_unit", u"cam.hard_link_to_unit", u"cam.unlink", u"cam.link_id",
    u"cam.fov", u"campath.begin", u"campath.end", u"campath.interrupt", u"campath.add", u"campath.run",
    u"campath.run_with_return", u"campath.load", u"campath.save",
};

TEST_F(ConsoleTest, ThirtyEightEntriesTheFirstEightForDevelopers) {
    console().SetDeveloperMode(true);
    std::set<std::u16string> ours;
    for (const ConsoleEntryInfo& e : console().List()) {
        const std::u16string name = e.name.str();
        for (size_t i = 0; i < std::size(kEntries); ++i)
            if (name == kEntries[i]) {
                // A set counts a name once however often it is listed, so a missing entry shows up
                // as a size below 38.
                ours.insert(name);
                EXPECT_EQ(e.developerOnly != 0, i < 8) << WideToUtf8(name);
                EXPECT_EQ(e.registrationFlag, 1);
            }
    }
    EXPECT_EQ(ours.size(), 38u);
    const std::pair<const char16_t*, const char16_t*> helps[] = {
        {u"cam.speed_move.up", u"Increase moove speed"},
        {u"cam.map_position", u"Go to map position. Usage: cam.map_position (x;y)"},
        {u"cam.limitation", u"On/Off camera restriction."},
        {u"cam.fov", u"Field Of View of the camera."},
        {u"campath.run_with_return", u"Run camera path and then return"},
        {u"cam.max_angle", u""},
    };
    for (const auto& [name, help] : helps) {
        WString text;
        EXPECT_TRUE(console().GetHelp(String(name), text));
        EXPECT_EQ(text, WString(help));
    }
    // Gone with the controller.
    ctrl.reset();
    EXPECT_FALSE(console().HasVariable(String(u"cam.fov")));
    EXPECT_FALSE(console().HasCommand(String(u"campath.run")));
}

TEST_F(ConsoleTest, DeveloperEntriesRunOnlyInDeveloperModeOrWithForce) {
    ctrl->Update(nullptr, 1, 0, 0, 1.0f);  // yaw and pitch need mouse look
    for (size_t i = 0; i < 8; ++i) {
        const String name(kEntries[i]);
        EXPECT_FALSE(console().Execute(name, u"1", false)) << WideToUtf8(kEntries[i]);
        EXPECT_TRUE(console().Execute(name, u"1", true)) << WideToUtf8(kEntries[i]);
    }
    // The refused call adds nothing and the forced one adds 1 x rotate speed 0.25 x step 1,
    // negated. No Update runs in between to consume it, so the next yaw brings the sum to -0.5.
    EXPECT_FLOAT_EQ(ctrl->mYaw, -0.25f);
    EXPECT_FLOAT_EQ(ctrl->mPitch, -0.25f);
    console().SetDeveloperMode(true);
    EXPECT_TRUE(console().Execute(String(u"yaw"), u"1", false));
    EXPECT_FLOAT_EQ(ctrl->mYaw, -0.5f);
}

struct SetCase {
    const char16_t* name;
    const char16_t* value;
    float expected;
};

// The rows run in order on one camera and build on each other. The maximum height is left at 90,
// so a minimum of 300 becomes 89. cam.mode reads back 7 before cam.link_id, which must stay last
// because linking overwrites the mode.
const SetCase kSets[] = {
    {u"cam.max_height", u"500", 200},  {u"cam.max_height", u"0.5", 3},   {u"cam.max_height", u"90", 90},
    {u"cam.min_height", u"300", 89},   {u"cam.min_height", u"-4", 1},    {u"cam.speed_zoom", u"0", 0.1f},
    {u"cam.speed_zoom", u"900", 500},  {u"cam.speed_zoom", u"2.5", 2.5f}, {u"cam.targ_dist", u"5", 10},
    {u"cam.targ_dist", u"5000", 1000}, {u"cam.min_targ_dist", u"3", 3},  {u"cam.max_angle", u"45", 45},
    {u"cam.shockA", u"-7", -7},        {u"cam.wiggle", u"3", 3},         {u"cam.limitation", u"5", 1},
    {u"cam.limitation", u"0", 0},      {u"cam.mode", u"7", 7},           {u"cam.fov", u"60", 60},
    {u"cam.link_id", u"4", 4},
};

TEST_F(ConsoleTest, VariablesSetWithTheirClampsAndReadBack) {
    EXPECT_FLOAT_EQ(Get(u"cam.fov"), 45.0f);
    EXPECT_EQ(Get(u"cam.speed_zoom"), 1.5f);
    EXPECT_EQ(Get(u"cam.targ_dist"), 100.0f);
    EXPECT_EQ(Get(u"cam.link_id"), -1.0f);
    for (const SetCase& c : kSets) {
        EXPECT_TRUE(console().SetVariable(String(c.name), c.value));
        EXPECT_FLOAT_EQ(Get(c.name), c.expected) << WideToUtf8(c.name) << " = " << WideToUtf8(c.value);
    }
    // The stored forms of the last values set: 60 degrees in radians, and the cosine of 45
    // degrees.
    EXPECT_NEAR(cam().mFov, 1.0471976f, 1e-6f);
    EXPECT_NEAR(cam().mCosMaxAngle, 0.70710678f, 1e-6f);
    // No unit lookup is installed here. The link to unit 4 holds because a missing unit ends it
    // only at the next update, and none has run.
    EXPECT_TRUE(ctrl->mLinked);
    EXPECT_EQ(cam().mMode, 1);  // linking sets the standard mode
}

// The pan and the zoom divide by max - min height: whichever is set gives
// way to the other so they stay a metre apart, and the wheel still zooms in.
TEST_F(ConsoleTest, MinAndMaxHeightStayAMetreApart) {
    // Both variables get the same value, one after the other. With 200, the minimum is first held
    // to 149 under the maximum of 150, then the maximum rises to 200. With 1, the maximum stops at
    // 3, a metre over the minimum of 2, and then the minimum drops to 1.
    const struct {
        const char16_t* first;  // set first, to the value
        const char16_t* second;
        const char16_t* value;
        float min, max;
    } cases[] = {
        {u"cam.max_height", u"cam.min_height", u"100", 99, 100},
        {u"cam.min_height", u"cam.max_height", u"120", 120, 121},
        {u"cam.max_height", u"cam.min_height", u"1", 1, 3},
        {u"cam.min_height", u"cam.max_height", u"200", 149, 200},
        {u"cam.max_height", u"cam.min_height", u"40", 39, 40},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(WideToUtf8(c.first) + " then " + WideToUtf8(c.second) + " = " + WideToUtf8(c.value));
        // Written directly, past the console's clamps, so that no case depends on the one before.
        cam().mMinHeight = 2.0f;
        cam().mMaxHeight = 150.0f;
        ASSERT_TRUE(console().SetVariable(String(c.first), c.value));
        ASSERT_TRUE(console().SetVariable(String(c.second), c.value));
        EXPECT_EQ(cam().mMinHeight, c.min);
        EXPECT_EQ(cam().mMaxHeight, c.max);
        ctrl->mZoom = 0.0f;
        ctrl->Zoom(1.0f);
        // A band of zero height would make the step infinite, and an inverted one would turn its
        // sign.
        EXPECT_GT(ctrl->mZoom, 0.0f);  // in, not out
        EXPECT_TRUE(std::isfinite(ctrl->mZoom));
        ctrl->mZoom = 0.0f;
        ctrl->Update(nullptr, 0, -3, 0, 1.0f);
        EXPECT_GT(ctrl->mMoveStep, 0.0f);  // the pan's step
        EXPECT_TRUE(std::isfinite(ctrl->mMoveStep));
        EXPECT_TRUE(std::isfinite(cam().mEye.x) && std::isfinite(cam().mEye.y) && std::isfinite(cam().mEye.z));
    }
}

// Down divides by 1.2 rather than taking a fifth off: 144 goes back to 120, where 144 x 0.8 would
// give 115.2.
TEST_F(ConsoleTest, MoveSpeedStepsBy1_2) {
    ASSERT_TRUE(Run(u"cam.speed_move.up 0"));
    EXPECT_EQ(Get(u"option.camera.movespeed"), 120.0f);
    ASSERT_TRUE(Run(u"cam.speed_move.up 0"));
    EXPECT_EQ(Get(u"option.camera.movespeed"), 144.0f);
    ASSERT_TRUE(Run(u"cam.speed_move.down 0"));
    EXPECT_EQ(Get(u"option.camera.movespeed"), 120.0f);
}

TEST_F(ConsoleTest, MapPositionLooksAtTheGroundPoint) {
    // A position without the brackets and semicolon, or with a part that is no number, still
    // counts as a run command; only the pending jump tells whether it was accepted.
    EXPECT_TRUE(Run(u"cam.map_position 100 250"));
    EXPECT_FALSE(ctrl->mJumpPending);
    EXPECT_TRUE(Run(u"cam.map_position (100;x)"));
    EXPECT_FALSE(ctrl->mJumpPending);
    EXPECT_TRUE(Run(u"cam.map_position (100;250)"));
    EXPECT_TRUE(ctrl->mJumpPending);
    ctrl->Update(nullptr, 0, 0, 0, 1.0f);
    ExpectNear(cam().mTarget, Vector3(100, 250, 100), 0.05f);
    // Without a terrain nothing happens.
    cam().SetGround(nullptr);
    EXPECT_TRUE(Run(u"cam.map_position (300;300)"));
    EXPECT_FALSE(ctrl->mJumpPending);
}

TEST_F(ConsoleTest, BorderLimitNeedsTheTerrain) {
    ASSERT_TRUE(console().SetVariable(String(u"cam.border_limit"), u"64"));
    // The border is taken off each side in x and y, giving 64 to 448 on the 512 m ground; the
    // height limits stay.
    EXPECT_EQ(cam().mLimits.min, Vector3(64, 64, 65));
    EXPECT_EQ(cam().mLimits.max, Vector3(kSize - 64, kSize - 64, 3276.75f));
    EXPECT_EQ(Get(u"cam.border_limit"), 64.0f);
    // Outside the border on both axes, so the update pulls the eye back to x = 64 and y = 448.
    ctrl->JumpTo(Vector3(10, 600, 0));
    ctrl->Update(nullptr, 0, 0, 0, 1.0f);
    EXPECT_EQ(cam().mEye.x, 64.0f);
    EXPECT_EQ(cam().mEye.y, kSize - 64);

    cam().SetGround(nullptr);
    const Box3 limits = cam().mLimits;
    // Without a terrain, setting still succeeds but leaves the limits alone, and the variable
    // reads 0 instead of the earlier 64.
    ASSERT_TRUE(console().SetVariable(String(u"cam.border_limit"), u"10"));
    EXPECT_EQ(cam().mLimits.min, limits.min);
    EXPECT_EQ(Get(u"cam.border_limit"), 0.0f);
}

// Any argument runs the command, but 1 changes nothing, while each 0 flips between modes 1 and 2.
TEST_F(ConsoleTest, SwitchModeOnlyWithArgumentZero) {
    ASSERT_TRUE(Run(u"cam.switch_mode 1"));
    EXPECT_EQ(cam().mMode, 1);
    ASSERT_TRUE(Run(u"cam.switch_mode 0"));
    EXPECT_EQ(cam().mMode, 2);
    ASSERT_TRUE(Run(u"cam.switch_mode 0"));
    EXPECT_EQ(cam().mMode, 1);
}

TEST_F(ConsoleTest, ArrowsTellARunningScriptOnly) {
    std::vector<std::u16string> ran;
    bool running = false;
    UnitServices().scriptRunning = [&running] { return running; };
    UnitServices().runScript = [&ran](const char16_t* text) {
        ran.emplace_back(text);
        return true;
    };
    // Forced because the arrows are developer-only. With no script running the command succeeds
    // and sends nothing.
    EXPECT_TRUE(Run(u"xarrow.up 1", true));
    EXPECT_TRUE(ran.empty());
    running = true;
    for (const char16_t* line : {u"xarrow.up 1", u"xarrow.down 1", u"xarrow.left 1", u"xarrow.right 1"})
        EXPECT_TRUE(Run(line, true));
    const std::vector<std::u16string> expected = {u"is_cammove_forward = true;", u"is_cammove_back = true;",
                                                  u"is_cammove_left = true;", u"is_cammove_right = true;"};
    EXPECT_EQ(ran, expected);
    // The hooks refer to this test's local variables, so they must be cleared before those go out
    // of scope.
    UnitServices() = UnitServiceHooks();
}

TEST_F(ConsoleTest, LinkCommands) {
    Units units;
    units.units[2] = Soldier({300, 300, 100});
    units.units[3] = Soldier({320, 300, 100});
    ASSERT_TRUE(Run(u"cam.center_to_unit 2"));
    ctrl->Update(nullptr, 0, 0, 0, 1.0f);
    // The target takes the unit's own height: the slope at x = 300 is at 111 m, but the unit
    // stands at 100.
    ExpectNear(cam().mTarget, Vector3(300, 300, 100));
    ASSERT_TRUE(Run(u"cam.link_to_unit 2"));
    // A soft link is taken only on top of an existing link, hence the plain link to unit 2 first.
    ASSERT_TRUE(Run(u"cam.soft_link_to_unit 3"));
    EXPECT_TRUE(ctrl->mSoftLinked);
    ASSERT_TRUE(Run(u"cam.hard_link_to_unit 2"));
    EXPECT_TRUE(ctrl->mHardLinked);
    ASSERT_TRUE(Run(u"cam.unlink 0"));
    EXPECT_FALSE(ctrl->mLinked || ctrl->mSoftLinked || ctrl->mHardLinked);
}

// With a clock of its own (the editor's, whose world time stands still) the
// path is stamped by that clock, recording and running alike.
TEST_F(ConsoleTest, PathNodesTakeTheTimeOfTheGivenClock) {
    // Static, so that the lambda can read it without a capture.
    static double now = 0.0;
    ctrl->SetPathClock([] { return now; });
    FXScene().worldTime = 3.0;  // not read
    ASSERT_TRUE(Run(u"campath.begin 0"));
    for (double t : {10.0, 12.5, 20.0}) {
        now = t;
        ASSERT_TRUE(Run(u"campath.add 0"));
    }
    ASSERT_TRUE(Run(u"campath.end 0"));
    // Node times count from the first node: 10, 12.5 and 20 become 0, 2.5 and 10. The start time
    // of a run is the clock's raw reading.
    EXPECT_EQ(ctrl->GetPath().mTimes, (std::vector<double>{0.0, 2.5, 10.0}));
    now = 40.0;
    ASSERT_TRUE(Run(u"campath.run 0"));
    EXPECT_EQ(ctrl->GetPath().mStartTime, 40.0);
    // The scene state is global, so it is put back for the tests that follow.
    FXScene().worldTime = 0.0;
}

TEST_F(ConsoleTest, PathRecordedSavedAndLoadedByName) {
    // Saving and loading go through the global store, which this tree installs and removes again.
    AssetTree tree;
    FXScene().worldTime = 10.0;
    ASSERT_TRUE(Run(u"campath.begin 0"));
    ASSERT_TRUE(Run(u"campath.add 0"));
    // A jump keeps the eye's height and ignores the given z, so the second node is recorded at
    // (150, 220, 130).
    ctrl->JumpTo(Vector3(150, 220, 0));
    ctrl->Update(nullptr, 0, 0, 0, 1.0f);
    FXScene().worldTime = 12.5;
    ASSERT_TRUE(Run(u"campath.add 0"));
    ASSERT_TRUE(Run(u"campath.end 0"));
    FXScene().worldTime = 0.0;
    EXPECT_EQ(ctrl->GetPath().mTimes, (std::vector<double>{0.0, 2.5}));
    // The argument does not choose the file: the path lands in camera_path.xml.
    ASSERT_TRUE(Run(u"campath.save anything"));
    const std::string saved = tree.Read(tree.Assets() / "camera_path.xml");
    EXPECT_NE(saved.find("<time t=\"2.500000\"/>"), std::string::npos);

    // Beginning a new recording empties the path, so the two nodes counted after the load can only
    // come from the file.
    ASSERT_TRUE(Run(u"campath.begin 0"));
    EXPECT_EQ(ctrl->GetPath().GetNodeCount(), 0u);
    ASSERT_TRUE(Run(u"campath.load"));  // the default file
    EXPECT_EQ(ctrl->GetPath().GetNodeCount(), 2u);
    ASSERT_TRUE(Run(u"campath.run 0"));
    EXPECT_TRUE(ctrl->GetPath().mRunning);
    ASSERT_TRUE(Run(u"campath.interrupt 0"));
    EXPECT_EQ(cam().mEye, Vector3(150, 220, 130));
    ASSERT_TRUE(Run(u"campath.run_with_return 0"));
    EXPECT_TRUE(ctrl->GetPath().mWithReturn);
}

}  // namespace
