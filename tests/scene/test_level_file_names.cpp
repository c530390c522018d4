#include <gtest/gtest.h>

#include <set>
#include <string>

#include "Engine/scene/LevelFileNames.h"

// Every file has its own row, found by its id; an id that is none of them
// names no file rather than another file's.
TEST(LevelFileNames, EachIdHasItsRowAndABadIdNone) {
    std::set<std::u16string> names;
    for (size_t i = 0; i < kLevelFileCount; ++i) {
        const LevelFile id = LevelFile(i);
        const LevelFileName& row = LevelFileNamed(id);
        EXPECT_EQ(row.id, id);
        EXPECT_EQ(&row, &LevelFileNames()[i]);
        EXPECT_NE(std::u16string(row.name), u"");
        EXPECT_TRUE(names.insert(row.name).second) << i;
    }
    for (const LevelFile bad : {LevelFile::kCount, LevelFile(-1), LevelFile(1000)}) {
        SCOPED_TRACE(int(bad));
        EXPECT_EQ(LevelFileNamed(bad).id, LevelFile::kCount);
        EXPECT_EQ(std::u16string(LevelFileText(bad)), u"");
        EXPECT_EQ(std::u16string(LevelFileLeaf(bad)), u"");
        EXPECT_FALSE(LevelFileNamed(bad).beside);
        EXPECT_EQ(LevelFileNamed(bad).exportAs, nullptr);
    }
    EXPECT_EQ(std::u16string(LevelFileLeaf(LevelFile::kHeightMap)), u"heightmap.raw");
}
