// A level start of the AI world from files written into a scratch asset
// folder beside the sample units: what initAI and initAIE read, in which
// order the units get their ids, what they log and report, and what a
// second start of the same level leaves alone.

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "Engine/ai/UnitSet.h"
#include "Engine/core/Progress.h"
#include "Engine/interface/EditorManager.h"
#include "Engine/math/Random.h"
#include "Engine/scene/LevelDescription.h"
#include "Engine/units/Unit.h"
#include "support/LevelBuilder.h"
#include "support/SampleUnitPool.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;

using testsupport::Count;

// Builds the covers file: a 4-byte count, then 16 bytes per cover, four floats with x and y as the
// last two. Two places give 36 bytes, the second record starting at byte 20. Numbers are copied in
// the machine's own byte order.
std::string CoversFile(std::vector<std::pair<float, float>> places) {
    std::string bytes(4 + 16 * places.size(), '\0');
    const int32_t count = int32_t(places.size());
    std::memcpy(bytes.data(), &count, 4);
    for (size_t i = 0; i < places.size(); ++i) {
        const float record[4] = {1.5f, 0.0f, places[i].first, places[i].second};
        std::memcpy(bytes.data() + 4 + 16 * i, record, 16);
    }
    return bytes;
}

// Sets up an empty AI world, the global level description and a scratch asset folder for each
// test. A test writes its files with Put, then calls Start as often as it needs on the same world.
class InitAITest : public testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp makes gtest skip the test body, but TearDown still runs, here
        // with a world that was not created yet; resetting the empty pointer does nothing.
        if (!sample.Ready())
            GTEST_FAIL() << "the sample pool needs an EGL device with OpenGL 3.3 core (Mesa llvmpipe: libegl-mesa0, "
                            "libgl1-mesa-dri) and data/Assets";
        // The level's files go to a folder of their own, the store's last source.
        ASSERT_TRUE(gStore->AddSource(new AFolder(String((dir.path().string() + "/").c_str()), gStore->GetWorkFolder())));
        world = std::make_unique<CUnitSet>();
        // The trees are built before the level is started, over a box of 1000 each way. Places in
        // the test files stay inside it.
        ASSERT_TRUE(world->buildTrees(Box3(Vector3(-1000, -1000, -100), Vector3(1000, 1000, 100))));
        SetGameLevelRead(false);
        gLevelDescription().levelPath = String(u"Lvl\\");
        // This name decides whether a start counts as the same level as the one before, so a test
        // can ask for a fresh read by changing it.
        gLevelDescription().levelFile = String(u"Lvl.xml");
        // The two hooks write into one list, so a test can compare the reports and their order in
        // a single check. They capture this fixture and must be taken off before it goes.
        gProgressBegin = [this](const String&, int32_t steps) { progress.push_back("begin " + std::to_string(steps)); };
        gProgressStep = [this](int32_t position) { progress.push_back(std::to_string(position)); };
    }
    void TearDown() override {
        // The hooks are global and hold a pointer to this fixture; left in place, a start in a
        // later test would call into a destroyed object.
        gProgressBegin = nullptr;
        gProgressStep = nullptr;
        world.reset();
        // The description is global too, so it goes back to its defaults and the next test does
        // not inherit this level's path and name.
        gLevelDescription() = LevelDescription();
    }
    void Put(const std::string& relative, const std::string& bytes) {
        const fs::path path = dir.path() / relative;
        // Creates missing folders on the way, so a test can write any file first. Writing to the
        // same path again replaces the old content, which the tests with several starts rely on.
        fs::create_directories(path.parent_path());
        // Binary mode keeps the bytes as given, which the covers and areas files need. The stream
        // is a temporary and closes at the end of the statement, so the file is complete when Put
        // returns.
        std::ofstream(path, std::ios::binary) << bytes;
    }
    int32_t Start(bool game = true) {
        // Both starts take the same arguments, so one pointer to member serves for either. Files a
        // test has not written are simply absent: with the unit set alone a start still returns 1.
        const auto start = game ? &CUnitSet::initAI : &CUnitSet::initAIE;
        return (world.get()->*start)(u"World\\Lvl\\soldierset.xml", u"World\\Lvl\\triggers",
                                     u"World\\Lvl\\StrategicPoints.xml", u"World\\Lvl\\BonusPoints.xml",
                                     u"World\\Lvl\\Terrain\\Areas", u"World\\Lvl\\Terrain\\Covers",
                                     u"World\\Lvl\\Terrain\\roads.xml", 12.5, 2);
    }
    std::string Name(int32_t id) {
        const CUnit* unit = world->getUnit(id);
        return unit ? unit->mName.ToUtf8() : "<none>";
    }

    // Declared ahead of world and so destroyed after it, as members go in reverse order.
    SampleUnitPool sample{TEST_DATA_DIR};
    TempDir dir;
    std::unique_ptr<CUnitSet> world;
    std::vector<std::string> progress;
};

