// The file store over its folders and packages, the folder table and the
// registry of handed-out files. Each test builds a working folder of its own
// and passes it to the store; nothing changes the working directory.

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>
#include <vector>

#include "Engine/core/FolderTable.h"
#include "Engine/core/PackageFile.h"
#include "Engine/core/PakArchive.h"
#include "Engine/core/Store.h"
#include "support/PakWriter.h"

namespace fs = std::filesystem;

namespace {

std::vector<uint8_t> Bytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

// Reads until a call returns 0, which stands for the end of the file. A 30000-byte file needs at
// least 30 reads that return data in this 1024-byte buffer.
std::string ReadText(AFile* f) {
    std::string out;
    char buf[1024];
    for (;;) {
        const uint32_t n = f->Read(buf, sizeof buf);
        if (n == 0) break;
        out.append(buf, n);
    }
    return out;
}

// <tmp>/work is the working folder, <tmp>/Assets the asset folder.
class StoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and test name keep tests running in parallel apart. Anything left under
        // the same name is removed first, so no old file can satisfy a lookup.
        mTop = fs::temp_directory_path() /
               ("store_test_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(mTop);
        fs::create_directories(mTop / "work");
        fs::create_directories(mTop / "Assets" / "Models");
        // The mixed case is deliberate: tests ask for this file as models\tank.mesh or
        // MODELS\TANK.MESH and must find it on a case-sensitive file system too.
        Write("Assets/Models/Tank.mesh", "tank from folder");
        Write("Assets/both.txt", "both from folder");
    }
    void TearDown() override { fs::remove_all(mTop); }

    void Write(const std::string& rel, const std::string& text) {
        fs::create_directories((mTop / rel).parent_path());
        // Binary mode keeps the \r\n endings exactly as given. The temporary stream closes at the
        // end of the statement, so the text is on disk before a store is built.
        std::ofstream(mTop / rel, std::ios::binary) << text;
    }
    void WritePak(const std::string& rel, const pak::PakTree& tree) { ASSERT_TRUE(tree.WriteFile((mTop / rel).string())); }
    std::string Work() const { return (mTop / "work").string(); }

    fs::path mTop;
};

TEST_F(StoreTest, WithoutResourceIniTheRootIsTheAssetFolder) {
    CStore store(Work());
    // The default root has the same name as the asset folder, and a name is held only once, so the
    // two become one source.
    ASSERT_EQ(store.GetSourceCount(), 1u);
    EXPECT_EQ(store.GetSource(0)->GetName(), String(u"..\\Assets\\"));
    EXPECT_FALSE(store.GetSource(0)->IsArchive());
}

TEST_F(StoreTest, SearchesAssetFolderThenRootThenPackages) {
    Write("work/resource.ini", "..\\Data\\\r\nignored second line\r\n");
    Write("Data/root.txt", "root only");
    Write("Data/both.txt", "both from root");
    // Files of the same name sit in several sources to show the order: both.txt is in all three
    // and comes from source 0, root.txt is in sources 1 and 2 and comes from 1.
    pak::PakTree tree;
    tree.Add(u"both.txt", Bytes("both from package"));
    tree.Add(u"packed\\only.txt", Bytes("package only"));
    tree.Add(u"root.txt", Bytes("root from package"));
    WritePak("Assets/data.pak", tree);

    CStore store(Work());
    ASSERT_EQ(store.GetSourceCount(), 3u);
    EXPECT_EQ(store.GetSource(1)->GetName(), String(u"..\\Data\\"));
    EXPECT_EQ(store.GetSource(2)->GetName(), String(u"..\\Assets\\data.pak"));

    struct Case {
        const char16_t* path;
        const char* text;
        size_t source;
    } cases[] = {
        {u"both.txt", "both from folder", 0},
        {u"models\\tank.mesh", "tank from folder", 0},
        {u"root.txt", "root only", 1},
        {u"packed\\only.txt", "package only", 2},
        {u"PACKED/Only.TXT", "package only", 2},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(store.FindSource(String(c.path)), store.GetSource(c.source)) << WideToUtf8(c.path);
        std::unique_ptr<AFile> f(store.OpenFile(String(c.path), kFileRead | kFileShareRead));
        ASSERT_TRUE(f) << WideToUtf8(c.path);
        EXPECT_EQ(ReadText(f.get()), c.text);
        // The file keeps the path as it was asked for, not the spelling found on disk or in the
        // package.
        EXPECT_EQ(f->GetName(), String(c.path));
        EXPECT_EQ(f->GetOwner(), store.GetSource(c.source));
        EXPECT_EQ(dynamic_cast<APackageZFile*>(f.get()) != nullptr, c.source == 2);
    }
    EXPECT_EQ(store.GetFullPath(String(u"models\\tank.mesh")), String(u"..\\Assets\\models\\tank.mesh"));
    // The full path is the source's name followed directly by the path. A folder name brings its
    // own separator, a package name does not, hence data.pakpacked.
    EXPECT_EQ(store.GetFullPath(String(u"packed\\only.txt")), String(u"..\\Assets\\data.pakpacked\\only.txt"));
    EXPECT_EQ(store.GetFullPath(String(u"nothing.txt")), String());
    EXPECT_EQ(store.OpenFile(String(u"nothing.txt"), kFileRead), nullptr);
}

