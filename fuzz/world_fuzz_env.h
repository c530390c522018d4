#pragma once
// What the world's fuzz targets share: the managers, a device without
// graphics, a scratch asset tree with meshes that load from nothing, a
// resource manager over it and the world.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "fuzz/FuzzSupport.h"
#include "Engine/core/CmdManager.h"
#include "Engine/core/Options.h"
#include "Engine/core/Signals.h"
#include "Engine/core/Store.h"
#include "Engine/graphics/D3dDevice.h"
#include "Engine/graphics/Mesh.h"
#include "Engine/graphics/ResourceManager.h"
#include "Engine/world/World.h"

namespace worldfuzz {

class FakeMesh : public CMesh {
public:
    FakeMesh(CResourceManager* owner, const String& id) : CMesh(owner, id) {}
    void Load(AFile&) override { mBox = Box3(Vector3(-2, 0, -2), Vector3(2, 3, 2)); }
    bool IsLoaded() const override { return true; }
    static CResource* Make(CResourceManager* owner, const String& id) { return new FakeMesh(owner, id); }
};

// The scratch asset tree's folder.
inline std::filesystem::path Root() { return std::filesystem::temp_directory_path() / "fuzz_world"; }

inline CWorld* StartWorld() {
    StartSilentLogger();
    new CSignalManager();
    new CCmdManager();
    new VideoOptions();
    new AIOptions();
    new CD3dDevice();
    namespace fs = std::filesystem;
    const fs::path root = Root();
    fs::create_directories(root / "Work");
    fs::create_directories(root / "Assets" / "Models");
    fs::create_directories(root / "Assets" / "Temp" / "Stamp");
    std::string map = "<RESOURCE_MAP>";
    for (const char* id : {"!error!", "box", "house"}) {
        const std::string file = std::string(id) == "!error!" ? "error" : id;
        std::ofstream(root / "Assets" / "Models" / (file + ".mesh")) << "mesh";
        map += std::string("<MESH id=\"") + id + "\" filepath=\"Models\\" + file + ".mesh\"/>";
    }
    std::ofstream(root / "Assets" / "map_global.xml") << map << "</RESOURCE_MAP>";
    SetResourceCreator(rtMesh, FakeMesh::Make);
    static CStore store((root / "Work").string());
    gStore = &store;
    new CResourceManager(&store, nullptr);
    return new CWorld();
}

// Frees every object the world holds.
inline void Empty(CWorld& world) {
    world.Create(1);
    world.Clear();
}

}  // namespace worldfuzz
