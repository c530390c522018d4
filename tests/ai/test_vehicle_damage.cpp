// Hits on a vehicle by side and armour, with the generator's draws set
// through its state; the damage states they leave, loss of control,
// flooding, the fuel fire, and the death into one wreck.

#include <gtest/gtest.h>

#include <cfloat>
#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

#include "ailib/AreaPolygon.h"
#include "ailib/aarmament.h"
#include "Engine/interface/GameManager.h"
#include "Engine/units/VehicleHitSwayTask.h"
#include "Engine/units/Wreck.h"
#include "tests/ai/VehicleHitEnv.h"
#include "tests/support/UnitInvariants.h"
#include "tests/support/QueueMove.h"

namespace {

using aitest::NextDraw;
using aitest::NextNormal;
using VehicleHits = VehicleHitTest;
constexpr double kPi = std::numbers::pi;

TEST(VehicleHitDraws, TheStateBeforeGivesTheDrawAsked) {
    CRandom g;
    for (double r : {0.001, 0.1, 0.15, 0.5, 0.65, 0.999}) {
        g.mState = aitest::StateBefore(r);
        EXPECT_NEAR(g.Uniform(), r, 1e-9) << r;
    }
}

// A rifle bullet of damage 10 on a tank with armour 4 all round: 2 points,
// and the side and the draw decide where it shows and what breaks.
TEST_F(VehicleHits, BulletsBySideAndDraw) {
    CSoldierWeapon rifle(10.0, 0, nullptr);
    CSoldierWeapon pistol(3.0, 0, nullptr);
    const struct Case {
        const char* name;
        Point2d from;
        double r;
        CSoldierWeapon* weapon;
        int32_t damage;
        int32_t place;
        uint32_t flags;
        bool burning;
    } cases[] = {
        {"left, plain hit", {200, 250}, 0.8, &rifle, 2, 2, 0, false},
        {"left, r 0.1: its track", {200, 250}, 0.1, &rifle, 2, 3, dmgLeftTrack, false},
        {"right, r 0.1: its track", {200, 150}, 0.1, &rifle, 2, 3, dmgRightTrack, false},
        {"left, r 0.3: turret", {200, 250}, 0.3, &rifle, 2, 1, 0, false},
        {"left, r 0.5: engine", {200, 250}, 0.5, &rifle, 2, 4, dmgEngine, false},
        {"left, r 0.6: fuel", {200, 250}, 0.6, &rifle, 2, 4, 0, true},
        {"front, r 0.5: engine place, no effect", {250, 200}, 0.5, &rifle, 2, 4, 0, false},
        {"front, r 0.6: never burns", {250, 200}, 0.6, &rifle, 2, 2, 0, false},
        {"rear, r 0.6: burns", {150, 200}, 0.6, &rifle, 2, 4, 0, true},
        {"too weak: nothing", {250, 200}, 0.1, &pistol, 0, -1, 0, false},
        {"no weapon: nothing", {250, 200}, 0.1, nullptr, 0, -1, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CVehicle* v = Target();
        NextNormal(0.3);
        NextDraw(c.r);
        v->OnBulletHit(Now(), &c.from, 10.0, 0, c.weapon);
        EXPECT_EQ(v->mHitPoints, 100 - c.damage);
        EXPECT_EQ(v->mDamageFlags & ~uint32_t(dmgBurning), c.flags);
        EXPECT_EQ((v->mDamageFlags & dmgBurning) != 0, c.burning);
        const CModelInstance& model = *v->mpModelInstance;
        ASSERT_TRUE(model.mHitPending);
        EXPECT_EQ(model.mHitKind, 0);
        EXPECT_EQ(model.mHitPartKind, c.place);
        EXPECT_EQ(model.mHitPoint, c.from);
        v->Delete();
    }
}

TEST_F(VehicleHits, ARearTrackHitPicksTheTrackWithASecondDraw) {
    CSoldierWeapon rifle(10.0, 0, nullptr);
    for (double r : {0.01, 0.03, 0.05, 0.07, 0.09}) {
        CVehicle* v = Target();
        NextNormal(0.0);
        NextDraw(r);
        CRandom replay = TracedRandom();
        replay.Uniform();
        const bool left = replay.Uniform() < 0.5;
        const Point2d from{150, 200};
        v->OnBulletHit(Now(), &from, 10.0, 0, &rifle);
        EXPECT_EQ(v->mDamageFlags, left ? uint32_t(dmgLeftTrack) : uint32_t(dmgRightTrack)) << r;
        EXPECT_EQ(v->mpModelInstance->mHitPartKind, 3);
        v->Delete();
    }
}

// A miss costs nothing but still counts as a hit of 0: a vehicle whose hit
// points ran out dies of it.
TEST_F(VehicleHits, AMissStillCountsAsAHitOfNothing) {
    CSoldierWeapon rifle(10.0, 0, nullptr);
    CVehicle* v = Target();
    const Point2d from{200, 250};  // 48.5 from the centre
    NextNormal(2.0);               // 2 x 10 / 300 x 50 / 0.6 > 1
    const int32_t before = TracedRandom().mState;
    v->OnBulletHit(Now(), &from, 10.0, 0, &rifle);
    EXPECT_EQ(v->mHitPoints, 100);
    EXPECT_EQ(TracedRandom().mState, before);  // no place was drawn
    EXPECT_FALSE(v->mpModelInstance->mHitPending);
    v->mHitPoints = 0;
    NextNormal(2.0);
    v->OnBulletHit(Now(), &from, 10.0, 0, &rifle);
    EXPECT_TRUE(v->mDead);
    EXPECT_EQ(World().mWrecks.GetCount(), 1);
}

TEST_F(VehicleHits, TheHitShowsOnlyOnAModelDrawnWithinASecond) {
    CSoldierWeapon rifle(10.0, 0, nullptr);
    const Point2d from{200, 250};
    for (const double drawnAgo : {0.0, 0.9, 1.1, 30.0}) {
        CVehicle* v = Target();
        level->Step(kStep);
        v->mpModelInstance->mLastDrawTime = Now() - drawnAgo;
        NextNormal(0.0);
        NextDraw(0.8);
        v->OnBulletHit(Now(), &from, 10.0, 0, &rifle);
        EXPECT_EQ(v->mHitPoints, 98) << drawnAgo;
        EXPECT_EQ(v->mpModelInstance->mHitPending, drawnAgo <= 1.0) << drawnAgo;
        v->Delete();
    }
}

// Armour 0 in the table: a hit with force saturates (and destroys), one
// without force does nothing; never an undefined conversion.
TEST_F(VehicleHits, ArmourOfNothingSaturates) {
    types.tank->mArmorFront = types.tank->mArmorSide = types.tank->mArmorRear = 0.0f;
    CSoldierWeapon rifle(10.0, 0, nullptr), blank(0.0, 0, nullptr);
    const Point2d side{200, 250};
    CVehicle* v = Target();
    NextNormal(0.0);
    v->OnBulletHit(Now(), &side, 10.0, 0, &blank);
    EXPECT_EQ(v->mHitPoints, 100);
    NextNormal(0.0);
    NextDraw(0.8);
    v->OnBulletHit(Now(), &side, 10.0, 0, &rifle);
    EXPECT_TRUE(v->mDead);

    CVehicle* p = Target({300, 200});
    CPiercingShell shell = Piercer(50.0);
    const Point2d shooter{300, 300};
    p->OnPiercingShell(&shooter, &shell, -1, Now(), p->CAIObject::mPosition);
    EXPECT_TRUE(p->mDead);

    CVehicle* m = Target({400, 200});
    m->DamageByPower(Now(), 0.0);  // 0 / 0: still the one point
    EXPECT_EQ(m->mHitPoints, 99);
    m->DamageByPower(Now(), 5.0);
    EXPECT_TRUE(m->mDead);
}

TEST_F(VehicleHits, MachineGunFireOfAnAircraftCostsPowerOverSideArmour) {
    const struct {
        double power;
        int32_t left;
    } cases[] = {{0.0, 99}, {3.9, 99}, {4.0, 99}, {10.0, 98}, {41.0, 90}};
    for (const auto& c : cases) {
        CVehicle* v = Target();
        v->DamageByPower(Now(), c.power);
        EXPECT_EQ(v->mHitPoints, c.left) << c.power;
        v->Delete();
    }
}

// The same penetration meets armour / sin a: 30 degrees counts double.
TEST_F(VehicleHits, PiercingShellsMeetArmourOverTheSineOfTheirAngle) {
    // 84 on armour 4; sin 30 degrees is a hair below 0.5, so 80 would
    // truncate to 9 there.
    CPiercingShell shell = Piercer(84.0);
    const struct {
        const char* name;
        double angle;
        bool dugIn;
        int32_t damage;
    } cases[] = {
        {"square on", kPi / 2, false, 21},
        {"30 degrees", kPi / 6, false, 10},
        {"square on, dug in", kPi / 2, true, 7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CVehicle* v = Target();
        v->mDugIn = c.dugIn;
        // From the left, along a line at the angle to the left side.
        const Point2d from = v->CAIObject::mPosition + Point2d{-std::cos(c.angle), std::sin(c.angle)} * 50.0;
        NextDraw(0.99);  // no damage state
        v->OnPiercingShell(&from, &shell, -1, Now(), v->CAIObject::mPosition);
        EXPECT_EQ(v->mHitPoints, 100 - c.damage);
        EXPECT_EQ(v->mDamageFlags, 0u);
        ASSERT_EQ(v->mSwayTasks.Size(), 1u);
        const auto* sway = static_cast<const VehicleHitSwayTask*>(v->mSwayTasks.At(0));
        EXPECT_FALSE(sway->mDestroy);
        EXPECT_NEAR(sway->mEndTime - sway->mStartTime, VehicleSwayTask::kDuration, 1e-12);
        EXPECT_NEAR(sway->mBearing, kPi - c.angle, 1e-6);
        v->Delete();
    }
}

TEST_F(VehicleHits, ADugInVehicleTakesAThirdOfShellsAndBlasts) {
    CPiercingShell shell = Piercer(28.0);  // 7 on armour 4
    CVehicle* v = Target();
    v->mDugIn = true;
    const Point2d front{250, 200};
    NextDraw(0.99);
    v->OnPiercingShell(&front, &shell, -1, Now(), v->CAIObject::mPosition);
    EXPECT_EQ(v->mHitPoints, 98);
    // A blast of 28 at the centre through the front armour: 7, a third is 2.
    CShellInfo blast(String(), String(), u"blast", true, 28.0, 10.0);
    v->OnExplosion(Now(), CPendingImpact{Now(), v->CAIObject::mPosition, &blast});
    EXPECT_EQ(v->mHitPoints, 96);
}

TEST_F(VehicleHits, PiercingHitsGainTheShooterShotScore) {
    CPiercingShell shell = Piercer(200.0);  // 50 on armour 4
    CVehicle* shooter = Place(u"tank", {200, 300});
    CVehicle* v = Target();
    v->mAggressive = 1;
    const float before = shooter->mSkills.mPoints[kSkillShot];
    const Point2d from = shooter->CAIObject::mPosition;
    NextDraw(0.99);
    v->OnPiercingShell(&from, &shell, shooter->mID, Now(), v->CAIObject::mPosition);
    EXPECT_EQ(v->mHitPoints, 50);
    EXPECT_GT(shooter->mSkills.mPoints[kSkillShot], before);
    // An idle, aggressive target turns on the shooter.
    ASSERT_NE(v->mAttackTarget, nullptr);
    EXPECT_EQ(v->mAttackTarget->GetUnit(), shooter);
}

TEST_F(VehicleHits, AShellMissingTheVehicleDoesNoDamage) {
    CPiercingShell shell = Piercer(200.0);
    CVehicle* v = Target();
    const Point2d from{200, 300};
    const int32_t before = TracedRandom().mState;
    v->OnPiercingShell(&from, &shell, -1, Now(), Point2d{210, 300});
    EXPECT_EQ(v->mHitPoints, 100);
    EXPECT_TRUE(v->mSwayTasks.IsEmpty());
    EXPECT_EQ(TracedRandom().mState, before);
    // An explosive shell goes off at the side it meets, else where it was aimed.
    CShellInfo he(String(), String(), u"he", true, 50.0, 10.0);
    const Point2d left{200, 250};
    v->OnExplosiveShell(&left, &he, -1, Now() + 1.0, v->CAIObject::mPosition);
    v->OnExplosiveShell(&left, &he, -1, Now() + 1.0, Point2d{230, 250});
    ASSERT_EQ(World().mPendingImpacts.Size(), 2u);
    const CPendingImpact& atSide = World().mPendingImpacts.Impacts().front();
    EXPECT_NEAR(atSide.mPoint.x, 200.0, 1e-9);
    EXPECT_NEAR(atSide.mPoint.y, 201.5, 1e-9);
    EXPECT_EQ(World().mPendingImpacts.Impacts().back().mPoint, (Point2d{230, 250}));
    EXPECT_EQ(v->mHitPoints, 100);
}

// Blasts reach vehicles through the simulation step: the due impact is
// handed to every unit within its reach.
TEST_F(VehicleHits, ABlastOfFortyAlwaysBreaksATrack) {
    CShellInfo blast(String(), String(), u"blast", true, 160.0, 20.0);  // 40 at the centre
    for (int seed = 1; seed <= 12; ++seed) {
        SCOPED_TRACE(seed);
        CVehicle* v = Target();
        TracedRandom().mState = seed * 7919;
        World().addImpact(v->CAIObject::mPosition, &blast, Now() + 0.05);
        level->Step(kStep);
        EXPECT_EQ(v->mHitPoints, 60);
        EXPECT_NE(v->mDamageFlags & (dmgLeftTrack | dmgRightTrack), 0u);
        EXPECT_TRUE(v->IsMovementBlocked());
        v->Delete();
        level->Step(kStep);
    }
}

TEST_F(VehicleHits, AFuelFireBlowsTheVehicleUpAfterSixtyToEightySeconds) {
    CVehicle* v = Target();
    const double t = Now();
    v->ApplyDamageEffect(5, nullptr, t);
    const double blast = v->mExplodeTime;
    EXPECT_GE(blast, t + 60.0);
    EXPECT_LE(blast, t + 80.0);
    EXPECT_EQ(v->mpModelInstance->mDamageFlags[2], 1);
    v->ApplyDamageEffect(5, nullptr, t + 5.0);  // a second fire changes nothing
    EXPECT_EQ(v->mExplodeTime, blast);
    while (Now() + 1.0 < blast) level->Step(1.0);
    EXPECT_FALSE(v->mDead);
    EXPECT_EQ(StepsToWreck(20), 1);
}

TEST_F(VehicleHits, DamageEffectsSetTheirStates) {
    const struct {
        int32_t effect;
        int32_t kind;
        uint32_t flags;
        int modelEvent;
    } cases[] = {
        {0, kUnitTank, dmgLeftTrack, -1}, {1, kUnitTank, dmgRightTrack, -1}, {2, kUnitTank, dmgEngine, 0},
        {3, kUnitTank, dmgStunned, -1},   {4, kUnitTank, dmgTurret, 1},        {4, kUnitTruck, 0, 1},
        {6, kUnitTank, 0, -1},            {-1, kUnitTank, 0, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.effect);
        CVehicle* v = aitest::VehicleTypes::Place(*level, c.kind == kUnitTruck ? u"truck" : u"tank", {200, 200},
                                                  0.0f, c.kind, 2);
        v->ApplyDamageEffect(c.effect, nullptr, Now());
        EXPECT_EQ(v->mDamageFlags, c.flags);
        for (int e = 0; e < 3; ++e) EXPECT_EQ(v->mpModelInstance->mDamageFlags[e], e == c.modelEvent ? 1 : 0);
        v->Delete();
    }
    CVehicle* v = Target();
    v->BreakTrack(Now());
    EXPECT_EQ(v->mDamageFlags, uint32_t(dmgLeftTrack));
    v->RepairAll();
    EXPECT_EQ(v->mDamageFlags, 0u);
}

TEST_F(VehicleHits, AStandingVehicleWhoseTrackBreaksStops) {
    CVehicle* v = Target();
    v->AddRotate(2.0f);
    v->AddPath({300, 300}, 0, 0.0);
    v->ApplyDamageEffect(0, nullptr, Now());  // nothing under way yet
    EXPECT_TRUE(v->mOrders.IsEmpty());
    EXPECT_TRUE(v->mMoveTasks.IsEmpty());
    EXPECT_EQ(v->mSpeed, 0.0);
    EXPECT_TRUE(v->IsMovementBlocked());
    v->MoveTo(Now(), {300, 200}, 0);
    EXPECT_TRUE(v->mMoveTasks.IsEmpty());
}

// A moving vehicle loses control: it rolls out on an arc toward the side
// of the broken track, slowing to a stand, and its hull sways twice.
TEST_F(VehicleHits, AMovingVehicleRollsOutOnAnArc) {
    for (const uint32_t track : {uint32_t(dmgLeftTrack), uint32_t(dmgRightTrack)}) {
        SCOPED_TRACE(track);
        CVehicle* v = Target({200, 200});
        v->MoveTo(Now(), {600, 200}, 0);
        level->Step(kStep, 40);
        ASSERT_GT(v->mSpeed, 1.0);
        const double speed = v->mSpeed;
        v->ApplyDamageEffect(track == dmgLeftTrack ? 0 : 1, nullptr, Now());
        ASSERT_EQ(MoveTypes(v), (std::vector<int32_t>{kTaskVehicleArcMove}));
        const auto* roll = static_cast<const VehicleArcMoveTask*>(v->mMoveTasks.At(0));
        EXPECT_EQ(roll->mArc.sweep > 0.0, track == dmgLeftTrack);
        EXPECT_GE(roll->mArc.radius, 3.0);
        EXPECT_LE(roll->mArc.radius, 7.0);
        EXPECT_NEAR(roll->mRateFrom, speed / roll->mArc.radius, 1e-9);
        EXPECT_EQ(roll->mRateTo, 0.0);
        EXPECT_EQ(FrontOrder(v), kTgtEmpty);
        ASSERT_EQ(Sways(v), (std::vector<float>{1.5f, 1.5f}));
        EXPECT_NEAR(v->mSwayTasks.At(0)->mStartTime, roll->mEndTime - 0.5, 1e-9);
        const Point2d at = v->CAIObject::mPosition;
        for (int i = 0; i < 100 && !v->mMoveTasks.IsEmpty(); ++i) level->Step(kStep);
        EXPECT_EQ(v->mSpeed, 0.0);
        const double sideways = v->CAIObject::mPosition.y - at.y;
        EXPECT_EQ(sideways > 0.0, track == dmgLeftTrack) << sideways;
        EXPECT_FALSE(v->OnPath(Now(), {600, 200}, 0.0));
        v->Delete();
    }
}

TEST_F(VehicleHits, AVehicleInWaterFloodsOnceAndBlowsUpSoonAfter) {
    aitest::LevelSpec spec;
    spec.ground = aitest::Basin({300, 300}, 150.0);
    Rebuild(spec);
    level->Step(kStep);
    CVehicle* v = Target({300, 300});
    level->Step(kStep);
    ASSERT_EQ(v->mDamageFlags, 95u);
    const double blast = v->mExplodeTime;
    EXPECT_GE(blast, Now() + 1.0);
    EXPECT_LE(blast, Now() + 4.0);
    EXPECT_EQ(v->mpModelInstance->mDamageFlags[0], 1);
    EXPECT_TRUE(v->IsMovementBlocked());
    EXPECT_TRUE(v->IsTurretLocked());
    level->Step(kStep);
    EXPECT_EQ(v->mExplodeTime, blast);  // not flooded again
    EXPECT_EQ(StepsToWreck(50), 1);
}

// The killing hit's sway carries the destroy mark; the death has already
// made the wreck, so the sway ending later changes nothing.
TEST_F(VehicleHits, AKillingPiercingHitExplodesTheVehicleOnce) {
    CPiercingShell shell = Piercer(400.0);  // 100 on armour 4
    CVehicle* v = Target();
    v->MoveTo(Now(), {400, 200}, 0);
    const CModelInstance* deathModel = v->mpDeadModelInstance.get();
    const int32_t id = v->mID;
    const Point2d from{200, 300};
    NextDraw(0.99);
    v->OnPiercingShell(&from, &shell, -1, Now(), v->CAIObject::mPosition);
    EXPECT_TRUE(v->mDead);
    EXPECT_TRUE(v->mDying);
    EXPECT_EQ(World().getUnit(id), nullptr);
    EXPECT_TRUE(v->mMoveTasks.IsEmpty());
    EXPECT_TRUE(v->mOrders.IsEmpty());
    EXPECT_TRUE(v->mIncomingShells.IsEmpty());
    EXPECT_EQ(v->mExplodeTime, DBL_MAX);
    ASSERT_EQ(World().mWrecks.GetCount(), 1);
    CWreck& wreck = World().mWrecks.At(0);
    EXPECT_EQ(wreck.mModel, deathModel);
    EXPECT_EQ(wreck.mCreationTime, Now());
    EXPECT_EQ(wreck.CAIObject::mPosition, v->CAIObject::mPosition);
    EXPECT_EQ(v->mpDeadModelInstance, nullptr);
    EXPECT_EQ(DeathBlasts(), 1u);
    ASSERT_EQ(v->mSwayTasks.Size(), 1u);
    EXPECT_TRUE(static_cast<const VehicleHitSwayTask*>(v->mSwayTasks.At(0))->mDestroy);
    // The sway ends (as it would, were the vehicle stepped once more).
    v->mSwayTasks.Advance(Now() + 1.0);
    EXPECT_EQ(World().mWrecks.GetCount(), 1);
    EXPECT_EQ(DeathBlasts(), 1u);
    // The world lets go of it at its next step.
    level->Step(kStep);
    EXPECT_EQ(World().mWrecks.At(0).mModel, deathModel);
}

TEST_F(VehicleHits, AVehicleWithoutAnIdStillLeavesAWreck) {
    auto v = CreateVehicle(kUnitTank, nullptr, {200, 200}, 0.0f, WString(u"tank"));
    ASSERT_NE(v, nullptr);
    ASSERT_EQ(v->mID, -1);
    v->Die(Now());
    EXPECT_TRUE(v->mDead);
    EXPECT_EQ(World().mWrecks.GetCount(), 1);
    EXPECT_EQ(DeathBlasts(), 1u);
}

TEST_F(VehicleHits, ShellsAndBlastsOnAVehicleWithNoHitPointsAreIgnored) {
    CVehicle* v = Target();
    v->mHitPoints = 0;
    CPiercingShell shell = Piercer(400.0);
    CShellInfo blast(String(), String(), u"blast", true, 160.0, 20.0);
    const Point2d from{200, 300};
    v->OnPiercingShell(&from, &shell, -1, Now(), v->CAIObject::mPosition);
    v->OnExplosiveShell(&from, &blast, -1, Now(), v->CAIObject::mPosition);
    v->OnExplosion(Now(), CPendingImpact{Now(), v->CAIObject::mPosition, &blast});
    EXPECT_FALSE(v->mDead);
    EXPECT_TRUE(v->mSwayTasks.IsEmpty());
    EXPECT_EQ(World().mPendingImpacts.Size(), 0u);
}

TEST_F(VehicleHits, MovementIsBlockedByDamageOrAMissingCrew) {
    AVehicleModel* model = types.Model(u"tank");
    const struct {
        int32_t crewPlaces;
        uint32_t flags;
        bool blocked;
    } cases[] = {
        {0, 0, false},           {4, 0, true},           {0, dmgLeftTrack, true}, {0, dmgEngine, true},
        {0, dmgStunned, true},   {0, dmgTurret, false},  {0, dmgBurning, false},
    };
    for (const auto& c : cases) {
        model->mCrewCount = c.crewPlaces;
        CVehicle* v = Target();
        v->mDamageFlags = c.flags;
        EXPECT_EQ(v->IsMovementBlocked(), c.blocked) << c.crewPlaces << " " << c.flags;
        v->Delete();
    }
    model->mCrewCount = 0;
}

// A stun wears off at random, at a rate per second of the step's length.
TEST_F(VehicleHits, AStunWearsOffAtItsRateOverTheStepsLength) {
    CVehicle* v = Target();
    v->mDamageFlags = dmgStunned;
    int steps = 0;
    while ((v->mDamageFlags & dmgStunned) && steps < 4000) {
        level->Step(kStep);
        ++steps;
    }
    // 0.05 per second: about 20 s; a step of length 0 would never wear it off.
    EXPECT_LT(steps, 4000);
    EXPECT_EQ(World().getTimeStep(), kStep);
}

}  // namespace

namespace {

TEST_F(VehicleHits, AHitSwayRocksTowardItsSourceAndSparesAPlane) {
    CVehicle* v = Target({200, 200}, float(kPi / 2));
    const Point2d ahead{200, 250};
    VehicleHitSwayTask sway(v, &ahead, 2.0f, false, 10.0);
    EXPECT_NEAR(sway.mBearing, 0.0, 1e-6);
    EXPECT_NEAR(sway.mEndTime, 10.0 + VehicleSwayTask::kDuration, 1e-12);
    sway.Animate(10.3, 0.0);
    EXPECT_NEAR(v->mSwayPitch, 2.0 * CVehicleTaskBase::DampedSwing(0.3), 1e-9);
    EXPECT_NEAR(v->mSwayRoll, 0.0, 1e-6);
    v->mSwayPitch = v->mSwayRoll = 7.0;
    sway.Animate(10.3, 1e4);  // too far to show
    EXPECT_EQ(v->mSwayPitch, 7.0);
    const VehicleHitSwayTask kill(v, &ahead, 1.0f, true, 10.0);
    EXPECT_TRUE(kill.mDestroy);
    EXPECT_NEAR(kill.mEndTime - kill.mStartTime, VehicleHitSwayTask::kDestroyDuration, 1e-12);
    v->CAIObject::mKind = kUnitPlane;
    const VehicleHitSwayTask plane(v, &ahead, 1.0f, true, 10.0);
    EXPECT_FALSE(plane.mDestroy);
    EXPECT_NEAR(plane.mEndTime - plane.mStartTime, VehicleHitSwayTask::kDestroyDuration, 1e-12);
    v->CAIObject::mKind = kUnitTank;
}

// A tank driving along a wall 1 m off loses the track on the wall's side:
// out of control it veers toward the wall, and whatever the draws (the
// veer, the arc's radius) its roll-out stops short of the wall's area.
TEST_F(VehicleHits, ARollOutAlongAWallNeverEntersItsArea) {
    const double halfWidth = double(types.tank->mWidth) / 2.0;
    const double wall = 200.0 + halfWidth + 1.0;
    auto area = std::make_unique<CAreaPolygon>(kAreaVehicleBounding, false);
    for (const Point2d& c : {Point2d{100, wall}, Point2d{900, wall}, Point2d{900, wall + 40}, Point2d{100, wall + 40}})
        area->AddPoint(c);
    area->Rebuild();
    ASSERT_TRUE(World().mVehicleAreaTree.Insert(area.get()));
    World().mVehicleAreas.push_back(std::move(area));
    for (int32_t seed = 1; seed <= 20; ++seed) {
        SCOPED_TRACE(seed);
        CVehicle* v = Target({200, 200});
        const Point2d from{200, 200}, to{800, 200};
        double left = 0.0, right = 0.0;
        ASSERT_TRUE(
            testsupport::QueueMove(*v, std::make_unique<VehicleMoveTask>(v, &from, &to, &left, &right, Now(), 5.0)));
        level->Step(kStep, 20);
        ASSERT_GT(v->mSpeed, 1.0);
        // The draws of the roll-out, one set a seed.
        TracedRandom().mState = int32_t(uint32_t(seed) * 2654435761u);
        v->ApplyDamageEffect(0, nullptr, Now());  // the left track: toward the wall
        double deepest = 0.0;
        for (int i = 0; i < 200 && (!v->mMoveTasks.IsEmpty() || v->mSpeed > 0.0); ++i) {
            level->Step(kStep);
            OrientedRect hull;
            v->GetFootprint(hull);
            deepest = std::max(deepest, unitinvariants::DepthInVehicleZones(World(), hull));
        }
        EXPECT_EQ(v->mSpeed, 0.0);
        EXPECT_EQ(deepest, 0.0) << "a corner went this far into the wall's area";
        v->Delete();
        level->Step(kStep);
    }
}

// What the drive was doing decides a breakdown: a turn at speed stops
// dead, a turn on the spot rolls out slowly, work goes on.
TEST_F(VehicleHits, ABreakdownDependsOnTheTaskUnderWay) {
    const struct {
        const char* name;
        int32_t task;
        double speed;
        std::vector<int32_t> after;
    } cases[] = {
        {"turning while moving", kTaskVehicleRotate, 2.0, {}},
        {"turning on the spot", kTaskVehicleRotate, 0.0, {kTaskVehicleArcMove}},
        {"digging in", kTaskVehicleDigIn, 0.0, {kTaskVehicleDigIn}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CVehicle* v = Target();
        double left = 0.0, right = 0.0;
        const float from = 0.0f, to = 2.0f;
        if (c.task == kTaskVehicleRotate)
            ASSERT_TRUE(testsupport::QueueMove(
                *v, std::make_unique<VehicleRotateTask>(v, &from, &to, &left, &right, Now(), 1.0)));
        else
            ASSERT_TRUE(testsupport::QueueMove(*v, std::make_unique<VehicleDigInTask>(v, Now(), Now() + 5.0)));
        v->mMoveTasks.Advance(Now());
        v->mSpeed = c.speed;
        v->BreakDown(Now(), true);
        EXPECT_EQ(MoveTypes(v), c.after);
        EXPECT_TRUE(v->mSwayTasks.IsEmpty());  // no sway asked for
        if (c.after == std::vector<int32_t>{kTaskVehicleArcMove}) {
            const auto* roll = static_cast<const VehicleArcMoveTask*>(v->mMoveTasks.At(0));
            EXPECT_EQ(roll->mRateFrom, 0.0);
            EXPECT_NEAR(roll->mRateTo, 5.0 / roll->mArc.radius, 1e-12);
        }
        v->Delete();
    }
}

}  // namespace
