#pragma once
// What the unit models need of subsystems that are not built yet. Each hook
// stays empty until the engine start-up (or a test) fills it, and an empty
// hook answers "none": no sound set. Whoever builds the owner fills the
// hook, or the models call the owner directly and the hook goes.

#include <functional>

#include "Engine/core/String.h"

class CSoundSet;

struct ModelServiceHooks {
    // The voice set registered under a name (the sound manager's set
    // registry); null for an empty or unknown name. Neither creates nor logs.
    std::function<CSoundSet*(const String& name)> findSoundSet;
};

ModelServiceHooks& ModelServices();

// The hooks' answers, "none" while a hook is empty.
CSoundSet* FindSoundSet(const String& name);
