// The AI world's level files for areas and covers: areas.xml read and
// written, the binary areas file as the editor writes it, the covers file,
// the progress they report, and the hooks through which the world's frame,
// console and export reach them.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "ailib/DoorCoverPoint.h"
#include "Engine/ai/UnitSet.h"
#include "Engine/core/Assert.h"
#include "Engine/core/Config.h"
#include "Engine/core/Logger.h"
#include "Engine/core/Progress.h"
#include "Engine/core/Store.h"
#include "Engine/interface/EditorManager.h"
#include "Engine/scene/LevelDescription.h"
#include "Engine/scene/UnitServices.h"
#include "tests/ai/LevelStoreTest.h"
#include "tests/support/LevelBuilder.h"
#include "tests/support/TempDir.h"

namespace fs = std::filesystem;

namespace {


// Packs an integer low byte first, the order the binary level files use. The shifts make the
// result independent of the machine's byte order: 0x102 comes out as 02 01 00 00.
std::string U32(uint32_t v) {
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i) s[size_t(i)] = char(uint8_t(v >> (8 * i)));
    return s;
}

// Packs a double as its 8 raw bytes, low byte first. Copying the pattern instead of converting the
// value lets a NaN or an infinity go into a test file as it is.
std::string F64(double d) {
    uint64_t u;
    std::memcpy(&u, &d, 8);
    std::string s(8, '\0');
    for (int i = 0; i < 8; ++i) s[size_t(i)] = char(uint8_t(u >> (8 * i)));
    return s;
}

// Gives the bit pattern of a float, 0x3fc00000 for 1.5f. Comparing patterns tells apart what a
// float comparison can't, since a NaN never equals itself.
uint32_t Bits(float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}

// Builds one polygon record of the areas file: a 4-byte point count, then x and y of each point as
// doubles. A record takes 4 + 16 * n bytes, so a triangle is 52.
std::string Polygon(std::initializer_list<Point2d> points) {
    std::string s = U32(uint32_t(points.size()));
    for (const Point2d& p : points) s += F64(p.x) + F64(p.y);
    return s;
}

// Builds one 16-byte record of the covers file: value, state, x, y. The value comes as bits, not
// as a float, so that a test can ask for an exact pattern such as 0x7fc00001, which is a NaN.
std::string Cover(uint32_t valueBits, uint32_t state, float x, float y) {
    return U32(valueBits) + U32(state) + U32(Bits(x)) + U32(Bits(y));
}

using testsupport::Count;

// Points into the string's own buffer, so the string has to outlive the read. A temporary in the
// call's argument lasts until the whole call statement ends, which is enough for the readers
// called here.
const uint8_t* Data(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

// Gives each test a world whose trees cover the square from 0 to 1024, and records what the
// readers report through the global progress hooks, so that a test can compare the reports as a
// list of strings.
class LevelFiles : public aitest::LevelStoreTest {
protected:
    // The base set-up goes first, because the world used here belongs to it. The trees must be
    // built before a file is read: the tests count the polygons and covers filed in them.
    void SetUp() override {
        LevelStoreTest::SetUp();
        ASSERT_TRUE(world.buildTrees(Box3(Vector3(0, 0, -1000), Vector3(1024, 1024, 1000))));
        gProgressBegin = [this](const String& text, int32_t steps) {
            progress.push_back("begin " + text.ToUtf8() + " " + std::to_string(steps));
        };
        gProgressStep = [this](int32_t position) { progress.push_back(std::to_string(position)); };
    }
    // The hooks are globals whose lambdas hold this fixture, so they are cleared before it goes
    // away. A later report would otherwise write into a destroyed progress list.
    void TearDown() override {
        gProgressBegin = nullptr;
        gProgressStep = nullptr;
        LevelStoreTest::TearDown();
    }
    static std::vector<Point2d> Points(const CAreaPolygon& area) { return area.GetPoints(); }
    // Counts the items in a tree. The tests hold it against the length of the matching list, as an
    // area or cover must enter and leave both together.
    static size_t Filed(CQuadTree& tree) { return size_t(tree.GetItemCount()); }

    // Holds the reports in the order they came: "begin", the text and the number of steps for a
    // start, a bare number for a position. Tests that read more than once clear it in between.
    std::vector<std::string> progress;
};

// Covers what the reader must sort out. The soldier polygon has seven points under four element
// names: three are good, and four hold "nan", "12abc", "300,5" or "abc" and must be skipped whole,
// not read up to the first bad character. The hiding polygon is well formed, so its absence after
// loading shows that the section is ignored.
const char* kAreasXml =
    "<AREAS>\n"
    " <BOUNDING_VEHICLE_POLYGONS>\n"
    "  <POLY><PNT x=\"1\" y=\"1\"/><PNT x=\"9\" y=\"1\"/></POLY>\n"                            // 2 points: dropped
    "  <POLY><PNT x=\"1\" y=\"1\"/><PNT x=\"9\" y=\"1\"/><PNT x=\"5\" y=\"7.5\"/></POLY>\n"  // kept
    " </BOUNDING_VEHICLE_POLYGONS>\n"
    " <BOUNDING_SOLDIER_POLYGONS>\n"
    "  <ZONE><P x=\"10\" y=\"10\"/><PNTS x=\"20\" y=\"10\"/><Q x=\"20\" y=\"20\"/><PNT x=\"nan\" y=\"4\"/>"
    "<PNT x=\"12abc\" y=\"4\"/><PNT x=\"4\" y=\"300,5\"/><PNT x=\"abc\" y=\"4\"/></ZONE>\n"
    " </BOUNDING_SOLDIER_POLYGONS>\n"
    " <HIDING_POLYGONS><POLY><PNT x=\"1\" y=\"1\"/><PNT x=\"2\" y=\"1\"/><PNT x=\"2\" y=\"2\"/></POLY>"
    "</HIDING_POLYGONS>\n"
    "</AREAS>\n";

}  // namespace

