// Simple and gaia objects over meshes written by the test: damage states,
// the dummy conventions, areas lent to the AI side, door covers, breaking,
// drawing distance and levels of detail, the saved record, cloning.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <set>

#include "Engine/graphics/FXScene.h"
#include "Engine/graphics/Material.h"
#include "Engine/particles/ParticleManager.h"
#include "ailib/AreaPolygon.h"
#include "ailib/DoorCoverPoint.h"
#include "ailib/aarmament.h"
#include "Engine/objects/SimpleObject.h"
#include "graphics/test_mesh_env.h"
#include "objects/ObjectTestEnv.h"
#include "tests/support/LogFile.h"

using objtest::At;
using objtest::BoxMesh;

namespace {

using testsupport::Count;
using testsupport::kMainLog;
using testsupport::ReadLog;

// The editor manager's side of the areas: contour lists and zone trees.
struct AreaSink {
    // Not owned. A multiset, so that a contour lent twice counts twice.
    std::multiset<CAreaPolygon*> listed;
    std::map<int32_t, CQuadTree> trees;
    AreaSink() {
        // These are the area kinds the tests look up. The trees span 8192 m each way, so the
        // places used in the tests lie inside.
        for (int32_t kind : {4, 5, 6}) trees[kind].Build(Box3(Vector3(0, 0, 0), Vector3(8192, 8192, 1000)), 6);
        // The hooks hold a pointer to this sink, so it must outlive the objects that lend areas to
        // it. The kind is looked up with count first, because operator[] would add an unbuilt tree
        // for an unknown one.
        AreaServices().treeOf = [this](int32_t kind) { return trees.count(kind) ? &trees[kind] : nullptr; };
        AreaServices().addObjectContour = [this](CAreaPolygon* a) { listed.insert(a); };
        AreaServices().removeObjectContour = [this](CAreaPolygon* a) {
            // Erasing through the iterator removes one entry; erasing by value would remove every
            // copy and hide a contour that was lent twice. A contour not in the list is ignored.
            auto it = listed.find(a);
            if (it != listed.end())
                listed.erase(it);
        };
    }
    // Puts back empty hooks, since the old ones would point to a sink that is gone.
    ~AreaSink() { AreaServices() = AreaHooks(); }
    size_t Filed(int32_t kind) { return size_t(trees[kind].GetItemCount()); }
};

class SimpleObjects : public objtest::ObjectTest {
protected:
    void SetUp() override {
        objtest::ObjectTest::SetUp();
        if (IsSkipped())
            return;
        // The services keep a bare pointer to a member of the fixture, which TearDown has to clear
        // before the fixture is destroyed.
        GetMaterialServices().effect = &effect;
        // Frame and scene are global. Both start from their defaults, so that no queued material,
        // eye position or world time is left from an earlier test.
        WorldMaterialFrame() = MaterialFrame();
        FXScene() = FXSceneState();
    }
    void TearDown() override {
        GetMaterialServices().effect = nullptr;
        objtest::ObjectTest::TearDown();
    }
    // A created simple object (or gaia object) of a model.
    std::unique_ptr<CSimpleObject> Make(const char16_t* id, Vector3 at = Vector3(100, 200, 0), bool gaia = false,
                                        Quaternion q = Quaternion()) {
        // The gaia object is kept through a pointer to the simple one, so both kinds go through
        // the same checks.
        std::unique_ptr<CSimpleObject> o(gaia ? new CGaiaSimpleObject : new CSimpleObject);
        EXPECT_EQ(o->Create(device.get(), String(id), at, q), S_OK);
        return o;
    }
    meshtest::RecordingEffect effect;
};

}  // namespace

