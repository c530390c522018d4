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
#include <sstream>
#include <string>
#include <vector>

#include "ailib/CoverPoint.h"
#include "Engine/math/QuadTree.h"
#include "Engine/models/ModelsPool.h"
#include "Engine/units/ComplexElement.h"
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
    return "function init()\n"
           "  alpha = unit.spawnSquad('alpha', 'rifle_squad', 700, 300, 0, 1)\n" +
           init + "end\n";
}

class SampleMissionThreadTest : public SampleMissionEnv {
protected:
    struct Command {
        double at;
        std::string script;                 // run in the mission's state, or
        std::function<void()> action = {};  // the player's order
    };
    struct Row {
        const char* name;
        std::string init;
        std::vector<Command> commands;
        double seconds;
        std::function<void()> check;
    };

    void Play(const Row& row, int serial) {
        SCOPED_TRACE(row.name);
        ASSERT_TRUE(Start("row" + std::to_string(serial), Mission(row.init)));
        const double start = Now();
        startPositions.clear();
        for (CSoldier* s : Squad(u"alpha")->mMembers) startPositions.push_back(s->CAIObject::mPosition);
        for (const Command& c : row.commands) {
            StepTo(start + c.at);
            if (c.action) c.action();
            else ASSERT_TRUE(RunScript(c.script));
        }
        StepTo(start + row.seconds);
        row.check();
    }

    // Every member of the squad stands where the squad's last walk sends it
    // (the goal plus its place in the squad's pattern), within a metre.
    void ExpectArrived(const CSquad* squad, const Point2d& goal) {
        for (size_t i = 0; i < squad->mMembers.size(); ++i) {
            const FormationSlot slot = CSquad::FormationOffset(squad->mFormationPattern, i);
            EXPECT_LT(Distance(squad->mMembers[i]->CAIObject::mPosition, {goal.x + slot.x, goal.y + slot.y}), 1.0)
                << "member " << i;
        }
    }
    // The squad and its members are done with every order, hold no cover,
    // keep their parent, are unhurt and have not spent ammunition.
    void ExpectAtRest(CSquad* squad) {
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
        ASSERT_NE(squad->mSquadInfo, nullptr);
        EXPECT_EQ(squad->mSupply.mAmmo, squad->mSquadInfo->mAmmoCapacity);
        EXPECT_GT(squad->mSupply.mFood, 0.0f);
        for (const CCoverPoint* cover : World().mCovers) EXPECT_EQ(cover->mOccupied, 0);
    }
    // Soldiers the soldier tree finds within radius of the point.
    size_t SoldiersNear(const Point2d& at, double radius) {
        Circle2d circle;
        circle.Set(at, radius);
        size_t n = 0;
        for (CQuadTreeItem* it = World().getSoldierTree()->QueryCirclePoints(circle); it; it = it->GetNextResult()) ++n;
        return n;
    }

