// Mission scripts are outside input: what they cannot reach, the limits
// that end them, and our pattern matcher, which must answer as Lua's does.

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <new>
#include <stdexcept>
#include <thread>

#include "Engine/core/Options.h"
#include "Engine/scripting/LuaCompat.h"
#include "Engine/scripting/ScriptHost.h"
#include "scripting/HostileScripts.h"
#include "scripting/ScriptTestSupport.h"

namespace {

// Runs scripts that misuse what they are given and checks that a ScriptHost stops them with the
// expected code and message and stays usable. Limits are set before the host is opened, and a test
// of one limit keeps the others far enough away not to be reached first. kHeldState plants globals
// that ExpectStateWorks checks after a script was stopped. The last part evaluates the same
// expressions in a host and in a plain Lua state and compares the answers as text, errors
// included. Work is measured with ThreadSeconds, which counts the thread's processor time, so a
// busy machine does not fail a test.
constexpr const char* kProductionWallClock = "script wall-clock limit of 2 s reached";

// Runs one hostile case; checks the result, the message and the time.
void RunHostile(ScriptHost& host, const Hostile& h) {
    // Clears older messages, because exactly one is expected below: a stopped script must be
    // reported, and reported once.
    SinkLog::Take();
    const double start = ThreadSeconds();
    if (h.call) {
        ASSERT_EQ(host.RunString(h.script), kScriptOk);
        EXPECT_EQ(host.Call(h.call, ">"), h.result);
    } else {
        EXPECT_EQ(host.RunString(h.script), h.result);
    }
    EXPECT_LT(ThreadSeconds() - start, 1.0 * kWorkScale) << "ends within a second of work";
    const std::vector<std::string> messages = SinkLog::Take();
    ASSERT_EQ(messages.size(), 1u) << (messages.empty() ? "" : messages[0]);
    if (!h.message)
        EXPECT_FALSE(messages[0].empty());
    else if (h.endsWith)
        EXPECT_TRUE(EndsWith(messages[0], h.message)) << messages[0];
    else if (std::string(h.message) == kInstructionLimit)
        // A loaded machine stretches the wall clock past the instructions'
        // work: the two limits race, either stops the loop.
        EXPECT_TRUE(messages[0] == kInstructionLimit || messages[0] == kProductionWallClock) << messages[0];
    else
        EXPECT_EQ(messages[0], h.message);
    // Looks for a file of this name in the current directory, which a script that managed to write
    // or run something would have left there.
    EXPECT_FALSE(std::filesystem::exists("pwned"));
}

// The next call works and what the state held is still there.
void ExpectStateWorks(ScriptHost& host) {
    int sum = 0;
    EXPECT_EQ(host.Call("add", "ii>i", 2, 3, &sum), kScriptOk) << SinkLog::TakeOne();
    EXPECT_EQ(sum, 5);
    EXPECT_EQ(host.RunString("counter = counter + 1; assert(keep[3] == 3 and #keep == 3)"), kScriptOk)
        << SinkLog::TakeOne();
}

// All three are globals, so they live on between entries: a table to read, a number to change and
// a function to call from C++.
constexpr const char* kHeldState = "keep = {1, 2, 3}; counter = 0; function add(a, b) return a + b end";

// The default limits but a smaller memory; under a sanitizer the script
// time grows with the work, so that the limit each case names is the one
// that ends it.
bool OpenForHostileScripts(ScriptHost& host) {
    ScriptLimits limits;
    limits.seconds *= kWorkScale;
    limits.wallSeconds *= kWorkScale;
    limits.memoryBytes = kHostileMemoryMB << 20;
    host.SetLimits(limits);
    return OpenLikeMission(host);
}

}  // namespace

// Each case gets a new host, so no case depends on what an earlier one left behind. The state is
// planted after the script was stopped, which shows that new work can begin on that host.
TEST(ScriptSandbox, HostileScriptsOnAFreshHost) {
    for (const Hostile& h : kHostile) {
        SCOPED_TRACE(h.name);
        ScriptHost host;
        ASSERT_TRUE(OpenForHostileScripts(host));
        RunHostile(host, h);
        ASSERT_EQ(host.RunString(kHeldState), kScriptOk) << SinkLog::TakeOne();
        ExpectStateWorks(host);
    }
}

// One host takes every hostile script in turn while holding state from before the first. Damage
// that builds up from case to case would show here and not in the test with fresh hosts.
TEST(ScriptSandbox, HostileScriptsOnAHostHoldingState) {
    ScriptHost host;
    ASSERT_TRUE(OpenForHostileScripts(host));
    ASSERT_EQ(host.RunString(kHeldState), kScriptOk);
    for (const Hostile& h : kHostile) {
        SCOPED_TRACE(h.name);
        RunHostile(host, h);
        ExpectStateWorks(host);
    }
    int counter = 0;
    ASSERT_EQ(host.RunString("function count() return counter end"), kScriptOk);
    ASSERT_EQ(host.Call("count", ">i", &counter), kScriptOk);
    // ExpectStateWorks adds one per case, so the sum equals the number of cases only if no stopped
    // script reset the state or undid an increment.
    EXPECT_EQ(counter, int(std::size(kHostile)));
}

