// The selection set: order, drags, moves, raises and turns against
// hand-computed positions, on flat ground and on the sample level's hills.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "Engine/core/Store.h"
#include "Engine/graphics/ResourceManager.h"
#include "Engine/scene/LevelDescription.h"
#include "Engine/terrain/TerrainManager.h"
#include "Engine/world/objects/EditSelection.h"
#include "Engine/world/objects/Ground.h"
#include "Engine/world/objects/WorldObject.h"
#include "terrain/TerrainFixture.h"

namespace {

// Checks CEditSelection, which holds raw pointers to objects with a stored place for each, and
// shifts, turns and clones them as one. The tests own the markers, add them to a selection, run an
// operation and compare the positions with sums done by hand. Without a terrain the ground is at
// height 0; the last test loads hills and takes its heights from the mesh.
struct Marker : CWorldObject {
    int copies = 0;
    void Render() override {}
    HRESULT OnCreate() override { return S_OK; }
    HRESULT OnDestroy() override { return S_OK; }
    CWorldObject* Clone() override {
        ++copies;
        auto* m = new Marker;
        m->SetPosition(mPosition);
        return m;
    }
};

// Heap objects keep their addresses while the vector grows, and a selection holds on to those
// addresses.
std::vector<std::unique_ptr<Marker>> Markers(std::initializer_list<Vector3> at) {
    std::vector<std::unique_ptr<Marker>> out;
    for (const Vector3& p : at) {
        out.push_back(std::make_unique<Marker>());
        out.back()->MoveTo(p);
    }
    return out;
}

void ExpectAt(const CWorldObject& o, Vector3 p, float tolerance = 1e-4f) {
    EXPECT_NEAR(o.GetPosition().x, p.x, tolerance);
    EXPECT_NEAR(o.GetPosition().y, p.y, tolerance);
    EXPECT_NEAR(o.GetPosition().z, p.z, tolerance);
}

}  // namespace

TEST(EditSelection, OrderedByAddressAndWalkedWithGetNext) {
    auto m = Markers({{1, 0, 0}, {2, 0, 0}, {3, 0, 0}});
    CEditSelection s;
    EXPECT_FALSE(s.Add(nullptr));
    for (auto& o : m) EXPECT_TRUE(s.Add(o.get()));
    EXPECT_FALSE(s.Add(m[1].get()));
    EXPECT_EQ(s.GetCount(), 3);
    std::vector<CWorldObject*> walked;
    for (CWorldObject* o = s.GetNext(nullptr); o; o = s.GetNext(o)) walked.push_back(o);
    // Heap blocks need not come in rising address order, so the expected walk is sorted.
    std::vector<CWorldObject*> sorted{m[0].get(), m[1].get(), m[2].get()};
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(walked, sorted);
    EXPECT_TRUE(s.Remove(m[0].get()));
    EXPECT_FALSE(s.Remove(m[0].get()));
    EXPECT_FALSE(s.Contains(m[0].get()));
    CEditSelection copy;
    copy.Assign(s);
    EXPECT_EQ(copy.GetCount(), 2);
    EXPECT_EQ(*copy.GetStored(m[1].get()), Vector3(2, 0, 0));
    s.Clear();
    EXPECT_TRUE(s.IsEmpty());
}

TEST(EditSelection, DragKeepsTheLayoutAndTheHeightsAboveGround) {
    auto m = Markers({{10, 20, 3}, {14, 17, 0}});
    CEditSelection s;
    for (auto& o : m) s.Add(o.get());
    // A drag stores each object's offset from the grab point: 10 - 12 = -2 and 20 - 18 = 2, with 3
    // as its height above the ground.
    s.BeginDrag(Vector3(12, 18, 0));
    EXPECT_TRUE(s.IsDragging());
    EXPECT_EQ(*s.GetStored(m[0].get()), Vector3(-2, 2, 3));
    s.BeginDrag(Vector3(0, 0, 0));  // ignored while dragging
    EXPECT_EQ(*s.GetStored(m[1].get()), Vector3(2, -1, 0));
    // Only x and y of the drop point count: 100 - 2 = 98 and 200 + 2 = 202, while z = 50 is left
    // out.
    s.EndDrag(Vector3(100, 200, 50));
    EXPECT_FALSE(s.IsDragging());
    ExpectAt(*m[0], {98, 202, 3});
    ExpectAt(*m[1], {102, 199, 0});
    s.BeginDrag(Vector3(0, 0, 0));
    m[0]->MoveTo(Vector3(7, 7, 7));
    // Goes back to where the drag began, even for an object moved in the meantime.
    s.CancelDrag();
    ExpectAt(*m[0], {98, 202, 3});
}

