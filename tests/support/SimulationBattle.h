#pragma once
// The whole unit simulation's battle: 500 units of every kind on a 2,048 m
// level, built the same every time (the same seed, the same orders). The
// simulation benchmark (bench/ai_simulation.cpp) times it; the saved-game
// tests save it in the middle of the fight.
//
//   150 squads of seven (1,050 soldiers): rows of each side 40 m apart, each
//       squad ordered at the squad across, but for a quarter advancing 20 m;
//   150 tanks: two lines of 60 250 m apart, each ordered at the tank across,
//       and 30 driving 800 m along the field;
//   80 guns behind the lines, each ordered at an enemy tank;
//   40 planes: 10 on the ground ordered at the enemy line (they take off),
//       20 in the air ordered at enemy tanks or, the fighters, at enemy
//       reconnaissance planes, 10 unarmed reconnaissance planes patrolling;
//   80 boats sailing eight-leg rounds in a basin of water.
//
// The water level is set for the basin and left so: a user that cares puts
// the old level back.

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <random>
#include <vector>

#include "ailib/aarmament.h"
#include "Engine/core/Logger.h"
#include "Engine/scene/WaterLevel.h"
#include "Engine/units/Boat.h"
#include "Engine/units/Plane.h"
#include "Engine/units/Soldier.h"
#include "Engine/units/Squad.h"
#include "Engine/units/UnitFactory.h"
#include "tests/support/LevelBuilder.h"
#include "tests/support/RifleSquad.h"
#include "tests/support/VehicleTypes.h"

namespace aitest::battle {

inline constexpr int kSquadRows = 3;
inline constexpr int kSquadsPerRow = 25;  // per side
inline constexpr int kSquadSize = 7;
inline constexpr int kLineTanks = 60;     // per side
inline constexpr int kDrivingTanks = 15;  // per side
inline constexpr int kGuns = 40;          // per side
inline constexpr int kGroundPlanes = 10;
inline constexpr int kAirPlanes = 30;
inline constexpr int kBoats = 80;
inline constexpr int kBoatLegs = 8;

inline constexpr float kWater = 65.0f;
inline const Point2d kLake{1500, 1500};
inline constexpr double kLakeRadius = 540.0;  // of the basin; its water reaches about 240 m out
inline constexpr double kSailRadius = 200.0;

struct Battle {
    VehicleTypes types;
    CSoldierInfo rifle;
    std::unique_ptr<TestLevel> level;
    std::vector<CSoldier*> soldiers;
    std::vector<CVehicle*> vehicles;  // planes and boats too
    std::vector<CPlane*> planes;
    int units = 0;

    // Without units: the level and the types alone, for a saved battle to
    // load into.
    explicit Battle(bool withUnits = true) {
        CLogger::Instance();
        Types();
        LevelSpec spec;
        spec.cells = 256;  // 2,048 m
        spec.ground = Basin(kLake, kLakeRadius, 100.0, 40.0);
        level = std::make_unique<TestLevel>(spec);
        if (!withUnits) {
            SetWaterLevel(kWater);
            return;
        }
        Squads();
        std::vector<CVehicle*> allies, axis;
        Tanks(allies, axis);
        Guns(allies, axis);
        Planes(allies, axis);
        Boats();
    }
    ~Battle() { level.reset(); }

    CUnitSet& World() { return level->World(); }
    double Now() { return World().mWorldTime; }

    void Types() {
        CVehicleInfo* tank = types.tank;
        tank->mAmmoPerShot = 1.0f;
        types.Model(u"tank")->mGun = std::make_unique<CGunArmament>(
            new CShellInfo(String(), String(), u"he", true, 50.0, 10.0),
            new CPiercingShell(String(), String(), 50.0, 120.0, 250.0, 60.0));
        types.Add(u"gun", true)->mAmmoPerShot = 1.0f;
        types.Model(u"gun")->mGun = std::make_unique<CGunArmament>(
            new CShellInfo(String(), String(), u"he", true, 50.0, 10.0), nullptr);
        for (const char16_t* type : {u"plane", u"gunplane"}) {
            CVehicleInfo* info = types.Add(type, false);
            info->mSpeed = 50.0f;
            info->mTurnRadius = 100.0f;
        }
        types.Model(u"gunplane")->mGun =
            std::make_unique<CGunArmament>(new CShellInfo(String(), String(), u"he", true, 50.0, 10.0), nullptr);
        types.Add(u"boat", true);

        AddRifleSquadRow(types.pool, rifle, u"seven", kSquadSize);
    }

