#pragma once
// ScriptHost: one Lua state behind a handful of operations - open it with a
// start text, run a file or a text, call a global function through a
// signature string, register a library of native functions, and switch the
// state to a per-script global table (the sandbox). Mission scripts come
// from level folders and are outside input, so every state runs inside hard
// limits (ScriptLimits) and sees only the safe parts of Lua's libraries:
//
// - never opened: io, os, debug, package (so no require or loadlib);
// - removed: dofile, loadfile, load, newproxy, string.dump; loadstring,
//   RunFile and RunString take text only (a chunk whose first byte is 0x1B,
//   Lua's precompiled form, is refused); files are read through the asset
//   store (ReadAssetFile), never by Lua;
// - memory: every block of the state comes from a counting allocator; past
//   the limit allocations fail and the script ends with "script memory
//   limit of N MB reached";
// - instructions: a count hook charges every VM instruction of every thread
//   (coroutines included) to a budget. Each engine operation that calls
//   into the script (a level start, one check of the triggers, one camera
//   text) has one budget for all its entries (BeginOperation); an entry
//   outside any operation (Open's start text, RunString, Call, the
//   globals operations) has its own. Once it is spent every further
//   instruction raises "script instruction limit of N reached", so pcall
//   cannot swallow it, and every native function refuses to run;
// - time: the hook also ends an operation whose script time (the thread's
//   processor time, less the time spent in registered native functions)
//   passes the limit ("script time limit of N s reached") - this bounds the
//   work Lua's own C functions do without running the hook (comparing or
//   converting long strings, collecting garbage). The hook looks at the
//   clock every 1000 instructions, and after every instruction once they
//   turn slow, so the limit is noticed within about a thousand of the
//   slowest instructions the script runs (comparing two strings of many
//   megabytes in a slow collation locale takes longest);
// - wall clock: the operation's entries, native functions included, end
//   after a ceiling ("script wall-clock limit of N s reached"), looked at
//   by the hook and after every native function;
// - native functions: a C++ exception one throws becomes a script error
//   ("<name> failed - out of memory", or the exception's text);
// - patterns: string.find, match, gmatch, gfind and gsub run our own
//   matcher, which charges each of its steps to the instruction budget (as
//   four instructions) and refuses patterns nested more than 200 levels
//   ("pattern too complex");
//   string.rep refuses a result larger than the memory limit up front;
// - Lua 5.1 as it is for ordinary code: pcall, xpcall and coroutine.resume
//   add no C call level of their own, string.gfind is string.gmatch, and
//   unpack is Lua's but for ranges of 2^31 and more, which it refuses
//   ("too many results to unpack") where Lua's own overflows;
// - print writes its line through the host's print sink (SetPrintSink),
//   never to standard output;
// - lines the engine writes to its logs during an entry (from a native
//   function the script called) pass the host's log gate (SetLogGate).
//
// Every text passed to or from Lua is narrow (UTF-8, the ANSI code page);
// callers convert. The host never throws and never ends the process. One
// recursive lock per host serialises its users (the camera's key texts may
// come from the editor's thread while the loading thread runs the script).

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>
#include <vector>

struct lua_State;

// The process-wide receiver of script error texts. Every Open overwrites it;
// every host reports through the one installed last. A message is whole,
// zero bytes and all.
using ScriptSink = void (*)(std::string_view message);

// One native function of a library; a null name ends a list.
struct ScriptFunction {
    const char* name;
    int (*function)(lua_State* L);
};

// Result codes of the run, call and open operations.
enum ScriptResult : int {
    kScriptOk = 0,
    kScriptCallFailed = 1,    // Call: the protected call failed
    kScriptBadSignature = 2,  // Call: unknown letter, or a result of the wrong type
    kScriptLoadFailed = 4,    // missing file, syntax error, precompiled chunk
    kScriptRunFailed = 5,     // the chunk raised an error
};

struct ScriptLimits {
    // Every block of the state, live or not yet collected; 0 takes
    // option.ai.script.memory at Open (64 MB without options).
    size_t memoryBytes = 0;
    // VM instructions (and pattern-matcher steps, four each) per operation.
    uint64_t instructions = 50'000'000;
    // Script time per operation (processor time outside registered native functions).
    double seconds = 1.0;
    // Wall-clock time of the operation's entries, native functions included.
    double wallSeconds = 2.0;
};

