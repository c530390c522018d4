/*
 * Runs Lua chunks and named functions in one state and holds them to limits on memory,
 * instructions, script time and wall-clock time. Open makes the state with CountingAlloc as its
 * allocator and the budget as the allocator's user data, which is how hooks and native code find
 * the budget again from a lua_State. A run takes an Entry, which locks the host and, when
 * outermost, restarts or restores the budget; Protected then runs a C body under lua_cpcall, with
 * a job struct carrying arguments in and results out. The count hook, the allocator and
 * ChargeSteps notice a passed limit, and ReportFailure turns the resulting error into text for the
 * sink. Between the entries of one operation the counts wait in mOperations under the thread's id.
 */
#include "Engine/scripting/ScriptHost.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#include <time.h>

#include "Engine/core/File.h"
#include "Engine/core/LogGate.h"
#include "Engine/core/Logger.h"
#include "Engine/core/Options.h"
#include "Engine/core/Store.h"
#include "Engine/scripting/ScriptArena.h"
#include "Engine/scripting/ScriptBudget.h"
#include "platform/os/Memory.h"

namespace {

// One sink for the whole process, not one per host: the last Open of any host sets it. It is
// atomic because a host's lock does not cover the other hosts.
std::atomic<ScriptSink> gSink{nullptr};

// Every block of a host's state; refuses growth past the limit. The count
// is what the arena holds (a large block's whole pages), and a shrink, which
// Lua 5.1 never lets fail, gives its bytes back.
void* CountingAlloc(void* ud, void* block, size_t oldSize, size_t newSize) {
    auto* budget = static_cast<ScriptBudget*>(ud);
    // The allocator cannot raise an error for a time limit here, so it arms the hook of the
    // running thread and the error comes at that thread's next instruction. The modulo is reached
    // inside an entry alone, so the clocks are read at blocks 256, 512 and so on.
    if (budget->inEntry && ++budget->allocCalls % ScriptBudget::kAllocLookEvery == 0 && !budget->Stopped() &&
        budget->CheckTime(ScriptBudget::Clock::now()) && budget->running) {
        // Setting a hook is safe anywhere, the collector's work included.
        lua_sethook(budget->running, ScriptCountHook, LUA_MASKCOUNT, 1);
    }
    // A new block comes with oldSize 0 and so counts 0 before. Sizes above 1 MB count as whole 2
    // MB pages: 3 MB counts as 4 MB.
    const size_t before = ScriptArena::Counted(oldSize);
    if (newSize == 0) {
        budget->arena->Free(block, oldSize);
        budget->used -= before;
        return nullptr;
    }
    const size_t after = ScriptArena::Counted(newSize);
    // Growth is tested first, so a shrink passes even when the count stands above the limit. With
    // 62 MB used of 64, growing a block from 1 MB to 3 MB gives 62 - 1 + 4 = 65 and is refused.
    // The subtraction cannot wrap, because the used bytes include this block's old ones.
    if (after > before && budget->used - before + after > budget->limit) {
        budget->memoryHit = true;
        return nullptr;
    }
    void* grown = budget->arena->Resize(block, oldSize, newSize);
    if (!grown) {
        budget->memoryHit = true;
        return nullptr;
    }
    // The count moves once Resize has succeeded; on failure the old block lives on and keeps its
    // old count.
    budget->used = budget->used - before + after;
    return grown;
}

// Reports the error value on top of L through the sink and pops it. Takes
// nothing from Lua's allocator, so it works with the memory limit reached.
void ReportFailure(lua_State* L, int status) {
    char text[160];
    text[0] = '\0';
    const int type = lua_type(L, -1);
    if (ScriptBudget* budget = BudgetOf(L)) {
        // A memory error that passed through a script's own pcall or a coroutine arrives as plain
        // text with another status, so the text is compared too. memoryHit keeps a script that
        // merely raises the same words from being reported as out of memory. The type is tested
        // before lua_tostring, which would turn a number into a string in place and allocate.
        const bool memoryError =
            status == LUA_ERRMEM ||
            (budget->memoryHit && type == LUA_TSTRING && std::strcmp(lua_tostring(L, -1), kLuaMemoryText) == 0);
        budget->LimitMessage(text, sizeof text, memoryError);
    }
    std::string_view message;
    // A limit's text takes the place of the error value; the value is described only when no limit
    // stopped the entry.
    if (!text[0]) {
        size_t length = 0;
        if (type == LUA_TSTRING) {
            const char* whole = lua_tolstring(L, -1, &length);
            message = std::string_view(whole, length);  // zero bytes and all
        } else if (type == LUA_TNUMBER) {
            std::snprintf(text, sizeof text, LUA_NUMBER_FMT, lua_tonumber(L, -1));
        } else {
            std::snprintf(text, sizeof text, "script error with a %s value", lua_typename(L, type));
        }
    }
    // The view is still null unless the string branch set it. An empty Lua string has a non-null
    // pointer, so it is sent as an empty message.
    if (message.data() == nullptr)
        message = text;
    if (ScriptSink sink = gSink.load())
        sink(message);
    // The pop comes after the sink, since the message may point into the Lua string that this
    // stack slot keeps alive.
    lua_pop(L, 1);
}

// A limit the script caught (a coroutine's resume returns it as a value)
// still fails the entry.
bool ReportCaughtLimit(lua_State* L, int& status) {
    ScriptBudget* budget = BudgetOf(L);
    if (!budget || !budget->Stopped())
        return false;
    char text[160];
    // Stopped does not look at memory, so a script that caught a refused allocation and carried on
    // does not fail here; hence memoryError is false.
    budget->LimitMessage(text, sizeof text, false);
    if (ScriptSink sink = gSink.load())
        sink(text);
    status = LUA_ERRRUN;
    return true;
}

void Report(const char* message) {
    if (ScriptSink sink = gSink.load())
        sink(message);
}

// The option is clamped to 1 to 4096 MB before the shift, so zero or a negative value gives 1 MB.
// The cast to size_t comes first because 4096 << 20 is 2^32, too large for an int32_t.
size_t MemoryLimitFromOptions() {
    const AIOptions* options = AIOptions::Instance();
    const int32_t megabytes = options ? options->ScriptMemory.Value() : 64;
    return size_t(std::clamp<int32_t>(megabytes, 1, 4096)) << 20;
}

}  // namespace

