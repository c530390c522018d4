// What the designer sees of the zones and covers editors in the editor's
// frame over the sample level: the picked zone's vertex markers (yellow for
// the selected vertex, dark for the others), cover markers red, green and
// blue by state (translucent, bright when selected, faint beside a
// selection, each drawn once), the yellow fence of a rectangle selection,
// and 3,000 covers of alternating states; trigger walls in their units
// mask's colour (brighter when current), the current polygon's corner
// boxes (the selected one yellow), the dark walls of corners being
// collected, a 600-corner outline drawn whole, and strategic point walls
// with their green marker; the current trigger's move action: green
// tetrahedra at its unit and its finish joined by a line between their
// tips. Frames are saved as PNG.

#include <algorithm>
#include <cmath>
#include <memory>

#include "Engine/ai/UnitSet.h"
#include "Engine/editors/Action.h"
#include "Engine/editors/ActionsEdit.h"
#include "Engine/editors/CoversEdit.h"
#include "Engine/editors/EditorsModule.h"
#include "Engine/editors/RecordText.h"
#include "Engine/editors/StrategicPointsEdit.h"
#include "Engine/editors/TriggersEdit.h"
#include "Engine/editors/ZonesEdit.h"
#include "Engine/interface/EditorManager.h"
#include "Engine/interface/LevelHooks.h"
#include "Engine/scene/EditorServices.h"
#include "ailib/AreaPolygon.h"
#include "ailib/CoverPoint.h"
#include "Engine/units/Unit.h"
#include "Engine/units/UnitFactory.h"
#include "tests/render/RenderTestEnv.h"
#include "tests/support/EditorManagerAccess.h"

namespace {

using namespace rendertest;

class EditorPixels : public RenderTest {
protected:
    EditorPixels() { width = 256, height = 192; }
    void SetUp() override {
        RenderTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        saved = EditorServices();
        LevelHooks() = LevelHookSet{};
        InstallEditorsModule();
        manager = std::make_unique<CEditorManager>();
        manager->ResetLevel();
        manager->ResetZoneTrees(terrain->GetBounds());
        WithoutFogOrPulse();
        covers = static_cast<CCoversEdit*>(manager->GetCoversEditor());
        zones = static_cast<CZonesEdit*>(manager->GetZonesEditor());
        triggers = static_cast<CTriggersEdit*>(manager->GetTriggersEditor());
        points = static_cast<CStrategicPointsEdit*>(manager->GetStrategicPointsEditor());
        ASSERT_TRUE(covers && zones && triggers && points);
        points->SetClock(&ClockAtZero);
        covers->SetActive(true);
    }
    void TearDown() override {
        manager.reset();
        LevelHooks() = LevelHookSet{};
        EditorServices() = saved;
        RenderTest::TearDown();
    }
    void PointAt(float x, float y) { CEditorManagerAccess::PointAt(*manager, Ground(x, y)); }
    void PlaceCover(float x, float y, int32_t state) {
        PointAt(x, y);
        covers->PlaceCover(CoverParams{1.0f, state});
    }

    // Pixels of a window about a world point that satisfy a test.
    template <class Test>
    int CountNear(const std::vector<uint32_t>& px, const Vector3& p, int half, Test test) {
        int cx = 0, cy = 0;
        Project(p, cx, cy);
        int n = 0;
        for (int y = std::max(0, cy - half); y <= std::min(height - 1, cy + half); ++y)
            for (int x = std::max(0, cx - half); x <= std::min(width - 1, cx + half); ++x)
                n += test(At(px, x, y)) ? 1 : 0;
        return n;
    }
    static bool Yellow(uint32_t c) { return R(c) > 200 && G(c) > 200 && B(c) < 70; }

    static TriggerParams Trigger(int32_t shape, int32_t mask, float radius = 10) {
        TriggerParams p{};
        p.shape = shape;
        p.side = 3;
        p.player = -1;
        p.radius = radius;
        p.unitMask = mask;
        return p;
    }
    // Pixels of the whole frame that satisfy a test.
    template <class Test>
    static int CountAll(const std::vector<uint32_t>& px, Test test) {
        int n = 0;
        for (uint32_t c : px)
            n += test(c) ? 1 : 0;
        return n;
    }

