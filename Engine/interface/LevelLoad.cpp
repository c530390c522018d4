// Loading a level for editing, and the editor's resources at start-up.

#include <algorithm>
#include <memory>

#include "Engine/camera/CameraCtrl.h"
#include "Engine/decals/DecalMan.h"
#include "Engine/core/Logger.h"
#include "Engine/core/PathResolver.h"
#include "Engine/core/Store.h"
#include "Engine/core/Config.h"
#include "Engine/core/TxtSet.h"
#include "Engine/graphics/D3dDevice.h"
#include "Engine/graphics/ResourceManager.h"
#include "Engine/interface/EditorManager.h"
#include "Engine/interface/EngineStrings.h"
#include "Engine/interface/LevelFileList.h"
#include "Engine/interface/LevelFiles.h"
#include "Engine/interface/LevelHooks.h"
#include "Engine/interface/LevelSave.h"
#include "Engine/interface/LevelDescriptionFile.h"
#include "Engine/interface/ListenerProgress.h"
#include "Engine/models/ModelsPool.h"
#include "Engine/scene/LightManager.h"
#include "Engine/sound/RendererEnvironment.h"
#include "Engine/sound/SndMan.h"
#include "Engine/terrain/TerrainManager.h"
#include "Engine/world/MapManager.h"
#include "Engine/world/World.h"

namespace {

const WString kEditorResources = u"Editor_resources.xml";

void Log(const WString& text) { CLogger::Instance().Write(String(text), kLogMain); }

}  // namespace

void CEditorManager::LoadEditorResources(CEngineListener* listener) {
    if (listener)
        listener->BeginProgress(EngineText(kTextLoadingResources), 100);
    CListenerProgress progress(listener);
    if (CResourceManager* resources = CResourceManager::Instance()) {
        resources->LoadResourceMap(kEditorResources, false, {}, listener ? &progress : nullptr);
        if (CModelsPool* pool = resources->GetModelsPool())
            pool->CreateModelsPoolE(String(u"armament.xml"), String(u"vehicle_info.xml"),
                                    String(u"soldier_info.xml"), String(u"squad_info.xml"));
    } else {
        Log(u"[Editor::LoadEditorResources] No resource manager\n");
    }
    if (listener)
        listener->BeginProgress(nullptr, -1);
}

// ---- loading a level for editing, step by step

WString CEditorManager::LevelNameOf(const LevelInfo& info) {
    size_t length = 0;
    while (length < size_t(LevelInfo::kTextLength) && info.name[length])
        ++length;
    return WString(info.name, length);
}

HRESULT CEditorManager::CheckLevelForLoad(const WString& name, const std::vector<LevelFileEntry>& files,
                                          LevelFileCheck& checked) {
    const WString fileName = name + u".xml";
    if (const WString why = CheckLevelNameOnDisk(name); !why.empty()) {
        Log(Format(u"[Editor::loadLevelForEditing] Not loaded: %s\n", why.c_str()));
        mLastFailure = u"World\\" + fileName;
        mLastFailureReason = why;
        return E_INVALIDARG;
    }
    // A save of this level that was cut off is undone first.
    CLevelSaveTransaction::RecoverLevel(name);
    // Every file the load reads, judged and written back before anything of
    // the open level is let go, so a bad level leaves it as it was (unsaved
    // edits included); the readers then take the judged bytes.
    WString why;
    if (const WString bad = CheckLevelFileList(files, name, checked, why); !bad.empty()) {
        // A bad description is a bad argument, as before any check.
        const bool description = LowerCopy(bad) == LowerCopy(u"World\\" + fileName);
        mLastFailure = SpeltAsOnDisk(bad);
        mLastFailureReason = why;
        Log(Format(u"[Editor::loadLevelForEditing] \"%s\" %s: the load is refused\n", mLastFailure.c_str(),
                   why.c_str()));
        return description ? E_INVALIDARG : E_FAIL;
    }
    for (const auto& [id, note] : checked.notes)
        Log(Format(u"[Editor::loadLevelForEditing] \"%s\": %s\n",
                   SpeltAsOnDisk(LevelFilePath(id, name, checked.desc)).c_str(), note.c_str()));
    if (!checked.contents) {
        // The objects file's judge parses what the load takes on; a list
        // whose judge did not leaves nothing to take.
        mLastFailure = LevelFilePath(LevelFile::kObjects, name, checked.desc);
        mLastFailureReason = u"could not be read";
        Log(Format(u"[Editor::loadLevelForEditing] \"%s\" was not read by its judge: the load is refused\n",
                   mLastFailure.c_str()));
        return E_FAIL;
    }
    return S_OK;
}