// ---------------------------------------------------------------- budget

void ScriptBudget::Restart(uint64_t instructions, double seconds, double wallSeconds) {
    // Counts and clocks start over, while used, limit, arena and collectFirst stay, because they
    // describe the state and not the operation. The deadline is cleared as well, so Entry has to
    // set it after this call.
    steps = 0;
    maxSteps = instructions;
    exhausted = false;
    memoryHit = false;
    timedOut = false;
    wallOut = false;
    timeLimit = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    wallLimit = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(wallSeconds));
    start = lastLook = Clock::now();
    deadline = Clock::time_point::max();
    cpuStart = ThreadTime();
    nativeTime = Clock::duration::zero();
    nativeDepth = 0;
    outside = Clock::duration::zero();
    cpuOutside = Clock::duration::zero();
}

// The whole struct is copied and the fields that belong to the state are then put back. The
// snapshot dates from the end of an earlier entry, so its used, limit and arena may be stale,
// above all after a reopen. A new field that describes the state needs the same keeping here, or
// an old value will overwrite it.
void ScriptBudget::TakeCounts(const ScriptBudget& from) {
    const size_t keepUsed = used, keepLimit = limit;
    const bool keepHit = memoryHit, keepCollect = collectFirst, keepInEntry = inEntry;
    lua_State* keepRunning = running;
    ScriptArena* keepArena = arena;
    void (*keepPrint)(std::string_view) = printSink;
    *this = from;
    used = keepUsed;
    limit = keepLimit;
    memoryHit = keepHit;
    collectFirst = keepCollect;
    inEntry = keepInEntry;
    running = keepRunning;
    arena = keepArena;
    printSink = keepPrint;
}

// Marks where the entry's clocks stop. Resume measures the gap from here, and readers of stored
// counts pass pausedAt as the present time so that the gap does not count.
void ScriptBudget::Pause() {
    pausedAt = Clock::now();
    cpuPausedAt = ThreadTime();
}

void ScriptBudget::Resume() {
    const Clock::time_point now = Clock::now();
    // If an entry starts at 0 ms and pauses at 10, and the next resumes at 110, outside grows by
    // 100; at 115 ms Elapsed gives 115 - 0 - 100 = 15 ms.
    outside += now - pausedAt;
    cpuOutside += ThreadTime() - cpuPausedAt;
    // Without this the hook would take the gap between entries for slow instructions and shrink
    // its interval.
    lastLook = now;
    // A native function that raised left its time open where the error
    // took the entry; it ended with the entry.
    if (nativeDepth > 0) {
        // The open native call is closed at pausedAt, not now: the gap after it is already in
        // outside and would otherwise be taken off twice.
        nativeTime += pausedAt - nativeStart;
        nativeDepth = 0;
    }
}

ScriptBudget::Clock::duration ScriptBudget::Elapsed(Clock::time_point now) const { return now - start - outside; }

ScriptBudget::Clock::duration ScriptBudget::ScriptTime(Clock::time_point now) const {
    Clock::duration native = nativeTime;
    // A native call still running is deducted up to now, so the script is not charged for a call
    // that has yet to return.
    if (nativeDepth > 0)
        native += now - nativeStart;
    return Elapsed(now) - native;
}

bool ScriptBudget::Charge(uint64_t n) {
    steps += n;
    // Using exactly maxSteps is still allowed; one more step exhausts the budget. The return value
    // is also true when a time limit had stopped it earlier.
    if (steps > maxSteps)
        exhausted = true;
    return Stopped();
}

// This clock belongs to the calling thread, so differences make sense only between readings on one
// thread. Keying the operations by thread id keeps the stored readings on the thread that took
// them.
ScriptBudget::Clock::duration ScriptBudget::ThreadTime() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return std::chrono::duration_cast<Clock::duration>(std::chrono::seconds(t.tv_sec) +
                                                       std::chrono::nanoseconds(t.tv_nsec));
}

bool ScriptBudget::CheckTime(Clock::time_point now) {
    // The wall ceiling and the deadline share one flag, and so one message. They come first
    // because they hold even when the time went into native functions.
    if (Elapsed(now) > wallLimit || now > deadline) {
        wallOut = true;
    } else if (ScriptTime(now) > timeLimit) {
        // This difference is the wall time spent in native functions. Taking it off the processor
        // time treats those calls as busy throughout, so the result may come out below the
        // script's real processor time but not above it. With a limit of 2 s, 3 s of script wall
        // time and 1 s of processor time do not stop the script.
        const Clock::duration wallNative = Elapsed(now) - ScriptTime(now);
        if (ThreadTime() - cpuStart - cpuOutside - wallNative > timeLimit)
            timedOut = true;
    }
    return Stopped();
}

// When several limits have passed, the first test that holds names the cause. Callers rely on the
// text being empty when none applies: ReportFailure then describes the error value instead.
void ScriptBudget::LimitMessage(char* out, size_t size, bool memoryError) const {
    if (exhausted)
        std::snprintf(out, size, "script instruction limit of %llu reached", static_cast<unsigned long long>(maxSteps));
    else if (timedOut)
        std::snprintf(out, size, "script time limit of %g s reached",
                      std::chrono::duration<double>(timeLimit).count());
    else if (wallOut)
        std::snprintf(out, size, "script wall-clock limit of %g s reached",
                      std::chrono::duration<double>(wallLimit).count());
    else if (memoryError)
        std::snprintf(out, size, "script memory limit of %zu MB reached", limit >> 20);
    else if (size)
        out[0] = '\0';
}

