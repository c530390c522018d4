/*
 * Holds the unit records, shells and loaded models of the game, looked up by name.
 * CreateModelsPool walks the three unit sheets and then reads the shells from the armament file.
 * Models are loaded on first request and cached by type name, so later vehicles and soldiers of a
 * type share one. The pool keeps ownership of records and hands out plain pointers, while models
 * go out as shared pointers that can outlive their cache entry.
 */
#include "Engine/models/ModelsPool.h"

#include "Engine/core/Config.h"
#include "Engine/core/Logger.h"
#include "Engine/graphics/ResourceManager.h"
#include "Engine/models/ModelInstance.h"
#include "Engine/models/SoldierModel.h"
#include "Engine/models/UnitSheetWalk.h"
#include "Engine/models/VehicleModel.h"
#include "ailib/aarmament.h"

namespace {
template <class R>
R* Find(const CModelsPool::Table<R>& table, const String& name) {
    // The pointer returned is still owned by the table; null means the name is unknown.
    const auto it = table.find(name);
    return it != table.end() ? it->second.get() : nullptr;
}
}  // namespace

CModelsPool::CModelsPool() = default;

// Drops the cached models while the pool's other tables still exist, since members are destroyed
// only after this body.
CModelsPool::~CModelsPool() { ClearModels(); }

HRESULT CModelsPool::CreateModelsPool(const String& armament, const String& vehicleInfo, const String& soldierInfo,
                                      const String& squadInfo) {
    // A failed sheet is logged and loading goes on; the returned result reflects the armament
    // alone.
    if (loadVehicleInfo(vehicleInfo) < 0)
        LOG_ERROR(kLogCrash, String(u"loadVehicleInfo FAILED\n"));
    if (loadSoldierInfo(soldierInfo) < 0)
        LOG_ERROR(kLogCrash, String(u"loadSoldierInfo FAILED\n"));
    if (loadSquadInfo(squadInfo) < 0)
        LOG_ERROR(kLogCrash, String(u"loadSquadInfo FAILED\n"));
    CLogger& log = CLogger::Instance();
    log.Write(String(u"Modelspool create:\n"), kLogMain);
    log.Write(String(Format(u"Armament: %s\n", armament.c_str())), kLogMain);
    log.Write(String(u"Armament loading : BEGIN\n"), kLogMain);
    return ReadArmament(armament);
}

// Ignores the armament name and reads no shells. It returns S_OK even when sheets fail, so
// failures show only in the log.
HRESULT CModelsPool::CreateModelsPoolE(const String&, const String& vehicleInfo, const String& soldierInfo,
                                       const String& squadInfo) {
    if (loadVehicleInfoE(vehicleInfo) < 0)
        LOG_ERROR(kLogCrash, String(u"loadVehicleInfo FAILED\n"));
    if (loadSoldierInfoE(soldierInfo) < 0)
        LOG_ERROR(kLogCrash, String(u"loadSoldierInfo FAILED\n"));
    if (loadSquadInfoE(squadInfo) < 0)
        LOG_ERROR(kLogCrash, String(u"loadSquadInfo FAILED\n"));
    return S_OK;
}

// The six loaders share one walk and differ only in the sheet kind and the last flag, which is
// true for the E variants.
HRESULT CModelsPool::loadVehicleInfo(const String& file) { return UnitSheetWalk(*this, UnitSheet::Vehicle, file, false); }
HRESULT CModelsPool::loadSoldierInfo(const String& file) { return UnitSheetWalk(*this, UnitSheet::Soldier, file, false); }
HRESULT CModelsPool::loadSquadInfo(const String& file) { return UnitSheetWalk(*this, UnitSheet::Squad, file, false); }
HRESULT CModelsPool::loadVehicleInfoE(const String& file) { return UnitSheetWalk(*this, UnitSheet::Vehicle, file, true); }
HRESULT CModelsPool::loadSoldierInfoE(const String& file) { return UnitSheetWalk(*this, UnitSheet::Soldier, file, true); }
HRESULT CModelsPool::loadSquadInfoE(const String& file) { return UnitSheetWalk(*this, UnitSheet::Squad, file, true); }

HRESULT CModelsPool::ReadArmament(const String& path) {
    ConfigKey key(String(u"ARMAMENT_SET"));
    const bool loaded = key.load(path);
    // The load result is passed on rather than tested here, so the overload decides what an unread
    // file means.
    return ReadArmament(key, loaded);
}

// Same as ReadArmament, but a failure also leaves a line in the main log; the result is passed
// back unchanged.
HRESULT CModelsPool::ReadArmamentFile(const String& path) {
    const HRESULT hr = ReadArmament(path);
    if (FAILED(hr))
        CLogger::Instance().Write(String(Format(u"Armament file \"%s\" not read: the models pool has no shells\n",
                                                path.c_str())),
                                  kLogMain);
    return hr;
}