void CEditorManager::LetTheOpenLevelGo() {
    ResetLevel();
    mLevelLoaded.store(0);
    // The effects keep their device state: a load touches no device object
    // that they hold, and a lone release here would leave them unusable.
    if (gSndMan)
        gSndMan->GetSoundEditor().DeleteAll();
    mObjectSelection.Clear();
    mUnitSelection.Clear();
}

void CEditorManager::TakeLevelTitle(const WString& fileName, const LevelDescription& desc) {
    const LevelCatalogueEntry* entry = nullptr;
    const WString lowerFile = LowerCopy(fileName);
    for (const LevelCatalogueEntry& e : mLevelCatalogue)
        if (LowerCopy(e.fileName) == lowerFile) {
            entry = &e;
            break;
        }
    if (entry) {
        mLevelTitle = entry->title;
        mCatalogued = entry->flag;
        mNotCatalogued = entry->flag ? 0 : 1;
        return;
    }
    CTxtSet* texts = CTxtSet::Instance();
    mLevelTitle = desc.multiplayerName.IsEmpty() ? WString(u"Name not found in LevelList.xml")
                  : texts                       ? texts->GetText(desc.multiplayerName.str())
                                                : desc.multiplayerName.str();
    mCatalogued = 0;
    mNotCatalogued = 1;
}

void CEditorManager::LoadLevelScene(const LevelDescription& desc) {
    CTerrainManager* terrain = CTerrainManager::Instance();
    CD3dDevice* wrapper = CD3dDevice::Instance();
    if (terrain && wrapper)
        terrain->Load(wrapper->GetDevice(), desc, mNewFormat != 0);  // reports its own failures
    else
        Log(u"[Editor::loadLevelForEditing] No terrain manager or device: the terrain is not loaded\n");
}

void CEditorManager::LoadLevelSurroundings(const LevelDescription& desc) {
    if (CMapManager* map = CMapManager::Instance())
        map->CreateWater();
    if (CCameraCtrl* camera = GetCameraCtrl())
        camera->SetFromLevel(desc);
    CTerrainManager* terrain = CTerrainManager::Instance();
    const bool haveTerrain = terrain && terrain->IsLoaded();
    const Box3 terrainBox = haveTerrain ? terrain->GetMeshBounds()
                                        : Box3(Vector3(0, 0, 0), Vector3(desc.sizeMetres, desc.sizeMetres, desc.maxHeight));
    GetLightManager().BuildIndex(terrainBox);
    if (gRendererEnvironment)
        gRendererEnvironment->InitIndex(terrainBox);
}

void CEditorManager::LoadLevelZones(const LevelFileCheck& checked) {
    const std::string* areas = checked.Bytes(LevelFile::kAreasEditor);
    mAreasEditorRead = areas != nullptr;
    if (!areas)
        areas = checked.Bytes(LevelFile::kAreas);
    LoadZones(areas ? reinterpret_cast<const uint8_t*>(areas->data()) : nullptr, areas ? areas->size() : 0);
    if (mCoversEdit)
        mCoversEdit->OnReload(WString());
    else
        LevelHookMissing(u"the covers");
    if (mStrategicPointsEdit)
        mStrategicPointsEdit->Load(WString());
    else
        LevelHookMissing(u"the strategic points");
}

bool CEditorManager::LoadLevelDecals(const LevelFileCheck& checked, const LevelDescription& desc) {
    // The decals were cleared with the old level; a level without the file
    // has none, and the decal commands work on its file from now on.
    CDecalMan* decals = CDecalMan::Instance();
    if (!decals)
        return true;
    decals->StartLevel(desc);
    const std::string* bytes = checked.Bytes(LevelFile::kDecals);
    return !bytes || decals->LoadXmlBytes(desc, reinterpret_cast<const uint8_t*>(bytes->data()), bytes->size()) >= 0;
}