// The sections stand in another order than the one they are loaded in, so ids taken in file order
// would be noticed. The squad type ghosts and the section OTHER yield no unit, the misspelt TANKK
// yields a tank, and the includes contain empty pieces to be dropped.
constexpr const char* kLevel = R"(<SOLDIER_SET players="2" script="main.lua" includes="a.lua;;b.lua;" player1side="allies" player2side="axis">
	<GUNS><GUN type="field_gun" player="2" x="50" y="50" rot="0" id="gun"/></GUNS>
	<TRUCKS><TRUCK type="supply_truck" player="1" x="60" y="60" rot="0" id="truck"/></TRUCKS>
	<TANKS><TANK type="battle_tank" player="2" x="70" y="70" rot="0" id="tank"/><TANKK type="battle_tank" x="80" y="80" rot="0"/></TANKS>
	<ARMOREDCARS><ARMOREDCAR type="scout_tank" player="1" x="90" y="90" rot="0" id="car"/></ARMOREDCARS>
	<SQUADS><SQUAD type="ghosts" x="1" y="1" rot="0"/><SQUAD type="rifle_squad" player="1" x="100" y="100" rot="0" id="alpha"/></SQUADS>
	<OTHER><TANK type="battle_tank" x="1" y="1" rot="0"/></OTHER>
</SOLDIER_SET>)";

TEST_F(InitAITest, LoadsTheLevelsUnitsSquadsFirstAndReports) {
    Put("World/Lvl/soldierset.xml", kLevel);
    // The log keeps growing from test to test, so its length before the start is used further down
    // to cut off the older part.
    const std::string mainBefore = testsupport::ReadLog("marvolen.log");
    ASSERT_EQ(Start(), 1);
    EXPECT_EQ(world->mCurrentPlayer, 2);
    EXPECT_EQ(world->mWorldTime, 12.5);
    // One more than the players attribute, since the list of sides has an entry 0 ahead of the
    // players: it holds 2, player 1 as allies holds 0 and player 2 as axis holds 1.
    EXPECT_EQ(world->mPlayerCount, 3);
    EXPECT_EQ(world->mPlayerSides, (std::vector<int32_t>{2, 0, 1}));
    EXPECT_EQ(WideToUtf8(world->mScriptName), "main.lua");
    ASSERT_EQ(world->mIncludes.size(), 2u);
    EXPECT_EQ(WideToUtf8(world->mIncludes[1]), "b.lua");
    // Squads first, then tanks, armoured cars, trucks, guns; the squad's
    // soldiers take the ids after it.
    const CUnit* squad = world->getUnit(256);
    ASSERT_NE(squad, nullptr);
    EXPECT_EQ(squad->mName.ToUtf8(), "alpha");
    std::vector<std::string> vehicles;
    for (const std::vector<CUnit*>* list : {&world->mTanks, &world->mArmoredCars, &world->mTrucks, &world->mGuns})
        for (const CUnit* unit : *list) vehicles.push_back(unit->mName.ToUtf8() + " " + std::to_string(unit->mID));
    ASSERT_EQ(vehicles.size(), 5u);
    // A search from the end limited to position 0 is a test for a prefix. The blank after tank
    // asks for the exact given name; the underscore in the next line marks a name made up for a
    // unit without an id attribute.
    EXPECT_EQ(vehicles[0].rfind("tank ", 0), 0u);
    EXPECT_EQ(vehicles[1].rfind("tank_", 0), 0u) << "a misspelt element is a tank too";
    // Ids must rise strictly through the lists in loading order, starting above the squad's. They
    // need not follow one another, because the squad's soldiers take some in between.
    int32_t last = 256;
    for (const std::vector<CUnit*>* list : {&world->mTanks, &world->mArmoredCars, &world->mTrucks, &world->mGuns})
        for (const CUnit* unit : *list) {
            EXPECT_GT(unit->mID, last) << unit->mName.ToUtf8();
            last = unit->mID;
        }
    EXPECT_EQ(world->mSquads.size(), 1u);
    EXPECT_EQ(progress, (std::vector<std::string>{"begin 9", "1", "2", "3", "4", "5", "6", "7"}));
    const std::string log = testsupport::ReadLog("marvolen.log").substr(mainBefore.size());
    for (const char* line : {"AI_World init:\n", "Unit set: World\\Lvl\\soldierset.xml\n",
                             "Covers: World\\Lvl\\Terrain\\Covers\n", "Loading units from SOLDIER_SET\n",
                             "Loading units from SOLDIER_SET done\n"})
        EXPECT_NE(log.find(line), std::string::npos) << line;

    // The editor's start reports no progress and starts no script.
    progress.clear();
    ASSERT_EQ(Start(false), 1);
    EXPECT_TRUE(progress.empty());
    EXPECT_FALSE(world->mLuaRunning.load());
    EXPECT_EQ(world->getUnit(256)->mName.ToUtf8(), "alpha") << "ids start again";
}

