/*
 * Keeps one process-wide pair of request counters and lets the console raise them through two
 * commands.
 */
#include "Engine/core/Profiler.h"

#include "Engine/core/CmdManager.h"

VTuneControl& VTuneControl::Instance() {
    // Lives until the process exits, so the pointer captured by the command handlers stays usable.
    static VTuneControl control;
    return control;
}

void VTuneControl::Pause() { mPauses.fetch_add(1); }

void VTuneControl::Resume() { mResumes.fetch_add(1); }

bool RegisterProfilerCommands(CCmdManager& console) {
    VTuneControl* control = &VTuneControl::Instance();
    const bool paused = console.AddCommandInt(
        String(u"vtune.pause"), control,
        [control](int32_t argument) {
            if (argument == 0)
                control->Pause();
        },
        u"Suspends VTune", 1, 0);
    const bool resumed = console.AddCommandInt(
        String(u"vtune.resume"), control,
        [control](int32_t argument) {
            if (argument == 0)
                control->Resume();
        },
        u"Resumes VTune", 1, 0);
    // Both registrations have been attempted by now, even if the first failed.
    return paused && resumed;
}
