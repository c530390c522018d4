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

using script::Fail;
using script::RegionForm;

// Gives the mission's one set on each call, so the functions here keep no trigger pointers or
// counts between calls. An id handed to a script is an index and can stop being valid once the set
// shrinks.
CTriggerSet& Set() { return MissionTriggers(); }

// A trigger made by a script: enabled, not fired, unnamed.
int Created(lua_State* L, std::unique_ptr<CTrigger> trigger) {
    // The set takes ownership and answers count - 1 as the id: the first trigger added to a set of
    // 5 gets id 5. Add does not touch the name index, so getTrigger will not find the new trigger
    // by name; the script has to keep the id.
    return script::PushId(L, Set().Add(std::move(trigger)));
}

// A form carries the shape, whom the trigger counts, the function name with its syntax text and,
// where a side or player is named, the message for a bad one. AddRegion takes it as a template
// argument by reference, so each form must stay an object with static storage, not a local or a
// temporary.
constexpr RegionForm kAddPoly{TriggerShape::kPoly, TriggerWho::kAnyone,
                              {"addPolyTrigger", "addPoly(x1, y1, x2, y2, x3, y3,..., max, unit_type)"}};
constexpr RegionForm kAddPolyN{TriggerShape::kPoly, TriggerWho::kSide,
                               {"LUA: addPolyN", "addPolyN(x1, y1, x2, y2, x3, y3,..., side, max, unit_type)"},
                               "addPolyN failed - invalid side - %d(needs _ALLIES, _AXIS)"};
constexpr RegionForm kAddCircle{TriggerShape::kCircle, TriggerWho::kAnyone,
                                {"addCircle", "addCircle(x, y, R, max, unit_type)"}};
constexpr RegionForm kAddCircleN{TriggerShape::kCircle, TriggerWho::kSide,
                                 {"addCircleN", "addCircleN(x, y, R, nation, max, unit_type)"},
                                 "addCircleN failed - invalid side - %d(needs _ALLIES, _AXIS)"};
constexpr RegionForm kAddCircleP{TriggerShape::kCircle, TriggerWho::kPlayer,
                                 {"addCircleP", "addCircleP(x, y, R, player, max, unit_type)"},
                                 "addCircleP failed - invalid player - %d"};
constexpr RegionForm kAddSector{TriggerShape::kSector, TriggerWho::kAnyone,
                                {"addSector", "addSector(x, y, R, a1, a2, max, unit_type)"}};
constexpr RegionForm kAddSectorN{TriggerShape::kSector, TriggerWho::kSide,
                                 {"addSectorN", "addSectorN(x, y, R, a1, a2, side, max, unit_type)"},
                                 "addSectorN failed - invalid side - %d(needs _ALLIES, _AXIS)"};
constexpr RegionForm kAddOrRect{TriggerShape::kOrRect, TriggerWho::kAnyone,
                                {"addOrRect", "addOrRect(x, y, dir, l, w, max, unit_type)"}};
constexpr RegionForm kAddOrRectN{TriggerShape::kOrRect, TriggerWho::kSide,
                                 {"addOrRectN", "addOrRectN(x, y, dir, l, w, side, max, unit_type)"},
                                 "addOrRectN failed - invalid side - %d(needs _ALLIES, _AXIS)"};

// trigger.addPoly .. addOrRectN: the trigger's cost is spent before it is
// made (a refusal raises, and nothing may be alive then); a polygon's points
// count against their own allowance.
template <const RegionForm& kForm>
int AddRegion(lua_State* L) {
    const script::RegionArgs args = script::CheckRegion(L, kForm);
    // pointArgs counts coordinates, two to a point: a triangle passes 6 of them and is charged 3
    // points beside its one trigger.
    script::Spend(L, {{MissionItem::kTriggers, 1}, {MissionItem::kPolygonPoints, uint64_t(args.pointArgs / 2)}});
    return Created(L, script::MakeRegion(L, args));
}

int AddLuaTrigger(lua_State* L) {
    script::ExpectCount(L, 1,
                        "addLuaTrigger failed - invalid number of arguments - %d(Syntax: addLuaTrigger(\"lua "
                        "function\"))");
    // The length of the function's name is charged against the mission's text allowance, because
    // the trigger goes on holding that text. The charge comes before make_unique, so a refusal
    // leaves no trigger behind.
    uint64_t bytes = 0;
    const char* function = script::KeptText(L, 1, &bytes);
    script::Spend(L, {{MissionItem::kTriggers, 1}, {MissionItem::kText, bytes}});
    return Created(L, std::make_unique<CLuaTrigger>(function));
}

