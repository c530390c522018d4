#include "Engine/core/Assert.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "Engine/core/LogGate.h"
#include "Engine/core/LogText.h"
#include "Engine/core/Logger.h"

std::atomic<int32_t> gAssertEnabled{1};

namespace {

std::mutex gHandlerLock;
AssertHandler gHandler = nullptr;
void* gHandlerContext = nullptr;
std::atomic<void*> gWindow{nullptr};

// What the crash log took of this level's reports: the sites written (by
// file and line: one site reports the same words), the bytes, and the
// reports left out.
struct ReportLog {
    std::mutex lock;
    std::set<std::pair<std::string, int32_t>> sites;
    size_t bytes = 0;
    bool full = false;
    uint64_t leftOut = 0;
    // The sites that "ignore always" silenced, to switch on again.
    std::vector<std::atomic<int32_t>*> silenced;
};

ReportLog& Reports() {
    static ReportLog log;
    return log;
}

// Whether the crash log takes this report: the first of its site in this
// level, within the budget. Counts the ones it does not take.
bool LogTakes(const char* file, int32_t line, size_t bytes) {
    ReportLog& log = Reports();
    std::lock_guard<std::mutex> guard(log.lock);
    if (log.full || log.sites.count({file ? file : "", line}) != 0) {
        ++log.leftOut;
        return false;
    }
    if (log.bytes + bytes > kAssertLogBudget) {
        log.full = true;
        ++log.leftOut;
        CLogger::Instance().Write(
            String(Format(u"Assertion reports passed %d KB in this level: the rest are counted, not written\n",
                          int32_t(kAssertLogBudget >> 10))),
            kLogCrash);
        return false;
    }
    log.sites.insert({file ? file : "", line});
    log.bytes += bytes;
    return true;
}

// Breaking with no debugger attached would kill the editor and the level
// being edited with it, so the break answer needs one to be there.
bool DebuggerAttached() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("TracerPid:", 0) == 0)
            return std::atoi(line.c_str() + 10) != 0;
    }
    return false;
}

}  // namespace

AssertHandler SetAssertHandler(AssertHandler handler, void* context) {
    std::lock_guard<std::mutex> lock(gHandlerLock);
    AssertHandler previous = gHandler;
    gHandler = handler;
    gHandlerContext = context;
    return previous;
}

AssertHandler GetAssertHandler() {
    std::lock_guard<std::mutex> lock(gHandlerLock);
    return gHandler;
}

int32_t QuietAssertHandler(const AssertInfo&, void*) { return kAssertIgnore; }

void ResetAssertReports() {
    ReportLog& log = Reports();
    std::lock_guard<std::mutex> guard(log.lock);
    if (log.leftOut > 0)
        CLogger::Instance().Write(
            String(Format(u"%llu more assertion reports of the last level were not written\n",
                          static_cast<unsigned long long>(log.leftOut))),
            kLogCrash);
    log.sites.clear();
    log.bytes = 0;
    log.full = false;
    log.leftOut = 0;
}

void RestoreAssertSites() {
    ReportLog& log = Reports();
    std::lock_guard<std::mutex> guard(log.lock);
    for (std::atomic<int32_t>* site : log.silenced) site->store(1);
    log.silenced.clear();
}

void SetAssertWindow(void* window) { gWindow.store(window, std::memory_order_release); }

void* GetAssertWindow() { return gWindow.load(std::memory_order_acquire); }

WString FormatAssertReport(const char16_t* message, const char* expression, int32_t line,
                           const char* function, const char* file) {
    return Format(u"%s\n\nExpr.\t: %S\nLine \t: %d\nFunc.\t: %S\nFile \t: %S",
                  message ? message : u"", expression ? expression : "", int(line),
                  function ? function : "", file ? file : "");
}

void ShowAssertDialog(const char16_t* message, const char* expression, int32_t line,
                      const char* function, const char* file, std::atomic<int32_t>* siteSwitch) {
    // During a script's call the message may hold the script's words: they
    // stay on the report's first line, the report's own lines around them.
    const bool scriptWords = ThreadLogGate() != nullptr && message;
    const WString escaped = scriptWords ? EscapeLogText(message) : WString();
    if (scriptWords)
        message = escaped.c_str();
    const WString report = FormatAssertReport(message, expression, line, function, file);

    // The report reaches the crash log whether or not anybody sees it; a
    // site that fails again and again is written once per level.
    if (LogTakes(file, line, report.size() * 2))
        CLogger::Instance().Report(kLogCrash, file, line, String(report + u"\n"), LogLayout::kOwn);

    AssertHandler handler;
    void* context;
    {
        std::lock_guard<std::mutex> lock(gHandlerLock);
        handler = gHandler;
        context = gHandlerContext;
    }
    int32_t answer = kAssertNoDialog;
    if (handler) {
        const AssertInfo info{report.c_str(), message ? message : u"", expression ? expression : "",
                              line, function ? function : "", file ? file : "", GetAssertWindow()};
        answer = handler(info, context);
    } else {
        const std::string text = WideToUtf8(report);
        std::fprintf(stderr, "Assertion failed at %s(%d):\n%s\n", file ? file : "?", int(line), text.c_str());
        std::fflush(stderr);
    }

    switch (answer) {
    case kAssertAbort:
        std::raise(SIGABRT);
        std::_Exit(3);
    case kAssertBreak:
        if (DebuggerAttached())
            std::raise(SIGTRAP);
        else
            CLogger::Instance().Write(String(u"No debugger attached: the check goes on.\n"), kLogCrash);
        break;
    case kAssertIgnoreAlways:
        if (siteSwitch) {
            siteSwitch->store(0);
            ReportLog& log = Reports();
            std::lock_guard<std::mutex> guard(log.lock);
            log.silenced.push_back(siteSwitch);
        }
        break;
    case kAssertIgnoreAll:
        gAssertEnabled.store(0);
        break;
    default:
        break;
    }
}
