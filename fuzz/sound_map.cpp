// Any bytes as a level's sound map: read into placed sounds, saved, read
// again and saved again. Reading must never crash; whatever was read must
// save, and the saved map must read back as the same records (the second
// save writes the very bytes of the first).
//
// The map lives in a scratch asset tree; the sound manager is not started,
// so records keep no sound, as with sound switched off.

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Engine/core/Store.h"
#include "Engine/scene/LevelDescription.h"
#include "Engine/sound/SndMan.h"
#include "fuzz/FuzzSupport.h"

namespace {

namespace fs = std::filesystem;

struct Scene {
    fs::path root;
    fs::path map;
    std::unique_ptr<CStore> store;
    std::unique_ptr<CSndMan> manager;

    Scene() {
        StartSilentLogger();
        char dir[] = "/tmp/fuzz_soundmap_XXXXXX";
        if (!mkdtemp(dir)) __builtin_trap();
        root = dir;
        fs::create_directories(root / "Work");
        fs::create_directories(root / "Assets" / "World" / "Level");
        map = root / "Assets" / "World" / "Level" / "SoundMap.xml";
        store = std::make_unique<CStore>((root / "Work").string());
        gStore = store.get();
        gLevelDescription().levelPath = String(u"Level\\");
        gLevelDescription().soundMapFile = String(u"SoundMap.xml");
        manager = std::make_unique<CSndMan>();
    }
    ~Scene() {
        manager.reset();
        gStore = nullptr;
        std::error_code ec;
        fs::remove_all(root, ec);
    }

    std::string ReadMap() const {
        std::ifstream in(map, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
};

struct Record {
    String id;
    int32_t period, delta;
    bool operator==(const Record& o) const { return id == o.id && period == o.period && delta == o.delta; }
};

std::vector<Record> Records(const CSndMan& m) {
    std::vector<Record> out;
    for (const CStaticSound* r : m.GetStaticSounds()) out.push_back({r->mId, r->mPeriod, r->mDelta});
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Scene scene;
    CSndMan& m = *scene.manager;
    std::ofstream(scene.map, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(data),
                                                                       std::streamsize(size));
    m.ClearStaticSounds();
    if (!m.LoadStaticSounds(nullptr)) return 0;
    const std::vector<Record> first = Records(m);
    Check(m.SaveStaticSounds());
    const std::string saved = scene.ReadMap();
    m.ClearStaticSounds();
    Check(m.LoadStaticSounds(nullptr) == 1);
    Check(Records(m) == first);
    Check(m.SaveStaticSounds());
    Check(scene.ReadMap() == saved);
    return 0;
}
