/*
 * Each test swaps the process-wide store and level path for its own and puts the old ones back
 * afterwards, while its asset helpers work on the disk directly, past the store.
 */
#pragma once
// A scratch asset store as the process-wide store, with the level "Field\"
// open: what the AI world's file readers and writers need. Assets go below
// the store's "Assets" folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "Engine/ai/UnitSet.h"
#include "Engine/core/Assert.h"
#include "Engine/core/Logger.h"
#include "Engine/core/Store.h"
#include "Engine/scene/LevelDescription.h"
#include "tests/support/TempDir.h"

namespace aitest {

class LevelStoreTest : public testing::Test {
protected:
    void SetUp() override {
        CLogger::Instance();
        gAssertEnabled.store(0);
        std::filesystem::create_directories(dir.path() / "Work");
        store = std::make_unique<CStore>((dir.path() / "Work").string());
        previous = gStore;
        gStore = store.get();
        previousLevel = gLevelDescription().levelPath;
        gLevelDescription().levelPath = String(u"Field\\");
    }
    void TearDown() override {
        gLevelDescription().levelPath = previousLevel;
        // The fixture owns the store, so the global pointer must let go of it before the members
        // are destroyed.
        gStore = previous;
        gAssertEnabled.store(1);
    }
    // Missing folders are made first, and the temporary stream closes within the statement, so the
    // bytes are on disk on return.
    void WriteAsset(const std::string& relative, const std::string& bytes) {
        const std::filesystem::path path = dir.path() / "Assets" / relative;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << bytes;
    }
    // A file that cannot be opened reads as an empty string, just like an empty file.
    std::string ReadAsset(const std::string& relative) {
        std::ifstream in(dir.path() / "Assets" / relative, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    // Members die in reverse order: world, then store, then the folder beneath them.
    TempDir dir;
    std::unique_ptr<CStore> store;
    CStore* previous = nullptr;
    String previousLevel;
    CUnitSet world;
};

}  // namespace aitest
