/*
 * Tests the console's command and variable manager through its public calls. The fixture builds a
 * fresh manager and a recording owner for each test; a test registers the owner's methods under
 * names, sends text in through Execute, ExecuteLine or SetVariable, and compares what the owner
 * stored with what was expected. Parsing rules are pinned by tables of input and result. The later
 * tests turn to ownership, developer-only entries, the fallback for unknown names, and handlers
 * that call back into the manager or run while other threads use it.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Engine/core/CmdManager.h"
#include "tests/support/WaitFor.h"

namespace {

// An owner that records what its handlers received.
struct Owner {
    std::vector<WString> texts;
    std::vector<int32_t> ints;
    std::vector<uint32_t> hexes;
    std::vector<float> floats;

    void OnText(const WString& t) { texts.push_back(t); }
    int OnInt(int32_t v) { ints.push_back(v); return 7; }  // results are ignored
    void OnHex(uint32_t v) { hexes.push_back(v); }
    void OnFloat(float v) { floats.push_back(v); }
    void GetInt(int32_t* out) const { *out = 42; }
};

class ConsoleTest : public ::testing::Test {
protected:
    // Constructing the fixture's manager has to make it the global instance too. ASSERT rather
    // than EXPECT, so the test body is skipped if that does not hold.
    void SetUp() override { ASSERT_EQ(CCmdManager::Instance(), &console); }
    CCmdManager console;
    Owner owner;
};

String S(const char16_t* t) { return String(t); }

TEST_F(ConsoleTest, RegistersAndRunsCommandsOfEachArgumentType) {
    ASSERT_TRUE(console.AddCommand(S(u"say"), &owner, &Owner::OnText, u"Says a text", 1, 0));
    ASSERT_TRUE(console.AddCommandInt(S(u"count"), &owner, &Owner::OnInt, u"Counts", 1, 0));
    ASSERT_TRUE(console.AddCommandFloat(S(u"cam.fov"), &owner, &Owner::OnFloat, u"Field of view", 1, 0));

    // Outer spaces are cut from the argument and inner ones kept, so the handler gets "hello
    // world".
    EXPECT_TRUE(console.Execute(S(u"say"), u"  hello world  ", false));
    EXPECT_TRUE(console.Execute(S(u"count"), u"12", false));
    // ExecuteLine skips leading spaces, takes the name up to the next space and passes on the
    // rest: "cam.fov" and 60.
    EXPECT_TRUE(console.ExecuteLine(u"  cam.fov   60  ", false));
    // A name without an argument still runs its handler, with an empty text. That is the second
    // entry expected in texts.
    EXPECT_TRUE(console.ExecuteLine(u"say", false));

    EXPECT_EQ(owner.texts, (std::vector<WString>{u"hello world", u""}));
    EXPECT_EQ(owner.ints, (std::vector<int32_t>{12}));
    EXPECT_EQ(owner.floats, (std::vector<float>{60.0f}));
}

TEST_F(ConsoleTest, NamesAreCaseSensitive) {
    console.AddCommandInt(S(u"option.video.XRes"), &owner, &Owner::OnInt, u"", 1, 0);
    EXPECT_FALSE(console.Execute(S(u"Option.video.XRes"), u"1", false));
    EXPECT_FALSE(console.Execute(S(u"option.video.xres"), u"1", false));
    EXPECT_TRUE(console.Execute(S(u"option.video.XRes"), u"1", false));
    EXPECT_EQ(owner.ints.size(), 1u);
}

TEST_F(ConsoleTest, RefusesIncompleteRegistrations) {
    // Typed as Owner*, so these calls differ from valid ones only in the null value.
    Owner* none = nullptr;
    EXPECT_FALSE(console.AddCommand(S(u"x"), none, &Owner::OnText, u"", 1, 0));
    EXPECT_FALSE(console.AddCommand(S(u""), &owner, &Owner::OnText, u"", 1, 0));
    EXPECT_FALSE(console.AddCommand(S(u"x"), &owner, CCmdManager::TextHandler(), u"", 1, 0));
    EXPECT_FALSE(console.AddCommandInt(S(u"x"), &owner, static_cast<int (Owner::*)(int32_t)>(nullptr), u"", 1, 0));
    // A variable needs a getter or a setter. Either one alone is accepted in other tests; both
    // null is refused.
    EXPECT_FALSE(console.AddVariableInt(S(u"x"), &owner, nullptr, nullptr, u"", 1, 0));
    EXPECT_FALSE(console.AddVariableFloat(S(u"x"), none, nullptr, &Owner::OnFloat, u"", 1, 0));
    EXPECT_FALSE(console.AddVariableString(S(u""), &owner, nullptr, &Owner::OnText, u"", 1, 0));
    // A refused registration must leave no trace under the name, neither as command nor as
    // variable.
    EXPECT_FALSE(console.HasCommand(S(u"x")));
    EXPECT_FALSE(console.HasVariable(S(u"x")));
    EXPECT_TRUE(console.List().empty());
}

TEST_F(ConsoleTest, IntegerArguments) {
    console.AddCommandInt(S(u"n"), &owner, &Owner::OnInt, u"", 1, 0);
    // Leading blanks, tabs included, are skipped, then one sign and digits are read up to the
    // first other character: "12abc" gives 12. No digits directly after the sign gives 0, as in "-
    // 4". Values out of range stop at the nearest int32_t limit instead of wrapping. The lower
    // limit is written as -2147483647 - 1 because 2147483648 does not fit a 32-bit int literal.
    const struct {
        const char16_t* arg;
        int32_t value;
    } cases[] = {
        {u"", 0},           {u"12abc", 12},           {u"abc", 0},
        {u" -5", -5},       {u"+7", 7},               {u"\t3", 3},
        {u"2147483647", 2147483647},                  {u"2147483648", 2147483647},
        {u"99999999999999999999", 2147483647},        {u"-2147483648", -2147483647 - 1},
        {u"-99999999999", -2147483647 - 1},           {u"- 4", 0},
    };
    for (const auto& c : cases) {
        // Emptied for each case, so that entry 0 belongs to the current input.
        owner.ints.clear();
        EXPECT_TRUE(console.Execute(S(u"n"), c.arg, false));
        ASSERT_EQ(owner.ints.size(), 1u);
        EXPECT_EQ(owner.ints[0], c.value) << std::string(c.arg, c.arg + std::char_traits<char16_t>::length(c.arg));
    }
}

TEST_F(ConsoleTest, FloatAndHexConversions) {
    // An exponent counts only if it has digits: "1e" is 1, while "1e+2x" is 100. Words such as
    // "inf" and hex notation are not understood; "0x10" stops at the x and yields 0. Values too
    // small to represent become 0.
    const struct {
        const char16_t* text;
        float value;
    } floats[] = {
        {u"1e3", 1000.0f}, {u".5", 0.5f},   {u"5.", 5.0f},      {u"-2.5e-1", -0.25f},
        {u"abc", 0.0f},    {u"1e", 1.0f},   {u"3.x", 3.0f},     {u"  +4", 4.0f},
        {u"1e+2x", 100.0f}, {u"", 0.0f},    {u"inf", 0.0f},     {u"0x10", 0.0f},
        {u"1e-999", 0.0f},  {u"0.000001e-400", 0.0f},
    };
    for (const auto& c : floats)
        EXPECT_EQ(ConsoleParseFloat(c.text), c.value);
    // Unlike integers, floats that are too large become infinity of the same sign. 1e39 is already
    // past the float maximum of about 3.4e38.
    EXPECT_EQ(ConsoleParseFloat(u"1e999"), std::numeric_limits<float>::infinity());
    EXPECT_EQ(ConsoleParseFloat(u"-1e39"), -std::numeric_limits<float>::infinity());
    // -0 compares equal to 0, so only the sign bit shows that the minus was kept.
    EXPECT_TRUE(std::signbit(ConsoleParseFloat(u"-0")));

    // The 0x prefix is optional and works in either case. A minus negates modulo 2^32, so "-0x10"
    // is 2^32 - 16, or 0xFFFFFFF0. Too many digits saturate at 0xFFFFFFFF, and reading stops at
    // the first non-hex character: "1aG" is 1 * 16 + 10 = 26.
    const struct {
        const char16_t* text;
        uint32_t value;
    } hexes[] = {
        {u"ff", 255},        {u"0xFF", 255},       {u"0Xff", 255},       {u"-1", 4294967295u},
        {u"100000000", 4294967295u},               {u"zz", 0},           {u"0x", 0},
        {u"0xg", 0},         {u" 1aG", 0x1a},      {u"-0x10", 0xFFFFFFF0u},
    };
    for (const auto& c : hexes)
        EXPECT_EQ(ConsoleParseHex(c.text), c.value);
}

TEST_F(ConsoleTest, VariablesConvertByTypeAndStripOneQuotePair) {
    ASSERT_TRUE(console.AddVariableString(S(u"name"), &owner, nullptr, &Owner::OnText, u"A name", 1, 0));
    ASSERT_TRUE(console.AddVariableHex(S(u"mask"), &owner, nullptr, &Owner::OnHex, u"", 1, 0));
    ASSERT_TRUE(console.AddVariableFloat(S(u"scale"), &owner, nullptr, &Owner::OnFloat, u"", 1, 0));
    ASSERT_TRUE(console.AddVariableInt(S(u"level"), &owner, &Owner::GetInt, &Owner::OnInt, u"", 1, 0));

    // Outer spaces go first, then a single pair of matching quotes. Mixed quotes stay, and so do
    // inner ones: 'a'b' becomes a'b. A lone quote counts as both ends and leaves an empty text. A
    // tab is not trimmed, so in the tab case the quote is not the first character and nothing is
    // removed.
    const struct {
        const char16_t* value;
        const char16_t* stored;
    } texts[] = {
        {u"'abc'", u"abc"},   {u"\"abc\"", u"abc"},  {u"'abc\"", u"'abc\""},
        {u"\"", u""},         {u"  'abc'  ", u"abc"}, {u"''", u""},
        {u"'a'b'", u"a'b"},   {u"\t'x'", u"\t'x'"},  {u"plain", u"plain"},
    };
    for (const auto& c : texts) {
        owner.texts.clear();
        EXPECT_TRUE(console.SetVariable(S(u"name"), c.value));
        ASSERT_EQ(owner.texts.size(), 1u);
        EXPECT_EQ(owner.texts[0], WString(c.stored));
    }
    // Quotes are stripped before the conversion, so '0xFF' reaches the hex parser as 0xFF and
    // arrives as 255.
    EXPECT_TRUE(console.SetVariable(S(u"mask"), u"'0xFF'"));
    EXPECT_TRUE(console.SetVariable(S(u"scale"), u"1e3"));
    EXPECT_TRUE(console.SetVariable(S(u"level"), u" 12 "));
    EXPECT_EQ(owner.hexes, (std::vector<uint32_t>{255}));
    EXPECT_EQ(owner.floats, (std::vector<float>{1000.0f}));
    EXPECT_EQ(owner.ints, (std::vector<int32_t>{12}));
    EXPECT_FALSE(console.SetVariable(S(u"nothing"), u"1"));
}

TEST_F(ConsoleTest, VariableWithGetterOnlyAcceptsAndIgnores) {
    ASSERT_TRUE(console.AddVariableInt(S(u"ro"), &owner, &Owner::GetInt, nullptr, u"", 1, 0));
    // Without a setter the call still reports success, because the name exists; the value is
    // dropped.
    EXPECT_TRUE(console.SetVariable(S(u"ro"), u"5"));
    EXPECT_TRUE(owner.ints.empty());
}

TEST_F(ConsoleTest, CommandsAndVariablesAreSeparate) {
    console.AddCommand(S(u"both"), &owner, &Owner::OnText, u"command help", 1, 0);
    console.AddVariableString(S(u"both"), &owner, nullptr, &Owner::OnText, u"variable help", 1, 0);
    // One name can hold a command and a variable at once. Execute reaches only the command and
    // SetVariable only the variable.
    EXPECT_TRUE(console.Execute(S(u"both"), u"c", false));
    EXPECT_TRUE(console.SetVariable(S(u"both"), u"v"));
    EXPECT_EQ(owner.texts, (std::vector<WString>{u"c", u"v"}));

    EXPECT_TRUE(console.RemoveVariable(S(u"both")));
    EXPECT_FALSE(console.RemoveVariable(S(u"both")));
    EXPECT_TRUE(console.HasCommand(S(u"both")));
    EXPECT_FALSE(console.RemoveVariable(S(u"both")));  // only a command now
    EXPECT_TRUE(console.Execute(S(u"both"), u"", false));
}

TEST_F(ConsoleTest, ReplacingANameMovesItToTheNewOwner) {
    Owner second;
    console.AddCommand(S(u"cmd"), &owner, &Owner::OnText, u"first", 1, 0);
    // Registering an existing name replaces the handler, the help text and the owner, so removing
    // the first owner below must leave "cmd" alone.
    console.AddCommand(S(u"cmd"), &second, &Owner::OnText, u"second", 1, 0);
    console.AddVariableInt(S(u"var"), &owner, nullptr, &Owner::OnInt, u"", 1, 0);
    console.AddCommand(S(u"mine"), &owner, &Owner::OnText, u"", 1, 0);
    console.RemoveOwner(&owner);
    // A null owner matches nothing; "cmd" has to survive this call as well.
    console.RemoveOwner(nullptr);
    EXPECT_FALSE(console.HasCommand(S(u"mine")));
    EXPECT_FALSE(console.HasVariable(S(u"var")));
    EXPECT_TRUE(console.Execute(S(u"cmd"), u"x", false));
    EXPECT_TRUE(owner.texts.empty());
    EXPECT_EQ(second.texts, (std::vector<WString>{u"x"}));
    WString help;
    EXPECT_TRUE(console.GetHelp(S(u"cmd"), help));
    EXPECT_EQ(help, u"second");
}

TEST_F(ConsoleTest, DeveloperOnlyEntriesRunWhenForcedAndHideFromHelp) {
    // The last argument set to 1 marks an entry as developer-only.
    console.AddCommand(S(u"mouse.look"), &owner, &Owner::OnText, u"Mouse look", 1, 1);
    console.AddVariableInt(S(u"dev.var"), &owner, nullptr, &Owner::OnInt, u"Dev variable", 1, 1);
    console.AddCommand(S(u"public"), &owner, &Owner::OnText, u"Public", 1, 0);

    EXPECT_FALSE(console.Execute(S(u"mouse.look"), u"1", false));
    EXPECT_FALSE(console.ExecuteLine(u"mouse.look 1", false));
    EXPECT_TRUE(owner.texts.empty());
    // The force argument lets a single call past the developer check without changing the mode.
    EXPECT_TRUE(console.Execute(S(u"mouse.look"), u"1", true));
    EXPECT_TRUE(console.ExecuteLine(u"mouse.look 2", true));
    EXPECT_EQ(owner.texts, (std::vector<WString>{u"1", u"2"}));
    EXPECT_TRUE(console.SetVariable(S(u"dev.var"), u"3"));  // variables do not check the flag

    WString help;
    EXPECT_FALSE(console.GetHelp(S(u"mouse.look"), help));
    EXPECT_FALSE(console.GetHelp(S(u"dev.var"), help));
    EXPECT_TRUE(console.GetHelp(S(u"public"), help));
    EXPECT_EQ(help, u"Public");
    // Only "public" is listed while developer mode is off.
    ASSERT_EQ(console.List().size(), 1u);

    console.SetDeveloperMode(true);
    EXPECT_TRUE(console.Execute(S(u"mouse.look"), u"3", false));
    EXPECT_TRUE(console.GetHelp(S(u"mouse.look"), help));
    EXPECT_EQ(help, u"Mouse look");
    // Developer mode reveals all three entries: two commands and one variable.
    const auto all = console.List();
    ASSERT_EQ(all.size(), 3u);
    int variables = 0;
    for (const auto& e : all)
        variables += e.isVariable;
    EXPECT_EQ(variables, 1);
}

TEST_F(ConsoleTest, UnknownNamesFailWithoutCalls) {
    console.AddCommand(S(u"known"), &owner, &Owner::OnText, u"", 1, 0);
    // Neither "show" nor "set" is registered here, so unknown names have no fallback and simply
    // fail.
    EXPECT_FALSE(console.Execute(S(u"gui.mapcase.show"), u"", false));
    EXPECT_FALSE(console.Execute(S(u"game.level"), u"1", false));
    EXPECT_FALSE(console.ExecuteLine(u"", false));
    EXPECT_FALSE(console.ExecuteLine(u"     ", false));
    EXPECT_FALSE(console.SetVariable(S(u"gui.slmsg.autoload"), u"1"));
    EXPECT_TRUE(owner.texts.empty());
}

TEST_F(ConsoleTest, UnknownNamesFallBackOnceToShowAndSet) {
    Owner shower, setter;
    console.AddCommand(S(u"show"), &shower, &Owner::OnText, u"", 1, 0);
    // An unknown name with an empty argument is handed to "show", with the name as its text. With
    // an argument it goes to "set" instead.
    EXPECT_TRUE(console.Execute(S(u"cam.x"), u"", false));
    EXPECT_FALSE(console.Execute(S(u"cam.x"), u" 5", false));  // no "set": no further lookup
    // A blank line has no name and must not reach "show"; the single entry expected in
    // shower.texts proves it.
    EXPECT_FALSE(console.ExecuteLine(u"   ", false));
    console.AddCommand(S(u"set"), &setter, &Owner::OnText, u"", 1, 1);
    EXPECT_FALSE(console.Execute(S(u"cam.x"), u" 5", true));  // the fallback never forces
    console.AddCommand(S(u"set"), &setter, &Owner::OnText, u"", 1, 0);
    EXPECT_TRUE(console.ExecuteLine(u"cam.x  5", false));
    // Both spaces of "cam.x  5" survive the trip through the fallback to "set".
    EXPECT_EQ(shower.texts, (std::vector<WString>{u"cam.x"}));
    EXPECT_EQ(setter.texts, (std::vector<WString>{u"cam.x  5"}));
}

TEST_F(ConsoleTest, HandlersMayReenterTheConsole) {
    // Calls back into the manager while the manager is running it, so no lock that blocks the same
    // thread may be held around a handler.
    struct Reentrant {
        CCmdManager* console;
        Owner* sink;
        void Run(const WString& arg) {
            console->AddCommand(String(u"made"), sink, &Owner::OnText, u"", 1, 0);
            console->ExecuteLine(u"made " + arg, false);
            console->SetVariable(String(u"v"), arg);
            // Removes the owner whose handler is still running. Waiting for that handler here
            // would never end, so a removal from inside it has to return at once.
            console->RemoveOwner(this);
        }
    } reentrant{&console, &owner};
    console.AddCommand(S(u"run"), &reentrant, &Reentrant::Run, u"", 1, 0);
    console.AddVariableString(S(u"v"), &owner, nullptr, &Owner::OnText, u"", 1, 0);
    EXPECT_TRUE(console.ExecuteLine(u"run go", false));
    // The first "go" comes through the command "made", the second through the variable "v".
    EXPECT_EQ(owner.texts, (std::vector<WString>{u"go", u"go"}));
    EXPECT_FALSE(console.HasCommand(S(u"run")));
}

TEST_F(ConsoleTest, RemoveOwnerWaitsForAHandlerOnAnotherThread) {
    // The handler runs until its owner's removal is under way (its command
    // gone), so the removal has to wait for it to finish.
    struct Slow {
        CCmdManager* console = nullptr;
        std::atomic<bool> entered{false};
        std::atomic<bool> finished{false};
        void Run(const WString&) {
            entered = true;
            // Works only if RemoveOwner takes the command out before it starts to wait. In the
            // other order, handler and removal would wait for each other.
            EXPECT_TRUE(testsupport::WaitFor([this] { return !console->HasCommand(String(u"slow")); }));
            finished = true;
        }
    };
    auto slow = std::make_unique<Slow>();
    slow->console = &console;
    console.AddCommand(S(u"slow"), slow.get(), &Slow::Run, u"", 1, 0);
    std::thread worker([&] { console.ExecuteLine(u"slow", false); });
    // The removal may start only once the handler is running; otherwise the command could vanish
    // before the worker finds it.
    EXPECT_TRUE(testsupport::WaitFor([&] { return slow->entered.load(); }));
    console.RemoveOwner(slow.get());
    // finished must already be set when RemoveOwner returns, which is what allows an owner to be
    // destroyed right after the call.
    EXPECT_TRUE(slow->finished.load());
    worker.join();
}

TEST_F(ConsoleTest, ConcurrentRegistrationAndExecution) {
    std::atomic<int> runs{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // The address of token serves as this thread's owner, and t is copied because the loop
        // changes it. Names contain t, so threads share the manager but never a name.
        threads.emplace_back([&, t] {
            int token = 0;
            for (int i = 0; i < 500; ++i) {
                const String name(Format(u"t%d.c%d", t, i % 10));
                // Registered anew in each round, so the Execute below finds its command even after
                // a removal in an earlier round. That makes the total exact: 4 threads * 500
                // rounds = 2000 runs.
                console.AddCommandInt(name, &token, [&](int32_t) { runs++; }, u"", 1, 0);
                console.Execute(name, u"1", false);
                if (i % 7 == 0)
                    console.RemoveOwner(&token);
            }
            // The last removal in the loop is at i = 497, so the commands from rounds 498 and 499
            // are still registered. They must go before token leaves scope, and for the list to
            // end up empty.
            console.RemoveOwner(&token);
        });
    }
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(runs.load(), 2000);
    EXPECT_TRUE(console.List().empty());
}

}  // namespace