TEST_F(InitAITest, ALevelTreeBuiltByCodeLoadsWhole) {
    Put("World/Lvl/soldierset.xml", kLevel);
    Put("World/Lvl/StrategicPoints.xml",
        R"(<STRATEGIC_POINTS><POINT Name="Mill" x="120" y="80" Visible="1" Food="1000" Ammo="500" Fuel="250">)"
        R"(<PNT x="100" y="60"/><PNT x="140" y="60"/><PNT x="120" y="100"/></POINT></STRATEGIC_POINTS>)");
    Put("World/Lvl/BonusPoints.xml",
        R"(<BONUS_POINTS><BONUS Name="Well" Visible="1" BonusTextID="TXT_WELL" x="40" y="55"/></BONUS_POINTS>)");
    // The zones as the editor manager writes them.
    CEditorManager editor;
    // Uses the same box as the world's own trees, so zones written here lie within what the world
    // can hold.
    editor.ResetZoneTrees(Box3(Vector3(-1000, -1000, -100), Vector3(1000, 1000, 100)));
    // Makes a triangle with a base of 20 and a height of 20 whose first corner is at (at, at).
    // Rebuild comes after the last point, when the outline is complete.
    const auto zone = [](int32_t kind, double at) {
        auto area = std::make_unique<CAreaPolygon>(kind, true);
        for (const Point2d p : {Point2d{at, at}, Point2d{at + 20, at}, Point2d{at + 10, at + 20}}) area->AddPoint(p);
        area->Rebuild();
        return area;
    };
    // One zone each for vehicles and soldiers but two opaque ones, which keeps the opaque list
    // from being mistaken for either of the others.
    editor.VehicleZones().push_back(zone(kAreaVehicleBounding, 200));
    editor.SoldierZones().push_back(zone(kAreaSoldierBounding, 300));
    editor.OpaqueZones().push_back(zone(kAreaOpaque, 400));
    editor.OpaqueZones().push_back(zone(kAreaOpaque, 500));
    Put("World/Lvl/Terrain/Areas", editor.AreasBytes());
    Put("World/Lvl/Terrain/Covers", CoversFile({{10, 10}, {20, 20}, {30, 30}}));
    // Two nodes, each linked to the other by its index in the list of nodes.
    Put("World/Lvl/Terrain/roads.xml",
        R"(<ROADGRAPH><NODES><PNT x="0" y="0"/><PNT x="50" y="0"/></NODES>)"
        R"(<VERTICES><VERTEX><LINK node="1"/></VERTEX><VERTEX><LINK node="0"/></VERTEX></VERTICES></ROADGRAPH>)");

    ASSERT_EQ(Start(), 1);
    EXPECT_EQ(world->mSquads.size(), 1u);
    EXPECT_EQ(world->mTanks.size() + world->mTrucks.size() + world->mArmoredCars.size() + world->mGuns.size(), 5u);
    ASSERT_EQ(world->mStrategicPoints.size(), 1u);
    // Ids of strategic and bonus points are looked up by name; the first and only point of either
    // kind gets 0.
    EXPECT_EQ(world->getStrategicPointId(u"Mill"), 0);
    EXPECT_EQ(world->getBonusPointId(u"Well"), 0);
    EXPECT_EQ(world->mVehicleAreas.size(), 1u);
    EXPECT_EQ(world->mSoldierAreas.size(), 1u);
    EXPECT_EQ(world->mOpaqueAreas.size(), 2u);
    // The opaque triangle at 400 has corners (400, 400), (420, 400) and (410, 420). At y = 405 it
    // spans x from 402.5 to 417.5, so it cuts the line from 390 to 440.
    EXPECT_FALSE(world->isVisible({390, 405}, {440, 405}));
    ASSERT_EQ(world->mCovers.size(), 3u);
    // A cover's index is its place in the list, and the tree must hold as many items as the list.
    EXPECT_EQ(world->mCovers[2]->mIndex, 2);
    EXPECT_EQ(world->mCoverTree.GetItemCount(), 3);
    EXPECT_EQ(world->getRoadGraph()->GetRoadNodeCount(), 2);
}

