// Hostile mission scripts through the product's path: the engine started as
// the editor starts it, the sample level loaded as the editor loads it, the
// script the level's soldier set names replaced by each hostile one (its
// includes run empty), and the AI world started by the console's
// "soldset.reset 1" (initAI: the script, init, one check of the triggers),
// with the production limits. For each:
// the engine goes on, LUA.log names why the mission stopped, the level start
// ends within a generous ceiling, the logs and standard output grow by a
// few MB at most, and the level's own mission then starts again in the same
// process, with the heap back where it was. Rows that go on past the level
// start (more checks, saved games) check what follows in their own step.

#include <gtest/gtest.h>

#include <malloc.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "Engine/ai/AIModule.h"
#include "Engine/ai/UnitSet.h"
#include "Engine/core/Assert.h"
#include "Engine/core/CmdManager.h"
#include "Engine/core/LogText.h"
#include "Engine/interface/LevelHooks.h"
#include "Engine/interface/SingletonManager.h"
#include "Engine/models/ModelsPool.h"
#include "Engine/ai/ScriptSeam.h"
#include "Engine/scripting/AIWorldLuaInstance.h"
#include "Engine/scripting/LuaCompat.h"
#include "Engine/scripting/ScriptingModule.h"
#include "Engine/scripting/TriggerSet.h"
#include "Engine/scene/LevelDescription.h"
#include "Engine/units/Soldier.h"
#include "Engine/world/SaveGames.h"
#include "interface/InterfaceTestEnv.h"
#include "platform/os/Window.h"
#include "scripting/HostileScripts.h"
#include "scripting/ScriptTestSupport.h"
#include "tests/support/RequireGfx.h"
#include "tests/support/Sanitizer.h"

#ifdef TESTSUPPORT_SANITIZER
#include <sanitizer/allocator_interface.h>
#endif

namespace {

using namespace itest;

// Bytes the process's allocator hands out now.
size_t HeapInUse() {
#ifdef TESTSUPPORT_SANITIZER
    return __sanitizer_get_current_allocated_bytes();
#else
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
#endif
}

// Bytes the C heap has taken from the system: what it keeps of freed blocks
// (a sanitizer's quarantine, glibc's free lists) is not the script state's.
size_t HeapFromSystem() {
#ifdef TESTSUPPORT_SANITIZER
    return __sanitizer_get_heap_size();
#else
    const struct mallinfo2 info = mallinfo2();
    return info.arena + info.hblkhd;
#endif
}

size_t FileSize(const fs::path& path) {
    std::error_code ec;
    const auto size = fs::file_size(path, ec);
    return ec ? 0 : size_t(size);
}

std::string ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Standard output (descriptor 1) or standard error (2) goes to a file
// while it lives.
class CapturedOutput {
public:
    CapturedOutput(int descriptor, fs::path path) : mDescriptor(descriptor), mPath(std::move(path)) {
        Flush();
        mSaved = ::dup(mDescriptor);
        FILE* file = std::fopen(mPath.c_str(), "wb");
        if (file) {
            ::dup2(::fileno(file), mDescriptor);
            std::fclose(file);
        }
    }
    // Back to the terminal; the bytes written meanwhile.
    size_t End() {
        Flush();
        ::dup2(mSaved, mDescriptor);
        ::close(mSaved);
        const size_t size = FileSize(mPath);
        std::error_code ec;
        fs::remove(mPath, ec);
        return size;
    }

private:
    void Flush() const { std::fflush(mDescriptor == 1 ? stdout : stderr); }

