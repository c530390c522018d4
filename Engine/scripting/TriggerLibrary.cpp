// The script library `trigger`: region, Lua and time triggers made at run
// time, the level's named triggers found by name, switched, read, and
// replaced. A trigger's id is its index in the mission's trigger set.

#include <memory>

#include "Engine/ai/UnitSet.h"
#include "Engine/scripting/AIWorldLuaInstance.h"
#include "Engine/scripting/ScriptHandler.h"
#include "Engine/scripting/ScriptRegions.h"
#include "Engine/scripting/ScriptingModule.h"
#include "Engine/scripting/TriggerSet.h"

namespace {

using script::CheckCircle;
using script::CheckSide;
using script::Circle;
using script::Radians;
using script::Sector;
using script::Fail;



CTriggerSet& Set() { return MissionTriggers(); }

int32_t PlayerCount() {
    const CUnitSet* world = CUnitSet::Instance();
    return world ? world->mPlayerCount : 0;
}

// Spent before the trigger is made: a refusal raises, and nothing may be
// alive then.
void SpendTrigger(lua_State* L, uint64_t points = 0) {
    script::Spend(L, {{MissionItem::kTriggers, 1}, {MissionItem::kPolygonPoints, points}});
}

// A trigger made by a script: enabled, not fired, unnamed.
int Created(lua_State* L, std::unique_ptr<CTrigger> trigger) {
    return script::PushId(L, Set().Add(std::move(trigger)));
}

int AddPoly(lua_State* L) {
    const int count = script::Count(L);
    if (count % 2 != 0 || count < 8)
        Fail(L,
             "addPolyTrigger failed - invalid number of arguments - %d(Syntax: addPoly(x1, y1, x2, y2, x3, y3,..., "
             "max, unit_type))",
             count);
    script::CheckNumbers(L, count - 2);
    const int32_t max = ScriptHost::CheckInt(L, count - 1);
    const int32_t mask = ScriptHost::CheckInt(L, count);
    SpendTrigger(L, uint64_t(count - 2) / 2);
    return Created(L, std::make_unique<CPolyTrigger>(mask, max, script::PolygonOf(L, count - 2)));
}

int AddPolyN(lua_State* L) {
    const int count = script::Count(L);
    if (count % 2 == 0 || count <= 8)
        Fail(L,
             "LUA: addPolyN failed - invalid number of arguments - %d(Syntax: addPolyN(x1, y1, x2, y2, x3, y3,..., "
             "side, max, unit_type))",
             count);
    script::CheckNumbers(L, count - 3);
    const int32_t side = CheckSide(L, count - 2, "addPolyN failed - invalid side - %d(needs _ALLIES, _AXIS)");
    const int32_t max = ScriptHost::CheckInt(L, count - 1);
    const int32_t mask = ScriptHost::CheckInt(L, count);
    SpendTrigger(L, uint64_t(count - 3) / 2);
    return Created(L, std::make_unique<CPolyNTrigger>(mask, max, script::PolygonOf(L, count - 3), side));
}

int AddCircle(lua_State* L) {
    script::ExpectCount(L, 5,
                        "addCircle failed - invalid number of arguments - %d(Syntax: addCircle(x, y, R, max, "
                        "unit_type))");
    const Circle c = CheckCircle(L);
    const int32_t max = ScriptHost::CheckInt(L, 4);
    const int32_t mask = ScriptHost::CheckInt(L, 5);
    SpendTrigger(L);
    return Created(L, std::make_unique<CCircleTrigger>(mask, max, c.centre, c.radius));
}

int AddCircleN(lua_State* L) {
    script::ExpectCount(L, 6,
                        "addCircleN failed - invalid number of arguments - %d(Syntax: addCircleN(x, y, R, nation, "
                        "max, unit_type))");
    const Circle c = CheckCircle(L);
    const int32_t side = CheckSide(L, 4, "addCircleN failed - invalid side - %d(needs _ALLIES, _AXIS)");
    const int32_t max = ScriptHost::CheckInt(L, 5);
    const int32_t mask = ScriptHost::CheckInt(L, 6);
    SpendTrigger(L);
    return Created(L, std::make_unique<CCircleNTrigger>(mask, max, c.centre, c.radius, side));
}

int AddCircleP(lua_State* L) {
    script::ExpectCount(L, 6,
                        "addCircleP failed - invalid number of arguments - %d(Syntax: addCircleP(x, y, R, player, "
                        "max, unit_type))");
    const Circle c = CheckCircle(L);
    const int32_t player = ScriptHost::CheckInt(L, 4);
    if (uint32_t(player) >= uint32_t(PlayerCount()))
        Fail(L, "addCircleP failed - invalid player - %d", player);
    const int32_t max = ScriptHost::CheckInt(L, 5);
    const int32_t mask = ScriptHost::CheckInt(L, 6);
    SpendTrigger(L);
    return Created(L, std::make_unique<CCirclePTrigger>(mask, max, c.centre, c.radius, player));
}

Sector CheckSector(lua_State* L) {
    const Circle c = CheckCircle(L);
    const float a1 = ScriptHost::CheckFloat(L, 4);
    const float a2 = ScriptHost::CheckFloat(L, 5);
    return Sector{c, Radians(a1), Radians(a2)};
}

int AddSector(lua_State* L) {
    script::ExpectCount(L, 7,
                        "addSector failed - invalid number of arguments - %d(Syntax: addSector(x, y, R, a1, a2, max, "
                        "unit_type))");
    const Sector s = CheckSector(L);
    const int32_t max = ScriptHost::CheckInt(L, 6);
    const int32_t mask = ScriptHost::CheckInt(L, 7);
    SpendTrigger(L);
    return Created(L, std::make_unique<CSectorTrigger>(mask, s.circle.centre, s.start, s.sweep, max, s.circle.radius));
}

int AddSectorN(lua_State* L) {
    script::ExpectCount(L, 8,
                        "addSectorN failed - invalid number of arguments - %d(Syntax: addSectorN(x, y, R, a1, a2, "
                        "side, max, unit_type))");
    const Sector s = CheckSector(L);
    const int32_t side = CheckSide(L, 6, "addSectorN failed - invalid side - %d(needs _ALLIES, _AXIS)");
    const int32_t max = ScriptHost::CheckInt(L, 7);
    const int32_t mask = ScriptHost::CheckInt(L, 8);
    SpendTrigger(L);
    return Created(L, std::make_unique<CSectorNTrigger>(mask, s.circle.centre, s.start, s.sweep, max,
                                                        s.circle.radius, side));
}

// Centre, direction (degrees), length and width; Set adds half the diagonal.
OrientedRect CheckRect(lua_State* L) {
    const double x = ScriptHost::CheckNumber(L, 1);
    const double y = ScriptHost::CheckNumber(L, 2);
    const float dir = ScriptHost::CheckFloat(L, 3);
    const double length = ScriptHost::CheckNumber(L, 4);
    const double width = ScriptHost::CheckNumber(L, 5);
    OrientedRect rect;
    rect.Set(Point2d{x, y}, Radians(dir), length, width);
    return rect;
}

int AddOrRect(lua_State* L) {
    script::ExpectCount(L, 7,
                        "addOrRect failed - invalid number of arguments - %d(Syntax: addOrRect(x, y, dir, l, w, max, "
                        "unit_type))");
    const OrientedRect rect = CheckRect(L);
    const int32_t max = ScriptHost::CheckInt(L, 6);
    const int32_t mask = ScriptHost::CheckInt(L, 7);
    SpendTrigger(L);
    return Created(L, std::make_unique<COrRectTrigger>(mask, max, rect));
}

int AddOrRectN(lua_State* L) {
    script::ExpectCount(L, 8,
                        "addOrRectN failed - invalid number of arguments - %d(Syntax: addOrRectN(x, y, dir, l, w, "
                        "side, max, unit_type))");
    const OrientedRect rect = CheckRect(L);
    const int32_t side = CheckSide(L, 6, "addOrRectN failed - invalid side - %d(needs _ALLIES, _AXIS)");
    const int32_t max = ScriptHost::CheckInt(L, 7);
    const int32_t mask = ScriptHost::CheckInt(L, 8);
    SpendTrigger(L);
    return Created(L, std::make_unique<COrRectNTrigger>(mask, max, rect, side));
}

int AddLuaTrigger(lua_State* L) {
    script::ExpectCount(L, 1,
                        "addLuaTrigger failed - invalid number of arguments - %d(Syntax: addLuaTrigger(\"lua "
                        "function\"))");
    uint64_t bytes = 0;
    const char* function = script::KeptText(L, 1, &bytes);
    script::Spend(L, {{MissionItem::kTriggers, 1}, {MissionItem::kText, bytes}});
    return Created(L, std::make_unique<CLuaTrigger>(function));
}

int AddTimeTrigger(lua_State* L) {
    script::ExpectCount(L, 1,
                        "addTimeTrigger failed - invalid number of arguments - %d(Syntax: addTimeTrigger(time))");
    const double time = ScriptHost::CheckNumber(L, 1);
    SpendTrigger(L);
    return Created(L, std::make_unique<CTimeTrigger>(time));
}

int GetTrigger(lua_State* L) {
    script::ExpectCount(L, 1, "getTrigger failed - invalid number of arguments - %d(Syntax: getTrigger(str_name))");
    const char* name = ScriptHost::CheckString(L, 1);
    return script::PushId(L, Set().FindId(String(Utf8ToWide(name))));
}

// The trigger of argument 1, or the message filled with the id.
CTrigger* CheckTrigger(lua_State* L, const char* message) {
    const int32_t id = ScriptHost::CheckInt(L, 1);
    CTrigger* trigger = uint32_t(id) < uint32_t(Set().GetCount()) ? Set().Get(id) : nullptr;
    if (!trigger)
        Fail(L, message, id);
    return trigger;
}

// A region trigger of argument 1.
CRegionTrigger* CheckRegion(lua_State* L, const char* badId, const char* notRegion) {
    CTrigger* trigger = CheckTrigger(L, badId);
    if (!trigger->IsRegion())
        Fail(L, notRegion, ScriptHost::NumberToInt(lua_tonumber(L, 1)));
    return static_cast<CRegionTrigger*>(trigger);
}

int Switch(lua_State* L) {
    script::ExpectCount(L, 2, "switch failed - invalid number of arguments - %d(Syntax: switch(id, flag))");
    CTrigger* trigger = CheckTrigger(L, "switch failed(arg #1) - invalid trigger id - %d");
    if (ScriptHost::CheckBool(L, 2))
        trigger->Enable();
    else
        trigger->Disable();
    return 0;
}

int Check(lua_State* L) {
    script::ExpectCount(L, 1, "check failed - invalid number of arguments - %d(Syntax: check(id))");
    const CTrigger* trigger = CheckTrigger(L, "check failed(arg #1) - invalid trigger id - %d");
    return script::PushBool(L, trigger->mFired != 0);
}

int TransgressNum(lua_State* L) {
    script::ExpectCount(L, 1,
                        "transgressNum failed - invalid number of arguments - %d(Syntax: transgressNum(id))");
    const CRegionTrigger* region =
        CheckRegion(L, "transgressNum failed - invalid trigger id - %d(Syntax: transgressNum(id))",
                    "transgressNum failed - trigger(%d) is not transgress trigger(Syntax: transgressNum(id))");
    return script::PushId(L, region->mFoundCount);
}

int Transgressor(lua_State* L) {
    script::ExpectCount(L, 1, "transgressor failed - invalid number of arguments - %d(Syntax: transgressor(id))");
    const CRegionTrigger* region =
        CheckRegion(L, "transgressor failed - invalid trigger id - %d(Syntax: transgressor(id))",
                    "transgressor failed - trigger(%d) is not transgress trigger(Syntax: transgressor(id))");
    return script::PushId(L, region->mLastUnit);
}

int Replace(lua_State* L) {
    script::ExpectCount(L, 2, "replace failed - invalid number of arguments - %d(Syntax: replace(id, id))");
    const int32_t id = ScriptHost::CheckInt(L, 1);
    const uint32_t size = uint32_t(Set().GetCount());
    if (uint32_t(id) >= size)
        Fail(L, "replace failed(arg #1) - invalid trigger id - %d", id);
    const int32_t newId = ScriptHost::CheckInt(L, 2);
    if (uint32_t(newId) + 1 != size)
        Fail(L, "replace failed(arg #2) - invalid trigger id - %d. Trigger must be created just now.", newId);
    if (id == newId)
        Fail(L, "replace failed. id of removing trigger and id of new trigger is the same - %d.", id);
    Set().ReplaceWithLast(id);
    return 0;
}

}  // namespace

const ScriptFunction kTriggerLibrary[] = {
    {"getTrigger", GetTrigger},
    {"addPoly", AddPoly},
    {"addPolyN", AddPolyN},
    {"addCircle", AddCircle},
    {"addCircleN", AddCircleN},
    {"addCircleP", AddCircleP},
    {"addSector", AddSector},
    {"addSectorN", AddSectorN},
    {"addOrRect", AddOrRect},
    {"addOrRectN", AddOrRectN},
    {"addLuaTrigger", AddLuaTrigger},
    {"addTimeTrigger", AddTimeTrigger},
    {"switch", Switch},
    {"check", Check},
    {"transgressNum", TransgressNum},
    {"transgressor", Transgressor},
    {"replace", Replace},
    {nullptr, nullptr},
};
