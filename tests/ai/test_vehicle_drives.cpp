// Drives run to their end through the AI world's simulation step: on flat
// and sloping ground, around vehicle-bounding areas, over the road net, and
// the same in two runs with one seed.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "ailib/AreaPolygon.h"
#include "ailib/RoadGraph.h"
#include "Engine/math/Polygon.h"
#include "tests/ai/VehicleLevelEnv.h"
#include "tests/units/UnitTestUtil.h"

namespace {

using VehicleDrives = VehicleLevelTest;
constexpr double kPi = std::numbers::pi;
// Where a drive may end from its target: the final stretch is laid along
// the heading the last arc leaves.
constexpr double kArrival = 1.0;

TEST_F(VehicleDrives, DrivesEndAtTheirTargets) {
    struct Case {
        const char* name;
        bool ramp;
        const char16_t* type;
        float heading;
        Point2d target;
    } cases[] = {
        {"flat, ahead", false, u"tank", 0.0f, {350, 200}},
        {"flat, to the left", false, u"tank", 0.0f, {200, 280}},
        {"flat, far behind", false, u"tank", 0.0f, {80, 200}},
        {"flat, no pivot, to the left", false, u"truck", 0.0f, {220, 320}},
        {"flat, no pivot, far behind", false, u"truck", 0.0f, {120, 190}},
        {"ramp, diagonal", true, u"tank", 1.0f, {380, 350}},
        {"ramp, no pivot, downhill", true, u"truck", float(kPi), {60, 230}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        aitest::LevelSpec spec;
        if (c.ramp) spec.ground = aitest::Ramp(80, 0.1);
        Rebuild(spec);
        CVehicle* v = Place(c.type, {200, 200}, c.heading);
        v->MoveTo(Now(), c.target, 0);
        ASSERT_FALSE(v->mMoveTasks.IsEmpty());
        double jump = 0.0;
        Point2d last = v->CAIObject::mPosition;
        ASSERT_TRUE(DriveOut(v, [&](const Point2d& p) {
            jump = std::max(jump, Distance(p, last));
            last = p;
        }));
        EXPECT_LT(Distance(v->CAIObject::mPosition, c.target), kArrival);
        // No step moves it further than the road speed allows.
        EXPECT_LE(jump, aitest::VehicleTypes::kRoadSpeed * kStep + 1e-6);
        EXPECT_EQ(v->mSpeed, 0.0);
    }
}

// Around a kind-5 block: the route's points lie outside it, and the vehicle
// passes it on the side the route chose. The router lays the way along the
// area's edges; the fillets round its corners off, cutting in by less than
// half a metre.
TEST_F(VehicleDrives, AroundVehicleBoundingAreas) {
    const std::string areas =
        "<AREAS><BOUNDING_VEHICLE_POLYGONS><POLY><PNT x=\"260\" y=\"170\"/><PNT x=\"290\" y=\"170\"/>"
        "<PNT x=\"290\" y=\"240\"/><PNT x=\"260\" y=\"240\"/></POLY></BOUNDING_VEHICLE_POLYGONS></AREAS>";
    ASSERT_TRUE(World().readAreasXml(reinterpret_cast<const uint8_t*>(areas.data()), areas.size()));
    const auto inside = [](const Point2d& p) { return p.x > 260 && p.x < 290 && p.y > 170 && p.y < 240; };
    for (const char16_t* type : {u"tank", u"truck"}) {
        SCOPED_TRACE(std::u16string(type).size());
        CVehicle* v = Place(type, {200, 200});
        CPolygon route;
        EXPECT_FALSE(v->PlanRoute(Segment2d{{200, 200}, {360, 200}}, route));
        ASSERT_GE(route.GetCount(), 3);
        bool above = false;
        for (const Point2d& p : route.GetPoints()) {
            EXPECT_FALSE(inside(p)) << p.x << "," << p.y;
            if (p.x >= 255 && p.x <= 295) above = p.y > 205;
        }
        v->MoveTo(Now(), {360, 200}, 0);
        bool entered = false, wrongSide = false;
        ASSERT_TRUE(DriveOut(v, [&](const Point2d& p) {
            entered |= p.x > 260.5 && p.x < 289.5 && p.y > 170.5 && p.y < 239.5;
            if (p.x > 260 && p.x < 290) wrongSide |= (p.y > 205) != above;
        }));
        EXPECT_FALSE(entered);
        EXPECT_FALSE(wrongSide);
        EXPECT_LT(Distance(v->CAIObject::mPosition, {360, 200}), kArrival);
        v->Delete();
    }
}

// With road moves on, a way of 200 or more follows the road net, passing
// within a turn radius of every road point.
TEST_F(VehicleDrives, OverTheRoadNet) {
    CRoadGraph& roads = *World().getRoadGraph();
    for (Point2d p : {Point2d{150, 300}, Point2d{260, 330}, Point2d{380, 320}, Point2d{470, 300}})
        roads.AddNode(p);
    for (int i = 0; i < 3; ++i) roads.LinkNodes(i, i + 1);
    CVehicle* v = Place(u"tank", {120, 250});
    v->SetRoadMove(true);
    CPolygon route;
    ASSERT_TRUE(v->PlanRoute(Segment2d{{120, 250}, {520, 250}}, route));
    v->MoveTo(Now(), {520, 250}, 0);
    std::vector<double> nearest(size_t(route.GetCount()), 1e9);
    ASSERT_TRUE(DriveOut(v, [&](const Point2d& p) {
        for (int i = 0; i < route.GetCount(); ++i)
            nearest[size_t(i)] = std::min(nearest[size_t(i)], Distance(p, route.GetPoint(i)));
    }));
    for (int i = 1; i + 1 < route.GetCount(); ++i)
        EXPECT_LE(nearest[size_t(i)], aitest::VehicleTypes::kTurnRadius) << "road point " << i;
    EXPECT_LT(Distance(v->CAIObject::mPosition, {520, 250}), kArrival);
}

// Two runs with one seed plan the same chains and end in the same places.
TEST_F(VehicleDrives, SameSeedSameDrives) {
    struct Run {
        std::vector<double> chain;
        std::vector<Bytes> saved;
    };
    auto run = [&] {
        Rebuild({});
        Run out;
        CVehicle* a = Place(u"tank", {200, 200});
        CVehicle* b = Place(u"truck", {200, 260}, 1.0f);
        EXPECT_TRUE(a->OnApproachPnt(Now(), {500, 300}));  // a random turn
        b->MoveTo(Now(), {320, 180}, 0);
        for (const CVehicle* v : {a, b})
            for (size_t i = 0; i < v->mMoveTasks.Size(); ++i) {
                out.chain.push_back(v->mMoveTasks.At(i)->mType);
                out.chain.push_back(v->mMoveTasks.At(i)->mEndTime);
            }
        level->Step(kStep, 600);
        for (CVehicle* v : {a, b}) out.saved.push_back(SavedBytes(*v));
        return out;
    };
    const Run first = run();
    const Run second = run();
    EXPECT_FALSE(first.chain.empty());
    EXPECT_EQ(first.chain, second.chain);
    EXPECT_EQ(first.saved, second.saved);
}

}  // namespace