TEST_F(SimpleObjects, DummiesSetHitsAndDrawDistance) {
    // Both dummies carry their number in y. For the hits the sign and the fraction are dropped, so
    // -3.7 means 3. The distance is in hundreds of metres: 25 gives 2500 m, stored as its square
    // 6250000. Without the dummies an object breaks at one hit and is drawn up to 1500 m.
    AddMesh("house", BoxMesh({-2, 0, -2}, {2, 3, 2}, {At("bombs", 0, -3.7f, 0), At("maxdist", 0, 25, 0)}));
    AddMesh("plain", BoxMesh({-1, 0, -1}, {1, 1, 1}));
    Start();
    auto house = Make(u"house");
    auto plain = Make(u"plain");
    EXPECT_EQ(house->GetHitsToBreak(), 3);
    EXPECT_DOUBLE_EQ(house->GetDrawDistanceSq(), 6250000.0);
    EXPECT_EQ(plain->GetHitsToBreak(), 1);
    EXPECT_DOUBLE_EQ(plain->GetDrawDistanceSq(), 2250000.0);
    EXPECT_EQ(house->GetTypeId(), uint32_t(kObjectSimple));
    EXPECT_TRUE(house->IsEditable());
    house->Destroy();
    plain->Destroy();
}

TEST_F(SimpleObjects, DamagedVariantsAreFoundInOrder) {
    AddMesh("tower", BoxMesh({-1, 0, -1}, {1, 1, 1}));
    AddMesh("tower_d1", BoxMesh({-1, 0, -1}, {1, 1, 1}));
    AddMesh("tower_d2", BoxMesh({-1, 0, -1}, {1, 1, 1}));
    AddMesh("hut", BoxMesh({-1, 0, -1}, {1, 1, 1}));
    AddMesh("hut_d2", BoxMesh({-1, 0, -1}, {1, 1, 1}));  // no _d1: not tried
    Start();
    auto tower = Make(u"tower");
    auto hut = Make(u"hut");
    // The intact model counts as state 0, so two damaged variants make three states.
    EXPECT_EQ(tower->GetStateCount(), 3);
    EXPECT_EQ(hut->GetStateCount(), 1);
    // An undefined name gets the fallback mesh.
    CSimpleObject unknown;
    EXPECT_EQ(unknown.Create(device.get(), String(u"nothing"), Vector3(), Quaternion()), S_OK);
    EXPECT_EQ(unknown.GetModel(0)->GetId(), String(u"!error!"));
    EXPECT_EQ(unknown.GetStateCount(), 1);
    // Valid states run from 0 to the state count less one. Any other is refused with false and the
    // current state stays.
    EXPECT_FALSE(tower->SetDamageState(-1));
    EXPECT_EQ(tower->GetDamageState(), 0);
    EXPECT_TRUE(tower->SetDamageState(2));
    EXPECT_FALSE(hut->SetDamageState(5));
    EXPECT_EQ(hut->GetDamageState(), 0);
    for (auto* o : {tower.get(), hut.get(), &unknown}) o->Destroy();
}

TEST_F(SimpleObjects, LevelOfDetailAndDrawDistance) {
    struct Row {
        float metres;
        unsigned lod;
    };
    // The function takes a squared distance. The limits 70 and 250 belong to the coarser level,
    // and beyond 250 it stays at level 2: whether the object is drawn at all is not decided here.
    for (const Row& r : {Row{0, 0}, Row{69, 0}, Row{70, 1}, Row{249.9f, 1}, Row{250, 2}, Row{1499, 2}})
        EXPECT_EQ(CSimpleObject::LodForDistanceSq(r.metres * r.metres), r.lod) << r.metres;

    // Three levels, each with its own material: the queued one tells the level.
    meshw::Mesh mesh;
    bool started = false;
    for (const char* m : {"lod0", "lod1", "lod2"}) {
        meshw::Builder b;
        b.BeginSubset(m);
        b.Box({-1, 0, -1}, {1, 1, 1});
        mesh.lods.push_back(b.Finish(mesh.boxMin, mesh.boxMax, started));
        materials += std::string("<MATERIAL id=\"") + m + "\"/>";
    }
    AddMesh("lods", meshw::WriteMesh(mesh));
    Start();
    auto o = Make(u"lods", Vector3(0, 0, 0));
    // The object stands at the origin, so the eye's x is the distance. Each call starts a new
    // frame with empty layers, so the ids it returns come from this one Render. A material queued
    // twice would show up as its id written twice.
    auto queuedAt = [&](float metres) -> std::string {
        WorldMaterialFrame().frameNumber++;
        for (auto& layer : WorldMaterialFrame().layers) layer.clear();
        FXScene().eye[0] = metres;
        o->Render();
        std::string ids;
        for (auto& layer : WorldMaterialFrame().layers)
            for (CMaterial* m : layer) ids += m->GetId().ToUtf8();
        return ids;
    };
    EXPECT_EQ(queuedAt(69), "lod0");
    EXPECT_EQ(queuedAt(70), "lod1");
    EXPECT_EQ(queuedAt(250), "lod2");
    // The default limit of 1500 m still belongs to the visible range, and the last level is used
    // up to it.
    EXPECT_EQ(queuedAt(1500), "lod2");
    EXPECT_EQ(queuedAt(1500.5f), "");
    o->Destroy();
}

