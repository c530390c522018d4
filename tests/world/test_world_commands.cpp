// The world's object list and editing commands: the selection angle and the
// turn, heights, whole-map shifts, deleting, groups and the edit mode.

#include <gtest/gtest.h>

#include <cmath>

#include "Engine/core/CmdManager.h"
#include "Engine/world/CameraView.h"
#include "Engine/world/MapManager.h"
#include "Engine/objects/SimpleObject.h"
#include "world/WorldTestEnv.h"

namespace {

// A decal stand-in: the world keeps it in its list but never frees it.
struct Decal : CWorldObject {
    // The type id is set in the constructor so that it is already there when the object is handed
    // to AddObject.
    Decal() { mTypeId = kObjectRoad; }
    void Render() override {}
    // Creation succeeds without loading anything, so a decal can be created under a name for which
    // no mesh was added.
    HRESULT OnCreate() override { return S_OK; }
    HRESULT OnDestroy() override { return S_OK; }
};

// Counts live instances, so a test can tell an object that was freed from one that only left the
// list. The destructor is virtual, so deleting through a CWorldObject pointer is counted too.
struct Counted : CSimpleObject {
    static inline int alive = 0;
    Counted() { ++alive; }
    ~Counted() override { --alive; }
};

class Commands : public worldtest::WorldTest {
protected:
    void SetUp() override {
        worldtest::WorldTest::SetUp();
        // A skip raised in the base SetUp only returns from that function, so it has to be checked
        // here before anything uses the device.
        if (IsSkipped())
            return;
        AddMesh("box", objtest::BoxMesh({-1, 0, -1}, {1, 1, 1}));
        StartAll();
        world = std::make_unique<CWorld>();
        console = CCmdManager::Instance();
    }
    // Creates a box and puts it in the world's list without selecting it. From then on the world
    // looks after the object; a test that takes it out with RemoveObject has to destroy and delete
    // it itself.
    CWorldObject* Place(Vector3 at, Quaternion q = Quaternion()) {
        auto* o = new Counted;
        EXPECT_EQ(o->Create(device.get(), String(u"box"), at, q), S_OK);
        world->AddObject(o);
        return o;
    }
    // Two objects, the first of the selection's order (by serial, not by
    // address, which follows the heap) at a, the other at b.
    std::pair<CWorldObject*, CWorldObject*> PlaceTwo(Vector3 a, Vector3 b) {
        CWorldObject* p = Place(a);
        CWorldObject* q = Place(b);
        // Positions and pointers are both exchanged, so the first of the pair has the lower serial
        // and still stands at a. With serials 8 and 5, the object numbered 8 moves to b, the one
        // numbered 5 moves to a, and 5 is returned first.
        if (q->GetSerial() < p->GetSerial()) {
            p->MoveTo(b);
            q->MoveTo(a);
            std::swap(p, q);
        }
        // Both are added to whatever is already selected, so a caller that wants only these two
        // clears the selection beforehand.
        world->GetSelection().Add(p);
        world->GetSelection().Add(q);
        return {p, q};
    }
    // The result of the line is dropped; the tests judge a command by what it did to the world.
    void Run(const char16_t* line) { console->ExecuteLine(line, false); }
    CCmdManager* console = nullptr;
};

void ExpectAt(const CWorldObject* o, Vector3 p) {
    EXPECT_NEAR(o->GetPosition().x, p.x, 1e-3f);
    EXPECT_NEAR(o->GetPosition().y, p.y, 1e-3f);
    EXPECT_NEAR(o->GetPosition().z, p.z, 1e-3f);
}

}  // namespace

