#pragma once
// The level of the region-query benchmarks: 2,000 units of every kind and
// player anywhere on a 4,096 m map (512 cells of 8 m), and 256 query
// centres, all from one seed.

#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "tests/support/LevelBuilder.h"

namespace benchquery {

constexpr int kUnits = 2000;
constexpr int kCentres = 256;

struct QueryLevel {
    QueryLevel() {
        aitest::LevelSpec spec;
        spec.cells = 512;
        spec.cellSize = 8.0f;
        level = std::make_unique<aitest::TestLevel>(spec);
        const double size = level->Size();
        std::mt19937 rng(4711);
        std::uniform_real_distribution<double> pos(1.0, size - 1.0);
        std::uniform_int_distribution<int> kind(kUnitSoldier, kUnitGun), player(0, 2);
        for (int i = 0; i < kUnits; ++i)
            units.push_back(level->AddBodyUnit(kind(rng), player(rng), {pos(rng), pos(rng)}));
        for (int i = 0; i < kCentres; ++i) centres.push_back({pos(rng), pos(rng)});
    }
    // The radius of a circle covering tenthsOfPercent / 1000 of the map.
    double RadiusFor(int64_t tenthsOfPercent) const {
        const double size = level->Size();
        return std::sqrt(double(tenthsOfPercent) / 1000.0 * size * size / 3.14159265358979323846);
    }

    std::unique_ptr<aitest::TestLevel> level;
    std::vector<CUnit*> units;
    std::vector<Point2d> centres;
};

}  // namespace benchquery
