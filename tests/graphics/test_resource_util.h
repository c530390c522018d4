#pragma once
// Shared helpers of the resource tests: an asset tree in a scratch folder with
// a store over it, the console and signal managers, a resource kind of plain
// text files that counts what happens to it, and log reading.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "Engine/core/CmdManager.h"
#include "Engine/core/Signals.h"
#include "Engine/core/Store.h"
#include "Engine/graphics/ResourceManager.h"
#include "tests/support/LogFile.h"

namespace restest {

namespace fs = std::filesystem;

// Where the current test's part of the main log starts, so tests that share
// a process (and its log) count only their own lines.
inline size_t gLogStart = 0;

using testsupport::Count;
using testsupport::kMainLog;
using testsupport::ReadLog;

// The current test's part of the main log.
inline std::string MainLog() {
    const std::string all = ReadLog(kMainLog);
    return gLogStart < all.size() ? all.substr(gLogStart) : std::string();
}

// A resource read from a text file; text starting with "bad" does not decode.
struct TextResource : CResource {
    static inline int loads = 0, reloads = 0, restores = 0, releases = 0, destroyed = 0;
    static void ResetCounts() { loads = reloads = restores = releases = destroyed = 0; }
    TextResource(CResourceManager* owner, const String& id) : CResource(owner, id) {}
    ~TextResource() override { ++destroyed; }
    void Load(AFile& file) override {
        ++loads;
        MemFile mem;
        text.clear();
        if (ReadIntoMemory(file, mem))
            text.assign(reinterpret_cast<const char*>(mem.GetData()), mem.GetSize());
    }
    void Reload(AFile& file) override {
        ++reloads;
        Load(file);
    }
    void Restore() override { ++restores; }
    void ReleaseDeviceData() override { ++releases; }
    bool IsVolatile() override { return true; }
    int GetType() override { return rtMesh; }
    bool IsLoaded() const override { return text.rfind("bad", 0) != 0; }
    std::string text;
};

inline CResource* MakeText(CResourceManager* owner, const String& id) { return new TextResource(owner, id); }

// A scratch asset tree: <root>/Work (the store's working folder) and
// <root>/Assets (its first source).
class AssetTree : public ::testing::Test {
protected:
    void SetUp() override {
        static int serial = 0;
        root = fs::current_path() / ("tree" + std::to_string(++serial));
        fs::create_directories(root / "Work");
        fs::create_directories(root / "Assets");
        savedCreator = GetResourceCreator(rtMesh);
        SetResourceCreator(rtMesh, MakeText);
        TextResource::ResetCounts();
        gLogStart = ReadLog(kMainLog).size();
    }
    void TearDown() override {
        manager.reset();
        store.reset();
        SetResourceCreator(rtMesh, savedCreator);
    }
    void Write(const std::string& relative, const std::string& bytes) {
        const fs::path p = root / "Assets" / relative;
        fs::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << bytes;
    }
    void Write(const std::string& relative, const std::vector<uint8_t>& bytes) {
        Write(relative, std::string(bytes.begin(), bytes.end()));
    }
    // Builds the store and the manager (which reads "map_global.xml").
    CResourceManager& Start(GfxDevice* device = nullptr) {
        store = std::make_unique<CStore>((root / "Work").string());
        manager = std::make_unique<CResourceManager>(store.get(), device);
        return *manager;
    }
    static std::string Map(const std::string& body) { return "<RESOURCE_MAP>" + body + "</RESOURCE_MAP>"; }

    // The process's managers when some are already current, else our own.
    std::unique_ptr<CSignalManager> ownSignals{CSignalManager::Instance() ? nullptr : new CSignalManager};
    std::unique_ptr<CCmdManager> ownConsole{CCmdManager::Instance() ? nullptr : new CCmdManager};
    CSignalManager* signals = CSignalManager::Instance();
    CCmdManager* console = CCmdManager::Instance();
    fs::path root;
    std::unique_ptr<CStore> store;
    std::unique_ptr<CResourceManager> manager;
    ResourceCreator savedCreator = nullptr;
};

}  // namespace restest
