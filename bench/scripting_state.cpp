// A full mission script state saved and loaded: a state at the production
// memory limit (64 MB) holding 40 texts of 1 MB and 30,000 small tables,
// its globals made into a saved game's block (ScriptValue::SaveGlobals) and
// written back into a fresh state (ScriptValue::LoadGlobals), against
// writing as many bytes into new memory and reading them back (the aim:
// near the cost of writing and reading those bytes, 0.5 s each at most on
// two cores).

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "Engine/scripting/ScriptHost.h"
#include "Engine/scripting/ScriptValue.h"

namespace {

constexpr const char* kFill = R"(
texts = {}
for i = 1, 40 do texts[i] = string.rep(string.char(64 + i % 26), 2^20 - 64) .. i end
units = {}
for i = 1, 30000 do units[i] = {x = i * 0.5, y = i % 17, name = 'unit_' .. i} end
)";

void Ignore(std::string_view) {}

ScriptLimits Production() {
    ScriptLimits limits;
    limits.memoryBytes = size_t(64) << 20;
    return limits;
}

std::unique_ptr<ScriptHost> Host() {
    auto host = std::make_unique<ScriptHost>();
    host->SetLimits(Production());
    if (host->Open(nullptr, nullptr, Ignore) != kScriptOk || !host->OpenMathLibrary() ||
        !host->OpenStringLibrary() || host->MakeSandbox() != 0)
        return nullptr;
    return host;
}

// The full state and its block, made once.
struct Full {
    Full() : host(Host()) {
        if (host && host->RunString(kFill) == kScriptOk) ScriptValue::SaveGlobals(*host, block);
    }
    std::unique_ptr<ScriptHost> host;
    std::vector<uint8_t> block;
};

Full& State() {
    static Full full;
    return full;
}

void BM_ScriptStateSave(benchmark::State& state) {
    Full& full = State();
    if (full.block.empty()) {
        state.SkipWithError("the state was not made");
        return;
    }
    std::vector<uint8_t> block;
    for (auto _ : state) {
        // A new block each time, as each saved game makes one.
        block = std::vector<uint8_t>();
        if (ScriptValue::SaveGlobals(*full.host, block) == 0) {
            state.SkipWithError("the globals were not saved");
            break;
        }
        benchmark::DoNotOptimize(block.data());
    }
    state.counters["MB"] = double(block.size()) / double(1 << 20);
    state.counters["state MB"] = double(full.host->GetMemoryUsed()) / double(1 << 20);
}
BENCHMARK(BM_ScriptStateSave)->Unit(benchmark::kMillisecond);

void BM_ScriptStateLoad(benchmark::State& state) {
    Full& full = State();
    if (full.block.empty()) {
        state.SkipWithError("the state was not made");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        std::unique_ptr<ScriptHost> fresh = Host();
        state.ResumeTiming();
        if (!fresh || ScriptValue::LoadGlobals(*fresh, full.block.data(), full.block.size()) == 0) {
            state.SkipWithError("the globals were not loaded");
            break;
        }
        state.PauseTiming();
        fresh.reset();
        state.ResumeTiming();
    }
    state.counters["MB"] = double(full.block.size()) / double(1 << 20);
}
BENCHMARK(BM_ScriptStateLoad)->Unit(benchmark::kMillisecond);

// The floor: the block's bytes written into new memory and read back into
// new memory, as a save and a load must (a new block of tens of megabytes
// costs its pages' first touch, dear on a loaded virtual machine).
void BM_ScriptStateBytes(benchmark::State& state) {
    Full& full = State();
    for (auto _ : state) {
        std::vector<uint8_t> out(full.block.begin(), full.block.end());
        std::vector<uint8_t> back(out.begin(), out.end());
        benchmark::DoNotOptimize(back.data());
    }
    state.counters["MB"] = double(full.block.size()) / double(1 << 20);
}
BENCHMARK(BM_ScriptStateBytes)->Unit(benchmark::kMillisecond);

}  // namespace