int AddTimeTrigger(lua_State* L) {
    script::ExpectCount(L, 1,
                        "addTimeTrigger failed - invalid number of arguments - %d(Syntax: addTimeTrigger(time))");
    // The number is read and the trigger paid for before the object exists, so a bad argument or a
    // spent allowance raises with nothing to free.
    const double time = ScriptHost::CheckNumber(L, 1);
    script::Spend(L, MissionItem::kTriggers);
    return Created(L, std::make_unique<CTimeTrigger>(time));
}

int GetTrigger(lua_State* L) {
    script::ExpectCount(L, 1, "getTrigger failed - invalid number of arguments - %d(Syntax: getTrigger(str_name))");
    const char* name = script::CheckName(L, 1);
    // A name the index does not hold gives -1 instead of an error, so scripts must test the result
    // before passing it on. When two triggers share a name the later one is found.
    return script::PushId(L, Set().FindId(String(Utf8ToWide(name))));
}

// The trigger of argument 1, or the message filled with the id.
CTrigger* CheckTrigger(lua_State* L, const char* message) {
    const int32_t id = ScriptHost::CheckInt(L, 1);
    // The unsigned comparison refuses negative ids together with those past the end: -1 becomes
    // 4294967295, which is not below the count. An emptied slot gives null as well and ends in the
    // same message.
    CTrigger* trigger = uint32_t(id) < uint32_t(Set().GetCount()) ? Set().Get(id) : nullptr;
    if (!trigger)
        Fail(L, message, id);
    return trigger;
}

// A region trigger of argument 1.
CRegionTrigger* CheckRegion(lua_State* L, const char* badId, const char* notRegion) {
    // CheckTrigger raises on a bad id and so does not hand back null, which lets Region() be
    // called on its result directly. Region() answers null for a trigger that watches no area,
    // such as a time trigger; the id is then read again from the stack for the message, as only
    // the pointer came back.
    CRegionTrigger* region = CheckTrigger(L, badId)->Region();
    if (!region)
        Fail(L, notRegion, ScriptHost::NumberToInt(lua_tonumber(L, 1)));
    return region;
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
    // Only reads the mark: asking neither runs the trigger's check nor clears its fired state.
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
    // Only the last trigger may be the replacement: with 5 triggers newId must be 4. Adding 1 in
    // unsigned arithmetic turns -1 into 0, which cannot equal the size here, since the test of
    // argument 1 has already refused an empty set.
    if (uint32_t(newId) + 1 != size)
        Fail(L, "replace failed(arg #2) - invalid trigger id - %d. Trigger must be created just now.", newId);
    if (id == newId)
        Fail(L, "replace failed. id of removing trigger and id of new trigger is the same - %d.", id);
    // With both ids checked the call cannot return false, so its result is dropped. After
    // replace(1, 4) on 5 triggers, slot 1 holds the new trigger, the count is 4 and id 4 is free
    // for the next one added. A name indexed to id 1 now leads to the replacement. A Lua trigger
    // may replace itself this way, as the set keeps the old one until the running check ends.
    Set().ReplaceWithLast(id);
    return 0;
}

}  // namespace

// The keys are the names scripts call; the null pair marks the end of the table and must stay
// last.
const ScriptFunction kTriggerLibrary[] = {
    {"getTrigger", GetTrigger},
    {"addPoly", AddRegion<kAddPoly>},
    {"addPolyN", AddRegion<kAddPolyN>},
    {"addCircle", AddRegion<kAddCircle>},
    {"addCircleN", AddRegion<kAddCircleN>},
    {"addCircleP", AddRegion<kAddCircleP>},
    {"addSector", AddRegion<kAddSector>},
    {"addSectorN", AddRegion<kAddSectorN>},
    {"addOrRect", AddRegion<kAddOrRect>},
    {"addOrRectN", AddRegion<kAddOrRectN>},
    {"addLuaTrigger", AddLuaTrigger},
    {"addTimeTrigger", AddTimeTrigger},
    {"switch", Switch},
    {"check", Check},
    {"transgressNum", TransgressNum},
    {"transgressor", Transgressor},
    {"replace", Replace},
    {nullptr, nullptr},
};
