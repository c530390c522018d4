// The safe forms of Lua's base and string libraries, and the wrapper that
// every registered native function runs in.

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>

#include "Engine/scripting/ScriptBudget.h"
#include "Engine/scripting/ScriptHost.h"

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

// Every registered native function runs inside this closure: upvalue 1 is
// the function, upvalue 2 its registered name. A spent budget stops it
// before it runs (a trigger may name a native function directly, and a
// call from the engine runs no instruction that the hook would stop);
// a C++ exception it throws is caught here, where no Lua frame lies
// between, and raised again as a script error; the clocks are looked at
// after it.
int NativeTrampoline(lua_State* L) {
    auto function = reinterpret_cast<lua_CFunction>(lua_touserdata(L, lua_upvalueindex(1)));
    ScriptBudget* budget = BudgetOf(L);
    if (budget) {
        if (budget->Stopped())
            RaiseLimit(L, budget);
        if (budget->nativeDepth++ == 0)
            budget->nativeStart = Clock::now();
    }
    int results = 0;
    // Raised below, outside the handler: a Lua error leaves by longjmp,
    // which must not start inside a catch block.
    char failure[200];
    failure[0] = '\0';
    try {
        results = function(L);
    } catch (const std::bad_alloc&) {
        std::snprintf(failure, sizeof failure, "out of memory");
    } catch (const std::exception& e) {
        std::snprintf(failure, sizeof failure, "%s", e.what());
    } catch (...) {
        std::snprintf(failure, sizeof failure, "internal error");
    }
    if (budget)
        LeaveNativeTo(budget, budget->nativeDepth - 1);
    if (failure[0]) {
        const char* name = ScriptHost::FunctionName(L);
        return luaL_error(L, "%s failed - %s", name ? name : "native function", failure);
    }
    if (budget && budget->CheckTime(Clock::now()))
        RaiseLimit(L, budget);
    return results;
}

