#pragma once
// The engine's log: five files in the working folder, each selected by a
// bit of the channel value passed with every text. Texts are written as
// UTF-16LE code units; callers end lines with "\n".
//
// Text from outside never breaks a line or reaches a terminal raw: a text
// for LUA.log (the mission script's own log), a text a script's call causes
// (written while the thread has a log gate, LogGate.h) and the message of
// every report are written as one line each (LogLineText: control
// characters escaped, the closing line end kept). A multi-line text of the
// engine's own is written with LogLayout::kOwn, its outside parts escaped
// by the caller.

#include <cstdint>
#include <mutex>

#include "Engine/core/File.h"

enum : int32_t {
    kLogMain = 0x0B,   // "marvolen.log"
    kLogCrash = 0x20,  // "Crash.log"
    kLogAI = 0x88,     // "AI.log"
    kLogLua = 0x18,    // "LUA.log"
};

enum class LogLayout {
    kLine,  // one line where outside text may be in it (above)
    kOwn,   // the engine's own lines, written as they are
};

class CLogger {
public:
    static CLogger& Instance();

    void Write(const String& text, int32_t channels, LogLayout layout = LogLayout::kLine);
    // Convenience: formats, then writes.
    void Writef(int32_t channels, const char16_t* format, ...);
    // An error report: "<file>(<line>) : " and the message, written as one
    // text; the message is one line unless its layout is the engine's own.
    void Report(int32_t channels, const char* file, int line, const String& message,
                LogLayout layout = LogLayout::kLine);
    void ReopenLua();

    CLogger(const CLogger&) = delete;
    CLogger& operator=(const CLogger&) = delete;

private:
    CLogger();
    ~CLogger();
    void OpenAll();

    static constexpr int kFiles = 5;
    DiskFile mFiles[kFiles];
    std::mutex mLock;
};

// Error report with this source file and line.
#define LOG_ERROR(channels, message) \
    CLogger::Instance().Report((channels), __FILE__, __LINE__, (message))
