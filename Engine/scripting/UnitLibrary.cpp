// The script library `unit`: orders, crews, state changes, queries, spawns,
// region tests, players and the selection, on the units of the one AI world.
//
// A unit ID that names no unit is quietly nothing for most functions; the
// exceptions raise. Spawns check everything, the type included, before they
// build: a type without model or squad info raises "<function> failed -
// unknown type - <type>" and nothing is made. Orders go into the unit's order
// queue; the defended-path order owns its polygon.

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "Engine/ai/UnitRegion.h"
#include "Engine/ai/UnitSet.h"
#include "Engine/math/Ground2d.h"
#include "Engine/models/ModelInstance.h"
#include "Engine/models/ModelsPool.h"
#include "Engine/models/VehicleModel.h"
#include "Engine/scripting/AIWorldLuaInstance.h"
#include "Engine/scripting/ScriptHandler.h"
#include "Engine/scripting/ScriptingModule.h"
#include "Engine/scripting/Trigger.h"
#include "Engine/scripting/TriggerSet.h"
#include "Engine/units/ComplexElement.h"
#include "Engine/units/Plane.h"
#include "Engine/units/SimpleUnit.h"
#include "Engine/units/Soldier.h"
#include "Engine/units/Squad.h"
#include "Engine/units/Target.h"
#include "Engine/units/Unit.h"
#include "Engine/units/UnitFactory.h"
#include "Engine/units/Vehicle.h"

