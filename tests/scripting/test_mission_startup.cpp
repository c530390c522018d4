// The mission script's start-up as LUA.log tells it: the banner, the script
// found in the level's Scripts folder or the common one, includes, init,
// trigger functions, every error followed by "Lua stopped" and the running
// flag cleared; the preambles read back from a script; the camera's key
// texts; LUA.log's budget; the script the editor generates for its units.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "Engine/core/CmdManager.h"
#include "Engine/interface/Engine.h"
#include "Engine/interface/EditorManager.h"
#include "Engine/scene/UnitServices.h"
#include "Engine/scripting/MissionAllowance.h"
#include "Engine/camera/CameraCtrl.h"
#include "Engine/objects/ObjectFactory.h"
#include "Engine/objects/WorldObject.h"
#include "scripting/MissionTestSupport.h"

namespace {

using missiontest::MissionTest;

// Where the first of `lines` that is not found in order lies, "" when all are.
std::string MissingInOrder(const std::string& log, const std::vector<std::string>& lines) {
    size_t at = 0;
    for (const std::string& line : lines) {
        const size_t found = log.find(line, at);
        if (found == std::string::npos)
            return line;
        at = found + line.size();
    }
    return "";
}

enum class Then { kNothing, kInit, kTrigger };

struct Scenario {
    const char* name;
    std::vector<std::pair<std::string, std::string>> files;
    const char16_t* script;
    std::vector<WString> includes;
    Then then;
    std::vector<std::string> lines;  // in this order in LUA.log
    bool running;                    // the flag at the end
};

class MissionStartup : public MissionTest {};

TEST_F(MissionStartup, LuaLogTellsEachStartUp) {
    const std::string banner = std::string(LUA_RELEASE) + "\r\n" + LUA_COPYRIGHT + "\r\n" + LUA_AUTHORS + "\r\n";
    const std::string level = "World/Lvl/Scripts/";
    const Scenario scenarios[] = {
        {"missing script", {}, u"missing.lua", {}, Then::kNothing,
         {banner, "cannot open Scripts\\missing.lua\r\n", "Lua stopped\n", "Init failed missing.lua : open error\n",
          "Include files:\n", "end.\n"},
         false},
        {"an include that does not parse, then one that does",
         {{level + "main.lua", "a = 1"}, {level + "bad.lua", "x = = 1"}, {level + "good.lua", "b = 2"}},
         u"main.lua", {u"bad.lua", u"good.lua"}, Then::kNothing,
         {banner, "Init success\n", "Include files:\n", "World\\Lvl\\Scripts\\bad.lua:1: unexpected symbol near '='",
          "Lua stopped\n", "bad.lua : open error\n", "good.lua : success\n", "end.\n"},
         false},
        {"an include that raises", {{level + "main.lua", ""}, {"Scripts/inc.lua", "error('no')"}}, u"main.lua",
         {u"inc.lua"}, Then::kNothing,
         {"Init success\n", "Scripts\\inc.lua:1: no\r\nLua stopped\n", "inc.lua : parse error\n", "end.\n"}, false},
        {"no init", {{level + "main.lua", "a = 1"}}, u"main.lua", {}, Then::kInit,
         {"Init success\n", "end.\n", "attempt to call a nil value\r\n", "Lua stopped\n",
          "'init' function calling failure\n"},
         false},
        {"init raising", {{level + "main.lua", "function init()\n error('boom')\nend"}}, u"main.lua", {}, Then::kInit,
         {"end.\n", "World\\Lvl\\Scripts\\main.lua:2: boom\r\n", "Lua stopped\n", "'init' function calling failure\n"},
         false},
        {"init succeeding", {{level + "main.lua", "function init() started = true end"}}, u"main.lua", {},
         Then::kInit, {"Init success\n", "end.\n", "Lua init success\n"}, true},
        {"a trigger function returning nothing", {{level + "main.lua", "function t() end"}}, u"main.lua", {},
         Then::kTrigger,
         {"end.\n", "LUA: invalid return - boolean result needed\r\n", "Lua stopped\n",
          "lua trigger t calling failure\n"},
         false},
        {"a script found only under Scripts\\", {{"Scripts/common.lua", "where = 'common'"}}, u"common.lua", {},
         Then::kNothing, {"Init success\n"}, true},
        {"a main script that raises", {{level + "main.lua", "error('x')"}}, u"main.lua", {}, Then::kNothing,
         {"main.lua:1: x\r\n", "Lua stopped\n", "Init failed main.lua : parse error\n"}, false},
        {"names that leave the script folders",
         {{"World/Lvl/evil.lua", "evil = true"}, {level + "main.lua", ""}}, u"..\\evil.lua",
         {u"../evil.lua", u"C:\\evil.lua", u"", u"main.lua"}, Then::kNothing,
         {"mission script name refused (not a plain file name): ..\\evil.lua\r\n", "Lua stopped\n",
          "Init failed ..\\evil.lua : open error\n", "../evil.lua : refused, not a plain file name\n",
          "C:\\evil.lua : refused, not a plain file name\n", "main.lua : success\n", "end.\n"},
         false},
    };
    for (const Scenario& s : scenarios) {
        SCOPED_TRACE(s.name);
        MissionScript().closeScript();
        CLogger::Instance().ReopenLua();
        MissionTriggers().Clear();
        for (const auto& [path, text] : s.files) Put(path, text);
        World().startLua(s.script, s.includes);
        if (s.then == Then::kInit)
            World().callLuaInit();
        if (s.then == Then::kTrigger) {
            MissionTriggers().Add(std::make_unique<CLuaTrigger>("t"));
            World().checkTriggers();
            EXPECT_EQ(MissionTriggers().Get(0)->mFired, 0);
        }
        const std::string log = Log();
        EXPECT_EQ(MissingInOrder(log, s.lines), "") << log;
        EXPECT_EQ(Running(), s.running) << log;
        EXPECT_EQ(Global("evil"), "nil");
        for (const auto& [path, text] : s.files) Put(path, "");
    }
}

// The includes run whatever the main script did; after a failed one they
// run whole, but the mission stays stopped: init and the Lua triggers they
// add are never called, and their time and region triggers are checked as
// the engine's own.
TEST_F(MissionStartup, IncludesRunAfterAFailedMainScriptAndCallNoScriptLater) {
    Put("Scripts/main.lua", "error('main failed')");
    Put("Scripts/inc.lua",
        "included = true calls = 0 function init() calls = calls + 1 end "
        "function watch() calls = calls + 1 return true end "
        "watched = trigger.addLuaTrigger('watch') timed = trigger.addTimeTrigger(-1)");
    MissionTriggers().Clear();
    World().startLua(u"main.lua", {u"inc.lua"});
    World().callLuaInit();
    World().checkTriggers();
    const std::string log = Log();
    EXPECT_EQ(MissingInOrder(log, {"Scripts\\main.lua:1: main failed\r\n", "Lua stopped\n",
                                   "Init failed main.lua : parse error\n", "Include files:\n", "inc.lua : success\n",
                                   "end.\n"}),
              "")
        << log;
    EXPECT_EQ(log.find("init"), std::string::npos) << log;
    EXPECT_EQ(log.find("lua trigger"), std::string::npos) << log;
    EXPECT_FALSE(Running());
    EXPECT_EQ(Global("included"), "true");
    EXPECT_EQ(Global("calls"), "0");
    ASSERT_EQ(MissionTriggers().GetCount(), 2);
    EXPECT_EQ(MissionTriggers().Get(std::stoi(Global("watched")))->mFired, 0);
    EXPECT_EQ(MissionTriggers().Get(std::stoi(Global("timed")))->mFired, 1);
}

// An operation that spends over half of its wall-clock ceiling, and no limit
// ends, is named once a level in LUA.log: which one and how long.
TEST_F(MissionStartup, AnOperationOverHalfItsCeilingIsNamedOnceALevel) {
    // Naps are shares of the ceiling; a nap never ends early, so only the
    // work around it can push an operation over a mark: a fifth of the
    // ceiling or more is left for that (a sanitizer on a loaded machine).
    constexpr double kCeiling = 2.0;
    ScriptLimits limits;
    limits.wallSeconds = kCeiling;
    MissionLua().SetLimits(limits);
    Put("Scripts/main.lua", "pause = 0 function init() test.nap(pause) end "
                            "function slow() test.nap(pause) return false end trigger.addLuaTrigger('slow')");
    const ScriptFunction nap[] = {
        {"nap",
         [](lua_State* L) {
             std::this_thread::sleep_for(std::chrono::duration<double>(lua_tonumber(L, 1)));
             return 0;
         }},
        {nullptr, nullptr},
    };
    // A level start of init + the first check, each napping `share` of the ceiling.
    const auto napEach = [&](double share) {
        ASSERT_EQ(MissionLua().RunString(("pause = " + std::to_string(share * kCeiling)).c_str()), kScriptOk);
    };
    const auto start = [&](double share) {
        World().clear();
        MissionTriggers().Clear();
        World().startLua(u"main.lua", {});
        ASSERT_TRUE(MissionLua().Register("test", nap));
        napEach(share);
        World().callLuaInit();
        World().checkTriggers();
    };
    const auto named = [] {
        std::vector<std::string> lines;
        const std::string log = Log();
        for (size_t at = log.find(" took "); at != std::string::npos; at = log.find(" took ", at + 1))
            lines.push_back(log.substr(log.rfind('\n', at) + 1, log.find('\n', at) - log.rfind('\n', at)));
        return lines;
    };
    start(0.01);
    napEach(0.7);
    World().checkTriggers();
    World().checkTriggers();
    ASSERT_EQ(named().size(), 1u) << Log();
    EXPECT_EQ(named()[0].substr(0, 27), "a check of the triggers too");
    EXPECT_TRUE(EndsWith(named()[0], " s, over half the script wall-clock limit of 2 s\n")) << named()[0];
    EXPECT_TRUE(Running()) << Log();

    start(0.3);
    ASSERT_EQ(named().size(), 1u) << Log();
    EXPECT_EQ(named()[0].substr(0, 20), "the level start took");

    // A check the ceiling ends says so, and only so.
    start(0.01);
    napEach(1.3);
    World().checkTriggers();
    EXPECT_TRUE(named().empty()) << Log();
    EXPECT_NE(Log().find("script wall-clock limit of 2 s reached"), std::string::npos) << Log();
}

TEST_F(MissionStartup, AScriptErrorIsAnAssertionReport) {
    struct Seen {
        std::string message, expression, function, file;
        int32_t line = 0;
        int count = 0;
    } seen;
    AssertHandler previous = SetAssertHandler(
        [](const AssertInfo& info, void* context) -> int32_t {
            auto& s = *static_cast<Seen*>(context);
            s = {WideToUtf8(info.message), info.expression, info.function, info.file, info.line, s.count + 1};
            return kAssertIgnoreAlways;
        },
        &seen);
    gAssertEnabled = 1;
    LuaErrorReportSite() = 1;
    Put("Scripts/main.lua", "error('first')");
    World().startLua(u"main.lua", {});
    World().startLua(u"main.lua", {});  // the site no longer reports
    SetAssertHandler(previous, nullptr);
    EXPECT_EQ(LuaErrorReportSite().load(), 0);
    // Process-wide: on again for whatever runs next.
    LuaErrorReportSite() = 1;
    EXPECT_EQ(seen.count, 1);
    EXPECT_EQ(seen.message, "Scripts\\main.lua:1: first");
    EXPECT_EQ(seen.expression, "0");
    EXPECT_EQ(seen.line, 19);
    EXPECT_EQ(seen.function, "_LUA_ERROR_FUNCTION");
    EXPECT_EQ(seen.file, ".\\AIWorldLuaInterface");
}

TEST_F(MissionStartup, TheLevelsOwnScriptComesBeforeTheCommonOne) {
    Put("Scripts/main.lua", "where = 'common'");
    Put("World/Lvl/Scripts/main.lua", "where = 'level'");
    World().startLua(u"main.lua", {});
    EXPECT_EQ(Global("where"), "level");
    // Another level, another folder.
    gLevelDescription().levelPath = String(u"Other\\");
    World().startLua(u"main.lua", {});
    EXPECT_EQ(Global("where"), "common");
}

TEST_F(MissionStartup, ClearingTheWorldClosesTheStateAndEmptiesLuaLog) {
    Put("Scripts/main.lua", "x = 1");
    World().startLua(u"main.lua", {});
    ASSERT_TRUE(MissionLua().IsOpen());
    ASSERT_TRUE(Running());
    World().clear();
    EXPECT_FALSE(MissionLua().IsOpen());
    EXPECT_FALSE(Running());
    EXPECT_EQ(Log(), "");
}

// Every constant and key flag as a script sees it, none of them in the
// script's own table.
TEST_F(MissionStartup, PreamblesReadBackAsOneTable) {
    Put("Scripts/main.lua",
        "names = {}\n"
        "function collect(text)\n"
        "  for name, value in string.gmatch(text, '([%w_]+)=(%w+)') do\n"
        "    names[#names + 1] = name .. '=' .. tostring(_G[name]) .. (rawget(__perm, name) == nil and '' or '!')\n"
        "  end\n"
        "end\n");
    World().startLua(u"main.lua", {});
    ASSERT_TRUE(Running()) << Log();
    lua_State* L = MissionLua().GetState();
    for (const char* text : {CAIWorldLuaInstance::ConstantsPreamble(), CAIWorldLuaInstance::KeyFlagsPreamble()})
        ASSERT_EQ(MissionLua().Call("collect", "s", text), kScriptOk) << Log();
    ASSERT_EQ(luaL_dostring(L, "joined = ''; for i, v in ipairs(names) do joined = joined .. v .. ' ' end"), 0);
    const std::string joined = Global("joined");
    std::vector<std::string> got;
    for (size_t at = 0, space; (space = joined.find(' ', at)) != std::string::npos; at = space + 1)
        got.push_back(joined.substr(at, space - at));
    ASSERT_EQ(got.size(), 82u + 52u) << joined;
    const std::vector<std::string> someConstants = {
        "_PARENTLEVEL0=0", "_ALLIES=0", "_AXIS=1", "_NEUTRAL=2", "_TypeVehicle=126", "_TypeAny=127",
        "ex_t_artillery=5", "B_AGRESSIVE=2", "pt_battleplane=4", "AIMT_LowPlaneDistance=17", "ENBL_SpeedUp=34"};
    for (const std::string& c : someConstants)
        EXPECT_NE(std::find(got.begin(), got.end(), c), got.end()) << c;
    EXPECT_EQ(got[82], "is_any_sel=false");
    EXPECT_EQ(got.back(), "is_tips_prev=false");
    for (size_t i = 82; i < got.size(); ++i) EXPECT_TRUE(EndsWith(got[i], "=false")) << got[i];
    // The key flags join the script's table only when reset.
    EXPECT_EQ(luaL_dostring(L, "seen = rawget(__perm, 'is_any_sel')"), 0);
    EXPECT_EQ(Global("seen"), "nil");
    MissionLua().ResetKeyFlags();
    EXPECT_EQ(luaL_dostring(L, "seen = tostring(rawget(__perm, 'is_any_sel'))"), 0);
    EXPECT_EQ(Global("seen"), "false");
    // Lua's own debug, table, io and os libraries are not there.
    EXPECT_EQ(luaL_dostring(L, "absent = tostring(io) .. tostring(os) .. tostring(table) .. tostring(debug.getinfo)"), 0);
    EXPECT_EQ(Global("absent"), "nilnilnilnil");
}

TEST_F(MissionStartup, TheCameraKeySetsItsFlagOnlyWhileTheScriptRuns) {
    CCmdManager console;
    CCameraCtrl camera;
    ASSERT_TRUE(camera.RegisterCommands());
    Put("Scripts/main.lua", "");
    World().startLua(u"main.lua", {});
    ASSERT_TRUE(Running());
    ASSERT_TRUE(console.ExecuteLine(u"xarrow.up 1", true));
    EXPECT_EQ(Global("is_cammove_forward"), "true");
    ASSERT_EQ(MissionLua().RunString("is_cammove_forward = false"), kScriptOk);
    World().mLuaRunning = false;
    ASSERT_TRUE(console.ExecuteLine(u"xarrow.up 1", true));
    EXPECT_EQ(Global("is_cammove_forward"), "false");
}

TEST_F(MissionStartup, TheGlobalsDumpOnlyWhileTheScriptRuns) {
    Put("Scripts/main.lua", "mission_stage = 3");
    World().startLua(u"main.lua", {});
    std::string dump;
    ASSERT_TRUE(UnitServices().dumpScriptGlobals(dump));
    EXPECT_NE(dump.find("mission_stage"), std::string::npos) << dump;
    World().mLuaRunning = false;
    std::string stopped;
    EXPECT_TRUE(UnitServices().dumpScriptGlobals(stopped));
    EXPECT_EQ(stopped, "");
}

// The camera's keys come from the editor's thread while the loading thread
// starts the script: each text lands whole, in a state made whole.
TEST_F(MissionStartup, ConcurrentCameraTextsDuringStartUp) {
    Put("Scripts/main.lua", "for i = 1, 20000 do local t = {i} end\nfunction init() end");
    Put("Scripts/inc.lua", "included = true");
    std::atomic<bool> done{false};
    std::thread camera([&done] {
        const UnitServiceHooks& units = UnitServices();
        while (!done)
            if (units.scriptRunning())
                units.runScript(u"is_cammove_left = true;");
    });
    for (int round = 0; round < 20; ++round) {
        World().startLua(u"main.lua", {u"inc.lua"});
        World().callLuaInit();
    }
    done = true;
    camera.join();
    const std::string log = Log();
    EXPECT_EQ(log.find("Lua stopped"), std::string::npos) << log;
    EXPECT_EQ(Global("included"), "true");
    EXPECT_TRUE(Running());
}

// LUA.log stops taking the script's lines at its budget with one line,
// until the next clear; the engine's own lines about the mission still come.
TEST_F(MissionStartup, RunawayLogOutStopsAtTheBudget) {
    SetLuaLogBudget(64 * 1024);
    Put("Scripts/main.lua",
        "local line = string.rep('x', 1000)\n"
        "for i = 1, 10000 do debug.logOut(line) end\n"
        "debug.logOut(string.rep('y', 4000000))\n"
        "finished = true\n");
    World().startLua(u"main.lua", {});
    EXPECT_EQ(Global("finished"), "true");
    const std::string log = Log();
    EXPECT_LE(log.size(), 64u * 1024u / 2u + 200u);
    const size_t cut = log.find("log truncated");
    ASSERT_NE(cut, std::string::npos);
    EXPECT_EQ(log.find("log truncated", cut + 1), std::string::npos);
    EXPECT_EQ(log.find("x", cut), std::string::npos);  // none of the script's after the cut
    EXPECT_NE(log.find("end.\n", cut), std::string::npos);
    World().clear();
    World().startLua(u"main.lua", {});
    EXPECT_EQ(Log().find(LUA_RELEASE), 0u);
}

// The script the editor writes for placed units starts, and its init stops
// at unit.spawnVehicle while the unit library is absent.
class Placed : public CWorldObject {
public:
    explicit Placed(const char16_t* name) { mName = String(name); }
    void Render() override {}
    HRESULT OnCreate() override { return S_OK; }
    HRESULT OnDestroy() override { return S_OK; }
};

// The generated script spawns the editor's units; a type the models pool
// does not know stops it before anything is built.
TEST_F(MissionStartup, TheEditorsGeneratedScriptStopsAtAnUnknownVehicleType) {
    CEditorManager editor;
    auto* tank = new CEditorUnit();
    tank->SetObject(new Placed(u"tank"));
    tank->mInfo.kind = 1;
    editor.Units().push_back(tank);
    LevelInfo info{};
    info.players = 2;
    Put("World/Lvl/Scripts/main.lua", "");  // the level's folders exist
    ASSERT_TRUE(editor.GenerateSoldierSet(info, u"World\\Lvl\\Scripts\\main.lua", u"World\\Lvl\\soldierset.xml"));
    World().startLua(u"main.lua", {});
    ASSERT_TRUE(Running()) << Log();
    World().callLuaInit();
    EXPECT_EQ(MissingInOrder(Log(), {"Init success\n",
                                      "World\\Lvl\\Scripts\\main.lua:3: spawnVehicle failed - unknown type - tank\r\n",
                                      "Lua stopped\n", "'init' function calling failure\n"}),
              "")
        << Log();
    EXPECT_FALSE(Running());
}

}  // namespace

