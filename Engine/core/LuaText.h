#pragma once
// Text that goes into generated Lua source as a double-quoted string:
// quotes, backslashes and every byte outside printable ASCII become escapes
// (a decimal escape of each UTF-8 byte), so the literal holds exactly the
// text and no name can close the string or add a line of code.

#include <string>
#include <string_view>

// The inside of the literal, without the quotes.
std::string LuaStringBody(std::u16string_view text);
// The whole literal, quotes included.
std::string LuaStringLiteral(std::u16string_view text);
