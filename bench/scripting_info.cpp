// What a mission script pays for the `info` library's region counts: a
// script that asks 100,000 counts (circle, circle of a side, sector and
// oriented rectangle in turn) over 2,000 units of a 4,096 m map, against
// the same queries called from C++ in a plain loop. The argument is the
// region's share of the map in tenths of a percent. The script may take at
// most twice as long as the loop.

#include <benchmark/benchmark.h>

#include <cstdint>

#include "bench/QueryLevel.h"
#include "Engine/scripting/AIWorldLuaInstance.h"
#include "Engine/scripting/LuaCompat.h"
#include "Engine/scripting/ScriptingModule.h"

namespace {

using benchquery::kCentres;

constexpr int kCalls = 100000;
constexpr double kDegreesToRadians = 0.017453292519943295;

constexpr const char* kScript = R"(
function counts(calls, r)
  local total = 0
  for i = 0, calls - 1 do
    local c = i % 256 + 1
    local x, y, k = cx[c], cy[c], i % 4
    if k == 0 then total = total + info.inCircle(x, y, r, 0, _TypeAny)
    elseif k == 1 then total = total + info.inCircleN(x, y, r, _AXIS, 0, _TypeAny)
    elseif k == 2 then total = total + info.inSector(x, y, r, 30, 120, 0, _TypeAny)
    else total = total + info.inOrRect(x, y, 30, 2 * r, r, 0, _TypeAny) end
  end
  return total
end
)";

void Quiet(std::string_view) {}

// The query level, with the script's centres as its tables cx and cy.
struct InfoLevel : benchquery::QueryLevel {
    InfoLevel() {
        InstallScriptingModule();
        ScriptLimits limits;
        limits.instructions = 1'000'000'000;
        limits.seconds = 60.0;
        MissionLua().SetLimits(limits);
        MissionLua().StartUp(nullptr, Quiet);
        MissionLua().RunString(kScript);
        lua_State* L = MissionLua().GetState();
        for (const char* name : {"cx", "cy"}) {
            lua_newtable(L);
            for (int i = 0; i < kCentres; ++i) {
                lua_pushnumber(L, name[1] == 'x' ? centres[size_t(i)].x : centres[size_t(i)].y);
                lua_rawseti(L, -2, i + 1);
            }
            lua_setglobal(L, name);
        }
    }
};

InfoLevel& Level() {
    static InfoLevel level;
    return level;
}

float Radians(double degrees) { return float(degrees * kDegreesToRadians); }

// The script's loop in C++, with the handlers' conversions.
double Counts(InfoLevel& q, double r) {
    CUnitSet& w = q.level->World();
    double total = 0.0;
    for (int i = 0; i < kCalls; ++i) {
        const Point2d c = q.centres[size_t(i % kCentres)];
        CUnit* last = nullptr;
        switch (i % 4) {
        case 0: total += w.countUnits(CircleRegion(c, r), {kTypeAny}, &last, UINT32_MAX); break;
        case 1: total += w.countUnits(CircleRegion(c, r), {kTypeAny, UnitWho::Side(kSideAxis)}, &last, UINT32_MAX); break;
        case 2:
            total += w.countUnits(SectorRegion(c, r, Radians(30), Radians(120)), {kTypeAny}, &last, UINT32_MAX);
            break;
        default: {
            OrientedRect rect;
            rect.Set(c, Radians(30), 2 * r, r);
            total += w.countUnits(RectRegion(rect), {kTypeAny}, &last, UINT32_MAX);
        }
        }
        benchmark::DoNotOptimize(last);
    }
    return total;
}

void BM_InfoCountsFromCxx(benchmark::State& state) {
    InfoLevel& q = Level();
    const double r = q.RadiusFor(state.range(0));
    double total = 0.0;
    for (auto _ : state) benchmark::DoNotOptimize(total = Counts(q, r));
    state.counters["units"] = total / kCalls;
}

void BM_InfoCountsFromScript(benchmark::State& state) {
    InfoLevel& q = Level();
    const double r = q.RadiusFor(state.range(0));
    double total = 0.0;
    for (auto _ : state) {
        if (MissionLua().Call("counts", "dd>d", double(kCalls), r, &total) != kScriptOk) {
            state.SkipWithError("the script failed");
            return;
        }
        benchmark::DoNotOptimize(total);
    }
    // Must match the C++ loop's count.
    state.counters["units"] = total / kCalls;
}

}  // namespace

BENCHMARK(BM_InfoCountsFromCxx)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InfoCountsFromScript)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);
