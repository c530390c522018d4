// The paths editor in the real engine: the world's "Paths" editor over the
// AI world's road graph, its gestures, its display list in the world's
// path-marker list, and paths.save / paths.load.

#include <filesystem>
#include <fstream>
#include <functional>

#include "WorldEditorsEnv.h"
#include "Engine/editors/PathsEdit.h"
#include "ailib/RoadGraph.h"

namespace {

using namespace edtest;

// The left-hand keys. KeysAndConsoleEntries also tries the right-hand ones, 157 and 54.
constexpr int32_t kCtrlKey = 29, kShiftKey = 42;
constexpr int32_t kLeftButton = 0, kRightButton = 1;

// Sends key and mouse events straight to the world's paths editor and checks the AI world's road
// graph. Members are public because the lambdas in the gesture table reach them through a
// PathsTest reference, which protected access would not allow.
class PathsTest : public WorldEditorsTest {
public:
    void SetUp() override {
        WorldEditorsTest::SetUp();
        // A fatal failure in the base SetUp only returns from that function, so without this check
        // the code below would go on with a world that may not be set.
        if (HasFatalFailure())
            return;
        paths = dynamic_cast<CPathsEdit*>(world->FindEditor(String(u"Paths")));
        ASSERT_NE(paths, nullptr) << "the paths editor registers itself as \"Paths\"";
        ASSERT_EQ(world->mPathsEditor, paths);
        // Gestures do nothing while editing is off, so every test starts with it on.
        ASSERT_TRUE(Run(u"paths.edit 1"));
        ASSERT_EQ(paths->GetEdit(), 1);
    }
    CRoadGraph& G() { return ai->mRoadGraph; }
    // Clears first, so a node's index is its place in the list, counted from 0.
    void Nodes(std::initializer_list<Point2d> points) {
        G().Clear();
        for (const Point2d& p : points)
            G().AddNode(p);
    }
    // Node i's links, as target indices in edge order.
    std::vector<int32_t> Links(int32_t i) {
        std::vector<int32_t> out;
        G().GetNeighbours(out, i);
        return out;
    }
    // The editor answers 1 to Ctrl and Shift, both down and up. Use this helper for those keys
    // only; others give 0.
    void Key(int32_t code, bool down) {
        EXPECT_EQ(down ? paths->OnKeyDown(Event(code)) : paths->OnKeyUp(Event(code)), 1);
    }
    // Sets the ground point under the cursor first, since that is where the editor acts. Only the
    // click event is sent, without a press or release, so no drag begins. The mouse handlers
    // return 0 whether or not they changed something.
    void Click(double x, double y, int32_t button) {
        Pick(x, y);
        EXPECT_EQ(paths->OnMouseClick(Event(button)), 0);
    }
    void Down(double x, double y, int32_t button) {
        Pick(x, y);
        EXPECT_EQ(paths->OnMouseDown(Event(button)), 0);
    }
    // The event is the same for each move; the new position comes from the pick alone.
    void Move(double x, double y) {
        Pick(x, y);
        EXPECT_EQ(paths->OnMouseAxis(Event(88, 1)), 0);
    }
    void Up(double x, double y, int32_t button) {
        Pick(x, y);
        EXPECT_EQ(paths->OnMouseUp(Event(button)), 0);
    }

    // Borrowed from the world; the fixture doesn't delete it.
    CPathsEdit* paths = nullptr;
};

}  // namespace

