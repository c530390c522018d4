// Manager start-up and release with the managers that exist and recording
// fakes in the creator hooks of those that do not.

#include <algorithm>
#include <chrono>
#include <thread>

#include "Engine/core/CmdManager.h"
#include "Engine/core/Options.h"
#include "Engine/core/Signals.h"
#include "Engine/core/Store.h"
#include "Engine/core/TxtSet.h"
#include "Engine/graphics/D3d.h"
#include "Engine/graphics/D3dDevice.h"
#include "Engine/graphics/FXMan.h"
#include "Engine/graphics/MaterialServices.h"
#include "Engine/graphics/ResourceManager.h"
#include "Engine/interface/EditorManager.h"
#include "Engine/interface/FrameOutput.h"
#include "Engine/interface/GameManager.h"
#include "Engine/interface/LevelHooks.h"
#include "Engine/interface/SingletonManager.h"
#include "Engine/camera/CameraCtrl.h"
#include "Engine/particles/ParticleManager.h"
#include "Engine/terrain/TerrainManager.h"
#include "Engine/world/CameraView.h"
#include "Engine/world/GameSide.h"
#include "InterfaceTestEnv.h"
#include "platform/gfx/GfxDevice.h"
#include "platform/os/Window.h"
#include "tests/support/RequireGfx.h"

using namespace itest;

namespace {

// Starts the editor's managers through CSingletonManager::initEditor on a 64 by 48 memory window,
// releases them again, and compares what was recorded on the way with fixed lists. Four records
// are compared: the listener's calls, the main log's lines from a remembered position on, the
// fakes' events in gEvents and the release names in gReleased. The hooks and managers are
// process-wide, so the fixture resets the hooks before a test and releases and resets after it.
// Fakes have to be installed before initEditor runs, and the device's thread context is given up
// before release.
std::vector<std::string> gEvents;
std::vector<std::u16string> gMessages;

// Joins caption and text with a colon, so caption "Error" and text "DirectX ..." are stored as the
// one string "Error: DirectX ...", which the graphics test compares whole.
void RecordMessage(const char16_t* text, const char16_t* caption) {
    gMessages.push_back(std::u16string(caption) + u": " + text);
}

// A fake for one hook: its calls go into gEvents.
StartupHook Fake(const std::string& name, bool withFollowUp = true, bool yields = true) {
    StartupHook h;
    // The lambdas copy name and yields, because the hook is stored in the process-wide hooks and
    // runs long after this call has returned. The event is written before the result is given, so
    // a fake with yields false still shows that it was asked.
    h.create = [name, yields] {
        gEvents.push_back("create " + name);
        return yields;
    };
    // Without a follow-up the member keeps the default that StartupHook gives it, and no
    // "followUp" event can appear for that fake.
    if (withFollowUp)
        h.followUp = [name] {
            gEvents.push_back("followUp " + name);
            return true;
        };
    // Destroy is recorded whatever create returned; it is up to the release to skip a manager that
    // yielded nothing, which the unit set test counts on.
    h.destroy = [name] { gEvents.push_back("destroy " + name); };
    return h;
}

// Writes through the reference into the process-wide hooks. Call it after SetUp has reset them and
// before initEditor; a test that wants another fake overwrites the member afterwards.
void InstallFakes() {
    StartupHooks& h = GetStartupHooks();
    h.unitSet = Fake("CUnitSet", false);
    h.messages = Fake("IngameMessageManager", false);
}

// The names StartupLines looks for. Some, such as CSndMan and CFlag, stand in no expected list, so
// a start, result or not-built line for one of them makes the comparison fail.
// IngameMessageManager is not here, so its lines are not collected.
const char* const kNames[] = {
    "CSignalManager", "CCmdManager", "CD3d",       "CStore",          "CD3dDevice",   "CTxtSet",   "CResourceManager",
    "CEditorRenderer", "CCameraCtrl", "CMapManager", "CTerrainManager", "CEditorManager", "CDecalMan", "CWorld",
    "CSndMan", "RendererEnvironment", "CUnitSet", "CFlag",
};

// The start-up's lines about what failed or was skipped, for failure messages.
std::string Problems(size_t from) {
    // The parameter is a log size taken before the start-up, which keeps lines of earlier tests
    // out. An empty result means that no line since then contains "Start-up".
    std::string out;
    for (const std::string& l : MainLogLines(from))
        if (l.find("Start-up") != std::string::npos)
            out += l + "\n";
    return out;
}

// The start-up's own lines: start, result and not-built lines of the
// managers (another module's line without a line end may run into one).
std::vector<std::string> StartupLines(size_t from) {
    // Keeps the order of the log, so comparing the result with a list also checks the order in
    // which the managers start.
    std::vector<std::string> out;
    for (const std::string& l : MainLogLines(from))
        for (const char* name : kNames) {
            // The form is pushed and not the whole line, so text before it is dropped: "abcCStore
            // started" gives "CStore started". Forms beginning with "Starting" have to fill the
            // line, so "abcStarting CStore" gives nothing.
            const std::string n(name);
            for (const std::string& form : {"Starting " + n, n + " started", n + " starting failed",
                                            n + " is not built: its start-up step is skipped"})
                if (l.size() >= form.size() && l.compare(l.size() - form.size(), form.size(), form) == 0 &&
                    (l.size() == form.size() || form.rfind("Starting", 0) != 0))
                    out.push_back(form);
        }
    return out;
}

// Each test gets fresh hooks and a fresh window. The window is a member, so it outlives the
// release in TearDown, which runs before the fixture is destroyed.
class StartupTest : public ::testing::Test {
protected:
    void SetUp() override {
        PrepareWorkFolder();
        // The reset has to come before onRelease is set below, as assigning a new StartupHooks
        // would wipe it.
        GetStartupHooks() = StartupHooks{};
        gEvents.clear();
        gMessages.clear();
        SetEngineMessageHook(&RecordMessage);
        // The lambda captures nothing and reaches gReleased as a static member, so it does not
        // depend on the fixture object.
        GetStartupHooks().onRelease = [](const char16_t* name) { gReleased.push_back(WideToUtf8(name)); };
        gReleased.clear();
    }
    void TearDown() override {
        // Releases what a test left running, also when an ASSERT ended it early. It comes before
        // the hooks are reset, so that destroy and onRelease can still be called. Tests that have
        // already released come through here a second time, so release must bear being called with
        // nothing started.
        CSingletonManager::release();
        GetStartupHooks() = StartupHooks{};
        SetEngineMessageHook(nullptr);
    }

