#pragma once
// The mission script's start-up for the AI world and the ways its texts
// leave it: LUA.log (capped, so a script cannot fill the disk), the AI
// world's debug text (capped to its last 64 KB), and the engine's other logs,
// whose lines a script's calls cause (capped per level as well).

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "Engine/core/String.h"

class LogGate;

// Starts the level's script and then each include, whatever the script's
// result, and logs how each went. A name is looked for in the level's
// Scripts folder ("World\" + level folder + "Scripts\"), then in the common
// "Scripts\"; a name that is not a plain file name is logged and skipped,
// so nothing outside the asset tree's script folders is read. Sets the AI
// world's running flag first.
void StartMissionScript(const WString& script, const std::vector<WString>& includes);

// The sink of every error of the mission state: the message on one line
// ("error: " and the message, control characters escaped, zero bytes too)
// and "Lua stopped" to LUA.log, the running flag cleared, and the assertion
// report while reports are on.
void LuaErrorSink(std::string_view message);
// The report's own switch, which its "ignore always" answer clears.
std::atomic<int32_t>& LuaErrorReportSite();

// LUA.log is written one message a line: a script's text never breaks a
// line or reaches a terminal raw (control characters become visible
// escapes, LogText.h), and every message starts a line of its own. The
// script's own lines start with "[script] " and the reason a mission
// stopped with "error: ", so no script can write a line of the engine's.
//
// print's text, on a line of its own (escaped whole, CR LF appended).
void LuaLogLine(std::string_view text);
// The engine's words on a call the script made, within the script's budget
// (one line, the line end it finishes with kept).
void LuaLogCallNote(const WString& text);
// debug.logOut's text, escaped but for the line end it finishes with: no
// line end is added, so two pieces in a row share a line (its first piece
// marked).
void WriteLuaLog(std::string_view piece);
// The engine's own lines about the mission (its start, the errors that stop
// it, init and trigger calls that fail), one line each: once the script's
// lines have spent the budget they take from a reserve of kLuaLogReserve,
// so LUA.log always says why a mission stopped.
void LuaLogNote(const WString& text);
constexpr size_t kLuaLogReserve = 1u << 20;

// Names in LUA.log, once per level, an operation of the calling thread that
// has spent over half of its wall-clock ceiling and no limit ended: "<what>
// took 1.24 s, over half the script wall-clock limit of 2 s". `held` is
// how many operations the caller holds open (nested in one another): one
// inside an operation of someone else is left to that one. Call it as the
// operation ends.
void NoteSlowOperation(const char16_t* what, int held = 1);

// The script's lines (print's and debug.logOut's) stop at the budget
// (LuaLogBudget()): one "log truncated" line is written and nothing more
// until the budget is reset, which the AI world's clear does.
//
// Both budgets of the level's lines (LUA.log's and the other logs') start
// again, and a slow operation may be named again; the AI world's clear does
// it. Lines the other budget dropped are counted in one line of the main log.
void ResetLuaLogBudget();
// Bytes of text LUA.log may take per level (UTF-16 code units, 2 each).
constexpr size_t kLuaLogBudget = 2u << 20;
size_t LuaLogBudget();
void SetLuaLogBudget(size_t bytes);

// The gate of the mission state's entries: lines that the engine writes to
// its other logs (main, AI, crash, resource) while the script runs - from
// the library functions it calls - take up to kScriptLinesBudget bytes per
// level; past it one line says so and the rest are only counted.
constexpr size_t kScriptLinesBudget = 1u << 20;
LogGate& ScriptLinesGate();

// Appends narrow text to the AI world's debug text, which keeps its last
// kDebugTextUnits code units. Nothing without an AI world.
constexpr size_t kDebugTextUnits = 32 * 1024;
void AppendDebugText(const char* text, size_t length);
void AppendDebugText(const char* text);