TEST_F(PathsTest, GesturesAsATable) {
    struct Case {
        const char* name;
        std::vector<Point2d> nodes;
        std::vector<std::pair<int32_t, int32_t>> links;
        std::function<void(PathsTest&)> act;
        size_t nodesAfter;
        std::vector<std::vector<int32_t>> linksAfter;  // per node
        // Counts one point per node plus the points of each link, once per direction. Two nodes 10
        // m apart and joined both ways give 2 + 4 + 4 = 10. A 0 means that the gesture did not
        // rebuild the list.
        size_t displayAfter;                            // points in the display list
    };
    const Point2d a{100, 100}, b{110, 100};
    const std::vector<Case> cases = {
        {"a left click within 3 m of a node adds nothing", {a}, {},
         [](PathsTest& t) { t.Click(102, 102, kLeftButton); }, 1, {{}}, 0},
        {"a left click away from nodes adds one", {a}, {},
         [](PathsTest& t) { t.Click(200, 100, kLeftButton); }, 2, {{}, {}}, 2},
        {"Shift on an empty graph adds a node and no link", {}, {},
         [](PathsTest& t) {
             // With no earlier node there is nothing to link to, so the one new node is the whole
             // display.
             t.Key(kShiftKey, true);
             t.Click(100, 100, kLeftButton);
             t.Key(kShiftKey, false);
         },
         1, {{}}, 1},
        {"Shift lays a chain", {a}, {},
         [](PathsTest& t) {
             // Each click adds a node and joins it both ways with the one before. Two links of 10
             // m give 4 points per direction, so 3 + 8 + 8 = 19.
             t.Key(kShiftKey, true);
             t.Click(110, 100, kLeftButton);
             t.Click(110, 110, kLeftButton);
             t.Key(kShiftKey, false);
         },
         3, {{1}, {0, 2}, {1}}, 3 + 4 * 2 + 4 * 2},
        {"Ctrl held: clicks add and remove nothing", {a}, {},
         [](PathsTest& t) {
             t.Key(kCtrlKey, true);
             t.Click(200, 100, kLeftButton);
             t.Click(100, 100, kRightButton);
             t.Key(kCtrlKey, false);
         },
         1, {{}}, 0},
        {"a right click away from nodes removes nothing but rebuilds", {a, b}, {{0, 1}},
         [](PathsTest& t) { t.Click(300, 300, kRightButton); }, 2, {{1}, {0}}, 2 + 4 + 4},
        {"a right click on a node removes it and its links", {a, b}, {{0, 1}},
         [](PathsTest& t) { t.Click(101, 101, kRightButton); }, 1, {{}}, 1},
        {"a drag without Ctrl moves the node, its weights kept", {a, b}, {{0, 1}},
         [](PathsTest& t) {
             // The moved node ends about 31.6 m from the other. That is 15 whole steps of 2 m, so
             // 14 points each way.
             t.Down(100, 100, kLeftButton);
             t.Move(100, 130);
             t.Up(100, 130, kLeftButton);
             EXPECT_EQ(t.G().GetRoadNode(0).point, (Point2d{100, 130}));
             // The weight is still the old length of 10 m; moving a node doesn't measure its links
             // again.
             EXPECT_EQ(t.G().GetEdges(0).at(0).weight, 10);
         },
         2, {{1}, {0}}, 2 + 14 + 14},
        {"a link drag joins two nodes both ways", {a, b}, {},
         [](PathsTest& t) {
             t.Key(kCtrlKey, true);
             t.Down(100, 100, kLeftButton);
             EXPECT_TRUE(t.paths->GetLeftDrag());
             // About 1.4 m from the second node, so within reach of it: the hover and the release
             // need not hit a node exactly.
             t.Move(109, 101);
             EXPECT_EQ(t.paths->GetHover(), 1);
             t.Up(109, 101, kLeftButton);
             t.Key(kCtrlKey, false);
             EXPECT_FALSE(t.paths->GetLeftDrag());
         },
         2, {{1}, {0}}, 2 + 4 + 4},
        {"a link drag released on its own node links nothing", {a, b}, {},
         [](PathsTest& t) {
             t.Key(kCtrlKey, true);
             t.Down(100, 100, kLeftButton);
             // Still within reach of the picked node, so the release finds the node where the drag
             // began. It links nothing, yet ends the drag.
             t.Move(101, 100);
             t.Up(101, 100, kLeftButton);
             t.Key(kCtrlKey, false);
             EXPECT_EQ(t.paths->GetPicked(), -1);
             EXPECT_FALSE(t.paths->GetLeftDrag());
         },
         2, {{}, {}}, 2},
        {"an unlink drag parts two nodes", {a, b}, {{0, 1}},
         [](PathsTest& t) {
             t.Key(kCtrlKey, true);
             t.Down(100, 100, kRightButton);
             t.Up(110, 100, kRightButton);
             t.Key(kCtrlKey, false);
             EXPECT_FALSE(t.paths->GetRightDrag());
         },
         2, {{}, {}}, 2},
        {"a drag flag without a picked node waits for a release over one", {a, b}, {},
         [](PathsTest& t) {
             t.Key(kCtrlKey, true);
             // A press with Ctrl sets the drag flag even when no node is near, so the flag alone
             // doesn't mean that a node is picked.
             t.Down(300, 300, kLeftButton);
             EXPECT_TRUE(t.paths->GetLeftDrag());
             EXPECT_EQ(t.paths->GetPicked(), -1);
             t.Move(110, 100);
             EXPECT_EQ(t.paths->GetHover(), -1) << "moving does nothing meanwhile";
             t.Up(110, 100, kLeftButton);
             EXPECT_TRUE(t.paths->GetLeftDrag()) << "no picked node: the release keeps the flag";
             // The next press picks a node; its release links and clears.
             t.Down(110, 100, kLeftButton);
             t.Up(100, 100, kLeftButton);
             t.Key(kCtrlKey, false);
             EXPECT_FALSE(t.paths->GetLeftDrag());
         },
         2, {{1}, {0}}, 2 + 4 + 4},
        {"without a ground point nothing happens", {a}, {},
         [](PathsTest& t) {
             // Without a ground point the handlers return before they touch the graph, the picked
             // node or the display.
             t.NoPick();
             EXPECT_EQ(t.paths->OnMouseClick(Event(kLeftButton)), 0);
             EXPECT_EQ(t.paths->OnMouseDown(Event(kLeftButton)), 0);
             EXPECT_EQ(t.paths->GetPicked(), -1);
         },
         1, {{}}, 0},
    };
    // All cases share one editor. The graph and the markers are reset for each, but held keys and
    // drag flags are not, so a case must release its keys and end its drags or the next one starts
    // in that state.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        G().Clear();
        for (const Point2d& p : c.nodes)
            G().AddNode(p);
        for (const auto& l : c.links)
            G().LinkNodes(l.first, l.second);
        // Cleared after the graph is set up, so that the count afterwards comes from the gesture
        // alone.
        world->mMarkerRecords.clear();
        c.act(*this);
        // Fatal, because the loop below asks for nodes by index.
        ASSERT_EQ(size_t(G().GetRoadNodeCount()), c.nodesAfter);
        for (size_t i = 0; i < c.linksAfter.size(); ++i)
            EXPECT_EQ(Links(int32_t(i)), c.linksAfter[i]) << "node " << i;
        EXPECT_EQ(world->mMarkerRecords.size(), c.displayAfter);
        // The editor keeps no list of its own; it fills the one the world draws.
        EXPECT_EQ(&paths->GetDisplay(), &world->mMarkerRecords);
    }
}

