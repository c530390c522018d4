// Orders carried out to the end, each in a short mission on the sample
// level: the mission's script starts through the level start, some rows
// give a later command (script text run in the mission's state as a
// trigger would, or the player's attack order), the AI world runs a fixed
// time, and the row asserts where the units ended and what they kept:
// positions within a metre, orders, covers, parents, hit points, stocks.

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "ailib/CoverPoint.h"
#include "Engine/math/QuadTree.h"
#include "Engine/models/ModelsPool.h"
#include "Engine/scene/WaterLevel.h"
#include "Engine/units/ComplexElement.h"
#include "Engine/units/Plane.h"
#include "Engine/units/SoldierBoardTasks.h"
#include "Engine/units/Vehicle.h"
#include "scripting/SampleMissionEnv.h"
#include "tests/support/ChildTest.h"

namespace {

namespace fs = std::filesystem;
using samplemission::SampleMissionEnv;

// A squad spawned for player 1 at (700, 300), the level's open ground east
// of the village, and the rows' script around it.
std::string Mission(const std::string& init) {
    // Builds the whole mission script as one Lua function. `alpha` is set without `local`, so it
    // is a global that later command scripts, run in the same state, can name. The row's text goes
    // in between as it stands, so it has to end with a newline, or its last word would run into
    // the closing `end`.
    return "function init()\n"
           "  alpha = unit.spawnSquad('alpha', 'rifle_squad', 700, 300, 0, 1)\n" +
           init + "end\n";
}

// Fixture behind the table of missions. `Play` starts a row, steps the world from command to
// command and runs the row's check at the end; the helpers below are the checks that several rows
// share. One fixture object serves all the rows, so what one row records stays in the fields until
// `Play` or a later row overwrites it.
class SampleMissionThreadTest : public SampleMissionEnv {
protected:
    // One thing done during the mission, `at` seconds after the row's start, not after the
    // previous command. When `action` is set the script is not run, so such rows give an empty
    // string. Times have to rise through the list, because `Play` only steps forward; two commands
    // with the same time run in list order.
    struct Command {
        double at;
        std::string script;                 // run in the mission's state, or
        std::function<void()> action = {};  // the player's order
    };
    // One mission. `seconds` counts from the start as the commands do, so it lies after the last
    // of them. `check` runs once at the end, while `each` is optional and watches states too
    // short-lived to be seen from the commands or the end.
    struct Row {
        const char* name;
        std::string init;
        std::vector<Command> commands;
        double seconds;
        std::function<void()> check;
        std::function<void()> each = {};  // after every step
    };

    // A failed ASSERT in here leaves this row only, and the test goes on with the next one. A
    // failed ASSERT inside an action or a check leaves just that lambda, so the row's later
    // commands still run.
    void Play(const Row& row, int serial) {
        SCOPED_TRACE(row.name);
        // The serial number gives each row's mission a name of its own, such as `row1`, as the row
        // names are free text.
        ASSERT_TRUE(Start("row" + std::to_string(serial), Mission(row.init)));
        const double start = Now();
        startPositions.clear();
        boarded.clear();
        leftAgain.clear();
        destroyed = false;
        // Taken before the first step, in member order, so index i is member i's starting place.
        // The base class is named because `mPosition` is also a member of `CQuadTreeItem`, which
        // the vehicle row reads for its height.
        for (CSoldier* s : Squad(u"alpha")->mMembers) startPositions.push_back(s->CAIObject::mPosition);
        for (const Command& c : row.commands) {
            // The row's watcher runs in these gaps too, not only after the last command. For a
            // second command at the same time the target is already reached, so it sees the world
            // just as the first one left it; the unload row relies on this.
            StepTo(start + c.at, row.each);
            if (c.action) c.action();
            else ASSERT_TRUE(RunScript(c.script));
        }
        StepTo(start + row.seconds, row.each);
        row.check();
    }

    // Every member of the squad stands where the squad's last walk sends it
    // (the goal plus its place in the squad's pattern), within a metre.
    void ExpectArrived(const CSquad* squad, const Point2d& goal) {
        // The index in the current member list picks the place, and the pattern is the one the
        // squad has now. This holds only while nobody has died since the order was given: a loss
        // moves the later members up the list but not to other places.
        for (size_t i = 0; i < squad->mMembers.size(); ++i) {
            const FormationSlot slot = CSquad::FormationOffset(squad->mFormationPattern, i);
            EXPECT_LT(Distance(squad->mMembers[i]->CAIObject::mPosition, {goal.x + slot.x, goal.y + slot.y}), 1.0)
                << "member " << i;
        }
    }
    // The squad and its members are done with every order, hold no cover,
    // keep their parent, are unhurt and have not spent ammunition.
    void ExpectAtRest(CSquad* squad) {
        // Covers parked orders as well as current ones, because a squad that still has something
        // deferred would otherwise look finished. Rows whose squad loses soldiers or whose goal
        // ends in a lying posture check less than this.
        EXPECT_TRUE(squad->mOrders.IsEmpty());
        EXPECT_TRUE(squad->mDeferredOrders.IsEmpty());
        EXPECT_FALSE(squad->IsBusy());
        for (CSoldier* s : squad->mMembers) {
            SCOPED_TRACE(s->mName.ToUtf8());
            EXPECT_EQ(s->mParent, squad);
            EXPECT_TRUE(s->mOrders.IsEmpty());
            EXPECT_TRUE(s->mDeferredOrders.IsEmpty());
            EXPECT_TRUE(s->mTasks.IsEmpty());
            EXPECT_EQ(s->mAttackGoal, nullptr);
            EXPECT_EQ(s->mCover, nullptr);
            EXPECT_EQ(s->mHitPoints, CSimpleUnit::kFullHitPoints);
            EXPECT_FALSE(s->mInVehicle);
        }
        // Guards the use of the pointer in the next line; a failure leaves this helper, not the
        // row. The ammunition is compared exactly, so one shot fired fails the row, while food
        // only has to be above zero.
        ASSERT_NE(squad->mSquadInfo, nullptr);
        EXPECT_EQ(squad->mSupply.mAmmo, squad->mSquadInfo->mAmmoCapacity);
        EXPECT_GT(squad->mSupply.mFood, 0.0f);
        // Goes through the covers of the whole level, so a place left counted as taken after its
        // soldier has gone is found even though the soldier's own `mCover` is already null.
        for (const CCoverPoint* cover : World().mCovers) EXPECT_EQ(cover->mOccupied, 0);
    }
    // Soldiers the soldier tree finds within radius of the point.
    size_t SoldiersNear(const Point2d& at, double radius) {
        // Counts what the tree holds, not what the squads list, so it also shows whether a
        // soldier's entry in the tree followed its position. A soldier standing at the point
        // counts itself: one result within half a metre means it stands alone.
        Circle2d circle;
        circle.Set(at, radius);
        size_t n = 0;
        // The query returns the first hit and chains the others through `GetNextResult`; null ends
        // the chain, and an empty circle gives zero.
        for (CQuadTreeItem* it = World().getSoldierTree()->QueryCirclePoints(circle); it; it = it->GetNextResult()) ++n;
        return n;
    }

