#pragma once
// Squads and vehicles on one level: the driving tests' vehicle types ("tank",
// "truck", "rocket", 6 long and 3 wide, no loading points) in a pool that
// also holds a "rifle" soldier and squad rows of it, over a level built by
// the level builder (flat ground at 100 m, players 1 allies and 2 axis).

#include <gtest/gtest.h>

#include <iterator>
#include <memory>
#include <vector>

#include "ailib/aarmament.h"
#include "Engine/core/Logger.h"
#include "Engine/models/SoldierModel.h"
#include "Engine/units/Soldier.h"
#include "Engine/units/Squad.h"
#include "Engine/units/Target.h"
#include "tests/support/VehicleTypes.h"

class CrewLevelTest : public testing::Test {
protected:
    void SetUp() override {
        CLogger::Instance();
        rifle.mName = u"rifle";
        rifle.mAttackRange = 40.0f;
        rifle.mGrenadeRange = 20.0f;
        auto model = std::make_shared<ASoldierModel>();
        model->mpInfo = &rifle;
        model->mpWeapon = std::make_shared<CSoldierWeapon>(30.0, 0, nullptr);
        types.pool.mSoldierModels[String(u"rifle")] = model;
        types.pool.mDefaultSqdInfo = Row(u"default", 2);
    }
    void TearDown() override { level.reset(); }

    std::unique_ptr<CSquadInfo> Row(const char16_t* name, size_t count) {
        auto row = std::make_unique<CSquadInfo>();
        row->mName = name;
        row->mAmmoCapacity = 50.0f;
        row->mFoodCapacity = 30.0f;
        row->mMembers.assign(count, &rifle);
        return row;
    }
    // A squad of count rifle men for the player, around the point.
    CSquad* AddSquad(size_t count, const Point2d& at, int32_t player = 1, const char16_t* name = u"alpha") {
        const String row(Format(u"row%d", int(count)));
        if (!types.pool.GetSquadInfo(row)) types.pool.mSquadInfos[row] = Row(row.c_str(), count);
        auto squad = std::make_unique<CSquad>(nullptr, at, 0.0f, row);
        squad->mName = String(name);
        squad->SetPlayer(player);
        return level->Add(std::move(squad));
    }
    CVehicle* AddVehicle(const char16_t* type, const Point2d& at, float heading = 0.0f, int32_t kind = kUnitTank,
                         int32_t player = 2) {
        CVehicle* v = aitest::VehicleTypes::Place(*level, type, at, heading, kind, player);
        EXPECT_NE(v, nullptr);
        return v;
    }
    // A fresh level (the old one goes first: one terrain at a time).
    void Rebuild() {
        level.reset();
        level = std::make_unique<aitest::TestLevel>();
    }
    CUnitSet& World() { return level->World(); }
    double Now() { return World().mWorldTime; }
    CUnit* Named(const char16_t* name) { return World().getUnit(World().getUnitId(String(name))); }
    // Soldiers found by a region query around the point.
    uint32_t SoldiersNear(const Point2d& at, double radius = 1.0) {
        CUnit* last = nullptr;
        return World().countUnits(CircleRegion(at, radius), {kTypeSoldier}, &last, UINT32_MAX);
    }
    // The types of a unit's queued orders, front first.
    static std::vector<int32_t> OrderTypes(const CUnit* unit) {
        std::vector<int32_t> out;
        for (const auto& order : unit->mOrders.Orders()) out.push_back(order->mType);
        return out;
    }
    template <class T>
    static const T* OrderAt(const CUnit* unit, size_t i) {
        const auto& orders = unit->mOrders.Orders();
        return i < orders.size() ? dynamic_cast<const T*>(std::next(orders.begin(), std::ptrdiff_t(i))->get())
                                 : nullptr;
    }

    aitest::VehicleTypes types;
    CSoldierInfo rifle;
    std::unique_ptr<aitest::TestLevel> level = std::make_unique<aitest::TestLevel>();
};
