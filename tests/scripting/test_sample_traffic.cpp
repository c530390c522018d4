// Vehicles, boats and a plane on the sample level, each row a short mission
// through the product's path: the script spawns and crews them and gives
// their orders through the unit library at the level start, the AI world
// steps at 0.05 s, and the row asserts where they ended and what they went
// through on the way: a truck beside the river bank sent across it, a tank
// through the hamlet, two trucks meeting head-on in open ground, boats
// toward and along the lake's shore, a plane at its lowest ceiling over the
// hill. Every step is also judged by the unit invariants
// (tests/support/UnitInvariants.h).

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "Engine/objects/Ground.h"
#include "Engine/scene/WaterLevel.h"
#include "Engine/units/Plane.h"
#include "Engine/units/Vehicle.h"
#include "scripting/SampleMissionEnv.h"
#include "tests/support/LogFile.h"
#include "tests/support/UnitInvariants.h"

namespace {

using samplemission::SampleMissionEnv;

class SampleTrafficThreadTest : public SampleMissionEnv {
protected:
    // What a vehicle went through, step by step.
    struct Watched {
        double deepestInZone = 0.0;  // a footprint corner in a vehicle-bounding zone
        int wetSteps = 0;            // a ground vehicle at or under the water level
        double mostOverLand = 0.0;   // a boat's hull reaching over land
        double leastOverGround = 1e9;  // a plane in the air, above the ground under it
    };
    struct Row {
        const char* name;
        std::string init;
        double seconds;
        std::function<void()> check;
    };

    void Play(const Row& row, int serial) {
        SCOPED_TRACE(row.name);
        ASSERT_TRUE(Start("traffic" + std::to_string(serial), "function init()\n" + row.init + "end\n"));
        watched.clear();
        logStart = testsupport::ReadLog("AI.log").size();
        StepTo(Now() + row.seconds, [this] { Watch(); });
        row.check();
    }
    void Watch() {
        std::vector<CUnit*> all;
        for (const std::vector<CUnit*>* kind : {&World().mTanks, &World().mTrucks, &World().mBoats, &World().mPlanes})
            all.insert(all.end(), kind->begin(), kind->end());
        for (CUnit* unit : all) {
            auto* v = dynamic_cast<CVehicle*>(unit);
            if (!v || v->mDead) continue;
            Watched& w = watched[v->mID];
            OrientedRect hull;
            v->GetFootprint(hull);
            if (const auto* plane = dynamic_cast<const CPlane*>(v)) {
                if (plane->mAltitude > 1.0)
                    w.leastOverGround = std::min(w.leastOverGround, plane->GetWorldHeight() - HighestGround(hull));
            } else if (v->CAIObject::mKind == kUnitBoat) {
                w.mostOverLand = std::max(w.mostOverLand, unitinvariants::HeightOverWater(hull));
            } else {
                w.deepestInZone = std::max(w.deepestInZone, unitinvariants::DepthInVehicleZones(World(), hull));
                w.wetSteps += v->CQuadTreeItem::mPosition.z <= GetWaterLevel() ? 1 : 0;
            }
        }
    }
    static double HighestGround(const OrientedRect& hull) {
        double highest = -1e9;
        for (const Point2d& p : {hull.centre, hull.GetCorner1(), hull.GetCorner2(), hull.GetCorner3(), hull.GetCorner4()})
            highest = std::max(highest, double(GroundHeightAt(float(p.x), float(p.y))));
        return highest;
    }
    // The AI log's lines since the row started.
    std::string LogSinceStart() { return testsupport::ReadLog("AI.log").substr(logStart); }

    // A ground vehicle that drove to its goal: there within a metre, done
    // with its orders, standing, never in the water nor in a zone, and no
    // give-up in the log.
    void ExpectArrivedDry(const char16_t* name, const Point2d& goal) {
        SCOPED_TRACE(std::string(name, name + std::char_traits<char16_t>::length(name)));
        const CVehicle* v = Vehicle(name);
        ASSERT_NE(v, nullptr) << "lost";
        EXPECT_LT(Distance(v->CAIObject::mPosition, goal), 1.0)
            << "ends at (" << v->CAIObject::mPosition.x << ", " << v->CAIObject::mPosition.y << ")";
        EXPECT_TRUE(v->mOrders.IsEmpty());
        EXPECT_EQ(v->mSpeed, 0.0);
        EXPECT_EQ(v->mDamageFlags & dmgFlooded, 0u);
        const Watched& w = watched[v->mID];
        EXPECT_EQ(w.wetSteps, 0) << "steps in the water";
        EXPECT_EQ(w.deepestInZone, 0.0) << "a footprint corner went into a vehicle-bounding zone";
        EXPECT_EQ(LogSinceStart().find("Vehicle " + std::to_string(v->mID) + " gives up"), std::string::npos)
            << LogSinceStart();
    }

