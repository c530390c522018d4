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
#include <cstring>
#include <initializer_list>

#include "Engine/scripting/LuaCompat.h"
#include "Engine/scripting/MissionAllowance.h"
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

// The running function's name for its messages.
inline const char* Name(lua_State* L) {
    const char* name = ScriptHost::FunctionName(L);
    return name ? name : "script function";
}

// Positions on the ground and distances along it: one beyond a thousand
// kilometres lies outside any map, and its square (a distance compared)
// would be infinite.
constexpr double kMaxGroundExtent = 1'000'000.0;

// Argument n as a ground coordinate or distance, or "<name> failed -
// argument #n is beyond any map - <value> (at most 1000000)".
inline double CheckGround(lua_State* L, int n) {
    const double value = ScriptHost::CheckNumber(L, n);
    if (!(value >= -kMaxGroundExtent && value <= kMaxGroundExtent))
        Fail(L, "%s failed - argument #%d is beyond any map - %f (at most %d)", Name(L), n, value,
             int(kMaxGroundExtent));
    return value;
}

// Arguments first..last as ground coordinates.
inline void CheckGrounds(lua_State* L, int first, int last) {
    for (int n = first; n <= last; ++n) CheckGround(L, n);
}

// Argument n as a name the engine keeps or looks up: a zero byte would cut
// it, so it is refused ("<name> failed - argument #n holds a zero byte").
inline const char* CheckName(lua_State* L, int n) {
    const char* text = ScriptHost::CheckString(L, n);
    if (std::strlen(text) != lua_objlen(L, n))
        Fail(L, "%s failed - argument #%d holds a zero byte", Name(L), n);
    return text;
}

// Spends the costs from the mission's allowances (all or none), or raises
// "<name> failed - the mission's allowance of <n> <what> is spent". Call it
// once everything else is checked, right before the function creates.
inline void Spend(lua_State* L, std::initializer_list<MissionCost> costs) {
    MissionItem refused = MissionItem::kCount;
    if (!SpendAllowances(costs.begin(), costs.size(), refused)) {
        const MissionAllowanceInfo& allowance = AllowanceOf(refused);
        Fail(L, "%s failed - the mission's allowance of %d %s is spent", Name(L), int(allowance.limit),
             allowance.what);
    }
}
inline void Spend(lua_State* L, MissionItem item, uint64_t amount = 1) { Spend(L, {MissionCost{item, amount}}); }

// Argument n, a text the engine will keep: at most kMaxKeptTextBytes, or
// "<name> failed - text too long - <n> bytes (at most 65536)"; no zero
// byte (CheckName). Its size
// (in bytes, never fewer than the characters it makes) is added to *size,
// which the caller spends with the creation (MissionItem::kText).
inline const char* KeptText(lua_State* L, int n, uint64_t* size = nullptr) {
    const char* text = CheckName(L, n);
    const size_t bytes = lua_objlen(L, n);
    if (bytes > kMaxKeptTextBytes)
        Fail(L, "%s failed - text too long - %f bytes (at most %d)", Name(L), double(bytes), int(kMaxKeptTextBytes));
    if (size)
        *size += bytes;
    return text;
}

}  // namespace script
