/*
 * Turns a kind and an id into a loaded object, and looks after the materials, models pool, console
 * commands and device signals tied to such objects. LoadResourceMap fills mAliases; GetResource
 * follows an alias to a file, lets the kind's creator make an object and keeps it in mLoaded under
 * the lower-cased id. Creators, object factories, material hooks and the pool maker are installed
 * from outside. The hooks and the pool maker must be in place before construction, because
 * LoadMaterials runs only in the constructor.
 */
#include "Engine/graphics/ResourceManager.h"

#include <atomic>
#include <memory>

#include "Engine/core/CmdManager.h"
#include "Engine/core/Config.h"
#include "Engine/core/Logger.h"
#include "Engine/core/PathResolver.h"
#include "Engine/core/Store.h"
#include "Engine/graphics/AModelsPool.h"
#include "Engine/graphics/D3dDevice.h"
#include "Engine/graphics/ResourceMap.h"
#include "Engine/graphics/Texture.h"

MaterialHooks CResourceManager::sMaterialHooks;
WorldObjectFactories CResourceManager::sObjectFactories;
AModelsPool* (*CResourceManager::sMakeModelsPool)() = nullptr;

namespace {
std::atomic<CResourceManager*> gInstance{nullptr};

constexpr int32_t kOpenFlags = kFileRead | kFileShareRead;  // 0x21

void Log(const WString& text) { CLogger::Instance().Write(String(text), kLogMain); }

bool InTable(int kind) { return kind >= 0 && kind < rtCount; }

void ReportBadKind(int kind, const char16_t* where) {
    LOG_ERROR(kLogMain, String(Format(u"[ResourceManager::%s] Unknown resource kind %d\n", where, kind)));
}
}  // namespace

CResourceManager* CResourceManager::Instance() { return gInstance.load(); }

CResourceManager::CResourceManager(CStore* store, GfxDevice* device) : mStore(store), mDevice(device) {
    // The exchange stores this only while the slot is null, so a second manager leaves the
    // published one alone. It happens before the loading below, so code called from there can
    // already find the manager through Instance().
    CResourceManager* expected = nullptr;
    gInstance.compare_exchange_strong(expected, this);

    if (CSignalManager* signals = CSignalManager::Instance()) {
        signals->Subscribe(sigDeviceRelease, this, &CResourceManager::OnDeviceSignal);
        signals->Subscribe(sigDeviceCreate, this, &CResourceManager::OnDeviceSignal);
    }
    if (CCmdManager* console = CCmdManager::Instance()) {
        console->AddCommand(String(u"res.info"), this, &CResourceManager::ResInfo, u"resource info", 1, 0);
        console->AddCommand(String(u"res.list"), this, &CResourceManager::ResList, u"resource list", 1, 0);
        console->AddCommand(String(u"texture.reload"), this, &CResourceManager::TextureReload, u"", 1, 0);
        console->AddCommand(String(u"params.vehicle.reload"), this, &CResourceManager::ParamsVehicleReload, u"", 1,
                            0);
    }

    // The loading screen reads its picture through the image code.
    if (!CD3dDevice::sPictureLoader)
        CD3dDevice::sPictureLoader = LoadPictureFile;

    // Here mMaterials is still empty and mModelsPool null, so the material and pool refresh that
    // ends LoadResourceMap has nothing to do.
    LoadResourceMap(u"map_global.xml", true, {}, nullptr);
    LoadMaterials();
}

// Commands and signals are detached first, so none can reach a half-destroyed manager. The pool
// goes next, then the resources and materials, and the instance pointer is cleared last so that
// code run during the teardown still finds the manager.
CResourceManager::~CResourceManager() {
    if (CCmdManager* console = CCmdManager::Instance())
        console->RemoveOwner(this);
    if (CSignalManager* signals = CSignalManager::Instance())
        signals->Unsubscribe(this);
    delete mModelsPool;
    mModelsPool = nullptr;
    CLogger::Instance().Write(String(u"RESOURCE CALCULATION:\n"), kLogAI);
    RemoveAllResources(true);
    mMaterials.clear();
    for (int k = 0; k < rtCount; ++k) {
        mAliases[k].clear();
        mTypes[k].clear();
        mLoaded[k].clear();
    }
    // Clears the pointer only if it names this manager, so destroying a second one leaves the
    // first published. The exchange needs a local variable because it overwrites the expected
    // value when it fails.
    CResourceManager* self = this;
    gInstance.compare_exchange_strong(self, nullptr);
}

