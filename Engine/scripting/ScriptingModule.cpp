#include "Engine/scripting/ScriptingModule.h"

#include <atomic>
#include <cstdio>
#include <memory>
#include <vector>

#include "Engine/ai/ScriptSeam.h"
#include "Engine/ai/UnitSet.h"
#include "Engine/core/Logger.h"
#include "Engine/core/Store.h"
#include "Engine/interface/SingletonManager.h"
#include "Engine/scripting/AIWorldLuaInstance.h"
#include "Engine/scripting/AIWorldLuaInterface.h"
#include "Engine/scripting/IngameMessages.h"
#include "Engine/scripting/MissionAllowance.h"
#include "Engine/scripting/ScriptValue.h"
#include "Engine/scripting/TriggerSet.h"

namespace {

// Built while the library loads.
struct LoadTimeInstaller {
    LoadTimeInstaller() { InstallScriptingModule(); }
};
LoadTimeInstaller gInstaller;

// The level's triggers as its triggers file gave them: name and kind of
// each, in order. A saved game's level triggers must be these: the script's
// start makes its own on them, and its ids name triggers by their place.
struct LevelTrigger {
    WString name;
    int32_t kind = 0;
};
std::vector<LevelTrigger> gLevelTriggers;

void NoteLevelTriggers(const CTriggerSet& set) {
    gLevelTriggers.clear();
    for (int32_t i = 0; i < set.GetLevelCount(); ++i)
        if (const CTrigger* trigger = set.Get(i)) gLevelTriggers.push_back({trigger->mName, trigger->mTypeCode});
}

// Whether the first `count` triggers of a saved set differ from the
// level's (why says how).
bool LevelTriggersDiffer(const CTriggerSet& saved, int32_t count, WString& why) {
    if (size_t(count) != gLevelTriggers.size()) {
        why = Format(u"%d level triggers, the level has %d", int(count), int(gLevelTriggers.size()));
        return true;
    }
    for (int32_t i = 0; i < count; ++i) {
        const CTrigger* trigger = saved.Get(i);
        const LevelTrigger& level = gLevelTriggers[size_t(i)];
        if (!trigger || trigger->mName != level.name || trigger->mTypeCode != level.kind) {
            why = Format(u"trigger %d is not the level's trigger of its place (name or kind)", int(i));
            return true;
        }
    }
    return false;
}

bool LoadMissionTriggers(const WString& path) {
    CTriggerSet& set = MissionTriggers();
    set.Clear();
    gLevelTriggers.clear();
    if (path.empty()) return false;
    // Through the store, as every asset: a disk path would miss packages
    // and the letter case of the level's folders.
    MemFile mem;
    if (!ReadAssetFile(String(path), mem)) return false;
    CSaveBuffer buffer;
    if (!buffer.Assign(mem.GetData(), mem.GetSize())) return false;
    // A list that fails part way keeps what it read; the level goes on.
    if (!set.Load(&buffer))
        CLogger::Instance().Writef(kLogAI, u"triggers file %s: damaged after %d triggers\n", path.c_str(),
                                   set.GetCount());
    set.SetLevelCount(set.GetCount());
    set.RebuildIndex();
    NoteLevelTriggers(set);
    return true;
}

// A saved game's triggers while its script starts again. The start makes
// the script's triggers again, on the level's triggers as the script found
// them at the level start (the first ones of the saved set), so it gets the
// ids it got then; the saved set then replaces them all: each trigger is
// there once, in the state it was saved in.
std::unique_ptr<CTriggerSet> gSavedTriggers;

// A record without the level's count (an older one): the named region
// triggers it begins with, which only a triggers file makes.
int32_t LeadingLevelTriggers(const CTriggerSet& set) {
    int32_t n = 0;
    while (n < set.GetCount() && set.Get(n) && set.Get(n)->IsRegion() && !set.Get(n)->mName.empty()) ++n;
    return n;
}

bool SaveSavedGameTriggers(CSaveBuffer& buffer) {
    CTriggerSet& set = MissionTriggers();
    return set.Save(&buffer) != 0 && buffer.Write4(set.GetLevelCount());
}

bool LoadSavedGameTriggers(CSaveBuffer& buffer, bool withLevelCount) {
    gSavedTriggers.reset();
    CTriggerSet& set = MissionTriggers();
    set.Clear();
    const uint32_t from = buffer.GetReadPos();
    auto saved = std::make_unique<CTriggerSet>();
    if (!saved->Load(&buffer)) return false;
    const uint32_t to = buffer.GetReadPos();
    int32_t level = 0;
    if (!withLevelCount)
        level = LeadingLevelTriggers(*saved);
    else if (!buffer.Read4(level) || level < 0 || level > saved->GetCount())
        return false;
    // A saved game edited or of another edition of the level would hand
    // the script's ids to other triggers: refused, the running game kept.
    WString why;
    if (LevelTriggersDiffer(*saved, level, why)) {
        CLogger::Instance().Writef(kLogAI, u"[CUnitSet::load] the saved game's triggers are not the level's: %s\n",
                                   why.c_str());
        return false;
    }
    saved->SetLevelCount(level);
    // The level's triggers read again from the same bytes, for the start.
    CSaveBuffer again;
    if (!again.Assign(buffer.GetData() + from, to - from) || !set.Load(&again)) return false;
    while (set.GetCount() > level) set.RemoveLast();
    set.SetLevelCount(level);
    set.RebuildIndex();
    gSavedTriggers = std::move(saved);
    return true;
}

void TakeSavedGameTriggers() {
    CTriggerSet& set = MissionTriggers();
    set.Clear();
    if (gSavedTriggers) set.TakeFrom(*gSavedTriggers);
    gSavedTriggers.reset();
}

// The level start is one engine operation from the script's start to the
// check of the triggers that ends it (the AI world calls the three through
// the seam); a saved game's start ends with its globals.
std::atomic<bool> gLevelStartOpen{false};

void EndLevelStart() {
    if (gLevelStartOpen.exchange(false)) MissionLua().EndOperation();
}

void BeginLevelStart() {
    EndLevelStart();
    MissionLua().BeginOperation();
    gLevelStartOpen = true;
}

}  // namespace

