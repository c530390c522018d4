// What the sandbox's count hook costs: one CPU-bound script (calls, table
// work, arithmetic, short strings and patterns; a few milliseconds) run by
// a plain Lua state without a hook (the baseline), by a plain state with a
// count hook of the host's interval, and by the host itself (counting
// allocator, count hook, budget and clock checks, our pattern matcher). The
// hook may cost at most 10 % over the baseline.

#include <benchmark/benchmark.h>

#include <memory>

#include "Engine/scripting/LuaCompat.h"
#include "Engine/scripting/ScriptBudget.h"
#include "Engine/scripting/ScriptHost.h"

namespace {

constexpr const char* kScript = R"(
function work()
  local function fib(n) if n < 2 then return n end return fib(n - 1) + fib(n - 2) end
  local sieve, primes = {}, 0
  for i = 2, 30000 do
    if not sieve[i] then
      primes = primes + 1
      for j = i * i, 30000, i do sieve[j] = true end
    end
  end
  local points, sum = {}, 0
  for i = 1, 2000 do points[i] = {x = i * 0.5, y = i % 17} end
  for round = 1, 10 do
    for i = 1, #points do local p = points[i] sum = sum + p.x * p.y end
  end
  local names = 0
  for i = 1, 2000 do
    local name = 'unit_' .. (i % 50)
    if string.find(name, '^unit_%d+$') then names = names + 1 end
  end
  return primes + fib(20) + names + sum
end
)";

void Ignore(std::string_view) {}

// A plain Lua 5.1 state with the same libraries.
std::unique_ptr<lua_State, void (*)(lua_State*)> PlainState() {
    std::unique_ptr<lua_State, void (*)(lua_State*)> state(luaL_newstate(), lua_close);
    lua_State* L = state.get();
    lua50::luaopen_base(L);
    lua50::luaopen_math(L);
    lua50::luaopen_string(L);
    luaL_dostring(L, kScript);
    return state;
}

double RunPlain(lua_State* L) {
    lua_getglobal(L, "work");
    lua_pcall(L, 0, 1, 0);
    const double result = lua_tonumber(L, -1);
    lua_pop(L, 1);
    return result;
}

void BM_PlainLua(benchmark::State& state) {
    auto L = PlainState();
    for (auto _ : state)
        benchmark::DoNotOptimize(RunPlain(L.get()));
}
BENCHMARK(BM_PlainLua)->Unit(benchmark::kMillisecond);

void CountOnly(lua_State*, lua_Debug*) {}

void BM_PlainLuaWithCountHook(benchmark::State& state) {
    auto L = PlainState();
    lua_sethook(L.get(), CountOnly, LUA_MASKCOUNT, ScriptBudget::kHookInterval);
    for (auto _ : state)
        benchmark::DoNotOptimize(RunPlain(L.get()));
}
BENCHMARK(BM_PlainLuaWithCountHook)->Unit(benchmark::kMillisecond);

void BM_ScriptHost(benchmark::State& state) {
    ScriptHost host;
    if (host.Open(nullptr, nullptr, Ignore) != kScriptOk || !host.OpenMathLibrary() || !host.OpenStringLibrary() ||
        host.MakeSandbox() != 0 || host.RunString(kScript) != kScriptOk) {
        state.SkipWithError("the host did not start");
        return;
    }
    double result = 0;
    for (auto _ : state) {
        if (host.Call("work", ">d", &result) != kScriptOk) {
            state.SkipWithError("the script failed");
            break;
        }
        benchmark::DoNotOptimize(result);
    }
}
BENCHMARK(BM_ScriptHost)->Unit(benchmark::kMillisecond);

}  // namespace