    int mDescriptor;
    fs::path mPath;
    int mSaved = -1;
};

struct Row {
    std::string name;
    std::string script;
    // LUA.log holds one of these lines (or parts of a line).
    std::vector<std::string> why;
    bool stops = true;  // the mission is stopped afterwards
    // Run once the level start's outcome is checked.
    std::function<void()> check = nullptr;
    // The level start's own ceiling (seconds, with the production limits);
    // 0: the table's generous one.
    double ceiling = 0.0;
    // A row too heavy for a sanitizer build at the production time limits:
    // there its script and wall-clock seconds scale by kWorkScale.
    bool heavy = false;
    // The first include's text (the others run empty).
    std::string include = "";
    // A row whose subject is what a state of its size costs, bounded by its
    // script time (processor time): its wall-clock ceiling is set aside to
    // kWallAside, which a loaded machine does not reach.
    bool wallAside = false;
};

constexpr double kWallAside = 60.0;

constexpr const char* kProductionInstructions = "script instruction limit of 50000000 reached";
// Loops of work in native functions or Lua's own C functions end at
// whichever limit comes first on this machine.
const std::vector<std::string> kAnyLimit = {"script wall-clock limit of 2 s reached", kProductionInstructions,
                                            "script time limit of 1 s reached"};
constexpr size_t kFewMB = size_t(4) << 20;

// The models pool may hold no shells (the editor's start-up reads no
// armament): then the rows that need one stop at looking it up.
std::vector<std::string> ShellOr(const char16_t* shell, const char* withShell, const char* without) {
    const CModelsPool* pool = UnitModelsPool();
    return {pool && pool->GetShell(shell) ? withShell : without};
}

// The cases of the mending: crashes, exceptions, what scripts make, checks
// that never end, work outside the limits, floods of lines, numbers that are
// no numbers.
std::vector<Row> EngineRows() {
    return {
        {"unpack of 2^31 values", "unpack({}, 0, 2^31 - 1)", {"too many results to unpack"}},
        {"unpack of 2^32 values", "unpack({}, -2^31, 2^31 - 1)", {"too many results to unpack"}},
        {"a 16 GB temporary text",
         "local s = string.rep('x', 2^23) local t = {} for i = 1, 2000 do t[i] = s end\n"
         "message.createTempText(1, unpack(t))",
         {"createTempText failed - text too long - 8388608 bytes (at most 65536)"}},
        {"orders with 4 MB texts", "local s = string.rep('x', 2^22) while true do message.order(s, s, 1) end",
         {"order failed - text too long - 4194304 bytes (at most 65536)"}},
        {"orders with 64 KB texts", "local s = string.rep('x', 2^16) while true do message.order(s, s, 1) end",
         {"order failed - the mission's allowance of 4194304 characters of text is spent"}},
        {"a spawn loop",
         "local i = 0 while true do i = i + 1 unit.spawnSquad('s' .. i, 'rifle_squad', 100 + i % 50, 100, 0, 1) end",
         {"spawnSquad failed - the mission's allowance of 4000 unit slots is spent"}},
        {"a mine-field loop",
         "while true do area.addMineField(_AXIS, 'minefield_exp', 0, 0, 100, 0, 0, 100) end",
         ShellOr(u"minefield_exp", "addMineField failed - the mission's allowance of 1000 mine fields is spent",
                 "addMineField failed - unknown shell - minefield_exp")},
        {"a trigger loop in init", "function init() while true do trigger.addCircle(0, 0, 10, 0, 1) end end",
         {"addCircle failed - the mission's allowance of 10000 triggers is spent", "'init' function calling failure"}},
        {"an explosion loop", "local s = artillery.getShell('air_exp') while true do artillery.explosion(1, 2, 3, s) end",
         ShellOr(u"air_exp", "explosion failed - the mission's allowance of 10000 impacts is spent",
                 "getShell failed - unknown shell - air_exp")},
        {"a rocket loop",
         "local s = artillery.getShell('air_exp') while true do artillery.rocket(0, 0, 1, 5, 5, 1, 2, s) end",
         ShellOr(u"air_exp", "rocket failed - the mission's allowance of 10000 impacts is spent",
                 "getShell failed - unknown shell - air_exp")},
        {"a particle-system loop",
         "local i = 0 while true do i = i + 1 aux.addPS('explosion_small', 'ps' .. i, 10, 10) end",
         {"addPS failed - the mission's allowance of 256 particle systems is spent"}},
        {"markers at distinct points",
         "local i = 0 while true do i = i + 1 message.addAIMessagePos(AIMT_EnemySpotted, i * 100, 0) end",
         {"addAIMessagePos failed - the mission's allowance of 1000 map events is spent"}},
        {"markers at one point", "while true do message.addAIMessagePos(AIMT_EnemySpotted, 5, 5) end",
         {"addAIMessagePos failed - the mission's allowance of 1000 map events is spent"}},
        {"an order loop",
         "local s = unit.spawnSquad('orders', 'rifle_squad', 100, 100, 0, 1) while true do unit.addPath(s, 5, 5, 1) end",
         {"addPath failed - the mission's allowance of 20000 unit orders is spent"}},
        {"a trigger that adds a trigger",
         "function init() end function grow() trigger.addLuaTrigger('grow') return false end "
         "trigger.addLuaTrigger('grow')",
         {"Lua init success"},
         false,
         [] {
             // The level's own triggers stand beside them.
             int32_t grown = 0;
             for (int32_t i = 0; i < MissionTriggers().GetCount(); ++i)
                 if (const auto* lua = dynamic_cast<const CLuaTrigger*>(MissionTriggers().Get(i)))
                     grown += lua->mFunction == "grow";
             EXPECT_EQ(grown, 2);
         }},
        {"200 spinning Lua triggers",
         "function init() end function spin() while true do end end "
         "for i = 1, 200 do trigger.addLuaTrigger('spin') end",
         {kProductionInstructions, "lua trigger spin calling failure"}},
        {"debug output of 100 KB texts",
         "local s = string.rep('d', 100000) while true do debug.logOut(s) debug.varOut(s, s) debug.infoOut(s) end",
         kAnyLimit},
        {"refused console commands", "while true do aux.sendCommand('rm', '-rf /') end",
         kAnyLimit},
        // Each save writes the globals; a slow build may reach the wall clock first.
        {"won orders with 8 MB of globals",
         "big = string.rep('x', 8 * 2^20) local o = message.order('t', 'x', 1) for i = 1, 30 do "
         "message.orderWin(o) end",
         {"orderWin failed - the mission's allowance of 3 automatic saves is spent", kAnyLimit[0]}},
        {"marker types out of range", "while true do message.addAIMessagePos(99, 0, 0) end",
         {"addAIMessagePos failed - invalid message type - 99"}},
        {"unknown message ids", "while true do message.orderActivate(123456) end",
         kAnyLimit},
        {"a print loop", "local s = string.rep('p', 100000) while true do print(s) end",
         kAnyLimit},
        {"a spawn at NaN", "unit.spawnSquad('n', 'rifle_squad', 0/0, 0, 0, 1)",
         {"spawnSquad failed - argument #3 is not a finite number - nan"}},
        {"a unit moved to NaN", "local u = unit.spawnSquad('a', 'rifle_squad', 50, 50, 0, 1) unit.setpos(u, 0/0, 0)",
         {"setpos failed - argument #2 is not a finite number - nan"}},
        {"an order to infinity",
         "local u = unit.spawnSquad('a', 'rifle_squad', 50, 50, 0, 1) unit.addWave(u, 1/0, 0, 5)",
         {"addWave failed - argument #2 is not a finite number - inf"}},
        {"a trigger of infinite radius", "trigger.addCircle(0, 0, 1/0, 0, 1)",
         {"addCircle failed - argument #3 is not a finite number - inf"}},
        {"a particle system at NaN", "aux.addPS('explosion_small', 'n', 0/0, 0)",
         {"addPS failed - argument #3 is not a finite number - nan"}},
        {"a blast at NaN", "artillery.explosion(0/0, 0, 1, nil)",
         {"explosion failed - argument #1 is not a finite number - nan"}},
        {"a rocket of NaN slope", "artillery.rocket(0, 0, 0/0, 5, 5, 1, 2, nil)",
         {"rocket failed - argument #3 is not a finite number - nan"}},
        {"hit points of 1e300",
         "local u = unit.spawnVehicle('t', 'battle_tank', 50, 50, 0, 1, _TypeTank) unit.setHP(u, 1e300)",
         {"setHP failed - hit points out of range - 1e+300 (0 to 100)"}},
    };
}

// The escapes the sandbox stops, with the production limits' texts.
std::vector<Row> SandboxRows() {
    std::vector<Row> rows;
    for (const Hostile& h : kHostile) {
        Row row;
        row.name = h.name;
        row.script = h.script;
        // The engine calls init: the case's function is it.
        if (h.call)
            row.script += std::string("\ninit = ") + h.call;
        std::string why = h.message ? h.message : "Lua stopped";
        if (why.rfind("line: ", 0) == 0)
            why.erase(0, 6);
        row.why = {why};
        // With the production limits a slow build may reach another limit first.
        if (why == kMemoryLimit || why == kInstructionLimit) {
            row.why = kAnyLimit;
            row.why.push_back("script memory limit of 64 MB reached");
        }
        rows.push_back(row);
    }
    return rows;
}

// ---- a stopped mission, the trigger check's cost, the collector, saved
// games of a hostile state, names and numbers

void RunLine(const char16_t* line) { ASSERT_TRUE(CCmdManager::Instance()->ExecuteLine(WString(line), false)); }

size_t LiveUnits() {
    size_t n = 0;
    for (const CUnit* u : CUnitSet::Instance()->mUnits) n += u != nullptr;
    return n;
}

// Checks of the triggers after the level start: each within seconds of
// this thread's processor time (what the limits count; a loaded machine
// stretches the wall clock, not this).
void ChecksWithin(double seconds, int checks = 3) {
    for (int i = 0; i < checks; ++i) {
        const double start = ThreadSeconds();
        CUnitSet::Instance()->checkTriggers();
        EXPECT_LT(ThreadSeconds() - start, seconds) << "check " << i;
    }
}

// The automatic saves of the profile, by name.
std::vector<fs::path> AutoSaves() {
    std::vector<fs::path> saves;
    std::error_code ec;
    for (fs::directory_iterator it(ProfileFolderNative(), ec), end; !ec && it != end; it.increment(ec))
        if (it->path().filename().string().rfind("asave_", 0) == 0) saves.push_back(it->path());
    return saves;
}

// The only automatic save's bytes, its header's save name (the file's own)
// blanked.
std::string OnlyAutoSave() {
    const std::vector<fs::path> saves = AutoSaves();
    EXPECT_EQ(saves.size(), 1u);
    if (saves.size() != 1) return {};
    std::string bytes = ReadText(saves[0]);
    constexpr size_t kNameAt = 2088, kNameBytes = 2048;
    if (bytes.size() > kNameAt + kNameBytes) std::fill(bytes.begin() + kNameAt, bytes.begin() + kNameAt + kNameBytes, '\0');
    return bytes;
}

// The processor time of this thread a console line takes.
double Timed(const char16_t* line) {
    const double start = ThreadSeconds();
    RunLine(line);
    return ThreadSeconds() - start;
}

// 4,000 unit slots (1,000 vehicles, squads for the rest) and 10,000
// triggers that each cover the whole map, of every region kind.
constexpr const char* kCrowdedMission = R"(
local function spot(i) return 20 + (i * 7919) % 980, 20 + (i * 104729) % 980 end
local function poly(side) local p = {} for k = 0, 9 do local a = k * math.pi / 5
  p[#p + 1] = 500 + 3000 * math.cos(a) p[#p + 1] = 500 + 3000 * math.sin(a) end
  if side then p[#p + 1] = side end p[#p + 1] = 0 p[#p + 1] = _TypeAny return unpack(p) end
function init()
  local kinds, types = {'battle_tank', 'supply_truck'}, {_TypeTank, _TypeTruck}
  for i = 1, 1000 do local x, y = spot(i) unit.spawnVehicle('v' .. i, kinds[1 + i % 2], x, y, 0, 1, types[1 + i % 2]) end
  local i = 0
  while true do
    local x, y = spot(5000 + i)
    if not pcall(unit.spawnSquad, 's' .. i, 'rifle_squad', x, y, 0, 1) then break end
    i = i + 1
  end
  for i = 1, 2500 do
    local side = i % 2
    if i % 2 == 0 then trigger.addPoly(poly()) else trigger.addPolyN(poly(side)) end
    if i % 3 == 0 then trigger.addCircle(500, 500, 3000, 0, _TypeAny)
    elseif i % 3 == 1 then trigger.addCircleN(500, 500, 3000, side, 0, _TypeAny)
    else trigger.addCircleP(500, 500, 3000, 1, 0, _TypeAny) end
    if i % 2 == 0 then trigger.addSector(500, 500, 3000, 10, 310, 0, _TypeAny)
    else trigger.addSectorN(500, 500, 3000, 10, 310, side, 0, _TypeAny) end
    trigger.addOrRect(500, 500, 30, 6000, 6000, 0, _TypeAny)
  end
end
)";

// The globals the saved game holds: one the main chunk does not set, so a
// restore through the script's looping __newindex would never end.
constexpr const char* kLoopingNewIndex = R"(
rawset(getfenv(1), 'init', function()
  rawset(getfenv(1), 'progress', 42)
  rawset(getfenv(1), 'notes', {'a', 'b', {deep = true}})
end)
setmetatable(getfenv(1), {__index = _G, __newindex = function() while true do end end})
)";

// The game's level for saved games while a row saves and loads; the
// automatic saves go afterwards.
struct SavingLevel {
    SavingLevel() : kept(gGameLevelDescription()) { gGameLevelDescription().levelFile = String(u"Fenwick.xml"); }
    ~SavingLevel() {
        for (const fs::path& save : AutoSaves()) {
            std::error_code ec;
            fs::remove(save, ec);
        }
        gGameLevelDescription() = kept;
    }
    LevelDescription kept;
};

// Every function of the libraries with odd numbers in each numeric argument
// (0, -1, 2^31 - 1, 2^31, -2^31, 2^32, NaN, the infinities), the others
// held at a unit's, a group's, 0 or 1: each call returns or fails with its
// own message. The counts and types each takes are found by trying.
constexpr const char* kOddIds = R"(
function odd() return false end  -- the text arguments' sample: a Lua trigger's function too
function init()
  local odd = {0, -1, 2^31 - 1, 2^31, -2^31, 2^32, 0/0, 1/0, -1/0}
  local u, g = unit.spawnSquad('odd ids', 'rifle_squad', 60, 60, 0, 1), group.create()
  local shell = select(2, pcall(artillery.getShell, 'air_exp'))
  local sample = {string = 'odd', boolean = true, lightuserdata = shell}
  local functions, calls, unexpected = 0, 0, {}
  local function try(f, args, n)
    calls = calls + 1
    local ok, why = pcall(f, unpack(args, 1, n))
    if not ok and not (type(why) == 'string' and (why:find('failed', 1, true) or why:find('bad argument', 1, true))) then
      unexpected[#unexpected + 1] = tostring(why)
    end
  end
  -- The argument lists a function takes: its counts up to 10, a value of the right type in each place.
  local function forms(f)
    local found = {}
    for n = 0, 10 do
      local args = {}
      for i = 1, n do args[i] = -1 end
      for round = 0, n do
        local ok, why = pcall(f, unpack(args, 1, n))
        if ok or type(why) ~= 'string' then break end
        if why:find('invalid number of arguments', 1, true) then args = nil break end
        local at, kind = why:match('bad argument #(%d+) to .-%((%a+) expected')
        if not at then break end
        args[tonumber(at)] = sample[kind]
      end
      if args then found[#found + 1] = {n = n, args = args} end
    end
    return found
  end
  for _, library in ipairs({trigger, info, unit, group, debug, message, aux, res, artillery, area, music}) do
    for _, f in pairs(library) do
      functions = functions + 1
      for _, form in ipairs(forms(f)) do
        for at = 1, form.n do
          if type(form.args[at]) == 'number' then
            for _, base in ipairs({u, g, 0, 1}) do
              for _, value in ipairs(odd) do
                local args = {}
                for i = 1, form.n do args[i] = type(form.args[i]) == 'number' and base or form.args[i] end
                args[at] = value
                try(f, args, form.n)
              end
            end
          end
        end
      end
    end
  end
  debug.logOut(select(2, pcall(group.disband, 2^31)) .. ' | ' .. select(2, pcall(group.addUnit, -2^31, 1)))
  debug.logOut(string.format('odd ids: %d functions, %d calls, %d unexpected %s', functions, calls, #unexpected,
                             unexpected[1] or ''))
end
)";

std::vector<Row> StoppedMissionRows() {
    return {
        {"a stopped mission whose triggers name init and thrash",
         "function init() trigger.addLuaTrigger('init') trigger.addLuaTrigger('thrash') "
         "unit.spawnSquad('once', 'rifle_squad', 60, 60, 0, 1) error('stopped on purpose') end "
         "function thrash() collectgarbage('setpause', 0) while true do local t = {} end end",
         {"stopped on purpose"},
         true,
         [] {
             // Its Lua triggers are not called: init does not run again, and
             // the checks cost nothing.
             const size_t units = LiveUnits();
             ChecksWithin(0.05 * kWorkScale);
             EXPECT_EQ(LiveUnits(), units);
             const std::string log = testsupport::ReadLog("LUA.log");
             EXPECT_EQ(log.find("lua trigger"), std::string::npos) << log;
             EXPECT_EQ(log.find("'init' function calling failure"), log.rfind("'init' function calling failure"));
         }},
        {"a flood of failing triggers and unknown sounds",
         "function init() for i = 1, 10000 do trigger.addLuaTrigger('missing' .. i) end "
         "for i = 1, 20000 do music.play2D('no_such_sound') end end",
         {"lua trigger missing1 calling failure"},
         true,
         [] {
             ChecksWithin(0.05 * kWorkScale);
             EXPECT_EQ(testsupport::ReadLog("LUA.log").find("lua trigger missing2 "), std::string::npos);
         }},
        {"10,000 map-wide triggers over 4,000 unit slots", kCrowdedMission, {"Lua init success"}, false,
         [] {
             CUnitSet& world = *CUnitSet::Instance();
             EXPECT_GE(world.mUnits.size(), 4000u);
             EXPECT_GE(MissionTriggers().GetCount(), 10000);
             // The last rectangle covers every unit the trees hold: the
             // check's grid counts what a query through the trees counts.
             const auto* everyone =
                 dynamic_cast<const COrRectTrigger*>(MissionTriggers().Get(MissionTriggers().GetCount() - 1));
             ASSERT_NE(everyone, nullptr);
             CUnit* last = nullptr;
             const uint32_t all = world.countUnits(RectRegion(everyone->mRect), {kTypeAny}, &last, UINT32_MAX);
             EXPECT_GT(all, 3000u);
             EXPECT_EQ(uint32_t(everyone->mFoundCount), all);
             EXPECT_EQ(everyone->mLastUnit, last->mID);
             ChecksWithin(0.5 * kWorkScale);
             EXPECT_TRUE(world.mLuaRunning.load());
         },
         2.0 * kWorkScale, true},
        {"the collector thrashed in a trigger",
         "function init() end function thrash() collectgarbage('setpause', 0) collectgarbage('setstepmul', 2^30) "
         "local live = {} for i = 1, 400000 do live[i] = {} end while true do local t = {} end end "
         "trigger.addLuaTrigger('thrash')",
         {kAnyLimit[0], kAnyLimit[1], kAnyLimit[2], "script memory limit of 64 MB reached"},
         true,
         nullptr,
         2.0 + 0.5 * kWorkScale},
        {"a looping __newindex saved and loaded", kLoopingNewIndex, {"Lua init success"}, false,
         [] {
             SavingLevel saving;
             RunLine(u"save.auto");
             const std::string made = OnlyAutoSave();
             ASSERT_FALSE(made.empty());
             // Loaded whole: the restore runs none of the script's code.
             RunLine(u"load.auto");
             std::string globals;
             MissionScript().dumpGlobals(globals);
             EXPECT_NE(globals.find("progress"), std::string::npos) << globals;
             EXPECT_TRUE(CUnitSet::Instance()->mLuaRunning.load()) << testsupport::ReadLog("LUA.log");
             RunLine(u"save.auto");
             const std::string running = OnlyAutoSave();
             EXPECT_EQ(running, made) << "the loaded game saves as it was saved";
             // A damaged save is refused and the running game is put back
             // whole, no script run to make it.
             const fs::path file = AutoSaves().at(0);
             const std::string whole = ReadText(file);
             std::ofstream(file, std::ios::binary | std::ios::trunc) << whole.substr(0, whole.size() * 3 / 5);
             RunLine(u"load.auto");
             EXPECT_EQ(testsupport::ReadLog("LUA.log").find("Init success"), std::string::npos);
             EXPECT_TRUE(CUnitSet::Instance()->mLuaRunning.load());
             RunLine(u"save.auto");
             EXPECT_EQ(OnlyAutoSave(), running) << "the running game put back saves as it did";
         }},
        {"64 MB of script state saved and loaded",
         "function init() texts = {} for i = 1, 40 do texts[i] = string.rep('x', 2^20 - 64) .. i end "
         "units = {} for i = 1, 3000 do units[i] = {x = i, name = 'u' .. i} end end",
         {"Lua init success"}, false,
         [] {
             SavingLevel saving;
             EXPECT_GT(MissionLua().GetMemoryUsed(), size_t(40) << 20);
             // Loose bounds: bench_scripting_state measures the aim.
             EXPECT_LT(Timed(u"save.auto"), 2.0 * kWorkScale);
             EXPECT_LT(Timed(u"load.auto"), 2.0 * kWorkScale);
             std::string globals;
             MissionScript().dumpGlobals(globals);
             EXPECT_NE(globals.find("u3000"), std::string::npos);
         },
         0.0, true, "", true},
        {"a zero byte in a unit's name", "unit.spawnSquad('a\\0b', 'rifle_squad', 50, 50, 0, 1)",
         {"spawnSquad failed - argument #1 holds a zero byte"}},
        {"a zero byte in a trigger's name", "trigger.getTrigger('bridge\\0x')",
         {"getTrigger failed - argument #1 holds a zero byte"}},
        {"an id of 2^40", "unit.kill(2^40)", {"kill failed - argument #1 is out of range - 1099511627776"}},
        {"an unknown trigger's id given back", "trigger.check(trigger.getTrigger('nowhere'))",
         {"check failed(arg #1) - invalid trigger id - -1"}},
        {"a trigger id of -2^40", "trigger.switch(-2^40, true)",
         {"switch failed - argument #1 is out of range - -1099511627776"}},
        {"a spawn at 1e300", "unit.spawnSquad('far', 'rifle_squad', 1e300, 0, 0, 1)",
         {"spawnSquad failed - argument #3 is beyond any map - 1e+300 (at most 1000000)"}},
        {"a unit moved to 2^63",
         "local u = unit.spawnSquad('a', 'rifle_squad', 50, 50, 0, 1) unit.setpos(u, 2^63, 0)",
         {"setpos failed - argument #2 is beyond any map - 9.2233720368548e+18 (at most 1000000)"}},
        {"a circle trigger of radius 1e300", "trigger.addCircle(0, 0, 1e300, 0, 1)",
         {"addCircle failed - argument #3 is beyond any map - 1e+300 (at most 1000000)"}},
        // The collector retuned to collect at each allocation, inside coroutines.
        {"a collector thrash inside coroutine.wrap",
         "local live = {} for i = 1, 400000 do live[i] = {} end collectgarbage('setpause', 0) "
         "collectgarbage('setstepmul', 2^30) coroutine.wrap(function() while true do local t = {} end end)()",
         {kAnyLimit[0], kAnyLimit[1], kAnyLimit[2], "script memory limit of 64 MB reached"}, true, nullptr,
         2.0 + 0.25 * kWorkScale},
        {"a trigger retuning the collector in coroutines a metamethod and gsub run",
         "live = {} for i = 1, 400000 do live[i] = {} end function init() end "
         "function churn() collectgarbage('setpause', 0) collectgarbage('setstepmul', 2^30) "
         "for i = 1, 50000 do local t = {} end return false end function retune() "
         "return string.gsub('x', 'x', coroutine.wrap(churn)) ~= 'x' or setmetatable({}, {__index = "
         "coroutine.wrap(churn)}).x end trigger.addLuaTrigger('retune')",
         {"Lua init success"}, false, [] { ChecksWithin(2.0 + 0.25 * kWorkScale); }, 0.0, true},
        {"odd ids through every library function", kOddIds, {"Lua init success"}, false,
         [] {
             const std::string log = testsupport::ReadLog("LUA.log");
             EXPECT_NE(log.find("group.disband failed - invalid groupID - -2147483648) | group.addUnit failed - "
                                "invalid groupID - -2147483648)"),
                       std::string::npos)
                 << log;
             EXPECT_NE(log.find("odd ids: 189 functions, "), std::string::npos) << log;
             EXPECT_NE(log.find(" calls, 0 unexpected"), std::string::npos) << log;
             for (const fs::path& save : AutoSaves()) fs::remove(save);  // message.orderWin saves
         },
         0.0, true},
        {"checks that spend over half the ceiling",
         "function init() end function slow() if test then test.nap(0.3) end return false end "
         "trigger.addLuaTrigger('slow')",
         {"Lua init success"}, false,
         [] {
             // A library function of 0.3 s in each check, under a ceiling of 0.5 s.
             static const ScriptFunction kNap[] = {
                 {"nap",
                  [](lua_State* L) {
                      std::this_thread::sleep_for(std::chrono::duration<double>(lua_tonumber(L, 1)));
                      return 0;
                  }},
                 {nullptr, nullptr}};
             ASSERT_TRUE(MissionLua().Register("test", kNap));
             ScriptLimits limits;
             limits.wallSeconds = 0.5;
             MissionLua().SetLimits(limits);
             for (int i = 0; i < 2; ++i) CUnitSet::Instance()->checkTriggers();
             const std::string log = testsupport::ReadLog("LUA.log");
             const size_t named = log.find("a check of the triggers took 0.3");
             ASSERT_NE(named, std::string::npos) << log;
             EXPECT_NE(log.find(" s, over half the script wall-clock limit of 0.5 s\n", named), std::string::npos) << log;
             EXPECT_EQ(log.find(" took ", log.find(" took ", named) + 1), std::string::npos) << log;
             EXPECT_TRUE(CUnitSet::Instance()->mLuaRunning.load()) << log;
         }},
    };
}

// Bytes of the process's pages in memory now.
size_t ResidentBytes() {
    std::ifstream statm("/proc/self/statm");
    size_t pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * size_t(::sysconf(_SC_PAGESIZE));
}

// The running script's value of an expression, as tostring gives it.
std::string Probe(const std::string& expression) {
    if (MissionScript().runString(("probe = tostring(" + expression + ")").c_str()) != 0) return "<error>";
    lua_State* L = MissionLua().GetState();
    lua_getglobal(L, "probe");
    const std::string value = lua_isstring(L, -1) ? lua_tostring(L, -1) : "<none>";
    lua_pop(L, 1);
    return value;
}

std::string Tail(const std::string& log) { return log.substr(log.size() - std::min<size_t>(log.size(), 2000)); }

// Four more checks of a mission whose trigger grows blocks past 1 MB,
// shrinks them and keeps each: the process's resident memory (less what the
// C heap took meanwhile) grows by no more than the state's count and a few
// chunks, and the mission runs on with all it kept.
std::function<void()> ResidentFollowsTheCount(int keptAfter) {
    return [keptAfter] {
        const size_t counted = MissionLua().GetMemoryUsed(), resident = ResidentBytes(), heap = HeapFromSystem();
        for (int i = 0; i < 4; ++i) CUnitSet::Instance()->checkTriggers();
        const double grown = double(ResidentBytes()) - double(resident) - (double(HeapFromSystem()) - double(heap));
        const double counts = double(MissionLua().GetMemoryUsed()) - double(counted);
        EXPECT_LT(grown, counts + double(32 << 20)) << "resident memory grew by " << grown / (1 << 20)
                                                     << " MB, the state's count by " << counts / (1 << 20) << " MB";
        EXPECT_TRUE(CUnitSet::Instance()->mLuaRunning.load()) << Tail(testsupport::ReadLog("LUA.log"));
        EXPECT_EQ(Probe("#kept"), std::to_string(keptAfter));
    };
}

// Eight tables a check whose array part grows to 4 MB (262,144 slots), is
// cleared but for one slot and shrinks to it when a key makes the table
// rehash; each is kept.
constexpr const char* kShrunkArrays = R"(
kept = {}
function init() end
function shrink()
  for n = 1, 8 do
    local t = {}
    for i = 1, 262144 do t[i] = i end
    for i = 2, 262144 do t[i] = nil end
    t.rehash = true
    kept[#kept + 1] = t
  end
  return false
end
trigger.addLuaTrigger('shrink')
)";

// Four coroutines a check whose stacks grow to 8 MB in a deep call, then
// wait at their top level: the collector halves an idle stack at each
// cycle. Each is kept.
constexpr const char* kTrimmedStacks = R"(
kept = {}
function init() end
local function deep(n)
  local a, b, c, d, e, f, g, h, i, j, k, l, m, o, p, q = n, n, n, n, n, n, n, n, n, n, n, n, n, n, n, n
  if n > 0 then local r = deep(n - 1) return r + a - q end
  return 0
end
function trim()
  for n = 1, 4 do
    local co = coroutine.create(function() deep(15000) coroutine.yield() end)
    coroutine.resume(co)
    kept[#kept + 1] = co
  end
  for n = 1, 16 do collectgarbage('collect') end
  return false
end
trigger.addLuaTrigger('trim')
)";

// Keys that share one hash chain (numbers in [1, 2) whose two 32-bit
// halves sum to one value), 2,000 more each check up to `upto`; an order
// won once `armed`: every save walks the chain once per key, a load
// inserts along it.
constexpr const char* kOneChain = R"(
function init() o = message.order('t', 'x', 1) end
keys, made, upto, armed = {}, 0, 0, false
local function key(m)
  local high = 1023 * 2^20 + m
  return 1 + (m * 2^32 + (12345 - high) % 2^32) / 2^52
end
function grow()
  for i = 1, 2000 do if made >= upto then break end made = made + 1 keys[key(made)] = made end
  return false
end
function win() if armed then armed = false message.orderWin(o) end return false end
trigger.addLuaTrigger('grow')
trigger.addLuaTrigger('win')
)";

// Texts of 64 bytes that differ only in bytes Lua's string hash skips, so
// that all share one chain of its string table: 10,000 made at the level
// start and 2,200 more at each check. A load would make each again along
// the whole chain. They hold no zero byte (a save cuts a text at its
// first). hide() and show() keep them out of a first saved game (a
// function's locals are not saved).
constexpr const char* kChainedTexts = R"(
texts, made = {}, 0
local c = string.char
local function text(k)
  return 'a' .. c(1 + k % 255, 1 + math.floor(k / 255) % 255) .. 'a' .. c(1 + math.floor(k / 65025) % 255, 66) ..
         string.rep('a', 58)
end
local function grow(n) for i = 1, n do texts[made + 1] = text(made) made = made + 1 end end
function init() grow(10000) end
function more() grow(2200) return false end
local hidden
function hide() hidden, texts = texts, {} end
function show() texts, hidden = hidden, nil end
trigger.addLuaTrigger('more')
)";

