#pragma once
// Threads: Pause and Resume may be called from any thread; they only count.
// The console commands run on whatever thread executes them.
//
// Profiler control. The engine can pause and resume an outside sampling
// profiler around the code being measured. No profiler library is ever
// loaded by name from the search path (that would run whatever library of
// that name is found first), so here both operations only count calls.

#include <atomic>
#include <cstdint>

class CCmdManager;

class VTuneControl {
public:
    static VTuneControl& Instance();

    void Pause();
    void Resume();

    // How often each was asked for (for tests and diagnostics).
    uint32_t PauseCount() const { return mPauses.load(); }
    uint32_t ResumeCount() const { return mResumes.load(); }

private:
    VTuneControl() = default;
    std::atomic<uint32_t> mPauses{0};
    std::atomic<uint32_t> mResumes{0};
};

// Registers "vtune.pause" and "vtune.resume" (integer argument; they act only
// on 0, which an empty argument also gives). Owner is the profiler control.
bool RegisterProfilerCommands(CCmdManager& console);
