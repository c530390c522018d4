// Units built from the sample pool (data/Assets): a squad of the sample
// squad table with its named members, and a vehicle of each class from the
// sample vehicle types, registered with the AI world.

#include <gtest/gtest.h>

#include <memory>

#include "Engine/ai/UnitSet.h"
#include "Engine/models/ModelInstance.h"
#include "Engine/models/SoldierModel.h"
#include "Engine/models/VehicleModel.h"
#include "Engine/units/Squad.h"
#include "Engine/units/UnitFactory.h"
#include "Engine/units/Vehicle.h"
#include "support/SampleUnitPool.h"

namespace {

// Builds a squad, vehicles, a plane and a boat from the sample data and compares each with the
// table row it was made from. SetUp needs a ready sample pool before it makes a new unit set with
// its search trees, so every test starts with an empty world. The squad and the ground vehicles
// are registered and then left to that world, while the plane and the boat stay owned by their
// test. TearDown ends the world while the pool, whose rows the units point into, is still alive.
class SampleUnitsTest : public testing::Test {
protected:
    void SetUp() override {
        // The failure returns from SetUp at once, so the test body is skipped; TearDown still runs
        // and resets a null pointer harmlessly.
        if (!sample.Ready())
            GTEST_FAIL() << "the sample pool needs an EGL device with OpenGL 3.3 core (Mesa llvmpipe: libegl-mesa0, "
                            "libgl1-mesa-dri) and data/Assets";
        world = std::make_unique<CUnitSet>();
        ASSERT_TRUE(world->buildTrees(Box3(Vector3(-1000, -1000, -100), Vector3(1000, 1000, 100))));
    }
    void TearDown() override { world.reset(); }

    SampleUnitPool sample{TEST_DATA_DIR};
    std::unique_ptr<CUnitSet> world;
};

TEST_F(SampleUnitsTest, SquadOfTheSampleTable) {
    auto* squad = new CSquad(nullptr, {100, 100}, 0.0f, String(u"rifle_squad"));
    // The name is set before the squad joins the world because the members' expected names,
    // alpha.0, alpha.1 and so on, are built from it.
    squad->mName = String(u"alpha");
    squad->AddToWorld(world.get());
    world->addToKindList(squad);
    const CSquadInfo* row = sample.Pool().GetSquadInfo(String(u"rifle_squad"));
    ASSERT_NE(row, nullptr);
    // Fatal, because the loop uses one index for both lists and a shorter row would be read past
    // its end.
    ASSERT_EQ(squad->mMembers.size(), row->mMembers.size());
    for (size_t i = 0; i < squad->mMembers.size(); ++i) {
        SCOPED_TRACE(i);
        const CSoldier* soldier = squad->mMembers[i];
        EXPECT_TRUE(soldier->IsValid());
        EXPECT_EQ(soldier->mName, String(Format(u"alpha.%d", int(i))));
        EXPECT_EQ(world->getUnit(soldier->mID), soldier);
        EXPECT_EQ(soldier->mTypeName, row->mMembers[i]->mName);
    }
    EXPECT_EQ(world->getUnit(squad->mID), squad);
}

TEST_F(SampleUnitsTest, EveryVehicleClass) {
    // The expected names end in a number that runs on across the kinds: the second truck is 4, not
    // 2. Moving or inserting a row therefore changes the names of the rows after it.
    struct Case {
        int32_t kind;
        const char16_t* type;
        int32_t flag;
        const char* name;
    } cases[] = {
        {kUnitTank, u"battle_tank", kTypeTank, "icon_battle_tank_1"},
        {kUnitArmoredCar, u"scout_tank", kTypeArmoredCar, "icon_scout_tank_2"},
        {kUnitTruck, u"supply_truck", kTypeTruck, "icon_supply_truck_3"},
        {kUnitTruck, u"rocket_truck", kTypeTruck, "icon_rocket_truck_4"},
        {kUnitGun, u"field_gun", kTypeGun, "icon_field_gun_5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<CVehicle> vehicle = CreateVehicle(c.kind, nullptr, {200, 200}, 0.0f, WString(c.type));
        ASSERT_NE(vehicle, nullptr);
        EXPECT_EQ(vehicle->CAIObject::mKind, c.kind);
        EXPECT_EQ(vehicle->mTypeFlag, c.flag);
        // Compares addresses: the vehicle must point at the pool's own row, not at an equal copy.
        EXPECT_EQ(vehicle->mpInfo, sample.Pool().GetVehicleInfo(String(c.type)));
        EXPECT_EQ(vehicle->mpDeadModelInstance->getAModel()->mModelName, std::u16string(c.type) + u"_death");
        EXPECT_EQ(vehicle->GetTypeName(), WString(c.type));
        // Both sides are booleans, so a transport model must exist exactly when the row names one.
        EXPECT_EQ(vehicle->mpTransportModelInstance != nullptr, !vehicle->mpInfo->mTransportModel.empty());
        vehicle->AddToWorld(world.get());
        EXPECT_EQ(vehicle->mName.ToUtf8(), c.name);
        // A fatal check between AddToWorld and this line would return early and let the unique_ptr
        // delete a unit the world still holds.
        vehicle.release();  // the world's
    }
    EXPECT_EQ(world->mTanks.size(), 1u);
    EXPECT_EQ(world->mArmoredCars.size(), 1u);
    EXPECT_EQ(world->mTrucks.size(), 2u);
    EXPECT_EQ(world->mGuns.size(), 1u);
}

// The plane and the boat of the sample pool, as the unit set file and the
// scripts make them: each has its model, its wreck model and a gun with
// ammunition, so a battleplane strafes, a bomber drops and a boat fires.
TEST_F(SampleUnitsTest, ThePlaneAndTheBoatAreMadeArmed) {
    PlaneSpec spec;
    spec.type = u"fighter_plane";
    spec.position = {200, 200};
    spec.role = 4;
    spec.charge = 40;
    ASSERT_TRUE(PlaneMaker());
    std::unique_ptr<CUnit> plane = PlaneMaker()(spec);
    ASSERT_TRUE(BoatMaker());
    std::unique_ptr<CUnit> boat = BoatMaker()({300, 300}, 0.0f, WString(u"patrol_boat"));
    // std::pair decays both literals to const char16_t*, giving the two entries the one type the
    // braced list needs although the strings differ in length.
    for (const auto& [unit, type] : {std::pair{plane.get(), u"fighter_plane"}, std::pair{boat.get(), u"patrol_boat"}}) {
        SCOPED_TRACE(WideToUtf8(type));
        const auto* vehicle = dynamic_cast<const CVehicle*>(unit);
        ASSERT_NE(vehicle, nullptr);
        EXPECT_EQ(vehicle->mpInfo, sample.Pool().GetVehicleInfo(String(type)));
        ASSERT_NE(vehicle->mpDeadModelInstance, nullptr);
        EXPECT_EQ(vehicle->mpDeadModelInstance->getAModel()->mModelName, std::u16string(type) + u"_death");
        EXPECT_NE(vehicle->mpGun, nullptr);
        EXPECT_GT(vehicle->mSupply.mAmmo, 0.0f);
    }
    EXPECT_EQ(plane->mTypeFlag, kTypePlane);
    EXPECT_EQ(boat->mTypeFlag, kTypeBoat);
}

}  // namespace