// A device given to the constructor wins. Otherwise the wrapper is asked on each call, so a device
// created after the manager is still picked up; without a wrapper the result is null.
GfxDevice* CResourceManager::GetDevice() const {
    if (mDevice)
        return mDevice;
    CD3dDevice* wrapper = CD3dDevice::Instance();
    return wrapper ? wrapper->GetDevice() : nullptr;
}

CStore* CResourceManager::GetStore() const { return mStore ? mStore : ::GetStore(); }

// Returns null for an empty path or when there is no store. The callers own the file and hold it
// in a unique_ptr.
AFile* CResourceManager::OpenAsset(const String& path) const {
    CStore* store = GetStore();
    if (path.IsEmpty() || !store)
        return nullptr;
    return store->OpenFile(path, kOpenFlags);
}

// ---- materials and the models pool ---------------------------------------------------------

void CResourceManager::LoadMaterials() {
    const String fileName(u"materials.xml");
    ConfigKey key(String(u"MATERIALS"));
    std::unique_ptr<AFile> file(OpenAsset(fileName));
    if (!file || !key.loadFrom(*file)) {
        Log(Format(u"[ResourceManager] Can't load \"%s\".\n", fileName.c_str()));
        return;
    }
    file.reset();
    key.select(String(u"MATERIALS"));
    const MaterialHooks& hooks = sMaterialHooks;
    // Tested ahead of the loop so that the message appears once and not for each entry.
    if (!hooks.create || !hooks.parse)
        Log(u"[ResourceManager] Materials are not available: none is made\n");
    for (ConfigNode& child : key.root.children) {
        const String id = child.getAttribute(String(u"id")).Lower();
        String parentName = child.getAttributeOr(String(u"inherited"), String());
        // "default" itself starts from nothing: it is the others' parent.
        const bool root = parentName.IsEmpty() && id == String(u"default");
        if (parentName.IsEmpty())
            parentName = String(u"default");
        // The first definition of an id wins; a later duplicate is logged and dropped.
        if (mMaterials.count(id)) {
            Log(Format(u"[ResourceManager] Material \"%s\" already defined!\n", id.c_str()));
            continue;
        }
        if (!hooks.create || !hooks.parse)
            continue;
        // Only materials made earlier in this loop can be found, so a parent has to stand before
        // its children in the file. If "stone" names no parent and follows "default", it is made
        // from "default"; if it comes first, the missing parent is logged and create receives
        // null.
        const auto parent = root ? mMaterials.end() : mMaterials.find(parentName);
        if (!root && parent == mMaterials.end())
            Log(Format(u"[ResourceManager] Can't find parent material \"%s\"\n", parentName.c_str()));
        CMaterial* material = hooks.create(parent != mMaterials.end() ? parent->second : nullptr);
        if (!material)
            continue;
        hooks.parse(material, child);
        mMaterials[id] = material;
    }

    if (!sMakeModelsPool) {
        Log(u"[ResourceManager] Models pool is not available\n");
        return;
    }
    mModelsPool = sMakeModelsPool();
    if (mModelsPool)
        Log(u"[ResourceManager] Created models pool\n");
}

// A successful call adds a use that the holder must drop later, as CModel::ReleaseDeviceData does.
// The first use brings the count to 1 and triggers loadMaps; a second brings it to 2 and finds the
// textures already fetched.
CMaterial* CResourceManager::GetMaterial(const String& name) {
    auto it = mMaterials.find(name.Lower());
    if (it == mMaterials.end())
        it = mMaterials.find(String(u"default"));
    if (it == mMaterials.end())
        return nullptr;
    const MaterialHooks& hooks = sMaterialHooks;
    if (hooks.addUse && hooks.addUse(it->second) == 1 && hooks.loadMaps)
        hooks.loadMaps(it->second);
    return it->second;
}

HRESULT CResourceManager::CreateModelsPool() {
    if (!mModelsPool) {
        Log(u"[ResourceManager] No models pool to fill\n");
        gLastHResult = E_FAIL;
        return gLastHResult;
    }
    gLastHResult = mModelsPool->CreateModelsPool(String(u"armament.xml"), String(u"vehicle_info.xml"),
                                                 String(u"soldier_info.xml"), String(u"squad_info.xml"));
    return gLastHResult;
}

