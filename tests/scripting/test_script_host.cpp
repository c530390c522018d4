// The script host: opening, running, calling through signatures, libraries,
// the sandbox's per-script globals, the sink and the argument readers.

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>

#include "Engine/core/Store.h"
#include "Engine/scripting/LuaCompat.h"
#include "Engine/scripting/ScriptHost.h"
#include "scripting/ScriptTestSupport.h"
#include "support/TempDir.h"

namespace {

// Drives ScriptHost from C++ with short Lua texts and judges each entry by its result code, the
// values written through the signature's pointers and the messages left in SinkLog. The fixture
// opens one host as a mission does and empties the log, so what a test finds there is its own. The
// sink is shared by all hosts, so a test that moves it puts it back. Native probe functions report
// through static variables, because they are plain function pointers and can capture nothing.
// Tests that need a different start, or none, build their own host.
class ScriptHostTest : public ::testing::Test {
protected:
    // A fatal failure here makes gtest skip the test body, so no test runs against a host that did
    // not open.
    void SetUp() override {
        ASSERT_TRUE(OpenLikeMission(host));
        SinkLog::Take();
    }
    // The number of values on the state's stack. Comparing it before and after an entry shows
    // whether the entry left something behind or popped too much. The host must be open, since a
    // closed one has a null state.
    int Top() const { return lua_gettop(host.GetState()); }

    ScriptHost host;
};

// Expected message: none, exactly this text, or any text at all.
struct Message {
    // The text is compared for kExact alone. kAny still demands exactly one message and a
    // non-empty one; it serves the cases whose wording the test does not pin down.
    enum Kind { kNone, kExact, kAny } kind;
    const char* text;
};
constexpr Message kNoMessage{Message::kNone, ""};
constexpr Message kAnyMessage{Message::kAny, ""};
// Keeps the pointer and copies nothing, so the text must outlive the Message; the cases pass
// string literals.
constexpr Message Exactly(const char* text) { return {Message::kExact, text}; }

}  // namespace

