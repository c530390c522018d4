// A full mission script state saved and loaded: a state at the production
// memory limit (64 MB), its globals made into a saved game's block
// (ScriptValue::SaveGlobals) and written back into a fresh state
// (ScriptValue::LoadGlobals), against writing as many bytes into new memory
// and reading them back (the aim: 0.5 s each at most on two cores). Two
// shapes of state (the argument): /0 40 texts of 1 MB and 30,000 small
// tables; /1 58 MB held as some 900,000 distinct small texts: lists of
// texts, and tables of texts keyed by other texts. And what each kind of
// state a mission may reach comes to: saved and loaded, or refused.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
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

// States a mission may reach, each made once with room to spare, then saved
// with the production limits and, when the save writes it, loaded into a
// fresh state: /0 plain (100,000 short texts, 2,000 small tables of texts);
// /1, /2 15,000 and 30,000 number keys in one hash chain of a table; /3, /4
// 2,000 and 16,600 texts of 64 bytes in one chain of Lua's string table;
// /5 108,000 such texts whose second, third and fifth bytes count k up
// from 0 in bytes, so that those below 65,536 hold a zero byte and save
// cut to four bytes or less (about a minute to make); /6 large chunks: 40 texts
// of 1 MB and 30,000 small tables; /7 45 MB of small tables. The time is the
// save's (real time), "loaded" 1 when the save wrote the block and it
// loaded, 0 when either refused (the label: LUA.log's reason), "load ms" the
// load's.
constexpr const char* kChainedText =
    "local c = string.char local function text(k) return 'a' .. c(1 + k % 255, 1 + math.floor(k / 255) % 255) .. "
    "'a' .. c(1 + math.floor(k / 65025) % 255, 66) .. string.rep('a', 58) end ";
constexpr const char* kChainedZeroText =
    "local c = string.char local function text(k) return 'a' .. c(k % 256, math.floor(k / 256) % 256) .. 'a' .. "
    "c(math.floor(k / 65536) % 256, 66) .. string.rep('a', 58) end ";
constexpr const char* kChainedKey =
    "local function key(m) local high = 1023 * 2^20 + m return 1 + (m * 2^32 + (12345 - high) % 2^32) / 2^52 end ";
const std::string kOutcomeFills[] = {
    "texts = {} for k = 1, 100000 do texts[k] = 'unit ' .. k end "
    "byName = {} for k = 1, 2000 do byName['k' .. k] = {k, tostring(k), name = 'squad ' .. k} end",
    std::string(kChainedKey) + "keys = {} for m = 1, 15000 do keys[key(m)] = m end",
    std::string(kChainedKey) + "keys = {} for m = 1, 30000 do keys[key(m)] = m end",
    std::string(kChainedText) + "texts = {} for k = 0, 1999 do texts[k + 1] = text(k) end",
    std::string(kChainedText) + "texts = {} for k = 0, 16599 do texts[k + 1] = text(k) end",
    std::string(kChainedZeroText) + "texts = {} for k = 0, 107999 do texts[k + 1] = text(k) end",
    kFills[0],
    "tables = {} local n = 0 repeat for k = 1, 10000 do n = n + 1 tables[n] = {n, -n} end "
    "until collectgarbage('count') >= 45 * 1024",
};
constexpr int kOutcomes = int(std::size(kOutcomeFills));

// The last "Script globals not ..." line of LUA.log.
std::string LastRefusal() {
    std::ifstream in("LUA.log", std::ios::binary);
    std::string line, last;
    while (std::getline(in, line)) {
        line.erase(std::remove(line.begin(), line.end(), '\0'), line.end());  // UTF-16
        if (line.find("Script globals not") != std::string::npos) last = line;
    }
    while (!last.empty() && (last.back() == '\r' || last.back() == '\n')) last.pop_back();
    return last;
}

void BM_SaveOrRefuse(benchmark::State& state) {
    static std::unique_ptr<ScriptHost> made[kOutcomes];
    std::unique_ptr<ScriptHost>& host = made[state.range(0)];
    if (!host) {
        host = Host();
        ScriptLimits filling = Production();
        filling.instructions = 100'000'000'000;
        filling.seconds = filling.wallSeconds = 600.0;
        if (host) host->SetLimits(filling);
        if (!host || host->RunString(kOutcomeFills[state.range(0)].c_str()) != kScriptOk) {
            state.SkipWithError("the state was not made");
            host.reset();
            return;
        }
        host->SetLimits(Production());
    }
    double loadSeconds = 0.0;
    int64_t loaded = 0, loads = 0;
    std::vector<uint8_t> block;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        block = std::vector<uint8_t>();
        const int size = ScriptValue::SaveGlobals(*host, block);
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        if (size == 0) continue;
        std::unique_ptr<ScriptHost> fresh = Host();
        const auto loading = std::chrono::steady_clock::now();
        const bool whole = fresh && ScriptValue::LoadGlobals(*fresh, block.data(), block.size()) == size;
        loadSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - loading).count();
        ++loads;
        loaded += whole;
    }
    state.counters["loaded"] = loads > 0 && loaded == loads ? 1.0 : 0.0;
    state.counters["load ms"] = loads > 0 ? 1000.0 * loadSeconds / double(loads) : 0.0;
    state.counters["MB"] = double(block.size()) / double(1 << 20);
    state.counters["state MB"] = double(host->GetMemoryUsed()) / double(1 << 20);
    if (loaded < loads || loads == 0) state.SetLabel(LastRefusal());
}
BENCHMARK(BM_SaveOrRefuse)->DenseRange(0, kOutcomes - 1)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
