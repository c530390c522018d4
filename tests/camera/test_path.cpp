// Camera paths: recording, finishing, camera_path.xml written and read,
// starting and interrupting, and the path files scripts and the console name.

#include <gtest/gtest.h>

#include <clocale>

#include "CameraTestEnv.h"
#include "tests/support/CommaLocale.h"
#include "platform/os/Window.h"
#include "tests/graphics/test_resource_util.h"

using namespace camtest;

namespace {

// Reads in binary mode so that line endings are compared byte for byte. A file that cannot be
// opened gives an empty string, so it shows up as a text mismatch and not as an open error.
std::string Golden() {
    std::ifstream in(std::string(TEST_SOURCE_DIR) + "/tests/camera/data/camera_path.xml", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The pose the golden file returns to, and its two nodes.
struct Recorded {
    // The pose is filled in before Reset because Reset copies the camera's eye and target into the
    // path as its return pose. The path is left unfinished; a test that needs the finished form
    // calls Finish itself.
    Recorded() {
        pose.mEye = Vector3(1000, 800, 120);
        pose.mTarget = Vector3(1077.25f, 800, 56.5f);
        path.Reset();
        // The fields of view are in radians, 45 and 60 degrees. The times are absolute, 37.5 and
        // 40.0, and finishing turns them into 0.0 and 2.5.
        path.AddNode(Vector3(1200.5f, 830, 95.25f), Vector3(1300, 830, 40), 0.7853982f, 37.5);
        path.AddNode(Vector3(1250, 860.75f, 90), Vector3(1320, 900, 35.125f), 1.0471976f, 40.0);
    }
    // Declared before path, whose initializer takes its address, and it must live as long as the
    // path, which reads it again on Reset.
    CameraRestriction pose;
    CCameraPath path{&pose};
};

// Finish subtracts the first time from each time, so 10, 12.5, 20 become 0, 2.5, 10. It also
// repeats the first and last node in positions, targets and fields of view, which makes 5 entries
// from 3 nodes. Times get no such copies, so mTimes[i] belongs to mPositions[i + 1].
TEST(CameraPath, FinishAddsEndCopiesAndMakesTimesRelative) {
    CameraRestriction cam;
    CCameraPath path(&cam);
    path.Reset();
    const double times[] = {10.0, 12.5, 20.0};
    for (int i = 0; i < 3; ++i)
        path.AddNode(Vector3(float(i), 0, 0), Vector3(float(i), 10, 0), 0.5f + float(i), times[i]);
    path.Finish();
    EXPECT_EQ(path.mTimes, (std::vector<double>{0.0, 2.5, 10.0}));
    ASSERT_EQ(path.mPositions.size(), 5u);
    EXPECT_EQ(path.mTargets.size(), 5u);
    ASSERT_EQ(path.mFovs.size(), 5u);
    EXPECT_EQ(path.mPositions.front(), path.mPositions[1]);
    EXPECT_EQ(path.mPositions.back(), Vector3(2, 0, 0));
    EXPECT_EQ(path.mFovs.front(), 0.5f);
    EXPECT_EQ(path.mFovs.back(), 2.5f);
    // Finishing again changes nothing; recording on reopens the path.
    path.Finish();
    EXPECT_EQ(path.mPositions.size(), 5u);
    // Adding to a finished path first drops both end copies and puts the old start time back: 3
    // nodes plus the new one make 4 positions, and the times read 10, 12.5, 20, 21 again. The
    // second Finish then gives 21 - 10 = 11 for the new node.
    path.AddNode(Vector3(3, 0, 0), Vector3(3, 10, 0), 3.5f, 21.0);
    EXPECT_EQ(path.mTimes, (std::vector<double>{10.0, 12.5, 20.0, 21.0}));
    EXPECT_EQ(path.mPositions.size(), 4u);
    path.Finish();
    EXPECT_EQ(path.mTimes, (std::vector<double>{0.0, 2.5, 10.0, 11.0}));
    // The node count leaves out the end copies: 4 here, although the finished path holds two more
    // positions.
    EXPECT_EQ(path.GetNodeCount(), 4u);
}

TEST(CameraPath, ResetTakesTheReturnPoseFromTheCamera) {
    CameraRestriction cam;
    cam.mEye = Vector3(1, 2, 3);
    cam.mTarget = Vector3(4, 5, 6);
    cam.mFov = 0.5f;
    CCameraPath path(&cam);
    // The path gets a node and is started first, so that Reset has nodes, a running flag and a
    // camera pointer to clear.
    path.AddNode(Vector3(), Vector3(), 1.0f, 0.0);
    path.Start(&cam, 5.0);
    path.Reset();
    EXPECT_TRUE(path.mPositions.empty() && path.mTimes.empty());
    EXPECT_FALSE(path.mRunning);
    EXPECT_EQ(path.mPathCamera, nullptr);
    EXPECT_EQ(path.mReturnEye, Vector3(1, 2, 3));
    EXPECT_EQ(path.mReturnTarget, Vector3(4, 5, 6));
    EXPECT_EQ(path.mReturnFov, 0.5f);
}

TEST(CameraPath, SaveWritesTheGoldenText) {
    AssetTree tree;
    Recorded r;
    r.path.Finish();
    // The end copies that Finish added must not reach the file, or the text would show four nodes
    // where the golden one has two.
    EXPECT_EQ(r.path.SaveText(), Golden());
    ASSERT_TRUE(r.path.Save(String(u"camera_path.xml")));
    EXPECT_EQ(tree.Read(tree.Assets() / "camera_path.xml"), Golden());
    // An unfinished path is written as finishing it would leave it.
    Recorded unfinished;
    EXPECT_EQ(unfinished.path.SaveText(), Golden());
    // SaveText works out the finished form without storing it, so a recording can be saved and
    // then go on.
    EXPECT_FALSE(unfinished.path.IsFinished());
}

TEST(CameraPath, SaveLoadSaveGivesTheSameBytes) {
    AssetTree tree;
    Recorded r;
    r.path.Finish();
    ASSERT_TRUE(r.path.Save(String(u"camera_path.xml")));
    // A second camera with its own pose backs the loaded path, so a matching return pose can only
    // have come from the file.
    CameraRestriction other;
    CCameraPath loaded(&other);
    ASSERT_EQ(loaded.Load(String(u"camera_path.xml")), S_OK);
    EXPECT_TRUE(loaded.IsFinished());
    EXPECT_EQ(loaded.mReturnEye, r.pose.mEye);
    EXPECT_EQ(loaded.mReturnTarget, r.pose.mTarget);
    EXPECT_EQ(loaded.mPositions, r.path.mPositions);
    EXPECT_EQ(loaded.mTargets, r.path.mTargets);
    EXPECT_EQ(loaded.mTimes, r.path.mTimes);
    // Two nodes and two end copies; index 2 is the second node. The file holds degrees, so 60
    // comes back as radians with a small rounding error, hence the tolerance.
    ASSERT_EQ(loaded.mFovs.size(), 4u);
    EXPECT_NEAR(loaded.mFovs[2], 1.0471976f, 1e-6f);
    // Saving the loaded path over the same file shows that the trip through degrees and back does
    // not drift: the rounded radians must print as the same text.
    ASSERT_TRUE(loaded.Save(String(u"camera_path.xml")));
    EXPECT_EQ(tree.Read(tree.Assets() / "camera_path.xml"), Golden());
}

// The attributes are pasted right behind the tag name, so a non-empty value must begin with a
// space.
std::string OneNode(const std::string& inside, const std::string& attributes = "") {
    return "<OBJ_PATH>\n\t<NODE" + attributes + ">\n" + inside + "\t</NODE>\n</OBJ_PATH>";
}

// These pieces must stay above kBadFiles. Objects in one source file are initialized from top to
// bottom, and that table joins these strings while it is being built.
const std::string kPos = "\t\t<pos x=\"1\" y=\"2\" z=\"3\"/>\n";
const std::string kTarg = "\t\t<targ x=\"4\" y=\"5\" z=\"6\"/>\n";
const std::string kTime = "\t\t<time t=\"7.5\"/>\n";

TEST(CameraPath, MissingFovReads45Degrees) {
    CCameraPath path;
    const std::string text = OneNode(kPos + kTarg + kTime);
    ASSERT_EQ(path.LoadFromBytes(reinterpret_cast<const uint8_t*>(text.data()), text.size(), String(u"p.xml")), S_OK);
    // Loading leaves the path finished: one node gives three entries, with the node itself at
    // index 1. Its time of 7.5 becomes 0.0, because it is measured from the first node, which is
    // itself.
    ASSERT_EQ(path.mFovs.size(), 3u);
    EXPECT_EQ(path.mFovs[1], 0.7853982f);
    EXPECT_EQ(path.mPositions[1], Vector3(1, 2, 3));
    EXPECT_EQ(path.mTargets[1], Vector3(4, 5, 6));
    EXPECT_EQ(path.mTimes, std::vector<double>{0.0});
}

struct BadFile {
    const char* name;
    std::string text;
};

// Both limits on the field of view lie inside 0 to 180 degrees: 179.996 and 0.004 are already
// refused. In the last case each time is finite, but their difference of 2e308 is beyond the
// largest double, about 1.8e308, so a relative time would be infinite.
const BadFile kBadFiles[] = {
    {"no pos", OneNode(kTarg + kTime)},
    {"no targ", OneNode(kPos + kTime)},
    {"no time", OneNode(kPos + kTarg)},
    {"another root", "<PATH><NODE/></PATH>"},
    {"not XML", "OBJ_PATH"},
    {"a position that is not a number", OneNode("\t\t<pos x=\"nan\"/>\n" + kTarg + kTime)},
    {"a time that is not a number", OneNode(kPos + kTarg + "\t\t<time t=\"inf\"/>\n")},
    {"a field of view of 179.996 degrees", OneNode(kPos + kTarg + "\t\t<fov f=\"179.996\"/>\n" + kTime)},
    {"a field of view of 0.004", OneNode(kPos + kTarg + "\t\t<fov f=\"0.004\"/>\n" + kTime)},
    {"times too far apart", "<OBJ_PATH><NODE><pos/><targ/><time t=\"-1e308\"/></NODE>"
                            "<NODE><pos/><targ/><time t=\"1e308\"/></NODE></OBJ_PATH>"},
};

// A damaged file fails the load, logged, and the camera stays where it was.
TEST(CameraPath, DamagedFilesFailAndLeaveTheCamera) {
    AssetTree tree;
    CMemoryWindow window(64, 48);
    // One controller serves all the cases, so each bad file also meets whatever the failed load
    // before it left behind.
    CCameraCtrl ctrl(&window);
    ctrl.SetEyeTarget(Vector3(100, 200, 130), Vector3(180, 200, 70));
    for (const BadFile& f : kBadFiles) {
        SCOPED_TRACE(f.name);
        tree.Write(tree.Assets() / "World" / "TestLevel" / "bad.xml", f.text);
        // The log grows from case to case. Its length is noted before the load so that only text
        // added by this file can satisfy the search.
        const size_t logStart = testsupport::ReadLog(testsupport::kMainLog).size();
        EXPECT_FALSE(ctrl.RunPathFile(u"bad.xml"));
        EXPECT_NE(testsupport::ReadLog(testsupport::kMainLog).substr(logStart).find("Camera path \"World\\TestLevel\\bad.xml\""),
                  std::string::npos);
        // Interrupting a running path moves the camera to a node or to the return pose. After a
        // failed load there must be nothing left for it to apply.
        ctrl.InterruptPath();
        EXPECT_EQ(ctrl.GetCamera().mEye, Vector3(100, 200, 130));
        EXPECT_EQ(ctrl.GetCamera().mTarget, Vector3(180, 200, 70));
        EXPECT_FALSE(ctrl.GetPath().mRunning);
    }
}

// A return node sets the return pose and adds no node.
TEST(CameraPath, ReturnNodeIsThePoseNotANode) {
    CCameraPath path;
    const std::string text = OneNode(kPos + kTarg + "\t\t<fov f=\"30\"/>\n" + kTime, " return=\"1\"");
    ASSERT_EQ(path.LoadFromBytes(reinterpret_cast<const uint8_t*>(text.data()), text.size(), String(u"p.xml")), S_OK);
    // A file with nothing but a return node still loads with S_OK; having no nodes does not count
    // as damage.
    EXPECT_EQ(path.GetNodeCount(), 0u);
    EXPECT_EQ(path.mReturnEye, Vector3(1, 2, 3));
    EXPECT_EQ(path.mReturnTarget, Vector3(4, 5, 6));
    EXPECT_NEAR(path.mReturnFov, 0.5235988f, 1e-6f);
}

struct InterruptCase {
    const char* name;
    bool withReturn;
    Vector3 eye, target;
    float fov;
};

// Both rows use the path from Recorded. That fixture sets no field of view on its pose, so the
// second row expects 45 degrees, 0.7853982, which is also what a missing fov reads as.
const InterruptCase kInterrupts[] = {
    {"without return: the last node", false, {1250, 860.75f, 90}, {1320, 900, 35.125f}, 1.0471976f},
    {"with return: the return pose", true, {1000, 800, 120}, {1077.25f, 800, 56.5f}, 0.7853982f},
};

TEST(CameraPath, InterruptEndsOnTheLastNodeOrTheReturnPose) {
    for (const InterruptCase& c : kInterrupts) {
        SCOPED_TRACE(c.name);
        AssetTree tree;
        CCameraCtrl ctrl;
        Recorded r;
        r.path.Finish();
        ASSERT_TRUE(r.path.Save(String(u"camera_path.xml")));
        // The camera starts at a pose that is neither the last node nor the return pose, so a
        // match at the end proves that InterruptPath moved it.
        ctrl.SetEyeTarget(Vector3(10, 20, 30), Vector3(40, 20, 0));
        ctrl.LinkToUnit(3);
        ASSERT_EQ(ctrl.GetPath().Load(String(u"camera_path.xml")), S_OK);
        // RunPath takes its start time from the scene clock. The scene is shared, so the clock
        // goes back to 0 at the end of each pass; both ASSERT lines that could leave the test
        // early stand before this change.
        FXScene().worldTime = 77.0;
        ctrl.RunPath(c.withReturn);
        EXPECT_FALSE(ctrl.mLinked);
        EXPECT_TRUE(ctrl.GetPath().mRunning);
        EXPECT_EQ(ctrl.GetPath().mStartTime, 77.0);
        EXPECT_EQ(ctrl.GetPath().mPathCamera, &ctrl.GetCamera());
        ctrl.InterruptPath();
        EXPECT_FALSE(ctrl.GetPath().mRunning);
        EXPECT_EQ(ctrl.GetCamera().mEye, c.eye);
        EXPECT_EQ(ctrl.GetCamera().mTarget, c.target);
        EXPECT_NEAR(ctrl.GetCamera().mFov, c.fov, 1e-6f);
        FXScene().worldTime = 0.0;
    }
}

// Finishing, saving or interrupting an empty path, and interrupting a path
// never started, do no harm.
TEST(CameraPath, EmptyAndUnstartedPathsAreHarmless) {
    AssetTree tree;
    CCameraCtrl ctrl;
    ctrl.SetEyeTarget(Vector3(10, 20, 30), Vector3(40, 20, 0));
    CCameraPath& path = ctrl.GetPath();
    path.Finish();
    EXPECT_TRUE(path.mPositions.empty());
    ctrl.InterruptPath();  // never started
    EXPECT_EQ(ctrl.GetCamera().mEye, Vector3(10, 20, 30));
    ctrl.RunPath();
    ctrl.InterruptPath();  // started without nodes
    EXPECT_EQ(ctrl.GetCamera().mEye, Vector3(10, 20, 30));
    EXPECT_FALSE(path.mRunning);
    // The file of an empty path still carries the return pose, and that is what the second path
    // reads back.
    ASSERT_TRUE(path.Save(String(u"camera_path.xml")));
    CCameraPath loaded;
    EXPECT_EQ(loaded.Load(String(u"camera_path.xml")), S_OK);
    EXPECT_EQ(loaded.GetNodeCount(), 0u);
    EXPECT_EQ(loaded.mReturnEye, Vector3(10, 20, 30));
}

TEST(CameraPath, RunPathFileOfAMissingFileResetsAndReturnsFalse) {
    AssetTree tree;
    Units units;
    units.units[3] = Soldier({100, 100, 100});
    CCameraCtrl ctrl;
    ctrl.SetEyeTarget(Vector3(10, 20, 30), Vector3(40, 20, 0));
    // The path is given a node and started so that the failed load has something to clear.
    ctrl.GetPath().AddNode(Vector3(), Vector3(), 1.0f, 1.0);
    ctrl.GetPath().Start(&ctrl.GetCamera(), 1.0);
    ctrl.LinkToUnit(3);
    EXPECT_FALSE(ctrl.RunPathFile(u"missing.xml"));
    EXPECT_TRUE(ctrl.GetPath().mPositions.empty());
    EXPECT_FALSE(ctrl.GetPath().mRunning);
    EXPECT_EQ(ctrl.GetPath().mReturnEye, Vector3(10, 20, 30));
    // A path that runs unlinks the camera from its unit. A failed load must return before that
    // step, so the camera goes on following.
    EXPECT_TRUE(ctrl.mLinked);
}

// Names from scripts and the console stay in the level's folder; the default
// file is the one the console saves.
TEST(CameraPath, PathFileNames) {
    AssetTree tree;
    EXPECT_EQ(CCameraCtrl::CameraPathFile(u""), String(u"camera_path.xml"));
    EXPECT_EQ(CCameraCtrl::CameraPathFile(u"intro.xml"), String(u"World\\TestLevel\\intro.xml"));
    // Covers climbing out with backslashes or slashes, an absolute path and a drive letter. A
    // refused name gives an empty string, not a shortened path.
    for (const char16_t* bad : {u"..\\..\\secret.xml", u"/etc/passwd", u"C:\\x.xml", u"a/../../../b.xml"})
        EXPECT_TRUE(CCameraCtrl::CameraPathFile(bad).IsEmpty()) << WideToUtf8(bad);

    CCameraCtrl ctrl;
    Recorded r;
    r.path.Finish();
    tree.Write(tree.Assets() / "World" / "TestLevel" / "intro.xml", Golden());
    EXPECT_TRUE(ctrl.RunPathFile(u"intro.xml"));
    EXPECT_EQ(ctrl.GetPath().mPositions, r.path.mPositions);
    // A refused name ends like a missing file: false is returned and the path loaded just before
    // is cleared, so old nodes cannot run under a new name.
    EXPECT_FALSE(ctrl.RunPathFile(u"..\\..\\Assets\\World\\TestLevel\\intro.xml"));
    EXPECT_TRUE(ctrl.GetPath().mPositions.empty());
}

TEST(CameraPath, SaveWithoutAStoreFailsLogged) {
    // With no store to write to, Save has to return false and still name the file in the log.
    gStore = nullptr;
    Recorded r;
    const size_t logStart = testsupport::ReadLog(testsupport::kMainLog).size();
    EXPECT_FALSE(r.path.Save(String(u"camera_path.xml")));
    EXPECT_NE(testsupport::ReadLog(testsupport::kMainLog).substr(logStart).find("Camera path \"camera_path.xml\" was not saved"),
              std::string::npos);
}

// The process locale does not change the numbers written or read.
TEST(CameraPath, NumbersIgnoreTheProcessLocale) {
    ASSERT_TRUE(testsupport::UseCommaLocale()) << "no locale with a decimal comma (package locales)";
    // A null argument only asks for the current locale. The result is copied because a later
    // setlocale call may overwrite the text it points to.
    const std::string chosen = std::setlocale(LC_ALL, nullptr);
    Recorded r;
    const std::string text = r.path.SaveText();
    CCameraPath loaded;
    const HRESULT hr =
        loaded.LoadFromBytes(reinterpret_cast<const uint8_t*>(text.data()), text.size(), String(u"p.xml"));
    // The locale belongs to the whole process, so it is put back before anything is checked; hr is
    // kept in a variable for that reason. The at(1) below throws if the load left no positions,
    // and by then the locale is already restored.
    std::setlocale(LC_ALL, "C");
    EXPECT_EQ(text, Golden()) << chosen;
    EXPECT_EQ(hr, S_OK);
    EXPECT_EQ(loaded.mPositions.at(1), Vector3(1200.5f, 830, 95.25f));
}

}  // namespace