namespace {

using script::Fail;

// Scripts give and receive angles in degrees while units and regions work in radians: 90 becomes
// about 1.5708 on the way in, and kRadToDeg turns it back on the way out.
constexpr double kDegToRad = 0.017453292519943295;
constexpr double kRadToDeg = 57.29577951308232;

// Joins the pieces at compile time, so both arguments must be string literals. The %d stays in the
// text and is filled with the number of arguments the script really passed.
#define SYNTAX(name, text) name " failed - invalid number of arguments - %d(Syntax: " text ")"

CUnitSet* World() { return CUnitSet::Instance(); }
// Null stands both for an id without a unit and for a missing world, so callers need one test for
// the two cases.
CUnit* UnitAt(int32_t id) {
    CUnitSet* w = World();
    return w ? w->getUnit(id) : nullptr;
}
// The world's clock, handed to state changes that have to know when they began; 0 when there is no
// world.
double Now() {
    CUnitSet* w = World();
    return w ? w->mWorldTime : 0.0;
}
// The type flag is a set of bits and kTypeAny a mask of them: one shared bit is enough. Squads and
// groups are told apart by mKind instead.
bool IsSimple(const CUnit* u) { return (u->mTypeFlag & kTypeAny) != 0; }
bool IsVehicle(const CUnit* u) { return (u->mTypeFlag & kTypeVehicle) != 0; }
bool IsSquad(const CUnit* u) { return u->mKind == kUnitSquad; }
bool ValidPlayer(int32_t player) {
    CUnitSet* w = World();
    // False without a world, so a player that passes also proves that the world exists. The
    // unsigned comparison refuses negative numbers: with 4 players, 0 to 3 pass and -1 does not.
    return w && uint32_t(player) < uint32_t(w->mPlayerCount);
}
// These three answer null when the flag or kind does not match and also when the object is not of
// that class, so a caller tests the pointer once and need not ask IsVehicle, IsSimple or IsSquad
// first.
CVehicle* AsVehicle(CUnit* u) { return IsVehicle(u) ? dynamic_cast<CVehicle*>(u) : nullptr; }
CSimpleUnit* AsSimple(CUnit* u) { return IsSimple(u) ? dynamic_cast<CSimpleUnit*>(u) : nullptr; }
CSquad* AsSquad(CUnit* u) { return IsSquad(u) ? dynamic_cast<CSquad*>(u) : nullptr; }

// Argument 1 as a unit, with the count checked first.
CUnit* UnitArg(lua_State* L, int count, const char* syntax) {
    // A wrong count raises, but an id without a unit comes back as null. Most callers then return
    // at once with no results, which means the remaining arguments are not looked at and a bad one
    // among them goes unreported.
    script::ExpectCount(L, count, syntax);
    return UnitAt(ScriptHost::CheckInt(L, 1));
}

Point2d PointArgs(lua_State* L, int first) {
    // Reads two neighbouring arguments, so PointArgs(L, 2) takes 2 and 3. Both go through
    // CheckGround, the reader used in this file for ground coordinates and lengths, and not
    // through the plain number reader.
    const double x = script::CheckGround(L, first);
    const double y = script::CheckGround(L, first + 1);
    return {x, y};
}

// One order more for the mission (raises past its allowance).
void SpendOrder(lua_State* L, uint64_t points = 0) {
    // Ordinary orders leave points at 0 and pay for one order; a defended path also pays for its
    // corners. Call it after the last argument is read and before the order is made.
    script::Spend(L, {{MissionItem::kOrders, 1}, {MissionItem::kPolygonPoints, points}});
}

// ---- orders

int AddWave(lua_State* L) {
    // The order functions share this sequence: find the unit, read the other arguments, pay, then
    // queue. An argument that raises has therefore cost nothing and left the queue alone, and a
    // missing unit is not charged either.
    CUnit* u = UnitArg(L, 4, SYNTAX("addWave", "addWave(unitID, x, y, maxV)"));
    if (!u) return 0;
    const Point2d p = PointArgs(L, 2);
    const double speed = ScriptHost::CheckNumber(L, 4);
    SpendOrder(L);
    u->AddWave(p, true, speed);
    return 0;
}

int AddWedge(lua_State* L) {
    CUnit* u = UnitArg(L, 4, SYNTAX("addWedge", "addWedge(unitID, x, y, maxV)"));
    if (!u) return 0;
    const Point2d p = PointArgs(L, 2);
    const double speed = ScriptHost::CheckNumber(L, 4);
    SpendOrder(L);
    u->AddWedge(p, true, speed);
    return 0;
}

int AddDeploy(lua_State* L) {
    CUnit* u = UnitArg(L, 5, SYNTAX("addDeploy", "addDeploy(unitID, x, y, rot, maxV)"));
    if (!u) return 0;
    const Point2d p = PointArgs(L, 2);
    // The angle is multiplied as a double and narrowed to float once at the end, so the conversion
    // adds no second rounding.
    const float rot = float(double(ScriptHost::CheckFloat(L, 4)) * kDegToRad);
    const double speed = ScriptHost::CheckNumber(L, 5);
    SpendOrder(L);
    u->AddDeploy(p, rot, speed);
    return 0;
}

int AddPath(lua_State* L) {
    CUnit* u = UnitArg(L, 4, SYNTAX("addPath", "addPath(unitID, x, y, vel)"));
    if (!u) return 0;
    const Point2d p = PointArgs(L, 2);
    const double speed = ScriptHost::CheckNumber(L, 4);
    SpendOrder(L);
    u->AddPath(p, 0, speed);
    return 0;
}

int AddCover(lua_State* L) {
    CUnit* u = UnitArg(L, 1, SYNTAX("addCover", "addCover(unitID)"));
    if (!u) return 0;
    SpendOrder(L);
    // Vehicles and other units take different orders for the same script call. The script names no
    // place, so the second kind is given the unit's own position.
    if (IsVehicle(u))
        u->AddDyking();
    else
        u->AddCover(u->mPosition);
    return 0;
}

int AddDefPath(lua_State* L) {
    const int count = script::Count(L);
    // The arguments are the id, pairs of coordinates and the speed, so a valid count is even: 4
    // for one point, 8 for three. An odd count means half a point and is refused.
    if (count < 4 || count % 2 != 0)
        Fail(L, SYNTAX("addDefPath", "addDefPath(unitID, x1, y1, x2, y2, x3, y3,..., vel)"), count);
    const int32_t id = ScriptHost::CheckInt(L, 1);
    CUnit* u = UnitAt(id);
    if (!u) return 0;
    // Unlike a missing unit, which is ignored, a squad or other composite unit here is an error.
    if (!IsSimple(u)) Fail(L, "addDefPath failed - unit with id(%d) is not simple unit", id);
    // Read everything before the polygon exists: a reader may raise.
    script::CheckGrounds(L, 2, count - 1);
    const double speed = ScriptHost::CheckNumber(L, count);
    // Taking away the id and the speed leaves the coordinates: 8 arguments give (8 - 2) / 2 = 3
    // points to pay for.
    SpendOrder(L, uint64_t(count - 2) / 2);
    auto path = std::make_unique<CPolygon>();
    // With 8 arguments i runs over 2, 4 and 6 and stops before the speed at 8. Plain lua_tonumber
    // will do because CheckGrounds has already been over these arguments, and nothing may raise
    // while the polygon is held.
    for (int i = 2; i + 1 < count; i += 2) path->AddPoint({lua_tonumber(L, i), lua_tonumber(L, i + 1)});
    // Ownership of the polygon passes to the order here; path is empty afterwards and must not be
    // used again.
    u->AddDefPath(std::move(path), speed);
    return 0;
}

int AddFireState(lua_State* L) {
    CUnit* u = UnitArg(L, 2, SYNTAX("addFireState", "addFireState(unitID, switch)"));
    if (!u) return 0;
    const bool on = ScriptHost::CheckBool(L, 2) != 0;
    SpendOrder(L);
    // Joins the queue behind the unit's earlier orders, whereas setFireState changes the unit
    // during the call.
    u->AddOrder(std::make_unique<CTargetFireState>(on));
    return 0;
}

int AddAttackPnt(lua_State* L) {
    CUnit* u = UnitArg(L, 3, SYNTAX("addAttackPnt", "addAttackPnt(unitID, x, y)"));
    if (!u) return 0;
    const Point2d p = PointArgs(L, 2);
    SpendOrder(L);
    u->AddOrder(std::make_unique<CTargetAttackPnt>(p));
    return 0;
}

int AddUnload(lua_State* L) {
    script::ExpectCount(L, 2, SYNTAX("addUnload", "addUnload(unitID, iCrew)"));
    const int32_t id = ScriptHost::CheckInt(L, 1);
    CUnit* u = UnitAt(id);
    if (!u) return 0;
    CUnit* transport = nullptr;
    // The transport is worked out from the unit: a squad is asked which one it rides in, while a
    // vehicle is its own transport. Either way the order below gets the transport's id and goes to
    // the unit the script named.
    if (CSquad* squad = AsSquad(u)) {
        transport = squad->GetTransport();
        if (!transport) Fail(L, "addUnload failed - unit with id(%d) is not in transport", id);
    } else if (CVehicle* vehicle = AsVehicle(u)) {
        // The passengers are looked up instead of comparing the id with -1, so an id left over
        // from a squad that is gone also counts as no passengers.
        if (!UnitAt(vehicle->mPassengersId)) Fail(L, "addUnload failed - vehicle with id(%d) has no passengers", id);
        transport = vehicle;
    } else {
        Fail(L, "addUnload failed - unit with id(%d) is not a squad or vehicle", id);
    }
    const bool crew = ScriptHost::CheckBool(L, 2) != 0;
    SpendOrder(L);
    u->AddUnload(transport->mID, crew);
    return 0;
}

int AddLoad(lua_State* L) {
    script::ExpectCount(L, 3, SYNTAX("addLoad", "addLoad(unitID, transportID, iCrew)"));
    const int32_t id = ScriptHost::CheckInt(L, 1);
    CUnit* u = UnitAt(id);
    // A missing squad raises here, while a missing transport a few lines below is passed over in
    // silence. Scripts can thus order a squad into a vehicle that may have been lost, but must be
    // sure of the squad.
    if (!u) Fail(L, "addLoad failed - unit with id(%d) not found", id);
    if (!IsSquad(u)) Fail(L, "addLoad failed - unit with id(%d) is not a squad", id);
    const int32_t transportId = ScriptHost::CheckInt(L, 2);
    CUnit* transport = UnitAt(transportId);
    if (!transport) return 0;
    if (!IsVehicle(transport)) Fail(L, "addLoad failed - unit with id(%d) is not a vehicle", transportId);
    const bool crew = ScriptHost::CheckBool(L, 3) != 0;
    // Paid for only once squad, transport and flag have all been accepted; a vanished transport
    // costs nothing.
    SpendOrder(L);
    u->AddLoad(transportId, crew, WString(), 0.0);
    return 0;
}

// ---- crew and passengers

// The checks placeCrew and placePassengers share; the vehicle and the
// squad, or the raised message.
struct Boarding {
    // Both pointers are borrowed from the world and are never null in a returned value, since each
    // failed check raises instead of returning.
    CVehicle* vehicle;
    CSquad* squad;
};
Boarding CheckBoarding(lua_State* L, const char* fn, bool crew) {
    // fn goes into each message so that the error names the function the script called. The
    // vehicle is checked completely before argument 2 is read, so when both are wrong the vehicle
    // is the one reported.
    const int32_t vehId = ScriptHost::CheckInt(L, 1);
    CUnit* u = UnitAt(vehId);
    if (!u) Fail(L, "%s failed - unit with id(%d) is dead unit", fn, vehId);
    CVehicle* vehicle = AsVehicle(u);
    if (!vehicle) Fail(L, "%s failed - unit with id(%d) is not a vehicle", fn, vehId);
    // Boarding takes effect at once and not through the queue, so a vehicle or squad that is still
    // carrying out an order is refused.
    if (vehicle->mOrders.GetCurrent()) Fail(L, "%s failed - vehicle with id(%d) has a target", fn, vehId);
    // -1 marks an empty place. Only the place about to be filled is tested: a vehicle with a crew
    // can still take passengers, and the other way round.
    if (crew && vehicle->mCrewId != -1) Fail(L, "%s failed - vehicle with id(%d) already has a crew", fn, vehId);
    if (!crew && vehicle->mPassengersId != -1)
        Fail(L, "%s failed - vehicle with id(%d) already has a passengers", fn, vehId);
    const int32_t squadId = ScriptHost::CheckInt(L, 2);
    CUnit* s = UnitAt(squadId);
    if (!s) Fail(L, "%s failed - squad with id(%d) is dead unit", fn, squadId);
    CSquad* squad = AsSquad(s);
    if (!squad) Fail(L, "%s failed - unit with id(%d) is not a squad", fn, squadId);
    // A squad that already belongs to another unit cannot be placed.
    if (squad->GetParentUnit()) Fail(L, "%s failed - squad with id(%d) has a parent unit", fn, squadId);
    if (squad->mOrders.GetCurrent()) Fail(L, "%s failed - squad with id(%d) has a target", fn, squadId);
    return {vehicle, squad};
}

int PlaceCrew(lua_State* L) {
    script::ExpectCount(L, 2, SYNTAX("placeCrew", "placeCrew(vehID, squadID)"));
    const Boarding b = CheckBoarding(L, "placeCrew", true);
    const int32_t places = b.vehicle->GetCrewPlaces();
    const int32_t size = int32_t(b.squad->GetMembers()->size());
    // The size must match exactly: for a vehicle with 4 crew places a squad of 3 is refused as
    // well as one of 5. placePassengers makes no such comparison.
    if (size != places)
        Fail(L, "placeCrew failed - vehicle with id(%d) has %d crew places, squad with id(%d) has size - %d",
             b.vehicle->mID, places, b.squad->mID, size);
    b.squad->PlaceAsCrew(b.vehicle);
    return 0;
}

int PlacePassengers(lua_State* L) {
    script::ExpectCount(L, 2, SYNTAX("placePassengers", "placePassengers(vehID, squadID)"));
    const Boarding b = CheckBoarding(L, "placePassengers", false);
    // The common checks accept any vehicle, so the demand for a transport is made here; a crew can
    // be placed in other vehicles too.
    if (!b.vehicle->IsTransport())
        Fail(L, "placePassengers failed - vehicle with id(%d) is not a transport", b.vehicle->mID);
    b.squad->PlaceAsPassengers(b.vehicle);
    return 0;
}

int CrewQuery(lua_State* L, const char* fn, bool crew) {
    const int32_t id = ScriptHost::CheckInt(L, 1);
    CUnit* u = UnitAt(id);
    // Asking about a missing vehicle raises, unlike most queries here, which return nothing.
    // Scripts should test alive() first when the vehicle may be lost.
    if (!u) Fail(L, "%s failed - unit with id(%d) is dead unit", fn, id);
    CVehicle* vehicle = AsVehicle(u);
    if (!vehicle) Fail(L, "%s failed - unit with id(%d) is not a vehicle", fn, id);
    const int32_t squad = crew ? vehicle->mCrewId : vehicle->mPassengersId;
    // An empty place gives no result at all, which Lua reads as nil; the -1 is not passed on to
    // the script.
    return squad == -1 ? 0 : script::PushId(L, squad);
}

int GetPassengers(lua_State* L) {
    script::ExpectCount(L, 1, SYNTAX("getPassengers", "getPassengers(vehID)"));
    return CrewQuery(L, "getPassengers", false);
}

int GetCrew(lua_State* L) {
    script::ExpectCount(L, 1, SYNTAX("getCrew", "getCrew(vehID)"));
    return CrewQuery(L, "getCrew", true);
}

// ---- state changes

int Halt(lua_State* L) {
    if (CUnit* u = UnitArg(L, 1, SYNTAX("halt", "halt(unitID)"))) u->Halt();
    return 0;
}

int Run(lua_State* L) {
    script::ExpectCount(L, 1, SYNTAX("run", "run(unitID)"));
    const int32_t id = ScriptHost::CheckInt(L, 1);
    CUnit* u = UnitAt(id);
    if (!u) return 0;
    // Three cases: without a current order the unit is started; with a current order and more in
    // the queue the call raises as busy; with a current order and an empty queue it does nothing.
    const bool current = u->mOrders.GetCurrent() != nullptr;
    if (!u->mOrders.IsEmpty() && current) Fail(L, "run failed - unit with id(%d) is busy now", id);
    if (!current) u->Run(Now());
    return 0;
}

int Stop(lua_State* L) {
    if (CUnit* u = UnitArg(L, 1, SYNTAX("stop", "stop(unitID)"))) u->Stop(Now());
    return 0;
}

int Defer(lua_State* L) {
    if (CUnit* u = UnitArg(L, 1, SYNTAX("defer", "defer(unitID)"))) u->Defer(Now());
    return 0;
}

int Resume(lua_State* L) {
    script::ExpectCount(L, 1, SYNTAX("resume", "resume(unitID)"));
    const int32_t id = ScriptHost::CheckInt(L, 1);
    CUnit* u = UnitAt(id);
    // Raises for a missing unit, while halt, run, stop and defer let it pass.
    if (!u) Fail(L, "resume failed - unit with id(%d) not found or dead)", id);
    u->Resume(Now());
    return 0;
}

int SetFireState(lua_State* L) {
    CUnit* u = UnitArg(L, 2, SYNTAX("setFireState", "setFireState(unitID, switch)"));
    if (!u) return 0;
    u->SetFireState(ScriptHost::CheckBool(L, 2) != 0);
    return 0;
}

int SetTransport(lua_State* L) {
    CUnit* u = UnitArg(L, 2, SYNTAX("setTransport", "setTransport(unitID, switch)"));
    if (!u) return 0;
    // The flag is read before the vehicle is tested, so a bad flag raises for any living unit. A
    // unit that is no transport is then ignored without a message.
    const bool on = ScriptHost::CheckBool(L, 2) != 0;
    CVehicle* vehicle = AsVehicle(u);
    if (!vehicle || !vehicle->IsTransport()) return 0;
    vehicle->mTransportMode = on;
    // Called after the new mode is stored, so the unload point is brought up to date with the mode
    // already changed. Keep the two lines in this order.
    vehicle->UpdateUnloadPoint();
    return 0;
}

int SetPlayer(lua_State* L) {
    CUnit* u = UnitArg(L, 2, SYNTAX("setPlayer", "setPlayer(unitID, ID)"));
    if (!u) return 0;
    const int32_t player = ScriptHost::CheckInt(L, 2);
    if (!ValidPlayer(player)) Fail(L, "setPlayer failed - player id(%d) not possible", player);
    u->SetPlayer(player);
    return 0;
}

int SetRoadMove(lua_State* L) {
    CUnit* u = UnitArg(L, 2, SYNTAX("setRoadMove", "setRoadMove(unitID, flag)"));
    if (!u) return 0;
    u->SetRoadMove(ScriptHost::CheckBool(L, 2) != 0);
    return 0;
}

int Attack(lua_State* L) {
    const int count = script::Count(L);
    // The count picks the form: 2 arguments name a victim unit, 3 give a point on the ground.
    if (count != 2 && count != 3)
        Fail(L, SYNTAX("attack", "attack(unitID, unitID) or attack(unitID, x, y)"), count);
    CUnit* u = UnitAt(ScriptHost::CheckInt(L, 1));
    if (!u) return 0;
    if (count == 2) {
        const int32_t victimId = ScriptHost::CheckInt(L, 2);
        CUnit* victim = UnitAt(victimId);
        // A victim that is already gone ends the call quietly and free of charge. One that exists
        // but is not a simple unit, such as a squad, raises.
        if (!victim) return 0;
        if (!IsSimple(victim)) Fail(L, "attack failed - victim unit with id(%d) is not a simple unit", victimId);
        SpendOrder(L);
        u->AttackUnit(victim, false);
    } else {
        const Point2d p = PointArgs(L, 2);
        SpendOrder(L);
        u->AttackPoint(p, false);
    }
    return 0;
}

int Kill(lua_State* L) {
    script::ExpectCount(L, 1, SYNTAX("kill", "kill(unitID)"));
    const int32_t id = ScriptHost::CheckInt(L, 1);
    CUnit* u = UnitAt(id);
    if (!u) return 0;
    // Planes only: the kind is compared before the cast, so any other living unit ends in the
    // message below, while an unknown id has already returned in silence.
    CSimpleUnit* plane = u->mKind == kUnitPlane ? dynamic_cast<CSimpleUnit*>(u) : nullptr;
    if (!plane) Fail(L, "kill failed - airplane with id(%d) not found", id);
    // Goes through Damage with the world's time, so the plane is hit as by any other damage; setHP
    // by contrast writes the hit points directly.
    plane->Damage(100, Now());
    return 0;
}

int SetHP(lua_State* L) {
    script::ExpectCount(L, 2, SYNTAX("setHP", "setHP(unitID, hp)"));
    const int32_t id = ScriptHost::CheckInt(L, 1);
    CUnit* u = UnitAt(id);
    if (!u) return 0;
    const double hp = ScriptHost::CheckNumber(L, 2);
    CSimpleUnit* simple = AsSimple(u);
    if (!simple) Fail(L, "setHP failed - unit with id(%d) is not a simple unit", id);
    // A negative value would read as a huge unsigned one and heal the unit
    // fully; one beyond an int would read as the lowest int.
    if (hp < 0.0) Fail(L, "setHP failed - hit points must not be negative - %f", hp);
    // 2147483648 is 2 to the power 31, the first value an int32_t cannot hold; converting it below
    // would be undefined.
    if (hp >= 2147483648.0) Fail(L, "setHP failed - hit points out of range - %f (0 to 100)", hp);
    // The fraction is cut off and the result capped: 57.9 is stored as 57, and a value above
    // kFullHitPoints is stored as kFullHitPoints.
    simple->mHitPoints = std::min(int32_t(hp), CSimpleUnit::kFullHitPoints);
    return 0;
}

int Delete(lua_State* L) {
    if (CUnit* u = UnitArg(L, 1, SYNTAX("delete", "delete(unitID)"))) u->Delete();
    return 0;
}

int SetPos(lua_State* L) {
    CUnit* u = UnitArg(L, 3, SYNTAX("setpos", "setpos(unitID, x, y)"));
    if (!u) return 0;
    // Moves the unit during the call. It is not an order, so it neither waits in the queue nor
    // counts against the order allowance.
    u->SetPosition(PointArgs(L, 2));
    return 0;
}

int SetRot(lua_State* L) {
    CUnit* u = UnitArg(L, 2, SYNTAX("setrot", "setrot(unitID, rot)"));
    if (!u) return 0;
    u->SetRotation(float(double(ScriptHost::CheckFloat(L, 2)) * kDegToRad));
    return 0;
}

int SetState(lua_State* L) {
    script::ExpectCount(L, 2, SYNTAX("setState", "setState(unitID, state)"));
    const int32_t id = ScriptHost::CheckInt(L, 1);
    CUnit* u = UnitAt(id);
    if (!u) Fail(L, "setState failed - unit with id(%d) not found or dead)", id);
    const int32_t state = ScriptHost::CheckInt(L, 2);
    // 0, 1 and 2 are accepted and only 2 makes the unit aggressive; 0 and 1 both switch that off.
    // A negative number becomes a huge unsigned one and is refused.
    if (uint32_t(state) > 2u) Fail(L, "setState failed - state must be B_NORMAL or B_AGRESSIVE)");
    u->SetAggressive(state == 2 ? 1 : 0);
    return 0;
}

// liedown, standup, kneel: a soldier or a squad changes posture from now.
template <void (CSoldier::*soldierPosture)(double), void (CSquad::*squadPosture)(double)>
int Posture(lua_State* L, const char* syntax, const char* message) {
    // The two member functions are template arguments, so one body serves all three postures.
    // Soldiers and squads are handled apart because each class has its own function for the
    // posture.
    script::ExpectCount(L, 1, syntax);
    const int32_t id = ScriptHost::CheckInt(L, 1);
    CUnit* u = UnitAt(id);
    if (!u) return 0;
    if (u->mKind == kUnitSoldier)
        if (auto* soldier = dynamic_cast<CSoldier*>(u)) {
            (soldier->*soldierPosture)(Now());
            return 0;
        }
    if (CSquad* squad = AsSquad(u)) {
        (squad->*squadPosture)(Now());
        return 0;
    }
    // Fail does not return, which is why the function may end without a return statement. Any unit
    // that is neither soldier nor squad arrives here.
    Fail(L, message, id);
}

int LieDown(lua_State* L) {
    return Posture<&CSoldier::LieDown, &CSquad::LieDown>(
        L, SYNTAX("liedown", "liedown(unitID)"), "liedown failed - unit with id(%d) must be soldier or squad");
}
int StandUp(lua_State* L) {
    return Posture<&CSoldier::StandUp, &CSquad::StandUp>(
        L, SYNTAX("standup", "standup(unitID)"), "standup failed - unit with id(%d) must be soldier or squad");
}
int Kneel(lua_State* L) {
    return Posture<&CSoldier::Kneel, &CSquad::Kneel>(L, SYNTAX("kneel", "kneel(unitID)"),
                                                     "kneel failed - unit with id(%d) must be soldier or squad");
}

int VictimBonus(lua_State* L) {
    CUnit* u = UnitArg(L, 2, SYNTAX("victimBonus", "victimBonus(unitID, bonus)"));
    if (!u) return 0;
    u->SetVictimBonus(ScriptHost::CheckInt(L, 2));
    return 0;
}

int SetName(lua_State* L) {
    script::ExpectCount(L, 2, SYNTAX("setName", "setName(unitID, string)"));
    const int32_t id = ScriptHost::CheckInt(L, 1);
    CUnit* u = UnitAt(id);
    // An unknown ID touches nothing, like most functions here.
    if (!u) return 0;
    // Only units of kind kUnitGroup can be renamed; a soldier, vehicle or squad raises.
    if (u->mKind != kUnitGroup) Fail(L, "setName failed - unit with id(%d) is not complex element)", id);
    uint64_t bytes = 0;
    const char* name = script::KeptText(L, 2, &bytes);
    // The text is paid for before it is stored, so when the allowance is used up the old name
    // stays.
    script::Spend(L, MissionItem::kText, bytes);
    u->mName = String(AnsiToWide(name));
    return 0;
}

// ---- queries

int UnitId(lua_State* L) {
    script::ExpectCount(L, 1, SYNTAX("unitID", "unitID(unitname)"));
    // The name serves only for the lookup and is not stored, so it is read with CheckName and
    // costs no text allowance, unlike the names given to setName and the spawns.
    const char* name = script::CheckName(L, 1);
    CUnitSet* w = World();
    const int32_t id = w ? w->getUnitId(String(AnsiToWide(name))) : -1;
    // An unknown name raises instead of giving -1, and so does a missing world. A script cannot
    // use this call to ask whether a name exists.
    if (id == -1) Fail(L, "unitID failed - invalid unit name - %s", name);
    return script::PushId(L, id);
}

int Side(lua_State* L) {
    CUnit* u = UnitArg(L, 1, SYNTAX("side", "side(unitID)"));
    if (!u) return 0;
    lua_pushnumber(L, u->mSide);
    return 1;
}

int Player(lua_State* L) {
    CUnit* u = UnitArg(L, 1, SYNTAX("player", "player(unitID)"));
    if (!u) return 0;
    lua_pushnumber(L, u->mPlayer);
    return 1;
}

int Alive(lua_State* L) {
    // Here a missing unit is an answer and not a reason to return nothing: the script gets false.
    // That makes this the call to use before functions that raise on a missing unit.
    return script::PushBool(L, UnitArg(L, 1, SYNTAX("alive", "alive(unitID)")) != nullptr);
}

// The simple unit of argument 1; nothing when there is no unit (0 results),
// the message when it is not simple.
CSimpleUnit* SimpleArg(lua_State* L, const char* syntax, const char* notSimple, bool& none) {
    script::ExpectCount(L, 1, syntax);
    const int32_t id = ScriptHost::CheckInt(L, 1);
    CUnit* u = UnitAt(id);
    // none is true exactly when null is returned, because a unit of the wrong kind raises. Callers
    // must look at it before they use the pointer.
    none = !u;
    if (!u) return nullptr;
    CSimpleUnit* simple = AsSimple(u);
    if (!simple) Fail(L, notSimple, id);
    return simple;
}

int GetObserved(lua_State* L) {
    bool none = false;
    CSimpleUnit* u = SimpleArg(L, SYNTAX("getObserved", "getObserved(unitID)"),
                               "getObserved failed - unit %d is not vehicle or soldier", none);
    // The result is null when none is set, so the order of this conditional keeps IsObserved from
    // being called on it.
    return none ? 0 : script::PushBool(L, u->IsObserved());
}

int Busy(lua_State* L) {
    CUnit* u = UnitArg(L, 1, SYNTAX("busy", "busy(unitID)"));
    return u ? script::PushBool(L, u->IsBusy()) : 0;
}

int Victims(lua_State* L) {
    CUnit* u = UnitArg(L, 1, SYNTAX("victims", "victims(unitID)"));
    if (!u) return 0;
    lua_pushnumber(L, 0);
    return 1;
}

int GetVictim(lua_State* L) {
    bool none = false;
    CSimpleUnit* u = SimpleArg(L, SYNTAX("getVictim", "getVictim(unitID)"),
                               "getVictim failed - unit %d is not vehicle or soldier", none);
    if (none) return 0;
    const CUnit* victim = u->GetVictim();
    // A unit without a victim returns no value, the same as a missing unit; the script sees nil in
    // both cases.
    return victim ? script::PushId(L, victim->mID) : 0;
}

int GetPos(lua_State* L) {
    CUnit* u = UnitArg(L, 1, SYNTAX("getpos", "getpos(unitID)"));
    if (!u) return 0;
    // Two results, x first, so a script writes x, y = getpos(id). A missing unit leaves both nil.
    lua_pushnumber(L, u->mPosition.x);
    lua_pushnumber(L, u->mPosition.y);
    return 2;
}

int GetHP(lua_State* L) {
    bool none = false;
    CSimpleUnit* u = SimpleArg(L, SYNTAX("getHP", "getHP(unitID)"),
                               "getHP failed - unit with id(%d) is not a simple unit", none);
    if (none) return 0;
    lua_pushnumber(L, lua_Number(uint32_t(u->mHitPoints)));
    return 1;
}

int GetRot(lua_State* L) {
    CUnit* u = UnitArg(L, 1, SYNTAX("getrot", "getrot(unitID)"));
    if (!u) return 0;
    lua_pushnumber(L, double(u->mRotation) * kRadToDeg);
    return 1;
}

int GetAttackState(lua_State* L) {
    bool none = false;
    CSimpleUnit* u = SimpleArg(L, SYNTAX("getAttackState", "getAttackState(unitID)"),
                               "getAttackState failed - unit %d is not vehicle or soldier", none);
    return none ? 0 : script::PushBool(L, u->mAttackState.mSet);
}

int PersecutedUnit(lua_State* L) {
    bool none = false;
    CSimpleUnit* u = SimpleArg(L, SYNTAX("persecutedUnit", "persecutedUnit(unitID)"),
                               "persecutedUnit failed - unit with id(%d) is not a simple unit", none);
    // none has to be tested first, as u is null when it is set. -1 means that nobody is being
    // pursued and gives the script no value.
    if (none || u->mPursuedUnit == -1) return 0;
    return script::PushId(L, u->mPursuedUnit);
}

int GetCover(lua_State* L) {
    CUnit* u = UnitArg(L, 1, SYNTAX("getCover", "getCover(unitID)"));
    return u ? script::PushBool(L, u->IsInCover()) : 0;
}

int Ready(lua_State* L) {
    script::ExpectCount(L, 1, SYNTAX("ready", "ready(unitID)"));
    const int32_t id = ScriptHost::CheckInt(L, 1);
    CUnit* u = UnitAt(id);
    if (!u) Fail(L, "ready failed - unit with id(%d) not found", id);
    // One of the two bits is enough. Other units raise instead of answering false, so a script
    // must know what it is asking about.
    if (!(u->mTypeFlag & (kTypeTank | kTypePlane)))
        Fail(L, "ready failed - unit with id(%d) is not tank or plane)", id);
    const CVehicle* vehicle = dynamic_cast<CVehicle*>(u);
    // Ready means having a gun and some ammunition left; with mAmmo at 0 the answer is false. The
    // pointer is tested first because the cast gives null for an object of another class.
    return script::PushBool(L, vehicle && vehicle->mpGun && vehicle->mSupply.mAmmo > 0.0f);
}

int Parent(lua_State* L) {
    CUnit* u = UnitArg(L, 2, SYNTAX("parent", "parent(unitID, level)"));
    if (!u) return 0;
    const int32_t level = ScriptHost::CheckInt(L, 2);
    if (uint32_t(level) > 2u)
        Fail(L, "parent failed - invalid level - %d. Must be _PARENTLEVEL0, _PARENTLEVEL1, _PARENTLEVEL2", level);
    const CUnit* parent = u->GetParent(level);
    // A unit without a parent at that level gives -1, whereas a missing unit gives no value.
    // Scripts can tell the two apart.
    return script::PushId(L, parent ? parent->mID : -1);
}

// ---- spawns

// The spawned unit joins the world as a level load adds it; its ID.
int32_t Register(std::unique_ptr<CUnit> unit) {
    // The world is used without a test, so the spawn functions have to make sure of it before they
    // build anything.
    CUnitSet& world = *World();
    // The pointer is released because the world keeps the unit from here on; u remains valid for
    // the lines below. The id is read only after AddToWorld, once the unit has joined.
    CUnit* u = unit.release();
    if (u->mKind == kUnitSquad) world.addToKindList(u);
    u->AddToWorld(&world);
    return u->mID;
}

// The name check (its message ends in a blank).
void CheckFreeName(lua_State* L, const char* fn, const char* name) {
    CUnitSet* w = World();
    // Without a world every name counts as free. The spawns refuse a missing world themselves
    // further on, so this does not let one through.
    const int32_t existing = w ? w->getUnitId(String(AnsiToWide(name))) : -1;
    if (existing != -1) Fail(L, "%s failed - unit with name %s exist, id - %d ", fn, name, existing);
}

void CheckPlayer(lua_State* L, const char* fn, int32_t player) {
    if (!ValidPlayer(player)) Fail(L, "%s failed - invalid player ID - %d", fn, player);
}

[[noreturn]] void UnknownType(lua_State* L, const char* fn, const char* type) {
    // Marked as not returning, so callers may go on after it with the pointers they have just
    // tested.
    Fail(L, "%s failed - unknown type - %s", fn, type);
}

// Room in the unit table for `slots` more units and the mission's
// allowance for them and their name, or the function's error: checked
// before anything is built (a unit the table refuses would live without an id).
void SpendUnits(lua_State* L, const char* fn, uint64_t slots, uint64_t nameBytes) {
    const CUnitSet* w = World();
    // Filling the table to the last slot is allowed: with one slot left a vehicle still fits, but
    // a squad with members does not, and the whole spawn is refused instead of a part of it.
    if (w && w->mUnits.size() + slots > size_t(CUnitSet::kMaxUnitTable))
        Fail(L, "%s failed - the unit table is full (%d slots)", fn, CUnitSet::kMaxUnitTable);
    script::Spend(L, {{MissionItem::kUnits, slots}, {MissionItem::kText, nameBytes}});
}

int SpawnSquad(lua_State* L) {
    script::ExpectCount(L, 6, SYNTAX("spawnSquad", "spawnSquad('name', 'template', x, y, rot, playerID)"));
    uint64_t nameBytes = 0;
    const char* name = script::KeptText(L, 1, &nameBytes);
    const char* type = script::KeptText(L, 2);
    const Point2d at = PointArgs(L, 3);
    const double rot = ScriptHost::CheckNumber(L, 5);
    const int32_t player = ScriptHost::CheckInt(L, 6);
    CheckPlayer(L, "spawnSquad", player);
    // The name, the player and then the type are checked before the allowance is touched, so a
    // refused spawn leaves both the world and the mission's budget as they were.
    CheckFreeName(L, "spawnSquad", name);
    // A squad without a name gets no id (only named squads are filed).
    if (!*name) Fail(L, "spawnSquad failed - a squad needs a name");
    CModelsPool* pool = UnitModelsPool();
    const CSquadInfo* info = pool ? pool->GetSquadInfo(String(AnsiToWide(type))) : nullptr;
    // A missing pool leaves info null, so no world, no pool and an unknown template all end in the
    // same error.
    if (!World() || !info) UnknownType(L, "spawnSquad", type);
    // The squad takes a slot of its own beside its members: a template with 8 of them needs 9
    // slots and is charged as 9 units.
    SpendUnits(L, "spawnSquad", 1 + info->mMembers.size(), nameBytes);
    auto squad = std::make_unique<CSquad>(nullptr, at, float(rot * kDegToRad), String(AnsiToWide(type)));
    squad->SetPlayer(player);
    // Player and name are set before Register, because the squad is filed in the world under its
    // name at that moment.
    squad->mName = String(AnsiToWide(name));
    const int32_t id = Register(std::move(squad));
    return script::PushId(L, id);
}

// A model of the type can be had (cached, or loaded and cached as units load
// theirs); with info, also its info.
bool KnownModel(const WString& type, int32_t kind, bool withInfo) {
    CModelsPool* pool = UnitModelsPool();
    if (!pool) return false;
    // The instance is made only to see whether it can be had and is freed when the function
    // returns; the unit built later creates its own.
    const std::unique_ptr<CModelInstance> instance(pool->CreateModelInstance(String(type), kind));
    const AVehicleModel* model = instance ? instance->getAModel() : nullptr;
    return model && (!withInfo || model->mInfo);
}

// A vehicle type whose model, wreck model and info can be had.
bool KnownVehicleType(const char* type, int32_t kind) {
    const WString wide = AnsiToWide(type);
    // The wreck goes by the type's name with _death added: for a type "truck" a model
    // "truck_death" must exist too. Info is asked of the living model only.
    return KnownModel(wide, kind, true) && KnownModel(wide + u"_death", kind, false);
}

// Built outside the raising function, so no object is alive when it raises.
int32_t BuildVehicle(int32_t kind, const char* name, const char* type, const Point2d& at, double rot,
                     int32_t player) {
    std::unique_ptr<CUnit> unit;
    const WString wide = AnsiToWide(type);
    // Boats come from a separate maker, which may not be set; unit then stays null and the caller
    // gets -1.
    if (kind == kUnitBoat) {
        if (BoatMaker()) unit = BoatMaker()(at, float(rot * kDegToRad), wide);
    } else {
        unit = CreateVehicle(kind, nullptr, at, float(rot * kDegToRad), wide);
    }
    // -1 tells the caller that nothing was built and nothing joined the world, so it can raise at
    // a point where no object is held.
    if (!unit) return -1;
    unit->SetPlayer(player);
    unit->mName = String(AnsiToWide(name));
    return Register(std::move(unit));
}

int SpawnVehicle(lua_State* L) {
    script::ExpectCount(L, 7,
                        "spawnVehicle failed - invalid number of arguments - %d(Syntax: spawnVehicle('name', 'type', "
                        "x, y, rot, playerID, type)) type - _TypeTank, _TypeTruck, _TypeArmoredCar, _TypePlane, "
                        "_TypeBoat, _TypeGun");
    uint64_t nameBytes = 0;
    const char* name = script::KeptText(L, 1, &nameBytes);
    // Checked as soon as it is read, so a name already in use is reported before any fault in the
    // arguments after it.
    CheckFreeName(L, "spawnVehicle", name);
    const char* type = script::KeptText(L, 2);
    const Point2d at = PointArgs(L, 3);
    const double rot = ScriptHost::CheckNumber(L, 5);
    const int32_t player = ScriptHost::CheckInt(L, 6);
    CheckPlayer(L, "spawnVehicle", player);
    const int32_t unitType = ScriptHost::CheckInt(L, 7);
    int32_t kind = -1;
    // Translates the script's type value into the unit kind the builders expect. The value is
    // compared as a whole and not as a mask, so two types combined match no case and raise.
    switch (unitType) {
    case kTypeTank: kind = kUnitTank; break;
    case kTypeTruck: kind = kUnitTruck; break;
    case kTypeArmoredCar: kind = kUnitArmoredCar; break;
    case kTypeBoat: kind = kUnitBoat; break;
    case kTypeGun: kind = kUnitGun; break;
    default:
        Fail(L,
             "spawnVehicle failed - invalid unit type - %d(must be _TypeTank, _TypeTruck, _TypeArmoredCar, "
             "_TypePlane, _TypeGun)",
             unitType);
    }
    // Boats skip the model check since their maker builds them. If it cannot, BuildVehicle returns
    // -1 and the same unknown type error is raised below, though by then the allowance has been
    // spent.
    if (!World() || (kind != kUnitBoat && !KnownVehicleType(type, kind))) UnknownType(L, "spawnVehicle", type);
    SpendUnits(L, "spawnVehicle", 1, nameBytes);
    const int32_t id = BuildVehicle(kind, name, type, at, rot, player);
    if (id == -1) UnknownType(L, "spawnVehicle", type);
    return script::PushId(L, id);
}

int32_t BuildPlane(const char* name, const char* type, const Point2d& at, double rot, int32_t player,
                   int32_t planeType, int32_t charge, double maxH, bool inAir) {
    // The maker is set from outside this file and may be missing; -1 then reaches the script as an
    // unknown type.
    if (!PlaneMaker()) return -1;
    PlaneSpec spec;
    spec.type = AnsiToWide(type);
    spec.position = at;
    spec.rotation = float(rot * kDegToRad);
    spec.charge = charge;
    spec.maxHeight = maxH;
    spec.role = planeType;
    spec.inAir = inAir;
    std::unique_ptr<CUnit> plane = PlaneMaker()(spec);
    if (!plane) return -1;
    plane->SetPlayer(player);
    plane->mName = String(AnsiToWide(name));
    plane->SetPlayer(player);
    // Name and player are in place before the plane joins the world, and from here on the world
    // owns it.
    return Register(std::move(plane));
}

int SpawnPlane(lua_State* L) {
    const int count = script::Count(L);
    if (count != 9 && count != 10)
        Fail(L, SYNTAX("spawnPlane", "spawnPlane('name', 'type', x, y, rot, playerID, planetype, charge, maxH, inAir)"),
             count);
    uint64_t nameBytes = 0;
    const char* name = script::KeptText(L, 1, &nameBytes);
    CheckFreeName(L, "spawnPlane", name);
    const char* type = script::KeptText(L, 2);
    const Point2d at = PointArgs(L, 3);
    const double rot = ScriptHost::CheckNumber(L, 5);
    const int32_t player = ScriptHost::CheckInt(L, 6);
    CheckPlayer(L, "spawnPlane", player);
    const int32_t planeType = ScriptHost::CheckInt(L, 7);
    // Planetype runs from 0 to 4; the unsigned comparison refuses negative values as well.
    if (uint32_t(planeType) > 4u) Fail(L, "spawnPlane failed - unknown plane type - %d", planeType);
    const int32_t charge = ScriptHost::CheckInt(L, 8);
    const double maxH = ScriptHost::CheckNumber(L, 9);
    // Below the lowest flight height the plane plans no flight: it would
    // hang in the air (or under the ground) for good.
    if (maxH < CPlane::kLowestFlight)
        Fail(L, "spawnPlane failed - ceiling %f below the lowest flight height %f", maxH, CPlane::kLowestFlight);
    // The tenth argument may be left out, which means false. The count is tested first, so
    // argument 10 is not read when it is absent.
    const bool inAir = count == 10 && ScriptHost::CheckBool(L, 10) != 0;
    // The check asks for less than the one for vehicles: a plane type needs neither info nor a
    // wreck model to be accepted here.
    if (!World() || !KnownModel(AnsiToWide(type), kUnitPlane, false)) UnknownType(L, "spawnPlane", type);
    SpendUnits(L, "spawnPlane", 1, nameBytes);
    // Planes come from their maker (PlaneMaker()); without one the type cannot be built.
    const int32_t id = BuildPlane(name, type, at, rot, player, planeType, charge, maxH, inAir);
    if (id == -1) UnknownType(L, "spawnPlane", type);
    return script::PushId(L, id);
}

// ---- region tests

int InCircle(lua_State* L) {
    script::ExpectCount(L, 4, SYNTAX("inCircle", "inCircle(x, y, R, id)"));
    const Point2d c = PointArgs(L, 1);
    const double r = script::CheckGround(L, 3);
    const CUnit* u = UnitAt(ScriptHost::CheckInt(L, 4));
    // Only the unit's position is tested, not its size, so a vehicle reaching over the edge with
    // its middle outside gives false. A missing unit also gives false and not nil; the other
    // region tests do the same.
    return script::PushBool(L, u && CircleRegion(c, r).Contains(u->mPosition));
}

int InSector(lua_State* L) {
    script::ExpectCount(L, 6, SYNTAX("inSector", "inSector(x, y, R, a1, a2, id)"));
    const Point2d c = PointArgs(L, 1);
    const double r = script::CheckGround(L, 3);
    // Both limits come in degrees and are handed on in the script's order; they are neither
    // swapped nor brought into one turn here.
    const float a1 = float(double(ScriptHost::CheckFloat(L, 4)) * kDegToRad);
    const float a2 = float(double(ScriptHost::CheckFloat(L, 5)) * kDegToRad);
    const CUnit* u = UnitAt(ScriptHost::CheckInt(L, 6));
    return script::PushBool(L, u && SectorRegion(c, r, a1, a2).Contains(u->mPosition));
}

int InOrRect(lua_State* L) {
    script::ExpectCount(L, 6, SYNTAX("inOrRect", "inOrRect(x, y, dir, l, w, id)"));
    const Point2d c = PointArgs(L, 1);
    const float dir = float(double(ScriptHost::CheckFloat(L, 3)) * kDegToRad);
    const double length = script::CheckGround(L, 4);
    const double width = script::CheckGround(L, 5);
    const CUnit* u = UnitAt(ScriptHost::CheckInt(L, 6));
    // Answered before the rectangle is built, but after all six arguments were read, so bad
    // arguments raise even when the unit is gone.
    if (!u) return script::PushBool(L, false);
    OrientedRect rect;
    rect.Set(c, dir, length, width);
    return script::PushBool(L, RectRegion(rect).Contains(u->mPosition));
}

int InPoly(lua_State* L) {
    const int count = script::Count(L);
    // Coordinates in pairs and one id make an odd count: 7 for a triangle, 9 for four corners.
    // addDefPath has two single arguments and therefore wants an even one.
    if (count < 7 || count % 2 == 0) Fail(L, SYNTAX("inPoly", "inPoly(x1, y1, x2, y2, x3, y3,..., id)"), count);
    script::CheckGrounds(L, 1, count - 1);
    const CUnit* u = UnitAt(ScriptHost::CheckInt(L, count));
    if (!u) return script::PushBool(L, false);
    bool inside = false;
    {
        CPolygon polygon;
        // With 7 arguments i takes 1, 3 and 5 and leaves the id at 7 alone. The block around the
        // polygon ends its life before the result is pushed.
        for (int i = 1; i + 1 < count; i += 2) polygon.AddPoint({lua_tonumber(L, i), lua_tonumber(L, i + 1)});
        inside = PolygonRegion(polygon).Contains(u->mPosition);
    }
    return script::PushBool(L, inside);
}

int Transgress(lua_State* L) {
    script::ExpectCount(L, 2, SYNTAX("transgress", "transgress(tr_id, un_id)"));
    const int32_t triggerId = ScriptHost::CheckInt(L, 1);
    const CUnit* u = UnitAt(ScriptHost::CheckInt(L, 2));
    // Answered before the trigger id is looked at, so a wrong trigger id goes unnoticed as long as
    // the unit is missing.
    if (!u) return script::PushBool(L, false);
    CTriggerSet& triggers = MissionTriggers();
    if (uint32_t(triggerId) >= uint32_t(triggers.GetCount()))
        Fail(L, "transgress failed - invalid trigger id - %d", triggerId);
    const CTrigger* trigger = triggers.Get(triggerId);
    // Get may return null for an emptied slot, which then gets the same message as a trigger
    // without an area.
    const CRegionTrigger* region = trigger ? trigger->Region() : nullptr;
    if (!region)
        Fail(L, "transgress failed - trigger(%d) is not transgress trigger", triggerId);
    // Asks the trigger's area about this one position. Whether the trigger is enabled or has fired
    // is not considered here, and neither is changed.
    return script::PushBool(L, region->Contains(u->mPosition));
}

// ---- players and selection

int ChangePlayer(lua_State* L) {
    script::ExpectCount(L, 3, SYNTAX("changePlayer", "changePlayer(player1, player2, unit_type)"));
    const int32_t from = ScriptHost::CheckInt(L, 1);
    const int32_t to = ScriptHost::CheckInt(L, 2);
    const int32_t mask = ScriptHost::CheckInt(L, 3);
    if (!ValidPlayer(from)) Fail(L, "changePlayer failed - invalid player - %d", from);
    if (!ValidPlayer(to)) Fail(L, "changePlayer failed - invalid player - %d", to);
    // No test of World() is needed, as ValidPlayer answers false without one and has already
    // passed for both players. Mind the order: the script gives the type mask last, this call
    // takes it first.
    World()->changePlayer(mask, from, to);
    return 0;
}

int GetSelected(lua_State* L) {
    script::ExpectCount(L, 0, SYNTAX("getSelected", "getSelected()"));
    CUnitSet* w = World();
    // With nothing selected the script gets no value instead of -1.
    if (!w || w->mSelectedId == -1) return 0;
    return script::PushId(L, w->mSelectedId);
}

int Select(lua_State* L) {
    script::ExpectCount(L, 1, SYNTAX("select", "select(id)"));
    const int32_t id = ScriptHost::CheckInt(L, 1);
    if (CUnitSet* w = World()) {
        // Cleared first, so the call replaces the selection instead of adding to it. The id is not
        // checked here: with one that names no unit the old selection is still cleared.
        w->clearSelection();
        w->selectUnits({id}, false);
    }
    return 0;
}

int Unselect(lua_State* L) {
    script::ExpectCount(L, 0, SYNTAX("unselect", "unselect()"));
    if (CUnitSet* w = World()) w->clearSelection();
    return 0;
}

int LockSelection(lua_State* L) {
    script::ExpectCount(L, 1, SYNTAX("lockSelection", "lockSelection(bool)"));
    const bool lock = ScriptHost::CheckBool(L, 1) != 0;
    if (CUnitSet* w = World()) w->mSelectionLocked = lock;
    return 0;
}

#undef SYNTAX

}  // namespace