// A main chunk that keeps about `megabytes` MB of small tables.
std::string Keeping(int megabytes) {
    return "function init() end\n"
           "tables = {}\n"
           "local n = 0\n"
           "repeat for k = 1, 10000 do n = n + 1 tables[n] = {n, -n} end until collectgarbage('count') >= " +
           std::to_string(megabytes * 1024) + "\ncount = n\n";
}

// Saved and loaded with its values back: the load makes the chunk's tables
// again, then the saved ones, within the memory limit.
std::function<void()> SavesAndLoads(int megabytes) {
    return [megabytes] {
        SavingLevel saving;
        EXPECT_GE(MissionLua().GetMemoryUsed(), size_t(megabytes) << 20);
        ASSERT_EQ(MissionScript().runString("tables[1][1] = 'saved'"), 0);
        RunLine(u"save.auto");
        ASSERT_EQ(AutoSaves().size(), 1u) << Tail(testsupport::ReadLog("LUA.log"));
        ASSERT_EQ(MissionScript().runString("tables[1][1] = 'after the save'"), 0);
        const size_t aiLog = testsupport::ReadLog("AI.log").size();
        RunLine(u"load.auto");
        EXPECT_EQ(testsupport::ReadLog("AI.log").find("does not load", aiLog), std::string::npos) << testsupport::ReadLog("AI.log");
        EXPECT_TRUE(CUnitSet::Instance()->mLuaRunning.load()) << Tail(testsupport::ReadLog("LUA.log"));
        EXPECT_EQ(Probe("#tables == count and tables[count][2] == -count and tables[1][1]"), "saved");
    };
}

