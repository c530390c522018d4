#pragma once
// The AI world's way to the mission's triggers and script, which live in
// engine_scripting above it. engine_scripting's installer
// (InstallScriptingModule) fills every entry; an empty entry is skipped by
// the AI world with a log line.

#include <cstdint>
#include <string>
#include <vector>

#include "Engine/core/String.h"

class CSaveBuffer;

struct MissionScriptSeam {
    // ---- the triggers
    // Empties the mission's trigger set and its name index.
    void (*clearTriggers)() = nullptr;
    // Empties the set, then reads a trigger list file (a path of the asset
    // store, any letter case) into it and indexes the names: false when the
    // path is empty or the file cannot be read (the set stays empty).
    // A list that fails part way keeps the triggers read before it.
    bool (*loadTriggers)(const WString& path) = nullptr;
    // The triggers in a saved-game record: the trigger set's record, then
    // (int32) how many of its first triggers the level's triggers file gave,
    // those before the ones the mission script's start made. Loading reads
    // both (an older record has no count: its leading named region
    // triggers) and holds the saved set: until takeSavedTriggers the
    // mission's set is its level triggers alone, on which the script's
    // start makes its own again with the ids they had (false when it fails).
    bool (*saveTriggerSet)(CSaveBuffer& buffer) = nullptr;
    bool (*loadTriggerSet)(CSaveBuffer& buffer, bool withLevelCount) = nullptr;
    // A saved game's level triggers must be the open level's, as its
    // triggers file gave them (loadTriggers notes them; loadTriggerSet
    // refuses another count, order, name or kind). The AI world forgets
    // them when it is made or goes.
    void (*forgetLevelTriggers)() = nullptr;
    // The set held by loadTriggerSet becomes the mission's, indexed; what
    // the start made meanwhile goes.
    void (*takeSavedTriggers)() = nullptr;
    // Checks every enabled trigger once.
    void (*checkTriggers)() = nullptr;
    // The id of the trigger of that name, -1 for none.
    int32_t (*triggerId)(const String& name) = nullptr;

    // ---- the script (the AI world's Lua-running flag says whether it runs)
    // Starts the mission script of that name and its includes, found in the
    // level's Scripts folder or else in the common one; every outcome goes
    // to LUA.log. Sets the running flag; the first script error clears it.
    void (*startScript)(const WString& script, const std::vector<WString>& includes) = nullptr;
    // Calls the script's init function (logged either way).
    void (*callInit)() = nullptr;
    // Runs one line of script text; 0, 4 (load error) or 5 (run error).
    int32_t (*runString)(const char* text) = nullptr;
    // The script's own globals as a block of the saved-game stream; false,
    // and why, when they cannot be captured (the save's limits refuse them).
    bool (*saveGlobals)(std::vector<uint8_t>& block, std::string& why) = nullptr;
    // Writes a saved block back over the started script's globals: true
    // only when the whole block was read.
    bool (*loadGlobals)(const uint8_t* data, size_t size) = nullptr;
    // The script's own globals as readable text; false, appending nothing,
    // when the dump is refused.
    bool (*dumpGlobals)(std::string& out) = nullptr;
    // Closes the script state and resets LUA.log's size budget.
    void (*closeScript)() = nullptr;
    // The running script state, with what its mission has spent of its
    // allowances, set aside whole (a saved game's load: the running game
    // may have to be put back); taken back (false when none is aside);
    // freed.
    void (*setScriptAside)() = nullptr;
    bool (*takeScriptBack)() = nullptr;
    void (*dropScriptAside)() = nullptr;
};

MissionScriptSeam& MissionScript();
