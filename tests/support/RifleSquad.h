#pragma once
// The rifleman of the battle tests and benchmarks and a squad row of him.

#include <cstddef>
#include <memory>

#include "Engine/models/ModelsPool.h"
#include "Engine/models/SoldierModel.h"

namespace aitest {

// The battle benchmarks' rifleman (50 m range, 10 damage a bullet) as the
// soldier model "rifle" of the pool, and a squad row of members of him (500
// rounds, 100 food). The pool points at rifle: it must outlive the pool's use.
inline void AddRifleSquadRow(CModelsPool& pool, CSoldierInfo& rifle, const char16_t* row, size_t members) {
    rifle.mName = u"rifle";
    rifle.mAttackRange = 50.0f;
    rifle.mGrenadeRange = 20.0f;
    rifle.mFoodUse = 1.0f;
    rifle.mAmmoPerShot = 1.0f;
    auto model = std::make_shared<ASoldierModel>();
    model->mpInfo = &rifle;
    model->mpWeapon = std::make_shared<CSoldierWeapon>(10.0, 0, nullptr);
    pool.mSoldierModels[String(u"rifle")] = model;
    auto squad = std::make_unique<CSquadInfo>();
    squad->mName = row;
    squad->mAmmoCapacity = 500.0f;
    squad->mFoodCapacity = 100.0f;
    squad->mMembers.assign(members, &rifle);
    pool.mSquadInfos[String(row)] = std::move(squad);
}

}  // namespace aitest
