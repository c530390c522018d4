#pragma once
// Region arguments as the trigger and info libraries read them: side
// arguments, runs of numbers and polygons made of them.

#include <cstdint>

#include "Engine/math/Polygon.h"
#include "Engine/scripting/ScriptHandler.h"

namespace script {

// Degrees from a script, in the radians the regions keep.
inline float Radians(double degrees) { return float(degrees * 0.017453292519943295); }

struct Circle {
    Point2d centre;
    double radius;
};
struct Sector {
    Circle circle;
    float start, sweep;
};

// x, y, R in arguments 1-3.
inline Circle CheckCircle(lua_State* L) {
    const double x = ScriptHost::CheckNumber(L, 1);
    const double y = ScriptHost::CheckNumber(L, 2);
    return Circle{Point2d{x, y}, ScriptHost::CheckNumber(L, 3)};
}

// Reads side argument n: _ALLIES or _AXIS, else `message` with the value.
inline int32_t CheckSide(lua_State* L, int n, const char* message) {
    const int32_t side = ScriptHost::CheckInt(L, n);
    if (!IsSide(side))
        Fail(L, message, side);
    return side;
}

// Arguments 1..last must be numbers.
inline void CheckNumbers(lua_State* L, int last) {
    for (int n = 1; n <= last; ++n) ScriptHost::CheckNumber(L, n);
}

// Arguments 1..pointArgs, already checked, as a polygon in pairs (x, y).
// Make it only once nothing can raise any more.
inline CPolygon PolygonOf(lua_State* L, int pointArgs) {
    CPolygon polygon;
    for (int n = 1; n + 1 <= pointArgs; n += 2) polygon.AddPoint(Point2d{lua_tonumber(L, n), lua_tonumber(L, n + 1)});
    return polygon;
}

}  // namespace script
