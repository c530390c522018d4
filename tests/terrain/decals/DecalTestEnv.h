/*
 * Two fixtures set up and undo the process-wide state that decal tests touch. DecalTest brings up
 * the services and resets hooks and water level after a test; DecalDeviceTest adds a window, a
 * device on it and, once a test calls UseLevel, a terrain loaded from a temporary level folder.
 * The readers copy a DecalBuffer's contents into plain vectors for a test to compare.
 */
#pragma once
// What the decal tests share: the engine's services, a device wrapper on a
// memory window, a level whose height map a test describes, and the hooks
// of the world, map manager and editor manager that a test plays itself.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Engine/core/CmdManager.h"
#include "Engine/core/Options.h"
#include "Engine/core/Signals.h"
#include "Engine/core/Store.h"
#include "Engine/graphics/D3d.h"
#include "Engine/graphics/D3dDevice.h"
#include "Engine/math/MapQuadTree.h"
#include "Engine/scene/EditorServices.h"
#include "Engine/scene/MapServices.h"
#include "Engine/scene/WaterLevel.h"
#include "Engine/scene/WorldServices.h"
#include "Engine/terrain/TerrainManager.h"
#include "Engine/terrain/decals/DecalMan.h"
#include "Engine/terrain/decals/RiverDecal.h"
#include "Engine/terrain/decals/SpotDecal.h"
#include "platform/gfx/GfxDevice.h"
#include "platform/os/Window.h"
#include "tests/terrain/TerrainFixture.h"

namespace decaltest {

// The initialiser of a static local does the work, so it runs once per process. A service that
// already exists is kept, and nothing here deletes one between tests.
inline void EnsureServices() {
    static bool done = [] {
        if (!CSignalManager::Instance())
            new CSignalManager();
        if (!CCmdManager::Instance())
            new CCmdManager();
        if (!VideoOptions::Instance())
            new VideoOptions();
        if (!gD3d)
            new CD3d();
        return true;
    }();
    (void)done;
}

// Every vertex of a road or spot buffer.
inline std::vector<RoadVertex> ReadRoadVertices(const DecalBuffer& buffer) {
    std::vector<RoadVertex> out(size_t(buffer.GetCount()));
    void* data = nullptr;
    // No buffer, a count of zero or a failed lock all give an empty vector, so check the size
    // before indexing the result. Offset 0 and size 0 lock the whole buffer.
    if (!buffer.GetVertexBuffer() || out.empty() || FAILED(buffer.GetVertexBuffer()->Lock(0, 0, &data, 0)))
        return {};
    std::memcpy(out.data(), data, out.size() * sizeof(RoadVertex));
    buffer.GetVertexBuffer()->Unlock();
    return out;
}

inline std::vector<RiverVertex> ReadRiverVertices(const DecalBuffer& buffer) {
    std::vector<RiverVertex> out(size_t(buffer.GetCount()));
    void* data = nullptr;
    if (!buffer.GetVertexBuffer() || out.empty() || FAILED(buffer.GetVertexBuffer()->Lock(0, 0, &data, 0)))
        return {};
    std::memcpy(out.data(), data, out.size() * sizeof(RiverVertex));
    buffer.GetVertexBuffer()->Unlock();
    return out;
}

inline std::vector<uint16_t> ReadIndices(const DecalBuffer& buffer) {
    // GetCount() is taken as the number of 16-bit indices here, where the vertex readers take it
    // as the number of vertices.
    std::vector<uint16_t> out(size_t(buffer.GetCount()));
    void* data = nullptr;
    if (!buffer.GetIndexBuffer() || out.empty() || FAILED(buffer.GetIndexBuffer()->Lock(0, 0, &data, 0)))
        return {};
    std::memcpy(out.data(), data, out.size() * sizeof(uint16_t));
    buffer.GetIndexBuffer()->Unlock();
    return out;
}

// The services, and the hooks reset after every test.
class DecalTest : public ::testing::Test {
protected:
    void SetUp() override { EnsureServices(); }
    void TearDown() override {
        // Fresh hook objects drop whatever a test installed, which may refer to locals that are
        // gone by now.
        WorldServices() = WorldServiceHooks();
        MapServices() = MapServiceHooks();
        EditorServices() = EditorServiceHooks();
        SetWaterLevel(65.0f);
    }
};

// A device wrapper on a memory window, and a level to stand decals on.
class DecalDeviceTest : public DecalTest {
protected:
    static constexpr int kSize = 64;

    void SetUp() override {
        DecalTest::SetUp();
        // gtest calls TearDown even after a skip, so TearDown has to cope with members that were
        // never made.
        if (!GfxAvailable())
            GTEST_SKIP() << "no EGL device with OpenGL 3.3 core on this machine";
        window = std::make_unique<CMemoryWindow>(kSize, kSize);
        wrapper = std::make_unique<CD3dDevice>();
        ASSERT_EQ(wrapper->Init(window.get()), S_OK);
        device = wrapper->GetDevice();
    }
    // Order matters: the terrain goes while its device and store still exist, gStore is cleared
    // before its store is destroyed, and the river declaration is released before the wrapper. The
    // window lives on until the fixture is destroyed, so it outlasts the wrapper.
    void TearDown() override {
        terrain.reset();
        gStore = nullptr;
        store.reset();
        level.reset();
        CRiverDecal::ReleaseDeclaration();
        wrapper.reset();
        DecalTest::TearDown();
    }

    // A level of 256 cells of 4 m whose heights in metres come from f.
    void UseLevel(const std::function<float(float x, float y)>& f) {
        level = std::make_unique<terraintest::LevelFolder>();
        const int32_t n = level->desc.sizeVerts;
        const float cell = level->desc.sizeMetres / float(n);
        // One more sample than cells each way, 257 × 257, row by row along x. The scale is 65535 /
        // 3276.75 = 20 steps a metre: 100 m is stored as 2000, and heights above about 1638 m do
        // not fit the signed 16 bits.
        std::vector<int16_t> samples(size_t(n + 1) * size_t(n + 1));
        for (int32_t j = 0; j <= n; ++j)
            for (int32_t i = 0; i <= n; ++i)
                samples[size_t(j) * size_t(n + 1) + size_t(i)] =
                    int16_t(std::lround(f(float(i) * cell, float(j) * cell) / level->desc.maxHeight * 65535.0f));
        level->WriteHeightmap(samples);
        store = std::make_unique<CStore>(level->Work().string());
        gStore = store.get();
        terrain = std::make_unique<CTerrainManager>();
        ASSERT_TRUE(terrain->Load(device, level->desc, false));
    }

    std::unique_ptr<CMemoryWindow> window;
    std::unique_ptr<CD3dDevice> wrapper;
    // Borrowed from the wrapper: null before SetUp, not to be used after TearDown.
    GfxDevice* device = nullptr;
    std::unique_ptr<terraintest::LevelFolder> level;
    std::unique_ptr<CStore> store;
    std::unique_ptr<CTerrainManager> terrain;
};

// Points from (x, y, w) triples.
inline std::vector<DecalPoint> Points(std::initializer_list<DecalPoint> points) { return points; }

}  // namespace decaltest
