// Saved-game names, titles and their parsing, the lists of a profile folder
// with their order, and the commands that load, save and erase by them.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Engine/core/CmdManager.h"
#include "Engine/core/SaveBuffer.h"
#include "Engine/scene/LevelDescription.h"
#include "Engine/scene/UnitServices.h"
#include "Engine/world/GameSide.h"
#include "Engine/world/SaveGames.h"
#include "tests/support/LogFile.h"
#include "world/WorldTestEnv.h"

namespace {

namespace fs = std::filesystem;

using testsupport::kMainLog;
using testsupport::ReadLog;

TEST(SaveGameNames, TheExampleNameAndTitle) {
    const CSaveGameInfo a(CSaveGameInfo::kAuto, u"Town.xml", 2008, 6, 22, 10, 0, 15, 7);
    ASSERT_TRUE(a.mValid);
    EXPECT_EQ(a.mFileName, u"asave_Town_2008_06_22_10_00_15_007");
    EXPECT_EQ(a.mTitle, u"[Auto]  22.06.2008 10:00:15.007");
    const CSaveGameInfo q(CSaveGameInfo::kQuick, u"Town.xml", 2008, 6, 22, 10, 0, 15, 7);
    EXPECT_EQ(q.mFileName, u"qsave_Town_2008_06_22_10_00_15_007");
    EXPECT_EQ(q.mTitle, u"[Quick] 22.06.2008 10:00:15.007");
    const CSaveGameInfo u(CSaveGameInfo::kUser, u"Town", 2008, 6, 22, 10, 0, 15, 7);
    EXPECT_EQ(u.mFileName, u"usave_Town_2008_06_22_10_00_15_007");
    EXPECT_FALSE(CSaveGameInfo(CSaveGameInfo::kAuto, u"", 2008, 6, 22, 10, 0, 15, 7).mValid);
    EXPECT_FALSE(CSaveGameInfo(3, u"Town.xml", 2008, 6, 22, 10, 0, 15, 7).mValid);
}

TEST(SaveGameNames, NewEntryTakesTheGameLevelAndTheClock) {
    gGameLevelDescription().levelFile = String(u"");
    EXPECT_FALSE(CSaveGameInfo(CSaveGameInfo::kAuto).mValid);
    gGameLevelDescription().levelFile = String(u"Town.xml");
    const CSaveGameInfo now(CSaveGameInfo::kUser);
    ASSERT_TRUE(now.mValid);
    EXPECT_EQ(now.mFileName.rfind(u"usave_Town_", 0), 0u);
    const CSaveGameInfo back(now.mFileName);
    ASSERT_TRUE(back.mValid);
    EXPECT_EQ(back.mTitle, now.mTitle);
    EXPECT_GE(back.mYear, 2024);
    gGameLevelDescription().levelFile = String(u"");
}

TEST(SaveGameNames, ParsingTable) {
    struct Case {
        const char16_t* name;
        bool valid;
        int32_t kind;
        const char16_t* level;
        int32_t year, millisecond;
    };
    const Case cases[] = {
        {u"asave_Town_2008_06_22_10_00_15_007", true, 0, u"Town", 2008, 7},
        {u"Qsave_Town_2008_06_22_10_00_15_007", true, 1, u"Town", 2008, 7},
        {u"Usave_Town_2008_06_22_10_00_15_007", true, 2, u"Town", 2008, 7},
        // Levels with '_' read back whole: the timestamp is taken from the end.
        {u"usave_Big_Town_2008_06_22_10_00_15_007", true, 2, u"Big_Town", 2008, 7},
        // What follows the milliseconds' three characters is not read.
        {u"asave_Town_2008_06_22_10_00_15_0071", true, 0, u"Town", 2008, 7},
        {u"", false, 0, u"", 0, 0},
        {u"xsave_Town_2008_06_22_10_00_15_007", false, 0, u"", 0, 0},
        {u"asave", false, 0, u"", 0, 0},
        {u"asave_Town", false, 0, u"", 0, 0},
        {u"asave_Town_2008_06_22_10_00_15", false, 0, u"", 0, 0},
        {u"asave_Town_2008_06_xx_10_00_15_007", false, 0, u"", 0, 0},
        {u"asave_Town_20081_06_22_10_00_15_007", false, 0, u"", 0, 0},
        {u"readme.txt", false, 0, u"", 0, 0},
    };
    for (const Case& c : cases) {
        const CSaveGameInfo info{WString(c.name)};
        EXPECT_EQ(bool(info.mValid), c.valid) << WideToUtf8(c.name);
        if (!c.valid || !info.mValid)
            continue;
        EXPECT_EQ(info.mKind, c.kind);
        EXPECT_EQ(info.mLevelName, c.level);
        EXPECT_EQ(info.mYear, c.year);
        EXPECT_EQ(info.mMillisecond, c.millisecond);
    }
}

// A profile folder in the test's working folder, the game level Town.xml
// and a world whose console runs the commands.
class SaveGames : public worldtest::WorldTest {
protected:
    void SetUp() override {
        worldtest::WorldTest::SetUp();
        if (IsSkipped())
            return;
        StartAll();
        world = std::make_unique<CWorld>();
        console = CCmdManager::Instance();
        SaveGameProfileName() = u"tester";
        folder = fs::current_path() / "Profiles" / "tester";
        fs::remove_all(fs::current_path() / "Profiles");
        fs::create_directories(folder);
        gGameLevelDescription().levelFile = String(u"Town.xml");
        console->AddCommand(String(u"game.level"), this,
                            [this](const WString& level) {
                                levels.push_back(level);
                                aiFlagDuringLevel = world->mLoadAI;
                            },
                            u"", 1, 0);
        console->AddCommand(String(u"gui.toppanel.lowres.autoscan"), this,
                            [this](const WString&) { ++finished; }, u"", 1, 0);
        GameSide().freeThumbnail = [this](int32_t slot) { freed.push_back(slot); };
    }
    void TearDown() override {
        if (console)
            console->RemoveOwner(this);
        GameSide() = GameSideHooks();
        AIWorld().save = nullptr;
        AIWorld().load = nullptr;
        SaveGameProfileName() = u"default";
        gGameLevelDescription().levelFile = String(u"");
        worldtest::WorldTest::TearDown();
    }
    void Touch(const std::string& name) { std::ofstream(folder / name) << "x"; }
    std::vector<std::string> Files() const {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(folder))
            out.push_back(e.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }
    void Run(const char16_t* line) { console->ExecuteLine(line, false); }