TEST_F(PathsTest, AChainsDisplayListHasAPointEveryTwoMetres) {
    Nodes({{100, 100}, {110, 100}, {110, 106}});
    G().LinkNodes(0, 1);
    G().LinkNodes(1, 2);
    paths->RebuildDisplay();
    const std::vector<WorldMarker>& d = world->mMarkerRecords;
    struct Want {
        double x, y;
        bool node;
    };
    // Each node, then the points toward each of its links (10 m: 4 points,
    // 6 m: 2 points), the ends left out.
    const std::vector<Want> want = {
        {100, 100, true}, {102, 100, false}, {104, 100, false}, {106, 100, false}, {108, 100, false},
        {110, 100, true}, {108, 100, false}, {106, 100, false}, {104, 100, false}, {102, 100, false},
        {110, 102, false}, {110, 104, false},
        {110, 106, true}, {110, 104, false}, {110, 102, false},
    };
    ASSERT_EQ(d.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_NEAR(d[i].x, want[i].x, 1e-9) << i;
        EXPECT_NEAR(d[i].y, want[i].y, 1e-9) << i;
        // Nodes are blue (0, 0, 1), link points cyan (0, 1, 1).
        const float g = want[i].node ? 0.0f : 1.0f;
        EXPECT_EQ(d[i].r, 0.0f) << i;
        EXPECT_EQ(d[i].g, g) << i;
        EXPECT_EQ(d[i].b, 1.0f) << i;
        EXPECT_EQ(d[i].a, 1.0f) << i;
    }
    // A picked node shows magenta; a drag line adds its points.
    Key(kCtrlKey, true);
    // Picks the last node. Its marker has index 12: the first node and its 4 points make 5
    // entries, the second node with 4 + 2 points makes 7.
    Down(110, 106, kLeftButton);
    // With Ctrl held the node stays put and a line is drawn from it. 20 m is 10 steps of 2 m, so 9
    // points without the ends.
    Move(110, 126);
    Key(kCtrlKey, false);
    EXPECT_EQ(world->mMarkerRecords[12].r, 1.0f);
    EXPECT_EQ(world->mMarkerRecords[12].b, 1.0f);
    EXPECT_EQ(world->mMarkerRecords.size(), want.size() + 9);
    // Editing off: the world draws no path markers.
    ASSERT_TRUE(Run(u"paths.edit 0"));
    EXPECT_TRUE(world->mMarkerRecords.empty());
    // The helper's expected 0 holds with editing off too, so the node count below is the real
    // check.
    Click(300, 300, kLeftButton);
    EXPECT_EQ(G().GetRoadNodeCount(), 3) << "no gesture while editing is off";
}

