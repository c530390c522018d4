#pragma once
// The vehicle type record the tests make in memory: a plausible type of the
// given size, kept by the models pool under its name; a suite changes the
// values its cases are about.

#include <memory>

#include "Engine/models/ModelsPool.h"

namespace testsupport {

inline CVehicleInfo* AddVehicleInfo(CModelsPool& pool, const char16_t* name, float length, float width) {
    auto row = std::make_unique<CVehicleInfo>();
    row->mName = name;
    row->mLength = length;
    row->mWidth = width;
    row->mSpeed = 10.0f;
    row->mArmorFront = 3.0f;
    row->mArmorSide = 1.5f;
    row->mAttackRange = 300.0f;
    row->mAmmoCapacity = 40.0f;
    row->mFuelCapacity = 200.0f;
    for (VehicleParamSet& p : row->mParamSets) {
        p.mCurveValue = 1.0f;
        p.mSetSpeed = 8.0f;
        p.mSightRange = 400.0f;
        p.mFracOrValue = 30.0f;
        p.mGroup6Value = 2.0f;
        p.mReloadTime = 4.0f;
    }
    CVehicleInfo* out = row.get();
    pool.mVehicleInfos[String(name)] = std::move(row);
    return out;
}

}  // namespace testsupport