    EditorServiceHooks saved;
    std::unique_ptr<CEditorManager> manager;
    CCoversEdit* covers = nullptr;
    CZonesEdit* zones = nullptr;
    CTriggersEdit* triggers = nullptr;
    CStrategicPointsEdit* points = nullptr;
};

TEST_F(EditorPixels, TriggerWallsInTheirMaskColour) {
    // A circle counting soldiers (blue 0xf0), seen from above its near side.
    PointAt(120, 420);
    ASSERT_TRUE(triggers->Place(Trigger(3, 1), false));
    Look(Vector3(120, 392, Ground(120, 420).z + 12.0f), Ground(120, 420));
    const std::vector<uint32_t> plain = FrameWith(1, "triggers_mask_off");
    const Vector3 wall = Ground(120, 410) + Vector3(0, 0, 1.0f);
    std::string why;
    const std::vector<uint32_t> named = FrameWith(0x40, "triggers_named");
    EXPECT_TRUE(Blended(Under(plain, wall), Under(named, wall), 0x0000f0, 0x80, 14, &why)) << why;
    // The current trigger is drawn opaque.
    triggers->Select(triggers->Triggers().Get(0));
    const std::vector<uint32_t> current = FrameWith(0x40, "triggers_current");
    EXPECT_TRUE(Blended(Under(plain, wall), Under(current, wall), 0x0000f0, 0xff, 14, &why)) << why;
    // Planes (red 0xf0) and trucks (green 0x7f) mix their channels.
    triggers->Select(nullptr);
    triggers->ClearTriggers();
    PointAt(120, 420);
    ASSERT_TRUE(triggers->Place(Trigger(3, 16 | 4), false));
    const std::vector<uint32_t> mixed = FrameWith(0x40, "triggers_mixed");
    EXPECT_TRUE(Blended(Under(plain, wall), Under(mixed, wall), 0xf07f00, 0x80, 14, &why)) << why;
}

TEST_F(EditorPixels, CornerBoxesAndCollectedCorners) {
    const TriggerParams poly = Trigger(1, 64);
    for (Point2d c : {Point2d{110, 410}, Point2d{130, 410}, Point2d{130, 430}, Point2d{110, 430}}) {
        PointAt(float(c.x), float(c.y));
        ASSERT_TRUE(triggers->Place(poly, false));
    }
    ASSERT_TRUE(triggers->Place(poly, true));
    Look(Vector3(120, 385, Ground(120, 410).z + 16.0f), Ground(120, 420));
    // Press inside to select, then on the first corner's box.
    PointAt(120, 420);
    ASSERT_EQ(triggers->OnMouseDown(1, 0, 0), 1);
    PointAt(110, 410);
    ASSERT_EQ(triggers->OnMouseDown(1, 0, 0), 1);
    ASSERT_EQ(triggers->GetSelectedCorner(), 0);
    const std::vector<uint32_t> drawn = FrameWith(0x40, "triggers_corner_boxes");
    const Vector3 first = Ground(110, 410) + Vector3(0, 0, 4.0f), second = Ground(130, 410) + Vector3(0, 0, 4.0f);
    EXPECT_GT(CountNear(drawn, first, 16, Yellow), 8) << "the selected corner's box";
    auto lilac = [](uint32_t c) { return B(c) > 200 && R(c) > 100 && R(c) < 170 && G(c) > 100 && G(c) < 170; };
    EXPECT_GT(CountNear(drawn, second, 16, lilac), 8) << "another corner's box";
    EXPECT_EQ(CountNear(drawn, second, 16, Yellow), 0);

    // Corners being collected: dark translucent walls to the cursor.
    triggers->OnKey(27);
    triggers->ClearTriggers();
    const std::vector<uint32_t> empty = FrameWith(0x40, "triggers_none");
    for (Point2d c : {Point2d{110, 410}, Point2d{130, 410}}) {
        PointAt(float(c.x), float(c.y));
        ASSERT_TRUE(triggers->Place(poly, false));
    }
    PointAt(130, 430);
    const std::vector<uint32_t> building = FrameWith(0x40, "triggers_collecting");
    const Vector3 edge = Ground(120, 410) + Vector3(0, 0, 1.0f);
    std::string why;
    EXPECT_TRUE(Blended(Under(empty, edge), Under(building, edge), 0x000000, 0x80, 14, &why)) << why;
}

TEST_F(EditorPixels, ASixHundredCornerOutlineIsDrawnWhole) {
    const TriggerParams poly = Trigger(1, 1);
    constexpr int kCorners = 600;
    for (int i = 0; i < kCorners; ++i) {
        const double a = 6.283185307179586 * i / kCorners;
        PointAt(float(120 + 12 * std::cos(a)), float(420 + 12 * std::sin(a)));
        ASSERT_TRUE(triggers->Place(poly, false));
    }
    ASSERT_TRUE(triggers->Place(poly, true));
    ASSERT_EQ(static_cast<CPolyTrigger*>(triggers->Triggers().Get(0))->mPolygon.GetCount(), kCorners);
    Look(Vector3(120, 420, Ground(120, 420).z + 45.0f), Ground(120, 420.5f));
    const std::vector<uint32_t> plain = FrameWith(1, "outline_off");
    const std::vector<uint32_t> drawn = FrameWith(0x40, "outline_600");
    // Every part of the ring shows, the corners past 255 and 511 too.
    auto blue = [](uint32_t c) { return B(c) > G(c) + 20; };
    for (int i : {10, 200, 300, 450, 530, 590}) {
        const double a = 6.283185307179586 * i / kCorners;
        const Vector3 p = Ground(float(120 + 12 * std::cos(a)), float(420 + 12 * std::sin(a))) + Vector3(0, 0, 1.0f);
        EXPECT_GT(CountNear(drawn, p, 3, blue), 3) << "corner " << i;
        EXPECT_EQ(CountNear(plain, p, 3, blue), 0) << "corner " << i;
    }
}

TEST_F(EditorPixels, StrategicPointWallsAndMarker) {
    StrategicPointParams rec{};
    CopyRecordText(rec.name, u"Depot");
    rec.food = rec.ammo = rec.fuel = 1000;
    for (Point2d c : {Point2d{110, 410}, Point2d{130, 410}, Point2d{130, 430}, Point2d{110, 430}}) {
        PointAt(float(c.x), float(c.y));
        points->Place(rec, false);
    }
    ASSERT_TRUE(points->Place(rec, true));
    ASSERT_EQ(points->Points().size(), 1u);
    points->Select(nullptr);
    Look(Vector3(120, 392, Ground(120, 420).z + 14.0f), Ground(120, 420));
    const std::vector<uint32_t> plain = FrameWith(1, "points_off");
    const std::vector<uint32_t> drawn = FrameWith(0x40, "points_drawn");
    const Vector3 wall = Ground(116, 410) + Vector3(0, 0, 1.0f);
    std::string why;
    EXPECT_TRUE(Blended(Under(plain, wall), Under(drawn, wall), 0x40ff40, 0x80, 14, &why)) << why;
    // The marker: a green wire octahedron 8 m high over the position.
    auto green = [](uint32_t c) { return G(c) > 200 && R(c) < 60 && B(c) < 60; };
    const Vector3 marker = Ground(120, 420) + Vector3(0, 0, 4.0f);
    EXPECT_GT(CountNear(drawn, marker, 24, green), 20);
    EXPECT_EQ(CountNear(plain, marker, 24, green), 0);
    // Current: brighter walls.
    points->Select(points->Points()[0].get());
    const std::vector<uint32_t> current = FrameWith(0x40, "points_current");
    EXPECT_TRUE(Blended(Under(plain, wall), Under(current, wall), 0x80ff80, 0xff, 14, &why)) << why;
}

TEST_F(EditorPixels, VertexMarkersOfThePickedZone) {
    auto zone = std::make_unique<CAreaPolygon>(kAreaVehicleBounding, true);
    for (Point2d p : {Point2d{110, 410}, Point2d{130, 410}, Point2d{130, 430}, Point2d{110, 430}})
        zone->AddPoint(p);
    manager->VehicleZones().push_back(std::move(zone));
    zones->SetMode(CZonesEdit::kModeVehicle);
    Look(Vector3(120, 385, Ground(120, 410).z + 14.0f), Ground(120, 418));
    const std::vector<uint32_t> plain = FrameWith(1, "zones_no_pick");
    // The zone picked, its first vertex selected.
    PointAt(120, 420);
    ASSERT_TRUE(zones->PickZone());
    PointAt(110, 410);
    ASSERT_TRUE(zones->PickVertex());
    EXPECT_EQ(zones->GetSelectedVertex(), 0);
    const std::vector<uint32_t> drawn = FrameWith(1, "zones_vertex_markers");
    const Vector3 first = Ground(110, 410) + Vector3(0, 0, 0.75f), second = Ground(130, 410) + Vector3(0, 0, 0.75f);
    EXPECT_GT(CountNear(drawn, first, 14, Yellow), 10) << "the selected vertex's cube";
    EXPECT_EQ(CountNear(plain, first, 14, Yellow), 0);
    auto dark = [](uint32_t c) { return R(c) < 90 && B(c) < 90 && G(c) < 30 && std::abs(R(c) - B(c)) < 25; };
    EXPECT_GT(CountNear(drawn, second, 14, dark), 10) << "another vertex's dark cube";
    EXPECT_EQ(CountNear(drawn, second, 14, Yellow), 0);
    EXPECT_LE(CountNear(plain, second, 14, dark), 2);
}

TEST_F(EditorPixels, CoverMarkersByStateAndSelection) {
    const float xs[3] = {112, 120, 128};
    for (int i = 0; i < 3; ++i)
        PlaceCover(xs[i], 420, i);
    Look(Vector3(120, 400, Ground(120, 420).z + 3.0f), Ground(120, 420) + Vector3(0, 0, 1.0f));
    const std::vector<uint32_t> plain = FrameWith(1, "covers_plain");
    const uint32_t rgb[3] = {0xFF0000u, 0x00FF00u, 0x0000FFu};
    // Beside its centre line only the quad facing the eye covers a pixel:
    // one blend of the state's colour means the marker was drawn once.
    auto check = [&](const std::vector<uint32_t>& drawn, int i, int alpha) {
        const Vector3 p = Ground(xs[i], 420) + Vector3(0.3f, 0, 1.0f);
        std::string why;
        EXPECT_TRUE(Blended(Under(plain, p), Under(drawn, p), rgb[i], alpha, 14, &why))
            << "cover " << i << " alpha " << alpha << ": " << why;
    };
    const std::vector<uint32_t> none = FrameWith(0x40, "covers_none_selected");
    for (int i = 0; i < 3; ++i)
        check(none, i, 0x80);
    // The green one selected: it bright, the others faint.
    covers->SelectInRect(Rect2d{119, 419, 121, 421});
    ASSERT_EQ(covers->Selected().size(), 1u);
    const std::vector<uint32_t> one = FrameWith(0x40, "covers_one_selected");
    check(one, 0, 0x30);
    check(one, 1, 0xFF);
    check(one, 2, 0x30);
    // Without the zones bit nothing of the covers is drawn.
    const std::vector<uint32_t> off = FrameWith(1, "covers_mask_off");
    for (int i = 0; i < 3; ++i)
        check(off, i, 0);
}

TEST_F(EditorPixels, ARectangleSelectionShowsItsFence) {
    PlaceCover(120, 420, 0);
    Look(Vector3(120, 395, Ground(120, 420).z + 12.0f), Ground(120, 420));
    const std::vector<uint32_t> plain = FrameWith(0x40, "fence_none");
    auto yellowIn = [&](const std::vector<uint32_t>& px) {
        int n = 0;
        for (uint32_t c : px)
            n += Yellow(c) ? 1 : 0;
        return n;
    };
    EXPECT_EQ(yellowIn(plain), 0);
    PointAt(112, 412);
    covers->OnMouseMove(0);
    ASSERT_EQ(covers->OnMouseDown(4), 1);
    PointAt(128, 428);
    covers->OnMouseMove(4);
    const std::vector<uint32_t> fence = FrameWith(0x40, "fence_drawn");
    EXPECT_GT(yellowIn(fence), 200);
    // Its near side runs along y = 412 a metre high.
    EXPECT_TRUE(Yellow(Under(fence, Ground(116, 412) + Vector3(0, 0, 0.5f))));
    EXPECT_FALSE(Yellow(Under(fence, Ground(116, 412) + Vector3(0, 0, 1.6f))));
    covers->OnMouseUp(4);
    EXPECT_EQ(yellowIn(FrameWith(0x40, "fence_gone")), 0);
    EXPECT_EQ(covers->Selected().size(), 1u);
}

TEST_F(EditorPixels, ThreeThousandCoversOfAlternatingStates) {
    // A row along x from the meadow, every marker a colour of its own batch.
    for (int i = 0; i < 3000; ++i)
        PlaceCover(112.0f + 2.0f * float(i % 60), 420.0f + 3.0f * float(i / 60), i % 3);
    Look(Vector3(118, 396, Ground(118, 420).z + 2.0f), Ground(118, 420) + Vector3(0, 0, 1.0f));
    const std::vector<uint32_t> plain = FrameWith(1, "many_plain");
    CD3dDevice* wrapper = CD3dDevice::Instance();
    wrapper->ResetFrameStats();
    renderer->mEditMask = 0x40;
    renderer->RenderFrame(true);
    const int32_t draws = wrapper->mStats[0].calls;
    const std::vector<uint32_t> drawn = FrameWith(0x40, "many_covers");
    EXPECT_GE(draws, 3000) << "one batch per marker when every marker changes colour";
    // The nearest markers, in the front row, alternate red, green, blue.
    for (int i = 0; i < 6; ++i) {
        const uint32_t c = Under(drawn, Ground(112.0f + 2.0f * float(i), 420) + Vector3(0.3f, 0, 1.0f));
        const uint32_t p = Under(plain, Ground(112.0f + 2.0f * float(i), 420) + Vector3(0.3f, 0, 1.0f));
        const int gain[3] = {R(c) - R(p), G(c) - G(p), B(c) - B(p)};
        const int strongest = int(std::max_element(gain, gain + 3) - gain);
        EXPECT_EQ(strongest, i % 3) << "marker " << i << ": " << gain[0] << " " << gain[1] << " " << gain[2];
    }
}

TEST_F(EditorPixels, MoveActionMarkersAndTheirLine) {
    // The move action of the current trigger (off screen) names a unit of
    // the AI world and a finish point.
    PointAt(600, 600);
    ASSERT_TRUE(triggers->Place(Trigger(3, 1), false));
    CTrigger* trigger = triggers->Triggers().Get(0);
    triggers->Select(trigger);
    CUnitSet ai;
    std::unique_ptr<CUnit> target = NewUnitOfKind(kUnitSoldier);
    ASSERT_NE(target, nullptr);
    target->mPosition = Point2d{110, 410};
    ai.registerUnit(String(u"Target"), target.get());
    ASSERT_EQ(ai.getUnitId(String(u"Target")), target->mID);
    ActionTemplate tmpl;
    tmpl.name = u"Move unit";
    tmpl.type = u"move_unit_action";
    auto* move = new CMoveUnitAction(&tmpl);
    triggers->FindActions(trigger)->emplace_back(move);
    move->SetUnit(target->mID);
    move->SetFinish(130, 430);
    ASSERT_TRUE(move->IsComplete());

    Look(Vector3(120, 392, Ground(120, 420).z + 14.0f), Ground(120, 420));
    const std::vector<uint32_t> plain = FrameWith(1, "move_off");
    const std::vector<uint32_t> drawn = FrameWith(0x40, "move_drawn");
    auto green = [](uint32_t c) { return G(c) > R(c) + 60 && G(c) > B(c) + 60; };
    const float h = 0.866f * 3.0f;
    const Vector3 unitTip = Ground(110, 410) + Vector3(0, 0, h), finishTip = Ground(130, 430) + Vector3(0, 0, h);
    const Vector3 unitBody = Ground(110, 410) + Vector3(0, 0, h / 3);
    const Vector3 finishBody = Ground(130, 430) + Vector3(0, 0, h / 3);
    const Vector3 middle = (unitTip + finishTip) * 0.5f;
    EXPECT_GT(CountNear(drawn, unitBody, 4, green), 10) << "the unit's marker";
    EXPECT_GT(CountNear(drawn, finishBody, 4, green), 10) << "the finish marker";
    EXPECT_GT(CountNear(drawn, middle, 2, green), 0) << "the line between the tips";
    for (const Vector3& p : {unitBody, finishBody, middle})
        EXPECT_EQ(CountNear(plain, p, 4, green), 0);
    // Translucent: the ground shows through the marker's body.
    std::string why;
    EXPECT_TRUE(Blended(Under(plain, finishBody), Under(drawn, finishBody), 0x00ff00, 0x80, 20, &why)) << why;

    // No finish: the unit's marker alone, no line.
    move->SetFinish(-1, 430);
    const std::vector<uint32_t> noFinish = FrameWith(0x40, "move_no_finish");
    EXPECT_GT(CountNear(noFinish, unitBody, 4, green), 10);
    EXPECT_EQ(CountNear(noFinish, finishBody, 4, green), 0);
    EXPECT_EQ(CountNear(noFinish, middle, 2, green), 0);
    // Its unit gone: nothing at all.
    ai.removeUnit(target->mID, String(u"Target"));
    const std::vector<uint32_t> gone = FrameWith(0x40, "move_no_unit");
    EXPECT_EQ(CountNear(gone, unitBody, 4, green), 0);
    // Another trigger current: its actions are not drawn.
    move->SetFinish(130, 430);
    triggers->Select(nullptr);
    const std::vector<uint32_t> other = FrameWith(0x40, "move_not_current");
    EXPECT_EQ(CountNear(other, finishBody, 4, green), 0);
    triggers->FindActions(trigger)->clear();
}

}  // namespace