std::shared_ptr<ASoldierModel> CResourceManager::GetSoldierModel(const String& name) {
    if (!mModelsPool) {
        Log(Format(u"[ResourceManager] No models pool for soldier model \"%s\"\n", name.c_str()));
        return nullptr;
    }
    return mModelsPool->GetSoldierModel(name);
}

// ---- lookups ---------------------------------------------------------------------------

HRESULT CResourceManager::GetResource(int kind, const String& id, CResource** out, bool noFallback) {
    if (!InTable(kind)) {
        ReportBadKind(kind, u"GetResource");
        return E_INVALIDARG;
    }
    // A kind without a creator fails here without a log entry, even before out is checked.
    const ResourceCreator creator = GetResourceCreator(kind);
    if (!creator)
        return E_FAIL;
    if (!out)
        return E_INVALIDARG;
    // The maps are keyed by lower-case ids, so "Rock" and "rock" reach the same object.
    const String key = id.Lower();
    const auto loaded = mLoaded[kind].find(key);
    if (loaded != mLoaded[kind].end()) {
        *out = loaded->second;
        return S_OK;
    }

    // Each failing branch logs its reason and falls through to the fallback below; only a good
    // load returns from inside the chain. The file opened in the second condition stays in scope
    // for the branches after it.
    const auto alias = mAliases[kind].find(key);
    if (alias == mAliases[kind].end()) {
        LOG_ERROR(kLogMain, String(Format(u"Resource %s \"%s\" is not defined in Aliases\n",
                                          ResourceKindMessageName(kind), key.c_str())));
    } else if (std::unique_ptr<AFile> file{OpenAsset(alias->second)}; !file) {
        LOG_ERROR(kLogMain,
                  String(Format(u"Cannot load %s \"%s\"\n", ResourceKindMessageName(kind), key.c_str())));
    } else if (CResource* resource = creator(this, key); !resource) {
        LOG_ERROR(kLogMain, String(Format(u"Out of memory for %s \"%s\"\n", ResourceKindMessageName(kind),
                                          key.c_str())));
    } else {
        resource->Load(*file);
        file.reset();
        if (resource->IsLoaded()) {
            // Entered only once IsLoaded agrees, so a failed id is not cached and the next request
            // tries its file again.
            mLoaded[kind][key] = resource;
            *out = resource;
            return S_OK;
        }
        // Keeping it would hand out an empty resource as a good one.
        LOG_ERROR(kLogMain, String(Format(u"Cannot decode %s \"%s\" from file \"%s\"\n",
                                          ResourceKindMessageName(kind), key.c_str(), alias->second.c_str())));
        // This object never reached mLoaded, so it is released and deleted here; RemoveResource
        // would turn it away as not found.
        resource->ReleaseDeviceData();
        delete resource;
    }
    // Passing true stops the recursion when "!error!" itself cannot be loaded. The result is
    // E_FAIL even if the error resource fills *out, and *out keeps the caller's value if that load
    // fails too, so callers should set it to null beforehand.
    if (!noFallback)
        GetResource(kind, String(u"!error!"), out, true);
    return E_FAIL;
}

// Asks the aliases and not mLoaded, so an id counts as defined before its mesh has been loaded.
bool CResourceManager::IsDefined(const String& id) const { return mAliases[rtMesh].count(id.Lower()) != 0; }

// path is written only on success; on false the caller's string is unchanged.
bool CResourceManager::GetAliasPath(int kind, const String& id, String& path) const {
    if (!InTable(kind)) {
        ReportBadKind(kind, u"GetAliasPath");
        return false;
    }
    const auto it = mAliases[kind].find(id.Lower());
    if (it == mAliases[kind].end())
        return false;
    path = it->second;
    return true;
}

StringMap CResourceManager::GetAliasMap(int kind) const {
    if (!InTable(kind)) {
        ReportBadKind(kind, u"GetAliasMap");
        return {};
    }
    return mAliases[kind];
}

StringMap CResourceManager::GetTypeMap(int kind) const {
    if (!InTable(kind)) {
        ReportBadKind(kind, u"GetTypeMap");
        return {};
    }
    return mTypes[kind];
}

