// The script libraries `info` and `area` as a mission script calls them on
// the test level: two allied soldiers and an axis tank near (100, 100), a
// models pool with the shells "air_exp" and "mine_at", then every
// function's result or exact message, and the mine fields the calls left.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ailib/aarmament.h"
#include "Engine/models/ModelsPool.h"
#include "Engine/units/Soldier.h"
#include "scripting/MissionTestSupport.h"

namespace {

using missiontest::MissionTest;

// Runs snippets of script text against a small live world and compares the text of each result
// with a literal. The fixture rebuilds the level, units, triggers and shell pool for each test,
// and tears the level down before the pool goes away. A step holds the script call, the expected
// text and, when the call must be refused, a true flag. Steps run in order on one world, so
// trigger ids, mine field ids and counts in later steps depend on what earlier steps created. Some
// tests then look at the world directly to check what the script calls stored.
class InfoLibrary : public MissionTest {
protected:
    void SetUp() override {
        MissionTest::SetUp();
        // Trigger ids are handed out from 0, and a later test expects its first trigger to be 0
        // and its second 1. A trigger left over from elsewhere would shift both.
        MissionTriggers().Clear();
        SetUnitModelsPool(&pool);
        // Shells are looked up by these keys when a script lays a mine field. A name absent from
        // this list, such as mine_he, gives the unknown shell message, so adding it here would
        // break that step.
        for (const char16_t* name : {u"air_exp", u"mine_at"})
            pool.mShells[String(name)] = std::make_unique<CShellInfo>(String(), String(), name, true, 50.0, 10.0);
        // The distances are chosen for easy sums: the second soldier stands 10 east of the first
        // and the tank 20 north of it. Moving any of the three changes the expected counts and
        // squared distances in the region and distance steps. The second argument is the player,
        // so player 1 has both soldiers and player 2 the tank.
        first = level->AddBodyUnit(kUnitSoldier, 1, {100, 100});
        second = level->AddBodyUnit(kUnitSoldier, 1, {110, 100});
        tank = level->AddBodyUnit(kUnitTank, 2, {100, 120});
        StartBare();
    }
    void TearDown() override {
        // The level goes first, so that whatever its units do on destruction still finds the pool
        // installed. The pool pointer is cleared next, because the pool is a member of this
        // fixture and the pointer would otherwise dangle once the fixture is destroyed.
        level.reset();
        SetUnitModelsPool(nullptr);
        MissionTest::TearDown();
    }
    // Unit ids are assigned when the units are created, so the tests splice them into the script
    // text instead of writing fixed numbers.
    static std::string Id(const CUnit* u) { return std::to_string(u->mID); }

