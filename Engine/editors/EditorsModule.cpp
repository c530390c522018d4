#include "Engine/editors/EditorsModule.h"

#include "Engine/editors/CoversEdit.h"
#include "Engine/editors/ZonesEdit.h"
#include "Engine/interface/LevelHooks.h"

void InstallEditorsModule() {
    LevelHookSet& hooks = LevelHooks();
    hooks.makeZonesEditor = [] { return std::make_unique<CZonesEdit>(); };
    hooks.makeCoversEditor = [] { return std::make_unique<CCoversEdit>(); };
}

namespace {

// Run while the library loads, before any engine code.
struct LoadTimeInstaller {
    LoadTimeInstaller() { InstallEditorsModule(); }
};
LoadTimeInstaller gInstaller;

}  // namespace