// Looks each name up in the global table from inside a script, as a mission would, and returns the
// first one still present, so that a failure names the culprit.
TEST(ScriptSandbox, OnlyTheSafeLibrariesAreThere) {
    ScriptHost host;
    ASSERT_TRUE(OpenLikeMission(host));
    ASSERT_EQ(host.RunString(
                  "function gone() "
                  "  for _, name in ipairs({'io', 'os', 'debug', 'package', 'require', 'module', 'loadlib', "
                  "                         'dofile', 'loadfile', 'load', 'newproxy', 'table'}) do "
                  "    if _G[name] ~= nil then return name end "
                  "  end "
                  "  if string.dump ~= nil then return 'string.dump' end "
                  "  return '' "
                  "end"),
              kScriptOk);
    const char* present = nullptr;
    ASSERT_EQ(host.Call("gone", ">s", &present), kScriptOk);
    EXPECT_STREQ(present, "");
    // What stays works: text chunks, string.rep, coroutines, pcall.
    ASSERT_EQ(host.RunString("f = loadstring('return 6 * 7') "
                             "local bad, why = loadstring('\\27Lua') "
                             "assert(bad == nil and why == 'precompiled chunks are refused') "
                             "assert(string.rep('ab', 3) == 'ababab' and string.rep('', 2^31) == '' "
                             "       and string.rep('x', 0) == '' and ('-'):rep(-1) == '') "
                             "local co = coroutine.create(function(a) local b = coroutine.yield(a + 1) return b * 2 end) "
                             "local _, one = coroutine.resume(co, 1) local _, two = coroutine.resume(co, 5) "
                             "assert(one == 2 and two == 10) "
                             "assert(select(2, pcall(error, 'e', 0)) == 'e') "
                             "local big = string.rep('abc', 100000) assert(#big == 300000 and big:sub(-4) == 'cabc')"),
              kScriptOk)
        << SinkLog::TakeOne();
    // `f` is the function loadstring made from text. It was stored in a global, so C++ can call it
    // like one defined in a script.
    int product = 0;
    ASSERT_EQ(host.Call("f", ">i", &product), kScriptOk);
    EXPECT_EQ(product, 42);
}