TEST_F(SimpleObjects, ContoursBecomeAreasTwoPointContoursAreSkipped) {
    // A dummy's name gives the kind of area (v vehicle, s soldier, h opaque), the contour number
    // and the point number.
    AddMesh("wall", BoxMesh({-1, 0, -1}, {1, 1, 1},
                            {At("v0_01", 0, 0, 0), At("v0_02", 1, 0, 0), At("v0_03", 1, 0, 1),  // contour 0
                             At("v1_01", 0, 0, 0), At("v1_02", 1, 0, 0),                        // two points
                             At("v2_01", 0, 0, 0), At("v2_02", 2, 0, 0), At("v2_03", 2, 0, 2),  // contour 2
                             At("v4_01", 0, 0, 0), At("v4_02", 1, 0, 0), At("v4_03", 1, 0, 1),  // after a gap
                             At("s0_01", 0, 0, 0), At("s0_02", 1, 0, 0), At("s0_03", 1, 0, 1),
                             At("h0_01", 0, 0, 0), At("h0_02", 1, 0, 0), At("h0_03", 1, 0, 1)}));
    Start();
    auto wall = Make(u"wall", Vector3(100, 200, 0));
    const auto& vehicle = wall->GetAreas(0, kAreaVehicleBounding);
    // Contour 1 has too few points and is left out, but the search goes on to contour 2. The
    // missing contour 3 ends it, so contour 4 is not found.
    ASSERT_EQ(vehicle.size(), 2u);
    EXPECT_EQ(wall->GetAreas(0, kAreaSoldierBounding).size(), 1u);
    EXPECT_EQ(wall->GetAreas(0, kAreaOpaque).size(), 1u);
    // Model (x, y, z) lies at world (-z, x) from the object.
    ASSERT_EQ(vehicle[1]->GetCount(), 3);
    // This is contour 2, which moved up to index 1. Its second point (2, 0, 0) lies at (100 - 0,
    // 200 + 2) and its third (2, 0, 2) at (100 - 2, 200 + 2). The model's y is height and has no
    // place in the area.
    EXPECT_DOUBLE_EQ(vehicle[1]->GetPoint(1).x, 100.0);
    EXPECT_DOUBLE_EQ(vehicle[1]->GetPoint(1).y, 202.0);
    EXPECT_DOUBLE_EQ(vehicle[1]->GetPoint(2).x, 98.0);
    EXPECT_DOUBLE_EQ(vehicle[1]->GetPoint(2).y, 202.0);
    EXPECT_EQ(vehicle[1]->GetKind(), kAreaVehicleBounding);
    wall->Destroy();
}

// Dummy numbers run past one digit (two digits at least, then as many as
// needed), and the broken model's explosions carry its state's number.
TEST_F(SimpleObjects, NumberedDummiesPastNine) {
    std::vector<meshw::Dummy> dummies;
    for (int j = 1; j <= 12; ++j) {
        char name[16];
        std::snprintf(name, sizeof name, "h0_%02d", j);
        dummies.push_back(At(name, float(j), 0, 0));
    }
    for (int j = 1; j <= 100; ++j) {
        char name[24];
        // "%02d" sets a least width, not a greatest: the numbers run 01, 02 and so on up to 99,
        // and then 100 with three digits.
        std::snprintf(name, sizeof name, "explosion0_%02d", j);
        dummies.push_back(At(name, 0, float(j), 0));
    }
    // Without a door the ten windows below would give no covers.
    dummies.push_back(At("door0_01", 0, 0, 0));
    for (int j = 1; j <= 10; ++j) {
        char name[16];
        std::snprintf(name, sizeof name, "win0_%02d", j);
        dummies.push_back(At(name, float(j), 0, 0));
    }
    AddMesh("fort", BoxMesh({-1, 0, -1}, {1, 1, 1}, dummies));
    // In the model of state 1 only names with explosion1_ count. The explosion0_02 here must not
    // be taken, so one point is expected for that state.
    AddMesh("fort_d1", BoxMesh({-1, 0, -1}, {1, 1, 1}, {At("explosion1_01", 1, 2, 3), At("explosion0_02", 0, 0, 0)}));
    Start();
    auto fort = Make(u"fort");
    const auto& opaque = fort->GetAreas(0, kAreaOpaque);
    ASSERT_EQ(opaque.size(), 1u);
    EXPECT_EQ(opaque[0]->GetCount(), 12);
    EXPECT_EQ(fort->GetExplosionPoints(0).size(), 100u);
    EXPECT_EQ(fort->GetDoorCovers(0).size(), 10u);
    EXPECT_EQ(fort->GetExplosionPoints(1).size(), 1u);
    fort->Destroy();
}

