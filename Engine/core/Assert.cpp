#include "Engine/core/Assert.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>

#include "Engine/core/Logger.h"

std::atomic<int32_t> gAssertEnabled{1};

namespace {

std::mutex gHandlerLock;
AssertHandler gHandler = nullptr;
void* gHandlerContext = nullptr;
std::atomic<void*> gWindow{nullptr};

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
    const WString report = FormatAssertReport(message, expression, line, function, file);

    // The report always reaches the crash log, whether or not anybody sees it.
    CLogger::Instance().Report(kLogCrash, file, line, String(report + u"\n"));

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
        if (siteSwitch)
            siteSwitch->store(0);
        break;
    case kAssertIgnoreAll:
        gAssertEnabled.store(0);
        break;
    default:
        break;
    }
}