// Standard output is the host program's: print's line goes to the host's
// print sink, or nowhere.
TEST(ScriptSandbox, PrintWritesToThePrintSinkOnly) {
    // The print sink is a plain function pointer, so its lambda writes to a static, cleared here
    // in case the test is repeated.
    static std::vector<std::string> lines;
    lines.clear();
    ScriptHost host;
    ASSERT_TRUE(OpenLikeMission(host));
    // Empties the C buffer first; otherwise output written before the test would land in the
    // capture file and spoil the size check.
    std::fflush(stdout);
    const std::filesystem::path captured = std::filesystem::current_path() / "print_stdout.txt";
    // Keeps a second descriptor of the real standard output, needed to put it back after
    // descriptor 1 is pointed at the file.
    const int saved = ::dup(1);
    {
        FILE* file = std::fopen(captured.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        ::dup2(::fileno(file), 1);
        // Closing the stream does not end the capture: descriptor 1 is a duplicate and still
        // refers to the open file.
        std::fclose(file);
    }
    // No print sink is set yet, so the line must vanish without an error and without reaching
    // standard output.
    EXPECT_EQ(host.RunString("print('dropped')"), kScriptOk);
    host.SetPrintSink([](std::string_view line) { lines.emplace_back(line); });
    EXPECT_EQ(host.RunString("print(1, nil, 'a', true) print() print(setmetatable({}, {__tostring = "
                             "function() return 'me' end})) print('\\0a', 'b\\0')"),
              kScriptOk);
    // A __tostring that returns a table is an error, and no line may reach the sink for it. The
    // list compared below therefore holds only the four earlier lines.
    EXPECT_EQ(host.RunString("print(setmetatable({}, {__tostring = function() return {} end}))"), kScriptRunFailed);
    // Has to come before descriptor 1 is restored, so that anything still buffered goes into the
    // file and is counted.
    std::fflush(stdout);
    ::dup2(saved, 1);
    ::close(saved);
    EXPECT_EQ(std::filesystem::file_size(captured), 0u);
    std::filesystem::remove(captured);
    // The last text is built with its length of 5 because it begins and ends with a zero byte:
    // zero, a, tab, b, zero. It shows that print hands over whole strings and does not stop at a
    // zero.
    EXPECT_EQ(lines, (std::vector<std::string>{"1\tnil\ta\ttrue", "", "me", std::string("\0a\tb\0", 5)}));
    EXPECT_TRUE(EndsWith(SinkLog::TakeOne(), "'tostring' must return a string to 'print'"));
}

// A C++ exception from a native function is the function's script error:
// pcall catches it, the state goes on.
TEST(ScriptSandbox, ANativeFunctionsExceptionIsItsScriptError) {
    ScriptHost host;
    ASSERT_TRUE(OpenLikeMission(host));
    const ScriptFunction throwing[] = {
        {"alloc", [](lua_State*) -> int { throw std::bad_alloc(); }},
        {"range", [](lua_State*) -> int { throw std::out_of_range("index 7 of 3"); }},
        {"other", [](lua_State*) -> int { throw 42; }},
        {nullptr, nullptr},
    };
    ASSERT_TRUE(host.Register("lib", throwing));
    SinkLog::Take();
    // The native call stands on the second line of the chunk, so the expected position is 2. This
    // shows that the error carries the place of the Lua caller.
    EXPECT_EQ(host.RunString("x = 1\nlib.alloc()"), kScriptRunFailed);
    EXPECT_EQ(SinkLog::TakeOne(), "[string \"line\"]:2: alloc failed - out of memory");
    EXPECT_EQ(host.RunString("lib.range()"), kScriptRunFailed);
    EXPECT_EQ(SinkLog::TakeOne(), "[string \"line\"]:1: range failed - index 7 of 3");
    // Here pcall calls the function directly, so no line of Lua code is the caller and the message
    // has no position in front.
    ASSERT_EQ(host.RunString("ok, why = pcall(lib.other) assert(not ok and why == 'other failed - internal error')"),
              kScriptOk)
        << SinkLog::TakeOne();
    ASSERT_EQ(host.RunString(kHeldState), kScriptOk);
    ExpectStateWorks(host);
}

// One engine operation has one budget for all its entries; a spent budget
// stops every further entry of the operation, native functions called
// directly included, and the next operation starts afresh.
TEST(ScriptSandbox, AnOperationSharesOneBudget) {
    static int counted = 0;
    counted = 0;
    ScriptHost host;
    ScriptLimits limits;
    // The loop in `work` costs about two instructions a step, so 150000 steps take some 300000.
    // Three calls come to 900000 of the million, and a fourth would need 1.2 million.
    limits.instructions = 1'000'000;
    host.SetLimits(limits);
    ASSERT_TRUE(OpenLikeMission(host));
    // Counts how often the native function really ran, which separates an entry that was refused
    // from one that ran and then failed.
    const ScriptFunction count[] = {{"count", [](lua_State*) { ++counted; return 0; }}, {nullptr, nullptr}};
    ASSERT_TRUE(host.Register("lib", count));
    // `tally` makes the library function a global, so that Call can reach it by name with no Lua
    // code in between.
    ASSERT_EQ(host.RunString("function work(n) local x = 0 for i = 1, n do x = x + i end return x end "
                             "tally = lib.count"),
              kScriptOk);
    SinkLog::Take();
    {
        // About two instructions a step: three calls fit, the fourth does not.
        ScriptHost::Operation operation(host);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(host.Call("work", "i", 150000), kScriptOk);
        EXPECT_EQ(host.Call("tally", ">"), kScriptOk);
        EXPECT_EQ(host.Call("work", "i", 150000), kScriptCallFailed);
        EXPECT_EQ(SinkLog::TakeOne(), "script instruction limit of 1000000 reached");
        // The budget is spent, so the native function is refused before it runs and `counted`
        // stays at 1. The call here and the RunString after it report one message each, hence the
        // two below.
        EXPECT_EQ(host.Call("tally", ">"), kScriptCallFailed);
        EXPECT_EQ(host.RunString("x = 1"), kScriptRunFailed);
        EXPECT_EQ(SinkLog::Take().size(), 2u);
    }
    EXPECT_EQ(counted, 1);
    // 400000 steps cost about 800000 instructions. That fits only into a fresh budget, which shows
    // that the end of the operation cleared the spent one.
    EXPECT_EQ(host.Call("work", "i", 400000), kScriptOk) << SinkLog::TakeOne();
    EXPECT_EQ(host.Call("tally", ">"), kScriptOk);
    EXPECT_EQ(counted, 2);
}

// An operation is its thread's: another thread's entries meanwhile (the
// camera's texts during a level start) neither spend from it nor share its
// spent budget.
TEST(ScriptSandbox, ConcurrentEntriesOfAnotherThreadHaveBudgetsOfTheirOwn) {
    ScriptHost host;
    ScriptLimits limits;
    // 300000 steps cost about 600000 instructions, so one call fits into the million and two in
    // the same budget do not.
    limits.instructions = 1'000'000;
    host.SetLimits(limits);
    ASSERT_TRUE(OpenLikeMission(host));
    ASSERT_EQ(host.RunString("function work(n) local x = 0 for i = 1, n do x = x + i end return x end"), kScriptOk);
    SinkLog::Take();
    ScriptHost::Operation operation(host);
    EXPECT_EQ(host.Call("work", "i", 300000), kScriptOk);
    // Three calls of about 600000 instructions each succeed although no two would fit into one
    // budget, so every entry of this thread has its own. Joining at once keeps the order fixed
    // while the operation of the main thread stays open.
    std::thread([&host] {
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(host.Call("work", "i", 300000), kScriptOk);
    }).join();
    // The second call of the main thread within its operation brings the total to about 1.2
    // million and is stopped. The calls of the other thread in between neither added to that total
    // nor reset it.
    EXPECT_EQ(host.Call("work", "i", 300000), kScriptCallFailed);
    EXPECT_EQ(SinkLog::TakeOne(), "script instruction limit of 1000000 reached");
    // The operation is still open and its budget spent, but the other thread may run all the same.
    std::thread([&host] { EXPECT_EQ(host.Call("work", "i", 300000), kScriptOk); }).join();
    EXPECT_TRUE(SinkLog::Take().empty());
}

// Time in native functions is outside the script time but inside the
// operation's wall clock, looked at after each native function.
TEST(ScriptSandbox, TheWallClockCountsNativeFunctions) {
    static int naps = 0;
    naps = 0;
    ScriptHost host;
    ScriptLimits limits;
    // With naps of 0.3 s the clock stands at 0.3 s after the first and 0.6 s after the second, so
    // the limit of 0.5 s is found passed after the second.
    limits.wallSeconds = 0.5;
    host.SetLimits(limits);
    ASSERT_TRUE(OpenLikeMission(host));
    // The count goes up after the sleep but before the host looks at the clock again, so the nap
    // that breaks the limit is counted too.
    const ScriptFunction slow[] = {
        {"nap", [](lua_State*) { std::this_thread::sleep_for(std::chrono::milliseconds(300)); ++naps; return 0; }},
        {nullptr, nullptr},
    };
    ASSERT_TRUE(host.Register("lib", slow));
    SinkLog::Take();
    // The pcall around each nap must not swallow the limit's error; otherwise the loop would go on
    // through all ten naps.
    EXPECT_EQ(host.RunString("for i = 1, 10 do pcall(lib.nap) end"), kScriptRunFailed);
    EXPECT_EQ(SinkLog::TakeOne(), "script wall-clock limit of 0.5 s reached");
    EXPECT_EQ(naps, 2);
    // Time between the entries of an operation is the engine's, not the script's.
    naps = 0;
    {
        ScriptHost::Operation operation(host);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(host.RunString("x = 1"), kScriptOk) << SinkLog::TakeOne();
            // Three pauses add up to 0.45 s. If they counted, the first nap below would bring the
            // clock to 0.75 s and fail, yet it has to succeed.
            std::this_thread::sleep_for(std::chrono::milliseconds(150));
        }
        EXPECT_EQ(host.RunString("lib.nap()"), kScriptOk) << SinkLog::TakeOne();
        // The two naps add up across the entries of the operation: 0.3 s after the first and 0.6 s
        // after this one.
        EXPECT_EQ(host.RunString("lib.nap()"), kScriptRunFailed);
        EXPECT_EQ(SinkLog::TakeOne(), "script wall-clock limit of 0.5 s reached");
    }
}

