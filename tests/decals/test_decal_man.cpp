// The decal manager: creation by the tool, copy and paste, deletion,
// reordering, picking through overlaps, editing mode, the console entries,
// track marks from the pool and the map pass's scale.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "tests/decals/DecalTestEnv.h"

namespace {

using decaltest::DecalTest;
using decaltest::Hooks;

// Drives one decal manager from outside, through mouse events, key codes, console commands and
// direct calls, and checks its list against the world's. Hooks stand in for the surroundings: they
// supply the picked ground point and the edit mode, and record the world's objects, the bins and
// the registered editors. They are installed before PostInit, so that its registrations reach
// them. A test sets the pick before it sends a mouse event, and the tests that press on roads
// already laid call Rebin after adding them.
class Manager : public DecalTest {
protected:
    void SetUp() override {
        DecalTest::SetUp();
        wrapper = std::make_unique<CD3dDevice>();
        manager = std::make_unique<CDecalMan>();
        hooks.Install(*manager);
        ASSERT_TRUE(manager->PostInit());
    }
    void TearDown() override {
        // Reset by hand because members are destroyed in reverse order: left to the destructor,
        // hooks would go before the manager that was installed on them. Here the manager goes
        // first, while the hooks and the wrapper still exist.
        manager.reset();
        wrapper.reset();
        DecalTest::TearDown();
    }

    // A left click of the tool at a ground point.
    void Click(float x, float y, int32_t keys = CDecalMan::kKeyLeft) {
        // The pick must be in place before the press, as both the press and the release work with
        // it.
        hooks.PickAt(x, y);
        manager->OnMouseDown(keys, x, y);
        manager->OnMouseUp(keys, x, y);
    }
    // Adds the road both to the manager's list and to the world's, as the tests compare the two.
    // The returned pointer is only for looking at the road: the test never deletes it, and it
    // dangles once the manager has deleted the decal.
    CDecal* AddRoad(std::vector<DecalPoint> points) {
        auto* road = new CRoadDecal();
        road->Points() = std::move(points);
        manager->AddDecal(road);
        WorldServices().addObject(road);
        return road;
    }
    // Points 10 m apart from x = 0, each 2 wide: Line(0, 5) runs from (0, 0) to (40, 0), with
    // point 2 at (20, 0).
    static std::vector<DecalPoint> Line(double y, int n) {
        std::vector<DecalPoint> p;
        for (int i = 0; i < n; ++i)
            p.push_back(DecalPoint{10.0 * i, y, 2.0});
        return p;
    }
    // A failed ASSERT leaves only this helper and the calling test goes on, so callers assert the
    // count before they fetch the decal. The comparison is exact, which works because the expected
    // values are whole numbers.
    void ExpectPoints(const CDecal* d, std::vector<DecalPoint> expected) {
        ASSERT_NE(d, nullptr);
        ASSERT_EQ(d->Points().size(), expected.size());
        for (size_t i = 0; i < expected.size(); ++i) {
            EXPECT_EQ(d->Points()[i].x, expected[i].x) << i;
            EXPECT_EQ(d->Points()[i].y, expected[i].y) << i;
            EXPECT_EQ(d->Points()[i].w, expected[i].w) << i;
        }
    }
    bool Console(const char16_t* name, const char16_t* argument) {
        return CCmdManager::Instance()->Execute(String(name), WString(argument), false);
    }

