// The script library `area`: one function, addMineField, which lays a new
// mine field of a shell of the models pool, filled to its capacity, and
// files it in the AI world.

#include <cstdint>
#include <memory>

#include "Engine/ai/UnitSet.h"
#include "Engine/core/String.h"
#include "Engine/models/ModelsPool.h"
#include "Engine/scripting/AIWorldLuaInstance.h"
#include "Engine/scripting/ScriptSyntax.h"
#include "Engine/units/Soldier.h"

namespace {

using script::Fail;

constexpr script::Syntax kAddMineField = {"LUA: addMineField",
                                          "addMineField(side, 'shell', x1, y1, x2, y2, x3, y3,...)"};

// Builds and files the field from the checked arguments: its ID, or -1 when
// it holds no mine (nothing is added then).
int32_t LayField(lua_State* L, CUnitSet& world, const CShellInfo& shell, int32_t side, int count) {
    auto field = std::make_unique<CMineField>(shell, side, false);
    for (int n = 3; n + 1 <= count; n += 2) field->AddPoint(Point2d{lua_tonumber(L, n), lua_tonumber(L, n + 1)});
    field->ComputeCapacity();
    if (field->mCapacity == 0) return -1;
    // Filled: the mines it starts with (none) plus its capacity, at most the capacity.
    field->mCounter = field->mCapacity;
    if (world.mMineFieldTree.GetDepth()) field->Insert(&world.mMineFieldTree);
    CMineField* added = field.get();
    world.addMineField(std::move(field));
    return added->mID;
}

int AddMineField(lua_State* L) {
    const int count = script::Count(L);
    if (count % 2 != 0 || count < 8) script::FailCount(L, kAddMineField);
    const int32_t side = ScriptHost::CheckInt(L, 1);
    if (!script::IsSide(side)) Fail(L, "addMineField failed - invalid side - %d(needs _ALLIES, _AXIS)", side);
    const char* name = ScriptHost::CheckString(L, 2);
    const CModelsPool* pool = UnitModelsPool();
    const CShellInfo* shell = pool ? pool->GetShell(Utf8ToWide(name).c_str()) : nullptr;
    if (!shell) Fail(L, "addMineField failed - unknown shell - %s", name);
    script::CheckGrounds(L, 3, count);
    CUnitSet* world = CUnitSet::Instance();
    if (!world) return 0;
    script::Spend(L, {{MissionItem::kMineFields, 1}, {MissionItem::kPolygonPoints, uint64_t(count - 2) / 2}});
    const int32_t id = LayField(L, *world, *shell, side, count);
    if (id < 0) Fail(L, "addMineField failed - field too small - %d", 0);
    return script::PushId(L, id);
}

}  // namespace

const ScriptFunction kAreaLibrary[] = {
    {"addMineField", AddMineField},
    {nullptr, nullptr},
};