TEST_F(LevelFiles, AreasXmlKeepsPolygonsOfThreePointsOrMoreFiledInTheWorldsOwnTrees) {
    // The editor's zone trees stay the editor's: the AI world files nothing there.
    CQuadTree editorTree;
    editorTree.Build(Box3(Vector3(0, 0, -1000), Vector3(1024, 1024, 1000)), 4);
    // Offers the editor's tree for every kind of area. If the loader asked this hook for a tree,
    // the polygons would land in editorTree and its count below would not be 0.
    AreaServices().treeOf = [&editorTree](int32_t) { return &editorTree; };
    WriteAsset("World/Field/Terrain/areas.xml", kAreasXml);
    const size_t before = Count(testsupport::ReadLog("AI.log"), "points of a polygon are not at a place");

    // The name differs in case from the file written above and uses backslashes, so the lookup has
    // to cope with both.
    ASSERT_TRUE(world.loadAreasXml(String(u"World\\Field\\Terrain\\Areas.XML")));
    // The hook refers to a local of this test, so the defaults are put back before the checks go
    // on.
    AreaServices() = AreaHooks();
    ASSERT_EQ(world.mVehicleAreas.size(), 1u);
    EXPECT_EQ(Points(*world.mVehicleAreas[0]), (std::vector<Point2d>{{1, 1}, {9, 1}, {5, 7.5}}));
    // Elements of any name; the points that are no numbers skipped (the
    // lenient reading put three of them at 12, 300 and 0).
    ASSERT_EQ(world.mSoldierAreas.size(), 1u);
    EXPECT_EQ(Points(*world.mSoldierAreas[0]), (std::vector<Point2d>{{10, 10}, {20, 10}, {20, 20}}));
    // The log may already hold such lines, so only the difference counts. The four bad points
    // share one line that gives their number, and that line quotes the path as the caller spelled
    // it.
    EXPECT_EQ(Count(testsupport::ReadLog("AI.log"), "points of a polygon are not at a place") - before, 1u);
    EXPECT_NE(testsupport::ReadLog("AI.log").find("areas.xml \"World\\Field\\Terrain\\Areas.XML\": 4 points of a polygon"),
              std::string::npos);
    EXPECT_TRUE(world.mOpaqueAreas.empty());
    EXPECT_TRUE(world.mHidingAreas.empty());  // not read
    EXPECT_EQ(Filed(world.mVehicleAreaTree), 1u);
    EXPECT_EQ(Filed(world.mSoldierAreaTree), 1u);
    EXPECT_EQ(Filed(editorTree), 0u);
    EXPECT_EQ(world.mSoldierAreas[0]->GetTree(), &world.mSoldierAreaTree);
    // The XML reader reports just the last of its five steps, where the binary reader reports 1 to
    // 4.
    EXPECT_EQ(progress, (std::vector<std::string>{"begin TSID_PROGRESS_AREAS 5", "5"}));
}

