// Loading and saving the terrain of the usual level (2048 cells: an 8 MB
// height map and two 16 MB masks) through the terrain manager, against
// reading and decoding the same three files alone, and against writing the
// same bytes with WriteFileReplacing. Needs an EGL device (the tiles and
// patches are device objects); without one the benchmarks skip.

#include <benchmark/benchmark.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

#include "Engine/core/File.h"
#include "Engine/core/Store.h"
#include "Engine/terrain/TerrainManager.h"
#include "bench/TerrainBenchEnv.h"

namespace {

using terrainbench::Bench;
namespace fs = std::filesystem;
constexpr int32_t kN = 2048;

Bench& Env() {
    static Bench bench(kN);
    return bench;
}

void BM_Load(benchmark::State& state) {
    Bench& b = Env();
    if (!b.device) {
        state.SkipWithError("no EGL device");
        return;
    }
    CTerrainManager terrain;
    for (auto _ : state) {
        if (!terrain.Load(b.device, b.desc, false))
            state.SkipWithError("load failed");
    }
}
BENCHMARK(BM_Load)->Unit(benchmark::kMillisecond)->UseRealTime();

// What any load must do: read the three files and decode the two pictures.
void BM_ReadAndDecode(benchmark::State& state) {
    Env();
    std::vector<int16_t> samples(size_t(kN + 1) * (kN + 1));
    for (auto _ : state) {
        std::unique_ptr<AFile> file(OpenAssetFile(String(u"World\\Bench\\Terrain\\heightmap.raw")));
        ReadHeightSamples(*file, samples.data(), samples.size());
        for (const char16_t* name : {u"World\\Bench\\Terrain\\mask.bmp", u"World\\Bench\\Terrain\\mask2.bmp"}) {
            MemFile mem;
            MaskImage image;
            if (!ReadAssetFile(String(name), mem) || !DecodeMaskImage(mem.GetData(), mem.GetSize(), kN, image))
                state.SkipWithError("read failed");
            benchmark::DoNotOptimize(image.bgra.data());
        }
    }
}
BENCHMARK(BM_ReadAndDecode)->Unit(benchmark::kMillisecond)->UseRealTime();

// The grass map of a 2048 mask from bands of 32 rows, as a load hands them
// on fresh from the file: a varied picture (a new texel almost every step)
// and a painted one (long runs of a few texels).
void BM_GrassMap(benchmark::State& state) {
    const bool painted = state.range(0) != 0;
    constexpr int32_t kBand = 32;
    std::vector<uint8_t> bgra(size_t(kN) * kN * 4), map(size_t(kN + 1) * (kN + 1));
    for (size_t i = 0; i < bgra.size(); ++i)
        bgra[i] = painted ? uint8_t(((i / 4) % size_t(kN)) / 300 * 40 + (i % 4) * 17) : uint8_t((i * 13) >> 6);
    std::vector<uint8_t> band(size_t(kN) * kBand * 4);
    for (auto _ : state) {
        for (int32_t y = 0; y < kN; y += kBand) {
            state.PauseTiming();
            std::memcpy(band.data(), &bgra[size_t(y) * kN * 4], band.size());
            state.ResumeTiming();
            BuildGrassRows(band.data(), ptrdiff_t(kN) * 4, y, kBand, kN, map);
        }
        benchmark::DoNotOptimize(map.data());
    }
}
BENCHMARK(BM_GrassMap)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Save(benchmark::State& state) {
    Bench& b = Env();
    if (!b.device) {
        state.SkipWithError("no EGL device");
        return;
    }
    CTerrainManager terrain;
    terrain.Load(b.device, b.desc, false);
    for (auto _ : state) {
        if (!terrain.GetEditor().SaveHeightmap(b.desc) || !terrain.GetEditor().SaveMasks(b.desc))
            state.SkipWithError("save failed");
    }
}
BENCHMARK(BM_Save)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same three files' bytes written through a temporary file and a rename.
void BM_WriteReplacing(benchmark::State& state) {
    Bench& b = Env();
    const fs::path terrain = b.root / "Assets" / "World" / "Bench" / "Terrain";
    for (auto _ : state) {
        WriteFileReplacing(String((terrain / "heightmap.raw").string().c_str()), b.heightBytes.data(),
                           b.heightBytes.size());
        WriteFileReplacing(String((terrain / "mask.bmp").string().c_str()), b.maskBytes.data(), b.maskBytes.size());
        WriteFileReplacing(String((terrain / "mask2.bmp").string().c_str()), b.mask2Bytes.data(),
                           b.mask2Bytes.size());
    }
}
BENCHMARK(BM_WriteReplacing)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
