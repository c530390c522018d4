#pragma once
// Start-up and release of every manager of the engine. Start-up creates the
// managers once, in a fixed order, reporting each stage to the editor's
// listener and a start and result line per manager to the main log; release
// deletes what start-up made, newest first, and clears every global, so a
// second start-up in the same process finds nothing left over.
//
// Managers of the modules above this one (the AI world) are created through
// the creator hooks below, which their module's installer sets when the
// library loads (docs/architecture.md, seam table). An empty hook means the
// manager does not exist: its step is skipped with a log line, and so is
// every later step that needs it.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Engine/interface/Engine.h"

class AWindow;

// One manager made through a hook.
struct StartupHook {
    // Makes the manager and stores it in its global; false when the
    // construction yielded nothing.
    std::function<bool()> create;
    // The step's follow-up operation (Init, PostInit...); false when it failed.
    std::function<bool()> followUp;
    // Deletes the manager and clears its global.
    std::function<void()> destroy;

    bool Installed() const { return bool(create); }
};

struct StartupHooks {
    StartupHook unitSet;              // step 15: CUnitSet (released first)
    StartupHook messages;             // after the world: the in-game messages (released before it)
    // Tests: called with each name as release deletes it.
    std::function<void(const char16_t* name)> onRelease;
    // Tests: the graphics system is taken away right after CD3d is made.
    bool noGraphics = false;
};

StartupHooks& GetStartupHooks();

class CSingletonManager {
public:
    // True when every manager that exists started and every step that ran
    // succeeded; false when the graphics system is missing (after the
    // message) or a construction or needed follow-up failed.
    static bool initEditor(AWindow* window, CEngineListener* listener);
    // Deletes everything start-up made, the unit set first, then the rest in
    // reverse order of creation; clears every global. Safe to call twice.
    static void release();
    // The names start-up recorded for release, in creation order.
    static std::vector<std::u16string> RecordNames();
};

// The engine's messages to the user (the host shows them); they are logged too.
void SetEngineMessageHook(EngineMessageHook hook);
void ShowEngineMessage(const char16_t* text, const char16_t* caption);