TEST_F(SimpleObjects, FlagsLendAndTakeBackAreas) {
    // Declared before the object, so it is destroyed after it and the hooks are still there when
    // the object takes its areas back.
    AreaSink sink;
    AddMesh("block", BoxMesh({-1, 0, -1}, {1, 1, 1},
                             {At("v0_01", 0, 0, 0), At("v0_02", 1, 0, 0), At("v0_03", 1, 0, 1),
                              At("s0_01", 0, 0, 0), At("s0_02", 1, 0, 0), At("s0_03", 1, 0, 1),
                              At("h0_01", 0, 0, 0), At("h0_02", 1, 0, 0), At("h0_03", 1, 0, 1)}));
    Start();
    auto block = Make(u"block");
    EXPECT_TRUE(sink.listed.empty());  // flags are off by default
    // The flags stand for opaque, soldier and vehicle in this order. SetDamageState lends the
    // areas they ask for, even when the state itself does not change, so two of the three areas
    // are lent here.
    block->SetFlags(1, 0, 1);
    block->SetDamageState(0);
    EXPECT_EQ(sink.listed.size(), 2u);
    EXPECT_EQ(sink.Filed(kAreaOpaque), 1u);
    EXPECT_EQ(sink.Filed(kAreaSoldierBounding), 0u);
    EXPECT_EQ(sink.Filed(kAreaVehicleBounding), 1u);
    // Moving the object moves the lent areas where the trees find them.
    block->MoveTo(Vector3(1000, 1000, 0));
    // The lent contour reaches 1 m from the object, well inside this box, while the place it was
    // lent at, around (100, 200), is far outside. A hit therefore means that the tree was told of
    // the move.
    const Box3 near(Vector3(990, 990, -1), Vector3(1010, 1010, 1));
    EXPECT_NE(sink.trees[kAreaOpaque].QueryBox(near, nullptr), nullptr);
    block->SetFlags(0, 0, 0);
    block->SetDamageState(0);
    EXPECT_TRUE(sink.listed.empty());
    EXPECT_EQ(sink.Filed(kAreaOpaque) + sink.Filed(kAreaVehicleBounding), 0u);
    // Deleting an object with lent areas takes them back first.
    block->SetFlags(1, 1, 1);
    block->SetDamageState(0);
    EXPECT_EQ(sink.listed.size(), 3u);
    block->Destroy();
    EXPECT_TRUE(sink.listed.empty());
    // The flags outlive Destroy and a new Create: no SetFlags follows, and SetDamageState alone
    // lends all three areas again.
    block->Create(device.get(), String(u"block"), Vector3(), Quaternion());
    block->SetDamageState(0);
    EXPECT_EQ(sink.listed.size(), 3u);
    // Deleted without Destroy this time; the destructor has to take the areas back as well.
    block.reset();
    EXPECT_TRUE(sink.listed.empty());
}