    CVehicle* Vehicle(int32_t kind, const char16_t* type, const Point2d& at, float heading, int32_t player) {
        CVehicle* v = VehicleTypes::Place(*level, type, at, heading, kind, player);
        if (!v) std::abort();
        vehicles.push_back(v);
        ++units;
        return v;
    }

    // Rows of squads facing a row of the other side 40 m off, within rifle
    // range: every pair fights, except that an odd ally squad advances 20 m
    // under the fire of its counterpart.
    void Squads() {
        std::vector<CSquad*> squads[2];
        for (int side = 0; side < 2; ++side) {
            for (int i = 0; i < kSquadRows * kSquadsPerRow; ++i) {
                const double y = 200.0 + 120.0 * (i / kSquadsPerRow) + 40.0 * side;
                const Point2d at{100.0 + 30.0 * (i % kSquadsPerRow), y};
                auto squad = std::make_unique<CSquad>(nullptr, at, side == 0 ? 1.5707964f : -1.5707964f,
                                                      String(u"seven"));
                // Named, or the world gives it and its soldiers no ID.
                squad->mName = String(Format(u"squad.%d", side * 1000 + i));
                squad->SetPlayer(side + 1);
                squad->mSkillValues[0] = 3.0f;
                squad->mSkillValues[2] = 150.0f;
                squad->mSkillValues[5] = 0.5f;
                squads[side].push_back(level->Add(std::move(squad)));
                ++units;
            }
        }
        const double t = Now();
        for (int side = 0; side < 2; ++side) {
            for (size_t i = 0; i < squads[side].size(); ++i) {
                CSquad* squad = squads[side][i];
                if (side == 0 && i % 2 == 1) {
                    const Point2d& at = squad->CAIObject::mPosition;
                    squad->MoveTo(t, {at.x, at.y + 20.0}, 0);
                } else {
                    squad->OrderAttackUnit(squads[1 - side][i]->mMembers.front(), true);
                }
                for (CSoldier* m : squad->mMembers) soldiers.push_back(m);
            }
        }
    }

    // Lines at y = 900 and 1150, each tank ordered at the one across; the
    // drivers cross the field beside them.
    void Tanks(std::vector<CVehicle*>& allies, std::vector<CVehicle*>& axis) {
        for (int i = 0; i < kLineTanks; ++i) {
            const double x = 100.0 + 12.0 * i;
            allies.push_back(Vehicle(kUnitTank, u"tank", {x, 900}, 1.5707964f, 1));
            axis.push_back(Vehicle(kUnitTank, u"tank", {x, 1150}, -1.5707964f, 2));
        }
        const double t = Now();
        for (int i = 0; i < kLineTanks; ++i) {
            allies[size_t(i)]->OrderAttackUnit(axis[size_t(i)], false);
            axis[size_t(i)]->OrderAttackUnit(allies[size_t(i)], false);
        }
        for (int i = 0; i < kDrivingTanks; ++i) {
            Vehicle(kUnitTank, u"tank", {80, 620.0 + 10.0 * i}, 0.0f, 1)->MoveTo(t, {880, 620.0 + 10.0 * i}, 0);
            Vehicle(kUnitTank, u"tank", {880, 1250.0 + 10.0 * i}, 3.1415927f, 2)
                ->MoveTo(t, {80, 1250.0 + 10.0 * i}, 0);
        }
    }

    // 20 m behind each line, each ordered at an enemy tank about 270 m off.
    void Guns(const std::vector<CVehicle*>& allies, const std::vector<CVehicle*>& axis) {
        for (int i = 0; i < kGuns; ++i) {
            const double x = 110.0 + 18.0 * i;
            const size_t across = size_t(i * kLineTanks / kGuns);
            Vehicle(kUnitGun, u"gun", {x, 880}, 1.5707964f, 1)->OrderAttackUnit(axis[across], false);
            Vehicle(kUnitGun, u"gun", {x, 1170}, -1.5707964f, 2)->OrderAttackUnit(allies[across], false);
        }
    }

    CPlane* Plane(const Point2d& at, float heading, int32_t role, bool inAir, const char16_t* type, int32_t player) {
        PlaneSpec spec;
        spec.type = type;
        spec.position = at;
        spec.rotation = heading;
        spec.role = role;
        spec.charge = 6;
        spec.inAir = inAir;
        std::unique_ptr<CUnit> unit = PlaneMaker()(spec);
        if (!unit) std::abort();
        unit->SetPlayer(player);
        unit->AddToWorld(&World());
        auto* plane = static_cast<CPlane*>(unit.release());
        vehicles.push_back(plane);
        planes.push_back(plane);
        ++units;
        return plane;
    }

