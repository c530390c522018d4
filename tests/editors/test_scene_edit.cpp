// The world's scene editor as key and mouse sequences over placed objects
// of a level made through the engine: stamping copies along a line while
// turning, the paste drag, frame and polygon selection, Ctrl+C and Ctrl+V
// through the keyboard state, and the draw-limit keys. Nothing starts its
// gestures yet, so the tests set the gesture fields a button-down would.

#include <cmath>

#include "EditorsTestEnv.h"
#include "Engine/editors/SceneEdit.h"
#include "Engine/graphics/D3dDevice.h"
#include "Engine/world/World.h"
#include "Engine/objects/SimpleObject.h"

namespace {

using namespace edtest;

InputEvent Key(int32_t code) {
    InputEvent e;
    e.code = code;
    return e;
}

class SceneTest : public EditorsEngineTest {
protected:
    SceneTest() { startLevel = u"SceneLevel"; }
    void Started() override {
        world = CWorld::Instance();
        ASSERT_NE(world, nullptr);
        scene = dynamic_cast<CSceneEdit*>(world->FindEditor(String(u"scene")));
        ASSERT_NE(scene, nullptr);
        ASSERT_NE(dynamic_cast<CTriggersEdit*>(world->FindEditor(String(u"Triggers"))), nullptr);
        ASSERT_NE(dynamic_cast<CStrategicPointsEdit*>(world->FindEditor(String(u"StrategicPoints"))), nullptr);
        box = Place(100, 100);
    }
    void TearDown() override {
        KeyboardState() = nullptr;
        EditorsEngineTest::TearDown();
    }
    CWorldObject* Place(float x, float y) {
        CWorldObject* o = CSimpleObject::CreateInstance();
        EXPECT_EQ(o->Create(CD3dDevice::Instance(), String(u"box"), Vector3(x, y, Ground(x, y)), Quaternion()), S_OK);
        world->AddObject(o);
        return o;
    }
    int32_t LeftUp() { return scene->OnMouseUp(Key(0)); }
    // The stamping gesture from the box, released with the cursor at (x, y).
    void Stamp(double x, double y, float gap, float baseAngle = 0.0f) {
        world->GetSelection().Clear();
        world->GetSelection().Add(box);
        SceneGestures& g = scene->Gesture();
        g.turning = g.copyLine = true;
        g.pivot = box->GetPosition();
        g.gap = gap;
        g.baseAngle = baseAngle;
        At(x, y);
        EXPECT_EQ(LeftUp(), 1);
        EXPECT_FALSE(g.turning || g.copyLine);
    }
    std::vector<double> CopiesX() const {
        std::vector<double> xs;
        for (CWorldObject* o : world->GetObjects())
            if (o != box)
                xs.push_back(std::round(o->GetPosition().x * 1000.0) / 1000.0);
        return xs;
    }

