// Boats on the sample level's lake meeting other boats, run as the product
// runs a mission (SampleMissionEnv: the level start with the mission's
// script, orders through the unit library, the world stepped at 0.05 s
// under the unit invariants' observer). A boat sails past one standing
// near its way or on it and stops where the water ends short of a goal on
// the shore; one whose way is shut by standing boats gives its order up
// short of them, with its line in AI.log.

#include <gtest/gtest.h>

#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "Engine/units/Vehicle.h"
#include "scripting/SampleMissionEnv.h"
#include "tests/support/LogFile.h"

namespace {

using samplemission::SampleMissionEnv;

struct Boat {
    const char* name;
    Point2d at;
    double heading;  // degrees
    // Sent there at the start when given.
    bool sent;
    Point2d to;
};

struct BoatScene {
    const char* name;
    std::vector<Boat> boats;
    // The first boat ends beyond this y. It sails: no give-up for a
    // standing boat; else it gives up once, a standing boat in its way.
    bool sails;
    double beyondY;
};

void PrintTo(const BoatScene& row, std::ostream* os) { *os << row.name; }

// Long enough for every leg here to end.
constexpr double kSeconds = 60.0;

class BoatsMeetingThreadTest : public SampleMissionEnv, public testing::WithParamInterface<BoatScene> {};

std::string Mission(const std::vector<Boat>& boats) {
    std::ostringstream s;
    s << "function init()\n";
    for (const Boat& b : boats)
        s << "  " << b.name << " = unit.spawnVehicle('" << b.name << "', 'patrol_boat', " << b.at.x << ", " << b.at.y
          << ", " << b.heading << ", 1, _TypeBoat)\n";
    // Sent once all are there: the first plan sees those that stand.
    for (const Boat& b : boats)
        if (b.sent)
            s << "  unit.addPath(" << b.name << ", " << b.to.x << ", " << b.to.y << ", 0)\n  unit.run(" << b.name
              << ")\n";
    return s.str() + "end\n";
}

TEST_P(BoatsMeetingThreadTest, ABoatSailsPastWhereAWayExists) {
    const BoatScene& row = GetParam();
    const size_t logAt = testsupport::LogSize("AI.log");
    ASSERT_TRUE(Start("boats", Mission(row.boats)));
    std::vector<CVehicle*> boats;
    for (const Boat& b : row.boats) {
        const std::string name(b.name);
        boats.push_back(Vehicle(std::u16string(name.begin(), name.end()).c_str()));
        ASSERT_NE(boats.back(), nullptr) << b.name;
    }
    bool overlapped = false;
    StepTo(Now() + kSeconds, [&] {
        for (size_t i = 0; i < boats.size(); ++i)
            for (size_t j = i + 1; j < boats.size(); ++j) {
                OrientedRect a, b;
                boats[i]->GetFootprint(a);
                boats[j]->GetFootprint(b);
                overlapped = overlapped || a.Overlaps(b);
            }
    });
    EXPECT_FALSE(overlapped) << "two hulls met";
    const CVehicle* first = boats.front();
    const Point2d at = first->CAIObject::mPosition;
    EXPECT_TRUE(first->mOrders.IsEmpty());
    EXPECT_EQ(first->mSpeed, 0.0);
    const std::string log = testsupport::ReadLog("AI.log", logAt);
    const std::string line = "Vehicle " + std::to_string(first->mID) + " gives up";
    const bool forAHull = log.find(line) != std::string::npos && log.find("standing vehicle") != std::string::npos;
    EXPECT_GT(at.y, row.beyondY) << "ends at (" << at.x << ", " << at.y << ")\n" << log;
    if (row.sails) {
        EXPECT_FALSE(forAHull) << log;
    } else {
        EXPECT_EQ(testsupport::Count(log, line), 1u) << log;
        EXPECT_TRUE(forAHull) << log;
    }
    // Those not sent stand where they were put.
    for (size_t i = 0; i < boats.size(); ++i) {
        if (!row.boats[i].sent) {
            EXPECT_LT(Distance(boats[i]->CAIObject::mPosition, row.boats[i].at), 1e-6) << row.boats[i].name;
        }
    }
}

// The lake's north shore lies at y 790 or so: a boat sent from (295, 750)
// to (295, 830) sails north and stops where the water ends.
const Point2d kFrom{295, 750};
const Point2d kOnTheShore{295, 830};
constexpr double kNearTheShore = 775.0;
// A goal in open water north of the lake's middle, and short of it.
const Point2d kOpenWater{295, 772};
constexpr double kNearOpenWater = 768.0;

INSTANTIATE_TEST_SUITE_P(
    Scenes, BoatsMeetingThreadTest,
    testing::Values(
        // A repair of the leg onto the shore (the turn on the other side,
        // a full circle) met the standing boat before it ran aground, and
        // that hull was told as the reason: the boat gave up where it was.
        BoatScene{"StandingWestAcross", {{"b", kFrom, 90, true, kOnTheShore}, {"p", {270, 745}, 0, false, {}}}, true,
            kNearTheShore},
        BoatScene{"StandingWestAlong", {{"b", kFrom, 90, true, kOnTheShore}, {"p", {270, 745}, 90, false, {}}}, true,
            kNearTheShore},
        BoatScene{"StandingEastAcross", {{"b", kFrom, 90, true, kOnTheShore}, {"p", {320, 745}, 0, false, {}}}, true,
            kNearTheShore},
        BoatScene{"StandingAheadOffTheLine", {{"b", kFrom, 90, true, kOnTheShore}, {"p", {300, 765}, 90, false, {}}}, true,
            kNearTheShore},
        // The other sent east behind it as it sails north.
        BoatScene{"EachSentPastTheOther", {{"b", kFrom, 90, true, kOnTheShore}, {"p", {270, 745}, 0, true, {330, 745}}},
            true, kNearTheShore},
        // In open water, the shores far off either side, a boat stands on
        // the straight way, along it or across it: the straight leg met its
        // hull and the sender gave up where it was; it sails round it.
        BoatScene{"StandingOnTheLineAlong",
            {{"b", {295, 725}, 90, true, kOpenWater}, {"p", {295, 750}, 90, false, {}}}, true, kNearOpenWater},
        BoatScene{"StandingOnTheLineAcross",
            {{"b", {295, 725}, 90, true, kOpenWater}, {"p", {295, 750}, 0, false, {}}}, true, kNearOpenWater},
        // Four boats stand across the channel south of the lake (at y
        // 670): no way through; it stops north of them.
        BoatScene{"TheChannelShut",
            {{"b", {325, 700}, 270, true, {340, 645}},
             {"w1", {322, 670}, 0, false, {}},
             {"w2", {330, 670}, 0, false, {}},
             {"w3", {338, 670}, 0, false, {}},
             {"w4", {346, 670}, 0, false, {}}},
            false, 670.0}),
    [](const testing::TestParamInfo<BoatScene>& info) { return std::string(info.param.name); });

}  // namespace
