// The traffic soak's judging of a give-up (SoakRun.h, tools/traffic_soak.cpp)
// on the sample level: a vehicle placed at a pose faces as the pose says; a
// give-up replayed where the vehicle then arrives is judged untrue, with the
// vehicles that stood standing where they were and keeping no order; a
// give-up of a goal in the river is seen by the run with its pose and
// judged true.

#include <cmath>
#include <string>
#include <vector>

#include "scripting/SoakRun.h"

namespace {

using soakdrives::Drive;
using soakdrives::Make;
using soakdrives::OnRoad;

class SoakJudgeThreadTest : public soakrun::SoakRunEnv {
protected:
    // A point of the river beside the causeway (inside a vehicle-bounding
    // zone), or the test fails.
    Point2d InTheRiver() {
        const Point2d p = OnRoad(390) + Point2d{0.0, 30.0};
        bool inside = false;
        for (const auto& area : World().mVehicleAreas) inside = inside || area->Contains(p);
        EXPECT_TRUE(inside) << "(" << p.x << ", " << p.y << ") is not in a vehicle-bounding zone";
        return p;
    }
};

TEST_F(SoakJudgeThreadTest, AVehiclePlacedAtAPoseFacesItsHeading) {
    for (double heading : {0.0, 37.5, 170.0, -95.0}) {
        Drive d = Make(soakdrives::kTruck, OnRoad(250), OnRoad(260));
        d.heading = heading;
        d.sent = false;
        ASSERT_TRUE(Start("pose", soakdrives::Mission({d})));
        const CVehicle* v = Vehicle(0);
        ASSERT_NE(v, nullptr);
        EXPECT_NEAR(std::remainder(double(v->mRotation) - heading * ground::kPi / 180.0, 2.0 * ground::kPi), 0.0,
                    1e-4)
            << heading;
        EXPECT_TRUE(v->mOrders.IsEmpty());
    }
}

// Give-ups where the way is open: the vehicle alone arrives, so the give-up
// was untrue, whether or not others stand near its way.
TEST_F(SoakJudgeThreadTest, AGiveUpWhereTheVehicleThenArrivesIsUntrue) {
    const struct Row {
        const char* name;
        std::vector<Drive> drives;  // the first gave up, the others stood
    } rows[] = {
        {"alone on the road", {Make(soakdrives::kTruck, OnRoad(220), OnRoad(290))}},
        {"past a tank parked beside the road",
         {Make(soakdrives::kTank, OnRoad(220), OnRoad(290)),
          Make(soakdrives::kTruck, OnRoad(255) + Point2d{0.0, 14.0}, OnRoad(255))}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        soakrun::GiveUp g;
        g.index = 0;
        g.pose = {row.drives[0].from, std::atan2(row.drives[0].to.y - row.drives[0].from.y,
                                                 row.drives[0].to.x - row.drives[0].from.x)};
        g.line = "Vehicle 1 gives up";
        for (size_t j = 1; j < row.drives.size(); ++j) g.standing.push_back({j, {row.drives[j].from, 0.0}});
        const soakrun::Verdict v = Judge(row.drives, g, 300.0);
        EXPECT_TRUE(v.untrue) << v.detail;
        // Those that stood stand where they were put, without orders (the
        // judge places them first, in order, and the judged vehicle last).
        for (size_t j = 1; j < row.drives.size(); ++j) {
            const CVehicle* other = Vehicle(j - 1);
            ASSERT_NE(other, nullptr);
            EXPECT_LT(Distance(other->CAIObject::mPosition, row.drives[j].from), 0.1);
            EXPECT_TRUE(other->mOrders.IsEmpty());
        }
    }
}

// A truck sent into the river gives its order up: the run sees the line
// with the truck's pose and the tank standing, the truck ends given up, and
// replayed alone it gives up again: a true give-up.
TEST_F(SoakJudgeThreadTest, AGiveUpOfAGoalInTheRiverIsSeenAndTrue) {
    ASSERT_TRUE(Start("river", soakdrives::Mission({Make(soakdrives::kTank, OnRoad(250), OnRoad(260))})));
    const Point2d river = InTheRiver();
    std::vector<Drive> drives{Make(soakdrives::kTruck, OnRoad(330), river),
                              Make(soakdrives::kTank, OnRoad(250), OnRoad(250))};
    drives[1].sent = false;
    const soakrun::Outcome out = Run(drives, 300.0);
    ASSERT_TRUE(out.started);
    ASSERT_EQ(out.vehicles.size(), 2u);
    EXPECT_EQ(out.vehicles[0].end, soakrun::End::kGaveUp);
    ASSERT_FALSE(out.giveUps.empty());
    const soakrun::GiveUp& g = out.giveUps.back();
    EXPECT_EQ(g.index, 0u);
    EXPECT_NE(g.line.find("gives up"), std::string::npos) << g.line;
    EXPECT_LT(Distance(g.pose.at, out.vehicles[0].pose.at), 0.1);
    ASSERT_EQ(g.standing.size(), 1u);
    EXPECT_EQ(g.standing[0].first, 1u);
    const soakrun::Verdict v = Judge(drives, g, 300.0);
    EXPECT_FALSE(v.untrue) << v.detail;
}

}  // namespace