// The clocks the allocator looks at stop the thread that runs, however a
// coroutine came to run: one of Lua's own functions working on a long text
// runs no hook, and a coroutine's own hook would look only a thousand of
// them later.
TEST(ScriptSandbox, TheWallClockHoldsInsideEveryCoroutine) {
    // The ways differ in who starts the coroutine: a direct call, coroutine.resume, an __index
    // lookup, a gsub callback, and a coroutine nested in another under pcall. The last one also
    // shows that the pcall cannot keep the error to itself.
    const char* ways[] = {
        "coroutine.wrap(work)()",
        "coroutine.resume(coroutine.create(work))",
        "local t = setmetatable({}, {__index = coroutine.wrap(work)}) return t.x",
        "string.gsub('x', 'x', coroutine.wrap(work))",
        ("coroutine.wrap(function() pcall(coroutine.resume, coroutine.create(function() coroutine.wrap(work)() end)) "
         "end)()"),
    };
    for (const char* way : ways) {
        SCOPED_TRACE(way);
        ScriptHost host;
        ScriptLimits limits;
        // Set far out of reach, so that the wall clock is the limit that ends the loop.
        limits.seconds = 60.0;
        limits.wallSeconds = 0.2;
        host.SetLimits(limits);
        ASSERT_TRUE(OpenLikeMission(host));
        // The string is 2^22 bytes long and upper() builds a new one each time, so every turn
        // allocates about 4 MB while costing only a few instructions.
        ASSERT_EQ(host.RunString("local s = string.rep('a', 2^22) function work() while true do s:upper() end end"),
                  kScriptOk);
        SinkLog::Take();
        // The thread's processor time: a loop the wall clock did not stop
        // would spend the script time limit of 60 s, while a loaded machine
        // stretches only the wall time around the stop.
        const double start = ThreadSeconds();
        EXPECT_EQ(host.RunString(way), kScriptRunFailed);
        EXPECT_LT(ThreadSeconds() - start, 0.2 + 0.3 * kWorkScale);
        EXPECT_EQ(SinkLog::TakeOne(), "script wall-clock limit of 0.2 s reached");
    }
}

// "setpause" and "setstepmul" take 100 to 1000, a value outside the nearest
// end: a step multiplier of 0, or a huge one, makes every allocation a whole
// collection. Errors name the function and the line, as Lua's own do.
TEST(ScriptSandbox, TheCollectorsTuningStaysWithinItsRange) {
    ScriptHost host;
    ASSERT_TRUE(OpenLikeMission(host));
    // collectgarbage returns the previous setting, so `set` stores a value and reads back what was
    // kept by storing 200 over it. Called without a value it gives 100, the same as for 0, and NaN
    // lands on the lower end as well.
    EXPECT_EQ(host.RunString("local function set(what, value) collectgarbage(what, value) "
                             "  return collectgarbage(what, 200) end "
                             "for _, what in ipairs({'setpause', 'setstepmul'}) do "
                             "  assert(set(what, 0) == 100 and set(what, -1) == 100 and set(what, -2^40) == 100 "
                             "         and set(what, 0/0) == 100 and set(what) == 100) "
                             "  assert(set(what, 2^30) == 1000 and set(what, 1/0) == 1000 and set(what, 1000.5) == 1000) "
                             "  assert(set(what, 100) == 100 and set(what, 999) == 999) "
                             "end"),
              kScriptOk)
        << SinkLog::TakeOne();
    // Two newlines put the call on the third line, so the expected position proves that it is
    // taken from the caller and is not a fixed 1.
    EXPECT_EQ(host.RunString("local a = 1\n\ncollectgarbage('colect')"), kScriptRunFailed);
    EXPECT_EQ(SinkLog::TakeOne(), "[string \"line\"]:3: bad argument #1 to 'collectgarbage' (invalid option 'colect')");
}

