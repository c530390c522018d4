// The zones editor as the designer drives it: mouse and key events through
// the engine's zones slots, on flat and on sloped ground, against the editor
// manager's zone lists.

#include <algorithm>
#include <vector>

#include "EditorsTestEnv.h"
#include "ailib/AreaPolygon.h"

namespace {

using namespace edtest;

double Dist(const Point2d& a, const Point2d& b) { return std::hypot(a.x - b.x, a.y - b.y); }

class ZonesTest : public EditorsEngineTest, public ::testing::WithParamInterface<bool> {
protected:
    ZonesTest() {
        startLevel = GetParam() ? u"ZonesRamp" : u"ZonesFlat";
        startOnRamp = GetParam();
    }
    // The panel's toggles as the editor program sends them: 1 opaque, 2
    // soldier-bounding, 4 vehicle-bounding.
    void PanelMask(int32_t mask) { ASSERT_EQ(engine->SetSubEditor(1, mask), 1); }
    // Draws an outline: a click to start when idle, a click per vertex, a
    // double click on the last.
    void Draw(const std::vector<Point2d>& points) {
        if (Zones().GetEditState() == CZonesEdit::kIdle)
            Click(points[0].x, points[0].y);
        for (size_t i = 0; i + 1 < points.size(); ++i)
            Click(points[i].x, points[i].y);
        DoubleClick(points.back().x, points.back().y);
    }
    static std::vector<Point2d> Square(double x, double y, double side) {
        return {{x, y}, {x + side, y}, {x + side, y + side}, {x, y + side}};
    }
    // Picks the zone under a point with a click (button down and up).
    void PickAt(double x, double y) {
        Click(x, y);
        ASSERT_EQ(Zones().GetEditState(), CZonesEdit::kIdle);
        ASSERT_NE(Zones().GetPickedZone(), nullptr);
    }
    // Every vertex lies 0.1 m from the drawn point of the same index.
    static void ExpectDisplaced(const CPolygon& zone, const std::vector<Point2d>& drawn) {
        ASSERT_EQ(size_t(zone.GetCount()), drawn.size());
        for (int32_t i = 0; i < zone.GetCount(); ++i)
            EXPECT_NEAR(Dist(zone.GetPoint(i), drawn[size_t(i)]), 0.1, 1e-6) << i;
    }
    static void ExpectBoxFollows(const CAreaPolygon& zone) {
        const Rect2d& r = zone.GetBounds();
        EXPECT_FLOAT_EQ(zone.CQuadTreeItem::mBounds.min.x, float(r.minX));
        EXPECT_FLOAT_EQ(zone.CQuadTreeItem::mBounds.min.y, float(r.minY));
        EXPECT_FLOAT_EQ(zone.CQuadTreeItem::mBounds.max.x, float(r.maxX));
        EXPECT_FLOAT_EQ(zone.CQuadTreeItem::mBounds.max.y, float(r.maxY));
    }
};

TEST_P(ZonesTest, DrawingOutlinesIntoZones) {
    PanelMask(4);  // vehicle-bounding
    EXPECT_EQ(Zones().GetMode(), CZonesEdit::kModeVehicle);
    EXPECT_TRUE(Zones().IsOutlineValid());

    // The first click starts drawing and places no vertex.
    Click(100, 100);
    EXPECT_EQ(Zones().GetEditState(), CZonesEdit::kDrawing);
    EXPECT_EQ(Zones().GetOutline()->GetCount(), 1);
    Click(110, 100);
    EXPECT_EQ(Zones().GetOutline()->GetCount(), 2) << "one vertex and the rubber band";
    Click(110.05, 100);
    EXPECT_EQ(Zones().GetOutline()->GetCount(), 2) << "a click within 0.1 m places none";
    Click(120, 100);
    // A double click with two vertices does nothing.
    DoubleClick(120, 100);
    EXPECT_EQ(Zones().GetOutline()->GetCount(), 3);
    EXPECT_EQ(Zones().GetEditState(), CZonesEdit::kDrawing);
    EXPECT_TRUE(E().VehicleZones().empty());
    // Backspace and the right button drop the last vertex; back to none, idle.
    EXPECT_EQ(engine->ZonesKey(CZonesEdit::kKeyBackspace), 1);
    EXPECT_EQ(Zones().GetOutline()->GetCount(), 2);
    Click(115, 90, kRight);
    EXPECT_EQ(Zones().GetOutline()->GetCount(), 1);
    EXPECT_EQ(Zones().GetEditState(), CZonesEdit::kIdle);

    // A triangle closes into one vehicle-bounding zone.
    const std::vector<Point2d> triangle{{110, 100}, {120, 100}, {115, 115}};
    Draw(triangle);
    EXPECT_EQ(Zones().GetEditState(), CZonesEdit::kClosed);
    ASSERT_EQ(E().VehicleZones().size(), 1u);
    ExpectDisplaced(*E().VehicleZones()[0], triangle);
    EXPECT_EQ(Zones().GetOutline()->GetCount(), 1);

    // Mode 0b0011: one outline makes a vehicle- and a soldier-bounding zone,
    // each vertex moved 0.1 m in its own direction.
    PanelMask(6);
    EXPECT_EQ(Zones().GetMode(), CZonesEdit::kModeVehicle | CZonesEdit::kModeSoldier);
    const std::vector<Point2d> square = Square(140, 140, 20);
    Draw(square);
    ASSERT_EQ(E().VehicleZones().size(), 2u);
    ASSERT_EQ(E().SoldierZones().size(), 1u);
    ExpectDisplaced(*E().VehicleZones()[1], square);
    ExpectDisplaced(*E().SoldierZones()[0], square);
    EXPECT_NE(E().VehicleZones()[1]->GetPoint(0).x, E().SoldierZones()[0]->GetPoint(0).x);
    EXPECT_EQ(E().VehicleZones()[1]->GetTree(), E().GetZoneTree(kAreaVehicleBounding));
    EXPECT_EQ(E().SoldierZones()[0]->GetTree(), E().GetZoneTree(kAreaSoldierBounding));

    // Vehicle-bounding zones may not overlap: a strip across the square is
    // refused and the outline keeps its vertices.
    const std::vector<Point2d> strip{{130, 150}, {170, 150}, {170, 155}, {130, 155}};
    Draw(strip);
    EXPECT_EQ(E().VehicleZones().size(), 2u);
    EXPECT_EQ(Zones().GetEditState(), CZonesEdit::kDrawing);
    EXPECT_EQ(Zones().GetOutline()->GetCount(), 4);
    // Delete while drawing deletes nothing.
    EXPECT_EQ(engine->ZonesKey(CZonesEdit::kKeyDelete), 1);
    EXPECT_EQ(Zones().GetOutline()->GetCount(), 4);
    EXPECT_EQ(E().VehicleZones().size(), 2u);

    // Mode 0b0100: opaque zones may overlap, but an outline that crosses
    // itself is refused. The outline being drawn goes with the change.
    ASSERT_EQ(engine->SetSubEditor(1, 1), kSubEditorDroppedCorners);
    EXPECT_EQ(Zones().GetMode(), CZonesEdit::kModeOpaque);
    EXPECT_EQ(Zones().GetEditState(), CZonesEdit::kDrawing);
    Draw(Square(150, 150, 20));
    Draw({{140, 158}, {180, 158}, {180, 162}, {140, 162}});
    EXPECT_EQ(E().OpaqueZones().size(), 2u);
    Draw({{200, 200}, {220, 220}, {220, 200}, {200, 220}});
    EXPECT_EQ(E().OpaqueZones().size(), 2u);
    EXPECT_EQ(Zones().GetEditState(), CZonesEdit::kDrawing);
    EXPECT_EQ(Zones().GetOutline()->GetCount(), 4);
    // Releasing Ctrl ends the drawing.
    EXPECT_EQ(Zones().OnKeyUp(InputEvent{0, 42, 0, 0}), 0);
    EXPECT_EQ(Zones().OnKeyUp(InputEvent{0, CZonesEdit::kScanCtrl, 0, 0}), 1);
    EXPECT_EQ(Zones().GetEditState(), CZonesEdit::kIdle);
}

// A kind pressed or released while an outline is drawn drops its corners,
// and the change says so; the next click puts the first corner of a new one.
TEST_P(ZonesTest, AKindChangedMidOutlineDropsItsCorners) {
    PanelMask(4);
    for (double x : {100.0, 110.0, 120.0})
        Click(x, 100);
    EXPECT_EQ(Zones().CornersCollected(), 2) << "the first click only started the outline";
    EXPECT_EQ(engine->SetSubEditor(1, 6), kSubEditorDroppedCorners);
    EXPECT_EQ(Zones().CornersCollected(), 0);
    EXPECT_EQ(Zones().GetEditState(), CZonesEdit::kDrawing);
    Click(130, 100);
    EXPECT_EQ(Zones().CornersCollected(), 1) << "the next click is the first corner";
    EXPECT_EQ(engine->SetSubEditor(1, 6), kSubEditorDone) << "the same kinds again";
    EXPECT_EQ(Zones().CornersCollected(), 1);
    Click(130, 100, kRight);
    EXPECT_EQ(engine->SetSubEditor(1, 4), kSubEditorDone) << "no corners, none dropped";
}

TEST_P(ZonesTest, ReshapingMovingAndDeletingZones) {
    PanelMask(4);
    const std::vector<Point2d> a = Square(100, 100, 20), b = Square(130, 100, 20), tri{{100, 150}, {120, 150}, {110, 165}};
    Draw(a);
    Draw(b);
    Draw(tri);
    ASSERT_EQ(E().VehicleZones().size(), 3u);
    CAreaPolygon* zoneA = E().VehicleZones()[0].get();

    // A click inside picks the zone.
    PickAt(110, 110);
    EXPECT_EQ(Zones().GetPickedZone(), zoneA);
    EXPECT_EQ(Zones().GetPickedKind(), kAreaVehicleBounding);
    // Shift and a click 3 m from every edge inserts nothing; 1 m from the
    // bottom edge inserts the nearest boundary point after its first vertex.
    Click(110, 97, kLeft | kShift);
    EXPECT_EQ(zoneA->GetCount(), 4);
    Click(110, 99, kLeft | kShift);
    ASSERT_EQ(zoneA->GetCount(), 5);
    EXPECT_NEAR(zoneA->GetPoint(1).x, 110.0, 0.15);
    EXPECT_NEAR(zoneA->GetPoint(1).y, 100.0, 0.15);
    ExpectBoxFollows(*zoneA);
    // Again at the same place: within 0.1 m of that vertex, nothing.
    Click(110, 99, kLeft | kShift);
    EXPECT_EQ(zoneA->GetCount(), 5);

    // Shift and the right button on a vertex of a zone of more than three
    // removes the vertex; on a triangle's it deletes the zone.
    const Point2d corner = zoneA->GetPoint(2);  // the square's (120, 100)
    Click(corner.x, corner.y, kRight | kShift);
    EXPECT_EQ(zoneA->GetCount(), 4);
    ExpectBoxFollows(*zoneA);
    PickAt(110, 155);
    const Point2d top = E().VehicleZones()[2]->GetPoint(2);
    Click(top.x, top.y, kRight | kShift);
    ASSERT_EQ(E().VehicleZones().size(), 2u);
    EXPECT_EQ(Zones().GetPickedZone(), nullptr);

    // A move onto another zone of the kind is undone at button-up; a move
    // to free ground stays.
    const std::vector<Point2d> before(zoneA->GetPoints());
    auto drag = [&](double x0, double y0, double x1, double y1) {
        At(x0, y0);
        Mouse(0, kMove);
        Mouse(kLeft, kDown);
        At(x1, y1);
        Mouse(kLeft, kMove);
        const bool valid = Zones().IsMoveValid();
        Mouse(kLeft, kUp);
        return valid;
    };
    EXPECT_FALSE(drag(110, 110, 125, 110));
    EXPECT_EQ(Zones().GetEditState(), CZonesEdit::kIdle);
    for (size_t i = 0; i < before.size(); ++i)
        EXPECT_NEAR(Dist(zoneA->GetPoint(int32_t(i)), before[i]), 0.0, 1e-9) << i;
    EXPECT_TRUE(drag(110, 110, 110, 80));
    EXPECT_NEAR(zoneA->GetPoint(0).y, before[0].y - 30.0, 1e-6);
    ExpectBoxFollows(*zoneA);
    // A vertex of the picked zone moves alone.
    const Point2d v = zoneA->GetPoint(0);
    EXPECT_TRUE(drag(v.x, v.y, v.x - 5, v.y));
    EXPECT_NEAR(zoneA->GetPoint(0).x, v.x - 5, 1e-4);
    EXPECT_NEAR(zoneA->GetPoint(1).x, before[1].x, 1e-4);

    // The mode goes to 0 and the zone picked before still takes Delete.
    PickAt(140, 110);
    CAreaPolygon* zoneB = Zones().GetPickedZone();
    PanelMask(0);
    EXPECT_EQ(Zones().GetMode(), 0);
    EXPECT_EQ(Mouse(kLeft, kDown), 0) << "mouse events go elsewhere with mode 0";
    EXPECT_EQ(engine->ZonesKey(CZonesEdit::kKeyDelete), 1);
    ASSERT_EQ(E().VehicleZones().size(), 1u);
    EXPECT_NE(E().VehicleZones()[0].get(), zoneB);

    // Emptying the lists leaves nothing picked for the next frame to draw.
    PanelMask(4);
    PickAt(110, 80);
    ASSERT_NE(Zones().GetPickedZone(), nullptr);
    const std::string empty(16, '\0');
    EXPECT_TRUE(E().ReadAreas(reinterpret_cast<const uint8_t*>(empty.data()), empty.size()));
    EXPECT_EQ(Zones().GetPickedZone(), nullptr);
    EXPECT_EQ(Zones().GetSelectedVertex(), -1);
    engine->RenderFrame();
}

INSTANTIATE_TEST_SUITE_P(Ground, ZonesTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& p) { return p.param ? "Sloped" : "Flat"; });

}  // namespace
