#pragma once
// Where a level's positions may lie: its ground (0 to the level's side on
// either axis, the terrain's extent) and a margin all round of one side, at
// least kLeastMargin. Readers of a level's files refuse a position beyond as
// damage: what walks the ground between positions (the narrows between the
// areas, the paths, the sight lines) must not grow with how far one lies.

#include <cmath>

#include "Engine/math/Ground2d.h"

struct LevelReach {
    // A small level keeps room for what its designer put around it.
    static constexpr double kLeastMargin = 1000.0;

    double minX = 0.0, minY = 0.0, maxX = 0.0, maxY = 0.0;

    // The reach of a level side metres a side; none (false) when the side
    // is no positive number.
    static bool OfSide(double side, LevelReach& reach) { return OfGround(Rect2d{0.0, 0.0, side, side}, reach); }
    static bool OfGround(const Rect2d& ground, LevelReach& reach) {
        const double w = ground.maxX - ground.minX, h = ground.maxY - ground.minY;
        if (!(w > 0.0) || !(h > 0.0) || !std::isfinite(w) || !std::isfinite(h)) return false;
        const double margin = std::fmax(std::fmax(w, h), kLeastMargin);
        reach = LevelReach{ground.minX - margin, ground.minY - margin, ground.maxX + margin, ground.maxY + margin};
        return true;
    }
    // False for a coordinate that is no number too.
    bool Holds(double x, double y) const { return x >= minX && x <= maxX && y >= minY && y <= maxY; }
};
