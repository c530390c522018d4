#pragma once
// Vehicles taking hits on the level builder's flat ground: the vehicle
// level fixture with the tank's armour 4 all round, its death blast, and
// the traced generator's next draws set through its state.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>

#include "Engine/math/Random.h"
#include "tests/ai/VehicleLevelEnv.h"

namespace aitest {

// The state that makes the generator's next uniform draw r (to 1e-9): the
// state after the draw is r scaled back, and the product by 16807 wraps
// modulo 2^32, where 16807 has an inverse.
inline int32_t StateBefore(double r) {
    const auto after = int32_t(std::llround(r * 4294967295.0 - 2147483648.0));
    uint32_t inverse = 16807u;  // Newton's steps double the correct bits
    for (int i = 0; i < 5; ++i) inverse *= 2u - 16807u * inverse;
    return int32_t(uint32_t(after) * inverse);
}
inline void NextDraw(double r) { TracedRandom().mState = StateBefore(r); }
// The next normal deviate is n, taken without a uniform draw (the second of a pair).
inline void NextNormal(double n) {
    CRandom& g = TracedRandom();
    g.mPairPhase = 1;
    g.mU1 = std::exp(-n * n / 2.0);
    g.mU2 = 0.25;
}

}  // namespace aitest

class VehicleHitTest : public VehicleLevelTest {
protected:
    static constexpr float kArmour = 4.0f;
    // A flat penetration, whatever the distance.
    static CPiercingShell Piercer(double penetration) {
        return CPiercingShell(String(), String(), 50.0, penetration, 50.0, penetration);
    }

    void SetUp() override {
        VehicleLevelTest::SetUp();
        for (CVehicleInfo* info : {types.tank, types.truck}) {
            info->mArmorFront = info->mArmorSide = info->mArmorRear = kArmour;
        }
        deathShell = new CShellInfo(String(), String(), u"death", true, 30.0, 8.0);
        types.Model(u"tank")->mDeathShell.reset(deathShell);
        level->Step(kStep);  // the scene's clock is the world's from here
    }
    // An enemy's tank (player 2), so the player bonus leaves its damage alone.
    CVehicle* Target(const Point2d& at = {200, 200}, float heading = 0.0f, const char16_t* type = u"tank") {
        CVehicle* v = aitest::VehicleTypes::Place(*level, type, at, heading, kUnitTank, 2);
        EXPECT_NE(v, nullptr);
        // Drawn just now: hit events reach the model.
        if (v) v->mpModelInstance->mLastDrawTime = Now();
        return v;
    }
    size_t DeathBlasts() {
        size_t n = 0;
        for (const CPendingImpact& i : World().mPendingImpacts.Impacts()) n += i.mShell == deathShell;
        return n;
    }

    // Steps (at most limit) until a wreck lies on the ground; the wrecks
    // then, after one more step with the death blast checked first. The
    // vehicle that died is gone after its step: callers do not touch it.
    int32_t StepsToWreck(int limit) {
        for (int i = 0; i < limit && World().mWrecks.GetCount() == 0; ++i) level->Step(kStep);
        EXPECT_EQ(DeathBlasts(), 1u);
        level->Step(kStep);
        return World().mWrecks.GetCount();
    }

    CShellInfo* deathShell = nullptr;  // the tank model's
};