TEST_F(SimpleObjects, WindowsBecomeCoversOnlyWithADoor) {
    AddMesh("shed", BoxMesh({-1, 0, -1}, {1, 1, 1}, {At("win0_01", 1, 3, 2)}));
    AddMesh("home", BoxMesh({-1, 0, -1}, {1, 1, 1},
                            {At("door0_01", 0, 0, 5), At("door0_02", 4, 0, 0), At("win0_01", 1, 3, 2),
                             At("win0_02", 4, 1, 0)}));
    Start();
    // The count covers all covers of the program, so only its change is checked.
    const int32_t before = CDoorCoverPoint::LiveCount();
    auto shed = Make(u"shed");
    EXPECT_TRUE(shed->GetDoorCovers(0).empty());
    auto home = Make(u"home", Vector3(100, 200, 10));
    const auto& covers = home->GetDoorCovers(0);
    ASSERT_EQ(covers.size(), 2u);
    // Window (1, 3, 2) lies at world (100 - 2, 200 + 1) at height 10 + 3.
    EXPECT_DOUBLE_EQ(covers[0]->mPoint.x, 98.0);
    EXPECT_DOUBLE_EQ(covers[0]->mPoint.y, 201.0);
    EXPECT_DOUBLE_EQ(covers[0]->mHeight, 13.0);
    // The nearest door on the ground, as a world point: door (0, 0, 5) at
    // (95, 200), door (4, 0, 0) at (100, 204).
    EXPECT_DOUBLE_EQ(covers[0]->mDoorPoint.x, 95.0);
    EXPECT_DOUBLE_EQ(covers[0]->mDoorPoint.y, 200.0);
    // The nearest door is chosen by distance on the ground. Window 1 at (98, 201) has squared
    // distances 10 and 13 to the doors and takes the first. Window 2 lies straight above the
    // second door.
    EXPECT_DOUBLE_EQ(covers[1]->mDoorPoint.x, 100.0);
    EXPECT_DOUBLE_EQ(covers[1]->mDoorPoint.y, 204.0);
    EXPECT_FLOAT_EQ(covers[0]->mValue, 2.0f);
    EXPECT_EQ(covers[0]->mState, 2);
    EXPECT_TRUE(covers[0]->mActive);
    // The covers are added after the three entries already there, and each one remembers its index
    // in the shared list: 3 and 4.
    std::vector<CCoverPoint*> list(3, nullptr);
    home->CollectDoorCovers(list);
    ASSERT_EQ(list.size(), 5u);
    EXPECT_EQ(list[3], covers[0].get());
    EXPECT_EQ(covers[1]->mIndex, 4);
    EXPECT_EQ(CDoorCoverPoint::LiveCount(), before + 2);
    std::vector<CDoorCoverPoint*> released;
    // The hook writes to a local vector, so it is reset before the test ends. The covers are
    // already gone when the vector is checked, so its pointers are counted and not followed.
    DoorCovers().released = [&](CDoorCoverPoint* c) { released.push_back(c); };
    home->Destroy();
    home.reset();
    EXPECT_EQ(released.size(), 2u);
    EXPECT_EQ(CDoorCoverPoint::LiveCount(), before);
    DoorCovers() = DoorCoverHooks();
    shed->Destroy();
}

TEST_F(SimpleObjects, PowerfulShellBreaksAtOnceAndTheOldModelSinks) {
    AddMesh("bunker", BoxMesh({-1, 0, -1}, {1, 1, 1}, {At("bombs", 0, 5, 0), At("explosion0_01", 1, 2, 3)}));
    AddMesh("bunker_d1", BoxMesh({-1, 0, -1}, {1, 1, 1}));
    Start();
    auto o = Make(u"bunker", Vector3(100, 200, 0));
    ASSERT_EQ(o->GetHitsToBreak(), 5);
    // A particle manager without descriptions logs each explosion it is asked for.
    InstallParticleManager(String(u"no_particles.xml"));
    // The log may hold lines from before, so only what follows this point is counted.
    const size_t logStart = ReadLog(kMainLog).size();
    // The two shells differ only in name and in 80 against 81. A value of 80 is one ordinary hit
    // out of the five needed, and one above 80 breaks the object whatever its hit count.
    const CShellInfo weak(String(), String(), u"weak", true, 80.0, 10.0);
    const CShellInfo strong(String(), String(), u"strong", true, 81.0, 10.0);
    EXPECT_EQ(o->OnExplosion(&weak, Vector3()), nullptr);
    EXPECT_EQ(o->GetHitsTaken(), 1);
    EXPECT_EQ(o->GetDamageState(), 0);
    FXScene().worldTime = 10.0;
    o->OnExplosion(&strong, Vector3());
    EXPECT_EQ(o->GetDamageState(), 1);
    // The hit count starts again from 0 with the new model.
    EXPECT_EQ(o->GetHitsTaken(), 0);
    EXPECT_TRUE(o->IsCollapsing());
    EXPECT_EQ(Count(ReadLog(kMainLog).substr(logStart), "SpawnAt: no particle system for destroyed objects"), 1u);
    // The explosion dummy (1, 2, 3) at the object's place (100, 200, 0): x is 100 - 3, y is 200 +
    // 1 and the height is 2.
    EXPECT_EQ(o->GetExplosionPoints(0), std::vector<Vector3>{Vector3(97, 201, 2)});
    ReleaseParticleManager();
    // One second on, the intact model is queued 4.9 m lower; after two it is gone.
    FXScene().worldTime = 11.0;
    WorldMaterialFrame().frameNumber++;
    // Starts the recorded matrix at the object's own place, so a Render that did not shift the old
    // model would fail the next check.
    effect.world = o->GetWorldMatrix();
    o->Render();
    // Free fall from rest: half of 9.8 times one second squared.
    EXPECT_FLOAT_EQ(effect.world.m[3][2], -4.9f);
    FXScene().worldTime = 12.5;
    o->Render();
    // World time is now 2.5 s after the break, past the two seconds of sinking. The end is checked
    // after another Render.
    EXPECT_FALSE(o->IsCollapsing());
    // No further model: more hits change nothing.
    o->OnExplosion(&strong, Vector3());
    EXPECT_EQ(o->GetDamageState(), 1);
    // In the last state hits are not even counted.
    EXPECT_EQ(o->GetHitsTaken(), 0);
    o->Destroy();
}

