// Boats on the level builder's basin under water: wave rocking, straight
// sailing, hits, sinking to the bottom and the record.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

#include "ailib/aarmament.h"
#include "Engine/scene/WaterLevel.h"
#include "Engine/units/Boat.h"
#include "Engine/units/DrownBoatTask.h"
#include "Engine/units/UnitFactory.h"
#include "Engine/units/VehicleHitSwayTask.h"
#include "tests/ai/VehicleLevelEnv.h"
#include "tests/units/UnitTestUtil.h"

namespace {

constexpr float kWater = 65.0f;
constexpr double kBottom = 6.0;  // below the water at the basin's centre
const Point2d kCentre{512, 512};  // a grid vertex (cells of 8)

CShellInfo Blast(double power, double reach) { return CShellInfo(String(), String(), u"blast", true, power, reach); }

class BoatTest : public VehicleLevelTest {
protected:
    void SetUp() override {
        VehicleLevelTest::SetUp();
        savedWater = GetWaterLevel();
        SetWaterLevel(kWater);
        types.Add(u"boat", true);
        BuildBasin();
    }
    void TearDown() override {
        VehicleLevelTest::TearDown();
        SetWaterLevel(savedWater);
    }
    void BuildBasin() {
        aitest::LevelSpec spec;
        spec.ground = aitest::Basin(kCentre, 400.0, 100.0, double(kWater) - kBottom);
        Rebuild(spec);
    }
    CBoat* Boat(const Point2d& at, float heading = 0.0f) {
        std::unique_ptr<CUnit> unit = BoatMaker()(at, heading, WString(u"boat"));
        auto* boat = dynamic_cast<CBoat*>(unit.get());
        EXPECT_NE(boat, nullptr);
        if (!boat) return nullptr;
        boat->SetPlayer(1);
        boat->AddToWorld(&World());
        unit.release();
        return boat;
    }
    // Pitch and roll of the boat's rocking at the times.
    static std::vector<double> Rocking(CBoat* boat, double from, double to, double step) {
        std::vector<double> out;
        for (double t = from; t < to; t += step) {
            boat->UpdateVisual(t, 0.0);
            out.push_back(boat->mSwayPitch);
            out.push_back(boat->mSwayRoll);
        }
        return out;
    }
    void Kill(CBoat* boat) {
        CShellInfo shell = Blast(1e6, 20);
        boat->OnExplosion(Now(), CPendingImpact{Now(), boat->CAIObject::mPosition, &shell});
    }

