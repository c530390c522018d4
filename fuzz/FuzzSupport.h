#pragma once
// Shared by the fuzz targets.

#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "Engine/core/Logger.h"

// A broken invariant is a crash the fuzzer reports.
inline void Check(bool ok) {
    if (!ok) __builtin_trap();
}

// Every refused input is logged, and logs would grow without end: the logger
// is started once in a scratch folder where folders take the log files'
// names, so it opens none. The folder is removed again.
inline void StartSilentLogger() {
    static const char* const kLogs[] = {"marvolen.log", "LUA.log", "Crash.log", "Resource.log", "AI.log"};
    char home[4096];
    char dir[] = "/tmp/fuzz_logs_XXXXXX";
    if (!getcwd(home, sizeof home) || !mkdtemp(dir) || chdir(dir) != 0) return;
    for (const char* name : kLogs) mkdir(name, 0755);
    CLogger::Instance();
    if (chdir(home) != 0) return;
    for (const char* name : kLogs) rmdir((std::string(dir) + "/" + name).c_str());
    rmdir(dir);
}
