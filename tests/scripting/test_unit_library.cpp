// The script library `unit` as a mission script calls it on a level: a
// models pool made in memory ("tank" with two crew places, a gun and room
// for passengers, "truck" without; squads "rifles2" and "rifles3" of rifle
// men), units spawned by the script and found by name, then every function's
// result or exact message, and what the calls left in the units.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ailib/aarmament.h"
#include "Engine/models/ModelsPool.h"
#include "Engine/models/SoldierModel.h"
#include "Engine/models/VehicleModel.h"
#include "Engine/units/ComplexElement.h"
#include "Engine/units/Soldier.h"
#include "Engine/units/Squad.h"
#include "Engine/units/Target.h"
#include "Engine/units/Vehicle.h"
#include "scripting/MissionTestSupport.h"

namespace {

using missiontest::MissionTest;

// Fixture for the tests of the script's unit calls. SetUp fills a models pool owned by the fixture
// and registers it, after which the scripts spawn units from it by type name. The helpers then
// look into World() from the C++ side, so a test can compare what a call returned with what it
// left in the units. Steps run in order against one level and one Lua state, so ids, names, orders
// and the selection carry over from step to step.
class UnitLibrary : public MissionTest {
protected:
    // The base class goes first and StartBare last, when the pool is registered and filled, since
    // the scripts spawn from it. A type added later than that would be missing for a script that
    // runs at start.
    void SetUp() override {
        MissionTest::SetUp();
        // Trigger ids count up from 0, and the region test relies on this: its Lua trigger must be
        // 0 and its circle 1. Triggers left behind by an earlier test would shift them.
        MissionTriggers().Clear();
        SetUnitModelsPool(&pool);
        rifle.mName = u"rifle";
        auto soldier = std::make_shared<ASoldierModel>();
        // The model and the squad rows hold plain pointers to the fixture's single rifle record,
        // so it has to stay in place as long as units are spawned from the pool.
        soldier->mpInfo = &rifle;
        soldier->mpWeapon = std::make_shared<CSoldierWeapon>(1.5, 0, nullptr);
        pool.mSoldierModels[String(u"rifle")] = soldier;
        // Makes one row per squad size. A squad lists its men as pointers to soldier records, so
        // "rifles3" is the same rifle pointer three times, and the length of the list is the size
        // that placeCrew compares with the crew places.
        for (auto [name, count] : {std::pair{u"rifles2", 2}, std::pair{u"rifles3", 3}}) {
            auto row = std::make_unique<CSquadInfo>();
            row->mName = name;
            row->mMembers.assign(size_t(count), &rifle);
            pool.mSquadInfos[String(name)] = std::move(row);
        }
        // The arguments after the type are crew places and room for passengers. The truck gets 0
        // and false so that placePassengers has a vehicle to refuse.
        AddVehicleType(u"tank", 2, true);
        AddVehicleType(u"truck", 0, false);
        // Has to follow AddVehicleType, which creates the "tank" entry changed here. The
        // "tank_death" model and the truck stay without a gun.
        pool.mVehicleModels[String(u"tank")]->mGun =
            std::make_unique<CGunArmament>(new CShellInfo(String(), String(), u"he", true, 50.0, 10.0), nullptr);
        StartBare();
    }
    // The level goes first, while the pool its units were spawned from is still registered. The
    // pool is then unregistered because it is a member of the fixture and dies with it; a pointer
    // left behind would dangle in the next test.
    void TearDown() override {
        level.reset();
        SetUnitModelsPool(nullptr);
        MissionTest::TearDown();
    }
    // Registers one vehicle record and two models that point at it: for "tank" these are "tank"
    // and "tank_death". Both get the same crew places and passenger flag, so a change to one model
    // afterwards, like the tank's gun, does not reach the other.
    void AddVehicleType(const char16_t* type, int32_t crew, bool transport) {
        auto info = std::make_unique<CVehicleInfo>();
        info->mName = type;
        info->mLength = 6.0f;
        info->mWidth = 3.0f;
        info->mSpeed = 10.0f;
        info->mAmmoCapacity = 40.0f;
        for (const std::u16string& name : {std::u16string(type), std::u16string(type) + u"_death"}) {
            auto model = std::make_shared<AVehicleModel>();
            // A plain pointer, taken before the record is moved into the pool below. Moving a
            // unique_ptr hands over ownership and leaves the object where it is, so the pointer
            // stays good for as long as the pool keeps the record.
            model->mInfo = info.get();
            model->mModelName = name;
            model->mIconId = String(u"icon");
            model->mCrewCount = crew;
            model->mTransport = transport;
            pool.mVehicleModels[String(name)] = model;
        }
        pool.mVehicleInfos[String(type)] = std::move(info);
    }