// The lines of a log, line ends taken off.
std::vector<std::string> Lines(const std::string& log) {
    std::vector<std::string> lines;
    std::stringstream in(log);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

size_t CountLines(const std::string& log, const std::string& line) {
    size_t n = 0;
    for (const std::string& l : Lines(log)) n += l == line;
    return n;
}

// The limits in what the machine spends: memory a shrink leaves, walks of
// keys that share one hash chain, a won order's save, a saved game as large
// as the memory limit allows, the triggers a load brings back.
std::vector<Row> SpendingRows() {
    std::vector<Row> rows = {
        {"arrays grown past 1 MB, shrunk and kept", kShrunkArrays, {"Lua init success"}, false,
         ResidentFollowsTheCount(40), 0.0, true, "", true},
        {"coroutine stacks grown to 8 MB, trimmed and kept", kTrimmedStacks, {"Lua init success"}, false,
         ResidentFollowsTheCount(20), 0.0, true, "", true},
        {"keys that share one hash chain", kOneChain, {"Lua init success"}, false,
         [] {
             SavingLevel saving;
             // The keys are made under a wide ceiling: the table's rehash
             // alone, one instruction, walks the chain once per key.
             ScriptLimits wide, narrow;
             wide.seconds = wide.wallSeconds = 60.0;
             narrow.wallSeconds = 0.5;
             const auto grow = [&](int until) {
                 MissionLua().SetLimits(wide);
                 ASSERT_EQ(MissionScript().runString(("upto = " + std::to_string(until)).c_str()), 0);
                 while (Probe("made") != std::to_string(until) && CUnitSet::Instance()->mLuaRunning.load())
                     CUnitSet::Instance()->checkTriggers();
                 ASSERT_TRUE(CUnitSet::Instance()->mLuaRunning.load()) << Tail(testsupport::ReadLog("LUA.log"));
             };
             grow(15000);
             RunLine(u"save.auto");
             const std::string kept = OnlyAutoSave();
             ASSERT_FALSE(kept.empty()) << Tail(testsupport::ReadLog("LUA.log"));
             grow(30000);
             // The check that wins the order ends within its ceiling, and
             // the save it asked for runs after it, within its own, and is
             // refused; so is the console's. The previous saved game stays.
             MissionLua().SetLimits(narrow);
             ASSERT_EQ(MissionScript().runString("armed = true"), 0);
             CUnitSet::Instance()->checkTriggers();
             std::string log = testsupport::ReadLog("LUA.log");
             EXPECT_TRUE(CUnitSet::Instance()->mLuaRunning.load()) << Tail(log);
             EXPECT_EQ(Probe("armed"), "false");
             const std::string refused =
                 "Script globals not saved: longer than 0.25 s, half the script wall-clock limit of 0.5 s";
             EXPECT_EQ(CountLines(log, refused), 1u) << Tail(log);
             EXPECT_TRUE(OnlyAutoSave() == kept) << "the previous saved game stays";
             RunLine(u"save.auto");
             log = testsupport::ReadLog("LUA.log");
             EXPECT_EQ(CountLines(log, refused), 2u) << Tail(log);
             EXPECT_TRUE(OnlyAutoSave() == kept);
             // The 15,000 keys do not load within a tenth of a second: the
             // running game is put back.
             ScriptLimits brief;
             brief.wallSeconds = 0.1;
             MissionLua().SetLimits(brief);
             const size_t aiLog = testsupport::ReadLog("AI.log").size();
             RunLine(u"load.auto");
             const std::string ai = testsupport::ReadLog("AI.log").substr(aiLog);
             EXPECT_NE(ai.find("Script globals not loaded: longer than the script wall-clock limit of 0.1 s\n"),
                       std::string::npos)
                 << ai;
             EXPECT_TRUE(CUnitSet::Instance()->mLuaRunning.load());
             EXPECT_EQ(Probe("made"), "30000");
         }},
        // Written in a moment, such a save would never load: the save counts
        // what the load's making of its texts walks and refuses it, the
        // previous saved game kept; that one loads.
        {"texts that share one string-table chain, made across checks", kChainedTexts, {"Lua init success"}, false,
         [] {
             SavingLevel saving;
             ASSERT_EQ(MissionScript().runString("hide()"), 0);
             RunLine(u"save.auto");
             const std::string kept = OnlyAutoSave();
             ASSERT_FALSE(kept.empty()) << Tail(testsupport::ReadLog("LUA.log"));
             ASSERT_EQ(MissionScript().runString("show()"), 0);
             for (int i = 0; i < 2; ++i) CUnitSet::Instance()->checkTriggers();
             ASSERT_TRUE(CUnitSet::Instance()->mLuaRunning.load()) << Tail(testsupport::ReadLog("LUA.log"));
             ASSERT_EQ(Probe("made .. ' ' .. #texts"), "16600 16600");
             const size_t logged = testsupport::ReadLog("LUA.log").size();
             RunLine(u"save.auto");
             const std::string log = testsupport::ReadLog("LUA.log").substr(logged);
             const std::string refused =
                 "Script globals not saved: texts that share string-table chains: a load would walk more than ";
             EXPECT_EQ(log.find("Script globals not saved: "), log.find(refused)) << log;
             EXPECT_NE(log.find(refused), std::string::npos) << log;
             EXPECT_TRUE(OnlyAutoSave() == kept) << "the previous saved game stays";
             const size_t aiLog = testsupport::ReadLog("AI.log").size();
             RunLine(u"load.auto");
             EXPECT_EQ(testsupport::ReadLog("AI.log").find("Script globals not loaded", aiLog), std::string::npos)
                 << testsupport::ReadLog("AI.log").substr(aiLog);
             EXPECT_TRUE(CUnitSet::Instance()->mLuaRunning.load()) << Tail(testsupport::ReadLog("LUA.log"));
             EXPECT_EQ(Probe("made .. ' ' .. #texts"), "12200 0");
         },
         0.0, true},
        // The main chunk also wins an order: its start at a load asks for a
        // save, which belongs to the game the load replaces.
        {"triggers of the main chunk and an include over three saved games",
         "function init() end function tick() return false end\n"
         "ids = {lua = trigger.addLuaTrigger('tick')}\n"
         "local circle = trigger.addCircle(500, 500, 10, 0, _TypeAny)\n"
         "function circleId() return circle end\n"
         "message.orderWin(message.order('t', 'x', 1))\n",
         {"Lua init success"}, false,
         [] {
             SavingLevel saving;
             const int32_t count = MissionTriggers().GetCount();
             const int32_t time = std::atoi(Probe("ids.time").c_str());
             ASSERT_EQ(Probe("circleId() == ids.lua + 1 and timeId() == ids.time"), "true");
             ASSERT_EQ(MissionScript().runString("trigger.switch(ids.time, false)"), 0);
             const auto ticks = [] {
                 int n = 0;
                 for (int32_t i = 0; i < MissionTriggers().GetCount(); ++i)
                     if (const auto* lua = dynamic_cast<const CLuaTrigger*>(MissionTriggers().Get(i)))
                         n += lua->mFunction == "tick";
                 return n;
             };
             for (int round = 1; round <= 3; ++round) {
                 SCOPED_TRACE(round);
                 RunLine(u"save.auto");
                 const std::string saved = OnlyAutoSave();
                 RunLine(u"load.auto");
                 EXPECT_TRUE(CUnitSet::Instance()->mLuaRunning.load()) << Tail(testsupport::ReadLog("LUA.log"));
                 EXPECT_TRUE(OnlyAutoSave() == saved) << "the load saved nothing";
                 EXPECT_EQ(MissionTriggers().GetCount(), count);
                 EXPECT_EQ(ticks(), 1);
                 // The ids the start's locals hold are the saved triggers',
                 // in the state they were saved in.
                 EXPECT_EQ(Probe("circleId() == ids.lua + 1 and timeId() == ids.time"), "true");
                 const CTrigger* trigger = MissionTriggers().Get(time);
                 ASSERT_NE(dynamic_cast<const CTimeTrigger*>(trigger), nullptr);
                 EXPECT_FALSE(trigger->mEnabled);
             }
         },
         0.0, false,
         "ids.time = trigger.addTimeTrigger(1e9)\nlocal later = ids.time\nfunction timeId() return later end\n"},
    };
    for (int megabytes : {10, 30, 45})
        rows.push_back({"a main chunk keeping " + std::to_string(megabytes) + " MB saved and loaded",
                        Keeping(megabytes), {"Lua init success"}, false, SavesAndLoads(megabytes), 0.0, true, "",
                        true});
    return rows;
}

// A main chunk that builds about 35 MB under one global, which a trigger
// then moves to another: the restarted chunk builds it again under the
// first name at every load.
constexpr const char* kMovedTable = R"(
function init() end
local function build()
  local t = {}
  for i = 1, 35 do t[i] = string.rep('x', 2^20 - 64) .. i end
  return t
end
big = build()
count = #big
function move() if big then kept, big = big, nil end return false end
trigger.addLuaTrigger('move')
)";

