// A vehicle's movement orders, stops and waits, its per-frame step (stun
// wear-off, turret return, rocket salvo) and the repair by a soldier.

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <memory>
#include <numbers>

#include "Engine/math/Polygon.h"
#include "tests/ai/VehicleLevelEnv.h"

namespace {

using VehicleOrders = VehicleLevelTest;
constexpr double kPi = std::numbers::pi;

// A standing tank facing +x given a path order: refusals, and reversing to
// near targets behind it.
TEST_F(VehicleOrders, PathOrders) {
    struct Case {
        const char* name;
        Point2d target;
        uint32_t damage;
        bool taken;
        bool reverse;
    } cases[] = {
        {"30 behind: backwards", {170, 200}, 0, true, true},
        {"50 behind: a turn", {150, 200}, 0, true, false},
        {"30 ahead", {230, 200}, 0, true, false},
        {"under 0.5 away", {200.3, 200}, 0, false, false},
        {"engine hit", {230, 200}, dmgEngine, false, false},
        {"stunned", {230, 200}, dmgStunned, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CVehicle* v = Place(u"tank", {200, 200});
        v->mDamageFlags = c.damage;
        v->mDugIn = true;
        EXPECT_EQ(v->OnPath(Now(), c.target, 0.0), c.taken);
        EXPECT_EQ(v->mReverse, c.reverse);
        EXPECT_EQ(v->mDugIn, !c.taken);
        EXPECT_EQ(v->mMoveTasks.IsEmpty(), !c.taken);
        if (c.name[0] == '5') {
            EXPECT_EQ(v->mMoveTasks.At(0)->mType, kTaskVehicleRotate);
        }
        v->Delete();
    }
}

TEST_F(VehicleOrders, ReversedDriveEndsAtTheTarget) {
    CVehicle* v = Place(u"tank", {200, 200});
    v->MoveTo(Now(), {170, 200}, 0);
    EXPECT_TRUE(v->mReverse);
    ASSERT_TRUE(DriveOut(v));
    EXPECT_LT(Distance(v->CAIObject::mPosition, {170, 200}), 0.5);
    EXPECT_NEAR(NormalizeAngle(double(v->mRotation)), 0.0, 0.05);  // still facing +x
}

// A moving vehicle ordered behind it brakes within one second, waits 1.5 s
// from the order behind an empty order, then takes the order up again.
TEST_F(VehicleOrders, BehindWhileMovingBrakesWaitsAndResumes) {
    CVehicle* v = Place(u"tank", {200, 200});
    v->MoveTo(Now(), {400, 200}, 0);
    level->Step(kStep, 40);
    ASSERT_GT(v->mSpeed, 1.0);
    const double t = Now();
    v->ClearOrders();
    v->AddPath({150, 200}, 0, 0.0);
    EXPECT_FALSE(v->Run(t));
    ASSERT_TRUE(v->mSuspendFlag.mArmed);
    EXPECT_DOUBLE_EQ(v->mSuspendFlag.mUntil, t + 1.5);
    EXPECT_EQ(FrontOrder(v), kTgtEmpty);
    ASSERT_EQ(MoveTypes(v), (std::vector<int32_t>{kTaskVehicleAccelMove}));
    EXPECT_NEAR(v->mMoveTasks.At(0)->mEndTime - t, 1.0, 1e-9);
    EXPECT_EQ(Sways(v).back(), -1.5f);
    level->Step(kStep, 11);  // past the braking
    EXPECT_EQ(v->mSpeed, 0.0);
    EXPECT_TRUE(v->mSuspendFlag.mArmed);
    // The empty order holds the front until the wait ends (the braking's end
    // finished no order: none was current).
    EXPECT_EQ(FrontOrder(v), kTgtEmpty);
    EXPECT_EQ(v->mOrders.Size(), 2);
    level->Step(kStep, 5);  // past the wait
    EXPECT_FALSE(v->mSuspendFlag.mArmed);
    EXPECT_FALSE(v->mMoveTasks.IsEmpty());
    ASSERT_TRUE(DriveOut(v));
    EXPECT_LT(Distance(v->CAIObject::mPosition, {150, 200}), 1.0);
}

TEST_F(VehicleOrders, StopAndHalt) {
    // Standing: only tasks and orders go.
    CVehicle* v = Place(u"tank", {200, 200});
    v->AddRotate(1.0f);
    v->AddRotate(2.0f);
    ASSERT_TRUE(v->Run(Now()));
    v->Stop(Now());
    EXPECT_TRUE(v->mOrders.IsEmpty());
    EXPECT_TRUE(v->mMoveTasks.IsEmpty());
    // Moving: a path 1 ahead, which brakes it along its heading.
    CVehicle* m = Place(u"tank", {200, 300});
    m->MoveTo(Now(), {400, 300}, 0);
    level->Step(kStep, 30);
    const Point2d at = m->CAIObject::mPosition;
    m->Stop(Now());
    ASSERT_EQ(FrontOrder(m), kTgtPath);
    EXPECT_NEAR(Distance(static_cast<const CTargetPath*>(m->mOrders.Front())->mPoint, at), 1.0, 1e-9);
    ASSERT_TRUE(DriveOut(m, 10.0));
    EXPECT_LT(m->CAIObject::mPosition.x, at.x + 8.0);
    // Halt keeps an unloading under way.
    CVehicle* u = Place(u"tank", {200, 400});
    u->AddUnload(u->mID, false);
    u->mOrders.First();
    u->Halt();
    EXPECT_EQ(FrontOrder(u), kTgtUnloadInVeh);
    u->mOrders.ClearCurrent();
    u->Halt();
    EXPECT_TRUE(u->mOrders.IsEmpty());
}

TEST_F(VehicleOrders, PredefinedPaths) {
    CVehicle* v = Place(u"tank", {200, 200});
    CPolygon empty;
    EXPECT_FALSE(v->OnDefPath(Now(), nullptr, 0.0));
    EXPECT_FALSE(v->OnDefPath(Now(), &empty, 0.0));  // nothing to drive
    EXPECT_TRUE(v->mMoveTasks.IsEmpty());
    auto path = std::make_unique<CPolygon>();
    for (Point2d p : {Point2d{200, 200}, Point2d{260, 200}, Point2d{260, 260}}) path->AddPoint(p);
    v->mReverse = true;
    v->AddDefPath(std::move(path), 4.0);
    ASSERT_TRUE(v->Run(Now()));
    EXPECT_FALSE(v->mReverse);
    ASSERT_TRUE(DriveOut(v));
    EXPECT_LT(Distance(v->CAIObject::mPosition, {260, 260}), 1.0);
    // A path order of no points is dropped and the next order runs.
    v->AddDefPath(std::make_unique<CPolygon>(), 4.0);
    v->AddRotate(1.0f);
    ASSERT_TRUE(v->Run(Now()));
    EXPECT_EQ(FrontOrder(v), kTgtRotate);
}

TEST_F(VehicleOrders, ApproachKeepsSixtyPercentOfTheRange) {
    CVehicle* v = Place(u"tank", {200, 200});
    const Point2d point{500, 200};
    ASSERT_TRUE(v->OnApproachPnt(Now(), point));
    ASSERT_TRUE(DriveOut(v));
    // 180 from the point, on the vehicle's side, turned by at most 0.5.
    const Point2d at = v->CAIObject::mPosition;
    EXPECT_NEAR(Distance(at, point), 180.0, 2.0);
    const double bearing = std::atan2(at.y - point.y, at.x - point.x);
    EXPECT_GE(NormalizeAngle(bearing - kPi), -0.01);
    EXPECT_LE(NormalizeAngle(bearing - kPi), 0.51);
}

// The step reads the time step: a stun wears off at 0.05 per second, the
// turret swings back at its turn rate.
TEST_F(VehicleOrders, StepReadsTheTimeStep) {
    CVehicle* v = Place(u"tank", {200, 200});
    v->mDamageFlags = dmgStunned;
    level->Step(0.0, 50);
    EXPECT_EQ(v->mDamageFlags, uint32_t(dmgStunned));  // no time, no wear-off
    level->Step(1e3);  // 0.05 x 1000 beats every draw
    EXPECT_EQ(v->mDamageFlags, 0u);

    struct Case {
        const char* name;
        float yaw;
        uint32_t damage;
        float expected;
    } cases[] = {
        {"swings back", 1.0f, 0, 0.95f},
        {"from the other side", -1.0f, 0, -0.95f},
        {"last bit", 0.03f, 0, 0.0f},
        {"stunned: locked", 1.0f, dmgStunned, 1.0f},
        {"turret hit: locked", 1.0f, dmgTurret, 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        v->mTurretYaw = c.yaw;
        v->mDamageFlags = c.damage;
        World().mTimeStep = 0.1;
        v->Update(Now());
        EXPECT_NEAR(v->mTurretYaw, c.expected, 1e-6);
    }
}

// The gun looks one metre ahead over the ground: on a slope of 0.1 facing
// uphill it pitches up by atan(0.1), turned across the slope it stays level.
TEST_F(VehicleOrders, GroundPitchAheadOfTheGun) {
    aitest::LevelSpec spec;
    spec.ground = aitest::Ramp(80, 0.1);
    Rebuild(spec);
    CVehicle* v = Place(u"tank", {200, 200});
    v->UpdateVisual(Now(), 100.0);
    EXPECT_NEAR(v->mGroundPitch, std::atan(0.1), 0.005);
    v->mTurretYaw = float(kPi / 2);
    v->UpdateVisual(Now(), 100.0);
    EXPECT_NEAR(v->mGroundPitch, 0.0, 0.005);
}

TEST_F(VehicleOrders, RocketSalvo) {
    CVehicle* v = Place(u"rocket", {200, 200});
    ASSERT_NE(v->mpSalvo, nullptr);
    v->AttackPoint({400, 210}, false);  // within 6 degrees
    ASSERT_NE(v->mAttackTarget, nullptr);
    level->Step(kStep);
    const double started = Now();
    EXPECT_TRUE(v->mpSalvo->mRunning);
    EXPECT_DOUBLE_EQ(v->mReloadTime, started + aitest::VehicleTypes::kReload + 4 * 0.5);
    // The rockets leave 0.5 s apart; after the last the ground attack ends.
    int fired = 0;
    for (int i = 0; i < 40; ++i) {
        level->Step(kStep);
        fired += v->mSalvoFired;
    }
    EXPECT_EQ(fired, 4);
    EXPECT_EQ(v->mAttackTarget, nullptr);

    // Turned away with nothing queued: it turns toward the target first.
    CVehicle* w = Place(u"rocket", {200, 300});
    w->AttackPoint({200, 500}, false);
    level->Step(kStep);
    EXPECT_FALSE(w->mpSalvo->mRunning);
    EXPECT_EQ(FrontOrder(w), kTgtRotateToPnt);
    EXPECT_EQ(MoveTypes(w), (std::vector<int32_t>{kTaskVehicleRotate}));
    // Fire at will off: no salvo.
    CVehicle* x = Place(u"rocket", {200, 400});
    x->mFireState = false;
    x->AttackPoint({400, 400}, false);
    level->Step(kStep);
    EXPECT_FALSE(x->mpSalvo->mRunning);
}

TEST_F(VehicleOrders, AttackEntries) {
    CVehicle* tank = Place(u"tank", {200, 200});
    tank->AttackPoint({600, 200}, false);  // beyond the range
    EXPECT_EQ(tank->mAttackTarget, nullptr);
    tank->mSupply.mAmmo = 0.0f;
    tank->AttackPoint({300, 200}, false);  // no ammunition
    EXPECT_EQ(tank->mAttackTarget, nullptr);
    tank->mSupply.mAmmo = 10.0f;
    tank->AttackPoint({300, 200}, false);
    EXPECT_NE(tank->mAttackTarget, nullptr);
    tank->mMGunFiring = true;
    tank->AttackUnit(nullptr, false);
    EXPECT_EQ(tank->mAttackTarget, nullptr);
    EXPECT_FALSE(tank->mMGunFiring);
    // A truck has no gun: points are not attacked at all.
    CVehicle* truck = Place(u"truck", {200, 300});
    truck->AttackPoint({300, 300}, false);
    EXPECT_EQ(truck->mAttackTarget, nullptr);
    // An enemy vehicle with thin armour is a light target.
    CVehicle* enemy = Place(u"truck", {300, 200});
    enemy->SetPlayer(2);
    types.truck->mArmorFront = 1.0f;
    tank->AttackUnit(enemy, false);
    EXPECT_TRUE(tank->mLightTarget);
    EXPECT_NE(tank->mAttackTarget, nullptr);

    // Ordered: in reach and sight it attacks; out of reach it drives there
    // with the goal kept, unless dug in.
    CVehicle* o = Place(u"tank", {200, 500});
    o->OrderAttackPoint({320, 500});
    EXPECT_NE(o->mAttackTarget, nullptr);
    EXPECT_TRUE(o->mOrders.IsEmpty());
    o->AttackUnit(nullptr, false);
    o->OrderAttackPoint({700, 500});
    EXPECT_EQ(o->mAttackTarget, nullptr);
    ASSERT_NE(o->mAttackGoal, nullptr);
    ASSERT_EQ(FrontOrder(o), kTgtPath);
    EXPECT_EQ(static_cast<const CTargetPath*>(o->mOrders.Front())->mPoint, (Point2d{700, 500}));
    EXPECT_FALSE(o->mMoveTasks.IsEmpty());
    CVehicle* d = Place(u"tank", {200, 600});
    d->mDugIn = true;
    d->OrderAttackPoint({700, 600});
    EXPECT_EQ(d->mAttackGoal, nullptr);
    EXPECT_TRUE(d->mOrders.IsEmpty());
}

// An attack order in reach: a gun that has to aim with its hull (no turret,
// or a turret with a traverse limit) stops its drive first; a free turret
// fires on the move.
TEST_F(VehicleOrders, AttackOrdersStopGunsThatAimWithTheHull) {
    struct Case {
        const char* name;
        bool fixed;
        float limit;
        bool stops;
    } cases[] = {{"free turret", false, 0.0f, false},
                 {"traverse limit", false, 0.5f, true},
                 {"fixed gun", true, 0.0f, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rebuild({});
        types.tank->mFixedGun = c.fixed;
        types.tank->mTurretArc = c.limit;
        CVehicle* o = Place(u"tank", {200, 500});
        o->MoveTo(Now(), {600, 500}, 0);
        level->Step(kStep, 40);
        ASSERT_GT(o->mSpeed, 1.0);
        o->OrderAttackPoint({o->CAIObject::mPosition.x + 120.0, 500});
        EXPECT_NE(o->mAttackTarget, nullptr);
        level->Step(kStep, 20);
        EXPECT_EQ(o->mSpeed == 0.0, c.stops);
        EXPECT_EQ(o->mOrders.IsEmpty(), c.stops);
    }
    types.tank->mFixedGun = false;
    types.tank->mTurretArc = 0.0f;
}

// Repair(5): hit points first; then the first damage state set clears with
// a chance of 0.1 / 5 per call.
TEST_F(VehicleOrders, Repair) {
    CVehicle* v = Place(u"tank", {200, 200});
    v->mHitPoints = 97;
    EXPECT_TRUE(v->Repair(5, nullptr));
    EXPECT_EQ(v->mHitPoints, 100);
    EXPECT_FALSE(v->Repair(5, nullptr));  // nothing to do
    v->mDamageFlags = dmgTurret | dmgLeftTrack;
    v->mExplodeTime = 50.0;
    int calls = 0;
    while (v->mDamageFlags & dmgTurret) {
        ASSERT_TRUE(v->Repair(5, nullptr));
        ASSERT_LT(++calls, 2000);
        EXPECT_TRUE(v->mDamageFlags & dmgLeftTrack);  // one state at a time, in order
    }
    EXPECT_GT(calls, 1);
    EXPECT_EQ(v->mExplodeTime, 50.0);  // only a fire puts it off
    // A fire put out puts the explosion off for good.
    v->mDamageFlags = dmgBurning;
    EXPECT_TRUE(v->Repair(0, nullptr));  // a chance of 0.1 / 0: certain
    EXPECT_EQ(v->mDamageFlags, 0u);
    EXPECT_EQ(v->mExplodeTime, DBL_MAX);
    // Over many calls the chance is 2 percent.
    int cleared = 0;
    for (int i = 0; i < 5000; ++i) {
        v->mDamageFlags = dmgEngine;
        v->Repair(5, nullptr);
        cleared += v->mDamageFlags == 0;
    }
    EXPECT_NEAR(cleared / 5000.0, 0.02, 0.008);
}

}  // namespace