    std::vector<Point2d> startPositions;
};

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
             CSquad* alpha = Squad(u"alpha");
             ExpectArrived(alpha, {700, 360});
             ExpectAtRest(alpha);
         }},
        {"defer, rest, then resume",
         "  unit.addPath(alpha, 700, 360, 0)\n"
         "  unit.run(alpha)\n",
         {{5.0, "unit.defer(alpha)"}, {10.0, "unit.resume(alpha)"}},
         60.0,
         [this] {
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
                   EXPECT_NE(s->mAttackGoal, nullptr);
                   EXPECT_FALSE(s->mDeferredOrders.IsEmpty());
               }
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
             EXPECT_FALSE(alpha->IsInCover());
             for (const CSoldier* s : alpha->mMembers) EXPECT_EQ(s->mTargetAnimState, kAnimStayAlert);
         }},
        {"board a truck, drive, unload",
         "  lorry = unit.spawnVehicle('lorry', 'supply_truck', 720, 300, 90, 1, _TypeTruck)\n"
         "  unit.placeCrew(lorry, unit.spawnSquad('driver', 'truck_crew', 730, 290, 0, 1))\n"
         "  unit.addLoad(alpha, lorry, false)\n"
         "  unit.run(alpha)\n",
         {{40.0, "", [this] {
               for (const CSoldier* s : Squad(u"alpha")->mMembers) EXPECT_TRUE(s->mInVehicle) << "aboard by now";
           }},
          {40.0, "unit.addPath(lorry, 760, 380, 0) unit.run(lorry)"},
          {100.0, "unit.addUnload(alpha, false) unit.run(alpha)"},
          {100.0, "",
           [this] {
               // Each soldier stands at the door the squad chose, and its walk
               // leads out from there, not through the truck.
               auto* lorry = dynamic_cast<CVehicle*>(Unit(u"lorry"));
               OrientedRect hull;
               lorry->GetFootprint(hull);
               Point2d doorA, doorB;
               VehicleDoorPoints(*lorry, doorA, doorB);
               for (const CSoldier* s : Squad(u"alpha")->mMembers) {
                   const Point2d& at = s->CAIObject::mPosition;
                   EXPECT_LT(std::min(Distance(at, doorA), Distance(at, doorB)), 1e-6);
                   ASSERT_EQ(s->mOrders.Size(), 2);
                   const auto* walk = dynamic_cast<const CTargetPath*>(s->mOrders.Orders().back().get());
                   ASSERT_NE(walk, nullptr);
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
                 const Point2d& at = s->CAIObject::mPosition;
                 // Out through a door and a few steps on: on its side of the hull.
                 EXPECT_LT(std::min(Distance(at, doorA), Distance(at, doorB)), 2.0 + 2.0 * std::sqrt(2.0) + 0.01);
                 EXPECT_FALSE(hull.Contains(at));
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
             auto* crew = dynamic_cast<CSquad*>(World().getUnit(lorry->mCrewId));
             ASSERT_NE(crew, nullptr);
             // Split by the order, then again (all of it) when that squad boards.
             EXPECT_EQ(crew->mName.ToUtf8().rfind("alpha_split5", 0), 0u) << crew->mName.ToUtf8();
             CSquad* rest = Squad(u"alpha");
             ASSERT_NE(rest, nullptr);
             EXPECT_EQ(crew->mMembers.size() + rest->mMembers.size(), 5u);
             // The crew keeps the squad's skills (it sees and can fire) and
             // its share of the stocks: nobody starves.
             for (int i = 0; i < 6; ++i) EXPECT_EQ(crew->mSkillValues[i], rest->mSkillValues[i]) << i;
             EXPECT_GT(crew->mSkillValues[kSkillVigilance], 0.0f);
             EXPECT_GT(crew->mSupply.mAmmo, 0.0f);
             EXPECT_GT(crew->mSupply.mFood, 0.0f);
             const float capacity = rest->mSquadInfo->mAmmoCapacity;
             EXPECT_FLOAT_EQ(crew->mSupply.mAmmo + rest->mSupply.mAmmo, capacity);
             for (const CSquad* squad : {crew, rest})
                 for (const CSoldier* s : squad->mMembers) EXPECT_EQ(s->mHitPoints, CSimpleUnit::kFullHitPoints);
             for (const CSoldier* s : crew->mMembers) EXPECT_TRUE(s->mInVehicle);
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
             CSquad* alpha = Squad(u"alpha");
             ExpectAtRest(alpha);
             ASSERT_EQ(alpha->mMembers.size(), startPositions.size());
             for (size_t i = 0; i < startPositions.size(); ++i) {
                 const CSoldier* s = alpha->mMembers[i];
                 EXPECT_LT(Distance(s->CAIObject::mPosition, startPositions[i]), 1.0) << i;
                 EXPECT_TRUE(std::isfinite(s->mRotation)) << i;
                 EXPECT_EQ(s->GetVictim(), nullptr);
             }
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
                 const int32_t posture = i == 1 ? kAnimSorAlert : kAnimCrawlAlert;
                 EXPECT_EQ(alpha->mMembers[i]->mAnimState, posture) << i;
                 EXPECT_EQ(alpha->mMembers[i]->mTargetAnimState, posture) << i;
             }
         }},
    };
    int serial = 0;
    for (const Row& row : rows) Play(row, ++serial);
}