// Unlike the alias and type lookups, a kind outside the table gives null here without a log entry.
CResource* CResourceManager::FindLoaded(int kind, const String& id) const {
    if (!InTable(kind))
        return nullptr;
    const auto it = mLoaded[kind].find(id.Lower());
    return it == mLoaded[kind].end() ? nullptr : it->second;
}

size_t CResourceManager::LoadedCount(int kind) const { return InTable(kind) ? mLoaded[kind].size() : 0; }

// ---- resource maps -------------------------------------------------------------------------

void CResourceManager::LoadResourceMap(const WString& path, bool, std::vector<WString> styles,
                                       AProgressListener* listener) {
    const String mapPath(path);
    ConfigKey key(String(u"RESOURCE_MAP"));
    std::unique_ptr<AFile> file(OpenAsset(mapPath));
    if (!file || !key.loadFrom(*file)) {
        // With a file in hand the reason comes from the parser; without one, loadFrom never ran
        // and the message says that the file was not found.
        const WString error = file ? key.error : Format(u"File \"%s\" not found", mapPath.c_str());
        Log(Format(u"[ResourceManager::LoadResourceMap] Can't load XML-file \"%s\": %s\n", mapPath.c_str(),
                   error.c_str()));
        return;
    }
    file.reset();
    key.select(String(u"RESOURCE_MAP"));
    const std::vector<ResourceMapEntry> entries = ReadResourceMap(key.root, styles);
    const int total = int(entries.size());
    if (listener)
        listener->StepProgress(0, total);

    int prepared = 0;
    for (const ResourceMapEntry& e : entries) {
        // Has to come before kind is used, since it indexes mAliases, mTypes and mLoaded.
        if (e.kind < 0) {
            LOG_ERROR(kLogMain, String(Format(u"[ResourceManager::LoadResourceMap] Unknown resource kind \"%s\" "
                                              u"(id \"%s\") in \"%s\"\n",
                                              e.element.c_str(), e.id.c_str(), mapPath.c_str())));
            continue;
        }
        // An empty path skips this check and is recorded; OpenAsset gives null for it, so
        // requesting such an id ends as a failed load.
        if (!e.path.IsEmpty() && !IsSafeAssetPath(e.path.str())) {
            LOG_ERROR(kLogMain, String(Format(u"[ResourceManager::LoadResourceMap] Refused path \"%s\" of %s "
                                              u"\"%s\" in \"%s\"\n",
                                              e.path.c_str(), ResourceKindLogName(e.kind), e.id.c_str(),
                                              mapPath.c_str())));
            continue;
        }
        const int kind = e.kind;
        const String id = e.id.Lower();
        const auto alias = mAliases[kind].find(id);
        // A new id is recorded, and a known id with the same path changes nothing. A known id with
        // another path is re-pointed and, if loaded, re-read at once: when a second map moves
        // "rock" from "a.x" to "b.x", an unloaded "rock" simply opens "b.x" on its first request.
        if (alias == mAliases[kind].end()) {
            mAliases[kind][id] = e.path;
            mTypes[kind][id] = e.type;
        } else if (alias->second != e.path) {
            alias->second = e.path;
            const auto loaded = mLoaded[kind].find(id);
            if (loaded != mLoaded[kind].end()) {
                std::unique_ptr<AFile> source(OpenAsset(e.path));
                if (!source) {
                    Log(Format(u"[ResourceManager::LoadResourceMap] Can't reload %s \"%s\" from file \"%s\"\n",
                               ResourceKindLogName(kind), id.c_str(), e.path.c_str()));
                    continue;
                }
                // Reload works on the existing object, so pointers handed out earlier remain
                // usable.
                loaded->second->Reload(*source);
                Log(Format(u"[ResourceManager::LoadResourceMap] %s \"%s\" reloaded from file \"%s\"\n",
                           ResourceKindLogName(kind), id.c_str(), e.path.c_str()));
            }
        }
        // Counts unchanged duplicates as well as new and re-pointed entries; those that left
        // through continue are not included.
        ++prepared;
        if (listener)
            listener->StepProgress(prepared, total);
    }
    Log(Format(u"[ResourceManager::LoadResourceMap] Prepared resources: %i\n", prepared));

    // Materials fetch their textures again through the new aliases.
    const MaterialHooks& hooks = sMaterialHooks;
    const int materials = int(mMaterials.size());
    if (listener)
        listener->StepProgress(0, materials);
    int done = 0;
    for (auto& [name, material] : mMaterials) {
        if (hooks.release)
            hooks.release(material);
        if (hooks.loadMaps)
            hooks.loadMaps(material);
        ++done;
        if (listener)
            listener->StepProgress(done, materials);
    }
    if (mModelsPool)
        mModelsPool->ClearModels();
}