ScriptBudget* BudgetOf(lua_State* L) {
    void* ud = nullptr;
    // The allocator is compared before ud is used, because in a state with another allocator ud
    // may point to anything; the magic number is read only after that.
    if (lua_getallocf(L, &ud) != CountingAlloc || !ud)
        return nullptr;
    auto* budget = static_cast<ScriptBudget*>(ud);
    return budget->magic == ScriptBudget::kMagic ? budget : nullptr;
}

void RaiseLimit(lua_State* L, ScriptBudget* budget) {
    // From now on every instruction of this thread raises again, so a
    // script's pcall cannot carry on past the limit.
    lua_sethook(L, ScriptCountHook, LUA_MASKCOUNT, 1);
    // A plain buffer, because lua_error may leave by longjmp and run no destructors. The hook is
    // armed before the push, which allocates and could itself raise a memory error.
    char text[160];
    budget->LimitMessage(text, sizeof text, false);
    lua_pushstring(L, text);
    lua_error(L);
    std::abort();  // lua_error does not return
}

void ChargeSteps(lua_State* L, uint64_t n) {
    ScriptBudget* budget = BudgetOf(L);
    if (!budget)
        return;
    const uint64_t before = budget->steps;
    bool stopped = budget->Charge(n);
    // The shift splits the steps into blocks of 4096, and the clock is read when a charge crosses
    // into another block. Going from 4000 by 200 to 4200 moves from block 0 to block 1 and reads
    // it; going from 4200 to 4300 does not.
    if (!stopped && (before >> 12) != (budget->steps >> 12))
        stopped = budget->CheckTime(ScriptBudget::Clock::now());
    if (stopped)
        RaiseLimit(L, budget);
}

void ScriptCountHook(lua_State* L, lua_Debug*) {
    ScriptBudget* budget = BudgetOf(L);
    if (!budget)
        return;
    // The hook fires once per interval, so the interval is the number of instructions to charge
    // for this call.
    const int interval = lua_gethookcount(L);
    const auto now = ScriptBudget::Clock::now();
    if (budget->Stopped() || budget->Charge(uint64_t(interval)) || budget->CheckTime(now))
        RaiseLimit(L, budget);
    // The clock is looked at about every few milliseconds: where
    // instructions take long (Lua's C functions on big strings) the
    // interval shrinks, down to every instruction, and grows back after.
    const auto since = now - budget->lastLook;
    budget->lastLook = now;
    constexpr auto kLookEvery = std::chrono::milliseconds(5);
    // An interval of 1000 that took 50 ms becomes 1000 * 5 / 50 = 100. An interval of 3 that took
    // 100 ms would come to 0, so max keeps it at 1, since a count of 0 would turn the hook off. At
    // 10 ms or less the interval doubles, up to 1000.
    const int next = since > 2 * kLookEvery
                         ? std::max(1, int(interval * (kLookEvery / std::chrono::duration<double>(since))))
                         : std::min(ScriptBudget::kHookInterval, interval * 2);
    if (next != interval)
        lua_sethook(L, ScriptCountHook, LUA_MASKCOUNT, next);
}

// ---------------------------------------------------------------- entries

namespace {

// Runs under lua_cpcall so that an error raised during the collection, for instance by a
// finalizer, comes back as a status.
int CollectBody(lua_State* L) {
    lua_gc(L, LUA_GCCOLLECT, 0);
    return 0;
}

}  // namespace

