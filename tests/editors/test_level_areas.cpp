// A level's zones as the designer saves them reach the AI world and the
// level export: the real engine with the AI world, a level made and saved
// through its slots, then the world's console commands.

#include <filesystem>
#include <fstream>
#include <sstream>

#include "EditorsTestEnv.h"
#include "Engine/ai/UnitSet.h"
#include "Engine/core/CmdManager.h"
#include "Engine/core/Store.h"

namespace {

using namespace edtest;

class LevelAreas : public EditorsEngineTest {
protected:
    // The AI world as the start-up would make it (this fixture's start-up
    // installs only the editors), its trees as a level start builds them.
    void StartAIWorld() {
        ai = std::make_unique<CUnitSet>();
        ASSERT_EQ(CUnitSet::Instance(), ai.get());
        ASSERT_TRUE(ai->buildTrees());
    }
    void TearDown() override {
        ai.reset();
        EditorsEngineTest::TearDown();
    }
    static void Add(std::vector<std::unique_ptr<CAreaPolygon>>& list, int32_t kind, std::vector<Point2d> points) {
        list.push_back(std::make_unique<CAreaPolygon>(kind, true));
        for (const Point2d& p : points) list.back()->AddPoint(p);
        list.back()->Rebuild();
    }
    static std::string Read(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    std::unique_ptr<CUnitSet> ai;
};

}  // namespace

TEST_F(LevelAreas, ASavedLevelsZonesReachTheAIWorldAndTheExport) {
    MakeLevel(u"Quarry", false);
    StartAIWorld();
    CUnitSet* world = ai.get();
    Add(E().VehicleZones(), kAreaVehicleBounding, {{100, 100}, {140, 100}, {120, 150}});
    Add(E().OpaqueZones(), kAreaOpaque, {{300, 300}, {340, 300}, {340, 340}, {300, 340}});
    ASSERT_TRUE(RunTask(true, u"Quarry").Succeeded());

    ASSERT_TRUE(CCmdManager::Instance()->ExecuteLine(u"zones.reload", false));
    ASSERT_EQ(world->mVehicleAreas.size(), 1u);
    ASSERT_EQ(world->mOpaqueAreas.size(), 1u);
    EXPECT_EQ(world->mOpaqueAreas[0]->GetPoints(), E().OpaqueZones()[0]->GetPoints());
    // In the AI world's own trees: the editor's zones stay alone in the editor's.
    EXPECT_EQ(world->mOpaqueAreas[0]->GetTree(), &world->mOpaqueAreaTree);
    EXPECT_NE(E().OpaqueZones()[0]->GetTree(), &world->mOpaqueAreaTree);
    EXPECT_FALSE(world->isVisible({290, 320}, {350, 320}));
    EXPECT_TRUE(world->isVisible({290, 200}, {350, 200}));

    // The export writes the zones as the editor holds them, one added since the save too.
    Add(E().SoldierZones(), kAreaSoldierBounding, {{10, 10}, {20, 10}, {20, 20}});
    ASSERT_TRUE(CCmdManager::Instance()->ExecuteLine(u"obj.savexml", false));
    const fs::path exported =
        fs::path(GetStore()->GetWorkFolder()) / ".." / "Brisena" / "Assets" / "World" / "Quarry" / "Areas.xml";
    const std::string text = Read(exported);
    EXPECT_EQ(text.rfind("<AREAS>\n\t<BOUNDING_VEHICLE_POLYGONS>\n\t\t<POLY>\n"
                         "\t\t\t<PNT x=\"100.000000\" y=\"100.000000\" />\n",
                         0),
              0u)
        << text;
    EXPECT_NE(text.find("\t<BOUNDING_SOLDIER_POLYGONS>\n\t\t<POLY>\n\t\t\t<PNT x=\"10.000000\" y=\"10.000000\" />"),
              std::string::npos);
    EXPECT_NE(text.find("\t\t\t<PNT x=\"300.000000\" y=\"340.000000\" />\n\t\t</POLY>\n\t</OPAQUE_POLYGONS>"),
              std::string::npos);
    EXPECT_EQ(text.substr(text.size() - 8), "</AREAS>") << "no line end after the root";
}
