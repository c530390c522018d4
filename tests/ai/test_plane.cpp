// Planes on the level builder's flat ground (100 m), driven by the AI
// world's simulation step: the record, the plane tasks and the flight planner.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "ailib/aarmament.h"
#include "Engine/ai/PendingImpacts.h"
#include "Engine/interface/GameManager.h"
#include "Engine/scene/Tracer.h"
#include "Engine/units/Plane.h"
#include "Engine/units/PlaneTasks.h"
#include "Engine/units/Target.h"
#include "Engine/units/UnitFactory.h"
#include "Engine/units/traffic/PlanCheck.h"
#include "tests/ai/PlaneLevelEnv.h"
#include "tests/units/UnitTestUtil.h"

namespace {

class PlaneTest : public PlaneLevelTest {};

// ---- record

TEST_F(PlaneTest, RecordRoundTripKeepsFlightStateAndLosesTasks) {
    CPlane* plane = MakePlane({300, 300}, 0.5f, ptBomber, true, u"gunplane");
    ASSERT_NE(plane, nullptr);
    plane->mRoll = 0.25;
    plane->mPitch = -0.125;
    plane->mPropellerAngle = 12.5;
    plane->mBombsPause.SetFlag(3.0);
    plane->mFlightTasks.PushBack(std::make_unique<PlaneAltitudeTask>(plane, 3.0f, 0.0, 150.0, 100.0));
    const Bytes bytes = SavedBytes(*plane);
    ASSERT_FALSE(bytes.empty());

    CSaveBuffer in;
    AssignBytes(in, bytes);
    std::unique_ptr<CUnit> loaded = LoadUnit(in);
    ASSERT_NE(loaded, nullptr);
    auto* copy = dynamic_cast<CPlane*>(loaded.get());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(SavedBytes(*copy), bytes);
    EXPECT_EQ(copy->mAltitude, 150.0);
    EXPECT_EQ(copy->mRoll, 0.25);
    EXPECT_EQ(copy->mPitch, -0.125);
    EXPECT_EQ(copy->mPropellerAngle, 12.5);
    EXPECT_TRUE(copy->mBombsPause.mSet);
    EXPECT_EQ(copy->mBombsPause.mDuration, CPlane::kBombsPause);
    EXPECT_EQ(copy->mPlaneType, ptBomber);
    EXPECT_TRUE(copy->mEngineOn);
    EXPECT_EQ(copy->mBaseHeight, kGround);
    EXPECT_TRUE(copy->mFlightTasks.IsEmpty());
}

TEST_F(PlaneTest, RecordRefusals) {
    CPlane* plane = MakePlane({300, 300});
    ASSERT_NE(plane, nullptr);
    const Bytes good = SavedBytes(*plane);
    const size_t planePart = good.size() - CPlane::kPlaneBytes;
    CVehicle* tank = Place(u"tank", {400, 400});
    ASSERT_NE(tank, nullptr);

    struct Case {
        const char* what;
        Bytes bytes;
    };
    Bytes deathFollows = good;
    deathFollows[planePart] = CPlane::kDeathFollows + 1;
    Bytes newerSigned = good;
    newerSigned[planePart] = 0x7f;
    std::vector<Case> cases = {
        {"a tank's record", SavedBytes(*tank)},
        {"death follows 2", deathFollows},
        {"death follows 127", newerSigned},
        {"cut in the plane part", Bytes(good.begin(), good.end() - 3)},
        {"cut after the vehicle part", Bytes(good.begin(), good.begin() + long(planePart))},
    };
    for (const Case& c : cases) {
        CSaveBuffer in;
        AssignBytes(in, c.bytes);
        CPlane fresh;
        EXPECT_FALSE(fresh.Load(&in)) << c.what;
    }
    // The type flag must say plane.
    plane->mTypeFlag = kTypeTank;
    CSaveBuffer in;
    AssignBytes(in, SavedBytes(*plane));
    CPlane fresh;
    EXPECT_FALSE(fresh.Load(&in));
    // And a tank does not take a plane's record.
    AssignBytes(in, good);
    CTank notAPlane;
    EXPECT_FALSE(notAPlane.Load(&in));
}

TEST_F(PlaneTest, TypeNamesToCodes) {
    const std::pair<const char16_t*, int32_t> cases[] = {
        {u"reconnaissance", 0}, {u"bomber", 1}, {u"divebomber", 2}, {u"fighter", 3},
        {u"battleplane", 4},    {u"Bomber", 0}, {u"", 0},           {u"zeppelin", 0},
    };
    for (const auto& [name, code] : cases) EXPECT_EQ(PlaneTypeCode(name), code) << code;
}

// ---- tasks

TEST_F(PlaneTest, AltitudeSCurve) {
    CPlane* plane = MakePlane({300, 300});
    ASSERT_NE(plane, nullptr);
    const double T = 2.0 * std::sqrt(50.0);
    struct Case {
        double from, to;
        double at, expected;
    };
    const Case cases[] = {
        {0, 150, 0.0, 0.0}, {0, 150, T / 2, 75.0}, {0, 150, T, 150.0}, {150, 0, T / 2, 75.0}, {150, 0, T, 0.0},
    };
    for (const Case& c : cases) {
        PlaneAltitudeTask task(plane, 3.0f, 10.0, c.from, c.to);
        EXPECT_EQ(gZeroLengthTask, 0);
        EXPECT_NEAR(task.mEndTime - task.mStartTime, T, 1e-9);
        EXPECT_NEAR(PlaneAltitudeTask::GetDuration(c.from, c.to, 3.0), T, 1e-9);
        task.Apply(10.0 + c.at);
        EXPECT_NEAR(plane->mAltitude, c.expected, 1e-4) << c.from << " to " << c.to << " at " << c.at;
    }
    // By end time: the acceleration follows.
    PlaneAltitudeTask timed(plane, 0.0, T, 0.0, 150.0);
    EXPECT_NEAR(timed.mAccel, 3.0, 1e-5);
    timed.Update(T);
    EXPECT_EQ(plane->mAltitude, 150.0);
    // No change, or no time, is zero-length.
    PlaneAltitudeTask level(plane, 3.0f, 0.0, 100.0, 100.0);
    EXPECT_EQ(gZeroLengthTask, 1);
    PlaneAltitudeTask instant(plane, 5.0, 5.0, 0.0, 100.0);
    EXPECT_EQ(gZeroLengthTask, 1);
    PlaneAltitudeTask noAccel(plane, 0.0f, 0.0, 0.0, 100.0);
    EXPECT_EQ(gZeroLengthTask, 1);
    EXPECT_TRUE(std::isfinite(noAccel.mEndTime));
}

TEST_F(PlaneTest, EngineStartBankAndHalfLoop) {
    CPlane* plane = MakePlane({300, 300});
    ASSERT_NE(plane, nullptr);
    PlaneEngineStartTask start(plane, 2.0);
    EXPECT_EQ(start.mEndTime, 10.0);
    start.Animate(3.5, 0.0);
    EXPECT_DOUBLE_EQ(plane->mPropellerAngle, 27.0);
    EXPECT_FALSE(plane->mEngineOn);
    start.Animate(3.51, 0.0);
    EXPECT_TRUE(plane->mEngineOn);

    // A quarter turn to the left banks by half a radian at mid-turn, level at the end.
    Arc2d left{300, 400, 100, -std::numbers::pi / 2, std::numbers::pi / 2};
    double tl = 0, tr = 0;
    PlaneTurnTask turn(plane, &left, &tl, &tr, 0.0, 0.5, 0.5);
    const double mid = (turn.mStartTime + turn.mEndTime) / 2;
    turn.Animate(mid, 0.0);
    EXPECT_NEAR(plane->mRoll, -0.5, 1e-9);
    turn.Animate(turn.mEndTime, 0.0);
    EXPECT_NEAR(plane->mRoll, 0.0, 1e-9);
    Arc2d rightFull{300, 200, 100, std::numbers::pi / 2, -1.5 * std::numbers::pi};
    PlaneTurnTask wide(plane, &rightFull, &tl, &tr, 0.0, 0.5, 0.5);
    wide.Animate((wide.mStartTime + wide.mEndTime) / 2, 0.0);
    EXPECT_NEAR(plane->mRoll, 1.0, 1e-9);

    // The half loop: nose up through pi/2 at mid-manoeuvre, rolled over by then.
    plane->SetRotation(0.5f);
    PlaneTurnAroundTask loop(plane, 3.0f, 0.0, 150.0, 200.0);
    EXPECT_EQ(loop.mType, kTaskPlaneTurnAround);
    const double T = loop.mEndTime;
    loop.Animate(T / 4, 0.0);
    EXPECT_NEAR(plane->mRoll, std::numbers::pi / 2, 1e-9);
    loop.Animate(T / 2, 0.0);
    EXPECT_NEAR(plane->mPitch, std::numbers::pi / 2, 1e-9);
    EXPECT_NEAR(plane->mRoll, std::numbers::pi, 1e-9);
    loop.Animate(T, 0.0);
    EXPECT_NEAR(plane->mPitch, std::numbers::pi, 1e-9);
    plane->mAltitude = 180.0;
    loop.Update(T);
    EXPECT_EQ(plane->mRoll, 0.0);
    EXPECT_EQ(plane->mPitch, 0.0);
    EXPECT_NEAR(plane->mRotation, 0.5 + std::numbers::pi, 1e-6);
    EXPECT_EQ(plane->mAltitude, 180.0);  // left where the curve put it
}

TEST_F(PlaneTest, StrafingShotsAndTheirImpacts) {
    CPlane* plane = MakePlane({300, 300}, 0.0f, ptBattleplane, true, u"gunplane");
    ASSERT_NE(plane, nullptr);
    World().mPendingImpacts.Clear();
    PlaneStrafeTask pass(plane, 4, 0.0, 6.0, 150.0, 50.0, 400.0);
    EXPECT_EQ(pass.mFireFrom, 3.0);
    EXPECT_EQ(pass.mFireTo, 5.0);
    std::vector<double> shots;
    for (double t = 0.0; t <= 6.0 + 1e-9; t += 0.05) {
        const size_t before = gTracers.size();
        pass.Apply(t);
        ASSERT_TRUE(std::isfinite(plane->mAltitude));
        if (gTracers.size() > before) shots.push_back(t);
        EXPECT_EQ(plane->mMGunFiring, t > 3.0 && t < 5.0) << t;
    }
    ASSERT_EQ(shots.size(), 4u);
    const double expected[] = {3.05, 3.55, 4.05, 4.55};
    for (size_t i = 0; i < 4; ++i) EXPECT_NEAR(shots[i], expected[i], 1e-6);
    ASSERT_EQ(World().mPendingImpacts.Size(), 4u);
    size_t i = 0;
    for (const CPendingImpact& impact : World().mPendingImpacts.Impacts())
        EXPECT_NEAR(impact.mTime, expected[i++] + 2.0, 1e-6);

    // A level pass has no aim point: no shot, no NaN.
    PlaneStrafeTask level(plane, 4, 10.0, 16.0, 150.0, 150.0, 400.0);
    EXPECT_EQ(level.mShots, 0);
    const size_t tracers = gTracers.size();
    for (double t = 10.0; t <= 16.0; t += 0.05) {
        level.Apply(t);
        EXPECT_FALSE(plane->mMGunFiring);
        EXPECT_TRUE(std::isfinite(plane->mAltitude));
    }
    EXPECT_EQ(gTracers.size(), tracers);
    // Without a gun the pass fires nothing.
    CPlane* unarmed = MakePlane({500, 300}, 0.0f, ptBattleplane, true);
    ASSERT_NE(unarmed, nullptr);
    PlaneStrafeTask dry(unarmed, 4, 0.0, 6.0, 150.0, 50.0, 400.0);
    EXPECT_EQ(dry.mShots, 0);
}

// ---- the flight planner through the simulation step

TEST_F(PlaneTest, StandingPlaneWithoutOrdersNeverMoves) {
    CPlane* plane = MakePlane({300, 500});
    ASSERT_NE(plane, nullptr);
    for (int i = 0; i < 300; ++i) Step(plane);
    EXPECT_EQ(plane->CAIObject::mPosition.x, 300.0);
    EXPECT_EQ(plane->CAIObject::mPosition.y, 500.0);
    EXPECT_EQ(plane->mAltitude, 0.0);
    EXPECT_FALSE(plane->mEngineOn);
    EXPECT_TRUE(plane->mMoveTasks.IsEmpty());
}

// A leg over higher ground is queued with the climb that keeps the plane
// clear of it: the altitude plan is judged before the leg joins the queue,
// not at a later step while the plane already flies it.
TEST_F(PlaneTest, ALegOverAHillIsQueuedWithItsClimb) {
    aitest::LevelSpec spec;
    spec.ground = aitest::Hill({700, 500}, 100.0, kGround, 180.0);
    Rebuild(spec);
    CPlane* plane = MakePlane({560, 500}, 0.0f, ptReconnaissance, true);
    ASSERT_NE(plane, nullptr);
    plane->mAltitude = CPlane::kLowestFlight;
    plane->AddPath({900, 500}, 0, 0.0);
    ASSERT_TRUE(plane->Run(Now()));
    ASSERT_FALSE(plane->mMoveTasks.IsEmpty());
    // No step taken: every pose of the queued flight keeps the clearance.
    std::vector<const CTask*> track;
    for (size_t i = 0; i < plane->mMoveTasks.Size(); ++i) track.push_back(plane->mMoveTasks.At(i));
    const traffic::Body body = traffic::BodyOf(*plane);
    double least = 1e300;
    traffic::WalkChain(plane->CurrentPose(), track, [&](const MovePose& pose, double time) {
        const double ground = traffic::HighestGroundUnder(traffic::WorldScene(), body, pose) - plane->mBaseHeight;
        least = std::min(least, plane->PlannedAltitude(time) - ground);
        return true;
    });
    EXPECT_GE(least, CPlane::kGroundClearance - 1e-6);
}

TEST_F(PlaneTest, TakeoffRunAndClimb) {
    CPlane* plane = MakePlane({100, 500});
    ASSERT_NE(plane, nullptr);
    const double t0 = Now();
    plane->AddPath({900, 700}, 0, 0.0);
    ASSERT_TRUE(plane->Run(t0));
    // Engine start, two legs, then the turn toward the point and the legs on.
    ASSERT_GE(plane->mMoveTasks.Size(), 3u);
    const double runEnd = plane->mMoveTasks.At(2)->mEndTime;
    const double liftOff = plane->mMoveTasks.At(1)->mEndTime;
    EXPECT_EQ(plane->mMoveTasks.At(1)->mStartTime, t0 + PlaneEngineStartTask::kDuration);
    bool engineSeen = false;
    double climbed = -1.0;
    const double reach = liftOff + 2.0 * std::sqrt(50.0);
    while (Now() < reach + 1.0) {
        Step(plane);
        const double tau = Now() - t0;
        if (tau < 1.45) {
            EXPECT_FALSE(plane->mEngineOn) << tau;
        }
        if (tau > 1.55 && !engineSeen) {
            EXPECT_TRUE(plane->mEngineOn) << tau;
            engineSeen = true;
        }
        if (Now() < t0 + PlaneEngineStartTask::kDuration - 1e-6) {
            EXPECT_EQ(plane->CAIObject::mPosition.x, 100.0);
        }
        if (Now() <= liftOff) {
            EXPECT_EQ(plane->mAltitude, 0.0);
        }
        if (climbed < 0.0 && plane->mAltitude >= 150.0 - 1e-6) climbed = Now();
        // Straight along the heading to the end of the run.
        if (Now() <= runEnd) {
            EXPECT_NEAR(plane->CAIObject::mPosition.y, 500.0, 1e-6);
        }
    }
    EXPECT_NEAR(runEnd - liftOff, 250.0 / (0.75 * kSpeed), 1e-6);
    EXPECT_NEAR(climbed, reach, kStep + 1e-6);
    EXPECT_NEAR(plane->CQuadTreeItem::mPosition.z, kGround + 150.0, 1e-3);
}

TEST_F(PlaneTest, PathIntoTheTurningCircleRefused) {
    CPlane* plane = MakePlane({300, 500}, 0.0f, ptReconnaissance, true);
    ASSERT_NE(plane, nullptr);
    // Left of the course, 50 from the centre of the left turning circle.
    const double t = Now();
    EXPECT_EQ(plane->PlanFlightTo({300, 550}, t), t);
    EXPECT_TRUE(plane->mMoveTasks.IsEmpty());
    EXPECT_FALSE(plane->OnPath(t, {300, 550}, 0.0));
    // A standing plane measures from the end of its takeoff run.
    CPlane* standing = MakePlane({300, 200});
    ASSERT_NE(standing, nullptr);
    EXPECT_EQ(standing->PlanFlightTo({800, 250}, t), t);
    EXPECT_TRUE(standing->mMoveTasks.IsEmpty());
    // Behind it, but outside the circles, it is accepted: the run comes first.
    EXPECT_GT(standing->PlanFlightTo({100, 200}, t), t);
}

TEST_F(PlaneTest, TargetJustBeyondTheTurnEndsHundredAlong) {
    CPlane* plane = MakePlane({300, 500}, 0.0f, ptReconnaissance, true);
    ASSERT_NE(plane, nullptr);
    const double end = plane->PlanFlightTo({340, 500}, Now());
    ASSERT_GT(end, Now());
    // Straight ahead: no turn, then a leg 100 long, nothing further.
    Point2d at;
    ASSERT_TRUE(plane->mMoveTasks.GetTargetPoint(&at));
    EXPECT_NEAR(at.x, 400.0, 1e-6);
    EXPECT_NEAR(at.y, 500.0, 1e-6);
    EXPECT_EQ(plane->mMoveTasks.At(plane->mMoveTasks.Size() - 1)->mType, kTaskVehicleAccelMove);
}

TEST_F(PlaneTest, ApproachChoices) {
    struct Case {
        int32_t role;
        bool unitTarget;
        double distance;
        double expectX;  // where the posted path ends, flying along +x from x = 300
    };
    const Case cases[] = {
        // Closer than 200: 300 on along the heading.
        {ptFighter, true, 150, 600},
        {ptBomber, false, 150, 600},
        // A unit target: halfway from 200 on.
        {ptFighter, true, 400, 500},
        {ptFighter, true, 700, 650},
        {ptBomber, true, 400, 500},
        // A ground point: straight to it up to 600, halfway beyond.
        {ptBomber, false, 400, 700},
        {ptBomber, false, 700, 650},
    };
    for (const Case& c : cases) {
        Rebuild({});
        CPlane* plane = MakePlane({300, 500}, 0.0f, c.role, true, u"gunplane");
        ASSERT_NE(plane, nullptr);
        const Point2d target{300 + c.distance, 500};
        if (c.unitTarget) {
            CVehicle* victim = Place(u"tank", target);
            victim->SetPlayer(2);
            plane->AttackUnit(victim, false);
        } else {
            plane->AttackPoint(target, false);
        }
        plane->OrderDone(Now());
        Point2d at;
        ASSERT_TRUE(plane->mMoveTasks.GetTargetPoint(&at)) << c.role << " " << c.distance;
        EXPECT_NEAR(at.x, c.expectX, 1e-6) << c.role << " " << c.distance;
        EXPECT_NEAR(at.y, 500.0, 1e-6);
    }
}

TEST_F(PlaneTest, RandomAltitudeChangesStayWithinASixthOfCruise) {
    Rebuild({});
    CPlane* plane = MakePlane({300, 500}, 0.0f, ptBomber, true, u"gunplane");
    ASSERT_NE(plane, nullptr);
    plane->AttackPoint({1000, 500}, false);
    int changes = 0;
    for (int i = 0; i < 60; ++i) {
        plane->mFlightTasks.Clear();
        plane->mMoveTasks.Clear();
        plane->SetPosition({300, 500});
        plane->SetRotation(0.0f);
        plane->OrderDone(Now());
        for (size_t k = 0; k < plane->mFlightTasks.Size(); ++k) {
            auto* climb = dynamic_cast<const PlaneClimbTask*>(plane->mFlightTasks.At(k));
            ASSERT_NE(climb, nullptr);
            EXPECT_GE(climb->mToAltitude, 125.0);
            EXPECT_LE(climb->mToAltitude, 175.0);
            ++changes;
        }
    }
    EXPECT_GT(changes, 10);
}

TEST_F(PlaneTest, SpentPlaneFliesHomeAndLeaves) {
    CPlane* plane = MakePlane({400, 400}, 0.0f, ptBomber, true);  // no gun, no machine gun
    ASSERT_NE(plane, nullptr);
    const int32_t id = plane->mID;
    ASSERT_EQ(World().getUnit(id), plane);
    double closest = 1e9;
    for (int i = 0; i < 3000 && World().getUnit(id); ++i) {
        closest = std::min(closest, Distance(plane->CAIObject::mPosition, {0, 0}));
        Step(plane);
    }
    EXPECT_EQ(World().getUnit(id), nullptr);
    EXPECT_LT(closest, 10.0);
}

TEST_F(PlaneTest, UnarmedReconnaissancePatrols) {
    CPlane* plane = MakePlane({500, 500}, 0.0f, ptReconnaissance, true);
    ASSERT_NE(plane, nullptr);
    const int32_t id = plane->mID;
    double farthest = 0.0;
    for (int i = 0; i < 600; ++i) {
        Step(plane);
        ASSERT_EQ(World().getUnit(id), plane);
        ASSERT_TRUE(std::isfinite(plane->CAIObject::mPosition.x));
        farthest = std::max(farthest, Distance(plane->CAIObject::mPosition, {500, 500}));
        EXPECT_FALSE(plane->mMoveTasks.IsEmpty());
    }
    EXPECT_GT(farthest, 200.0);
}

TEST_F(PlaneTest, ExplosionsHurtOnlyAPlaneOnTheGround) {
    CPlane* flying = MakePlane({300, 300}, 0.0f, ptReconnaissance, true);
    CPlane* standing = MakePlane({600, 300});
    ASSERT_NE(flying, nullptr);
    ASSERT_NE(standing, nullptr);
    CShellInfo shell(String(), String(), u"he", true, 5000.0, 50.0);
    for (CPlane* plane : {flying, standing}) {
        CPendingImpact impact;
        impact.mTime = Now();
        impact.mPoint = plane->CAIObject::mPosition;
        impact.mShell = &shell;
        plane->OnExplosion(Now(), impact);
    }
    EXPECT_EQ(flying->mHitPoints, CSimpleUnit::kFullHitPoints);
    EXPECT_LT(standing->mHitPoints, CSimpleUnit::kFullHitPoints);
}

}  // namespace