    // Looks the name up again at each call, so a check made after unit.delete sees null and not a
    // stale pointer.
    CUnit* Named(const char16_t* name) { return World().getUnit(World().getUnitId(String(name))); }
    // Gives null both for a name that is not found and for a unit of another kind, so a test has
    // to check the result before using it.
    CVehicle* Vehicle(const char16_t* name) { return dynamic_cast<CVehicle*>(Named(name)); }
    CSquad* Squad(const char16_t* name) { return dynamic_cast<CSquad*>(Named(name)); }
    // Lists the types of the queued orders from front to back. Comparing the whole list also shows
    // that refused calls added nothing and that the order of the calls was kept.
    std::vector<int32_t> OrderTypes(const CUnit* u) {
        std::vector<int32_t> types;
        for (const auto& order : u->mOrders.Orders()) types.push_back(order->mType);
        return types;
    }
    // Counts occupied slots, not the table's length: the table can hold null entries. The
    // comparison adds 1 for a unit and 0 for an empty slot.
    size_t UnitCount() {
        size_t n = 0;
        for (const CUnit* u : World().mUnits) n += u != nullptr;
        return n;
    }

    CModelsPool pool;
    CSoldierInfo rifle;
};

// Units: t1 tank 256, s1 squad 257 (soldiers 258, 259), tr truck 260, s3 squad 261.
constexpr const char* kSpawn =
    "unit.spawnVehicle('t1', 'tank', 100, 100, 0, 1, _TypeTank) unit.spawnSquad('s1', 'rifles2', 120, 100, 0, 1) "
    "unit.spawnVehicle('tr', 'truck', 140, 100, 90, 2, _TypeTruck) unit.spawnSquad('s3', 'rifles3', 160, 100, 0, 1)";

}  // namespace

TEST_F(UnitLibrary, SpawnsCheckEverythingBeforeTheyBuild) {
    // Taken before the first spawn, because the check further down counts new units relative to
    // whatever the bare level already holds.
    const size_t before = UnitCount();
    // Each step gives the script, the expected result or message, whether it is an error, and
    // optionally a check of the units. The first step must come first, as later ones collide with
    // the name t1. Bad calls often break two rules at once to pin the order of the checks:
    // spawnVehicle with a taken name and player 9 reports the name. Refused spawns use up no id,
    // so the squad still gets 257 after the tank's 256, and its second soldier s1.1 gets 259.
    RunSteps({
        {"unit.spawnVehicle('t1', 'tank', 100, 100, 90, 1, _TypeTank)", "256", false,
         [this] {
             CVehicle* t = Vehicle(u"t1");
             ASSERT_NE(t, nullptr);
             EXPECT_EQ(t->CAIObject::mKind, kUnitTank);
             EXPECT_EQ(t->mPlayer, 1);
             // Scripts give angles in degrees and the unit keeps radians: 90 becomes pi/2, about
             // 1.5707964.
             EXPECT_FLOAT_EQ(t->CAIObject::mRotation, 1.5707964f);
             EXPECT_EQ(World().mTanks.size(), 1u);
         }},
        {"unit.spawnVehicle('t1', 'tank', 0, 0, 0, 9, _TypeTank)", "spawnVehicle failed - unit with name t1 exist, id - 256 ",
         true},
        {"unit.spawnVehicle('p', 'tank', 0, 0, 0, 1, _TypePlane)",
         "spawnVehicle failed - invalid unit type - 16(must be _TypeTank, _TypeTruck, _TypeArmoredCar, _TypePlane, "
         "_TypeGun)",
         true},
        {"unit.spawnVehicle('x', 'tank', 0, 0, 0, 7, _TypeTank)", "spawnVehicle failed - invalid player ID - 7", true},
        {"unit.spawnVehicle('x', 'nothing', 0, 0, 0, 1, _TypeTruck)", "spawnVehicle failed - unknown type - nothing",
         true},
        {"unit.spawnVehicle('x', 'tank')",
         "spawnVehicle failed - invalid number of arguments - 2(Syntax: spawnVehicle('name', 'type', x, y, rot, "
         "playerID, type)) type - _TypeTank, _TypeTruck, _TypeArmoredCar, _TypePlane, _TypeBoat, _TypeGun",
         true},
        {"unit.spawnPlane('t1', 'plane', 0, 0, 0, 9, 1, 0, 100)", "spawnPlane failed - unit with name t1 exist, id - 256 ",
         true},
        {"unit.spawnPlane('pl', 'plane', 0, 0, 0, 1, 5, 0, 100)", "spawnPlane failed - unknown plane type - 5", true},
        {"unit.spawnPlane('pl', 'plane', 0, 0, 0, 1, 1, 0, 100, true)", "spawnPlane failed - unknown type - plane",
         true},
        // A ceiling under the lowest flight height would keep the plane in the
        // air standing still, or under the ground; the lowest itself passes on.
        {"unit.spawnPlane('pl', 'plane', 0, 0, 0, 1, 1, 0, -100)",
         "spawnPlane failed - ceiling -100 below the lowest flight height 50", true},
        {"unit.spawnPlane('pl', 'plane', 0, 0, 0, 1, 1, 0, 49.5, true)",
         "spawnPlane failed - ceiling 49.5 below the lowest flight height 50", true},
        {"unit.spawnPlane('pl', 'plane', 0, 0, 0, 1, 1, 0, 50)", "spawnPlane failed - unknown type - plane", true},
        {"unit.spawnPlane('pl', 'plane', 0, 0, 0, 1, 1, 0)",
         "spawnPlane failed - invalid number of arguments - 8(Syntax: spawnPlane('name', 'type', x, y, rot, playerID, "
         "planetype, charge, maxH, inAir))",
         true},
        // The squad checks its player before its name.
        {"unit.spawnSquad('t1', 'rifles2', 0, 0, 0, 9)", "spawnSquad failed - invalid player ID - 9", true},
        {"unit.spawnSquad('t1', 'rifles2', 0, 0, 0, 1)", "spawnSquad failed - unit with name t1 exist, id - 256 ",
         true},
        {"unit.spawnSquad('s1', 'nothing', 0, 0, 0, 1)", "spawnSquad failed - unknown type - nothing", true},
        {"unit.spawnSquad('s1', 'rifles2', 120, 100, 0, 1)", "257", false,
         [this, before] {
             ASSERT_NE(Squad(u"s1"), nullptr);
             // The size comes from the "rifles2" row, which lists the rifle record twice.
             EXPECT_EQ(Squad(u"s1")->GetMembers()->size(), 2u);
             EXPECT_EQ(World().mSquads.size(), 1u);
             EXPECT_EQ(UnitCount(), before + 4);  // the tank, the squad and its two soldiers
         }},
        {"unit.unitID('s1.1')", "259"},
        {"unit.unitID('nope')", "unitID failed - invalid unit name - nope", true},
    });
}