    CWorld* world = nullptr;
    CSceneEdit* scene = nullptr;
    CWorldObject* box = nullptr;
};

TEST_F(SceneTest, StampingAlongALine) {
    struct Row {
        const char* what;
        double length;
        float gap;
        std::vector<double> copies;  // x of the pasted copies
        bool clipboard;              // the box went to the clipboard
    };
    const Row rows[] = {
        {"10.5 m, gap 2", 10.5, 2.0f, {102, 104, 106, 108}, true},
        {"shorter than two gaps", 3.0, 2.0f, {}, true},
        {"gap 0", 10.5, 0.0f, {}, false},
        {"a negative gap", 10.5, -2.0f, {}, false},
        {"no line", 0.0, 2.0f, {}, false},
        {"ten million copies", 10.0, 1e-6f, {}, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        for (CWorldObject* o : std::vector<CWorldObject*>(world->GetObjects()))
            if (o != box) {
                world->RemoveObject(o);
                o->Destroy();
                delete o;
            }
        world->GetClipboard().Clear();
        world->GetSelection().Clear();
        Stamp(100 + r.length, 100, r.gap, 30.0f);
        EXPECT_EQ(CopiesX(), r.copies);
        EXPECT_EQ(!world->GetClipboard().IsEmpty(), r.clipboard);
        // The box turned towards the cursor (heading 0) plus the base angle.
        world->GetSelection().Clear();
        world->GetSelection().Add(box);
        if (r.length > 0.0) {
            EXPECT_NEAR(world->GetSelectionAngle(), 30.0f, 1e-3);
        }
        EXPECT_TRUE(scene->Markers().empty());
    }
    // Without a picked point the turn ends with no console line.
    box->RotateTo(Quaternion());
    scene->Gesture().turning = true;
    NoPoint();
    EXPECT_EQ(LeftUp(), 1);
    EXPECT_FALSE(scene->Gesture().turning);
    EXPECT_NEAR(world->GetSelectionAngle(), 0.0f, 1e-3);
    // Only the left button completes a gesture.
    scene->Gesture().turning = true;
    EXPECT_EQ(scene->OnMouseUp(Key(1)), 0);
    EXPECT_TRUE(scene->Gesture().turning);
}

TEST_F(SceneTest, KeysFlagsCopyPasteAndDrawLimit) {
    struct Row {
        int32_t code;
        int32_t down;  // OnKeyDown's answer
    };
    for (const Row& r : {Row{29, 1}, Row{157, 1}, Row{42, 1}, Row{54, 1}, Row{56, 1}, Row{184, 1}, Row{219, 1},
                         Row{220, 1}, Row{5, 1}, Row{30, 0}, Row{1, 0}}) {
        EXPECT_EQ(scene->OnKeyDown(Key(r.code)), r.down) << r.code;
        EXPECT_EQ(scene->OnKeyUp(Key(r.code)), r.down) << r.code;
    }
    scene->OnKeyDown(Key(5));
    EXPECT_EQ(scene->GetDigitMode(), 4);
    scene->OnKeyUp(Key(5));
    EXPECT_EQ(scene->GetDigitMode(), 1);
    scene->OnKeyDown(Key(42));
    EXPECT_TRUE(scene->ShiftHeld());
    scene->OnKeyUp(Key(54));
    EXPECT_FALSE(scene->ShiftHeld());

    // Draw limit keys, without Ctrl.
    EXPECT_EQ(scene->OnKeyPress(78), 1);
    EXPECT_EQ(world->mDrawLimit, 0);
    EXPECT_EQ(scene->OnKeyPress(78), 1);
    EXPECT_EQ(scene->OnKeyPress(74), 1);
    EXPECT_EQ(world->mDrawLimit, 0);
    EXPECT_EQ(scene->OnKeyPress(55), 1);
    EXPECT_EQ(world->mDrawLimit, -1);
    EXPECT_EQ(scene->OnKeyPress(46), 0);

    // With Ctrl held in the keyboard state every key is handled; C copies
    // the selection, V pastes it at the cursor.
    KeyboardState() = [](int32_t code) { return code == kKeyRightCtrl; };
    EXPECT_EQ(scene->OnKeyPress(30), 1);
    world->GetSelection().Add(box);
    EXPECT_EQ(scene->OnKeyPress(46), 1);
    EXPECT_FALSE(world->GetClipboard().IsEmpty());
    At(150, 120);
    EXPECT_EQ(scene->OnKeyPress(47), 1);
    EXPECT_EQ(CopiesX(), (std::vector<double>{150}));
    KeyboardState() = nullptr;
    EXPECT_EQ(scene->OnKeyPress(47), 0);
}

TEST_F(SceneTest, PasteDragEscapeAndDrop) {
    SceneGestures& g = scene->Gesture();
    // Escape during a drag with nothing selected is not handled.
    g.pasteDrag = true;
    EXPECT_EQ(scene->OnKeyPress(kKeyEscape), 0);
    EXPECT_TRUE(g.pasteDrag);
    // With a selection it goes back to where it was.
    world->GetSelection().Add(box);
    world->GetSelection().BeginDrag(box->GetPosition());
    EXPECT_EQ(scene->OnKeyPress(30), 0) << "only Escape during a drag";
    EXPECT_EQ(scene->OnKeyPress(kKeyEscape), 1);
    EXPECT_FALSE(g.pasteDrag);
    EXPECT_FALSE(world->GetSelection().IsDragging());
    EXPECT_FLOAT_EQ(box->GetPosition().x, 100.0f);
    // Releasing the button drops the drag at the cursor.
    g.pasteDrag = true;
    world->GetSelection().BeginDrag(box->GetPosition());
    At(130, 110);
    EXPECT_EQ(LeftUp(), 1);
    EXPECT_FALSE(g.pasteDrag);
    EXPECT_FLOAT_EQ(box->GetPosition().x, 130.0f);
    EXPECT_FLOAT_EQ(box->GetPosition().y, 110.0f);
}

TEST_F(SceneTest, FrameAndPolygonSelection) {
    CWorldObject* far = Place(300, 300);
    SceneGestures& g = scene->Gesture();
    // A frame needs Shift held at the release.
    g.frameSelection = true;
    g.startX = g.startY = 90;
    At(110, 110);
    EXPECT_EQ(LeftUp(), 1);
    EXPECT_TRUE(world->GetSelection().IsEmpty());
    EXPECT_FALSE(g.frameSelection);
    scene->OnKeyDown(Key(kKeyLeftShift));
    g.frameSelection = true;
    world->GetSelection().Add(far);
    EXPECT_EQ(LeftUp(), 1);
    EXPECT_TRUE(world->GetSelection().Contains(box));
    EXPECT_FALSE(world->GetSelection().Contains(far)) << "the frame replaces the selection";
    EXPECT_EQ(world->mFramePolygon.GetCount(), 0);
    scene->OnKeyUp(Key(kKeyLeftShift));

    // Releasing a Windows key selects inside the polygon drawn (its last
    // point follows the cursor), when it has more than three points.
    world->GetSelection().Clear();
    for (Point2d p : {Point2d{90, 90}, Point2d{110, 90}, Point2d{100, 110}})
        world->mFramePolygon.AddPoint(p);
    scene->OnKeyDown(Key(kKeyLeftWin));
    EXPECT_EQ(scene->OnKeyUp(Key(kKeyLeftWin)), 1);
    EXPECT_TRUE(world->GetSelection().IsEmpty());
    EXPECT_EQ(world->mFramePolygon.GetCount(), 0);
    for (Point2d p : {Point2d{90, 90}, Point2d{110, 90}, Point2d{100, 110}, Point2d{400, 400}})
        world->mFramePolygon.AddPoint(p);
    EXPECT_EQ(scene->OnKeyUp(Key(kKeyRightWin)), 1);
    EXPECT_TRUE(world->GetSelection().Contains(box));
    EXPECT_FALSE(world->GetSelection().Contains(far));
    EXPECT_EQ(world->mFramePolygon.GetCount(), 0);

    // A screen rectangle ends at the release.
    g.screenRect = true;
    g.rect.Start(10, 10);
    g.rect.Drag(40, 30);
    EXPECT_EQ(g.rect.Right(), 40);
    EXPECT_EQ(LeftUp(), 1);
    EXPECT_FALSE(g.screenRect || g.rect.IsActive());
}

}  // namespace
