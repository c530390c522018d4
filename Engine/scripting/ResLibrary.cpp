// The script library `res`: the strategic points' stocks of food,
// ammunition and fuel, their owners, names and icons, and the bonus points.
// A point's ID is its index in its list.
//
// Scripts take and add only positive quantities: a negative one is refused
// like the add functions refuse it (the points' take operations still let
// unit code hand a negative amount back).

#include <cmath>
#include <cstdint>

#include "Engine/ai/UnitSet.h"
#include "Engine/core/String.h"
#include "Engine/scripting/AIWorldLuaInstance.h"
#include "Engine/scripting/ScriptSyntax.h"

namespace {

using script::Fail;

// Each value is a row number in kSyntax, so both lists must keep the same order: a value inserted
// here without its row at the same place makes later functions report another function's name and
// syntax. addPoint has no value because it checks no argument count and raises no message of its
// own.
enum Fn {
    kGetFuel,
    kGetAmmo,
    kGetFood,
    kTakeFuel,
    kTakeAmmo,
    kTakeFood,
    kGivePoint,
    kGetPointOwner,
    kGetPoint,
    kGetPointPos,
    kSetNameIcon,
    kAddFuel,
    kAddAmmo,
    kAddFood,
    kGetBonusPoint,
    kGetBonusPointPos,
    kGiveBonusPoint,
    kGetBonusPointOwner,
};

// The first text of a row is the name that error messages show, not the one scripts call, which
// stands in kResLibrary. The two may differ: a script calling getPoint with an unknown name reads
// "resGetPoint failed - ...".
constexpr script::Syntax kSyntax[] = {
    {"getFuel", "getFuel(pointID)"},
    {"getAmmo", "getAmmo(pointID)"},
    {"getFood", "getFood(pointID)"},
    {"takeFuel", "takeFuel(pointID, fuel)"},
    {"takeAmmo", "takeAmmo(pointID, ammo)"},
    {"takeFood", "takeFood(pointID, food)"},
    {"givePoint", "givePoint(player, pointID)"},
    {"getPointOwner", "getPointOwner(pointID)"},
    {"resGetPoint", "resGetPoint(str_name)"},
    {"resGetPointPos", "resGetPointPos(id)"},
    {"setNameIcon", "setNameIcon(pointID, objectID, screenshot)"},
    {"addFuel", "addFuel(pointID, fuel)"},
    {"addAmmo", "addAmmo(pointID, ammo)"},
    {"addFood", "addFood(pointID, food)"},
    {"getBonusPoint", "getBonusPoint(str_name)"},
    {"getBonusPointPos", "getBonusPointPos(id)"},
    {"giveBonusPoint", "giveBonusPoint(player, pointID)"},
    {"getBonusPointOwner", "getBonusPointOwner(pointID)"},
};

const char* Name(Fn fn) { return kSyntax[fn].name; }
void Expect(lua_State* L, int n, Fn fn) { script::ExpectCount(L, n, kSyntax[fn]); }

// Null while no unit set exists. PointId, PlayerArg and PointByName test for that and raise, so
// the functions here run one of them before they rely on the world.
CUnitSet* World() { return CUnitSet::Instance(); }

// The ID of argument n when it names a point of the list, else `message`
// (with the function's name and the ID) raised.
int32_t PointId(lua_State* L, int n, Fn fn, const char* message, bool bonus = false) {
    const int32_t id = ScriptHost::CheckInt(L, n);
    const CUnitSet* w = World();
    // Without a world the size is 0, so the range test below fails first and w is never
    // dereferenced. The same test catches negative IDs: -1 cast to unsigned is 4294967295, which
    // is past the end of the list.
    const size_t size = !w ? 0 : bonus ? w->mBonusPoints.size() : w->mStrategicPoints.size();
    // A saved game may leave a slot empty: no point there either.
    const bool held = uint32_t(id) < size &&
                      (bonus ? w->mBonusPoints[uint32_t(id)] != nullptr : w->mStrategicPoints[uint32_t(id)] != nullptr);
    // The raise has to end the call, since Point and Bonus index with the returned ID and check
    // nothing themselves.
    if (!held) Fail(L, message, Name(fn), id);
    return id;
}

// Only for an ID that PointId has accepted with bonus false; neither the world, the range nor an
// empty slot is tested again.
CStrategicPoint& Point(int32_t id) { return *World()->mStrategicPoints[uint32_t(id)]; }
// The ID must come from PointId with bonus true. One checked against the strategic points may lie
// outside this list.
CBonusPoint& Bonus(int32_t id) { return *World()->mBonusPoints[uint32_t(id)]; }

// All three messages are formatted with the function's name and then the ID, so a new one needs %s
// before %d.
constexpr const char* kBadPointId = "%s failed - invalid point ID - %d";
constexpr const char* kBadStrategicId = "%s failed - invalid strategic point ID - %d";
constexpr const char* kBadId = "%s failed - invalid id: %d";

// A player argument: 0 .. the player count - 1.
int32_t PlayerArg(lua_State* L, int n, Fn fn) {
    const int32_t player = ScriptHost::CheckInt(L, n);
    const CUnitSet* w = World();
    // The unsigned comparison covers both ends: with 4 players 0 to 3 pass, while 4 and -1
    // (4294967295) are refused.
    if (!w || uint32_t(player) >= uint32_t(w->mPlayerCount))
        Fail(L, "%s failed - invalid player ID - %d", Name(fn), player);
    return player;
}

// ---- stocks

int GetStock(lua_State* L, Fn fn, double CStrategicPoint::*stock) {
    Expect(L, 1, fn);
    const CStrategicPoint& p = Point(PointId(L, 1, fn, kBadPointId));
    // Stocks are fractional but scripts see whole units: 12.9 reads as 12. TakeStock truncates the
    // same way, so a script can take the full amount it was told.
    lua_pushnumber(L, std::trunc(p.*stock));
    return 1;
}

int GetFuel(lua_State* L) { return GetStock(L, kGetFuel, &CStrategicPoint::mFuel); }
int GetAmmo(lua_State* L) { return GetStock(L, kGetAmmo, &CStrategicPoint::mAmmo); }
int GetFood(lua_State* L) { return GetStock(L, kGetFood, &CStrategicPoint::mFood); }

// `stock` is what the request is measured against and `take` is what carries it out, so both must
// belong to the same resource.
int TakeStock(lua_State* L, Fn fn, double CStrategicPoint::*stock, double (CStrategicPoint::*take)(double)) {
    Expect(L, 2, fn);
    CStrategicPoint& p = Point(PointId(L, 1, fn, kBadPointId));
    const int32_t n = ScriptHost::CheckInt(L, 2);
    // Tested before the stock, because a negative quantity would pass the comparison below and
    // reach the take operation. Zero is accepted.
    if (n < 0) Fail(L, "%s failed - negative quantity %d", Name(fn), n);
    // With 12.9 in stock a request for 12 passes and one for 13 is refused, although 13 is what
    // 12.9 would round to.
    if (double(n) > std::trunc(p.*stock)) Fail(L, "%s failed - quantity %d not available", Name(fn), n);
    (p.*take)(double(n));
    return 0;
}

int TakeFuel(lua_State* L) { return TakeStock(L, kTakeFuel, &CStrategicPoint::mFuel, &CStrategicPoint::TakeFuel); }
int TakeAmmo(lua_State* L) { return TakeStock(L, kTakeAmmo, &CStrategicPoint::mAmmo, &CStrategicPoint::TakeAmmo); }
int TakeFood(lua_State* L) { return TakeStock(L, kTakeFood, &CStrategicPoint::mFood, &CStrategicPoint::TakeFood); }

int AddStock(lua_State* L, Fn fn, double CStrategicPoint::*stock) {
    Expect(L, 2, fn);
    CStrategicPoint& p = Point(PointId(L, 1, fn, kBadPointId));
    const int32_t n = ScriptHost::CheckInt(L, 2);
    if (n < 0) Fail(L, "%s failed - negative quantity %d", Name(fn), n);
    // The stock's fraction survives: 12.9 plus 5 is 17.9, which getFuel and its like report as 17.
    p.*stock += double(n);
    return 0;
}

int AddFuel(lua_State* L) { return AddStock(L, kAddFuel, &CStrategicPoint::mFuel); }
int AddAmmo(lua_State* L) { return AddStock(L, kAddAmmo, &CStrategicPoint::mAmmo); }
int AddFood(lua_State* L) { return AddStock(L, kAddFood, &CStrategicPoint::mFood); }

// ---- strategic points

int GivePoint(lua_State* L) {
    Expect(L, 2, kGivePoint);
    const int32_t player = PlayerArg(L, 1, kGivePoint);
    // PlayerArg has already raised if there is no world. It also runs first, so a call with both
    // arguments wrong reports the player.
    World()->giveStrategicPoint(player, PointId(L, 2, kGivePoint, kBadStrategicId));
    return 0;
}

int GetPointOwner(lua_State* L) {
    Expect(L, 1, kGetPointOwner);
    return script::PushId(L, World()->getStrategicPointOwner(PointId(L, 1, kGetPointOwner, kBadPointId)));
}

// Scripts call it for nothing; it gives back what the call received last,
// as it always has, and nil when there was nothing.
int AddPoint(lua_State* L) {
    // Any number of arguments is accepted: addPoint(3, 7) returns 7.
    if (script::Count(L) == 0) lua_pushnil(L);
    else lua_pushvalue(L, -1);
    return 1;
}

// The ID of the point named by argument 1 (from `find`), or the message
// with the name as the script gave it.
template <class Find>
int PointByName(lua_State* L, Fn fn, Find find) {
    Expect(L, 1, fn);
    const char* name = script::CheckName(L, 1);
    const CUnitSet* w = World();
    // -1 stands for "no such point", so a missing world ends in the same invalid name error as an
    // unknown name.
    const int32_t id = w ? find(*w, Utf8ToWide(name)) : -1;
    if (id == -1) Fail(L, "%s failed - invalid name: %s", Name(fn), name);
    return script::PushId(L, id);
}

int GetPoint(lua_State* L) {
    return PointByName(L, kGetPoint, [](const CUnitSet& w, const WString& n) { return w.getStrategicPointId(n); });
}

// The return value is the number of Lua results: a script receives x and y as two values, not a
// table.
int PushPosition(lua_State* L, const Point2d& p) {
    lua_pushnumber(L, p.x);
    lua_pushnumber(L, p.y);
    return 2;
}

int GetPointPos(lua_State* L) {
    Expect(L, 1, kGetPointPos);
    return PushPosition(L, Point(PointId(L, 1, kGetPointPos, kBadId)).mPosition);
}

int SetNameIcon(lua_State* L) {
    Expect(L, 3, kSetNameIcon);
    const int32_t id = PointId(L, 1, kSetNameIcon, kBadStrategicId);
    uint64_t bytes = 0;
    const char* objectId = script::KeptText(L, 2, &bytes);
    const char* screenShot = script::KeptText(L, 3, &bytes);
    // Spent after all arguments are read and before either text is stored: when the allowance
    // refuses, the error leaves the point's object ID and screenshot as they were.
    script::Spend(L, MissionItem::kText, bytes);
    World()->setStrategicPointObjectId(id, Utf8ToWide(objectId));
    Point(id).mScreenShot = Utf8ToWide(screenShot);
    return 0;
}

// ---- bonus points

int GetBonusPoint(lua_State* L) {
    return PointByName(L, kGetBonusPoint, [](const CUnitSet& w, const WString& n) { return w.getBonusPointId(n); });
}

int GetBonusPointPos(lua_State* L) {
    Expect(L, 1, kGetBonusPointPos);
    // The final true makes PointId check the bonus list, the one Bonus then indexes; the other
    // bonus functions that take an ID need it too.
    return PushPosition(L, Bonus(PointId(L, 1, kGetBonusPointPos, kBadId, true)).mPosition);
}

int GiveBonusPoint(lua_State* L) {
    Expect(L, 2, kGiveBonusPoint);
    const int32_t player = PlayerArg(L, 1, kGiveBonusPoint);
    World()->giveBonusPoint(player, PointId(L, 2, kGiveBonusPoint, kBadStrategicId, true));
    return 0;
}

int GetBonusPointOwner(lua_State* L) {
    Expect(L, 1, kGetBonusPointOwner);
    return script::PushId(L, World()->getBonusPointOwner(PointId(L, 1, kGetBonusPointOwner, kBadStrategicId, true)));
}

}  // namespace

// The null pair marks the end of the list, so new functions go above it.
const ScriptFunction kResLibrary[] = {
    {"getFuel", GetFuel},
    {"getAmmo", GetAmmo},
    {"getFood", GetFood},
    {"takeFuel", TakeFuel},
    {"takeAmmo", TakeAmmo},
    {"takeFood", TakeFood},
    {"givePoint", GivePoint},
    {"getPointOwner", GetPointOwner},
    {"addPoint", AddPoint},
    {"getPoint", GetPoint},
    {"getPointPos", GetPointPos},
    {"setNameIcon", SetNameIcon},
    {"addFuel", AddFuel},
    {"addAmmo", AddAmmo},
    {"addFood", AddFood},
    {"getBonusPoint", GetBonusPoint},
    {"getBonusPointPos", GetBonusPointPos},
    {"giveBonusPoint", GiveBonusPoint},
    {"getBonusPointOwner", GetBonusPointOwner},
    {nullptr, nullptr},
};
