#include "Engine/core/Logger.h"

#include <unistd.h>

#include <cstdarg>

#include "Engine/core/LogGate.h"
#include "Engine/core/LogText.h"

namespace {

// The bit of a channel value that selects each file. Bits 0x02 and 0x08,
// which some channels carry too, select none.
enum : int32_t {
    kMainFileBit = 0x01,
    kLuaFileBit = 0x10,
    kCrashFileBit = 0x20,
    kResourceFileBit = 0x40,
    kAIFileBit = 0x80,
};
constexpr int32_t kFileBits = kMainFileBit | kLuaFileBit | kCrashFileBit | kResourceFileBit | kAIFileBit;
static_assert((kLogMain & kFileBits) == kMainFileBit);
static_assert((kLogCrash & kFileBits) == kCrashFileBit);
static_assert((kLogAI & kFileBits) == kAIFileBit);
static_assert((kLogLua & kFileBits) == kLuaFileBit);

// Bit, file name; the order is the order of writing.
struct LogFile {
    int32_t bit;
    const char16_t* name;
};
constexpr LogFile kLogFiles[] = {
    {kMainFileBit, u"marvolen.log"},     {kLuaFileBit, u"LUA.log"}, {kCrashFileBit, u"Crash.log"},
    {kResourceFileBit, u"Resource.log"}, {kAIFileBit, u"AI.log"},
};
constexpr int32_t kLogFlags = kFileCreate | kFileShareRead | kFileWrite;
constexpr int kLuaIndex = 1;
// Every file but LUA.log: a gate rations the lines a script's calls cause in
// the engine's logs, never the script's own log.
constexpr int32_t kGatedBits = kFileBits & ~kLuaFileBit;

thread_local LogGate* tGate = nullptr;

}  // namespace

LogGate* SetThreadLogGate(LogGate* gate) {
    LogGate* previous = tGate;
    tGate = gate;
    return previous;
}

LogGate* ThreadLogGate() { return tGate; }

CLogger& CLogger::Instance() {
    static CLogger logger;
    return logger;
}

CLogger::CLogger() { OpenAll(); }

CLogger::~CLogger() {
    for (int i = kFiles - 1; i >= 0; --i) mFiles[i].Close();
}

void CLogger::OpenAll() {
    for (int i = 0; i < kFiles; ++i) mFiles[i].Open(String(kLogFiles[i].name), kLogFlags);
}

// One lock per write: lines from the worker threads and the editor thread
// never tear or interleave inside a file. Each text goes to the kernel in one
// write, so it is in the file even if the process dies right after.
void CLogger::Write(const String& text, int32_t channels, LogLayout layout) {
    if (text.str().empty()) return;
    // Decided before the gate: it may drop the engine's logs from channels.
    const bool oneLine =
        layout == LogLayout::kLine && ((channels & kLuaFileBit) || (tGate && (channels & kGatedBits)));
    const String line = oneLine ? String(LogLineText(text.str())) : String();
    const String& written = oneLine ? line : text;
    const WString& t = written.str();
    if (LogGate* gate = tGate; gate && (channels & kGatedBits)) {
        // Off while it decides, so that its own lines pass.
        tGate = nullptr;
        const bool admitted = gate->Admit(written, channels);
        tGate = gate;
        if (!admitted) {
            channels &= ~kGatedBits;
            if (!(channels & kLuaFileBit)) return;
        }
    }
    std::string bytes(t.size() * 2, '\0');
    for (size_t i = 0; i < t.size(); ++i) {
        bytes[i * 2] = char(t[i] & 0xFF);
        bytes[i * 2 + 1] = char(t[i] >> 8);
    }
    std::lock_guard<std::mutex> lock(mLock);
    for (int i = 0; i < kFiles; ++i) {
        if ((channels & kLogFiles[i].bit) && mFiles[i].IsOpen()) {
            mFiles[i].Write(bytes.data(), uint32_t(bytes.size()));
        }
    }
}

void CLogger::Writef(int32_t channels, const char16_t* format, ...) {
    va_list args;
    va_start(args, format);
    String text;
    text.FormatV(format, args);
    va_end(args);
    Write(text, channels);
}

void CLogger::Report(int32_t channels, const char* file, int line, const String& message, LogLayout layout) {
    // Prefix and message go out as one write, so no other text lands between them.
    const WString text = layout == LogLayout::kLine ? LogLineText(message.str()) : message.str();
    Write(String(Format(u"%S(%d) : ", file ? file : "?", line) + text), channels, LogLayout::kOwn);
}

void CLogger::ReopenLua() {
    std::lock_guard<std::mutex> lock(mLock);
    mFiles[kLuaIndex].Close();
    // A new file instead of the old one cut to nothing: cutting a file whose
    // lines are not on disk yet makes the file system write them out first,
    // on every level start and saved-game load.
    const String name(kLogFiles[kLuaIndex].name);
    ::unlink(ToNativePath(name).c_str());
    mFiles[kLuaIndex].Open(name, kLogFlags);
}
