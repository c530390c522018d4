// The script library `info`: the AI world's time, sight, distances, counts,
// current player and mine fields, how many units of a kind stand in a
// region right now, and whether a point lies inside a region trigger.
//
// Region counts take max 0 as "no limit"; they return the count and, when a
// unit was found, the last one's ID. Angles come in degrees as any number.

#include <cmath>
#include <cstdint>

#include "Engine/ai/UnitSet.h"
#include "Engine/math/Ground2d.h"
#include "Engine/scripting/AIWorldLuaInstance.h"
#include "Engine/scripting/ScriptRegions.h"
#include "Engine/scripting/ScriptSyntax.h"
#include "Engine/scripting/ScriptingModule.h"
#include "Engine/scripting/Trigger.h"
#include "Engine/scripting/TriggerSet.h"
#include "Engine/terrain/TerrainManager.h"
#include "Engine/terrain/TerrainMesh.h"
#include "Engine/units/Unit.h"

namespace {

using script::CheckCircle;
using script::CheckSide;
using script::Circle;
using script::Radians;
using script::Sector;
using script::Fail;

// Eye height above the ground at both ends of a sight line.
constexpr double kEyeHeight = 1.5;

enum Fn {
    kVisible,
    kDistSq,
    kSldsNum,
    kGetCounter,
    kGetCurPlayer,
    kMineField,
    kMineFieldNum,
    kMineFieldSide,
    kMineFieldCapacity,
    kMineFieldMinesNum,
    kMineFieldSetMinesNum,
    kMineFieldDensity,
    kMineFieldDiscovered,
    kMineFieldS,
    kInPoly,
    kInPolyN,
    kInCircle,
    kInCircleN,
    kInCircleP,
    kInSector,
    kInSectorN,
    kInOrRect,
    kInOrRectN,
    kTransgressPnt,
};

constexpr script::Syntax kSyntax[] = {
    {"visible", "visible(x1, y2, x2, y2)"},
    {"distSq", "distSq(x1, y2, x2, y2), distSq(ID, x, y), distSq(ID1, ID2)"},
    {"sldNum", "sldNum(nation)"},
    {"getCounter", "getCounter(type)",
     " type - - _TypeSoldier, _TypeTank, _TypeTruck, _TypeArmoredCar, _TypePlane, _TypeBoat, _TypeGun"},
    {"getCurPlayer", "getCurPlayer()"},
    {"mineField", "mineField(x, y, R)"},
    {"mineFieldNum", "mineFieldNum()"},
    {"mineFieldSide", "mineFieldSide(id)"},
    {"mineFieldCapacity", "mineFieldCapacity(id)"},
    {"mineFieldMinesNum", "mineFieldMinesNum(id)"},
    {"mineFieldSetMinesNum", "mineFieldSetMinesNum(id, num)"},
    {"mineFieldDensity", "mineFieldDensity(id)"},
    {"mineFieldDiscovered", "mineFieldDiscovered(id)"},
    {"getMineFieldS", "getMineFieldS(id)"},
    {"inPoly", "inPoly(x1, y1, x2, y2, x3, y3,..., max, unit_type)"},
    {"LUA: inPolyN", "inPolyN(x1, y1, x2, y2, x3, y3,..., side, max, unit_type)"},
    {"inCircle", "inCircle(x, y, R, max, unit_type)"},
    {"inCircleN", "inCircleN(x, y, R, nation, max, unit_type)"},
    {"inCircleP", "inCircleP(x, y, R, player, max, unit_type)"},
    {"inSector", "inSector(x, y, R, a1, a2, max, unit_type)"},
    {"inSectorN", "inSectorN(x, y, R, a1, a2, side, max, unit_type)"},
    {"inOrRect", "inOrRect(x, y, dir, l, w, max, unit_type)"},
    {"inOrRectN", "inOrRectN(x, y, dir, l, w, side, max, unit_type)"},
    {"transgressPnt", "transgressPnt(tr_id, x, y)"},
};

void Expect(lua_State* L, int n, Fn fn) { script::ExpectCount(L, n, kSyntax[fn]); }

CUnitSet* World() { return CUnitSet::Instance(); }

Point2d PointAt(lua_State* L, int first) {
    const double x = ScriptHost::CheckNumber(L, first);
    const double y = ScriptHost::CheckNumber(L, first + 1);
    return {x, y};
}

// ---- general

int Time(lua_State* L) {
    const CUnitSet* w = World();
    lua_pushnumber(L, w ? w->mWorldTime : 0.0);
    return 1;
}

int Visible(lua_State* L) {
    Expect(L, 4, kVisible);
    const Point2d a = PointAt(L, 1);
    const Point2d b = PointAt(L, 3);
    CUnitSet* w = World();
    if (!w) return 0;
    const CTerrainManager* terrain = CTerrainManager::Instance();
    const CTerrainMesh* mesh = terrain ? terrain->GetMesh() : nullptr;
    const bool ground = !mesh || mesh->IsLineClear(a, b, kEyeHeight, kEyeHeight);
    return script::PushBool(L, ground && w->isVisible(a, b));
}

// The position of the unit whose ID (any number, truncated) is argument n.
bool UnitPosition(lua_State* L, int n, Point2d& out) {
    const int32_t id = ScriptHost::NumberToInt(ScriptHost::CheckNumber(L, n));
    const CUnitSet* w = World();
    const CUnit* unit = w ? w->getUnit(id) : nullptr;
    if (!unit) return false;
    out = unit->mPosition;
    return true;
}

int DistSq(lua_State* L) {
    const int count = script::Count(L);
    Point2d a, b;
    switch (count) {
    case 4:
        a = PointAt(L, 1);
        b = PointAt(L, 3);
        break;
    case 3:
        if (!UnitPosition(L, 1, a)) return 0;
        b = PointAt(L, 2);
        break;
    case 2:
        if (!UnitPosition(L, 1, a) || !UnitPosition(L, 2, b)) return 0;
        break;
    default: script::FailCount(L, kSyntax[kDistSq]);
    }
    const double dx = b.x - a.x, dy = b.y - a.y;
    lua_pushnumber(L, dx * dx + dy * dy);
    return 1;
}

int SldsNum(lua_State* L) {
    Expect(L, 1, kSldsNum);
    const int32_t side = CheckSide(L, 1, "sldNum failed - invalid side - %d(needs _ALLIES, _AXIS)");
    const CUnitSet* w = World();
    return w ? script::PushId(L, int32_t(w->mSideSoldiers[side].Size())) : 0;
}

int GetCounter(lua_State* L) {
    Expect(L, 1, kGetCounter);
    const int32_t type = ScriptHost::CheckInt(L, 1);
    const CUnitSet* w = World();
    if (!w) return 0;
    // Planes (0x10) are not counted.
    const struct {
        int32_t bit;
        CUnitSet::KindList list;
    } kBits[] = {{0x01, CUnitSet::kSquads},      {0x02, CUnitSet::kTanks}, {0x04, CUnitSet::kTrucks},
                 {0x08, CUnitSet::kArmoredCars}, {0x20, CUnitSet::kBoats}, {0x40, CUnitSet::kGuns}};
    int32_t sum = 0;
    for (const auto& b : kBits)
        if (type & b.bit) sum += w->mOwnUnitCounts[size_t(b.list)];
    return script::PushId(L, sum);
}

int GetCurPlayer(lua_State* L) {
    Expect(L, 0, kGetCurPlayer);
    const CUnitSet* w = World();
    return w ? script::PushId(L, w->mCurrentPlayer) : 0;
}

// ---- mine fields

int MineField(lua_State* L) {
    Expect(L, 3, kMineField);
    const Point2d centre = PointAt(L, 1);
    const double radius = ScriptHost::CheckNumber(L, 3);
    CUnitSet* w = World();
    const CMineField* field = w ? w->getMineFieldAt(centre, radius) : nullptr;
    return field ? script::PushId(L, field->mID) : 0;
}

int MineFieldNum(lua_State* L) {
    Expect(L, 0, kMineFieldNum);
    const CUnitSet* w = World();
    return w ? script::PushId(L, int32_t(w->mMineFields.size())) : 0;
}

// The field of argument 1; the invalid-id message for an ID outside the
// list, null (nothing returned) for an empty slot.
CMineField* FieldArg(lua_State* L, Fn fn) {
    const int32_t id = ScriptHost::CheckInt(L, 1);
    const CUnitSet* w = World();
    if (!w || uint32_t(id) >= w->mMineFields.size())
        Fail(L, "%s failed - invalid minefield id - %d", kSyntax[fn].name, id);
    return w->mMineFields[uint32_t(id)].get();
}

// A mine field's value by its ID.
template <int32_t CMineField::*Field, Fn kFn>
int MineFieldValue(lua_State* L) {
    Expect(L, 1, kFn);
    const CMineField* f = FieldArg(L, kFn);
    return f ? script::PushId(L, f->*Field) : 0;
}

int MineFieldSetMinesNum(lua_State* L) {
    Expect(L, 2, kMineFieldSetMinesNum);
    CMineField* f = FieldArg(L, kMineFieldSetMinesNum);
    const int32_t mines = ScriptHost::CheckInt(L, 2);
    // Not limited to the capacity: scripts may overfill a field.
    if (f) f->mCounter = mines;
    return 0;
}

int MineFieldDensity(lua_State* L) {
    Expect(L, 1, kMineFieldDensity);
    const CMineField* f = FieldArg(L, kMineFieldDensity);
    if (!f) return 0;
    lua_pushnumber(L, double(f->mCounter) / f->mArea);
    return 1;
}

int MineFieldDiscovered(lua_State* L) {
    Expect(L, 1, kMineFieldDiscovered);
    const CMineField* f = FieldArg(L, kMineFieldDiscovered);
    return f ? script::PushBool(L, f->mDiscovered != 0) : 0;
}

int MineFieldS(lua_State* L) {
    Expect(L, 1, kMineFieldS);
    const CMineField* f = FieldArg(L, kMineFieldS);
    if (!f) return 0;
    lua_pushnumber(L, f->mArea);
    return 1;
}

// ---- region counts

// max and unit_type from arguments n and n + 1; max 0 is no limit.
struct Filter {
    uint32_t max;
    int32_t mask;
};
Filter FilterAt(lua_State* L, int n) {
    const int32_t max = ScriptHost::CheckInt(L, n);
    const int32_t mask = ScriptHost::CheckInt(L, n + 1);
    return {max == 0 ? UINT32_MAX : uint32_t(max), mask};
}

// The count, and the last unit's ID when one was found.
int Found(lua_State* L, uint32_t count, const CUnit* last) {
    lua_pushnumber(L, lua_Number(count));
    if (!last) return 1;
    script::PushId(L, last->mID);
    return 2;
}

// Runs the query (world, &last) -> count once every argument is read, and
// returns what it found.
template <class Query>
int Counted(lua_State* L, Query query) {
    CUnitSet* w = World();
    if (!w) return 0;
    CUnit* last = nullptr;
    const uint32_t count = query(*w, &last);
    return Found(L, count, last);
}

int InPoly(lua_State* L) {
    const int count = script::Count(L);
    if (count % 2 != 0 || count < 8) script::FailCount(L, kSyntax[kInPoly]);
    script::CheckNumbers(L, count - 2);
    const Filter f = FilterAt(L, count - 1);
    return Counted(L, [&](CUnitSet& w, CUnit** last) {
        return w.unitsInPoly(f.mask, script::PolygonOf(L, count - 2), last, f.max);
    });
}

int InPolyN(lua_State* L) {
    const int count = script::Count(L);
    if (count % 2 == 0 || count < 9) script::FailCount(L, kSyntax[kInPolyN]);
    script::CheckNumbers(L, count - 3);
    const int32_t side = CheckSide(L, count - 2, "inPolyN failed - invalid side - %d(needs _ALLIES, _AXIS)");
    const Filter f = FilterAt(L, count - 1);
    return Counted(L, [&](CUnitSet& w, CUnit** last) {
        return w.unitsInPolyN(f.mask, script::PolygonOf(L, count - 3), side, last, f.max);
    });
}


int InCircle(lua_State* L) {
    Expect(L, 5, kInCircle);
    const Circle c = CheckCircle(L);
    const Filter f = FilterAt(L, 4);
    return Counted(L, [&](CUnitSet& w, CUnit** last) {
        return w.unitsInCircle(f.mask, c.centre, last, f.max, c.radius);
    });
}

int InCircleN(lua_State* L) {
    Expect(L, 6, kInCircleN);
    const Circle c = CheckCircle(L);
    const int32_t side = CheckSide(L, 4, "inCircleN failed - invalid side - %d(needs _ALLIES, _AXIS)");
    const Filter f = FilterAt(L, 5);
    return Counted(L, [&](CUnitSet& w, CUnit** last) {
        return w.unitsInCircleN(f.mask, c.centre, side, last, f.max, c.radius);
    });
}

int InCircleP(lua_State* L) {
    Expect(L, 6, kInCircleP);
    const Circle c = CheckCircle(L);
    const int32_t player = ScriptHost::CheckInt(L, 4);
    const CUnitSet* world = World();
    if (!world || uint32_t(player) >= uint32_t(world->mPlayerCount))
        Fail(L, "inCircleP failed - player id(%d) not possible", player);
    const Filter f = FilterAt(L, 5);
    return Counted(L, [&](CUnitSet& w, CUnit** last) {
        return w.unitsInCircleP(f.mask, c.centre, player, last, f.max, c.radius);
    });
}

Sector SectorAt(lua_State* L) {
    const Circle c = CheckCircle(L);
    const double a1 = ScriptHost::CheckNumber(L, 4);
    const double a2 = ScriptHost::CheckNumber(L, 5);
    return {c, Radians(a1), Radians(a2)};
}

int InSector(lua_State* L) {
    Expect(L, 7, kInSector);
    const Sector s = SectorAt(L);
    const Filter f = FilterAt(L, 6);
    return Counted(L, [&](CUnitSet& w, CUnit** last) {
        return w.unitsInSector(f.mask, s.circle.centre, s.start, s.sweep, last, f.max, s.circle.radius);
    });
}

int InSectorN(lua_State* L) {
    Expect(L, 8, kInSectorN);
    const Sector s = SectorAt(L);
    const int32_t side = CheckSide(L, 6, "inSectorN failed - invalid side - %d(needs _ALLIES, _AXIS)");
    const Filter f = FilterAt(L, 7);
    return Counted(L, [&](CUnitSet& w, CUnit** last) {
        return w.unitsInSectorN(f.mask, s.circle.centre, s.start, s.sweep, side, last, f.max, s.circle.radius);
    });
}

// Centre, direction in degrees, length and width; Set adds half the diagonal.
OrientedRect RectAt(lua_State* L) {
    const Point2d centre = PointAt(L, 1);
    const double dir = ScriptHost::CheckNumber(L, 3);
    const double length = ScriptHost::CheckNumber(L, 4);
    const double width = ScriptHost::CheckNumber(L, 5);
    OrientedRect rect;
    rect.Set(centre, Radians(dir), length, width);
    return rect;
}

int InOrRect(lua_State* L) {
    Expect(L, 7, kInOrRect);
    const OrientedRect rect = RectAt(L);
    const Filter f = FilterAt(L, 6);
    return Counted(L, [&](CUnitSet& w, CUnit** last) { return w.unitsInOrRect(f.mask, rect, last, f.max); });
}

int InOrRectN(lua_State* L) {
    Expect(L, 8, kInOrRectN);
    const OrientedRect rect = RectAt(L);
    const int32_t side = CheckSide(L, 6, "inOrRectN failed - invalid side - %d(needs _ALLIES, _AXIS)");
    const Filter f = FilterAt(L, 7);
    return Counted(L, [&](CUnitSet& w, CUnit** last) { return w.unitsInOrRectN(f.mask, rect, side, last, f.max); });
}

// ---- triggers

int TransgressPnt(lua_State* L) {
    Expect(L, 3, kTransgressPnt);
    const int32_t id = ScriptHost::CheckInt(L, 1);
    CTriggerSet& triggers = MissionTriggers();
    const CTrigger* trigger = uint32_t(id) < uint32_t(triggers.GetCount()) ? triggers.Get(id) : nullptr;
    if (!trigger) Fail(L, "transgressPnt failed - invalid trigger id - %d", id);
    if (!trigger->IsRegion()) Fail(L, "transgressPnt failed - trigger(%d) is not transgress trigger", id);
    const Point2d p = PointAt(L, 2);
    return script::PushBool(L, static_cast<const CRegionTrigger*>(trigger)->Contains(p));
}

}  // namespace

