// The mission script as a level start runs it: the unit set file names the
// script and its includes, initAI starts them, calls init, then checks the
// level's triggers once (a Lua trigger sees what init did); the editor's
// start runs no script.

#include <string>

#include "Engine/core/SaveBuffer.h"
#include "scripting/MissionTestSupport.h"

namespace {

using missiontest::MissionTest;

class LevelStartScript : public MissionTest {
protected:
    int32_t Start(bool game) {
        const auto start = game ? &CUnitSet::initAI : &CUnitSet::initAIE;
        return (World().*start)(u"World\\Lvl\\soldierset.xml", u"World\\Lvl\\triggers", u"", u"", u"", u"", u"",
                                0.0, 1);
    }
};

TEST_F(LevelStartScript, InitAIStartsTheScriptItsIncludesAndInitThenChecksTheTriggers) {
    Put("World/Lvl/soldierset.xml",
        R"(<SOLDIER_SET players="1" player1side="allies" script="main.lua" includes="inc.lua;;more.lua;"/>)");
    Put("World/Lvl/Scripts/main.lua",
        "steps = ''\n"
        "function init() steps = steps .. 'init ' .. tostring(included) .. ' ' end\n"
        "function watch() steps = steps .. 'trigger' return true end\n");
    Put("World/Lvl/Scripts/inc.lua", "included = 1");
    Put("Scripts/more.lua", "included = included + 1");
    CTriggerSet set;
    set.Add(std::make_unique<CLuaTrigger>("watch"));
    CSaveBuffer buffer;
    ASSERT_TRUE(set.Save(&buffer));
    Put("World/Lvl/triggers", std::string(reinterpret_cast<const char*>(buffer.GetData()), buffer.GetSize()));

    ASSERT_EQ(Start(true), 1);
    EXPECT_TRUE(Running()) << Log();
    // The includes in their order, init, then one check of the trigger.
    EXPECT_EQ(Global("steps"), "init 2 trigger") << Log();
    ASSERT_EQ(MissionTriggers().GetCount(), 1);
    EXPECT_EQ(MissionTriggers().Get(0)->mFired, 1);
    const std::string log = Log();
    size_t at = 0;
    for (const char* line : {"Init success\n", "inc.lua : success\n", "more.lua : success\n", "end.\n",
                             "Lua init success\n"}) {
        at = log.find(line, at);
        ASSERT_NE(at, std::string::npos) << line << "\n" << log;
    }

    // The editor's start closes the state and starts none.
    ASSERT_EQ(Start(false), 1);
    EXPECT_FALSE(Running());
    EXPECT_FALSE(MissionLua().IsOpen());
    EXPECT_EQ(MissionTriggers().GetCount(), 1);
}

TEST_F(LevelStartScript, AScriptThatFailsLeavesTheLevelLoadedAndTheScriptStopped) {
    Put("World/Lvl/soldierset.xml", R"(<SOLDIER_SET players="1" player1side="axis" script="main.lua"/>)");
    Put("World/Lvl/Scripts/main.lua", "function init() error('no init') end");
    ASSERT_EQ(Start(true), 1);
    EXPECT_FALSE(Running());
    EXPECT_NE(Log().find("'init' function calling failure\n"), std::string::npos) << Log();
    EXPECT_EQ(World().mPlayerCount, 2);
}

}  // namespace
