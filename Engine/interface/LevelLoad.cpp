// Loading a level for editing, and the editor's resources at start-up.

#include <algorithm>
#include <memory>

#include "Engine/scene/camera/CameraCtrl.h"
#include "Engine/terrain/decals/DecalMan.h"
#include "Engine/core/Logger.h"
#include "Engine/core/PathResolver.h"
#include "Engine/core/Store.h"
#include "Engine/core/Config.h"
#include "Engine/core/TxtSet.h"
#include "Engine/core/Xml.h"
#include "Engine/graphics/D3dDevice.h"
#include "Engine/graphics/ResourceManager.h"
#include "Engine/interface/EditorManager.h"
#include "Engine/interface/EngineStrings.h"
#include "Engine/interface/LevelFiles.h"
#include "Engine/interface/LevelHooks.h"
#include "Engine/interface/LevelSave.h"
#include "Engine/interface/LevelDescriptionFile.h"
#include "Engine/interface/ListenerProgress.h"
#include "Engine/models/ModelsPool.h"
#include "Engine/scene/LightManager.h"
#include "Engine/sound/RendererEnvironment.h"
#include "Engine/sound/SndMan.h"
#include "Engine/terrain/TerrainFiles.h"
#include "Engine/terrain/TerrainManager.h"
#include "Engine/world/MapManager.h"
#include "Engine/world/World.h"
#include "ailib/CoversFile.h"
#include "ailib/RoadGraph.h"
#include "ailib/StrategicPoint.h"