TEST_F(LevelFiles, AreasXmlThatDoesNotLoadLeavesTheListsEmpty) {
    const struct {
        const char* what;
        const char* text;  // null: no file
    } kCases[] = {{"missing", nullptr}, {"another root", "<ZONES><BOUNDING_VEHICLE_POLYGONS/></ZONES>"},
                  {"broken", "<AREAS><BOUNDING_VEHICLE_POLYGONS>"}};
    for (const auto& c : kCases) {
        const size_t lines = Count(testsupport::ReadLog("AI.log"), "areas.xml \"World\\Field\\Terrain\\areas.xml\"");
        // Fills the lists and the tree first. Without this the checks for emptiness would pass
        // even if a failed load left the old areas in place.
        ASSERT_TRUE(world.readAreasXml(Data(kAreasXml), std::strlen(kAreasXml)));
        ASSERT_FALSE(world.mVehicleAreas.empty());
        // Takes away the file of the case before. Removing a file that isn't there is no error, so
        // the first case gets through as well.
        fs::remove(dir.path() / "Assets/World/Field/Terrain/areas.xml");
        if (c.text) WriteAsset("World/Field/Terrain/areas.xml", c.text);
        // Drops what the filling read may have reported, so that the list shows the failed load
        // alone. A load that fails must not even begin a progress bar.
        progress.clear();
        EXPECT_FALSE(world.loadAreasXml(String(u"World\\Field\\Terrain\\areas.xml"))) << c.what;
        EXPECT_TRUE(world.mVehicleAreas.empty() && world.mSoldierAreas.empty() && world.mOpaqueAreas.empty())
            << c.what;
        EXPECT_EQ(Filed(world.mVehicleAreaTree), 0u) << c.what;
        EXPECT_TRUE(progress.empty()) << c.what;
        EXPECT_EQ(Count(testsupport::ReadLog("AI.log"), "areas.xml \"World\\Field\\Terrain\\areas.xml\""), lines + 1)
            << c.what << ": one line naming the file";
    }
    // The binary form carries its own root: another one is refused too.
    ConfigKey other(String(u"ZONES"));
    // The polygon has three good points under a section name the reader knows, so the root name is
    // the only reason left to refuse it.
    const std::string zones = "<ZONES><BOUNDING_VEHICLE_POLYGONS><P><A x=\"1\" y=\"1\"/><A x=\"2\" y=\"1\"/>"
                              "<A x=\"2\" y=\"2\"/></P></BOUNDING_VEHICLE_POLYGONS></ZONES>";
    ASSERT_TRUE(other.loadFromBytes(Data(zones), zones.size(), String()));
    std::vector<uint8_t> binary;
    ASSERT_TRUE(other.writeBinary(binary));
    EXPECT_FALSE(world.readAreasXml(binary.data(), binary.size()));
    EXPECT_TRUE(world.mVehicleAreas.empty());
}

TEST_F(LevelFiles, AreasXmlIsWrittenAsExactNarrowTextAndReadsBack) {
    // Puts polygons straight into a list without filing them in a tree, which is enough here
    // because the writer is tested on the lists.
    auto add = [](std::vector<std::unique_ptr<CAreaPolygon>>& list, int32_t kind, std::vector<Point2d> points) {
        list.push_back(std::make_unique<CAreaPolygon>(kind, false));
        for (const Point2d& p : points) list.back()->AddPoint(p);
    };
    add(world.mVehicleAreas, kAreaVehicleBounding, {{1, 2}, {3.25, 2}, {-1000.5, 4}});
    add(world.mSoldierAreas, kAreaSoldierBounding, {{1, 2}, {3, 4}});  // 2 points: not written
    CShellInfo shell;
    // Holds the characters that XML must escape inside an attribute: the quotes, "<", "&" and ">".
    shell.mName = u"AT \"mine\" <&>";
    // Side 1 has a name in the file, "axis". Side 5 has none and must come out as an empty
    // attribute, with the field still written.
    for (int32_t side : {1, 5}) {
        auto field = std::make_unique<CMineField>(shell, side, false);
        for (Point2d p : {Point2d{0, 0}, Point2d{10, 0}, Point2d{0, 10}}) field->AddPoint(p);
        field->mCounter = 12;
        world.addMineField(std::move(field));
    }
    // The text is compared byte for byte: tabs for depth, six decimals, a space before "/>", and
    // no line break after the last tag. A section with nothing to write keeps its opening and
    // closing tags, as the soldier section does once its two-point polygon is left out.
    const std::string expected =
        "<AREAS>\n"
        "\t<BOUNDING_VEHICLE_POLYGONS>\n"
        "\t\t<POLY>\n"
        "\t\t\t<PNT x=\"1.000000\" y=\"2.000000\" />\n"
        "\t\t\t<PNT x=\"3.250000\" y=\"2.000000\" />\n"
        "\t\t\t<PNT x=\"-1000.500000\" y=\"4.000000\" />\n"
        "\t\t</POLY>\n"
        "\t</BOUNDING_VEHICLE_POLYGONS>\n"
        "\t<BOUNDING_SOLDIER_POLYGONS>\n"
        "\t</BOUNDING_SOLDIER_POLYGONS>\n"
        "\t<OPAQUE_POLYGONS>\n"
        "\t</OPAQUE_POLYGONS>\n"
        "\t<HIDING_POLYGONS>\n"
        "\t</HIDING_POLYGONS>\n"
        "\t<TANK_MINEFIELDS>\n"
        "\t\t<MINEFIELD shell=\"AT &quot;mine&quot; &lt;&amp;&gt;\" num=\"12\" side=\"axis\">\n"
        "\t\t\t<PNT x=\"0.000000\" y=\"0.000000\" />\n"
        "\t\t\t<PNT x=\"10.000000\" y=\"0.000000\" />\n"
        "\t\t\t<PNT x=\"0.000000\" y=\"10.000000\" />\n"
        "\t\t</MINEFIELD>\n"
        "\t\t<MINEFIELD shell=\"AT &quot;mine&quot; &lt;&amp;&gt;\" num=\"12\" side=\"\">\n"
        "\t\t\t<PNT x=\"0.000000\" y=\"0.000000\" />\n"
        "\t\t\t<PNT x=\"10.000000\" y=\"0.000000\" />\n"
        "\t\t\t<PNT x=\"0.000000\" y=\"10.000000\" />\n"
        "\t\t</MINEFIELD>\n"
        "\t</TANK_MINEFIELDS>\n"
        "</AREAS>";
    const fs::path out = dir.path() / "export" / "Areas.xml";
    fs::create_directories(out.parent_path());
    // With true the string is the path of the file itself. With false, as further down, the file
    // goes below the level's terrain folder, and an empty name gives areas.xml.
    ASSERT_TRUE(world.saveAreasXml(String(out.string().c_str()), true));
    // Binary mode keeps the line ends as they are in the file, so the comparison sees what was
    // really written.
    std::ifstream in(out, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), expected);

    // By name, below the level's terrain folder; it reads back.
    WriteAsset("World/Field/Terrain/heights", "");
    // The file written just above ensures that the terrain folder exists, as a save into a missing
    // folder fails.
    ASSERT_TRUE(world.saveAreasXml(String(), false));
    ASSERT_TRUE(world.loadAreasXml(String(u"World\\Field\\Terrain\\areas.xml")));
    ASSERT_EQ(world.mVehicleAreas.size(), 1u);
    EXPECT_EQ(Points(*world.mVehicleAreas[0]), (std::vector<Point2d>{{1, 2}, {3.25, 2}, {-1000.5, 4}}));
    // The two-point polygon was never written, so it doesn't come back: a save and a load lose
    // such areas.
    EXPECT_TRUE(world.mSoldierAreas.empty());
}

