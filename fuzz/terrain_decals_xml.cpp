// A level's decals.xml from arbitrary text, read by the decal manager, its
// decals built, written again and read again. A file that fails to load
// must leave the decals the manager had; one that loads replaces them, and
// every decal's strip or grid stays within its caps with finite vertices and
// bounds. Read back, the written text gives the same decals (kinds and point
// counts), and from then on the text is stable: written, read and written
// again it comes out the same (numbers keep their written decimals, names
// their characters). The device draws on the machine's
// EGL when there is one (the geometry is then written).

#include <unistd.h>

#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "Engine/core/CmdManager.h"
#include "Engine/core/Options.h"
#include "Engine/core/Signals.h"
#include "Engine/core/Store.h"
#include "Engine/graphics/D3d.h"
#include "Engine/graphics/D3dDevice.h"
#include "Engine/terrain/decals/DecalMan.h"
#include "Engine/terrain/decals/RiverDecal.h"
#include "Engine/terrain/decals/SpotDecal.h"
#include "fuzz/FuzzSupport.h"
#include "platform/os/Window.h"

namespace {

namespace fs = std::filesystem;

struct Env {
    fs::path terrain;  // the level's terrain folder
    std::unique_ptr<CStore> store;
    std::unique_ptr<CMemoryWindow> window;
    std::unique_ptr<CD3dDevice> wrapper;
    std::unique_ptr<CDecalMan> manager;
    LevelDescription level;
};

Env& Start() {
    static Env env = [] {
        StartSilentLogger();
        new CSignalManager();
        new CCmdManager();
        new VideoOptions();
        new CD3d();
        Env e;
        const fs::path root = fs::temp_directory_path() / ("fuzz_decals_xml_" + std::to_string(::getpid()));
        e.terrain = root / "Assets" / "World" / "Fuzz" / "Terrain";
        fs::create_directories(e.terrain);
        fs::create_directories(root / "Work");
        e.store = std::make_unique<CStore>((root / "Work").string());
        gStore = e.store.get();
        e.level.levelPath = String(u"Fuzz\\");
        e.wrapper = std::make_unique<CD3dDevice>();
        if (GfxAvailable()) {
            e.window = std::make_unique<CMemoryWindow>(16, 16);
            e.wrapper->Init(e.window.get());
        }
        e.manager = std::make_unique<CDecalMan>();
        std::atexit([] {
            std::error_code ec;
            fs::remove_all(fs::temp_directory_path() / ("fuzz_decals_xml_" + std::to_string(::getpid())), ec);
        });
        return e;
    }();
    return env;
}

bool Finite(const Box3& b) {
    return std::isfinite(b.min.x) && std::isfinite(b.min.y) && std::isfinite(b.min.z) && std::isfinite(b.max.x) &&
           std::isfinite(b.max.y) && std::isfinite(b.max.z);
}

template <class Vertex>
void CheckVertices(const DecalBuffer* buffer) {
    GfxVertexBuffer* vb = buffer ? buffer->GetVertexBuffer() : nullptr;
    void* data = nullptr;
    if (!vb || buffer->GetCount() == 0 || FAILED(vb->Lock(0, 0, &data, 0)))
        return;
    const auto* v = static_cast<const Vertex*>(data);
    for (int32_t i = 0; i < buffer->GetCount(); ++i)
        Check(std::isfinite(v[i].x) && std::isfinite(v[i].y) && std::isfinite(v[i].z) && std::isfinite(v[i].u) &&
              std::isfinite(v[i].v));
    vb->Unlock();
}

void CheckGeometry(const CDecalMan& manager) {
    for (int32_t i = 0; i < manager.GetCount(); ++i) {
        CDecal* d = manager.GetDecal(i);
        Check(d->GetListOrder() == float(i));
        if (auto* spot = dynamic_cast<CSpotDecal*>(d)) {
            Check(spot->GetVertexBuffer().GetCount() <= CSpotDecal::kMaxGridVertices);
            CheckVertices<RoadVertex>(&spot->GetVertexBuffer());
        } else if (auto* road = dynamic_cast<CRoadDecal*>(d)) {
            Check(road->GetVertexBuffer().GetCount() <= 10242);
            CheckVertices<RoadVertex>(&road->GetVertexBuffer());
        } else if (auto* river = dynamic_cast<CRiverDecal*>(d)) {
            Check(!river->GetVertexBuffer() || river->GetVertexBuffer()->GetCount() <= 10244);
            CheckVertices<RiverVertex>(river->GetVertexBuffer());
        }
        Check(Finite(*d->GetBox()));
    }
}

HRESULT LoadText(Env& env, const std::string& text) {
    {
        std::ofstream out(env.terrain / "decals.xml", std::ios::binary | std::ios::trunc);
        out.write(text.data(), std::streamsize(text.size()));
    }
    return env.manager->LoadXml(env.level);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Env& env = Start();
    CDecalMan& manager = *env.manager;
    manager.Clear();
    // A decal the manager holds before the load: a failed load keeps it.
    auto* sentinel = new CRoadDecal();
    sentinel->SetTexture(nullptr, String(u"sentinel"));
    manager.AddDecal(sentinel);

    if (FAILED(LoadText(env, std::string(reinterpret_cast<const char*>(data), size)))) {
        Check(manager.GetCount() == 1 && manager.GetDecal(0) == sentinel);
        return 0;
    }
    CheckGeometry(manager);
    struct Shape {
        uint32_t type;
        size_t points;
    };
    std::vector<Shape> first;
    for (int32_t i = 0; i < manager.GetCount(); ++i)
        first.push_back(Shape{manager.GetDecal(i)->GetTypeId(), manager.GetDecal(i)->Points().size()});

    const std::string once = manager.FormatXml();
    Check(SUCCEEDED(LoadText(env, once)));
    Check(size_t(manager.GetCount()) == first.size());
    for (size_t i = 0; i < first.size(); ++i) {
        const CDecal* d = manager.GetDecal(int32_t(i));
        Check(d->GetTypeId() == first[i].type && d->Points().size() == first[i].points);
    }
    CheckGeometry(manager);
    const std::string twice = manager.FormatXml();
    Check(SUCCEEDED(LoadText(env, twice)));
    Check(manager.FormatXml() == twice);
    return 0;
}