    // The boarding rows, step by step: which of alpha's soldiers got in
    // (aboard, or climbing in: the last one in may be out again within the
    // step) and out again (climbing out). Every step is also judged by the
    // unit invariants (tests/support/UnitInvariants.h): no soldier walks
    // farther than a step's walk, nor gets in or out away from its vehicle.
    void WatchBoarding() {
        // Meant to be a row's `each`. Getting in and out pass between commands, so the ids are
        // gathered in sets after every step, and a soldier seen in the same state for many steps
        // counts once.
        const CSquad* alpha = Squad(u"alpha");
        if (!alpha) return;
        for (const CSoldier* s : alpha->mMembers) {
            if (s->mInVehicle || s->mAnimState == kAnimLoading) boarded.insert(s->mID);
            if (s->mAnimState == kAnimUnloading) leftAgain.insert(s->mID);
        }
    }
    // Alpha boarded to the last soldier, got out and walked to the path's
    // end, and the lorry no longer lists it.
    void ExpectBoardedThenWalked(const Point2d& goal) {
        // Relies on `WatchBoarding` having run after every step. Both sets hold ids of alpha's
        // members only, so a set as large as the squad means that no one was left out: five ids
        // for five soldiers.
        CSquad* alpha = Squad(u"alpha");
        EXPECT_EQ(boarded.size(), alpha->mMembers.size()) << "every soldier got in";
        EXPECT_EQ(leftAgain.size(), alpha->mMembers.size()) << "and out again";
        ExpectArrived(alpha, goal);
        ExpectAtRest(alpha);
        EXPECT_EQ(alpha->mTransportId, -1);
        // The cast gives null both when no unit has the name and when it is not a vehicle, so one
        // ASSERT covers the two cases.
        const auto* lorry = dynamic_cast<const CVehicle*>(Unit(u"lorry"));
        ASSERT_NE(lorry, nullptr);
        EXPECT_EQ(lorry->mPassengersId, -1) << "the squad's place aboard is free again";
    }

    // The members' positions now, for a later look.
    void HoldPositions() {
        // Later comparisons go by index, so the squad must keep the same members in the same order
        // between this call and the look back.
        heldPositions.clear();
        for (CSoldier* s : Squad(u"alpha")->mMembers) heldPositions.push_back(s->CAIObject::mPosition);
    }

