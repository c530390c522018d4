#pragma once
// Text from outside (a script's message, a name it gave, a file's words)
// made safe for a log: every control character becomes a visible escape,
// so the text can neither break its line, nor drive the terminal that tails
// the log, nor reorder what a reader sees of the line. Printable text,
// backslashes and tabs stay as they are.

#include <string_view>

#include "Engine/core/String.h"

// \n, \r and \0 by name; the other C0 characters, DEL and the C1 range as
// \xHH; the Unicode line and paragraph separators as \u2028 and \u2029,
// and Unicode's format characters (category Cf: the bidirectional controls
// such as U+202E and U+2066, the BOM U+FEFF, the zero-width ones) as \uHHHH,
// those beyond the first plane as their two UTF-16 units (\uDB40\uDC01).
WString EscapeLogText(std::u16string_view text);

// One line of a log: the text escaped, but the line end it finishes with
// ("\n" or "\r\n") kept. Escaped text passes unchanged.
WString LogLineText(std::u16string_view text);
