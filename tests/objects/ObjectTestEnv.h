#pragma once
// Shared set-up of the world object tests: the managers, a device on a
// memory window, a scratch asset tree with meshes written by the test, a
// resource manager over it and a map quadtree that created objects file
// themselves into.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "Engine/core/CmdManager.h"
#include "Engine/core/Options.h"
#include "Engine/core/Signals.h"
#include "Engine/core/Store.h"
#include "Engine/graphics/D3dDevice.h"
#include "Engine/graphics/Material.h"
#include "Engine/graphics/MaterialServices.h"
#include "Engine/graphics/Mesh.h"
#include "Engine/graphics/ResourceManager.h"
#include "Engine/math/MapQuadTree.h"
#include "Engine/scene/MapServices.h"
#include "platform/gfx/GfxDevice.h"
#include "platform/os/Window.h"
#include "support/MeshWriter.h"
#include "tests/graphics/test_mesh_env.h"
#include "tests/support/RequireGfx.h"

namespace objtest {

namespace fs = std::filesystem;

using meshtest::EnsureManagers;

// A dummy at a model-frame position.
inline meshw::Dummy At(const std::string& name, float x, float y, float z) {
    meshw::Dummy d;
    d.name = name;
    d.matrix[12] = x;
    d.matrix[13] = y;
    d.matrix[14] = z;
    return d;
}

// A one-box mesh of the given model-frame box with the given dummies.
inline std::vector<uint8_t> BoxMesh(meshw::Vec3 min, meshw::Vec3 max, std::vector<meshw::Dummy> dummies = {}) {
    meshw::Builder b;
    b.BeginSubset("default");
    b.Box(min, max);
    meshw::Mesh mesh;
    bool started = false;
    mesh.lods.push_back(b.Finish(mesh.boxMin, mesh.boxMax, started));
    mesh.dummies = std::move(dummies);
    return meshw::WriteMesh(mesh);
}

// Managers, device, asset tree, resource manager and map quadtree.
class ObjectTest : public ::testing::Test {
protected:
    void SetUp() override {
        EnsureManagers();
        REQUIRE_GFX();
        static int serial = 0;
        root = fs::current_path() / ("objects" + std::to_string(++serial));
        fs::create_directories(root / "Work");
        fs::create_directories(root / "Assets" / "Models");
        window = std::make_unique<CMemoryWindow>(windowSize, windowSize);
        device = std::make_unique<CD3dDevice>();
        ASSERT_EQ(device->Init(window.get()), S_OK);
        RegisterMaterialHooks();
        RegisterMeshKinds();
        WriteAsset("Models/error.mesh", BoxMesh({-1, -1, -1}, {1, 1, 1}));
        map = "<MESH id=\"!error!\" filepath=\"Models\\error.mesh\"/>";
        gaiaMap = "<GAIA id=\"!error!\" filepath=\"Models\\error.mesh\"/>";
        tree.Init(Box3(Vector3(0, 0, 0), Vector3(8192, 8192, 1000)), 8);
        MapServices().getQuadTree = [this] { return &tree; };
    }
    void TearDown() override {
        MapServices().getQuadTree = nullptr;
        manager.reset();
        store.reset();
        device.reset();
        CResourceManager::sMaterialHooks = MaterialHooks();
    }
    void WriteAsset(const std::string& relative, const std::vector<uint8_t>& bytes) {
        const fs::path p = root / "Assets" / relative;
        fs::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    // A mesh file and its alias.
    void AddMesh(const std::string& id, const std::vector<uint8_t>& bytes, bool gaia = false) {
        WriteAsset("Models/" + id + ".mesh", bytes);
        (gaia ? gaiaMap : map) += std::string(gaia ? "<GAIA" : "<MESH") + " id=\"" + id + "\" filepath=\"Models\\" +
                                  id + ".mesh\"/>";
    }
    // Writes the resource map and the materials, then starts the manager.
    CResourceManager& Start() {
        WriteText("map_global.xml", "<RESOURCE_MAP>" + map + gaiaMap + "</RESOURCE_MAP>");
        WriteText("materials.xml", "<MATERIALS><MATERIAL id=\"default\" diffuse=\"0xFFFFFFFF\"/>" + materials +
                                       "</MATERIALS>");
        store = std::make_unique<CStore>((root / "Work").string());
        manager = std::make_unique<CResourceManager>(store.get(), device->GetDevice());
        return *manager;
    }
    void WriteText(const std::string& relative, const std::string& text) {
        WriteAsset(relative, std::vector<uint8_t>(text.begin(), text.end()));
    }

    int windowSize = 64;  // set before SetUp for a larger view
    fs::path root;
    std::string map, gaiaMap;
    std::string materials;  // extra MATERIAL elements
    std::unique_ptr<CMemoryWindow> window;
    std::unique_ptr<CD3dDevice> device;
    std::unique_ptr<CStore> store;
    std::unique_ptr<CResourceManager> manager;
    CMapQuadTree tree;
};

}  // namespace objtest
