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

using script::CheckSide;
using script::Fail;

// Eye height above the ground at both ends of a sight line.
constexpr double kEyeHeight = 1.5;

// The order is part of the code: a value indexes kSyntax directly, and kInPoly through kInOrRectN,
// less kInPoly, index kRegionForms. A new function therefore needs its enumerator and its table
// row at the same position, or every later function reports the usage text of a neighbour.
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

// One row per Fn value, in the same order. The names here serve messages such as the one FieldArg
// raises; the names bound to the functions stand in kInfoLibrary.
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

// Null while there is no world, so callers test it before use. Most then return no value to the
// script, Time pushes 0 and FieldArg raises its invalid-id message.
CUnitSet* World() { return CUnitSet::Instance(); }

// Reads two neighbouring arguments, so first = 3 takes x from argument 3 and y from argument 4.
Point2d PointAt(lua_State* L, int first) {
    const double x = script::CheckGround(L, first);
    const double y = script::CheckGround(L, first + 1);
    return {x, y};
}

// ---- general

int Time(lua_State* L) {
    // Unlike the other queries this one pushes 0 when there is no world, so a script can do
    // arithmetic on the result at once. The argument count is not checked.
    const CUnitSet* w = World();
    lua_pushnumber(L, w ? w->mWorldTime : 0.0);
    return 1;
}

