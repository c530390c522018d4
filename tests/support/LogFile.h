#pragma once
// The engine's log files as the tests read them back: UTF-16LE without a
// byte-order mark, read as UTF-8 text or lines, whole or from a byte offset
// (the size a test noted before it acted, so that it sees its own lines).

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "Engine/core/String.h"

namespace testsupport {

// The main log of the working folder.
inline constexpr const char* kMainLog = "marvolen.log";

// A log's text from byte fromByte on (rounded down to a whole code unit),
// as UTF-8; empty when the file is missing.
inline std::string ReadLog(const std::filesystem::path& file, size_t fromByte = 0) {
    std::ifstream in(file, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::u16string text;
    for (size_t i = fromByte & ~size_t(1); i + 1 < bytes.size(); i += 2)
        text.push_back(char16_t(uint8_t(bytes[i]) | uint8_t(bytes[i + 1]) << 8));
    return WideToUtf8(text);
}

// The same by line.
inline std::vector<std::string> ReadLogLines(const std::filesystem::path& file, size_t fromByte = 0) {
    std::vector<std::string> lines;
    std::stringstream text(ReadLog(file, fromByte));
    for (std::string line; std::getline(text, line);)
        lines.push_back(line);
    return lines;
}

// A log's size in bytes now (0 when it is missing): where a test's own
// lines will start.
inline size_t LogSize(const std::filesystem::path& file) {
    std::error_code ec;
    const auto n = std::filesystem::file_size(file, ec);
    return ec ? 0 : size_t(n);
}

// How often `what` stands in `text` (overlapping places counted).
inline size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

}  // namespace testsupport