TEST_F(Commands, OneObjectsAngle) {
    EXPECT_EQ(world->GetSelectionAngle(), 0.0f);
    world->SetSelectionAngle(45.0f);  // nothing selected: nothing happens
    // A quarter turn about the vertical axis, given in radians here and read back as 90 because
    // the selection angle is in degrees.
    CWorldObject* o = Place(Vector3(10, 10, 0), Quaternion::FromAxisAngle(Vector3::UnitZ, float(M_PI / 2)));
    world->GetSelection().Add(o);
    EXPECT_NEAR(world->GetSelectionAngle(), 90.0f, 1e-3f);
    // Writing back the value just read must change nothing, which shows that the setter takes an
    // absolute angle and does not add a turn.
    world->SetSelectionAngle(world->GetSelectionAngle());
    EXPECT_NEAR(world->GetSelectionAngle(), 90.0f, 1e-3f);
    struct Row {
        float written, reads;
    };
    for (const Row r : {Row{370.0f, 10.0f}, Row{-30.0f, 330.0f}, Row{720.0f, 0.0f}, Row{180.0f, 180.0f}}) {
        world->SetSelectionAngle(r.written);
        // The difference is taken on the circle, shifted so that equality lands on 180. If 0 is
        // expected and 359.999 is read, the sum is 899.999 and the remainder 179.999, which
        // passes; a plain comparison would fail.
        EXPECT_NEAR(std::fmod(world->GetSelectionAngle() + 360.0f - r.reads + 180.0f, 360.0f), 180.0f, 1e-2f)
            << r.written;
    }
    // A rotation that is not unit gives no NaN.
    o->SetRotation(Quaternion(0, 0, 3, 0.5f));
    EXPECT_FALSE(std::isnan(world->GetSelectionAngle()));
}

TEST_F(Commands, SeveralObjectsCircleTheirCentre) {
    for (bool shift : {false, true}) {
        // The pair from the first pass stays in the world but must leave the selection, or it
        // would shift the centre of the second.
        world->GetSelection().Clear();
        auto [first, other] = PlaceTwo(Vector3(10, 0, 2), Vector3(0, 0, 5));
        EXPECT_NEAR(world->GetSelectionAngle(), 0.0f, 1e-4f);
        world->SetInputModifiers(shift ? 4u : 0u);
        // Cleared after the objects are placed, so that only the turn can set it.
        world->mObjectsChanged = 0;
        world->SetSelectionAngle(90.0f);
        // The centre is (5, 0). The first object's offset (5, 0) turns by 90 degrees into (0, 5)
        // and the other's (-5, 0) into (0, -5). Each keeps its own height, 2 and 5.
        ExpectAt(first, {5, 5, 2});
        ExpectAt(other, {5, -5, 5});
        EXPECT_EQ(world->mObjectsChanged, 1);
        const Quaternion& q = first->GetRotation();
        // With modifier 4 the objects circle the centre but keep their own rotation. Without it
        // each one also turns by the same 90 degrees.
        if (shift) {
            EXPECT_NEAR(q.w, 1.0f, 1e-5f);
        } else {
            // A turn of 90 degrees about z has the sine of 45 degrees as its z part. The sign is
            // ignored because a quaternion and its negative are the same rotation.
            EXPECT_NEAR(std::fabs(q.z), std::sin(M_PI / 4), 1e-5f);
        }
        // This holds in both passes, although the shifted one leaves the rotations alone: with
        // several objects the angle comes from where they stand around their centre.
        EXPECT_NEAR(world->GetSelectionAngle(), 90.0f, 1e-3f);
    }
}

TEST_F(Commands, HeightsAndWholeMapShifts) {
    auto [a, b] = PlaceTwo(Vector3(1, 1, 4), Vector3(2, 2, 6));
    WString text;
    console->GetVariable(String(u"obj.height"), text);
    EXPECT_EQ(text, u"0");  // two selected
    // Writing is ignored as well while two objects are selected; the same line takes effect once
    // only one is left.
    console->SetVariable(String(u"obj.height"), u"9");
    ExpectAt(a, {1, 1, 4});
    world->GetSelection().Remove(b);
    console->SetVariable(String(u"obj.height"), u"9");
    ExpectAt(a, {1, 1, 9});
    auto* decal = new Decal;
    decal->Create(device.get(), String(u"road"), Vector3(50, 50, 0), Quaternion());
    world->AddObject(decal);
    Run(u"obj.allmovex 5");
    Run(u"obj.allmovey -2");
    // The shifts of 5 and -2 take (1, 1) to (6, -1) and leave the height of 9 set above.
    ExpectAt(a, {6, -1, 9});
    ExpectAt(b, {7, 0, 6});  // not selected, moved all the same
    ExpectAt(decal, {55, 48, 0});
    // The decal is taken out of the list before it is deleted, so that the world keeps no pointer
    // to freed memory.
    world->RemoveObject(decal);
    decal->Destroy();
    delete decal;
}

