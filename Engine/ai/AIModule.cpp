#include "Engine/ai/AIModule.h"

#include "Engine/ai/UnitSet.h"
#include "Engine/interface/SingletonManager.h"

namespace {

// Built while the library loads.
struct LoadTimeInstaller {
    LoadTimeInstaller() { InstallAIModule(); }
};
LoadTimeInstaller gInstaller;

}  // namespace

void InstallAIModule() {
    StartupHook& hook = GetStartupHooks().unitSet;
    hook.create = [] {
        auto* world = new CUnitSet();
        if (CUnitSet::Instance() == world) return true;
        // Another AI world exists: this one would answer for nothing.
        delete world;
        return false;
    };
    hook.followUp = nullptr;
    hook.destroy = [] { delete CUnitSet::Instance(); };
}