TEST_F(LevelFiles, AreasXmlThatCannotBeWrittenIsAFailureAndLeavesTheOldFile) {
    const fs::path target = dir.path() / "Areas.xml";
    std::ofstream(target) << "old";
    const struct {
        const char* what;
        fs::path path;
    } kCases[] = {{"a missing folder", dir.path() / "none" / "Areas.xml"},
                  {"a folder in the way", dir.path() / "Work"},
                  {"a read-only folder", dir.path() / "locked" / "Areas.xml"}};
    fs::create_directories(dir.path() / "locked");
    // Without the write right no new file can be made in the folder, while its owner can still
    // enter it and list it.
    fs::permissions(dir.path() / "locked", fs::perms::owner_read | fs::perms::owner_exec);
    for (const auto& c : kCases) {
        if (std::string(c.what) == "a read-only folder" && ::geteuid() == 0) continue;  // root writes anyway
        EXPECT_FALSE(world.saveAreasXml(String(c.path.string().c_str()), true)) << c.what;
    }
    // The rights come back before the test ends, since nothing inside a locked folder can be
    // deleted when the temporary directory is cleaned up.
    fs::permissions(dir.path() / "locked", fs::perms::owner_all);
    // The failed save must not have replaced the folder with a file.
    EXPECT_TRUE(fs::is_directory(dir.path() / "Work"));
}

TEST_F(LevelFiles, TheBinaryAreasFileAsTheEditorWritesItKeepsEveryPolygon) {
    // Counts 2, 0, 0, 7: two vehicle polygons (one of a single point), and
    // seven mine fields that are never looked at.
    const std::string bytes = U32(2) + U32(0) + U32(0) + U32(7) + Polygon({{1, 1}, {5, 1}, {5, 5}}) +
                              Polygon({{300, 400}}) + "whatever follows";
    WriteAsset("World/Field/Terrain/Areas", bytes);
    ASSERT_TRUE(world.loadAreasBinary(u"Zones"));  // the file is "areas" whatever the name
    ASSERT_EQ(world.mVehicleAreas.size(), 2u);
    // The binary form keeps a polygon of a single point, which areas.xml would drop. Code that
    // walks these lists can't count on three points.
    EXPECT_EQ(world.mVehicleAreas[1]->GetCount(), 1);
    EXPECT_EQ(world.mVehicleAreas[1]->mPosition.x, 300.0f);
    EXPECT_EQ(world.mVehicleAreas[0]->GetKind(), kAreaVehicleBounding);
    EXPECT_EQ(Filed(world.mVehicleAreaTree), 2u);
    EXPECT_TRUE(world.mSoldierAreas.empty() && world.mOpaqueAreas.empty());
    // One report for each of the four counts, with the fifth step of the announced five left out.
    EXPECT_EQ(progress, (std::vector<std::string>{"begin TSID_PROGRESS_AREAS 5", "1", "2", "3", "4"}));

    // No file: false, silently, the lists empty.
    fs::remove(dir.path() / "Assets/World/Field/Terrain/Areas");
    EXPECT_FALSE(world.loadAreasBinary(WString()));
    EXPECT_TRUE(world.mVehicleAreas.empty());
    EXPECT_EQ(Filed(world.mVehicleAreaTree), 0u);
}