TEST_F(Commands, MovedObjectsAreDrawnWhereTheyNowAre) {
    // Objects out of view, brought into it by each command: the map's bins
    // hold them only when the move filed them again.
    CMapManager map;
    worldtest::FreeCamera camera;
    camera.Look(Vector3(4000, 3000, 120), Vector3(4000, 3600, 20));
    CameraView().camera = [&camera] { return &camera; };
    // Both moves end at (4000, 3400), which is 400 in front of the camera: 2000 + 2000 along x in
    // the first row, 900 + 2500 along y in the second.
    struct Row {
        const char16_t* line;
        Vector3 from;
        bool selected;
    } rows[] = {
        {u"obj.allmovex 2000", Vector3(2000, 3400, 0), false},
        {u"obj.allmovey 2500", Vector3(4000, 900, 0), false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(WideToUtf8(r.line));
        // The loop walks a copy because RemoveObject changes the list itself.
        for (CWorldObject* o : std::vector<CWorldObject*>(world->GetObjects())) {
            world->RemoveObject(o);
            o->Destroy();
            delete o;
        }
        CWorldObject* o = Place(r.from);
        ASSERT_TRUE(map.updateObjects());
        // The object has to be out of view first; otherwise finding it after the command would not
        // prove that the move filed it again.
        EXPECT_TRUE(map.GetSimpleObjects().empty());
        Run(r.line);
        ASSERT_TRUE(map.updateObjects());
        EXPECT_EQ(map.GetSimpleObjects(), std::vector<CWorldObject*>{o});
    }
    // Raised far above the view and back: filed where it is each time.
    CWorldObject* o = world->GetObjects().at(0);
    // The height variable acts on a selection of one object.
    world->GetSelection().Add(o);
    console->SetVariable(String(u"obj.height"), u"5000");
    ASSERT_TRUE(map.updateObjects());
    EXPECT_TRUE(map.GetSimpleObjects().empty());
    Run(u"obj.moveZero");
    ASSERT_TRUE(map.updateObjects());
    EXPECT_EQ(map.GetSimpleObjects(), std::vector<CWorldObject*>{o});
    // The objects leave the map's tree before the map goes.
    world->GetSelection().Clear();
    // The map is a local and dies before the fixture's world, so the objects cannot be left for
    // the world to clean up.
    for (CWorldObject* left : std::vector<CWorldObject*>(world->GetObjects())) {
        world->RemoveObject(left);
        left->Destroy();
        delete left;
    }
    // The hook refers to the local camera and must not outlive it.
    CameraView() = CameraViewHooks();
}

TEST_F(Commands, DeletingDropsEveryReferenceAndFrees) {
    // The count is taken before any object is placed, so the final figure covers all that this
    // test made.
    const int before = Counted::alive;
    auto [a, b] = PlaceTwo(Vector3(1, 1, 0), Vector3(2, 2, 0));
    CWorldObject* kept = Place(Vector3(3, 3, 0));
    // Grouping and copying give the two objects further places that refer to them, each of which
    // the delete command has to clear.
    world->GroupSelection(WString());
    world->CopySelection(0);
    ASSERT_EQ(world->GetGroups().size(), 1u);
    auto* outside = new Counted;  // selected, not in the list
    outside->Create(device.get(), String(u"box"), Vector3(), Quaternion());
    world->GetSelection().Add(outside);
    // An argument of 1 makes the command do nothing, so all three listed objects remain.
    Run(u"obj.delete 1");
    EXPECT_EQ(world->GetObjects().size(), 3u);
    Run(u"obj.delete");
    EXPECT_EQ(world->GetObjects(), std::vector<CWorldObject*>{kept});
    EXPECT_TRUE(world->GetSelection().IsEmpty());
    EXPECT_TRUE(world->GetClipboard().IsEmpty());
    EXPECT_TRUE(world->GetGroups().empty());
    // Of the four objects made here, only the two that were both selected and listed are freed.
    // The outside one merely loses its selection, so the test still has to free it.
    EXPECT_EQ(Counted::alive, before + 2);  // kept and outside
    outside->Destroy();
    delete outside;
    (void)a, (void)b;
}

TEST_F(Commands, Groups) {
    auto [a, b] = PlaceTwo(Vector3(1, 1, 0), Vector3(2, 2, 0));
    CWorldObject* c = Place(Vector3(3, 3, 0));
    world->GroupSelection(WString());
    CEditSelection* ab = world->FindGroupOf(a);
    ASSERT_NE(ab, nullptr);
    EXPECT_EQ(world->FindGroupOf(b), ab);
    // One selected object keeps its group.
    world->GetSelection().Clear();
    world->GetSelection().Add(a);
    // A selection of one is left as it is, so the group shared with b survives.
    world->GroupSelection(WString());
    EXPECT_EQ(world->FindGroupOf(a), ab);
    // Two: every group of either is replaced by one new group of the two.
    world->GetSelection().Add(c);
    world->GroupSelection(WString());
    ASSERT_EQ(world->GetGroups().size(), 1u);
    // b was not selected, but the group it shared with a was dissolved, which leaves it in no
    // group.
    EXPECT_EQ(world->FindGroupOf(b), nullptr);
    EXPECT_EQ(world->FindGroupOf(a), world->FindGroupOf(c));
    Run(u"obj.ungroup");
    EXPECT_TRUE(world->GetGroups().empty());
    world->GetSelection().Add(b);
    world->GroupSelection(WString());
    Run(u"obj.ungroupall");
    EXPECT_TRUE(world->GetGroups().empty());
}

TEST_F(Commands, EditModeMoveModeAndSwaps) {
    CWorldObject* o = Place(Vector3(1, 1, 0));
    CWorldObject* p = Place(Vector3(2, 2, 0));
    world->GetSelection().Add(o);
    console->SetVariable(String(u"obj.edit"), u"1");
    // Writing 1 to the variable gives edit mode 2, and switching on also empties the selection.
    EXPECT_EQ(world->GetEditMode(), 2);
    EXPECT_TRUE(world->GetSelection().IsEmpty());
    world->GetSelection().Add(o);
    // Any clearing would show here, because the object was selected again just before.
    console->SetVariable(String(u"obj.edit"), u"5");  // already on: nothing
    EXPECT_FALSE(world->GetSelection().IsEmpty());
    console->SetVariable(String(u"obj.edit"), u"0");
    EXPECT_EQ(world->GetEditMode(), 0);
    world->GetSelection().Add(o);
    Run(u"obj.movemode");
    EXPECT_EQ(world->mMoveObjects, 1);
    Run(u"obj.movemode");
    EXPECT_EQ(world->mMoveObjects, 0);
    world->GetSelection().Clear();
    Run(u"obj.movemode");
    // The toggle needs a selection: with none, the mode stays off.
    EXPECT_EQ(world->mMoveObjects, 0);
    EXPECT_EQ(world->SwapObjects(o, o), S_OK);
    EXPECT_EQ(world->SwapObjects(o, p), S_OK);
    EXPECT_EQ(world->GetObjects(), (std::vector<CWorldObject*>{p, o}));
    // Never added to the world, so both swapping and removing it have to fail.
    Decal absent;
    EXPECT_EQ(world->SwapObjects(o, &absent), E_FAIL);
    EXPECT_EQ(world->RemoveObject(&absent), E_FAIL);
    world->mObjectsChanged = 0;
    EXPECT_EQ(world->RemoveObject(p), S_OK);
    EXPECT_EQ(world->mObjectsChanged, 1);
    // RemoveObject only takes the object out of the list; destroying and deleting it is left to
    // the caller.
    p->Destroy();
    delete p;
    // Neither command has a target here, so the object still in the list must stay unfrozen.
    Run(u"obj.freeze");  // nothing selected
    Run(u"obj.unfreeze");
    EXPECT_FALSE(o->IsFrozen());
}
