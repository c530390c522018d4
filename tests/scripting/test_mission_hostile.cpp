// Hostile mission scripts through the start-up, as the main script and as
// an include: each stops with its message in LUA.log, within the script's
// limits, with nothing read outside the level's script folders.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "scripting/HostileScripts.h"
#include "scripting/MissionTestSupport.h"

namespace {

using missiontest::MissionTest;

class MissionHostile : public MissionTest {
protected:
    void SetUp() override {
        MissionTest::SetUp();
        ScriptLimits limits;
        // A tenth of the default instructions keeps the loops quick.
        limits.instructions = 5'000'000;
        limits.seconds *= kWorkScale;
        limits.wallSeconds *= kWorkScale;
        limits.memoryBytes = kHostileMemoryMB << 20;
        MissionLua().SetLimits(limits);
    }
    void TearDown() override {
        MissionLua().SetLimits(ScriptLimits());
        MissionTest::TearDown();
    }
    // The message a case names, for these limits and a file's chunk.
    static std::string Expected(const Hostile& h) {
        std::string message = h.message ? h.message : "";
        if (message == kInstructionLimit)
            message = "script instruction limit of 5000000 reached";
        if (message.rfind("line: ", 0) == 0)
            message.erase(0, 6);
        return message;
    }
};

TEST_F(MissionHostile, EveryHostileScriptStopsTheMission) {
    for (const bool asInclude : {false, true}) {
        for (const Hostile& h : kHostile) {
            SCOPED_TRACE(std::string(h.name) + (asInclude ? " (include)" : " (script)"));
            MissionScript().closeScript();
            CLogger::Instance().ReopenLua();
            Put("World/Lvl/Scripts/main.lua", asInclude ? "" : h.script);
            Put("World/Lvl/Scripts/inc.lua", asInclude ? h.script : "");
            const double start = ThreadSeconds();
            World().startLua(u"main.lua", {u"inc.lua"});
            if (h.call) {
                EXPECT_EQ(MissionLua().Call(h.call, ">"), kScriptCallFailed);
            }
            // The level start ends with the check of the triggers, as initAI does.
            World().checkTriggers();
            EXPECT_LT(ThreadSeconds() - start, 2.0 * kWorkScale);
            const std::string log = Log();
            EXPECT_NE(log.find("Lua stopped\n"), std::string::npos) << log;
            EXPECT_NE(log.find(Expected(h)), std::string::npos) << log;
            EXPECT_FALSE(Running());
            EXPECT_LE(MissionLua().GetMemoryUsed(), kHostileMemoryMB << 20);
            EXPECT_FALSE(std::filesystem::exists("pwned"));
            // The state still answers.
            EXPECT_EQ(MissionLua().RunString("probe = 1"), kScriptOk) << Log();
        }
    }
}

// Runaway output and names that climb out of the script folders.
TEST_F(MissionHostile, OutputAndNamesStayBounded) {
    SetLuaLogBudget(256 * 1024);
    Put("World/secret.lua", "leaked = true");
    Put("Scripts/x.lua", "leaked = true");
    Put("World/Lvl/Scripts/main.lua",
        "local s = string.rep('z', 1000000)\n"
        "for i = 1, 20 do debug.varOut(s, s); debug.infoOut(s); debug.logOut(s) end\n"
        "survived = true\n");
    World().startLua(u"main.lua", {u"..\\..\\secret.lua", u"..\\secret.lua", u"/etc/passwd", u"Scripts\\x.lua"});
    EXPECT_EQ(Global("survived"), "true") << Log();
    EXPECT_EQ(Global("leaked"), "nil");
    EXPECT_EQ(World().mDebugText.size(), kDebugTextUnits);
    EXPECT_LE(Log().size(), 256u * 1024u / 2u + 200u);
    EXPECT_LE(MissionLua().GetMemoryUsed(), kHostileMemoryMB << 20);
}

}  // namespace