// One use of the host: holds its lock, and for the outermost use of an open
// state restarts the budget - per use, or once per operation - and sets the
// collector back (a script may have stopped or retuned it).
class ScriptHost::Entry {
public:
    explicit Entry(ScriptHost& host) : mHost(host), mGuard(host.mLock) {
        // With no state the entry still holds the lock but changes nothing else, which is why
        // callers build the Entry first and test mState after it.
        if (!mHost.mState)
            return;
        if (mHost.mDepth++ == 0) {
            ScriptBudget& budget = *mHost.mBudget;
            lua_State* L = mHost.mState;
            lua_gc(L, LUA_GCRESTART, 0);
            lua_gc(L, LUA_GCSETPAUSE, 200);
            lua_gc(L, LUA_GCSETSTEPMUL, 200);
            if (budget.collectFirst) {
                // Lua 5.1 never collects when an allocation fails, so what
                // the failed entry left would fill the state for good.
                budget.collectFirst = false;
                // The state may stand right at its limit, and the protected call itself needs
                // memory. The extra 1 MB is lent for the collection and taken back whether or not
                // it failed.
                budget.limit += ScriptBudget::kReserve;
                if (lua_cpcall(L, CollectBody, nullptr) != 0)
                    lua_pop(L, 1);
                budget.limit -= ScriptBudget::kReserve;
            }
            // Cleared after the collection, so that an allocation refused during it is not held
            // against the new entry.
            budget.memoryHit = false;
            const auto open = mHost.mOperations.find(std::this_thread::get_id());
            // A later entry of the operation goes on with its stored counts; the first one, or an
            // entry outside any operation, starts afresh. The pointer is set whenever started is
            // seen here, because the first entry's destructor stores the counts before it gives up
            // the lock.
            if (open != mHost.mOperations.end() && open->second.started) {
                budget.TakeCounts(*open->second.counts);
                budget.Resume();
            } else {
                budget.Restart(mHost.mLimits.instructions, mHost.mLimits.seconds, mHost.mLimits.wallSeconds);
                if (open != mHost.mOperations.end())
                    open->second.started = true;
            }
            // Set after both branches: Restart clears the deadline, and the stored counts may date
            // from before HoldToWallClock set one.
            if (open != mHost.mOperations.end())
                budget.deadline = open->second.deadline;
            budget.inEntry = true;
            budget.running = L;
            // A spent budget stops the first instruction of the entry.
            lua_sethook(L, ScriptCountHook, LUA_MASKCOUNT, budget.Stopped() ? 1 : ScriptBudget::kHookInterval);
            mPreviousGate = SetThreadLogGate(mHost.mLogGate);
            mOutermost = true;
        }
        mCounted = true;
    }
    ~Entry() {
        // An entry built without a state never raised the depth, so it must not lower it.
        if (!mCounted)
            return;
        if (--mHost.mDepth == 0) {
            ScriptBudget& budget = *mHost.mBudget;
            // A refused allocation anywhere in the entry makes the next outermost entry collect
            // first, even if the script recovered from it.
            if (budget.memoryHit)
                budget.collectFirst = true;
            budget.inEntry = false;
            budget.running = nullptr;
            // Pause has to come before the copy below, because the stored counts must carry the
            // pause times that Resume and GetOperationTime read.
            budget.Pause();
            // The thread's operation keeps its counts for its next entry.
            const auto open = mHost.mOperations.find(std::this_thread::get_id());
            if (open != mHost.mOperations.end() && open->second.started) {
                if (!open->second.counts)
                    open->second.counts = std::make_unique<ScriptBudget>();
                *open->second.counts = budget;
            }
        }
        if (mOutermost)
            SetThreadLogGate(mPreviousGate);
        if (mOutermost && !mHost.mAfterEntry.empty()) {
            // The list is moved out and this entry's hold on the lock given up before the tasks
            // run, so a task may enter the host again or queue more work without changing the list
            // being walked.
            std::vector<Task> after = std::move(mHost.mAfterEntry);
            mHost.mAfterEntry.clear();
            mGuard.unlock();
            RunTasks(after);
        }
    }
    Entry(const Entry&) = delete;
    Entry& operator=(const Entry&) = delete;

private:
    ScriptHost& mHost;
    std::unique_lock<std::recursive_mutex> mGuard;
    // Set once the constructor has raised mDepth.
    bool mCounted = false;
    // Set for the entry that took mDepth from 0 to 1; it alone puts the log gate back and runs the
    // waiting tasks.
    bool mOutermost = false;
    LogGate* mPreviousGate = nullptr;
};

// The body finds data as a light userdata at stack index 1. lua_cpcall drops whatever the body
// returns, so results have to go through data. The return value is kClosed without a state,
// otherwise Lua's status.
int ScriptHost::Protected(int (*body)(lua_State*), void* data, bool report) {
    Entry entry(*this);
    lua_State* L = mState;
    if (!L)
        return kClosed;
    // A native function a coroutine called may enter again (a key-flag
    // text, a save): the main thread runs meanwhile.
    lua_State* const running = mBudget->running;
    mBudget->running = L;
    const int status = lua_cpcall(L, body, data);
    mBudget->running = running;
    // A failed call leaves its error value on the stack. ReportFailure pops it, and the other
    // branch must do the same or the stack would grow with each silent failure.
    if (status != 0) {
        if (report)
            ReportFailure(L, status);
        else
            lua_pop(L, 1);
    }
    return status;
}

// ---------------------------------------------------------------- host

ScriptHost::ScriptHost() = default;

ScriptHost::~ScriptHost() {
    std::lock_guard<std::recursive_mutex> guard(mLock);
    // Closed here, while the members still exist: lua_close frees its blocks through
    // CountingAlloc, which uses the budget and the arena.
    if (mState)
        lua_close(mState);
    mState = nullptr;
}

ScriptHost::AsideState::AsideState() = default;

ScriptHost::AsideState::~AsideState() {
    if (state)
        lua_close(state);
}

std::unique_ptr<ScriptHost::AsideState> ScriptHost::SetAside() {
    std::lock_guard<std::recursive_mutex> guard(mLock);
    // Refused with null while an entry is open, since running code still uses the state.
    if (mDepth > 0)
        return nullptr;
    auto aside = std::make_unique<AsideState>();
    aside->state = mState;
    // Moving the owning pointers leaves the objects at their addresses, so the state's allocator
    // data and the budget's arena pointer stay valid. The host has neither until the next Open or
    // TakeBack.
    aside->budget = std::move(mBudget);
    aside->arena = std::move(mArena);
    mState = nullptr;
    return aside;
}

void ScriptHost::TakeBack(std::unique_ptr<AsideState> aside) {
    std::lock_guard<std::recursive_mutex> guard(mLock);
    // If the host is in use, aside is destroyed on return, and its state is closed with it.
    if (!aside || mDepth > 0)
        return;
    // The current state must be closed before its budget and arena are replaced, because closing
    // frees its blocks through them.
    Close();
    mState = aside->state;
    aside->state = nullptr;
    if (aside->budget)
        mBudget = std::move(aside->budget);
    if (aside->arena)
        mArena = std::move(aside->arena);
}

bool ScriptHost::IsOpen() const {
    std::lock_guard<std::recursive_mutex> guard(mLock);
    return mState != nullptr;
}

void ScriptHost::SetLimits(const ScriptLimits& limits) {
    std::lock_guard<std::recursive_mutex> guard(mLock);
    mLimits = limits;
}

ScriptLimits ScriptHost::GetLimits() const {
    std::lock_guard<std::recursive_mutex> guard(mLock);
    return mLimits;
}

