/*
 * Builds by hand, for each test, the managers that the engine's start-up would make, and points
 * the engine's globals at them: the store, the quadtree hook, the level hooks and the level
 * description. SetUp goes in dependency order, with the asset files written before the store and
 * the resource manager are made and the editor manager last. TearDown takes the objects away in
 * the reverse order and puts the former store back. The file helpers take paths relative to
 * root/Assets, and NewLevelInfo fills the record a level is created from.
 */
#pragma once
// A scratch asset tree with the managers a level needs: signals, console,
// options, a device on a memory window, a store, a resource manager with box
// meshes, the map quadtree, and an editor manager. Tests that create, load or
// save levels build on it.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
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
#include "Engine/graphics/Material.h"
#include "Engine/graphics/Mesh.h"
#include "Engine/graphics/ResourceManager.h"
#include "Engine/interface/EditorManager.h"
#include "Engine/interface/LevelHooks.h"
#include "Engine/scene/MapServices.h"
#include "Engine/objects/SimpleObject.h"
#include "InterfaceTestEnv.h"
#include "support/MeshWriter.h"
#include "platform/os/Window.h"
#include "tests/support/RequireGfx.h"

namespace leveltest {

namespace fs = std::filesystem;

// A one-box mesh file of the given model-frame box (models are y-up).
inline std::vector<uint8_t> BoxMesh(meshw::Vec3 min, meshw::Vec3 max) {
    meshw::Builder b;
    b.BeginSubset("default");
    b.Box(min, max);
    meshw::Mesh mesh;
    bool started = false;
    mesh.lods.push_back(b.Finish(mesh.boxMin, mesh.boxMax, started));
    return meshw::WriteMesh(mesh);
}

class LevelTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The test's own managers, gone again at its end (the start-up tests
        // of the same process make theirs).
        signals = std::make_unique<CSignalManager>();
        console = std::make_unique<CCmdManager>();
        // The groups register with the console, so the console has to exist first. TearDown
        // destroys them before the console for the same reason.
        CreateOptionGroups();
        d3d = std::make_unique<CD3d>();
        REQUIRE_GFX();
        static int serial = 0;
        // The counter lives for the whole process, so two tests in one run do not share a folder:
        // the first gets level1, the second level2.
        root = fs::current_path() / ("level" + std::to_string(++serial));
        fs::create_directories(root / "Work");
        fs::create_directories(root / "Assets" / "World");
        {
            // The inner block closes the stream, so the line is on disk before the store is made
            // over this folder.
            std::ofstream ini(root / "Work" / "resource.ini", std::ios::binary);
            ini << "..\\Assets\\\n";
        }
        window = std::make_unique<CMemoryWindow>(64, 64);
        device = std::make_unique<CD3dDevice>();
        // A failure ends SetUp here, but gtest still runs TearDown. Store, resources and editor
        // are then null, which TearDown has to cope with.
        ASSERT_EQ(device->Init(window.get()), S_OK);
        RegisterMaterialHooks();
        RegisterMeshKinds();
        RegisterSimpleObjectCreators();
        Put("Models/error.mesh", BoxMesh({-1, -1, -1}, {1, 1, 1}));
        Put("Models/crate.mesh", BoxMesh({-1, 0, -1}, {1, 2, 1}));
        Put("Models/crate_d1.mesh", BoxMesh({-1, 0, -1}, {1, 1, 1}));
        Put("Models/tank.mesh", BoxMesh({-2, 0, -3}, {2, 2, 3}));
        Put("Models/soldier.mesh", BoxMesh({-0.5f, 0, -0.5f}, {0.5f, 2, 0.5f}));
        PutText("map_global.xml",
                "<RESOURCE_MAP><MESH id=\"!error!\" filepath=\"Models\\error.mesh\"/>"
                "<MESH id=\"crate\" filepath=\"Models\\crate.mesh\"/><MESH id=\"tank\" filepath=\"Models\\tank.mesh\"/>"
                "<MESH id=\"crate_d1\" filepath=\"Models\\crate_d1.mesh\"/>"
                "<MESH id=\"soldier\" filepath=\"Models\\soldier.mesh\"/>"
                "<TEXTURE id=\"crate\" filepath=\"Textures\\crate.bmp\"/></RESOURCE_MAP>");
        PutText("materials.xml", "<MATERIALS><MATERIAL id=\"default\" diffuse=\"0xFFFFFFFF\"/></MATERIALS>");
        PutText("Editor_resources.xml", "<RESOURCE_MAP/>");
        PutText("Styles.xml", "<STYLES><STYLE id=\"summer\"><MATERIALS><M filepath=\"Textures/grass.bmp\"/>"
                              "</MATERIALS><STYLE id=\"town\"/></STYLE><STYLE id=\"winter\"/></STYLES>");
        store = std::make_unique<CStore>((root / "Work").string());
        previousStore = gStore;
        gStore = store.get();
        resources = std::make_unique<CResourceManager>(store.get(), device->GetDevice());
        mapTree.Init(Box3(Vector3(0, 0, 0), Vector3(8192, 8192, 4000)), 8);
        // The lambda holds this fixture's address, so TearDown clears the hook before the fixture
        // goes away.
        MapServices().getQuadTree = [this] { return &mapTree; };
        LevelHooks() = LevelHookSet{};
        gLevelDescription() = LevelDescription{};
        editor = std::make_unique<CEditorManager>();
    }
    void TearDown() override {
        editor.reset();
        LevelHooks() = LevelHookSet{};
        MapServices().getQuadTree = nullptr;
        resources.reset();
        // Without a store SetUp stopped before it saved previousStore, and assigning it would
        // replace the engine's store with null.
        if (store)
            gStore = previousStore;
        store.reset();
        device.reset();
        d3d.reset();
        DestroyOptionGroups();
        console.reset();
        signals.reset();
        std::error_code ec;
        if (!root.empty())
            fs::remove_all(root, ec);
    }

    fs::path Assets() const { return root / "Assets"; }
    void Put(const std::string& relative, const std::vector<uint8_t>& bytes) const {
        const fs::path p = Assets() / relative;
        fs::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                 std::streamsize(bytes.size()));
    }
    void PutText(const std::string& relative, const std::string& text) const {
        Put(relative, std::vector<uint8_t>(text.begin(), text.end()));
    }
    std::string Get(const std::string& relative) const {
        std::ifstream in(Assets() / relative, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    bool Has(const std::string& relative) const { return fs::exists(Assets() / relative); }
    // Every file below a folder of the asset tree, relative, sorted.
    std::vector<std::string> Files(const std::string& folder) const {
        std::vector<std::string> out;
        // The directory iterator throws on a folder that does not exist; a missing folder gives an
        // empty list instead.
        if (!fs::exists(Assets() / folder))
            return out;
        // Folders are listed too, marked by a trailing slash. The iterator's order is unspecified,
        // hence the sort before the lists are compared.
        for (const auto& e : fs::recursive_directory_iterator(Assets() / folder))
            out.push_back(fs::relative(e.path(), Assets()).generic_string() + (e.is_directory() ? "/" : ""));
        std::sort(out.begin(), out.end());
        return out;
    }

    // A placed simple object of a model at a place.
    CWorldObject* MakeObject(const char16_t* model, const Vector3& at) {
        // A model that cannot be made gives null, which is passed on to the caller to check.
        CWorldObject* o = resources->CreateSimpleObject(String(model));
        if (o) {
            o->MoveTo(at);
            o->UpdateTransform();
        }
        return o;
    }

    fs::path root;
    std::unique_ptr<CSignalManager> signals;
    std::unique_ptr<CCmdManager> console;
    std::unique_ptr<CD3d> d3d;
    std::unique_ptr<CMemoryWindow> window;
    std::unique_ptr<CD3dDevice> device;
    std::unique_ptr<CStore> store;
    CStore* previousStore = nullptr;
    std::unique_ptr<CResourceManager> resources;
    CMapQuadTree mapTree;
    std::unique_ptr<CEditorManager> editor;
};

inline LevelInfo NewLevelInfo(const char16_t* name, int32_t sizeIndex = 0, const char16_t* style = u"summer") {
    // The record starts zeroed and std::copy adds no terminator, so name and style must be shorter
    // than their arrays for the text to end in a zero. sides[0] stays 0 and sides[1] becomes 1,
    // which puts the two players on different sides.
    LevelInfo info{};
    std::u16string n(name), s(style);
    std::copy(n.begin(), n.end(), info.name);
    std::copy(s.begin(), s.end(), info.style);
    info.mode = 1;
    info.sizeIndex = sizeIndex;
    info.date = LevelDate{1944, 6, 0, 6, 5, 30, 15, 0};
    info.players = 2;
    info.sides[1] = 1;
    info.newFormat = 1;
    return info;
}

}  // namespace leveltest
