#pragma once
// A models pool made in memory for tests and fuzz targets that need real
// squads and tanks without the sample data: a "rifle" soldier with a small
// weapon, a default squad row "rifles" of two of them, and a "tank" type
// with its "tank_death" wreck and vehicle info. Install() makes it the pool
// units take their models from.

#include <memory>

#include "ailib/aarmament.h"
#include "Engine/models/ModelsPool.h"
#include "Engine/models/SoldierModel.h"
#include "Engine/models/VehicleModel.h"
#include "Engine/units/Soldier.h"

struct MemoryUnitPool {
    MemoryUnitPool() {
        rifle.mName = u"rifle";
        rifle.mAttackRange = 40.0f;
        auto soldier = std::make_shared<ASoldierModel>();
        soldier->mpInfo = &rifle;
        soldier->mpWeapon = std::make_shared<CSoldierWeapon>(1.5, 0, nullptr);
        pool.mSoldierModels[String(u"rifle")] = soldier;
        auto row = std::make_unique<CSquadInfo>();
        row->mName = u"rifles";
        row->mTypeName = u"rifles squad";
        row->mAmmoCapacity = 50.0f;
        row->mFoodCapacity = 30.0f;
        row->mMembers.assign(2, &rifle);
        pool.mDefaultSqdInfo = std::move(row);
        auto info = std::make_unique<CVehicleInfo>();
        info->mName = u"tank";
        info->mLength = 6.0f;
        info->mWidth = 3.0f;
        info->mSpeed = 10.0f;
        info->mAttackRange = 300.0f;
        info->mAmmoCapacity = 40.0f;
        info->mFuelCapacity = 200.0f;
        for (VehicleParamSet& p : info->mParamSets) {
            p.mSetSpeed = 8.0f;
            p.mSightRange = 400.0f;
            p.mReloadTime = 4.0f;
        }
        for (const char16_t* type : {u"tank", u"tank_death"}) {
            auto model = std::make_shared<AVehicleModel>();
            model->mInfo = info.get();
            model->mModelName = type;
            model->mIconId = String(u"icon_tank");
            pool.mVehicleModels[String(type)] = model;
        }
        pool.mVehicleInfos[String(u"tank")] = std::move(info);
    }
    MemoryUnitPool(const MemoryUnitPool&) = delete;
    MemoryUnitPool& operator=(const MemoryUnitPool&) = delete;

    void Install() { SetUnitModelsPool(&pool); }

    CModelsPool pool;
    CSoldierInfo rifle;
};