    static inline std::vector<std::string> gReleased;
    CMemoryWindow window{64, 48};
};

// The listener's status texts in order. They do not match the log lines one to one: "Sound
// manager", "Device init" and "Effects" have no manager line in kManagerLines, and CCameraCtrl has
// log lines but no status text.
const std::vector<std::string> kStages = {
    "SetStatusText Signal Manager", "SetStatusText Command Manager", "SetStatusText DirectX",
    "SetStatusText Store", "SetStatusText Direct3D Device", "SetStatusText Sound manager",
    "SetStatusText Text Set", "SetStatusText Resource Manager", "SetStatusText Renderer",
    "SetStatusText Device init", "SetStatusText Renderer environment", "SetStatusText Effects",
    "SetStatusText Map Manager", "SetStatusText Terrain Manager", "SetStatusText Editor",
    "SetStatusText Decals", "SetStatusText World",
};

// The log of a full start with the fakes in place. A manager's "started" line comes directly
// before the next "Starting" line, so no start is nested in another. CUnitSet is absent, since its
// fake replaces the not-built line.
const std::vector<std::string> kManagerLines = {
    "Starting CSignalManager", "CSignalManager started", "Starting CCmdManager", "CCmdManager started",
    "Starting CD3d", "CD3d started", "Starting CStore", "CStore started", "Starting CD3dDevice",
    "CD3dDevice started", "Starting CTxtSet", "CTxtSet started", "Starting CResourceManager",
    "CResourceManager started", "Starting CEditorRenderer", "CEditorRenderer started", "Starting CCameraCtrl",
    "CCameraCtrl started", "Starting CMapManager", "CMapManager started", "Starting CTerrainManager",
    "CTerrainManager started", "Starting CEditorManager", "CEditorManager started", "Starting CDecalMan",
    "CDecalMan started", "Starting CWorld", "CWorld started",
};

}  // namespace