    // Also tells how many soldiers the squad had at the start, which the row with the destroyed
    // truck needs once some of them are gone.
    std::vector<Point2d> startPositions;
    std::vector<Point2d> heldPositions;
    // What the boarding rows watch.
    std::set<int32_t> boarded, leftAgain;
    // Set by the row that blows up the truck, so that it deals the damage once and its check can
    // tell that the moment came.
    bool destroyed = false;
    // What the vehicle and plane rows count step by step.
    int airborneSteps = 0, stillSteps = 0, wetSteps = 0;
    // The plane's position after the previous step, on the ground or in the air, so the first step
    // in the air is compared with the last one on the ground.
    Point2d lastAt;
};

// The table is local to the test because its lambdas capture `this` and use the fixture's fields
// and helpers. Each row starts its own mission, so the rows do not depend on each other's units.
TEST_F(SampleMissionThreadTest, OrdersAreCarriedOutToTheEnd) {
    const Row rows[] = {
        {"select a soldier and the squad, then order the squad",
         "  team = group.create()\n"
         "  group.addUnit(team, alpha)\n"
         "  unit.select(unit.unitID('alpha.0'))\n"
         "  unit.select(alpha)\n"
         "  unit.addPath(alpha, 700, 360, 0)\n"
         "  unit.run(alpha)\n",
         {},
         60.0,
         [this] {
             CSquad* alpha = Squad(u"alpha");
             ASSERT_NE(alpha, nullptr);
             // The group has no name to look it up by, so it is found by its id. The rows with a
             // script group create it straight after alpha, and that same order of creation is
             // what lets them all use the same number.
             EXPECT_EQ(alpha->mParent, World().getUnit(11)) << "the squad stays in its script group";
             ExpectArrived(alpha, {700, 360});
             ExpectAtRest(alpha);
         }},
        {"defer and resume at once",
         "  unit.addPath(alpha, 700, 360, 0)\n"
         "  unit.run(alpha)\n"
         "  unit.defer(alpha)\n"
         "  unit.resume(alpha)\n",
         {},
         60.0,
         [this] {
             // Deferring and resuming within one script run, before any step, must lose nothing:
             // the squad ends where the plain walk in the row above ends.
             CSquad* alpha = Squad(u"alpha");
             ExpectArrived(alpha, {700, 360});
             ExpectAtRest(alpha);
         }},
        {"attack a tank that dies on the way, then the parked walk",
         "  bravo = unit.spawnVehicle('bravo', 'battle_tank', 700, 650, 0, 2, _TypeTank)\n"
         "  unit.setFireState(bravo, false)\n"
         "  unit.addPath(alpha, 760, 300, 0)\n"
         "  unit.run(alpha)\n",
         {{3.0, "", [this] { Squad(u"alpha")->OrderAttackUnit(Unit(u"bravo"), false); }},
          {12.0, "",
           [this] {
               CSquad* alpha = Squad(u"alpha");
               // Sent after the tank, with the walk parked.
               for (CSoldier* s : alpha->mMembers) {
                   // Nine seconds after the player's order both halves have to be there: the goal
                   // that replaced the walk, and the walk kept aside. Without the second check a
                   // walk that was dropped would show only at the end of the row.
                   EXPECT_NE(s->mAttackGoal, nullptr);
                   EXPECT_FALSE(s->mDeferredOrders.IsEmpty());
               }
               // The whole of a unit's hit points in one blow kills the tank while the squad is
               // still on its way. It starts 350 m from the squad, and the final check asks for
               // full ammunition, so it has to die before anyone fires at it.
               static_cast<CSimpleUnit*>(Unit(u"bravo"))->Damage(CSimpleUnit::kFullHitPoints, Now());
           }}},
         90.0,
         [this] {
             CSquad* alpha = Squad(u"alpha");
             ExpectArrived(alpha, {760, 300});
             ExpectAtRest(alpha);
         }},
        {"a group's wave, then a path behind it",
         "  team = group.create()\n"
         "  group.addUnit(team, alpha)\n"
         "  unit.addWave(team, 700, 450, 0)\n"
         "  unit.addPath(team, 760, 450, 0)\n"
         "  unit.run(team)\n",
         {},
         150.0,
         [this] {
             CSquad* alpha = Squad(u"alpha");
             // The wave and the path were given to the group, not the squad, so the group's own
             // list has to be empty too. With one squad in the group, that squad ends in its usual
             // pattern round the path's goal.
             const CUnit* team = World().getUnit(11);
             ASSERT_NE(team, nullptr);
             EXPECT_TRUE(team->mOrders.IsEmpty());
             ExpectArrived(alpha, {760, 450});
             ExpectAtRest(alpha);
         }},
        {"cover, then a path far away",
         "  unit.addCover(alpha)\n"
         "  unit.addPath(alpha, 700, 385, 0)\n"
         "  unit.run(alpha)\n",
         {},
         60.0,
         [this] {
             CSquad* alpha = Squad(u"alpha");
             ExpectArrived(alpha, {700, 385});
             ExpectAtRest(alpha);
             // The path leads 85 m from the start, so the squad has to give up its cover to walk
             // it. The squad's own state and the posture its soldiers are heading for are checked
             // here, as neither is part of the common check at rest.
             EXPECT_FALSE(alpha->IsInCover());
             for (const CSoldier* s : alpha->mMembers) EXPECT_EQ(s->mTargetAnimState, kAnimStayAlert);
         }},
        {"board a truck, drive, unload",
         "  lorry = unit.spawnVehicle('lorry', 'supply_truck', 720, 300, 90, 1, _TypeTruck)\n"
         "  unit.placeCrew(lorry, unit.spawnSquad('driver', 'truck_crew', 730, 290, 0, 1))\n"
         "  unit.addLoad(alpha, lorry, false)\n"
         "  unit.run(alpha)\n",
         {{40.0, "", [this] {
               // Checked just before the next command sends the truck off at the same second. If
               // boarding became slower, the row fails here with a clear reason and not later with
               // soldiers left behind.
               for (const CSoldier* s : Squad(u"alpha")->mMembers) EXPECT_TRUE(s->mInVehicle) << "aboard by now";
           }},
          {40.0, "unit.addPath(lorry, 760, 380, 0) unit.run(lorry)"},
          {100.0, "unit.addUnload(alpha, false) unit.run(alpha)"},
          {100.0, "",
           [this] {
               // Each soldier stands at the door the squad chose, and its walk
               // leads out from there, not through the truck.
               auto* lorry = dynamic_cast<CVehicle*>(Unit(u"lorry"));
               // This runs at the same second as the unload order and after it, so no step has
               // passed: the soldiers have been put outside but have not begun to walk.
               OrientedRect hull;
               lorry->GetFootprint(hull);
               Point2d doorA, doorB;
               VehicleDoorPoints(*lorry, doorA, doorB);
               for (const CSoldier* s : Squad(u"alpha")->mMembers) {
                   const Point2d& at = s->CAIObject::mPosition;
                   // So tight a bound fits only because nobody has moved yet; after one step of
                   // walking the soldiers would be well away from the door.
                   EXPECT_LT(std::min(Distance(at, doorA), Distance(at, doorB)), 1e-6);
                   // Also protects the next line, as `back()` on an empty list is undefined.
                   ASSERT_EQ(s->mOrders.Size(), 2);
                   const auto* walk = dynamic_cast<const CTargetPath*>(s->mOrders.Orders().back().get());
                   ASSERT_NE(walk, nullptr);
                   // The straight line from the door to the walk's end must miss the hull. A
                   // soldier put out at one door with a goal on the far side would fail here, even
                   // if it found a way round by the end of the row.
                   EXPECT_FALSE(hull.IntersectsSegment(at, walk->mPoint));
               }
           }}},
         130.0,
         [this] {
             CSquad* alpha = Squad(u"alpha");
             auto* lorry = dynamic_cast<CVehicle*>(Unit(u"lorry"));
             ASSERT_NE(lorry, nullptr);
             EXPECT_LT(Distance(lorry->CAIObject::mPosition, {760, 380}), 1.0);
             EXPECT_EQ(alpha->mTransportId, -1);
             EXPECT_EQ(lorry->mPassengersId, -1);
             ExpectAtRest(alpha);
             OrientedRect hull;
             lorry->GetFootprint(hull);
             Point2d doorA, doorB;
             VehicleDoorPoints(*lorry, doorA, doorB);
             for (const CSoldier* s : alpha->mMembers) {
                 // The distance allowed below comes to about 4.84 m from the nearer door: 2 + 2.83
                 // + 0.01. The doors are worked out from where the truck stands now, which works
                 // because it gets no order after the unload.
                 const Point2d& at = s->CAIObject::mPosition;
                 // Out through a door and a few steps on: on its side of the hull.
                 EXPECT_LT(std::min(Distance(at, doorA), Distance(at, doorB)), 2.0 + 2.0 * std::sqrt(2.0) + 0.01);
                 EXPECT_FALSE(hull.Contains(at));
                 // The soldiers leave through two doors at most, so they could end in a heap; each
                 // has to have half a metre round it to itself.
                 EXPECT_EQ(SoldiersNear(at, 0.5), 1u);
             }
         }},
        {"a crew made by the load order",
         "  lorry = unit.spawnVehicle('lorry', 'supply_truck', 720, 300, 90, 1, _TypeTruck)\n"
         "  unit.addLoad(alpha, lorry, true)\n"
         "  unit.run(alpha)\n",
         {},
         90.0,
         [this] {
             auto* lorry = dynamic_cast<CVehicle*>(Unit(u"lorry"));
             ASSERT_NE(lorry, nullptr);
             // The crew is reached through the truck's id for it, which tests the link from the
             // truck's side. A missing unit or one that is not a squad gives null and stops the
             // check.
             auto* crew = dynamic_cast<CSquad*>(World().getUnit(lorry->mCrewId));
             ASSERT_NE(crew, nullptr);
             // The first soldiers split off by the order and board as they
             // are; the script finds them as the truck's crew.
             EXPECT_EQ(crew->mName.ToUtf8(), "alpha_split5");
             EXPECT_TRUE(RunScript("assert(unit.getCrew(lorry) == unit.unitID('alpha_split5'))"));
             CSquad* rest = Squad(u"alpha");
             ASSERT_NE(rest, nullptr);
             // No soldier is lost or doubled by the split. How many of the five go to each squad
             // is left open here.
             EXPECT_EQ(crew->mMembers.size() + rest->mMembers.size(), 5u);
             // The crew keeps the squad's skills (it sees and can fire) and
             // its share of the stocks: nobody starves.
             for (int i = 0; i < 6; ++i) EXPECT_EQ(crew->mSkillValues[i], rest->mSkillValues[i]) << i;
             // The comparison above would also pass if both squads had lost their skills and held
             // zeros, so one value has to be above zero.
             EXPECT_GT(crew->mSkillValues[kSkillVigilance], 0.0f);
             EXPECT_GT(crew->mSupply.mAmmo, 0.0f);
             EXPECT_GT(crew->mSupply.mFood, 0.0f);
             const float capacity = rest->mSquadInfo->mAmmoCapacity;
             // The two shares have to add up to one squad's full load: nothing is lost in the
             // split, doubled by it or fired. The comparison allows for rounding, since the shares
             // are floats.
             EXPECT_FLOAT_EQ(crew->mSupply.mAmmo + rest->mSupply.mAmmo, capacity);
             for (const CSquad* squad : {crew, rest})
                 for (const CSoldier* s : squad->mMembers) EXPECT_EQ(s->mHitPoints, CSimpleUnit::kFullHitPoints);
             // Only the crew has to be aboard. For the other soldiers the row asks that they live
             // on unhurt.
             for (const CSoldier* s : crew->mMembers) EXPECT_TRUE(s->mInVehicle);
         }},
        // ---- orders carried out as given, in groups, deferred, aboard
        {"a soldier of a script group keeps its squad, also after the disband",
         "  team = group.create()\n"
         "  group.addUnit(team, unit.unitID('alpha.1'))\n"
         "  unit.addPath(team, 690, 320, 0)\n"
         "  unit.run(team)\n",
         {{20.0, "",
           [this] {
               CSquad* alpha = Squad(u"alpha");
               ASSERT_EQ(alpha->mMembers.size(), 5u);
               // The index matches the number in the name: `alpha.1` is the second in the list.
               // The other rows that single out a soldier count in the same way.
               const CSoldier* s = alpha->mMembers[1];
               const auto* team = dynamic_cast<const CComplexElement*>(World().getUnit(11));
               ASSERT_NE(team, nullptr);
               ASSERT_EQ(team->GetMembers().size(), 1u);
               EXPECT_EQ(team->GetMembers()[0], s);
               EXPECT_EQ(s->mParent, alpha) << "in the group and its squad's";
               // The group has a single member, which goes to the goal itself with no offset
               // added.
               EXPECT_LT(Distance(s->CAIObject::mPosition, {690, 320}), 1.0) << "the group's walk";
           }},
          {20.0, "group.disband(team) unit.addPath(alpha, 700, 360, 0) unit.run(alpha)"}},
         70.0,
         [this] {
             CSquad* alpha = Squad(u"alpha");
             ExpectArrived(alpha, {700, 360});
             ExpectAtRest(alpha);
         }},
        {"an attack goal whose victim walks off is given up, then the parked walk",
         "  bravo = unit.spawnSquad('bravo', 'rifle_squad', 700, 640, 0, 2)\n"
         "  unit.setFireState(bravo, false)\n"
         "  unit.addPath(alpha, 760, 300, 0)\n"
         "  unit.run(alpha)\n",
         {{1.0, "",
           [this] {
               auto* s = static_cast<CSoldier*>(Unit(u"alpha.0"));
               const CUnit* victim = Unit(u"bravo.0");
               // Makes sure of the row's premise: the two stand about 340 m apart, and a victim
               // already in reach would give no goal to walk to. The order comes first and bravo
               // is sent away at the same second, so the soldier heads for a place its victim is
               // leaving.
               ASSERT_GT(Distance(s->CAIObject::mPosition, victim->mPosition), s->GetAttackRange()) << "out of reach";
               s->OrderAttackUnit(Unit(u"bravo.0"), false);
           }},
          {1.0, "unit.addPath(bravo, 960, 940, 0) unit.run(bravo)"},
          {20.0, "",
           [this] {
               auto* s = static_cast<CSoldier*>(Unit(u"alpha.0"));
               // Only this soldier was sent to attack, yet the squad has to report busy as well.
               EXPECT_NE(s->mAttackGoal, nullptr);
               EXPECT_FALSE(s->mDeferredOrders.IsEmpty()) << "the walk parked";
               EXPECT_TRUE(RunScript("assert(unit.busy(unit.unitID('alpha.0')) and unit.busy(alpha))"));
           }},
          {92.0, "",
           [this] {
               // At the victim's old spot, waiting for it a while longer.
               auto* s = static_cast<CSoldier*>(Unit(u"alpha.0"));
               // Bravo's walk to (960, 940) takes it almost 400 m from here. This look and the one
               // at 110 s enclose the moment of giving up: still waiting at the first, done by the
               // second. A change to walking speed or to the waiting time can mean moving both.
               EXPECT_LT(Distance(s->CAIObject::mPosition, {700, 640}), 1.0);
               EXPECT_NE(s->mAttackGoal, nullptr);
               EXPECT_GT(Distance(s->CAIObject::mPosition, Unit(u"bravo.0")->mPosition), s->GetAttackRange());
           }},
          {110.0, "",
           [this] {
               auto* s = static_cast<CSoldier*>(Unit(u"alpha.0"));
               EXPECT_EQ(s->mAttackGoal, nullptr) << "given up";
               EXPECT_TRUE(s->mDeferredOrders.IsEmpty()) << "the walk resumed";
           }}},
         210.0,
         [this] {
             CSquad* alpha = Squad(u"alpha");
             // The soldier that went after the victim is among those measured, so it has to walk
             // back to its own place in the pattern, not just drop the goal.
             ExpectArrived(alpha, {760, 300});
             ExpectAtRest(alpha);
             EXPECT_TRUE(RunScript("assert(not unit.busy(unit.unitID('alpha.0')) and not unit.busy(alpha))"));
         }},
        {"a wave, a deployment and a path, walked in that order",
         "  unit.addWave(alpha, 700, 380, 0)\n"
         "  unit.addDeploy(alpha, 730, 400, 90, 0)\n"
         "  unit.addPath(alpha, 760, 420, 0)\n"
         "  unit.run(alpha)\n",
         {{0.5, "",
           [this] {
               // Each member's last order is the path's walk.
               CSquad* alpha = Squad(u"alpha");
               // After half a second the squad is still at the first of its three orders, but the
               // walk for the last one is already in each member's list. The point is compared
               // almost exactly because it is an order's goal, not a position walked to.
               for (size_t i = 0; i < alpha->mMembers.size(); ++i) {
                   const CSoldier* s = alpha->mMembers[i];
                   ASSERT_FALSE(s->mOrders.IsEmpty()) << i;
                   const auto* walk = dynamic_cast<const CTargetPath*>(s->mOrders.Orders().back().get());
                   ASSERT_NE(walk, nullptr) << i;
                   const FormationSlot slot = CSquad::FormationOffset(alpha->mFormationPattern, i);
                   EXPECT_LT(Distance(walk->mPoint, {760 + slot.x, 420 + slot.y}), 1e-9) << i;
               }
           }}},
         110.0,
         [this] {
             CSquad* alpha = Squad(u"alpha");
             ExpectArrived(alpha, {760, 420});
             ExpectAtRest(alpha);
         }},
        {"a path given while the squad goes down, walked once down",
         "  unit.liedown(alpha)\n",
         {{0.2, "unit.addPath(alpha, 700, 360, 0) unit.run(alpha)"}},
         90.0,
         [this] {
             // The path comes 0.2 s after the order to lie down, while that is still being carried
             // out. It must neither be lost nor cut the tasks short in a way that leaves some of
             // them behind.
             CSquad* alpha = Squad(u"alpha");
             ExpectArrived(alpha, {700, 360});
             EXPECT_TRUE(alpha->mOrders.IsEmpty());
             for (const CSoldier* s : alpha->mMembers) EXPECT_TRUE(s->mTasks.IsEmpty());
         }},
        {"a deferred squad waits for its resume",
         "  unit.addPath(alpha, 700, 360, 0)\n"
         "  unit.run(alpha)\n",
         {{5.0, "unit.defer(alpha)"},
          {6.0, "", [this] { HoldPositions(); }},
          {20.0, "",
           [this] {
               // A squad put on hold by the script does not count as busy, although its orders are
               // kept. This differs from a walk parked behind an attack goal, which returns by
               // itself and does count as busy.
               EXPECT_TRUE(RunScript("assert(not unit.busy(alpha))"));
               CSquad* alpha = Squad(u"alpha");
               for (size_t i = 0; i < alpha->mMembers.size(); ++i) {
                   const CSoldier* s = alpha->mMembers[i];
                   // The positions were taken a second after the order to defer, which gives the
                   // soldiers time to stop; fourteen seconds later they may have moved no more
                   // than 10 cm.
                   EXPECT_LT(Distance(s->CAIObject::mPosition, heldPositions[i]), 0.1) << i;
                   EXPECT_TRUE(s->mOrders.IsEmpty()) << i;
                   EXPECT_FALSE(s->mDeferredOrders.IsEmpty()) << i;
               }
           }},
          {20.0, "unit.resume(alpha)"}},
         75.0,
         [this] {
             CSquad* alpha = Squad(u"alpha");
             ExpectArrived(alpha, {700, 360});
             ExpectAtRest(alpha);
         }},
        {"a group's staged wedge goes its whole way",
         "  team = group.create()\n"
         "  group.addUnit(team, alpha)\n"
         "  unit.addWedge(team, 700, 550, 0)\n"
         "  unit.run(team)\n",
         {},
         200.0,
         [this] {
             CSquad* alpha = Squad(u"alpha");
             const CUnit* team = World().getUnit(11);
             ASSERT_NE(team, nullptr);
             // The usual check of arrival does not fit a wedge, as the members stand along a line
             // and not in the walking pattern. Their distance from the goal and the middle of the
             // squad are judged separately.
             EXPECT_TRUE(team->mOrders.IsEmpty());
             EXPECT_EQ(alpha->mParent, team);
             ExpectAtRest(alpha);
             // The squad spreads along its piece of the last line, across
             // the way at the wedge's point: in the middle of it.
             Point2d middle;
             for (const CSoldier* s : alpha->mMembers) {
                 // Half the squad's width to either side of the goal, plus the usual metre.
                 EXPECT_LT(Distance(s->CAIObject::mPosition, {700, 550}), alpha->GetFrontage() / 2.0 + 1.0);
                 middle = middle.Add(s->CAIObject::mPosition);
             }
             // The average place has to be the goal. Members at x = 690, 695, 700, 705 and 710,
             // for example, average 700 and pass, while the same line shifted 5 m to one side
             // fails, although each soldier could still be within the width.
             const double n = double(alpha->mMembers.size());
             EXPECT_LT(Distance({middle.x / n, middle.y / n}, {700, 550}), 1.0);
         }},
        {"a squad that fits boards whole as the crew and keeps its id",
         "  lorry = unit.spawnVehicle('lorry', 'supply_truck', 720, 300, 90, 1, _TypeTruck)\n"
         "  driver = unit.spawnSquad('driver', 'truck_crew', 730, 290, 0, 1)\n"
         "  unit.addLoad(driver, lorry, true)\n"
         "  unit.run(driver)\n",
         {{30.0, "assert(unit.getCrew(lorry) == driver) unit.addPath(lorry, 760, 380, 0) unit.run(lorry)"}},
         100.0,
         [this] {
             // The same was asserted at 30 s; asking again after the drive shows that the crew
             // kept its identity on the way.
             EXPECT_TRUE(RunScript("assert(unit.getCrew(lorry) == driver)"));
             auto* lorry = dynamic_cast<CVehicle*>(Unit(u"lorry"));
             CSquad* driver = Squad(u"driver");
             ASSERT_TRUE(lorry && driver);
             // The link is held on both sides, the truck naming its crew and the squad naming its
             // transport, and the two have to agree.
             EXPECT_EQ(lorry->mCrewId, driver->mID);
             EXPECT_EQ(driver->mTransportId, lorry->mID);
             EXPECT_LT(Distance(lorry->CAIObject::mPosition, {760, 380}), 1.0);
             EXPECT_TRUE(lorry->mOrders.IsEmpty());
             EXPECT_TRUE(driver->mOrders.IsEmpty());
             for (const CSoldier* s : driver->mMembers) {
                 EXPECT_EQ(s->mParent, driver);
                 EXPECT_TRUE(s->mInVehicle);
                 EXPECT_TRUE(s->mOrders.IsEmpty());
             }
             // Alpha is spawned here as in every row but gets no orders, so it has to be untouched
             // by what the other squad does.
             ExpectAtRest(Squad(u"alpha"));
         }},
        {"goals that are not numbers are refused",
         "  for _, order in ipairs({\n"
         "      function() unit.addPath(alpha, 1/0, 500, 0) end,\n"
         "      function() unit.addWave(alpha, 0/0, 300, 0) end,\n"
         "      function() unit.addDeploy(alpha, 700, -1/0, 0, 0) end,\n"
         "      function() unit.attack(unit.unitID('alpha.1'), 0/0, 300) end,\n"
         "      function() unit.setpos(unit.unitID('alpha.2'), 0/0, 300) end,\n"
         "      function() unit.setrot(unit.unitID('alpha.3'), 1/0) end}) do\n"
         "    pcall(order)\n"
         "  end\n"
         "  pcall(unit.run, alpha)\n",
         {},
         30.0,
         [this] {
             // The script swallows every error with `pcall`, so a refusal is judged by its result:
             // no order, no victim, no one moved or turned to a value that is no number. The final
             // run has nothing left to carry out and may fail too.
             CSquad* alpha = Squad(u"alpha");
             ExpectAtRest(alpha);
             ASSERT_EQ(alpha->mMembers.size(), startPositions.size());
             for (size_t i = 0; i < startPositions.size(); ++i) {
                 const CSoldier* s = alpha->mMembers[i];
                 // Catches a position that is not a number as well, because any comparison with
                 // NaN is false and the check then fails.
                 EXPECT_LT(Distance(s->CAIObject::mPosition, startPositions[i]), 1.0) << i;
                 // The rotation has no starting value to be compared with, so infinity and NaN are
                 // looked for directly.
                 EXPECT_TRUE(std::isfinite(s->mRotation)) << i;
                 EXPECT_EQ(s->GetVictim(), nullptr);
             }
             // Asks the tree as well as the soldiers: all five must still be found by a search
             // round the spawn point, which a spoilt coordinate in the tree would prevent.
             EXPECT_EQ(SoldiersNear({700, 300}, 40.0), alpha->mMembers.size());
         }},
        {"an ordered posture is kept",
         "  unit.liedown(alpha)\n"
         "  unit.kneel(unit.unitID('alpha.1'))\n",
         {},
         30.0,
         [this] {
             CSquad* alpha = Squad(u"alpha");
             ExpectAtRest(alpha);
             for (size_t i = 0; i < alpha->mMembers.size(); ++i) {
                 // The whole squad was told to lie down and then one soldier to kneel, so the
                 // later order wins for `alpha.1` alone. Current and target posture are both
                 // compared, so nobody may be on the way to another one after 30 s.
                 const int32_t posture = i == 1 ? kAnimSorAlert : kAnimCrawlAlert;
                 EXPECT_EQ(alpha->mMembers[i]->mAnimState, posture) << i;
                 EXPECT_EQ(alpha->mMembers[i]->mTargetAnimState, posture) << i;
             }
         }},
        // ---- boarding, then the orders behind it
        {"a load, then a path, in one run",
         "  lorry = unit.spawnVehicle('lorry', 'supply_truck', 730, 350, 90, 1, _TypeTruck)\n"
         "  unit.addLoad(alpha, lorry, false)\n"
         "  unit.addPath(alpha, 760, 300, 0)\n"
         "  unit.run(alpha)\n",
         {{2.0, "",
           [this] {
               // The load is under way, the path waits behind it.
               CSquad* alpha = Squad(u"alpha");
               // Two seconds in, nobody is inside yet and both orders are still listed, the load
               // as the current one. A path that started at once would pull the squad away from
               // the truck.
               ASSERT_NE(alpha->CurrentBoarding(), nullptr);
               EXPECT_EQ(alpha->mOrders.Size(), 2);
               EXPECT_TRUE(RunScript("assert(unit.busy(alpha))"));
               for (const CSoldier* s : alpha->mMembers) EXPECT_FALSE(s->mInVehicle);
           }}},
         90.0,
         [this] { ExpectBoardedThenWalked({760, 300}); },
         [this] { WatchBoarding(); }},
        {"a load, then a path 10 s later",
         "  lorry = unit.spawnVehicle('lorry', 'supply_truck', 730, 350, 90, 1, _TypeTruck)\n"
         "  unit.addLoad(alpha, lorry, false)\n"
         "  unit.run(alpha)\n",
         {{10.0, "",
           [this] {
               // Makes sure of the row's premise. If all were aboard after 10 s, the path in the
               // next command would no longer come in the middle of boarding.
               EXPECT_LT(boarded.size(), Squad(u"alpha")->mMembers.size()) << "still boarding";
           }},
          // The squad is busy boarding: the run says so, the path waits.
          {10.0, "unit.addPath(alpha, 760, 300, 0) assert(not pcall(unit.run, alpha)) assert(unit.busy(alpha))"}},
         90.0,
         [this] { ExpectBoardedThenWalked({760, 300}); },
         [this] { WatchBoarding(); }},
        {"a load into a truck destroyed as the first soldier gets in, then the path",
         "  lorry = unit.spawnVehicle('lorry', 'supply_truck', 730, 350, 90, 1, _TypeTruck)\n"
         "  unit.addLoad(alpha, lorry, false)\n"
         "  unit.addPath(alpha, 760, 300, 0)\n"
         "  unit.run(alpha)\n",
         {},
         90.0,
         [this] {
             EXPECT_TRUE(destroyed);
             // The lookup by name has to give nothing once the truck is destroyed.
             EXPECT_EQ(Unit(u"lorry"), nullptr);
             CSquad* alpha = Squad(u"alpha");
             ASSERT_NE(alpha, nullptr);
             ASSERT_FALSE(alpha->mMembers.empty()) << "those still outside live on";
             // The starting positions stand for the original five, so at least one soldier must be
             // gone, and the line above asks that at least one is left.
             EXPECT_LT(alpha->mMembers.size(), startPositions.size()) << "those inside died with it";
             EXPECT_TRUE(alpha->mOrders.IsEmpty());
             EXPECT_EQ(alpha->mTransportId, -1);
             EXPECT_FALSE(alpha->IsBusy());
             // The path ran: every one left stands in the squad's pattern
             // round the path's end.
             for (const CSoldier* s : alpha->mMembers) {
                 EXPECT_FALSE(s->mInVehicle);
                 EXPECT_TRUE(s->mOrders.IsEmpty());
                 EXPECT_TRUE(s->mTasks.IsEmpty());
             }
             // Each at a place of its own in the pattern (the order gave the
             // places while the dying soldiers were still on the list).
             std::set<size_t> places;
             for (const CSoldier* s : alpha->mMembers) {
                 // The number of places serves as "none found". With five places the valid ones
                 // are 0 to 4, so a 5 left after the loop means the soldier stands at none of
                 // them.
                 size_t place = startPositions.size();
                 // All the original places are tried, not just as many as there are survivors. If
                 // the first member died, for example, the others stand at places 1 to 4, while
                 // their indices in the list now run from 0 to 3.
                 for (size_t j = 0; j < startPositions.size(); ++j) {
                     const FormationSlot slot = CSquad::FormationOffset(alpha->mFormationPattern, j);
                     if (Distance(s->CAIObject::mPosition, {760 + slot.x, 300 + slot.y}) < 1.0) place = j;
                 }
                 EXPECT_LT(place, startPositions.size()) << s->mName.ToUtf8() << " not in the pattern";
                 // Inserting a place already in the set reports false, so two soldiers at one
                 // place fail here.
                 EXPECT_TRUE(places.insert(place).second) << s->mName.ToUtf8() << " on another's place";
             }
         },
         [this] {
             WatchBoarding();
             // Waits for the first step after which someone is in or climbing in, then strikes
             // once. Without the flag the next step would look up a truck that is already gone and
             // use a null pointer.
             if (destroyed || boarded.empty()) return;
             destroyed = true;
             static_cast<CSimpleUnit*>(Unit(u"lorry"))->Damage(CSimpleUnit::kFullHitPoints, Now());
         }},
        // ---- a victim that hides, a soldier deferred
        {"a goal's victim hidden behind the oak wood is given up, then the parked walk",
         "  charlie = unit.spawnSquad('charlie', 'rifle_squad', 640, 600, 0, 1)\n"
         "  unit.setFireState(charlie, false)\n"
         "  bravo = unit.spawnSquad('bravo', 'rifle_squad', 470, 620, 0, 2)\n"
         "  unit.setFireState(bravo, false)\n"
         "  unit.addPath(charlie, 680, 540, 0)\n"
         "  unit.run(charlie)\n",
         {{1.0, "",
           [this] {
               // Behind the wood: no sight of it, so a goal to walk to.
               auto* s = static_cast<CSoldier*>(Unit(u"charlie.0"));
               // Checks the premise and then that the order took the intended form: with the
               // victim out of sight the soldier gets a goal to walk to.
               ASSERT_FALSE(s->IsVisibleFrom(Unit(u"bravo.0")));
               s->OrderAttackUnit(Unit(u"bravo.0"), false);
               ASSERT_NE(s->mAttackGoal, nullptr);
           }},
          {1.0, "unit.addPath(bravo, 470, 570, 0) unit.run(bravo)"},
          {30.0, "",
           [this] {
               // Come out of the wood's shadow: fought from where it stands,
               // the goal held meanwhile.
               auto* s = static_cast<CSoldier*>(Unit(u"charlie.0"));
               // Goal and victim are set at the same time here: the soldier has stopped to fight
               // what it sees, but keeps the goal in case the victim gets away.
               EXPECT_NE(s->mAttackGoal, nullptr);
               EXPECT_TRUE(s->mOrders.IsEmpty()) << "the walk to it ended";
               EXPECT_EQ(s->GetVictim(), Unit(u"bravo.0"));
               EXPECT_FALSE(s->mDeferredOrders.IsEmpty()) << "the walk parked";
               EXPECT_TRUE(RunScript("assert(unit.busy(unit.unitID('charlie.0')))")) << "its walk comes back";
               HoldPositions();
           }},
          {30.0, "unit.addPath(bravo, 470, 620, 0) unit.run(bravo)"},
          {60.0, "",
           [this] {
               auto* s = static_cast<CSoldier*>(Unit(u"charlie.0"));
               // Bravo has gone the 50 m back behind the wood. With the sight lost, goal and
               // victim both have to be cleared, or the parked walk would never come back.
               EXPECT_FALSE(s->IsVisibleFrom(Unit(u"bravo.0"))) << "hidden again";
               EXPECT_EQ(s->mAttackGoal, nullptr) << "given up";
               EXPECT_EQ(s->GetVictim(), nullptr);
               EXPECT_TRUE(s->mDeferredOrders.IsEmpty()) << "the walk resumed";
           }}},
         120.0,
         [this] {
             CSquad* charlie = Squad(u"charlie");
             // Charlie is the squad under test in this row, so the shared checks are given its
             // goal and not alpha's.
             ExpectArrived(charlie, {680, 540});
             ExpectAtRest(charlie);
             EXPECT_TRUE(RunScript("assert(not unit.busy(charlie))"));
         }},
        {"a deferred soldier waits for its resume",
         "  unit.addPath(alpha, 700, 360, 0)\n"
         "  unit.run(alpha)\n",
         {{5.0, "unit.defer(unit.unitID('alpha.1'))"},
          {6.0, "", [this] { HoldPositions(); }},
          {40.0, "",
           [this] {
               // One soldier on hold does not keep the squad busy: by now the others have finished
               // their walk and alpha counts as done, although one member is still short of its
               // place.
               EXPECT_TRUE(RunScript("assert(not unit.busy(unit.unitID('alpha.1')) and not unit.busy(alpha))"));
               const CSoldier* s = Squad(u"alpha")->mMembers[1];
               // Index 1 is `alpha.1`, the soldier put on hold; the positions held for the other
               // four are not used, since those go on walking.
               EXPECT_LT(Distance(s->CAIObject::mPosition, heldPositions[1]), 0.1);
               EXPECT_TRUE(s->mOrders.IsEmpty());
               EXPECT_FALSE(s->mDeferredOrders.IsEmpty());
           }},
          {40.0, "unit.resume(unit.unitID('alpha.1'))"}},
         75.0,
         [this] {
             CSquad* alpha = Squad(u"alpha");
             ExpectArrived(alpha, {700, 360});
             ExpectAtRest(alpha);
         }},
        // ---- vehicles and planes
        {"a plane whose flight ends low flies on while it climbs",
         "  plane = unit.spawnPlane('scout', 'fighter_plane', 100, 900, 0, 1, pt_reconnaissance, 0, 150, false)\n"
         "  unit.addPath(plane, 720, 960, 0)\n"
         "  unit.run(plane)\n",
         {},
         40.0,
         [this] {
             const auto* plane = dynamic_cast<const CPlane*>(Unit(u"scout"));
             ASSERT_NE(plane, nullptr);
             EXPECT_GE(plane->mAltitude, CPlane::kLowestFlight);
             // Without this the next check would prove nothing: a plane that never took off has no
             // still steps either.
             EXPECT_GT(airborneSteps, 0);
             EXPECT_EQ(stillSteps, 0) << "steps the plane hung in the air";
         },
         [this] {
             // In the air its speed is never zero, nor does it stand still.
             const auto* plane = dynamic_cast<const CPlane*>(Unit(u"scout"));
             if (!plane) return;
             const Point2d at = plane->CAIObject::mPosition;
             if (plane->mAltitude > 0.0) {
                 ++airborneSteps;
                 // Written as a negated comparison so that a speed that is not a number counts as
                 // still too. A plane that reports speed but stays at the same point is caught by
                 // the distance.
                 if (!(plane->mSpeed > 0.0) || Distance(at, lastAt) < 1e-9) ++stillSteps;
             }
             lastAt = at;
         }},
        {"vehicles ordered across the river drive round by the causeway",
         "  ford = unit.spawnVehicle('ford', 'battle_tank', 470, 400, 180, 1, _TypeTank)\n"
         "  unit.placeCrew(ford, unit.spawnSquad('fordcrew', 'tank_crew', 480, 392, 0, 1))\n"
         "  unit.addPath(ford, 330, 420, 0)\n"
         "  unit.run(ford)\n"
         "  lorry = unit.spawnVehicle('lorry', 'supply_truck', 420, 620, 180, 1, _TypeTruck)\n"
         "  unit.placeCrew(lorry, unit.spawnSquad('driver', 'truck_crew', 430, 612, 0, 1))\n"
         "  unit.addPath(lorry, 300, 600, 0)\n"
         "  unit.run(lorry)\n",
         {},
         150.0,
         [this] {
             // The goals repeat those in the script above, so a change to one has to be made in
             // the other.
             const struct {
                 const char16_t* name;
                 Point2d goal;
             } drives[] = {{u"ford", {330, 420}}, {u"lorry", {300, 600}}};
             for (const auto& d : drives) {
                 const auto* v = dynamic_cast<const CVehicle*>(Unit(d.name));
                 ASSERT_NE(v, nullptr);
                 EXPECT_LT(Distance(v->CAIObject::mPosition, d.goal), 1.0);
                 EXPECT_TRUE(v->mOrders.IsEmpty());
                 // Only the bit for flooding is looked at; other damage would not fail this line.
                 EXPECT_EQ(v->mDamageFlags & dmgFlooded, 0u);
             }
             EXPECT_EQ(wetSteps, 0) << "steps a vehicle stood in the water";
         },
         [this] {
             // Counts one for each vehicle and step, and a height exactly at the water level
             // already counts as wet. The check at the end would miss a vehicle that crossed the
             // river and came out again, so every step is looked at.
             for (const char16_t* name : {u"ford", u"lorry"})
                 if (const auto* v = dynamic_cast<const CVehicle*>(Unit(name)))
                     wetSteps += v->CQuadTreeItem::mPosition.z <= GetWaterLevel() ? 1 : 0;
         }},
    };
    // Counted up before use, so the first mission is `row1`.
    int serial = 0;
    for (const Row& row : rows) Play(row, ++serial);
}

// ---- saved in the middle of an order

// The saved game is the AI world's record (the part of the game's saved
// file that holds the units). A second process, the game started afresh on
// the same level, loads it: saving it again gives the same bytes, and the
// squad ends where the run that was never saved ends it: a walk within a
// metre; a script group's staged wedge or wave, whose next stages the
// group forms from where its members stand, within a few metres.
class SampleMissionSaveThreadTest : public SampleMissionEnv {
public:
    // `script` is the complete mission text here, already wrapped by `Mission`, because both
    // processes start the same mission from it. `endAfter` counts from the mission's start, not
    // from the save.
    struct Row {
        const char* name;
        std::string script;
        double savedAfter;  // seconds after the start
        double endAfter;
        double within;  // metres between the two ends
        bool group;     // a script group's staged order, under way at the save
    };
    // Shared by the two processes: the parent passes just an index, and the child looks up the
    // same row in its own copy. It is static and public because the instantiation outside the
    // class reads the names from it. A row added here also needs the range in the instantiation
    // raised.
    static const std::vector<Row>& Rows() {
        static const std::vector<Row> rows = {
            {"walk", Mission("  unit.addPath(alpha, 700, 420, 0)\n  unit.run(alpha)\n"), 8.0, 80.0, 1.0, false},
            {"group_wedge",
             Mission("  team = group.create()\n  group.addUnit(team, alpha)\n  unit.addWedge(team, 700, 550, 0)\n"
                     "  unit.run(team)\n"),
             30.0, 200.0, 3.0, true},
            {"group_wave",
             Mission("  team = group.create()\n  group.addUnit(team, alpha)\n  unit.addWave(team, 700, 560, 0)\n"
                     "  unit.run(team)\n"),
             30.0, 200.0, 3.0, true},
        };
        return rows;
    }

protected:
    // Binary mode, so that no byte of the saved game is changed as a line end. A file that cannot
    // be opened gives an empty string, which the callers notice when they load or parse it.
    static std::string Read(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // The length is passed along because a saved game may hold zero bytes, at which a plain C
    // string would end.
    static std::string Bytes(const CSaveBuffer& buffer) {
        return std::string(reinterpret_cast<const char*>(buffer.GetData()), buffer.GetSize());
    }
    // The members' positions, one "x y" line each, at full precision.
    std::string Positions() {
        // 17 significant digits bring a double back unchanged from text, so passing the positions
        // through a file adds no error to the comparison.
        std::ostringstream out;
        out.precision(17);
        for (const CSoldier* s : Squad(u"alpha")->mMembers)
            out << s->CAIObject::mPosition.x << " " << s->CAIObject::mPosition.y << "\n";
        return out.str();
    }
};

// Adds the row index as a parameter on top of the shared fixture. The child's test uses the base
// class directly, as it gets its row through the environment.
class SampleMissionSaves : public SampleMissionSaveThreadTest, public testing::WithParamInterface<size_t> {};

// One run serves as both sides of the test: it is saved on the way, then goes on to the end as the
// reference, and the child continues from the save. The two sets of final positions are compared
// member by member.
TEST_P(SampleMissionSaves, EndAsTheUnsavedRunAfterALoadInAFreshProcess) {
    const Row& r = Rows()[GetParam()];
    ASSERT_TRUE(Start(r.name, r.script));
    const double start = Now();
    const CSoldier* leader = Squad(u"alpha")->mMembers.front();
    const Point2d from = leader->CAIObject::mPosition;
    StepTo(start + r.savedAfter);
    // A save taken before the squad sets out, or with it hardly moved, would not test an order
    // under way.
    ASSERT_GT(Distance(leader->CAIObject::mPosition, from), 5.0) << "under way";
    if (r.group) {
        const CUnit* team = World().getUnit(11);
        ASSERT_NE(team, nullptr);
        ASSERT_NE(team->mOrders.GetCurrent(), nullptr) << "the staged order under way";
        // The group rows go from y = 300 to 550 and 560. Below 460 at the save, the leader has at
        // least 90 m left, so stages remain to be formed after the load.
        ASSERT_LT(leader->CAIObject::mPosition.y, 460.0) << "stages still to come";
    }
    CSaveBuffer buffer;
    ASSERT_TRUE(World().save(&buffer));
    // Absolute paths, so that they mean the same file whatever directory the child runs in.
    const fs::path saved = fs::absolute(std::string(r.name) + ".sav"), end = fs::absolute(std::string(r.name) + ".end");
    // The stream is a temporary that closes at the end of the statement, so the bytes are on file
    // before the child starts and reads them.
    std::ofstream(saved, std::ios::binary) << Bytes(buffer);
    StepTo(start + r.endAfter);
    const std::string unsaved = Positions();

    std::ostringstream startText;
    // The start time goes to the child as text, again with all its digits, so that both runs stop
    // at the same moment.
    startText.precision(17);
    startText << start;
    // The child gets its inputs through environment variables. Its result has to be checked before
    // the end file is read, as a child that failed may not have written one.
    ASSERT_EQ(testsupport::RunChildTest("SampleMissionSaveThreadTest", "LoadsAndFinishesTheSavedOrder",
                                        {"SAMPLE_MISSION_SAVE=" + saved.string(), "SAMPLE_MISSION_END=" + end.string(),
                                         "SAMPLE_MISSION_START=" + startText.str(),
                                         "SAMPLE_MISSION_ROW=" + std::to_string(GetParam())}),
              0);
    std::istringstream mine(unsaved), theirs(Read(end));
    size_t members = 0;
    // The parent's list drives the loop, and a missing or short file from the child fails at the
    // first member without a pair.
    for (Point2d a, b; mine >> a.x >> a.y;) {
        ASSERT_TRUE(theirs >> b.x >> b.y) << "member " << members;
        EXPECT_LT(Distance(a, b), r.within) << "member " << members;
        ++members;
    }
    // An empty list would pass the loop without a single comparison, so the number is checked as
    // well.
    EXPECT_EQ(members, 5u);
}

// The upper end is not included: indices 0, 1 and 2 for the three rows. The bounds are cast so
// that the values have the type of the test's parameter.
INSTANTIATE_TEST_SUITE_P(Rows, SampleMissionSaves, testing::Range(size_t(0), size_t(3)),
                         [](const testing::TestParamInfo<size_t>& info) {
                             // The row's name becomes part of the test's name, where googletest
                             // takes only letters, digits and underscores; that is why these rows
                             // are not named in words with spaces as the missions above are.
                             return std::string(SampleMissionSaveThreadTest::Rows()[info.param].name);
                         });

// The child: the game on the same level, then the saved game loaded.
TEST_F(SampleMissionSaveThreadTest, DISABLED_LoadsAndFinishesTheSavedOrder) {
    // The `DISABLED_` prefix keeps this test out of an ordinary run, where these variables are not
    // set and `getenv` returns null.
    const char* saved = std::getenv("SAMPLE_MISSION_SAVE");
    const char* end = std::getenv("SAMPLE_MISSION_END");
    const char* start = std::getenv("SAMPLE_MISSION_START");
    const char* row = std::getenv("SAMPLE_MISSION_ROW");
    ASSERT_TRUE(saved && end && start && row) << "run by SampleMissionSaves";
    // `at` throws for an index outside the table, where plain brackets would read past its end.
    const Row& r = Rows().at(size_t(std::atoi(row)));
    ASSERT_TRUE(Start(r.name, r.script));
    const std::string bytes = Read(saved);
    CSaveBuffer in;
    ASSERT_TRUE(in.Assign(reinterpret_cast<const uint8_t*>(bytes.data()), uint32_t(bytes.size())));
    ASSERT_TRUE(World().load(&in));
    CSaveBuffer again;
    // Saved again before any step, since a step would move the units and change the bytes even
    // after a perfect load.
    ASSERT_TRUE(World().save(&again));
    // Compared as a plain condition so that a failure does not print two whole binary saves. It
    // does not stop the test either: the walk is still finished, and the parent can compare the
    // ends.
    EXPECT_TRUE(Bytes(again) == bytes) << "the re-save differs";
    // Uses the parent's start time, not this process's own, because the loaded world has to stop
    // at the same moment as the run it came from.
    StepTo(std::strtod(start, nullptr) + r.endAfter);
    std::ofstream(end, std::ios::binary) << Positions();
}

}  // namespace
