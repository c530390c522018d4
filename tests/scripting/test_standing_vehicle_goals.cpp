// A vehicle sent to a goal where another vehicle stands with no order of its
// own (parked, crewless, given up), run as the product runs a mission
// (SampleMissionEnv: the level start with the mission's script, orders
// through the unit library, the world stepped at 0.05 s under the unit
// invariants' observer). The goal cannot be reached: the order ends within
// a few metres of it with a line in AI.log, and the one that stands is left
// where it is. Nothing plans without end on the way (no drive round it
// for ever, no planning that runs the order again from within itself).

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "Engine/units/Vehicle.h"
#include "scripting/SampleMissionEnv.h"
#include "tests/support/LogFile.h"

namespace {

using samplemission::SampleMissionEnv;

struct Row {
    const char* name;
    // The one that stands: where, its heading (degrees), with a crew or not.
    Point2d parkedAt;
    double parkedHeading;
    bool parkedCrewed;
    // The one sent: where it starts and its heading; its goal is where the
    // other stands.
    Point2d from;
    double heading;
};

// Hulls this far apart at most, the order's end is within a few metres.
constexpr double kFewMetres = 3.0;
// The order is sent this long after the start (the crews have boarded).
constexpr double kSendAfter = 2.0;
// Long enough for the drive to end; it ends much sooner.
constexpr double kAtMost = 400.0;

class GoalUnderAStandingVehicleThreadTest : public SampleMissionEnv, public testing::WithParamInterface<Row> {};

std::string Spawn(const char* name, const Point2d& at, double heading, bool crewed) {
    std::ostringstream s;
    s.precision(10);
    s << "  " << name << " = unit.spawnVehicle('" << name << "', 'supply_truck', " << at.x << ", " << at.y << ", "
      << heading << ", 1, _TypeTruck)\n";
    if (crewed)
        s << "  unit.placeCrew(" << name << ", unit.spawnSquad('c" << name << "', 'truck_crew', " << at.x << ", "
          << at.y - 25.0 << ", 0, 1))\n";
    return s.str();
}

TEST_P(GoalUnderAStandingVehicleThreadTest, TheOrderEndsAFewMetresShortWithALine) {
    const Row& row = GetParam();
    const std::string script = "function init()\n" + Spawn("p", row.parkedAt, row.parkedHeading, row.parkedCrewed) +
                               Spawn("b", row.from, row.heading, true) + "end\n";
    ASSERT_TRUE(Start("goal_taken", script));
    CVehicle* parked = Vehicle(u"p");
    CVehicle* sent = Vehicle(u"b");
    ASSERT_NE(parked, nullptr);
    ASSERT_NE(sent, nullptr);
    const int32_t sentId = sent->mID, parkedId = parked->mID;
    StepTo(Now() + kSendAfter);
    const size_t logAt = testsupport::LogSize("AI.log");
    std::ostringstream order;
    order.precision(10);
    order << "unit.addPath(b, " << row.parkedAt.x << ", " << row.parkedAt.y << ", 0)\nunit.run(b)\n";
    ASSERT_TRUE(RunScript(order.str()));
    const double until = Now() + kAtMost;
    while (Now() < until && (!sent->mOrders.IsEmpty() || sent->mSpeed > 0.0)) {
        World().step(samplemission::kStep);
        ASSERT_EQ(Vehicle(u"b"), sent) << "lost at " << Now();
        ASSERT_EQ(Vehicle(u"p"), parked) << "lost at " << Now();
    }
    const Point2d at = sent->CAIObject::mPosition;
    EXPECT_TRUE(sent->mOrders.IsEmpty()) << "still about its order at (" << at.x << ", " << at.y << ")";
    EXPECT_EQ(sent->mSpeed, 0.0);
    OrientedRect mine, theirs;
    sent->GetFootprint(mine);
    parked->GetFootprint(theirs);
    EXPECT_LT(Distance(at, row.parkedAt), mine.radius + theirs.radius + kFewMetres)
        << "ends at (" << at.x << ", " << at.y << ")";
    EXPECT_FALSE(mine.Overlaps(theirs));
    EXPECT_LT(Distance(parked->CAIObject::mPosition, row.parkedAt), 1e-6) << "the one standing was moved";
    const std::string log = testsupport::ReadLog("AI.log", logAt);
    const std::string line = "Vehicle " + std::to_string(sentId) + " gives up";
    EXPECT_EQ(testsupport::Count(log, line), 1u) << log;
    EXPECT_NE(log.find("under vehicle " + std::to_string(parkedId)), std::string::npos) << log;
}

INSTANTIATE_TEST_SUITE_P(
    Scenes, GoalUnderAStandingVehicleThreadTest,
    testing::Values(
        // Open ground east of the hamlet: the look-ahead's detour round the
        // one standing was run from within the planning that posted it,
        // which planned it again, until the stack ran out.
        Row{"CrewlessInOpenGround", {700, 500}, 0, false, {600, 420}, 40},
        Row{"CrewedInOpenGround", {700, 500}, 0, true, {600, 420}, 40},
        // On the west bank's road beyond the causeway: it drove round the
        // one standing for ever.
        Row{"CrewlessOnTheRoad", {300, 466}, 8.6, false, {470, 494}, 189.4}),
    [](const testing::TestParamInfo<Row>& info) { return std::string(info.param.name); });

}  // namespace