    float savedWater = 0.0f;
};

TEST_F(BoatTest, MakerBuildsBoatsAndRefusesUnknownTypes) {
    CBoat* boat = Boat(kCentre, 0.5f);
    ASSERT_NE(boat, nullptr);
    EXPECT_EQ(boat->CAIObject::mKind, kUnitBoat);
    EXPECT_EQ(boat->mTypeFlag, kTypeBoat);
    EXPECT_EQ(boat->mSinkDepth, 0.0);
    // Afloat: the box sits 2 either side of the water, not on the bottom.
    EXPECT_FLOAT_EQ(boat->CQuadTreeItem::mPosition.z, kWater);
    EXPECT_FLOAT_EQ(boat->mBounds.min.z, kWater - 2.0f);
    EXPECT_FLOAT_EQ(boat->mBounds.max.z, kWater + 2.0f);
    EXPECT_EQ(BoatMaker()(kCentre, 0.0f, WString(u"no_such_boat")), nullptr);
}

TEST_F(BoatTest, PhasesDifferBetweenBoatsAndRepeatAcrossRuns) {
    auto run = [&] {
        BuildBasin();
        // Same x and heading: only the wave offset tells them apart.
        CBoat* a = Boat({500, 500});
        CBoat* b = Boat({500, 520});
        std::vector<std::vector<double>> out;
        out.push_back(Rocking(a, 0.0, 20.0, 0.25));
        out.push_back(Rocking(b, 0.0, 20.0, 0.25));
        return out;
    };
    const auto first = run();
    const auto second = run();
    EXPECT_EQ(first, second);
    // Apart by more than rounding: the sway's size is about 0.06.
    double apart = 0.0;
    for (size_t i = 0; i < first[0].size(); ++i) apart = std::max(apart, std::fabs(first[0][i] - first[1][i]));
    EXPECT_GT(apart, 1e-3);
    for (double v : first[0]) EXPECT_TRUE(std::isfinite(v));
}

TEST_F(BoatTest, AmplitudeAtRestIsPiOverFifty) {
    CBoat* boat = Boat(kCentre);
    ASSERT_EQ(boat->mSpeed, 0.0);
    const double amplitude = std::numbers::pi / 50.0;
    double peak = 0.0;
    for (double v : Rocking(boat, 0.0, 120.0, 0.01)) peak = std::max(peak, std::fabs(v));
    EXPECT_LE(peak, amplitude + 1e-12);
    EXPECT_GT(peak, 0.5 * amplitude);
    // Moving, the waves rock it harder.
    boat->mSpeed = 20.0;
    double moving = 0.0;
    for (double v : Rocking(boat, 120.0, 240.0, 0.01)) moving = std::max(moving, std::fabs(v));
    EXPECT_GT(moving, peak);
    EXPECT_LE(moving, (1.0 + std::numbers::pi) / 50.0 + 1e-12);
}

TEST_F(BoatTest, DestroyedBoatSinksToTheBottomWithItsBounds) {
    CBoat* boat = Boat(kCentre);
    const int32_t id = boat->mID;
    const double start = Now();
    Kill(boat);
    ASSERT_EQ(boat->mHitPoints, 0);
    ASSERT_EQ(boat->mSwayTasks.Size(), 1u);
    const auto* drown = dynamic_cast<const DrownBoatTask*>(boat->mSwayTasks.At(0));
    ASSERT_NE(drown, nullptr);
    EXPECT_NEAR(drown->mToDepth, -kBottom, 0.02);
    EXPECT_NEAR(drown->mEndTime - drown->mStartTime, 18.0, 0.06);
    EXPECT_FALSE(boat->mDead);  // still going down
    struct Check {
        double at;
        double depth;
    } checks[] = {{4.5, -1.5}, {9.0, -3.0}, {17.5, -5.8333}};
    for (const Check& c : checks) {
        SCOPED_TRACE(c.at);
        level->Step(kStep, int((start + c.at - Now()) / kStep + 0.5));
        EXPECT_NEAR(boat->mSinkDepth, c.depth, 0.05);
        EXPECT_NEAR(boat->CQuadTreeItem::mPosition.z, kWater + c.depth, 0.05);
        EXPECT_NEAR(boat->mBounds.min.z, kWater + c.depth - 2.0, 0.05);
        EXPECT_NEAR(boat->mBounds.max.z, kWater + c.depth + 2.0, 0.05);
        EXPECT_EQ(World().getUnit(id), boat);
    }
    // On the bottom it becomes a wreck and leaves the world.
    level->Step(kStep, 10);
    EXPECT_EQ(World().getUnit(id), nullptr);
}

TEST_F(BoatTest, WreckIgnoresExplosionsAndStopsRocking) {
    CBoat* boat = Boat(kCentre);
    Kill(boat);
    ASSERT_EQ(boat->mHitPoints, 0);
    const auto* drown = dynamic_cast<const DrownBoatTask*>(boat->mSwayTasks.At(0));
    ASSERT_NE(drown, nullptr);
    Kill(boat);
    EXPECT_EQ(boat->mSwayTasks.Size(), 1u);
    EXPECT_EQ(boat->mSwayTasks.At(0), drown);
    // The hull only tilts toward the sinking's angles; no wave moves it.
    level->Step(kStep, 30);
    const double t = Now();
    boat->UpdateVisual(t, 0.0);
    const double f = drown->Progress(t);
    EXPECT_DOUBLE_EQ(boat->mSwayPitch, double(drown->mPitchTarget) * f);
    EXPECT_DOUBLE_EQ(boat->mSwayRoll, double(drown->mRollTarget) * f);
}

TEST_F(BoatTest, KillingShellSinksTheBoatToo) {
    CBoat* boat = Boat(kCentre);
    const int32_t id = boat->mID;
    CPiercingShell shell(String(), String(), 1e6, 1e6, 1e6, 1e6);
    const Point2d from = kCentre + Point2d{-50, 0};
    boat->OnPiercingShell(&from, &shell, -1, Now(), kCentre);
    ASSERT_EQ(boat->mHitPoints, 0);
    const DrownBoatTask* drown = boat->Sinking();
    ASSERT_NE(drown, nullptr);
    EXPECT_NEAR(drown->mToDepth, -kBottom, 0.02);
    level->Step(kStep, 90);
    EXPECT_EQ(World().getUnit(id), boat);
    EXPECT_NEAR(boat->mSinkDepth, -3.0, 0.05);
}

TEST_F(BoatTest, HitThatLeavesItAfloatSways) {
    CBoat* boat = Boat(kCentre);
    CShellInfo shell = Blast(10, 20);
    boat->OnExplosion(Now(), CPendingImpact{Now(), kCentre + Point2d{5, 0}, &shell});
    ASSERT_GT(boat->mHitPoints, 0);
    ASSERT_EQ(boat->mSwayTasks.Size(), 1u);
    EXPECT_NE(dynamic_cast<const VehicleHitSwayTask*>(boat->mSwayTasks.At(0)), nullptr);
    EXPECT_EQ(boat->mSinkDepth, 0.0);
}

TEST_F(BoatTest, SailsStraightAndRefusesOrdersWithinHalfAUnit) {
    CBoat* boat = Boat(kCentre);
    EXPECT_FALSE(boat->OnPath(Now(), kCentre + Point2d{0.3, 0.3}, 0.0));
    EXPECT_TRUE(boat->mMoveTasks.IsEmpty());
    const Point2d goal = kCentre + Point2d{60, 0};
    boat->MoveTo(Now(), goal, 0);
    EXPECT_TRUE(DriveOut(boat, 60.0));
    EXPECT_LT(Distance(boat->CAIObject::mPosition, goal), 1.0);
    EXPECT_NEAR(boat->CQuadTreeItem::mPosition.z, kWater, 1e-4);
    // Damaged drive: no detours.
    boat->mDamageFlags = dmgEngine;
    OrientedRect outline;
    outline.Set(goal + Point2d{20, 0}, 0.0f, 6.0, 3.0);
    EXPECT_FALSE(boat->OnMoveToVictim(Now(), &outline, goal + Point2d{40, 0}));
}

// A boat put beside another after that one planned its drive, in the swing
// of its turn on the spot (as a battle's boats are placed one by one): the
// turn stops short of the hull beside it, and with no way round that the
// hull keeps clear of the boat waits, then gives its order up. The step
// observer checks the hulls at every step.
TEST_F(BoatTest, ATurnOnTheSpotNeverSwingsIntoABoatPutBesideIt) {
    CBoat* boat = Boat(kCentre, 3.0f);
    const Point2d goal = kCentre + Point2d{std::cos(0.185), std::sin(0.185)} * 60.0;
    boat->MoveTo(Now(), goal, 0);
    const Point2d besideAt = kCentre + Point2d{-0.83, -3.53};
    CBoat* beside = Boat(besideAt, 0.0f);
    ASSERT_NE(beside, nullptr);
    OrientedRect b;
    beside->GetFootprint(b);
    // The turn planned before the other boat came is not driven into it:
    // the boat waits, plans again with the other as an obstacle and goes
    // round it to its goal; the other never moves.
    bool touched = false;
    EXPECT_TRUE(DriveOut(boat, [&](const Point2d&) {
        OrientedRect a;
        boat->GetFootprint(a);
        touched |= a.Overlaps(b);
    }, 120.0));
    EXPECT_FALSE(touched);
    EXPECT_LT(Distance(boat->CAIObject::mPosition, goal), 1.0);
    EXPECT_LT(Distance(beside->CAIObject::mPosition, besideAt), 0.01);
}

TEST_F(BoatTest, EqualDepthsGiveTheEndStateAtOnce) {
    CBoat* boat = Boat(kCentre);
    DrownBoatTask task(boat, Now(), -2.0, -2.0);
    EXPECT_EQ(task.mEndTime, task.mStartTime);
    task.Apply(Now());
    task.Animate(Now(), 0.0);
    EXPECT_EQ(boat->mSinkDepth, -2.0);
    EXPECT_EQ(boat->mSwayPitch, double(task.mPitchTarget));
    EXPECT_EQ(boat->mSwayRoll, double(task.mRollTarget));
    EXPECT_NEAR(boat->CQuadTreeItem::mPosition.z, kWater - 2.0, 1e-5);
}

TEST_F(BoatTest, BoatOnTheShoreDiesAtOnceWithoutNaN) {
    // The rim lies above the water: nothing to sink through.
    CBoat* boat = Boat({40, 40});
    const int32_t id = boat->mID;
    Kill(boat);
    level->Step(kStep);
    EXPECT_EQ(World().getUnit(id), nullptr);
}

TEST_F(BoatTest, RecordRoundTripsByteForByte) {
    CBoat* boat = Boat(kCentre, 0.75f);
    boat->UpdateVisual(3.0, 0.0);
    boat->mSinkDepth = -1.25;
    boat->mSpeed = 3.5;
    const Bytes bytes = SavedBytes(*boat);
    CSaveBuffer in;
    AssignBytes(in, bytes);
    std::unique_ptr<CUnit> loaded = LoadUnit(in);
    ASSERT_NE(loaded, nullptr);
    auto* copy = dynamic_cast<CBoat*>(loaded.get());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(in.Remaining(), 0u);
    EXPECT_EQ(SavedBytes(*copy), bytes);
    EXPECT_EQ(copy->mWaveTime, boat->mWaveTime);
    EXPECT_EQ(copy->mWaveFreqA, boat->mWaveFreqA);
    EXPECT_NE(copy->mWaveFreqA, 0.0);
    EXPECT_EQ(copy->mSinkDepth, -1.25);
    EXPECT_FLOAT_EQ(copy->CQuadTreeItem::mPosition.z, kWater - 1.25f);
}

TEST_F(BoatTest, RecordRefusals) {
    CBoat* boat = Boat(kCentre);
    const Bytes good = SavedBytes(*boat);
    const size_t deathFollows = good.size() - CBoat::kBoatBytes;
    // Another kind: a truck's record does not load as a boat, nor the
    // boat's record with a spoilt type flag.
    CVehicle* truck = Place(u"truck", {300, 300});
    struct Case {
        const char* name;
        Bytes bytes;
    } cases[] = {
        {"truck", SavedBytes(*truck)},
        {"death follows 2", [&] {
             Bytes b = good;
             b[deathFollows] = CBoat::kDeathFollows + 1;
             return b;
         }()},
        {"type flag", [&] {
             boat->mTypeFlag = kTypeTank;
             Bytes b = SavedBytes(*boat);
             boat->mTypeFlag = kTypeBoat;
             return b;
         }()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CSaveBuffer in;
        AssignBytes(in, c.bytes);
        CBoat loaded;
        EXPECT_FALSE(loaded.Load(&in));
    }
    // Every truncation of the boat's own part fails cleanly.
    for (size_t n = deathFollows; n < good.size(); ++n) {
        CSaveBuffer in;
        AssignBytes(in, Bytes(good.begin(), good.begin() + std::ptrdiff_t(n)));
        CBoat loaded;
        EXPECT_FALSE(loaded.Load(&in)) << n;
    }
}

}  // namespace