TEST_F(InitAITest, RootAndPlayersCases) {
    // Player counts from 1 to 8 are accepted, and a missing attribute counts as 2. A refused start
    // leaves a count of 0. One message is logged for each player without a side: 2 for the bare
    // root, 8 for eight players, none when the side is given.
    struct Case {
        const char* xml;
        int32_t result;
        int32_t playerCount;
        size_t sideMessages;
    } cases[] = {
        {R"(<UNITS players="2"/>)", 0, 0, 0},
        {"not xml", 0, 0, 0},
        {R"(<SOLDIER_SET/>)", 1, 3, 2},
        {R"(<SOLDIER_SET players="1" player1side="neutral"/>)", 1, 2, 0},
        {R"(<SOLDIER_SET players="8"/>)", 1, 9, 8},
        {R"(<SOLDIER_SET players="0"/>)", 0, 0, 0},
        {R"(<SOLDIER_SET players="9"/>)", 0, 0, 0},
        {R"(<SOLDIER_SET players="-1"/>)", 0, 0, 0},
        // Numbers are the whole text: the lenient reading took these for 2.
        {R"(<SOLDIER_SET players="2abc"/>)", 0, 0, 0},
        {R"(<SOLDIER_SET players="2.5"/>)", 0, 0, 0},
    };
    // The cases share one world, so a refused start has to put the count back to 0 itself: the
    // case after eight players would otherwise still show 9.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.xml);
        Put("World/Lvl/soldierset.xml", c.xml);
        // Counted before and after, as the same log also holds the messages of earlier cases.
        const size_t before = Count(testsupport::ReadLog("marvolen.log"), "Player side\n");
        EXPECT_EQ(Start(), c.result);
        EXPECT_EQ(world->mPlayerCount, c.playerCount);
        EXPECT_EQ(Count(testsupport::ReadLog("marvolen.log"), "Player side\n"), before + c.sideMessages);
        // Entry 0 is looked at only after a start that succeeded; after a refused one the list may
        // have nothing to index.
        if (c.playerCount) {
            EXPECT_EQ(world->mPlayerSides[0], 2);
        }
    }
}