int Visible(lua_State* L) {
    Expect(L, 4, kVisible);
    const Point2d a = PointAt(L, 1);
    const Point2d b = PointAt(L, 3);
    CUnitSet* w = World();
    // The arguments are read before this test, so a bad coordinate is reported even when there is
    // no world. Returning 0 here means "no results", which a Lua script sees as nil and not as
    // false.
    if (!w) return 0;
    const CTerrainManager* terrain = CTerrainManager::Instance();
    // Without a terrain or a mesh the ground blocks nothing, and the world's own isVisible decides
    // alone.
    const CTerrainMesh* mesh = terrain ? terrain->GetMesh() : nullptr;
    const bool ground = !mesh || mesh->IsLineClear(a, b, kEyeHeight, kEyeHeight);
    // isVisible is asked only once the ground line is clear.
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

// The number of arguments selects the form: four are two points, three are a unit and a point, two
// are two units. The result stays squared, so (0, 0, 3, 4) gives 25 and a script compares it with
// the square of its range.
int DistSq(lua_State* L) {
    const int count = script::Count(L);
    Point2d a, b;
    switch (count) {
    case 4:
        a = PointAt(L, 1);
        b = PointAt(L, 3);
        break;
    case 3:
        // An unknown unit yields no value at all, because 0 would read as "at the same spot".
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
    // The side goes straight into mSideSoldiers as an index, and CheckSide is the one check before
    // that.
    const int32_t side = CheckSide(L, 1, "sldNum failed - invalid side - %d(needs _ALLIES, _AXIS)");
    const CUnitSet* w = World();
    return w ? script::PushId(L, int32_t(w->mSideSoldiers[side].Size())) : 0;
}

// The argument is a bit mask, so one call can add up several kinds: 0x03 gives squads plus tanks.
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
    // Bits without a row in the table add nothing. A mask of 0 therefore still returns a number,
    // namely 0.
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
    const double radius = script::CheckGround(L, 3);
    CUnitSet* w = World();
    // No field in reach gives no value instead of a number, since 0 passes FieldArg's range check
    // and can be a field's ID.
    const CMineField* field = w ? w->getMineFieldAt(centre, radius) : nullptr;
    return field ? script::PushId(L, field->mID) : 0;
}

int MineFieldNum(lua_State* L) {
    Expect(L, 0, kMineFieldNum);
    const CUnitSet* w = World();
    // This is the length of the list with its empty slots included, so IDs from 0 up to this
    // number less one pass FieldArg, though some of them may name no field.
    return w ? script::PushId(L, int32_t(w->mMineFields.size())) : 0;
}

// The field of argument 1; the invalid-id message for an ID outside the
// list, null (nothing returned) for an empty slot.
CMineField* FieldArg(lua_State* L, Fn fn) {
    // The casts below let one comparison catch both ends: -1 becomes 4294967295 and is out of
    // range like an ID that is too large. A missing world is reported as an invalid ID as well.
    const int32_t id = ScriptHost::CheckInt(L, 1);
    const CUnitSet* w = World();
    if (!w || uint32_t(id) >= w->mMineFields.size())
        Fail(L, "%s failed - invalid minefield id - %d", kSyntax[fn].name, id);
    // Relies on Fail not coming back, as w may be null or the index out of range otherwise. The
    // world's list keeps ownership of the field.
    return w->mMineFields[uint32_t(id)].get();
}

// A mine field's value by its ID.
template <int32_t CMineField::*Field, Fn kFn>
int MineFieldValue(lua_State* L) {
    // The member and its message row are template arguments, which makes each instance a plain
    // function that kInfoLibrary can list without a wrapper.
    Expect(L, 1, kFn);
    const CMineField* f = FieldArg(L, kFn);
    return f ? script::PushId(L, f->*Field) : 0;
}

int MineFieldSetMinesNum(lua_State* L) {
    Expect(L, 2, kMineFieldSetMinesNum);
    CMineField* f = FieldArg(L, kMineFieldSetMinesNum);
    // Read before the null test, so the second argument is checked even when the slot turns out to
    // be empty.
    const int32_t mines = ScriptHost::CheckInt(L, 2);
    // Not limited to the capacity: scripts may overfill a field.
    if (f) f->mCounter = mines;
    return 0;
}

int MineFieldDensity(lua_State* L) {
    Expect(L, 1, kMineFieldDensity);
    const CMineField* f = FieldArg(L, kMineFieldDensity);
    if (!f) return 0;
    // Mines per unit of area: 50 mines on an area of 200 give 0.25. The cast makes this a
    // floating-point division whatever type the area has.
    lua_pushnumber(L, double(f->mCounter) / f->mArea);
    return 1;
}

// An empty slot returns nothing, which a script can tell apart from the false of a field not yet
// discovered.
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

constexpr script::RegionForm kRegionForms[] = {
    {TriggerShape::kPoly, TriggerWho::kAnyone, kSyntax[kInPoly]},
    {TriggerShape::kPoly, TriggerWho::kSide, kSyntax[kInPolyN], "inPolyN failed - invalid side - %d(needs _ALLIES, _AXIS)"},
    {TriggerShape::kCircle, TriggerWho::kAnyone, kSyntax[kInCircle]},
    {TriggerShape::kCircle, TriggerWho::kSide, kSyntax[kInCircleN],
     "inCircleN failed - invalid side - %d(needs _ALLIES, _AXIS)"},
    {TriggerShape::kCircle, TriggerWho::kPlayer, kSyntax[kInCircleP], "inCircleP failed - player id(%d) not possible"},
    {TriggerShape::kSector, TriggerWho::kAnyone, kSyntax[kInSector]},
    {TriggerShape::kSector, TriggerWho::kSide, kSyntax[kInSectorN],
     "inSectorN failed - invalid side - %d(needs _ALLIES, _AXIS)"},
    {TriggerShape::kOrRect, TriggerWho::kAnyone, kSyntax[kInOrRect]},
    {TriggerShape::kOrRect, TriggerWho::kSide, kSyntax[kInOrRectN],
     "inOrRectN failed - invalid side - %d(needs _ALLIES, _AXIS)"},
};

// info.inPoly .. inOrRectN: how many units of the mask (up to max, 0 for no
// limit) the region holds now, and the last one's ID when one was found.
// The count is the one a trigger of that region would make.
template <Fn kFn>
int InRegion(lua_State* L) {
    // Subtracting kInPoly turns the function into its row: kInCircle is two places after kInPoly
    // and so takes row 2, the circle for anyone.
    const script::RegionArgs args = script::CheckRegion(L, kRegionForms[kFn - kInPoly]);
    // Tested after the arguments, so a faulty call is reported with or without a world.
    if (!World()) return 0;
    uint32_t count = 0;
    const CUnit* last = nullptr;
    {
        // The block ends the region's life before the results are pushed. Only the count and a
        // pointer to a unit leave it, and a Lua error raised by longjmp further down would have
        // skipped the destructor.
        const std::unique_ptr<CRegionTrigger> region = script::MakeRegion(L, args);
        CUnit* found = nullptr;
        count = region->Count(&found, region->Limit());
        last = found;
    }
    lua_pushnumber(L, lua_Number(count));
    // With no unit found the script gets the count alone, so in "n, id = info.inCircle(...)" the
    // id is nil.
    if (!last) return 1;
    script::PushId(L, last->mID);
    return 2;
}

// ---- triggers

int TransgressPnt(lua_State* L) {
    // A pure geometry test: it asks whether the point lies in the trigger's region and looks at no
    // units.
    Expect(L, 3, kTransgressPnt);
    const int32_t id = ScriptHost::CheckInt(L, 1);
    CTriggerSet& triggers = MissionTriggers();
    // The unsigned comparison also turns away negative IDs, so Get is called only with an index
    // below GetCount.
    const CTrigger* trigger = uint32_t(id) < uint32_t(triggers.GetCount()) ? triggers.Get(id) : nullptr;
    if (!trigger) Fail(L, "transgressPnt failed - invalid trigger id - %d", id);
    const CRegionTrigger* region = trigger->Region();
    if (!region) Fail(L, "transgressPnt failed - trigger(%d) is not transgress trigger", id);
    // Read last, so a wrong trigger ID is reported ahead of a wrong coordinate.
    const Point2d p = PointAt(L, 2);
    return script::PushBool(L, region->Contains(p));
}

}  // namespace

// Binds the names scripts use to the functions above. The null row marks the end, so new rows go
// before it. The template argument of an InRegion row alone decides its shape, its owner filter
// and its usage text, and must fit the name beside it.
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
    {"inPoly", InRegion<kInPoly>},
    {"inPolyN", InRegion<kInPolyN>},
    {"inCircle", InRegion<kInCircle>},
    {"inCircleN", InRegion<kInCircleN>},
    {"inCircleP", InRegion<kInCircleP>},
    {"inSector", InRegion<kInSector>},
    {"inSectorN", InRegion<kInSectorN>},
    {"inOrRect", InRegion<kInOrRect>},
    {"inOrRectN", InRegion<kInOrRectN>},
    {"transgressPnt", TransgressPnt},
    {nullptr, nullptr},
};