TEST_F(PathsTest, SaveThenLoadGivesTheSameGraph) {
    Nodes({{100, 100}, {150, 100}, {150.5, 175.25}});
    G().LinkNodes(0, 1);
    // AddLink joins one way only, unlike LinkNodes. The third node must still have no links after
    // loading, which shows that the file keeps directions.
    G().AddLink(1, 2);
    ASSERT_TRUE(Run(u"paths.save myroads.xml"));
    // Emptied so that the nodes found below can only come from the file.
    G().Clear();
    ASSERT_TRUE(Run(u"paths.load myroads.xml"));
    ASSERT_EQ(G().GetRoadNodeCount(), 3);
    EXPECT_EQ(G().GetRoadNode(2).point, (Point2d{150.5, 175.25}));
    EXPECT_EQ(Links(0), std::vector<int32_t>{1});
    EXPECT_EQ(Links(1), (std::vector<int32_t>{0, 2}));
    EXPECT_EQ(Links(2), std::vector<int32_t>{});
    EXPECT_FALSE(world->mMarkerRecords.empty()) << "a load while editing shows the new graph";

    // Names that are not plain file names are refused, nothing written or read.
    for (const char16_t* name : {u"..\\..\\escape.xml", u"../escape.xml", u"sub/roads.xml", u"C:roads.xml", u".."}) {
        SCOPED_TRACE(WideToUtf8(name));
        // Separators, a drive prefix and a bare ".." are each refused, and a refused load leaves
        // the three nodes in place.
        EXPECT_FALSE(paths->SaveRoads(name));
        EXPECT_FALSE(paths->LoadRoads(name));
        EXPECT_EQ(G().GetRoadNodeCount(), 3);
    }
    std::error_code ec;
    // The search starts one level above the assets folder, to find a file that had been written
    // outside it. The error code keeps a folder that can't be opened from throwing.
    for (const auto& e : fs::recursive_directory_iterator(assets.parent_path(), ec))
        EXPECT_EQ(e.path().filename().string().find("escape"), std::string::npos) << e.path();
    // A failed write is reported.
    SetAssetWriteRedirect([](const String&, const void*, size_t) { return false; });
    EXPECT_FALSE(paths->SaveRoads(u"roads.xml"));
    SetAssetWriteRedirect({});
    // The default name is the level's roads.xml.
    ASSERT_TRUE(paths->SaveRoads(u""));
    G().Clear();
    ASSERT_TRUE(paths->LoadRoads(u""));
    EXPECT_EQ(G().GetRoadNodeCount(), 3);
}