size_t ScriptHost::GetMemoryUsed() const {
    std::lock_guard<std::recursive_mutex> guard(mLock);
    // mBudget is null before the first Open and after SetAside, so the state is tested first.
    return mState ? mBudget->used : 0;
}

ScriptSink ScriptHost::GetSink() { return gSink.load(); }

void ScriptHost::BeginOperation() {
    std::lock_guard<std::recursive_mutex> guard(mLock);
    // The first call on a thread makes its record; nested calls just raise the depth, and each
    // needs its own EndOperation.
    ++mOperations[std::this_thread::get_id()].depth;
}

ScriptHost::Clock::time_point ScriptHost::HoldToWallClock() {
    std::lock_guard<std::recursive_mutex> guard(mLock);
    const Clock::time_point now = Clock::now();
    Clock::duration left =
        std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(mLimits.wallSeconds));
    const auto open = mOperations.find(std::this_thread::get_id());
    // Without an open operation there is no record to keep the deadline in, so the caller gets a
    // time that binds no later entry.
    if (open == mOperations.end())
        return now + left;
    // What the operation's entries have not used of the ceiling yet.
    if (open->second.started && open->second.counts) {
        const ScriptBudget& counts = *open->second.counts;
        // With a ceiling of 10 s and 4 s used by finished entries, 6 s are left. An overdrawn
        // budget gives zero, so the deadline is then the present moment.
        left = std::max(counts.wallLimit - counts.Elapsed(counts.pausedAt), Clock::duration::zero());
    }
    // The first hold fixes the deadline; later calls return the same one, so calling again cannot
    // gain time.
    if (open->second.deadline == Clock::time_point::max())
        open->second.deadline = now + left;
    return open->second.deadline;
}

ScriptHost::OperationTime ScriptHost::GetOperationTime() const {
    std::lock_guard<std::recursive_mutex> guard(mLock);
    OperationTime time;
    const auto open = mOperations.find(std::this_thread::get_id());
    if (open == mOperations.end())
        return time;
    time.depth = open->second.depth;
    if (open->second.started && open->second.counts) {
        const ScriptBudget& counts = *open->second.counts;
        time.wall = counts.Elapsed(counts.pausedAt);
        time.stopped = counts.Stopped();
    }
    if (open->second.deadline != Clock::time_point::max()) {
        // The deadline is the hold's time and what was left of the ceiling then.
        const auto ceiling =
            std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(mLimits.wallSeconds));
        // With a ceiling of 10 s and 6 s left at the hold, the deadline is 4 s ahead after 2 s.
        // That gives 10 - 4 = 6 s: the 4 s used before and the 2 s since.
        time.wall = std::max(time.wall, ceiling - (open->second.deadline - Clock::now()));
    }
    return time;
}

void ScriptHost::EndOperation() {
    std::unique_lock<std::recursive_mutex> guard(mLock);
    const auto open = mOperations.find(std::this_thread::get_id());
    if (open == mOperations.end() || --open->second.depth > 0)
        return;
    // The tasks are moved out before the record is erased. Since the record is gone when they run,
    // a task that calls AfterOperation outside an entry has its new task run at once.
    std::vector<Task> after = std::move(open->second.after);
    mOperations.erase(open);
    guard.unlock();
    RunTasks(after);
}

void ScriptHost::RunTasks(const std::vector<Task>& tasks) {
    for (Task task : tasks)
        task();
}

void ScriptHost::AfterOperation(Task task) {
    std::unique_lock<std::recursive_mutex> guard(mLock);
    const auto open = mOperations.find(std::this_thread::get_id());
    // The thread's operation takes the task first, then the entry in progress. The lock is
    // recursive, so a depth above zero seen here means that this very thread is inside the entry.
    // With neither, the task runs at once, outside this lock.
    std::vector<Task>* waiting = open != mOperations.end() ? &open->second.after : mDepth > 0 ? &mAfterEntry : nullptr;
    if (!waiting) {
        guard.unlock();
        task();
        return;
    }
    // A task already waiting is not added again and keeps its first place in the order.
    if (std::find(waiting->begin(), waiting->end(), task) == waiting->end())
        waiting->push_back(task);
}

void ScriptHost::DropAfterOperation() {
    std::lock_guard<std::recursive_mutex> guard(mLock);
    const auto open = mOperations.find(std::this_thread::get_id());
    if (open != mOperations.end())
        open->second.after.clear();
    if (mDepth > 0)
        mAfterEntry.clear();
}

void ScriptHost::SetPrintSink(ScriptSink sink) {
    std::lock_guard<std::recursive_mutex> guard(mLock);
    // Kept in the host as well, because Open hands it to the budget of the next state.
    mPrintSink = sink;
    if (mBudget)
        mBudget->printSink = sink;
}

void ScriptHost::SetLogGate(LogGate* gate) {
    std::lock_guard<std::recursive_mutex> guard(mLock);
    // Takes effect at the next outermost entry; one already running keeps the gate it installed.
    mLogGate = gate;
}

void ScriptHost::Close() {
    std::lock_guard<std::recursive_mutex> guard(mLock);
    if (mDepth > 0) {
        // A native function may not pull the state from under its own script.
        Report("a script state cannot be closed while it runs");
        return;
    }
    // lua_close must come before Reset: it still walks the state's blocks, which Reset gives out
    // again. The budget stays, since an operation may go on over a reopen.
    if (mState)
        lua_close(mState);
    mState = nullptr;
    // Every block of the state is free now.
    if (mArena)
        mArena->Reset();
}

namespace {

int OpenBaseBody(lua_State* L) {
    // Removes the userdata that lua_cpcall passed, so the library opens on an empty stack. The two
    // bodies below do the same.
    lua_pop(L, 1);
    lua50::luaopen_base(L);
    TrimBaseLibrary(L);
    return 0;
}

int OpenMathBody(lua_State* L) {
    lua_pop(L, 1);
    lua50::luaopen_math(L);
    return 0;
}

int OpenStringBody(lua_State* L) {
    lua_pop(L, 1);
    lua50::luaopen_string(L);
    TrimStringLibrary(L);
    InstallPatternFunctions(L);
    return 0;
}

}  // namespace

