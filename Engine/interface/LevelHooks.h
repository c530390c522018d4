#pragma once
// What the level back end (the editor manager, the game manager and the
// engine's slots) asks of managers whose modules sit above this one (the AI
// world, the scene editors), which it can only reach through these hooks.
// The unit set fills its hooks when it is made and empties them when it is
// deleted; the sub-editors' creators are set by their module's installer
// when the library loads. While a hook is empty the caller skips the work
// with a log line (LevelHookMissing) and never acts as if it were done.
// Listed in docs/architecture.md's seam table.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "Engine/core/Config.h"
#include "Engine/core/File.h"
#include "Engine/interface/LevelFileList.h"
#include "Engine/interface/SubEditors.h"
#include "Engine/math/Vector.h"
#include "Engine/scene/LevelDescription.h"

// One unit placed in the AI world, as the unit set file holds it: the
// element and the name of its section.
struct PlacedUnitElement {
    String section;
    ConfigNode element;
};

struct LevelHookSet {
    // The unit set (the AI world).
    std::function<void(bool sideZeroIsUssr)> setSideZeroUssr;
    std::function<void()> collectVisibleUnits;
    // The units the designer placed in the AI world (read from the unit set
    // file or placed by the units editor), in the unit set file's order;
    // the level save writes them beside the type list. Filled by the
    // editors' installer.
    std::function<std::vector<PlacedUnitElement>()> placedUnits;

    // The four sub-editors, made on every level reset.
    std::function<std::unique_ptr<AZonesEditor>()> makeZonesEditor;
    std::function<std::unique_ptr<ACoversEditor>()> makeCoversEditor;
    std::function<std::unique_ptr<ATriggersEditor>()> makeTriggersEditor;
    std::function<std::unique_ptr<AStrategicPointsEditor>()> makeStrategicPointsEditor;

    // The judges, readers and writers of the level's files that the
    // modules above own (LevelFileList.h): an entry here completes the list
    // entry of its file. Set by the AI world's and the editors' installers;
    // a file without an entry is taken as it is and copied as it is.
    std::map<LevelFile, LevelFileEntry> files;
};

LevelHookSet& LevelHooks();

// Logs once per call that what is named was skipped for want of its owner.
void LevelHookMissing(const char16_t* what);