TEST_F(SimpleObjects, HitsBreakOnlyOneHitObjects) {
    AddMesh("fence", BoxMesh({-1, 0, -1}, {1, 1, 1}));
    AddMesh("fence_d1", BoxMesh({-1, 0, -1}, {1, 1, 1}));
    AddMesh("gate", BoxMesh({-1, 0, -1}, {1, 1, 1}, {At("bombs", 0, 2, 0)}));
    AddMesh("gate_d1", BoxMesh({-1, 0, -1}, {1, 1, 1}));
    Start();
    auto fence = Make(u"fence");
    auto gate = Make(u"gate");
    // The fence has no bombs dummy and so breaks at one hit. The gate needs two, and a hit of this
    // sort does not break it.
    fence->OnHit(Point2d{0, 0});
    gate->OnHit(Point2d{0, 0});
    EXPECT_EQ(fence->GetDamageState(), 1);
    EXPECT_EQ(gate->GetDamageState(), 0);
    gate->SetHitCount(7);
    // A count above the hits needed is held at that number, so 7 becomes 2.
    EXPECT_EQ(gate->GetHitsTaken(), 2);
    fence->Destroy();
    gate->Destroy();
}

TEST_F(SimpleObjects, SavedRecordWithAndWithoutState) {
    AddMesh("ab", BoxMesh({-1, 0, -1}, {1, 1, 1}));
    AddMesh("ab_d1", BoxMesh({-1, 0, -1}, {1, 1, 1}));
    Start();
    auto o = Make(u"ab", Vector3(1, 2, 3));
    o->SetFlags(1, 0, 1);
    o->SetDamageState(1);
    // Only the low byte of the flag chooses the form of the record, so 0x100 writes the full one,
    // just as 0 does.
    for (int flag : {0, 1, 0x100}) {
        MemFile f;
        f.Open(String(u"mem"), kFileReadWrite);
        o->Save(f, flag);
        const bool full = (flag & 0xFF) == 0;
        // The 16 extra bytes are the damage state and the three flags. The type id is not part of
        // this record.
        EXPECT_EQ(f.GetSize(), full ? 52u : 36u) << flag;
        f.Seek(0, kSeekSet);
        CSimpleObject back;
        // Load is not told the flag; it gets the size of the record. From the short form, state
        // and flags come back as 0.
        ASSERT_EQ(back.Load(device.get(), f, f.GetSize()), S_OK);
        EXPECT_EQ(back.GetDamageState(), full ? 1 : 0);
        EXPECT_EQ(back.GetFlagOpaque(), full ? 1 : 0);
        EXPECT_EQ(back.GetFlagSoldier(), 0);
        EXPECT_EQ(back.GetFlagVehicle(), full ? 1 : 0);
        back.Destroy();
    }
    o->Destroy();
}

