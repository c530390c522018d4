#pragma once
// The scene editors' tests: the real engine started on a copy of the sample
// asset tree with this module installed, a level made on flat or ramp
// ground, and the editor manager's cursor set straight (a ray down onto a
// ground point) so gestures go through the engine's slots as the editor
// program sends them.

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <memory>
#include <string>

#include "Engine/ai/AIModule.h"
#include "Engine/core/CmdManager.h"
#include "Engine/core/Options.h"
#include "Engine/editors/CoversEdit.h"
#include "Engine/editors/EditorsModule.h"
#include "Engine/editors/StrategicPointsEdit.h"
#include "Engine/editors/TriggersEdit.h"
#include "Engine/editors/ZonesEdit.h"
#include "Engine/interface/EditorManager.h"
#include "Engine/interface/LevelHooks.h"
#include "Engine/interface/SingletonManager.h"
#include "Engine/scripting/ScriptingModule.h"
#include "Engine/terrain/TerrainManager.h"
#include "interface/InterfaceTestEnv.h"
#include "interface/RampAssets.h"
#include "platform/gfx/GfxDevice.h"
#include "platform/os/Window.h"
#include "tests/support/EditorManagerAccess.h"
#include "tests/support/RequireGfx.h"

namespace edtest {

using namespace itest;

// Windows mouse-key flags and the zones mouse entry's kinds.
constexpr int32_t kLeft = 1, kRight = 2, kShift = 4, kCtrl = 8;
enum MouseKind : int32_t { kMove = 0, kDown = 1, kUp = 2, kDouble = 3 };

inline float Ground(float x, float y) {
    CTerrainManager* terrain = CTerrainManager::Instance();
    return terrain && terrain->IsLoaded() ? terrain->GetMesh()->GetHeight(x, y) : 0.0f;
}

class EditorsEngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        REQUIRE_GFX();
        static int serial = 0;
        assets = CopySampleAssetsWithRamp("editors_assets" + std::to_string(++serial));
        PrepareAssets();
        if (HasFatalFailure())
            return;
        TakeAwayLeftoverManagers();
        GetStartupHooks() = StartupHooks{};
        LevelHooks() = LevelHookSet{};
        InstallEditorsModule();
        if (withUnitSet)
            InstallAIModule();
        if (withScripting)
            InstallScriptingModule();
        engine = StartEngineWithHooks(&window, listener);
        ASSERT_TRUE(engine);
        if (!startLevel.empty())
            MakeLevel(startLevel.c_str(), startOnRamp);
        if (!HasFatalFailure())
            Started();
    }
    void TearDown() override {
        if (engine) {
            engine->Shutdown();
            engine.reset();
            // The engine's release takes its console and options with it.
            EXPECT_EQ(CCmdManager::Instance(), nullptr);
            EXPECT_EQ(VideoOptions::Instance(), nullptr);
        }
        LevelHooks() = LevelHookSet{};
        std::error_code ec;
        fs::remove_all(assets, ec);
    }

    // Adds to the copied asset tree before the engine reads it.
    virtual void PrepareAssets() {}
    // What a suite checks or prepares once the engine has started (and the
    // level of startLevel is made); not called after a fatal failure.
    virtual void Started() {}

    // Creates a level through the engine and waits until it is editable.
    void MakeLevel(const char16_t* name, bool ramp) {
        listener.Clear();
        const LevelInfo info = HeightMapLevelInfo(name, ramp ? u"HeightMaps\\ramp.tga" : u"");
        ASSERT_TRUE(engine->CreateLevel(&info, &listener));
        ASSERT_TRUE(listener.WaitDone());
        engine->WaitForTask();
        ASSERT_TRUE(listener.Results().at(0).Succeeded()) << WideToUtf8(listener.Results()[0].detail);
        ASSERT_TRUE(engine->IsReady());
        ASSERT_NE(GetEditorManager(), nullptr);
        if (ramp)
            ASSERT_GT(std::fabs(Ground(400, 100) - Ground(100, 100)), 1.0f) << "the ramp rises along x";
        else
            ASSERT_LT(std::fabs(Ground(400, 100) - Ground(100, 100)), 1e-3f);
    }
    // Saves or loads the level of that name through the engine; the outcome.
    EngineTaskResult RunTask(bool save, const char16_t* name) {
        listener.Clear();
        const LevelInfo info = HeightMapLevelInfo(name, u"");
        const bool started = save ? engine->SaveLevel(&info, &listener) : engine->LoadLevel(&info, &listener);
        EXPECT_TRUE(started);
        EXPECT_TRUE(listener.WaitDone());
        engine->WaitForTask();
        return listener.Results().empty() ? EngineTaskResult{} : listener.Results().back();
    }

    CEditorManager& E() { return *GetEditorManager(); }
    CZonesEdit& Zones() { return *static_cast<CZonesEdit*>(E().GetZonesEditor()); }
    CCoversEdit& Covers() { return *static_cast<CCoversEdit*>(E().GetCoversEditor()); }
    CTriggersEdit& Triggers() { return *static_cast<CTriggersEdit*>(E().GetTriggersEditor()); }
    CStrategicPointsEdit& Points() { return *static_cast<CStrategicPointsEdit*>(E().GetStrategicPointsEditor()); }
    void At(double x, double y) {
        CEditorManagerAccess::PointAt(E(), float(x), float(y), Ground(float(x), float(y)));
    }
    void NoPoint() { CEditorManagerAccess::NoPoint(E()); }
    // A circle trigger of radius 10 at (x, y), of every side and player,
    // named from the editor's counter; the triggers editor is on.
    void PlaceCircleTrigger(double x, double y) {
        TriggerParams p{};
        p.shape = 3;
        p.side = 3;
        p.player = -1;
        p.radius = 10;
        p.unitMask = 1;
        At(x, y);
        ASSERT_EQ(engine->PlaceTrigger(&p, 0), 1);
    }
    int32_t Mouse(int32_t keys, MouseKind kind, int32_t x = 0) { return engine->ZonesMouse(keys, x, 0, kind); }
    // The editor program's click: the pointer moves there, then button down
    // and (for the left button) up.
    void Click(double x, double y, int32_t keys = kLeft) {
        At(x, y);
        Mouse(keys & ~(kLeft | kRight), kMove);
        Mouse(keys, kDown);
        if (keys & kLeft)
            Mouse(keys, kUp);
    }
    // A double click: down, up, double click, up.
    void DoubleClick(double x, double y) {
        At(x, y);
        Mouse(0, kMove);
        Mouse(kLeft, kDown);
        Mouse(kLeft, kUp);
        Mouse(kLeft, kDouble);
        Mouse(kLeft, kUp);
    }

    // Whether the start-up makes the AI world (set before SetUp).
    bool withUnitSet = false;
    // The mission's scripting too, so "soldset.reset" starts the script.
    bool withScripting = false;
    // A level made once the engine has started (none when empty), on the
    // ramp or on flat ground.
    std::u16string startLevel;
    bool startOnRamp = false;
    fs::path assets;
    CMemoryWindow window{64, 48};
    RecordingListener listener;
    std::unique_ptr<CEngineImpl> engine;
};

}  // namespace edtest