TEST_F(LevelFiles, ABinaryAreasFileCutShortOrWithHostileCountsLeavesNoArea) {
    // A complete file of 172 bytes: 16 for the counts and 52 for each of the three triangles. It
    // fills all three lists before each case, and the last two cases are cut from it.
    const std::string whole = U32(1) + U32(1) + U32(1) + U32(0) + Polygon({{1, 1}, {2, 1}, {2, 2}}) +
                              Polygon({{1, 1}, {2, 1}, {2, 2}}) + Polygon({{1, 1}, {2, 1}, {2, 2}});
    // The counts can't be believed before the bytes are there. 2^31 - 1 points would take about 32
    // GiB at 16 bytes each, while the file holds one. The cut at 16 + 2 ends inside the point
    // count of the first polygon, and the cut by one byte spoils only the last list, yet the two
    // good ones must go too.
    const struct {
        const char* what;
        std::string bytes;
    } kCases[] = {
        {"no counts", U32(1) + U32(0)},
        {"a negative count", U32(0) + U32(uint32_t(-1)) + U32(0) + U32(0)},
        {"2^31 - 1 polygons", U32(0x7fffffff) + U32(0) + U32(0) + U32(0) + Polygon({{1, 1}})},
        {"2^31 - 1 points", U32(1) + U32(0) + U32(0) + U32(0) + U32(0x7fffffff) + F64(1) + F64(2)},
        {"the last polygon cut", whole.substr(0, whole.size() - 1)},
        {"a point count cut", whole.substr(0, 16 + 2)},
    };
    for (const auto& c : kCases) {
        ASSERT_TRUE(world.readAreasBinary(Data(whole), whole.size()));
        ASSERT_EQ(world.mOpaqueAreas.size(), 1u);
        // Each refusal must add exactly one line to the log, so the count is taken after the
        // filling read and before the bad one.
        const size_t reported = Count(testsupport::ReadLog("marvolen.log"), "Failed to read binary file \"Areas\".");
        EXPECT_FALSE(world.readAreasBinary(Data(c.bytes), c.bytes.size())) << c.what;
        EXPECT_TRUE(world.mVehicleAreas.empty() && world.mSoldierAreas.empty() && world.mOpaqueAreas.empty())
            << c.what;
        EXPECT_EQ(Filed(world.mVehicleAreaTree) + Filed(world.mSoldierAreaTree) + Filed(world.mOpaqueAreaTree), 0u)
            << c.what;
        EXPECT_EQ(Count(testsupport::ReadLog("marvolen.log"), "Failed to read binary file \"Areas\".") - reported, 1u)
            << c.what;
    }
    // Points that are no numbers are skipped, logged; the polygon stays.
    const std::string odd = U32(0) + U32(0) + U32(1) + U32(0) +
                            Polygon({{1, 1}, {std::nan(""), 1}, {2, std::numeric_limits<double>::infinity()}, {2, 2}});
    ASSERT_TRUE(world.readAreasBinary(Data(odd), odd.size()));
    EXPECT_EQ(Points(*world.mOpaqueAreas[0]), (std::vector<Point2d>{{1, 1}, {2, 2}}));
}

// A level start reads the file from disk, unjudged by the editor's load: a
// corner of any list far beyond the ground the world's trees cover (and a
// side of it around) refuses the file, reported and logged with where it
// lies; one within that reach is kept.
TEST_F(LevelFiles, ABinaryAreasFileWithACornerFarOutLeavesNoArea) {
    // Builds one triangle for each of the three lists and moves the first corner of the chosen
    // one. The other two stay good, so a refusal can only come from that corner.
    const auto file = [](int list, const Point2d& corner) {
        std::string bytes = U32(1) + U32(1) + U32(1) + U32(0);
        for (int k = 0; k < 3; ++k)
            bytes += k == list ? Polygon({corner, {200, 100}, {150, 180}}) : Polygon({{100, 100}, {200, 100}, {150, 180}});
        return bytes;
    };
    for (int list = 0; list < 3; ++list)
        for (const double far : {1e6, 1e8, 3e8, 1e9, 1e10, 1e12})
            for (const Point2d corner : {Point2d{far, 100}, Point2d{-far, 100}, Point2d{100, far}, Point2d{100, -far}}) {
                SCOPED_TRACE(testing::Message() << "list " << list << " (" << corner.x << ", " << corner.y << ")");
                // The distances run from 1e6 to 1e12, past the range of a 32-bit integer at about
                // 2.1e9. A reader that converted a corner before judging it would overflow on the
                // largest ones. With the bad corner in the last list, the polygons already read
                // from the first two have to be dropped as well.
                const std::string bytes = file(list, corner);
                const size_t reported = Count(testsupport::ReadLog("marvolen.log"), "beyond the level's ground");
                EXPECT_FALSE(world.readAreasBinary(Data(bytes), bytes.size()));
                EXPECT_TRUE(world.mVehicleAreas.empty() && world.mSoldierAreas.empty() && world.mOpaqueAreas.empty());
                EXPECT_EQ(Count(testsupport::ReadLog("marvolen.log"), "beyond the level's ground") - reported, 1u);
            }
    // The trees cover 0 to 1024: a side out each way is the reach.
    for (const Point2d corner : {Point2d{-1023, 100}, Point2d{2047, 100}, Point2d{100, -1023}, Point2d{100, 2047}}) {
        // The side is 1024, so the reach runs from 0 - 1024 = -1024 to 1024 + 1024 = 2048. The
        // four corners lie one unit inside that limit, one for each direction.
        const std::string bytes = file(0, corner);
        EXPECT_TRUE(world.readAreasBinary(Data(bytes), bytes.size())) << corner.x << ", " << corner.y;
        EXPECT_EQ(world.mVehicleAreas.size(), 1u);
    }
}

