#pragma once
// A library's count messages as one table: each row names the function as
// its messages do, its syntax text and what follows the syntax, so the
// message reads "<name> failed - invalid number of arguments - <count>
// (Syntax: <syntax>)<tail>". A library indexes its own table by an enum of
// its functions.

#include "Engine/scripting/ScriptHandler.h"

namespace script {

struct Syntax {
    const char* name;
    const char* syntax;
    const char* tail = "";
};

// Raises the row's count message with the count found.
[[noreturn]] inline void FailCount(lua_State* L, const Syntax& row) {
    Fail(L, "%s failed - invalid number of arguments - %d(Syntax: %s)%s", row.name, Count(L), row.syntax, row.tail);
}

// The count must be n.
inline void ExpectCount(lua_State* L, int n, const Syntax& row) {
    if (Count(L) != n)
        FailCount(L, row);
}

// The count must lie in [low, high].
inline void ExpectCount(lua_State* L, int low, int high, const Syntax& row) {
    const int count = Count(L);
    if (count < low || count > high)
        FailCount(L, row);
}

}  // namespace script