    std::unique_ptr<CD3dDevice> wrapper;
    std::unique_ptr<CDecalMan> manager;
    Hooks hooks;
};

TEST_F(Manager, ToolCreatesRoadsRiversAndSpotsAroundThePickedPoint) {
    manager->SetCurrentKind(String(u"road"));
    manager->BeginNewDecal();
    Click(100, 200);
    ASSERT_EQ(manager->GetCount(), 1);
    EXPECT_EQ(manager->GetSelected(), 0);
    // The four points lie on a diagonal at -10, -5, +5 and +10 from the click in both x and y.
    // Four is also the fewest from which a road strip is built.
    ExpectPoints(manager->GetDecal(0), {{90, 190, 2}, {95, 195, 2}, {105, 205, 2}, {110, 210, 2}});
    EXPECT_EQ(manager->GetDecal(0)->GetTypeId(), kObjectRoad);
    EXPECT_EQ(manager->GetDecal(0)->GetName(), String(u"Road"));
    EXPECT_EQ(hooks.objects.size(), 1u);
    EXPECT_FALSE(manager->IsNewDecalPending());

    // Without a new decal asked for, a click edits instead of creating.
    Click(300, 300);
    EXPECT_EQ(manager->GetCount(), 1);

    manager->SetCurrentKind(String(u"spot"));
    manager->BeginNewDecal();
    Click(0, 0);
    ASSERT_EQ(manager->GetCount(), 2);
    EXPECT_EQ(manager->GetSelected(), 1);
    // The first point is the click itself; the other two are the ends of the half axes, (2, 2) and
    // (2, -2) away from it.
    ExpectPoints(manager->GetDecal(1), {{0, 0, 1}, {2, 2, 1}, {2, -2, 1}});
    EXPECT_EQ(manager->GetDecal(1)->GetTypeId(), kObjectSpot);
    EXPECT_EQ(hooks.objects.size(), 1u);  // spots stay out of the world's list

    manager->SetCurrentKind(String(u"river"));
    manager->BeginNewDecal();
    Click(500, 500);
    ASSERT_EQ(manager->GetCount(), 3);
    EXPECT_EQ(manager->GetDecal(2)->GetTypeId(), kObjectRiver);
    EXPECT_EQ(hooks.objects.size(), 2u);
    EXPECT_EQ(hooks.riverBin.size(), 1u);  // the map manager refiled its bins

    // Any other kind makes nothing.
    for (const char16_t* kind : {u"", u"Road", u"tree"}) {
        // The kind is matched with its case: "Road" is the type name, but only "road" makes a
        // decal.
        manager->SetCurrentKind(String(kind));
        manager->BeginNewDecal();
        Click(700, 700);
        EXPECT_EQ(manager->GetCount(), 3);
    }
    // Every list order is its index.
    for (int32_t i = 0; i < manager->GetCount(); ++i)
        EXPECT_EQ(manager->GetDecal(i)->GetListOrder(), float(i));
}

TEST_F(Manager, CopiedSpotPastesAtEveryClickUntilPasteEnds) {
    auto* spot = new CSpotDecal();
    spot->Points() = {{10, 10, 1}, {12, 12, 1}, {12, 8, 1}};
    // Both values differ from a spot's default of 1.0, so a paste that lost the settings would
    // show.
    spot->SetStep(0.5);
    spot->SetUScale(3.0);
    manager->AddDecal(spot);
    manager->SetSelected(0);
    // Copying reads the selected decal, so the selection has to come first.
    manager->CopySelectedSettings();
    EXPECT_EQ(manager->GetCopiedKind(), String(u"spot"));
    manager->SetPasteMode(true);
    Click(50, 50);
    ASSERT_EQ(manager->GetCount(), 2);
    // Every point moves by the click minus the copied first point, here (40, 40): (12, 8) becomes
    // (52, 48).
    ExpectPoints(manager->GetDecal(1), {{50, 50, 1}, {52, 52, 1}, {52, 48, 1}});
    EXPECT_EQ(manager->GetDecal(1)->GetStep(), 0.5);
    EXPECT_EQ(manager->GetDecal(1)->GetUScale(), 3.0);
    Click(70, 70);
    ASSERT_EQ(manager->GetCount(), 3);
    // The shift is again measured from the copied spot, (60, 60) this time, and not from the
    // previous paste.
    ExpectPoints(manager->GetDecal(2), {{70, 70, 1}, {72, 72, 1}, {72, 68, 1}});
    manager->SetPasteMode(false);
    // Leaving paste mode also drops the copy, which is why the next click adds nothing and the
    // mode cannot be switched on again below.
    EXPECT_TRUE(manager->GetCopiedKind().IsEmpty());
    Click(90, 90);
    EXPECT_EQ(manager->GetCount(), 3);
    // Paste mode needs something copied.
    manager->SetPasteMode(true);
    EXPECT_FALSE(manager->IsPasteMode());
}

// A copied road or river pastes with its own shape and widths, its first
// point at the click.
TEST_F(Manager, CopiedRiverPastesWithItsShapeAndWidths) {
    for (const bool river : {true, false}) {
        SCOPED_TRACE(river ? "river" : "road");
        // The first pass leaves the copied decal and its paste behind; the second must start from
        // an empty list for the indices below to hold.
        while (manager->GetCount() > 0) {
            manager->SetSelected(0);
            manager->DeleteSelected(WString());
        }
        // One cast is enough: the other branch then converts to CDecal* as well.
        CDecal* copied = river ? static_cast<CDecal*>(new CRiverDecal()) : new CRoadDecal();
        copied->Points() = {{10, 10, 6}, {40, 12, 8}, {80, 30, 9}, {120, 35, 7}, {160, 70, 6}};
        manager->AddDecal(copied);
        manager->SetSelected(0);
        manager->CopySelectedSettings();
        EXPECT_EQ(manager->GetCopiedKind(), String(river ? u"river" : u"road"));
        manager->SetPasteMode(true);
        Click(300, 400);
        ASSERT_EQ(manager->GetCount(), 2);
        EXPECT_EQ(manager->GetDecal(1)->GetTypeId(), copied->GetTypeId());
        // The shift is (290, 390), so (40, 12) becomes (330, 402). The uneven widths 6, 8, 9, 7, 6
        // must arrive unscaled and in order.
        ExpectPoints(manager->GetDecal(1), {{300, 400, 6}, {330, 402, 8}, {370, 420, 9}, {410, 425, 7}, {450, 460, 6}});
        manager->SetPasteMode(false);
    }
}

// Deleting takes a single point only if one is selected and more than four points are there. A
// road of exactly four goes as a whole, since three points no longer give a strip.
TEST_F(Manager, DeleteRemovesThePointOfLongRoadsAndTheWholeDecalOtherwise) {
    const struct {
        const char* what;
        int points, selectedPoint;
        size_t pointsAfter;  // 0: the road is gone
    } cases[] = {
        {"five points, a point selected", 5, 2, 4},
        {"four points", 4, 2, 0},
        {"five points, none selected", 5, -1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CDecal* road = AddRoad(Line(0, c.points));
        manager->SetSelected(manager->GetCount() - 1);
        road->SetSelectedPoint(c.selectedPoint);
        // Key 211 is the one that deletes; key 30 below is ignored. Both return 0, so the return
        // value does not tell whether anything was removed.
        EXPECT_EQ(manager->OnKeyPress(211), 0);
        // With pointsAfter at 0 the road has been deleted, so this branch must not be entered: it
        // reads through the road pointer.
        if (c.pointsAfter) {
            ASSERT_EQ(manager->GetCount(), 1);
            EXPECT_EQ(road->Points().size(), c.pointsAfter);
            manager->Clear();
        } else {
            EXPECT_EQ(manager->GetCount(), 0);
            EXPECT_EQ(manager->GetSelected(), -1);
        }
        // Holds after both branches: Clear takes the road out of the world's list just as deleting
        // it does.
        EXPECT_TRUE(hooks.objects.empty());
    }
    // Other keys do nothing; nothing selected does nothing.
    AddRoad(Line(0, 4));
    manager->SetSelected(0);
    EXPECT_EQ(manager->OnKeyPress(30), 0);
    manager->SetSelected(-1);
    EXPECT_EQ(manager->OnKeyPress(211), 0);
    EXPECT_EQ(manager->GetCount(), 1);
}

TEST_F(Manager, UpAndDownMoveTheSelectedDecalAsFarAsTheListGoes) {
    CDecal* d[4];
    for (int i = 0; i < 4; ++i)
        d[i] = AddRoad(Line(100.0 * i, 4));
    manager->SetSelected(1);
    // Three up from index 1 would be 4, so the move stops at 3, the last index.
    ASSERT_TRUE(Console(u"decals.up", u"3"));
    EXPECT_EQ(manager->GetSelected(), 3);
    // The two decals change places in one swap, giving d0, d3, d2, d1. Moving up step by step
    // would have left d2 at index 1 instead.
    EXPECT_EQ(manager->GetDecal(3), d[1]);
    EXPECT_EQ(manager->GetDecal(1), d[3]);
    EXPECT_EQ(hooks.objects[3], d[1]);  // the world's list swapped alike
    // The list order is numbered again after the swap, so it keeps matching the index.
    for (int32_t i = 0; i < 4; ++i)
        EXPECT_EQ(manager->GetDecal(i)->GetListOrder(), float(i));
    manager->SetSelected(1);
    // Index 1 now holds d3. Five down would pass the start of the list, so it stops at 0 and
    // changes places with d0.
    ASSERT_TRUE(Console(u"decals.down", u"5"));
    EXPECT_EQ(manager->GetSelected(), 0);
    EXPECT_EQ(manager->GetDecal(0), d[3]);
    // A move of less than one does nothing.
    ASSERT_TRUE(Console(u"decals.up", u"0"));
    EXPECT_EQ(manager->GetSelected(), 0);
}

TEST_F(Manager, PressesOnOverlappingRoadsStepThroughThemAndWrap) {
    AddRoad(Line(0, 4));
    AddRoad(Line(0, 4));
    hooks.Rebin();
    // With nothing selected the first press takes decal 0; each later one takes the next decal
    // under the point after the selected one, and after the last it begins again at 0.
    const int32_t expected[] = {0, 1, 0, 1};
    for (int32_t e : expected) {
        // The strip runs between the second and third points, from x = 10 to 20, and reaches 2 m
        // to either side, so (15, 0.5) is on it and 5 m from the nearest control point.
        Click(15, 0.5f);  // on both strips, on no control point
        EXPECT_EQ(manager->GetSelected(), e);
    }
    // A press on nothing leaves nothing selected.
    Click(15, 50);
    // At y = 50 the point is far outside both strips.
    EXPECT_EQ(manager->GetSelected(), -1);
}

TEST_F(Manager, ShiftPressOnTheSelectedRoadInsertsAPoint) {
    CDecal* road = AddRoad(Line(0, 5));
    hooks.Rebin();
    manager->SetSelected(0);
    // Without shift a press here would only select. With it the road gains a point between its
    // neighbours at x = 10 and 20, and stays selected.
    Click(15, 0.5f, CDecalMan::kKeyLeft | CDecalMan::kKeyShift);
    EXPECT_EQ(road->Points().size(), 6u);
    EXPECT_EQ(manager->GetSelected(), 0);
}

TEST_F(Manager, DragsMoveAndWidenTheGrabbedPoint) {
    CDecal* road = AddRoad(Line(0, 5));
    hooks.Rebin();
    manager->SetSelected(0);
    hooks.PickAt(20.5f, 0.5f);  // on p2, half a metre off its centre
    manager->OnMouseDown(CDecalMan::kKeyLeft, 20.5f, 0.5f);
    EXPECT_EQ(road->GetSelectedPoint(), 2);
    // The grab offset is the point minus the press, 20 - 20.5 = -0.5. It is kept for the whole
    // drag so that the point does not jump to the cursor.
    EXPECT_FLOAT_EQ(manager->GetGrabX(), -0.5f);
    hooks.PickAt(40.5f, 10.5f);
    manager->OnMouseMove(CDecalMan::kKeyLeft, 40.5f, 10.5f);
    // The picked position plus the grab offset: 40.5 - 0.5 = 40, and 10.5 - 0.5 = 10 for y.
    EXPECT_EQ(road->Points()[2].x, 40.0);
    EXPECT_EQ(road->Points()[2].y, 10.0);
    manager->OnMouseUp(CDecalMan::kKeyLeft, 40.5f, 10.5f);
    // A right drag widens it: 25 m away gives 20.
    hooks.PickAt(40.5f, 10.5f);
    // The point now lies at (40, 10), so this press grabs it again half a metre off its centre.
    manager->OnMouseDown(CDecalMan::kKeyRight, 40.5f, 10.5f);
    EXPECT_EQ(road->GetSelectedPoint(), 2);
    hooks.PickAt(40.0f, 35.0f);
    manager->OnMouseMove(CDecalMan::kKeyRight, 40.0f, 35.0f);
    EXPECT_EQ(road->Points()[2].w, 20.0);
    // The middle button is left to others; no picked point does nothing.
    EXPECT_EQ(manager->OnMouseDown(CDecalMan::kKeyMiddle, 0, 0), 0);
    EXPECT_EQ(manager->OnMouseUp(CDecalMan::kKeyMiddle, 0, 0), 0);
    hooks.picked = false;
    EXPECT_EQ(manager->OnMouseDown(CDecalMan::kKeyLeft, 0, 0), 1);
    EXPECT_EQ(road->Points()[2].x, 40.0);
}

TEST_F(Manager, CutMakesASecondRoadInTheListAndTheWorld) {
    CDecal* road = AddRoad(Line(0, 6));
    manager->SetSelected(0);
    road->SetSelectedPoint(3);
    ASSERT_TRUE(Console(u"decals.cut", u""));
    ASSERT_EQ(manager->GetCount(), 2);
    // Six points cut at index 3 give four and four, two more than before, so both halves keep the
    // four points a strip needs.
    EXPECT_EQ(road->Points().size(), 4u);
    EXPECT_EQ(manager->GetDecal(1)->Points().size(), 4u);
    EXPECT_EQ(hooks.objects.size(), 2u);
    // The new road is appended to the list, so its order is the last index.
    EXPECT_EQ(manager->GetDecal(1)->GetListOrder(), 1.0f);
}

TEST_F(Manager, EditingSwitchRemembersOneModeAndSelectsTheEditor) {
    // Starts from a mode other than 3, so that switching on visibly changes it. Only one mode is
    // remembered: the second switch-on stores the current 3 in place of 2, and switching off gives
    // that back.
    hooks.editMode = 2;
    ASSERT_TRUE(CCmdManager::Instance()->SetVariable(String(u"decals.edit"), u"1"));
    EXPECT_EQ(hooks.activeEditor, u"DecalMan");
    EXPECT_EQ(hooks.editMode, 3);
    EXPECT_EQ(manager->IsEditing(), 1);
    ASSERT_TRUE(CCmdManager::Instance()->SetVariable(String(u"decals.edit"), u"1"));
    ASSERT_TRUE(CCmdManager::Instance()->SetVariable(String(u"decals.edit"), u"0"));
    EXPECT_EQ(hooks.editMode, 3);  // switched on twice, it remembers 3
    EXPECT_EQ(hooks.activeEditor, u"world");
    EXPECT_EQ(manager->IsEditing(), 0);
}

TEST_F(Manager, PostInitRegistersTheListenerAndTheConsoleEntries) {
    ASSERT_EQ(hooks.editors.count(u"DecalMan"), 1u);
    // The table holds listener pointers, and the address of a base can differ from that of the
    // whole object, so the manager is cast before comparing.
    EXPECT_EQ(hooks.editors[u"DecalMan"], static_cast<AInputListener*>(manager.get()));
    const struct {
        const char16_t* name;
        bool variable;
        const char16_t* help;
    } entries[] = {
        {u"decals.deletepoint", false, u"Delete point from selected decal"},
        {u"decals.delete", false, u"Delete selected decal"},
        {u"decals.load", false, u"Load decals"},
        {u"decals.save", false, u"Save decals"},
        {u"decals.up", false, u"Up selected decal"},
        {u"decals.down", false, u"Down selected decal"},
        {u"decals.width", false, u"Set selected decal width"},
        {u"decals.edit", true, u"Enable decals editing"},
        {u"decals.step", true, u"View or change decal's step"},
        {u"decals.texture", true, u"View or change decal's texture"},
        {u"decals.opacitytexture", true, u"View or change decal's opacity texture"},
        {u"decals.uscale", true, u"View or change decal's U scale"},
        {u"decals.stretch", true, u"View or change decal's textre stretch"},
        {u"decals.vscale", true, u"View or change decal's V scale"},
        {u"decals.rebuild", false, u"Rebuild decals"},
        {u"decals.cut", false, u"Cut selected decal at selected point"},
        {u"decals.visible", true, u"View or change decals render on/off"},
    };
    CCmdManager* console = CCmdManager::Instance();
    for (const auto& e : entries) {
        SCOPED_TRACE(WideToUtf8(e.name));
        // Commands and variables are looked up separately, so an entry registered as the wrong
        // sort fails here even if its name is right.
        EXPECT_EQ(e.variable ? console->HasVariable(String(e.name)) : console->HasCommand(String(e.name)), true);
        WString help;
        ASSERT_TRUE(console->GetHelp(String(e.name), help));
        // The help texts are compared letter by letter: a change of wording in the manager has to
        // be made in the table too.
        EXPECT_EQ(help, WString(e.help));
    }
    // The variables read 0 or nothing without a selection.
    WString value;
    // Without a selection a number reads as "0" and a texture name as empty text. decals.visible
    // does not depend on the selection and starts at 1.
    ASSERT_TRUE(console->GetVariable(String(u"decals.step"), value));
    EXPECT_EQ(value, u"0");
    ASSERT_TRUE(console->GetVariable(String(u"decals.texture"), value));
    EXPECT_TRUE(value.empty());
    ASSERT_TRUE(console->GetVariable(String(u"decals.visible"), value));
    EXPECT_EQ(value, u"1");
    // Gone with the manager.
    manager.reset();
    // The reset has already run the destructor, which must take back what PostInit registered. The
    // second reset in TearDown then finds an empty pointer and does nothing.
    EXPECT_FALSE(console->HasCommand(String(u"decals.delete")));
    EXPECT_EQ(hooks.editors.count(u"DecalMan"), 0u);
}

TEST_F(Manager, TrackMarksFollowTheTrackAndStayOutOfTheWater) {
    // Marks are laid while the water is at -10; at the end of the test it is raised to 10, which
    // stops them.
    SetWaterLevel(-10.0f);
    const struct {
        const char* what;
        Point2d a, b;  // now, and the previous mark
        bool laid;
        // The third point lies 0.75 of the length beyond the midpoint, in the direction from a to
        // b: for 1 m, 100.5 + 0.75 = 101.25. The U scale is half the length, 0.5 for 1 m. A jump
        // of 100 m counts as 8, which gives 6 and 4.0, but its midpoint is still that of the full
        // jump, -50.
        DecalPoint third;
        double uScale;
    } cases[] = {
        {"1 m along +x", {100, 100}, {101, 100}, true, {101.25, 100, 1}, 0.5},
        {"1 m along -y", {100, 100}, {100, 99}, true, {100, 98.75, 1}, 0.5},
        {"a jump is limited to 8 m both ways", {0, 500}, {-100, 500}, true, {-50 - 6, 500, 1}, 4.0},
        {"less than half a metre", {100, 100}, {100.3, 100}, false, {}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Empties the pool and starts it from the beginning, so each case finds its mark in slot
        // 0.
        manager->ClearDynamic();
        const int32_t changes = hooks.objectsChanged;
        manager->AddTrackMark(c.a, c.b);
        TempDecalPool::Slot* slot = manager->GetTempPool().GetSlot(0);
        ASSERT_EQ(slot->decal.has_value(), c.laid);
        // The slot's decal is an optional and is empty here; the lines below would read through
        // it.
        if (!c.laid)
            continue;
        const CTempSpotDecal& d = *slot->decal;
        EXPECT_EQ(d.GetTypeId(), kObjectTempSpot);
        EXPECT_EQ(d.GetName(), String(u"Spot"));
        EXPECT_NEAR(d.GetUScale(), c.uScale, 1e-12);
        EXPECT_EQ(d.GetStep(), 2.0);
        ASSERT_EQ(d.Points().size(), 3u);
        EXPECT_NEAR(d.Points()[0].x, (c.a.x + c.b.x) / 2, 1e-12);
        EXPECT_NEAR(d.Points()[2].x, c.third.x, 1e-12);
        EXPECT_NEAR(d.Points()[2].y, c.third.y, 1e-12);
        // Half a width of 1/3.5 m across the track.
        const double ax = d.Points()[1].x - d.Points()[0].x, ay = d.Points()[1].y - d.Points()[0].y;
        EXPECT_NEAR(std::sqrt(ax * ax + ay * ay), 1 / 3.5, 1e-12);
        // One mark reports exactly one change to the world's objects.
        EXPECT_EQ(hooks.objectsChanged, changes + 1);
        // A mark is filed in the world's tree even though it is not in the manager's list.
        EXPECT_EQ(d.GetTree(), &hooks.tree);
        EXPECT_EQ(manager->GetCount(), 0);  // marks are not in the list
    }
    // Under water no mark is laid.
    manager->ClearDynamic();
    SetWaterLevel(10.0f);
    manager->AddTrackMark(Point2d{100, 100}, Point2d{101, 100});
    EXPECT_FALSE(manager->GetTempPool().GetSlot(0)->decal.has_value());
}

TEST_F(Manager, ThePoolRecyclesItsOldestMark) {
    SetWaterLevel(-10.0f);
    ASSERT_EQ(manager->GetTempPool().GetCapacity(), 256);
    // One mark more than the pool has slots. Mark i has its midpoint at x = 10.5 + i, so the
    // positions below tell which mark sits in which slot.
    for (int i = 0; i < 257; ++i)
        manager->AddTrackMark(Point2d{10.0 + i, 10}, Point2d{11.0 + i, 10});
    TempDecalPool& pool = manager->GetTempPool();
    // The next slot is now 1, which holds the oldest mark left and would be overwritten first.
    EXPECT_EQ(pool.GetNext(), 1u);
    EXPECT_NEAR(pool.GetSlot(0)->decal->Points()[0].x, 10.5 + 256, 1e-9);  // the 257th
    EXPECT_NEAR(pool.GetSlot(1)->decal->Points()[0].x, 11.5, 1e-9);        // the second
    manager->ClearDynamic();
    // Clearing must empty the decal and set the free flag in every slot, and go back to slot 0, or
    // later marks would not begin there.
    for (uint16_t i = 0; i < pool.GetCapacity(); ++i) {
        EXPECT_FALSE(pool.GetSlot(i)->decal.has_value());
        EXPECT_EQ(pool.GetSlot(i)->free, 1);
    }
    EXPECT_EQ(pool.GetNext(), 0u);
}

TEST_F(Manager, PoolWithoutSlotsLaysNoMarks) {
    TempDecalPool pool(0);
    TempDecalPool::Slot* slot = nullptr;
    // With no slot to recycle, Acquire reports failure and the caller's pointer stays null.
    EXPECT_FALSE(pool.Acquire(&slot));
    EXPECT_EQ(slot, nullptr);
}

TEST_F(Manager, MapScaleFollowsTheLevelSize) {
    const struct {
        // The scale is half the level size, without rounding to a power of two: 1500 gives 750. A
        // negative or NaN size gives 4096, the same as a level of 8192.
        float size, scale;
    } cases[] = {{8192, 4096}, {1500, 750}, {1024, 512}, {2000, 1000}, {2048, 1024}, {-5, 4096}, {NAN, 4096}};
    for (const auto& c : cases)
        EXPECT_EQ(DecalMapScaleFactor(c.size), c.scale) << c.size;
}

TEST_F(Manager, SettingsOfTheSelectedDecal) {
    CDecal* road = AddRoad(Line(0, 4));
    EXPECT_FALSE(manager->GetSettings(nullptr));
    DecalSettings s{};
    // Adding a road does not select it, so there are still no settings to read, and GetStep falls
    // back to 0.
    EXPECT_FALSE(manager->GetSettings(&s));  // nothing selected
    EXPECT_EQ(manager->GetStep(), 0.0f);
    manager->SetSelected(0);
    // The fields are filled by position as step, stretch, V scale and U scale, with V before U.
    // All are floats, so a swapped pair would compile unnoticed; the different values 0.25 and 0.5
    // catch it.
    ASSERT_TRUE(manager->SetSettings(DecalSettings{3.0f, 5.0f, 0.25f, 0.5f}));
    EXPECT_EQ(road->GetStep(), 3.0);
    EXPECT_EQ(road->GetStretch(), 5.0);
    EXPECT_EQ(road->GetVScale(), 0.25);
    EXPECT_EQ(road->GetUScale(), 0.5);
    ASSERT_TRUE(manager->GetSettings(&s));
    EXPECT_EQ(s.step, 3.0f);
    EXPECT_EQ(s.uScale, 0.5f);
    // The width command sets every point of the road, not just a selected one.
    ASSERT_TRUE(Console(u"decals.width", u"4.5"));
    for (const DecalPoint& p : road->Points())
        EXPECT_EQ(p.w, 4.5);
}

}  // namespace
