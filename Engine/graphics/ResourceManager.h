#pragma once
// The engine's single owner of loaded assets. Every asset is fetched by kind
// and id: the id is lower-cased, translated into a file path through the
// kind's alias map (filled from resource map files), opened through the file
// store and read by a resource object of the kind's class. A loaded resource
// stays loaded, and keeps its object identity, until the manager is
// destroyed. The manager also owns the materials read from "materials.xml",
// the models pool, four console commands and the reaction of device-bound
// resources to the device signals.
//
// Threads: no locks. Initialisation, level loading and frame code use the
// manager one at a time (the engine's ready flag keeps them apart).

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Engine/core/Signals.h"
#include "Engine/core/String.h"
#include "Engine/graphics/Resource.h"
#include "platform/gfx/GfxDevice.h"

class CStore;
class CMaterial;
class AModelsPool;
class CModelsPool;
class ASoldierModel;
class CWorldObject;
class ConfigNode;

// What a loader reports progress to (the engine's listener implements it).
class AProgressListener {
public:
    virtual ~AProgressListener() = default;
    // Shows a task text (or none) and its range; a range of -1 ends the display.
    virtual void BeginProgress(const char16_t* /*text*/, int /*range*/) {}
    virtual void StepProgress(int done, int total) = 0;
};

// What the manager needs of materials; the materials code installs these.
// Without them "materials.xml" is still read, but no material is made.
struct MaterialHooks {
    // A new material: a copy of parent, or with the defaults when parent is null.
    CMaterial* (*create)(const CMaterial* parent) = nullptr;
    // Fills it from its key in "materials.xml".
    void (*parse)(CMaterial* material, ConfigNode& key) = nullptr;
    // Forgets its textures and resets its use count.
    void (*release)(CMaterial* material) = nullptr;
    // Fetches its textures through the manager.
    void (*loadMaps)(CMaterial* material) = nullptr;
    // Adds one use; returns the new count.
    int (*addUse)(CMaterial* material) = nullptr;
    // Drops one use; returns the new count, or -1 when it had none to drop.
    int (*dropUse)(CMaterial* material) = nullptr;
    void (*destroy)(CMaterial* material) = nullptr;
};

// The world's object classes, installed by the world: each builds an object,
// creates it at the origin with no rotation, and returns the creation result;
// a failed object is destroyed and *out left null.
struct WorldObjectFactories {
    HRESULT (*simple)(const String& id, CWorldObject** out) = nullptr;
    HRESULT (*gaia)(const String& id, CWorldObject** out) = nullptr;
    HRESULT (*tree)(const String& id, CWorldObject** out) = nullptr;
};

class CResourceManager : public CSignalReceiver {
public:
    // store and device: null takes the engine's (the file store and the
    // device wrapper's device). Loads "map_global.xml" and "materials.xml".
    explicit CResourceManager(CStore* store = nullptr, GfxDevice* device = nullptr);
    ~CResourceManager() override;
    CResourceManager(const CResourceManager&) = delete;
    CResourceManager& operator=(const CResourceManager&) = delete;

    // Fills the models pool from its four files (nothing in the engine calls it).
    virtual HRESULT CreateModelsPool();

    // The first manager constructed, until it is destroyed.
    static CResourceManager* Instance();

    // Fetches or loads a resource. S_OK with *out set; E_FAIL when the kind
    // has no creator, the id has no alias, or its file cannot be opened or
    // decoded (then *out is the kind's "!error!" resource when that loads,
    // unless noFallback); E_INVALIDARG for a null out or a kind outside the
    // table (logged).
    HRESULT GetResource(int kind, const String& id, CResource** out, bool noFallback = false);
    // Typed forms for the mesh kinds (instantiated where the class is known).
    template <class M>
    HRESULT GetMesh(const String& id, M** out) { return GetTyped(rtMesh, id, out); }
    template <class M>
    HRESULT GetSkinnedMesh(const String& id, M** out) { return GetTyped(rtSkinnedMesh, id, out); }

    // Whether the mesh kind defines the id.
    bool IsDefined(const String& id) const;
    bool GetAliasPath(int kind, const String& id, String& path) const;
    // Copies of a kind's maps; empty (and logged) for a kind outside the table.
    StringMap GetAliasMap(int kind) const;
    StringMap GetTypeMap(int kind) const;
    // The loaded resource of a kind and id, without loading; null when none.
    CResource* FindLoaded(int kind, const String& id) const;
    size_t LoadedCount(int kind) const;

    // Material by name, falling back to "default"; counts the use and fetches
    // its textures on the first. Null when neither exists.
    CMaterial* GetMaterial(const String& name);
    size_t MaterialCount() const { return mMaterials.size(); }

    // Merges a resource map file (read through the store) into the alias and
    // type maps; re-pointed loaded ids are reloaded in place. flag is unused.
    void LoadResourceMap(const WString& path, bool flag, std::vector<WString> styles,
                         AProgressListener* listener = nullptr);

    void RemoveResource(CResource* resource);
    void RemoveAllResources(bool all);

    // The pool (defined by the models module, which callers of it link).
    CModelsPool* GetModelsPool() const;
    bool HasModelsPool() const { return mModelsPool != nullptr; }
    std::shared_ptr<ASoldierModel> GetSoldierModel(const String& name);

    CWorldObject* CreateSimpleObject(const String& id);
    CWorldObject* CreateTreeObject(const String& id);
    CWorldObject* CreateGaiaObject(const String& id);

    void OnDeviceSignal(int32_t signal);

    // Console handlers.
    void ResInfo(const WString& argument);
    void ResList(const WString& argument);
    void TextureReload(const WString& argument);
    void ParamsVehicleReload(const WString& argument);

    // Re-reads a loaded resource from its alias path in place; false (logged)
    // when the id has no alias or the file cannot be opened.
    bool ReloadFromAlias(CResource* resource);

    // The device and store resources load through.
    GfxDevice* GetDevice() const;
    CStore* GetStore() const;

    static MaterialHooks sMaterialHooks;
    static WorldObjectFactories sObjectFactories;
    // Makes the models pool; installed by the models module.
    static AModelsPool* (*sMakeModelsPool)();

private:
    template <class M>
    HRESULT GetTyped(int kind, const String& id, M** out) {
        if (!out)
            return E_INVALIDARG;
        CResource* r = nullptr;
        const HRESULT hr = GetResource(kind, id, &r, false);
        *out = static_cast<M*>(r);
        return hr;
    }
    AFile* OpenAsset(const String& path) const;
    void LoadMaterials();
    CWorldObject* MakeObject(HRESULT (*factory)(const String&, CWorldObject**), const String& id, bool keepResult);

    StringMap mAliases[rtCount];
    StringMap mTypes[rtCount];
    std::map<String, CResource*> mLoaded[rtCount];
    std::map<String, CMaterial*> mMaterials;
    AModelsPool* mModelsPool = nullptr;
    CStore* mStore;
    GfxDevice* mDevice;
};
