// A vehicle's aiming (gun elevation, turret within its limit, hull turns),
// its field of fire, the fire switch, the shot's spread and the shell that
// flies as a task of its target, the hull's rocking, the choice of a victim
// among enemies that attack it or that it spots, and its spotting score.

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>

#include "ailib/MarkerServices.h"
#include "Engine/units/VehicleShotTasks.h"
#include "tests/ai/VehicleCombatEnv.h"
#include "tests/support/QueueMove.h"

namespace {

using VehicleAiming = VehicleCombatTest;
using VehicleEnemies = VehicleCombatTest;
constexpr double kPi = std::numbers::pi;

Point2d At(const Point2d& from, double bearing, double distance) {
    return from + Point2d{std::cos(bearing), std::sin(bearing)} * distance;
}

// Aims a standing tank facing +x at a point bearing 0.7 to its left while
// a drive keeps the hull busy, then with the hull free.
TEST_F(VehicleAiming, TraverseLimitHandsTheRestToTheHull) {
    struct Case {
        const char* name;
        float limit;
        float endYaw;
        bool bears;
    } cases[] = {
        {"free turret bears at 0.7", 0.0f, 0.7f, true},
        {"limit 0.5 stops there", 0.5f, 0.5f, false},
    };
    const double step = kTurretRate * kStep;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        duel->mTurretArc = c.limit;
        const Point2d here{200, 200};
        CombatTank* v = Fighter(here);
        v->AttackPoint(At(here, 0.7, 150), false);
        ASSERT_TRUE(testsupport::QueueMove(*v, std::make_unique<VehicleSwayTask>(v, 0.0f, Now() + 100.0)));
        bool bears = false;
        int turned = 0;
        for (int i = 0; i < 100 && !bears; ++i) {
            const float before = v->mTurretYaw;
            v->mTurretTurned = false;
            bears = v->Aim(true, float(kPi / 40), Now());
            if (v->mTurretTurned) {
                ++turned;
                EXPECT_NEAR(v->mTurretYaw - before, step, 1e-6);  // the traverse rate
            }
        }
        EXPECT_NEAR(v->mTurretYaw, c.endYaw, 1e-6);
        EXPECT_EQ(bears, c.bears);
        // The last move (to the bearing, or clamped at the limit) is no turn.
        EXPECT_NEAR(turned, c.endYaw / step, 1.0);
        EXPECT_TRUE(v->mOrders.IsEmpty());
        // The hull free: the rest is asked of it, offset by the turret.
        v->mMoveTasks.Clear();
        EXPECT_EQ(v->Aim(true, float(kPi / 40), Now()), c.bears);
        const CTarget* order = v->mOrders.Front();
        ASSERT_EQ(order != nullptr, !c.bears);
        if (order) {
            ASSERT_EQ(order->mType, kTgtRotateToPnt);
            EXPECT_FLOAT_EQ(static_cast<const CTargetRotateToPnt*>(order)->mAngle, -0.5f);
            EXPECT_FALSE(v->mMoveTasks.IsEmpty());  // the turn is planned
        }
        v->Delete();
    }
}

