#pragma once
// Soldiers on a level: the models pool of the infantry tests (a "rifle"
// soldier with a bullet weapon, a "mortar" soldier whose weapon fires
// shells) and squad rows of it, over a level built by the level builder
// (terrain, AI world, players 1 allies and 2 axis, a fixed seed). Squads
// join the level as a level load adds them; the simulation step drives
// them.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "ailib/aarmament.h"
#include "Engine/core/Logger.h"
#include "Engine/models/ModelServices.h"
#include "Engine/models/ModelsPool.h"
#include "Engine/models/SoldierModel.h"
#include "Engine/units/Soldier.h"
#include "Engine/units/Squad.h"
#include "tests/support/LevelBuilder.h"

class SoldierLevelTest : public testing::Test {
protected:
    void SetUp() override {
        CLogger::Instance();
        SetUnitModelsPool(&pool);
        rifle.mName = u"rifle";
        rifle.mAttackRange = 40.0f;
        rifle.mGrenadeRange = 20.0f;
        rifle.mFoodUse = 1.0f;
        rifle.mAmmoPerShot = 1.0f;
        AddModel(u"rifle", &rifle, nullptr);
        mortar = rifle;
        mortar.mName = u"mortar";
        mortar.mAttackRange = 200.0f;
        mortar.mGrenadeRange = 0.0f;
        AddModel(u"mortar", &mortar, new CShellInfo(String(), String(), u"ShotArm", true, 50.0, 8.0));
        pool.mDefaultSqdInfo = MakeRow(u"default", 2, &rifle);
        // The sounds soldiers play, recorded by name.
        ModelServices().getSoundIndex = [this](const String& name) {
            sounds.push_back(name.str());
            return int32_t(sounds.size() - 1);
        };
        ModelServices().play3D = [this](int32_t index, const Vector3*) {
            played.push_back(sounds[size_t(index)]);
            return 0;
        };
    }
    void TearDown() override {
        level.reset();
        ModelServices().getSoundIndex = nullptr;
        ModelServices().play3D = nullptr;
        SetUnitModelsPool(nullptr);
    }

    void AddModel(const char16_t* type, CSoldierInfo* info, CShellInfo* shot) {
        auto model = std::make_shared<ASoldierModel>();
        model->mpInfo = info;
        // A bullet does 30 hit points.
        model->mpWeapon = std::make_shared<CSoldierWeapon>(30.0, 0, shot);
        pool.mSoldierModels[String(type)] = model;
    }
    // A squad row of count soldiers of the info, called "<name> squad".
    static std::unique_ptr<CSquadInfo> MakeRow(const char16_t* name, size_t count, CSoldierInfo* info) {
        auto row = std::make_unique<CSquadInfo>();
        row->mName = name;
        row->mTypeName = std::u16string(name) + u" squad";
        row->mAmmoCapacity = 50.0f;
        row->mFoodCapacity = 30.0f;
        row->mMembers.assign(count, info);
        return row;
    }
    CSquadInfo* AddSquad(const char16_t* name, size_t count, CSoldierInfo* info) {
        auto row = MakeRow(name, count, info);
        CSquadInfo* out = row.get();
        pool.mSquadInfos[String(name)] = std::move(row);
        return out;
    }

    // The level; every test builds its own before adding squads.
    aitest::TestLevel& Build(const aitest::LevelSpec& spec = {}) {
        level = std::make_unique<aitest::TestLevel>(spec);
        return *level;
    }
    // A squad of the row for a player, its first member at the point facing
    // heading, the others in formation around it; joined to the level.
    CSquad* AddSquadAt(const char16_t* row, int32_t player, const Point2d& at, float heading = 0.0f,
                       const char16_t* name = u"alpha") {
        auto squad = std::make_unique<CSquad>(nullptr, at, heading, String(row));
        squad->mName = String(name);
        squad->SetPlayer(player);
        return level->Add(std::move(squad));
    }
    // Skill values shared by the squad's members: dispersion, view
    // distance and the pause after aiming.
    static void SetSkills(CSquad* squad, float dispersion, float view, float pause) {
        squad->mSkillValues[0] = dispersion;
        squad->mSkillValues[2] = view;
        squad->mSkillValues[5] = pause;
    }

    CModelsPool pool;
    CSoldierInfo rifle, mortar;
    std::unique_ptr<aitest::TestLevel> level;
    std::vector<std::u16string> sounds;
    std::vector<std::u16string> played;
};
