#pragma once
// The limits of one script state while it runs: the allocator's count, the
// instruction budget of the current engine operation, its script time and
// its wall-clock time. The state carries it as its allocator's user data,
// so every thread of the state (coroutines too) finds it with BudgetOf.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "Engine/scripting/LuaCompat.h"

class ScriptArena;

struct ScriptBudget {
    using Clock = std::chrono::steady_clock;

    static constexpr uint32_t kMagic = 0x5342554Du;  // tells our states from others
    // Instructions between two looks at the budget while the VM runs fast.
    static constexpr int kHookInterval = 1000;

    uint32_t magic = kMagic;

    // ---- memory
    ScriptArena* arena = nullptr;  // where the state's blocks come from
    size_t used = 0;
    size_t limit = 0;
    bool memoryHit = false;  // an allocation was refused during this entry
    bool collectFirst = false;  // the last entry ended at the limit: collect before the next
    // Room lent to the host itself while it collects what a failed entry left.
    static constexpr size_t kReserve = size_t(1) << 20;

    // ---- instructions
    uint64_t steps = 0;
    uint64_t maxSteps = 0;
    bool exhausted = false;  // sticky until the next entry

    // ---- script time: the thread's processor time since the operation
    // began, less the wall time spent in registered native functions. The
    // cheap wall clock is watched; the processor clock is read only once the
    // wall clock has passed the limit, so a busy machine stops nothing early.
    // Time between the entries of one operation (the engine's own work)
    // counts for neither clock.
    Clock::duration timeLimit{};
    Clock::time_point start, lastLook;
    Clock::duration cpuStart{};
    Clock::duration nativeTime{};  // spent in registered native functions
    Clock::time_point nativeStart;
    int nativeDepth = 0;
    bool timedOut = false;
    // ---- wall-clock time of the operation's entries, native functions
    // included: what the engine waits for.
    Clock::duration wallLimit{};
    bool wallOut = false;
    Clock::duration outside{};     // wall time between the entries
    Clock::duration cpuOutside{};  // processor time between the entries
    Clock::time_point pausedAt;
    Clock::duration cpuPausedAt{};

    // The operation ends here whatever runs (its wall time counts the
    // engine's own work too: ScriptHost::HoldToWallClock); none by default.
    Clock::time_point deadline = Clock::time_point::max();

    // ---- the collector: its work runs no instruction, so the allocator
    // looks at the clocks every kAllocLookEvery blocks of an entry, and once
    // a limit has passed the running thread stops at its next instruction.
    static constexpr uint32_t kAllocLookEvery = 256;
    uint32_t allocCalls = 0;
    bool inEntry = false;
    lua_State* running = nullptr;  // the main thread, or the coroutine resumed

    // Where print sends its line (null: nowhere).
    void (*printSink)(std::string_view line) = nullptr;

    bool Stopped() const { return exhausted || timedOut || wallOut; }
    // Everything but the memory's count from another budget (an
    // operation's counts, put back for its next entry).
    void TakeCounts(const ScriptBudget& from);
    // Starts the budget of an operation.
    void Restart(uint64_t instructions, double seconds, double wallSeconds);
    // An entry of the operation ends, and a later one begins.
    void Pause();
    void Resume();
    // Wall time of the operation's entries so far, and of those outside native functions.
    Clock::duration Elapsed(Clock::time_point now) const;
    Clock::duration ScriptTime(Clock::time_point now) const;
    // Processor time of the calling thread.
    static Clock::duration ThreadTime();
    // Counts n steps; true when a limit is now passed.
    bool Charge(uint64_t n);
    // Looks at the clocks; true when a time limit is now passed.
    bool CheckTime(Clock::time_point now);
    // The text of the limit that stopped the entry (empty when none did).
    // memoryError: the failure was Lua's memory error.
    void LimitMessage(char* out, size_t size, bool memoryError) const;
};

// Lua's own text for a failed allocation (lstate.h's MEMERRMSG).
constexpr const char* kLuaMemoryText = "not enough memory";

// The budget of a state made by ScriptHost, or null for any other state.
ScriptBudget* BudgetOf(lua_State* L);

// Raises the limit's error in L (the budget is stopped). Does not return.
[[noreturn]] void RaiseLimit(lua_State* L, ScriptBudget* budget);

// Charges n matcher steps to L's budget and raises the limit's error when
// it is spent (every 4096 steps the clock is read too).
void ChargeSteps(lua_State* L, uint64_t n);

// The safe forms of Lua's libraries (ScriptSandbox.cpp, ScriptPatterns.cpp).
// Each runs inside a protected call and may raise.
void TrimBaseLibrary(lua_State* L);
void TrimStringLibrary(lua_State* L);
void InstallPatternFunctions(lua_State* L);
// The count hook every thread of a host's state carries.
void ScriptCountHook(lua_State* L, lua_Debug* ar);
// Wraps a native function, registered under `name`, so that its time is not
// script time, the operation's limits hold after it, and a C++ exception it
// throws becomes a script error naming it.
void PushNativeFunction(lua_State* L, lua_CFunction function, const char* name);
