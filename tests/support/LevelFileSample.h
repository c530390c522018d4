#pragma once
// A level's files held in memory, each put through the load's own check of
// all the level's files with one of them replaced: no file is read from
// disk, and no world is built. The sweeps and variant tables of the level
// files share it; a fixture derives from it beside its engine fixture.

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Engine/core/File.h"
#include "Engine/core/Store.h"
#include "Engine/core/String.h"
#include "Engine/interface/LevelFileList.h"

namespace testsupport {

class LevelFileSample {
public:
    // What the check makes of the level with one file replaced.
    struct Outcome {
        WString refused, why;
        LevelFileCheck check;
    };

    // Reads the level's files through the check (the files it keeps in
    // memory, and the heights and masks beside them); what that check
    // made of them in `first`. Fails the test when the level is refused.
    void ReadSample(const char16_t* levelName, LevelFileCheck& first) {
        sampleLevel = levelName;
        list = LevelFileList();
        WString why;
        ASSERT_EQ(CheckLevelFileList(list, sampleLevel, first, why), WString()) << WideToUtf8(why);
        desc = first.desc;
        FillReadOverlay(first, sample);
        for (LevelFile id : {LevelFile::kHeightMap, LevelFile::kMask, LevelFile::kMask2}) {
            const WString path = LevelFilePath(id, sampleLevel, desc);
            MemFile file;
            ASSERT_TRUE(ReadAssetFile(String(path), file)) << WideToUtf8(path);
            sample.Add(String(path), std::make_shared<const std::string>(reinterpret_cast<const char*>(file.GetData()),
                                                                         size_t(file.GetSize())));
        }
    }

    WString PathOf(LevelFile id) const { return LevelFilePath(id, sampleLevel, desc); }
    std::string SampleBytes(LevelFile id) const {
        std::shared_ptr<const std::string> bytes;
        EXPECT_TRUE(sample.Find(String(PathOf(id)), bytes) && bytes) << WideToUtf8(PathOf(id));
        return bytes ? *bytes : std::string();
    }
    Outcome Check(LevelFile id, const std::string& bytes) const {
        AssetReadOverlay overlay = sample;
        overlay.Add(String(PathOf(id)), std::make_shared<const std::string>(bytes));
        const AssetReadOverlayScope scope(overlay);
        Outcome out;
        out.refused = CheckLevelFileList(list, sampleLevel, out.check, out.why);
        return out;
    }

    WString sampleLevel;
    std::vector<LevelFileEntry> list;
    LevelDescription desc;
    AssetReadOverlay sample;
};

}  // namespace testsupport