TEST_F(StartupTest, StagesLogLinesHooksAndReleaseOrder) {
    REQUIRE_GFX();
    InstallFakes();
    RecordingListener listener;
    // Taken before initEditor so that Problems and StartupLines see this start alone.
    const size_t logStart = MainLogSize();
    ASSERT_TRUE(CSingletonManager::initEditor(&window, &listener)) << Problems(logStart);

    // The stages are framed by two EndProgress calls. The first carries the title "Initialize",
    // the closing one has no title and is recorded as "(null)".
    std::vector<std::string> expected = {"EndProgress Initialize"};
    expected.insert(expected.end(), kStages.begin(), kStages.end());
    expected.push_back("EndProgress (null)");
    EXPECT_EQ(listener.Calls(), expected);
    EXPECT_EQ(StartupLines(logStart), kManagerLines);

    // The messages come after the world they stand on.
    const std::vector<std::string> created = {
        "create CUnitSet",
        "create IngameMessageManager",
    };
    // Also shows that nothing was destroyed during the start, since a destroy event would stand in
    // the same list.
    EXPECT_EQ(gEvents, created);

    // The managers that exist are up, in their globals.
    EXPECT_NE(CSignalManager::Instance(), nullptr);
    EXPECT_NE(CCmdManager::Instance(), nullptr);
    EXPECT_NE(VideoOptions::Instance(), nullptr);
    EXPECT_NE(gD3d, nullptr);
    EXPECT_NE(gStore, nullptr);
    ASSERT_NE(CD3dDevice::Instance(), nullptr);
    EXPECT_NE(CD3dDevice::Instance()->GetDevice(), nullptr);
    EXPECT_NE(CTxtSet::Instance(), nullptr);
    EXPECT_NE(CResourceManager::Instance(), nullptr);
    EXPECT_NE(CFXMan::Instance(), nullptr);
    EXPECT_NE(GetMaterialServices().nearestLight, nullptr);
    EXPECT_NE(CTerrainManager::Instance(), nullptr);
    EXPECT_NE(GetEditorManager(), nullptr);
    EXPECT_NE(GetParticleManager(), nullptr);
    // The camera controller, its seams and the entries the editor manager registered.
    ASSERT_NE(GetCameraCtrl(), nullptr);
    // Compares addresses: the current camera has to be the controller's own object, not a copy, or
    // later changes to the controller would not be seen through it.
    EXPECT_EQ(CurrentCamera(), &GetCameraCtrl()->GetCamera());
    // The world's saved camera reaches the controller.
    ASSERT_TRUE(CameraView().setEyeTarget);
    // The call goes in through the world's hook and is read back from the controller, so it fails
    // if the hook is set but leads elsewhere.
    CameraView().setEyeTarget(Vector3(10, 20, 300), Vector3(50, 60, 0));
    EXPECT_NEAR(GetCameraCtrl()->GetCamera().mEye.x, 10.0f, 1e-3f);
    EXPECT_NEAR(GetCameraCtrl()->GetCamera().mEye.y, 20.0f, 1e-3f);
    EXPECT_NEAR(GetCameraCtrl()->GetCamera().mEye.z, 300.0f, 1e-3f);
    EXPECT_TRUE(CCmdManager::Instance()->HasVariable(String(u"cam.fov")));
    // A camera path recorded in the editor has its timing, though the
    // world's time stands still there.
    CCmdManager& console = *CCmdManager::Instance();
    // The two points are added 30 ms apart, and the first gets time 0. The second has to lie at
    // 0.025 s or later, a little under the sleep, and below 5 s, which leaves room for a slow
    // machine. A clock standing still would give 0 and fail.
    EXPECT_TRUE(console.ExecuteLine(u"campath.begin 0", true));
    EXPECT_TRUE(console.ExecuteLine(u"campath.add 0", true));
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_TRUE(console.ExecuteLine(u"campath.add 0", true));
    EXPECT_TRUE(console.ExecuteLine(u"campath.end 0", true));
    const std::vector<double>& times = GetCameraCtrl()->GetPath().mTimes;
    ASSERT_EQ(times.size(), 2u);
    EXPECT_EQ(times[0], 0.0);
    EXPECT_GE(times[1], 0.025);
    EXPECT_LT(times[1], 5.0);
    ASSERT_NE(GetGameManager(), nullptr);
    // Read back below through the gameClock hook, which shows that the hook asks the live game
    // manager. 12.5 has an exact binary form, so the comparison needs no tolerance.
    GetGameManager()->mGameTime = 12.5;
    // The world's saved-game seam reaches the game side that start-up made.
    ASSERT_NE(GetFrameOutput(), nullptr);
    ASSERT_NE(GetImageHolder(), nullptr);
    GetGameManager()->mNoAutoSave = 1;
    GetGameManager()->mGameLevelTitle = u"Bridge";
    // The hooks are checked for being set before two of them are called, and the ASSERT ends the
    // test if one is empty.
    ASSERT_TRUE(GameSide().noAutoSave && GameSide().levelTitle && GameSide().freeThumbnail);
    EXPECT_TRUE(GameSide().noAutoSave());
    EXPECT_EQ(GameSide().levelTitle(), WString(u"Bridge"));
    ASSERT_NE(GetMaterialServices().gameClock, nullptr);
    EXPECT_EQ(GetMaterialServices().gameClock(), 12.5);

    // Drops the create events so that the list compared after the release holds the destroy events
    // alone.
    gEvents.clear();
    // Has to come before release, because afterwards CD3dDevice::Instance() is null and the device
    // can no longer be reached.
    CD3dDevice::Instance()->GetDevice()->ReleaseThreadContext();
    CSingletonManager::release();
    const std::vector<std::string> released = {
        "CUnitSet", "game side hooks", "CGameManager", "CFlag", "skin mesh cache", "IngameMessageManager", "CWorld",
        "CDecalMan",
        "CEditorManager", "CTerrainManager", "CMapManager", "CCameraCtrl", "CFXMan", "RendererEnvironment",
        "CEditorRenderer", "CResourceManager", "CTxtSet", "CParticleManager", "CImageHolder", "CFrameOutput",
        "CD3dDevice", "CStore", "CD3d", "option groups", "CCmdManager",
        "CSignalManager", "animation clip cache", "CSndMan",
    };
    // The order is largely the start turned round: CWorld goes before CTerrainManager, and users
    // of the device such as CResourceManager and CTxtSet go before CD3dDevice. The console follows
    // the option groups registered with it.
    EXPECT_EQ(gReleased, released);
    const std::vector<std::string> destroyed = {
        "destroy CUnitSet",
        "destroy IngameMessageManager",
    };
    // The fakes are destroyed in the order they were made, not in reverse: the unit set goes
    // before the messages.
    EXPECT_EQ(gEvents, destroyed);

    // Every global is clear again.
    EXPECT_EQ(GetParticleManager(), nullptr);
    EXPECT_EQ(CSignalManager::Instance(), nullptr);
    EXPECT_EQ(CCmdManager::Instance(), nullptr);
    EXPECT_EQ(VideoOptions::Instance(), nullptr);
    EXPECT_EQ(DevOptions::Instance(), nullptr);
    EXPECT_EQ(gD3d, nullptr);
    EXPECT_EQ(gStore, nullptr);
    EXPECT_EQ(CD3dDevice::Instance(), nullptr);
    EXPECT_EQ(CTxtSet::Instance(), nullptr);
    EXPECT_EQ(CResourceManager::Instance(), nullptr);
    EXPECT_EQ(CFXMan::Instance(), nullptr);
    EXPECT_EQ(GetMaterialServices().effect, nullptr);
    // The light lookup is the light manager's for the whole process.
    EXPECT_NE(GetMaterialServices().nearestLight, nullptr);
    // The clock hook read the game manager, which is gone now; left set, it would lead to a
    // deleted object.
    EXPECT_EQ(GetMaterialServices().gameClock, nullptr);
    EXPECT_EQ(CTerrainManager::Instance(), nullptr);
    EXPECT_EQ(GetEditorManager(), nullptr);
    EXPECT_EQ(GetCameraCtrl(), nullptr);
    EXPECT_EQ(CurrentCamera(), nullptr);
    EXPECT_EQ(GetGameManager(), nullptr);
    EXPECT_EQ(GetFrameOutput(), nullptr);
    EXPECT_EQ(GetImageHolder(), nullptr);
    EXPECT_FALSE(GameSide().saveThumbnail);
    EXPECT_FALSE(GameSide().freeThumbnail);
    EXPECT_TRUE(CSingletonManager::RecordNames().empty());
}

