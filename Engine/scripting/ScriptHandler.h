#pragma once
// The shape every native function of the mission libraries shares: the
// argument count is tested first (a wrong one raises "<name> failed -
// invalid number of arguments - %d(Syntax: ...)" with the count found),
// arguments are read with the host's exact-type readers, values are tested
// next, and every failure raises a script error behind Lua's position of
// the calling line. Ids and counts go back as unsigned 32-bit numbers, so
// -1 reads 4294967295.
//
// Errors leave through longjmp: a handler holds no C++ object with a
// destructor while it may still raise (read and test everything first).

#include <cstdint>

#include "Engine/scripting/LuaCompat.h"
#include "Engine/scripting/ScriptHost.h"

namespace script {

// The argument count.
inline int Count(lua_State* L) { return lua_gettop(L); }

// Raises `format` (luaL_error's: %d, %s, %f, %%) behind the position prefix.
template <typename... Args>
[[noreturn]] inline void Fail(lua_State* L, const char* format, Args... args) {
    luaL_error(L, format, args...);
    __builtin_unreachable();
}

// Raises the count message unless the count is n.
inline void ExpectCount(lua_State* L, int n, const char* message) {
    const int count = Count(L);
    if (count != n)
        Fail(L, message, count);
}

// An id or count as the script sees it.
inline int PushId(lua_State* L, int32_t value) {
    lua_pushnumber(L, lua_Number(uint32_t(value)));
    return 1;
}

inline int PushBool(lua_State* L, bool value) {
    lua_pushboolean(L, value ? 1 : 0);
    return 1;
}

// Side and nation arguments take _ALLIES or _AXIS only.
inline bool IsSide(int32_t side) { return side == 0 || side == 1; }

}  // namespace script
