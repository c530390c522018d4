/*
 * Generates a height map and two masks, writes them to disk and keeps the same bytes in memory.
 * The Bench constructor does it all in order: files, store, level description, then graphics, so
 * the earlier parts are usable even when no device can be made. The destructor undoes this.
 * Because gStore is global and the destructor nulls it, keep one Bench alive at a time.
 */
#pragma once
// A level folder with a terrain's three files in a temporary asset tree, a
// store over it and a device on a memory window: what the terrain
// benchmarks share. Without an EGL device, device stays null.

#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "Engine/core/Store.h"
#include "Engine/scene/LevelDescription.h"
#include "platform/gfx/GfxDevice.h"
#include "platform/gfx/Image.h"
#include "platform/os/Window.h"

namespace terrainbench {

namespace fs = std::filesystem;
inline void WriteFile(const fs::path& path, const void* data, size_t size) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(static_cast<const char*>(data), std::streamsize(size));
}

// A level folder with the three files, a store over it and a device.
struct Bench {
    int32_t n;
    fs::path root;
    std::unique_ptr<CStore> store;
    std::unique_ptr<CMemoryWindow> window;
    GfxSystem* system = nullptr;
    GfxDevice* device = nullptr;
    LevelDescription desc;
    std::vector<uint8_t> heightBytes, maskBytes, mask2Bytes;

    explicit Bench(int32_t cells) : n(cells) {
        root = fs::temp_directory_path() / ("bench_terrain_" + std::to_string(::getpid()) + "_" + std::to_string(cells));
        const fs::path terrain = root / "Assets" / "World" / "Bench" / "Terrain";
        fs::create_directories(terrain);
        fs::create_directories(root / "Work");
        // Heights sit on cell corners, hence n + 1 per side at two bytes each: 256 cells give 257
        // * 257 * 2 = 132098 bytes. The size_t cast keeps the product out of int.
        heightBytes.resize(size_t(n + 1) * (n + 1) * 2);
        for (size_t k = 0; k < heightBytes.size() / 2; ++k) {
            // Column and row each drive a wave; heights stay within 500 to 3500, so they fit
            // int16_t.
            const int16_t s = int16_t(2000 + 1500 * std::sin(double(k % (n + 1)) * 0.01) *
                                                 std::cos(double(k / (n + 1)) * 0.013));
            std::memcpy(&heightBytes[2 * k], &s, 2);
        }
        WriteFile(terrain / "heightmap.raw", heightBytes.data(), heightBytes.size());
        std::vector<uint8_t> bgra(size_t(n) * n * 4);
        for (int k = 0; k < 2; ++k) {
            // The factor makes the masks differ: byte 100 is 1300 >> 6 = 20 in the first, 700 >> 6
            // = 10 in the second.
            for (size_t i = 0; i < bgra.size(); ++i)
                bgra[i] = uint8_t((i * (k ? 7 : 13)) >> 6);
            std::vector<uint8_t>& out = k ? mask2Bytes : maskBytes;
            GfxEncodeBmp(bgra.data(), n, n, true, out);
            WriteFile(terrain / (k ? "mask2.bmp" : "mask.bmp"), out.data(), out.size());
        }
        store = std::make_unique<CStore>((root / "Work").string());
        gStore = store.get();
        desc.levelPath = String(u"Bench\\");
        desc.sizeVerts = n;
        desc.sizeMetres = 4.0f * float(n);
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
        // Cleared first, since the store itself dies only after this body, with the members.
        gStore = nullptr;
        if (device)
            device->Release();
        if (system)
            system->Release();
        // With an error code, remove_all reports failure instead of throwing out of the
        // destructor.
        std::error_code ec;
        fs::remove_all(root, ec);
    }
};

}  // namespace terrainbench
