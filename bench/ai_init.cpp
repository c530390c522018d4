// A level start of the AI world (initAI) on a generated level - 300 squads,
// 500 vehicles, 2,000 zones, 20,000 covers, 2,000 road nodes - against
// reading the bytes of the same files through the store. Each start is of
// a level other than the last (two level names take turns), so the zones,
// covers and roads are read every time. Two halves of the level tell where
// the time goes: its units alone, and its zones, covers and roads alone,
// and these three readers alone from bytes in memory. On the shared 8-core
// machine under load (CPU time): the start 10 to 14 ms, its units 4 to
// 6.5 ms (the soldiers' and vehicles' own objects, the name table, the
// vehicle models read again for a new level), zones, covers and roads 6 to
// 9 ms (roads 2.4 to 4 ms in the XML key; covers 1.2 to 1.8 ms, one block
// for all and one tree filing each), against 0.35 to 0.55 ms for the bytes.
// Each level start must give the units of the first (ids, names, places).
// Needs an EGL device (llvmpipe will do) for the sample models; without one
// the benchmarks report an error.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "Engine/ai/UnitSet.h"
#include "Engine/core/Store.h"
#include "Engine/scene/LevelDescription.h"
#include "SampleUnitsBench.h"
#include "support/SampleUnitPool.h"

