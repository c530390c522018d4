// The safe forms of Lua's base and string libraries, and the wrapper that
// keeps registered native functions' time out of the script time.

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "Engine/scripting/ScriptBudget.h"

namespace {

using Clock = ScriptBudget::Clock;

// Native time ends where an error left it open: at the pcall, xpcall or
// resume that caught the error.
void LeaveNativeTo(ScriptBudget* budget, int depth) {
    if (budget->nativeDepth <= depth)
        return;
    if (depth == 0)
        budget->nativeTime += Clock::now() - budget->nativeStart;
    budget->nativeDepth = depth;
}

int NativeTrampoline(lua_State* L) {
    auto function = reinterpret_cast<lua_CFunction>(lua_touserdata(L, lua_upvalueindex(1)));
    ScriptBudget* budget = BudgetOf(L);
    if (!budget)
        return function(L);
    if (budget->nativeDepth++ == 0)
        budget->nativeStart = Clock::now();
    const int results = function(L);
    LeaveNativeTo(budget, budget->nativeDepth - 1);
    return results;
}

// pcall, xpcall and coroutine.resume: the original (upvalue 1) with every
// argument; afterwards native time is back where it was before the call.
int CatchingCall(lua_State* L) {
    ScriptBudget* budget = BudgetOf(L);
    const int depth = budget ? budget->nativeDepth : 0;
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_call(L, lua_gettop(L) - 1, LUA_MULTRET);
    if (budget)
        LeaveNativeTo(budget, depth);
    return lua_gettop(L);
}

// An xpcall handler runs before the error unwinds; when a limit raised the
// error from inside the count hook, Lua runs it with hooks off, so a handler
// that loops would never end. After a limit the handler is not run at all:
// the error value passes as it is.
int GuardedHandler(lua_State* L) {
    ScriptBudget* budget = BudgetOf(L);
    if (budget && budget->Stopped())
        return 1;
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_call(L, lua_gettop(L) - 1, 1);
    return 1;
}

// xpcall(f, handler): as CatchingCall, with the handler guarded.
int CatchingXpcall(lua_State* L) {
    if (!lua_isnone(L, 2)) {
        lua_settop(L, 2);
        lua_pushvalue(L, 2);
        lua_pushcclosure(L, GuardedHandler, 1);
        lua_replace(L, 2);
    }
    return CatchingCall(L);
}

void WrapCatching(lua_State* L, int table, const char* name, lua_CFunction wrapper = CatchingCall) {
    lua_getfield(L, table, name);
    if (!lua_isfunction(L, -1)) {
        lua_pop(L, 1);
        return;
    }
    lua_pushcclosure(L, wrapper, 1);
    lua_setfield(L, table, name);
}

constexpr const char* kPrecompiledRefused = "precompiled chunks are refused";

// loadstring(text [, chunkname]) for text only.
int LoadString(lua_State* L) {
    size_t size = 0;
    const char* text = luaL_checklstring(L, 1, &size);
    const char* chunkName = luaL_optstring(L, 2, text);
    if (size > 0 && text[0] == '\x1B') {
        lua_pushnil(L);
        lua_pushstring(L, kPrecompiledRefused);
        return 2;
    }
    if (luaL_loadbuffer(L, text, size, chunkName) == 0)
        return 1;
    lua_pushnil(L);
    lua_insert(L, -2);
    return 2;
}

// string.rep(s, n): a result larger than the memory limit is refused before
// any work (Lua's own loops n times in C, even for an empty s).
int Repeat(lua_State* L) {
    size_t size = 0;
    const char* text = luaL_checklstring(L, 1, &size);
    const lua_Integer count = luaL_checkinteger(L, 2);
    if (count <= 0 || size == 0) {
        lua_pushliteral(L, "");
        return 1;
    }
    ScriptBudget* budget = BudgetOf(L);
    const size_t limit = budget ? budget->limit : size_t(1) << 30;
    if (size > limit / size_t(count)) {
        // Fails as the allocation itself would: Lua's memory error.
        if (budget)
            budget->memoryHit = true;
        lua_pushstring(L, kLuaMemoryText);
        return lua_error(L);
    }
    const size_t total = size * size_t(count);
    luaL_Buffer buffer;
    luaL_buffinit(L, &buffer);
    size_t offset = 0;  // position inside text where the next byte comes from
    for (size_t done = 0; done < total;) {
        char* out = luaL_prepbuffer(&buffer);
        const size_t room = std::min<size_t>(LUAL_BUFFERSIZE, total - done);
        for (size_t filled = 0; filled < room;) {
            const size_t piece = std::min(room - filled, size - offset);
            std::memcpy(out + filled, text + offset, piece);
            filled += piece;
            offset = (offset + piece) % size;
        }
        luaL_addsize(&buffer, room);
        done += room;
    }
    luaL_pushresult(&buffer);
    return 1;
}

}  // namespace

void PushNativeFunction(lua_State* L, lua_CFunction function) {
    lua_pushlightuserdata(L, reinterpret_cast<void*>(function));
    lua_pushcclosure(L, NativeTrampoline, 1);
}

void TrimBaseLibrary(lua_State* L) {
    // Files, binary chunks and userdata with finalisers stay out of reach.
    for (const char* name : {"dofile", "loadfile", "load", "newproxy"}) {
        lua_pushnil(L);
        lua_setfield(L, LUA_GLOBALSINDEX, name);
    }
    lua_pushcfunction(L, LoadString);
    lua_setfield(L, LUA_GLOBALSINDEX, "loadstring");
    WrapCatching(L, LUA_GLOBALSINDEX, "pcall");
    WrapCatching(L, LUA_GLOBALSINDEX, "xpcall", CatchingXpcall);
    lua_getglobal(L, "coroutine");
    if (lua_istable(L, -1))
        WrapCatching(L, lua_gettop(L), "resume");
    lua_pop(L, 1);
}

void TrimStringLibrary(lua_State* L) {
    lua_getglobal(L, LUA_STRLIBNAME);
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        return;
    }
    lua_pushnil(L);
    lua_setfield(L, -2, "dump");
    lua_pushcfunction(L, Repeat);
    lua_setfield(L, -2, "rep");
    lua_pop(L, 1);
}