    CModelsPool pool;
    // Plain pointers to units that live in the level. The tests don't delete them, and they must
    // not be used after TearDown resets the level.
    CUnit* first = nullptr;
    CUnit* second = nullptr;
    CUnit* tank = nullptr;
};

TEST_F(InfoLibrary, GeneralQuestions) {
    // Set by hand so that info.time() has a known answer; the same value must come back even when
    // the script passes extra arguments.
    World().mWorldTime = 42.5;
    // The current player's kinds as the last update counted them.
    World().mOwnUnitCounts = {1, 2, 3, 4, 5, 6, 7};
    // The 25 is 3 squared plus 4 squared, and the same offset is used from the first soldier at
    // (100, 100) to (103, 104). An id of first + 0.9 still finds the first soldier, so the
    // fraction is dropped: 20 squared gives 400 to the tank. An unknown id yields none, not an
    // error. Kinds can be added together: tanks 2 plus guns 7 make 9, while 128 matches no counted
    // kind. The strings built with Id() are temporaries that last until the RunSteps call ends,
    // which keeps their c_str() pointers valid.
    RunSteps({
        {"info.time()", "42.5"},
        {"info.time(1, 2, 3)", "42.5"},
        {"info.distSq(0, 0, 3, 4)", "25"},
        {("info.distSq(" + Id(first) + ", 103, 104)").c_str(), "25"},
        {("info.distSq(" + Id(first) + ", " + Id(second) + ")").c_str(), "100"},
        {("info.distSq(" + Id(first) + " + 0.9, " + Id(tank) + ")").c_str(), "400"},
        {"info.distSq(99999, 1, 2)", "none"},
        {("info.distSq(" + Id(first) + ", 99999)").c_str(), "none"},
        {"info.distSq(1)",
         "distSq failed - invalid number of arguments - 1(Syntax: distSq(x1, y2, x2, y2), distSq(ID, x, y), "
         "distSq(ID1, ID2))",
         true},
        {"info.distSq(1, 2, 3, 4, 5)",
         "distSq failed - invalid number of arguments - 5(Syntax: distSq(x1, y2, x2, y2), distSq(ID, x, y), "
         "distSq(ID1, ID2))",
         true},
        {"info.sldsNum(_ALLIES)", "2"},
        {"info.sldsNum(_AXIS)", "0"},
        {"info.sldsNum(2)", "sldNum failed - invalid side - 2(needs _ALLIES, _AXIS)", true},
        {"info.getCounter(_TypeAny)", "23"},  // 1 + 2 + 3 + 4 + 6 + 7: no planes
        {"info.getCounter(_TypePlane)", "0"},
        {"info.getCounter(_TypeTank + _TypeGun)", "9"},
        {"info.getCounter(128)", "0"},
        {"info.getCurPlayer()", "1"},
        {"info.visible(10, 10, 900, 900)", "true"},
        {"info.visible(10, 10, 900, 2000)", "false"},  // an end off the ground
    });
}

TEST_F(InfoLibrary, RegionCounts) {
    // A named string, because the step below holds a pointer into it. The second soldier is
    // expected as the first id in the list, although it was added after the first one.
    const std::string last = Id(second);
    // Region functions return the count first and then the ids, so select(2, ...) reads the first
    // id and an empty region returns a single 0. A maximum of 0 means no limit, while 1 cuts the
    // two soldiers down to one. The sector takes a start angle and a width: -45 and 90 cover -45
    // to 45 degrees, while 45 and 90 cover 45 to 135, which holds the tank at about 76 degrees.
    // Numbers in quotes are refused, not converted.
    RunSteps({
        {"info.inCircle(100, 100, 50, 0, _TypeSoldier)", "2"},
        {"select(2, info.inCircle(100, 100, 50, 0, _TypeSoldier))", last.c_str()},
        {"info.inCircle(100, 100, 50, 1, _TypeSoldier)", "1"},
        {"info.inCircle(100, 100, 50, 0, _TypeAny)", "3"},
        {"select('#', info.inCircle(500, 500, 10, 0, _TypeAny))", "1"},
        {"info.inCircle(500, 500, 10, 0, _TypeAny)", "0"},
        {"info.inCircleN(100, 100, 50, _AXIS, 0, _TypeAny)", "1"},
        {"select(2, info.inCircleN(100, 100, 50, _AXIS, 0, _TypeAny))", Id(tank).c_str()},
        {"info.inCircleN(100, 100, 50, 2, 0, _TypeAny)", "inCircleN failed - invalid side - 2(needs _ALLIES, _AXIS)",
         true},
        {"info.inCircleP(100, 100, 50, 1, 0, _TypeAny)", "2"},
        {"info.inCircleP(100, 100, 50, 3, 0, _TypeAny)", "inCircleP failed - player id(3) not possible", true},
        {"info.inCircleP(100, 100, 50, -1, 0, _TypeAny)", "inCircleP failed - player id(-1) not possible", true},
        {"info.inPoly(50, 50, 150, 50, 150, 150, 50, 150, 0, _TypeAny)", "3"},
        {"info.inPoly(50, 50, 150, 50, 150, 150, 50, 150, 0, _TypeVehicle)", "1"},
        {"info.inPolyN(50, 50, 150, 50, 150, 150, 50, 150, _ALLIES, 0, _TypeAny)", "2"},
        {"info.inPolyN(50, 50, 150, 50, 150, 150, 50, 150, 5, 0, _TypeAny)",
         "inPolyN failed - invalid side - 5(needs _ALLIES, _AXIS)", true},
        // Facing east over 90 degrees from -45: the soldiers, not the tank (north).
        {"info.inSector(95, 100, 50, -45, 90, 0, _TypeAny)", "2"},
        {"info.inSector(95, 100, 50, 45, 90, 0, _TypeAny)", "1"},
        {"info.inSectorN(95, 100, 50, -45, 90, _AXIS, 0, _TypeAny)", "0"},
        {"info.inSectorN(95, 100, 50, -45, 90, -1, 0, _TypeAny)",
         "inSectorN failed - invalid side - -1(needs _ALLIES, _AXIS)", true},
        // 30 long east-west, 6 wide: both soldiers; turned 90 degrees: the first soldier and the tank.
        {"info.inOrRect(105, 100, 0, 30, 6, 0, _TypeAny)", "2"},
        {"info.inOrRect(100, 110, 90, 30, 6, 0, _TypeAny)", "2"},
        {"info.inOrRectN(100, 110, 90, 30, 6, _AXIS, 0, _TypeAny)", "1"},
        {"info.inOrRectN(100, 110, 90, 30, 6, 7, 0, _TypeAny)",
         "inOrRectN failed - invalid side - 7(needs _ALLIES, _AXIS)", true},
        {"info.inCircle(100, 100, '50', 0, 1)", "bad argument #3 to 'inCircle' (number expected, got string)", true},
    });
}

// Mine fields come from an allowance per mission; their corners must be finite.
TEST_F(InfoLibrary, MineFieldsComeFromAnAllowance) {
    // In Lua 0/0 is a NaN, here the last coordinate and eighth argument. The loop that follows
    // still makes the full 1000 fields, so this refused call uses up none of the allowance.
    RunSteps({{"area.addMineField(_AXIS, 'mine_at', 0, 0, 100, 0, 0, 0/0)",
               "addMineField failed - argument #8 is not a finite number - nan", true}});
    // Repeats the same valid call until one is refused, keeping the number that succeeded and the
    // refusal's message.
    const Refused refused = MakeUntilRefused("area.addMineField(_AXIS, 'mine_at', 0, 0, 100, 0, 0, 100)");
    EXPECT_EQ(refused.made, 1000);
    EXPECT_EQ(refused.message, "addMineField failed - the mission's allowance of 1000 mine fields is spent");
    EXPECT_EQ(World().mMineFields.size(), 1000u);
}

TEST_F(InfoLibrary, MineFieldsLaidByTheScript) {
    // The first triangle covers half a square metre, too little for one mine, and its refusal
    // leaves no entry, so the next field gets id 0. That one is 100 by 100 halved, or 5000;
    // divided by 7 it holds 714 mines, a density of 714 / 5000 = 0.1428. Setting 1000 mines raises
    // the density to 0.2 but leaves the capacity at 714, so the count may exceed the capacity. A
    // field needs a side, a shell and at least three whole corners: 7 arguments leave half a
    // corner, 6 only two corners. The refused calls add nothing, so the number stays 2.
    RunSteps({
        {"info.mineFieldNum()", "0"},
        {"area.addMineField(_ALLIES, 'mine_at', 0, 0, 1, 0, 0, 1)", "addMineField failed - field too small - 0", true},
        {"info.mineFieldNum()", "0"},
        // 5,000 square metres at 7 per mine.
        {"area.addMineField(_AXIS, 'mine_at', 0, 0, 100, 0, 0, 100)", "0"},
        {"info.mineFieldCapacity(0)", "714"},
        {"info.mineFieldMinesNum(0)", "714"},
        {"info.mineFieldSide(0)", "1"},
        {"info.mineFieldS(0)", "5000"},
        {"info.mineFieldDiscovered(0)", "false"},
        {"info.mineFieldDensity(0)", "0.1428"},
        {"info.mineFieldSetMinesNum(0, 1000)", "none"},
        {"info.mineFieldMinesNum(0)", "1000"},
        {"info.mineFieldCapacity(0)", "714"},
        {"info.mineFieldDensity(0)", "0.2"},
        {"info.mineField(20, 20, 1)", "0"},
        {"info.mineField(500, 500, 10)", "none"},
        {"area.addMineField(_ALLIES, 'mine_at', 300, 300, 400, 300, 400, 400, 300, 400)", "1"},
        {"info.mineField(350, 350, 1)", "1"},
        {"area.addMineField(_ALLIES, 'mine_at', 0, 0, 100, 0, 0)",
         "LUA: addMineField failed - invalid number of arguments - 7(Syntax: addMineField(side, 'shell', x1, y1, "
         "x2, y2, x3, y3,...))",
         true},
        {"area.addMineField(_ALLIES, 'mine_at', 0, 0, 100, 0)",
         "LUA: addMineField failed - invalid number of arguments - 6(Syntax: addMineField(side, 'shell', x1, y1, "
         "x2, y2, x3, y3,...))",
         true},
        {"area.addMineField(_NEUTRAL, 'mine_at', 0, 0, 100, 0, 0, 100)",
         "addMineField failed - invalid side - 2(needs _ALLIES, _AXIS)", true},
        {"area.addMineField(_ALLIES, 'mine_he', 0, 0, 100, 0, 0, 100)", "addMineField failed - unknown shell - mine_he",
         true},
        {"area.addMineField(_ALLIES, 'mine_at', 0, 0, 100, 0, 0, '100')",
         "bad argument #8 to 'addMineField' (number expected, got string)", true},
        {"info.mineFieldNum()", "2"},
        {"info.mineFieldSide(2)", "mineFieldSide failed - invalid minefield id - 2", true},
        {"info.mineFieldCapacity(-1)", "mineFieldCapacity failed - invalid minefield id - -1", true},
        {"info.mineFieldMinesNum(2)", "mineFieldMinesNum failed - invalid minefield id - 2", true},
        {"info.mineFieldSetMinesNum(2, 1)", "mineFieldSetMinesNum failed - invalid minefield id - 2", true},
        {"info.mineFieldDensity(2)", "mineFieldDensity failed - invalid minefield id - 2", true},
        {"info.mineFieldDiscovered(2)", "mineFieldDiscovered failed - invalid minefield id - 2", true},
        {"info.mineFieldS(2)", "getMineFieldS failed - invalid minefield id - 2", true},
    });
    // An assertion that ends the test on failure, since the next line indexes slot 1.
    ASSERT_EQ(World().mMineFields.size(), 2u);
    // Refers to the object inside the slot, so it must not be read once the slot is reset below.
    const CMineField& field = *World().mMineFields[1];
    EXPECT_EQ(field.mShell.mName, u"mine_at");
    EXPECT_EQ(field.GetCount(), 4);
    EXPECT_EQ(field.mSide, 0);
    // The square is 100 by 100, so 10000 / 7 = 1428.57, rounded down.
    EXPECT_EQ(field.mCapacity, 1428);
    // An empty slot (as a saved game may leave) answers nothing.
    World().mMineFields[1].reset();
    // Resetting the slot keeps the list at two entries, so id 1 is still in range and gives none
    // instead of the invalid id message.
    RunSteps({{"info.mineFieldSide(1)", "none"}, {"info.mineFieldDensity(1)", "none"}});
}

TEST_F(InfoLibrary, TransgressPntTestsRegionTriggersOnly) {
    // Both kinds of trigger share one id sequence, so the time trigger takes 0 and the circle 1,
    // and the order of these two steps matters. The point (100, 105) lies 5 from the centre,
    // inside the radius of 10; (100, 115) lies 15 away. Id 2 is the first one past the end.
    RunSteps({
        {"trigger.addTimeTrigger(5)", "0"},
        {"trigger.addCircle(100, 100, 10, 0, _TypeAny)", "1"},
        {"info.transgressPnt(0, 100, 100)", "transgressPnt failed - trigger(0) is not transgress trigger", true},
        {"info.transgressPnt(1, 100, 105)", "true"},
        {"info.transgressPnt(1, 100, 115)", "false"},
        {"info.transgressPnt(2, 100, 105)", "transgressPnt failed - invalid trigger id - 2", true},
        {"info.transgressPnt(-1, 100, 105)", "transgressPnt failed - invalid trigger id - -1", true},
    });
}

// Every function's count message, the wrong count in each call.
TEST_F(InfoLibrary, CountMessages) {
    // No mine field or trigger exists here, yet calls that pass id 0 still expect the count
    // message, so the count must be checked before the id. For polygons the count is a minimum:
    // three corners, the maximum and the type make 8, so 7 is one short; with a side added, 8 is
    // one short of 9.
    const std::vector<std::pair<const char*, const char*>> calls = {
        {"info.visible(1)", "visible failed - invalid number of arguments - 1(Syntax: visible(x1, y2, x2, y2))"},
        {"info.sldsNum()", "sldNum failed - invalid number of arguments - 0(Syntax: sldNum(nation))"},
        {"info.getCounter()",
         "getCounter failed - invalid number of arguments - 0(Syntax: getCounter(type)) type - - _TypeSoldier, "
         "_TypeTank, _TypeTruck, _TypeArmoredCar, _TypePlane, _TypeBoat, _TypeGun"},
        {"info.getCurPlayer(1)", "getCurPlayer failed - invalid number of arguments - 1(Syntax: getCurPlayer())"},
        {"info.mineField(1, 2)", "mineField failed - invalid number of arguments - 2(Syntax: mineField(x, y, R))"},
        {"info.mineFieldNum(0)", "mineFieldNum failed - invalid number of arguments - 1(Syntax: mineFieldNum())"},
        {"info.mineFieldSide()",
         "mineFieldSide failed - invalid number of arguments - 0(Syntax: mineFieldSide(id))"},
        {"info.mineFieldCapacity()",
         "mineFieldCapacity failed - invalid number of arguments - 0(Syntax: mineFieldCapacity(id))"},
        {"info.mineFieldMinesNum()",
         "mineFieldMinesNum failed - invalid number of arguments - 0(Syntax: mineFieldMinesNum(id))"},
        {"info.mineFieldSetMinesNum(0)",
         "mineFieldSetMinesNum failed - invalid number of arguments - 1(Syntax: mineFieldSetMinesNum(id, num))"},
        {"info.mineFieldDensity()",
         "mineFieldDensity failed - invalid number of arguments - 0(Syntax: mineFieldDensity(id))"},
        {"info.mineFieldDiscovered()",
         "mineFieldDiscovered failed - invalid number of arguments - 0(Syntax: mineFieldDiscovered(id))"},
        {"info.mineFieldS()", "getMineFieldS failed - invalid number of arguments - 0(Syntax: getMineFieldS(id))"},
        {"info.inPoly(0, 0, 1, 0, 0, 1, 0)",
         "inPoly failed - invalid number of arguments - 7(Syntax: inPoly(x1, y1, x2, y2, x3, y3,..., max, "
         "unit_type))"},
        {"info.inPolyN(0, 0, 1, 0, 0, 1, 0, 0)",
         "LUA: inPolyN failed - invalid number of arguments - 8(Syntax: inPolyN(x1, y1, x2, y2, x3, y3,..., side, "
         "max, unit_type))"},
        {"info.inCircle(0, 0, 1, 0)",
         "inCircle failed - invalid number of arguments - 4(Syntax: inCircle(x, y, R, max, unit_type))"},
        {"info.inCircleN(0, 0, 1, 0, 0)",
         "inCircleN failed - invalid number of arguments - 5(Syntax: inCircleN(x, y, R, nation, max, unit_type))"},
        {"info.inCircleP(0, 0, 1, 0, 0)",
         "inCircleP failed - invalid number of arguments - 5(Syntax: inCircleP(x, y, R, player, max, unit_type))"},
        {"info.inSector(0, 0, 1, 0, 0, 0)",
         "inSector failed - invalid number of arguments - 6(Syntax: inSector(x, y, R, a1, a2, max, unit_type))"},
        {"info.inSectorN(0, 0, 1, 0, 0, 0, 0)",
         "inSectorN failed - invalid number of arguments - 7(Syntax: inSectorN(x, y, R, a1, a2, side, max, "
         "unit_type))"},
        {"info.inOrRect(0, 0, 1, 0, 0, 0)",
         "inOrRect failed - invalid number of arguments - 6(Syntax: inOrRect(x, y, dir, l, w, max, unit_type))"},
        {"info.inOrRectN(0, 0, 1, 0, 0, 0, 0)",
         "inOrRectN failed - invalid number of arguments - 7(Syntax: inOrRectN(x, y, dir, l, w, side, max, "
         "unit_type))"},
        {"info.transgressPnt(0, 1)",
         "transgressPnt failed - invalid number of arguments - 2(Syntax: transgressPnt(tr_id, x, y))"},
    };
    std::vector<Step> steps;
    // Each pair becomes a step that must fail. The texts are string literals, so the pointers stay
    // valid however the steps are copied.
    for (const auto& [code, message] : calls) steps.push_back({code, message, true});
    RunSteps(steps);
}

}  // namespace