TEST_F(LevelFiles, TheEditorsAreasFileReadsTheSameInTheEditorAndTheAIWorld) {
    CEditorManager editor;
    // The editor gets trees over the same square as the world's, so both readers judge the corners
    // against the same ground.
    editor.ResetZoneTrees(Box3(Vector3(0, 0, -1000), Vector3(1024, 1024, 1000)));
    // Counts 1, 2, 1, 1, then the polygons in list order, one of them a single point. The mine
    // field comes last: a name with its length before it, a number, a byte and a polygon.
    const std::string bytes = U32(1) + U32(2) + U32(1) + U32(1) + Polygon({{1, 1}, {5, 1}, {5, 5}}) +
                              Polygon({{10, 10}, {20, 10}, {20, 20}, {10, 20}}) + Polygon({{7, 7}}) +
                              Polygon({{50, 50}, {60, 50}, {55, 60}}) + U32(4) + "mine" + U32(9) + '\1' +
                              Polygon({{0, 0}, {9, 0}, {0, 9}});
    ASSERT_TRUE(editor.ReadAreas(Data(bytes), bytes.size()));
    const std::string written = editor.AreasBytes();
    // The editor must write back just what it read, so the world below is given a file in the
    // editor's own form and not only one built by hand.
    EXPECT_EQ(written, bytes);
    WriteAsset("World/Field/Terrain/Areas", written);
    ASSERT_TRUE(world.loadAreasBinary(u"areas"));
    // The members are references, because lists of unique_ptr can't be copied.
    const struct {
        std::vector<std::unique_ptr<CAreaPolygon>>& mine;
        std::vector<std::unique_ptr<CAreaPolygon>>& editors;
    } kLists[] = {{world.mVehicleAreas, editor.VehicleZones()},
                  {world.mSoldierAreas, editor.SoldierZones()},
                  {world.mOpaqueAreas, editor.OpaqueZones()}};
    for (const auto& list : kLists) {
        ASSERT_EQ(list.mine.size(), list.editors.size());
        for (size_t i = 0; i < list.mine.size(); ++i) {
            EXPECT_EQ(Points(*list.mine[i]), Points(*list.editors[i]));
            // The points are equal but the trees must differ. An area filed in the other side's
            // tree would be found by searches that are not meant to see it.
            EXPECT_NE(list.mine[i]->GetTree(), list.editors[i]->GetTree());
        }
    }
    EXPECT_EQ(world.mSoldierAreas[1]->GetTree(), &world.mSoldierAreaTree);
    EXPECT_TRUE(world.mMineFields.empty());  // the editor's mine fields stay the editor's
}

TEST_F(LevelFiles, CoversReadTheirStateByteValueBitsAndPlaceIntoTheCoverTree) {
    const uint32_t half = Bits(1.5f);
    // Five records: a state with a bit above the low byte, a state that doesn't exist, a place
    // that is NaN, the smallest value a float can hold, and a value that is NaN. The third and the
    // fifth are skipped, which leaves three.
    const std::string bytes = U32(5) + Cover(half, 0x102, 10, 20) + Cover(Bits(2.0f), 0x3, 30, 40) +
                              Cover(Bits(1.0f), 1, std::nanf(""), 5) + Cover(0x00000001u, 0, 50, 60) +
                              Cover(0x7fc00001u, 0, 70, 80);
    WriteAsset("World/Field/Terrain/Covers", bytes);
    const size_t invalid = Count(testsupport::ReadLog("AI.log"), "Invalid cover state in\"covers\"!\nSet default - lie.\n");
    // The empty name stands for the usual file. The second pass also shows that a load replaces
    // the covers instead of adding to them, as the count stays at 3.
    for (const char16_t* name : {u"Covers", u""}) {
        ASSERT_TRUE(world.loadCoversBinary(name));
        ASSERT_EQ(world.mCovers.size(), 3u);  // the one not at a place and the one of no bonus skipped
        EXPECT_EQ(world.mCovers[0]->mState, 2);   // only the low byte counts
        EXPECT_EQ(world.mCovers[0]->mValue, 1.5f);
        EXPECT_EQ(world.mCovers[1]->mState, 0);   // 3 is no state
        EXPECT_EQ(Bits(world.mCovers[2]->mValue), 0x00000001u);  // the 4 bytes as they are
        for (size_t i = 0; i < world.mCovers.size(); ++i) {
            // The index is the place in the list after the skipping, not the number of the record:
            // the fourth record gets index 2.
            EXPECT_EQ(world.mCovers[i]->mIndex, int32_t(i));
            EXPECT_EQ(world.mCovers[i]->GetTree(), &world.mCoverTree);
        }
        EXPECT_EQ(Filed(world.mCoverTree), 3u);
    }
    // One bad state in each of the two loads makes two lines. The text is matched letter by
    // letter, its odd spacing included.
    EXPECT_EQ(Count(testsupport::ReadLog("AI.log"), "Invalid cover state in\"covers\"!\nSet default - lie.\n") - invalid, 2u);
    ASSERT_TRUE(UnitServices().coverCount);
    EXPECT_EQ(UnitServices().coverCount(), 3);

    fs::remove(dir.path() / "Assets/World/Field/Terrain/Covers");
    EXPECT_FALSE(world.loadCoversBinary(u"covers"));
    EXPECT_TRUE(world.mCovers.empty());
    EXPECT_EQ(Filed(world.mCoverTree), 0u);
}