namespace {

// The running mission's script state while a saved game loads.
struct AsideMission {
    std::unique_ptr<ScriptHost::AsideState> lua;
    MissionAllowancesSpent spent;
};
std::unique_ptr<AsideMission> gAside;

}  // namespace

CTriggerSet& MissionTriggers() {
    static CTriggerSet set;
    return set;
}

namespace {

void CheckMissionTriggers() {
    // Inside the level start's operation when one is open, else one of its
    // own; the engine's work of the check (the region counts) counts against
    // the operation's wall-clock ceiling as the script's does.
    ScriptHost::Operation check(MissionLua());
    const ScriptHost::Clock::time_point deadline = MissionLua().HoldToWallClock();
    CUnitSet* world = CUnitSet::Instance();
    if (world) world->beginUnitCounts();
    CTriggerSet& set = MissionTriggers();
    const int32_t count = set.GetCount();
    bool late = false;
    const int32_t done = set.CheckAll([&] { return late = ScriptHost::Clock::now() > deadline; });
    if (world) world->endUnitCounts();
    if (late && done < count) {
        char why[200];
        std::snprintf(why, sizeof why,
                      "trigger check: script wall-clock limit of %g s reached after %d of %d triggers",
                      MissionLua().GetLimits().wallSeconds, int(done), int(count));
        LuaErrorSink(why);
    }
    // The check's own operation is held here, the level start's around it.
    if (gLevelStartOpen)
        NoteSlowOperation(u"the level start", 2);
    else
        NoteSlowOperation(u"a check of the triggers");
    EndLevelStart();
}

void StartMission(const WString& script, const std::vector<WString>& includes) {
    BeginLevelStart();
    StartMissionScript(script, includes);
}

}  // namespace

void InstallScriptingModule() {
    MissionScriptSeam& seam = MissionScript();
    seam.clearTriggers = [] {
        MissionTriggers().Clear();
        gSavedTriggers.reset();
    };
    seam.loadTriggers = LoadMissionTriggers;
    seam.saveTriggerSet = SaveSavedGameTriggers;
    seam.loadTriggerSet = LoadSavedGameTriggers;
    seam.takeSavedTriggers = TakeSavedGameTriggers;
    seam.forgetLevelTriggers = [] { gLevelTriggers.clear(); };
    seam.checkTriggers = CheckMissionTriggers;
    seam.triggerId = [](const String& name) { return MissionTriggers().FindId(name); };

    seam.startScript = StartMission;
    seam.callInit = [] { MissionLua().CallInit(); };
    seam.runString = [](const char* text) {
        ScriptHost::Operation camera(MissionLua());
        const int32_t result = MissionLua().RunString(text);
        NoteSlowOperation(u"a camera text");
        return result;
    };
    seam.saveGlobals = [](std::vector<uint8_t>& block, std::string& why) {
        // No script state (the editor's level, a script never started):
        // no globals, the empty table.
        if (!MissionLua().GetState()) {
            block.assign(4, 0);
            return true;
        }
        return ScriptValue::SaveGlobals(MissionLua(), block, &why) > 0;
    };
    seam.loadGlobals = [](const uint8_t* data, size_t size) {
        const bool loaded =
            size <= size_t(INT32_MAX) && ScriptValue::LoadGlobals(MissionLua(), data, size) == int(size);
        NoteSlowOperation(u"a saved game's start");
        // What the script asked for while it started again (a won order's
        // save) belongs to the game this load replaces.
        MissionLua().DropAfterOperation();
        EndLevelStart();
        return loaded;
    };
    seam.dumpGlobals = [](std::string& out) { return ScriptValue::DumpGlobals(MissionLua(), out); };
    seam.setScriptAside = [] {
        MissionLua().DropAfterOperation();
        EndLevelStart();
        auto aside = std::make_unique<AsideMission>();
        aside->lua = MissionLua().SetAside();
        aside->spent = SpentAllowances();
        gAside = aside->lua ? std::move(aside) : nullptr;
    };
    seam.takeScriptBack = [] {
        if (!gAside) return false;
        std::unique_ptr<AsideMission> aside = std::move(gAside);
        MissionLua().TakeBack(std::move(aside->lua));
        RestoreAllowances(aside->spent);
        return true;
    };
    seam.dropScriptAside = [] { gAside.reset(); };
    seam.closeScript = [] {
        MissionLua().DropAfterOperation();
        EndLevelStart();
        MissionLua().Close();
        ResetLuaLogBudget();
        ResetMissionAllowances();
    };
    TriggerScriptCall() = [](const char* function) {
        // A stopped mission runs no more script: its Lua triggers cost
        // nothing and keep what they were.
        const CUnitSet* world = CUnitSet::Instance();
        if (!world || !world->mLuaRunning) return TriggerAnswer::kNotAsked;
        return MissionLua().CallTrigger(function) ? TriggerAnswer::kTrue : TriggerAnswer::kFalse;
    };

    StartupHook& messages = GetStartupHooks().messages;
    messages.create = CreateIngameMessages;
    messages.followUp = nullptr;
    messages.destroy = DestroyIngameMessages;
}