TEST(EditSelection, MovesRaisesTurnsAndFreezes) {
    auto m = Markers({{10, 20, 3}, {14, 17, 5}});
    CEditSelection s;
    for (auto& o : m) s.Add(o.get());
    s.MoveBy(Vector3(1, 2, 99), true);  // from the stored places, onto the (flat) ground
    ExpectAt(*m[0], {11, 22, 0});
    // 14 - 1 = 13 and 17 - 1 = 16; going on from the moved marker at (15, 19) would give (14, 18).
    s.MoveBy(Vector3(-1, -1, 0), false);  // again from the stored places
    ExpectAt(*m[1], {13, 16, 0});
    // Raise takes a tenth of its amount and turns the sign: 25 brings the marker from 0 to -2.5.
    s.Raise(25.0f);
    ExpectAt(*m[0], {9, 19, -2.5f});
    s.Rotate(float(M_PI / 2));
    s.Rotate(float(M_PI / 2));
    // Two quarter turns make a half turn, whose quaternion has z = sin(90 degrees) = 1. The sign
    // is dropped because q and -q are the same rotation.
    EXPECT_NEAR(std::fabs(m[0]->GetRotation().z), 1.0f, 1e-5f);
    EXPECT_NEAR(m[0]->GetHeadingX(), -1.0f, 1e-5f);
    s.SetFrozenAll(true);
    EXPECT_TRUE(m[0]->IsFrozen() && m[1]->IsFrozen());
    CEditSelection copies;
    EXPECT_EQ(s.CollectLinked(copies), 2);
    EXPECT_EQ(copies.GetCount(), 2);
    for (CWorldObject* o = copies.GetNext(nullptr); o;) {
        // The clones are the test's to delete. The next one is fetched first so that GetNext is
        // not handed a dead pointer.
        CWorldObject* next = copies.GetNext(o);
        delete o;
        o = next;
    }
    copies.Clear();
    copies.BeginDrag(Vector3());
    // A target being dragged takes no copies.
    EXPECT_EQ(s.CollectLinked(copies), 0);
}

TEST(EditSelection, GroupedMoveMovesEachGroupOnce) {
    auto m = Markers({{10, 10, 0}, {20, 10, 0}, {30, 10, 4}});
    CEditSelection group;
    group.Add(m[0].get());
    group.Add(m[1].get());
    CEditSelection s;
    for (auto& o : m) s.Add(o.get());
    // The callback gives an object's group, or null for none. Two selected members share a group
    // that must shift once: 10 + 5 = 15, where a shift per member would give 20.
    s.MoveByGrouped(Vector3(5, 1, 9), [&](CWorldObject* o) -> CEditSelection* {
        return group.Contains(o) ? &group : nullptr;
    });
    ExpectAt(*m[0], {15, 11, 0});
    ExpectAt(*m[1], {25, 11, 0});
    ExpectAt(*m[2], {35, 11, 0});  // stands on the ground
}

// The sample level's hills.
class EditSelectionOnTerrain : public terraintest::TerrainGfxTest {};

TEST_F(EditSelectionOnTerrain, ObjectsFollowTheGround) {
    store = std::make_unique<CStore>(std::string(TEST_DATA_DIR) + "/Work");
    gStore = store.get();
    auto resources = std::make_unique<CResourceManager>(store.get(), device);
    LevelDescription d;
    d.sizeVerts = 256;
    d.sizeMetres = 1024.0f;
    d.levelPath = String(u"Millbrook\\");
    d.terrainTextures[0] = String(u"Textures\\grass.bmp");
    terrain = std::make_unique<CTerrainManager>();
    ASSERT_TRUE(terrain->Load(device, d, false));
    const CTerrainMesh* mesh = terrain->GetMesh();
    EXPECT_FLOAT_EQ(GroundHeightAt(300, 400), mesh->GetHeight(300, 400));
    auto m = Markers({{300, 400, mesh->GetHeight(300, 400) + 2}, {320, 380, mesh->GetHeight(320, 380)}});
    CEditSelection s;
    for (auto& o : m) s.Add(o.get());
    // Dragged by (200, 100): each keeps its height above the new ground.
    s.BeginDrag(Vector3(310, 390, 0));
    s.EndDrag(Vector3(510, 490, 0));
    ExpectAt(*m[0], {500, 500, mesh->GetHeight(500, 500) + 2}, 1e-3f);
    ExpectAt(*m[1], {520, 480, mesh->GetHeight(520, 480)}, 1e-3f);
    // Without terrain following both stand at the mean ground of their places.
    CEditSelection t;
    // A fresh selection stores the places after the drag, so the shift starts from x = 500 and
    // 520.
    for (auto& o : m) t.Add(o.get());
    t.MoveBy(Vector3(-100, 0, 0), false);
    const float mean = (mesh->GetHeight(400, 500) + mesh->GetHeight(420, 480)) / 2;
    ExpectAt(*m[0], {400, 500, mean}, 1e-3f);
    ExpectAt(*m[1], {420, 480, mean}, 1e-3f);
    // With the terrain gone the ground query falls back to 0, the flat ground the other tests
    // count on.
    terrain.reset();
    EXPECT_EQ(GroundHeightAt(300, 400), 0.0f);
}
