#pragma once
// Vehicle types made in memory for the driving tests and benchmarks: a
// models pool (installed while the object lives) holding "tank" (pivots,
// main gun), "truck" (cannot pivot) and "rocket" (a rocket launcher of 4
// rockets, 0.5 s apart), each 6 long and 3 wide with its "<type>_death"
// wreck, and a maker of real vehicles on a level.

#include <memory>
#include <string>

#include "ailib/aarmament.h"
#include "Engine/models/ModelsPool.h"
#include "Engine/models/SoldierModel.h"
#include "Engine/models/VehicleModel.h"
#include "Engine/units/Soldier.h"
#include "Engine/units/UnitFactory.h"
#include "Engine/units/Vehicle.h"
#include "tests/support/LevelBuilder.h"
#include "tests/support/VehicleInfo.h"

namespace aitest {

struct VehicleTypes {
    // Turn radius, acceleration, road speed, cross-country speed (skill
    // level 0), pivot rate, work time unit and reload time of every type.
    static constexpr float kTurnRadius = 8.0f;
    static constexpr float kAcceleration = 2.0f;
    static constexpr float kRoadSpeed = 10.0f;
    static constexpr float kFieldSpeed = 6.0f;
    static constexpr float kPivotRate = 1.0f;
    static constexpr float kWorkTime = 2.0f;
    static constexpr float kReload = 4.0f;

    VehicleTypes() {
        SetUnitModelsPool(&pool);
        tank = Add(u"tank", true);
        truck = Add(u"truck", false);
        rocket = Add(u"rocket", true);
        Model(u"tank")->mGun =
            std::make_unique<CGunArmament>(new CShellInfo(String(), String(), u"he", true, 50.0, 10.0), nullptr);
        Model(u"rocket")->mRocketSalvo =
            std::make_unique<CRocketSalvo>(4, new CShellInfo(String(), String(), u"rocket", true, 80.0, 20.0), 0.5);
    }
    ~VehicleTypes() { SetUnitModelsPool(nullptr); }
    VehicleTypes(const VehicleTypes&) = delete;
    VehicleTypes& operator=(const VehicleTypes&) = delete;

    CVehicleInfo* Add(const char16_t* type, bool pivots) {
        CVehicleInfo* info = testsupport::AddVehicleInfo(pool, type, 6.0f, 3.0f);
        info->mSpeed = kRoadSpeed;
        info->mTurnRadius = kTurnRadius;
        info->mAcceleration = kAcceleration;
        info->mTurnRate = kPivotRate;
        info->mTurnsOnSpot = pivots;
        info->mTurretTurnRate = 0.5f;
        info->mArmorFront = 5.0f;
        for (VehicleParamSet& p : info->mParamSets) {
            p.mSetSpeed = kFieldSpeed;
            p.mGroup6Value = kWorkTime;
            p.mReloadTime = kReload;
        }
        for (const std::u16string& name : {std::u16string(type), std::u16string(type) + u"_death"}) {
            auto model = std::make_shared<AVehicleModel>();
            model->mInfo = info;
            model->mModelName = name;
            model->mIconId = String((u"icon_" + std::u16string(type)).c_str());
            pool.mVehicleModels[String(name.c_str())] = model;
        }
        return info;
    }
    AVehicleModel* Model(const char16_t* type) { return pool.mVehicleModels[String(type)].get(); }
    // A soldier type under its info's name, armed with a rifle of range 1.
    void AddSoldier(CSoldierInfo& info) {
        auto model = std::make_shared<ASoldierModel>();
        model->mpInfo = &info;
        model->mpWeapon = std::make_shared<CSoldierWeapon>(1.0, 0, nullptr);
        pool.mSoldierModels[String(info.mName)] = model;
    }

    // A vehicle of the type for player 1 on the level, owned by its world.
    static CVehicle* Place(TestLevel& level, const char16_t* type, const Point2d& at, float heading = 0.0f,
                           int32_t kind = kUnitTank, int32_t player = 1) {
        auto vehicle = CreateVehicle(kind, nullptr, at, heading, WString(type));
        if (!vehicle) return nullptr;
        vehicle->SetPlayer(player);
        // The vehicle files itself in its kind list; the world owns it from here.
        vehicle->AddToWorld(&level.World());
        return vehicle.release();
    }

    CModelsPool pool;
    CVehicleInfo* tank = nullptr;
    CVehicleInfo* truck = nullptr;
    CVehicleInfo* rocket = nullptr;
};

}  // namespace aitest