// Aims that only the hull can finish: the turret at its limit with the
// rest on that side, and a machine gun on the hull; and a bearing across
// the wrap of the heading, which the turret takes the short way.
TEST_F(VehicleAiming, NoAimIsLeftStuck) {
    struct Case {
        const char* name;
        float heading;
        double bearing;  // from the heading
        bool hullGun;
        float endYaw;
        bool bears;
        float hullOffset;
    } cases[] = {
        {"0.1 beyond the limit", 0.0f, 0.6, false, 0.5f, false, -0.5f},
        {"machine gun on the hull, 0.15 off", 0.0f, 0.15, true, 0.0f, false, 0.0f},
        {"across the wrap", 3.0f, 0.3, false, 0.3f, true, 0.0f},
    };
    duel->mTurretArc = 0.5f;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Point2d here{200, 200};
        CombatTank* v = Fighter(here, c.heading);
        CTestSimpleUnit* soldier = Body(At(here, double(c.heading) + c.bearing, 150));
        v->AttackUnit(soldier, false);
        ASSERT_TRUE(testsupport::QueueMove(*v, std::make_unique<VehicleSwayTask>(v, 0.0f, Now() + 100.0)));
        const auto aim = [&] { return c.hullGun ? v->AimMachineGun(Now()) : v->AimTurret(Now()); };
        bool bears = false;
        for (int i = 0; i < 100 && !bears; ++i) bears = aim();
        EXPECT_NEAR(v->mTurretYaw, c.endYaw, 1e-6);
        EXPECT_EQ(bears, c.bears);
        v->mMoveTasks.Clear();
        EXPECT_EQ(aim(), c.bears);
        const CTarget* order = v->mOrders.Front();
        ASSERT_EQ(order != nullptr, !c.bears);
        if (order) {
            ASSERT_EQ(order->mType, kTgtRotateToPnt);
            EXPECT_FLOAT_EQ(static_cast<const CTargetRotateToPnt*>(order)->mAngle, c.hullOffset);
        }
        v->Delete();
    }
}

// A fixed gun never turns its turret: the hull turns whenever the rest is
// at least the tolerance, with no dead zone left to a turret.
TEST_F(VehicleAiming, FixedGunTurnsTheHull) {
    duel->mFixedGun = true;
    for (double bearing : {0.05, 0.15}) {
        SCOPED_TRACE(bearing);
        const Point2d here{200, 200};
        CombatTank* v = Fighter(here);
        EXPECT_TRUE(v->IsTurretLocked());
        v->AttackPoint(At(here, bearing, 150), false);
        const bool bears = v->Aim(true, float(kPi / 40), Now());
        EXPECT_EQ(v->mTurretYaw, 0.0f);
        EXPECT_EQ(bears, bearing < kPi / 40);
        EXPECT_EQ(v->mOrders.IsEmpty(), bearing < kPi / 40);
        v->Delete();
    }
    // Without a fixed gun the same 0.15 is the turret's to finish.
    duel->mFixedGun = false;
    World().mTimeStep = 0.0;
    CombatTank* v = Fighter({200, 200});
    v->AttackPoint(At({200, 200}, 0.15, 150), false);
    EXPECT_FALSE(v->Aim(true, float(kPi / 40), Now()));
    EXPECT_TRUE(v->mOrders.IsEmpty());
}

// Elevation above the direct line of a howitzer with k = 100, and of a
// direct-fire gun; a time step long enough for the gun to get there at once.
TEST_F(VehicleAiming, HowitzerElevation) {
    struct Case {
        double distance;
        bool indirect;
        double lift;
    } cases[] = {
        {99, true, kPi / 20}, {150, true, 0.3 * kPi}, {250, true, kPi / 2}, {150, false, 0.0},
    };
    World().mTimeStep = 20.0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.distance);
        duel->mIndirectFire = c.indirect;
        CombatTank* v = Fighter({200, 200});
        v->AttackPoint({200 + c.distance, 200}, false);
        v->Aim(true, float(kPi / 40), Now());
        // Flat ground: the target 2 below the aim height.
        EXPECT_NEAR(v->mGunPitch, std::atan2(-2.0, c.distance) + c.lift, 1e-5);
        v->Delete();
    }
}

// The gun rises at pi / 10 a second of the step the simulation set.
TEST_F(VehicleAiming, ElevationFollowsTheTimeStep) {
    duel->mIndirectFire = true;
    CombatTank* v = Fighter({200, 200});
    v->AttackPoint({450, 200}, false);
    level->Step(0.25);
    EXPECT_NEAR(v->mGunPitch, 0.25 * kPi / 10, 1e-6);
    level->Step(0.5);
    EXPECT_NEAR(v->mGunPitch, 0.75 * kPi / 10, 1e-6);
}