// ---- a squad saved in the middle of a walk

// The saved game is the AI world's record (the part of the game's saved
// file that holds the units). A second process, the game started afresh on
// the same level, loads it: saving it again gives the same bytes, and the
// squad arrives where the run that was never saved arrives.
class SampleMissionSaveThreadTest : public SampleMissionEnv {
protected:
    static std::string Walk() { return Mission("  unit.addPath(alpha, 700, 420, 0)\n  unit.run(alpha)\n"); }
    static constexpr double kSavedAfter = 8.0;
    static constexpr double kEndAfter = 80.0;

    static std::string Read(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    static std::string Bytes(const CSaveBuffer& buffer) {
        return std::string(reinterpret_cast<const char*>(buffer.GetData()), buffer.GetSize());
    }
    // The members' positions, one "x y" line each, at full precision.
    std::string Positions() {
        std::ostringstream out;
        out.precision(17);
        for (const CSoldier* s : Squad(u"alpha")->mMembers)
            out << s->CAIObject::mPosition.x << " " << s->CAIObject::mPosition.y << "\n";
        return out.str();
    }
};

TEST_F(SampleMissionSaveThreadTest, ASquadSavedMidWalkArrivesAfterALoadInAFreshProcess) {
    ASSERT_TRUE(Start("walk", Walk()));
    const double start = Now();
    StepTo(start + kSavedAfter);
    const CSoldier* leader = Squad(u"alpha")->mMembers.front();
    ASSERT_GT(leader->CAIObject::mPosition.y, 305.0) << "under way";
    ASSERT_LT(leader->CAIObject::mPosition.y, 415.0) << "not there yet";
    CSaveBuffer buffer;
    ASSERT_TRUE(World().save(&buffer));
    const fs::path saved = fs::absolute("walk.sav"), end = fs::absolute("walk.end");
    std::ofstream(saved, std::ios::binary) << Bytes(buffer);
    StepTo(start + kEndAfter);
    const std::string unsaved = Positions();
    EXPECT_LT(Distance(leader->CAIObject::mPosition, {700, 420}), 1.0);

    std::ostringstream startText;
    startText.precision(17);
    startText << start;
    ASSERT_EQ(testsupport::RunChildTest("SampleMissionSaveThreadTest", "LoadsAndFinishesTheSavedWalk",
                                        {"SAMPLE_MISSION_SAVE=" + saved.string(), "SAMPLE_MISSION_END=" + end.string(),
                                         "SAMPLE_MISSION_START=" + startText.str()}),
              0);
    std::istringstream mine(unsaved), theirs(Read(end));
    size_t members = 0;
    for (Point2d a, b; mine >> a.x >> a.y;) {
        ASSERT_TRUE(theirs >> b.x >> b.y) << "member " << members;
        EXPECT_LT(Distance(a, b), 1.0) << "member " << members;
        ++members;
    }
    EXPECT_EQ(members, 5u);
}

// The child: the game on the same level, then the saved game loaded.
TEST_F(SampleMissionSaveThreadTest, DISABLED_LoadsAndFinishesTheSavedWalk) {
    const char* saved = std::getenv("SAMPLE_MISSION_SAVE");
    const char* end = std::getenv("SAMPLE_MISSION_END");
    const char* start = std::getenv("SAMPLE_MISSION_START");
    ASSERT_TRUE(saved && end && start) << "run by ASquadSavedMidWalkArrivesAfterALoadInAFreshProcess";
    ASSERT_TRUE(Start("walk", Walk()));
    const std::string bytes = Read(saved);
    CSaveBuffer in;
    ASSERT_TRUE(in.Assign(reinterpret_cast<const uint8_t*>(bytes.data()), uint32_t(bytes.size())));
    ASSERT_TRUE(World().load(&in));
    CSaveBuffer again;
    ASSERT_TRUE(World().save(&again));
    EXPECT_TRUE(Bytes(again) == bytes) << "the re-save differs";
    StepTo(std::strtod(start, nullptr) + kEndAfter);
    std::ofstream(end, std::ios::binary) << Positions();
}

}  // namespace