// ---- removal -------------------------------------------------------------------------------

void CResourceManager::RemoveResource(CResource* resource) {
    if (!resource) {
        Log(u"[ResourceManager::RemoveResource] No resource specified. Void pointer!\n");
        return;
    }
    const int kind = resource->GetType();
    Log(Format(u"[ResourceManager::RemoveResource] Removing %s \"%s\"\n", ResourceKindLogName(kind),
               resource->GetId().c_str()));
    // The id is copied because GetId refers to a member of the object, which is deleted before the
    // map entries are erased.
    const String id = resource->GetId().Lower();
    // count comes before the indexing, which would otherwise insert a null entry for an unknown
    // id. Comparing pointers rejects an object that shares the id but is not the registered one.
    if (!InTable(kind) || !mLoaded[kind].count(id) || mLoaded[kind][id] != resource) {
        Log(u"[ResourceManager::RemoveResource] Resource not found\n");
        return;
    }
    resource->ReleaseDeviceData();
    delete resource;
    // Without its alias the id is undefined, so GetResource fails for it until a resource map
    // defines it again.
    mAliases[kind].erase(id);
    mLoaded[kind].erase(id);
    Log(u"[ResourceManager::RemoveResource] Ok\n");
}

// Resources go before materials, because a model's ReleaseDeviceData still passes the materials it
// holds to the hooks. With all set to false the materials lose their uses and textures but stay
// registered.
void CResourceManager::RemoveAllResources(bool all) {
    Log(u"[ResourceManager::RemoveAllResources] Removing resources...\n");
    int resources = 0;
    for (int kind = rtCount - 1; kind >= 0; --kind) {
        // The pointers are copied out first because RemoveResource erases entries from the map,
        // which would invalidate the iterator of a direct walk.
        std::vector<CResource*> list;
        for (auto& [id, resource] : mLoaded[kind])
            list.push_back(resource);
        for (CResource* resource : list) {
            RemoveResource(resource);
            ++resources;
        }
    }
    Log(u"[ResourceManager::RemoveAllResources] Removing materials...\n");
    const MaterialHooks& hooks = sMaterialHooks;
    int materials = 0;
    for (auto& [name, material] : mMaterials) {
        // Drops uses until none is left. A count of 3 gives 2, 1 and 0, ending after three calls;
        // a count of 0 gives -1 and ends at once.
        if (hooks.dropUse)
            while (hooks.dropUse(material) > 0) {
            }
        if (hooks.release)
            hooks.release(material);
        if (all && hooks.destroy)
            hooks.destroy(material);
        ++materials;
    }
    // The pointers must not outlive the destroyed materials, so the map is emptied in the same
    // case.
    if (all)
        mMaterials.clear();
    Log(Format(u"[ResourceManager::RemoveAllResources] Removed resources: %i. Removed materials: %i.\n", resources,
               materials));
}

// ---- world objects -------------------------------------------------------------------------

CWorldObject* CResourceManager::MakeObject(HRESULT (*factory)(const String&, CWorldObject**), const String& id,
                                           bool keepResult) {
    if (!factory) {
        Log(Format(u"[ResourceManager] World objects are not available: \"%s\" not made\n", id.c_str()));
        if (keepResult)
            gLastHResult = E_NOTIMPL;
        return nullptr;
    }
    // The factory's result decides: on a failure code the caller gets null whatever object holds.
    // gLastHResult changes only with keepResult, so a tree request leaves the previous value
    // standing.
    CWorldObject* object = nullptr;
    const HRESULT hr = factory(id, &object);
    if (keepResult)
        gLastHResult = hr;
    return FAILED(hr) ? nullptr : object;
}

CWorldObject* CResourceManager::CreateSimpleObject(const String& id) {
    return MakeObject(sObjectFactories.simple, id, true);
}

CWorldObject* CResourceManager::CreateGaiaObject(const String& id) { return MakeObject(sObjectFactories.gaia, id, true); }

