#pragma once
// What the mission-script tests share: a scratch asset tree with a store
// over it, an AI world from the level builder, the scripting module
// installed, and LUA.log emptied before every test.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Engine/ai/ScriptSeam.h"
#include "Engine/ai/UnitSet.h"
#include "Engine/core/Assert.h"
#include "Engine/core/Logger.h"
#include "Engine/core/Store.h"
#include "Engine/scene/LevelDescription.h"
#include "Engine/scripting/AIWorldLuaInstance.h"
#include "Engine/scripting/AIWorldLuaInterface.h"
#include "Engine/scripting/LuaCompat.h"
#include "Engine/scripting/ScriptingModule.h"
#include "Engine/scripting/TriggerSet.h"
#include "scripting/ScriptTestSupport.h"
#include "tests/support/LevelBuilder.h"

namespace missiontest {

namespace fs = std::filesystem;

class MissionTest : public testing::Test {
protected:
    void SetUp() override {
        InstallScriptingModule();
        // Every script error is an assertion report; one test looks at them.
        mAsserts = gAssertEnabled.exchange(0);
        static int serial = 0;
        mRoot = fs::current_path() / ("mission" + std::to_string(++serial));
        fs::remove_all(mRoot);
        fs::create_directories(mRoot / "Work");
        fs::create_directories(mRoot / "Assets" / "World");
        std::ofstream(mRoot / "Work" / "resource.ini", std::ios::binary) << "..\\Assets\\\n";
        mStore = std::make_unique<CStore>((mRoot / "Work").string());
        mPreviousStore = gStore;
        gStore = mStore.get();
        SetGameLevelRead(false);
        gLevelDescription().levelPath = String(u"Lvl\\");
        level = std::make_unique<aitest::TestLevel>();
        // A fresh LUA.log and script state, as a level load begins.
        MissionScript().closeScript();
        CLogger::Instance().ReopenLua();
        // The libraries' tests make things in loops; the wall clock, which a
        // loaded sanitizer build may reach first, has tests of its own.
        ScriptLimits limits;
        limits.wallSeconds = 60.0;
        MissionLua().SetLimits(limits);
    }
    void TearDown() override {
        MissionLua().SetLimits(ScriptLimits());
        gAssertEnabled = mAsserts;
        MissionScript().closeScript();
        level.reset();
        SetLuaLogBudget(kLuaLogBudget);
        gStore = mPreviousStore;
        gLevelDescription() = LevelDescription();
        std::error_code ignored;
        fs::remove_all(mRoot, ignored);
    }

    // A file of the asset tree ("World/Lvl/Scripts/main.lua").
    void Put(const std::string& relative, const std::string& text) {
        const fs::path path = mRoot / "Assets" / relative;
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << text;
    }
    static std::string Log() { return ReadLogFile("LUA.log"); }
    // The scratch tree of this test (its asset tree below "Assets").
    const fs::path& Root() const { return mRoot; }
    CUnitSet& World() { return level->World(); }
    bool Running() { return World().mLuaRunning.load(); }

    // Starts the state without a script, as the libraries' tests need it.
    void StartBare() {
        ASSERT_EQ(MissionLua().StartUp(nullptr, LuaErrorSink), kScriptOk);
        World().mLuaRunning = true;
    }
    // A global of the script (its own table) as text; "nil" for none.
    static std::string Global(const char* name) {
        lua_State* L = MissionLua().GetState();
        if (!L)
            return "<closed>";
        lua_getglobal(L, name);
        std::string text = lua_isnil(L, -1)       ? "nil"
                           : lua_isboolean(L, -1) ? (lua_toboolean(L, -1) ? "true" : "false")
                           : lua_tostring(L, -1)  ? lua_tostring(L, -1)
                                                  : "<" + std::string(luaL_typename(L, -1)) + ">";
        lua_pop(L, 1);
        return text;
    }

    // One call: the script text, then what it gives (tostring of the first
    // result, "none" for no result) or, with error set, the error text after
    // the position.
    struct Step {
        const char* code;
        std::string want;
        bool error = false;
        std::function<void()> after = nullptr;
    };
    // Runs each step as one line; a call that does not fail leaves the script
    // running.
    void RunSteps(const std::vector<Step>& steps) {
        for (const Step& step : steps) {
            SCOPED_TRACE(step.code);
            CLogger::Instance().ReopenLua();
            World().mLuaRunning = true;
            const std::string code = std::string(
                                         "out = nil; out = (function(...) if select('#', ...) == 0 then return 'none' "
                                         "end return tostring((...)) end)(") +
                                     step.code + ")";
            const int result = MissionLua().RunString(code.c_str());
            const std::string log = Log();
            if (step.error) {
                EXPECT_EQ(result, kScriptRunFailed);
                EXPECT_EQ(log, std::string("error: [string \"line\"]:1: ") + step.want + "\r\nLua stopped\n");
                EXPECT_FALSE(Running());
            } else {
                EXPECT_EQ(result, kScriptOk) << log;
                EXPECT_EQ(Global("out"), step.want) << log;
                EXPECT_TRUE(Running());
            }
            if (step.after) step.after();
        }
    }

    // Runs `call` in a loop until the function refuses (the call may use the
    // count `made` so far): how many calls succeeded, and the refusal's text
    // after Lua's position.
    struct Refused {
        int made = 0;
        std::string message;
    };
    Refused MakeUntilRefused(const std::string& call) {
        CLogger::Instance().ReopenLua();
        World().mLuaRunning = true;
        const std::string code = "made = 0 while true do " + call + " made = made + 1 end";
        EXPECT_EQ(MissionLua().RunString(code.c_str()), kScriptRunFailed);
        Refused refused;
        refused.made = std::atoi(Global("made").c_str());
        refused.message = Log();
        const std::string prefix = "error: [string \"line\"]:1: ", suffix = "\r\nLua stopped\n";
        if (refused.message.rfind(prefix, 0) == 0) refused.message.erase(0, prefix.size());
        if (EndsWith(refused.message, suffix)) refused.message.resize(refused.message.size() - suffix.size());
        return refused;
    }

    std::unique_ptr<aitest::TestLevel> level;

private:
    int32_t mAsserts = 1;
    fs::path mRoot;
    std::unique_ptr<CStore> mStore;
    CStore* mPreviousStore = nullptr;
};

}  // namespace missiontest