TEST_F(StoreTest, RefusesPathsThatLeaveTheAssetTree) {
    // This file exists, and ..\work\secret.txt joined to the asset folder would lead to it, so a
    // null result shows a refusal and not a missing file. Likewise x.txt is in the package, under
    // its plain name only.
    Write("work/secret.txt", "secret");
    pak::PakTree tree;
    tree.Add(u"x.txt", Bytes("x"));
    WritePak("Assets/a.pak", tree);
    CStore store(Work());
    for (const char16_t* path : {u"..\\work\\secret.txt", u"models\\..\\..\\work\\secret.txt",
                                 u"/etc/passwd", u"\\x.txt", u"C:\\x.txt", u"c:x.txt"}) {
        EXPECT_EQ(store.FindSource(String(path)), nullptr) << WideToUtf8(path);
        EXPECT_EQ(store.OpenFile(String(path), kFileRead), nullptr) << WideToUtf8(path);
        EXPECT_EQ(store.GetFullPath(String(path)), String()) << WideToUtf8(path);
    }
    // A path may contain .. as long as it stays inside: models goes one level down, .. returns to
    // the top. The refused path above has a second .. and ends one level outside.
    std::unique_ptr<AFile> inside(store.OpenFile(String(u"models\\..\\both.txt"), kFileRead));
    EXPECT_TRUE(inside);
}

TEST_F(StoreTest, LeavesOutPackagesThatFailTheirChecks) {
    pak::PakTree good;
    good.Add(u"good.txt", Bytes("good"));
    // The upper-case extension shows that packages are recognised whatever the case of .pak.
    WritePak("Assets/b_good.PAK", good);
    // The same bytes as the good package with a single one changed, so nothing else can be the
    // reason for leaving it out.
    std::vector<uint8_t> bad = good.Build();
    bad[4] ^= 0xFF;  // the version byte
    std::ofstream(mTop / "Assets/a_bad.pak", std::ios::binary).write(reinterpret_cast<char*>(bad.data()), long(bad.size()));
    Write("Assets/c_empty.pak", "");
    fs::create_directories(mTop / "Assets/d_folder.pak");
    Write("Assets/e_notes.txt", "not a package");

    CStore store(Work());
    // The asset folder and b_good.PAK remain. A package that cannot be used is passed over without
    // stopping the ones after it.
    ASSERT_EQ(store.GetSourceCount(), 2u);
    EXPECT_EQ(store.GetSource(1)->GetName(), String(u"..\\Assets\\b_good.PAK"));
    std::unique_ptr<AFile> f(store.OpenFile(String(u"good.txt"), kFileRead));
    ASSERT_TRUE(f);
    EXPECT_EQ(ReadText(f.get()), "good");
}

TEST_F(StoreTest, AddsEachSourceNameOnce) {
    CStore store(Work());
    EXPECT_FALSE(store.AddSource(new AFolder(String(u"..\\Assets\\"), Work())));
    // No such folder exists on disk; a source is accepted by its name, and its contents matter
    // only when a file is looked up.
    EXPECT_TRUE(store.AddSource(new AFolder(String(u"..\\Other\\"), Work())));
    EXPECT_EQ(store.GetSourceCount(), 2u);
    EXPECT_FALSE(store.AddSource(nullptr));
}

