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

#include "Engine/core/Store.h"
#include "fuzz/decals_fuzz_env.h"

namespace {

namespace fs = std::filesystem;

struct Env {
    fs::path terrain;  // the level's terrain folder
    std::unique_ptr<CStore> store;
    decalfuzz::Device device;
    LevelDescription level;
};

Env& Start() {
    static Env env = [] {
        Env e;
        e.device = decalfuzz::StartDevice();
        const fs::path root = fs::temp_directory_path() / ("fuzz_decals_xml_" + std::to_string(::getpid()));
        e.terrain = root / "Assets" / "World" / "Fuzz" / "Terrain";
        fs::create_directories(e.terrain);
        fs::create_directories(root / "Work");
        e.store = std::make_unique<CStore>((root / "Work").string());
        gStore = e.store.get();
        e.level.levelPath = String(u"Fuzz\\");
        std::atexit([] {
            std::error_code ec;
            fs::remove_all(fs::temp_directory_path() / ("fuzz_decals_xml_" + std::to_string(::getpid())), ec);
        });
        return e;
    }();
    return env;
}

void CheckGeometry(const CDecalMan& manager) {
    for (int32_t i = 0; i < manager.GetCount(); ++i) {
        Check(manager.GetDecal(i)->GetListOrder() == float(i));
        decalfuzz::CheckGeometry(*manager.GetDecal(i));
    }
}

HRESULT LoadText(Env& env, const std::string& text) {
    {
        std::ofstream out(env.terrain / "decals.xml", std::ios::binary | std::ios::trunc);
        out.write(text.data(), std::streamsize(text.size()));
    }
    return env.device.manager->LoadXml(env.level);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Env& env = Start();
    CDecalMan& manager = *env.device.manager;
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