namespace {

// The allowances spend all of a call's costs or none, and an item named
// twice in one call spends the sum of its costs.
TEST(MissionAllowances, AnItemNamedTwiceSpendsTheSumOfItsCosts) {
    struct Reset {
        Reset() { ResetMissionAllowances(); }
        ~Reset() { ResetMissionAllowances(); }
    } reset;
    const uint64_t limit = AllowanceOf(MissionItem::kTriggers).limit;
    ASSERT_TRUE(SpendAllowance(MissionItem::kTriggers, limit - 1));
    MissionItem refused = MissionItem::kCount;
    const MissionCost twice[] = {{MissionItem::kPolygonPoints, 5}, {MissionItem::kTriggers, 1}, {MissionItem::kTriggers, 1}};
    EXPECT_FALSE(SpendAllowances(twice, 3, refused));
    EXPECT_EQ(refused, MissionItem::kTriggers);
    EXPECT_EQ(AllowanceSpent(MissionItem::kTriggers), limit - 1);
    EXPECT_EQ(AllowanceSpent(MissionItem::kPolygonPoints), 0u) << "nothing of a refused call is spent";
    const MissionCost once[] = {{MissionItem::kPolygonPoints, 5}, {MissionItem::kTriggers, 1}, {MissionItem::kTriggers, 0}};
    EXPECT_TRUE(SpendAllowances(once, 3, refused));
    EXPECT_EQ(AllowanceSpent(MissionItem::kTriggers), limit);
    EXPECT_EQ(AllowanceSpent(MissionItem::kPolygonPoints), 5u);
    EXPECT_FALSE(SpendAllowance(MissionItem::kTriggers, 1));
    EXPECT_FALSE(SpendAllowance(MissionItem::kText, UINT64_MAX));
}

}  // namespace
