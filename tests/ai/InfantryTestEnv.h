#pragma once
// The fixture of the soldier and squad tests: a models pool holding soldier
// models made in memory ("rifle" with its info and a weapon, "no_info"
// without info), a default squad row of two rifle men, squad rows the test
// adds, and an AI world with its trees built.

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "ailib/aarmament.h"
#include "Engine/ai/UnitSet.h"
#include "Engine/core/Logger.h"
#include "Engine/models/ModelsPool.h"
#include "Engine/models/SoldierModel.h"
#include "Engine/units/Soldier.h"
#include "tests/units/UnitTestUtil.h"

class InfantryTest : public testing::Test {
protected:
    void SetUp() override {
        CLogger::Instance();
        SetUnitModelsPool(&pool);
        info.mName = u"rifle";
        info.mAttackRange = 40.0f;
        info.mGrenadeRange = 20.0f;
        AddModel(u"rifle", &info);
        AddModel(u"no_info", nullptr);
        pool.mDefaultSqdInfo = std::make_unique<CSquadInfo>();
        pool.mDefaultSqdInfo->mName = u"default";
        pool.mDefaultSqdInfo->mMembers = {&info, &info};
        ASSERT_TRUE(world.buildTrees(Box3(Vector3(-1000, -1000, -100), Vector3(1000, 1000, 100))));
    }
    void TearDown() override { SetUnitModelsPool(nullptr); }

    void AddModel(const char16_t* type, CSoldierInfo* withInfo) {
        auto model = std::make_shared<ASoldierModel>();
        model->mpInfo = withInfo;
        model->mpWeapon = std::make_shared<CSoldierWeapon>(1.5, 0, nullptr);
        pool.mSoldierModels[String(type)] = model;
    }
    std::unique_ptr<CSoldier> Make(const Point2d& at = {}) {
        return CSoldier::Create(nullptr, at, 0.0f, WString(u"rifle"));
    }
    // Saves, loads into a fresh soldier, saves again: the second record
    // must equal the first.
    std::unique_ptr<CSoldier> RoundTrip(CSoldier& soldier, Bytes* first = nullptr, bool same = true) {
        const Bytes bytes = SavedBytes(soldier);
        CSaveBuffer in;
        AssignBytes(in, bytes);
        auto loaded = std::make_unique<CSoldier>();
        EXPECT_TRUE(loaded->Load(&in));
        EXPECT_EQ(in.Remaining(), 0u);
        if (same) {
            EXPECT_EQ(SavedBytes(*loaded), bytes);
        }
        if (first) *first = bytes;
        return loaded;
    }

    // A squad row of count rifle men.
    CSquadInfo* AddSquad(const char16_t* name, size_t count) {
        auto row = std::make_unique<CSquadInfo>();
        row->mName = name;
        row->mTypeName = std::u16string(name) + u" squad";
        row->mAmmoCapacity = 50.0f;
        row->mFoodCapacity = 30.0f;
        row->mMembers.assign(count, &info);
        CSquadInfo* out = row.get();
        pool.mSquadInfos[String(name)] = std::move(row);
        return out;
    }

    CModelsPool pool;
    CSoldierInfo info;
    CUnitSet world;
};

