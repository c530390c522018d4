// decals.xml: the exact text written, what the reader accepts beyond it, what
// a round trip keeps, and that neither a failed load nor a failed save
// loses the decals or the file.

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "Engine/core/Store.h"
#include "tests/support/CommaLocale.h"
#include "tests/decals/DecalTestEnv.h"

namespace {

using decaltest::DecalTest;
using decaltest::Hooks;
using testsupport::Count;
using testsupport::kMainLog;
using testsupport::ReadLog;

namespace fs = std::filesystem;

// Writes and reads the decal file of a level in a real folder, and compares both the text and the
// decals that come back. The fixture makes the folder, points the global store at it and joins a
// decal manager to the test's world and map hooks. Tests then write text by hand or let the
// manager write it, call Load and inspect the list; the decals they hand to AddDecal are never
// deleted by them. Log checks note the size of the log first and read just what was added after
// it.
std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Creates the folders on the way. Binary mode keeps line ends as given, which the case with \r\n
// relies on.
void WriteText(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

class DecalFile : public DecalTest {
protected:
    void SetUp() override {
        DecalTest::SetUp();
        level = std::make_unique<terraintest::LevelFolder>();
        store = std::make_unique<CStore>(level->Work().string());
        // The store has to be in place before a test loads or saves, since the level's file is
        // reached through it.
        gStore = store.get();
        manager = std::make_unique<CDecalMan>();
        hooks.Install(*manager);
    }
    void TearDown() override {
        // The manager goes first, while the store and the hooks it calls into the world through
        // are still there; the base class resets the hooks last.
        manager.reset();
        gStore = nullptr;
        store.reset();
        level.reset();
        DecalTest::TearDown();
    }

    fs::path File() const { return level->AssetTerrain() / "Decals.xml"; }
    void WriteDecals(const std::string& text) const { WriteText(File(), text); }
    HRESULT Load() { return manager->LoadXml(level->desc); }

    // The caller must pass the road to AddDecal, which takes it over. One point is enough for the
    // file format, and its fraction lets the locale test see a wrong decimal sign.
    CRoadDecal* ExampleRoad() {
        auto* road = new CRoadDecal();
        road->SetTexture(nullptr, String(u"road1"));
        road->Points() = {DecalPoint{1234.5, 20, 2}};
        return road;
    }

    std::unique_ptr<terraintest::LevelFolder> level;
    std::unique_ptr<CStore> store;
    std::unique_ptr<CDecalMan> manager;
    Hooks hooks;
};

TEST_F(DecalFile, TheRoadExampleGivesTheGoldenText) {
    manager->AddDecal(ExampleRoad());
    const std::string golden =
        ReadFile(fs::path(TEST_SOURCE_DIR) / "tests" / "decals" / "golden" / "road_example.xml");
    // ReadFile returns an empty string for a file it cannot open, so this tells a missing golden
    // file from a difference in the text.
    ASSERT_FALSE(golden.empty());
    EXPECT_EQ(manager->FormatXml(), golden);
    ASSERT_TRUE(manager->SaveLevelDecals(level->desc));
    EXPECT_EQ(ReadFile(File()), golden);
    const fs::path disk = level->dir.path() / "export" / "decals.xml";
    fs::create_directories(disk.parent_path());
    // The same text has to come out of all three ways: FormatXml in memory, the level's file, and
    // a path on disk given by the caller.
    ASSERT_TRUE(manager->SaveXml(String(disk.string().c_str())));
    EXPECT_EQ(ReadFile(disk), golden);
}

TEST_F(DecalFile, EmptyListWritesTwoLinesAndTheNewLevelFileReadsAsNone) {
    EXPECT_EQ(manager->FormatXml(), "<DECAL_SET>\n</DECAL_SET>\n");
    for (const char* text : {"<DECAL_SET/>\n", "<DECAL_SET/>\r\n", "<DECAL_SET>\n</DECAL_SET>\n"}) {
        // A road is put back before every load, so a count of 0 shows that a successful load
        // replaces the list instead of adding to it.
        manager->AddDecal(ExampleRoad());
        WriteDecals(text);
        EXPECT_EQ(Load(), S_OK) << text;
        EXPECT_EQ(manager->GetCount(), 0) << text;
    }
}

TEST_F(DecalFile, ReaderTakesWhatTheWriterGivesAndMore) {
    const size_t logStart = ReadLog(kMainLog).size();
    WriteDecals(
        "<DECAL_SET>\n"
        "  <road Texture=\"a\"><PNT x=\"1\" y=\"2\" w=\"3\"/></road>\n"         // lower case: skipped
        "  <TREE><PNT x=\"1\" y=\"2\" w=\"3\"/></TREE>\n"                       // other names: skipped
        "  <SPOT VScale=\"2\" UScale=\"0.5\" STEP=\"0.25\" Stretch=\"3\" TextureOpacity=\"m\" Texture=\"t\">\n"
        "    <PNT w=\"1\" y=\"2\" x=\"3\"/><P x=\"4\" y=\"5\" w=\"6\"/><Q y=\"8\" x=\"7\" w=\"9\"/>\n"
        "  </SPOT>\n"
        "  <RIVER Texture=\"w\" TextureOpacity=\"\" STEP=\" 2.5\" Stretch=\"+1e1\" UScale=\"1\" VScale=\"1\">\n"
        "    <PNT x=\"1\" y=\"1\"/><PNT x=\"2\" y=\"2\" w=\"0.0004\"/>\n"  // a point without w
        "  </RIVER>\n"
        "</DECAL_SET>\n");
    ASSERT_EQ(Load(), S_OK);
    // Just SPOT and RIVER are left: element names are matched by case, and unknown ones are
    // skipped without failing the load.
    ASSERT_EQ(manager->GetCount(), 2);
    const CDecal* spot = manager->GetDecal(0);
    EXPECT_EQ(spot->GetTypeId(), kObjectSpot);
    EXPECT_EQ(spot->GetVScale(), 2.0);
    EXPECT_EQ(spot->GetUScale(), 0.5);
    EXPECT_EQ(spot->GetStep(), 0.25);
    EXPECT_EQ(spot->GetStretch(), 3.0);
    EXPECT_EQ(spot->GetTextureName(), String(u"t"));
    EXPECT_EQ(spot->GetOpacityName(), String(u"m"));
    ASSERT_EQ(spot->Points().size(), 3u);
    EXPECT_EQ(spot->Points()[0].x, 3.0);
    // This point comes from the element P. Children of a decal are read as points whatever their
    // name, and their attributes in any order.
    EXPECT_EQ(spot->Points()[1].w, 6.0);
    EXPECT_EQ(spot->Points()[2].y, 8.0);
    const CDecal* river = manager->GetDecal(1);
    EXPECT_EQ(river->GetTypeId(), kObjectRiver);
    EXPECT_EQ(river->GetStep(), 2.5);
    // Blanks before a number, a plus sign and an exponent are accepted, so "+1e1" reads as 10.
    EXPECT_EQ(river->GetStretch(), 10.0);
    ASSERT_EQ(river->Points().size(), 2u);
    // A missing width reads as 0 and the point is kept; the log line checked below is the only
    // sign of it.
    EXPECT_EQ(river->Points()[0].w, 0.0);
    // Numbers pass through float on reading, so the result equals 0.0004f widened to double, not
    // the double 0.0004.
    EXPECT_EQ(river->Points()[1].w, double(0.0004f));
    // One log line for the missing width.
    const std::string log = ReadLog(kMainLog).substr(logStart);
    EXPECT_EQ(Count(log, "Cannot find attribute - \"w\" in key - \"PNT\""), 1u) << log;
    // Loaded decals are in the list and the map quadtree; roads and rivers
    // join the world's list as when they were laid, spots do not.
    EXPECT_EQ(spot->GetTree(), &hooks.tree);
    EXPECT_EQ(hooks.objects, (std::vector<CWorldObject*>{const_cast<CDecal*>(river)}));
    // Numbering counts loaded decals, so the skipped elements leave no gap.
    EXPECT_EQ(spot->GetListOrder(), 0.0f);
    EXPECT_EQ(river->GetListOrder(), 1.0f);
}

// Points are written with three decimals and settings with six. So 19.9996 comes back as 20,
// 0.0004 as 0 and a step of 1.23456789 as 1.234568.
TEST_F(DecalFile, RoundTripKeepsThreeAndSixDecimals) {
    auto* road = new CRoadDecal();
    road->SetStep(1.23456789);
    road->SetStretch(7.0000004);
    road->SetUScale(0.1);
    road->SetVScale(123456.789);
    road->Points() = {{0.0004, -12.3456, 0.0004}, {8191.9996, 3.14159, 19.9996}, {100, 100, 2}, {200, 1e-9, 2}};
    manager->AddDecal(road);
    ASSERT_TRUE(manager->SaveLevelDecals(level->desc));
    ASSERT_EQ(Load(), S_OK);
    ASSERT_EQ(manager->GetCount(), 1);
    const CDecal* d = manager->GetDecal(0);
    EXPECT_EQ(d->GetStep(), double(1.234568f));
    EXPECT_EQ(d->GetStretch(), double(7.0f));
    EXPECT_EQ(d->GetUScale(), double(0.1f));
    EXPECT_EQ(d->GetVScale(), double(123456.789f));
    const double expected[4][3] = {{0, -12.346, 0}, {8192.0, 3.142, 20.0}, {100, 100, 2}, {200, 0, 2}};
    for (int i = 0; i < 4; ++i)
        for (int c = 0; c < 3; ++c) {
            const DecalPoint& p = d->Points()[size_t(i)];
            // The expected values go through float as the reader's do; -12.346, for one, is not
            // the same number in float and double.
            EXPECT_EQ(c == 0 ? p.x : c == 1 ? p.y : p.w, double(float(expected[i][c]))) << i << " " << c;
        }
    // Once read, the decals write the same text every time.
    ASSERT_TRUE(manager->SaveLevelDecals(level->desc));
    // Taken from the second save, because the first load may change the digits: 123456.789 turns
    // into the float 123456.7890625, which has other decimals. From then on the text has to stay
    // the same.
    const std::string once = ReadFile(File());
    ASSERT_EQ(Load(), S_OK);
    ASSERT_TRUE(manager->SaveLevelDecals(level->desc));
    EXPECT_EQ(ReadFile(File()), once);
}

TEST_F(DecalFile, NamesWithQuotesAndAngleBracketsRoundTrip) {
    // The second name holds a literal &amp; that must come back as those five characters, so the
    // ampersand itself has to be escaped. The others try quotes, letters outside ASCII, a tab,
    // which an XML reader may turn into a space, and an empty name.
    const char16_t* names[] = {u"say \"cheese\"", u"<b>&amp;</b>", u"it's", u"Stra\u00dfe \u0434\u043e\u0440\u043e\u0433\u0430",
                               u"tab\there", u""};
    for (const char16_t* name : names) {
        auto* spot = new CSpotDecal();
        spot->SetTexture(nullptr, String(name));
        spot->SetOpacityTexture(nullptr, String(name));
        spot->Points() = {{1, 1, 1}, {2, 2, 1}, {2, 0, 1}};
        manager->AddDecal(spot);
    }
    ASSERT_TRUE(manager->SaveLevelDecals(level->desc));
    ASSERT_EQ(Load(), S_OK);
    ASSERT_EQ(manager->GetCount(), int32_t(std::size(names)));
    for (size_t i = 0; i < std::size(names); ++i) {
        EXPECT_EQ(manager->GetDecal(int32_t(i))->GetTextureName(), String(names[i])) << i;
        EXPECT_EQ(manager->GetDecal(int32_t(i))->GetOpacityName(), String(names[i])) << i;
    }
}

TEST_F(DecalFile, FailedLoadKeepsTheDecalsItHad) {
    manager->AddDecal(ExampleRoad());
    const struct {
        const char* what;
        const char* text;  // null: no file
    } cases[] = {
        {"no file", nullptr},
        {"another root", "<DECALS/>\n"},
        {"not XML", "<DECAL_SET><ROAD"},
        {"empty file", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::error_code ec;
        // Each case starts without a file. The error code overload does not throw, whatever state
        // the folder is in.
        fs::remove(File(), ec);
        if (c.text)
            WriteDecals(c.text);
        const size_t logStart = ReadLog(kMainLog).size();
        // The same manager and road serve every case, so a load that dropped the road would also
        // fail the cases after it.
        EXPECT_EQ(Load(), E_FAIL);
        ASSERT_EQ(manager->GetCount(), 1);
        EXPECT_EQ(manager->GetDecal(0)->GetTextureName(), String(u"road1"));
        EXPECT_NE(ReadLog(kMainLog).substr(logStart).find("Decals.xml"), std::string::npos);
    }
    // A level path that leaves the asset tree is refused too.
    LevelDescription outside = level->desc;
    outside.levelPath = String(u"..\\..\\");
    EXPECT_EQ(manager->LoadXml(outside), E_FAIL);
    EXPECT_FALSE(manager->SaveLevelDecals(outside));
    EXPECT_EQ(manager->GetCount(), 1);
}

TEST_F(DecalFile, FailedSaveIsReportedAndLeavesTheOldFile) {
    WriteDecals("<DECAL_SET/>\n");
    manager->AddDecal(ExampleRoad());
    // A folder where the file should be: nothing can replace it.
    const fs::path blocked = level->dir.path() / "blocked";
    // The folder has the very name of the target file.
    fs::create_directories(blocked / "decals.xml");
    const size_t logStart = ReadLog(kMainLog).size();
    EXPECT_FALSE(manager->SaveXml(String((blocked / "decals.xml").string().c_str())));
    EXPECT_TRUE(fs::is_directory(blocked / "decals.xml"));
    EXPECT_GT(ReadLog(kMainLog).size(), logStart);
    // No folder for the level at all.
    LevelDescription missing = level->desc;
    missing.levelPath = String(u"NoSuchLevel\\");
    // Takes away the tree that levels live in, so that the save has nowhere to write.
    fs::remove_all(level->dir.path() / "Assets" / "World");
    EXPECT_FALSE(manager->SaveLevelDecals(missing));
    // Neither failed save may leave a temporary file behind; such files are known by the .~ in
    // their names.
    for (const auto& e : fs::recursive_directory_iterator(level->dir.path()))
        EXPECT_EQ(e.path().filename().string().find(".~"), std::string::npos) << e.path();
}

TEST_F(DecalFile, ConsoleLoadAndSaveActOnTheLevelTheDecalsCameFrom) {
    WriteDecals("<DECAL_SET/>\n");
    ASSERT_EQ(Load(), S_OK);
    // LoadXml remembers the level it read. The console commands get no argument, so this is how
    // they know which file to use.
    EXPECT_EQ(manager->CurrentLevel().levelPath, level->desc.levelPath);
    manager->AddDecal(ExampleRoad());
    ASSERT_TRUE(manager->PostInit());
    ASSERT_TRUE(CCmdManager::Instance()->Execute(String(u"decals.save"), WString(), false));
    EXPECT_NE(ReadFile(File()).find("road1"), std::string::npos);
    // Empties the list but leaves the remembered level and the file alone, so decals.load can
    // bring the saved road back.
    manager->Clear();
    ASSERT_TRUE(CCmdManager::Instance()->Execute(String(u"decals.load"), WString(), false));
    EXPECT_EQ(manager->GetCount(), 1);
}

TEST_F(DecalFile, NumbersIgnoreTheProcessLocale) {
    const char* previous = std::setlocale(LC_ALL, nullptr);
    // Copied, because a later setlocale call may overwrite the string that the pointer refers to.
    const std::string saved = previous ? previous : "C";
    ASSERT_TRUE(testsupport::UseCommaLocale()) << "no locale with a decimal comma (package locales)";
    char probe[16];
    std::snprintf(probe, sizeof probe, "%.1f", 1.5);
    EXPECT_STREQ(probe, "1,5");  // the locale is in force
    manager->AddDecal(ExampleRoad());
    const std::string text = manager->FormatXml();
    WriteDecals(text);
    const HRESULT loaded = Load();
    // Restored before the checks below, since a failing ASSERT leaves the test at once and the
    // comma locale would stay on for the tests after it.
    std::setlocale(LC_ALL, saved.c_str());
    EXPECT_NE(text.find("1234.500"), std::string::npos);
    ASSERT_EQ(loaded, S_OK);
    // A reader that followed the locale would stop at the dot and give 1234.
    EXPECT_EQ(manager->GetDecal(0)->Points()[0].x, 1234.5);
}

TEST_F(DecalFile, TextureNamesOfEveryDecal) {
    auto* a = new CRoadDecal();
    a->SetTexture(nullptr, String(u"road1"));
    auto* b = new CSpotDecal();
    b->SetTexture(nullptr, String(u"crater"));
    b->SetOpacityTexture(nullptr, String(u"road1"));
    manager->AddDecal(a);
    manager->AddDecal(b);
    NameSet names{String(u"crater")};
    // The result is the number of names added, not the size of the set. Crater was there already
    // and road1 counts once, although two decals use it.
    EXPECT_EQ(manager->CollectTextures(names), 2);  // road1 and the empty name are new
    EXPECT_EQ(names, (NameSet{String(u"road1"), String(u"crater"), String()}));
    EXPECT_EQ(manager->GetTextureNames(), names);
}

}  // namespace