TEST(ScriptSandbox, TheInstructionBudgetRestartsAtEachEntry) {
    ScriptHost host;
    ScriptLimits limits;
    limits.instructions = 1'000'000;
    host.SetLimits(limits);
    ASSERT_TRUE(OpenLikeMission(host));
    SinkLog::Take();
    ASSERT_EQ(host.RunString("function work(n) local x = 0 for i = 1, n do x = x + i end return x end"), kScriptOk);
    // With no Operation around them the three calls may each cost about 600000 of the million
    // instructions. Sharing a budget, the second would already fail.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(host.Call("work", "i", 300000), kScriptOk);
    // 600000 steps need about 1.2 million instructions, too many for a single entry. The call
    // after it shows that the failure is not carried over.
    EXPECT_EQ(host.Call("work", "i", 600000), kScriptCallFailed);
    EXPECT_EQ(SinkLog::TakeOne(), "script instruction limit of 1000000 reached");
    EXPECT_EQ(host.Call("work", "i", 300000), kScriptOk);
}

TEST(ScriptSandbox, WorkInsideLuaFunctionsIsBoundedByScriptTime) {
    // Comparing two 1 MB strings runs in C without the hook: only the time stops it.
    ScriptHost host;
    ScriptLimits limits;
    // Short enough to end the loop quickly. Each comparison reads through the megabyte strings for
    // only a few instructions, so the instruction limit is far off.
    limits.seconds = 0.2;
    limits.wallSeconds = 60.0;  // a loaded machine must not reach it first
    host.SetLimits(limits);
    ASSERT_TRUE(OpenLikeMission(host));
    SinkLog::Take();
    const double start = ThreadSeconds();
    EXPECT_EQ(host.RunString("local s = string.rep('a', 2^20) while true do local _ = s < s end"),
              kScriptRunFailed);
    // Shows that the limit is noticed soon after it passes and not just at some later point; the
    // bound grows with kWorkScale, as the work does under a sanitizer.
    EXPECT_LT(ThreadSeconds() - start, 1.0 * kWorkScale);
    EXPECT_EQ(SinkLog::TakeOne(), "script time limit of 0.2 s reached");
}

namespace {

// Spends processor time and does not sleep, because sleeping would not show up in a clock of
// processor time. The volatile variable keeps the compiler from removing the loop.
void Burn(double seconds) {
    const double until = ThreadSeconds() + seconds;
    volatile double x = 0;
    while (ThreadSeconds() < until)
        x = x + 1;
}

}  // namespace

TEST(ScriptSandbox, NativeFunctionsDoNotSpendScriptTime) {
    ScriptHost host;
    ScriptLimits limits;
    // One call of busy burns 0.25 s, already more than the limit of 0.1 s, so the script survives
    // only if native time is left out.
    limits.seconds = 0.1;
    limits.wallSeconds = 60.0;
    host.SetLimits(limits);
    // Opened by hand with the base library and the string library, which is all these scripts use.
    ASSERT_EQ(host.Open(nullptr, nullptr, SinkLog::Sink), kScriptOk);
    ASSERT_TRUE(host.OpenStringLibrary());
    const ScriptFunction work[] = {
        {"busy", [](lua_State*) { Burn(0.25); return 0; }},
        {"busyThenFail", [](lua_State* L) { Burn(0.25); return luaL_error(L, "failed late"); }},
        {nullptr, nullptr},
    };
    ASSERT_TRUE(host.Register("work", work));
    SinkLog::Take();
    // Two calls burn about 0.5 s together, five times the script time limit, and the run must
    // still succeed.
    EXPECT_EQ(host.RunString("work.busy() work.busy()"), kScriptOk) << SinkLog::TakeOne();
    // A native that raised is out of the way too, and the limit still holds after it.
    EXPECT_EQ(host.RunString("local ok = pcall(work.busyThenFail) assert(not ok) "
                             "local s = string.rep('a', 2^20) while true do local _ = s < s end"),
              kScriptRunFailed);
    // The native function left by an error and not by returning. Script time has to run again
    // after that too, or the endless loop that follows would not be stopped by this limit.
    EXPECT_EQ(SinkLog::TakeOne(), "script time limit of 0.1 s reached");
}

TEST(ScriptSandbox, TheMemoryLimitComesFromTheOption) {
    {
        // No option object exists yet in this scope, so the host uses its default. The string
        // would need 2^30 bytes, far above 64 MB.
        ScriptHost byDefault;
        ASSERT_TRUE(OpenLikeMission(byDefault));
        SinkLog::Take();
        EXPECT_EQ(byDefault.RunString("local s = string.rep('x', 2^30)"), kScriptRunFailed);
        EXPECT_EQ(SinkLog::TakeOne(), "script memory limit of 64 MB reached");
    }
    AIOptions options;
    // The option is set before the host is opened and is not handed to it; the message below shows
    // that the host picked up the 8.
    options.ScriptMemory.Set(8);
    ScriptHost host;
    ASSERT_TRUE(OpenLikeMission(host));
    SinkLog::Take();
    // 2^23 bytes are exactly 8 MB. The string alone would fill the whole allowance, and with the
    // rest of the state it goes over. The 1 MB string further down fits, so the host recovers.
    EXPECT_EQ(host.RunString("local s = string.rep('x', 2^23)"), kScriptRunFailed);
    EXPECT_EQ(SinkLog::TakeOne(), "script memory limit of 8 MB reached");
    EXPECT_EQ(host.RunString("local s = string.rep('x', 2^20)"), kScriptOk);
    EXPECT_LE(host.GetMemoryUsed(), size_t(8) << 20);
}

