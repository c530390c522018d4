#pragma once
// The engine's log: five files in the working folder, each selected by a
// bit of the channel value passed with every text. Texts are written as
// UTF-16LE code units, as they are; callers end lines with "\n".

#include <cstdint>
#include <mutex>

#include "Engine/core/File.h"

enum : int32_t {
    kLogMain = 0x0B,   // "marvolen.log"
    kLogCrash = 0x20,  // "Crash.log"
    kLogAI = 0x88,     // "AI.log"
    kLogLua = 0x18,    // "LUA.log"
};

class CLogger {
public:
    static CLogger& Instance();

    void Write(const String& text, int32_t channels);
    // Convenience: formats, then writes.
    void Writef(int32_t channels, const char16_t* format, ...);
    // An error report: "<file>(<line>) : " and the message, written as one text.
    void Report(int32_t channels, const char* file, int line, const String& message);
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
