// The vehicle's occupants and running costs: fuel by speed and the wait for
// a refill, spare crew walking behind, soldiers kept aboard, the crew's fire
// animations, a crew or passenger squad leaving, and the death telling both.

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "ailib/StrategicPoint.h"
#include "Engine/math/Polygon.h"
#include "Engine/units/Squad.h"
#include "Engine/units/Target.h"
#include "tests/ai/VehicleTestEnv.h"

namespace {

constexpr double kPi = std::numbers::pi;

class VehicleCrew : public VehicleUnitTest {
protected:
    void SetUp() override {
        VehicleUnitTest::SetUp();
        tank->mFuelUse = 1.0f;
        world.mPlayerSides = {kSideNeutral, kSideAllies, kSideAxis};
        model = pool.mVehicleModels[String(u"tank")].get();
    }
    // A registered vehicle of player 1, owned by the world.
    CVehicle* Vehicle(int32_t kind = kUnitTank, const Point2d& at = {100, 100}, float heading = 0.0f) {
        CVehicle* v = MakeVehicle(kind, u"tank", at, heading).release();
        v->mPlayer = 1;
        v->AddToWorld(&world);
        return v;
    }
    // A registered squad of count rifle men of player 1 at a point.
    CSquad* Squad(size_t count, const Point2d& at = {0, 0}) {
        const std::u16string name = u"squad" + std::u16string(1, char16_t(u'a' + squads++));
        AddSquad(name.c_str(), count);
        auto* squad = new CSquad(nullptr, at, 0.0f, String(name.c_str()));
        squad->mName = String(name.c_str());
        squad->SetPlayer(1);
        squad->AddToWorld(&world);
        world.addToKindList(squad);
        return squad;
    }
    struct Aboard {
        CVehicle* vehicle;
        CSquad* crew;
        CSquad* passengers;
    };
    // A vehicle with a crew and passengers, two men each.
    Aboard Occupied() {
        Aboard a{Vehicle(), Squad(2), Squad(2)};
        a.crew->PlaceAsCrew(a.vehicle);
        a.passengers->PlaceAsPassengers(a.vehicle);
        return a;
    }
    // The point where the order queue's front sends the unit; none: (-1, -1).
    static Point2d PathPoint(const CUnit* unit) {
        const CTarget* front = unit->mOrders.Front();
        return front && front->mType == kTgtPath ? static_cast<const CTargetPath*>(front)->mPoint : Point2d{-1, -1};
    }

    AVehicleModel* model = nullptr;
    int squads = 0;
};

// Fuel per behaviour step: use x 10 / (4 x speed + 1), never below 0; below
// the cross-country speed (8 here: 10 / 33 a step) the burn is that speed's
// per metre, so that a vehicle creeping or setting off burns by the way it
// makes; a gun uses none, and a fuel point the vehicle stands in pays
// instead.
TEST_F(VehicleCrew, FuelUsedPerStepBySpeed) {
    const float cruise = 100.0f - 10.0f / 33.0f;
    const float creeping = 100.0f - 10.0f / 33.0f * 0.25f / 8.0f;
    const struct {
        const char* name;
        int32_t kind;
        double speed;
        float fuel;
        float left;
    } cases[] = {
        {"creeping", kUnitTank, 0.25, 100.0f, creeping},  {"across country", kUnitTank, 8.0, 100.0f, cruise},
        {"half that", kUnitTank, 4.0, 100.0f, 100.0f - 5.0f / 33.0f},
        {"faster, on a road", kUnitTank, 9.75, 100.0f, 99.75f}, {"standing", kUnitTank, 0.0, 100.0f, 100.0f},
        {"gun", kUnitGun, 2.25, 100.0f, 100.0f},          {"nearly dry", kUnitTank, 8.0, 0.25f, 0.0f},
    };
    ASSERT_FLOAT_EQ(Vehicle()->mSkillValues[kSkillDrive], 8.0f);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CVehicle* v = Vehicle(c.kind);
        v->mSpeed = c.speed;
        v->mSupply.mFuel = c.fuel;
        const float drive = v->mSkills.mPoints[kSkillDrive];
        v->Think(10.0);
        EXPECT_FLOAT_EQ(v->mSupply.mFuel, c.left);
        EXPECT_EQ(v->mSkills.mPoints[kSkillDrive] > drive, c.speed > 0.0 && c.kind != kUnitGun);
        EXPECT_FALSE(v->mSupply.mSupplyFuelDelay.mArmed);
        v->Delete();
    }
    // Inside its player's fuel point the point pays.
    CPolygon outline;
    for (const Point2d p : {Point2d{50, 50}, Point2d{150, 50}, Point2d{150, 150}, Point2d{50, 150}})
        outline.AddPoint(p);
    outline.UpdateBounds();
    world.addStrategicPoint(u"depot", 0, 0, 500, outline, 1, u"", u"", u"depot", {100, 100});
    world.giveStrategicPoint(1, 0);
    CVehicle* v = Vehicle();
    v->mSpeed = 9.75;
    v->mSupply.mFuel = 100.0f;
    v->Think(10.0);
    EXPECT_EQ(v->mSupply.mFuel, 100.0f);
    EXPECT_DOUBLE_EQ(world.mStrategicPoints[0]->mFuel, 499.75);
}