// pcall, xpcall and coroutine.resume as Lua 5.1's own, with no C call level
// of their own; afterwards native time is back where it was before the call.
int ProtectedCall(lua_State* L) {
    luaL_checkany(L, 1);
    ScriptBudget* budget = BudgetOf(L);
    const int depth = budget ? budget->nativeDepth : 0;
    const int status = lua_pcall(L, lua_gettop(L) - 1, LUA_MULTRET, 0);
    if (budget)
        LeaveNativeTo(budget, depth);
    lua_pushboolean(L, status == 0);
    lua_insert(L, 1);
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

int ProtectedCallWithHandler(lua_State* L) {
    luaL_checkany(L, 2);
    lua_settop(L, 2);
    lua_pushvalue(L, 2);
    lua_pushcclosure(L, GuardedHandler, 1);
    lua_replace(L, 2);
    lua_insert(L, 1);  // the handler under the function
    ScriptBudget* budget = BudgetOf(L);
    const int depth = budget ? budget->nativeDepth : 0;
    const int status = lua_pcall(L, 0, LUA_MULTRET, 1);
    if (budget)
        LeaveNativeTo(budget, depth);
    lua_pushboolean(L, status == 0);
    lua_replace(L, 1);
    return lua_gettop(L);
}

// A coroutine's status as Lua 5.1's coroutine.status names it.
enum CoroutineStatus { kRunning, kSuspended, kNormal, kDead };
constexpr const char* kStatusNames[] = {"running", "suspended", "normal", "dead"};

CoroutineStatus StatusOf(lua_State* L, lua_State* co) {
    if (L == co)
        return kRunning;
    switch (lua_status(co)) {
    case LUA_YIELD: return kSuspended;
    case 0: {
        lua_Debug ar;
        if (lua_getstack(co, 0, &ar) > 0)
            return kNormal;  // it resumed another one
        return lua_gettop(co) == 0 ? kDead : kSuspended;
    }
    default: return kDead;  // it ended with an error
    }
}

// Resumes co with the top `arguments` values of L, as Lua 5.1's auxresume:
// the results, or the error value, end on L's top; the number of results,
// or -1 for an error. While co runs the budget names it the running thread,
// so the allocator's look at the clocks stops co and not its resumer; a
// limit co passed stops L at once too (the work of one of Lua's own
// functions, a collection or a long text, runs no instruction to stop at).
int ResumeCoroutine(lua_State* L, lua_State* co, int arguments) {
    const CoroutineStatus status = StatusOf(L, co);
    if (!lua_checkstack(co, arguments))
        return luaL_error(L, "too many arguments to resume");
    if (status != kSuspended) {
        lua_pushfstring(L, "cannot resume %s coroutine", kStatusNames[status]);
        return -1;
    }
    ScriptBudget* budget = BudgetOf(L);
    const int depth = budget ? budget->nativeDepth : 0;
    lua_xmove(L, co, arguments);
    lua_setlevel(L, co);
    lua_State* const resumer = budget ? budget->running : nullptr;
    if (budget)
        budget->running = co;
    const int result = lua_resume(co, arguments);
    if (budget) {
        budget->running = resumer;
        LeaveNativeTo(budget, depth);
        if (budget->Stopped())
            RaiseLimit(L, budget);
    }
    if (result == 0 || result == LUA_YIELD) {
        const int results = lua_gettop(co);
        if (!lua_checkstack(L, results + 1))
            return luaL_error(L, "too many results to resume");
        lua_xmove(co, L, results);
        return results;
    }
    lua_xmove(co, L, 1);  // the error value
    return -1;
}

int Resume(lua_State* L) {
    lua_State* co = lua_tothread(L, 1);
    luaL_argcheck(L, co, 1, "coroutine expected");
    const int results = ResumeCoroutine(L, co, lua_gettop(L) - 1);
    lua_pushboolean(L, results >= 0);
    lua_insert(L, results >= 0 ? -(results + 1) : -2);
    return results >= 0 ? results + 1 : 2;
}

// The function coroutine.wrap returns: Lua 5.1's own, resuming through
// ResumeCoroutine. An error text gains the caller's position.
int WrappedCoroutine(lua_State* L) {
    lua_State* co = lua_tothread(L, lua_upvalueindex(1));
    const int results = ResumeCoroutine(L, co, lua_gettop(L));
    if (results >= 0)
        return results;
    if (lua_isstring(L, -1)) {
        luaL_where(L, 1);
        lua_insert(L, -2);
        lua_concat(L, 2);
    }
    return lua_error(L);
}

int Wrap(lua_State* L) {
    lua_State* co = lua_newthread(L);
    luaL_argcheck(L, lua_isfunction(L, 1) && !lua_iscfunction(L, 1), 1, "Lua function expected");
    lua_pushvalue(L, 1);
    lua_xmove(L, co, 1);
    lua_pushcclosure(L, WrappedCoroutine, 1);
    return 1;
}

// unpack(t [, i [, j]]) as Lua 5.1 reads it, with the count taken in 64
// bits: Lua's own overflows for a range of 2^31 or more and pushes values
// until the stack runs out.
int Unpack(lua_State* L) {
    luaL_checktype(L, 1, LUA_TTABLE);
    const int first = luaL_optint(L, 2, 1);
    const int last = lua_isnoneornil(L, 3) ? luaL_getn(L, 1) : luaL_checkint(L, 3);
    if (first > last)
        return 0;
    const int64_t count = int64_t(last) - int64_t(first) + 1;
    if (count >= int64_t(INT_MAX) || !lua_checkstack(L, int(count)))
        return luaL_error(L, "too many results to unpack");
    for (int64_t i = first; i <= last; ++i)
        lua_rawgeti(L, 1, int(i));
    return int(count);
}

// print(...) as Lua's, its line to the host's print sink instead of
// standard output.
int Print(lua_State* L) {
    const int count = lua_gettop(L);
    lua_getglobal(L, "tostring");
    luaL_Buffer line;
    luaL_buffinit(L, &line);
    for (int i = 1; i <= count; ++i) {
        lua_pushvalue(L, count + 1);
        lua_pushvalue(L, i);
        lua_call(L, 1, 1);
        if (!lua_isstring(L, -1))
            return luaL_error(L, LUA_QL("tostring") " must return a string to " LUA_QL("print"));
        if (i > 1)
            luaL_addchar(&line, '\t');
        luaL_addvalue(&line);
    }
    luaL_pushresult(&line);
    ScriptBudget* budget = BudgetOf(L);
    size_t length = 0;
    const char* text = lua_tolstring(L, -1, &length);
    if (budget && budget->printSink)
        budget->printSink(std::string_view(text, length));
    return 0;
}

void SetFunction(lua_State* L, int table, const char* name, lua_CFunction function) {
    lua_pushcfunction(L, function);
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

// The range collectgarbage's "setpause" and "setstepmul" take; a value
// outside is taken as the nearest end (Lua's defaults are 200 and 200).
constexpr struct {
    int least, most;
} kCollectorTuning{100, 1000};

// collectgarbage([option [, value]]) as Lua 5.1's own, with two changes.
// The collector's pause and step multiplier stay within kCollectorTuning: a
// step multiplier of 0, or a huge one after a short pause, makes every
// allocation a whole collection, which runs no instruction and, while every
// table still lives, frees nothing. And the clocks are looked at once it
// returns: one full collection of a big heap takes long.
int CollectGarbage(lua_State* L) {
    static const char* const kOptions[] = {"stop", "restart", "collect", "count", "step", "setpause", "setstepmul",
                                           nullptr};
    static const int kWhat[] = {LUA_GCSTOP,  LUA_GCRESTART,  LUA_GCCOLLECT,   LUA_GCCOUNT,
                                LUA_GCSTEP,  LUA_GCSETPAUSE, LUA_GCSETSTEPMUL};
    const int what = kWhat[luaL_checkoption(L, 1, "collect", kOptions)];
    // Read as a number: Lua's own cast of one no int holds is undefined.
    const lua_Number given = luaL_optnumber(L, 2, 0);
    int value = ScriptHost::NumberToInt(given);
    if (what == LUA_GCSETPAUSE || what == LUA_GCSETSTEPMUL)
        value = given >= kCollectorTuning.most    ? kCollectorTuning.most
                : given >= kCollectorTuning.least ? int(given)
                                                  : kCollectorTuning.least;  // NaN too
    const int result = lua_gc(L, what, value);
    if (what == LUA_GCCOUNT)
        lua_pushnumber(L, result + lua_Number(lua_gc(L, LUA_GCCOUNTB, 0)) / 1024);
    else if (what == LUA_GCSTEP)
        lua_pushboolean(L, result);
    else
        lua_pushnumber(L, result);
    if (ScriptBudget* budget = BudgetOf(L); budget && budget->CheckTime(ScriptBudget::Clock::now()))
        RaiseLimit(L, budget);
    return 1;
}

}  // namespace

void PushNativeFunction(lua_State* L, lua_CFunction function, const char* name) {
    lua_pushlightuserdata(L, reinterpret_cast<void*>(function));
    lua_pushstring(L, name ? name : "native function");
    lua_pushcclosure(L, NativeTrampoline, 2);
}

void TrimBaseLibrary(lua_State* L) {
    // Files, binary chunks and userdata with finalisers stay out of reach.
    for (const char* name : {"dofile", "loadfile", "load", "newproxy"}) {
        lua_pushnil(L);
        lua_setfield(L, LUA_GLOBALSINDEX, name);
    }
    SetFunction(L, LUA_GLOBALSINDEX, "loadstring", LoadString);
    SetFunction(L, LUA_GLOBALSINDEX, "pcall", ProtectedCall);
    SetFunction(L, LUA_GLOBALSINDEX, "xpcall", ProtectedCallWithHandler);
    SetFunction(L, LUA_GLOBALSINDEX, "unpack", Unpack);
    SetFunction(L, LUA_GLOBALSINDEX, "print", Print);
    SetFunction(L, LUA_GLOBALSINDEX, "collectgarbage", CollectGarbage);
    lua_getglobal(L, "coroutine");
    if (lua_istable(L, -1)) {
        SetFunction(L, lua_gettop(L), "resume", Resume);
        SetFunction(L, lua_gettop(L), "wrap", Wrap);
    }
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