TEST_F(SimpleObjects, CloneCopiesPlacementNotStateAndKeepsTheKind) {
    AddMesh("barn", BoxMesh({-1, 0, -1}, {1, 1, 1}));
    AddMesh("barn_d1", BoxMesh({-1, 0, -1}, {1, 1, 1}));
    // The last argument makes this a gaia mesh, which the gaia object made from it below reports
    // as its model's type.
    AddMesh("rock", BoxMesh({-1, 0, -1}, {1, 1, 1}), true);
    Start();
    const Quaternion q = Quaternion::FromAxisAngle(Vector3::UnitZ, 0.5f);
    auto barn = Make(u"barn", Vector3(10, 20, 30), false, q);
    // State and flags are set to something other than their defaults, so the zeros found in the
    // copy show that they were not carried over.
    barn->SetDamageState(1);
    barn->SetFlags(1, 1, 1);
    std::unique_ptr<CWorldObject> copy(barn->Clone());
    ASSERT_NE(copy, nullptr);
    auto* simple = dynamic_cast<CSimpleObject*>(copy.get());
    ASSERT_NE(simple, nullptr);
    EXPECT_EQ(simple->GetName(), String(u"barn"));
    EXPECT_EQ(simple->GetPosition(), Vector3(10, 20, 30));
    // Compared exactly: the rotation is handed over as it is, not worked out again from an angle.
    EXPECT_EQ(simple->GetRotation(), q);
    EXPECT_EQ(simple->GetDamageState(), 0);
    EXPECT_EQ(simple->GetFlagOpaque(), 0);

    auto rock = Make(u"rock", Vector3(), true);
    EXPECT_EQ(rock->GetTypeId(), uint32_t(kObjectGaia));
    EXPECT_EQ(rock->GetModel(0)->GetType(), rtGaia);
    // Called through the simple class's pointer, so the type id below shows that Clone makes an
    // object of the real class.
    std::unique_ptr<CWorldObject> rockCopy(rock->Clone());
    ASSERT_NE(rockCopy, nullptr);
    EXPECT_EQ(rockCopy->GetTypeId(), uint32_t(kObjectGaia));
    // The casts give the list one element type, which a braced list in a range for needs. The
    // pointer simple is left out because it is the same object as copy.
    for (CWorldObject* o : {static_cast<CWorldObject*>(barn.get()), copy.get(), static_cast<CWorldObject*>(rock.get()),
                            rockCopy.get()})
        o->Destroy();
}

TEST_F(SimpleObjects, BoxFootprintAndTurningAreas) {
    AddMesh("slab", BoxMesh({-2, -1, -3}, {2, 1, 3},
                            {At("h0_01", 0, 0, 0), At("h0_02", 0, 0, -10), At("h0_03", 1, 0, -10)}));
    Start();
    auto slab = Make(u"slab", Vector3(100, 200, 0));
    // The model box is placed by the world matrix alone.
    EXPECT_EQ(slab->GetBox()->min, Vector3(98, 199, -3));
    EXPECT_EQ(slab->GetBox()->max, Vector3(102, 201, 3));
    EXPECT_TRUE(slab->TestFootprint(Point2d{101.9, 200.9}));
    // The footprint ends at the box's side, x = 102.
    EXPECT_FALSE(slab->TestFootprint(Point2d{102.1, 200}));
    // h0_02 lies 10 m along +x; a quarter turn takes it 10 m along +y.
    const CAreaPolygon& area = *slab->GetAreas(0, kAreaOpaque)[0];
    EXPECT_DOUBLE_EQ(area.GetPoint(1).x, 110.0);
    slab->RotateTo(Quaternion::FromAxisAngle(Vector3::UnitZ, float(M_PI / 2)));
    // The reference to the area was taken before the turn, so this relies on the area being moved
    // in place. The tolerance is there because a quarter turn in float does not give exact zeros.
    EXPECT_NEAR(area.GetPoint(1).x, 100.0, 1e-4);
    EXPECT_NEAR(area.GetPoint(1).y, 210.0, 1e-4);
    // The quarter turn about z also brings the object's heading to +y, in step with its area.
    EXPECT_NEAR(slab->GetHeadingY(), 1.0, 1e-6);
    slab->Destroy();
}
