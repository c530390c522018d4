/*
 * Tests the assertion macros, the dialog handler they call, the switches its answers act on, and
 * the profiler's console commands. The fixture installs FakeDialog as the handler, so a failing
 * check ends in FakeDialog::Show, which records the report and returns the answer the test chose.
 * That answer may turn off the check's own site or gAssertEnabled, and both outlive a single test,
 * so the fixture resets them around each one. Tests that swap the handler rely on TearDown to put
 * the earlier one back.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Engine/core/APackage.h"
#include "Engine/core/Assert.h"
#include "Engine/core/File.h"
#include "Engine/core/LogGate.h"
#include "Engine/core/CmdManager.h"
#include "Engine/core/Logger.h"
#include "Engine/core/Profiler.h"
#include "tests/support/LogFile.h"

namespace {

// Owns copies of the report's fields, so a test can compare them after the handler has returned,
// however long the AssertInfo's own text lives.
struct Seen {
    WString report;
    WString message;
    std::string expression;
    int32_t line = 0;
    std::string function;
    std::string file;
};

// A stand-in for the host's dialog: records each report, gives one answer.
struct FakeDialog {
    int32_t answer = kAssertIgnore;
    std::vector<Seen> seen;
    // Static, to fit a plain function pointer; the object comes back through context, which must
    // be the FakeDialog given to SetAssertHandler or the cast is wrong.
    static int32_t Show(const AssertInfo& info, void* context) {
        auto* self = static_cast<FakeDialog*>(context);
        self->seen.push_back(Seen{info.report, info.message, info.expression, info.line, info.function, info.file});
        return self->answer;
    }
};

class AssertTest : public ::testing::Test {
protected:
    void SetUp() override {
        gAssertEnabled = 1;
        // A level of its own: each site's first report reaches the crash log.
        ResetAssertReports();
        previous = SetAssertHandler(&FakeDialog::Show, &dialog);
    }
    // Runs while dialog still exists, so the handler never keeps the address of a dead fixture.
    // The switch goes back to 1 because an ignore-all answer leaves it at 0.
    void TearDown() override {
        SetAssertHandler(previous, nullptr);
        RestoreAssertSites();
        gAssertEnabled = 1;
    }
    AssertHandler previous = nullptr;
    FakeDialog dialog;
};

// Two independent check sites.
void SiteA(bool ok) { ENGINE_ASSERT(ok, u"site A failed"); }
// A function of its own, so that calling it twice reaches the same site twice, while SiteA's state
// stays separate.
void SiteB(bool ok) { ENGINE_ASSERT(ok, u"site B failed"); }

std::string CrashLog() { return testsupport::ReadLog("Crash.log"); }

TEST_F(AssertTest, ReportCarriesMessageExpressionLineFunctionAndFile) {
    // Names the line of the check directly below; nothing may be put between the two.
    const int line = __LINE__ + 1;
    ENGINE_ASSERT(1 + 1 == 3, u"Arithmetic is broken");
    ASSERT_EQ(dialog.seen.size(), 1u);
    const Seen& s = dialog.seen[0];
    EXPECT_EQ(s.message, u"Arithmetic is broken");
    EXPECT_EQ(s.expression, "1 + 1 == 3");
    EXPECT_EQ(s.line, line);
    EXPECT_EQ(s.function, "TestBody");
    EXPECT_NE(s.file.find("test_assert.cpp"), std::string::npos);
    EXPECT_EQ(s.report, u"Arithmetic is broken\n\nExpr.\t: 1 + 1 == 3\nLine \t: " +
                            Utf8ToWide(std::to_string(line)) + u"\nFunc.\t: TestBody\nFile \t: " +
                            Utf8ToWide(s.file));
    // Null texts leave their fields empty, while the labels and the line number are still written.
    EXPECT_EQ(FormatAssertReport(nullptr, nullptr, 7, nullptr, nullptr),
              u"\n\nExpr.\t: \nLine \t: 7\nFunc.\t: \nFile \t: ");
}

TEST_F(AssertTest, PassingChecksReportNothing) {
    SiteA(true);
    ENGINE_ASSERT_IN(true, u"never", "Owner::Fn");
    EXPECT_TRUE(dialog.seen.empty());
}

TEST_F(AssertTest, GlobalSwitchOffSkipsEvenTheCondition) {
    gAssertEnabled = 0;
    int evaluated = 0;
    // Evaluating the comma expression would raise evaluated to 1; it stays 0 because the switch is
    // looked at before the condition.
    ENGINE_ASSERT((++evaluated, false), u"off");
    SiteA(false);
    EXPECT_EQ(evaluated, 0);
    EXPECT_TRUE(dialog.seen.empty());
}

TEST_F(AssertTest, AnswersActOnTheSwitches) {
    // Ignore: the site reports again.
    dialog.answer = kAssertIgnore;
    // A hand-made site switch, 1 meaning armed, passed straight to ShowAssertDialog so that the
    // effect of each answer can be read from it.
    std::atomic<int32_t> site{1};
    ShowAssertDialog(u"m", "0", 1, "f", "x.cpp", &site);
    EXPECT_EQ(site.load(), 1);
    dialog.answer = kAssertIgnoreOnce;
    ShowAssertDialog(u"m", "0", 1, "f", "x.cpp", &site);
    EXPECT_EQ(site.load(), 1);
    dialog.answer = 12345;  // unknown answers continue
    ShowAssertDialog(u"m", "0", 1, "f", "x.cpp", &site);
    EXPECT_EQ(site.load(), 1);
    dialog.answer = kAssertBreak;  // no debugger here: goes on
    ShowAssertDialog(u"m", "0", 1, "f", "x.cpp", &site);
    EXPECT_EQ(gAssertEnabled.load(), 1);
    EXPECT_EQ(dialog.seen.size(), 4u);
}

TEST_F(AssertTest, IgnoreAlwaysSilencesOnlyThatSite) {
    dialog.answer = kAssertIgnoreAlways;
    SiteA(false);
    SiteA(false);
    dialog.answer = kAssertIgnore;
    SiteB(false);
    SiteB(false);
    // SiteA reports once and is then silent, SiteB reports twice: 1 + 2 = 3.
    ASSERT_EQ(dialog.seen.size(), 3u);
    EXPECT_EQ(dialog.seen[0].message, u"site A failed");
    EXPECT_EQ(dialog.seen[1].message, u"site B failed");
    EXPECT_EQ(dialog.seen[2].message, u"site B failed");
}

TEST_F(AssertTest, IgnoreAllTurnsTheGlobalSwitchOff) {
    dialog.answer = kAssertIgnoreAll;
    ENGINE_ASSERT(false, u"first");
    ENGINE_ASSERT(false, u"second");
    EXPECT_EQ(gAssertEnabled.load(), 0);
    EXPECT_EQ(dialog.seen.size(), 1u);
}

TEST_F(AssertTest, WithoutAHandlerTheReportGoesToStderrAndTheCrashLog) {
    SetAssertHandler(nullptr, nullptr);
    testing::internal::CaptureStderr();
    // The odd tag in the message tells this report from others that may stand in the same log.
    ENGINE_ASSERT_IN(2 < 1, u"Unhandled check 7f3a", "Probe::Run");
    const std::string err = testing::internal::GetCapturedStderr();
    for (const char* part : {"Unhandled check 7f3a", "2 < 1", "Probe::Run", "test_assert.cpp", "Line \t: "})
        EXPECT_NE(err.find(part), std::string::npos) << part;
    const std::string log = CrashLog();
    EXPECT_NE(log.find("Unhandled check 7f3a"), std::string::npos);
    EXPECT_NE(log.find("Func.\t: Probe::Run"), std::string::npos);
}

TEST_F(AssertTest, AReportNoDialogCouldShowIsStillLogged) {
    dialog.answer = kAssertNoDialog;
    ENGINE_ASSERT(false, u"Nobody saw check 91c2");
    // The handler was called and declined, so the log is the place left to find the report.
    EXPECT_EQ(dialog.seen.size(), 1u);
    EXPECT_NE(CrashLog().find("Nobody saw check 91c2"), std::string::npos);
}

TEST_F(AssertTest, HandlerGetsTheWindowToHide) {
    // Any address will do as the window, since the test compares the pointer and nothing looks
    // behind it.
    int window = 0;
    void* seenWindow = nullptr;
    struct Probe {
        static int32_t Show(const AssertInfo& info, void* context) {
            *static_cast<void**>(context) = info.window;
            return kAssertIgnore;
        }
    };
    SetAssertWindow(&window);
    SetAssertHandler(&Probe::Show, &seenWindow);
    ENGINE_ASSERT(false, u"w");
    // Cleared because window is a local, whose address must not stay registered after the test.
    SetAssertWindow(nullptr);
    EXPECT_EQ(seenWindow, &window);
}

// A source whose registry the test drives directly.
struct ProbePackage : APackage {
    ProbePackage() : APackage(String(u"probe")) {}
    bool IsArchive() const override { return false; }
    bool Exists(const String&) override { return false; }
    AFile* Open(const String&, int32_t) override { return nullptr; }
    void Register(AFile* file, const String& name) { checkOpenedFile(file, name); }
};

TEST_F(AssertTest, FileSourceReportsDoubleRegistrationAndFilesLeftOpen) {
    // Declared outside the block so that it outlives the package, whose destructor reports on
    // files still registered.
    MemFile file;
    {
        ProbePackage package;
        package.Register(&file, String(u"a.txt"));
        EXPECT_TRUE(dialog.seen.empty());
        package.Register(&file, String(u"b.txt"));
        ASSERT_EQ(dialog.seen.size(), 1u);
        EXPECT_EQ(dialog.seen[0].message, u"This file already registered!");
        EXPECT_EQ(dialog.seen[0].expression, "0");
        EXPECT_EQ(dialog.seen[0].function, "APackage::checkOpenedFile");
        EXPECT_EQ(dialog.seen[0].file, "APackage");
        EXPECT_EQ(dialog.seen[0].line, 19);
        // The second registration of the same pointer is reported but not counted.
        EXPECT_EQ(package.OpenFileCount(), 1u);
    }
    // Closing the block destroyed the package with one file still registered, which gives the
    // second report.
    ASSERT_EQ(dialog.seen.size(), 2u);
    EXPECT_EQ(dialog.seen[1].message, u"Some files are opened by this package!");
    EXPECT_EQ(dialog.seen[1].expression, "0");
    EXPECT_EQ(dialog.seen[1].function, "APackage::~APackage");
    EXPECT_EQ(dialog.seen[1].file, "APackage");
    EXPECT_EQ(dialog.seen[1].line, 12);
}

// During a script's call (the thread's log gate set) the message may be
// the script's: it stays on the report's first line, escaped, and the
// report keeps its own lines.
TEST_F(AssertTest, AReportDuringAScriptsCallKeepsItsMessageOnOneLine) {
    struct Pass : LogGate {
        // Admits everything, so what changes the report is that a gate is set, not what it
        // answers.
        bool Admit(const String&, int32_t) override { return true; }
    } gate;
    SetThreadLogGate(&gate);
    ENGINE_ASSERT_IN(false, u"sound 'x\r\n[Engine] fatal\x1B[2J' 5d0e", "Probe::Call");
    SetThreadLogGate(nullptr);
    ASSERT_EQ(dialog.seen.size(), 1u);
    EXPECT_EQ(dialog.seen[0].message, u"sound 'x\\r\\n[Engine] fatal\\x1B[2J' 5d0e");
    // The escaped message is followed by real line breaks: the escaping covers the message alone,
    // not the report's layout.
    EXPECT_NE(CrashLog().find(") : sound 'x\\r\\n[Engine] fatal\\x1B[2J' 5d0e\n\nExpr.\t: false\nLine \t: "),
              std::string::npos);
}

TEST(AssertDeathTest, AbortEndsTheProcess) {
    // Makes the child start the test program anew instead of going on from a fork of a process
    // that may have threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            FakeDialog dialog;
            dialog.answer = kAssertAbort;
            SetAssertHandler(&FakeDialog::Show, &dialog);
            ENGINE_ASSERT(false, u"fatal");
        },
        testing::KilledBySignal(SIGABRT), "");
}

TEST(ProfilerTest, CommandsActOnlyOnZeroAndLoadNothing) {
    CCmdManager console;
    ASSERT_TRUE(RegisterProfilerCommands(console));
    WString help;
    ASSERT_TRUE(console.GetHelp(String(u"vtune.pause"), help));
    EXPECT_EQ(help, u"Suspends VTune");
    ASSERT_TRUE(console.GetHelp(String(u"vtune.resume"), help));
    EXPECT_EQ(help, u"Resumes VTune");

    VTuneControl& control = VTuneControl::Instance();
    // The control is shared by the whole process and may already have counted, so the cases are
    // measured from these starting values.
    const uint32_t pauses = control.PauseCount();
    const uint32_t resumes = control.ResumeCount();
    const struct {
        const char16_t* line;
        int pause;
        int resume;
    } cases[] = {
        {u"vtune.pause", 1, 0},   {u"vtune.pause 0", 1, 0}, {u"vtune.pause 1", 0, 0},
        {u"vtune.resume", 0, 1},  {u"vtune.resume x", 0, 1}, {u"vtune.resume -3", 0, 0},
    };
    uint32_t p = pauses, r = resumes;
    for (const auto& c : cases) {
        // The line succeeds even when its number does nothing. No argument and the non-number x
        // act like 0, while 1 and -3 leave both counters alone.
        EXPECT_TRUE(console.ExecuteLine(c.line, false));
        p += c.pause;
        r += c.resume;
        EXPECT_EQ(control.PauseCount(), p);
        EXPECT_EQ(control.ResumeCount(), r);
    }
}

}  // namespace
