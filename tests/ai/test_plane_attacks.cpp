// The planes' weapons and their fall, on the level builder's flat ground
// with its fixed seed: bombs (the AI world's blasts and the world's falling
// bombs), the dive and strafing passes the flight planner hands over to,
// the fighter's guns, the shoot-down with its falling task and the wreck.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <numbers>
#include <utility>
#include <vector>

#include "ailib/aarmament.h"
#include "Engine/ai/PendingImpacts.h"
#include "Engine/scene/Tracer.h"
#include "Engine/units/FallPlaneTask.h"
#include "Engine/units/Plane.h"
#include "Engine/units/PlaneTasks.h"
#include "Engine/world/BombList.h"
#include "Engine/world/World.h"
#include "tests/ai/PlaneLevelEnv.h"

namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kDeg = kPi / 180.0;

// Each test builds planes with Flying or MakePlane, gives one an order, then advances the AI world
// with Step or calls a weapon method directly. Results are read from two sides:
// World().mPendingImpacts holds the blasts that do damage, while the CWorld held in scene has the
// list of falling bombs. The two are filled together but checked separately, so a test can drop
// scene and still see blasts.
class PlaneAttackTest : public PlaneLevelTest {
protected:
    // "bomberplane" flies at 60, carries a gun and pays 1 a bomb or shot;
    // "fighterplane" adds a machine gun (300 a second) to that; "mgplane"
    // has the machine gun alone.
    static constexpr double kFast = 60.0;

    // The base fixture has to run first, because the types are added to its table. The speed of 60
    // and the price of 1 set here are what the later arithmetic rests on, such as the 73.5 lead of
    // the dive and the stock left after a stick.
    void SetUp() override {
        PlaneLevelTest::SetUp();
        for (const char16_t* type : {u"bomberplane", u"fighterplane", u"mgplane"}) {
            CVehicleInfo* info = types.Add(type, false);
            info->mSpeed = float(kFast);
            info->mTurnRadius = float(kRadius);
            info->mAmmoPerShot = 1.0f;
        }
        for (const char16_t* type : {u"bomberplane", u"fighterplane"})
            types.Model(type)->mGun = std::make_unique<CGunArmament>(
                new CShellInfo(String(), String(), u"bomb", true, 80.0, 15.0), nullptr);
        for (const char16_t* type : {u"fighterplane", u"mgplane"})
            types.Model(type)->mMachineGun = std::make_unique<CMachineGun>(300.0, 0.0, 1.0, 0.0);
        scene = std::make_unique<CWorld>();
    }
    // Tears down in the reverse order of SetUp, so the CWorld is gone before the base fixture
    // takes down the level.
    void TearDown() override {
        scene.reset();
        PlaneLevelTest::TearDown();
    }

    // Dereferences scene, so it must not be called in a case that has reset it.
    CBombList& Bombs() { return scene->GetBombs(); }
    // Where a straight leg of the ground track ends.
    static bool LegEnd(const CTask* task, Point2d* out) {
        // The ground track mixes straight legs of two task classes with arcs. For anything but a
        // straight leg this returns false and leaves the output untouched, so callers can use it
        // as a filter while walking the queue.
        if (auto* move = dynamic_cast<const VehicleMoveTask*>(task)) *out = move->mTo;
        else if (auto* accel = dynamic_cast<const VehicleAccelMoveTask*>(task)) *out = accel->mTo;
        else return false;
        return true;
    }
    // Returns a copy, not a reference, so a test can keep the blasts as they were at one moment
    // and examine them after more steps have changed the pending list.
    std::vector<CPendingImpact> Impacts() {
        const auto& list = World().mPendingImpacts.Impacts();
        return std::vector<CPendingImpact>(list.begin(), list.end());
    }
    // A flying plane at an altitude, its box where the update puts it.
    CPlane* Flying(const Point2d& at, float heading, int32_t role, const char16_t* type, double altitude,
                   int32_t charge = 10) {
        CPlane* plane = MakePlane(at, heading, role, true, type, charge);
        if (!plane) return nullptr;
        // The altitude is written straight into the plane, after MakePlane has set up its box, so
        // the bounds must be computed again or they would still describe the old height.
        plane->mAltitude = altitude;
        plane->ComputeBounds();
        return plane;
    }

    // A fighter of the type at 150 attacking an enemy plane 200 ahead at its height.
    std::pair<CPlane*, CPlane*> Duel(const char16_t* fighterType) {
        // The pair satisfies the whole firing window tried in FighterWindowDamagesVehiclesOnly:
        // 200 is under the 400 reach, the heights are equal, and both bearing and heading are 0. A
        // fighter that stays silent here does so because of its weapons, not its position. Both
        // pointers are null if either plane could not be made.
        CPlane* fighter = Flying({300, 500}, 0.0f, ptFighter, fighterType, 150.0);
        CPlane* enemy = Flying({500, 500}, 0.0f, ptReconnaissance, u"plane", 150.0);
        if (!fighter || !enemy) return {nullptr, nullptr};
        enemy->SetPlayer(2);
        fighter->AttackUnit(enemy, false);
        return {fighter, enemy};
    }

    std::unique_ptr<CWorld> scene;
};

// ---- the bomber's stick

