#pragma once
// File names the editors take from the console: a name in the editor's own
// folder, never a path that reaches elsewhere.

#include "Engine/core/String.h"

// No folder part, drive, "." or "..", and no control characters.
inline bool IsPlainFileName(const WString& name) {
    if (name.empty() || name == u"." || name == u"..")
        return false;
    for (char16_t c : name)
        if (c == u'\\' || c == u'/' || c == u':' || c < 0x20)
            return false;
    return true;
}
