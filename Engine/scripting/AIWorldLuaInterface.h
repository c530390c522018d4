#pragma once
// The mission script's start-up for the AI world and the ways its texts
// leave it: LUA.log (capped, so a script cannot fill the disk) and the AI
// world's debug text (capped to its last 64 KB).

#include <cstddef>
#include <vector>

#include "Engine/core/String.h"

// Starts the level's script and then each include, whatever the script's
// result, and logs how each went. A name is looked for in the level's
// Scripts folder ("World\" + level folder + "Scripts\"), then in the common
// "Scripts\"; a name that is not a plain file name is logged and skipped,
// so nothing outside the asset tree's script folders is read. Sets the AI
// world's running flag first.
void StartMissionScript(const WString& script, const std::vector<WString>& includes);

// The sink of every error of the mission state: the message and
// "Lua stopped" to LUA.log, the running flag cleared.
void LuaErrorSink(const char* message);

// A narrow text, CR LF appended, to LUA.log.
void LuaLogLine(const char* text);

// Every script line goes to LUA.log through here. Past the budget
// (LuaLogBudget()) one "log truncated" line is written and nothing more
// until the budget is reset, which the AI world's clear does.
void WriteLuaLog(const WString& text);
// A narrow text as it is.
void WriteLuaLog(const char* text);
void ResetLuaLogBudget();
// Bytes of text LUA.log may take per level (UTF-16 code units, 2 each).
constexpr size_t kLuaLogBudget = 2u << 20;
size_t LuaLogBudget();
void SetLuaLogBudget(size_t bytes);

// Appends narrow text to the AI world's debug text, which keeps its last
// kDebugTextUnits code units. Nothing without an AI world.
constexpr size_t kDebugTextUnits = 32 * 1024;
void AppendDebugText(const char* text, size_t length);
void AppendDebugText(const char* text);
