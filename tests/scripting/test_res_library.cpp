// The script libraries `res` and `artillery` as a mission script calls them
// on the test level: strategic points "depot" (12.9 food, 5,000 ammunition,
// 40 fuel) and "farm" (unowned), the bonus point "church", and a models pool
// with the shells "air_exp" and "rocket_he". Every function's result or
// exact message, the stocks and markers the calls left, and the blasts and
// tracers the artillery schedules.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ailib/MarkerServices.h"
#include "ailib/aarmament.h"
#include "Engine/models/ModelsPool.h"
#include "Engine/scene/Tracer.h"
#include "Engine/units/Soldier.h"
#include "scripting/MissionTestSupport.h"

namespace {

using missiontest::MissionTest;

// Calls the res and artillery functions one Lua line at a time and compares results, messages and
// what they leave in the world. SetUp registers the shells, adds the points that the script
// addresses by index, and puts a recorder in the marker hook. The steps of a test share one world,
// so each stock or owner follows from the lines before it. Artillery calls leave pending impacts
// and entries in the global tracer list, which the checks read directly and one test drains by
// stepping the level.
class ResLibrary : public MissionTest {
protected:
    void SetUp() override {
        MissionTest::SetUp();
        MissionTriggers().Clear();
        SetUnitModelsPool(&pool);
        // The keys are what artillery.getShell looks up, so "flak" is unknown. The pool owns the
        // shells, and the checks identify a shell by its address there.
        for (const char16_t* name : {u"air_exp", u"rocket_he"})
            pool.mShells[String(name)] = std::make_unique<CShellInfo>(String(), String(), name, true, 50.0, 10.0);
        // Both points share this triangle; the positions the script reads back are the ones passed
        // last to addStrategicPoint, such as 300 and 400 for the farm.
        CPolygon outline;
        for (Point2d p : {Point2d{0, 0}, Point2d{20, 0}, Point2d{0, 20}}) outline.AddPoint(p);
        // The order of the calls gives the IDs: depot is 0, farm is 1, and 2 is the first invalid
        // one.
        World().addStrategicPoint(u"depot", 0, 5000, 40, outline, 1, u"obj", u"shot", u"Depot", {10, 20});
        World().addStrategicPoint(u"farm", 0, 0, 0, outline, 1, u"", u"", u"Farm", {300, 400});
        // The fraction matters: getFood reads 12, a request for 13 is refused, and taking 12
        // leaves 0.9, which reads as 0.
        World().mStrategicPoints[0]->mFood = 12.9;
        // Bonus points are numbered on their own: church is 0 as well, and 1 is invalid here
        // though it is a strategic point.
        World().addBonusPoint(u"church", 1, u"", u"", u"Church", u"bonus_text", {50, 60});
        // Writes each marker as text, with the coordinates cut to whole numbers, as in "12 at
        // 10,20". The hook captures this fixture, so TearDown has to remove it.
        MarkerServices().addAtPoint = [this](int32_t type, const Point2d& where) {
            markers.push_back(std::to_string(type) + " at " + std::to_string(int(where.x)) + "," +
                              std::to_string(int(where.y)));
        };
        // Tracers sit in the global gTracers, so they are cleared at both ends; one test's rockets
        // would otherwise count in the next one's sizes.
        CTracer::ClearAll();
        StartBare();
    }
    void TearDown() override {
        MarkerServices().addAtPoint = nullptr;
        CTracer::ClearAll();
        // The level goes while the pool is still registered, since impacts left pending point at
        // the pool's shells.
        level.reset();
        SetUnitModelsPool(nullptr);
        MissionTest::TearDown();
    }
    // A reference, so a check can also set a stock for the step that follows it.
    CStrategicPoint& Depot() { return *World().mStrategicPoints[0]; }
    // Expects the markers raised since the last call.
    std::function<void()> Markers(std::vector<std::string> expected) {
        // Captures the expected list by value because the check runs after Markers has returned.
        // Clearing at the end gives the next check an empty list; markers from steps without a
        // check pile up until then.
        return [this, expected] {
            EXPECT_EQ(markers, expected);
            markers.clear();
        };
    }

