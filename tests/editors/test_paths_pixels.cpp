// What the designer sees of the paths editor in the world's frame: while
// editing, a blue node marker on each road node and cyan markers along each
// link; nothing once editing is off.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "Engine/ai/UnitSet.h"
#include "Engine/editors/PathsEdit.h"
#include "world/FrameTestEnv.h"

namespace {

using frametest::Rgb;

class PathsFrame : public frametest::FrameTest {
protected:
    // The node marker: a white box 2 m wide and 2 m high, tinted per marker.
    void AddModels() override { AddMesh("node", frametest::WorldBox(-1, -1, 0, 1, 1, 2)); }
    void TearDown() override {
        paths.reset();
        ai.reset();
        frametest::FrameTest::TearDown();
    }
    // Tinted and shaded by the frame's light: the hue, not the brightness.
    static bool Blue(const Rgb& c) { return c.b > 40 && c.b > 2 * c.r && c.b > 2 * c.g; }
    static bool Cyan(const Rgb& c) { return c.g > 40 && c.b > 40 && c.g > 2 * c.r && c.b > 2 * c.r; }

    std::unique_ptr<CUnitSet> ai;
    std::unique_ptr<CPathsEdit> paths;
};

}  // namespace

TEST_F(PathsFrame, NodesBlueAndLinksCyanWhileEditing) {
    ASSERT_NE(world->mNodeMesh, nullptr);
    ai = std::make_unique<CUnitSet>();
    // The world's own "Paths" here is a stand-in; this editor shows the
    // graph through the same marker list.
    paths = std::make_unique<CPathsEdit>(world.get());
    CRoadGraph& graph = ai->mRoadGraph;
    graph.AddNode({1004, 700});
    graph.AddNode({1044, 700});
    graph.LinkNodes(0, 1);

    // Close over the link, looking down along it.
    camera.Look(Vector3(1024, 670, ground + 22), Vector3(1024, 700, ground));
    const std::vector<uint32_t> plain = Frame();
    EXPECT_FALSE(Blue(At(plain, 1004, 700, 1.0f)));
    paths->SetEdit(1);
    std::vector<uint32_t> px = Frame();
    SavePng(px, "paths_edit.png");

    EXPECT_TRUE(Blue(At(px, 1004, 700, 1.0f)));
    EXPECT_TRUE(Blue(At(px, 1044, 700, 1.0f)));
    // Points every 2 m along the 40 m link.
    for (float x : {1012.0f, 1024.0f, 1036.0f})
        EXPECT_TRUE(Cyan(At(px, x, 700, 1.0f))) << x;
    // Beside the link the ground shows.
    EXPECT_FALSE(Cyan(At(px, 1024, 712, 0.0f)));
    EXPECT_FALSE(Blue(At(px, 1024, 712, 0.0f)));

    paths->SetEdit(0);
    px = Frame();
    EXPECT_FALSE(Blue(At(px, 1004, 700, 1.0f)));
    EXPECT_FALSE(Cyan(At(px, 1024, 700, 1.0f)));
}
