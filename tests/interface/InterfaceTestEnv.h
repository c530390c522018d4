#pragma once
// What the engine-interface tests share: a working folder the engine can
// start in (the effect files, and resource.ini naming an asset root), a
// listener that records every call, fake level back ends, and log reading.

#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "Engine/core/CmdManager.h"
#include "Engine/core/Options.h"
#include "Engine/core/Signals.h"
#include "Engine/core/Store.h"
#include "Engine/graphics/D3d.h"
#include "Engine/core/String.h"
#include "Engine/interface/EngineImpl.h"
#include "Engine/interface/LevelHooks.h"
#include "Engine/interface/SingletonManager.h"
#include "Engine/objects/WorldObject.h"
#include "tests/support/LogFile.h"

namespace itest {

namespace fs = std::filesystem;

// A 64 x 64 uncompressed TGA whose green rises from 0 at the left to 255 at
// the right: the ramp a new level's height map is made from.
inline std::string RampTga() {
    std::string t(18, '\0');
    t[2] = 2;  // true colour
    t[12] = 64;
    t[14] = 64;
    t[16] = 24;
    t[17] = 0x20;  // top-down
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            t.push_back(0);
            t.push_back(char(uint8_t(x * 255 / 63)));
            t.push_back(0);
        }
    return t;
}

// The record of a new summer level of the smallest size, two players on
// two sides, from a height-map image (none: flat).
inline LevelInfo HeightMapLevelInfo(const char16_t* name, const char16_t* heightMap = u"") {
    LevelInfo info{};
    std::u16string n(name), s(u"summer"), h(heightMap);
    std::copy(n.begin(), n.end(), info.name);
    std::copy(s.begin(), s.end(), info.style);
    std::copy(h.begin(), h.end(), info.heightMapPath);
    info.mode = 1;
    info.sizeIndex = 0;
    info.date = LevelDate{1944, 6, 0, 6, 5, 30, 15, 0};
    info.players = 2;
    info.sides[1] = 1;
    info.newFormat = 1;
    return info;
}

// Sound goes to OpenAL's null device: tests play nothing and need no card.
inline const bool kQuietSound = [] { return ::setenv("ALSOFT_DRIVERS", "null", 0) == 0; }();

// The effect files in the working folder and resource.ini naming root (an
// absolute folder ending in '/'); the sample tree when root is empty.
inline void PrepareWorkFolder(const std::string& root = std::string()) {
    for (const auto& e : fs::directory_iterator(fs::path(TEST_DATA_DIR) / "Work"))
        if (e.path().extension() == ".fx")
            fs::copy_file(e.path(), fs::current_path() / e.path().filename(), fs::copy_options::overwrite_existing);
    std::ofstream ini("resource.ini", std::ios::binary | std::ios::trunc);
    ini << (root.empty() ? std::string(TEST_DATA_DIR) + "/Assets/" : root) << "\n";
}

// The managers that suites of this program which run without an engine
// (the graphics, render and world fixtures) make once and keep for the
// process: the engine's start-up makes its own and refuses a second. An
// engine test takes them away first, option groups (registered with the
// console being deleted) included, so it starts as in a fresh process.
inline void TakeAwayLeftoverManagers() {
    DestroyOptionGroups();
    delete gD3d;
    delete CCmdManager::Instance();
    delete CSignalManager::Instance();
}

// A fresh copy of the sample asset tree in the working folder, the engine
// pointed at it: tests that write levels work on the copy.
inline fs::path CopySampleAssets(const std::string& name) {
    const fs::path assets = fs::current_path() / name;
    fs::remove_all(assets);
    fs::copy(fs::path(TEST_DATA_DIR) / "Assets", assets, fs::copy_options::recursive);
    PrepareWorkFolder(assets.string() + "/");
    return assets;
}

using testsupport::LogSize;
using testsupport::ReadLogLines;

// The main log.
inline std::vector<std::string> MainLogLines(size_t fromByte = 0) {
    return ReadLogLines(testsupport::kMainLog, fromByte);
}
inline size_t MainLogSize() { return LogSize(testsupport::kMainLog); }

inline std::string Narrow(const char16_t* text) { return text ? WideToUtf8(text) : std::string("(null)"); }

// Records every listener call as text; keeps the text pointers it was given
// so a test can read them again after the task ended.
class RecordingListener : public CEngineListener {
public:
    void BeginProgress(const char16_t* text, int32_t range) override {
        Add("BeginProgress " + Narrow(text) + " " + std::to_string(range), text);
    }
    void StepProgress(int32_t done, int32_t total) override {
        Add("StepProgress " + std::to_string(done) + " " + std::to_string(total), nullptr);
    }
    void EndProgress(const char16_t* text) override { Add("EndProgress " + Narrow(text), text); }
    void SetStatusText(const char16_t* text) override { Add("SetStatusText " + Narrow(text), text); }
    void OnTaskDone(EngineTaskResult result) override {
        {
            std::lock_guard<std::mutex> lock(mLock);
            mResults.push_back(result);
        }
        Add("OnTaskDone " + std::to_string(result.task) + " " + (result.Succeeded() ? "ok" : "failed"), nullptr);
        mDone.notify_all();
    }

