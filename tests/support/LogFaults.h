#pragma once
// The engine's log files in a folder, read from a mark onward, and the lines
// among them that report an error or a missing resource: every line of
// Crash.log, every "<file>(<line>) : " error report, and the texts the
// engine writes when something it looks for is not there.

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <string>
#include <vector>

namespace testsupport {

inline const char* const kLogFiles[] = {"marvolen.log", "Crash.log", "AI.log", "LUA.log", "Resource.log"};

// The size of each log file now.
using LogMarks = std::map<std::string, uintmax_t>;

inline LogMarks MarkLogs(const std::filesystem::path& folder) {
    LogMarks marks;
    for (const char* name : kLogFiles) {
        std::error_code ec;
        const uintmax_t size = std::filesystem::file_size(folder / name, ec);
        marks[name] = ec ? 0 : size;
    }
    return marks;
}

// A log's text (UTF-16LE, read as its ASCII part) from the mark on, by line.
inline std::vector<std::string> LogLinesSince(const std::filesystem::path& file, uintmax_t mark) {
    std::ifstream in(file, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> lines(1);
    for (size_t i = size_t(mark) & ~size_t(1); i + 1 < bytes.size(); i += 2) {
        const unsigned unit = uint8_t(bytes[i]) | unsigned(uint8_t(bytes[i + 1])) << 8;
        if (unit == '\n')
            lines.emplace_back();
        else if (unit != '\r')
            lines.back().push_back(unit < 0x80 ? char(unit) : '?');
    }
    if (lines.back().empty())
        lines.pop_back();
    return lines;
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
        for (const std::string& line : LogLinesSince(folder / name, mark == marks.end() ? 0 : mark->second))
            if (std::string(name) == "Crash.log" || std::regex_search(line, kFault))
                faults.push_back(std::string(name) + ": " + line);
    }
    return faults;
}

}  // namespace testsupport
