#include "Engine/scripting/AIWorldLuaInterface.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <string>

#include "Engine/ai/UnitSet.h"
#include "Engine/core/Assert.h"
#include "Engine/core/FolderTable.h"
#include "Engine/core/LogGate.h"
#include "Engine/core/LogText.h"
#include "Engine/core/Logger.h"
#include "Engine/core/Store.h"
#include "Engine/interface/EditorManager.h"
#include "Engine/scene/LevelDescription.h"
#include "Engine/scripting/AIWorldLuaInstance.h"
#include "Engine/scripting/LuaCompat.h"
#include "Engine/scripting/MissionAllowance.h"

namespace {

constexpr int kWorldFolder = 21;
constexpr int kScriptsFolder = 19;

std::mutex gLogLock;
size_t gLogBudget = kLuaLogBudget;
size_t gLogUsed = 0;
bool gLogCut = false;
size_t gNotesUsed = 0;  // of kLuaLogReserve, once the budget is spent
bool gNotesCut = false;
bool gLineOpen = false;  // the script's last piece (debug.logOut) ended mid-line
bool gSlowNamed = false;  // a slow operation was named this level

// An error message keeps its start: a script's error value may be
// megabytes long.
constexpr size_t kNotedMessageBytes = 4096;

// The marks of the lines whose words may be the script's: its own (print,
// debug.logOut) and the reason a mission stopped. No line of the engine's
// own starts so, and these never start otherwise.
constexpr const char16_t* kScriptMark = u"[script] ";
constexpr const char16_t* kErrorMark = u"error: ";

class ScriptLines : public LogGate {
public:
    bool Admit(const String& text, int32_t) override {
        std::lock_guard<std::mutex> guard(mLock);
        const size_t bytes = text.str().size() * 2;
        if (!mCut && mUsed + bytes <= kScriptLinesBudget) {
            mUsed += bytes;
            return true;
        }
        if (!mCut) {
            mCut = true;
            CLogger::Instance().Write(
                String(Format(u"[Lua] the lines the mission script's calls cause passed %d KB: the rest of this "
                              u"level's are counted, not written\n",
                              int32_t(kScriptLinesBudget >> 10))),
                kLogMain);
        }
        ++mDropped;
        return false;
    }
    void Reset() {
        std::lock_guard<std::mutex> guard(mLock);
        if (mDropped > 0)
            CLogger::Instance().Write(
                String(Format(u"[Lua] %llu more lines the mission script's calls caused were not written\n",
                              static_cast<unsigned long long>(mDropped))),
                kLogMain);
        mUsed = 0;
        mDropped = 0;
        mCut = false;
    }

private:
    std::mutex mLock;
    size_t mUsed = 0;
    uint64_t mDropped = 0;
    bool mCut = false;
};

ScriptLines& Lines() {
    static ScriptLines lines;
    return lines;
}

// The store path of a script: the level's Scripts folder, else the common
// one; empty for a name that is not a plain file name.
String FindScript(const WString& name) {
    if (!ScriptNameIsPlain(name))
        return String();
    const CFolderTable& folders = CFolderTable::Instance();
    const String inLevel(
        folders.MakePath(kWorldFolder, CurrentLevelFolder().path + folders.GetFolder(kScriptsFolder) + name));
    if (gStore && gStore->FindSource(inLevel))
        return inLevel;
    return String(folders.MakePath(kScriptsFolder, name));
}

}  // namespace

// ---- LUA.log

size_t LuaLogBudget() {
    std::lock_guard<std::mutex> guard(gLogLock);
    return gLogBudget;
}

void SetLuaLogBudget(size_t bytes) {
    std::lock_guard<std::mutex> guard(gLogLock);
    gLogBudget = bytes;
}

void ResetLuaLogBudget() {
    {
        std::lock_guard<std::mutex> guard(gLogLock);
        gLogUsed = 0;
        gLogCut = false;
        gNotesUsed = 0;
        gNotesCut = false;
        gLineOpen = false;
        gSlowNamed = false;
    }
    Lines().Reset();
}