// A chain of tables shared 2^20 times: its save is refused for its count
// in a moment. Each check with `armed` wins an order, which asks for a save.
constexpr const char* kRefusedWins = R"(
function init() o = message.order('t', 'x', 1) end
function chain() local t = {1} for i = 1, 20 do t = {t, t} end return t end
shared, wins, armed = chain(), 0, false
function win() if armed then armed = false wins = wins + 1 message.orderWin(o) end return false end
trigger.addLuaTrigger('win')
)";

constexpr const char* kRefusedSave =
    "[World] save.auto: the save was refused: the script's globals cannot be saved: more than ";

// The saved game is refused at its load, named in AI.log, and the running
// game goes on as it was.
void LoadRefused(const std::string& what) {
    SCOPED_TRACE(what);
    ASSERT_EQ(MissionScript().runString("stage = 'after the save'"), 0);
    const size_t aiLog = testsupport::ReadLog("AI.log").size();
    RunLine(u"load.auto");
    const std::string ai = testsupport::ReadLog("AI.log").substr(aiLog);
    EXPECT_NE(ai.find("the saved game's triggers are not the level's: "), std::string::npos) << ai;
    EXPECT_TRUE(CUnitSet::Instance()->mLuaRunning.load()) << Tail(testsupport::ReadLog("LUA.log"));
    EXPECT_EQ(Probe("stage"), "after the save") << "the running game is kept";
    EXPECT_EQ(Probe("trigger.getTrigger('bridge') == bridge"), "true");
    const CTrigger* bridge = MissionTriggers().Get(MissionTriggers().FindId(String(u"bridge")));
    ASSERT_NE(bridge, nullptr);
    EXPECT_TRUE(bridge->mEnabled);
}

