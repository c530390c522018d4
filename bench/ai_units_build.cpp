// Building a level's units from the sample pool: 200 squads of seven and
// 300 vehicles (60 of each sample type), made, filed in the AI world's trees
// and destroyed, against creating and destroying the same model instances
// (each vehicle's model, wreck and towing model) and taking the soldier
// models alone. The units should cost at most 1.5 times the models. Needs
// an EGL device (llvmpipe will do); without one the benchmarks report an error.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "Engine/ai/UnitSet.h"
#include "Engine/models/ModelInstance.h"
#include "Engine/models/ModelsPool.h"
#include "Engine/models/SoldierModel.h"
#include "Engine/models/VehicleModel.h"
#include "Engine/units/Soldier.h"
#include "Engine/units/Squad.h"
#include "Engine/units/UnitFactory.h"
#include "Engine/units/Vehicle.h"
#include "SampleUnitsBench.h"
#include "support/SampleUnitPool.h"

namespace {

using namespace benchunits;

// The sample pool with a squad row of seven sample soldiers, and an AI
// world with its trees, made once.
struct Scene {
    Scene() : sample(SampleDataFolder()) {
        if (!sample.Ready()) return;
        pool = &sample.Pool();
        if (!AddSquadOfSeven(*pool)) return;
        world = std::make_unique<CUnitSet>();
        if (!world->buildTrees(Box3(Vector3(-2000, -2000, -100), Vector3(2000, 2000, 100)))) return;
        // Every model loaded once, as a level's loading would have by then.
        for (const SampleType& type : kTypes)
            if (!CreateVehicle(type.kind, nullptr, {0, 0}, 0.0f, WString(type.name))) return;
        for (const CSoldierInfo* member : pool->mSquadInfos[String(u"squad_of_seven")]->mMembers)
            soldierTypes.push_back(String(member->mName));
        for (const String& type : soldierTypes)
            if (!pool->GetSoldierModel(type)) return;
        ready = true;
    }
    SampleUnitPool sample;
    CModelsPool* pool = nullptr;
    std::unique_ptr<CUnitSet> world;
    std::vector<String> soldierTypes;
    bool ready = false;
};

Scene& SharedScene() {
    static Scene scene;
    return scene;
}

// The models alone: each vehicle's instances and each soldier's model.
void BM_ModelsAlone(benchmark::State& state) {
    Scene& s = SharedScene();
    if (!s.ready) {
        state.SkipWithError("no device or no sample pool");
        return;
    }
    std::vector<std::unique_ptr<CModelInstance>> instances;
    std::vector<std::shared_ptr<ASoldierModel>> soldiers;
    for (auto _ : state) {
        for (const SampleType& type : kTypes) {
            const String name(type.name);
            for (int i = 0; i < kVehiclesPerType; ++i) {
                instances.emplace_back(s.pool->CreateModelInstance(name, type.kind));
                instances.emplace_back(s.pool->CreateModelInstance(String(name.str() + u"_death"), type.kind));
                const CVehicleInfo* info = instances[instances.size() - 2]->getAModel()->mInfo;
                if (!info->mTransportModel.empty())
                    instances.emplace_back(s.pool->CreateModelInstance(String(info->mTransportModel), type.kind));
            }
        }
        for (int squad = 0; squad < kSquads; ++squad)
            for (const String& type : s.soldierTypes) soldiers.push_back(s.pool->GetSoldierModel(type));
        benchmark::DoNotOptimize(instances.data());
        instances.clear();
        soldiers.clear();
    }
    state.SetItemsProcessed(state.iterations() * (kSquads + kVehiclesPerType * 5));
}
BENCHMARK(BM_ModelsAlone)->Unit(benchmark::kMillisecond);

// The units: squads with their soldiers and vehicles, filed in the trees.
void BM_LevelUnits(benchmark::State& state) {
    Scene& s = SharedScene();
    if (!s.ready) {
        state.SkipWithError("no device or no sample pool");
        return;
    }
    std::vector<std::unique_ptr<CSquad>> squads;
    std::vector<std::unique_ptr<CVehicle>> vehicles;
    const String row(u"squad_of_seven");
    for (auto _ : state) {
        int spot = 0;
        for (const SampleType& type : kTypes)
            for (int i = 0; i < kVehiclesPerType; ++i)
                vehicles.push_back(CreateVehicle(type.kind, nullptr, Spot(spot++), 0.5f, WString(type.name)));
        for (int i = 0; i < kSquads; ++i) squads.push_back(std::make_unique<CSquad>(nullptr, Spot(spot++), 0.0f, row));
        benchmark::DoNotOptimize(vehicles.data());
        squads.clear();
        vehicles.clear();
    }
    state.SetItemsProcessed(state.iterations() * (kSquads + kVehiclesPerType * 5));
}
BENCHMARK(BM_LevelUnits)->Unit(benchmark::kMillisecond);

}  // namespace