int ScriptHost::Open(const char* startText, const char*, ScriptSink sink) {
    std::lock_guard<std::recursive_mutex> guard(mLock);
    if (mDepth > 0) {
        Report("a script state cannot be reopened while it runs");
        return kScriptLoadFailed;
    }
    Close();
    // The budget outlives the state: an operation's counts go on over a reopen.
    if (!mBudget)
        mBudget = std::make_unique<ScriptBudget>();
    // A limit of 0 bytes means that the option decides.
    mBudget->limit = mLimits.memoryBytes ? mLimits.memoryBytes : MemoryLimitFromOptions();
    if (!mArena)
        mArena = std::make_unique<ScriptArena>();
    // Room for what the limit lets live and as much again in blocks of
    // other sizes freed meanwhile; past it blocks come from the C heap, as
    // they all do where the system gives no huge pages.
    mArena->SetCap(os::LargePagesOffered() ? 2 * mBudget->limit + (size_t(4) << 20) : 0);
    // The arena and the limit must be in place before lua_open, whose first blocks already go
    // through CountingAlloc. The used count needs no reset: closing the old state freed its blocks
    // through the same function and brought it back to zero.
    mBudget->arena = mArena.get();
    mBudget->collectFirst = false;
    mBudget->printSink = mPrintSink;
    gSink.store(sink);
    mState = lua50::lua_open(CountingAlloc, mBudget.get());
    if (!mState) {
        Report("cannot make a script state within the script memory limit");
        return kScriptLoadFailed;
    }
    // The start text runs before the base library is opened, so it cannot call that library's
    // functions. If it fails, Open returns its result at once and the base library stays unopened.
    if (startText) {
        const int result = RunString(startText);
        if (result != kScriptOk)
            return result;
    }
    Entry entry(*this);
    mStatus = Protected(OpenBaseBody, nullptr, true);
    return mStatus == 0 ? kScriptOk : kScriptRunFailed;
}

bool ScriptHost::OpenMathLibrary() {
    // This entry takes the lock before mState is read; the one inside Protected nests in it and
    // leaves the budget alone.
    Entry entry(*this);
    if (!mState)
        return false;
    mStatus = Protected(OpenMathBody, nullptr, true);
    return mStatus == 0;
}

bool ScriptHost::OpenStringLibrary() {
    Entry entry(*this);
    if (!mState)
        return false;
    mStatus = Protected(OpenStringBody, nullptr, true);
    return mStatus == 0;
}

namespace {

struct ChunkJob {
    const char* text;
    size_t size;
    const char* name;
    // The results start as failures, so a body cut short by an error before it sets them still
    // reports one.
    int result = kScriptLoadFailed;
    int status = 0;
};

int RunChunkBody(lua_State* L) {
    auto* job = static_cast<ChunkJob*>(lua_touserdata(L, 1));
    lua_pop(L, 1);
    job->status = luaL_loadbuffer(L, job->text, job->size, job->name);
    if (job->status != 0) {
        // Loading returns its error as a status and raises nothing, so Protected would not see it;
        // it has to be reported here.
        ReportFailure(L, job->status);
        job->result = kScriptLoadFailed;
        return 0;
    }
    // Set before the call, so an error that leaves this body from here on counts as a failed run
    // and not as a failed load.
    job->result = kScriptRunFailed;
    job->status = lua_pcall(L, 0, LUA_MULTRET, 0);
    if (job->status != 0) {
        ReportFailure(L, job->status);
        return 0;
    }
    if (ReportCaughtLimit(L, job->status))
        return 0;
    job->result = kScriptOk;
    return 0;  // the chunk's results are dropped with the protected call's stack
}

constexpr char kPrecompiledMark = '\x1B';  // first byte of Lua's binary chunks

}  // namespace

int ScriptHost::RunChunk(const char* text, size_t size, const char* chunkName) {
    Entry entry(*this);
    if (!mState)
        return kScriptLoadFailed;
    // luaL_loadbuffer takes source and binary chunks alike and tells them apart by the first byte,
    // so the test has to come before it. An empty text is never indexed.
    if (size > 0 && text[0] == kPrecompiledMark) {
        // A file's chunk name is "@" and its path; messages show the path.
        const char* shown = chunkName[0] == '@' ? chunkName + 1 : chunkName;
        char message[160];
        std::snprintf(message, sizeof message, "%.100s: precompiled chunks are refused", shown);
        Report(message);
        mStatus = LUA_ERRSYNTAX;
        return kScriptLoadFailed;
    }
    ChunkJob job{text, size, chunkName};
    const int status = Protected(RunChunkBody, &job, true);
    // A status from Protected means the body did not finish, so it goes before the one the job
    // recorded.
    mStatus = status != 0 ? status : job.status;
    return job.result;
}

int ScriptHost::RunString(const char* text) {
    if (!text)
        return kScriptLoadFailed;
    // strlen ends the text at its first zero byte. The chunk name has no "@" or "=", so Lua's
    // messages show it as [string "line"].
    return RunChunk(text, std::strlen(text), "line");
}

