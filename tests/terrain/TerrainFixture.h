#pragma once
// A level's terrain folder in a temporary asset tree, a store over it and a
// device: what the terrain file, manager and brush tests share.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "Engine/core/Store.h"
#include "Engine/scene/LevelDescription.h"
#include "Engine/terrain/TerrainFiles.h"
#include "Engine/terrain/TerrainManager.h"
#include "platform/gfx/Image.h"
#include "tests/graphics/EffectTestEnv.h"
#include "tests/platform/gfx/GfxTestUtil.h"
#include "tests/support/TempDir.h"

namespace terraintest {

// The managers the terrain talks to, made once per process as start-up does.
using fxtest::EnsureServices;

inline std::vector<uint8_t> ReadBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void WriteBytes(const std::filesystem::path& path, const void* data, size_t size) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(static_cast<const char*>(data), std::streamsize(size));
}

// A picture of w × h texels whose bytes come from f(x, y, channel).
template <class F>
MaskImage MakePicture(int32_t w, int32_t h, F f) {
    MaskImage m;
    m.size = w;
    m.bgra.resize(size_t(w) * size_t(h) * 4);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
            for (int32_t c = 0; c < 4; ++c)
                m.bgra[(size_t(y) * size_t(w) + size_t(x)) * 4 + size_t(c)] = uint8_t(f(x, y, c));
    return m;
}

// Texels that differ from texel to texel in every channel.
inline int32_t Pattern(int32_t x, int32_t y, int32_t c) { return (x * 7 + y * 13 + c * 61 + (x * y) % 17) & 255; }

// Work/ (the working folder) beside Assets/World/<level>/Terrain/.
class LevelFolder {
public:
    explicit LevelFolder(const char* root = nullptr) {
        namespace fs = std::filesystem;
        fs::create_directories(Work());
        if (root) {
            std::ofstream(Work() / "resource.ini") << root << "\r\n";
        }
        fs::create_directories(AssetTerrain());
        desc.levelPath = String(u"TestLevel\\");
        desc.sizeVerts = 256;
        desc.sizeMetres = 1024.0f;
        desc.maxHeight = 3276.75f;
        desc.waterLevel = 65.0f;
    }
    std::filesystem::path Work() const { return dir.path() / "Work"; }
    std::filesystem::path AssetTerrain() const { return dir.path() / "Assets" / "World" / "TestLevel" / "Terrain"; }
    std::filesystem::path Terrain(const char* rootName) const {
        return dir.path() / rootName / "World" / "TestLevel" / "Terrain";
    }

    void WriteHeightmap(const std::vector<int16_t>& samples) const {
        WriteBytes(AssetTerrain() / "heightmap.raw", samples.data(), samples.size() * 2);
    }
    void WriteMask(const char* name, const MaskImage& picture, int32_t height = -1) const {
        std::vector<uint8_t> bytes;
        ASSERT_TRUE(GfxEncodeBmp(picture.bgra.data(), uint32_t(picture.size),
                                 uint32_t(height < 0 ? picture.size : height), true, bytes));
        WriteBytes(AssetTerrain() / name, bytes.data(), bytes.size());
    }
    // A saved mask decoded again.
    MaskImage ReadMask(const std::filesystem::path& path) const {
        const std::vector<uint8_t> bytes = ReadBytes(path);
        MaskImage m;
        EXPECT_TRUE(DecodeMaskImage(bytes.data(), bytes.size(), desc.sizeVerts, m)) << path;
        return m;
    }

    TempDir dir;
    LevelDescription desc;
};

// A device, the services and a store over a level folder.
class TerrainGfxTest : public gfxtest::GfxTest {
protected:
    void SetUp() override {
        gfxtest::GfxTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        EnsureServices();
    }
    void TearDown() override {
        terrain.reset();
        gStore = nullptr;
        store.reset();
        level.reset();
        gfxtest::GfxTest::TearDown();
    }
    void UseLevel(const char* root = nullptr) {
        level = std::make_unique<LevelFolder>(root);
        store = std::make_unique<CStore>(level->Work().string());
        gStore = store.get();
    }
    bool LoadTerrain(bool newFormat = false) {
        if (!terrain)
            terrain = std::make_unique<CTerrainManager>();
        return terrain->Load(device, level->desc, newFormat);
    }

    std::unique_ptr<LevelFolder> level;
    std::unique_ptr<CStore> store;
    std::unique_ptr<CTerrainManager> terrain;
};

}  // namespace terraintest
