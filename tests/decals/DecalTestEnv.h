#pragma once
// What the decal tests share: the engine's services, a device wrapper on a
// memory window, a level whose height map a test describes, and the hooks
// of the world, map manager and editor manager that a test plays itself.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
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
#include "Engine/decals/DecalMan.h"
#include "Engine/decals/RiverDecal.h"
#include "Engine/decals/SpotDecal.h"
#include "platform/gfx/GfxDevice.h"
#include "platform/os/Window.h"
#include "graphics/test_mesh_env.h"
#include "tests/terrain/TerrainFixture.h"
#include "tests/support/LogFile.h"
#include "tests/support/RequireGfx.h"

namespace decaltest {

// Every vertex of a road or spot buffer.
inline std::vector<RoadVertex> ReadRoadVertices(const DecalBuffer& buffer) {
    std::vector<RoadVertex> out(size_t(buffer.GetCount()));
    void* data = nullptr;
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
    void SetUp() override { meshtest::EnsureManagers(); }
    void TearDown() override {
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
        REQUIRE_GFX();
        window = std::make_unique<CMemoryWindow>(kSize, kSize);
        wrapper = std::make_unique<CD3dDevice>();
        ASSERT_EQ(wrapper->Init(window.get()), S_OK);
        device = wrapper->GetDevice();
    }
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
    GfxDevice* device = nullptr;
    std::unique_ptr<terraintest::LevelFolder> level;
    std::unique_ptr<CStore> store;
    std::unique_ptr<CTerrainManager> terrain;
};

// The world, the map manager and the editor manager as the decal manager
// sees them through their hooks, played by the test: an object list, an
// editors registry with its edit mode, the quadtree and bins of a map
// manager that sees every decal, and the picked point.
struct Hooks {
    std::vector<CWorldObject*> objects;
    std::map<std::u16string, AInputListener*> editors;
    std::u16string activeEditor = u"world";
    int32_t editMode = 0;
    int32_t sceneUpdates = 0;
    int32_t objectsChanged = 0;
    bool picked = true;
    Vector3 point;
    CMapQuadTree tree;
    std::vector<CWorldObject*> roadBin, riverBin;
    CDecalMan* manager = nullptr;

    void Install(CDecalMan& m) {
        manager = &m;
        tree.Init(Box3(Vector3(0, 0, -100), Vector3(8192, 8192, 1000)), 8);
        WorldServiceHooks& w = WorldServices();
        w.addObject = [this](CWorldObject* o) {
            objects.push_back(o);
            return S_OK;
        };
        w.removeObject = [this](CWorldObject* o) {
            const auto it = std::find(objects.begin(), objects.end(), o);
            if (it == objects.end())
                return E_FAIL;
            objects.erase(it);
            return S_OK;
        };
        w.swapObjects = [this](CWorldObject* a, CWorldObject* b) {
            const auto ia = std::find(objects.begin(), objects.end(), a);
            const auto ib = std::find(objects.begin(), objects.end(), b);
            if (ia == objects.end() || ib == objects.end())
                return E_FAIL;
            std::iter_swap(ia, ib);
            return S_OK;
        };
        w.setObjectsChanged = [this] { ++objectsChanged; };
        w.updateScene = [this] { ++sceneUpdates; };
        w.addEditor = [this](const char16_t* name, AInputListener* l) {
            return editors.emplace(name, l).second ? S_OK : E_FAIL;
        };
        w.removeEditor = [this](const char16_t* name) { return editors.erase(name) ? S_OK : E_FAIL; };
        w.setActiveEditor = [this](const char16_t* name) {
            activeEditor = name;
            return S_OK;
        };
        w.getEditMode = [this] { return editMode; };
        w.setEditMode = [this](int32_t mode) { editMode = mode; };
        EditorServices().getPickedPoint = [this](Vector3* p) {
            if (picked)
                *p = point;
            return picked;
        };
        MapServiceHooks& map = MapServices();
        map.getQuadTree = [this] { return &tree; };
        map.updateObjects = [this] { Rebin(); };
        map.roadAndSpotBin = [this]() -> const std::vector<CWorldObject*>& { return roadBin; };
        map.riverBin = [this]() -> const std::vector<CWorldObject*>& { return riverBin; };
    }
    // Every decal of the list, roads and spots by list order, rivers as found.
    void Rebin() {
        roadBin.clear();
        riverBin.clear();
        for (int32_t i = 0; manager && i < manager->GetCount(); ++i) {
            CDecal* d = manager->GetDecal(i);
            (d->GetTypeId() == kObjectRiver ? riverBin : roadBin).push_back(d);
        }
    }
    void PickAt(float x, float y) { point = Vector3(x, y, 0); }
};

}  // namespace decaltest
