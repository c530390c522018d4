// Unit parameter spreadsheets from hostile bytes: the bytes are read as each
// sheet by the game and the editor readers, twice into one pool. After each
// reading: no record is named "default", every record sits under its own
// name, records and default records keep their addresses, every number a
// column sets is finite, and squad members are soldier records of the pool.
#include <cmath>
#include <cstdint>
#include <map>
#include <set>

#include "fuzz/FuzzSupport.h"
#include "Engine/core/Config.h"
#include "Engine/models/ModelsPool.h"
#include "Engine/models/UnitSheetWalk.h"

namespace {

template <class R>
void CheckTable(const CModelsPool::Table<R>& table, std::map<String, const R*>& seen) {
    static const String kDefault(u"default");
    for (const auto& entry : table) {
        const String& name = entry.first;
        const std::unique_ptr<R>& record = entry.second;
        Check(record != nullptr);
        Check(!(name == kDefault));
        Check(SheetNumbersAreFinite(*record));
        // A record keeps its address for the life of the pool.
        const auto it = seen.find(name);
        if (it != seen.end()) Check(it->second == record.get());
        seen[name] = record.get();
    }
}

struct Seen {
    std::map<String, const CVehicleInfo*> vehicles;
    std::map<String, const CSoldierInfo*> soldiers;
    std::map<String, const CSquadInfo*> squads;
    const void* defaults[3] = {nullptr, nullptr, nullptr};
};

template <class R>
void CheckDefault(const std::unique_ptr<R>& def, const void*& seen) {
    if (!def) {
        Check(seen == nullptr);
        return;
    }
    if (seen) Check(seen == def.get());
    seen = def.get();
}

void CheckPool(const CModelsPool& pool, Seen& seen) {
    CheckTable(pool.mVehicleInfos, seen.vehicles);
    CheckTable(pool.mSoldierInfos, seen.soldiers);
    CheckTable(pool.mSquadInfos, seen.squads);
    for (const auto& [name, record] : pool.mVehicleInfos) Check(String(record->mName) == name);
    for (const auto& [name, record] : pool.mSoldierInfos) Check(String(record->mName) == name);
    for (const auto& [name, record] : pool.mSquadInfos) Check(String(record->mName) == name);
    std::set<const CSoldierInfo*> soldiers;
    for (const auto& [name, record] : pool.mSoldierInfos) soldiers.insert(record.get());
    for (const auto& [name, record] : pool.mSquadInfos)
        for (const CSoldierInfo* member : record->mMembers) Check(soldiers.count(member) == 1);
    CheckDefault(pool.mDefaultVehInfo, seen.defaults[0]);
    CheckDefault(pool.mDefaultSldInfo, seen.defaults[1]);
    CheckDefault(pool.mDefaultSqdInfo, seen.defaults[2]);
    if (pool.mDefaultVehInfo) Check(SheetNumbersAreFinite(*pool.mDefaultVehInfo));
    if (pool.mDefaultSldInfo) Check(SheetNumbersAreFinite(*pool.mDefaultSldInfo));
    if (pool.mDefaultSqdInfo) Check(SheetNumbersAreFinite(*pool.mDefaultSqdInfo));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    StartSilentLogger();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CModelsPool pool;
    Seen seen;
    const String path(u"fuzz.xml");
    // Soldiers before squads, as the pool reads them; each reader twice.
    for (bool editor : {false, true, false}) {
        for (UnitSheet sheet : {UnitSheet::Vehicle, UnitSheet::Soldier, UnitSheet::Squad}) {
            ConfigKey key(String(u"Workbook"));
            const bool loaded = key.loadFromBytes(data, size, path);
            const HRESULT hr = UnitSheetWalk(pool, sheet, key, loaded, path, editor);
            Check(hr == S_OK || hr == E_FAIL);
            CheckPool(pool, seen);
        }
    }
    return 0;
}
