// A level made and saved in the editor, then started in the AI world the way
// the world's console does it ("soldset.reset"): the units and zones the
// designer placed, and the door covers of a building in the world, which the
// AI world only points at while the building lives.

#include <filesystem>
#include <fstream>
#include <string>

#include "EditorsTestEnv.h"
#include "ailib/DoorCoverPoint.h"
#include "Engine/ai/UnitSet.h"
#include "Engine/core/CmdManager.h"
#include "Engine/graphics/D3dDevice.h"
#include "Engine/units/Unit.h"
#include "Engine/world/World.h"
#include "Engine/objects/SimpleObject.h"
#include "support/MeshWriter.h"

namespace {

using namespace edtest;

// A cottage with a door and one window: one door cover per damage state.
std::vector<uint8_t> CottageMesh() {
    meshw::Builder b;
    b.BeginSubset("default");
    b.Box({-4, 0, -4}, {4, 5, 4});
    meshw::Mesh mesh;
    bool started = false;
    mesh.lods.push_back(b.Finish(mesh.boxMin, mesh.boxMax, started));
    for (const auto& [name, x, y, z] : {std::tuple{"door0_01", 0.0f, 0.0f, 5.0f}, {"win0_01", 1.0f, 3.0f, 2.0f}}) {
        meshw::Dummy d;
        d.name = name;
        d.matrix[12] = x;
        d.matrix[13] = y;
        d.matrix[14] = z;
        mesh.dummies.push_back(d);
    }
    return meshw::WriteMesh(mesh);
}

class LevelStart : public EditorsEngineTest {
protected:
    void PrepareAssets() override {
        const std::vector<uint8_t> bytes = CottageMesh();
        std::ofstream(assets / "Models" / "cottage.mesh", std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        const fs::path map = assets / "map_global.xml";
        std::ifstream in(map, std::ios::binary);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        in.close();
        const size_t end = text.rfind("</RESOURCE_MAP>");
        ASSERT_NE(end, std::string::npos);
        text.insert(end, "  <MESH id=\"cottage\" filepath=\"Models\\cottage.mesh\"/>\n");
        std::ofstream(map, std::ios::binary) << text;
    }
    void TearDown() override {
        ai.reset();
        EditorsEngineTest::TearDown();
    }
    // The AI world as the start-up would make it (this fixture's start-up
    // installs only the editors).
    void StartAIWorld() {
        ai = std::make_unique<CUnitSet>();
        ASSERT_EQ(CUnitSet::Instance(), ai.get());
    }
    CWorldObject* PlaceCottage(float x, float y) {
        CWorldObject* o = CSimpleObject::CreateInstance();
        EXPECT_EQ(o->Create(CD3dDevice::Instance(), String(u"cottage"), Vector3(x, y, Ground(x, y)), Quaternion()),
                  S_OK);
        CWorld::Instance()->AddObject(o);
        return o;
    }
    void PlaceUnit(const char16_t* type, int32_t kind, double x, double y) {
        At(x, y);
        EditorUnitInfo info{};
        info.kind = kind;
        SetUnitText(info.name, u"Able");
        SetUnitText(info.typeString1, type);
        std::u16string text(type);
        ASSERT_EQ(engine->PlaceUnit(text.data(), &info), 1) << WideToUtf8(type);
    }
    static bool Reset() { return CCmdManager::Instance()->ExecuteLine(u"soldset.reset", false); }
    size_t DoorCoverCount() const {
        size_t n = 0;
        for (const CCoverPoint* cover : ai->mCovers) n += cover->IsDoor() ? 1 : 0;
        return n;
    }

    std::unique_ptr<CUnitSet> ai;
};

TEST_F(LevelStart, ASavedLevelsUnitsAndZonesAreThereAfterAReset) {
    MakeLevel(u"Hamlet", false);
    PlaceUnit(u"battle_tank", EditorUnitInfo::kKindVehicle, 300, 300);
    PlaceUnit(u"rifle_squad", EditorUnitInfo::kKindSquad, 400, 300);
    auto zone = std::make_unique<CAreaPolygon>(kAreaOpaque, true);
    for (const Point2d p : {Point2d{500, 500}, Point2d{540, 500}, Point2d{540, 540}, Point2d{500, 540}})
        zone->AddPoint(p);
    zone->Rebuild();
    E().OpaqueZones().push_back(std::move(zone));
    const EngineTaskResult saved = RunTask(true, u"Hamlet");
    ASSERT_TRUE(saved.Succeeded()) << WideToUtf8(saved.detail);

    StartAIWorld();
    ASSERT_TRUE(Reset());
    EXPECT_EQ(WideToUtf8(ai->mLevelName), "Hamlet.xml");
    // The file's entries come first (neutral, at the origin); the level's
    // script, written beside it, then spawns each unit where it stands, by
    // the name typed for it (each name once).
    ASSERT_EQ(ai->mTanks.size(), 2u);
    EXPECT_EQ(ai->mTanks[0]->mName.ToUtf8().rfind("tank_", 0), 0u);
    EXPECT_EQ(ai->mTanks[0]->mPosition.x, 0.0);
    EXPECT_EQ(ai->mTanks[1]->mName.ToUtf8(), "Able");
    EXPECT_EQ(ai->getUnitId(String(u"Able_2")), ai->mSquads.back()->mID);
    EXPECT_EQ(ai->mTanks[1]->mPosition.x, 300.0);
    EXPECT_EQ(ai->mTanks[1]->mPosition.y, 300.0);
    ASSERT_EQ(ai->mSquads.size(), 2u);
    EXPECT_EQ(ai->getUnit(256), ai->mSquads[0]) << "the file's squad takes the first id";
    ASSERT_EQ(ai->mOpaqueAreas.size(), 1u);
    EXPECT_EQ(ai->mOpaqueAreas[0]->GetPoints(), E().OpaqueZones()[0]->GetPoints());
    EXPECT_EQ(ai->mOpaqueAreas[0]->GetTree(), &ai->mOpaqueAreaTree);
    EXPECT_FALSE(ai->isVisible({490, 520}, {550, 520}));

    // Another reset of the same level: the units again, the zones read once.
    const CAreaPolygon* first = ai->mOpaqueAreas[0].get();
    ASSERT_TRUE(Reset());
    EXPECT_EQ(ai->mTanks.size(), 2u);
    EXPECT_EQ(ai->mSquads.size(), 2u);
    ASSERT_EQ(ai->mOpaqueAreas.size(), 1u);
    EXPECT_EQ(ai->mOpaqueAreas[0].get(), first);
}

TEST_F(LevelStart, DoorCoversJoinOncePerLevelAndLeaveWithTheirBuilding) {
    MakeLevel(u"Hamlet", false);
    CWorld* world = CWorld::Instance();
    ASSERT_NE(world, nullptr);
    CWorldObject* cottage = PlaceCottage(200, 300);
    PlaceCottage(600, 300);
    ASSERT_TRUE(RunTask(true, u"Hamlet").Succeeded());

    StartAIWorld();
    ASSERT_TRUE(Reset());
    // One window per damage state the model has (the base model only here).
    ASSERT_EQ(DoorCoverCount(), 2u);
    const CCoverPoint* cover = ai->mCovers[ai->mCovers.size() - 2];
    EXPECT_EQ(cover->mIndex, int32_t(ai->mCovers.size()) - 2);
    // Window (1, 3, 2) of a cottage at (200, 300): (198, 301), 3 m up.
    EXPECT_NEAR(cover->mPoint.x, 198.0, 1e-4);
    EXPECT_NEAR(cover->mPoint.y, 301.0, 1e-4);
    EXPECT_NEAR(cover->GetHeight(), Ground(200, 300) + 3.0, 1e-3);
    EXPECT_NEAR(cover->mBounds.min.z, cover->GetHeight() - 0.5, 1e-3);
    EXPECT_EQ(cover->GetTree(), &ai->mCoverTree);
    EXPECT_TRUE(cover->IsEnabled());

    // The same level again: the door covers are not added twice.
    ASSERT_TRUE(Reset());
    EXPECT_EQ(DoorCoverCount(), 2u);

    // Deleting a building frees its covers; the AI world keeps no pointer,
    // and the covers after it take their new places as index.
    const size_t before = ai->mCovers.size();
    world->GetSelection().Clear();
    world->GetSelection().Add(cottage);
    world->DeleteSelection(0);
    EXPECT_EQ(DoorCoverCount(), 1u);
    EXPECT_EQ(ai->mCovers.size(), before - 1);
    EXPECT_NEAR(ai->mCovers.back()->mPoint.x, 598.0, 1e-4);
    for (size_t i = 0; i < ai->mCovers.size(); ++i) EXPECT_EQ(ai->mCovers[i]->mIndex, int32_t(i));
    EXPECT_EQ(ai->mCoverTree.GetItemCount(), int32_t(ai->mCovers.size()));
    // What reads the covers afterwards touches no freed one (ASan).
    world->mCoversShown = 1;
    ai->collectVisibleUnits(Box3(Vector3(0, 0, -1000), Vector3(1024, 1024, 1000)), Vector3(200, 300, 500), nullptr);
    world->mCoversShown = 0;
    ASSERT_TRUE(Reset());
    EXPECT_EQ(DoorCoverCount(), 1u);
    // Another level empties the list and collects again: the cottage left
    // in the world counts once.
    MakeLevel(u"Village", false);
    ASSERT_TRUE(Reset());
    EXPECT_EQ(WideToUtf8(ai->mLevelName), "Village.xml");
    EXPECT_EQ(DoorCoverCount(), 1u);
}

}  // namespace
