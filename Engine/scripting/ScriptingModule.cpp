#include "Engine/scripting/ScriptingModule.h"

#include "Engine/ai/ScriptSeam.h"
#include "Engine/core/Logger.h"
#include "Engine/scripting/TriggerSet.h"

namespace {

// Built while the library loads.
struct LoadTimeInstaller {
    LoadTimeInstaller() { InstallScriptingModule(); }
};
LoadTimeInstaller gInstaller;

bool LoadMissionTriggers(const WString& path) {
    CTriggerSet& set = MissionTriggers();
    set.Clear();
    CSaveBuffer buffer;
    if (path.empty() || !buffer.Open(false, WideToUtf8(path))) return false;
    // A list that fails part way keeps what it read; the level goes on.
    if (!set.Load(&buffer))
        CLogger::Instance().Writef(kLogAI, u"triggers file %s: damaged after %d triggers\n", path.c_str(),
                                   set.GetCount());
    set.RebuildIndex();
    return true;
}

}  // namespace

CTriggerSet& MissionTriggers() {
    static CTriggerSet set;
    return set;
}

void InstallScriptingModule() {
    MissionScriptSeam& seam = MissionScript();
    seam.clearTriggers = [] { MissionTriggers().Clear(); };
    seam.loadTriggers = LoadMissionTriggers;
    seam.checkTriggers = [] { MissionTriggers().CheckAll(); };
    seam.triggerId = [](const String& name) { return MissionTriggers().FindId(name); };
}
