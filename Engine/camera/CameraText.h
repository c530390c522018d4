#pragma once
// Numbers in the camera's texts (camera_path.xml, console values), written
// and read without the process locale: the editor's toolkit may set one
// whose decimal mark is a comma.

#include <charconv>
#include <cstddef>
#include <string>

#include "Engine/core/String.h"

// printf's "%<w>.<decimals>f" for widths that never pad (every such number
// of 6 or 2 decimals already has at least four characters).
inline void AppendFixed(std::string& out, double value, int decimals) {
    char buffer[400];  // the largest double has 309 integer digits
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
    out.append(buffer, r.ptr);
}

// scanf's "%f" at text[at]: blanks skipped, then a decimal number; at is
// moved past it. False when no number starts there or it is out of range.
inline bool ScanFloat(const WString& text, size_t& at, float& value) {
    size_t i = at;
    while (i < text.size() && (text[i] == u' ' || (text[i] >= u'\t' && text[i] <= u'\r')))
        ++i;
    std::string narrow;
    for (size_t j = i; j < text.size() && text[j] < 0x80; ++j)
        narrow += char(text[j]);
    size_t skip = 0;
    if (!narrow.empty() && narrow[0] == '+' && (narrow.size() < 2 || narrow[1] != '-'))
        skip = 1;
    const char* first = narrow.data() + skip;
    const auto r = std::from_chars(first, narrow.data() + narrow.size(), value, std::chars_format::general);
    if (r.ec != std::errc())
        return false;
    at = i + size_t(r.ptr - narrow.data());
    return true;
}
