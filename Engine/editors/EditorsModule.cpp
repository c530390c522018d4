#include "Engine/editors/EditorsModule.h"

#include "Engine/ai/UnitSet.h"
#include "Engine/editors/ActionsEdit.h"
#include "Engine/editors/CoversEdit.h"
#include "Engine/editors/MineFieldEdit.h"
#include "Engine/editors/ParticlesEdit.h"
#include "Engine/editors/PathsEdit.h"
#include "Engine/editors/SceneEdit.h"
#include "Engine/editors/SoldSetRender.h"
#include "Engine/editors/StrategicPointsEdit.h"
#include "Engine/editors/TriggersEdit.h"
#include "Engine/editors/UnitsEdit.h"
#include "Engine/editors/WorldEdit.h"
#include "Engine/editors/ZonesEdit.h"
#include "Engine/core/Store.h"
#include "Engine/interface/LevelFiles.h"
#include "Engine/interface/LevelHooks.h"
#include "Engine/world/WorldEditor.h"

void InstallEditorsModule() {
    LevelHookSet& hooks = LevelHooks();
    hooks.makeZonesEditor = [] { return std::make_unique<CZonesEdit>(); };
    hooks.makeCoversEditor = [] { return std::make_unique<CCoversEdit>(); };
    hooks.makeTriggersEditor = [] { return std::make_unique<CTriggersEdit>(); };
    hooks.makeStrategicPointsEditor = [] { return std::make_unique<CStrategicPointsEdit>(); };
    hooks.placedUnits = [] {
        CUnitSet* ai = CUnitSet::Instance();
        return ai ? CUnitsEdit::PlacedUnitElements(*ai) : std::vector<PlacedUnitElement>{};
    };
    hooks.checkLevelFiles = [](const WString& levelPath, WString& why) -> WString {
        const WString triggers = LevelStorePath(levelPath, u"triggers");
        const WString sources = LevelStorePath(levelPath, u"particlesys.xml");
        MemFile list, placed;
        if (ReadAssetFile(String(triggers), list) &&
            !CTriggersEdit::FileIsWhole(list.GetData(), size_t(list.GetSize()), why))
            return triggers;
        std::list<ParticleSource> read;
        if (ReadAssetFile(String(sources), placed) &&
            !CParticlesEdit::ParseSources(placed.GetData(), size_t(placed.GetSize()), read, why))
            return sources;
        return WString();
    };
    WorldEditorCreators& world = WorldEditors();
    world.scene = []() -> AWorldEditor* { return new CSceneEdit(); };
    world.triggers = []() -> AWorldEditor* { return new CTriggersEdit(); };
    world.strategicPoints = []() -> AWorldEditor* { return new CStrategicPointsEdit(); };
    world.units = []() -> AWorldEditor* { return new CUnitsEdit(); };
    world.actions = []() -> AWorldEditor* { return new CActionsEdit(); };
    world.particles = []() -> AWorldEditor* { return new CParticlesEdit(); };
    world.paths = [](CWorld* w) -> AWorldEditor* { return new CPathsEdit(w); };
    world.world = []() -> AWorldEditor* { return new CWorldEdit(); };
    world.mineField = [](CWorld* w) -> AWorldEditor* { return new CMineFieldEdit(w); };
    world.presenter = []() -> AWorldPresenter* { return new CSoldSetRender(0); };
}

namespace {

// Run while the library loads, before any engine code.
struct LoadTimeInstaller {
    LoadTimeInstaller() { InstallEditorsModule(); }
};
LoadTimeInstaller gInstaller;

}  // namespace