TEST_F(StoreTest, APackageNamedLikeTheRootIsLeftOut) {
    Write("work/resource.ini", "..\\Assets\\data.pak\r\n");
    pak::PakTree tree;
    tree.Add(u"packed.txt", Bytes("package"));
    WritePak("Assets/data.pak", tree);

    CStore store(Work());
    // The root folder is added before the packages, so it holds the name first and the package of
    // that name is refused.
    ASSERT_EQ(store.GetSourceCount(), 2u);
    EXPECT_FALSE(store.GetSource(1)->IsArchive());
    EXPECT_EQ(store.GetSource(1)->GetName(), String(u"..\\Assets\\data.pak"));
}

TEST_F(StoreTest, ReadsTheRootFromResourceIni) {
    struct Case {
        const char* ini;
        const char16_t* root;
    } cases[] = {
        {"..\\Data\\\r\nmore", u"..\\Data\\"},
        {"..\\Data\\\nmore", u"..\\Data\\"},
        {"..\\Data\\", u"..\\Data\\"},
        {"\r\n..\\Data\\", u""},
        {"..\\Data", u"..\\Data"},
        {"  spaced \\", u"  spaced \\"},
        {"", u"..\\Assets\\"},
    };
    for (const Case& c : cases) {
        Write("work/resource.ini", c.ini);
        WString root;
        CFolderTable::ReadRoot(root, Work());
        EXPECT_EQ(root, c.root) << c.ini;
        // Folder 0 of the table must be the same root that ReadRoot delivers.
        EXPECT_EQ(CFolderTable(Work()).GetFolder(0), c.root) << c.ini;
    }
    fs::remove(mTop / "work/resource.ini");
    WString root;
    CFolderTable::ReadRoot(root, Work());
    EXPECT_EQ(root, u"..\\Assets\\");
}

TEST_F(StoreTest, AnEmptyRootIsTheWorkingFolder) {
    Write("work/resource.ini", "\r\n");
    Write("work/local.txt", "local");
    CStore store(Work());
    ASSERT_EQ(store.GetSourceCount(), 2u);
    // An empty name differs from the asset folder's, so it counts as a second source, and paths
    // joined to it are looked up in the working folder itself.
    EXPECT_EQ(store.GetSource(1)->GetName(), String(u""));
    std::unique_ptr<AFile> f(store.OpenFile(String(u"LOCAL.txt"), kFileRead));
    ASSERT_TRUE(f);
    EXPECT_EQ(ReadText(f.get()), "local");
}

TEST_F(StoreTest, ARootWithoutClosingSeparatorIsJoinedAsItIs) {
    Write("work/resource.ini", "..\\Data");
    // The root ..\Data and extra.txt join to ..\Dataextra.txt, which matches DataExtra.txt without
    // regard to case. Data\Extra.txt is there to show that no separator is slipped in.
    Write("DataExtra.txt", "joined");
    Write("Data/Extra.txt", "in the folder");
    CStore store(Work());
    ASSERT_EQ(store.GetSourceCount(), 2u);
    std::unique_ptr<AFile> f(store.OpenFile(String(u"extra.txt"), kFileRead));
    ASSERT_TRUE(f);
    EXPECT_EQ(ReadText(f.get()), "joined");
    EXPECT_EQ(store.GetFullPath(String(u"extra.txt")), String(u"..\\Dataextra.txt"));
}

TEST_F(StoreTest, RegistersEveryHandedOutFileUntilItCloses) {
    pak::PakTree tree;
    tree.Add(u"p.txt", Bytes("packed"));
    WritePak("Assets/p.pak", tree);
    CStore store(Work());
    APackage* folder = store.GetSource(0);
    APackage* package = store.GetSource(1);
    AFile* a = store.OpenFile(String(u"both.txt"), kFileRead);
    AFile* b = store.OpenFile(String(u"both.txt"), kFileRead);
    AFile* c = store.OpenFile(String(u"p.txt"), kFileRead);
    ASSERT_TRUE(a && b && c);
    // Opening a path twice gives two separate files, each with its own entry in the registry of
    // its source.
    EXPECT_NE(a, b);
    EXPECT_EQ(folder->OpenFileCount(), 2u);
    EXPECT_EQ(package->OpenFileCount(), 1u);
    // Close already takes the file off the registry, so deleting it later must not count again: 2
    // falls to 1 here, stays 1 after delete a, and reaches 0 with delete b.
    a->Close();
    EXPECT_EQ(folder->OpenFileCount(), 1u);
    delete a;
    delete b;
    delete c;
    EXPECT_EQ(folder->OpenFileCount(), 0u);
    EXPECT_EQ(package->OpenFileCount(), 0u);
}

