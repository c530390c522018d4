// The unit set in the real engine start-up: engine_ai's installer gives the
// start-up its step, the unit set answers the console, the camera and the
// level description through the hooks it fills, and release takes it
// first and empties every hook.

#include <gtest/gtest.h>

#include "Engine/ai/AIModule.h"
#include "Engine/ai/UnitSet.h"
#include "Engine/core/CmdManager.h"
#include "Engine/graphics/D3dDevice.h"
#include "Engine/interface/EditorManager.h"
#include "Engine/interface/LevelHooks.h"
#include "Engine/interface/SingletonManager.h"
#include "Engine/scene/UnitServices.h"
#include "Engine/camera/CameraCtrl.h"
#include "platform/gfx/GfxDevice.h"
#include "platform/os/Window.h"
#include "tests/graphics/test_mesh_env.h"
#include "tests/interface/InterfaceTestEnv.h"
#include "tests/units/TestUnit.h"
#include "tests/support/RequireGfx.h"

namespace {

using itest::AssetTree;
using itest::MainLogLines;
using itest::MainLogSize;

bool Logged(const std::vector<std::string>& lines, const std::string& text) {
    for (const std::string& l : lines)
        if (l.find(text) != std::string::npos) return true;
    return false;
}

// Every hook the unit set fills is empty.
void ExpectHooksEmpty() {
    const UnitServiceHooks& units = UnitServices();
    EXPECT_FALSE(units.getUnit || units.currentPlayer || units.playerSide || units.sideZeroIsUssr ||
                 units.getFogOfWar || units.setFogOfWar || units.weatherDullness || units.weatherRain ||
                 units.deleteUnit);
    const AIWorldHooks& ai = AIWorld();
    EXPECT_FALSE(ai.playerCount || ai.sideOfPlayer || ai.currentSide || ai.clearSelection);
    EXPECT_FALSE(LevelHooks().setSideZeroUssr);
}

class UnitSetSeamTest : public testing::Test {
protected:
    void SetUp() override {
        meshtest::TakeAwayManagers();  // left by other suites of this program
        itest::PrepareWorkFolder();
        GetStartupHooks() = StartupHooks{};
        InstallAIModule();
        GetStartupHooks().onRelease = [this](const char16_t* name) { released.push_back(WideToUtf8(name)); };
    }
    void TearDown() override {
        CSingletonManager::release();
        GetStartupHooks() = StartupHooks{};
    }

    std::vector<std::string> released;
    CMemoryWindow window{64, 48};
};

TEST_F(UnitSetSeamTest, TheStartUpMakesTheUnitSetWhichAnswersItsHooksUntilReleaseTakesItFirst) {
    REQUIRE_GFX();
    ExpectHooksEmpty();
    const size_t logStart = MainLogSize();
    const bool started = CSingletonManager::initEditor(&window, nullptr);
    const std::vector<std::string> lines = MainLogLines(logStart);
    ASSERT_TRUE(started) << testing::PrintToString(lines);
    EXPECT_FALSE(Logged(lines, "CUnitSet is not built"));
    // The start-up reads the armament file before it makes the unit set,
    // which finds its shells there.
    EXPECT_FALSE(Logged(lines, "Invalid armament XML file")) << testing::PrintToString(lines);
    CUnitSet* world = CUnitSet::Instance();
    ASSERT_NE(world, nullptr);
    EXPECT_NE(world->mAirExp, nullptr);
    EXPECT_NE(world->mDeadExp, nullptr);
    EXPECT_EQ(GetUnitWorld(), world);
    world->setPlayers({kSideNeutral, kSideAllies, kSideAxis});
    world->mWorldTime = 0.0;

    // The world's console.
    CCmdManager& console = *CCmdManager::Instance();
    WString text;
    EXPECT_TRUE(console.SetVariable(String(u"units.fogofwar"), u"0"));
    EXPECT_FALSE(world->mFogOfWar);
    ASSERT_TRUE(console.GetVariable(String(u"units.fogofwar"), text));
    EXPECT_EQ(text, WString(u"0"));
    world->mWeather.dullness = 0.25f;
    ASSERT_TRUE(console.GetVariable(String(u"weather.dull"), text));
    EXPECT_EQ(text, WString(u"0.25"));

    // A unit the camera follows until the console deletes it.
    auto* soldier = new CTestUnit(nullptr, {300, 200}, 0.0f);
    soldier->worldOwned = true;  // the side list owns it
    soldier->SetPlayer(1);
    soldier->AddToWorld(world);
    const int32_t id = soldier->mID;
    CCameraCtrl* camera = GetCameraCtrl();
    ASSERT_NE(camera, nullptr);
    UnitView view;
    ASSERT_TRUE(UnitServices().getUnit(id, &view));
    EXPECT_EQ(view.kind, kUnitSoldier);
    EXPECT_EQ(view.position, Vector3(300, 200, 0));  // no terrain loaded: the ground is at 0
    camera->LinkToUnit(id);
    camera->Update(&window, 0, 0, 0, 1.0f);
    EXPECT_TRUE(camera->mLinked);  // the unit resolves
    EXPECT_TRUE(console.ExecuteLine(WString(u"unit.delete ") + Utf8ToWide(std::to_string(id)), true));
    EXPECT_TRUE(soldier->mDead);
    EXPECT_EQ(world->getUnit(id), nullptr);
    camera->Update(&window, 0, 0, 0, 1.0f);
    EXPECT_FALSE(camera->mLinked);
    world->step(0.1);  // the dead soldier is deleted
    EXPECT_TRUE(world->mSideSoldiers[0].Empty());

    // A level description's USSR flag.
    {
        AssetTree tree;
        tree.Put("World/ussr.xml", "<LEVEL><MULTIPLAYER USSR=\"1\"/></LEVEL>");
        ASSERT_TRUE(GetEditorManager()->loadLevelInfo(u"ussr.xml"));
        EXPECT_TRUE(world->mSideZeroUssr);
        ASSERT_TRUE(UnitServices().sideZeroIsUssr);
        EXPECT_TRUE(UnitServices().sideZeroIsUssr());
    }
    EXPECT_EQ(AIWorld().playerCount(), 3);
    EXPECT_EQ(AIWorld().sideOfPlayer(2), kSideAxis);
    EXPECT_EQ(AIWorld().currentSide(), kSideAllies);

    CD3dDevice::Instance()->GetDevice()->ReleaseThreadContext();
    CSingletonManager::release();
    ASSERT_FALSE(released.empty());
    EXPECT_EQ(released.front(), "CUnitSet");
    EXPECT_EQ(CUnitSet::Instance(), nullptr);
    EXPECT_EQ(GetUnitWorld(), nullptr);
    ExpectHooksEmpty();
}

TEST_F(UnitSetSeamTest, ASecondUnitSetIsRefusedByTheStartUpStep) {
    CUnitSet first;
    StartupHook& hook = GetStartupHooks().unitSet;
    ASSERT_TRUE(hook.Installed());
    EXPECT_FALSE(hook.create());
    EXPECT_EQ(CUnitSet::Instance(), &first);
}

}  // namespace