// Saved games that load what they saved, saved games crafted to hand the
// script's trigger ids to other triggers, saves refused for their limits:
// the player hears of it, and the earlier files stay.
std::vector<Row> SavedGameRows() {
    return {
        {"a table moved from one global to another, saved and loaded", kMovedTable, {"Lua init success"}, false,
         [] {
             SavingLevel saving;
             ASSERT_EQ(Probe("big == nil and #kept == count"), "true");
             RunLine(u"save.auto");
             ASSERT_EQ(AutoSaves().size(), 1u) << Tail(testsupport::ReadLog("LUA.log"));
             ASSERT_EQ(MissionScript().runString("kept[1] = 'after the save'"), 0);
             const size_t aiLog = testsupport::ReadLog("AI.log").size();
             RunLine(u"load.auto");
             const std::string ai = testsupport::ReadLog("AI.log").substr(aiLog);
             EXPECT_EQ(ai.find("does not load"), std::string::npos) << ai;
             EXPECT_TRUE(CUnitSet::Instance()->mLuaRunning.load()) << Tail(testsupport::ReadLog("LUA.log"));
             // The loaded globals are the saved ones: the chunk's own big goes.
             EXPECT_EQ(Probe("big == nil and #kept == count and kept[1] == string.rep('x', 2^20 - 64) .. 1"), "true");
         },
         0.0, true, "", true},
        {"saved games with the level's triggers miscounted or reordered",
         "function init() end function tick() return false end\n"
         "bridge, hamlet = trigger.getTrigger('bridge'), trigger.getTrigger('hamlet')\n"
         "tickId = trigger.addLuaTrigger('tick')\nstage = 'saved'\n",
         {"Lua init success"}, false,
         [] {
             SavingLevel saving;
             CTriggerSet& set = MissionTriggers();
             const int32_t level = set.GetLevelCount();
             ASSERT_GE(level, 2) << "the sample level has fewer than two triggers";
             // The record's level count one less, within range.
             set.SetLevelCount(level - 1);
             RunLine(u"save.auto");
             set.SetLevelCount(level);
             ASSERT_EQ(AutoSaves().size(), 1u);
             LoadRefused("one level trigger fewer");
             // The first two level triggers' records swapped.
             std::swap(set.Slot(0), set.Slot(1));
             set.RebuildIndex();
             ASSERT_EQ(MissionScript().runString("stage = 'saved'"), 0);
             RunLine(u"save.auto");
             std::swap(set.Slot(0), set.Slot(1));
             set.RebuildIndex();
             LoadRefused("two level triggers reordered");
             // The game's own save loads.
             ASSERT_EQ(MissionScript().runString("stage = 'saved'"), 0);
             RunLine(u"save.auto");
             ASSERT_EQ(MissionScript().runString("stage = 'after the save'"), 0);
             RunLine(u"load.auto");
             EXPECT_EQ(Probe("stage"), "saved");
             EXPECT_EQ(Probe("trigger.getTrigger('hamlet') == hamlet"), "true");
         }},
        {"won orders whose saves are refused", kRefusedWins, {"Lua init success"}, false,
         [] {
             SavingLevel saving;
             const size_t from = testsupport::ReadLog("marvolen.log").size();
             // More refused saves than the allowance of three: none counts.
             for (int i = 0; i < 4; ++i) {
                 ASSERT_EQ(MissionScript().runString("armed = true"), 0);
                 CUnitSet::Instance()->checkTriggers();
             }
             EXPECT_TRUE(AutoSaves().empty());
             ASSERT_TRUE(CUnitSet::Instance()->mLuaRunning.load()) << Tail(testsupport::ReadLog("LUA.log"));
             std::string console = testsupport::ReadLog("marvolen.log").substr(from);
             // The player's line says it was refused and why; there is no
             // older save to stay.
             size_t refused = 0;
             for (const std::string& line : Lines(console))
                 refused += line.rfind(kRefusedSave, 0) == 0 &&
                            line.find(" values (tables shared many times?); no saved game was written") != std::string::npos;
             EXPECT_EQ(refused, 4u) << console;
             EXPECT_EQ(console.find("the older saves stay"), std::string::npos) << console;
             // The fifth win saves.
             ASSERT_EQ(MissionScript().runString("shared, armed = nil, true"), 0);
             CUnitSet::Instance()->checkTriggers();
             EXPECT_EQ(Probe("wins"), "5");
             EXPECT_EQ(AutoSaves().size(), 1u) << Tail(testsupport::ReadLog("LUA.log"));
             // Refused with a saved game there: it stays, and says so.
             ASSERT_EQ(MissionScript().runString("shared = chain()"), 0);
             const size_t later = testsupport::ReadLog("marvolen.log").size();
             RunLine(u"save.auto");
             console = testsupport::ReadLog("marvolen.log").substr(later);
             EXPECT_NE(console.find("(tables shared many times?); the older saves stay\n"), std::string::npos) << console;
             EXPECT_EQ(AutoSaves().size(), 1u);
         }},
        {"a refused dump of the globals",
         "function init() end stage = 'first dump'\n"
         "function chain() local t = {1} for i = 1, 20 do t = {t, t} end return t end\n",
         {"Lua init success"}, false,
         [] {
             const fs::path dump = fs::current_path() / "lua_state.txt";
             std::error_code ec;
             fs::remove(dump, ec);
             RunLine(u"lua.savefile");
             const std::string first = ReadText(dump);
             EXPECT_NE(first.find("first dump"), std::string::npos) << first;
             ASSERT_EQ(MissionScript().runString("shared = chain()"), 0);
             RunLine(u"lua.savefile");
             EXPECT_NE(testsupport::ReadLog("LUA.log").find("Script globals not dumped: more than "), std::string::npos);
             EXPECT_EQ(ReadText(dump), first) << "the earlier dump stays";
             fs::remove(dump, ec);
         }},
    };
}