CWorldObject* CResourceManager::CreateTreeObject(const String& id) {
    // The tree's creation result is not kept; no tree model means no object.
    return MakeObject(sObjectFactories.tree, id, false);
}

// ---- device signals ---------------------------------------------------------------------------

void CResourceManager::OnDeviceSignal(int32_t signal) {
    // Only the device data goes; the objects and their map entries stay, so the create signal can
    // refill the same objects.
    if (signal == sigDeviceRelease) {
        for (int kind = 0; kind < rtCount; ++kind)
            for (auto& [id, resource] : mLoaded[kind])
                if (resource->IsVolatile())
                    resource->ReleaseDeviceData();
        return;
    }
    if (signal != sigDeviceCreate)
        return;
    // Kinds run upwards, so the texture kinds 0 to 2 are handled before models, kind 3.
    for (int kind = 0; kind < rtCount; ++kind) {
        for (auto& [id, resource] : mLoaded[kind]) {
            if (!resource->IsVolatile())
                continue;
            resource->Restore();
            // id is a key of mLoaded and so already lower-case, which lets it be looked up
            // directly. A resource without an alias gets Restore but no Load.
            const auto alias = mAliases[kind].find(id);
            if (alias == mAliases[kind].end())
                continue;
            std::unique_ptr<AFile> file(OpenAsset(alias->second));
            if (!file) {
                // Report and stop: nothing is thrown through the signal manager.
                LOG_ERROR(kLogMain, String(Format(u"[ResourceManager::OnDeviceSignal] Can't restore %s \"%s\" "
                                                  u"from file \"%s\"\n",
                                                  ResourceKindLogName(kind), id.c_str(), alias->second.c_str())));
                return;
            }
            resource->Load(*file);
        }
    }
}

bool CResourceManager::ReloadFromAlias(CResource* resource) {
    if (!resource)
        return false;
    const int kind = resource->GetType();
    String path;
    // InTable is tested first so that GetAliasPath does not log an error for a kind outside the
    // table.
    if (!InTable(kind) || !GetAliasPath(kind, resource->GetId(), path))
        return false;
    std::unique_ptr<AFile> file(OpenAsset(path));
    if (!file) {
        Log(Format(u"[ResourceManager] Can't reload %s \"%s\" from file \"%s\"\n", ResourceKindLogName(kind),
                   resource->GetId().c_str(), path.c_str()));
        return false;
    }
    resource->Reload(*file);
    return true;
}

// ---- console ----------------------------------------------------------------------------------

void CResourceManager::ResInfo(const WString& argument) {
    // Errors go to the main log, where they can be seen.
    const size_t colon = argument.find(u':');
    if (colon == WString::npos) {
        Log(u"ERROR: Incorrect id\n");
        return;
    }
    // The argument has the form kind:id. For "abc:de" the colon is at 3, so kindName is "abc" and
    // the id starts at 4. A resource that is found produces no output.
    const WString kindName = argument.substr(0, colon);
    int kind = -1;
    for (int k = 0; k < rtCount; ++k)
        if (kindName == ResourceKindMapName(k))
            kind = k;
    if (kind < 0) {
        Log(u"ERROR: Incorrect resource type\n");
        return;
    }
    if (!mLoaded[kind].count(String(argument.substr(colon + 1))))
        Log(u"ERROR: Resource not found\n");
}

// Ignores its argument and writes bare ids, kind by kind in table order, without naming the kind.
void CResourceManager::ResList(const WString&) {
    for (int kind = 0; kind < rtCount; ++kind)
        for (auto& [id, resource] : mLoaded[kind])
            CLogger::Instance().Write(id, kLogMain);
}

void CResourceManager::TextureReload(const WString& argument) {
    // find adds no entry for an unknown name, as indexing would. A texture that is not loaded is
    // passed over without a message, since its first request will read the file anyway.
    const auto it = mLoaded[rtTexture].find(String(argument).Lower());
    if (it != mLoaded[rtTexture].end())
        ReloadFromAlias(it->second);
}

void CResourceManager::ParamsVehicleReload(const WString&) {
    if (!mModelsPool) {
        Log(u"[ResourceManager] No models pool: vehicle parameters not reloaded\n");
        return;
    }
    // Reads the same file that CreateModelsPool passes as its second argument, so edited vehicle
    // data can be picked up without filling the whole pool again.
    mModelsPool->loadVehicleInfo(String(u"vehicle_info.xml"));
}