// Without a listener the same steps run and the same lines are written;
// the managers not built yet are named in the log and are no failure.
TEST_F(StartupTest, NoListenerAndNoHooksWriteTheSameManagerLines) {
    REQUIRE_GFX();
    const size_t logStart = MainLogSize();
    // With neither listener nor fakes, the start must still succeed. A hook that is not set counts
    // as skipped, unlike one whose create returns false, which fails the start.
    ASSERT_TRUE(CSingletonManager::initEditor(&window, nullptr)) << Problems(logStart);
    // Differs from kManagerLines by the not-built line of CUnitSet, which stands between
    // CTerrainManager and CEditorManager and so marks where that step has its turn.
    const std::vector<std::string> expected = {
        "Starting CSignalManager", "CSignalManager started", "Starting CCmdManager", "CCmdManager started",
        "Starting CD3d", "CD3d started", "Starting CStore", "CStore started", "Starting CD3dDevice",
        "CD3dDevice started", "Starting CTxtSet",
        "CTxtSet started", "Starting CResourceManager", "CResourceManager started",
        "Starting CEditorRenderer", "CEditorRenderer started",
        "Starting CCameraCtrl", "CCameraCtrl started",
        "Starting CMapManager", "CMapManager started",
        "Starting CTerrainManager", "CTerrainManager started",
        "CUnitSet is not built: its start-up step is skipped", "Starting CEditorManager", "CEditorManager started",
        "Starting CDecalMan", "CDecalMan started", "Starting CWorld", "CWorld started",
    };
    EXPECT_EQ(StartupLines(logStart), expected);
    // The world's constructor registers the profiler commands.
    ASSERT_NE(CCmdManager::Instance(), nullptr);
    EXPECT_EQ(CCmdManager::Instance()->ExecuteLine(u"vtune.pause", true), true);
    // The release itself is left to TearDown.
    CD3dDevice::Instance()->GetDevice()->ReleaseThreadContext();
}

