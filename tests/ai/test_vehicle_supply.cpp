// A vehicle's ammunition and fuel at its player's strategic points: the
// wait before an empty vehicle draws from the nearest point, what it takes,
// and who pays a shot.

#include <gtest/gtest.h>

#include "Engine/math/Polygon.h"
#include "tests/ai/VehicleCombatEnv.h"

namespace {

class VehicleSupply : public VehicleCombatTest {
protected:
    // A point of player 1 at the place, with an outline 20 wide around it.
    CStrategicPoint* Point(const Point2d& at, int32_t ammo, int32_t fuel) {
        CPolygon outline;
        for (const Point2d& corner : {Point2d{-10, -10}, Point2d{10, -10}, Point2d{10, 10}, Point2d{-10, 10}})
            outline.AddPoint(at + corner);
        const int32_t index =
            World().addStrategicPoint(u"depot", 0, ammo, fuel, outline, 1, u"", u"", u"depot", at);
        World().giveStrategicPoint(1, index);
        return World().mStrategicPoints[size_t(index)].get();
    }
};

// An empty vehicle waits a second and one more per 50 m to the nearest
// point, then takes what the point hands out, up to its capacity.
TEST_F(VehicleSupply, EmptyVehicleWaitsThenRefills) {
    struct Case {
        const char* name;
        bool point;
        const char16_t* type;
        double wait;
        float refilled;
    } cases[] = {
        {"150 from a point", true, u"duel", 4.0, 40.0f},
        {"no point: 201 s for nothing", false, u"duel", 201.0, 0.0f},
        {"no gun, no launcher: nothing", true, u"truck", 4.0, 0.0f},
        {"a launcher takes", true, u"rocket", 4.0, 40.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CStrategicPoint* depot = c.point ? Point({350, 200}, 500, 0) : nullptr;
        CombatTank* v = Fighter({200, 200}, 0.0f, 1, c.type);
        v->mSupply.mAmmo = 0.0f;
        const double t0 = Now();
        v->UpdateSupply(t0);
        EXPECT_FLOAT_EQ(v->mSupply.mAmmoPointDist, c.point ? 150.0f : 10000.0f);
        EXPECT_TRUE(v->mSupply.mSupplyAmmoDelay.mArmed);
        EXPECT_DOUBLE_EQ(v->mSupply.mSupplyAmmoDelay.mUntil, t0 + c.wait);
        v->UpdateSupply(t0 + c.wait - 0.1);
        EXPECT_EQ(v->mSupply.mAmmo, 0.0f);
        v->UpdateSupply(t0 + c.wait + 0.1);
        EXPECT_EQ(v->mSupply.mAmmo, c.refilled);
        if (depot) {
            EXPECT_EQ(depot->mAmmo, 500.0 - c.refilled);
        }
        // Still empty: the next step starts another wait.
        v->UpdateSupply(t0 + c.wait + 0.2);
        EXPECT_EQ(v->mSupply.mSupplyAmmoDelay.mArmed, c.refilled == 0.0f);
        v->Delete();
        World().mStrategicPoints.clear();
        if (CStrategicPointSet* set = World().getPlayerPoints(1)) set->Clear();
    }
}

// The fuel wait is started elsewhere; when it runs out the nearest fuel
// point fills the tank.
TEST_F(VehicleSupply, FuelWaitRefills) {
    CStrategicPoint* depot = Point({300, 200}, 0, 1000);
    CombatTank* v = Fighter({200, 200});
    v->mSupply.mFuel = 0.0f;
    v->mSupply.mSupplyFuelDelay.SetFlag(Now(), 2.0, "mSupplyFuelDelay", 0, v->mID);
    v->UpdateSupply(Now() + 1.0);
    EXPECT_EQ(v->mSupply.mFuel, 0.0f);
    EXPECT_FLOAT_EQ(v->mSupply.mFuelPointDist, 100.0f);
    v->UpdateSupply(Now() + 2.5);
    EXPECT_EQ(v->mSupply.mFuel, duel->mFuelCapacity);
    EXPECT_EQ(depot->mFuel, 1000.0 - duel->mFuelCapacity);
}

// Who pays one shot of 1.0: the point the vehicle stands on (topping the
// stock up first), else the stock, which stops at 0 with sound 21.
TEST_F(VehicleSupply, ShotsArePaid) {
    struct Case {
        const char* name;
        bool onPoint;
        float before;
        float after;
        double pointPays;
        bool sound;
    } cases[] = {
        {"on a point, full", true, 40.0f, 40.0f, 1.0, false},
        {"on a point, 30 of 40", true, 30.0f, 40.0f, 11.0, false},
        {"off points, 5", false, 5.0f, 4.0f, 0.0, false},
        {"off points, exactly 1", false, 1.0f, 0.0f, 0.0, false},
        {"off points, 0.5", false, 0.5f, 0.0f, 0.0, true},
    };
    CStrategicPoint* depot = Point({200, 200}, 500, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CombatTank* v = Fighter(c.onPoint ? Point2d{205, 195} : Point2d{400, 400});
        v->mSupply.mAmmo = c.before;
        const double stock = depot->mAmmo;
        v->UseAmmo();
        EXPECT_EQ(v->mSupply.mAmmo, c.after);
        EXPECT_EQ(stock - depot->mAmmo, c.pointPays);
        EXPECT_EQ(v->sounds, c.sound ? std::vector<int32_t>{21} : std::vector<int32_t>{});
        v->Delete();
    }
}

}  // namespace