TEST(ScriptSandbox, AStateFullOfLiveDataFailsCleanlyAndReopens) {
    ScriptHost host;
    ScriptLimits limits;
    limits.memoryBytes = size_t(4) << 20;
    host.SetLimits(limits);
    ASSERT_TRUE(OpenLikeMission(host));
    SinkLog::Take();
    // `hoard` is a global, so the collector may not free any of its tables, and the memory stays
    // nearly full after the error.
    EXPECT_EQ(host.RunString("hoard = {} while true do hoard[#hoard + 1] = {} end"), kScriptRunFailed);
    EXPECT_EQ(SinkLog::TakeOne(), "script memory limit of 4 MB reached");
    // The hoard is live: later work fails with the same message, never worse.
    for (int i = 0; i < 3; ++i) {
        const int result = host.RunString("local t = {} for i = 1, 1000 do t[i] = {} end");
        EXPECT_NE(result, kScriptOk);
        EXPECT_EQ(SinkLog::TakeOne(), "script memory limit of 4 MB reached");
    }
    int ignored = 0;
    // No such function exists, so the call could not succeed in any case. What counts is that it
    // returns an error with memory exhausted and does not bring the process down.
    EXPECT_NE(host.Call("nothing", "i>i", 1, &ignored), kScriptOk);
    SinkLog::Take();
    // Opening the host again drops the old state along with the hoard, and small scripts run once
    // more.
    ASSERT_TRUE(OpenLikeMission(host));
    EXPECT_EQ(host.RunString("x = 1"), kScriptOk);
}

// Each `n = n + 1` reads the global and writes it back. Increments would be lost if two entries
// could interleave on the host, so the exact total at the end proves that they take turns.
TEST(ScriptSandbox, ConcurrentRunStringOnOneHost) {
    ScriptHost host;
    ASSERT_TRUE(OpenLikeMission(host));
    ASSERT_EQ(host.RunString("n = 0; function bump() n = n + 1 end"), kScriptOk);
    SinkLog::Take();
    constexpr int kRounds = 300;
    // Each round adds one through RunString and one through Call, so both kinds of entry are mixed
    // with those of the other thread.
    auto worker = [&host](bool spin) {
        for (int i = 0; i < kRounds; ++i) {
            EXPECT_EQ(host.RunString("n = n + 1"), kScriptOk);
            EXPECT_EQ(host.Call("bump", ">"), kScriptOk);
        }
        if (spin) {  // one hostile entry meanwhile: it holds the host, then gives way
            EXPECT_EQ(host.RunString("while true do end"), kScriptRunFailed);
        }
    };
    // Only the first thread ends with the endless loop, so the other may still have rounds to do
    // and then has to wait until the limit stops it.
    std::thread a(worker, true), b(worker, false);
    a.join();
    b.join();
    int n = 0;
    ASSERT_EQ(host.RunString("function get() return n end"), kScriptOk);
    ASSERT_EQ(host.Call("get", ">i", &n), kScriptOk);
    // Two threads, 300 rounds each and two increments a round make 1200.
    EXPECT_EQ(n, 4 * kRounds);
    // The instruction limit, or on a loaded machine the wall clock racing it.
    const std::vector<std::string> stopped = SinkLog::Take();
    ASSERT_EQ(stopped.size(), 1u);
    EXPECT_TRUE(stopped[0] == kInstructionLimit || stopped[0] == kProductionWallClock) << stopped[0];
}

// ---------------------------------------------------------------- patterns

