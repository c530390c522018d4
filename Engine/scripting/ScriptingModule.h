#pragma once
// engine_scripting's installer: fills the AI world's script seam
// (MissionScript(), Engine/ai/ScriptSeam.h) with the mission's trigger set
// and script instance, and the Lua trigger kind's call into the script. Run by a static object when the engine library loads; tests,
// which link the static module, call it themselves.

class CTriggerSet;

void InstallScriptingModule();

// The running mission's triggers: the set the AI world loads with a level,
// checks once and empties with its clear, and the script library edits.
CTriggerSet& MissionTriggers();