int ScriptHost::RunFile(const char* path) {
    // The entry spans the reading as well, so opening and loading the file count against the
    // wall-clock limit. The entry in RunChunk is nested and does not restart the budget.
    Entry entry(*this);
    if (!mState || !path)
        return kScriptLoadFailed;
    std::string message;
    MemFile file;
    {
        // The size is tested before anything is read, so an oversized file takes no memory. The
        // block closes the source before the script runs.
        std::unique_ptr<AFile> source(OpenAssetFile(String(path)));
        if (!source)
            message = std::string("cannot open ") + path;
        else if (source->GetSize() > mBudget->limit)
            message = std::string("cannot run ") + path + ": larger than the script memory limit";
        else if (!ReadIntoMemory(*source, file))
            message = std::string("cannot read ") + path;
    }
    if (!message.empty()) {
        Report(message.c_str());
        mStatus = LUA_ERRFILE;
        return kScriptLoadFailed;
    }
    const std::string chunkName = std::string("@") + path;
    return RunChunk(reinterpret_cast<const char*>(file.GetData()), file.GetSize(), chunkName.c_str());
}

// ---------------------------------------------------------------- calls

namespace {

struct CallJob {
    const char* name;
    const char* signature;
    // Holds the arguments first and then the pointers for the results, read in the signature's
    // order. For "di>s" that is a double, an int and a const char**.
    va_list args;
    int result = kScriptCallFailed;
    int status = 0;
};

int WrongResult(CallJob* job, const char* message) {
    Report(message);
    job->result = kScriptBadSignature;
    return 0;
}

int CallBody(lua_State* L) {
    auto* job = static_cast<CallJob*>(lua_touserdata(L, 1));
    lua_pop(L, 1);
    lua_pushstring(L, job->name);
    // This lookup honours metatables, which it must after MakeSandbox: the global table then finds
    // the functions of _G through __index. An unknown name gives nil, and the protected call below
    // fails on it.
    lua_gettable(L, LUA_GLOBALSINDEX);
    const char* letter = job->signature ? job->signature : "";
    int arguments = 0;
    for (; *letter && *letter != '>'; ++letter, ++arguments) {
        switch (*letter) {
        // A bool passed through "..." arrives as an int. Its low byte decides, so 256 reads as
        // false.
        case 'b': lua_pushboolean(L, (va_arg(job->args, int) & 0xFF) != 0); break;
        case 'd': lua_pushnumber(L, va_arg(job->args, double)); break;
        case 'i': lua_pushnumber(L, va_arg(job->args, int)); break;
        case 'p': lua_pushlightuserdata(L, va_arg(job->args, void*)); break;
        case 's': {
            const char* text = va_arg(job->args, const char*);
            if (text)
                lua_pushstring(L, text);
            else
                lua_pushnil(L);
            break;
        }
        // An unknown letter ends the call before the function runs; lua_cpcall drops the values
        // already pushed.
        default: job->result = kScriptBadSignature; return 0;
        }
        // Makes room for the next value. If the stack cannot grow this raises an error, which
        // Protected catches.
        luaL_checkstack(L, 1, "too many arguments");
    }
    const char* results = *letter == '>' ? letter + 1 : letter;
    const int resultCount = int(std::strlen(results));
    // Lua fills missing results with nil and drops extra ones, so a function that returns too few
    // fails the type tests below.
    job->status = lua_pcall(L, arguments, resultCount, 0);
    if (job->status != 0) {
        ReportFailure(L, job->status);
        job->result = kScriptCallFailed;
        return 0;
    }
    if (ReportCaughtLimit(L, job->status)) {
        job->result = kScriptCallFailed;
        return 0;
    }
    // With two results the index runs -2, -1, from the first to the last. Results are stored as
    // they are checked, so a wrong type at the second leaves the first already written.
    for (int index = -resultCount; *results; ++results, ++index) {
        const int type = lua_type(L, index);
        switch (*results) {
        case 'b':
            if (type != LUA_TBOOLEAN)
                return WrongResult(job, "LUA: invalid return - boolean result needed");
            *va_arg(job->args, bool*) = lua_toboolean(L, index) != 0;
            break;
        case 'd':
            if (type != LUA_TNUMBER)
                return WrongResult(job, "LUA: invalid return - number result needed");
            *va_arg(job->args, double*) = lua_tonumber(L, index);
            break;
        case 'i':
            if (type != LUA_TNUMBER)
                return WrongResult(job, "LUA: invalid return - number result needed");
            *va_arg(job->args, int*) = ScriptHost::NumberToInt(lua_tonumber(L, index));
            break;
        case 'p':
            if (type != LUA_TLIGHTUSERDATA)
                return WrongResult(job, "LUA: invalid return - lightuserdata result needed");
            *va_arg(job->args, void**) = lua_touserdata(L, index);
            break;
        case 's':
            // Exact type, so a number is not taken as text. The caller gets Lua's own pointer, not
            // a copy, and it holds only as long as the string lives in the state.
            if (type != LUA_TSTRING)
                return WrongResult(job, "LUA: invalid return - string result needed");
            *va_arg(job->args, const char**) = lua_tostring(L, index);
            break;
        default: job->result = kScriptBadSignature; return 0;
        }
    }
    job->result = kScriptOk;
    return 0;
}

}  // namespace

int ScriptHost::Call(const char* name, const char* signature, ...) {
    Entry entry(*this);
    if (!mState)
        return kScriptCallFailed;
    CallJob job{name, signature, {}};
    va_list args;
    va_start(args, signature);
    // va_copy is needed because va_list may be an array type, which cannot be assigned. Each of
    // the two lists needs its own va_end.
    va_copy(job.args, args);
    const int status = Protected(CallBody, &job, true);
    va_end(job.args);
    va_end(args);
    mStatus = status != 0 ? status : job.status;
    return status != 0 ? kScriptCallFailed : job.result;
}

// ---------------------------------------------------------------- libraries