TEST_F(StoreTest, TheRegistryHoldsUpUnderSeveralThreads) {
    pak::PakTree tree;
    tree.Add(u"p.txt", pak::SampleContent(30000, 1));
    WritePak("Assets/p.pak", tree);
    CStore store(Work());
    std::atomic<int> good{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 100; ++i) {
                // Each thread alternates between package and folder, and odd and even threads
                // start on opposite ones, so both registries are used at the same time.
                std::unique_ptr<AFile> f(store.OpenFile(String((i + t) % 2 ? u"p.txt" : u"MODELS\\tank.MESH"), kFileRead));
                if (f && !ReadText(f.get()).empty()) ++good;
            }
        });
    }
    for (auto& th : threads) th.join();
    // Six threads with 100 rounds each make 600 successful reads. The joins come first, so every
    // file is closed before the counts are read.
    EXPECT_EQ(good.load(), 600);
    EXPECT_EQ(store.GetSource(0)->OpenFileCount(), 0u);
    EXPECT_EQ(store.GetSource(1)->OpenFileCount(), 0u);
}

TEST_F(StoreTest, WritesThroughTheStoreOnlyWhereAFileExists) {
    CStore store(Work());
    {
        // The store first looks for a source that has the path, and only then opens it. Here it
        // finds Tank.mesh despite the case and empties it, so the old text leaves nothing behind
        // the three new bytes.
        std::unique_ptr<AFile> f(store.OpenFile(String(u"MODELS\\TANK.MESH"), kFileCreate | 0x10 | kFileWrite));
        ASSERT_TRUE(f);
        f->Write("new", 3);
    }
    std::ifstream in(mTop / "Assets/Models/Tank.mesh", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "new");
    // No source has this path, so the store has nowhere to open it, even with kFileCreate.
    EXPECT_EQ(store.OpenFile(String(u"models\\fresh.mesh"), kFileCreate | kFileWrite), nullptr);
    // A folder source creates new files in its existing folders, whatever their case.
    std::unique_ptr<AFile> g(store.GetSource(0)->Open(String(u"models\\Fresh.mesh"), kFileCreate | kFileWrite));
    ASSERT_TRUE(g);
    EXPECT_TRUE(fs::exists(mTop / "Assets/Models/Fresh.mesh"));
    // There is no textures folder under Assets, and opening a file does not create one.
    EXPECT_EQ(store.GetSource(0)->Open(String(u"textures\\new.dds"), kFileCreate | kFileWrite), nullptr);
}

TEST(FolderTable, NamesTheNumberedFolders) {
    const fs::path work = fs::temp_directory_path() / ("folder_table_" + std::to_string(::getpid()));
    fs::create_directories(work);
    std::ofstream(work / "resource.ini", std::ios::binary) << "..\\Game\\Assets\\\r\n";
    CFolderTable table(work.string());
    // The table reads resource.ini while it is constructed, so the folder can go before the
    // lookups.
    fs::remove_all(work);
    struct Case {
        int id;
        const char16_t* folder;
    } cases[] = {
        {0, u"..\\Game\\Assets\\"}, {-3, u"..\\Game\\Assets\\"}, {27, u"..\\Game\\Assets\\"},
        {1, u"Fonts\\"},            {3, u"Models\\Buildings\\"}, {4, u"Models\\soldiers\\"},
        {9, u""},                   {17, u"Temp\\Stamp\\"},      {22, u"Anima\\"},
        {24, u"Localizable\\"},     {26, u"Shaders20\\E\\"},
    };
    for (const Case& c : cases) EXPECT_EQ(table.GetFolder(c.id), c.folder) << c.id;
    EXPECT_EQ(table.MakePath(9, u"a.xml"), u"a.xml");
    // Folder names end in a separator, so MakePath only has to append the file name; with the
    // empty name of id 9 the file name comes back unchanged.
    EXPECT_EQ(table.MakePath(21, u"level.xml"), u"World\\level.xml");
    EXPECT_EQ(GetProfilePath(u"Player"), u"Profiles\\Player\\");
}

}  // namespace
