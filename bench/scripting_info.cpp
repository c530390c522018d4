// What a mission script pays for the `info` library's region counts: a
// script that asks 100,000 counts (circle, circle of a side, sector and
// oriented rectangle in turn) over 2,000 units of a 4,096 m map, against
// the same queries called from C++ in a plain loop. The argument is the
// region's share of the map in tenths of a percent. The script may take at
// most twice as long as the loop.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "Engine/scripting/AIWorldLuaInstance.h"
#include "Engine/scripting/ScriptingModule.h"
#include "tests/support/LevelBuilder.cpp"  // the tests' level builder, compiled in here

namespace {

constexpr int kUnits = 2000;
constexpr int kCentres = 256;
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

void Quiet(const char*) {}

struct InfoLevel {
    InfoLevel() {
        InstallScriptingModule();
        aitest::LevelSpec spec;
        spec.cells = 512;
        spec.cellSize = 8.0f;
        level = std::make_unique<aitest::TestLevel>(spec);
        const double size = level->Size();
        std::mt19937 rng(4711);
        std::uniform_real_distribution<double> pos(1.0, size - 1.0);
        std::uniform_int_distribution<int> kind(kUnitSoldier, kUnitGun), player(0, 2);
        for (int i = 0; i < kUnits; ++i) level->AddBodyUnit(kind(rng), player(rng), {pos(rng), pos(rng)});
        std::string tables = "cx = {} cy = {}\n";
        for (int i = 0; i < kCentres; ++i) {
            centres.push_back({pos(rng), pos(rng)});
            tables += "cx[" + std::to_string(i + 1) + "] = " + std::to_string(centres.back().x) + " cy[" +
                      std::to_string(i + 1) + "] = " + std::to_string(centres.back().y) + "\n";
            // The script reads the text back: the C++ side asks at the same points.
            centres.back() = {std::stod(std::to_string(centres.back().x)), std::stod(std::to_string(centres.back().y))};
        }
        ScriptLimits limits;
        limits.instructions = 1'000'000'000;
        limits.seconds = 60.0;
        MissionLua().SetLimits(limits);
        MissionLua().StartUp(nullptr, Quiet);
        MissionLua().RunString(tables.c_str());
        MissionLua().RunString(kScript);
    }
    double RadiusFor(int64_t tenthsOfPercent) const {
        const double size = level->Size();
        return std::sqrt(double(tenthsOfPercent) / 1000.0 * size * size / 3.14159265358979323846);
    }

    std::unique_ptr<aitest::TestLevel> level;
    std::vector<Point2d> centres;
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
        case 0: total += w.unitsInCircle(kTypeAny, c, &last, UINT32_MAX, r); break;
        case 1: total += w.unitsInCircleN(kTypeAny, c, kSideAxis, &last, UINT32_MAX, r); break;
        case 2: total += w.unitsInSector(kTypeAny, c, Radians(30), Radians(120), &last, UINT32_MAX, r); break;
        default: {
            OrientedRect rect;
            rect.Set(c, Radians(30), 2 * r, r);
            total += w.unitsInOrRect(kTypeAny, rect, &last, UINT32_MAX);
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