// Dry: the vehicle waits a second per 50 m to its nearest fuel point of its
// player (its refill step measures it; none counts as 10000), suspended when
// that is over a second, with its out-of-fuel voice, and its fuel logic rests
// meanwhile. Nearer points are added case by case.
TEST_F(VehicleCrew, ADryTankWaitsForItsRefill) {
    const struct {
        double pointDistance;
        double wait;
        bool suspended;
    } cases[] = {{0.0, 200.0, true}, {100.0, 2.0, true}, {25.0, 0.5, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pointDistance);
        if (c.pointDistance > 0.0) {
            const Point2d at{100.0 + c.pointDistance, 100.0};
            CPolygon outline;
            for (const Point2d d : {Point2d{-1, -1}, Point2d{1, -1}, Point2d{1, 1}, Point2d{-1, 1}})
                outline.AddPoint(at + d);
            outline.UpdateBounds();
            const int32_t index = world.addStrategicPoint(u"fuel", 0, 0, 500, outline, 1, u"", u"", u"fuel", at);
            world.giveStrategicPoint(1, index);
        }
        CVehicle* v = Vehicle();
        v->mSupply.mFuel = 0.0f;
        v->Think(10.0);
        EXPECT_TRUE(v->mSupply.mSupplyFuelDelay.mArmed);
        EXPECT_DOUBLE_EQ(v->mSupply.mSupplyFuelDelay.mUntil, 10.0 + c.wait);
        EXPECT_EQ(v->mSuspendFlag.mArmed, c.suspended);
        if (c.suspended) {
            EXPECT_DOUBLE_EQ(v->mSuspendFlag.mUntil, 10.0 + c.wait);
        }
        v->Think(10.0 + c.wait / 2.0);  // resting: the delay is not started again
        EXPECT_DOUBLE_EQ(v->mSupply.mSupplyFuelDelay.mUntil, 10.0 + c.wait);
        EXPECT_EQ(v->mSupply.mFuel, 0.0f);
        v->Delete();
    }
    CVehicle* gun = Vehicle(kUnitGun);
    gun->mSupply.mFuel = 0.0f;
    gun->mSupply.mFuelPointDist = 10000.0f;
    gun->Think(10.0);
    EXPECT_FALSE(gun->mSupply.mSupplyFuelDelay.mArmed);
    EXPECT_FALSE(gun->mSuspendFlag.mArmed);
}

// Six crew in a vehicle of four crew seats with free crew: the two without a
// seat keep 7 behind it, at 135 and 180 degrees off the heading, while it
// has orders.
TEST_F(VehicleCrew, SpareCrewWalksBehindABusyVehicle) {
    model->mCrewCount = 4;
    model->mCrewPoints.assign(4, nullptr);
    model->mFreeCrew = true;
    const float heading = 0.5f;
    CVehicle* v = Vehicle(kUnitTank, {100, 100}, heading);
    CSquad* crew = Squad(6, {160, 100});
    crew->PlaceAsCrew(v);
    v->Think(1.0);  // no orders: nothing
    for (CSoldier* m : crew->mMembers) EXPECT_TRUE(m->mOrders.IsEmpty());
    v->AddPath({300, 300}, 0, 0.0);
    v->Think(2.0);
    for (size_t i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        CSoldier* m = crew->mMembers[i];
        if (i < 4) {
            EXPECT_TRUE(m->mOrders.IsEmpty());
            continue;
        }
        const double angle = heading + kPi * (i == 4 ? 0.75 : 1.0);
        const Point2d spot = Point2d{100, 100} + Point2d{std::cos(angle), std::sin(angle)} * 7.0;
        const Point2d to = PathPoint(m);
        EXPECT_NEAR(to.x, spot.x, 1e-5);
        EXPECT_NEAR(to.y, spot.y, 1e-5);
    }
    // Within 5 of its spot a member stays where it is.
    CSoldier* near = crew->mMembers[4];
    near->ClearOrders();
    const double angle = heading + 0.75 * kPi;
    near->SetPosition(Point2d{100, 100} + Point2d{std::cos(angle), std::sin(angle)} * 9.0);
    v->Think(3.0);
    EXPECT_TRUE(near->mOrders.IsEmpty());
    // Without free crew nobody walks.
    model->mFreeCrew = false;
    crew->mMembers[5]->ClearOrders();
    v->Think(4.0);
    EXPECT_TRUE(crew->mMembers[5]->mOrders.IsEmpty());
}