namespace {

struct RegisterJob {
    const char* library;
    const ScriptFunction* functions;
};

int RegisterBody(lua_State* L) {
    auto* job = static_cast<RegisterJob*>(lua_touserdata(L, 1));
    lua_pop(L, 1);
    static const luaL_Reg kNone[] = {{nullptr, nullptr}};
    // The empty list makes luaL_openlib leave just the library's table on the stack. The functions
    // are added one by one below, because each goes in as a closure with its own name.
    lua50::luaL_openlib(L, job->library, kNone, 0);
    // The list ends at an entry with a null name; a null list registers nothing but the table.
    for (const ScriptFunction* f = job->functions; f && f->name; ++f) {
        PushNativeFunction(L, f->function, f->name);
        lua_setfield(L, -2, f->name);
    }
    return 0;
}

// The new table becomes the thread's global table and passes missing names on to _G. Chunks loaded
// later write their globals into it, so the entries of _G stay as they were. It needs setmetatable
// and setfenv, so the base library must be open.
constexpr const char* kSandboxText =
    "do local t={}; setmetatable(t,{__index=_G}); _G.__perm=t; setfenv(0,t); end";

int SandboxBody(lua_State* L) {
    auto* status = static_cast<int*>(lua_touserdata(L, 1));
    lua_pop(L, 1);
    *status = lua50::lua_dostring(L, kSandboxText);
    if (*status != 0)
        ReportFailure(L, *status);
    return 0;
}

}  // namespace

bool ScriptHost::Register(const char* library, const ScriptFunction* functions) {
    Entry entry(*this);
    if (!mState || !library)
        return false;
    RegisterJob job{library, functions};
    mStatus = Protected(RegisterBody, &job, true);
    return mStatus == 0;
}

int ScriptHost::MakeSandbox() {
    Entry entry(*this);
    // The result is a Lua status, 0 for success, and not one of the kScript codes.
    if (!mState)
        return LUA_ERRRUN;
    int status = 0;
    const int protectedStatus = Protected(SandboxBody, &status, true);
    mStatus = protectedStatus != 0 ? protectedStatus : status;
    return mStatus;
}

// ---------------------------------------------------------------- errors and readers

void ScriptHost::ReportError(lua_State* L) { ReportFailure(L, LUA_ERRRUN); }

// Fractions are cut, so 2147483647.9 still fits and gives 2147483647. NaN fails both comparisons
// and, like a value out of range, gives the lowest int.
int ScriptHost::NumberToInt(double value) {
    // The plain cast is undefined outside int's range.
    if (!(value > -2147483649.0 && value < 2147483648.0))
        return int(-2147483647 - 1);
    return int(value);
}

const char* ScriptHost::FunctionName(lua_State* L) {
    // Native functions run inside their wrapper's closure, whose second
    // upvalue is the name (PushNativeFunction).
    return lua_type(L, lua_upvalueindex(2)) == LUA_TSTRING ? lua_tostring(L, lua_upvalueindex(2)) : nullptr;
}

namespace {

// Raises the function's error for argument n, a number it cannot take.
[[noreturn]] void RefuseNumber(lua_State* L, int n, double value) {
    const char* name = ScriptHost::FunctionName(L);
    // A finite value gets here because it is too large for the type asked for; NaN and the
    // infinities get their own message. Outside a wrapped function there is no name, and
    // luaL_argerror words the error.
    if (std::isfinite(value)) {
        if (name)
            luaL_error(L, "%s failed - argument #%d is out of range - %f", name, n, value);
        luaL_argerror(L, n, "number out of range");
    }
    const char* text = std::isnan(value) ? "nan" : value > 0 ? "inf" : "-inf";
    if (name)
        luaL_error(L, "%s failed - argument #%d is not a finite number - %s", name, n, text);
    luaL_argerror(L, n, "finite number expected");
    std::abort();  // both raise
}

// Argument n as a finite number.
double FiniteArgument(lua_State* L, int n) {
    // The type must match exactly: the string "5" raises an error here, where luaL_checknumber
    // would convert it.
    luaL_checktype(L, n, LUA_TNUMBER);
    const double value = lua_tonumber(L, n);
    if (!std::isfinite(value))
        RefuseNumber(L, n, value);
    return value;
}

}  // namespace

float ScriptHost::CheckFloat(lua_State* L, int n) {
    const double value = FiniteArgument(L, n);
    // Beyond a float's range it would turn into an infinity.
    if (std::fabs(value) > double(std::numeric_limits<float>::max()))
        RefuseNumber(L, n, value);
    return float(value);
}

double ScriptHost::CheckNumber(lua_State* L, int n) { return FiniteArgument(L, n); }

int ScriptHost::CheckInt(lua_State* L, int n) {
    const double value = FiniteArgument(L, n);
    // The open bounds let fractions at the edges through, since the cast cuts them: -2147483648.5
    // gives -2147483648.
    if (value > -2147483649.0 && value < 2147483648.0)
        return int(value);
    // Ids and counts go to scripts as unsigned 32-bit numbers: one of those
    // comes back as the int it was ("no unit", 4294967295, is -1 again).
    if (value >= 2147483648.0 && value < 4294967296.0)
        return int(int64_t(value) - 4294967296);
    // No int holds it: refused, naming the number given.
    RefuseNumber(L, n, value);
}

const char* ScriptHost::CheckString(lua_State* L, int n) {
    // The exact type test also keeps lua_tostring from converting a number in place on the stack.
    // The pointer returned belongs to Lua.
    luaL_checktype(L, n, LUA_TSTRING);
    return lua_tostring(L, n);
}

void* ScriptHost::CheckLightUserdata(lua_State* L, int n) {
    luaL_checktype(L, n, LUA_TLIGHTUSERDATA);
    return lua_touserdata(L, n);
}

int ScriptHost::CheckBool(lua_State* L, int n) {
    luaL_checktype(L, n, LUA_TBOOLEAN);
    return lua_toboolean(L, n) ? 1 : 0;
}