TEST_F(PlaneAttackTest, BomberStickOverTheTarget) {
    struct Case {
        const char* what;
        double altitude;
        double off;       // the target's bearing off the heading
        double distance;  // to the target
        int32_t charge;
        bool world;  // the world that draws falling bombs exists
        int32_t expect;  // -1: a stick of 5 to 9; else exactly so many bombs
    };
    // The rows sit on either side of each release condition. 51 drops and 50 does not, 0.005 off
    // drops and 0.01 does not, 99.9 away drops and 100.1 does not. Each row expecting 0 breaks
    // just one condition, so a failure points at the limit that moved.
    const Case cases[] = {
        {"heading at it, 99.9 away, at 51", 51.0, 0.0, 99.9, 10, true, -1},
        {"slightly off", 51.0, 0.005, 99.9, 10, true, -1},
        {"load for three", 51.0, 0.0, 99.9, 3, true, 3},
        {"without the world's bomb list", 51.0, 0.0, 99.9, 10, false, -1},
        {"at 50", 50.0, 0.0, 99.9, 10, true, 0},
        {"0.01 off", 51.0, 0.01, 99.9, 10, true, 0},
        {"100.1 away", 51.0, 0.0, 100.1, 10, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Rebuild({});
        // The old world is destroyed before a new one is made. Assigning make_unique over a live
        // pointer would construct the second world while the first still existed. It also gives
        // each case an empty bomb list.
        scene.reset();
        if (c.world) scene = std::make_unique<CWorld>();
        const Point2d p{300, 500};
        CPlane* bomber = Flying(p, 0.0f, ptBomber, u"bomberplane", c.altitude, c.charge);
        ASSERT_NE(bomber, nullptr);
        // Places the target by bearing and distance from the plane, which heads along +x. With
        // 0.005 off at 99.9 the target lies about 0.5 to the side.
        const Point2d target{p.x + c.distance * std::cos(c.off), p.y + c.distance * std::sin(c.off)};
        bomber->AttackPoint(target, false);
        Step(bomber);
        const double t = Now();
        const std::vector<CPendingImpact> impacts = Impacts();
        const size_t n = impacts.size();
        if (c.expect == 0) {
            EXPECT_EQ(n, 0u);
            EXPECT_EQ(Bombs().GetCount(), 0u);
            // A refused drop must leave the pause unset, otherwise the bomber would be kept from
            // dropping once the conditions are met.
            EXPECT_FALSE(bomber->mBombsPause.mSet);
            continue;
        }
        // The size of a stick is drawn at random, so only its range can be checked. A load of 10
        // covers the largest stick of 9, while a load of 3 is below the smallest and cuts the
        // stick to exactly 3.
        if (c.expect < 0) {
            EXPECT_GE(n, 5u);
            EXPECT_LE(n, 9u);
        } else {
            EXPECT_EQ(n, size_t(c.expect));
        }
        EXPECT_EQ(bomber->mSupply.mAmmo, float(std::max<int32_t>(c.charge - int32_t(n), 0)));
        EXPECT_TRUE(bomber->mBombsPause.mSet);
        // Without a CWorld the blasts are still queued and the ammunition still paid, as checked
        // above; only the falling bombs are absent. The case must stop here because Bombs() would
        // dereference the empty pointer.
        if (!c.world) {
            EXPECT_EQ(CWorld::Instance(), nullptr);
            continue;
        }
        ASSERT_EQ(Bombs().GetCount(), n);
        const Point2d u{std::cos(c.off), std::sin(c.off)};
        // Bomb i and impact i are taken as the same bomb, which needs both lists to hold the stick
        // in drop order. For i = 2 the bomb reaches the ground at t + 3.2 and its blast follows at
        // t + 3.7.
        for (size_t i = 0; i < n; ++i) {
            const CBomb* bomb = Bombs().GetBomb(i);
            const CPendingImpact& impact = impacts[i];
            // From the plane, down to the ground at the blast, 0.5 s before it.
            EXPECT_EQ(bomb->GetStartPoint(), Vector3(300.0f, 500.0f, float(kGround + c.altitude)));
            EXPECT_EQ(bomb->GetStartTime(), t);
            EXPECT_NEAR(bomb->GetEndTime(), t + 3.0 + 0.1 * double(i), 1e-9);
            EXPECT_NEAR(impact.mTime - bomb->GetEndTime(), 0.5, 1e-9);
            EXPECT_EQ(bomb->GetEndPoint(), Vector3(float(impact.mPoint.x), float(impact.mPoint.y), float(kGround)));
            // Each 20 further along, scattered by a few units.
            const double along = (impact.mPoint.x - p.x) * u.x + (impact.mPoint.y - p.y) * u.y;
            // The offset from the plane is projected on the direction to the target, so sideways
            // scatter hardly counts. Bomb 3 is expected about 60 along, anywhere from 48 to 72.
            EXPECT_NEAR(along, 20.0 * double(i), 12.0) << i;
        }
        // The pause keeps it from dropping again.
        Step(bomber);
        EXPECT_EQ(Bombs().GetCount(), n);
    }
}

// A bomber that dropped its whole load has nothing left to fight with: it
// flies home and leaves the world there.
TEST_F(PlaneAttackTest, BomberSpentByItsStickFliesHome) {
    // A load of 5 equals the smallest stick, so every draw of the stick size empties it and the
    // outcome does not depend on the seed.
    CPlane* bomber = Flying({300, 200}, 0.0f, ptBomber, u"bomberplane", 120.0, 5);
    ASSERT_NE(bomber, nullptr);
    const int32_t id = bomber->mID;
    bomber->AttackPoint({399.9, 200}, false);
    Step(bomber);
    EXPECT_EQ(Bombs().GetCount(), 5u);
    EXPECT_EQ(bomber->mSupply.mAmmo, 0.0f);
    double closest = 1e9;
    // The plane is looked up by id before its pointer is used, because a step may remove it from
    // the world. For the same reason the distance to (0, 0) is measured before the step and not
    // after it. The 3000 steps only bound the loop should the plane never leave.
    for (int i = 0; i < 3000 && World().getUnit(id); ++i) {
        closest = std::min(closest, Distance(bomber->CAIObject::mPosition, {0, 0}));
        Step(bomber);
    }
    EXPECT_EQ(World().getUnit(id), nullptr);
    EXPECT_LT(closest, 10.0);
    EXPECT_EQ(Bombs().GetCount(), 5u);
}

// ---- the divebomber

TEST_F(PlaneAttackTest, DivePassDropsOneBombAtTheTarget) {
    const Point2d target{800, 500};
    CPlane* diver = Flying({300, 500}, 0.0f, ptDivebomber, u"bomberplane", 250.0);
    ASSERT_NE(diver, nullptr);
    diver->AttackPoint(target, false);
    Step(diver);
    // The half loop: from 250 down to 10 with acceleration 40.
    const PlaneTurnAroundTask* dive = nullptr;
    // The approach may queue other flight tasks as well, so the dive is picked out by its type
    // tag, which is what makes the static_cast valid.
    for (size_t i = 0; i < diver->mFlightTasks.Size(); ++i)
        if (diver->mFlightTasks.At(i)->mType == kTaskPlaneTurnAround)
            dive = static_cast<const PlaneTurnAroundTask*>(diver->mFlightTasks.At(i));
    ASSERT_NE(dive, nullptr);
    // Half the height is covered speeding up and half slowing down, so 240 / 2 = 40 * (T / 2)^2 /
    // 2, which gives T = 2 * sqrt(240 / 40), about 4.9 s.
    const double length = 2.0 * std::sqrt(240.0 / 40.0);
    EXPECT_NEAR(dive->mEndTime - dive->mStartTime, length, 1e-6);
    EXPECT_NEAR(length, 4.9, 0.01);
    EXPECT_EQ(dive->mFromAltitude, 250.0);
    EXPECT_EQ(dive->mToAltitude, 10.0);
    // It starts 73.5 before the target at top speed 60.
    Point2d start{0, 0};
    bool found = false;
    // The flight queue and the ground track are separate, tied together only by time. The leg
    // whose end time equals the start of the dive therefore ends at the point where the dive
    // begins.
    for (size_t i = 0; i < diver->mMoveTasks.Size(); ++i) {
        const CTask* task = diver->mMoveTasks.At(i);
        if (std::fabs(task->mEndTime - dive->mStartTime) < 1e-9 && LegEnd(task, &start)) found = true;
    }
    ASSERT_TRUE(found);
    // At speed 60 the plane covers this distance in a quarter of the dive: 60 * 4.9 / 4 is about
    // 73.5. It is thus over the target about 1.2 s into the half loop, where the release is
    // expected.
    EXPECT_NEAR(Distance(start, target), kFast * length / 4.0, 1e-6);
    EXPECT_NEAR(Distance(start, target), 73.5, 0.05);
    EXPECT_NEAR(start.y, 500.0, 1e-6);

    // The times are copied before any stepping. The plane's queue owns the task, so the pointer
    // should not be relied on once the dive has run.
    const double diveStart = dive->mStartTime, diveEnd = dive->mEndTime;
    double released = -1.0;
    double lowest = 1e9;
    std::vector<CPendingImpact> blast;
    while (Now() < diveEnd + 6.0) {
        Step(diver);
        ASSERT_TRUE(std::isfinite(diver->mAltitude));
        if (Now() > diveStart && Now() < diveEnd) lowest = std::min(lowest, diver->mAltitude);
        // Catches only the step in which the first bomb appears. The blasts are copied at once,
        // because the loop runs on past the explosion 3 s later and the pending list can no longer
        // be expected to hold it.
        if (released < 0.0 && Bombs().GetCount() > 0) {
            released = Now();
            blast = Impacts();
            EXPECT_LE(Distance(diver->CAIObject::mPosition, target), 1.0);
        }
    }
    ASSERT_GT(released, diveStart);
    EXPECT_LT(released, diveEnd);
    // One bomb, exploding 3 s after release where it lands half a second earlier.
    ASSERT_EQ(Bombs().GetCount(), 1u);
    ASSERT_EQ(blast.size(), 1u);
    const CBomb* bomb = Bombs().GetBomb(0);
    EXPECT_EQ(bomb->GetStartTime(), released);
    EXPECT_NEAR(bomb->GetEndTime(), released + 2.5, 1e-9);
    EXPECT_NEAR(blast[0].mTime, released + 3.0, 1e-9);
    EXPECT_EQ(bomb->GetEndPoint(), Vector3(float(blast[0].mPoint.x), float(blast[0].mPoint.y), float(kGround)));
    EXPECT_LT(Distance(blast[0].mPoint, target), 1.0 + 6.0);
    EXPECT_EQ(diver->mSupply.mAmmo, 9.0f);
    // Down near 10 at the bottom, climbing back out after.
    EXPECT_NEAR(lowest, 10.0, 1.0);
    EXPECT_GT(diver->mAltitude, 10.0);
}

// ---- the battleplane's strafing pass

TEST_F(PlaneAttackTest, StrafingPassPlannedAndFlown) {
    struct Case {
        int32_t charge;
        int32_t shots;
    };
    for (const Case& c : {Case{10, 4}, Case{2, 2}}) {
        SCOPED_TRACE(c.charge);
        Rebuild({});
        CTracer::ClearAll();
        const Point2d target{800, 500};
        CPlane* plane = Flying({300, 500}, 0.0f, ptBattleplane, u"bomberplane", 150.0, c.charge);
        ASSERT_NE(plane, nullptr);
        plane->AttackPoint(target, false);
        Step(plane);
        const PlaneStrafeTask* pass = nullptr;
        const PlaneClimbTask* climb = nullptr;
        for (size_t i = 0; i < plane->mFlightTasks.Size(); ++i) {
            const CTask* task = plane->mFlightTasks.At(i);
            if (auto* s = dynamic_cast<const PlaneStrafeTask*>(task)) pass = s;
            else if (auto* k = dynamic_cast<const PlaneClimbTask*>(task)) climb = k;
        }
        ASSERT_NE(pass, nullptr);
        ASSERT_NE(climb, nullptr);
        EXPECT_EQ(pass->mShots, c.shots);
        EXPECT_EQ(pass->mFromAltitude, 150.0);
        EXPECT_EQ(pass->mToAltitude, 40.0);
        EXPECT_GT(pass->mMaxPitch, 0.0);
        EXPECT_EQ(climb->mStartTime, pass->mEndTime);
        EXPECT_EQ(climb->mToAltitude, 150.0);
        // The dive begins 100 before the target; the ground track runs 350
        // on through the dive and 350 more through the climb.
        std::vector<Point2d> ends;
        // Only the last three straight legs belong to the pass, so they are counted from the end;
        // how many legs and turns the approach puts before them does not matter.
        for (size_t i = 0; i < plane->mMoveTasks.Size(); ++i) {
            Point2d at;
            if (LegEnd(plane->mMoveTasks.At(i), &at)) ends.push_back(at);
        }
        ASSERT_GE(ends.size(), 3u);
        const size_t n = ends.size();
        EXPECT_NEAR(ends[n - 3].x, 700.0, 1e-6);
        EXPECT_NEAR(ends[n - 2].x, 1050.0, 1e-6);
        EXPECT_NEAR(ends[n - 1].x, 1400.0, 1e-6);

        // Taken before the flight for the same reason as in the dive test: the tasks belong to the
        // plane's queues and may be gone before climbEnd.
        const double fireFrom = pass->mFireFrom, fireTo = pass->mFireTo, climbEnd = climb->mEndTime;
        const double interval = pass->mShotInterval;
        std::vector<double> shots;
        std::vector<CPendingImpact> impacts;
        double lowest = 1e9;
        while (Now() < climbEnd - 1e-9) {
            // Both counts are taken just before the step, so a new tracer can be matched with
            // exactly one new pending impact from that same step.
            const size_t tracers = gTracers.size();
            const size_t pending = World().mPendingImpacts.Size();
            Step(plane);
            ASSERT_TRUE(std::isfinite(plane->mAltitude));
            lowest = std::min(lowest, plane->mAltitude);
            if (gTracers.size() > tracers) {
                ASSERT_EQ(gTracers.size(), tracers + 1);
                shots.push_back(Now());
                const CTracer* tracer = gTracers.back();
                EXPECT_EQ(tracer->mStartTime, Now());
                // It arrives 2 s later, where the shell lands then.
                EXPECT_NEAR(tracer->mSpan / std::sqrt(2.0), 2.0, 1e-5);
                ASSERT_EQ(World().mPendingImpacts.Size(), pending + 1);
                const CPendingImpact& impact = World().mPendingImpacts.Impacts().back();
                EXPECT_NEAR(impact.mTime, Now() + 2.0, 1e-9);
                EXPECT_NEAR(impact.mPoint.x, tracer->mPoints[3][0], 1e-3);
                EXPECT_NEAR(impact.mPoint.y, tracer->mPoints[3][1], 1e-3);
                impacts.push_back(impact);
            }
        }
        ASSERT_EQ(shots.size(), size_t(c.shots));
        for (size_t i = 0; i < shots.size(); ++i) {
            // A shot falls due at fireFrom plus i intervals but leaves in the first step after
            // that moment, so it may be late by up to one step and never early.
            EXPECT_GT(shots[i], fireFrom + double(i) * interval);
            EXPECT_LE(shots[i], fireFrom + double(i) * interval + kStep + 1e-9);
            EXPECT_LT(shots[i], fireTo);
        }
        EXPECT_EQ(plane->mSupply.mAmmo, float(c.charge - c.shots));
        EXPECT_NEAR(lowest, 40.0, 0.5);
        EXPECT_NEAR(plane->mAltitude, 150.0, 0.5);
    }
}

TEST_F(PlaneAttackTest, StrafingShotsTheStockPaysFor) {
    struct Case {
        const char16_t* type;
        float ammo;
        float perShot;
        int32_t shots;
    };
    // The count is the stock divided by the price, rounded up and capped at 4. A stock of 3 gives
    // 3 and a stock of 0.5 still gives 1, but an empty stock gives none. A price of 0 must give
    // the full 4 and not a division by zero, and a type without a gun gives 0 whatever its stock.
    const Case cases[] = {
        {u"bomberplane", 10.0f, 1.0f, 4}, {u"bomberplane", 3.0f, 1.0f, 3}, {u"bomberplane", 0.5f, 1.0f, 1},
        {u"bomberplane", 0.0f, 1.0f, 0},  {u"bomberplane", 1.0f, 0.0f, 4}, {u"plane", 10.0f, 1.0f, 0},
    };
    for (const Case& c : cases) {
        CPlane* plane = Flying({300, 500}, 0.0f, ptBattleplane, c.type, 150.0);
        ASSERT_NE(plane, nullptr);
        plane->mSupply.mAmmo = c.ammo;
        // The price belongs to the type's info, not to this plane, and the level is not rebuilt
        // between cases. It is put back after the check, which is an EXPECT so that a failure
        // still reaches that line.
        plane->mpInfo->mAmmoPerShot = c.perShot;
        EXPECT_EQ(plane->StrafeShots(), c.shots) << c.ammo << " " << c.perShot;
        plane->mpInfo->mAmmoPerShot = 1.0f;
    }
}

// ---- the fighter

TEST_F(PlaneAttackTest, FighterWindowDamagesVehiclesOnly) {
    enum Victim { kPlaneVictim, kTankVictim, kSoldierVictim };
    struct Case {
        const char* what;
        Victim victim;
        double distance;
        double bearing;  // degrees off the fighter's heading
        double above;    // the victim's height over the fighter's
        double heading;  // the victim's heading
        bool fires;
        bool tracer;
    };
    // The machine gun needs the victim within 10 in height, 400 in distance and 12 degrees of the
    // nose, each limit tried from both sides. The cannon, seen as a tracer, also needs the victim
    // to head within 12 degrees of the fighter's own course. Head-on or at 13 degrees the machine
    // gun therefore fires alone.
    const Case cases[] = {
        {"plane ahead, flying along", kPlaneVictim, 300, 0, 0, 0, true, true},
        {"9.5 higher", kPlaneVictim, 300, 0, 9.5, 0, true, true},
        {"10.5 higher", kPlaneVictim, 300, 0, 10.5, 0, false, false},
        {"9.5 lower", kPlaneVictim, 300, 0, -9.5, 0, true, true},
        {"399 away", kPlaneVictim, 399, 0, 0, 0, true, true},
        {"401 away", kPlaneVictim, 401, 0, 0, 0, false, false},
        {"11 degrees left", kPlaneVictim, 300, 11, 0, 0, true, true},
        {"11 degrees right", kPlaneVictim, 300, -11, 0, 0, true, true},
        {"13 degrees left", kPlaneVictim, 300, 13, 0, 0, false, false},
        {"head-on: no cannon", kPlaneVictim, 300, 0, 0, kPi, true, false},
        {"heading 11 degrees off", kPlaneVictim, 300, 0, 0, 11 * kDeg, true, true},
        {"heading 11 degrees off the other way", kPlaneVictim, 300, 0, 0, -11 * kDeg, true, true},
        {"heading 13 degrees off", kPlaneVictim, 300, 0, 0, 13 * kDeg, true, false},
        {"tank on the ground", kTankVictim, 300, 0, -5, 0, true, true},
        {"soldier on the ground", kSoldierVictim, 300, 0, -5, 0, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Rebuild({});
        // The number of tracers is checked as an absolute 0 or 1 below, so the global list has to
        // be empty at the start of each case.
        CTracer::ClearAll();
        // Run before the planes exist, so that it sets the step length without moving anyone off
        // the distances in the table.
        level->Step(kStep);  // the step whose length the machine gun reads
        const Point2d p{300, 500};
        const Point2d at{p.x + c.distance * std::cos(c.bearing * kDeg), p.y + c.distance * std::sin(c.bearing * kDeg)};
        // On the ground the fighter flies 5 over it, so the victim is 5 lower.
        const double altitude = c.victim == kPlaneVictim ? 150.0 : 5.0;
        CPlane* fighter = Flying(p, 0.0f, ptFighter, u"fighterplane", altitude);
        ASSERT_NE(fighter, nullptr);
        CUnit* victim = nullptr;
        CSimpleUnit* body = nullptr;
        if (c.victim == kPlaneVictim) {
            CPlane* enemy = Flying(at, float(c.heading), ptBomber, u"plane", altitude + c.above);
            enemy->SetPlayer(2);
            victim = body = enemy;
        } else if (c.victim == kTankVictim) {
            CVehicle* tank = Place(u"tank", at, float(c.heading));
            tank->SetPlayer(2);
            victim = body = tank;
        } else {
            // This unit is kept only as a CUnit and body stays null, so for the soldier the test
            // checks the firing and the tracer but no hit points.
            victim = level->AddBodyUnit(kUnitSoldier, 2, at);
        }
        fighter->AttackUnit(victim, false);
        const float ammo = fighter->mSupply.mAmmo;
        // Called directly instead of through a step. A step would also fly the planes, and at 60 a
        // second the 1 unit between 399 or 401 and the limit would be lost.
        fighter->ReleaseWeapons(Now());
        EXPECT_EQ(fighter->mMGunFiring, c.fires);
        if (c.fires) {
            EXPECT_NEAR(fighter->mMGunShotPoint.x, at.x, 1e-3);
            EXPECT_NEAR(fighter->mMGunShotPoint.y, at.y, 1e-3);
        }
        // 300 a second over the 0.1 s step, against side armour 1.5: 20.
        if (body) {
            EXPECT_EQ(body->mHitPoints, CSimpleUnit::kFullHitPoints - (c.fires ? 20 : 0));
        }
        ASSERT_EQ(gTracers.size(), c.tracer ? 1u : 0u);
        // Only the cannon starts the pause. A fighter that used its machine gun alone, as in the
        // head-on case, is free to fire again at the next call.
        EXPECT_EQ(fighter->mBombsPause.mSet, c.tracer);
        // The cannon costs nothing.
        EXPECT_EQ(fighter->mSupply.mAmmo, ammo);
        if (c.tracer) {
            const CTracer* tracer = gTracers[0];
            EXPECT_EQ(tracer->mStartTime, Now());
            // The tracer's span is its flight time multiplied by the root of two. At 75 a second a
            // victim 300 away is reached in 4 s.
            EXPECT_NEAR(tracer->mSpan / std::sqrt(2.0), c.distance / 75.0, 1e-4);
            EXPECT_NEAR(tracer->mPoints[0][2], kGround + altitude, 1e-3);
            EXPECT_NEAR(tracer->mPoints[3][0], at.x, 1e-3);
            // During the pause nothing fires, not even the machine gun.
            fighter->mMGunFiring = false;
            // The firing flag was cleared by hand, so if it is still false after this call, the
            // call returned without firing although the geometry is unchanged.
            fighter->ReleaseWeapons(Now());
            EXPECT_FALSE(fighter->mMGunFiring);
            EXPECT_EQ(gTracers.size(), 1u);
        }
    }
}

TEST_F(PlaneAttackTest, FighterWithoutMachineGunNeverFires) {
    level->Step(kStep);
    // This type has a gun but no machine gun. The cannon does not fire by itself, so no tracer
    // appears and the pause stays unset.
    auto [fighter, enemy] = Duel(u"bomberplane");
    ASSERT_NE(fighter, nullptr);
    ASSERT_NE(enemy, nullptr);
    fighter->ReleaseWeapons(Now());
    EXPECT_FALSE(fighter->mMGunFiring);
    EXPECT_TRUE(gTracers.empty());
    EXPECT_EQ(enemy->mHitPoints, CSimpleUnit::kFullHitPoints);
    EXPECT_FALSE(fighter->mBombsPause.mSet);
}

// The machine gun's damage is its rate over the length of the simulation
// step that ran, whatever length that is.
TEST_F(PlaneAttackTest, MachineGunDamageFollowsTheStep) {
    // Damage is 300 * dt / 1.5. A step of 0.1 gives 20 and 0.25 gives 50. For 0.001 the result is
    // only 0.2, yet the hit still takes 1 point, so very short steps do not make the gun harmless.
    const std::pair<double, int32_t> cases[] = {{0.1, 20}, {0.25, 50}, {0.001, 1}};
    for (const auto& [dt, damage] : cases) {
        SCOPED_TRACE(dt);
        Rebuild({});
        // This type has no cannon, so no pause begins and the damage comes from the machine gun
        // alone. The planes are made before the step here, because the shot is to be fired by the
        // step itself.
        auto [fighter, enemy] = Duel(u"mgplane");
        ASSERT_NE(fighter, nullptr);
        ASSERT_NE(enemy, nullptr);
        level->Step(dt);
        EXPECT_TRUE(fighter->mMGunFiring);
        EXPECT_EQ(enemy->mHitPoints, CSimpleUnit::kFullHitPoints - damage);
    }
}

TEST_F(PlaneAttackTest, FighterTakesOnASpottedEnemyPlaneUnderOrders) {
    struct Case {
        const char* what;
        int32_t role;
        bool enemyIsPlane;
        bool enemyBusy;
        bool hasTarget;
        bool attacks;
    };
    // The first row meets every condition and each later row changes one of them: the enemy has no
    // orders, it is a tank, the spotter is a bomber, or the fighter already has a target.
    const Case cases[] = {
        {"fighter, busy enemy plane", ptFighter, true, true, false, true},
        {"enemy plane without orders", ptFighter, true, false, false, false},
        {"an enemy tank", ptFighter, false, true, false, false},
        {"a bomber", ptBomber, true, true, false, false},
        {"a fighter with a target", ptFighter, true, true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Rebuild({});
        CPlane* plane = Flying({300, 500}, 0.0f, c.role, u"fighterplane", 150.0);
        ASSERT_NE(plane, nullptr);
        CSimpleUnit* enemy = nullptr;
        if (c.enemyIsPlane) enemy = Flying({900, 500}, 0.0f, ptBomber, u"plane", 150.0);
        else enemy = Place(u"tank", {900, 500});
        ASSERT_NE(enemy, nullptr);
        enemy->SetPlayer(2);
        if (c.enemyBusy) enemy->AddPath({1500, 500}, 0, 0.0);
        if (c.hasTarget) plane->AttackPoint({100, 100}, false);
        plane->OnEnemySpotted(Now(), enemy);
        // Spotting marks the enemy as observed in every row, whether or not the plane goes on to
        // attack it.
        EXPECT_TRUE(enemy->mObserved.mSet);
        CUnit* target = plane->mAttackTarget ? plane->mAttackTarget->GetUnit() : nullptr;
        EXPECT_EQ(target == enemy, c.attacks);
    }
}

// ---- shot down

TEST_F(PlaneAttackTest, ShotDownPlaneGlidesDownAndBecomesAWreck) {
    CPlane* plane = Flying({300, 500}, 0.0f, ptReconnaissance, u"plane", 150.0);
    ASSERT_NE(plane, nullptr);
    const int32_t id = plane->mID;
    const int32_t wrecks = World().mWrecks.GetCount();
    // A few steps of ordinary flight first, so that the fall has to start from where the plane is
    // now and replace the tasks it was flying.
    for (int i = 0; i < 5; ++i) Step(plane);
    const Point2d from = plane->CAIObject::mPosition;
    const double heading = plane->mRotation;
    const double t0 = Now();
    plane->Damage(1000, t0);
    ASSERT_EQ(plane->mHitPoints, 0);
    EXPECT_TRUE(plane->mDying);
    ASSERT_EQ(plane->mFlightTasks.Size(), 1u);
    auto* fall = dynamic_cast<const FallPlaneTask*>(plane->mFlightTasks.At(0));
    ASSERT_NE(fall, nullptr);
    EXPECT_EQ(fall->mFromAltitude, 150.0);
    EXPECT_EQ(fall->mToAltitude, 2.0);
    // Glide and slide along the heading; the impact ends the glide.
    ASSERT_EQ(plane->mMoveTasks.Size(), 2u);
    Point2d crash, stop;
    ASSERT_TRUE(LegEnd(plane->mMoveTasks.At(0), &crash));
    ASSERT_TRUE(LegEnd(plane->mMoveTasks.At(1), &stop));
    const double glide = Distance(from, crash);
    EXPECT_GE(glide, 100.0);
    EXPECT_LE(glide, 200.0);
    EXPECT_NEAR(std::atan2(crash.y - from.y, crash.x - from.x), heading, 1e-6);
    // The slide adds a twentieth of the glide. A glide of 100 hits the ground 100 ahead and comes
    // to rest at 105.
    EXPECT_NEAR(Distance(from, stop), 1.05 * glide, 1e-6);
    EXPECT_NEAR(fall->mImpactTime, plane->mMoveTasks.At(0)->mEndTime, 1e-9);
    EXPECT_EQ(fall->mEndTime, plane->mMoveTasks.At(1)->mEndTime);
    // Hit again while it falls, it keeps its fall.
    plane->Damage(1000, t0);
    ASSERT_EQ(plane->mFlightTasks.Size(), 1u);
    // Compares the pointers, so a second, equal fall started by the new hit would fail as well.
    EXPECT_EQ(plane->mFlightTasks.At(0), fall);

    const double impact = fall->mImpactTime;
    const double rollAtImpact = fall->mRollTurns * kPi;
    double last = 150.0;
    bool rested = false;
    while (World().getUnit(id)) {
        Step(plane);
        // The plane may have been removed by the step just made, so its pointer must not be read
        // before this check.
        if (!World().getUnit(id)) break;
        ASSERT_TRUE(std::isfinite(plane->mAltitude));
        ASSERT_TRUE(std::isfinite(plane->mRoll));
        ASSERT_TRUE(std::isfinite(plane->mPitch));
        if (Now() < impact) {
            EXPECT_LE(plane->mAltitude, last + 1e-9);
            last = plane->mAltitude;
            EXPECT_LE(std::fabs(plane->mRoll), rollAtImpact + 1e-9);
        } else if (!rested) {
            // On the ground at the end of the glide, 2 above it, rolled over.
            rested = true;
            EXPECT_EQ(plane->mAltitude, 2.0);
            EXPECT_NEAR(plane->CQuadTreeItem::mPosition.z, kGround + 2.0, 1e-4);
            EXPECT_LT(Distance(plane->CAIObject::mPosition, crash), kFast * kStep);
            EXPECT_NEAR(plane->mRoll, rollAtImpact, 1.0);
        }
        ASSERT_LT(Now(), t0 + 60.0);
    }
    EXPECT_TRUE(rested);
    // The last height seen before the impact was still above the resting height, so the plane did
    // not reach the ground ahead of the end of its glide.
    EXPECT_GT(last, 2.0);
    EXPECT_EQ(World().mWrecks.GetCount(), wrecks + 1);
}

// Blasts hurt a plane only on the ground; one killed there becomes a wreck
// where it stands (standing) or along its run (rolling), never NaN.
TEST_F(PlaneAttackTest, PlaneKilledOnTheGroundEndsAsAWreck) {
    // Declared outside the loop because the queued impacts are given its address, so it has to
    // live until they have gone off.
    CShellInfo shell(String(), String(), u"he", true, 1e6, 30.0);
    struct Case {
        const char* what;
        bool rolling;
    };
    for (const Case& c : {Case{"standing", false}, Case{"on its takeoff run", true}}) {
        SCOPED_TRACE(c.what);
        Rebuild({});
        CPlane* plane = MakePlane({300, 500});
        ASSERT_NE(plane, nullptr);
        const int32_t id = plane->mID;
        const int32_t wrecks = World().mWrecks.GetCount();
        Point2d at = plane->CAIObject::mPosition;
        if (c.rolling) {
            plane->AddPath({1500, 900}, 0, 0.0);
            ASSERT_TRUE(plane->Run(Now()));
            while (plane->mSpeed < 10.0) Step(plane);
            // The blast only works on a plane still on the ground, so the run must not have
            // reached lift-off by now.
            ASSERT_EQ(plane->mAltitude, 0.0);
            at = plane->CAIObject::mPosition;
        }
        // Half a step ahead, so that the blast falls due inside the next step and not on its
        // boundary.
        World().addImpact(at, &shell, Now() + kStep / 2);
        Step(plane);
        for (int i = 0; i < 600 && World().getUnit(id); ++i) {
            EXPECT_EQ(plane->mHitPoints, 0);
            ASSERT_TRUE(std::isfinite(plane->mAltitude));
            ASSERT_TRUE(std::isfinite(plane->mRoll));
            EXPECT_LE(plane->mAltitude, 2.0 + 1e-9);
            Step(plane);
        }
        EXPECT_EQ(World().getUnit(id), nullptr);
        EXPECT_EQ(World().mWrecks.GetCount(), wrecks + 1);
    }
}

// ---- the falling task

TEST_F(PlaneAttackTest, FallingTask) {
    CPlane* plane = Flying({300, 500}, 0.0f, ptReconnaissance, u"plane", 100.0);
    ASSERT_NE(plane, nullptr);
    struct Case {
        const char* what;
        double from, to, accel, end;
        // The time to the impact is sqrt(2 * |from - to| / |accel|). From 100 to 10 at 20 it is
        // sqrt(180 / 20) = 3, and from 0 up to 2 at -1 it is 2. Where that has no useful value,
        // with no height to cover or an acceleration of zero or infinity, the impact comes at the
        // start.
        double impactAfter;
        bool zeroLength;
    };
    const double inf = std::numeric_limits<double>::infinity();
    const Case cases[] = {
        {"100 to 10 at 20", 100, 10, 20, 20, 3.0, false},
        {"the sign of the acceleration does not matter", 100, 10, -20, 20, 3.0, false},
        {"up 2 from the ground", 0, 2, -1, 20, 2.0, false},
        {"equal altitudes", 40, 40, 20, 20, 0.0, false},
        {"no acceleration", 40, 10, 0, 20, 0.0, false},
        {"no glide", 40, 10, inf, 20, 0.0, false},
        {"no time at all", 40, 40, 20, 10, 0.0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Constructing the task marks the plane as dying. The flag is cleared so that each case
        // proves this anew and does not pass on what the one before left behind.
        plane->mDying = false;
        FallPlaneTask fall(plane, 10.0, c.from, c.to, c.accel, c.end);
        EXPECT_EQ(gZeroLengthTask, c.zeroLength ? 1 : 0);
        EXPECT_TRUE(plane->mDying);
        EXPECT_NEAR(fall.mImpactTime - 10.0, c.impactAfter, 1e-9);
        EXPECT_GE(fall.mRollTurns, 1);
        EXPECT_LE(fall.mRollTurns, 9);
        EXPECT_GE(fall.mPitchTurns, 0);
        EXPECT_LE(fall.mPitchTurns, 1);
        // Runs from the start to 2 s past the impact, so both formulas and the change between them
        // are sampled. In the rows with the impact at the start, this is where a division by a
        // zero glide time would show up as NaN.
        for (double t = 10.0; t <= 12.0 + c.impactAfter; t += 0.05) {
            fall.Apply(t);
            fall.Animate(t, 0.0);
            ASSERT_TRUE(std::isfinite(plane->mAltitude)) << t;
            ASSERT_TRUE(std::isfinite(plane->mRoll)) << t;
            ASSERT_TRUE(std::isfinite(plane->mPitch)) << t;
        }
        // At the impact: the impact altitude, the half turns made.
        if (c.impactAfter > 0.0) {
            fall.Apply(fall.mImpactTime);
            EXPECT_NEAR(plane->mAltitude, c.to, 1e-9);
            // Sampled just short of the impact, because from that moment on the roll follows the
            // wobble and no longer the half turns of the glide.
            fall.Animate(fall.mImpactTime - 1e-12, 0.0);
            EXPECT_NEAR(std::fabs(plane->mRoll), fall.mRollTurns * kPi, 1e-6);
            EXPECT_NEAR(plane->mPitch, fall.mPitchTurns * kPi, 1e-6);
        }
        // After it, 2 above the ground with a wobble dying away.
        fall.Apply(fall.mImpactTime + 1.0);
        // The resting height does not depend on where the glide ended: the first row reaches 10 at
        // the impact and still lies at 2 afterwards.
        EXPECT_EQ(plane->mAltitude, 2.0);
        fall.Animate(fall.mImpactTime + 1.0, 0.0);
        // One second after the impact, 3 half turns give 3 * pi + sin(1) / 2, about 9.85.
        EXPECT_NEAR(plane->mRoll, fall.mRollTurns * kPi + std::sin(1.0) / 2.0, 1e-12);
    }
}

}  // namespace