HRESULT CModelsPool::ReadArmament(ConfigKey& key, bool loaded) {
    if (!loaded)
        return E_FAIL;
    // A file that loads but has no shell section counts as success and adds nothing; only an
    // unread file is E_FAIL.
    if (!key.select(String(u"ARMAMENT_SET/SHELLS")))
        return S_OK;
    // A number attribute read as a double; 0 when absent.
    auto number = [](const ConfigNode& node, const char16_t* name) {
        const String attr(name);
        // The text is tested first so that the conversion runs only on an attribute that has a
        // value.
        return node.getAttributeOr(attr, String()).IsEmpty() ? 0.0 : node.getAttributeAsFloat(attr);
    };
    for (const ConfigNode& shell : key.currentKey().children) {
        if (mShells.count(shell.name))
            continue;  // the first shell of a name stays
        // The crater flag defaults to 1, so a shell leaves it on unless the attribute is 0;
        // missing templates become empty strings and missing numbers 0.
        mShells.emplace(shell.name, std::make_unique<CShellInfo>(
                                        shell.getAttributeOr(String(u"ps_template"), String()),
                                        shell.getAttributeOr(String(u"ps_watertemplate"), String()), shell.name.str(),
                                        shell.getAttributeInt(String(u"crater"), 1) != 0, number(shell, u"power"),
                                        number(shell, u"maxdist")));
    }
    return S_OK;
}

// Accepts null, which finds nothing, as does an unknown name.
CShellInfo* CModelsPool::GetShell(const char16_t* name) const {
    return name ? Find(mShells, String(name)) : nullptr;
}

// Compares addresses only and never reads through the pointer, so it may be asked about a pointer
// that is not a shell. It searches the whole table, unlike the lookup by name.
bool CModelsPool::HoldsShell(const void* shell) const {
    if (!shell) return false;
    for (const auto& [name, record] : mShells)
        if (record.get() == shell) return true;
    return false;
}

CVehicleInfo* CModelsPool::GetVehicleInfo(const String& name) const { return Find(mVehicleInfos, name); }

CSoldierInfo* CModelsPool::GetSoldierInfo(const String& name) const { return Find(mSoldierInfos, name); }

CSquadInfo* CModelsPool::GetSquadInfo(const String& name) const { return Find(mSquadInfos, name); }

// Gives the caller a new instance it owns, bound to the type's shared model, or null when the
// model cannot be loaded. The kind matters only on the first request for a type: the cache is
// keyed by name alone, so later calls reuse whatever model was loaded then.
CModelInstance* CModelsPool::CreateModelInstance(const String& typeName, int kind) {
    auto it = mVehicleModels.find(typeName);
    if (it == mVehicleModels.end()) {
        AVehicleModel* model = kind == 4 ? LoadPlaneModel(typeName) : LoadVehicleModel(typeName);
        CLogger::Instance().Write(String(Format(u"CreateModelInstance: %s\n", typeName.c_str())), kLogMain);
        if (!model)
            return nullptr;
        // Runs once per load, before an instance is bound to the model.
        model->CollectCrewPoints();
        // The loader returns a plain pointer, but the instance needs the shared one, so the entry
        // is looked up again.
        it = mVehicleModels.find(typeName);
        if (it == mVehicleModels.end())
            return nullptr;
    }
    auto* instance = new (std::nothrow) CModelInstance;
    if (instance)
        instance->SetModel(it->second);
    return instance;
}

// Loads first and caches only on success, so a failed type leaves no entry and is tried again on
// the next request. The file is the type name plus ".xml": "tank" reads "tank.xml". An existing
// entry is replaced, while instances bound to the old model keep it alive.
AVehicleModel* CModelsPool::CacheModel(std::shared_ptr<AVehicleModel> model, const String& typeName) {
    if (!model || !model->load(String(typeName.str() + u".xml"), this))
        return nullptr;
    // Taken before the move empties the shared pointer; the cache entry then keeps the object
    // alive.
    AVehicleModel* loaded = model.get();
    mVehicleModels.insert_or_assign(typeName, std::move(model));
    return loaded;
}

AVehicleModel* CModelsPool::LoadVehicleModel(const String& typeName) {
    return CacheModel(std::make_shared<AVehicleModel>(), typeName);
}

AVehicleModel* CModelsPool::LoadPlaneModel(const String& typeName) {
    return CacheModel(std::make_shared<APlaneModel>(), typeName);
}

// Returns the cached model or loads it now. A failed load is not cached: it logs twice, once here
// and once at the null check below, and returns null, which callers must handle.
std::shared_ptr<ASoldierModel> CModelsPool::GetSoldierModel(const String& typeName) {
    std::shared_ptr<ASoldierModel> result;
    if (const auto it = mSoldierModels.find(typeName); it != mSoldierModels.end()) {
        result = it->second;
    } else {
        auto model = std::make_shared<ASoldierModel>();
        if (model->load(String(typeName.str() + u".xml"), this)) {
            // Copied before the next line moves the pointer into the cache, so both share one
            // model.
            result = model;
            mSoldierModels.emplace(typeName, std::move(model));
        } else {
            LOG_ERROR(kLogCrash,
                      String(Format(u"Soldier model %s could not be loaded. CRASH possible\n", typeName.c_str())));
        }
    }
    if (!result)
        LOG_ERROR(kLogCrash, String(Format(u"Bad record in models map: %s, CRASH possible\n", typeName.c_str())));
    return result;
}

// Only the pool's references go; a model still held by an instance or a caller lives on until
// released. Unit records and shells are untouched.
void CModelsPool::ClearModels() {
    mVehicleModels.clear();
    mSoldierModels.clear();
}

void InstallModelsPool() {
    // Registers a factory rather than a pool: nothing is built until the resource manager calls
    // it, and it yields null if the allocation fails.
    CResourceManager::sMakeModelsPool = []() -> AModelsPool* { return new (std::nothrow) CModelsPool; };
}

// Defined here so the graphics module never casts to the concrete pool.
CModelsPool* CResourceManager::GetModelsPool() const { return static_cast<CModelsPool*>(mModelsPool); }