TEST_F(InitAITest, AUnitSetOfAnotherRootInTheBinaryFormLoadsNothing) {
    // The binary form carries its root's name: it is no unit set.
    ConfigKey key(String(u"UNITS"));
    const std::string text =
        R"(<UNITS players="2"><TANKS><TANK type="battle_tank" x="1" y="1" rot="0"/></TANKS></UNITS>)";
    ASSERT_TRUE(key.loadFromBytes(reinterpret_cast<const uint8_t*>(text.data()), text.size(), String()));
    // The tree is parsed from text and written out again in binary, then stored under the usual
    // .xml name. Its content is well formed, with a tank in it, so only the root's name can be the
    // reason for loading nothing.
    std::vector<uint8_t> binary;
    ASSERT_TRUE(key.writeBinary(binary));
    Put("World/Lvl/soldierset.xml", std::string(binary.begin(), binary.end()));
    const size_t before = Count(testsupport::ReadLog("marvolen.log"), "Invalid XML file - 'SOLDIER_SET'");
    EXPECT_EQ(Start(), 0);
    EXPECT_EQ(world->mPlayerCount, 0);
    EXPECT_TRUE(world->mTanks.empty());
    EXPECT_EQ(Count(testsupport::ReadLog("marvolen.log"), "Invalid XML file - 'SOLDIER_SET'"), before + 1);
}

TEST_F(InitAITest, UnitsWhoseNumbersAreNoNumbersAreSkippedWithTheFileNamed) {
    // Four tanks each have one bad number: letters, a decimal comma, trailing letters, and a bad
    // player. The fifth shows what is still allowed: blanks around a number, a leading plus, and a
    // minus zero.
    Put("World/Lvl/soldierset.xml", R"(<SOLDIER_SET players="2" player1side="allies" player2side="axis"><TANKS>
        <TANK type="battle_tank" x="abc" y="1" rot="0" id="letters"/>
        <TANK type="battle_tank" x="300,5" y="1" rot="0" id="comma"/>
        <TANK type="battle_tank" x="12abc" y="1" rot="0" id="tail"/>
        <TANK type="battle_tank" x="1" y="1" rot="0" player="1x" id="player"/>
        <TANK type="battle_tank" x=" 300.5 " y="+1" rot="-0" player="1" id="kept"/>
        </TANKS></SOLDIER_SET>)");
    const std::string named = "\"World\\Lvl\\soldierset.xml\": TANK";
    const size_t before = Count(aitest::AILog(), named);
    ASSERT_EQ(Start(), 1);
    ASSERT_EQ(world->mTanks.size(), 1u);
    EXPECT_EQ(world->mTanks[0]->mName.ToUtf8(), "kept");
    EXPECT_EQ(world->mTanks[0]->mPosition, (Point2d{300.5, 1}));
    // Exactly one message for each tank left out, and none for the one that was kept.
    EXPECT_EQ(Count(aitest::AILog(), named), before + 4);
}

TEST_F(InitAITest, IncludesSplitAtEverySemicolon) {
    // Pieces are cut at semicolons and empty ones dropped, but blanks are kept: a leading space
    // stays part of the name, and a text of semicolons alone gives an empty list.
    struct Case {
        const char16_t* text;
        std::vector<WString> want;
    } cases[] = {
        {u"a.lua;;b.lua;", {u"a.lua", u"b.lua"}},
        {u" a.lua", {u" a.lua"}},
        {u"", {}},
        {u";;;", {}},
        {u"x", {u"x"}},
    };
    for (const Case& c : cases) EXPECT_EQ(CUnitSet::splitIncludes(c.text), c.want) << WideToUtf8(c.text);
}

