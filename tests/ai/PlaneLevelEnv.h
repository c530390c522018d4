#pragma once
// Planes on the level builder's flat ground (100 m), made as the unit set
// reader and unit.spawnPlane make them and driven by the AI world's step.
// "plane" carries nothing, "gunplane" a gun whose explosive shell the bombs,
// strafing shots and cannon use.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "ailib/aarmament.h"
#include "Engine/scene/Tracer.h"
#include "Engine/units/Plane.h"
#include "Engine/units/UnitFactory.h"
#include "tests/ai/VehicleLevelEnv.h"

class PlaneLevelTest : public VehicleLevelTest {
protected:
    static constexpr double kSpeed = 50.0;
    static constexpr double kRadius = 100.0;
    static constexpr double kGround = 100.0;  // the level builder's flat ground

    void SetUp() override {
        VehicleLevelTest::SetUp();
        for (const char16_t* type : {u"plane", u"gunplane"}) {
            CVehicleInfo* info = types.Add(type, false);
            info->mSpeed = float(kSpeed);
            info->mTurnRadius = float(kRadius);
        }
        types.Model(u"gunplane")->mGun =
            std::make_unique<CGunArmament>(new CShellInfo(String(), String(), u"he", true, 50.0, 10.0), nullptr);
        CTracer::ClearAll();
    }
    void TearDown() override {
        CTracer::ClearAll();
        VehicleLevelTest::TearDown();
    }

    // A plane for player 1 filed in the world, on the ground unless inAir.
    CPlane* MakePlane(const Point2d& at, float heading = 0.0f, int32_t role = ptReconnaissance, bool inAir = false,
                      const char16_t* type = u"plane", int32_t charge = 10) {
        PlaneSpec spec;
        spec.type = type;
        spec.position = at;
        spec.rotation = heading;
        spec.role = role;
        spec.charge = charge;
        spec.inAir = inAir;
        std::unique_ptr<CUnit> unit = PlaneMaker()(spec);
        EXPECT_NE(unit, nullptr);
        if (!unit) return nullptr;
        unit->SetPlayer(1);
        unit->AddToWorld(&World());
        return static_cast<CPlane*>(unit.release());
    }
    // One simulation step, with the visual update a drawn frame adds while
    // the plane is in the world.
    void Step(CPlane* plane) {
        const int32_t id = plane->mID;
        level->Step(kStep);
        if (World().getUnit(id) == plane) plane->UpdateVisual(Now(), 0.0);
    }
    static double Distance(const Point2d& a, const Point2d& b) { return std::hypot(a.x - b.x, a.y - b.y); }
};
