// A vehicle's route: over the AI world's road net when it keeps to roads and
// the way is 200 or longer, else around the vehicle-bounding areas.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "ailib/AreaPolygon.h"
#include "Engine/ai/UnitSet.h"
#include "Engine/core/Assert.h"
#include "Engine/math/Polygon.h"
#include "Engine/units/Vehicle.h"

TEST(VehicleRoute, RoadsFromTwoHundredElseAroundTheAreas) {
    gAssertEnabled.store(0);
    CUnitSet world;
    ASSERT_TRUE(world.buildTrees(Box3(Vector3(-1024, -1024, -1000), Vector3(1024, 1024, 1000))));
    // A road along y = 50 from x = 0 to x = 200.
    CRoadGraph& roads = *world.getRoadGraph();
    roads.AddNode({0, 50});
    roads.AddNode({100, 50});
    roads.AddNode({200, 50});
    roads.LinkNodes(0, 1);
    roads.LinkNodes(1, 2);
    // A block across the straight way at x = 100.
    const std::string areas =
        "<AREAS><BOUNDING_VEHICLE_POLYGONS><POLY><PNT x=\"90\" y=\"-20\"/><PNT x=\"110\" y=\"-20\"/>"
        "<PNT x=\"110\" y=\"20\"/><PNT x=\"90\" y=\"20\"/></POLY></BOUNDING_VEHICLE_POLYGONS></AREAS>";
    ASSERT_TRUE(world.readAreasXml(reinterpret_cast<const uint8_t*>(areas.data()), areas.size()));
    ASSERT_EQ(world.mVehicleAreas.size(), 1u);

    CVehicle vehicle;
    const struct {
        const char* name;
        bool roadMove;
        double length;
        bool onRoad;
    } kCases[] = {{"199 on roads", true, 199.0, false},
                  {"200 on roads", true, 200.0, true},
                  {"200 off roads", false, 200.0, false}};
    for (const auto& c : kCases) {
        vehicle.SetRoadMove(c.roadMove);
        CPolygon path;
        const Segment2d way{{0, 0}, {c.length, 0}};
        EXPECT_EQ(vehicle.PlanRoute(way, path), c.onRoad) << c.name;
        ASSERT_GE(path.GetCount(), 3) << c.name;
        EXPECT_EQ(path.GetPoint(0), way.a) << c.name;
        EXPECT_EQ(path.GetPoint(path.GetCount() - 1), way.b) << c.name;
        for (const Point2d& p : path.GetPoints()) {
            const bool inside = p.x > 90 && p.x < 110 && p.y > -20 && p.y < 20;
            EXPECT_FALSE(inside) << c.name << " " << p.x << "," << p.y;
        }
        if (c.onRoad) {
            EXPECT_EQ(path.GetPoint(1), (Point2d{0, 50})) << c.name;
            EXPECT_EQ(path.GetPoint(2), (Point2d{100, 50})) << c.name;
        } else {
            // The obstacle route passes the block, not through it.
            for (int i = 0; i + 1 < path.GetCount(); ++i)
                EXPECT_FALSE(world.mVehicleAreas[0]->IntersectsSegment(path.GetPoint(i), path.GetPoint(i + 1), true))
                    << c.name << " leg " << i;
        }
    }
    gAssertEnabled.store(1);
}
