// The script libraries `debug` (texts to LUA.log and to the AI world's
// debug text) and `group` (script groups in unit-table slots 11-255).
//
// group.disband releases the members, takes the group out of any group that
// holds it (the selection's), frees its slot and deletes it at once: nothing
// steps the AI world in the editor, so waiting for the update pass would
// keep the slot taken. group.create can then take the slot again.

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "Engine/ai/UnitSet.h"
#include "Engine/scripting/AIWorldLuaInstance.h"
#include "Engine/scripting/AIWorldLuaInterface.h"
#include "Engine/scripting/ScriptHandler.h"
#include "Engine/units/ComplexElement.h"
#include "Engine/units/Unit.h"

namespace {

using script::Fail;

constexpr int32_t kGroupKind = 11;
constexpr int32_t kLastGroupSlot = 255;

// ---- debug

int LogOut(lua_State* L) {
    script::ExpectCount(L, 1, "logOut failed - invalid number of arguments - %d(Syntax: logOut(string))");
    const char* text = ScriptHost::CheckString(L, 1);
    WriteLuaLog(std::string_view(text, lua_objlen(L, 1)));
    return 0;
}

int VarOut(lua_State* L) {
    script::ExpectCount(L, 2, "varOut failed - invalid number of arguments - %d(Syntax: varOut(\"name\", var))");
    const char* name = ScriptHost::CheckString(L, 1);
    // Read before anything is appended: a reader may raise.
    const int type = lua_type(L, 2);
    char number[400];
    const char* value = nullptr;
    switch (type) {
    case LUA_TNIL: value = " = nil\n"; break;
    case LUA_TBOOLEAN: value = ScriptHost::CheckBool(L, 2) ? " = true\n" : " = false\n"; break;
    case LUA_TNUMBER:
        // A dump shows any number, nan and inf too.
        std::snprintf(number, sizeof number, " = %.3f\n", lua_tonumber(L, 2));
        value = number;
        break;
    case LUA_TSTRING: value = ScriptHost::CheckString(L, 2); break;
    default: break;
    }
    AppendDebugText(name);
    if (type == LUA_TSTRING) {
        AppendDebugText(" = ");
        AppendDebugText(value);
        AppendDebugText("\n");
    } else if (value) {
        AppendDebugText(value);
    }
    return 0;
}

int InfoOut(lua_State* L) {
    script::ExpectCount(L, 1, "infoOut failed - invalid number of arguments - %d(Syntax: infoOut(string))");
    AppendDebugText(ScriptHost::CheckString(L, 1));
    return 0;
}

// ---- group

CComplexElement* GroupAt(int32_t id) {
    CUnitSet* world = CUnitSet::Instance();
    CUnit* unit = world ? world->getUnit(id) : nullptr;
    return unit && unit->mKind == kGroupKind ? dynamic_cast<CComplexElement*>(unit) : nullptr;
}

// The group of argument 1 in slots 11-255, or the function's error.
CComplexElement* CheckGroup(lua_State* L, const char* badRange, const char* notGroup) {
    const int32_t id = ScriptHost::CheckInt(L, 1);
    if (id < CUnitSet::kFirstGroupSlot || id > kLastGroupSlot)
        Fail(L, badRange, id);
    CComplexElement* group = GroupAt(id);
    if (!group)
        Fail(L, notGroup, id);
    return group;
}

int Create(lua_State* L) {
    script::ExpectCount(L, 0, "group.create failed - invalid number of arguments - %d(Syntax: group.create())");
    CUnitSet* world = CUnitSet::Instance();
    const CComplexElement* group = world ? world->createGroup() : nullptr;
    return group ? script::PushId(L, group->mID) : 0;
}

int AddUnit(lua_State* L) {
    script::ExpectCount(L, 2,
                        "group.addUnit failed - invalid number of arguments - %d(Syntax: group.addUnit(groupID, "
                        "unitID))");
    CComplexElement* group = CheckGroup(L, "group.addUnit failed - invalid groupID - %d)",
                                        "group.addUnit failed - invalid unitID - %d. It is not a group)");
    const int32_t unitId = ScriptHost::CheckInt(L, 2);
    CUnit* unit = CUnitSet::Instance()->getUnit(unitId);
    if (!unit)
        return 0;
    if (unit->mKind == kGroupKind)
        Fail(L, "group.addUnit failed - invalid unitID - %d. It is group)", unitId);
    // Listed twice, a member would get every order twice.
    const std::vector<CUnit*>& members = group->GetMembers();
    if (std::find(members.begin(), members.end(), unit) == members.end())
        group->AddMember(unit);
    return 0;
}

int Disband(lua_State* L) {
    script::ExpectCount(L, 1,
                        "group.disband failed - invalid number of arguments - %d(Syntax: group.disband(groupID))");
    CComplexElement* group = CheckGroup(L, "group.disband failed - invalid groupID - %d)",
                                        "group.disband failed - invalid unitID - %d. It is not a group)");
    CUnitSet& world = *CUnitSet::Instance();
    group->RemoveAllMembers();
    for (int32_t id = 0; id < CUnitSet::kFirstUnitId; ++id)
        if (auto* holder = dynamic_cast<CComplexElement*>(world.mUnits[size_t(id)]))
            std::erase(holder->mMembers, group);
    const int32_t id = group->mID;
    // The slot empties first, so that the group's leaving counts no loss.
    world.mUnits[size_t(id)] = nullptr;
    if (world.mSelectedId == id)
        world.mSelectedId = -1;
    delete group;
    return 0;
}

}  // namespace

const ScriptFunction kGroupLibrary[] = {
    {"create", Create},
    {"addUnit", AddUnit},
    {"disband", Disband},
    {nullptr, nullptr},
};

const ScriptFunction kDebugLibrary[] = {
    {"logOut", LogOut},
    {"varOut", VarOut},
    {"infoOut", InfoOut},
    {nullptr, nullptr},
};