TEST_F(UnitLibrary, QueriesAndStateChanges) {
    // Stops the test if the spawning script fails, since every later step uses its units; the
    // script log is then printed with the failure.
    ASSERT_EQ(MissionLua().RunString(kSpawn), kScriptOk) << Log();
    // These are Lua globals, so the steps below can use them although each runs as its own piece
    // of script. The group g is the unit that the setName check finds under id 11.
    ASSERT_EQ(MissionLua().RunString("t1 = unit.unitID('t1') s1 = unit.unitID('s1') tr = unit.unitID('tr') "
                                     "g = group.create()"),
              kScriptOk);
    // The pointer is kept across all the steps. That holds because no step deletes t1: the kill is
    // refused for a tank, and the delete at the end takes the truck.
    CVehicle* tank = Vehicle(u"t1");
    ASSERT_NE(tank, nullptr);
    // Order matters here. setHP caps 250 at 100, and 0 leaves the tank in place, so it can be set
    // to 80 again and used further on. The angle is scaled by 1000 and rounded before comparing,
    // so a small float error cannot fail the step. An id without a unit is treated differently
    // from function to function: side, kill and setName return nothing, while setState, ready and
    // resume raise an error.
    RunSteps({
        {"unit.alive(0)", "false"},
        {"unit.alive(-1)", "false"},
        {"unit.alive(9999)", "false"},
        {"unit.alive(t1)", "true"},
        {"unit.side(9999)", "none"},
        {"unit.side(tr)", "1"},
        {"unit.player(tr)", "2"},
        {"unit.setHP(t1, 250)", "none", false, [tank] { EXPECT_EQ(tank->mHitPoints, 100); }},
        {"unit.setHP(t1, 0)", "none", false, [tank] { EXPECT_EQ(tank->mHitPoints, 0); }},
        {"unit.getHP(t1)", "0"},
        {"unit.setHP(t1, -5)", "setHP failed - hit points must not be negative - -5", true,
         [tank] { EXPECT_EQ(tank->mHitPoints, 0); }},
        {"unit.setHP(s1, 50)", "setHP failed - unit with id(257) is not a simple unit", true},
        {"unit.setHP(t1, 80)", "none"},
        {"unit.setrot(t1, 90)", "none"},
        {"math.floor(unit.getrot(t1) * 1000 + 0.5)", "90000"},
        {"select(2, unit.getpos(tr))", "100"},
        {"unit.setpos(tr, 145, 101)", "none", false, [this] { EXPECT_EQ(Named(u"tr")->mPosition.x, 145.0); }},
        {"unit.setState(t1, 2)", "none", false, [tank] { EXPECT_EQ(tank->mAggressive, 1); }},
        {"unit.setState(t1, 3)", "setState failed - state must be B_NORMAL or B_AGRESSIVE)", true},
        {"unit.setState(t1, 0)", "none", false, [tank] { EXPECT_EQ(tank->mAggressive, 0); }},
        {"unit.setState(9999, 0)", "setState failed - unit with id(9999) not found or dead)", true},
        {"unit.kill(t1)", "kill failed - airplane with id(256) not found", true},
        {"unit.kill(9999)", "none"},
        {"unit.ready(t1)", "true"},
        {"unit.ready(s1)", "ready failed - unit with id(257) is not tank or plane)", true},
        {"unit.ready(9999)", "ready failed - unit with id(9999) not found", true},
        {"unit.parent(unit.unitID('s1.0'), 0)", "257"},
        {"unit.parent(t1, 0)", "256"},
        {"unit.parent(t1, 3)",
         "parent failed - invalid level - 3. Must be _PARENTLEVEL0, _PARENTLEVEL1, _PARENTLEVEL2", true},
        {"unit.liedown(s1)", "none"},
        {"unit.kneel(unit.unitID('s1.0'))", "none"},
        {"unit.standup(t1)", "standup failed - unit with id(256) must be soldier or squad", true},
        {"unit.getHP(s1)", "getHP failed - unit with id(257) is not a simple unit", true},
        {"unit.getObserved(s1)", "getObserved failed - unit 257 is not vehicle or soldier", true},
        {"unit.getObserved(t1)", "false"},
        {"unit.getVictim(t1)", "none"},
        {"unit.persecutedUnit(t1)", "none"},
        {"unit.getAttackState(t1)", "false"},
        {"unit.victims(t1)", "0"},
        {"unit.busy(t1)", "false"},
        {"unit.getCover(t1)", "false"},
        {"unit.setName(9999, 'x')", "none"},
        {"unit.setName(t1, 'x')", "setName failed - unit with id(256) is not complex element)", true},
        {"unit.setName(g, 'Alpha')", "none", false,
         [this] { EXPECT_EQ(World().getUnit(11)->mName, String(u"Alpha")); }},
        {"unit.setPlayer(t1, 3)", "setPlayer failed - player id(3) not possible", true},
        {"unit.setPlayer(t1, 2)", "none", false, [tank] { EXPECT_EQ(tank->mSide, 1); }},
        {"unit.changePlayer(2, 5, _TypeAny)", "changePlayer failed - invalid player - 5", true},
        {"unit.changePlayer(2, 1, _TypeTank)", "none", false,
         [this, tank] {
             // The setPlayer step just before gave the tank to player 2, so changePlayer finds it
             // among that player's units and moves it to player 1.
             EXPECT_EQ(tank->mPlayer, 1);
             // The truck belongs to player 2 as well, but the call asks for _TypeTank, so it must
             // stay where it is.
             EXPECT_EQ(Named(u"tr")->mPlayer, 2);
         }},
        {"unit.resume(9999)", "resume failed - unit with id(9999) not found or dead)", true},
        {"unit.attack(t1, s1)", "attack failed - victim unit with id(257) is not a simple unit", true},
        {"unit.attack(t1)",
         "attack failed - invalid number of arguments - 1(Syntax: attack(unitID, unitID) or attack(unitID, x, y))",
         true},
        {"unit.halt(t1, 1)", "halt failed - invalid number of arguments - 2(Syntax: halt(unitID))", true},
        {"unit.setHP(t1, 'a')", "bad argument #2 to 'setHP' (number expected, got string)", true},
        {"unit.delete(tr)", "none", false, [this] { EXPECT_EQ(Named(u"tr"), nullptr); }},
        {"unit.alive(tr)", "false"},
    });
}