    // Bombers on the ground at the west edge take off toward the enemy
    // line; the others fly a ring around the field.
    void Planes(const std::vector<CVehicle*>& allies, const std::vector<CVehicle*>& axis) {
        const double t = Now();
        for (int i = 0; i < kGroundPlanes; ++i) {
            const int32_t player = 1 + i % 2;
            CPlane* plane = Plane({100, 1650.0 + 30.0 * i}, 0.0f, ptBomber, false, u"gunplane", player);
            const CVehicle* target = (player == 1 ? axis : allies)[size_t(6 * i)];
            plane->MoveTo(t, target->CAIObject::mPosition, 0);
        }
        static constexpr int32_t kRoles[] = {ptBomber,  ptDivebomber,     ptBattleplane,
                                             ptFighter, ptReconnaissance, ptReconnaissance};
        std::vector<CPlane*> flying;
        for (int i = 0; i < kAirPlanes; ++i) {
            const double a = 6.283185307179586 * i / kAirPlanes;
            const int32_t role = kRoles[i % 6];
            const Point2d at{1024.0 + 700.0 * std::cos(a), 1024.0 + 700.0 * std::sin(a)};
            flying.push_back(Plane(at, float(a + 1.5707963), role, true,
                                   role == ptReconnaissance ? u"plane" : u"gunplane", 1 + i % 2));
        }
        for (int i = 0; i < kAirPlanes; ++i) {
            CPlane* plane = flying[size_t(i)];
            const int32_t role = kRoles[i % 6];
            if (role == ptReconnaissance) continue;
            if (role == ptFighter) {
                // The enemy reconnaissance plane next along the ring.
                plane->OrderAttackUnit(flying[size_t((i + 1) % kAirPlanes)], false);
                continue;
            }
            const auto& enemies = plane->mPlayer == 1 ? axis : allies;
            plane->OrderAttackUnit(enemies[size_t(i * 2 % kLineTanks)], false);
        }
    }

    // Boats spread over the water, each sailing a round of eight legs.
    void Boats() {
        SetWaterLevel(kWater);
        std::mt19937 random(2024);
        std::uniform_real_distribution<double> unit(-1.0, 1.0);
        auto inWater = [&] {
            for (;;) {
                const Point2d d{unit(random), unit(random)};
                if (d.x * d.x + d.y * d.y <= 1.0) return kLake + d * kSailRadius;
            }
        };
        const double t = Now();
        for (int i = 0; i < kBoats; ++i) {
            std::unique_ptr<CUnit> unit = BoatMaker()(inWater(), float(i % 6), WString(u"boat"));
            if (!unit) std::abort();
            auto* boat = static_cast<CBoat*>(unit.release());
            boat->SetPlayer(1 + i % 2);
            boat->AddToWorld(&World());
            vehicles.push_back(boat);
            ++units;
            for (int leg = 0; leg < kBoatLegs; ++leg) boat->AddPath(inWater(), 0, 0.0);
            boat->Run(t);
        }
    }
};

// What the battle came to, bit for bit: every remaining unit's and
// soldier's position, heading and death, folded (FNV-1a). A faster step must
// leave it alone. The world's own lists: the battle's soldier list points at
// soldiers deleted once dead.
inline uint64_t Outcome(CUnitSet& world) {
    uint64_t hash = 14695981039346656037ull;
    auto fold = [&](const void* data, size_t size) {
        for (size_t i = 0; i < size; ++i) {
            hash ^= static_cast<const unsigned char*>(data)[i];
            hash *= 1099511628211ull;
        }
    };
    auto object = [&](const CAIObject& o) {
        fold(&o.mPosition.x, sizeof o.mPosition.x);
        fold(&o.mPosition.y, sizeof o.mPosition.y);
        fold(&o.mRotation, sizeof o.mRotation);
        const unsigned char dead = o.mDead;
        fold(&dead, 1);
    };
    for (auto* list : {&world.mSquads, &world.mTanks, &world.mGuns, &world.mPlanes, &world.mBoats})
        for (CUnit* u : *list) object(*u);
    for (const CCursorList& side : world.mSideSoldiers)
        for (const CAIObject* s : side) object(*s);
    return hash;
}

}  // namespace aitest::battle