struct ScriptBudget;
class ScriptArena;
class LogGate;

class ScriptHost {
public:
    ScriptHost();
    virtual ~ScriptHost();
    ScriptHost(const ScriptHost&) = delete;
    ScriptHost& operator=(const ScriptHost&) = delete;

    // Closes any open state, makes a new one, installs the sink, runs the
    // start text (plain assignments: no library exists yet; a failure is
    // returned at once, 4 or 5) and opens the base and coroutine libraries
    // in their safe form. The second argument is not used. The memory limit
    // is read here from option.ai.script.memory (64 MB without options).
    virtual int Open(const char* startText, const char* scriptPath, ScriptSink sink);
    virtual void Close();

    // A script file of the asset tree (path as the store takes it), read
    // through the store; the chunk is named after the path. 0, 4 or 5.
    int RunFile(const char* path);
    // A text, chunk name "line". 0, 4 or 5.
    int RunString(const char* text);
    // Calls the global function `name`. The signature holds argument letters,
    // then optionally '>' and result letters: b (int, low byte; result bool*),
    // d (double; double*), i (int; int*), p (void*; void**), s (const char*,
    // null pushes nil; const char**). The variadic arguments are the
    // arguments, then one pointer per result. A string result lives in the
    // state until it runs again: copy it at once. 0, 1 or 2; the stack is as
    // before on every path.
    int Call(const char* name, const char* signature, ...);
    // The global table `library` (made when nil) receives the functions.
    // False, reported, when the global holds something else.
    bool Register(const char* library, const ScriptFunction* functions);
    // Lua's math and string libraries (the string library in its safe form).
    bool OpenMathLibrary();
    bool OpenStringLibrary();
    // A fresh table, reading missing keys from _G, becomes _G.__perm and the
    // main thread's global table: every global a later chunk defines lands
    // there. Lua's status (0 on success).
    int MakeSandbox();

    bool IsOpen() const;

    // The open state set aside whole, its memory count with it; the host is
    // left closed. Null while a script of this host runs.
    struct AsideState {
        AsideState();
        ~AsideState();  // closes the state
        AsideState(const AsideState&) = delete;
        AsideState& operator=(const AsideState&) = delete;
        lua_State* state = nullptr;
        std::unique_ptr<ScriptBudget> budget;  // the state's allocator counts into it
        std::unique_ptr<ScriptArena> arena;    // and takes its blocks from it
    };
    std::unique_ptr<AsideState> SetAside();
    // Closes the state open now and takes the one set aside back.
    void TakeBack(std::unique_ptr<AsideState> aside);
    // The state, for native functions and tests; null while closed.
    lua_State* GetState() const { return mState; }
    // Status of the last load or protected call (0, or Lua's code).
    int GetStatus() const { return mStatus; }

    // Limits for the next Open (memory) and the next budget (the others).
    void SetLimits(const ScriptLimits& limits);
    ScriptLimits GetLimits() const;
    // Bytes the state holds now.
    size_t GetMemoryUsed() const;