TEST_F(UnitLibrary, RegionTestsAndTheSelection) {
    ASSERT_EQ(MissionLua().RunString(kSpawn), kScriptOk) << Log();
    // Makes trigger 0, a Lua trigger that transgress refuses, and trigger 1, a circle of radius 5
    // around the tank at (100, 100). The truck at (140, 100) is 40 away and so outside it.
    ASSERT_EQ(MissionLua().RunString("t1 = unit.unitID('t1') tr = unit.unitID('tr') "
                                     "trigger.addLuaTrigger('f') trigger.addCircle(100, 100, 5, 0, _TypeAny)"),
              kScriptOk)
        << Log();
    // The tank stands at (100, 100) throughout. For the rectangle centred on (103, 100) it is 3
    // away, more than half of either side. At height 100 the triangle with its tip at (100, 110)
    // spans x from 95 to 105 and holds the tank; with the tip at (100, 95) it ends below it.
    // transgress looks at the unit before the trigger, so trigger 2 with unit 9999 gives false and
    // no error. While the selection is locked, select and unselect return normally but change
    // nothing.
    RunSteps({
        {"unit.inCircle(90, 100, 10, t1)", "false"},  // exactly R away
        {"unit.inCircle(90, 100, 10.001, t1)", "true"},
        {"unit.inCircle(90, 100, 10.001, 9999)", "false"},
        {"unit.inSector(99, 99, 10, 0, 90, t1)", "true"},  // the unit at (1, 1)
        {"unit.inSector(99, 101, 10, 0, 90, t1)", "false"},  // at (1, -1)
        {"unit.inSector(99, 99, 10, 0, -90, t1)", "false"},
        {"unit.inSector(99, 101, 10, 0, -90, t1)", "true"},
        {"unit.inOrRect(100, 100, 45, 4, 2, t1)", "true"},
        {"unit.inOrRect(103, 100, 0, 4, 2, t1)", "false"},
        {"unit.inPoly(90, 90, 110, 90, 100, t1)",
         "inPoly failed - invalid number of arguments - 6(Syntax: inPoly(x1, y1, x2, y2, x3, y3,..., id))", true},
        {"unit.inPoly(90, 90, 110, 90, 100, 110, t1)", "true"},
        {"unit.inPoly(90, 90, 110, 90, 100, 95, t1)", "false"},
        {"unit.transgress(0, t1)", "transgress failed - trigger(0) is not transgress trigger", true},
        {"unit.transgress(1, t1)", "true"},
        {"unit.transgress(1, tr)", "false"},
        {"unit.transgress(2, t1)", "transgress failed - invalid trigger id - 2", true},
        {"unit.transgress(2, 9999)", "false"},
        {"unit.getSelected()", "none"},
        {"unit.select(t1)", "none"},
        {"unit.getSelected()", "256"},
        {"unit.lockSelection(true)", "none"},
        {"unit.select(tr)", "none"},
        {"unit.unselect()", "none"},
        {"unit.getSelected()", "256"},
        {"unit.lockSelection(false)", "none"},
        {"unit.unselect()", "none"},
        {"unit.getSelected()", "none"},
    });
}

