#pragma once
// The scene editors the world owns and the soldier-set presenter, as the
// world sees them. Their classes come with the scene editors; until each is
// built its creator stays null, and a null editor is neither attached nor
// registered (its registration fails with E_INVALIDARG, as for a failed
// allocation).

#include <cstdint>

#include "Engine/terrain/InputListener.h"

class CWorld;

// An editor the world owns: an input listener, deleted through its virtual
// destructor.
class AWorldEditor : public AInputAdapter {
public:
    ~AWorldEditor() override;
    virtual void AttachWorld(CWorld* world);
    // The editor has loaded or made a level (its AI world already started):
    // what the editor kept of the level before goes.
    virtual void OnLevelLoaded();
};

// The "Particles" editor as the level export reaches it.
class AParticleSourcesEditor : public AWorldEditor {
public:
    // Writes the particle sources file at a disk path through a temporary
    // file and a rename; false, logged, when it was not written.
    virtual bool SaveSourcesTo(const char16_t* diskPath) = 0;
};

// The soldier-set presenter the world keeps (its unit pass draws nothing).
class AWorldPresenter {
public:
    virtual ~AWorldPresenter();
    // Back to the state of construction, for a new level.
    virtual void ResetLevelState() = 0;
    // The unit pass of the world's frame: pass 0 the scene, 2 the shadow
    // map, at a world time in seconds. Draws nothing by default.
    virtual void Render(int32_t pass, double worldTime);
};

struct WorldEditorCreators {
    // Attached and registered as "world" and "scene".
    AWorldEditor* (*world)() = nullptr;
    AWorldEditor* (*scene)() = nullptr;
    // Made with the world; they register "Paths" and "MineField" themselves
    // and remove the names when deleted.
    AWorldEditor* (*paths)(CWorld* world) = nullptr;
    AWorldEditor* (*mineField)(CWorld* world) = nullptr;
    // Registered by the world as "Particles", "Units", "Triggers" and
    // "StrategicPoints"; the actions editor is not registered.
    AWorldEditor* (*particles)() = nullptr;
    AWorldEditor* (*units)() = nullptr;
    AWorldEditor* (*triggers)() = nullptr;
    AWorldEditor* (*strategicPoints)() = nullptr;
    AWorldEditor* (*actions)() = nullptr;
    // The presenter CWorld::Create makes with the game flag.
    AWorldPresenter* (*presenter)() = nullptr;
};
WorldEditorCreators& WorldEditors();