TEST_F(LevelFiles, CoversReportProgressEveryHundredthOfTheirCount) {
    const struct {
        int32_t count, step;
    } kCases[] = {{250, 2}, {50, 1}, {1, 1}};
    // The step is a hundredth of the count, but at least 1: 250 / 100 gives 2, while 50 / 100
    // gives 0 and is raised to 1. Positions start at 0, so 250 covers report 0, 2, 4 up to 248,
    // and the total itself is not reported.
    for (const auto& c : kCases) {
        std::string bytes = U32(uint32_t(c.count));
        for (int32_t i = 0; i < c.count; ++i) bytes += Cover(Bits(1.0f), 0, float(i), 1);
        progress.clear();
        ASSERT_TRUE(world.readCoversBinary(Data(bytes), bytes.size()));
        std::vector<std::string> expected = {"begin TSID_PROGRESS_COVERS " + std::to_string(c.count)};
        for (int32_t i = 0; i < c.count; i += c.step) expected.push_back(std::to_string(i));
        EXPECT_EQ(progress, expected) << c.count;
    }
}

TEST_F(LevelFiles, ACoversFileThatIsNotWholeLeavesNoCovers) {
    const std::string two = Cover(Bits(1.0f), 0, 1, 1) + Cover(Bits(1.0f), 0, 2, 2);
    // A good file is exactly 4 + 16 * count bytes long, and each case breaks that rule or has a
    // negative count. The text of 777 "x" reads as a count of 0x78787878, far more than the file
    // holds. With a count of 1, the 773 bytes after it are far more than the one record of 16.
    const struct {
        const char* what;
        std::string bytes;
    } kCases[] = {{"count 3, two records", U32(3) + two},
                  {"2^31 - 1 records", U32(0x7fffffff) + two},
                  {"no count", "ab"},
                  {"a record cut", U32(2) + two.substr(0, 31)},
                  // Read as "no covers" with success before.
                  {"a negative count", U32(uint32_t(-5)) + two},
                  {"a negative count alone", U32(uint32_t(-3))},
                  {"bytes after the last record", U32(2) + two + "garbage"},
                  {"777 bytes of garbage", std::string(777, 'x')},
                  {"garbage that counts one", U32(1) + std::string(773, 'x')}};
    for (const auto& c : kCases) {
        // A good file of 4 + 2 * 16 = 36 bytes fills the list and the tree, so that the checks
        // show the bad file clearing them.
        ASSERT_TRUE(world.readCoversBinary(Data(U32(2) + two), 36));
        const size_t reported = Count(testsupport::ReadLog("marvolen.log"), "Failed to read binary file \"Covers\".");
        progress.clear();
        EXPECT_FALSE(world.readCoversBinary(Data(c.bytes), c.bytes.size())) << c.what;
        EXPECT_TRUE(world.mCovers.empty()) << c.what;
        EXPECT_EQ(Filed(world.mCoverTree), 0u) << c.what;
        // The file has to be refused before the first report, not halfway through the records.
        EXPECT_TRUE(progress.empty()) << c.what;
        EXPECT_EQ(Count(testsupport::ReadLog("marvolen.log"), "Failed to read binary file \"Covers\".") - reported, 1u)
            << c.what;
    }
}