    std::map<int32_t, Watched> watched;
    size_t logStart = 0;
};

// A crewed vehicle of the kind at (x, y) with the heading (degrees), sent
// to the goal.
std::string Drive(const std::string& name, const std::string& type, const std::string& kind, const std::string& crew,
                  double x, double y, double heading, double toX, double toY) {
    auto n = [](double v) { return std::to_string(v); };
    return "  " + name + " = unit.spawnVehicle('" + name + "', '" + type + "', " + n(x) + ", " + n(y) + ", " +
           n(heading) + ", 1, " + kind + ")\n" + "  unit.placeCrew(" + name + ", unit.spawnSquad('" + name +
           "crew', '" + crew + "', " + n(x + 8.0) + ", " + n(y) + ", 0, 1))\n" + "  unit.addPath(" + name + ", " +
           n(toX) + ", " + n(toY) + ", 0)\n" + "  unit.run(" + name + ")\n";
}

}  // namespace

TEST_F(SampleTrafficThreadTest, VehiclesKeepTheirHullsWhereTheyBelong) {
    const Row rows[] = {
        // Its first turn toward the causeway would swing the hull into the
        // river: the turn is made another way (backing off first, or round
        // the other side) and the truck drives round by the causeway.
        {"a truck 4 m from the river bank sent across the river",
         Drive("lorry", "supply_truck", "_TypeTruck", "truck_crew", 480, 340, -63, 380, 380), 150.0,
         [this] { ExpectArrivedDry(u"lorry", {380, 380}); }},
        {"a truck 14 m from the river bank sent across the river",
         Drive("lorry", "supply_truck", "_TypeTruck", "truck_crew", 490, 340, -63, 380, 380), 150.0,
         [this] { ExpectArrivedDry(u"lorry", {380, 380}); }},
        {"a tank 4 m from the river bank sent across the river",
         Drive("tank", "battle_tank", "_TypeTank", "tank_crew", 480, 340, -63, 380, 380), 150.0,
         [this] { ExpectArrivedDry(u"tank", {380, 380}); }},
        {"a lone tank through the hamlet",
         Drive("tank", "battle_tank", "_TypeTank", "tank_crew", 208.6, 390.6, 7.1, 770, 460), 200.0,
         [this] { ExpectArrivedDry(u"tank", {770, 460}); }},
        {"two trucks head-on in open ground",
         Drive("east", "supply_truck", "_TypeTruck", "truck_crew", 640, 250, 0, 760, 250) +
             Drive("west", "supply_truck", "_TypeTruck", "truck_crew", 760, 250, 180, 640, 250),
         90.0,
         [this] {
             ExpectArrivedDry(u"east", {760, 250});
             ExpectArrivedDry(u"west", {640, 250});
         }},
        // The way west runs onto the shore: the boat sails as far as the
        // water goes and stops there.
        {"the patrol boat toward the west shore",
         "  boat = unit.spawnVehicle('boat', 'patrol_boat', 300, 740, 180, 1, _TypeBoat)\n"
         "  unit.addPath(boat, 200, 740, 0)\n"
         "  unit.run(boat)\n",
         60.0,
         [this] {
             const CVehicle* boat = Vehicle(u"boat");
             ASSERT_NE(boat, nullptr);
             EXPECT_LT(watched[boat->mID].mostOverLand, 0.25) << "the hull reached over land";
             EXPECT_LT(boat->CAIObject::mPosition.x, 260.0) << "it sailed toward the shore";
             EXPECT_TRUE(boat->mOrders.IsEmpty());
             EXPECT_EQ(boat->mSpeed, 0.0);
         }},
        // Along the west shore to a point beside it: the leg ends in the
        // water.
        {"a boat along the west shore",
         "  boat = unit.spawnVehicle('boat', 'patrol_boat', 252, 712, 90, 1, _TypeBoat)\n"
         "  unit.addPath(boat, 250, 770, 0)\n"
         "  unit.run(boat)\n",
         60.0,
         [this] {
             const CVehicle* boat = Vehicle(u"boat");
             ASSERT_NE(boat, nullptr);
             EXPECT_LT(watched[boat->mID].mostOverLand, 0.25) << "the hull reached over land";
             EXPECT_GT(boat->CAIObject::mPosition.y, 740.0) << "it sailed along the shore";
             EXPECT_TRUE(boat->mOrders.IsEmpty());
         }},
        // Spawned over the lake at 50 m above its bed, sent over the hill
        // whose top rises 62 m above that bed: it climbs over it.
        {"a plane at its lowest ceiling over the hill",
         "  plane = unit.spawnPlane('scout', 'fighter_plane', 290, 740, 270, 1, pt_reconnaissance, 0, 50, true)\n"
         "  unit.addPath(plane, 265, 380, 0)\n"
         "  unit.run(plane)\n",
         20.0,
         [this] {
             const auto* plane = dynamic_cast<const CPlane*>(Unit(u"scout"));
             ASSERT_NE(plane, nullptr);
             EXPECT_LT(plane->CAIObject::mPosition.y, 500.0) << "it flew over the hill";
             EXPECT_GE(watched[plane->mID].leastOverGround, CPlane::kGroundClearance - 0.5)
                 << "it came this close to the ground";
         }},
    };
    int serial = 0;
    for (const Row& row : rows) Play(row, ++serial);
}
