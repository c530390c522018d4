#pragma once
// Short missions on the sample level Fenwick, run the way the product runs
// them: the engine started on a copy of the sample tree (with the AI world
// and mission scripting), the level loaded as the editor loads it, the
// mission's unit set and script written into the level's folder and
// started by "soldset.reset" (the AI world's level start, the script's
// init), then the AI world stepped. The engine's start-up and load run on
// its worker threads.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include "Engine/ai/AIModule.h"
#include "Engine/ai/UnitSet.h"
#include "Engine/core/CmdManager.h"
#include "Engine/core/Logger.h"
#include "Engine/scripting/AIWorldLuaInstance.h"
#include "Engine/scripting/ScriptingModule.h"
#include "Engine/units/Soldier.h"
#include "Engine/units/Squad.h"
#include "Engine/units/Vehicle.h"
#include "interface/InterfaceTestEnv.h"
#include "scripting/ScriptTestSupport.h"
#include "platform/os/Window.h"
#include "tests/support/RequireGfx.h"

namespace samplemission {

namespace fs = std::filesystem;
using itest::RecordingListener;

inline constexpr char16_t kLevel[] = u"Fenwick";
// The AI world's step, as a frame of the game would give it.
inline constexpr double kStep = 0.05;

class SampleMissionEnv : public testing::Test {
protected:
    void SetUp() override {
        REQUIRE_GFX();
        assets = itest::CopySampleAssets("mission_assets");
        // The missions here bring their own units and script; a trigger list
        // of the level's own mission would call functions they do not have.
        std::error_code ec;
        for (const char* name : {"triggers", "Triggers"}) fs::remove(assets / "World" / "Fenwick" / name, ec);
        GetStartupHooks() = StartupHooks{};
        LevelHooks() = LevelHookSet{};
        InstallAIModule();
        InstallScriptingModule();
        engine = itest::StartEngineWithHooks(&window, listener);
        ASSERT_TRUE(engine);
        ++tasks;
        LevelInfo level{};
        for (LevelListNode* n = engine->GetLevelList(); n; n = n->next)
            if (std::u16string(n->info->name) == kLevel) level = *n->info;
        ASSERT_EQ(std::u16string(level.name), kLevel) << "the sample level is not listed";
        ASSERT_TRUE(engine->LoadLevel(&level, &listener));
        ASSERT_TRUE(listener.WaitDone(++tasks));
        engine->WaitForTask();
        ASSERT_TRUE(listener.Results().back().Succeeded()) << itest::Narrow(listener.Results().back().detail);
        ASSERT_NE(CUnitSet::Instance(), nullptr);
    }
    void TearDown() override {
        if (engine) {
            engine->Shutdown();
            engine.reset();
        }
        LevelHooks() = LevelHookSet{};
        std::error_code ec;
        fs::remove_all(assets, ec);
    }

    CUnitSet& World() { return *CUnitSet::Instance(); }
    double Now() { return World().mWorldTime; }

    // Writes the mission (a unit set naming the script, and the script) into
    // the level's folder and starts it as the world's console does; false,
    // with the script log, when the script does not run.
    ::testing::AssertionResult Start(const std::string& name, const std::string& script) {
        const fs::path folder = assets / "World" / "Fenwick";
        std::ofstream(folder / "SoldierSet.xml", std::ios::binary | std::ios::trunc)
            << "<SOLDIER_SET players=\"2\" script=\"" << name
            << ".lua\" player1side=\"allies\" player2side=\"axis\" includes=\"\"/>\n";
        fs::create_directories(folder / "Scripts");
        std::ofstream(folder / "Scripts" / (name + ".lua"), std::ios::binary | std::ios::trunc) << script;
        CLogger::Instance().ReopenLua();
        if (!CCmdManager::Instance()->ExecuteLine(u"soldset.reset", false))
            return ::testing::AssertionFailure() << "soldset.reset did not run";
        if (!World().mLuaRunning.load())
            return ::testing::AssertionFailure() << "the script stopped:\n" << testsupport::ReadLog("LUA.log");
        return ::testing::AssertionSuccess();
    }
    // Script text run in the mission's state, as a trigger's function is.
    ::testing::AssertionResult RunScript(const std::string& text) {
        if (MissionLua().RunString(text.c_str()) != kScriptOk || !World().mLuaRunning.load())
            return ::testing::AssertionFailure() << text << ":\n" << testsupport::ReadLog("LUA.log");
        return ::testing::AssertionSuccess();
    }
    // Steps the AI world until its time reaches t.
    // Steps until t; each, when given, runs after every step.
    void StepTo(double t, const std::function<void()>& each = {}) {
        while (Now() + kStep / 2.0 < t) {
            World().step(kStep);
            if (each) each();
        }
    }

    CUnit* Unit(const char16_t* name) { return World().getUnit(World().getUnitId(String(name))); }
    CSquad* Squad(const char16_t* name) { return dynamic_cast<CSquad*>(Unit(name)); }
    CVehicle* Vehicle(const char16_t* name) { return dynamic_cast<CVehicle*>(Unit(name)); }

    fs::path assets;
    CMemoryWindow window{64, 48};
    RecordingListener listener;
    std::unique_ptr<CEngineImpl> engine;
    size_t tasks = 0;
};

}  // namespace samplemission
