// The AI world's road net file: roads.xml written below the level's terrain
// folder through the store, read back, refused with its log line, and a
// failed write that keeps the old file.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/ai/LevelStoreTest.h"
#include "tests/support/LevelBuilder.h"

namespace fs = std::filesystem;

namespace {

// Runs against a level store on disk: WriteAsset and ReadAsset reach the asset folder directly,
// while world saves, loads and replaces the road graph from it. The tests compare graphs by
// RoadsXmlText, so two graphs are equal here when they would write the same file.
class RoadsFile : public aitest::LevelStoreTest {
protected:
    void SetUp() override {
        LevelStoreTest::SetUp();
        // The level's terrain folder exists, as a loaded level's does.
        WriteAsset("World/Field/Terrain/heights", "");
    }
};

}  // namespace

TEST_F(RoadsFile, AnEmptyNameWritesRoadsXmlInTheTerrainFolderAndItReadsBack) {
    CRoadGraph& g = *world.getRoadGraph();
    g.AddNode({0, 0});
    g.AddNode({30, 40});
    g.AddNode({-12.5, 7});
    // LinkNodes joins both ways and AddLink adds one direction only. Node 1 therefore ends with
    // two outgoing edges, to 0 and to 2, and node 2 with none.
    g.LinkNodes(0, 1);
    g.AddLink(1, 2);
    ASSERT_TRUE(world.saveRoadsXml(String()));
    const std::string text = ReadAsset("World/Field/Terrain/roads.xml");
    EXPECT_EQ(text, g.RoadsXmlText());
    // The size is asserted first because size() - 12 would wrap round on a shorter text. The
    // closing tag is 12 characters, so nothing may follow it, not even a line end.
    ASSERT_GE(text.size(), 12u);
    EXPECT_EQ(text.substr(text.size() - 12), "</ROADGRAPH>");

    // A second unit set does the load, so the result can come only from the file and not from the
    // nodes still in memory. The save took a name below the terrain folder; the load takes the
    // whole asset path.
    CUnitSet other;
    ASSERT_TRUE(other.loadRoadsXml(String(u"World\\Field\\Terrain\\roads.xml")));
    EXPECT_EQ(other.getRoadGraph()->RoadsXmlText(), text);
    EXPECT_EQ(other.getRoadGraph()->GetEdges(1).size(), 2u);
    EXPECT_EQ(other.getRoadGraph()->GetEdges(2).size(), 0u);  // 1 -> 2 is one way
}

TEST_F(RoadsFile, AFileThatDoesNotLoadAsRoadGraphLeavesAnEmptyGraphAndALogLine) {
    const struct {
        const char* what;
        const char* bytes;  // null: no file
    } kCases[] = {{"no file", nullptr},
                  {"malformed", "<ROADGRAPH><NODES><PNT x=\"1\""},
                  {"another root", "<AREAS><NODES><PNT x=\"1\" y=\"2\"/></NODES></AREAS>"},
                  {"empty", ""},
                  {"a node that is no number", "<ROADGRAPH><NODES><PNT x=\"nan\" y=\"2\"/></NODES></ROADGRAPH>"},
                  {"a node with a comma", "<ROADGRAPH><NODES><PNT x=\"300,5\" y=\"2\"/></NODES></ROADGRAPH>"}};
    for (const auto& c : kCases) {
        // A node put in before the load shows that a failed load empties the graph.
        // replaceRoadsXml keeps it instead, as the next test checks.
        world.getRoadGraph()->AddNode({1, 1});
        // fs::remove only answers false when there is no file, so the first round needs no case of
        // its own.
        fs::remove(dir.path() / "Assets/World/Field/Terrain/roads.xml");
        if (c.bytes)
            WriteAsset("World/Field/Terrain/roads.xml", c.bytes);
        // The log grows from round to round; searching from its present length keeps an earlier
        // case's line from passing for this one.
        const size_t before = aitest::AILog().size();
        EXPECT_FALSE(world.loadRoadsXml(String(u"World\\Field\\Terrain\\roads.xml"))) << c.what;
        EXPECT_EQ(world.getRoadGraph()->GetRoadNodeCount(), 0) << c.what;
        EXPECT_EQ(world.getRoadGraph()->GetNodeCount(), 0) << c.what;
        EXPECT_NE(aitest::AILog().find("Invalid graph .xml file \"World\\Field\\Terrain\\roads.xml\"", before),
                  std::string::npos)
            << c.what;
    }
}

TEST_F(RoadsFile, ReplacingFromADamagedFileKeepsTheGraphAsItWas) {
    CRoadGraph& g = *world.getRoadGraph();
    g.AddNode({1, 1});
    g.AddNode({2, 2});
    g.LinkNodes(0, 1);
    const std::string unsaved = g.RoadsXmlText();
    // The cast gives the list a single element type; a bare nullptr beside string literals would
    // not deduce one.
    for (const char* bytes : {(const char*)nullptr, "<ROADGRAPH><NODES><PNT x=\"1\"", "<AREAS/>",
                              "<ROADGRAPH><NODES><PNT x=\"12abc\" y=\"2\"/></NODES></ROADGRAPH>"}) {
        SCOPED_TRACE(bytes ? bytes : "no file");
        fs::remove(dir.path() / "Assets/World/Field/Terrain/roads.xml");
        if (bytes)
            WriteAsset("World/Field/Terrain/roads.xml", bytes);
        EXPECT_FALSE(world.replaceRoadsXml(String(u"World\\Field\\Terrain\\roads.xml")));
        EXPECT_EQ(g.RoadsXmlText(), unsaved);
    }
    WriteAsset("World/Field/Terrain/roads.xml", "<ROADGRAPH><NODES><PNT x=\"5\" y=\"6\"/></NODES></ROADGRAPH>");
    // A good file replaces and does not append: the two unsaved nodes give way to the one at (5,
    // 6). The reference g is still used, so the graph object itself stays the same.
    ASSERT_TRUE(world.replaceRoadsXml(String(u"World\\Field\\Terrain\\roads.xml")));
    ASSERT_EQ(g.GetRoadNodeCount(), 1);
    EXPECT_EQ(g.GetRoadNode(0).point, (Point2d{5, 6}));
}

TEST_F(RoadsFile, AnUnwritableTargetIsAFailureAndKeepsTheOldFile) {
    WriteAsset("World/Field/Terrain/roads.xml", "old");
    world.getRoadGraph()->AddNode({5, 5});
    // A folder in the way of the temporary's rename.
    fs::create_directories(dir.path() / "Assets/World/Field/Terrain/blocked.xml");
    // The name is taken below the terrain folder, so this save aims at the directory just made.
    EXPECT_FALSE(world.saveRoadsXml(String(u"blocked.xml")));
    EXPECT_TRUE(fs::is_directory(dir.path() / "Assets/World/Field/Terrain/blocked.xml"));
    // A level save's writer that refuses: the old file stays whole.
    SetAssetWriteRedirect([](const String&, const void*, size_t) { return false; });
    EXPECT_FALSE(world.saveRoadsXml(String()));
    // The redirect is not part of the fixture, so it is taken back by hand. The check above is an
    // EXPECT, so this line is reached even when that check fails.
    SetAssetWriteRedirect(nullptr);
    EXPECT_EQ(ReadAsset("World/Field/Terrain/roads.xml"), "old");
}
