// A full mission script state saved and loaded: a state at the production
// memory limit (64 MB), its globals made into a saved game's block
// (ScriptValue::SaveGlobals) and written back into a fresh state
// (ScriptValue::LoadGlobals), against writing as many bytes into new memory
// and reading them back (the aim: 0.5 s each at most on two cores). Two
// shapes of state (the argument): /0 40 texts of 1 MB and 30,000 small
// tables; /1 58 MB held as some 900,000 distinct small texts: lists of
// texts, and tables of texts keyed by other texts.

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "Engine/scripting/ScriptHost.h"
#include "Engine/scripting/ScriptValue.h"

namespace {

constexpr const char* kFills[] = {
    R"(
texts = {}
for i = 1, 40 do texts[i] = string.rep(string.char(64 + i % 26), 2^20 - 64) .. i end
units = {}
for i = 1, 30000 do units[i] = {x = i * 0.5, y = i % 17, name = 'unit_' .. i} end
)",
    R"(
lines, notes = {}, {}
local i = 0
repeat
  for chunk = 1, 20 do
    local l, n = {}, {}
    for k = 1, 1000 do
      i = i + 1
      l[k] = 'line ' .. i .. ' of the briefing'
      n['note ' .. i] = 'seen at ' .. i
    end
    lines[#lines + 1], notes[#notes + 1] = l, n
  end
  collectgarbage('collect')
until collectgarbage('count') > 58 * 1024
)",
};
constexpr int kShapes = 2;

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

// A full state and its block, made once per shape.
struct Full {
    explicit Full(int shape) : host(Host()) {
        if (!host) return;
        // Filling runs longer than an operation may.
        ScriptLimits filling = Production();
        filling.instructions = 1'000'000'000;
        filling.seconds = filling.wallSeconds = 60.0;
        host->SetLimits(filling);
        if (host->RunString(kFills[shape]) == kScriptOk) ScriptValue::SaveGlobals(*host, block);
        host->SetLimits(Production());
    }
    std::unique_ptr<ScriptHost> host;
    std::vector<uint8_t> block;
};

Full& State(int64_t shape) {
    static std::unique_ptr<Full> full[kShapes];
    if (!full[shape]) full[shape] = std::make_unique<Full>(int(shape));
    return *full[shape];
}

void BM_ScriptStateSave(benchmark::State& state) {
    Full& full = State(state.range(0));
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
BENCHMARK(BM_ScriptStateSave)->DenseRange(0, kShapes - 1)->Unit(benchmark::kMillisecond);

void BM_ScriptStateLoad(benchmark::State& state) {
    Full& full = State(state.range(0));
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
BENCHMARK(BM_ScriptStateLoad)->DenseRange(0, kShapes - 1)->Unit(benchmark::kMillisecond);

// The floor: the block's bytes written into new memory and read back into
// new memory, as a save and a load must (a new block of tens of megabytes
// costs its pages' first touch, dear on a loaded virtual machine).
void BM_ScriptStateBytes(benchmark::State& state) {
    Full& full = State(state.range(0));
    for (auto _ : state) {
        std::vector<uint8_t> out(full.block.begin(), full.block.end());
        std::vector<uint8_t> back(out.begin(), out.end());
        benchmark::DoNotOptimize(back.data());
    }
    state.counters["MB"] = double(full.block.size()) / double(1 << 20);
}
BENCHMARK(BM_ScriptStateBytes)->DenseRange(0, kShapes - 1)->Unit(benchmark::kMillisecond);

}  // namespace
