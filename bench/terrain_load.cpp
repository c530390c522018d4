// Loading and saving the terrain of the usual level (2048 cells: an 8 MB
// height map and two 16 MB masks) through the terrain manager, against
// reading and decoding the same three files alone, and against writing the
// same bytes with WriteFileReplacing. Needs an EGL device (the tiles and
// patches are device objects); without one the benchmarks skip.

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

#include "Engine/core/File.h"
#include "Engine/core/Store.h"
#include "Engine/scene/LevelDescription.h"
#include "Engine/terrain/TerrainManager.h"
#include "platform/gfx/Image.h"
#include "platform/os/Window.h"

namespace {

namespace fs = std::filesystem;
constexpr int32_t kN = 2048;

void WriteFile(const fs::path& path, const void* data, size_t size) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(static_cast<const char*>(data), std::streamsize(size));
}

// A level folder with the three files, a store over it and a device.
struct Bench {
    fs::path root;
    std::unique_ptr<CStore> store;
    std::unique_ptr<CMemoryWindow> window;
    GfxSystem* system = nullptr;
    GfxDevice* device = nullptr;
    LevelDescription desc;
    std::vector<uint8_t> heightBytes, maskBytes, mask2Bytes;

    Bench() {
        root = fs::temp_directory_path() / ("bench_terrain_" + std::to_string(::getpid()));
        const fs::path terrain = root / "Assets" / "World" / "Bench" / "Terrain";
        fs::create_directories(terrain);
        fs::create_directories(root / "Work");
        heightBytes.resize(size_t(kN + 1) * (kN + 1) * 2);
        for (size_t k = 0; k < heightBytes.size() / 2; ++k) {
            const int16_t s = int16_t(2000 + 1500 * std::sin(double(k % (kN + 1)) * 0.01) *
                                                 std::cos(double(k / (kN + 1)) * 0.013));
            std::memcpy(&heightBytes[2 * k], &s, 2);
        }
        WriteFile(terrain / "heightmap.raw", heightBytes.data(), heightBytes.size());
        std::vector<uint8_t> bgra(size_t(kN) * kN * 4);
        for (int k = 0; k < 2; ++k) {
            for (size_t i = 0; i < bgra.size(); ++i)
                bgra[i] = uint8_t((i * (k ? 7 : 13)) >> 6);
            std::vector<uint8_t>& out = k ? mask2Bytes : maskBytes;
            GfxEncodeBmp(bgra.data(), kN, kN, true, out);
            WriteFile(terrain / (k ? "mask2.bmp" : "mask.bmp"), out.data(), out.size());
        }
        store = std::make_unique<CStore>((root / "Work").string());
        gStore = store.get();
        desc.levelPath = String(u"Bench\\");
        if (!GfxAvailable())
            return;
        window = std::make_unique<CMemoryWindow>(64, 64);
        system = GfxCreateSystem(D3D_SDK_VERSION);
        GfxPresentParams pp{};
        pp.BackBufferFormat = D3DFMT_X8R8G8B8;
        pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
        pp.hDeviceWindow = window.get();
        pp.Windowed = 1;
        pp.EnableAutoDepthStencil = 1;
        pp.AutoDepthStencilFormat = D3DFMT_D24S8;
        if (system)
            system->CreateDevice(0, D3DDEVTYPE_HAL, window.get(), 0x850, &pp, &device);
    }
    ~Bench() {
        gStore = nullptr;
        if (device)
            device->Release();
        if (system)
            system->Release();
        std::error_code ec;
        fs::remove_all(root, ec);
    }
};

Bench& Env() {
    static Bench bench;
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
