// The script library `artillery`: shells of the models pool handed to the
// script as light userdata, and blasts scheduled on the AI world's pending
// impacts, plain or at the end of a rocket's visible arc.
//
// A shell comes back from the script as a bare pointer, and any light
// userdata passes Lua's type test: only a pointer the pool's shell table
// holds is taken, anything else raises the function's invalid-shell message.

#include <cstdint>

#include "Engine/ai/UnitSet.h"
#include "Engine/core/String.h"
#include "Engine/math/Vector.h"
#include "Engine/models/ModelsPool.h"
#include "Engine/scene/Tracer.h"
#include "Engine/scene/WaterLevel.h"
#include "Engine/scripting/AIWorldLuaInstance.h"
#include "Engine/scripting/ScriptSyntax.h"
#include "Engine/terrain/TerrainManager.h"
#include "Engine/terrain/TerrainMesh.h"
#include "Engine/units/Soldier.h"

namespace {

using script::Fail;

enum Fn { kGetShell, kExplosion, kRocket };

constexpr script::Syntax kSyntax[] = {
    {"getShell", "getShell(shellType)"},
    {"explosion", "explosion(x, y, time, shellID)"},
    {"rocket", "rocket(x1, y1, slope, x2, y2, time1, time2, shellID)"},
};

// The shell of argument n, when the pool's table holds it.
CShellInfo* ShellArg(lua_State* L, int n, Fn fn) {
    void* pointer = ScriptHost::CheckLightUserdata(L, n);
    const CModelsPool* pool = UnitModelsPool();
    if (!pool || !pool->HoldsShell(pointer))
        Fail(L, "%s failed - INVALID SHELL ID. Crash avoided!!!", kSyntax[fn].name);
    return static_cast<CShellInfo*>(pointer);
}

// The ground under a point, never below the water.
float HeightAboveWater(const Point2d& p) {
    const CTerrainManager* terrain = CTerrainManager::Instance();
    const CTerrainMesh* mesh = terrain ? terrain->GetMesh() : nullptr;
    return mesh ? mesh->GetHeightAboveWater(p) : GetWaterLevel();
}

int GetShell(lua_State* L) {
    script::ExpectCount(L, 1, kSyntax[kGetShell]);
    const char* name = ScriptHost::CheckString(L, 1);
    const CModelsPool* pool = UnitModelsPool();
    CShellInfo* shell = pool ? pool->GetShell(Utf8ToWide(name).c_str()) : nullptr;
    if (!shell) Fail(L, "getShell failed - unknown shell - %s", name);
    lua_pushlightuserdata(L, shell);
    return 1;
}

int Explosion(lua_State* L) {
    script::ExpectCount(L, 4, kSyntax[kExplosion]);
    const double x = script::CheckGround(L, 1);
    const double y = script::CheckGround(L, 2);
    const double time = ScriptHost::CheckNumber(L, 3);
    CShellInfo* shell = ShellArg(L, 4, kExplosion);
    CUnitSet* world = CUnitSet::Instance();
    if (!world) return 0;
    script::Spend(L, MissionItem::kImpacts);
    world->mPendingImpacts.AddImpact(Point2d{x, y}, shell, time);
    return 0;
}

int Rocket(lua_State* L) {
    script::ExpectCount(L, 8, kSyntax[kRocket]);
    double v[7];
    for (int n = 1; n <= 7; ++n)
        v[n - 1] = n == 1 || n == 2 || n == 4 || n == 5 ? script::CheckGround(L, n) : ScriptHost::CheckNumber(L, n);
    CShellInfo* shell = ShellArg(L, 8, kRocket);
    script::Spend(L, {{MissionItem::kImpacts, 1}, {MissionItem::kTracers, 1}});
    const Point2d from{v[0], v[1]}, to{v[3], v[4]};
    const double slope = v[2], time1 = v[5], time2 = v[6];
    const Vector3 start(float(from.x), float(from.y), HeightAboveWater(from));
    const Vector3 target(float(to.x), float(to.y), HeightAboveWater(to));
    CTracer::FireArc(start, target, slope, time1, time2);
    if (CUnitSet* world = CUnitSet::Instance()) world->mPendingImpacts.AddImpact(to, shell, time2);
    return 0;
}

}  // namespace

const ScriptFunction kArtilleryLibrary[] = {
    {"getShell", GetShell},
    {"explosion", Explosion},
    {"rocket", Rocket},
    {nullptr, nullptr},
};