// Each case sets up its function, acts once, then has its result code, the stack height and the
// messages checked. The stack check matters most for the failing cases, where a result or an error
// value could easily stay behind.
TEST_F(ScriptHostTest, EdgeCases) {
    struct Case {
        const char* name;
        const char* script;  // run first
        // A std::function and not a plain function pointer, because the '>b' case captures
        // `untouched` by reference.
        std::function<int(ScriptHost&)> act;
        int result;
        Message message;
    };
    // Starts as true, so that a '>b' which stored a default false for the missing result would be
    // noticed.
    bool untouched = true;
    // Two kinds of bad signature are told apart. An unknown letter gives kScriptBadSignature and
    // no message, while a result of the wrong type gives the same code and names the type that was
    // needed. Results are not converted: '10' is refused for 'd' and 10 for 's', although Lua
    // itself would turn one into the other. An error value that is not a string is reported by its
    // type, so error({}) gives "script error with a table value".
    const Case cases[] = {
        {"undefined name", "", [](ScriptHost& h) { return h.Call("nosuch", ">"); }, kScriptCallFailed, kAnyMessage},
        {"'>' runs the function", "function f() ran = true end",
         [](ScriptHost& h) { return h.Call("f", ">"); }, kScriptOk, kNoMessage},
        {"'>b' without a result", "function f() end",
         [&](ScriptHost& h) { return h.Call("f", ">b", &untouched); }, kScriptBadSignature,
         Exactly("LUA: invalid return - boolean result needed")},
        {"letter x", "function f() ran = true end", [](ScriptHost& h) { return h.Call("f", "x"); },
         kScriptBadSignature, kNoMessage},
        {"result letter x", "function f() return 1 end", [](ScriptHost& h) { return h.Call("f", ">x"); },
         kScriptBadSignature, kNoMessage},
        {"no '>' drops the results", "function f() return 1, 2, 3 end",
         [](ScriptHost& h) { return h.Call("f", "i", 4); }, kScriptOk, kNoMessage},
        {"'>d' of a numeric string", "function f() return '10' end",
         [](ScriptHost& h) { double d = 0; return h.Call("f", ">d", &d); }, kScriptBadSignature,
         Exactly("LUA: invalid return - number result needed")},
        {"'>i' of a boolean", "function f() return true end",
         [](ScriptHost& h) { int i = 0; return h.Call("f", ">i", &i); }, kScriptBadSignature,
         Exactly("LUA: invalid return - number result needed")},
        {"'>s' of a number", "function f() return 10 end",
         [](ScriptHost& h) { const char* s = nullptr; return h.Call("f", ">s", &s); }, kScriptBadSignature,
         Exactly("LUA: invalid return - string result needed")},
        {"'>p' of a table", "function f() return {} end",
         [](ScriptHost& h) { void* p = nullptr; return h.Call("f", ">p", &p); }, kScriptBadSignature,
         Exactly("LUA: invalid return - lightuserdata result needed")},
        {"the function raises", "function f() error('boom') end", [](ScriptHost& h) { return h.Call("f", ">"); },
         kScriptCallFailed, kAnyMessage},
        {"syntax error", "", [](ScriptHost& h) { return h.RunString("x = = 1"); }, kScriptLoadFailed, kAnyMessage},
        {"run error", "", [](ScriptHost& h) { return h.RunString("local t = nil; t.x = 1"); }, kScriptRunFailed,
         kAnyMessage},
        {"error with a table", "", [](ScriptHost& h) { return h.RunString("error({})"); }, kScriptRunFailed,
         Exactly("script error with a table value")},
        {"error with nil", "", [](ScriptHost& h) { return h.RunString("error(nil)"); }, kScriptRunFailed,
         Exactly("script error with a nil value")},
        {"error with a boolean from a call", "function f() error(false) end",
         [](ScriptHost& h) { return h.Call("f", ">"); }, kScriptCallFailed,
         Exactly("script error with a boolean value")},
        {"precompiled text", "", [](ScriptHost& h) { return h.RunString("\x1BLuaQ\x00"); }, kScriptLoadFailed,
         Exactly("line: precompiled chunks are refused")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Cases with nothing to define pass an empty script, which is a valid chunk and runs to
        // kScriptOk.
        ASSERT_EQ(host.RunString(c.script), kScriptOk);
        // Drops whatever the setup script reported, so that the messages counted below come from
        // the act alone.
        SinkLog::Take();
        const int before = Top();
        EXPECT_EQ(c.act(host), c.result);
        EXPECT_EQ(Top(), before);
        const std::vector<std::string> messages = SinkLog::Take();
        switch (c.message.kind) {
        // The streamed front() is evaluated only when the expectation fails, which means there is
        // a message; on an empty vector it is not called.
        case Message::kNone: EXPECT_TRUE(messages.empty()) << messages.front(); break;
        case Message::kAny:
            ASSERT_EQ(messages.size(), 1u);
            EXPECT_FALSE(messages[0].empty());
            break;
        case Message::kExact:
            ASSERT_EQ(messages.size(), 1u);
            EXPECT_EQ(messages[0], c.message.text);
            break;
        }
    }
    // Checked after the loop, since the case that could change the flag is one of many in the
    // table.
    EXPECT_TRUE(untouched) << "a failed '>b' leaves the result byte as it was";
}

// Letters before '>' take values and letters after it take pointers for the results, both in the
// order of the variadic arguments. The compiler cannot check that the types fit the letters, so
// the list in the call must match the signature exactly.
TEST_F(ScriptHostTest, CallPassesEveryLetterBothWays) {
    ASSERT_EQ(host.RunString("function echo(b, d, i, p, s, n) got_n = n return b, d, i, p, s end"), kScriptOk);
    // Only its address matters: it goes in as a light userdata and must come back as the same
    // pointer.
    int marker = 0;
    bool b = false;
    double d = 0;
    int i = 0;
    void* p = nullptr;
    const char* s = nullptr;
    // The sixth letter is a second 's' given a null text. It becomes the parameter n, which the
    // script stores in got_n for the check further down.
    ASSERT_EQ(host.Call("echo", "bdipss>bdips", 0x100 | 1, 2.5, -7, &marker, "text", nullptr, &b, &d, &i, &p, &s),
              kScriptOk);
    EXPECT_TRUE(b);  // the low byte counts
    EXPECT_EQ(d, 2.5);
    EXPECT_EQ(i, -7);
    EXPECT_EQ(p, &marker);
    EXPECT_STREQ(s, "text");
    // A null text arrives as nil; 0x100 alone (low byte 0) as false.
    ASSERT_EQ(host.RunString("function check() return got_n == nil end"), kScriptOk);
    ASSERT_EQ(host.Call("check", ">b", &b), kScriptOk);
    EXPECT_TRUE(b);
    // Only the first parameter is passed, so the others are nil in the script. echo still returns
    // five values; '>b' reads the first and the rest are dropped.
    ASSERT_EQ(host.Call("echo", "b>b", 0x100, &b), kScriptOk);
    EXPECT_FALSE(b);
    // Results read in order; a wrong one stops the reading, the earlier stay.
    ASSERT_EQ(host.RunString("function two() return 5, 'x' end"), kScriptOk);
    i = 0;
    d = 0;
    // 'i' has stored 5 by the time 'd' meets the text 'x'. A kScriptBadSignature therefore does
    // not mean that no result pointer was written.
    EXPECT_EQ(host.Call("two", ">id", &i, &d), kScriptBadSignature);
    EXPECT_EQ(i, 5);
    SinkLog::Take();
}

// A function's integer argument truncates toward zero, reads an unsigned id
// back as the int it was and refuses any other number no int holds; a
// Call's integer result outside int gives the lowest.
TEST_F(ScriptHostTest, IntegersAreTruncatedAndOutOfRangeGivesTheLowestInt) {
    // Static because the lambda must convert to a plain function pointer and so cannot capture a
    // local.
    static int got = 0;
    const ScriptFunction probe[] = {
        {"int", [](lua_State* L) { got = ScriptHost::CheckInt(L, 1); return 0; }},
        {nullptr, nullptr},
    };
    ASSERT_TRUE(host.Register("probe", probe));
    ASSERT_EQ(host.RunString("function same(x) return x end"), kScriptOk);
    struct Case {
        const char* value;
        int expected;  // by Call's 'i'
        int argument;  // by CheckInt (12345: refused)
    };
    // The two columns differ only beyond the range of int. 4294967295 is 2^32 - 1, which CheckInt
    // reads as an unsigned id with the bits of -1, while Call's 'i' gives INT_MIN. 2147483648 is
    // INT_MIN either way: by its bits in one and as out of range in the other. Truncation comes
    // before the range check, so 2147483647.5 becomes 2147483647 and still fits.
    const Case cases[] = {
        {"3.9", 3, 3},
        {"-3.9", -3, -3},
        {"2^40", INT_MIN, 12345},
        {"-2^40", INT_MIN, 12345},
        {"2147483647.5", INT_MAX, INT_MAX},
        {"-2147483648.9", INT_MIN, INT_MIN},
        {"2147483648", INT_MIN, INT_MIN},
        {"4294967295", INT_MIN, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        // A refused argument leaves the probe through its error before `got` is assigned, so the
        // 12345 put here survives and marks the refusal.
        got = 12345;
        ASSERT_EQ(host.RunString((std::string("probe.int(") + c.value + ")").c_str()),
                  c.argument != 12345 ? kScriptOk : kScriptRunFailed);
        EXPECT_EQ(got, c.argument);
        SinkLog::Take();
        // Call's 'i' result converts the same way.
        int viaCall = 12345;
        ASSERT_EQ(host.RunString((std::string("v = ") + c.value).c_str()), kScriptOk);
        // The value goes through a global and a function because Call invokes a function by name
        // and converts what it returns.
        ASSERT_EQ(host.RunString("function value() return v end"), kScriptOk);
        ASSERT_EQ(host.Call("value", ">i", &viaCall), kScriptOk);
        EXPECT_EQ(viaCall, c.expected);
    }
    // The conversion on its own, without a script. NaN has no integer to truncate to and gives
    // INT_MIN, as 2^40 does.
    EXPECT_EQ(ScriptHost::NumberToInt(3.9), 3);
    EXPECT_EQ(ScriptHost::NumberToInt(-3.9), -3);
    EXPECT_EQ(ScriptHost::NumberToInt(std::ldexp(1.0, 40)), INT_MIN);
    EXPECT_EQ(ScriptHost::NumberToInt(std::nan("")), INT_MIN);
}

// A number the engine cannot take ends the function with its own error:
// units at NaN would drop out of every region query.
TEST_F(ScriptHostTest, ReadersRefuseNumbersTheEngineCannotTake) {
    // A static keeps its value when the test is repeated in one process, so it is reset at the
    // start.
    static int reads = 0;
    reads = 0;
    // The counter goes up after the reader returns, so it counts accepted reads only. The float
    // probe reads its second argument, which shows that the "#2" in its messages follows the index
    // it was given.
    const ScriptFunction probe[] = {
        {"number", [](lua_State* L) { ScriptHost::CheckNumber(L, 1); ++reads; return 0; }},
        {"float", [](lua_State* L) { ScriptHost::CheckFloat(L, 2); ++reads; return 0; }},
        {"int", [](lua_State* L) { ScriptHost::CheckInt(L, 1); ++reads; return 0; }},
        {nullptr, nullptr},
    };
    ASSERT_TRUE(host.Register("probe", probe));
    struct Case {
        const char* call;
        const char* refusal;  // null: taken
    };
    // The accepted cases sit close to the refused ones. 3.4e38 is just below the largest float,
    // about 3.4028e38, while 1e300 fits a double but no float. 2^32 - 1 is still an unsigned id
    // and 2^32 is not. -2147483648.9 truncates to -2^31 and is taken, but -2^31 - 1 is already a
    // whole number below it and is refused.
    const Case cases[] = {
        {"probe.number(0/0)", "number failed - argument #1 is not a finite number - nan"},
        {"probe.number(1/0)", "number failed - argument #1 is not a finite number - inf"},
        {"probe.number(-1/0)", "number failed - argument #1 is not a finite number - -inf"},
        {"probe.int(0/0)", "int failed - argument #1 is not a finite number - nan"},
        {"probe.int(-math.huge)", "int failed - argument #1 is not a finite number - -inf"},
        {"probe.float(0, 1e300)", "float failed - argument #2 is out of range - 1e+300"},
        {"probe.float(0, -2^200)", "float failed - argument #2 is out of range - -1.606938044259e+60"},
        {"probe.float(0, 0/0)", "float failed - argument #2 is not a finite number - nan"},
        {"probe.number(1e300)", nullptr},
        {"probe.number(-1e-300)", nullptr},
        {"probe.float(0, 3.4e38)", nullptr},
        {"probe.int(2^40)", "int failed - argument #1 is out of range - 1099511627776"},
        {"probe.int(-2^31 - 1)", "int failed - argument #1 is out of range - -2147483649"},
        {"probe.int(2^32)", "int failed - argument #1 is out of range - 4294967296"},
        {"probe.int(2^32 - 1)", nullptr},
        {"probe.int(-2147483648.9)", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        reads = 0;
        EXPECT_EQ(host.RunString(c.call), c.refusal ? kScriptRunFailed : kScriptOk);
        EXPECT_EQ(reads, c.refusal ? 0 : 1);
        EXPECT_EQ(SinkLog::TakeOne(), c.refusal ? std::string("[string \"line\"]:1: ") + c.refusal : "");
    }
}

// The readers are stricter than Lua's own, which convert between numbers and numeric strings. A
// script passing the wrong type gets an error and not a silently converted value.
TEST_F(ScriptHostTest, ReadersTakeExactlyTheirType) {
    static std::string seen;
    // Each probe turns what it read into text, so one variable can show the result for every type.
    // The "second" probe reads an argument that its caller leaves out.
    const ScriptFunction probe[] = {
        {"number", [](lua_State* L) { seen = std::to_string(ScriptHost::CheckNumber(L, 1)); return 0; }},
        {"float", [](lua_State* L) { seen = std::to_string(ScriptHost::CheckFloat(L, 1)); return 0; }},
        {"string", [](lua_State* L) { seen = ScriptHost::CheckString(L, 1); return 0; }},
        {"bool", [](lua_State* L) { seen = std::to_string(ScriptHost::CheckBool(L, 1)); return 0; }},
        {"pointer",
         [](lua_State* L) { seen = ScriptHost::CheckLightUserdata(L, 1) ? "pointer" : "null"; return 0; }},
        {"second", [](lua_State* L) { seen = std::to_string(ScriptHost::CheckNumber(L, 2)); return 0; }},
        {nullptr, nullptr},
    };
    ASSERT_TRUE(host.Register("probe", probe));
    struct Case {
        const char* call;
        bool accepted;
        const char* seen;
    };
    // nil and 0 are refused as booleans although Lua's conditions accept any value: nil would
    // count as false and 0 as true. std::to_string prints six decimals, so 2.5 is expected as
    // "2.500000".
    const Case cases[] = {
        {"probe.number(2.5)", true, "2.500000"},
        {"probe.number('2.5')", false, ""},
        {"probe.float(0.1)", true, "0.100000"},
        {"probe.string('abc')", true, "abc"},
        {"probe.string(10)", false, ""},
        {"probe.bool(true)", true, "1"},
        {"probe.bool(false)", true, "0"},
        {"probe.bool(nil)", false, ""},
        {"probe.bool(0)", false, ""},
        {"probe.pointer({})", false, ""},
        {"probe.second(1)", false, ""},  // a missing argument
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        // Without this a refused call would show the text of the accepted call before it.
        seen.clear();
        EXPECT_EQ(host.RunString(c.call), c.accepted ? kScriptOk : kScriptRunFailed);
        EXPECT_EQ(seen, c.seen);
        EXPECT_EQ(SinkLog::Take().size(), c.accepted ? 0u : 1u);
    }
    // A light userdata comes only from the engine: pass one through Call.
    ASSERT_EQ(host.RunString("function give(p) probe.pointer(p) end"), kScriptOk);
    int marker = 0;
    // Passes the pointer from C++ to the script and from there back into a native function. The
    // signature has no '>', so no result is read.
    ASSERT_EQ(host.Call("give", "p", &marker), kScriptOk);
    EXPECT_EQ(seen, "pointer");
}

TEST_F(ScriptHostTest, TheSandboxKeepsNewGlobalsInPerm) {
    // Registered before the sandbox, as the start-up does it.
    ScriptHost fresh;
    ASSERT_EQ(fresh.Open("_ALLIES = 0", nullptr, SinkLog::Sink), kScriptOk);
    static const ScriptFunction lib[] = {{"ping", [](lua_State*) { return 0; }}, {nullptr, nullptr}};
    ASSERT_TRUE(fresh.Register("trigger", lib));
    ASSERT_EQ(fresh.MakeSandbox(), 0);
    // The write to x is diverted to __perm, while the reads of trigger and _ALLIES must still find
    // what was there before the sandbox.
    ASSERT_EQ(fresh.RunString("x = 5; trigger.ping(); seen = _ALLIES"), kScriptOk);
    // rawget bypasses metatables and so tells in which table a name is really stored; an ordinary
    // read could find it by way of the other table.
    ASSERT_EQ(fresh.RunString("function where() return rawget(_G, 'x') == nil, __perm.x == 5, "
                              "rawget(__perm, 'trigger') == nil, seen == 0 end"),
              kScriptOk);
    bool notInG = false, inPerm = false, libraryInG = false, constant = false;
    ASSERT_EQ(fresh.Call("where", ">bbbb", &notInG, &inPerm, &libraryInG, &constant), kScriptOk);
    EXPECT_TRUE(notInG);
    EXPECT_TRUE(inPerm);
    EXPECT_TRUE(libraryInG);
    EXPECT_TRUE(constant);
    EXPECT_EQ(fresh.GetStatus(), 0);
}

TEST_F(ScriptHostTest, ASecondOpenMovesTheSinkForEveryHost) {
    // The sink is a plain function pointer, so the lambda passed to Open cannot capture and needs
    // a static to write to.
    static std::vector<std::string> second;
    second.clear();
    ScriptHost other;
    ASSERT_EQ(other.Open(nullptr, nullptr, [](std::string_view m) { second.emplace_back(m); }), kScriptOk);
    // This host was opened with SinkLog::Sink and not touched since, yet its error must arrive in
    // `second`: the latest Open decides for both.
    EXPECT_EQ(host.RunString("error('from the first host')"), kScriptRunFailed);
    EXPECT_TRUE(SinkLog::Take().empty());
    ASSERT_EQ(second.size(), 1u);
    EXPECT_TRUE(EndsWith(second[0], "from the first host"));
    // Back again for the other tests.
    ASSERT_EQ(other.Open(nullptr, nullptr, SinkLog::Sink), kScriptOk);
    EXPECT_EQ(ScriptHost::GetSink(), &SinkLog::Sink);
}

TEST_F(ScriptHostTest, StartTextRunsBeforeAnyLibrary) {
    ScriptHost fresh;
    // No library yet: print is nil while the start text runs.
    ASSERT_EQ(fresh.Open("early = print == nil; n = 3", nullptr, SinkLog::Sink), kScriptOk);
    // `early` was computed when the start text ran and print is looked up again now, so one call
    // compares the state before and after the libraries were opened.
    ASSERT_EQ(fresh.RunString("function get() return early, n, print ~= nil end"), kScriptOk);
    bool early = false, printNow = false;
    int n = 0;
    ASSERT_EQ(fresh.Call("get", ">bib", &early, &n, &printNow), kScriptOk);
    EXPECT_TRUE(early);
    EXPECT_EQ(n, 3);
    EXPECT_TRUE(printNow);

    // A failing start text is returned at once and the base library stays closed.
    EXPECT_EQ(fresh.Open("x = = 1", nullptr, SinkLog::Sink), kScriptLoadFailed);
    EXPECT_EQ(SinkLog::Take().size(), 1u);
    EXPECT_EQ(fresh.Open("error('no')", nullptr, SinkLog::Sink), kScriptRunFailed);
    EXPECT_EQ(SinkLog::Take().size(), 1u);
    // The result is kScriptRunFailed and not kScriptLoadFailed: there is still a state that
    // compiles the chunk, but setmetatable is nil in it because the base library was not opened.
    EXPECT_EQ(fresh.RunString("setmetatable({}, {})"), kScriptRunFailed);
    SinkLog::Take();
}

TEST_F(ScriptHostTest, ClosedHostDoesNothing) {
    // A host that was never opened. Each entry answers with its own failure value, such as
    // kScriptLoadFailed for RunString and kScriptCallFailed for Call, and none writes to the sink,
    // as the empty log at the end shows.
    ScriptHost closed;
    EXPECT_FALSE(closed.IsOpen());
    EXPECT_EQ(closed.RunString("x = 1"), kScriptLoadFailed);
    EXPECT_EQ(closed.RunFile("Scripts\\a.lua"), kScriptLoadFailed);
    EXPECT_EQ(closed.Call("f", ">"), kScriptCallFailed);
    EXPECT_FALSE(closed.Register("lib", nullptr));
    EXPECT_NE(closed.MakeSandbox(), 0);
    EXPECT_FALSE(closed.OpenStringLibrary());
    // Closing an open host must lead to the same condition as not opening it, with a null state.
    host.Close();
    EXPECT_FALSE(host.IsOpen());
    EXPECT_EQ(host.GetState(), nullptr);
    EXPECT_TRUE(SinkLog::Take().empty());
}

// Uses string.gfind, the implicit `arg` table of a variadic function and math.mod, all names from
// Lua 5.0. 7 mod 3 gives 1, 'a b c' holds three letters, and count receives three arguments.
TEST_F(ScriptHostTest, LuaFiveZeroNamesStillWork) {
    // Debian's Lua keeps the compatibility switches older scripts rely on.
    ASSERT_EQ(host.RunString("function check() "
                             "  local found = {} for w in string.gfind('a b c', '%a') do found[#found + 1] = w end "
                             "  local function count(...) return arg.n end "
                             "  return math.mod(7, 3), #found, count(1, 2, 3) "
                             "end"),
              kScriptOk);
    int mod = 0, words = 0, args = 0;
    ASSERT_EQ(host.Call("check", ">iii", &mod, &words, &args), kScriptOk) << SinkLog::TakeOne();
    EXPECT_EQ(mod, 1);
    EXPECT_EQ(words, 3);
    EXPECT_EQ(args, 3);
}

// Calls a native function from each of two Register calls under one name, so it fails if the
// second call replaces the table made by the first.
TEST_F(ScriptHostTest, LibrariesAreTablesOfNativeFunctions) {
    static int calls = 0;
    calls = 0;
    const ScriptFunction first[] = {{"one", [](lua_State*) { ++calls; return 0; }}, {nullptr, nullptr}};
    // The return value of a native function is the number of results it leaves on the stack: 1
    // here for the pushed 2, and 0 in the function above.
    const ScriptFunction second[] = {{"two", [](lua_State* L) { lua_pushnumber(L, 2); return 1; }},
                                     {nullptr, nullptr}};
    ASSERT_TRUE(host.Register("lib", first));
    ASSERT_TRUE(host.Register("lib", second));  // the existing table receives more
    ASSERT_EQ(host.RunString("lib.one(); r = lib.two()"), kScriptOk);
    EXPECT_EQ(calls, 1);
    int r = 0;
    ASSERT_EQ(host.RunString("function get() return r end"), kScriptOk);
    ASSERT_EQ(host.Call("get", ">i", &r), kScriptOk);
    EXPECT_EQ(r, 2);
    // A global of another kind is not overwritten.
    ASSERT_EQ(host.RunString("taken = 5"), kScriptOk);
    // `taken` holds a number, so there is no table to add functions to. Register returns false and
    // reports one message.
    EXPECT_FALSE(host.Register("taken", first));
    EXPECT_EQ(SinkLog::Take().size(), 1u);
}

TEST(ScriptHostFiles, FilesComeThroughTheStore) {
    TempDir top;
    // The store is given "work" and the scripts lie in "Assets" beside it, so a path such as
    // Scripts\mission.lua is resolved against the asset tree and not against the working
    // directory.
    std::filesystem::create_directories(top.path() / "work");
    std::filesystem::create_directories(top.path() / "Assets" / "Scripts");
    // Written in binary so that the bytes arrive as given, without newline conversion.
    auto put = [&](const char* name, const std::string& bytes) {
        std::ofstream(top.path() / "Assets" / "Scripts" / name, std::ios::binary) << bytes;
    };
    put("mission.lua", "loaded = 42\nfunction init() return true end\n");
    put("bad.lua", "x = = 1\n");
    put("raises.lua", "error('at load')\n");
    // The length is passed explicitly because the bytes contain zeros; built from the literal
    // alone, the string would end at the first of them.
    put("compiled.luac", std::string("\x1BLuaQ\x00\x01\x04\x08\x04\x08\x00", 12));
    CStore store((top.path() / "work").string());
    // gStore is a global and RunFile reads through it. The old pointer is kept and put back at the
    // end, since the store here is a local that dies with the test.
    CStore* previous = gStore;
    gStore = &store;

    ScriptHost host;
    ASSERT_TRUE(OpenLikeMission(host));
    SinkLog::Take();
    EXPECT_EQ(host.RunFile("Scripts\\mission.lua"), kScriptOk);
    // Forward slashes and different case must reach the same file as the line above. The file
    // simply runs a second time, setting `loaded` to 42 again.
    EXPECT_EQ(host.RunFile("scripts/MISSION.lua"), kScriptOk);  // the store ignores case
    EXPECT_TRUE(SinkLog::Take().empty());
    bool result = false;
    // A function defined by a file is called just as one defined by RunString.
    EXPECT_EQ(host.Call("init", ">b", &result), kScriptOk);
    EXPECT_TRUE(result);

    struct Case {
        const char* path;
        int result;
        const char* message;  // exact, or null for Lua's own text
    };
    // A file the store does not find and a path outside the asset tree get the same "cannot open"
    // text. The messages repeat the path exactly as the caller wrote it, backslashes included.
    const Case cases[] = {
        {"Scripts\\missing.lua", kScriptLoadFailed, "cannot open Scripts\\missing.lua"},
        {"Scripts\\compiled.luac", kScriptLoadFailed, "Scripts\\compiled.luac: precompiled chunks are refused"},
        {"Scripts\\bad.lua", kScriptLoadFailed, nullptr},
        {"Scripts\\raises.lua", kScriptRunFailed, nullptr},
        {"/etc/passwd", kScriptLoadFailed, "cannot open /etc/passwd"},  // outside the asset tree
        {"..\\work\\x.lua", kScriptLoadFailed, "cannot open ..\\work\\x.lua"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(host.RunFile(c.path), c.result);
        const std::string message = SinkLog::TakeOne();
        // rfind with position 0 can match only at the start, so this checks that the message
        // begins with the path without fixing Lua's own wording after it.
        if (c.message)
            EXPECT_EQ(message, c.message);
        else
            EXPECT_EQ(message.rfind(c.path, 0), 0u) << message;  // Lua names the chunk by its path
    }
    // The state is still usable.
    EXPECT_EQ(host.RunString("loaded = loaded + 1"), kScriptOk);
    gStore = previous;
}
