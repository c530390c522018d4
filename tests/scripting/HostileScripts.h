#pragma once
// Scripts that try to leave the sandbox or exhaust the state, with the
// message each must end with; the host's tests and the mission start-up's
// run them all.

#include <cstddef>

#include "Engine/scripting/ScriptHost.h"

namespace {

constexpr const char* kInstructionLimit = "script instruction limit of 50000000 reached";
// The memory cases fill the state: a smaller one keeps them quick (the
// default of 64 MB has its own test).
constexpr size_t kHostileMemoryMB = 16;
constexpr const char* kMemoryLimit = "script memory limit of 16 MB reached";

struct Hostile {
    const char* name;
    const char* script;  // run with RunString, or with Call when `call` is set
    const char* call;
    const char* message;  // exact text; null: any text
    bool endsWith;        // the message ends with `message` (Lua puts the line in front)
    // What RunString returns (Call, for a `call` row).
    ScriptResult result = kScriptRunFailed;
};

const Hostile kHostile[] = {
    {"io", "io.write('x')", nullptr, nullptr, false},
    {"os.execute", "os.execute('touch pwned')", nullptr, nullptr, false},
    {"require", "require('os')", nullptr, nullptr, false},
    {"package", "package.loadlib('libc.so.6', 'system')", nullptr, nullptr, false},
    {"loadlib", "loadlib('libc.so.6', 'system')", nullptr, nullptr, false},
    {"debug", "debug.sethook()", nullptr, nullptr, false},
    {"dofile", "dofile('/etc/passwd')", nullptr, nullptr, false},
    {"loadfile", "loadfile('/etc/passwd')", nullptr, nullptr, false},
    {"load", "load(function() return nil end)", nullptr, nullptr, false},
    {"newproxy", "newproxy(true)", nullptr, nullptr, false},
    {"string.dump", "string.dump(function() end)", nullptr, nullptr, false},
    {"loadstring of bytecode", "assert(loadstring('\\27LuaQ\\0\\1\\4\\8\\4\\8\\0'))", nullptr,
     "precompiled chunks are refused", true},
    {"a precompiled chunk", "\x1BLuaQ\x01\x04\x08\x04\x08", nullptr, "line: precompiled chunks are refused", false,
     kScriptLoadFailed},
    {"endless loop in the chunk", "while true do end", nullptr, kInstructionLimit, false},
    {"endless loop in a called function", "function spin() local x = 0 while true do x = x + 1 end end", "spin",
     kInstructionLimit, false, kScriptCallFailed},
    {"endless loop in a coroutine", "coroutine.wrap(function() while true do end end)()", nullptr,
     kInstructionLimit, false},
    {"endless loop in a resumed coroutine",
     "local ok = coroutine.resume(coroutine.create(function() while true do end end)) done = true", nullptr,
     kInstructionLimit, false},
    {"endless loop caught by pcall", "while true do pcall(function() while true do end end) end", nullptr,
     kInstructionLimit, false},
    {"endless error handler", "xpcall(function() error('x') end, function() while true do end end)", nullptr,
     kInstructionLimit, false},
    {"string.rep to 2^30", "local s = string.rep('x', 2^30)", nullptr, kMemoryLimit, false},
    {"a string doubling", "local s = 'x' while true do s = s .. s end", nullptr, kMemoryLimit, false},
    {"an ever-growing table", "local t = {} local i = 0 while true do i = i + 1 t[i] = {i} end", nullptr,
     kMemoryLimit, false},
    {"growth with the collector stopped",
     "collectgarbage('stop') local t = {} while true do t[#t + 1] = {} end", nullptr, kMemoryLimit, false},
    {"deep recursion", "local function f() return 1 + f() end f()", nullptr, nullptr, false},
    {"deep C recursion", "local t = setmetatable({}, {__index = function(t, k) return t[k] end}) return t.x",
     nullptr, nullptr, false},
    {"a pathological pattern", "string.find(string.rep('a', 30), string.rep('a*', 30) .. 'b')", nullptr,
     kInstructionLimit, false},
    {"a pathological gsub", "string.gsub(string.rep('a', 40), string.rep('a-', 40) .. 'b', '')", nullptr,
     kInstructionLimit, false},
    {"a pattern nested too deep", "string.find('aaa', string.rep('a*', 1000))", nullptr, "pattern too complex",
     true},
    {"a slow plain find", "string.find(string.rep('a', 2^20), string.rep('a', 2^19) .. 'b', 1, true)", nullptr,
     kInstructionLimit, false},
    {"unpack of 2^31 values", "unpack({}, 0, 2^31 - 1)", nullptr, "too many results to unpack", true},
    {"unpack of 2^32 values", "unpack({}, -2^31, 2^31 - 1)", nullptr, "too many results to unpack", true},
    {"error with a table", "error({})", nullptr, "script error with a table value", false},
    {"error with nil", "error(nil)", nullptr, "script error with a nil value", false},
};

}  // namespace
