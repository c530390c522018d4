// The selection set: its order (the objects' creation order, the same from
// run to run), its edge cases as one table on a sloping plane of known
// heights, and objects following the sample level's hills.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Engine/core/Store.h"
#include "Engine/graphics/ResourceManager.h"
#include "Engine/scene/LevelDescription.h"
#include "Engine/terrain/TerrainManager.h"
#include "Engine/objects/EditSelection.h"
#include "Engine/objects/Ground.h"
#include "Engine/objects/WorldObject.h"
#include "terrain/TerrainFixture.h"

namespace {

// A world object with no mesh and no device work, so a test can place it without calling Create.
// Clone carries over the position only, not the name or the rotation.
struct Marker : CWorldObject {
    explicit Marker(const char16_t* name = u"") { mName = String(name); }
    void Render() override {}
    HRESULT OnCreate() override { return S_OK; }
    HRESULT OnDestroy() override { return S_OK; }
    CWorldObject* Clone() override {
        auto* m = new Marker;
        m->SetPosition(mPosition);
        return m;
    }
};

// The returned vector owns the markers, while a selection is given their raw pointers. The cases
// therefore declare the vector before the selection, so that it is destroyed after it. The markers
// are made in list order, so index order is also creation order, the order a selection is walked
// in.
std::vector<std::unique_ptr<Marker>> Markers(std::initializer_list<Vector3> at) {
    std::vector<std::unique_ptr<Marker>> out;
    for (const Vector3& p : at) {
        out.push_back(std::make_unique<Marker>());
        out.back()->MoveTo(p);
    }
    return out;
}

::testing::AssertionResult At(const CWorldObject& o, Vector3 p, float tolerance = 1e-4f) {
    // Each axis is compared on its own and the limit is inclusive, so a tolerance of 0 demands
    // exact equality.
    const Vector3& q = o.GetPosition();
    if (std::fabs(q.x - p.x) <= tolerance && std::fabs(q.y - p.y) <= tolerance && std::fabs(q.z - p.z) <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "at (" << q.x << ", " << q.y << ", " << q.z << "), want (" << p.x << ", "
                                         << p.y << ", " << p.z << ")";
}

// GetNext(nullptr) starts the walk and GetNext of the last object gives null, which ends it. As an
// unknown object gives the first one again, taking the current object out inside such a loop would
// start the walk over.
std::vector<CWorldObject*> Walk(const CEditSelection& s) {
    std::vector<CWorldObject*> out;
    for (CWorldObject* o = s.GetNext(nullptr); o; o = s.GetNext(o))
        out.push_back(o);
    return out;
}

// The names of a selection, in its order, after adding objects made in one
// order in another, with other allocations between them.
std::vector<std::string> OneRun(int noise) {
    std::vector<std::unique_ptr<Marker>> made;
    std::vector<std::unique_ptr<char[]>> clutter;
    for (const char16_t* name : {u"a", u"b", u"c", u"d"}) {
        // The blocks grow from 64 bytes in steps of 32 (with noise 7 up to 256) and stay alive in
        // clutter, so their memory cannot be handed to a marker and the markers' addresses are
        // spread differently for each noise value.
        for (int i = 0; i < noise; ++i)
            clutter.push_back(std::make_unique<char[]>(size_t(64 + 32 * i)));
        made.push_back(std::make_unique<Marker>(name));
    }
    CEditSelection s;
    // The adding order is c, a, d, b, so a result of a, b, c, d cannot come from the order of
    // insertion.
    for (int i : {2, 0, 3, 1})
        s.Add(made[size_t(i)].get());
    std::vector<std::string> names;
    for (CWorldObject* o : Walk(s))
        names.push_back(WideToUtf8(o->GetName().str()));
    return names;
}

}  // namespace

TEST(EditSelection, OrderedByCreationTheSameInEveryRun) {
    // Two noise values in one process stand for two runs of the program. An order by pointer value
    // could differ between them; an order by creation cannot.
    const std::vector<std::string> first = OneRun(1), second = OneRun(7);
    EXPECT_EQ(first, (std::vector<std::string>{"a", "b", "c", "d"}));
    EXPECT_EQ(second, first);
}

// The ground here is the plane z = 0.4 x + 0.2: 5 under (12, 10), 1 under
// (2, 0), rising along x.
class EditSelectionCases : public terraintest::TerrainGfxTest {
protected:
    void SetUp() override {
        terraintest::TerrainGfxTest::SetUp();
        // A skip or a fatal failure in the base SetUp only returns from that function, so it has
        // to be looked for here before the level is used.
        if (IsSkipped() || HasFatalFailure())
            return;
        UseLevel();
        // There is one sample more than sizeVerts along each side, so a row is n samples long and
        // the sample of column i, row j sits at j * n + i.
        const int32_t n = level->desc.sizeVerts + 1;
        std::vector<int16_t> samples(size_t(n) * size_t(n));
        // Only the column counts, so the ground is level along y. One cell adds 32 / 20 = 1.6 m
        // over 4 m, which is 0.4 per metre, and column 0 gives 4 / 20 = 0.2 m. At x = 12 the
        // column is 3 and the sample 100, or 5 m. An int16_t holds these values up to column 1023.
        for (int32_t j = 0; j < n; ++j)
            for (int32_t i = 0; i < n; ++i)
                samples[size_t(j) * size_t(n) + size_t(i)] = int16_t(32 * i + 4);  // twentieths of a metre, 4 m cells
        // The heightmap has to be written before LoadTerrain, or the heights asserted below would
        // not be those of the slope.
        level->WriteHeightmap(samples);
        ASSERT_TRUE(LoadTerrain());
        // The drag cases calculate with these two heights. A failed ASSERT in SetUp keeps the test
        // body from running, so a wrong plane is reported once here and not as many wrong
        // positions.
        ASSERT_FLOAT_EQ(GroundHeightAt(12, 10), 5.0f);
        ASSERT_FLOAT_EQ(GroundHeightAt(2, 0), 1.0f);
    }
};

TEST_F(EditSelectionCases, EdgeCases) {
    // The lambdas capture nothing and each builds its own markers and selections, so rows share
    // only the loaded terrain and can be reordered or added freely.
    struct Case {
        const char* name;
        std::function<void()> run;
    };
    const Case cases[] = {
        {"an object added twice keeps its first stored value",
         [] {
             auto m = Markers({{1, 2, 3}});
             CEditSelection s;
             // Outside a drag the stored value is the position at the time of adding. The later
             // MoveTo does not change it, and the second Add returns false without touching value
             // or count.
             EXPECT_TRUE(s.Add(m[0].get()));
             m[0]->MoveTo(Vector3(9, 9, 9));
             EXPECT_FALSE(s.Add(m[0].get()));
             EXPECT_FALSE(s.Add(nullptr));
             EXPECT_EQ(*s.GetStored(m[0].get()), Vector3(1, 2, 3));
             EXPECT_EQ(s.GetCount(), 1);
         }},
        {"GetNext of an unknown object gives the first, of the last null",
         [] {
             auto m = Markers({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}});
             CEditSelection s;
             // The later marker is added first, yet m[0] is the first of the selection and m[1]
             // the last. m[2] is never added and serves as the unknown object.
             s.Add(m[1].get());
             s.Add(m[0].get());
             EXPECT_EQ(s.GetNext(m[2].get()), m[0].get());
             EXPECT_EQ(s.GetNext(m[1].get()), nullptr);
             EXPECT_EQ(CEditSelection().GetNext(nullptr), nullptr);
         }},
        {"BeginDrag twice keeps the first offsets; the anchor's z is 0",
         [] {
             auto m = Markers({{12, 10, 7}});
             CEditSelection s;
             s.Add(m[0].get());
             s.BeginDrag(Vector3(10, 10, 50));
             // During a drag the stored value is an offset: x and y from the anchor, z as height
             // above the ground under the object. Here that is 12 - 10, 10 - 10 and 7 - 5.
             // Calculated again from the anchor (0, 0, 0) it would be (12, 10, 2).
             EXPECT_EQ(*s.GetStored(m[0].get()), Vector3(2, 0, 2));
             EXPECT_EQ(s.GetAnchor(), Vector3(10, 10, 0));
             s.BeginDrag(Vector3(0, 0, 0));
             EXPECT_EQ(*s.GetStored(m[0].get()), Vector3(2, 0, 2));
         }},
        {"anchor (10, 10, 50), object (12, 10, 7) over ground 5: offset (2, 0, 2), lands at (2, 0, 3) over ground 1",
         [] {
             auto m = Markers({{12, 10, 7}});
             CEditSelection s;
             s.Add(m[0].get());
             s.BeginDrag(Vector3(10, 10, 50));
             // The object lands at drop point plus offset, (2, 0), and its height is the ground
             // there plus the kept 2 m: 1 + 2 = 3. The anchor's height of 50 has no part in it.
             s.EndDrag(Vector3(0, 0, 0));
             EXPECT_TRUE(At(*m[0], {2, 0, 3}));
             EXPECT_FALSE(s.IsDragging());
             // After a drop the stored value is not the place where the object stands: its z is 2,
             // the object's is 3.
             EXPECT_EQ(*s.GetStored(m[0].get()), Vector3(2, 0, 2)) << "offset plus the drop point";
         }},
        {"CancelDrag puts every object back where it was",
         [] {
             // The uneven coordinates with the far anchor show whether positions are kept or
             // worked out again. 30.3 - 1000 as a float is rounded to steps of 1/16384, so adding
             // 1000 back would miss the exact start, and the checks below allow no tolerance.
             auto m = Markers({{12, 10, 7}, {30.3f, 4.1f, 13}});
             CEditSelection s;
             for (auto& o : m) s.Add(o.get());
             s.BeginDrag(Vector3(1000, 1000, 0));
             m[0]->MoveTo(Vector3(50, 50, 50));
             s.CancelDrag();
             EXPECT_TRUE(At(*m[0], {12, 10, 7}, 0.0f));
             EXPECT_TRUE(At(*m[1], {30.3f, 4.1f, 13}, 0.0f));
             EXPECT_FALSE(s.IsDragging());
         }},
        {"MoveBy without terrain following gives one height on a slope, the mean ground",
         [] {
             auto m = Markers({{10, 10, 0}, {30, 10, 0}});
             CEditSelection s;
             for (auto& o : m) s.Add(o.get());
             // The grounds are 6.2 at x = 15 and 14.2 at x = 35, so both objects stand at 10.2.
             // The 99 in z is not used.
             s.MoveBy(Vector3(5, 0, 99), false);
             const float mean = (GroundHeightAt(15, 10) + GroundHeightAt(35, 10)) / 2;
             EXPECT_TRUE(At(*m[0], {15, 10, mean}));
             EXPECT_TRUE(At(*m[1], {35, 10, mean}));
             // From where they stand, each on the ground under it.
             s.MoveBy(Vector3(5, 0, 0), true);
             EXPECT_TRUE(At(*m[0], {20, 10, GroundHeightAt(20, 10)}));
             // MoveBy also renews the stored values, so the next move starts from the new places.
             EXPECT_EQ(*s.GetStored(m[1].get()), m[1]->GetPosition());
         }},
        {"a group with two selected members moves once",
         [] {
             auto m = Markers({{10, 10, 0}, {20, 10, 0}, {30, 10, 0}, {40, 10, 0}});
             CEditSelection group;
             for (int i : {0, 1, 2}) group.Add(m[size_t(i)].get());
             CEditSelection s;
             for (int i : {0, 1, 3}) s.Add(m[size_t(i)].get());
             int lookups = 0;
             // The lookup is asked once for each selected object and finds the group twice, for
             // m[0] and m[1]. A group moved on each find would take m[0] to x = 20 instead of 15.
             // m[3] gets null and moves by itself.
             s.MoveByGrouped(Vector3(5, 1, 0), [&](CWorldObject* o) -> CEditSelection* {
                 ++lookups;
                 return group.Contains(o) ? &group : nullptr;
             });
             EXPECT_EQ(lookups, 3);
             EXPECT_NEAR(m[0]->GetPosition().x, 15, 1e-4);
             EXPECT_NEAR(m[2]->GetPosition().x, 35, 1e-4) << "the member not selected moves with its group";
             EXPECT_TRUE(At(*m[3], {45, 11, GroundHeightAt(45, 11)}));
         }},
        {"Rotate by 0 leaves every rotation as it was",
         [] {
             auto m = Markers({{1, 1, 1}});
             const Quaternion turned = Quaternion::FromAxisAngle(Vector3::UnitZ, 0.5f);
             // The object is turned first, so that a Rotate which reset the rotation would be
             // noticed. The value to compare with is read back from the object rather than taken
             // from turned.
             m[0]->RotateTo(turned);
             const Quaternion before = m[0]->GetRotation();
             CEditSelection s;
             s.Add(m[0].get());
             s.Rotate(0.0f);
             EXPECT_FLOAT_EQ(m[0]->GetRotation().x, before.x);
             EXPECT_FLOAT_EQ(m[0]->GetRotation().y, before.y);
             EXPECT_FLOAT_EQ(m[0]->GetRotation().z, before.z);
             EXPECT_FLOAT_EQ(m[0]->GetRotation().w, before.w);
         }},
        {"CollectLinked into a dragging target makes no copies",
         [] {
             auto m = Markers({{1, 1, 1}});
             auto t = Markers({{2, 2, 2}});
             CEditSelection s, target;
             s.Add(m[0].get());
             target.Add(t[0].get());
             // Only the target is dragging. CollectLinked then returns 0 and leaves its count at
             // 1.
             target.BeginDrag(Vector3());
             EXPECT_EQ(s.CollectLinked(target), 0);
             EXPECT_EQ(target.GetCount(), 1);
         }},
        {"Clear during a drag ends it: objects added later are not taken for offsets",
         [] {
             auto m = Markers({{12, 10, 7}, {20, 0, 9}});
             CEditSelection s;
             s.Add(m[0].get());
             s.BeginDrag(Vector3(10, 10, 0));
             s.Clear();
             EXPECT_FALSE(s.IsDragging());
             s.Add(m[1].get());
             // This is a plain position again. If the drag had outlived Clear, an offset from the
             // anchor (10, 10) would be stored here.
             EXPECT_EQ(*s.GetStored(m[1].get()), Vector3(20, 0, 9));
             s.EndDrag(Vector3(100, 100, 0));
             EXPECT_TRUE(At(*m[1], {20, 0, 9})) << "no drag to end";
             s.BeginDrag(Vector3(20, 0, 0));
             EXPECT_TRUE(s.IsDragging());
             // The ground is 8.2 at x = 20 and 9.0 at x = 22, so the object's 0.8 m above ground
             // puts it at 9.8.
             s.EndDrag(Vector3(22, 0, 0));
             EXPECT_TRUE(At(*m[1], {22, 0, 9 - GroundHeightAt(20, 0) + GroundHeightAt(22, 0)}));
         }},
        {"an object added during a drag moves with the others",
         [] {
             auto m = Markers({{12, 10, 7}, {14, 10, 5.8f}});
             CEditSelection s;
             s.Add(m[0].get());
             s.BeginDrag(Vector3(10, 10, 0));
             // The newcomer gets its offset from the anchor of the running drag: (4, 0), with
             // height 0 because the ground at x = 14 is 5.8. It lands on the ground at (4, 0), at
             // 1.8.
             s.Add(m[1].get());
             s.EndDrag(Vector3(0, 0, 0));
             EXPECT_TRUE(At(*m[0], {2, 0, 3}));
             EXPECT_TRUE(At(*m[1], {4, 0, 5.8f - GroundHeightAt(14, 10) + GroundHeightAt(4, 0)}));
         }},
        {"Assign copies the drag with its offsets",
         [] {
             auto m = Markers({{12, 10, 7}});
             CEditSelection s, copy;
             s.Add(m[0].get());
             s.BeginDrag(Vector3(10, 10, 0));
             copy.Assign(s);
             EXPECT_TRUE(copy.IsDragging());
             // The copy points to the same object, so ending its drag moves m[0] although the drag
             // of s is never ended.
             copy.EndDrag(Vector3(0, 0, 0));
             EXPECT_TRUE(At(*m[0], {2, 0, 3}));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.run();
    }
}

// The sample level's hills.
class EditSelectionOnTerrain : public terraintest::TerrainGfxTest {};

TEST_F(EditSelectionOnTerrain, ObjectsFollowTheGround) {
    store = std::make_unique<CStore>(std::string(TEST_DATA_DIR) + "/Work");
    // gStore is a bare pointer to the store the fixture owns, so it is set again whenever the
    // store is replaced.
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
    // One object starts 2 m above the ground and the other on it, so both a kept height and a
    // height of zero are followed over the hills.
    auto m = Markers({{300, 400, mesh->GetHeight(300, 400) + 2}, {320, 380, mesh->GetHeight(320, 380)}});
    CEditSelection s;
    for (auto& o : m) s.Add(o.get());
    // Dragged by (200, 100): each keeps its height above the new ground.
    s.BeginDrag(Vector3(310, 390, 0));
    s.EndDrag(Vector3(510, 490, 0));
    EXPECT_TRUE(At(*m[0], {500, 500, mesh->GetHeight(500, 500) + 2}, 1e-3f));
    EXPECT_TRUE(At(*m[1], {520, 480, mesh->GetHeight(520, 480)}, 1e-3f));
    // Without terrain following both stand at the mean ground of their places.
    CEditSelection t;
    // A new selection takes the landed positions as its stored values, while s still holds offsets
    // plus drop point.
    for (auto& o : m) t.Add(o.get());
    t.MoveBy(Vector3(-100, 0, 0), false);
    const float mean = (mesh->GetHeight(400, 500) + mesh->GetHeight(420, 480)) / 2;
    EXPECT_TRUE(At(*m[0], {400, 500, mean}, 1e-3f));
    EXPECT_TRUE(At(*m[1], {420, 480, mean}, 1e-3f));
    // Raised by a 25-pixel drag down: 2.5 m lower; turned, still in place.
    t.Raise(25.0f);
    EXPECT_TRUE(At(*m[0], {400, 500, mean - 2.5f}, 1e-3f));
    t.Rotate(float(M_PI / 2));
    // Two quarter turns add up to a heading of -1 along x. If Rotate set the angle instead of
    // adding to it, the heading would still be at one quarter.
    t.Rotate(float(M_PI / 2));
    EXPECT_NEAR(m[0]->GetHeadingX(), -1.0f, 1e-5f);
    // Each object turns about itself. A half turn about the middle of the two, (410, 490), would
    // have put this one at (420, 480).
    EXPECT_TRUE(At(*m[0], {400, 500, mean - 2.5f}, 1e-3f));
    t.SetFrozenAll(true);
    EXPECT_TRUE(m[0]->IsFrozen() && m[1]->IsFrozen());
    terrain.reset();
    // Without a terrain the ground counts as height 0 everywhere, not as an error.
    EXPECT_EQ(GroundHeightAt(300, 400), 0.0f);
}