    // One engine operation of the calling thread: every entry of this
    // thread from here to EndOperation shares one budget, started by its
    // first entry. Operations nest; the outermost one counts. Entries of
    // other threads meanwhile (the camera's texts during a level start)
    // have budgets of their own. Operation is the same as a scope.
    void BeginOperation();
    void EndOperation();
    // From now to the end of the calling thread's operation its wall-clock
    // ceiling counts the engine's own work between its entries too (the
    // trigger check's region counts): the operation ends at the time this
    // returns, what it has left of the ceiling, and an entry of it still
    // running then stops ("script wall-clock limit of N s reached").
    using Clock = std::chrono::steady_clock;
    Clock::time_point HoldToWallClock();
    // What the calling thread's operation has counted so far against its
    // wall-clock ceiling (its entries, and all of the time since
    // HoldToWallClock), and whether a limit ended it; nothing outside an
    // operation.
    struct OperationTime {
        Clock::duration wall{};
        bool stopped = false;
        int depth = 0;  // the operation's nesting; 1 for one on its own
    };
    OperationTime GetOperationTime() const;
    // Work a native function asks for that must not run inside the script's
    // operation (a saved game: it walks the whole state), run on the calling
    // thread once its operation is over, or its outermost entry when it has
    // none; now when neither is under way. A task already waiting is not
    // asked twice.
    using Task = void (*)();
    void AfterOperation(Task task);
    // The calling thread's waiting tasks are dropped (a saved game's load
    // runs the script, whose asks belong to the game it replaces).
    void DropAfterOperation();
    class Operation {
    public:
        explicit Operation(ScriptHost& host) : mHost(host) { mHost.BeginOperation(); }
        ~Operation() { mHost.EndOperation(); }
        Operation(const Operation&) = delete;
        Operation& operator=(const Operation&) = delete;

    private:
        ScriptHost& mHost;
    };

    // Where print's line goes (whole, without a line end); null drops it.
    void SetPrintSink(ScriptSink sink);
    // The gate the engine's log lines pass during this host's entries
    // (null: none). The gate must outlive the host's use of it.
    void SetLogGate(LogGate* gate);

    // Passes the error value on top of the stack to the sink (a fixed text
    // for a value that is no string or number, or the limit that ended the
    // script) and pops it.
    static void ReportError(lua_State* L);
    static ScriptSink GetSink();

    // Argument readers of native functions: argument n (from 1) must have
    // exactly the Lua type named, or Lua's argument error is raised. A
    // number must be finite (and, for CheckFloat, fit a float), or the
    // function's error is raised: "<name> failed - argument #n is not a
    // finite number - nan" ("... is out of range - 1e+300").
    static float CheckFloat(lua_State* L, int n);
    static double CheckNumber(lua_State* L, int n);
    // Truncated toward zero. 2^31 to 2^32 - 1 read as the unsigned 32-bit
    // numbers ids and counts go out as (4294967295 is -1); anything else
    // outside int is refused ("<name> failed - argument #n is out of range
    // - 1e+10").
    static int CheckInt(lua_State* L, int n);
    static const char* CheckString(lua_State* L, int n);
    static void* CheckLightUserdata(lua_State* L, int n);
    static int CheckBool(lua_State* L, int n);

    // A number as int the way CheckInt and Call's 'i' take it (NaN and
    // numbers outside int give -2147483648).
    static int NumberToInt(double value);
    // The registered name of the native function running in L; null
    // outside one.
    static const char* FunctionName(lua_State* L);

protected:
    // The host's lock, for a subclass whose several entries must be one
    // (recursive: the entries inside take it again).
    std::recursive_mutex& Lock() const { return mLock; }

private:
    friend class ScriptValue;
    class Entry;

    // Runs body(L) protected, as one entry (the lock, the budget); Lua's
    // status, or kClosed. On failure the error value is reported when
    // `report`, else popped.
    static constexpr int kClosed = -1;
    int Protected(int (*body)(lua_State*), void* data, bool report);
    int RunChunk(const char* text, size_t size, const char* chunkName);

    lua_State* mState = nullptr;
    int mStatus = 0;
    int mDepth = 0;  // nested entries (a native function calling back in)
    // Each thread's open operation: its nesting and, between its entries,
    // its budget's counts.
    struct OpenOperation {
        int depth = 0;
        bool started = false;
        Clock::time_point deadline = Clock::time_point::max();
        std::unique_ptr<ScriptBudget> counts;
        std::vector<Task> after;
    };
    std::map<std::thread::id, OpenOperation> mOperations;
    std::vector<Task> mAfterEntry;  // of the entry under way outside any operation
    static void RunTasks(const std::vector<Task>& tasks);
    ScriptLimits mLimits;
    std::unique_ptr<ScriptBudget> mBudget;
    // The state's blocks; kept over a close for the next state.
    std::unique_ptr<ScriptArena> mArena;
    ScriptSink mPrintSink = nullptr;
    LogGate* mLogGate = nullptr;
    mutable std::recursive_mutex mLock;
};
