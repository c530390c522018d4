// Styles and their materials, the written resource maps, the areas file and
// the game manager's phase file and random trace.

#include <cstring>

#include "Engine/core/ByteOrder.h"
#include "Engine/core/CmdManager.h"
#include "Engine/core/Signals.h"
#include "Engine/core/File.h"
#include "Engine/graphics/ResourceManager.h"
#include "Engine/interface/EditorManager.h"
#include "Engine/interface/GameManager.h"
#include "Engine/interface/LevelHooks.h"
#include "Engine/math/Random.h"
#include "InterfaceTestEnv.h"
#include "ailib/AreaPolygon.h"
#include "ailib/MineField.h"
#include "Engine/world/World.h"

using namespace itest;
using itest::NamedObject;

namespace {

// Checks the editor's readers and writers for styles, resource maps and area files, and the game
// manager's phase header and random trace. Inputs are put into a temporary asset tree or a memory
// file, the manager reads them, and its lists or the bytes it writes are compared. The styles
// document here gives materials to the root, to "summer" and to "village" alone, so the
// inheritance cases have something to fall back on. The level description and the hooks are
// process-wide, which is why the fixtures reset them before use.
const char* kStylesXml = R"(<STYLES>
  <MATERIALS><M filepath="root0"/><M filepath="root1"/></MATERIALS>
  <STYLE id="summer">
    <MATERIALS><M filepath="summer0"/></MATERIALS>
    <STYLE id="village">
      <MATERIALS><M filepath="village0"/><M filepath="village1"/></MATERIALS>
    </STYLE>
    <STYLE id="field"/>
  </STYLE>
  <STYLE id="winter">
    <STYLE id="forest"><STYLE id="deep"/></STYLE>
  </STYLE>
</STYLES>)";

class StylesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Both are shared by the whole process, so values left by an earlier test would otherwise
        // decide which paths are used here.
        LevelHooks() = LevelHookSet{};
        gLevelDescription() = LevelDescription{};
        tree.Put("Styles.xml", kStylesXml);
    }
    void TearDown() override { LevelHooks() = LevelHookSet{}; }
    AssetTree tree;
    CEditorManager editor;
};

}  // namespace

// A parent comes before its children, and siblings keep their order in the document. A path holds
// the ids from the outermost style down, so "deep" becomes winter, forest, deep.
TEST_F(StylesTest, StylePathsInDocumentOrder) {
    editor.LoadStyles();
    const std::vector<std::vector<WString>> expected = {
        {u"summer"}, {u"summer", u"village"}, {u"summer", u"field"}, {u"winter"}, {u"winter", u"forest"},
        {u"winter", u"forest", u"deep"},
    };
    EXPECT_EQ(editor.GetStyles(), expected);
}

