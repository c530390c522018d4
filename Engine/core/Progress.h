#pragma once
// Two optional progress hooks for long loaders (the AI world's level
// loading reports units, areas and covers through them). A loader calls a
// hook only when it is set; nothing in the engine sets them, a host that
// shows progress does. Set them before a load starts and clear them after
// it ends: the loader calls them on its own thread.

#include <cstdint>
#include <functional>

#include "Engine/core/String.h"

// A stage begins: its text and how many steps it will report.
extern std::function<void(const String& text, int32_t steps)> gProgressBegin;
// A step of the current stage.
extern std::function<void(int32_t position)> gProgressStep;

// Calls the hook when it is set.
void ProgressBegin(const String& text, int32_t steps);
void ProgressStep(int32_t position);
// The localised text of a progress text id ("TSID_PROGRESS_AREAS"), the id
// itself without a text set.
String ProgressText(const char16_t* id);