TEST_F(PathsTest, ADamagedRoadsFileIsRefusedAndTheUnsavedGraphStays) {
    Nodes({{100, 100}, {150, 100}});
    G().LinkNodes(0, 1);
    ASSERT_TRUE(Run(u"paths.save"));
    G().AddNode({200, 200});  // unsaved
    // The graph as text covers nodes and links in one comparison. It has three nodes, the file
    // two, so a load that went through would show.
    const std::string unsaved = G().RoadsXmlText();
    const fs::path file = assets / "World" / WideToUtf8(levelName) / "Terrain" / "roads.xml";
    const std::string saved = [&] {
        std::ifstream in(file, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }();
    ASSERT_FALSE(saved.empty());
    // The damage goes from the file as a whole down to single values: half of a good file, a wrong
    // root, a coordinate that is not finite, a link index with a letter after its digit.
    const struct {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"cut", saved.substr(0, saved.size() / 2)},
        {"another root", "<AREAS/>"},
        {"a node that is no number", "<ROADGRAPH><NODES><PNT x=\"nan\" y=\"0\"/></NODES></ROADGRAPH>"},
        {"a link with letters",
         "<ROADGRAPH><NODES><PNT x=\"1\" y=\"0\"/></NODES><VERTICES><V><L node=\"0x\"/></V></VERTICES></ROADGRAPH>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::ofstream(file, std::ios::binary | std::ios::trunc) << c.bytes;
        EXPECT_FALSE(paths->LoadRoads(u""));
        // Holds only if a file is checked to its end before the graph is replaced. The last case
        // has a valid node ahead of its bad link, and that node must not appear.
        EXPECT_EQ(G().RoadsXmlText(), unsaved);
    }
    std::ofstream(file, std::ios::binary | std::ios::trunc) << saved;
    ASSERT_TRUE(Run(u"paths.load"));
    // Two and not three: the sound file was read and the unsaved node is gone.
    EXPECT_EQ(G().GetRoadNodeCount(), 2);
}

TEST_F(PathsTest, KeysAndConsoleEntries) {
    // Ctrl and Shift on either side; other keys are left to others.
    for (int32_t code : {29, 157, 42, 54}) {
        EXPECT_EQ(paths->OnKeyDown(Event(code)), 1) << code;
        EXPECT_EQ(paths->OnKeyUp(Event(code)), 1) << code;
    }
    EXPECT_EQ(paths->OnKeyDown(Event(30)), 0);
    WString help;
    ASSERT_TRUE(CCmdManager::Instance()->GetHelp(String(u"paths.save"), help));
    EXPECT_EQ(help, u"Save paths");
    EXPECT_EQ(Get(u"paths.edit"), "1");
    // A second editor takes its entries along when it goes; the world's
    // "Paths" stays registered.
    delete new CPathsEdit(nullptr);
    // The console knows entries by name, so deleting the second editor removes them although the
    // world's editor lives on. The world's own registration is separate and still gives the first
    // one.
    EXPECT_FALSE(CCmdManager::Instance()->HasVariable(String(u"paths.edit")));
    EXPECT_FALSE(CCmdManager::Instance()->HasCommand(String(u"paths.save")));
    EXPECT_EQ(world->FindEditor(String(u"Paths")), paths);
}