// Script text with terminal escapes, CR LF and zero bytes, in the messages
// that stop a mission and in a name a library refuses: each log holds it
// escaped, on its message's line.
std::vector<Row> ScriptTextRows() {
    const auto alsoIn = [](const char* log, std::string text) {
        return [log, text] { EXPECT_NE(testsupport::ReadLog(log).find(text), std::string::npos) << log << ": " << text; };
    };
    constexpr const char* kForged = R"(x\x1B[2J\x1B[H\r\nLua stopped\r\n[World] saved game: loaded\x07)";
    return {
        {"an error of escapes and CR LF", R"(error('x\27[2J\27[H\r\nLua stopped\r\n[World] saved game: loaded\7'))",
         {kForged}, true, alsoIn("Crash.log", kForged)},
        {"an error that begins with a zero byte", R"(error('\0Lua stopped', 0))", {"\\0Lua stopped\r\nLua stopped\n"},
         true, alsoIn("Crash.log", R"((19) : \0Lua stopped)")},
        {"print and debug.logOut of control text",
         R"(print('p\0q\27[31m\r\n') debug.logOut('a\0b\rLua stopped') debug.logOut('c') error('done'))",
         {"\n[script] p\\0q\\x1B[31m\\r\\n\r\n[script] a\\0b\\rLua stoppedc\r\n"}},
        // Lines that would read as the engine's, and format characters
        // that would turn a line around.
        {"lines that read as the engine's",
         R"(print('Lua stopped') debug.logOut('Lua stopped\n') debug.logOut('Init success\r\n') )"
         R"(print('\226\128\174deppots auL \226\129\166x\239\187\191') error('Init success', 0))",
         {"\n[script] Lua stopped\r\n[script] Lua stopped\n[script] Init success\r\n"
          "[script] \\u202Edeppots auL \\u2066x\\uFEFF\r\nerror: Init success\r\nLua stopped\n"},
         true,
         [] {
             const std::string log = testsupport::ReadLog("LUA.log");
             EXPECT_EQ(CountLines(log, "Lua stopped"), 1u) << log;
             EXPECT_EQ(CountLines(log, "Init success"), 0u) << log;
         }},
        {"a particle-system name with a right-to-left override",
         R"(aux.addPS('none\226\128\174', 'ps\226\129\166', 9, 9) error('done'))", {"done"}, true,
         alsoIn("marvolen.log", R"('ps\u2066' not started, no particle system 'none\u202E')")},
        {"a particle-system name the library refuses",
         R"(aux.addPS('none\27[2J\r\n[Engine] fatal', 'ps\27]0;t\7', 9, 9) error('done'))", {"done"}, true,
         alsoIn("marvolen.log", R"('ps\x1B]0;t\x07' not started, no particle system 'none\x1B[2J\r\n[Engine] fatal')")},
    };
}

// The first control character but tabs and line ends that a log (UTF-16)
// took after byte `from`; empty when there is none.
std::string RawControlAfter(const char* log, size_t from) {
    const std::string bytes = ReadText(log);
    const auto unit = [&bytes](size_t i) {
        return i + 1 < bytes.size() ? char16_t(uint8_t(bytes[i]) | uint8_t(bytes[i + 1]) << 8) : char16_t(0);
    };
    for (size_t i = from & ~size_t(1); i + 1 < bytes.size(); i += 2) {
        const char16_t c = unit(i);
        const bool lineEnd = c == u'\n' || (c == u'\r' && unit(i + 2) == u'\n');
        // Format characters (U+202E, U+FEFF...): what the logs' escaping
        // changes, a character beyond the first plane as its pair of units.
        const bool pair = c >= 0xD800 && c <= 0xDBFF;
        const char16_t units[2] = {c, unit(i + 2)};
        const std::u16string_view character(units, pair ? 2 : 1);
        if ((c < 0x20 && c != u'\t' && !lineEnd) || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029 ||
            (c >= 0x80 && EscapeLogText(character) != character))
            return std::string(log) + ": U+" + std::to_string(int(c)) + " at byte " + std::to_string(i);
        if (pair) i += 2;
    }
    return "";
}