// The binary areas file with only opaque polygons (counts 0, 0, n, 0).
std::string OpaqueAreasFile(size_t polygons) {
    // Both helpers copy a value's bytes as they lie in memory, so the file has the machine's own
    // byte order and no padding.
    const auto u32 = [](uint32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); };
    const auto f64 = [](double v) { return std::string(reinterpret_cast<const char*>(&v), 8); };
    std::string bytes = u32(0) + u32(0) + u32(uint32_t(polygons)) + u32(0);
    for (size_t i = 0; i < polygons; ++i) {
        // Each polygon is its corner count followed by pairs of doubles, here 4 + 3 * 16 = 52
        // bytes. With the four counts in front, two polygons make a file of 120 bytes.
        bytes += u32(3);
        // Triangles 10 wide set 100 apart, so they do not touch one another.
        const double x = 100.0 * double(i);
        for (const auto& [px, py] : {std::pair{x, 0.0}, {x + 10, 0.0}, {x + 10, 10.0}}) bytes += f64(px) + f64(py);
    }
    return bytes;
}

TEST_F(InitAITest, AreasCoversAndRoadsAreReadOncePerLevel) {
    // Builds a road file with the given number of nodes and no links, since only the node count is
    // checked here.
    const auto roads = [](int nodes) {
        std::string text = "<ROADGRAPH><NODES>";
        for (int i = 0; i < nodes; ++i) text += "<PNT x=\"" + std::to_string(i * 10) + "\" y=\"0\"/>";
        return text + "</NODES><VERTICES/></ROADGRAPH>";
    };
    Put("World/Lvl/soldierset.xml", "<SOLDIER_SET/>");
    Put("World/Lvl/Terrain/Covers", CoversFile({{10, 10}, {20, 20}}));
    Put("World/Lvl/Terrain/roads.xml", roads(3));
    Put("World/Lvl/Terrain/Areas", OpaqueAreasFile(2));
    ASSERT_EQ(Start(), 1);
    EXPECT_EQ(world->mOpaqueAreas.size(), 2u);
    EXPECT_EQ(world->mCovers.size(), 2u);
    EXPECT_EQ(world->getRoadGraph()->GetRoadNodeCount(), 3);
    EXPECT_EQ(WideToUtf8(world->mLevelName), "Lvl.xml");
    // The same level again: areas, covers and roads stay as read, whatever the files say now.
    Put("World/Lvl/Terrain/Covers", CoversFile({{30, 30}}));
    Put("World/Lvl/Terrain/roads.xml", roads(1));
    Put("World/Lvl/Terrain/Areas", OpaqueAreasFile(1));
    ASSERT_EQ(Start(), 1);
    EXPECT_EQ(world->mOpaqueAreas.size(), 2u);
    EXPECT_EQ(world->mCovers.size(), 2u);
    EXPECT_EQ(world->getRoadGraph()->GetRoadNodeCount(), 3);
    // Another level (its own name, the same folder here) reads them again.
    gLevelDescription().levelFile = String(u"Other.xml");
    ASSERT_EQ(Start(), 1);
    EXPECT_EQ(world->mOpaqueAreas.size(), 1u);
    EXPECT_EQ(world->mCovers.size(), 1u);
    EXPECT_EQ(world->getRoadGraph()->GetRoadNodeCount(), 1);
}

}  // namespace

namespace {

// Every start of a level draws its random numbers from one seed, so a
// mission plays the same in every process: whatever was drawn before, the
// squad's soldiers stand where they stood at the last start.
TEST_F(InitAITest, EveryStartOfALevelDrawsAlike) {
    Put("World/Lvl/soldierset.xml", kLevel);
    std::vector<std::string> places[2];
    for (std::vector<std::string>& out : places) {
        // Draws of an earlier game.
        for (int i = 0; i < 3; ++i) TracedRandom().Uniform();
        ASSERT_EQ(Start(), 1);
        // The list of units has empty slots, which are passed over. Position and rotation are kept
        // as text with six decimals.
        for (CUnit* unit : world->mUnits)
            if (unit)
                out.push_back(unit->mName.ToUtf8() + " " + std::to_string(unit->mPosition.x) + " " +
                              std::to_string(unit->mPosition.y) + " " + std::to_string(unit->mRotation));
        // One more draw after the start compares the generator itself: it would differ if the two
        // starts had taken different numbers of draws, even with the units in the same places.
        const double next = TracedRandom().Uniform();
        out.push_back(std::to_string(next));
    }
    EXPECT_EQ(places[0], places[1]);
}

}  // namespace
