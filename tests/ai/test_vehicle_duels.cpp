// Tank duels on the level builder's flat ground, driven by the AI world's
// simulation step from a fixed seed: the turret turns at its traverse rate
// for the step's length, the gun fires at an ordered target once it bears
// and again after each reload, and every shell reaches its target as a task
// of the target distance / 400 s after the shot. A target the tank chose
// itself is aimed at and never fired on.

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "tests/ai/VehicleCombatEnv.h"

namespace {

using VehicleDuels = VehicleCombatTest;
constexpr double kPi = std::numbers::pi;
constexpr double kDistance = 200.0;
constexpr double kBearing = 1.0;

// How far the gun points off the target.
double AimError(const CVehicle& v, const CUnit& target) {
    const Point2d d = target.mPosition - v.CAIObject::mPosition;
    return std::fabs(NormalizeAngle(double(v.mRotation) + double(v.mTurretYaw) - std::atan2(d.y, d.x)));
}

struct Shots {
    std::vector<double> times;
    std::vector<CombatTank::Hit> hits;
};

// A tank whose engine is out (the hull cannot help) ordered to attack a
// tank of the type 200 away at bearing 1.0, for 12 s of steps of 0.05 and
// 0.1 in turn.
Shots Duel(aitest::TestLevel& level, const char16_t* targetType, float rate) {
    Shots out;
    CUnitSet& world = level.World();
    const Point2d here{200, 200};
    auto* a = new CombatTank(nullptr, here, 0.0f, WString(u"duel"));
    a->SetPlayer(1);
    a->AddToWorld(&world);
    auto* b = new CombatTank(nullptr, here + Point2d{std::cos(kBearing), std::sin(kBearing)} * kDistance, 2.0f,
                             WString(targetType));
    b->SetPlayer(2);
    b->AddToWorld(&world);
    a->mDamageFlags = dmgEngine;
    a->OrderAttackUnit(b, false);
    EXPECT_EQ(a->GetVictim(), b);
    EXPECT_FALSE(a->mAutoTarget);
    const float ammo = a->mSupply.mAmmo;
    bool aimed = false;
    for (int i = 0; world.mWorldTime < 12.0; ++i) {
        const double dt = i % 2 ? 0.1 : 0.05;
        const float yaw = a->mTurretYaw;
        level.Step(dt);
        if (a->mTurretTurned) {
            EXPECT_FALSE(aimed);
            EXPECT_NEAR(a->mTurretYaw - yaw, rate * dt, 1e-6) << "at " << world.mWorldTime;
        }
        if (!a->mGunFired) continue;
        aimed = true;
        EXPECT_LT(AimError(*a, *b), kPi / 40);
        out.times.push_back(world.mWorldTime);
    }
    EXPECT_EQ(a->mSupply.mAmmo, ammo - float(out.times.size()));
    for (const CombatTank::Hit& hit : b->hits) {
        EXPECT_EQ(hit.from, here);
        EXPECT_EQ(hit.shooter, a->mID);
    }
    out.hits = b->hits;
    return out;
}

TEST_F(VehicleDuels, OrderedTargetIsFiredOnAfterEachReload) {
    CVehicleInfo* light = types.Add(u"light", true);
    light->mArmorFront = 1.0f;
    CGunArmament* gun = types.Model(u"duel")->mGun.get();
    struct Case {
        const char16_t* target;
        bool explosive;
    } cases[] = {{u"duel", false}, {u"light", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.explosive ? "light target" : "armoured target");
        Rebuild({});
        World().mTimeStep = kStep;
        const Shots shots = Duel(*level, c.target, kTurretRate);
        // The turret needs 2 s for the bearing; then a shot every reload.
        ASSERT_GE(shots.times.size(), 3u);
        EXPECT_NEAR(shots.times[0], kBearing / kTurretRate, 0.1 + 1e-9);
        for (size_t i = 1; i < shots.times.size(); ++i) {
            const double gap = shots.times[i] - shots.times[i - 1];
            EXPECT_GE(gap, kReload);
            EXPECT_LT(gap, kReload + 0.1 + 1e-9);
        }
        // Each shell arrives distance / 400 s after its shot, by its kind.
        ASSERT_EQ(shots.hits.size(), shots.times.size());
        for (size_t i = 0; i < shots.hits.size(); ++i) {
            EXPECT_NEAR(shots.hits[i].t, shots.times[i] + kDistance / 400.0, 1e-9);
            EXPECT_EQ(shots.hits[i].explosive, c.explosive);
            EXPECT_EQ(shots.hits[i].shell,
                      c.explosive ? static_cast<const void*>(gun->mExplosive.get()) : gun->mPiercing.get());
        }
    }
}

// The same seed scatters the same shots.
TEST_F(VehicleDuels, SameSeedSameShots) {
    World().mTimeStep = kStep;
    const Shots first = Duel(*level, u"duel", kTurretRate);
    Rebuild({});
    World().mTimeStep = kStep;
    const Shots second = Duel(*level, u"duel", kTurretRate);
    ASSERT_EQ(first.hits.size(), second.hits.size());
    ASSERT_FALSE(first.hits.empty());
    for (size_t i = 0; i < first.hits.size(); ++i) EXPECT_EQ(first.hits[i].aim, second.hits[i].aim);
    // And the shots do scatter.
    EXPECT_NE(first.hits[0].aim, first.hits[1].aim);
}

TEST_F(VehicleDuels, SelfChosenTargetIsAimedAtNeverFiredOn) {
    const Point2d here{200, 200};
    CombatTank* a = Fighter(here);
    CombatTank* b = Fighter(here + Point2d{std::cos(kBearing), std::sin(kBearing)} * kDistance, 0.0f, 2);
    a->AttackUnit(b, true);
    const float ammo = a->mSupply.mAmmo;
    for (int i = 0; i < 200; ++i) {
        level->Step(kStep);
        EXPECT_FALSE(a->mGunFired);
    }
    EXPECT_LT(AimError(*a, *b), kPi / 40);
    EXPECT_TRUE(b->mIncomingShells.IsEmpty());
    EXPECT_TRUE(b->hits.empty());
    EXPECT_EQ(a->mSupply.mAmmo, ammo);
    EXPECT_FALSE(a->mAttackState.mSet);
    // Ordered at the same tank, it fires at once.
    a->OrderAttackUnit(b, false);
    level->Step(kStep);
    EXPECT_TRUE(a->mGunFired);
    EXPECT_EQ(b->mIncomingShells.Size(), 1u);
}

}  // namespace
