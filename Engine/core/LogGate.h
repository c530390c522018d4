#pragma once
// A gate for the log lines one thread writes: while it is set, every text
// the thread writes through CLogger to a file other than LUA.log passes it
// first (the mission script's budget for the lines its calls cause). The
// gate may write lines itself; they pass.

#include <cstdint>

#include "Engine/core/String.h"

class LogGate {
public:
    virtual ~LogGate() = default;
    // False: the text goes to no gated file.
    virtual bool Admit(const String& text, int32_t channels) = 0;
};

// Sets the calling thread's gate (null: none); returns the one it replaces.
// A gate is set while a script's call runs: the texts the thread writes
// then may carry the script's words, and the logger writes each as one line.
LogGate* SetThreadLogGate(LogGate* gate);
LogGate* ThreadLogGate();