TEST_F(UnitLibrary, OrdersCrewsAndPassengers) {
    ASSERT_EQ(MissionLua().RunString(kSpawn), kScriptOk) << Log();
    ASSERT_EQ(MissionLua().RunString("t1 = unit.unitID('t1') s1 = unit.unitID('s1') tr = unit.unitID('tr') "
                                     "s3 = unit.unitID('s3')"),
              kScriptOk);
    // The checks below use these three pointers directly, and no step in this test deletes a unit.
    CVehicle* tank = Vehicle(u"t1");
    CSquad* s1 = Squad(u"s1");
    CSquad* s3 = Squad(u"s3");
    ASSERT_TRUE(tank && s1 && s3);
    // The squad's id goes into several expected messages. It is 261 here: the tank takes 256, the
    // first squad and its soldiers 257 to 259, the truck 260.
    const int32_t s3Id = s3->mID;
    // The steps build on each other. Three men do not fit two crew places, but the same squad is
    // accepted as passengers, so crew places do not limit those. addUnload on the tank fails until
    // passengers are aboard and succeeds afterwards. The seven-argument addDefPath is refused
    // because the last number is the speed, which leaves five coordinates and so one without its
    // pair. setTransport returns normally for tank and truck, but the mode changes on the tank
    // alone.
    RunSteps({
        {"unit.placeCrew(t1, s3)",
         "placeCrew failed - vehicle with id(256) has 2 crew places, squad with id(" + std::to_string(s3Id) +
             ") has size - 3",
         true, [tank] { EXPECT_EQ(tank->mCrewId, -1); }},
        {"unit.placeCrew(s1, s3)", "placeCrew failed - unit with id(257) is not a vehicle", true},
        {"unit.placeCrew(9999, s3)", "placeCrew failed - unit with id(9999) is dead unit", true},
        {"unit.placeCrew(t1, tr)", "placeCrew failed - unit with id(260) is not a squad", true},
        {"unit.placeCrew(t1, 9999)", "placeCrew failed - squad with id(9999) is dead unit", true},
        {"unit.placeCrew(t1, s1)", "none", false,
         [tank, s1] {
             // Crew and vehicle are linked from both sides: the vehicle keeps the squad's id, the
             // squad gives the vehicle as its transport, and its soldiers are marked as inside. A
             // change that sets one side must set the others.
             EXPECT_EQ(tank->mCrewId, s1->mID);
             EXPECT_EQ(s1->GetTransport(), tank);
             EXPECT_TRUE((*s1->GetMembers())[0]->mInVehicle);
         }},
        {"unit.getCrew(t1)", "257"},
        {"unit.placeCrew(t1, s3)", "placeCrew failed - vehicle with id(256) already has a crew", true},
        {"unit.getCrew(s1)", "getCrew failed - unit with id(257) is not a vehicle", true},
        {"unit.getPassengers(t1)", "none"},
        {"unit.getPassengers(9999)", "getPassengers failed - unit with id(9999) is dead unit", true},
        {"unit.placePassengers(tr, s3)", "placePassengers failed - vehicle with id(260) is not a transport", true},
        {"unit.addUnload(t1, false)", "addUnload failed - vehicle with id(256) has no passengers", true},
        {"unit.addUnload(s3, false)", "addUnload failed - unit with id(" + std::to_string(s3Id) + ") is not in transport",
         true},
        {"unit.addUnload(unit.unitID('s1.0'), false)", "addUnload failed - unit with id(258) is not a squad or vehicle",
         true},
        {"unit.placePassengers(t1, s3)", "none", false,
         [tank, s3] {
             EXPECT_EQ(tank->mPassengersId, s3->mID);
             // The tank already belonged to player 1, and taking passengers must leave that as it
             // was.
             EXPECT_EQ(tank->mPlayer, 1);
         }},
        {"unit.getPassengers(t1)", std::to_string(s3Id)},
        {"unit.addUnload(t1, true)", "none", false,
         [this, tank] { EXPECT_EQ(OrderTypes(tank), std::vector<int32_t>{kTgtUnloadInVeh}); }},
        {"unit.addLoad(t1, tr, false)", "addLoad failed - unit with id(256) is not a squad", true},
        {"unit.addLoad(9999, tr, false)", "addLoad failed - unit with id(9999) not found", true},
        {"unit.addLoad(s1, 9999, false)", "none"},
        {"unit.addLoad(s1, s3, false)", "addLoad failed - unit with id(" + std::to_string(s3Id) + ") is not a vehicle",
         true},
        {"unit.addLoad(s1, tr, true)", "none"},
        {"unit.addWave(s1, 1, 2, 3)", "none"},
        {"unit.addWedge(s1, 1, 2, 3)", "none"},
        {"unit.addDeploy(s1, 1, 2, 90, 3)", "none"},
        {"unit.addPath(s1, 1, 2, 3)", "none"},
        {"unit.addCover(s1)", "none"},
        {"unit.addFireState(s1, false)", "none"},
        {"unit.addAttackPnt(s1, 5, 6)", "none", false,
         [this, s1] {
             // Eight orders for eight accepted calls, in the order they were made. The load order
             // comes from the call with the truck; the earlier addLoad for unit 9999 returned
             // without an error yet queued nothing, and the one naming a squad as the vehicle was
             // refused.
             EXPECT_EQ(OrderTypes(s1), (std::vector<int32_t>{kTgtLoadInVeh, kTgtWave, kTgtWedge, kTgtDeploy, kTgtPath,
                                                             kTgtCover, kTgtFireState, kTgtAttackPnt}));
         }},
        {"unit.addCover(t1)", "none"},
        {"unit.addDefPath(s1, 0, 0, 10, 10, 5)", "addDefPath failed - unit with id(257) is not simple unit", true},
        {"unit.addDefPath(t1, 0, 0, 10, 10, 20, 0)",
         "addDefPath failed - invalid number of arguments - 7(Syntax: addDefPath(unitID, x1, y1, x2, y2, x3, y3,..., "
         "vel))",
         true},
        {"unit.addDefPath(t1, 0, 0, 10, 10, 5)", "none", false,
         [this, tank] {
             // The middle order comes from addCover: on a vehicle it queues kTgtDyking, where the
             // squad above got kTgtCover. The refused addDefPath calls left nothing in the queue.
             EXPECT_EQ(OrderTypes(tank), (std::vector<int32_t>{kTgtUnloadInVeh, kTgtDyking, kTgtDefPath}));
             // New orders go to the back of the queue, so the path just added is the last one.
             const auto* path = dynamic_cast<const CTargetDefPath*>(tank->mOrders.Orders().back().get());
             ASSERT_NE(path, nullptr);
             // The call passes 0, 0, 10, 10 and 5: two points, then the speed, which must not be
             // counted as a coordinate.
             EXPECT_EQ(path->mPath->GetCount(), 2);
         }},
        {"unit.busy(t1)", "true"},
        {"unit.halt(s1)", "none"},
        {"unit.setFireState(s1, false)", "none"},
        {"unit.setRoadMove(t1, true)", "none", false, [tank] { EXPECT_TRUE(tank->mRoadMove); }},
        {"unit.setTransport(t1, true)", "none", false, [tank] { EXPECT_TRUE(tank->mTransportMode); }},
        {"unit.setTransport(tr, true)", "none", false, [this] { EXPECT_FALSE(Vehicle(u"tr")->mTransportMode); }},
        {"unit.victimBonus(t1, 4)", "none", false, [tank] { EXPECT_EQ(tank->mVictimBonus, 4); }},
    });
}