// Which bearings a tank with a 0.5 limit can fire at without turning.
TEST_F(VehicleAiming, FieldOfFire) {
    struct Case {
        const char* name;
        float limit;
        double speed;
        bool dugIn;
        double bearing;  // from the heading, which is 0; dug in facing 0.2
        bool can;
    } cases[] = {
        {"no limit", 0.0f, 5.0, false, 3.0, true},
        {"moving, inside", 0.5f, 5.0, false, 0.45, true},
        {"moving, outside", 0.5f, 5.0, false, -0.55, false},
        {"standing", 0.5f, 0.0, false, 3.0, true},
        {"dug in, 0.8925 less a little", 0.5f, 0.0, true, 0.2 + 0.8920, true},
        {"dug in, beyond 0.8925", 0.5f, 0.0, true, 0.2 - 0.8930, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        duel->mTurretArc = c.limit;
        CombatTank* v = Fighter({200, 200});
        v->mSpeed = c.speed;
        v->mDugIn = c.dugIn;
        v->mDugInHeading = 0.2f;
        const Point2d p = At({200, 200}, c.bearing, 100);
        EXPECT_EQ(v->CanAttackAt(&p), c.can);
        v->Delete();
    }
}

TEST_F(VehicleAiming, FireSwitch) {
    CombatTank* v = Fighter({200, 200});
    CombatTank* enemy = Fighter({300, 200}, 0.0f, 2);
    v->AttackUnit(enemy, false);
    v->SetFireState(false);
    EXPECT_FALSE(v->mFireState);
    EXPECT_EQ(v->GetVictim(), enemy);  // the attack stays; only the firing stops
    v->SetFireState(true);
    v->AttackPoint({300, 250}, false);
    v->SetFireState(false);
    EXPECT_EQ(v->mAttackTarget, nullptr);  // an attack on a point ends
}

// The spread of a shot: 4 x the aiming value when both move at 5 (the
// options' defaults); the shell leaves for the target as its task.
TEST_F(VehicleAiming, SpreadAndTheShellInFlight) {
    CombatTank* v = Fighter({200, 200});
    CombatTank* enemy = Fighter({400, 200}, 0.0f, 2);
    v->mSkillValues[0] = 5.0f;
    v->mSpeed = 5.0;
    enemy->mSpeed = 5.0;
    v->AttackUnit(enemy, false);
    const float ammo = v->mSupply.mAmmo;
    v->FireGun(Now());
    ASSERT_EQ(enemy->spreads.size(), 1u);
    EXPECT_DOUBLE_EQ(enemy->spreads[0], 4.0 * 5.0);
    ASSERT_EQ(enemy->mIncomingShells.Size(), 1u);
    const auto* shell = static_cast<const VehicleShotTask*>(enemy->mIncomingShells.At(0));
    EXPECT_EQ(shell->mStartTime, Now() + 200.0 / 400.0);
    EXPECT_EQ(shell->mEndTime, shell->mStartTime);
    EXPECT_EQ(shell->mShooterId, v->mID);
    EXPECT_FALSE(shell->mExplosive);  // front armour 5: not a light target
    EXPECT_EQ(shell->mShooterPos, (Point2d{200, 200}));
    EXPECT_TRUE(v->mGunFired);
    EXPECT_EQ(v->mReloadTime, Now() + kReload);
    EXPECT_TRUE(v->mAttackState.mSet);
    EXPECT_EQ(v->mAttackState.mUntil, Now() + 10.0);
    EXPECT_EQ(v->mSupply.mAmmo, ammo - duel->mAmmoPerShot);
    EXPECT_EQ(v->sounds, std::vector<int32_t>{18});
    ASSERT_EQ(v->mSwayTasks.Size(), 1u);
    EXPECT_EQ(v->mSwayTasks.At(0)->mType, kTaskHullRock);
    // The gun's shot point is the scattered aim, on the ground.
    EXPECT_FLOAT_EQ(v->mGunShotPoint.x, float(shell->mAimPoint.x));
    EXPECT_FLOAT_EQ(v->mGunShotPoint.z, 100.0f);
    // Reloading: no second shot.
    v->FireGun(Now() + 1.0);
    EXPECT_EQ(enemy->mIncomingShells.Size(), 1u);
}

// The shell leads a moving target along the way it travels, forwards or
// backwards (no spread here).
TEST_F(VehicleAiming, ShellLeadsTheTarget) {
    for (bool reverse : {false, true}) {
        SCOPED_TRACE(reverse);
        CombatTank* enemy = Fighter({400, 200}, float(kPi / 2), 2);
        enemy->mSpeed = 8.0;
        enemy->mReverse = reverse;
        const Point2d from{200, 200};
        Point2d aim;
        enemy->FireShell(Now(), &from, 0.0, types.Model(u"duel")->mGun.get(), &aim, enemy);
        EXPECT_NEAR(aim.x, 400.0, 1e-5);  // a heading in single precision
        EXPECT_NEAR(aim.y, 200.0 + (reverse ? -4.0 : 4.0), 1e-5);
        enemy->Delete();
    }
}

// A ground point: no nearer than the minimum range, else a pending impact.
TEST_F(VehicleAiming, GroundTargets) {
    duel->mMinRange = 50.0f;
    CombatTank* v = Fighter({200, 200});
    v->mSkillValues[0] = 0.0f;
    v->AttackPoint({240, 200}, false);
    EXPECT_FALSE(v->Aim(true, float(kPi / 40), Now()));
    v->FireGun(Now());
    EXPECT_FALSE(v->mGunFired);
    EXPECT_EQ(v->mReloadTime, 0.0);
    EXPECT_FALSE(v->mAttackState.mSet);
    v->AttackPoint({300, 200}, false);
    v->FireGun(Now());
    EXPECT_TRUE(v->mGunFired);
    ASSERT_EQ(World().mPendingImpacts.Size(), 1u);
    EXPECT_EQ(v->mGunShotPoint.x, 300.0f);
    // Out of ammunition: the attack ends without a shot.
    v->mSupply.mAmmo = 0.0f;
    v->FireGun(Now() + kReload);
    EXPECT_EQ(v->mAttackTarget, nullptr);
    EXPECT_EQ(World().mPendingImpacts.Size(), 1u);
}

// A shell arriving exactly on a step is handed over once, not again when
// the next step finishes it.
TEST_F(VehicleAiming, ShellArrivingOnAStepHitsOnce) {
    CombatTank* target = Fighter({400, 200}, 0.0f, 2);
    const Point2d from{200, 200};
    CGunArmament* gun = types.Model(u"duel")->mGun.get();
    target->mIncomingShells.Insert(
        std::make_unique<VehicleShotTask>(target, &from, gun, false, 7, Now() + 0.5, Point2d{399, 200}));
    level->Step(0.5);
    level->Step(0.5);
    ASSERT_EQ(target->hits.size(), 1u);
    EXPECT_FALSE(target->hits[0].explosive);
    EXPECT_EQ(target->hits[0].shell, gun->mPiercing.get());
    EXPECT_EQ(target->hits[0].shooter, 7);
    EXPECT_EQ(target->hits[0].aim, (Point2d{399, 200}));
    EXPECT_TRUE(target->mIncomingShells.IsEmpty());
}

// The hull rocks along the turret, peaking at the strength about 0.345 s
// in, with a one-second recoil; level again at 3 pi / 4.
TEST_F(VehicleAiming, HullRock) {
    CombatTank* v = Fighter({200, 200});
    v->mTurretYaw = float(kPi / 2);
    HullRockTask rock(v, 2.0f, 10.0);
    EXPECT_EQ(rock.mType, kTaskHullRock);
    EXPECT_DOUBLE_EQ(rock.mEndTime - rock.mStartTime, 3 * kPi / 4);
    double peak = 0.0, peakAt = 0.0;
    for (double tau = 0.0; tau < 1.0; tau += 0.001) {
        rock.Animate(10.0 + tau, 0.0);
        if (v->mSwayRoll > peak) peak = v->mSwayRoll, peakAt = tau;
    }
    EXPECT_NEAR(peak, 2.0, 1e-4);
    EXPECT_NEAR(peakAt, 0.345, 0.002);
    EXPECT_NEAR(v->mSwayPitch, 0.0, 1e-6);  // all across the hull
    rock.Animate(10.5, 0.0);
    EXPECT_NEAR(v->mRecoil, 1.0f, 1e-6);
    rock.Update(rock.mEndTime);
    EXPECT_NEAR(v->mSwayRoll, 0.0, 1e-6);
    EXPECT_EQ(v->mRecoil, 0.0f);
    v->mSwayRoll = 0.5;
    rock.Animate(10.2, 1e4);  // too far from the camera
    EXPECT_EQ(v->mSwayRoll, 0.5);
}

TEST_F(VehicleAiming, SpotScore) {
    CombatTank* v = Fighter({200, 200});
    const double range = v->GetViewRange();
    ASSERT_GT(range, 0.0);
    EXPECT_EQ(v->GetSpotScore(0.0), 100u);
    EXPECT_EQ(v->GetSpotScore(range), 10u);
    EXPECT_EQ(v->GetSpotScore(2.0 * range), 0u);
    v->SetPlayer(0);  // neutral: it sees nothing and scores nothing
    EXPECT_EQ(v->GetViewRange(), 0.0);
    EXPECT_EQ(v->GetSpotScore(0.0), 0u);
}

// ---- enemies reported to the vehicle

struct Markers {
    Markers() {
        MarkerServices().add = [this](int32_t type, int32_t id, bool) { raised.push_back({type, id}); };
    }
    ~Markers() { MarkerServices() = MarkerHooks{}; }
    std::vector<std::pair<int32_t, int32_t>> raised;
};

TEST_F(VehicleEnemies, AttackedBy) {
    struct Case {
        const char* name;
        bool observed;
        bool ordered;   // the vehicle attacks an ordered target
        int attacker;   // 0 soldier, 1 parachutist, 2 moving vehicle
        float height;   // of the attacker above the ground
        bool seen;      // a drawing pass saw the vehicle lately
        bool reacts;
    } cases[] = {
        {"not observed", false, false, 0, 0.0f, false, false},
        {"ordered target", true, true, 0, 0.0f, false, false},
        {"parachutist at 10", true, false, 1, 10.0f, false, false},
        {"parachutist at 5", true, false, 1, 5.0f, false, true},
        {"flying vehicle at 10", true, false, 2, 10.0f, false, false},
        {"soldier, seen", true, false, 0, 0.0f, true, true},
        {"soldier, unseen", true, false, 0, 0.0f, false, true},
    };
    World().mSeenFrame = 10;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Markers markers;
        CombatTank* v = Fighter({200, 200});
        v->mSeenFrame = c.seen ? 9 : 7;
        CSimpleUnit* attacker = nullptr;
        if (c.attacker == 2) {
            CombatTank* tank = Fighter({200, 700}, 0.0f, 2);
            tank->mMoveState = 1;
            attacker = tank;
        } else {
            CTestSimpleUnit* soldier = Body({200, 700});
            soldier->invulnerable = c.attacker == 1;
            attacker = soldier;
        }
        attacker->CQuadTreeItem::mPosition.z += c.height;
        if (c.observed) attacker->SetObserved(Now());
        CombatTank* other = c.ordered ? Fighter({300, 200}, 0.0f, 2) : nullptr;
        if (other) v->AttackUnit(other, false);
        v->OnAttackedBy(Now(), attacker);
        EXPECT_EQ(v->sounds, c.reacts ? std::vector<int32_t>{15} : std::vector<int32_t>{});
        EXPECT_EQ(v->GetVictim(), c.reacts ? attacker : other);
        EXPECT_EQ(v->mAutoTarget, !c.ordered);
        const bool marked = c.reacts && !c.seen;
        EXPECT_EQ(markers.raised.size(), marked ? 1u : 0u);
        if (marked) {
            EXPECT_EQ(markers.raised[0], std::make_pair(int32_t(kMarkerEnemySpotted), v->mID));
        }
        // A vehicle with a victim keeps it.
        if (c.reacts) {
            CTestSimpleUnit* second = Body({250, 700});
            second->SetObserved(Now());
            v->OnAttackedBy(Now(), second);
            EXPECT_EQ(v->GetVictim(), attacker);
        }
        v->Delete();
    }
}