// The innermost style on the chain that has materials of its own wins, and lists are not merged:
// "village" gives its two without "summer0". "deep", "forest" and "winter" have none, so that
// chain ends at the root's two. An unknown first id also gives the root's, while an empty chain
// gives nothing. LoadStyles is not called first, so LoadMaterials has to manage without it.
TEST_F(StylesTest, MaterialsAreInheritedUntilAStyleNamesItsOwn) {
    struct Case {
        std::vector<WString> chain;
        std::vector<WString> materials;
    } cases[] = {
        {{u"summer", u"village"}, {u"village0", u"village1"}},
        {{u"summer", u"field"}, {u"summer0"}},
        {{u"summer", u"nowhere"}, {u"summer0"}},  // an unknown second id: the first's
        {{u"winter", u"forest", u"deep"}, {u"root0", u"root1"}},
        {{u"autumn"}, {u"root0", u"root1"}},
        {{}, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(editor.LoadMaterials(c.chain), c.materials);
}

TEST_F(StylesTest, AStylesFileThatCannotBeReadLeavesTheListsEmpty) {
    // Loads a good file first, so that the empty lists below show that old styles are dropped and
    // not just never filled.
    editor.LoadStyles();
    ASSERT_FALSE(editor.GetStyles().empty());
    // Well-formed, but the root element has the wrong name; the second file below is cut off
    // inside its first tag. Both count as unreadable.
    tree.Put("Styles.xml", "<STYLE/>");
    editor.LoadStyles();
    EXPECT_TRUE(editor.GetStyles().empty());
    EXPECT_TRUE(editor.LoadMaterials({u"summer"}).empty());
    tree.Put("Styles.xml", "<STYLES");
    editor.LoadStyles();
    EXPECT_TRUE(editor.GetStyles().empty());
}

TEST_F(StylesTest, TheSampleStylesGiveEightMaterialsThatExist) {
    tree.CopySample("Styles.xml");
    editor.LoadStyles();
    ASSERT_GE(editor.GetStyles().size(), 4u);
    // Goes over the nested styles too, so one that names no materials has to inherit a full set of
    // eight.
    for (const auto& style : editor.GetStyles()) {
        const auto materials = editor.LoadMaterials(style);
        EXPECT_EQ(materials.size(), 8u);
        for (const WString& m : materials)
            EXPECT_TRUE(fs::exists(fs::path(TEST_DATA_DIR) / "Assets" / WideToUtf8(m))) << WideToUtf8(m);
    }
}

TEST_F(StylesTest, ResourceMapsListKnownNamesOnceInHashOrder) {
    tree.Put("map_global.xml", "<RESOURCE_MAP/>");
    tree.Put("materials.xml", "<MATERIALS/>");
    tree.Put("objects.xml", R"(<RESOURCE_MAP>
      <MESH id="house" filepath="Models\house.mesh"/>
      <MESH id="house_d1" filepath="Models\house_d1.mesh"/>
      <MESH id="house_d2" filepath="Models\house_d2.mesh"/>
      <TREE id="oak" filepath="Trees\oak.tree"/>
      <GAIA id="rocks" filepath="Models\rocks.mesh"/>
      <TEXTURE id="walls" filepath="Textures\walls.dds"/>
    </RESOURCE_MAP>)");
    // The object's constructor has to make it known to the editor, since it is not passed to
    // CreateResourceMapFile.
    CResourceManager resources(gStore, nullptr);
    resources.LoadResourceMap(u"objects.xml", false, {});
    // The level path ends in a backslash, and the file names are appended to it below the World
    // folder: "Town\" and "Resources.xml" give World/Town/Resources.xml.
    gLevelDescription().levelPath = String(u"Town\\");
    gLevelDescription().resourcesFile = String(u"Resources.xml");
    gLevelDescription().dynResourcesFile = String(u"DynResources.xml");
    // An empty file, put there so that the level's folder exists before the maps are written into
    // it.
    tree.Put("World/Town/keep", "");
    std::vector<CWorldObject*>& objects = editor.Objects();
    // Two objects share the mesh "house" and the texture "walls", and each may be listed once.
    // "unknown_tex" is not in the loaded map, so it has no path and is left out. No object names
    // house_d1 or house_d2; they have to come along with "house".
    objects.push_back(new NamedObject(u"house", kObjectSimple, {String(u"walls"), String(u"unknown_tex")}));
    objects.push_back(new NamedObject(u"house", kObjectSimple, {String(u"walls")}));
    objects.push_back(new NamedObject(u"oak", kObjectTree));
    objects.push_back(new NamedObject(u"rocks", kObjectGaia));
    objects.push_back(new NamedObject(u"shed", kObjectSimple));  // no path: left out
    // A unit whose skinned mesh cannot be fetched adds nothing.
    auto* unit = new CEditorUnit();
    unit->SetObject(new NamedObject(u"tank_x", kObjectSimple));
    editor.Units().push_back(unit);

    ASSERT_TRUE(editor.CreateResourceMapFile());
    const std::string text = tree.Get("World/Town/Resources.xml");
    std::vector<std::string> meshLines;
    std::stringstream ss(text);
    // The file has CRLF line ends, so a line keeps its carriage return; searching inside the line
    // is not disturbed by it.
    for (std::string line; std::getline(ss, line);)
        if (line.find("<MESH") != std::string::npos)
            meshLines.push_back(line);
    // house, house_d1, house_d2 once each, in the order of their String hashes.
    std::vector<std::pair<uint32_t, std::string>> byHash;
    // The expected order is computed from the hashes and not written down, so the test holds if
    // the hash function changes.
    for (const char16_t* id : {u"house", u"house_d1", u"house_d2"})
        byHash.push_back({String(id).GetHash(), WideToUtf8(id)});
    std::sort(byHash.begin(), byHash.end());
    ASSERT_EQ(meshLines.size(), 3u);
    for (size_t i = 0; i < 3; ++i)
        EXPECT_NE(meshLines[i].find("id=\"" + byHash[i].second + "\""), std::string::npos) << meshLines[i];
    // Compared with its tab, the space before the slash and the line end, so the written format is
    // fixed here as well as the content.
    EXPECT_NE(text.find("\t<TREE id=\"oak\" filepath=\"Trees\\oak.tree\" />\r\n"), std::string::npos);
    EXPECT_NE(text.find("\t<GAIA id=\"rocks\" filepath=\"Models\\rocks.mesh\" />\r\n"), std::string::npos);
    EXPECT_NE(text.find("\t<TEXTURE id=\"walls\" filepath=\"Textures\\walls.dds\" />\r\n"), std::string::npos);
    EXPECT_EQ(text.find("shed"), std::string::npos);
    EXPECT_EQ(text.find("unknown_tex"), std::string::npos);
    // rfind with position 0 can match at the very start alone, so this tests that the text begins
    // with the root element.
    EXPECT_EQ(text.rfind("<RESOURCE_MAP>\r\n", 0), 0u);
    // Kinds in their order: trees, gaia, meshes, textures.
    EXPECT_LT(text.find("<TREE"), text.find("<GAIA"));
    EXPECT_LT(text.find("<GAIA"), text.find("<MESH"));
    EXPECT_LT(text.find("<MESH"), text.find("<TEXTURE"));
    // Nothing dynamic was collected, yet the second file is still written, with an empty root
    // element.
    EXPECT_EQ(tree.Get("World/Town/DynResources.xml"), "<RESOURCE_MAP>\r\n</RESOURCE_MAP>\r\n");
}

// ---- areas

namespace {

// Puts the low byte first on any machine, as the area file stores it: 1 becomes 01 00 00 00.
// Negative values go through uint32_t and keep their bit pattern.
std::string I32(int32_t v) {
    uint8_t b[4];
    StoreLE32(b, uint32_t(v));
    return std::string(reinterpret_cast<char*>(b), 4);
}

// Copies the bits by memcpy, since reading a double through an integer pointer is undefined in
// C++.
std::string F64(double v) {
    uint64_t bits;
    std::memcpy(&bits, &v, 8);
    uint8_t b[8];
    StoreLE64(b, bits);
    return std::string(reinterpret_cast<char*>(b), 8);
}

// A point count followed by x and y as doubles, 16 bytes a point. A triangle takes 4 + 3 × 16 = 52
// bytes, and a zone without points is its count alone, 4 bytes.
std::string Zone(std::initializer_list<std::pair<double, double>> points) {
    std::string s = I32(int32_t(points.size()));
    for (auto [x, y] : points)
        s += F64(x) + F64(y);
    return s;
}

class AreasTest : public ::testing::Test {
protected:
    void SetUp() override {
        gLevelDescription() = LevelDescription{};
        gLevelDescription().levelPath = String(u"Field\\");
        gLevelDescription().sizeMetres = 1024.0f;
        // As with the resource maps, an empty file makes the folder exist so that SaveAreas can
        // write there.
        tree.Put("World/Field/Terrain/keep", "");
    }
    AssetTree tree;
    CEditorManager editor;
};

}  // namespace

// The header is four counts of 4 bytes, so with no zones the file is 16 zero bytes. Reading it
// back succeeds: an empty file of areas is valid, unlike a cut one.
TEST_F(AreasTest, NoZonesAreSixteenBytes) {
    ASSERT_TRUE(editor.SaveAreas());
    EXPECT_EQ(tree.Get("World/Field/Terrain/Areas"), std::string(16, '\0'));
    EXPECT_TRUE(editor.loadZonesEditor());
    EXPECT_TRUE(editor.VehicleZones().empty());
}

TEST_F(AreasTest, ZonesAndMineFieldsRoundTrip) {
    // The counts are vehicle 1, soldier 2, opaque 1 and mine fields 1, and the zones follow in
    // that order. A mine field has a name length, the name, a counter, one side byte and then its
    // polygon. In all 16 + 52 + 4 + 68 + 52 + 67 = 259 bytes.
    const std::string file = I32(1) + I32(2) + I32(1) + I32(1) + Zone({{1, 2}, {3, 4}, {5, 1}}) + Zone({}) +
                             Zone({{10, 10}, {20, 10}, {20, 20}, {10, 20}}) + Zone({{7.5, 8.25}, {9, 9}, {7, 9}}) +
                             I32(6) + "mine_a" + I32(3) + std::string(1, '\x01') + Zone({{0, 0}, {4, 0}, {4, 4}});
    tree.Put("World/Field/Terrain/Areas", file);
    ASSERT_TRUE(editor.loadZonesEditor());
    ASSERT_EQ(editor.VehicleZones().size(), 1u);
    ASSERT_EQ(editor.SoldierZones().size(), 2u);
    ASSERT_EQ(editor.OpaqueZones().size(), 1u);
    ASSERT_EQ(editor.MineFields().size(), 1u);
    EXPECT_EQ(editor.SoldierZones()[0]->GetCount(), 0);  // a polygon without corners
    EXPECT_EQ(editor.SoldierZones()[1]->GetCount(), 4);
    EXPECT_EQ(editor.SoldierZones()[0]->GetKind(), kAreaSoldierBounding);
    EXPECT_EQ(editor.OpaqueZones()[0]->GetPoint(0).x, 7.5);
    const CMineField& mine = *editor.MineFields()[0];
    EXPECT_EQ(mine.mShell.mName, u"mine_a");
    EXPECT_EQ(mine.mCounter, 3);
    EXPECT_EQ(mine.mSide, 1);
    EXPECT_EQ(mine.GetCount(), 3);
    // The zones are filed in their trees.
    EXPECT_NE(editor.VehicleZones()[0]->GetTree(), nullptr);

    ASSERT_TRUE(editor.SaveAreas());
    // Compares byte for byte, so the saved order, the empty polygon and the exact doubles all have
    // to survive loading and saving.
    EXPECT_EQ(tree.Get("World/Field/Terrain/Areas"), file);
}

TEST_F(AreasTest, TheEditorsFileIsPreferred) {
    // The same triangle is a vehicle zone in one file and an opaque zone in the other, so the list
    // that is filled tells which file was read.
    tree.Put("World/Field/Terrain/areas", I32(1) + I32(0) + I32(0) + I32(0) + Zone({{1, 1}, {2, 2}, {3, 1}}));
    tree.Put("World/Field/Terrain/areas.editor", I32(0) + I32(0) + I32(1) + I32(0) + Zone({{1, 1}, {2, 2}, {3, 1}}));
    ASSERT_TRUE(editor.loadZonesEditor());
    EXPECT_TRUE(editor.VehicleZones().empty());
    EXPECT_EQ(editor.OpaqueZones().size(), 1u);
}

TEST_F(AreasTest, DamagedFilesEmptyEveryList) {
    const std::string three = I32(1) + I32(1) + I32(2) + I32(0) + Zone({{1, 1}, {2, 2}, {3, 1}}) +
                              Zone({{4, 4}, {5, 5}, {6, 4}}) + Zone({{7, 7}, {8, 8}, {9, 7}});
    // Counts 1, 1, 2 and 0 with four triangles, 16 + 4 × 52 = 224 bytes. Cutting 5 bytes ends the
    // file inside the last coordinate, after three zones have been read in full, so those three
    // have to be dropped too.
    const std::string whole = three + Zone({{1, 2}, {2, 3}, {3, 2}});
    // The counts are the dangerous part: 100000 points would need 1,600,000 bytes and the name 1
    // << 30, far more than the file has, and negative ones must not pass as large unsigned values.
    // Each has to be refused against the bytes left.
    struct Case {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"three counts", I32(0) + I32(0) + I32(0)},
        {"cut inside the opaque zones", whole.substr(0, whole.size() - 5)},
        {"a point count beyond the file", I32(1) + I32(0) + I32(0) + I32(0) + I32(100000)},
        {"a negative point count", I32(1) + I32(0) + I32(0) + I32(0) + I32(-1)},
        {"a negative zone count", I32(-2) + I32(0) + I32(0) + I32(0)},
        {"a mine name beyond the file", I32(0) + I32(0) + I32(0) + I32(1) + I32(1 << 30)},
        {"a mine cut after its side", I32(0) + I32(0) + I32(0) + I32(1) + I32(1) + "m" + I32(0) + "\x02"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Loads the good file first in each round, so the lists are filled and the failed load has
        // something to clear.
        tree.Put("World/Field/Terrain/Areas", whole);
        ASSERT_TRUE(editor.loadZonesEditor());
        EXPECT_FALSE(editor.OpaqueZones().empty());
        tree.Put("World/Field/Terrain/Areas", c.bytes);
        EXPECT_FALSE(editor.loadZonesEditor());
        EXPECT_TRUE(editor.VehicleZones().empty());
        EXPECT_TRUE(editor.SoldierZones().empty());
        EXPECT_TRUE(editor.OpaqueZones().empty());
        EXPECT_TRUE(editor.MineFields().empty());
    }
    // A file that does not exist fails in the same way as a damaged one.
    std::filesystem::remove(tree.Assets() / "World/Field/Terrain/Areas");
    EXPECT_FALSE(editor.loadZonesEditor());
}

// ---- game manager

TEST(GameManager, PhaseHeadersAsATable) {
    struct Case {
        const char* what;
        std::string bytes;
        HRESULT hr;
        uint32_t consumed;
    } cases[] = {
        {"new-format header", I32(int32_t(0x40B0CFC7u)) + I32(1) + I32(0x4C6EE17E) + std::string(104, '\0'), S_OK, 12},
        {"old format", std::string("SUST") + I32(5) + I32(0x4C6EE17E), E_FAIL, 4},
        {"version 2", I32(int32_t(0x40B0CFC7u)) + I32(2) + I32(0x4C6EE17E), E_FAIL, 8},
        {"wrong tag", I32(int32_t(0x40B0CFC7u)) + I32(1) + I32(7), E_FAIL, 12},
        {"cut", I32(int32_t(0x40B0CFC7u)) + "\x01", E_FAIL, 5},
    };
    // Declared before the world because its constructor registers console commands; being
    // destroyed in reverse order, the console also outlives it.
    CSignalManager signals;
    CCmdManager console;
    CWorld world;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CGameManager game;
        auto* file = new MemFile();
        ASSERT_TRUE(file->Open(String(u"phase"), kFileReadWrite));
        file->Write(c.bytes.data(), uint32_t(c.bytes.size()));
        // Writing left the position at the end, so without this the header would be read from
        // there.
        file->Seek(0, kSeekSet);
        // The game takes ownership here. The raw pointer stays usable for Tell below because game
        // lives to the end of the round.
        game.mPhaseFile.reset(file);
        EXPECT_EQ(game.LoadPhaseStart(), c.hr);
        // A good header hands the world its 104-byte state block.
        EXPECT_EQ(file->Tell(), c.hr == S_OK ? c.consumed + CWorld::kStateBlockBytes : c.consumed);
    }
    CGameManager game;
    EXPECT_EQ(game.LoadPhaseStart(), E_FAIL);  // no phase file
}

TEST(GameManager, TraceRingWrapsAt100000) {
    CGameManager game;
    EXPECT_EQ(game.Trace(), nullptr);  // made at the first trace
    TracedRandom().mState = 1234;
    game.mTraceStamp = 7;
    game.RandomCallTrace(42, "unit.cpp");
    ASSERT_NE(game.Trace(), nullptr);
    // The index names the entry written last, not the next free one, so it is 0 after the first
    // trace.
    EXPECT_EQ(game.TraceIndex(), 0);
    const RandomTraceEntry& first = game.Trace()[0];
    EXPECT_STREQ(first.sourceFile, "unit.cpp");
    EXPECT_EQ(first.sourceLine, 42);
    EXPECT_EQ(first.traceStamp, 7);
    EXPECT_EQ(first.traceMarker, -1);
    EXPECT_EQ(first.generatorState, 1234u);
    // One entry exists already, so starting at 1 fills the ring exactly to its last slot without
    // wrapping.
    for (int i = 1; i < CGameManager::kTraceEntries; ++i)
        game.RandomCallTrace(i, "x");
    EXPECT_EQ(game.TraceIndex(), CGameManager::kTraceEntries - 1);
    // One more trace goes back to slot 0 and overwrites the oldest entry, so the reference named
    // first now shows "wrapped.cpp".
    game.RandomCallTrace(9, "wrapped.cpp");
    EXPECT_EQ(game.TraceIndex(), 0);
    EXPECT_STREQ(game.Trace()[0].sourceFile, "wrapped.cpp");
    // A source name of 1024 bytes or more is cut.
    const std::string longName(3000, 'a');
    game.RandomCallTrace(1, longName.c_str());
    // The name field takes 1023 characters and the terminator, 1024 in all. The entry is in slot
    // 1, the one after the wrapped trace.
    EXPECT_EQ(std::strlen(game.Trace()[1].sourceFile), 1023u);
}

TEST(GameManager, TracedDrawsRecordTheStateBeforeTheDraw) {
    CGameManager game;
    TracedRandom().mState = 99;
    // The game object is not passed in, so the draw has to find the living game manager by itself;
    // game must therefore exist before the call.
    const double u = TracedRand();
    EXPECT_GE(u, 0.0);
    EXPECT_LE(u, 1.0);
    // The state is 99 from before the draw. Recording it afterwards would give the advanced state,
    // from which the same draw could not be repeated.
    EXPECT_EQ(game.Trace()[game.TraceIndex()].generatorState, 99u);
    // The entry names this source file, so the traced call records the place of its caller and not
    // its own.
    EXPECT_NE(std::string(game.Trace()[game.TraceIndex()].sourceFile).find("test_styles_areas"), std::string::npos);
    TracedNormRand();
    // The second kind of draw adds exactly one entry, moving the index from 0 to 1.
    EXPECT_EQ(game.TraceIndex(), 1);
}