// Scripts call these functions by the keys on the left, whose capital letters matter in Lua: it is
// setpos and getrot, but setHP and setName. The null pair ends the table and must stay last.
const ScriptFunction kUnitLibrary[] = {
    {"addWave", AddWave},
    {"addWedge", AddWedge},
    {"addDeploy", AddDeploy},
    {"addPath", AddPath},
    {"addCover", AddCover},
    {"addDefPath", AddDefPath},
    {"addFireState", AddFireState},
    {"addAttackPnt", AddAttackPnt},
    {"addUnload", AddUnload},
    {"addLoad", AddLoad},
    {"placeCrew", PlaceCrew},
    {"placePassengers", PlacePassengers},
    {"getPassengers", GetPassengers},
    {"getCrew", GetCrew},
    {"halt", Halt},
    {"run", Run},
    {"stop", Stop},
    {"defer", Defer},
    {"resume", Resume},
    {"setFireState", SetFireState},
    {"setTransport", SetTransport},
    {"setPlayer", SetPlayer},
    {"setRoadMove", SetRoadMove},
    {"attack", Attack},
    {"kill", Kill},
    {"setHP", SetHP},
    {"delete", Delete},
    {"setpos", SetPos},
    {"setrot", SetRot},
    {"setState", SetState},
    {"liedown", LieDown},
    {"standup", StandUp},
    {"kneel", Kneel},
    {"victimBonus", VictimBonus},
    {"setName", SetName},
    {"unitID", UnitId},
    {"side", Side},
    {"player", Player},
    {"alive", Alive},
    {"getObserved", GetObserved},
    {"busy", Busy},
    {"victims", Victims},
    {"getVictim", GetVictim},
    {"getpos", GetPos},
    {"getHP", GetHP},
    {"getrot", GetRot},
    {"getAttackState", GetAttackState},
    {"persecutedUnit", PersecutedUnit},
    {"getCover", GetCover},
    {"ready", Ready},
    {"parent", Parent},
    {"spawnPlane", SpawnPlane},
    {"spawnVehicle", SpawnVehicle},
    {"spawnSquad", SpawnSquad},
    {"transgress", Transgress},
    {"inOrRect", InOrRect},
    {"inSector", InSector},
    {"inCircle", InCircle},
    {"inPoly", InPoly},
    {"changePlayer", ChangePlayer},
    {"getSelected", GetSelected},
    {"select", Select},
    {"unselect", Unselect},
    {"lockSelection", LockSelection},
    {nullptr, nullptr},
};
