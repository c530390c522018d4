#pragma once
// What the scripting tests share: a sink that keeps every message, a host
// opened the way the mission start-up opens it, and the thread's processor
// clock for "ends within a second".

#include <time.h>

#include <chrono>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "Engine/core/String.h"
#include "Engine/scripting/ScriptHost.h"
#include "tests/support/LogFile.h"
#include "tests/support/Sanitizer.h"

// The process-wide sink slot takes a plain function: messages go to one list.
struct SinkLog {
    static void Sink(std::string_view message) {
        std::lock_guard<std::mutex> guard(sLock);
        sMessages.emplace_back(message);
    }
    static std::vector<std::string> Take() {
        std::lock_guard<std::mutex> guard(sLock);
        std::vector<std::string> out;
        out.swap(sMessages);
        return out;
    }
    // The one message since the last Take, or "" with none; "<n messages>" for more.
    static std::string TakeOne() {
        const std::vector<std::string> all = Take();
        if (all.empty())
            return "";
        if (all.size() == 1)
            return all[0];
        return "<" + std::to_string(all.size()) + " messages: " + all[0] + " | " + all[1] + ">";
    }

    static inline std::mutex sLock;
    static inline std::vector<std::string> sMessages;
};

// Open, then math and string, then the sandbox: the mission start-up's order.
inline bool OpenLikeMission(ScriptHost& host, const char* startText = nullptr) {
    return host.Open(startText, nullptr, SinkLog::Sink) == kScriptOk && host.OpenMathLibrary() &&
           host.OpenStringLibrary() && host.MakeSandbox() == 0;
}

// Sanitizers slow our own code (the allocator, the matcher, the snapshot)
// several times over, not Lua's: bounds on work scale by this.
constexpr double kWorkScale = testsupport::kUnderSanitizer ? 6.0 : 1.0;

inline double ThreadSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

inline bool EndsWith(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

