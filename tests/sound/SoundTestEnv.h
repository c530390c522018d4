#pragma once
// The sound tests' world: a scratch asset tree with a sound table of test
// tones, a store over it, the sound options, a settable sound clock, the
// assertion reports counted, and a sound manager on the null back end.

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "Engine/core/Assert.h"
#include "Engine/core/CmdManager.h"
#include "Engine/core/Options.h"
#include "Engine/core/Store.h"
#include "Engine/scene/LevelDescription.h"
#include "Engine/sound/RendererEnvironment.h"
#include "Engine/sound/SndMan.h"
#include "Engine/terrain/TerrainManager.h"
#include "platform/audio/AilInspect.h"
#include "tests/graphics/test_resource_util.h"
#include "tests/platform/audio/AudioTestUtil.h"

namespace soundtest {

namespace fs = std::filesystem;

// One entry of Sounds.xml; listed in sounds_editor.xml unless hidden.
struct Entry {
    Entry(std::string i, std::string f, std::string t = "3d", std::string x = std::string(), bool l = true)
        : id(std::move(i)), filePath(std::move(f)), type(std::move(t)), extra(std::move(x)), listed(l) {}

    std::string id;
    std::string filePath;
    std::string type;
    std::string extra;  // more attributes, as written
    bool listed;
};

using restest::Count;

// The ground under the sounds: the sample level's height field, as the
// terrain manager holds it (no device needed for heights).
class Ground {
public:
    Ground(const fs::path& assets) {
        if (!CSignalManager::Instance()) new CSignalManager();  // as the start-up makes them
        if (!CCmdManager::Instance()) new CCmdManager();
        const fs::path terrain = assets / "World" / "Millbrook" / "Terrain";
        fs::create_directories(terrain);
        fs::copy_file(fs::path(TEST_DATA_DIR) / "Assets/World/Millbrook/Terrain/heightmap.raw",
                      terrain / "heightmap.raw", fs::copy_options::overwrite_existing);
        mDesc.levelPath = String(u"Millbrook\\");
        mDesc.sizeVerts = 256;
        mDesc.sizeMetres = 1024.0f;
        mManager = std::make_unique<CTerrainManager>();
    }
    // After the store exists.
    bool Load() {
        return mManager->LoadHeightmap(mDesc) &&
               mManager->GetMesh()->Init(nullptr, 256, CTerrainManager::kPatchCells, 4.0f, mDesc.maxHeight);
    }
    float Height(float x, float y) const { return mManager->GetMesh()->GetHeight(x, y); }

private:
    LevelDescription mDesc;
    std::unique_ptr<CTerrainManager> mManager;
};

class SoundTest : public ::testing::Test {
protected:
    // Read by the library's timer thread too.
    static inline std::atomic<double> sNow{100.0};
    static double Clock() { return sNow; }

    void SetUp() override {
        static int serial = 0;
        root = fs::current_path() / ("sound" + std::to_string(++serial));
        fs::create_directories(root / "Work");
        fs::create_directories(Assets() / "Sounds");
        if (!SoundOptions::Instance()) sOptions = new SoundOptions;  // lives as long as the process
        sNow = 100.0;
        SetSoundClock(&SoundTest::Clock);
        logStart = testsupport::ReadLog(testsupport::kMainLog).size();
        reports = 0;
        previousHandler = SetAssertHandler(&SoundTest::CountReport, this);
    }
    void TearDown() override {
        manager.reset();
        ground.reset();
        gSndMan = nullptr;
        if (gStore == store.get()) gStore = nullptr;
        store.reset();
        SetSoundClock(nullptr);
        SetAssertHandler(previousHandler, nullptr);
        SoundOptions* o = SoundOptions::Instance();
        o->NoSound.Set(0);
        o->MusicEnabled.Set(1);
        o->MusicVolume.Set(20);
        o->MasterVolume.Set(50);
        o->VoiceVolume.Set(70);
        o->MixerChannels.Set(32);
    }

    static int32_t CountReport(const AssertInfo& info, void* context) {
        auto* self = static_cast<SoundTest*>(context);
        ++self->reports;
        self->lastReport = WideToUtf8(info.report);
        return kAssertIgnore;
    }

    fs::path Assets() const { return root / "Assets"; }
    void WriteAsset(const std::string& relative, const std::vector<uint8_t>& bytes) {
        audiotest::WriteBytes(Assets() / relative, bytes);
    }
    void WriteAsset(const std::string& relative, const std::string& text) {
        fs::create_directories((Assets() / relative).parent_path());
        std::ofstream(Assets() / relative, std::ios::binary) << text;
    }
    // A tone file below Sounds/.
    void WriteTone(const std::string& relative, double seconds, double hz = 440.0) {
        WriteAsset("Sounds/" + relative, audiotest::MakeTone(seconds, hz));
    }
    void WriteTable(const std::vector<Entry>& entries) {
        std::string table = "<SOUNDS>\n", list = "<SOUNDS_EDITOR>\n";
        for (const Entry& e : entries) {
            table += "<SOUND Id=\"" + e.id + "\" FilePath=\"" + e.filePath + "\" Type=\"" + e.type + "\" " +
                     e.extra + "/>\n";
            if (e.listed) list += "<SOUND Id=\"" + e.id + "\"/>\n";
        }
        WriteAsset("Sounds/Sounds.xml", table + "</SOUNDS>\n");
        WriteAsset("Sounds/sounds_editor.xml", list + "</SOUNDS_EDITOR>\n");
    }
    // The store and a manager (not initialised yet).
    CSndMan& Create() {
        store = std::make_unique<CStore>((root / "Work").string());
        gStore = store.get();
        if (ground) {
            EXPECT_TRUE(ground->Load());
        }
        manager = std::make_unique<CSndMan>();
        gSndMan = manager.get();
        return *manager;
    }
    CSndMan& Start() {
        CSndMan& m = Create();
        EXPECT_EQ(m.Init(), 1);
        EXPECT_TRUE(m.IsInitialised());
        return m;
    }
    std::string MainLog() const {
        const std::string all = testsupport::ReadLog(testsupport::kMainLog);
        return logStart < all.size() ? all.substr(logStart) : std::string();
    }

    static inline SoundOptions* sOptions = nullptr;
    fs::path root;
    std::unique_ptr<CStore> store;
    std::unique_ptr<CSndMan> manager;
    std::unique_ptr<Ground> ground;  // made by the tests that place sounds
    size_t logStart = 0;
    int reports = 0;
    std::string lastReport;
    AssertHandler previousHandler = nullptr;
};

}  // namespace soundtest