TEST_F(VehicleEnemies, EnemySpotted) {
    Markers markers;
    World().mSeenFrame = 10;
    // Observation first: an enemy it does not see changes nothing.
    CombatTank* v = Fighter({200, 200});
    CTestSimpleUnit* soldier = Body({200, 900});
    v->OnEnemySpotted(Now(), soldier);
    EXPECT_EQ(v->mAttackTarget, nullptr);
    EXPECT_TRUE(v->sounds.empty());
    // Aircraft only with an anti-aircraft gun.
    CTestSimpleUnit* plane = Body({200, 300}, kUnitPlane);
    plane->SetObserved(Now());
    v->OnEnemySpotted(Now(), plane);
    EXPECT_EQ(v->mAttackTarget, nullptr);
    duel->mAntiAircraft = true;
    v->OnEnemySpotted(Now(), plane);
    EXPECT_EQ(v->GetVictim(), plane);
    EXPECT_TRUE(v->mAutoTarget);
    EXPECT_EQ(v->sounds, std::vector<int32_t>{15});
    EXPECT_EQ(markers.raised.size(), 1u);  // never drawn: unseen
    duel->mAntiAircraft = false;

    // A main gun switches from a soldier victim to a vehicle, and not back.
    v->AttackUnit(nullptr, false);
    CTestSimpleUnit* rifle = Body({200, 300});
    rifle->SetObserved(Now());
    v->OnEnemySpotted(Now(), rifle);
    EXPECT_EQ(v->GetVictim(), rifle);
    CombatTank* tank = Fighter({300, 300}, 0.0f, 2);
    tank->SetObserved(Now());
    v->OnEnemySpotted(Now(), tank);
    EXPECT_EQ(v->GetVictim(), tank);
    v->OnEnemySpotted(Now(), rifle);
    EXPECT_EQ(v->GetVictim(), tank);

    // A machine gun alone stays on its soldier.
    CombatTank* mg = Fighter({200, 250}, 0.0f, 1, u"mgcar");
    ASSERT_EQ(mg->mpGun, nullptr);
    mg->OnEnemySpotted(Now(), rifle);
    mg->OnEnemySpotted(Now(), tank);
    EXPECT_EQ(mg->GetVictim(), rifle);

    // An ordered target is kept; an enemy outside the field of fire is
    // announced but not taken.
    CombatTank* ordered = Fighter({150, 200});
    ordered->AttackUnit(tank, false);
    ordered->OnEnemySpotted(Now(), rifle);
    EXPECT_EQ(ordered->GetVictim(), tank);
    EXPECT_TRUE(ordered->sounds.empty());
    duel->mTurretArc = 0.5f;
    CombatTank* moving = Fighter({100, 100});
    moving->mSpeed = 3.0;
    moving->OnEnemySpotted(Now(), rifle);  // bearing about 1.1 off the heading
    EXPECT_EQ(moving->mAttackTarget, nullptr);
    EXPECT_EQ(moving->sounds, std::vector<int32_t>{15});
}

}  // namespace
