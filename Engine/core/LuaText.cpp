/*
 * Converts UTF-16 text to UTF-8 and escapes it byte by byte for a quoted Lua string.
 */
#include "Engine/core/LuaText.h"

#include <cstdio>

#include "Engine/core/String.h"

std::string LuaStringBody(std::u16string_view text) {
    const std::string utf8 = WideToUtf8(text);
    std::string out;
    out.reserve(utf8.size());
    for (unsigned char c : utf8) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (c < 0x20 || c >= 0x7F) {
            char buf[8];
            // Three digits, since Lua reads up to three: byte 10 before a "1" must give \0101, as
            // \101 would be "A".
            std::snprintf(buf, sizeof buf, "\\%03u", unsigned(c));
            out += buf;
        } else {
            out += char(c);
        }
    }
    return out;
}

std::string LuaStringLiteral(std::u16string_view text) { return "\"" + LuaStringBody(text) + "\""; }