namespace {

const WString kEditorResources = u"Editor_resources.xml";

void Log(const WString& text) { CLogger::Instance().Write(String(text), kLogMain); }

// What a load reads before it lets the open level go: the placed objects,
// units and squads, and the bytes of the areas and decals files (null when
// the level has none).
struct CheckedLevel {
    CLevelContents contents;
    MemFile areas, decals;
    bool haveAreas = false, haveDecals = false;
    // The mask pictures, read once for the check and the terrain.
    MemFile masks[2];
    TerrainMaskBytes maskBytes;
};

// A store path with its file name spelt as on disk (the store matches
// names whatever their letter case), so the message names what the user
// sees.
WString AsOnDisk(const WString& path) {
    std::string native;
    CStore* store = GetStore();
    const size_t cut = path.find_last_of(u'\\');
    if (!store || cut == WString::npos || !store->ResolveForWrite(String(path), native))
        return path;
    const size_t slash = native.find_last_of('/');
    return path.substr(0, cut + 1) + Utf8ToWide(slash == std::string::npos ? native : native.substr(slash + 1));
}

WString Refuse(const WString& storePath, const WString& why) {
    const WString path = AsOnDisk(storePath);
    Log(Format(u"[Editor::loadLevelForEditing] \"%s\" %s: the load is refused\n", path.c_str(), why.c_str()));
    return path;
}

// The files of the sub-editors and the road net: their readers would take
// a damaged one in part, or as none, and the next save (or paths.save)
// would write that over it. The store path of the first damaged one
// (refused, logged); empty when all are sound or missing.
WString CheckEditingFiles(const WString& lp) {
    struct Judge {
        WString path;
        bool (*sound)(MemFile& bytes, WString& why);
    };
    const Judge judges[] = {
        {LevelTerrainPath(lp, u"covers"),
         [](MemFile& b, WString& why) { return CoversFileIsWhole(b.GetData(), size_t(b.GetSize()), why); }},
        {LevelStorePath(lp, u"StrategicPoints.xml"),
         [](MemFile& b, WString& why) {
             std::vector<StrategicPointEntry> points;
             return ParseStrategicPoints(b.GetData(), size_t(b.GetSize()), points, why);
         }},
        {LevelTerrainPath(lp, u"roads.xml"),
         [](MemFile& b, WString& why) {
             CRoadGraph roads;
             return roads.ReadRoadsXmlBytes(b.GetData(), size_t(b.GetSize()), &why);
         }},
    };
    for (const Judge& judge : judges) {
        MemFile bytes;
        WString why;
        if (ReadAssetFile(String(judge.path), bytes) && !judge.sound(bytes, why))
            return Refuse(judge.path, why);
    }
    if (const auto& check = LevelHooks().checkLevelFiles) {
        WString why;
        if (const WString bad = check(lp, why); !bad.empty())
            return Refuse(bad, why);
    }
    return WString();
}

// Every file the load reads, checked before anything of the open level is
// let go, so a bad level leaves it as it was (unsaved edits included): the
// description and its level path, the height map's size, both mask
// pictures of a saved level, decals.xml, the areas, the sound map, the
// soldier set (its numbers too), the sub-editors' files and the road net,
// the objects file and the units file. The store path of the
// first bad one; empty when all are sound. A file a level may lack (the
// masks of a level never saved, decals, areas, sounds, soldier set, units)
// is checked only when it is there.
WString CheckLevelFiles(const CEditorManager& editor, const WString& name, CheckedLevel& out) {
    const WString fileName = name + u".xml";
    ParsedLevelDescription parsed;
    if (!ReadLevelDescription(fileName, parsed, "Editor::loadLevelForEditing"))
        return u"World\\" + fileName;
    const LevelDescription& desc = parsed.desc;
    const WString& lp = desc.levelPath.str();
    if (!CheckAssetPath(u"World\\" + lp))
        return Refuse(u"World\\" + fileName, u"names a level path that leaves the asset tree");
    String path;
    const size_t side = size_t(desc.sizeVerts) + 1;
    // The height map is judged by its size; the terrain reads it once.
    const std::unique_ptr<AFile> heights(TerrainFilePath(desc, u"heightmap.raw", path) ? OpenAssetFile(path) : nullptr);
    if (!heights || size_t(heights->GetSize()) != side * side * 2)
        return Refuse(path.IsEmpty() ? u"World\\" + fileName : path.str(),
                      Format(u"is missing or not %d x %d heights", int32_t(side), int32_t(side)));
    // A level never saved has no masks yet (the terrain starts from its
    // defaults); a saved one has both, so one without the other is damaged.
    // A BMP is judged by its headers; the terrain reads its rows itself
    // (fetched from disk while the objects parse). A picture that had to
    // be read whole to judge is handed on.
    String masks[2];
    std::unique_ptr<AFile> maskFiles[2];
    for (int i = 0; i < 2; ++i)
        if (TerrainFilePath(desc, i ? u"mask2.bmp" : u"mask.bmp", masks[i]))
            maskFiles[i].reset(OpenAssetFile(masks[i]));
    if (maskFiles[0] || maskFiles[1])
        for (int i = 0; i < 2; ++i) {
            std::string error;
            bool whole = false;
            if (!maskFiles[i] || !CheckMaskFile(*maskFiles[i], desc.sizeVerts, out.masks[i], whole, &error))
                return Refuse(masks[i].IsEmpty() ? u"World\\" + fileName : masks[i].str(),
                              maskFiles[i] ? u"cannot be read (" + Utf8ToWide(error) + u")" : WString(u"is missing"));
            if (whole)
                out.maskBytes.file[i] = {true, out.masks[i].GetData(), size_t(out.masks[i].GetSize())};
        }
    // The file the decal manager reads, whatever the description names.
    if (CDecalMan::LevelDecalsPath(desc, path) && ReadAssetFile(path, out.decals)) {
        WString error;
        if (!CDecalMan::IsDecalSet(out.decals.GetData(), size_t(out.decals.GetSize()), &error))
            return Refuse(path.str(), u"is not a decal set (" + error + u")");
        out.haveDecals = true;
    }
    for (const char16_t* areas : {u"areas.editor", u"areas"}) {
        const WString areasPath = LevelTerrainPath(lp, areas);
        if (!ReadAssetFile(String(areasPath), out.areas))
            continue;
        if (!CEditorManager::AreasAreWhole(out.areas.GetData(), size_t(out.areas.GetSize())))
            return Refuse(areasPath, u"is cut short or damaged");
        out.haveAreas = true;
        break;
    }
    if (!desc.soundMapFile.IsEmpty()) {
        const WString sounds = LevelStorePath(lp, desc.soundMapFile.str());
        MemFile bytes;
        if (!IsSafeAssetPath(desc.soundMapFile.str()) || !IsSafeAssetPath(sounds))
            return Refuse(u"World\\" + fileName, u"names a sound map that leaves the level's folder");
        ConfigKey key(String(u"STATIC_SOUNDS"));
        if (ReadAssetFile(String(sounds), bytes) &&
            (!key.loadFromBytes(bytes.GetData(), size_t(bytes.GetSize()), String(sounds)) ||
             !key.select(String(u"STATIC_SOUNDS"))))
            return Refuse(sounds, u"is not a sound map (" + key.error + u")");
    }
    for (const WString& set : {WString(u"soldierset.xml"), desc.soldierSetFile.str()}) {
        const WString setPath = LevelStorePath(lp, set);
        MemFile bytes;
        SoldierSetHead head;
        if (!set.empty() && IsSafeAssetPath(setPath) && ReadAssetFile(String(setPath), bytes)) {
            if (!ParseSoldierSet(bytes.GetData(), size_t(bytes.GetSize()), head))
                return Refuse(setPath, u"is not a soldier set");
            if (WString why; !SoldierSetNumbersAreSound(bytes.GetData(), size_t(bytes.GetSize()), why))
                return Refuse(setPath, why);
        }
    }
    if (WString bad = CheckEditingFiles(lp); !bad.empty())
        return bad;
    // The terrain reads the height map and masks after the objects are
    // parsed: the disk fetches them meanwhile.
    if (TerrainFilePath(desc, u"heightmap.raw", path))
        PrefetchAssetFile(path);
    for (int i = 0; i < 2; ++i)
        if (maskFiles[i] && !out.maskBytes.file[i].given)
            PrefetchAssetFile(masks[i]);
    WString failed;
    if (editor.ReadLevelContents(lp, out.contents, failed) < 0)
        return Refuse(failed, u"is missing, damaged or holds records that do not load");
    return WString();
}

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

HRESULT CEditorManager::loadLevelForEditing(LevelInfo* info, CEngineListener* listener) {
    mLastFailure.clear();
    if (!info) {
        mLastFailure = u"no level record";
        return E_INVALIDARG;
    }
    size_t nameLength = 0;
    while (nameLength < size_t(LevelInfo::kTextLength) && info->name[nameLength])
        ++nameLength;
    const WString name(info->name, nameLength);
    const WString fileName = name + u".xml";
    if (const WString why = CheckLevelName(name); !why.empty()) {
        Log(Format(u"[Editor::loadLevelForEditing] Not loaded: %s\n", why.c_str()));
        mLastFailure = u"World\\" + fileName;
        return E_INVALIDARG;
    }
    // A save of this level that was cut off is undone first.
    CLevelSaveTransaction::RecoverLevel(name);
    CheckedLevel checked;
    if (WString bad = CheckLevelFiles(*this, name, checked); !bad.empty()) {
        // A bad description is a bad argument, as before any check.
        const bool description = LowerCopy(bad) == LowerCopy(u"World\\" + fileName);
        mLastFailure = std::move(bad);
        return description ? E_INVALIDARG : E_FAIL;
    }

    ResetLevel();
    mLevelLoaded.store(0);
    // The effects keep their device state: a load touches no device object
    // that they hold, and a lone release here would leave them unusable.
    if (gSndMan)
        gSndMan->GetSoundEditor().DeleteAll();
    mObjectSelection.Clear();
    mUnitSelection.Clear();
    if (!loadLevelInfo(fileName)) {
        // Read a moment ago; only a file changed meanwhile gets here.
        mLastFailure = u"World\\" + fileName;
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
    // An early stop closes the progress display.
    auto stop = [&](HRESULT hr, const WString& what) {
        mLastFailure = what;
        Log(Format(u"[Editor::loadLevelForEditing] Level \"%s\" stopped at %s\n", name.c_str(), what.c_str()));
        if (listener)
            listener->BeginProgress(nullptr, -1);
        return hr;
    };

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
    } else {
        CTxtSet* texts = CTxtSet::Instance();
        mLevelTitle = desc.multiplayerName.IsEmpty() ? WString(u"Name not found in LevelList.xml")
                      : texts                       ? texts->GetText(desc.multiplayerName.str())
                                                    : desc.multiplayerName.str();
        mCatalogued = 0;
        mNotCatalogued = 1;
    }
    if (listener)
        listener->StepProgress(10, 100);
    // The view is cleared by the next frame: this thread holds no device.

    LoadStyle(WString());
    FillLevelInfo(info);
    mNewFormat = info->newFormat ? 1 : 0;
    if (listener)
        listener->StepProgress(15, 100);

    CTerrainManager* terrain = CTerrainManager::Instance();
    CD3dDevice* wrapper = CD3dDevice::Instance();
    if (terrain && wrapper)
        terrain->Load(wrapper->GetDevice(), desc, mNewFormat != 0, &checked.maskBytes);  // reports its own failures
    else
        Log(u"[Editor::loadLevelForEditing] No terrain manager or device: the terrain is not loaded\n");
    if (listener)
        listener->StepProgress(20, 100);

    if (CMapManager* map = CMapManager::Instance())
        map->CreateWater();
    if (CCameraCtrl* camera = GetCameraCtrl())
        camera->SetFromLevel(desc);
    const bool haveTerrain = terrain && terrain->IsLoaded();
    const Box3 terrainBox = haveTerrain ? terrain->GetMeshBounds()
                                        : Box3(Vector3(0, 0, 0), Vector3(desc.sizeMetres, desc.sizeMetres, desc.maxHeight));
    GetLightManager().BuildIndex(terrainBox);
    if (gRendererEnvironment)
        gRendererEnvironment->InitIndex(terrainBox);
    LoadZones(checked.haveAreas ? checked.areas.GetData() : nullptr, size_t(checked.areas.GetSize()));
    if (mCoversEdit)
        mCoversEdit->OnReload(WString());
    else
        LevelHookMissing(u"the covers");
    if (mStrategicPointsEdit)
        mStrategicPointsEdit->Load(WString());
    else
        LevelHookMissing(u"the strategic points");
    if (listener)
        listener->StepProgress(25, 100);

    AdoptContents(checked.contents);
    if (listener) {
        listener->StepProgress(55, 100);
        listener->StepProgress(75, 100);
    }

    // The decals were cleared with the old level; a level without the file
    // has none, and the decal commands work on its file from now on.
    if (CDecalMan* decals = CDecalMan::Instance()) {
        decals->StartLevel(desc);
        if (checked.haveDecals &&
            decals->LoadXmlBytes(desc, checked.decals.GetData(), size_t(checked.decals.GetSize())) < 0)
            return stop(E_FAIL, LevelTerrainPath(desc.levelPath.str(), u"decals.xml"));
    }
    if (listener)
        listener->StepProgress(90, 100);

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
    MemFile unitSet;
    mUnitSetUnread = !aiStarted &&
                     ReadAssetFile(String(LevelStorePath(desc.levelPath.str(), u"soldierset.xml")), unitSet) &&
                     SoldierSetHoldsPlacedUnits(unitSet.GetData(), size_t(unitSet.GetSize()));

    if (gSndMan)
        gSndMan->LoadStaticSounds(resourceListener);
    for (const LevelCatalogueEntry& e : mLevelCatalogue)
        if (LowerCopy(e.fileName) == LowerCopy(desc.levelFile.str())) {
            if (CTxtSet* texts = CTxtSet::Instance())
                texts->LoadExtra(e.extraTextFile);
            break;
        }
    RefreshView();
    if (listener)
        listener->StepProgress(0, -1);
    mLevelName = name;
    mLevelLoaded.store(1);
    return S_OK;
}
