#pragma once
// Vehicles that fight on a level built by the level builder: "duel" tanks
// (a turret at 0.5 rad/s, a gun with both shells, reload 4 s) and
// "mgcar" cars (a machine gun and no main gun). A CombatTank records the
// shells that reach it through its hit entries, the spread of the shots
// fired at it and the sounds it plays, and otherwise is a real tank.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "ailib/aarmament.h"
#include "tests/ai/VehicleLevelEnv.h"

class CombatTank : public CTank {
public:
    using CTank::CTank;

    struct Hit {
        bool explosive;
        Point2d from;
        const void* shell;
        int32_t shooter;
        double t;
        Point2d aim;
    };
    std::vector<Hit> hits;
    std::vector<double> spreads;  // of each shot fired at this tank
    std::vector<int32_t> sounds;

    void OnExplosiveShell(const Point2d* from, CShellInfo* shell, int32_t shooter, double t, Point2d aim) override {
        hits.push_back({true, *from, shell, shooter, t, aim});
    }
    void OnPiercingShell(const Point2d* from, CPiercingShell* shell, int32_t shooter, double t,
                         Point2d aim) override {
        hits.push_back({false, *from, shell, shooter, t, aim});
    }
    void FireShell(double t, const Point2d* from, double spread, CGunArmament* gun, Point2d* outAim,
                   CUnit* shooter) override {
        spreads.push_back(spread);
        CTank::FireShell(t, from, spread, gun, outAim, shooter);
    }
    void PlaySound(int32_t event, bool) override { sounds.push_back(event); }
};

class VehicleCombatTest : public VehicleLevelTest {
protected:
    static constexpr float kTurretRate = 0.5f;
    static constexpr double kReload = 4.0;

    void SetUp() override {
        VehicleLevelTest::SetUp();
        duel = types.Add(u"duel", true);
        duel->mTurretTurnRate = kTurretRate;
        duel->mAmmoPerShot = 1.0f;
        types.Model(u"duel")->mGun = std::make_unique<CGunArmament>(
            new CShellInfo(String(), String(), u"he", true, 50.0, 10.0),
            new CPiercingShell(String(), String(), 50.0, 120.0, 250.0, 60.0));
        car = types.Add(u"mgcar", true);
        types.Model(u"mgcar")->mMachineGun = std::make_unique<CMachineGun>(5.0, 0.0, 0.2, 0.0);
        World().mTimeStep = kStep;
    }

    // A combat tank of the type for the player, owned by the world.
    CombatTank* Fighter(const Point2d& at, float heading = 0.0f, int32_t player = 1,
                        const char16_t* type = u"duel") {
        auto v = std::make_unique<CombatTank>(nullptr, at, heading, WString(type));
        EXPECT_TRUE(v->IsValid());
        v->SetPlayer(player);
        v->AddToWorld(&World());
        return v.release();
    }
    // A plain unit with a body of the kind for the player, registered in
    // the world (which neither owns nor updates it).
    CTestSimpleUnit* Body(const Point2d& at, int32_t kind = kUnitSoldier, int32_t player = 2) {
        auto u = std::make_unique<CTestSimpleUnit>(nullptr, at, 0.0f);
        u->CAIObject::mKind = kind;
        u->mTypeFlag = aitest::TypeFlagOfKind(kind);
        u->SetPlayer(player);
        u->ComputeBounds();
        u->AddToWorld(&World());
        bodies.push_back(std::move(u));
        return bodies.back().get();
    }

    CVehicleInfo* duel = nullptr;
    CVehicleInfo* car = nullptr;
    // After the level: the world's units let go of them first.
    std::vector<std::unique_ptr<CTestSimpleUnit>> bodies;
};