// A number that is not finite ends each function with its error before it
// builds, moves or orders anything: units at NaN would drop out of every
// region query.
TEST_F(UnitLibrary, NumbersThatAreNotFiniteAreRefused) {
    ASSERT_EQ(MissionLua().RunString(kSpawn), kScriptOk) << Log();
    ASSERT_EQ(MissionLua().RunString("t1 = unit.unitID('t1') s1 = unit.unitID('s1')"), kScriptOk);
    CVehicle* tank = Vehicle(u"t1");
    ASSERT_NE(tank, nullptr);
    // These values are taken before the bad calls and compared after all of them, so a function
    // that changed a unit first and raised its error later would be caught even though its message
    // is right.
    const size_t units = UnitCount();
    const Point2d at = tank->CAIObject::mPosition;
    const float heading = tank->CAIObject::mRotation;
    const int32_t hitPoints = tank->mHitPoints;
    // Arguments are counted from 1 and include the names and ids, so the x of spawnSquad is #3 and
    // that of setpos #2. The value 1e300 is finite in Lua but far beyond the largest float, about
    // 3.4e38, so it has its own range error. setHP refuses it too, although it caps a value like
    // 250, and it reports -1e300 as negative and not as out of range.
    RunSteps({
        {"unit.spawnSquad('n', 'rifles2', 0/0, 0, 0, 1)", "spawnSquad failed - argument #3 is not a finite number - nan",
         true},
        {"unit.spawnVehicle('n', 'tank', 0, 1/0, 0, 1, _TypeTank)",
         "spawnVehicle failed - argument #4 is not a finite number - inf", true},
        {"unit.spawnVehicle('n', 'tank', 0, 0, -1/0, 1, _TypeTank)",
         "spawnVehicle failed - argument #5 is not a finite number - -inf", true},
        {"unit.spawnPlane('n', 'plane', 0, 0, 0, 1, 0, 0, 0/0)",
         "spawnPlane failed - argument #9 is not a finite number - nan", true},
        {"unit.setpos(t1, 0/0, 5)", "setpos failed - argument #2 is not a finite number - nan", true},
        {"unit.setrot(t1, 1e300)", "setrot failed - argument #2 is out of range - 1e+300", true},
        {"unit.addWave(t1, 1, 2, 0/0)", "addWave failed - argument #4 is not a finite number - nan", true},
        {"unit.addDeploy(t1, 1, 2, 1/0, 5)", "addDeploy failed - argument #4 is not a finite number - inf", true},
        {"unit.addPath(s1, -1/0, 0, 5)", "addPath failed - argument #2 is not a finite number - -inf", true},
        {"unit.addDefPath(t1, 0, 0, 0/0, 5, 3)", "addDefPath failed - argument #4 is not a finite number - nan", true},
        {"unit.addAttackPnt(t1, 0, 0/0)", "addAttackPnt failed - argument #3 is not a finite number - nan", true},
        {"unit.attack(t1, 0/0, 0)", "attack failed - argument #2 is not a finite number - nan", true},
        {"unit.inCircle(0, 0, 1/0, t1)", "inCircle failed - argument #3 is not a finite number - inf", true},
        {"unit.setHP(t1, 1e300)", "setHP failed - hit points out of range - 1e+300 (0 to 100)", true},
        {"unit.setHP(t1, 0/0)", "setHP failed - argument #2 is not a finite number - nan", true},
        {"unit.setHP(t1, -1e300)", "setHP failed - hit points must not be negative - -1e+300", true},
    });
    EXPECT_EQ(UnitCount(), units);
    // Compared exactly, with no tolerance: a refused call must not write the position at all, not
    // even the same place after a conversion.
    EXPECT_EQ(tank->CAIObject::mPosition.x, at.x);
    EXPECT_EQ(tank->CAIObject::mPosition.y, at.y);
    EXPECT_EQ(tank->CAIObject::mRotation, heading);
    EXPECT_EQ(tank->mHitPoints, hitPoints);
    // Covers the refused addWave, addDeploy, addDefPath, addAttackPnt and attack calls on the
    // tank; the squad's queue below covers addPath.
    EXPECT_TRUE(tank->mOrders.IsEmpty());
    EXPECT_TRUE(Squad(u"s1")->mOrders.IsEmpty());
}

