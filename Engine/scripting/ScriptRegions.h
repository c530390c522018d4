#pragma once
// Region arguments as the trigger and info libraries read them: side
// arguments, runs of numbers and polygons made of them, and the region
// functions' arguments as a whole (the shape's own, the side or player when
// the function has one, max and unit_type).

#include <cstdint>
#include <memory>

#include "Engine/ai/UnitSet.h"
#include "Engine/math/Ground2d.h"
#include "Engine/math/Polygon.h"
#include "Engine/scripting/ScriptHandler.h"
#include "Engine/scripting/ScriptSyntax.h"
#include "Engine/scripting/Trigger.h"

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
    const double x = CheckGround(L, 1);
    const double y = CheckGround(L, 2);
    return Circle{Point2d{x, y}, CheckGround(L, 3)};
}

// Reads side argument n: _ALLIES or _AXIS, else `message` with the value.
inline int32_t CheckSide(lua_State* L, int n, const char* message) {
    const int32_t side = ScriptHost::CheckInt(L, n);
    if (!IsSide(side))
        Fail(L, message, side);
    return side;
}

// Arguments 1..last must be ground coordinates.
inline void CheckNumbers(lua_State* L, int last) { CheckGrounds(L, 1, last); }

// Arguments 1..pointArgs, already checked, as a polygon in pairs (x, y).
// Make it only once nothing can raise any more.
inline CPolygon PolygonOf(lua_State* L, int pointArgs) {
    CPolygon polygon;
    for (int n = 1; n + 1 <= pointArgs; n += 2) polygon.AddPoint(Point2d{lua_tonumber(L, n), lua_tonumber(L, n + 1)});
    return polygon;
}

// x, y, R, a1, a2 in arguments 1-5 (degrees).
inline Sector CheckSector(lua_State* L) {
    const Circle c = CheckCircle(L);
    const float a1 = ScriptHost::CheckFloat(L, 4);
    const float a2 = ScriptHost::CheckFloat(L, 5);
    return Sector{c, Radians(a1), Radians(a2)};
}

// x, y, dir (degrees), length and width in arguments 1-5; Set adds half the
// diagonal.
inline OrientedRect CheckRect(lua_State* L) {
    const double x = CheckGround(L, 1);
    const double y = CheckGround(L, 2);
    const float dir = ScriptHost::CheckFloat(L, 3);
    const double length = CheckGround(L, 4);
    const double width = CheckGround(L, 5);
    OrientedRect rect;
    rect.Set(Point2d{x, y}, Radians(dir), length, width);
    return rect;
}

// Who argument n names: a side (_ALLIES or _AXIS) or a player of the AI
// world, else `message` with the value; nobody is read for kAnyone.
inline TriggerWho CheckWho(lua_State* L, TriggerWho::Kind kind, int n, const char* message) {
    if (kind == TriggerWho::kAnyone)
        return TriggerWho::Anyone();
    if (kind == TriggerWho::kSide)
        return TriggerWho::Side(CheckSide(L, n, message));
    const int32_t player = ScriptHost::CheckInt(L, n);
    const CUnitSet* world = CUnitSet::Instance();
    if (!world || uint32_t(player) >= uint32_t(world->mPlayerCount))
        Fail(L, message, player);
    return TriggerWho::Player(player);
}

// One region function: its shape, who it counts, its count message and the
// message for a bad side or player (%d takes the value).
struct RegionForm {
    TriggerShape shape;
    TriggerWho::Kind who;
    Syntax syntax;
    const char* whoMessage = nullptr;
};

// A region function's arguments, read and checked: nothing raises after.
struct RegionArgs {
    TriggerShape shape = TriggerShape::kPoly;
    TriggerWho who;
    int32_t max = 0;
    int32_t mask = 0;
    int pointArgs = 0;  // polygons: arguments 1..pointArgs hold the points
    Circle circle{};
    float start = 0.0f, sweep = 0.0f;
    OrientedRect rect;
};

inline RegionArgs CheckRegion(lua_State* L, const RegionForm& form) {
    RegionArgs a;
    a.shape = form.shape;
    const int extra = form.who == TriggerWho::kAnyone ? 0 : 1;
    const int count = Count(L);
    int shapeArgs = 5;
    switch (form.shape) {
    case TriggerShape::kPoly:
        shapeArgs = count - 2 - extra;
        if (shapeArgs % 2 != 0 || shapeArgs < 6) FailCount(L, form.syntax);
        CheckNumbers(L, shapeArgs);
        a.pointArgs = shapeArgs;
        break;
    case TriggerShape::kCircle:
        shapeArgs = 3;
        ExpectCount(L, shapeArgs + extra + 2, form.syntax);
        a.circle = CheckCircle(L);
        break;
    case TriggerShape::kSector: {
        ExpectCount(L, shapeArgs + extra + 2, form.syntax);
        const Sector s = CheckSector(L);
        a.circle = s.circle;
        a.start = s.start;
        a.sweep = s.sweep;
        break;
    }
    case TriggerShape::kOrRect:
        ExpectCount(L, shapeArgs + extra + 2, form.syntax);
        a.rect = CheckRect(L);
        break;
    }
    a.who = CheckWho(L, form.who, shapeArgs + 1, form.whoMessage);
    a.max = ScriptHost::CheckInt(L, shapeArgs + extra + 1);
    a.mask = ScriptHost::CheckInt(L, shapeArgs + extra + 2);
    return a;
}

// The region trigger of checked arguments (call it once nothing raises).
inline std::unique_ptr<CRegionTrigger> MakeRegion(lua_State* L, const RegionArgs& a) {
    switch (a.shape) {
    case TriggerShape::kPoly: return std::make_unique<CPolyTrigger>(a.mask, a.max, PolygonOf(L, a.pointArgs), a.who);
    case TriggerShape::kCircle:
        return std::make_unique<CCircleTrigger>(a.mask, a.max, a.circle.centre, a.circle.radius, a.who);
    case TriggerShape::kSector:
        return std::make_unique<CSectorTrigger>(a.mask, a.max, a.circle.centre, a.circle.radius, a.start, a.sweep,
                                                a.who);
    case TriggerShape::kOrRect: return std::make_unique<COrRectTrigger>(a.mask, a.max, a.rect, a.who);
    }
    return nullptr;
}

}  // namespace script