void CEditorManager::LoadLevelGameData(const LevelFileCheck& checked, const std::vector<LevelFileEntry>& files) {
    // The AI world's part of the level (units placed, roads, covers, points)
    // with the buildings adopted, so their door covers join; the world's
    // editors let the old level go.
    CWorld* world = CWorld::Instance();
    const bool aiStarted = world && world->LoadEditorLevelData();
    if (!world)
        Log(u"[Editor::loadLevelForEditing] No world: the level's AI data is not loaded\n");
    // The triggers after it: their spawn actions make their units in the
    // level's AI world, whose players have their sides only now.
    if (mTriggersEdit)
        mTriggersEdit->Load(WString());
    else
        LevelHookMissing(u"the triggers");
    // The mission's script and includes as this level read them: the save
    // writes these, whatever the file on disk holds by then.
    const std::string* unitSet = checked.Bytes(LevelFile::kSoldierSet);
    mSoldierSetHead = SoldierSetHead{};
    mHaveSoldierSetHead =
        unitSet && ParseSoldierSet(reinterpret_cast<const uint8_t*>(unitSet->data()), unitSet->size(), mSoldierSetHead);
    mUnitSetUnread = !aiStarted && unitSet &&
                     SoldierSetHoldsPlacedUnits(reinterpret_cast<const uint8_t*>(unitSet->data()), unitSet->size());
    // The files the save copies as they are, as judged: a save keeps these
    // where the disk's copy has been damaged meanwhile.
    mCopiesAsRead.clear();
    for (const LevelFileEntry& e : files) {
        if (e.writing != LevelFileWriting::kCopied || e.reading != LevelFileReading::kWhole)
            continue;
        const auto it = checked.files.find(LowerCopy(LevelFilePath(e, checked.levelName, checked.desc)));
        mCopiesAsRead[e.id] = it == checked.files.end() ? nullptr : it->second;
    }
}

void CEditorManager::LoadLevelSoundsAndTexts(const LevelDescription& desc, AProgressListener* listener) {
    if (gSndMan)
        gSndMan->LoadStaticSounds(listener);
    for (const LevelCatalogueEntry& e : mLevelCatalogue)
        if (LowerCopy(e.fileName) == LowerCopy(desc.levelFile.str())) {
            if (CTxtSet* texts = CTxtSet::Instance())
                texts->LoadExtra(e.extraTextFile);
            break;
        }
}

HRESULT CEditorManager::loadLevelForEditing(LevelInfo* info, CEngineListener* listener) {
    mLastFailure.clear();
    mLastFailureReason.clear();
    if (!info) {
        mLastFailure = u"no level record";
        return E_INVALIDARG;
    }
    const WString name = LevelNameOf(*info);
    const WString fileName = name + u".xml";
    LevelFileCheck checked;
    const std::vector<LevelFileEntry> files = LevelFileList();
    if (const HRESULT hr = CheckLevelForLoad(name, files, checked); hr < 0)
        return hr;
    AssetReadOverlay overlay;
    FillReadOverlay(checked, overlay);
    const AssetReadOverlayScope reading(overlay);

    LetTheOpenLevelGo();
    if (!loadLevelInfo(fileName)) {
        // The check parsed these same bytes (the overlay): only a reader
        // that refuses what the check passed gets here.
        mLastFailure = u"World\\" + fileName;
        mLastFailureReason = u"is not a level description";
        return E_INVALIDARG;
    }
    CListenerProgress progress(listener);
    AProgressListener* resourceListener = listener ? &progress : nullptr;
    const LevelDescription& desc = gLevelDescription();
    if (mResourceSeason != desc.season) {
        if (CResourceManager* resources = CResourceManager::Instance())
            resources->LoadResourceMap(kEditorResources, false, mStyleChain, resourceListener);
        mResourceSeason = desc.season;
    }
    if (listener)
        listener->BeginProgress(EngineText(kTextLevelLoading), 100);
    const auto step = [listener](int32_t done) {
        if (listener)
            listener->StepProgress(done, 100);
    };

    TakeLevelTitle(fileName, desc);
    step(10);
    // The view is cleared by the next frame: this thread holds no device.
    LoadStyle(WString());
    FillLevelInfo(info);
    mNewFormat = info->newFormat ? 1 : 0;
    step(15);
    LoadLevelScene(desc);
    step(20);
    LoadLevelSurroundings(desc);
    LoadLevelZones(checked);
    step(25);
    AdoptContents(*checked.contents);
    step(55);
    step(75);
    if (!LoadLevelDecals(checked, desc)) {
        // An early stop closes the progress display.
        mLastFailure = LevelFilePath(LevelFile::kDecals, name, desc);
        mLastFailureReason = u"could not be read";
        Log(Format(u"[Editor::loadLevelForEditing] Level \"%s\" stopped at %s\n", name.c_str(), mLastFailure.c_str()));
        if (listener)
            listener->BeginProgress(nullptr, -1);
        return E_FAIL;
    }
    step(90);
    LoadLevelGameData(checked, files);
    LoadLevelSoundsAndTexts(desc, resourceListener);
    RefreshView();
    if (listener)
        listener->StepProgress(0, -1);
    mLevelName = name;
    mLevelLoaded.store(1);
    // Loaded, with what the designer should know of its files.
    if (checked.notes.empty())
        return S_OK;
    for (const auto& [id, note] : checked.notes)
        mLastFailure += (mLastFailure.empty() ? u"" : u"; ") +
                        SpeltAsOnDisk(LevelFilePath(id, name, checked.desc)) + u": " + note;
    return S_FALSE;
}
