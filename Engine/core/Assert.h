#pragma once
// Threads: a check may fail on any thread; the report is built in a buffer of
// that call's own and the handler runs on the failing thread with no lock
// held. The switches are atomics. The handler and the window to hide are set
// once by the host before the engine's threads start, and read with acquire
// loads, so changing them later is safe but not ordered with running reports.

// Assertion reports: a failed internal check names its message, expression,
// line, function and source file. The host program may install a handler that
// shows the report and answers with one of the AssertAnswer values. A report
// goes to the crash log once per check site and level, within a byte budget
// per level (kAssertLogBudget; past it one line says so, and the number left
// out is written when the level ends); without a handler it also goes to
// standard error. Execution continues unless the answer is Abort.

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "Engine/core/String.h"

// Answers of the report handler (the command ids of the host's dialog).
enum AssertAnswer : int32_t {
    kAssertAbort = 1000,         // raise the abort signal; exit code 3 if that returns
    kAssertBreak = 1001,         // break into the debugger
    kAssertIgnore = 1002,        // continue
    kAssertIgnoreAlways = 1003,  // this check never reports again
    kAssertIgnoreOnce = 1004,    // continue
    kAssertIgnoreAll = 1005,     // no check reports again
    kAssertNoDialog = -1,        // the host could not show the report
};

struct AssertInfo {
    const char16_t* report;  // the formatted text shown to the user
    const char16_t* message;
    const char* expression;
    int32_t line;
    const char* function;
    const char* file;
    void* window;  // the window to hide while the report is shown, or null
};

// Returns an AssertAnswer; anything else is taken as "continue".
using AssertHandler = int32_t (*)(const AssertInfo& info, void* context);

// Installs the host's handler (null removes it). Returns the previous one.
AssertHandler SetAssertHandler(AssertHandler handler, void* context);
AssertHandler GetAssertHandler();

// The engine's handler for a host that shows no report (the engine installs
// it at its start when the host has none): the crash log has the report, so
// it answers "ignore" and writes nothing, standard error included.
int32_t QuietAssertHandler(const AssertInfo& info, void* context);

// Bytes of reports the crash log takes per level.
constexpr size_t kAssertLogBudget = size_t(256) << 10;
// A new level: every site reports to the crash log once more, the budget is
// full again, and the reports the last level left out are counted there.
void ResetAssertReports();

// Every site that "ignore always" silenced reports again (a test's end).
void RestoreAssertSites();
// The window that the handler should hide while the report is up (the device
// records its full-screen window here; null in windowed mode).
void SetAssertWindow(void* window);
void* GetAssertWindow();

// The global switch: 1 from load; 0 turns every report off.
extern std::atomic<int32_t> gAssertEnabled;

// Formats "<message>\n\nExpr.\t: <expression>\nLine \t: <line>\n
// Func.\t: <function>\nFile \t: <file>" (null texts count as empty).
WString FormatAssertReport(const char16_t* message, const char* expression, int32_t line,
                           const char* function, const char* file);

// Reports one failed check and acts on the answer; siteSwitch (may be null)
// is the check's own switch, cleared by kAssertIgnoreAlways.
void ShowAssertDialog(const char16_t* message, const char* expression, int32_t line,
                      const char* function, const char* file, std::atomic<int32_t>* siteSwitch);

// One check with a switch of its own. The condition is evaluated only while
// reports are globally on; message is a const char16_t* text.
#define ENGINE_ASSERT_IN(condition, message, function)                                         \
    do {                                                                                       \
        static std::atomic<int32_t> engineAssertSite_{1};                                      \
        if (gAssertEnabled.load(std::memory_order_relaxed) && !(condition) &&                  \
            engineAssertSite_.load(std::memory_order_relaxed))                                 \
            ShowAssertDialog((message), #condition, __LINE__, (function), __FILE__,            \
                             &engineAssertSite_);                                              \
    } while (0)

#define ENGINE_ASSERT(condition, message) ENGINE_ASSERT_IN(condition, message, __func__)
