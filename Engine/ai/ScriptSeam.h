#pragma once
// The AI world's way to the mission's triggers (and, with the mission
// start-up, to its script), which live in engine_scripting above it.
// engine_scripting's installer (InstallScriptingModule) fills the trigger
// half; an empty entry is skipped by the AI world with a log line.

#include <cstdint>

#include "Engine/core/String.h"

struct MissionScriptSeam {
    // Empties the mission's trigger set and its name index.
    void (*clearTriggers)() = nullptr;
    // Empties the set, then reads a trigger list file into it and indexes
    // the names: false when the file cannot be read (the set stays empty).
    // A list that fails part way keeps the triggers read before it.
    bool (*loadTriggers)(const WString& path) = nullptr;
    // Checks every enabled trigger once.
    void (*checkTriggers)() = nullptr;
    // The id of the trigger of that name, -1 for none.
    int32_t (*triggerId)(const String& name) = nullptr;
};

MissionScriptSeam& MissionScript();