namespace {

TEST_F(PlaneTest, SpawnedInTheAirAndWhatTheFileWriterReads) {
    CPlane* plane = MakePlane({300, 300}, 0.25f, ptDivebomber, true, u"gunplane");
    ASSERT_NE(plane, nullptr);
    EXPECT_EQ(plane->CAIObject::mKind, kUnitPlane);
    EXPECT_EQ(plane->mTypeFlag, kTypePlane);
    EXPECT_EQ(plane->mAltitude, CPlane::kDefaultMaxAltitude);
    EXPECT_EQ(plane->mSpeed, kSpeed);
    EXPECT_TRUE(plane->mEngineOn);
    EXPECT_EQ(plane->mSupply.mAmmo, 10.0f);
    // Its box is 2 above and below its height in the world.
    EXPECT_NEAR(plane->mBounds.min.z, kGround + 150.0 - 2.0, 1e-3);
    EXPECT_NEAR(plane->mBounds.max.z, kGround + 150.0 + 2.0, 1e-3);
    PlaneSpec spec;
    ASSERT_TRUE(PlaneSpecOf()(*plane, spec));
    EXPECT_EQ(spec.role, ptDivebomber);
    EXPECT_EQ(spec.charge, 10);
    EXPECT_EQ(spec.maxHeight, 150.0);
    CVehicle* tank = Place(u"tank", {500, 500});
    EXPECT_FALSE(PlaneSpecOf()(*tank, spec));
    // A type without a model makes no plane.
    PlaneSpec none;
    none.type = u"no_such_plane";
    EXPECT_EQ(PlaneMaker()(none), nullptr);
    // No passengers: the unload order ends at once.
    EXPECT_FALSE(plane->OnUnloadInVeh(Now(), -1, false));
    EXPECT_EQ(plane->GetFlightConstant(), 13.0);
}

// Onto the line through the point with the heading: the plan ends on it,
// facing that way, 2 turning radii or less before the point.
TEST_F(PlaneTest, HeadingApproach) {
    CPlane* plane = MakePlane({300, 300}, 0.0f, ptReconnaissance, true);
    ASSERT_NE(plane, nullptr);
    const double t = Now();
    EXPECT_EQ(plane->PlanHeadingApproach({400, 300}, 0.0f, t), t) << "closer than twice the radius";
    const Point2d p{700, 700};
    const float heading = float(std::numbers::pi / 2);
    const double end = plane->PlanHeadingApproach(p, heading, t);
    ASSERT_GT(end, t);
    ASSERT_EQ(plane->mMoveTasks.Size(), 3u);
    EXPECT_EQ(plane->mMoveTasks.At(0)->mType, kTaskVehicleArcMove);
    EXPECT_EQ(plane->mMoveTasks.At(1)->mType, kTaskVehicleAccelMove);
    EXPECT_EQ(plane->mMoveTasks.At(2)->mType, kTaskVehicleArcMove);
    float last = 0.0f;
    ASSERT_TRUE(plane->mMoveTasks.GetDirection(&last));
    EXPECT_NEAR(last, heading, 1e-4);
    Point2d at;
    ASSERT_TRUE(plane->mMoveTasks.GetTargetPoint(&at));
    EXPECT_NEAR(at.x, 700.0, 1e-4);
    EXPECT_GE(at.y, 700.0 - 2.0 * kRadius - 1e-4);
    EXPECT_LE(at.y, 700.0);
    // Flown through the simulation step, it arrives there (within a step's flight).
    while (Now() + kStep <= end) Step(plane);
    EXPECT_LT(Distance(plane->CAIObject::mPosition, at), kSpeed * kStep + 1e-6);
    EXPECT_NEAR(plane->mRotation, heading, 0.1);
}

// Against an enemy plane at another height a fighter flying halfway to it
// climbs to the enemy's height on one half of the draws and changes to a
// random cruise height on the other.
TEST_F(PlaneTest, FighterClimbsToAnEnemyPlane) {
    int toEnemy = 0, random = 0;
    for (int i = 0; i < 40; ++i) {
        Rebuild({});
        CPlane* fighter = MakePlane({300, 500}, 0.0f, ptFighter, true, u"gunplane");
        CPlane* enemy = MakePlane({800, 500}, 0.0f, ptBomber, true, u"gunplane");
        ASSERT_NE(fighter, nullptr);
        ASSERT_NE(enemy, nullptr);
        enemy->SetPlayer(2);
        enemy->mAltitude = 220.0;
        fighter->AttackUnit(enemy, false);
        for (int k = 0; k < i; ++k) TracedRandImpl(1, "test");  // another draw each round
        fighter->OrderDone(Now());
        for (size_t k = 0; k < fighter->mFlightTasks.Size(); ++k) {
            auto* climb = dynamic_cast<const PlaneClimbTask*>(fighter->mFlightTasks.At(k));
            ASSERT_NE(climb, nullptr);
            if (climb->mToAltitude == 220.0) {
                ++toEnemy;
            } else {
                EXPECT_GE(climb->mToAltitude, 125.0);
                EXPECT_LE(climb->mToAltitude, 175.0);
                ++random;
            }
        }
        EXPECT_LE(fighter->mFlightTasks.Size(), 1u);
    }
    EXPECT_GT(toEnemy, 5);
    EXPECT_GT(random, 5);
}

}  // namespace

namespace {

// A move order flies there; every plane but a fighter also attacks the point.
TEST_F(PlaneTest, MoveToAttacksThePointUnlessAFighter) {
    const std::pair<int32_t, bool> cases[] = {{ptBomber, true}, {ptReconnaissance, true}, {ptFighter, false}};
    for (const auto& [role, attacks] : cases) {
        Rebuild({});
        CPlane* plane = MakePlane({300, 500}, 0.0f, role, true, u"gunplane");
        ASSERT_NE(plane, nullptr);
        plane->MoveTo(Now(), {800, 500}, 7);
        EXPECT_EQ(plane->mAttackTarget != nullptr, attacks) << role;
        Point2d at;
        ASSERT_TRUE(plane->mMoveTasks.GetTargetPoint(&at)) << role;
        EXPECT_NEAR(at.x, 800.0, 1e-6);
    }
}

}  // namespace