// Riding soldiers stand where the vehicle stands, as many as it has seats;
// an occupant squad that is gone is forgotten.
TEST_F(VehicleCrew, OccupantsAreKeptAboard) {
    model->mPassengerPoints.assign(2, nullptr);
    model->mCrewPoints.assign(1, nullptr);
    CVehicle* v = Vehicle();
    CSquad* passengers = Squad(3, {20, 20});
    CSquad* crew = Squad(2, {40, 40});
    passengers->PlaceAsPassengers(v);
    crew->PlaceAsCrew(v);
    passengers->mMembers[1]->mInVehicle = false;
    const Point2d third = passengers->mMembers[2]->CAIObject::mPosition;
    const Point2d second = crew->mMembers[1]->CAIObject::mPosition;
    v->KeepOccupantsAboard();
    const Point2d at = v->CAIObject::mPosition;
    EXPECT_EQ(passengers->mMembers[0]->CAIObject::mPosition, at);
    EXPECT_NE(passengers->mMembers[1]->CAIObject::mPosition, at);  // not riding
    EXPECT_EQ(passengers->mMembers[2]->CAIObject::mPosition, third);  // no seat
    EXPECT_EQ(crew->mMembers[0]->CAIObject::mPosition, at);
    EXPECT_EQ(crew->mMembers[1]->CAIObject::mPosition, second);
    v->mPassengersId = 9999;
    v->mCrewId = passengers->mID;  // not a vehicle's crew, but a squad
    v->KeepOccupantsAboard();
    EXPECT_EQ(v->mPassengersId, -1);
    EXPECT_EQ(v->mCrewId, passengers->mID);
    v->mCrewId = v->mID;  // a unit, but no squad
    v->KeepOccupantsAboard();
    EXPECT_EQ(v->mCrewId, -1);
}

TEST_F(VehicleCrew, CrewAndPassengersPlayTheirFireAnimations) {
    model->mCrewFireAnims = {String(u"fire_a"), String(), String(u"fire_c")};
    model->mCrewFirePeriods = {1.0, 2.0, 3.0};
    model->mPassFireAnims = {String(u"pass_a")};
    model->mPassFirePeriods = {0.5};
    auto [v, crew, passengers] = Occupied();
    v->PlayCrewFireAnimations(20.0);
    const struct {
        CSoldier* member;
        bool plays;
        double until;
        const char16_t* place;
    } cases[] = {
        {crew->mMembers[0], true, 21.0, u"fire_a"},
        {crew->mMembers[1], false, 0.0, u""},  // an empty name
        {passengers->mMembers[0], true, 20.5, u"pass_a"},
        {passengers->mMembers[1], false, 0.0, u""},  // more members than names
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.member->mCrewFireFlag.mSet, c.plays);
        EXPECT_EQ(c.member->mCrewFireFlag.mUntil, c.until);
        EXPECT_EQ(c.member->mAnimStartTime == 20.0, c.plays);
        ASSERT_NE(c.member->mVisual, nullptr);
        EXPECT_EQ(c.member->mVisual->mCrewPlace, WString(c.place));
    }
}

// A leaving passenger squad changes nothing; the crew leaving stops the
// vehicle, orders the passengers out and hands the vehicle to player 0.
TEST_F(VehicleCrew, CrewLeavingStopsTheVehicleAndUnloadsThePassengers) {
    auto [v, crew, passengers] = Occupied();
    v->AddRotate(2.0f);
    v->AddPath({300, 300}, 0, 0.0);
    v->OnSquadLeft(passengers);
    EXPECT_EQ(v->mOrders.Size(), 2);
    EXPECT_EQ(v->mPlayer, 1);
    EXPECT_TRUE(passengers->mOrders.IsEmpty());
    v->OnSquadLeft(crew);
    EXPECT_TRUE(v->mOrders.IsEmpty());
    EXPECT_EQ(v->mPlayer, 0);
    ASSERT_EQ(passengers->mOrders.Size(), 1);
    const auto* unload = static_cast<const CTargetUnloadInVeh*>(passengers->mOrders.Front());
    ASSERT_EQ(unload->mType, kTgtUnloadInVeh);
    EXPECT_EQ(unload->mVehicleId, v->mID);
    EXPECT_FALSE(unload->mCrew);
}

// The death tells both squads (their side of it comes with the squad crews
// work) and the vehicle leaves the unit table.
TEST_F(VehicleCrew, TheDeathLeavesTheUnitTable) {
    CVehicle* v = Vehicle();
    CSquad* crew = Squad(2);
    crew->PlaceAsCrew(v);
    const int32_t id = v->mID;
    v->Die(1.0);
    EXPECT_TRUE(v->mDead);
    EXPECT_EQ(world.getUnit(id), nullptr);
    EXPECT_FALSE(crew->mDead);
}

TEST_F(VehicleCrew, TheDebugTextShowsNothingForCur) {
    CVehicle* v = Vehicle();
    v->mSpeed = 2.5;
    WString text;
    v->GetDebugText(&text);
    const std::string s = WideToUtf8(text);
    EXPECT_NE(s.find("V: 9.000000\n"), std::string::npos) << s;
    EXPECT_NE(s.find("cur: 0.000000\nsuspend: 0\n"), std::string::npos) << s;
}

}  // namespace