namespace {

// Both states get these: results become one comparable text.
constexpr const char* kProbePrelude =
    "function ser(...) local n = select('#', ...) local out = n .. ':' "
    "  for i = 1, n do local v = select(i, ...) out = out .. type(v) .. '=' .. tostring(v) .. ';' end "
    "  return out end "
    "function collect(f) local out = '' "
    "  for k = 1, 50 do local r = {f()} if r[1] == nil then break end "
    "    for j = 1, #r do out = out .. tostring(r[j]) .. ';' end out = out .. '|' end "
    "  return out end ";

// Wraps the expression in pcall and writes the number, type and value of everything returned, so
// errors compare as well as results. For string.find('hello world', 'o w') the text is
// "3:boolean=true;number=5;number=7;", the first value being pcall's own. `collect` runs an
// iterator for at most 50 rounds, so one that does not end cannot hang the test.
std::string ProbeText(const std::string& expression) {
    return std::string(kProbePrelude) + "function probe() return ser(pcall(function() return " + expression +
           " end)) end";
}

// Lua 5.1's own string library, for comparison.
std::string WithLuasLibrary(const std::string& expression) {
    // The deleter closes the state on every way out. The returned std::string is built before
    // that, so it does not depend on memory of the state.
    std::unique_ptr<lua_State, void (*)(lua_State*)> state(luaL_newstate(), lua_close);
    lua_State* L = state.get();
    lua50::OpenLibrary(L, luaopen_base, "");
    lua50::OpenLibrary(L, luaopen_string, LUA_STRLIBNAME);
    const std::string text = ProbeText(expression);
    // The chunk is named "line", as RunString names its own, so positions in error messages agree
    // on both sides. If loading fails the run is skipped, and either failure leaves its message on
    // top of the stack.
    if (luaL_loadbuffer(L, text.data(), text.size(), "line") != 0 || lua_pcall(L, 0, 0, 0) != 0)
        return std::string("setup: ") + lua_tostring(L, -1);
    lua_getglobal(L, "probe");
    if (lua_pcall(L, 0, 1, 0) != 0)
        return std::string("probe: ") + lua_tostring(L, -1);
    return lua_tostring(L, -1);
}

// A new host for each expression, so no setting or global carries over to the next. The "setup"
// and "probe" prefixes set a failure of the harness apart from an error that the expression itself
// raised.
std::string WithOurs(const std::string& expression) {
    ScriptHost host;
    if (!OpenLikeMission(host) || host.RunString(ProbeText(expression).c_str()) != kScriptOk)
        return "setup: " + SinkLog::TakeOne();
    const char* out = nullptr;
    if (host.Call("probe", ">s", &out) != kScriptOk)
        return "probe: " + SinkLog::TakeOne();
    // The text is copied into the returned std::string before the host is destroyed, while the
    // pointer from the script still refers to a live state.
    return out;
}

}  // namespace

TEST(ScriptPatterns, AnswerAsLuasOwn) {
    // Malformed patterns are here on purpose, since the error texts must agree too. The pair with
    // 32 and 33 parentheses lies on either side of Lua 5.1's limit of 32 captures. Start positions
    // include fractions, negative ones and ones past the end, and the empty pattern tests that a
    // match without length still moves forward.
    const char* expressions[] = {
        "string.find('hello world', 'o w')",
        "string.find('hello world', 'l+')",
        "string.find('hello', 'l', 1, true)",
        "string.find('a.b', '.', 1, true)",
        "string.find('a+b', '+', 1, true)",
        "string.find('a+b', '+')",
        "string.find('hello', '')",
        "string.find('hello', '', 10)",
        "string.find('hello', '', -2)",
        "string.find('hello', 'l', -100)",
        "string.find('hello', 'l', 1.9)",
        "string.find('hello', 'xyz', 1, true)",
        "string.find('', '')",
        "string.find('hello', '^h')",
        "string.find('hello', '^e')",
        "string.find('hello', 'o$')",
        "string.find('he$llo', '$l')",
        "string.find('  key = value ', '(%w+)%s*=%s*(%w+)')",
        "string.find('THE (quick) fox', '%((%a+)%)')",
        "string.find('f(a(b)c)d', '%b()')",
        "string.find('f(a(b c)d', '%b()')",
        "string.find('THE (quick) fox', '%f[%a]%a+', 5)",
        "string.find('hello', '%f[%z]')",
        "string.find('hello', '()ll()')",
        "string.find(string.rep('ab', 50), '(ab)+$')",
        "('hello'):find('l')",
        "string.match('hello', '(h)(e)(l)(l)(o)')",
        "string.match('2024-01-05', '(%d+)-(%d+)-(%d+)')",
        "string.match('abcabc', '(abc)%1')",
        "string.match('abcabd', '(abc)%1')",
        "string.match('  trim me  ', '^%s*(.-)%s*$')",
        "string.match('x=1, y=2', '[%a_][%w_]*')",
        "string.match('a]b', '[]]')",
        "string.match('a-b', '[a%-]+')",
        "string.match('az-', '[a-z]+')",
        "string.match('abc', '[^a]+')",
        "string.match('\\0ab', '%z')",
        "string.match('ABCdef', '%u+')",
        "string.match('ABCdef', '%U+')",
        "string.match('a1b2', '%D+')",
        "string.match(' \\t\\n x', '%s+')",
        "string.match('a.b,c!', '%p+')",
        "string.match('hello', '.-l')",
        "string.match('hello', '.*l')",
        "string.match('hello', 'x?h')",
        "string.match('hello', 'l+o?')",
        "string.match('', '.*')",
        "string.match('abc', '()')",
        "string.match('abc', '()', 4)",
        "string.match('abc', 'b', -1)",
        "string.match('x', string.rep('(', 32) .. 'x' .. string.rep(')', 32))",
        "string.match('x', string.rep('(', 33) .. 'x' .. string.rep(')', 33))",
        "string.gsub('hello world', 'o', '0')",
        "string.gsub('hello world', '(o)', '[%1]')",
        "string.gsub('hello world', '%w+', '%0 %0', 1)",
        "string.gsub('hello', '', '-')",
        "string.gsub('abc', '%w', {a = 1, b = true})",
        "string.gsub('abc', '%w', function(c) if c == 'b' then return false end return c:upper() end)",
        "string.gsub('abc', '(%w)', function(c) return nil end)",
        "string.gsub('hello', 'l', '%%')",
        "string.gsub('hello', 'l', '%')",
        "string.gsub('hello', 'l', '%x')",
        "string.gsub('abc', '^a', 'x')",
        "string.gsub('aaa', '^a', 'x')",
        "string.gsub('abc', 'b', 5)",
        "string.gsub(123, 2, 9)",
        "string.gsub('abc', '.', {a = {}})",
        "string.gsub('abc', '.', true)",
        "string.gsub('abc', '(', 'x')",
        "string.gsub('abc', '%', 'x')",
        "string.gsub('abc', '[a', 'x')",
        "string.gsub('abc', '[a%', 'x')",
        "string.gsub('abc', '%b', 'x')",
        "string.gsub('abc', '%f', 'x')",
        "string.gsub('abc', '(a)%2', 'x')",
        "string.gsub('abc', ')', 'x')",
        "string.gsub('abc', '(a)', '%2')",
        "string.gsub('abc', 'b', 'x', 0)",
        "string.gsub('abc', '', 'x', 2)",
        "collect(string.gmatch('one two three', '%a+'))",
        "collect(string.gmatch('k1=v1, k2=v2', '(%w+)=(%w+)'))",
        "collect(string.gmatch('abc', ''))",
        "collect(string.gmatch('^a^b', '^%a'))",
        "collect(string.gmatch('a,b,,c', '([^,]*)'))",
        "collect(string.gfind('a,b,,c', '()[^,]*()'))",
        "string.find('abc', nil)",
        "string.gmatch('abc')",
    };
    // Expected values are not written down: Lua's own library supplies them at run time, so a new
    // case needs only its expression.
    for (const char* expression : expressions) {
        SCOPED_TRACE(expression);
        EXPECT_EQ(WithOurs(expression), WithLuasLibrary(expression));
    }
}

