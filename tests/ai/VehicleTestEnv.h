#pragma once
// The fixture of the vehicle tests: the infantry fixture's pool and AI world,
// plus vehicle models made in memory: "tank", "truck", "car" and "gun" (each
// with its "<type>_death" wreck and its own info; the gun is towed by
// "tractor"), "no_wreck" (no wreck model) and "no_info" (a model without info).

#include <gtest/gtest.h>

#include <memory>

#include "ailib/aarmament.h"
#include "Engine/models/ModelInstance.h"
#include "Engine/models/VehicleModel.h"
#include "Engine/units/UnitFactory.h"
#include "Engine/units/Vehicle.h"
#include "tests/ai/InfantryTestEnv.h"
#include "tests/support/VehicleInfo.h"

class VehicleUnitTest : public InfantryTest {
protected:
    void SetUp() override {
        InfantryTest::SetUp();
        tank = AddType(u"tank", u"icon_tank", 6.0f, 3.0f);
        tank->mArmorFront = 5.0f;
        AddType(u"truck", u"icon_truck", 5.0f, 2.5f);
        AddType(u"car", u"icon_car", 4.0f, 2.0f);
        gun = AddType(u"gun", u"icon_gun", 3.0f, 2.0f);
        gun->mTransportModel = u"tractor";
        gun->mSpeed = 2.0f;
        AddType(u"tractor", u"icon_tractor", 4.0f, 2.0f);
        AddModel(u"no_wreck", AddInfo(u"no_wreck", 1.0f, 1.0f), u"icon_x");
        AddModel(u"no_info", nullptr, u"icon_x");
        AddModel(u"no_info_death", nullptr, u"");
        pool.mVehicleModels[String(u"tank")]->mCrewCount = 0;
        pool.mVehicleModels[String(u"tank")]->mTransport = true;
        pool.mVehicleModels[String(u"tank")]->mGun =
            std::make_unique<CGunArmament>(new CShellInfo(String(), String(), u"he", true, 50.0, 10.0), nullptr);
        pool.mVehicleModels[String(u"truck")]->mRocketSalvo =
            std::make_unique<CRocketSalvo>(4, new CShellInfo(String(), String(), u"rocket", true, 80.0, 20.0), 0.5);
    }

    // Each skill level a little better than the one before.
    CVehicleInfo* AddInfo(const char16_t* name, float length, float width) {
        CVehicleInfo* row = testsupport::AddVehicleInfo(pool, name, length, width);
        for (int level = 0; level < kSkillLevels; ++level) {
            VehicleParamSet& p = row->mParamSets[level];
            p.mCurveValue += float(level);
            p.mSetSpeed += float(level);
            p.mSightRange += 10.0f * float(level);
            p.mFracOrValue += float(level);
        }
        return row;
    }
    void AddModel(const char16_t* type, CVehicleInfo* withInfo, const char16_t* icon) {
        auto model = std::make_shared<AVehicleModel>();
        model->mInfo = withInfo;
        model->mModelName = type;
        model->mIconId = String(icon);
        pool.mVehicleModels[String(type)] = model;
    }
    CVehicleInfo* AddType(const char16_t* type, const char16_t* icon, float length, float width) {
        CVehicleInfo* row = AddInfo(type, length, width);
        AddModel(type, row, icon);
        AddModel((std::u16string(type) + u"_death").c_str(), row, u"");
        return row;
    }

    std::unique_ptr<CVehicle> MakeVehicle(int32_t kind, const char16_t* type, const Point2d& at = {100, 100},
                                          float heading = 0.0f) {
        return CreateVehicle(kind, nullptr, at, heading, WString(type));
    }

    CVehicleInfo* tank = nullptr;
    CVehicleInfo* gun = nullptr;
};