    std::vector<std::string> Calls() const {
        std::lock_guard<std::mutex> lock(mLock);
        return mCalls;
    }
    std::vector<const char16_t*> Texts() const {
        std::lock_guard<std::mutex> lock(mLock);
        return mTexts;
    }
    std::vector<EngineTaskResult> Results() const {
        std::lock_guard<std::mutex> lock(mLock);
        return mResults;
    }
    // Waits until n completions arrived (false after 60 s).
    bool WaitDone(size_t n = 1) {
        std::unique_lock<std::mutex> lock(mLock);
        return mDone.wait_for(lock, std::chrono::seconds(60), [&] { return mResults.size() >= n; });
    }
    void Clear() {
        std::lock_guard<std::mutex> lock(mLock);
        mCalls.clear();
        mTexts.clear();
        mResults.clear();
    }

private:
    void Add(std::string call, const char16_t* text) {
        std::lock_guard<std::mutex> lock(mLock);
        mCalls.push_back(std::move(call));
        if (text)
            mTexts.push_back(text);
    }
    mutable std::mutex mLock;
    std::condition_variable mDone;
    std::vector<std::string> mCalls;
    std::vector<const char16_t*> mTexts;
    std::vector<EngineTaskResult> mResults;
};

// An engine on the window with the start-up and level hooks the caller
// installed (its preview and minimap of the given sizes), started and
// waited for; null, with the reason and what the main log said meanwhile
// as a test failure, when the start-up fails.
inline std::unique_ptr<CEngineImpl> StartEngineWithHooks(AWindow* window, RecordingListener& listener,
                                                         int32_t preview = 64, int32_t minimap = 128) {
    const size_t logStart = MainLogSize();
    const size_t before = listener.Results().size();
    auto engine = std::make_unique<CEngineImpl>(window);
    engine->SetListener(&listener);
    if (!engine->Start(preview, preview, minimap, minimap) || !listener.WaitDone(before + 1)) {
        ADD_FAILURE() << "the engine did not start";
        return nullptr;
    }
    engine->WaitForTask();
    const EngineTaskResult started = listener.Results().back();
    if (!started.Succeeded()) {
        ADD_FAILURE() << "start-up failed: " << WideToUtf8(started.detail)
                      << testing::PrintToString(MainLogLines(logStart));
        engine->Shutdown();
        return nullptr;
    }
    return engine;
}

// The same as the editor starts it: no start-up or level hooks.
inline std::unique_ptr<CEngineImpl> StartEngine(AWindow* window, RecordingListener& listener) {
    GetStartupHooks() = StartupHooks{};
    LevelHooks() = LevelHookSet{};
    return StartEngineWithHooks(window, listener, 128, 256);
}

// A one-shot gate a fake task waits at, so a test can look while it runs.
class Gate {
public:
    void Open() {
        std::lock_guard<std::mutex> lock(mLock);
        mOpen = true;
        mCv.notify_all();
    }
    void Wait() {
        std::unique_lock<std::mutex> lock(mLock);
        mCv.wait(lock, [&] { return mOpen; });
    }

private:
    std::mutex mLock;
    std::condition_variable mCv;
    bool mOpen = false;
};

// A placed object with only a name and a kind.
class NamedObject : public CWorldObject {
public:
    NamedObject(const char16_t* name, uint32_t type, std::vector<String> textures = {}) : mTextures(std::move(textures)) {
        mName = String(name);
        mTypeId = type;
    }
    void Render() override {}
    HRESULT OnCreate() override { return S_OK; }
    HRESULT OnDestroy() override { return S_OK; }
    int CollectTextures(NameSet& names) override {
        for (const String& t : mTextures)
            names.insert(t);
        return int(mTextures.size());
    }

private:
    std::vector<String> mTextures;
};

// A scratch asset tree with a store over it, set as the engine's store:
// root/Work is the working folder the store is seen from, root/Assets the
// asset tree ("..\\Assets\\" from Work), with a levels folder.
class AssetTree {
public:
    AssetTree() {
        static int counter = 0;
        mRoot = fs::current_path() / ("tree" + std::to_string(counter++));
        fs::create_directories(mRoot / "Work");
        fs::create_directories(mRoot / "Assets" / "World");
        std::ofstream ini(mRoot / "Work" / "resource.ini", std::ios::binary);
        ini << "..\\Assets\\\n";
        ini.close();
        mStore = std::make_unique<CStore>((mRoot / "Work").string());
        mPrevious = gStore;
        gStore = mStore.get();
    }
    ~AssetTree() {
        gStore = mPrevious;
        mStore.reset();
        std::error_code ec;
        fs::remove_all(mRoot, ec);
    }
    AssetTree(const AssetTree&) = delete;
    AssetTree& operator=(const AssetTree&) = delete;

    fs::path Assets() const { return mRoot / "Assets"; }
    // Writes a file below the asset tree (folders made as needed).
    void Put(const std::string& relative, const std::string& bytes) const {
        const fs::path p = Assets() / relative;
        fs::create_directories(p.parent_path());
        std::ofstream out(p, std::ios::binary | std::ios::trunc);
        out << bytes;
    }
    std::string Get(const std::string& relative) const {
        std::ifstream in(Assets() / relative, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    bool Has(const std::string& relative) const { return fs::exists(Assets() / relative); }
    void CopySample(const std::string& relative) const {
        fs::create_directories((Assets() / relative).parent_path());
        fs::copy_file(fs::path(TEST_DATA_DIR) / "Assets" / relative, Assets() / relative,
                      fs::copy_options::overwrite_existing);
    }

private:
    fs::path mRoot;
    std::unique_ptr<CStore> mStore;
    CStore* mPrevious = nullptr;
};

}  // namespace itest