// The base library's replaced functions as ordinary code sees them: nesting
// through pcall as deep as Lua allows, argument errors that name the
// function and the line, and the same results.
TEST(ScriptPatterns, TheReplacedBaseFunctionsAnswerAsLuasOwn) {
    // The unpack cases with 7000 and 9000 results lie on either side of Lua 5.1's default limit of
    // 8000 stack slots for C functions, and the one ending at 2^31 - 1 reaches the largest int,
    // where a careless counter would overflow. The two coroutine cases that resume themselves or
    // each other must give an error and not recurse. The setpause and setstepmul values stay
    // between 100 and 1000, where the host's narrower range makes no difference.
    const char* expressions[] = {
        "(function() local function f(n) if n == 0 then return 0 end local ok, v = pcall(f, n - 1) "
        "if not ok then error(v, 0) end return v + 1 end return f(150) end)()",
        "(function() local function f(n) if n == 0 then return 0 end local ok, v = xpcall(function() "
        "return f(n - 1) end, function(m) return m end) if not ok then error(v, 0) end return v + 1 end "
        "return f(60) end)()",
        "(function() local function f(n) if n == 0 then return 0 end local co = coroutine.create(f) "
        "local ok, v = coroutine.resume(co, n - 1) if not ok then error(v, 0) end return v + 1 end "
        "return f(150) end)()",
        "coroutine.resume(1)",
        "coroutine.resume()",
        "pcall()",
        "xpcall(print)",
        "pcall(error, 'e')",
        "pcall(error)",
        "pcall(function(...) return select('#', ...), ... end, 1, nil, 3)",
        "xpcall(function() error('x') end, function(m) return 'handled ' .. m end)",
        "xpcall(function() error('x') end, nil)",
        "xpcall(function() return 1, 2 end, print)",
        "(function() local co = coroutine.create(function(a, b) local c = coroutine.yield(a + b) return c * 2 end) "
        "return select(2, coroutine.resume(co, 1, 2)), select(2, coroutine.resume(co, 5)), coroutine.resume(co) end)()",
        "(function() local co co = coroutine.create(function() return coroutine.resume(co) end) "
        "return coroutine.resume(co) end)()",
        "(function() local a, b a = coroutine.create(function() return coroutine.resume(b) end) "
        "b = coroutine.create(function() return coroutine.resume(a) end) return coroutine.resume(a) end)()",
        "coroutine.resume(coroutine.create(function() error('in') end))",
        "coroutine.resume(coroutine.create(function() error(setmetatable({}, {__tostring = function() "
        "return 'obj' end})) end))",
        "coroutine.wrap(function(x) coroutine.yield(x) end)(4)",
        "string.gfind == string.gmatch",
        "unpack({1, 2, 3})",
        "unpack({1, 2, 3}, 2)",
        "unpack({1, 2, 3}, -1, 1)",
        "unpack({1, 2, 3}, 3, 1)",
        "unpack({1, 2, 3}, 2.9, 3.9)",
        "unpack({}, 1, 5)",
        "select('#', unpack({}, 1, 7000))",
        "unpack({1}, 1, 9000)",
        "unpack({}, 2^31 - 2, 2^31 - 1)",
        "unpack()",
        "unpack({}, 'x')",
        "unpack({n = 3})",
        "collectgarbage('colect')",
        "collectgarbage({})",
        "collectgarbage('step', 'x')",
        "collectgarbage()",
        "collectgarbage('collect', 2^40)",
        "type(collectgarbage('count')), type(collectgarbage('step', 2^40))",
        "collectgarbage('stop'), collectgarbage('restart')",
        "collectgarbage('setpause', 150), collectgarbage('setpause', '300'), collectgarbage('setpause', 200)",
        "collectgarbage('setstepmul', 400.9), collectgarbage('setstepmul', 200)",
    };
    for (const char* expression : expressions) {
        SCOPED_TRACE(expression);
        EXPECT_EQ(WithOurs(expression), WithLuasLibrary(expression));
    }
}
