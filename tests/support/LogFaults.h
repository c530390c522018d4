#pragma once
// The engine's log files in a folder, read from a mark onward, and the lines
// among them that report an error or a missing resource: every line of
// Crash.log, every "<file>(<line>) : " error report, and the texts the
// engine writes when something it looks for is not there.

#include <cstdint>
#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "tests/support/LogFile.h"

namespace testsupport {

inline const char* const kLogFiles[] = {"marvolen.log", "Crash.log", "AI.log", "LUA.log", "Resource.log"};

// The size of each log file now.
using LogMarks = std::map<std::string, uintmax_t>;

inline LogMarks MarkLogs(const std::filesystem::path& folder) {
    LogMarks marks;
    for (const char* name : kLogFiles)
        marks[name] = LogSize(folder / name);
    return marks;
}

// "<log>: <line>" for each line written since the marks that reports an
// error or a missing resource.
inline std::vector<std::string> LogFaultsSince(const std::filesystem::path& folder, const LogMarks& marks) {
    static const std::regex kFault(
        R"(\(\d+\) : |not defined in Aliases|[Cc]an't (find|load|open)|[Cc]annot (find|load|open|read)|not found|)"
        R"(No PS|[Mm]issing|Invalid|[Ff]ailed|Warning|has no side|CRASH)");
    std::vector<std::string> faults;
    for (const char* name : kLogFiles) {
        const auto mark = marks.find(name);
        for (const std::string& line : ReadLogLines(folder / name, mark == marks.end() ? 0 : size_t(mark->second)))
            if (std::string(name) == "Crash.log" || std::regex_search(line, kFault))
                faults.push_back(std::string(name) + ": " + line);
    }
    return faults;
}

}  // namespace testsupport