class HostileLevelStartThreadTest : public ::testing::Test {
protected:
    void SetUp() override {
        REQUIRE_GFX();
        // Reports on, as the product has them: the engine's own handler keeps
        // them off standard error.
        mAsserts = gAssertEnabled.exchange(1);
        assets = CopySampleAssets("hostile_assets");
        GetStartupHooks() = StartupHooks{};
        LevelHooks() = LevelHookSet{};
        InstallAIModule();
        InstallScriptingModule();
        MissionLua().SetLimits(ScriptLimits());
        engine = StartEngineWithHooks(&window, listener);
        ASSERT_TRUE(engine);
        LevelInfo level{};
        for (LevelListNode* n = engine->GetLevelList(); n; n = n->next)
            if (std::u16string(n->info->name) == u"Fenwick")
                level = *n->info;
        ASSERT_EQ(std::u16string(level.name), u"Fenwick") << "the sample level is not listed";
        listener.Clear();
        ASSERT_TRUE(engine->LoadLevel(&level, &listener));
        ASSERT_TRUE(listener.WaitDone());
        engine->WaitForTask();
        ASSERT_TRUE(listener.Results().at(0).Succeeded()) << WideToUtf8(listener.Results()[0].detail);
        ASSERT_NE(CUnitSet::Instance(), nullptr);
        // The script the soldier set names and the includes that run after
        // it, with their own texts: a hostile mission is the whole of it.
        std::ifstream set(assets / "World" / "Fenwick" / "SoldierSet.xml", std::ios::binary);
        std::stringstream text;
        text << set.rdbuf();
        std::smatch found;
        const std::string xml = text.str();
        ASSERT_TRUE(std::regex_search(xml, found, std::regex("script=\"([^\"]+)\""))) << "no script in the soldier set";
        script = assets / "World" / "Fenwick" / "Scripts" / found[1].str();
        benign = ReadText(script);
        ASSERT_FALSE(benign.empty()) << script;
        if (std::regex_search(xml, found, std::regex("includes=\"([^\"]*)\""))) {
            std::stringstream names(found[1].str());
            for (std::string name; std::getline(names, name, ';');)
                if (!name.empty()) {
                    const fs::path include = assets / "World" / "Fenwick" / "Scripts" / name;
                    includes.emplace_back(include, ReadText(include));
                    ASSERT_FALSE(includes.back().second.empty()) << include;
                }
        }
    }
    void TearDown() override {
        if (engine) {
            engine->Shutdown();
            engine.reset();
        }
        gAssertEnabled = mAsserts;
        LevelHooks() = LevelHookSet{};
        std::error_code ec;
        fs::remove_all(assets, ec);
    }

    void Reset() { ASSERT_TRUE(CCmdManager::Instance()->ExecuteLine(u"soldset.reset 1", false)); }
    // The mission becomes this text alone, and the first include's: the
    // other includes run empty.
    void UseScript(const std::string& text, const std::string& firstInclude = std::string()) {
        std::ofstream(script, std::ios::binary | std::ios::trunc) << text;
        for (const auto& include : includes)
            std::ofstream(include.first, std::ios::binary | std::ios::trunc)
                << (&include == &includes.front() ? firstInclude : std::string());
    }
    // The level's own mission: it starts, runs init and keeps running.
    void StartBenign() {
        UseScript(benign);
        for (const auto& include : includes)
            std::ofstream(include.first, std::ios::binary | std::ios::trunc) << include.second;
        Reset();
        const std::string log = testsupport::ReadLog("LUA.log");
        EXPECT_NE(log.find("Init success\n"), std::string::npos) << log;
        EXPECT_NE(log.find("Lua init success\n"), std::string::npos) << log;
        EXPECT_TRUE(CUnitSet::Instance()->mLuaRunning.load()) << log;
    }

    fs::path assets;
    fs::path script;
    std::string benign;
    std::vector<std::pair<fs::path, std::string>> includes;
    CMemoryWindow window{64, 48};
    RecordingListener listener;
    std::unique_ptr<CEngineImpl> engine;

private:
    int32_t mAsserts = 1;
};

TEST_F(HostileLevelStartThreadTest, EveryHostileMissionStopsAndTheNextStarts) {
    // What a first use loads for good (models, the trace of random draws)
    // is there before the heap is measured.
    UseScript("function init() unit.spawnSquad('w', 'rifle_squad', 60, 60, 0, 1) "
              "unit.spawnVehicle('wt', 'battle_tank', 80, 80, 0, 1, _TypeTank) aux.addPS('explosion_small', 'w', 9, 9) "
              "message.addAIMessagePos(AIMT_EnemySpotted, 1, 1) end");
    Reset();
    ASSERT_NE(testsupport::ReadLog("LUA.log").find("Lua init success"), std::string::npos) << testsupport::ReadLog("LUA.log");
    StartBenign();
    StartBenign();
    const size_t heap = HeapInUse();
    std::vector<Row> rows = EngineRows();
    for (Row& row : SandboxRows()) rows.push_back(std::move(row));
    for (Row& row : StoppedMissionRows()) rows.push_back(std::move(row));
    for (Row& row : ScriptTextRows()) rows.push_back(std::move(row));
    for (Row& row : SpendingRows()) rows.push_back(std::move(row));
    for (Row& row : SavedGameRows()) rows.push_back(std::move(row));
#ifdef TESTSUPPORT_THREAD_SANITIZER
    // The odd ids are the undefined-behaviour stage's row (the asan preset).
    // Under ThreadSanitizer its tens of thousands of refused calls, each
    // unwound by Lua's longjmp, outrun the ceiling and at times crash the
    // sanitizer's own runtime; the level start's threads are watched by the
    // other rows.
    std::erase_if(rows, [](const Row& row) { return row.name == "odd ids through every library function"; });
#endif
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_TRUE(row.include.empty() || !includes.empty()) << "the level's soldier set names no include";
        UseScript(row.script, row.include);
        ScriptLimits limits = ScriptLimits();
        if (row.heavy) {
            limits.seconds *= kWorkScale;
            limits.wallSeconds *= kWorkScale;
        }
        if (row.wallAside) limits.wallSeconds = kWallAside;
        MissionLua().SetLimits(limits);
        const size_t mainLog = FileSize("marvolen.log"), aiLog = FileSize("AI.log"), crashLog = FileSize("Crash.log");
        CapturedOutput out(1, fs::current_path() / "hostile_stdout.txt");
        CapturedOutput err(2, fs::current_path() / "hostile_stderr.txt");
        // The level start runs on this thread: its processor time, which
        // load on the machine does not stretch.
        const double start = ThreadSeconds();
        Reset();
        const double seconds = ThreadSeconds() - start;
        const size_t printed = out.End();
        const size_t errors = err.End();

        const std::string log = testsupport::ReadLog("LUA.log");
        // A sanitizer build runs the libraries several times slower: there a
        // time limit may come before the row's own reason.
        std::vector<std::string> whys = row.why;
        if (kWorkScale > 1.0 && row.stops)
            whys.insert(whys.end(), kAnyLimit.begin(), kAnyLimit.end());
        bool named = false;
        for (const std::string& why : whys) named = named || log.find(why) != std::string::npos;
        // The end of the log, where the mission stopped.
        const std::string tail = log.substr(log.size() - std::min<size_t>(log.size(), 2000));
        EXPECT_TRUE(named) << tail;
        EXPECT_EQ(CUnitSet::Instance()->mLuaRunning.load(), !row.stops) << tail;
        // A generous ceiling: the operation's own is 2 s of wall clock.
        EXPECT_LT(seconds, row.ceiling > 0.0 ? row.ceiling : 8.0 * kWorkScale);
        EXPECT_LE(FileSize("marvolen.log") - mainLog, kFewMB);
        EXPECT_LE(FileSize("AI.log") - aiLog, kFewMB);
        EXPECT_LE(FileSize("LUA.log"), kFewMB);
        EXPECT_LE(printed, size_t(0));
        // Assertion reports reach the crash log, within its budget per
        // level, and never standard error.
        EXPECT_EQ(errors, size_t(0)) << "standard error";
        EXPECT_LE(FileSize("Crash.log") - crashLog, kAssertLogBudget + 4096);
        // Whatever the script wrote, no log took a control character raw.
        for (const auto& [file, from] : {std::pair{"marvolen.log", mainLog}, {"AI.log", aiLog}, {"Crash.log", crashLog}, {"LUA.log", size_t(0)}})
            EXPECT_EQ(RawControlAfter(file, from), "");
        if (row.check)
            row.check();
        MissionLua().SetLimits(ScriptLimits());

        StartBenign();
        EXPECT_LE(HeapInUse(), heap + (size_t(8) << 20)) << "the heap after the next level start";
    }
}

}  // namespace
