#pragma once
// The Lua 5.0 calls the scripting code was written with, over Lua 5.1.
// This is the only file that names them; everything else calls lua50::...
// or the 5.1 API directly. Debian's luaconf.h keeps LUA_COMPAT_MOD,
// LUA_COMPAT_GFIND, LUA_COMPAT_VARARG and LUA_COMPAT_OPENLIB, so scripts
// still find math.mod, string.gfind and the implicit `arg` of vararg functions.

extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}

// lua.h makes lua_open() a macro for luaL_newstate(); ours takes an allocator.
#undef lua_open

namespace lua50 {

// lua_open: a new state whose every block comes from `alloc` (the memory limit).
inline lua_State* lua_open(lua_Alloc alloc, void* ud) { return lua_newstate(alloc, ud); }

// lua_dostring: load and run a text; 0 or Lua's status. Raises nothing itself.
inline int lua_dostring(lua_State* L, const char* text) { return luaL_dostring(L, text); }

// luaL_openlib without upvalues: the global table `name` (made when nil)
// receives the functions and is left on the stack. Raises on a name taken
// by another kind of value.
inline void luaL_openlib(lua_State* L, const char* name, const luaL_Reg* functions, int upvalues) {
    (void)upvalues;  // always 0 here
    luaL_register(L, name, functions);
}

// 5.1's library openers must be called through Lua, with their name.
inline void OpenLibrary(lua_State* L, lua_CFunction opener, const char* name) {
    lua_pushcfunction(L, opener);
    lua_pushstring(L, name);
    lua_call(L, 1, 0);
}

inline void luaopen_base(lua_State* L) { OpenLibrary(L, ::luaopen_base, ""); }
inline void luaopen_math(lua_State* L) { OpenLibrary(L, ::luaopen_math, LUA_MATHLIBNAME); }
inline void luaopen_string(lua_State* L) { OpenLibrary(L, ::luaopen_string, LUA_STRLIBNAME); }

}  // namespace lua50