TEST_F(LevelFiles, ADoorCoverFreedByItsBuildingLeavesTheWorldsLists) {
    const std::string one = U32(1) + Cover(Bits(1.0f), 0, 1, 1);
    ASSERT_TRUE(world.readCoversBinary(Data(one), one.size()));
    auto door = std::make_unique<CDoorCoverPoint>(Point2d{5, 5}, Point2d{0, 0}, 1.0f, 2, 12.0);
    // As the level loading appends a building's door covers.
    door->mIndex = int32_t(world.mCovers.size());
    world.mCovers.push_back(door.get());
    door->Insert(&world.mCoverTree);
    world.mCoversShown.push_back(door.get());
    // The world's lists hold plain pointers to a door cover, and the building owns it. Freeing it
    // must take it out of both lists and the tree, or they would keep a pointer to freed memory.
    door.reset();
    ASSERT_EQ(world.mCovers.size(), 1u);
    EXPECT_FALSE(world.mCovers[0]->IsDoor());
    EXPECT_TRUE(world.mCoversShown.empty());
    EXPECT_EQ(Filed(world.mCoverTree), 1u);

    // Re-reading forgets the door covers it keeps (they stay their building's).
    auto kept = std::make_unique<CDoorCoverPoint>(Point2d{5, 5}, Point2d{0, 0}, 1.0f, 2, 12.0);
    world.mCovers.push_back(kept.get());
    kept->Insert(&world.mCoverTree);
    // The reader must let go of the door cover without deleting it, since kept still owns it and
    // would free it a second time. Its tree pointer has to be cleared as well, as it would
    // otherwise name a tree that no longer holds it.
    ASSERT_TRUE(world.readCoversBinary(Data(one), one.size()));
    EXPECT_EQ(kept->GetTree(), nullptr);
    EXPECT_EQ(world.mCovers.size(), 1u);
}

TEST_F(LevelFiles, MineFieldsTakeTheirPlaceAsIDAndAnswerByIt) {
    std::vector<CMineField*> added;
    for (int i = 0; i < 4; ++i) {
        auto field = std::make_unique<CMineField>(CShellInfo(), 0, false);
        // The plain pointer is taken before the move. Moving a unique_ptr hands over the ownership
        // and leaves the object at its address, so the pointer still serves for the comparisons
        // below.
        added.push_back(field.get());
        world.addMineField(std::move(field));
    }
    EXPECT_EQ(added[3]->mID, 3);
    EXPECT_EQ(added[3]->GetTree(), nullptr);
    // The ID is the index in the list, so with four fields 0 to 3 are good and 4 is the first one
    // past the end. Negative IDs must give null as well, not reach in front of the list.
    const struct {
        int32_t id;
        CMineField* field;
    } kCases[] = {{0, added[0]}, {3, added[3]}, {4, nullptr}, {-1, nullptr}, {INT32_MIN, nullptr}};
    for (const auto& c : kCases) EXPECT_EQ(world.getMineField(c.id), c.field) << c.id;
}

TEST_F(LevelFiles, TheWorldsFrameAndConsoleReachTheAreasFieldsAndCoversThroughTheHooks) {
    const AIWorldHooks& ai = AIWorld();
    // The hooks are checked before use because calling an empty std::function throws.
    ASSERT_TRUE(ai.areaList && ai.mineFields && ai.covers && ai.loadAreasBinary && ai.loadAreasXml &&
                ai.saveAreasXml);
    WriteAsset("World/Field/Terrain/areas.xml", kAreasXml);
    ai.loadAreasXml(String(u"World\\Field\\Terrain\\areas.xml"));
    const std::string cover = U32(1) + Cover(Bits(1.0f), 0, 1, 1);
    ASSERT_TRUE(world.readCoversBinary(Data(cover), cover.size()));
    world.addMineField(std::make_unique<CMineField>(CShellInfo(), 0, false));
    // The hook's numbers don't follow the order in the file: 0 is the soldier list and 1 the
    // vehicle list. Numbers 2 and 3 hand back nothing here, and an unknown number must not fail.
    const struct {
        int32_t list;
        const CPolygon* first;
    } kLists[] = {{0, world.mSoldierAreas[0].get()}, {1, world.mVehicleAreas[0].get()}, {2, nullptr}, {3, nullptr}};
    for (const auto& l : kLists) {
        std::vector<const CPolygon*> out;
        ai.areaList(l.list, out);
        EXPECT_EQ(out.empty() ? nullptr : out[0], l.first) << l.list;
    }
    std::vector<const CMineField*> fields;
    ai.mineFields(fields);
    EXPECT_EQ(fields, (std::vector<const CMineField*>{world.mMineFields[0].get()}));
    std::vector<const CCoverPoint*> covers;
    ai.covers(covers);
    EXPECT_EQ(covers, (std::vector<const CCoverPoint*>{world.mCovers[0]}));

    WriteAsset("World/Field/Terrain/areas", U32(0) + U32(0) + U32(1) + U32(0) + Polygon({{1, 1}, {2, 1}, {2, 2}}));
    ai.loadAreasBinary(u"areas");
    EXPECT_EQ(world.mOpaqueAreas.size(), 1u);
    // The vehicle area came from the XML file loaded above. The binary load replaces all the
    // lists, even one for which its file has a count of 0.
    EXPECT_TRUE(world.mVehicleAreas.empty());
}