// Spawns take unit-table slots (a squad one and one per soldier) and orders
// from the mission's allowances; a table without room for the whole unit
// refuses it before anything is built, and a squad needs a name to get an id.
TEST_F(UnitLibrary, SpawnsAndOrdersComeFromAllowancesAndNeedRoom) {
    // Remembered so that the count after the loop includes just the squads made here.
    const size_t squads = World().mSquads.size();
    // Repeats the call with made counting up from 0, which gives the names s0, s1 and so on, until
    // one call is refused; the result holds the number of successes and the message.
    Refused refused = MakeUntilRefused("unit.spawnSquad('s' .. made, 'rifles2', 0, 0, 0, 1)");
    // A squad of two takes three slots, one for itself and one per soldier: 1333 * 3 = 3999. The
    // next would need three more and just one is left of the 4000.
    EXPECT_EQ(refused.made, 1333);
    EXPECT_EQ(refused.message, "spawnSquad failed - the mission's allowance of 4000 unit slots is spent");
    EXPECT_EQ(World().mSquads.size(), squads + 1333);
    refused = MakeUntilRefused("unit.spawnVehicle('v' .. made, 'tank', 0, 0, 0, 1, _TypeTank)");
    // The refused squad did not use up the last slot, so exactly one tank, which takes a single
    // slot, still fits.
    EXPECT_EQ(refused.made, 1);
    EXPECT_EQ(refused.message, "spawnVehicle failed - the mission's allowance of 4000 unit slots is spent");
    // Orders have an allowance of their own, so they still work after the unit slots are spent.
    // The first squad made above receives them all.
    refused = MakeUntilRefused("unit.addPath(unit.unitID('s0'), made, 0, 5)");
    EXPECT_EQ(refused.made, 20000);
    EXPECT_EQ(refused.message, "addPath failed - the mission's allowance of 20000 unit orders is spent");
    EXPECT_EQ(Squad(u"s0")->mOrders.Orders().size(), 20000u);

    // Closing the script and starting again gives fresh allowances. Without this the spawns below
    // would be refused for the spent slots and never reach the checks for the name and the full
    // table.
    MissionScript().closeScript();
    StartBare();
    RunSteps({{"unit.spawnSquad('', 'rifles2', 0, 0, 0, 1)", "spawnSquad failed - a squad needs a name", true}});
    // Two slots left: not enough for a squad of two, enough for a tank.
    World().mUnits.resize(size_t(CUnitSet::kMaxUnitTable) - 2, nullptr);
    // Taken after the restart, because the count from the start of the test belongs to the earlier
    // mission.
    const size_t before = World().mSquads.size();
    // The squad needs three slots and is refused with two left, without being built in part. The
    // tank then gets id 1048574, the first slot past the padded end: a new unit goes to the end of
    // the table and does not fill the null entries before it.
    RunSteps({
        {"unit.spawnSquad('late', 'rifles2', 0, 0, 0, 1)", "spawnSquad failed - the unit table is full (1048576 slots)",
         true, [&] { EXPECT_EQ(World().mSquads.size(), before); }},
        {"unit.spawnVehicle('last', 'tank', 0, 0, 0, 1, _TypeTank)", std::to_string(CUnitSet::kMaxUnitTable - 2)},
    });
}
