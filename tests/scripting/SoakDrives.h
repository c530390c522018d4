#pragma once
// Vehicles sent over the sample level Fenwick by a mission's script, as the
// causeway tests and the traffic soak tool (tools/traffic_soak.cpp) give
// them: the kinds, the mission that spawns, crews and sends them, the road
// over the causeway, and the soak's seeded drives (many vehicles of every
// ground kind from random places to random goals, a share of them over the
// river).

#include <cmath>
#include <cstdint>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "Engine/ai/UnitSet.h"
#include "Engine/math/Ground2d.h"
#include "Engine/units/traffic/Narrows.h"
#include "ailib/AreaPolygon.h"

namespace soakdrives {

// One vehicle of a mission: its kind, crew, start and goal.
struct Drive {
    std::string type;  // the vehicle sheet's row
    const char* kind;  // the script's type constant
    const char* crew;  // the squad sheet's crew row
    bool towed;        // a gun limbered behind its tractor
    Point2d from, to;
    // Its heading at the start in degrees (NaN: toward the goal).
    double heading = NAN;
    // Sent to its goal; otherwise it stands where it was put.
    bool sent = true;
};

struct Kind {
    const char* type;
    const char* kind;
    const char* crew;
    bool towed = false;
};

inline const Kind kTank{"battle_tank", "_TypeTank", "tank_crew"}, kTruck{"supply_truck", "_TypeTruck", "truck_crew"},
    kGun{"field_gun", "_TypeGun", "gun_crew"}, kScout{"scout_tank", "_TypeArmoredCar", "tank_crew"},
    // A crew of two.
    kRockets{"rocket_truck", "_TypeTruck", "boat_crew"},
    // Limbered behind its tractor.
    kTowedGun{"field_gun", "_TypeGun", "gun_crew", true};

inline Drive Make(const Kind& k, const Point2d& from, const Point2d& to) {
    return {k.type, k.kind, k.crew, k.towed, from, to};
}

// The road over the causeway: its points west of it and east of it (the
// level's road runs through (300, 466), (350, 474), (398, 481), (446, 489),
// (492, 497)).
inline Point2d OnRoad(double x) {
    static const Point2d road[] = {{196, 452}, {240, 458}, {300, 466}, {350, 474}, {398, 481},
                                   {446, 489}, {492, 497}, {536, 505}, {578, 516}};
    for (size_t i = 0; i + 1 < std::size(road); ++i)
        if (x <= road[i + 1].x) {
            const double f = (x - road[i].x) / (road[i + 1].x - road[i].x);
            return road[i] + (road[i + 1] - road[i]) * f;
        }
    return road[std::size(road) - 1];
}

// The mission: every vehicle spawned for player 1 as "v<index>" with its
// crew, its fire off, a towed gun limbered, and those sent to their goals.
inline std::string Mission(const std::vector<Drive>& drives) {
    std::ostringstream s;
    s.precision(10);
    s << "function init()\n";
    for (size_t i = 0; i < drives.size(); ++i) {
        const Drive& d = drives[i];
        const double heading = std::isnan(d.heading)
                                   ? std::atan2(d.to.y - d.from.y, d.to.x - d.from.x) * 180.0 / ground::kPi
                                   : d.heading;
        s << "  local v = unit.spawnVehicle('v" << i << "', '" << d.type << "', " << d.from.x << ", " << d.from.y
          << ", " << heading << ", 1, " << d.kind << ")\n"
          << "  unit.placeCrew(v, unit.spawnSquad('c" << i << "', '" << d.crew << "', " << d.from.x << ", "
          << d.from.y << ", 0, 1))\n"
          << "  unit.setFireState(v, false)\n";
        if (d.towed) s << "  unit.setTransport(v, true)\n";
        if (d.sent)
            s << "  unit.addPath(v, " << d.to.x << ", " << d.to.y << ", 0)\n"
              << "  unit.run(v)\n";
    }
    s << "end\n";
    return s.str();
}

// The soak's mix: how many vehicles, and one pair in how many crosses the
// river (2: half of them, 3: a third).
struct Mix {
    int units = 60;
    int crossEvery = 2;
};

// The vehicles of the mix, each from a random place to a random goal on the
// same bank or on the other, away from the zones, the narrows' ways and
// waiting points, and each other. Empty when the banks have no room left
// for them.
inline std::vector<Drive> Soak(uint32_t seed, const CUnitSet& world, const CNarrows& narrows, const Mix& mix = {}) {
    std::mt19937 random(seed);
    // Drawn from the generator's own output: the same on every standard
    // library.
    auto uniform = [&](double lo, double hi) { return lo + (hi - lo) * (double(random()) / 4294967296.0); };
    const Kind kinds[] = {kTank, kTruck, kTowedGun, kScout, kRockets};
    // Boxes on either bank: west of the river round the hill, east of it
    // round the hamlet.
    const struct Box {
        double x0, x1, y0, y1;
    } banks[2] = {{150, 330, 330, 620}, {450, 740, 400, 700}};
    std::vector<Point2d> taken;
    auto free = [&](const Point2d& p) {
        for (const auto& area : world.mVehicleAreas)
            if (area->Contains(p) || Distance(area->NearestPoint(p), p) < 10.0) return false;
        for (const NarrowStretch& n : narrows.All()) {
            OrientedRect room = n.area;
            room.Inflate(20.0);
            if (room.Contains(p)) return false;
            for (const auto& line : n.waits)
                for (const Point2d& w : line)
                    if (Distance(w, p) < 15.0) return false;
        }
        for (const Point2d& q : taken)
            if (Distance(p, q) < 16.0) return false;
        return true;
    };
    // A free place on the bank; false after this many draws found none.
    constexpr int kDraws = 100000;
    auto place = [&](int bank, Point2d& p) {
        for (int n = 0; n < kDraws; ++n) {
            p = {uniform(banks[bank].x0, banks[bank].x1), uniform(banks[bank].y0, banks[bank].y1)};
            if (free(p)) {
                taken.push_back(p);
                return true;
            }
        }
        return false;
    };
    std::vector<Drive> drives;
    for (int i = 0; i < mix.units; ++i) {
        const bool crosses = (i / 2) % mix.crossEvery == mix.crossEvery - 1;
        const int bank = i % 2, goalBank = crosses ? 1 - bank : bank;
        Point2d from, to;
        if (!place(bank, from) || !place(goalBank, to)) return {};
        drives.push_back(Make(kinds[size_t(i) % std::size(kinds)], from, to));
    }
    return drives;
}

}  // namespace soakdrives
