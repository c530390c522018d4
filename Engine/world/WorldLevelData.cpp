// A level's game data brought into the running engine (decals, the mine
// flag mesh, the voices check, the AI world) and the three console commands
// that re-read parts of it.

#include "Engine/core/Config.h"
#include "Engine/core/FolderTable.h"
#include "Engine/core/Logger.h"
#include "Engine/graphics/Mesh.h"
#include "Engine/graphics/ResourceManager.h"
#include "Engine/scene/LevelDescription.h"
#include "Engine/scene/LightManager.h"
#include "Engine/scene/Tracer.h"
#include "Engine/scene/UnitServices.h"
#include "Engine/particles/ParticleManager.h"
#include "Engine/decals/DecalMan.h"
#include "Engine/world/World.h"
#include "Engine/world/WorldEditor.h"
#include "Engine/scene/LevelFileNames.h"

namespace {

// Folder numbers that LevelPath and TerrainPath hand to the folder table. They are keys into that
// table, so they must stay in step with it.
constexpr int kWorldFolder = 21;
constexpr int kTerrainFolder = 5;

// "World\" + the current level's folder + the rest.
String LevelPath(const WString& rest) {
    // The level folder's path and the rest are joined as they stand. No separator is added, so one
    // of the two has to bring it.
    const CFolderTable& folders = CFolderTable::Instance();
    return String(folders.MakePath(kWorldFolder, CurrentLevelFolder().path + rest));
}

// The terrain folder's text goes in front of the file name first, then LevelPath puts the level's
// folder and the world folder in front of both.
String TerrainPath(const char16_t* file) {
    return LevelPath(CFolderTable::Instance().GetFolder(kTerrainFolder) + file);
}

// Shared by StartAI and LoadEditorLevelData, so the game and the editor read a level from the same
// set of files. Only the triggers path can stay unset.
AIStartPaths StartPaths() {
    AIStartPaths p;
    p.soldierSet = LevelPath(LevelFileText(LevelFile::kSoldierSet));
    // Without a level folder the path would name a file of World itself.
    if (!CurrentLevelFolder().path.empty()) p.triggers = LevelPath(LevelFileText(LevelFile::kTriggers));
    p.strategicPoints = LevelPath(LevelFileText(LevelFile::kStrategicPoints));
    p.bonusPoints = LevelPath(LevelFileText(LevelFile::kBonusPoints));
    p.areas = LevelPath(LevelFileText(LevelFile::kAreas));
    p.covers = LevelPath(LevelFileText(LevelFile::kCovers));
    p.roads = LevelPath(LevelFileText(LevelFile::kRoads));
    return p;
}

// Hands the AI world its files and the current world time. Without the hook the level still runs,
// and the log line is the only sign that it has no units.
void StartAI(const CWorld& world) {
    const AIWorldHooks& ai = AIWorld();
    if (ai.initAI)
        ai.initAI(StartPaths(), world.mClock.mWorldTime, 1);
    else
        CLogger::Instance().Write(String(u"[World] no AI world: the level's units are not loaded\n"), kLogMain);
}

}  // namespace

// Parts that are absent or do not load are skipped or logged and stop nothing, so the result is 0
// in every case.
int CWorld::LoadLevelData() {
    const LevelDescription& level = gGameLevelDescription();
    if (CDecalMan* decals = CDecalMan::Instance()) {
        // A level without a readable decals file has none: the previous
        // level's stay behind otherwise.
        decals->StartLevel(level);
        decals->LoadXml(level);
    }
    if (CResourceManager* rm = CResourceManager::Instance()) {
        // Starting from null means that a GetMesh which leaves the pointer alone clears the
        // member, instead of keeping the mesh of the level before.
        CMesh* mesh = nullptr;
        rm->GetMesh(String(u"flag_mines"), &mesh);
        mMineFlagMesh = mesh;
    }
    {
        // The key is opened only to learn whether the file loads and VOICES can be selected.
        // Nothing from it is kept past this block.
        ConfigKey voices(String(u"VOICES"));
        const String path = LevelPath(level.voicesFile.str());
        if (!voices.load(path) || !voices.select(String(u"VOICES")))
            CLogger::Instance().Write(String(u"Global voices load failed\n"), kLogMain);
    }
    mCreated = 1;
    // Made once and then kept: a later level finds the presenter set and does not ask for another.
    if (!mSoldierSetPresenter && WorldEditors().presenter)
        mSoldierSetPresenter = WorldEditors().presenter();
    // The pause is lifted before the AI world starts.
    mClock.mPaused = false;
    if (mLoadAI)
        StartAI(*this);
    return 0;
}

// True only when the hook exists and reports success. The selection is cleared and the editors are
// told in either case.
bool CWorld::LoadEditorLevelData() {
    const AIWorldHooks& ai = AIWorld();
    bool started = false;
    if (!ai.initEditorLevel)
        CLogger::Instance().Write(
            String(u"[World] no AI world: the level's placed units, roads and covers are not loaded\n"), kLogMain);
    else if (!(started = ai.initEditorLevel(StartPaths()) != 0))
        CLogger::Instance().Write(
            String(u"[World] the level's unit set file does not load: its AI world holds no units or players\n"), kLogMain);
    if (ai.clearSelection)
        ai.clearSelection();
    // Runs even after a failed start, so that no editor goes on with what it held for the previous
    // level. Editors that were not made are null.
    for (AWorldEditor* editor : {mPathsEditor, mMineFieldEditor, mUnitsEditor, mParticlesEditor,
                                 mStrategicPointsEditor, mTriggersEditor, mActionsEditor})
        if (editor)
            editor->OnLevelLoaded();
    return started;
}

// This hook gets the bare file name, while the XML one below gets a full path.
void CWorld::ReloadAreas() {
    if (AIWorld().loadAreasBinary)
        AIWorld().loadAreasBinary(WString(LevelFileLeaf(LevelFile::kAreas)));
}

void CWorld::ReloadAreasXml() {
    if (AIWorld().loadAreasXml)
        AIWorld().loadAreasXml(TerrainPath(u"areas.xml"));
}

// The old tracers, lights, particles and messages go before StartAI. Cleared afterwards, they
// would take along whatever the new AI world had just made. Unlike LoadLevelData, this does not
// look at mLoadAI.
void CWorld::ResetSoldierSet() {
    CTracer::ClearAll();
    GetLightManager().Clear();
    // The particle and message managers may not exist: what is absent has
    // nothing to clear.
    if (CParticleManager* particles = GetParticleManager())
        particles->ClearNamed();
    const AIWorldHooks& ai = AIWorld();
    if (ai.clearMessages)
        ai.clearMessages();
    StartAI(*this);
    if (ai.clearSelection)
        ai.clearSelection();
}
