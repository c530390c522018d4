/*
 * Sends text through the one shared CLogger by channel mask, then reads the log files back from
 * the working directory and compares. The files outlive each test, so markers must be unique;
 * tests that count or compare all of LUA.log call ReopenLua first to start with an empty file. A
 * gate set for a thread decides on that thread's lines and has to be removed before it goes out of
 * scope. The escaping functions are checked directly against a table of Unicode ranges.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "Engine/core/LogGate.h"
#include "Engine/core/LogText.h"
#include "Engine/core/Logger.h"

namespace {

// The log files are UTF-16LE without BOM; read one back as UTF-8.
std::string ReadLog(const char* name) {
    // Binary mode keeps the bytes of each unit in place on platforms that translate line ends. A
    // file that cannot be opened reads as empty text. The tests neither flush nor close the log,
    // so they rely on a write being in the file once the call returns.
    std::ifstream in(name, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    const std::string bytes = ss.str();
    std::u16string text;
    // Joins two bytes into a unit, low byte first; an odd byte at the end is dropped.
    for (size_t i = 0; i + 1 < bytes.size(); i += 2)
        text.push_back(char16_t(uint8_t(bytes[i]) | uint8_t(bytes[i + 1]) << 8));
    return WideToUtf8(text);
}

bool Contains(const std::string& hay, const std::string& needle) { return hay.find(needle) != std::string::npos; }

}  // namespace

// Every marker is looked for in every file, so a line that also reaches a wrong file fails as
// surely as one that is missing. The channels 0x08 and 0x04 must reach none of the five.
TEST(Logger, ChannelsReachTheRightFiles) {
    CLogger& log = CLogger::Instance();
    struct Case { int32_t channels; const char* marker; std::vector<const char*> files; };
    const Case cases[] = {
        {kLogMain, "main-marker\n", {"marvolen.log"}},
        {kLogCrash, "crash-marker\n", {"Crash.log"}},
        {kLogAI, "ai-marker\n", {"AI.log"}},
        {kLogLua, "lua-marker\n", {"LUA.log"}},
        {0x08, "nowhere-marker\n", {}},
        {0x04, "nowhere2-marker\n", {}},
    };
    const char* all[] = {"marvolen.log", "LUA.log", "Crash.log", "Resource.log", "AI.log"};
    for (const auto& c : cases) log.Write(String(c.marker), c.channels);
    for (const auto& c : cases) {
        for (const char* file : all) {
            bool expected = false;
            for (const char* f : c.files) expected |= std::string(f) == file;
            EXPECT_EQ(Contains(ReadLog(file), c.marker), expected) << c.marker << " in " << file;
        }
    }
}

TEST(Logger, TextsAreWrittenAsTheyAreAndReportsCarrySourceAndLine) {
    CLogger& log = CLogger::Instance();
    // Write adds no line end of its own, so this text and the next one form a single line.
    log.Write(String(u"joined-"), kLogCrash);
    log.Write(String(u"text \u0416\n"), kLogCrash);
    // The check below finds this line by counting back four from its own. Adding or removing a
    // line between the two breaks the test unless that number is changed too.
    LOG_ERROR(kLogCrash, String(u"the message\n"));
    const std::string crash = ReadLog("Crash.log");
    EXPECT_TRUE(Contains(crash, "joined-text \xD0\x96\n"));
    // The source is named within the tree, not where the tree lies.
    EXPECT_TRUE(Contains(crash, "\ntests/core/test_logger.cpp(" + std::to_string(__LINE__ - 4) + ") : the message\n"));
}

TEST(Logger, ConcurrentWritersGiveWholeLines) {
    CLogger& log = CLogger::Instance();
    log.ReopenLua();
    constexpr int kThreads = 8, kLines = 300;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&log, t] {
            for (int i = 0; i < kLines; ++i) {
                // Each line is built completely before the single Write, which is the unit that
                // must not be split by another thread.
                String line;
                line.Format(u"thread %d line %d %s\n", t, i, u"padding-padding-padding-padding");
                log.Write(line, kLogLua);
            }
        });
    }
    for (auto& th : threads) th.join();
    std::istringstream in(ReadLog("LUA.log"));
    std::string line;
    int count = 0;
    while (std::getline(in, line)) {
        ++count;
        int t = -1, i = -1;
        char pad[64] = {};
        // All three fields must be found, so a line broken by another writer stops the test. The
        // limit of 63 leaves room for the terminator in pad.
        ASSERT_EQ(std::sscanf(line.c_str(), "thread %d line %d %63s", &t, &i, pad), 3) << line;
        EXPECT_STREQ(pad, "padding-padding-padding-padding");
    }
    // 8 * 300 = 2400 lines: none lost and none merged.
    EXPECT_EQ(count, kThreads * kLines);
}

TEST(Logger, AReportsPrefixStaysWithItsMessageAgainstPlainWrites) {
    CLogger& log = CLogger::Instance();
    log.ReopenLua();
    constexpr int kLines = 3000, kWriters = 4;
    std::thread reporter([&log] {
        // The same number goes into the source line and the message, so a prefix followed by the
        // message of another report can be told apart.
        for (int i = 0; i < kLines; ++i) log.Report(kLogLua, "probe.cpp", i, String(Format(u"report %d\n", i)));
    });
    std::vector<std::thread> writers;
    for (int t = 0; t < kWriters; ++t)
        writers.emplace_back([&log] {
            for (int i = 0; i < kLines; ++i) log.Write(String(u"plain line\n"), kLogLua);
        });
    reporter.join();
    for (auto& w : writers) w.join();
    std::istringstream in(ReadLog("LUA.log"));
    std::string line;
    int reports = 0, plain = 0, torn = 0;
    while (std::getline(in, line)) {
        // The start values differ, so they cannot pass for a matching pair.
        int a = -1, b = -2;
        // Each line is either exactly the plain text or a report with equal numbers. Anything else
        // counts as torn, for example a plain line that got between a prefix and its message.
        if (line == "plain line")
            ++plain;
        else if (std::sscanf(line.c_str(), "probe.cpp(%d) : report %d", &a, &b) == 2 && a == b)
            ++reports;
        else
            ++torn;
    }
    EXPECT_EQ(torn, 0);
    EXPECT_EQ(reports, kLines);
    EXPECT_EQ(plain, kLines * kWriters);
}

// A gate set on one thread decides for that thread's lines to every file but
// LUA.log; it may write lines itself, and other threads pass by it.
TEST(Logger, AThreadsGateDecidesItsLines) {
    struct Gate : LogGate {
        int asked = 0;
        bool Admit(const String& text, int32_t) override {
            ++asked;
            // Writes to a gated channel from inside the gate. This line must go out without asking
            // the gate again; otherwise the call would recurse and the count of 4 below would be
            // wrong.
            CLogger::Instance().Write(String(u"gate-saw-" + text.str()), kLogMain);
            return text.str().find(u"keep") != WString::npos;
        }
    } gate;
    CLogger& log = CLogger::Instance();
    // Returns the gate that was set before, here none, so that a caller can put it back.
    EXPECT_EQ(SetThreadLogGate(&gate), nullptr);
    log.Write(String(u"gate-keep-main\n"), kLogMain);
    log.Write(String(u"gate-drop-main\n"), kLogMain);
    log.Write(String(u"gate-drop-ai\n"), kLogAI);
    // The gate is asked once and refuses the main log, but the LUA.log part of the same call is
    // still written.
    log.Write(String(u"gate-drop-both\n"), kLogMain | kLogLua);
    log.Write(String(u"gate-lua\n"), kLogLua);
    std::thread([&log] { log.Write(String(u"gate-drop-other-thread\n"), kLogMain); }).join();
    EXPECT_EQ(SetThreadLogGate(nullptr), &gate);
    log.Write(String(u"gate-drop-after\n"), kLogMain);
    // Asked for the keep line, the two single drops and the combined one. The line for LUA.log
    // alone, the other thread's line and the one after removal do not ask.
    EXPECT_EQ(gate.asked, 4);
    const std::string main = ReadLog("marvolen.log"), ai = ReadLog("AI.log"), lua = ReadLog("LUA.log");
    EXPECT_TRUE(Contains(main, "gate-keep-main\n"));
    EXPECT_TRUE(Contains(main, "gate-saw-gate-drop-main\n"));
    // The leading line end matters: the gate's own "gate-saw-gate-drop-main" line ends with the
    // same text and would match without it.
    EXPECT_FALSE(Contains(main, "\ngate-drop-main\n"));
    EXPECT_FALSE(Contains(ai, "gate-drop-ai\n"));
    EXPECT_FALSE(Contains(main, "\ngate-drop-both\n"));
    EXPECT_TRUE(Contains(lua, "gate-drop-both\n"));
    EXPECT_TRUE(Contains(lua, "gate-lua\n"));
    EXPECT_TRUE(Contains(main, "gate-drop-other-thread\n"));
    EXPECT_TRUE(Contains(main, "gate-drop-after\n"));
}

// Every UTF-16 unit: a control character (all but the tab) or a format
// character (Unicode's category Cf) becomes a visible escape, anything else
// stays; escaped text escapes to itself. Beyond the first plane a format
// character (a pair of units) is escaped as its two units.
TEST(LogText, EveryControlAndFormatCharacterBecomesAVisibleEscape) {
    // Unicode 15's category Cf.
    constexpr char32_t kFormat[][2] = {
        {0x00AD, 0x00AD},   {0x0600, 0x0605},   {0x061C, 0x061C},   {0x06DD, 0x06DD},   {0x070F, 0x070F},
        {0x0890, 0x0891},   {0x08E2, 0x08E2},   {0x180E, 0x180E},   {0x200B, 0x200F},   {0x202A, 0x202E},
        {0x2060, 0x2064},   {0x2066, 0x206F},   {0xFEFF, 0xFEFF},   {0xFFF9, 0xFFFB},   {0x110BD, 0x110BD},
        {0x110CD, 0x110CD}, {0x13430, 0x1343F}, {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A}, {0xE0001, 0xE0001},
        {0xE0020, 0xE007F}};
    const auto isFormat = [&](char32_t c) {
        for (const auto& range : kFormat)
            if (c >= range[0] && c <= range[1]) return true;
        return false;
    };
    // U+2028 and U+2029 separate lines and paragraphs. They are not in category Cf, so they have
    // to be named here beside the control ranges.
    const auto isControl = [](char32_t c) {
        return (c < 0x20 && c != u'\t') || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029;
    };
    // An escape must start with a backslash, consist of printable ASCII without blanks and come
    // out unchanged when escaped again. The last point lets text pass through the function twice.
    const auto visible = [](const WString& escaped) {
        if (escaped.size() < 2 || escaped[0] != u'\\') return false;
        for (char16_t e : escaped)
            if (!(e > 0x20 && e < 0x7F)) return false;
        return EscapeLogText(escaped) == escaped;
    };
    // The counter is wider than 16 bits, since a char16_t would wrap at 0xFFFF and never end the
    // loop. Lone surrogates are covered too and must stay as they are.
    for (uint32_t u = 0; u <= 0xFFFF; ++u) {
        const char16_t c = char16_t(u);
        const WString escaped = EscapeLogText(std::u16string_view(&c, 1));
        if (!isControl(c) && !isFormat(c)) {
            ASSERT_EQ(escaped, WString(1, c)) << u;
            continue;
        }
        ASSERT_TRUE(visible(escaped)) << u;
    }
    for (char32_t c = 0x10000; c <= 0x10FFFF; ++c) {
        // Splits the code point into a surrogate pair. For U+E0001 the offset is 0xD0001: its
        // upper bits 0x340 give 0xDB40 and its lower ten bits give 0xDC01, the two escapes
        // expected further down.
        const char16_t pair[2] = {char16_t(0xD800 + ((c - 0x10000) >> 10)), char16_t(0xDC00 + ((c - 0x10000) & 0x3FF))};
        const WString escaped = EscapeLogText(std::u16string_view(pair, 2));
        if (!isFormat(c)) {
            ASSERT_EQ(escaped, WString(pair, 2)) << uint32_t(c);
            continue;
        }
        ASSERT_TRUE(visible(escaped)) << uint32_t(c);
    }
    using namespace std::string_view_literals;
    // The sv suffix keeps the length of the literal, so the text does not end at the embedded
    // zero.
    EXPECT_EQ(EscapeLogText(u"a\r\n\0\x1B[2J\u0085\u2028z\\n\t\u0416"sv),
              u"a\\r\\n\\0\\x1B[2J\\x85\\u2028z\\n\t\u0416");
    // A line that reads backwards past a right-to-left override, a BOM and
    // a tag character; a lone surrogate stays as it is.
    EXPECT_EQ(EscapeLogText(u"ok \u202Edenied\u2066x\u2069 \uFEFF\U000E0001\U0001F600\xD800"sv),
              u"ok \\u202Edenied\\u2066x\\u2069 \\uFEFF\\uDB40\\uDC01\U0001F600\xD800");
    // One line: a line end the text finishes with stays, any other goes.
    EXPECT_EQ(LogLineText(u"a\nb\r\n"), u"a\\nb\r\n");
    // Only the last of the two line ends is kept; the one before it is escaped.
    EXPECT_EQ(LogLineText(u"a\n\n"), u"a\\n\n");
    // A carriage return alone is not taken as a line end, so it is escaped even at the end of the
    // text.
    EXPECT_EQ(LogLineText(u"a\r"), u"a\\r");
    EXPECT_EQ(LogLineText(u"a\\nb\n"), u"a\\nb\n");
}

// Outside text keeps to its line: every text for LUA.log, every text of a
// thread whose gate is set (a script's call) and every report's message;
// the engine's own lines and the other texts are written as they are.
TEST(Logger, OutsideTextIsWrittenOneLineEach) {
    // Admits everything, so any change to the text comes from a gate being set and not from its
    // answer.
    struct Pass : LogGate {
        bool Admit(const String&, int32_t) override { return true; }
    } gate;
    CLogger& log = CLogger::Instance();
    log.ReopenLua();
    // kOwn marks text of the engine, whose inner line ends are kept even in LUA.log.
    log.Write(String(u"own-lua\r\nsecond\r\n"), kLogLua, LogLayout::kOwn);
    log.Write(String(u"lua\r\n[Engine] fatal\x1B[2J\r\n"), kLogLua);
    // The 7c1 marks keep these texts apart from those of other tests, as the main and AI logs are
    // not reopened.
    log.Write(String(u"engine-7c1\nmulti\n"), kLogMain);
    LOG_ERROR(kLogMain, String(u"report-7c1\n[Engine] fatal\n"));
    SetThreadLogGate(&gate);
    log.Write(String(u"called-7c1\n[Engine] fatal\x07\n"), kLogMain | kLogAI);
    // kOwn also takes precedence over the escaping that a set gate brings.
    log.Write(String(u"own-called-7c1\nsecond\n"), kLogMain, LogLayout::kOwn);
    SetThreadLogGate(nullptr);
    const std::string lua = ReadLog("LUA.log"), main = ReadLog("marvolen.log"), ai = ReadLog("AI.log");
    // Compares the whole file, so an extra line would fail as well. The closing line end of the
    // second text survives while its inner one is escaped.
    EXPECT_EQ(lua, "own-lua\r\nsecond\r\nlua\\r\\n[Engine] fatal\\x1B[2J\r\n");
    EXPECT_TRUE(Contains(main, "engine-7c1\nmulti\n"));
    EXPECT_TRUE(Contains(main, ") : report-7c1\\n[Engine] fatal\n"));
    EXPECT_TRUE(Contains(main, "called-7c1\\n[Engine] fatal\\x07\n"));
    EXPECT_TRUE(Contains(ai, "called-7c1\\n[Engine] fatal\\x07\n"));
    EXPECT_TRUE(Contains(main, "own-called-7c1\nsecond\n"));
}