namespace {

using benchunits::SampleDataFolder;

namespace fs = std::filesystem;

constexpr int kSquads = 300;
constexpr int kVehicles = 500;
constexpr int kZones = 2000;
constexpr int kCovers = 20000;
constexpr int kRoadColumns = 40, kRoadRows = 50;  // 2,000 nodes

template <class T>
void Put(std::string& out, T value) {
    out.append(reinterpret_cast<const char*>(&value), sizeof value);
}

std::string SoldierSet(bool units) {
    std::string text = "<SOLDIER_SET players=\"2\" player1side=\"allies\" player2side=\"axis\">\n";
    if (!units) return text + "</SOLDIER_SET>\n";
    std::mt19937 random(7);
    std::uniform_real_distribution<double> place(-1800.0, 1800.0);
    const auto at = [&] {
        return "x=\"" + std::to_string(place(random)) + "\" y=\"" + std::to_string(place(random)) + "\" rot=\"" +
               std::to_string(int(random() % 360)) + "\"";
    };
    text += "\t<SQUADS>\n";
    for (int i = 0; i < kSquads; ++i)
        text += "\t\t<SQUAD type=\"rifle_squad\" player=\"" + std::to_string(1 + i % 2) + "\" " + at() + "/>\n";
    text += "\t</SQUADS>\n";
    const struct {
        const char* section;
        const char* element;
        const char* type;
    } kinds[] = {{"TANKS", "TANK", "battle_tank"},
                 {"TRUCKS", "TRUCK", "supply_truck"},
                 {"ARMOREDCARS", "ARMOREDCAR", "scout_tank"},
                 {"GUNS", "GUN", "field_gun"}};
    for (const auto& kind : kinds) {
        text += std::string("\t<") + kind.section + ">\n";
        for (int i = 0; i < kVehicles / 4; ++i)
            text += std::string("\t\t<") + kind.element + " type=\"" + kind.type + "\" player=\"" +
                    std::to_string(1 + i % 2) + "\" " + at() + "/>\n";
        text += std::string("\t</") + kind.section + ">\n";
    }
    return text + "</SOLDIER_SET>\n";
}

// The binary areas file: the zones shared out among the three kinds, each
// a pentagon, and no mine fields.
std::string Areas() {
    std::string bytes;
    const int32_t counts[3] = {kZones / 3, kZones / 3, kZones - 2 * (kZones / 3)};
    for (int32_t count : counts) Put(bytes, count);
    Put(bytes, int32_t(0));
    int zone = 0;
    for (int32_t count : counts)
        for (int32_t i = 0; i < count; ++i, ++zone) {
            const double cx = double(zone % 50) * 70.0 - 1750.0, cy = double(zone / 50) * 85.0 - 1700.0;
            Put(bytes, int32_t(5));
            for (int k = 0; k < 5; ++k) {
                const double angle = k * 1.2566370614359172;
                Put(bytes, cx + 20.0 * std::cos(angle));
                Put(bytes, cy + 20.0 * std::sin(angle));
            }
        }
    return bytes;
}

std::string Covers() {
    std::string bytes;
    Put(bytes, int32_t(kCovers));
    for (int i = 0; i < kCovers; ++i) {
        Put(bytes, 1.5f + float(i % 4));
        Put(bytes, int32_t(i % 3));
        Put(bytes, float(i % 200) * 18.0f - 1800.0f);
        Put(bytes, float(i / 200) * 36.0f - 1800.0f);
    }
    return bytes;
}

// A grid of two-way roads.
std::string Roads() {
    std::string text = "<ROADGRAPH>\n\t<NODES>\n";
    for (int r = 0; r < kRoadRows; ++r)
        for (int c = 0; c < kRoadColumns; ++c)
            text += "\t\t<PNT x=\"" + std::to_string(c * 80.0 - 1600.0) + "\" y=\"" + std::to_string(r * 70.0 - 1750.0) +
                    "\" />\n";
    text += "\t</NODES>\n\t<VERTICES>\n";
    for (int r = 0; r < kRoadRows; ++r)
        for (int c = 0; c < kRoadColumns; ++c) {
            text += "\t\t<VERTEX>\n";
            const int node = r * kRoadColumns + c;
            for (const auto& [dr, dc] : {std::pair{0, 1}, {0, -1}, {1, 0}, {-1, 0}})
                if (r + dr >= 0 && r + dr < kRoadRows && c + dc >= 0 && c + dc < kRoadColumns)
                    text += "\t\t\t\t<LINK node=\"" + std::to_string(node + dr * kRoadColumns + dc) + "\" />\n";
            text += "\t\t</VERTEX>\n";
        }
    return text + "\t</VERTICES>\n</ROADGRAPH>";
}

const char16_t* const kFiles[7] = {u"soldierset.xml", u"triggers", u"StrategicPoints.xml", u"BonusPoints.xml",
                                   u"Terrain\\Areas", u"Terrain\\Covers", u"Terrain\\roads.xml"};

// Three levels below a scratch asset folder that the store searches: the
// whole level, its units alone, its zones, covers and roads alone.
struct Scene {
    Scene() : sample(SampleDataFolder()) {
        if (!sample.Ready()) return;
        root = fs::temp_directory_path() / ("bench_ai_init_" + std::to_string(::getpid()));
        const std::string units = SoldierSet(true), none = SoldierSet(false), areas = Areas(), covers = Covers(),
                          roads = Roads();
        Write("Whole", units, areas, covers, roads);
        Write("Units", units, "", "", "");
        Write("Files", none, areas, covers, roads);
        if (!gStore->AddSource(new AFolder(String((root.string() + "/").c_str()), gStore->GetWorkFolder()))) return;
        world = std::make_unique<CUnitSet>();
        if (!world->buildTrees(Box3(Vector3(-2048, -2048, -100), Vector3(2048, 2048, 100)))) return;
        SetGameLevelRead(false);
        ready = true;
    }
    ~Scene() {
        world.reset();
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
    void Write(const std::string& level, const std::string& set, const std::string& areas, const std::string& covers,
               const std::string& roads) {
        const fs::path folder = root / "World" / level;
        fs::create_directories(folder / "Terrain");
        std::ofstream(folder / "soldierset.xml", std::ios::binary) << set;
        if (!areas.empty()) std::ofstream(folder / "Terrain" / "Areas", std::ios::binary) << areas;
        if (!covers.empty()) std::ofstream(folder / "Terrain" / "Covers", std::ios::binary) << covers;
        if (!roads.empty()) std::ofstream(folder / "Terrain" / "roads.xml", std::ios::binary) << roads;
    }
    WString Path(const std::string& level, int file) const {
        return u"World\\" + Utf8ToWide(level) + u"\\" + kFiles[file];
    }
    // One start of the level under the other of its two names.
    bool Start(const std::string& level, int turn) {
        gLevelDescription().levelPath = String(Utf8ToWide(level + "\\"));
        gLevelDescription().levelFile = String(turn % 2 ? u"a.xml" : u"b.xml");
        return world->initAI(Path(level, 0), Path(level, 1), Path(level, 2), Path(level, 3), Path(level, 4),
                             Path(level, 5), Path(level, 6), 0.0, 1) == 1;
    }

    SampleUnitPool sample;
    fs::path root;
    std::unique_ptr<CUnitSet> world;
    bool ready = false;
};

Scene& SharedScene() {
    // The model caches the pool clears at exit must outlive it: made first,
    // they are destroyed last.
    ClearAnimClipCache();
    ClearSkinMeshCache();
    static Scene scene;
    return scene;
}

// Every start of a level gives the same units: ids, names, kinds, players,
// and the places the file gives (a squad's members face a drawn heading).
std::string UnitsDigest(const CUnitSet& world) {
    std::string out;
    for (const CUnit* unit : world.mUnits) {
        if (!unit || unit->mKind == kUnitSoldier) continue;
        char place[64];
        std::snprintf(place, sizeof place, " %a %a\n", unit->mPosition.x, unit->mPosition.y);
        out += std::to_string(unit->mID) + ' ' + WideToUtf8(unit->mName.str()) + ' ' + std::to_string(unit->mKind) +
               ' ' + std::to_string(unit->mPlayer) + place;
    }
    return out + std::to_string(world.mUnits.size());
}

void StartLevel(benchmark::State& state, const char* level) {
    Scene& s = SharedScene();
    if (!s.ready || !s.Start(level, 0)) {
        state.SkipWithError("no device, no sample pool or no level");
        return;
    }
    const std::string first = UnitsDigest(*s.world);
    int turn = 1;
    for (auto _ : state)
        if (!s.Start(level, turn++)) state.SkipWithError("initAI failed");
    if (UnitsDigest(*s.world) != first) state.SkipWithError("a start gave other units than the first");
    state.counters["units"] = double(s.world->mSquads.size() + s.world->mVehicleList.Size());
    state.counters["covers"] = double(s.world->mCovers.size());
}

void BM_InitAI(benchmark::State& state) { StartLevel(state, "Whole"); }
BENCHMARK(BM_InitAI)->Unit(benchmark::kMillisecond);

void BM_InitAIUnitsOnly(benchmark::State& state) { StartLevel(state, "Units"); }
BENCHMARK(BM_InitAIUnitsOnly)->Unit(benchmark::kMillisecond);

void BM_InitAIZonesCoversRoadsOnly(benchmark::State& state) { StartLevel(state, "Files"); }
BENCHMARK(BM_InitAIZonesCoversRoadsOnly)->Unit(benchmark::kMillisecond);

// Each of the once-per-level readers alone, from bytes in memory.
template <bool (CUnitSet::*Read)(const uint8_t*, size_t)>
void ReadFromBytes(benchmark::State& state, const std::string& bytes) {
    Scene& s = SharedScene();
    if (!s.ready) {
        state.SkipWithError("no device or no sample pool");
        return;
    }
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
    for (auto _ : state)
        if (!(s.world.get()->*Read)(data, bytes.size())) state.SkipWithError("not read");
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}

void BM_ReadZones(benchmark::State& state) { ReadFromBytes<&CUnitSet::readAreasBinary>(state, Areas()); }
BENCHMARK(BM_ReadZones)->Unit(benchmark::kMillisecond);

void BM_ReadCovers(benchmark::State& state) { ReadFromBytes<&CUnitSet::readCoversBinary>(state, Covers()); }
BENCHMARK(BM_ReadCovers)->Unit(benchmark::kMillisecond);

void BM_ReadRoads(benchmark::State& state) { ReadFromBytes<&CUnitSet::readRoadsXml>(state, Roads()); }
BENCHMARK(BM_ReadRoads)->Unit(benchmark::kMillisecond);

// The baseline: the whole level's files read into memory through the store.
void BM_ReadLevelBytes(benchmark::State& state) {
    Scene& s = SharedScene();
    if (!s.ready) {
        state.SkipWithError("no device or no sample pool");
        return;
    }
    int64_t bytes = 0;
    for (auto _ : state) {
        for (int file = 0; file < 7; ++file) {
            MemFile data;
            if (ReadAssetFile(String(s.Path("Whole", file)), data)) bytes += int64_t(data.GetSize());
            benchmark::DoNotOptimize(data.GetData());
        }
    }
    state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_ReadLevelBytes)->Unit(benchmark::kMillisecond);

}  // namespace
