// Asset paths from data reach the disk through the resolver: both
// separators, any letter case, nothing outside the base folder.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "Engine/core/PathResolver.h"

namespace fs = std::filesystem;

namespace {

// Gives each test its own folder tree on the real disk. Process id and test name are both in the
// folder's name, so tests run side by side do not see each other's files.
class PathTest : public ::testing::Test {
protected:
    void SetUp() override {
        mRoot = fs::temp_directory_path() /
                ("path_test_" + std::to_string(::getpid()) + "_" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears what an interrupted run with the same process id may have left, since stray files
        // would change which names match.
        fs::remove_all(mRoot);
        fs::create_directories(mRoot / "Models" / "Buildings");
        // The names on disk mix upper and lower case on purpose, so a result that merely echoes
        // the request's spelling is told apart from one taken from the folder.
        Touch("Models/Tank.Mesh", "tank");
        Touch("Models/Buildings/House.mesh", "house");
        Touch("readme.txt", "hi");
    }
    void TearDown() override { fs::remove_all(mRoot); }

    void Touch(const std::string& rel, const std::string& text) {
        // The temporary stream closes at the end of the statement, so the file is complete before
        // the resolver looks. The parent folder must exist already: a failed open is not reported
        // here.
        std::ofstream(mRoot / rel, std::ios::binary) << text;
    }
    std::string Base() const { return mRoot.string(); }
    std::string Native(const std::string& rel) const { return (mRoot / rel).string(); }

    fs::path mRoot;
};

// Judges the text alone, without the fixture or the disk. A step up is fine while the path stays
// inside: "Models\..\readme.txt" goes to depth 1, back to 0, then names a file. "models\..\..\x"
// would reach -1 and is refused, as are rooted paths and drive letters, even the relative form
// "c:relative.txt".
TEST(PathSafety, RefusesPathsThatLeaveTheirFolder) {
    struct Case {
        const char16_t* path;
        bool safe;
    } cases[] = {
        {u"models\\tank.mesh", true},
        {u"models/tank.mesh", true},
        {u"Models\\..\\readme.txt", true},
        {u".\\readme.txt", true},
        {u"models\\\\tank.mesh", true},
        {u"models\\", true},
        {u"\\models\\tank.mesh", false},
        {u"/etc/passwd", false},
        {u"\\\\server\\share\\x", false},
        {u"C:\\Windows\\x.dll", false},
        {u"c:relative.txt", false},
        {u"..\\x", false},
        {u"../x", false},
        {u"models\\..\\..\\x", false},
        {u"a/b/../../../x", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsSafeAssetPath(c.path), c.safe) << WideToUtf8(c.path);
    }
    const char16_t withNul[] = {u'a', u'\0', u'b'};
    // The length is passed explicitly because a view built from the pointer alone would stop at
    // the zero and see just "a".
    EXPECT_FALSE(IsSafeAssetPath(std::u16string_view(withNul, 3)));
}

TEST_F(PathTest, MatchesNamesIgnoringCaseAndEitherSeparator) {
    const std::string expected = Native("Models/Tank.Mesh");
    for (const char16_t* path : {u"models\\tank.mesh", u"MODELS/TANK.MESH", u"Models\\Tank.Mesh",
                                 u"models//tank.mesh", u"Models\\Buildings\\..\\tank.mesh"}) {
        std::string out;
        ASSERT_EQ(ResolveAssetPath(Base(), path, out), PathStatus::kFound) << WideToUtf8(path);
        // The result carries the spelling found on disk, whatever the request looked like. Doubled
        // separators and a folder entered and left again make no difference.
        EXPECT_EQ(out, expected) << WideToUtf8(path);
    }
    std::string out;
    EXPECT_EQ(ResolveAssetPath(Base(), u"models\\BUILDINGS\\house.MESH", out), PathStatus::kFound);
    EXPECT_EQ(out, Native("Models/Buildings/House.mesh"));
}

TEST_F(PathTest, ReportsMissingAndRefusedPaths) {
    // A marker value: neither a missing nor a refused path may write to the output, which is
    // checked once after all five calls.
    std::string out = "unchanged";
    EXPECT_EQ(ResolveAssetPath(Base(), u"models\\jeep.mesh", out), PathStatus::kMissing);
    EXPECT_EQ(ResolveAssetPath(Base(), u"textures\\tank.mesh", out), PathStatus::kMissing);
    // A file is not a folder on the way.
    EXPECT_EQ(ResolveAssetPath(Base(), u"readme.txt\\x", out), PathStatus::kMissing);
    EXPECT_EQ(ResolveAssetPath(Base(), u"..\\readme.txt", out), PathStatus::kRefused);
    EXPECT_EQ(ResolveAssetPath(Base(), u"/etc/passwd", out), PathStatus::kRefused);
    EXPECT_EQ(out, "unchanged");
}

// Needs a file system that keeps names differing in case apart, since both files must exist
// together.
TEST_F(PathTest, AnExactNameWinsOverOneThatDiffersInCase) {
    Touch("dup.txt", "lower");
    Touch("DUP.TXT", "upper");
    std::string out;
    ASSERT_EQ(ResolveAssetPath(Base(), u"dup.txt", out), PathStatus::kFound);
    EXPECT_EQ(out, Native("dup.txt"));
    ASSERT_EQ(ResolveAssetPath(Base(), u"DUP.TXT", out), PathStatus::kFound);
    EXPECT_EQ(out, Native("DUP.TXT"));
    // Neither spelled exactly: the same one every time.
    ASSERT_EQ(ResolveAssetPath(Base(), u"Dup.Txt", out), PathStatus::kFound);
    EXPECT_EQ(out, Native("DUP.TXT"));
}

// A miss must not be remembered past the file's creation, nor a hit past its removal. Any caching
// in the resolver has to notice both changes without ClearPathCache being called.
TEST_F(PathTest, SeesFilesCreatedAfterAnEarlierMiss) {
    std::string out;
    EXPECT_EQ(ResolveAssetPath(Base(), u"models\\late.bin", out), PathStatus::kMissing);
    Touch("Models/Late.BIN", "x");
    ASSERT_EQ(ResolveAssetPath(Base(), u"models\\late.bin", out), PathStatus::kFound);
    EXPECT_EQ(out, Native("Models/Late.BIN"));
    fs::remove(mRoot / "Models/Late.BIN");
    EXPECT_EQ(ResolveAssetPath(Base(), u"models\\late.bin", out), PathStatus::kMissing);
}

TEST_F(PathTest, ResolvesPathsForNewFiles) {
    std::string out;
    // For a new file, kFound means that its folder was found. The folders take their spelling from
    // disk, while the last part keeps the requested one because there is nothing to match it with.
    ASSERT_EQ(ResolveAssetPathForCreate(Base(), u"MODELS\\buildings\\New.bin", out), PathStatus::kFound);
    EXPECT_EQ(out, Native("Models/Buildings/New.bin"));
    // An existing file keeps its spelling, so a save overwrites it.
    ASSERT_EQ(ResolveAssetPathForCreate(Base(), u"models\\TANK.MESH", out), PathStatus::kFound);
    EXPECT_EQ(out, Native("Models/Tank.Mesh"));
    // Missing folders are not created. A path ending in a separator is refused, although
    // IsSafeAssetPath accepts it, since it names no file to create.
    EXPECT_EQ(ResolveAssetPathForCreate(Base(), u"nofolder\\x.bin", out), PathStatus::kMissing);
    EXPECT_EQ(ResolveAssetPathForCreate(Base(), u"models\\", out), PathStatus::kRefused);
    EXPECT_EQ(ResolveAssetPathForCreate(Base(), u"..\\x.bin", out), PathStatus::kRefused);
}

TEST_F(PathTest, ResolvesConfiguredFolders) {
    fs::create_directories(mRoot / "work");
    fs::create_directories(mRoot / "assets");
    const std::string work = Native("work");
    std::string out;
    // Unlike asset paths, a configured folder may climb out of its base with "..".
    ASSERT_TRUE(ResolveConfigFolder(work, u"..\\Assets\\", out));
    // Compared in canonical form because the returned text need not be the shortest spelling of
    // the folder.
    EXPECT_EQ(fs::canonical(out), fs::canonical(mRoot / "assets"));
    ASSERT_TRUE(ResolveConfigFolder(work, u"", out));
    EXPECT_EQ(out, work);
    // An absolute path is accepted too and still matched without regard to case, so "MODELS" comes
    // back as "Models".
    ASSERT_TRUE(ResolveConfigFolder(work, WString(Utf8ToWide(Native("MODELS"))), out));
    EXPECT_EQ(out, Native("Models"));
    EXPECT_FALSE(ResolveConfigFolder(work, u"..\\Missing\\", out));
    // A drive-letter path fails and is not reinterpreted relative to the working folder.
    EXPECT_FALSE(ResolveConfigFolder(work, u"D:\\Game\\Assets\\", out));
}

// Even and odd threads resolve different files, so lookups of both run against each other and
// against the cache being emptied.
TEST_F(PathTest, ResolvesFromSeveralThreadsAtOnce) {
    std::vector<std::thread> threads;
    std::atomic<int> found{0};
    for (int t = 0; t < 4; ++t) {
        // The thread number is captured by value because the loop changes it while threads are
        // running. The rest is shared by reference and outlives the threads, which are joined
        // below.
        threads.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i) {
                std::string out;
                // Each thread clears the cache ten times in its 200 rounds, so entries vanish
                // while other threads may be using them.
                if (i % 20 == 0) ClearPathCache();
                if (ResolveAssetPath(Base(), t % 2 ? u"MODELS\\TANK.MESH" : u"models\\buildings\\house.mesh", out) ==
                    PathStatus::kFound) {
                    ++found;
                }
            }
        });
    }
    for (auto& t : threads) t.join();
    // 4 threads times 200 rounds: a single failed lookup would lower the count.
    EXPECT_EQ(found.load(), 800);
}

}  // namespace