void NoteSlowOperation(const char16_t* what, int held) {
    const ScriptHost::OperationTime time = MissionLua().GetOperationTime();
    if (time.depth != held || time.stopped)
        return;
    const double seconds = std::chrono::duration<double>(time.wall).count();
    const double ceiling = MissionLua().GetLimits().wallSeconds;
    // At the ceiling the operation was stopped, and said so.
    if (!(seconds > ceiling / 2 && seconds < ceiling))
        return;
    {
        std::lock_guard<std::mutex> guard(gLogLock);
        if (gSlowNamed)
            return;
        gSlowNamed = true;
    }
    LuaLogNote(Format(u"%s took %.2f s, over half the script wall-clock limit of %g s\n", what, seconds, ceiling));
}

LogGate& ScriptLinesGate() { return Lines(); }

namespace {

// Under gLogLock: a text its caller made safe goes to LUA.log as it is.
void PutLocked(const WString& text) {
    CLogger::Instance().Write(String(text), kLogLua, LogLayout::kOwn);
    if (!text.empty())
        gLineOpen = text.back() != u'\n';
}

// A text within the script's budget; on a line of its own unless it is a
// piece of the line its last piece left open. The script's own words are
// marked where they start a line.
void ScriptTextLocked(const WString& text, bool piece, bool own) {
    if (gLogCut || text.empty())
        return;
    const bool startsLine = !gLineOpen || !piece;
    const WString line = (gLineOpen && !piece ? u"\r\n" : u"") + WString(startsLine && own ? kScriptMark : u"") + text;
    if (gLogUsed + line.size() * 2 > gLogBudget) {
        gLogCut = true;
        PutLocked(u"\r\nlog truncated\r\n");
        return;
    }
    gLogUsed += line.size() * 2;
    PutLocked(line);
}

// False, the log cut, when a narrow text of this many bytes cannot fit
// what is left of the budget: such a text is never converted.
bool WithinReach(size_t bytes) {
    std::lock_guard<std::mutex> guard(gLogLock);
    if (gLogCut)
        return false;
    // A character takes at most three bytes per UTF-16 unit.
    const size_t room = (gLogBudget - std::min(gLogUsed, gLogBudget)) / 2;
    if (bytes / 3 <= room)
        return true;
    gLogCut = true;
    PutLocked(u"\r\nlog truncated\r\n");
    return false;
}

// An engine note already made safe: within the budget, else its reserve.
void NoteLocked(const WString& safe) {
    const WString text = gLineOpen ? u"\r\n" + safe : safe;
    const size_t bytes = text.size() * 2;
    if (!gLogCut && gLogUsed + bytes <= gLogBudget) {
        gLogUsed += bytes;
    } else if (!gNotesCut && gNotesUsed + bytes <= kLuaLogReserve) {
        gNotesUsed += bytes;
    } else {
        if (!gNotesCut)
            PutLocked(u"\r\nlog truncated\r\n");
        gNotesCut = true;
        return;
    }
    PutLocked(text);
}

}  // namespace

void WriteLuaLog(std::string_view piece) {
    if (!WithinReach(piece.size()))
        return;
    const WString text = LogLineText(Utf8ToWide(piece));
    std::lock_guard<std::mutex> guard(gLogLock);
    ScriptTextLocked(text, true, true);
}

void LuaLogLine(std::string_view text) {
    if (!WithinReach(text.size()))
        return;
    const WString line = EscapeLogText(Utf8ToWide(text)) + u"\r\n";
    std::lock_guard<std::mutex> guard(gLogLock);
    ScriptTextLocked(line, false, true);
}

void LuaLogCallNote(const WString& text) {
    const WString line = LogLineText(text);
    std::lock_guard<std::mutex> guard(gLogLock);
    ScriptTextLocked(line, false, false);
}

void LuaLogNote(const WString& text) {
    const WString safe = LogLineText(text);
    std::lock_guard<std::mutex> guard(gLogLock);
    NoteLocked(safe);
}

std::atomic<int32_t>& LuaErrorReportSite() {
    static std::atomic<int32_t> site{1};
    return site;
}