    CModelsPool pool;
    std::vector<std::string> markers;
};

// The marker depends on what is left after the taking. Ammunition goes from 5000 to 4900 with no
// marker, is set to 500, drops to 400 for type 12, then to 0 for type 5. Food left at 0.9 is low
// but not out, so it raises 12 although getFood reads 0. The empty lists after refused calls show
// that those raise nothing.
TEST_F(ResLibrary, Stocks) {
    RunSteps({
        {"res.getFood(0)", "12"},
        {"res.getAmmo(0)", "5000"},
        {"res.getFuel(0)", "40"},
        {"res.takeFood(0, 13)", "takeFood failed - quantity 13 not available", true},
        {"res.takeFood(0, 12)", "none", false,
         [this] {
             // Compared with a tolerance, as 12.9 has no exact binary form. The second pair of
             // parentheses below runs the marker check at once.
             EXPECT_NEAR(Depot().mFood, 0.9, 1e-9);
             Markers({"12 at 10,20"})();
         }},
        {"res.getFood(0)", "0"},
        // Enough stock left: no marker.
        {"res.takeAmmo(0, 100)", "none", false, Markers({})},
        {"res.getAmmo(0)", "4900", false, [this] { Depot().mAmmo = 500; }},
        // Below 1,000: the point is running low.
        {"res.takeAmmo(0, 100)", "none", false, Markers({"12 at 10,20"})},
        // All of it: out of stock.
        {"res.takeAmmo(0, 400)", "none", false, Markers({"5 at 10,20"})},
        {"res.getAmmo(0)", "0"},
        {"res.takeAmmo(0, 1)", "takeAmmo failed - quantity 1 not available", true},
        // Negative quantities would add to the stock: refused.
        {"res.takeAmmo(0, -100)", "takeAmmo failed - negative quantity -100", true},
        {"res.takeFood(0, -1)", "takeFood failed - negative quantity -1", true},
        {"res.takeFuel(0, -2147483648)", "takeFuel failed - negative quantity -2147483648", true},
        {"res.getAmmo(0)", "0", false, Markers({})},
        {"res.takeFuel(0, 40)", "none", false, Markers({"5 at 10,20"})},
        {"res.addFuel(0, -1)", "addFuel failed - negative quantity -1", true},
        {"res.addFuel(0, 0)", "none"},
        {"res.getFuel(0)", "0"},
        {"res.addFuel(0, 25)", "none"},
        {"res.addAmmo(0, 7)", "none"},
        {"res.addFood(0, 3)", "none",  false, [this] {
             // Fuel and ammunition were at 0, so they equal what was added; food still had 0.9,
             // and 0.9 + 3 gives 3.9.
             EXPECT_EQ(Depot().mFuel, 25.0);
             EXPECT_EQ(Depot().mAmmo, 7.0);
             EXPECT_NEAR(Depot().mFood, 3.9, 1e-9);
         }},
        {"res.addAmmo(0, -3)", "addAmmo failed - negative quantity -3", true},
        {"res.addFood(2, 1)", "addFood failed - invalid point ID - 2", true},
        {"res.getFuel(-1)", "getFuel failed - invalid point ID - -1", true},
        {"res.getAmmo(2)", "getAmmo failed - invalid point ID - 2", true},
        {"res.getFood(2)", "getFood failed - invalid point ID - 2", true},
        {"res.takeFuel(2, 1)", "takeFuel failed - invalid point ID - 2", true},
        {"res.takeFood(2, 1)", "takeFood failed - invalid point ID - 2", true},
        {"res.takeAmmo(2, 1)", "takeAmmo failed - invalid point ID - 2", true},
        {"res.addFuel(2, 1)", "addFuel failed - invalid point ID - 2", true},
        {"res.addAmmo(2, 1)", "addAmmo failed - invalid point ID - 2", true},
    });
}

// An unowned point reads 4294967295, which is -1 as an unsigned 32-bit number. Player 2 is
// accepted and 3 refused. The position functions return two values: the plain call shows x, and
// select(2, ...) picks y.
TEST_F(ResLibrary, OwnersNamesAndPositions) {
    RunSteps({
        {"res.getPointOwner(1)", "4294967295"},
        {"res.givePoint(1, 1)", "none"},
        {"res.getPointOwner(1)", "1"},
        {"res.givePoint(3, 1)", "givePoint failed - invalid player ID - 3", true},
        // The player is checked before the point.
        {"res.givePoint(-1, 9)", "givePoint failed - invalid player ID - -1", true},
        {"res.givePoint(2, 9)", "givePoint failed - invalid strategic point ID - 9", true},
        {"res.getPointOwner(7)", "getPointOwner failed - invalid point ID - 7", true},
        {"res.getPoint('farm')", "1"},
        {"res.getPoint('nowhere')", "resGetPoint failed - invalid name: nowhere", true},
        {"res.getPointPos(1)", "300"},
        {"select(2, res.getPointPos(1))", "400"},
        {"res.getPointPos(-1)", "resGetPointPos failed - invalid id: -1", true},
        {"res.setNameIcon(0, 'house_12', 'depot.dds')", "none", false,
         [this] {
             // Replaces the "obj" and "shot" given in SetUp.
             EXPECT_EQ(Depot().mObjectId, u"house_12");
             EXPECT_EQ(Depot().mScreenShot, u"depot.dds");
         }},
        {"res.setNameIcon(5, 'a', 'b')", "setNameIcon failed - invalid strategic point ID - 5", true},
        {"res.setNameIcon(0, 'a', 3)", "bad argument #3 to 'setNameIcon' (string expected, got number)", true},
        // Nothing, as always: the script gets its last argument back.
        {"res.addPoint(1, 2, 'z')", "z"},
        {"select('#', res.addPoint())", "1"},
        {"res.addPoint()", "nil"},
        {"res.getBonusPoint('church')", "0"},
        {"res.getBonusPoint('chapel')", "getBonusPoint failed - invalid name: chapel", true},
        {"res.getBonusPointPos(0)", "50"},
        {"select(2, res.getBonusPointPos(0))", "60"},
        {"res.getBonusPointPos(1)", "getBonusPointPos failed - invalid id: 1", true},
        {"res.getBonusPointOwner(0)", "4294967295"},
        {"res.giveBonusPoint(2, 0)", "none"},
        {"res.getBonusPointOwner(0)", "2"},
        {"res.giveBonusPoint(3, 0)", "giveBonusPoint failed - invalid player ID - 3", true},
        {"res.giveBonusPoint(1, 1)", "giveBonusPoint failed - invalid strategic point ID - 1", true},
        {"res.getBonusPointOwner(1)", "getBonusPointOwner failed - invalid strategic point ID - 1", true},
    });
    // Read once more from the world itself: the refused calls that came after the successful ones
    // changed no owner.
    EXPECT_EQ(World().getStrategicPointOwner(1), 1);
    EXPECT_EQ(World().getBonusPointOwner(0), 2);
}

TEST_F(ResLibrary, CountMessages) {
    // The messages must match to the letter, including the names in them: getPoint and getPointPos
    // report themselves as resGetPoint and resGetPointPos. The number is the count given, so
    // getAmmo(0, 1), with one too many, says 2.
    const std::vector<std::pair<const char*, const char*>> calls = {
        {"res.getFuel()", "getFuel failed - invalid number of arguments - 0(Syntax: getFuel(pointID))"},
        {"res.getAmmo(0, 1)", "getAmmo failed - invalid number of arguments - 2(Syntax: getAmmo(pointID))"},
        {"res.getFood()", "getFood failed - invalid number of arguments - 0(Syntax: getFood(pointID))"},
        {"res.takeFuel(0)", "takeFuel failed - invalid number of arguments - 1(Syntax: takeFuel(pointID, fuel))"},
        {"res.takeAmmo(0)", "takeAmmo failed - invalid number of arguments - 1(Syntax: takeAmmo(pointID, ammo))"},
        {"res.takeFood(0)", "takeFood failed - invalid number of arguments - 1(Syntax: takeFood(pointID, food))"},
        {"res.givePoint(0)", "givePoint failed - invalid number of arguments - 1(Syntax: givePoint(player, pointID))"},
        {"res.getPointOwner()", "getPointOwner failed - invalid number of arguments - 0(Syntax: getPointOwner(pointID))"},
        {"res.getPoint()", "resGetPoint failed - invalid number of arguments - 0(Syntax: resGetPoint(str_name))"},
        {"res.getPointPos()", "resGetPointPos failed - invalid number of arguments - 0(Syntax: resGetPointPos(id))"},
        {"res.setNameIcon(0, 'a')",
         "setNameIcon failed - invalid number of arguments - 2(Syntax: setNameIcon(pointID, objectID, screenshot))"},
        {"res.addFuel(0)", "addFuel failed - invalid number of arguments - 1(Syntax: addFuel(pointID, fuel))"},
        {"res.addAmmo(0)", "addAmmo failed - invalid number of arguments - 1(Syntax: addAmmo(pointID, ammo))"},
        {"res.addFood(0)", "addFood failed - invalid number of arguments - 1(Syntax: addFood(pointID, food))"},
        {"res.getBonusPoint()",
         "getBonusPoint failed - invalid number of arguments - 0(Syntax: getBonusPoint(str_name))"},
        {"res.getBonusPointPos()",
         "getBonusPointPos failed - invalid number of arguments - 0(Syntax: getBonusPointPos(id))"},
        {"res.giveBonusPoint(0)",
         "giveBonusPoint failed - invalid number of arguments - 1(Syntax: giveBonusPoint(player, pointID))"},
        {"res.getBonusPointOwner()",
         "getBonusPointOwner failed - invalid number of arguments - 0(Syntax: getBonusPointOwner(pointID))"},
        {"artillery.getShell()", "getShell failed - invalid number of arguments - 0(Syntax: getShell(shellType))"},
        {"artillery.explosion(1, 2, 3)",
         "explosion failed - invalid number of arguments - 3(Syntax: explosion(x, y, time, shellID))"},
        {"artillery.rocket(1, 2, 3, 4, 5, 6, 7)",
         "rocket failed - invalid number of arguments - 7(Syntax: rocket(x1, y1, slope, x2, y2, time1, time2, "
         "shellID))"},
    };
    // Each pair becomes a step marked as an error, without a check. All go through one run, so a
    // refused call must not keep the later ones from running.
    std::vector<Step> steps;
    for (const auto& [code, message] : calls) steps.push_back({code, message, true});
    RunSteps(steps);
}

TEST_F(ResLibrary, ArtilleryShellsAndBlasts) {
    // Taken from the pool so that the impact's shell can be compared by address: the userdata a
    // script passes on has to lead back to this very object.
    CShellInfo* air = pool.GetShell(u"air_exp");
    // With the clock at 0, the times the script gives are found unchanged in the impact and the
    // tracer: 5, and later 1 and 4.
    World().mWorldTime = 0.0;
    RunSteps({
        {"type(artillery.getShell('air_exp'))", "userdata"},
        {"artillery.getShell('air_exp') == artillery.getShell('air_exp')", "true"},
        {"artillery.getShell('flak')", "getShell failed - unknown shell - flak", true},
        {"artillery.explosion(10, 20, 5, artillery.getShell('air_exp'))", "none", false,
         [&] {
             // Checked first, because front() on an empty list would be undefined.
             ASSERT_EQ(World().mPendingImpacts.Size(), 1u);
             const CPendingImpact& impact = World().mPendingImpacts.Impacts().front();
             EXPECT_EQ(impact.mShell, air);
             EXPECT_EQ(impact.mPoint.x, 10.0);
             EXPECT_EQ(impact.mPoint.y, 20.0);
             EXPECT_EQ(impact.mTime, 5.0);
             // Emptied by hand, so that the rocket's step finds exactly one impact again.
             World().mPendingImpacts.Clear();
         }},
        {"artillery.explosion(10, 20, 5, 'air_exp')",
         "bad argument #4 to 'explosion' (userdata expected, got string)", true},
        // A rocket from (100, 100) to (300, 100) over flat ground at 100 m.
        {"artillery.rocket(100, 100, 0.5, 300, 100, 1, 4, artillery.getShell('rocket_he'))", "none", false,
         [&] {
             // The tracer has its ends in points 0 and 3, both on the ground at height 100; only
             // the two inner points are lifted.
             ASSERT_EQ(gTracers.size(), 1u);
             const CTracer& t = *gTracers[0];
             EXPECT_EQ(t.mStartTime, 1.0);
             EXPECT_FLOAT_EQ(t.mPoints[0][0], 100.0f);
             EXPECT_FLOAT_EQ(t.mPoints[0][2], 100.0f);
             EXPECT_FLOAT_EQ(t.mPoints[3][0], 300.0f);
             EXPECT_FLOAT_EQ(t.mPoints[3][2], 100.0f);
             // Lifted at one and two thirds by 0.3 x 200 x 0.5.
             EXPECT_NEAR(t.mPoints[1][2], 130.0f, 1e-3);
             // The 200 is the distance from x 100 to x 300, so the lift is 30 and the height 100 +
             // 30 = 130.
             EXPECT_NEAR(t.mPoints[2][2], 130.0f, 1e-3);
             ASSERT_EQ(World().mPendingImpacts.Size(), 1u);
             // The first time, 1, starts the tracer; the second, 4, is when the blast comes, at
             // the rocket's far end.
             EXPECT_EQ(World().mPendingImpacts.Impacts().front().mTime, 4.0);
             EXPECT_EQ(World().mPendingImpacts.Impacts().front().mPoint.x, 300.0);
         }},
    });
    // The simulation step takes the impact when its time comes.
    level->Step(1.0, 3);
    // Three steps of 1.0 leave the clock at 3, short of the impact's 4; the next one reaches it.
    EXPECT_EQ(World().mPendingImpacts.Size(), 1u);
    level->Step(1.0);
    EXPECT_EQ(World().mPendingImpacts.Size(), 0u);
}

// Blasts and their tracers come from allowances per mission; every number
// must be finite.
TEST_F(ResLibrary, ArtilleryComesFromAllowancesAndTakesFiniteNumbers) {
    // Kept in a Lua global, so that all later lines of this test can pass the same shell.
    ASSERT_EQ(MissionLua().RunString("s = artillery.getShell('air_exp')"), kScriptOk);
    // In Lua 0/0 and 1/0 are ordinary numbers, not errors, so they do reach the functions. The
    // message counts arguments from 1.
    RunSteps({
        {"artillery.explosion(0/0, 0, 1, s)", "explosion failed - argument #1 is not a finite number - nan", true},
        {"artillery.explosion(0, 0, 1/0, s)", "explosion failed - argument #3 is not a finite number - inf", true},
        {"artillery.rocket(0, 0, 0/0, 5, 5, 1, 2, s)", "rocket failed - argument #3 is not a finite number - nan",
         true},
        {"artillery.rocket(0, 0, 1, 5, -1/0, 1, 2, s)", "rocket failed - argument #5 is not a finite number - -inf",
         true},
    });
    // The refused calls left neither impact nor tracer, so the counts below start from 0.
    EXPECT_EQ(World().mPendingImpacts.Size(), 0u);
    EXPECT_TRUE(gTracers.empty());
    // Fires rockets until the first refusal. 10000 go through, and the refused one adds no tracer,
    // as gTracers holds 10000 too.
    Refused refused = MakeUntilRefused("artillery.rocket(0, 0, 1, made, 5, 1, 2, s)");
    EXPECT_EQ(refused.made, 10000);
    EXPECT_EQ(refused.message, "rocket failed - the mission's allowance of 10000 impacts is spent");
    EXPECT_EQ(gTracers.size(), 10000u);
    // Explosions draw on the same allowance as rockets: with it spent, not one goes through and
    // the impacts stay at 10000.
    refused = MakeUntilRefused("artillery.explosion(made, 0, 1, s)");
    EXPECT_EQ(refused.made, 0);
    EXPECT_EQ(refused.message, "explosion failed - the mission's allowance of 10000 impacts is spent");
    EXPECT_EQ(World().mPendingImpacts.Size(), 10000u);
}

// A light userdata that is no shell of the pool, handed in as Call's 'p'.
TEST_F(ResLibrary, ALightUserdataThatIsNoShellIsRefused) {
    // Wrapped in functions because Lua text cannot spell a raw pointer. The other arguments are
    // valid, which leaves the shell as the only thing to refuse.
    ASSERT_EQ(MissionLua().RunString("function boom(p) artillery.explosion(0, 0, 1, p) end\n"
                                     "function fly(p) artillery.rocket(0, 0, 1, 5, 5, 1, 2, p) end"),
              kScriptOk);
    int notAShell = 7;
    CShellInfo copy = *pool.GetShell(u"air_exp");  // equal, but not the pool's
    // Three wrong pointers: one to an unrelated int, one to an equal copy, and null. The copy
    // shows that a shell is known by its address in the pool, not by its content.
    for (void* p : {static_cast<void*>(&notAShell), static_cast<void*>(&copy), static_cast<void*>(nullptr)}) {
        for (const char* fn : {"boom", "fly"}) {
            SCOPED_TRACE(fn);
            // Every round starts with an empty log and the mission running again; otherwise the
            // search below could find the message of an earlier pointer.
            CLogger::Instance().ReopenLua();
            World().mLuaRunning = true;
            EXPECT_EQ(MissionLua().Call(fn, "p", p), kScriptCallFailed);
            const std::string expected = std::string(fn) == "boom" ? "explosion" : "rocket";
            EXPECT_NE(Log().find(expected + " failed - INVALID SHELL ID. Crash avoided!!!"), std::string::npos) << Log();
        }
    }
    // Six refused calls, three pointers through two functions, have scheduled no blast and drawn
    // no tracer.
    EXPECT_EQ(World().mPendingImpacts.Size(), 0u);
    EXPECT_TRUE(gTracers.empty());
}

}  // namespace