const ScriptFunction kInfoLibrary[] = {
    {"time", Time},
    {"visible", Visible},
    {"distSq", DistSq},
    {"sldsNum", SldsNum},
    {"getCounter", GetCounter},
    {"getCurPlayer", GetCurPlayer},
    {"mineField", MineField},
    {"mineFieldNum", MineFieldNum},
    {"mineFieldSide", MineFieldValue<&CMineField::mSide, kMineFieldSide>},
    {"mineFieldCapacity", MineFieldValue<&CMineField::mCapacity, kMineFieldCapacity>},
    {"mineFieldMinesNum", MineFieldValue<&CMineField::mCounter, kMineFieldMinesNum>},
    {"mineFieldSetMinesNum", MineFieldSetMinesNum},
    {"mineFieldDensity", MineFieldDensity},
    {"mineFieldDiscovered", MineFieldDiscovered},
    {"mineFieldS", MineFieldS},
    {"inPoly", InPoly},
    {"inPolyN", InPolyN},
    {"inCircle", InCircle},
    {"inCircleN", InCircleN},
    {"inCircleP", InCircleP},
    {"inSector", InSector},
    {"inSectorN", InSectorN},
    {"inOrRect", InOrRect},
    {"inOrRectN", InOrRectN},
    {"transgressPnt", TransgressPnt},
    {nullptr, nullptr},
};