void LuaErrorSink(std::string_view message) {
    // The why of a stop is written even when the script's own lines have
    // spent LUA.log's budget; an error value may be megabytes long.
    if (message.size() > kNotedMessageBytes) {
        size_t cut = kNotedMessageBytes;
        while (cut > 0 && (uint8_t(message[cut]) & 0xC0) == 0x80) --cut;  // at a character's start
        message = message.substr(0, cut);
    }
    // One line, whatever the script put in its message, marked: the words
    // may be the script's own (error('Lua stopped', 0)).
    const WString why = EscapeLogText(Utf8ToWide(message));
    LuaLogNote(kErrorMark + why + u"\r\n");
    LuaLogNote(u"Lua stopped\n");
    if (CUnitSet* world = CUnitSet::Instance())
        world->mLuaRunning = false;
    // The script writer's report, while reports are on (it never stops us).
    std::atomic<int32_t>& site = LuaErrorReportSite();
    if (gAssertEnabled.load(std::memory_order_relaxed) && site.load(std::memory_order_relaxed)) {
        ShowAssertDialog(why.c_str(), "0", 19, "_LUA_ERROR_FUNCTION", ".\\AIWorldLuaInterface", &site);
    }
}

// ---- the debug text

void AppendDebugText(const char* text, size_t length) {
    CUnitSet* world = CUnitSet::Instance();
    if (!world || !text)
        return;
    // A text longer than what is kept is cut before converting (at a
    // character's start).
    if (length > kDebugTextUnits * 3) {
        size_t from = length - kDebugTextUnits * 3;
        while (from < length && (uint8_t(text[from]) & 0xC0) == 0x80) ++from;
        text += from;
        length -= from;
    }
    WString& debug = world->mDebugText;
    debug += Utf8ToWide(std::string_view(text, length));
    if (debug.size() > kDebugTextUnits) {
        size_t cut = debug.size() - kDebugTextUnits;
        // Never keep the second half of a surrogate pair alone.
        if (cut < debug.size() && debug[cut] >= 0xDC00 && debug[cut] <= 0xDFFF) ++cut;
        debug.erase(0, cut);
    }
}

void AppendDebugText(const char* text) { AppendDebugText(text, text ? std::strlen(text) : 0); }

// ---- start-up

void StartMissionScript(const WString& script, const std::vector<WString>& includes) {
    // One write for the banner: each line of the log is a write to disk.
    WString banner;
    for (const char* line : {LUA_RELEASE, LUA_COPYRIGHT, LUA_AUTHORS}) {
        banner += Utf8ToWide(line);
        banner += u"\r\n";
    }
    {
        std::lock_guard<std::mutex> guard(gLogLock);
        NoteLocked(banner);  // the library's own words, three lines
    }
    ResetMissionAllowances();
    CUnitSet* world = CUnitSet::Instance();
    if (world)
        world->mLuaRunning = true;
    CAIWorldLuaInstance& lua = MissionLua();
    const String path = FindScript(script);
    int result = kScriptLoadFailed;
    if (path.IsEmpty()) {
        // The state is made all the same: triggers and the camera may use it.
        lua.StartUp(nullptr, LuaErrorSink);
        const std::string why = script.empty() ? std::string("no mission script named")
                                               : "mission script name refused (not a plain file name): " +
                                                     WideToUtf8(script);
        LuaErrorSink(why.c_str());
    } else {
        result = lua.StartUp(path.ToUtf8().c_str(), LuaErrorSink);
    }
    switch (result) {
    case kScriptOk: LuaLogNote(u"Init success\n"); break;
    case kScriptLoadFailed: LuaLogNote(Format(u"Init failed %s : open error\n", script.c_str())); break;
    default: LuaLogNote(Format(u"Init failed %s : parse error\n", script.c_str())); break;
    }
    LuaLogNote(u"Include files:\n");
    for (const WString& include : includes) {
        if (include.empty())
            continue;
        const String includePath = FindScript(include);
        if (includePath.IsEmpty()) {
            LuaLogNote(Format(u"%s : refused, not a plain file name\n", include.c_str()));
            continue;
        }
        const int r = lua.RunFile(includePath.ToUtf8().c_str());
        const char16_t* outcome = r == kScriptOk           ? u"success"
                                  : r == kScriptLoadFailed ? u"open error"
                                  : r == kScriptRunFailed  ? u"parse error"
                                                           : u"error";
        LuaLogNote(Format(u"%s : %s\n", include.c_str(), outcome));
    }
    LuaLogNote(u"end.\n");
}