    CCmdManager* console = nullptr;
    fs::path folder;
    std::vector<WString> levels;
    std::vector<int32_t> freed;
    int32_t aiFlagDuringLevel = -1;
    int finished = 0;
};

TEST_F(SaveGames, ListsAreFilteredAndGreatestFirst) {
    Touch("asave_Town_2008_06_22_10_00_15_007");
    Touch("asave_Town_2009_01_01_00_00_00_000");
    Touch("qsave_Town_2008_06_22_10_00_15_007");
    Touch("usave_Town_2007_01_01_00_00_00_000");
    Touch("usave_town_2010_01_01_00_00_00_000");
    Touch("asave_Village_2011_01_01_00_00_00_000");
    Touch("notes.txt");
    fs::create_directories(folder / "usave_Town_2012_01_01_00_00_00_000");

    CSaveGameList all(3, false, u"");
    std::vector<WString> names;
    for (size_t i = 0; i < all.GetCount(); ++i)
        names.push_back(all.Get(i)->mFileName);
    // User saves before quick ones before automatic ones, each newest first.
    const std::vector<WString> expected = {
        u"usave_town_2010_01_01_00_00_00_000",     u"usave_Town_2007_01_01_00_00_00_000",
        u"qsave_Town_2008_06_22_10_00_15_007",     u"asave_Village_2011_01_01_00_00_00_000",
        u"asave_Town_2009_01_01_00_00_00_000",     u"asave_Town_2008_06_22_10_00_15_007"};
    EXPECT_EQ(names, expected);
    EXPECT_EQ(all.GetNewest(), all.Get(0));

    // The level filter ignores case.
    CSaveGameList town(CSaveGameInfo::kUser, true, u"TOWN.xml");
    EXPECT_EQ(town.GetCount(), 2u);
    CSaveGameList autos(CSaveGameInfo::kAuto, true, u"Town.xml");
    ASSERT_EQ(autos.GetCount(), 2u);
    EXPECT_EQ(autos.GetNewest()->mYear, 2009);
    EXPECT_TRUE(autos.Erase(0));
    EXPECT_FALSE(fs::exists(folder / "asave_Town_2009_01_01_00_00_00_000"));
    EXPECT_EQ(autos.GetCount(), 1u);
}

TEST_F(SaveGames, AutomaticSaveKeepsOnePerLevel) {
    Touch("asave_Town_2008_06_22_10_00_15_007");
    Touch("asave_Town_2009_01_01_00_00_00_000");
    Touch("asave_Village_2011_01_01_00_00_00_000");
    Touch("usave_Town_2007_01_01_00_00_00_000");
    const std::vector<std::string> before = Files();
    // Without an AI world there are no saved games: nothing is erased, for any argument.
    Run(u"save.auto");
    Run(u"save.quick");
    Run(u"save.user mine");
    EXPECT_EQ(Files(), before);

    // An AI world that cannot save: the older saves stay.
    AIWorld().load = [](CSaveBuffer&) { return true; };
    AIWorld().save = [](CSaveBuffer&) { return false; };
    Run(u"save.auto");
    EXPECT_EQ(Files(), before);

    // One that saves: only then do the level's older automatic saves go.
    AIWorld().save = [](CSaveBuffer& b) { return b.Write4(uint32_t(0x41494141)); };
    Run(u"save.auto 1");  // acts only with 0
    EXPECT_EQ(Files(), before);
    Run(u"save.auto");
    const std::vector<std::string> after = Files();
    ASSERT_EQ(after.size(), 3u);
    std::string fresh;
    for (const std::string& name : after)
        if (name.rfind("asave_Town_", 0) == 0)
            fresh = name;
    ASSERT_FALSE(fresh.empty());
    std::ifstream file(folder / fresh, std::ios::binary);
    std::string magic(4, '\0');
    file.read(magic.data(), 4);
    EXPECT_EQ(magic, "RGMH");
    std::vector<std::string> expected = {"asave_Village_2011_01_01_00_00_00_000", fresh,
                                         "usave_Town_2007_01_01_00_00_00_000"};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(after, expected);
    Touch("asave_Town_2008_06_22_10_00_15_007");
    GameSide().noAutoSave = [] { return true; };
    Run(u"save.auto");
    EXPECT_EQ(Files().size(), 4u);
}

// save.quick and save.user make no saved game, AI world or not, and say
// that rather than blame a missing AI world.
TEST_F(SaveGames, QuickAndNamedSavesSayTheyMakeNoSavedGame) {
    AIWorld().load = [](CSaveBuffer&) { return true; };
    AIWorld().save = [](CSaveBuffer& b) { return b.Write4(uint32_t(1)); };
    const std::vector<std::string> before = Files();
    const size_t logStart = ReadLog(kMainLog).size();
    Run(u"save.quick");
    Run(u"save.user mine");
    EXPECT_EQ(Files(), before);
    const std::string log = ReadLog(kMainLog).substr(logStart);
    for (const char* command : {"save.quick", "save.user"})
        EXPECT_NE(log.find(std::string("[World] ") + command +
                           ": this engine makes no quick or named saved games (save.auto writes one)"),
                  std::string::npos)
            << log;
    EXPECT_EQ(log.find("without an AI world"), std::string::npos) << log;
}

// The file: the rich header, then the world's stream; written through a
// temporary, so a failure at any step leaves the older file as it was.
TEST_F(SaveGames, TheFileIsTheHeaderAndTheStreamAndFailuresKeepTheOldFile) {
    std::vector<uint32_t> loaded;
    AIWorld().save = [](CSaveBuffer& b) { return b.Write4(uint32_t(77)); };
    AIWorld().load = [&loaded](CSaveBuffer& b) {
        uint32_t v = 0;
        if (!b.Read4(v))
            return false;
        loaded.push_back(v);
        return true;
    };
    const WString path = GetProfilePath() + u"usave_Town_2008_06_22_10_00_15_007";
    ASSERT_TRUE(world->SaveGameFile(path));
    const fs::path file = folder / "usave_Town_2008_06_22_10_00_15_007";
    const auto read = [](const fs::path& at) {
        std::ifstream in(at, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    const std::string bytes = read(file);
    ASSERT_GT(bytes.size(), 8232u + 14u);
    // The stream starts after the header (no thumbnail here): "zuvo.wrld", version 1.
    EXPECT_EQ(bytes.substr(8232 + 4, 9), "zuvo.wrld");
    EXPECT_EQ(uint8_t(bytes[8232 + 13]), 1);
    ASSERT_TRUE(world->LoadGameFile(path));
    EXPECT_EQ(loaded, std::vector<uint32_t>{77});

    // A stream that cannot be made, and a write that fails (a name whose
    // temporary file the folder cannot hold): the old file stays whole.
    AIWorld().save = [](CSaveBuffer&) { return false; };
    EXPECT_FALSE(world->SaveGameFile(path));
    EXPECT_EQ(read(file), bytes);
    AIWorld().save = [](CSaveBuffer& b) { return b.Write4(uint32_t(78)); };
    const std::string longName(250, 'u');
    std::ofstream(folder / longName) << "old";
    EXPECT_FALSE(world->SaveGameFile(GetProfilePath() + Utf8ToWide(longName)));
    EXPECT_EQ(read(folder / longName), "old");
    EXPECT_EQ(Files().size(), 2u) << "no temporary file stays";

    // Reading: a stream of version 0 held no AI world and is refused, with
    // the part that failed in the log; so is a cut header.
    std::string old = bytes;
    old[8232 + 13] = 0;
    std::ofstream(file, std::ios::binary) << old;
    EXPECT_FALSE(world->LoadGameFile(path));
    std::ofstream(file, std::ios::binary) << bytes.substr(0, 100);
    EXPECT_FALSE(world->LoadGameFile(path));
    EXPECT_FALSE(world->LoadGameFile(GetProfilePath() + u"missing"));
    // The AI world read no part of a refused file: a stream refused once
    // read puts the running game back, whose record is the 78 it saves now.
    ASSERT_FALSE(loaded.empty());
    EXPECT_EQ(loaded[0], 77u);
    for (size_t i = 1; i < loaded.size(); ++i)
        EXPECT_EQ(loaded[i], 78u) << i;
    const std::string log = ReadLog(kMainLog);
    for (const char* line : {"stream version 0 is not 1", "the saved-game header does not read",
                             "the file cannot be read"})
        EXPECT_NE(log.find(line), std::string::npos) << line;
}

TEST_F(SaveGames, AnUnreachableFolderEndsTheCommands) {
    fs::remove_all(folder);
    // A file where the folder should be.
    std::ofstream(fs::current_path() / "Profiles" / "tester") << "x";
    Run(u"save.auto");
    Run(u"load.auto");
    Run(u"save.erase_file asave_Town_2008_06_22_10_00_15_007");
    EXPECT_EQ(CSaveGameList(3, false, u"").GetCount(), 0u);
    EXPECT_TRUE(freed.empty());
    EXPECT_EQ(finished, 0);
    fs::remove(fs::current_path() / "Profiles" / "tester");
}

TEST_F(SaveGames, LoadsTakeTheNewestOrTheNamedSave) {
    Touch("asave_Town_2008_06_22_10_00_15_007");
    Touch("qsave_Town_2008_06_22_10_00_15_007");
    // Without an AI world no command acts as if it had loaded.
    Run(u"load.auto");
    Run(u"load.quick");
    Run(u"load.user usave_Big_Town_2008_06_22_10_00_15_007");
    EXPECT_TRUE(freed.empty());
    EXPECT_TRUE(levels.empty());
    EXPECT_EQ(finished, 0);

    // Each saved game's AI part names its file, so the loads can be told apart.
    std::vector<int32_t> read;
    int32_t next = 0;
    AIWorld().save = [&next](CSaveBuffer& b) { return b.Write4(next); };
    AIWorld().load = [&read](CSaveBuffer& b) {
        int32_t v = 0;
        if (!b.Read4(v))
            return false;
        read.push_back(v);
        return true;
    };
    const auto save = [&](const char16_t* name, int32_t id) {
        next = id;
        ASSERT_TRUE(world->SaveGameFile(GetProfilePath() + name));
    };
    fs::remove(folder / "asave_Town_2008_06_22_10_00_15_007");
    fs::remove(folder / "qsave_Town_2008_06_22_10_00_15_007");
    Run(u"load.auto");
    EXPECT_TRUE(freed.empty());  // nothing to load: not even the thumbnail goes
    save(u"asave_Town_2008_06_22_10_00_15_007", 1);
    save(u"asave_Town_2007_06_22_10_00_15_007", 2);
    save(u"qsave_Town_2008_06_22_10_00_15_007", 3);
    save(u"usave_Big_Town_2008_06_22_10_00_15_007", 4);
    save(u"usave_Town_2008_06_22_10_00_15_007", 5);
    Run(u"load.auto 2");
    EXPECT_TRUE(freed.empty());
    Run(u"load.auto");
    Run(u"load.quick");
    EXPECT_EQ(freed, (std::vector<int32_t>{0, 0}));
    EXPECT_EQ(finished, 2);
    EXPECT_EQ(read, (std::vector<int32_t>{1, 3}));
    // Another level's save changes the level with the AI flag off.
    Run(u"load.user usave_Big_Town_2008_06_22_10_00_15_007");
    ASSERT_EQ(levels.size(), 1u);
    EXPECT_EQ(levels[0], u"Big_Town.xml");
    EXPECT_EQ(aiFlagDuringLevel, 0);
    EXPECT_EQ(world->mLoadAI, 1);
    Run(u"load.user usave_Town_2008_06_22_10_00_15_007");
    EXPECT_EQ(levels.size(), 1u);
    EXPECT_EQ(finished, 4);
    EXPECT_EQ(read, (std::vector<int32_t>{1, 3, 4, 5}));
    // A file that does not read is not finished as if it had.
    AIWorld().load = [](CSaveBuffer&) { return false; };
    Run(u"load.auto");
    EXPECT_EQ(finished, 4);
}

TEST_F(SaveGames, OnlyPlainNamesOfTheProfileFolder) {
    Touch("usave_Town_2008_06_22_10_00_15_007");
    std::ofstream(fs::current_path() / "keep.txt") << "x";
    std::ofstream(fs::current_path() / "Profiles" / "keep.txt") << "x";
    for (const char16_t* line : {u"save.erase_file ../../keep.txt", u"save.erase_file ..\\keep.txt",
                                 u"save.erase_file /tmp/keep.txt", u"save.erase_file C:keep.txt",
                                 u"save.erase_file ..", u"save.erase_file"})
        Run(line);
    EXPECT_TRUE(fs::exists(fs::current_path() / "keep.txt"));
    EXPECT_TRUE(fs::exists(fs::current_path() / "Profiles" / "keep.txt"));
    for (const char16_t* line : {u"load.user ../usave_Town_2008_06_22_10_00_15_007", u"load.user keep.txt",
                                 u"load.user usave_x/y_2008_06_22_10_00_15_007"})
        Run(line);
    EXPECT_TRUE(levels.empty());
    EXPECT_EQ(finished, 0);
    Run(u"save.erase_file usave_Town_2008_06_22_10_00_15_007");
    EXPECT_TRUE(Files().empty());
    // A profile name that is not plain falls back to "default".
    SaveGameProfileName() = u"../x";
    EXPECT_EQ(GetProfilePath(), u"Profiles\\default\\");
}

}  // namespace
