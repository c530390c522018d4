// Loading a level for editing, and the editor's resources at start-up.

#include <algorithm>

#include "Engine/scene/camera/CameraCtrl.h"
#include "Engine/terrain/decals/DecalMan.h"
#include "Engine/core/Logger.h"
#include "Engine/core/PathResolver.h"
#include "Engine/core/Store.h"
#include "Engine/core/TxtSet.h"
#include "Engine/core/Xml.h"
#include "Engine/graphics/D3dDevice.h"
#include "Engine/graphics/ResourceManager.h"
#include "Engine/interface/EditorManager.h"
#include "Engine/interface/EngineStrings.h"
#include "Engine/interface/LevelFiles.h"
#include "Engine/interface/LevelHooks.h"
#include "Engine/interface/LevelDescriptionFile.h"
#include "Engine/interface/ListenerProgress.h"
#include "Engine/models/ModelsPool.h"
#include "Engine/scene/LightManager.h"
#include "Engine/sound/RendererEnvironment.h"
#include "Engine/sound/SndMan.h"
#include "Engine/terrain/TerrainFiles.h"
#include "Engine/terrain/TerrainManager.h"
#include "Engine/world/MapManager.h"

namespace {

const WString kEditorResources = u"Editor_resources.xml";

void Log(const WString& text) { CLogger::Instance().Write(String(text), kLogMain); }

// The files whose faults the load would only log (or meet after the level
// being edited is gone): the description and its level path, the height
// map's size, the first mask picture of a saved level and the decals' XML. The store path of
// the first bad one; empty when all are sound. Read before anything of the
// open level is let go, so a bad level leaves it as it was.
WString CheckLevelFiles(const WString& name) {
    const WString fileName = name + u".xml";
    ParsedLevelDescription parsed;
    if (!ReadLevelDescription(fileName, parsed, "Editor::loadLevelForEditing"))
        return u"World\\" + fileName;
    const LevelDescription& desc = parsed.desc;
    if (!CheckAssetPath(u"World\\" + desc.levelPath.str())) {
        Log(Format(u"[Editor::loadLevelForEditing] The level path \"%s\" leaves the asset tree\n",
                   desc.levelPath.c_str()));
        return u"World\\" + fileName;
    }
    String path;
    const size_t side = size_t(desc.sizeVerts) + 1;
    MemFile heights;
    if (!TerrainFilePath(desc, u"heightmap.raw", path) || !ReadAssetFile(path, heights) ||
        size_t(heights.GetSize()) != side * side * 2) {
        Log(Format(u"[Editor::loadLevelForEditing] The height map \"%s\" is missing or not %d x %d heights\n",
                   path.c_str(), int32_t(side), int32_t(side)));
        return path.IsEmpty() ? u"World\\" + fileName : path.str();
    }
    // A level never saved has no masks yet (the terrain starts from its
    // defaults); a saved one has both, so one without the other is damaged.
    MaskImage mask;
    std::string error;
    MemFile maskBytes, secondMask;
    String second;
    const bool haveMask = TerrainFilePath(desc, u"mask.bmp", path) && ReadAssetFile(path, maskBytes);
    const bool saved = haveMask || (TerrainFilePath(desc, u"mask2.bmp", second) && ReadAssetFile(second, secondMask));
    if (saved && (!haveMask || !DecodeMaskImage(maskBytes.GetData(), maskBytes.GetSize(), desc.sizeVerts, mask, &error))) {
        Log(Format(u"[Editor::loadLevelForEditing] The mask \"%s\" cannot be read %S\n", path.c_str(),
                   error.c_str()));
        return path.IsEmpty() ? u"World\\" + fileName : path.str();
    }
    MemFile decals;
    if (!desc.decalsFile.IsEmpty() && TerrainFilePath(desc, desc.decalsFile.c_str(), path) &&
        ReadAssetFile(path, decals)) {
        XmlDocument xml;
        if (!xml.loadFromBytes(decals.GetData(), size_t(decals.GetSize())) || !xml.hasRootElement()) {
            Log(Format(u"[Editor::loadLevelForEditing] The decals \"%s\" are not well-formed XML\n", path.c_str()));
            return path.str();
        }
    }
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
    if (info) {
        size_t n = 0;
        while (n < size_t(LevelInfo::kTextLength) && info->name[n])
            ++n;
        const WString name(info->name, n);
        if (CheckLevelName(name).empty())
            if (WString bad = CheckLevelFiles(name); !bad.empty()) {
                // A bad description is a bad argument, as before any check.
                const bool description = bad == u"World\\" + name + u".xml";
                mLastFailure = std::move(bad);
                return description ? E_INVALIDARG : E_FAIL;
            }
    }
    ResetLevel();
    mLevelLoaded.store(0);
    if (!info) {
        mLastFailure = u"no level record";
        return E_INVALIDARG;
    }
    // The effects keep their device state: a load touches no device object
    // that they hold, and a lone release here would leave them unusable.
    if (gSndMan)
        gSndMan->GetSoundEditor().DeleteAll();
    mObjectSelection.Clear();
    mUnitSelection.Clear();

    size_t nameLength = 0;
    while (nameLength < size_t(LevelInfo::kTextLength) && info->name[nameLength])
        ++nameLength;
    const WString name(info->name, nameLength);
    const WString fileName = name + u".xml";
    if (!CheckLevelName(name).empty() || !loadLevelInfo(fileName)) {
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
        terrain->Load(wrapper->GetDevice(), desc, mNewFormat != 0);  // reports its own failures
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
    loadZonesEditor();
    if (mCoversEdit)
        mCoversEdit->OnReload(WString());
    else
        LevelHookMissing(u"the covers");
    if (mTriggersEdit)
        mTriggersEdit->Load(WString());
    else
        LevelHookMissing(u"the triggers");
    if (mStrategicPointsEdit)
        mStrategicPointsEdit->Load(WString());
    else
        LevelHookMissing(u"the strategic points");
    if (listener)
        listener->StepProgress(25, 100);

    const HRESULT objects = ReadObjectsFile(listener);
    if (objects < 0)
        return stop(objects, LevelTerrainPath(desc.levelPath.str(), u"objects"));
    if (listener)
        listener->StepProgress(75, 100);

    if (CDecalMan* decals = CDecalMan::Instance())
        decals->LoadXml(desc);  // reports its own failures
    if (listener)
        listener->StepProgress(90, 100);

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