// Needs no graphics device, hence no REQUIRE_GFX: the start ends before the stage that would make
// one.
TEST_F(StartupTest, MissingGraphicsShowsTheMessageAndReleasesStepsOneToFour) {
    InstallFakes();
    GetStartupHooks().noGraphics = true;
    RecordingListener listener;
    const size_t logStart = MainLogSize();
    EXPECT_FALSE(CSingletonManager::initEditor(&window, &listener));
    ASSERT_EQ(gMessages.size(), 1u);
    EXPECT_EQ(gMessages[0], u"Error: DirectX version 9.0b or higher required");
    const std::vector<std::string> lines = {"Starting CSignalManager", "CSignalManager started",
                                            "Starting CCmdManager",    "CCmdManager started",
                                            "Starting CD3d",           "CD3d started"};
    // CD3d still logs that it started; the failure comes from the check after it, not from its
    // construction.
    EXPECT_EQ(StartupLines(logStart), lines);
    const auto log = MainLogLines(logStart);
    EXPECT_NE(std::find(log.begin(), log.end(), "Error: DirectX version 9.0b or higher required"), log.end());
    // No stage after DirectX, no closing call, no fake made.
    const std::vector<std::string> calls = {"EndProgress Initialize", "SetStatusText Signal Manager",
                                            "SetStatusText Command Manager", "SetStatusText DirectX"};
    EXPECT_EQ(listener.Calls(), calls);
    EXPECT_TRUE(gEvents.empty());
    EXPECT_EQ(gStore, nullptr);

    // A failed start does not clean up after itself, so the caller still has to release. Just the
    // steps that were made are undone, in reverse order, with the option groups between CD3d and
    // the console.
    CSingletonManager::release();
    const std::vector<std::string> released = {"CD3d", "option groups", "CCmdManager", "CSignalManager"};
    EXPECT_EQ(gReleased, released);
    EXPECT_EQ(gD3d, nullptr);
    EXPECT_EQ(CCmdManager::Instance(), nullptr);
    EXPECT_EQ(CSignalManager::Instance(), nullptr);
}

// A construction that yields nothing fails the start-up, and what needs the
// missing manager does not run.
TEST_F(StartupTest, AManagerThatYieldsNothingStopsWhatNeedsIt) {
    REQUIRE_GFX();
    InstallFakes();
    // Replaces the fake that InstallFakes put in; the last argument makes create return false.
    GetStartupHooks().unitSet = Fake("CUnitSet", false, false);
    const size_t logStart = MainLogSize();
    EXPECT_FALSE(CSingletonManager::initEditor(&window, nullptr));
    const std::string problems = Problems(logStart);
    EXPECT_NE(problems.find("Start-up: the unit set failed"), std::string::npos) << problems;
    // A unit set that yielded nothing is not released.
    CD3dDevice::Instance()->GetDevice()->ReleaseThreadContext();
    CSingletonManager::release();
    // The create event may be in the list, but a destroy event would mean that the release handled
    // a manager that never came to be.
    EXPECT_EQ(std::count(gEvents.begin(), gEvents.end(), "destroy CUnitSet"), 0);
}

TEST_F(StartupTest, StartReleaseStartInOneProcess) {
    REQUIRE_GFX();
    // The second round shows that release leaves nothing behind that would hinder a new start in
    // the same process.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(CSingletonManager::initEditor(&window, nullptr));
        ASSERT_NE(CCmdManager::Instance(), nullptr);
        // The option groups are registered with this round's console.
        EXPECT_EQ(CCmdManager::Instance()->ExecuteLine(u"option.video.XRes.reset", true), true);
        GfxDevice* device = CD3dDevice::Instance()->GetDevice();
        ASSERT_NE(device, nullptr);
        // A clear that succeeds shows that the round's device really works and is not merely
        // non-null.
        EXPECT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF102030, 1.0f, 0), S_OK);
        // The device pointer is valid up to the release below, so this is its last use in the
        // round.
        device->ReleaseThreadContext();
        CSingletonManager::release();
        EXPECT_EQ(CD3dDevice::Instance(), nullptr);
    }
}
