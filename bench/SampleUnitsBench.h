#pragma once
// What the AI world benchmarks share: the sample asset folder and the large
// level's vehicle types and spots.
#include <cstdint>
#include <memory>
#include <string>

#include "Engine/math/Ground2d.h"
#include "Engine/models/ModelsPool.h"
#include "Engine/models/SoldierModel.h"
#include "Engine/units/AIObject.h"
#include "tests/support/RifleSquad.h"

namespace benchunits {

constexpr int kSquads = 200;
constexpr int kSquadSize = 7;
constexpr int kVehiclesPerType = 60;

struct SampleType {
    int32_t kind;
    const char16_t* name;
};
constexpr SampleType kTypes[] = {{kUnitTank, u"battle_tank"},
                                 {kUnitTank, u"scout_tank"},
                                 {kUnitTruck, u"supply_truck"},
                                 {kUnitTruck, u"rocket_truck"},
                                 {kUnitGun, u"field_gun"}};

// The sample tree's data/.
inline std::string SampleDataFolder() {
    static const std::string folder(BENCH_DATA_DIR);
    return folder;
}

// Adds the squad row "squad_of_seven": the sample rifle squad's first
// soldier seven times. False without the sample squad.
inline bool AddSquadOfSeven(CModelsPool& pool) {
    CSquadInfo* rifles = pool.GetSquadInfo(String(u"rifle_squad"));
    if (!rifles || rifles->mMembers.empty()) return false;
    auto seven = std::make_unique<CSquadInfo>(*rifles);
    seven->mName = u"squad_of_seven";
    seven->mMembers.resize(kSquadSize, rifles->mMembers.front());
    pool.mSquadInfos[String(u"squad_of_seven")] = std::move(seven);
    return true;
}

// The battle benchmarks' rifleman: tests/support/RifleSquad.h.
using aitest::AddRifleSquadRow;

// Spot i of a 40-wide grid 40 m apart.
inline Point2d Spot(int i) { return Point2d{double(i % 40) * 40.0 - 800.0, double(i / 40) * 40.0 - 800.0}; }

}  // namespace benchunits
