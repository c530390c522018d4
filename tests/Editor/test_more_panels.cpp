// The minimap, the UNITS panel, the object inlay panel, the game zones panel
// and the units mask dialog, as tables over a recording engine.
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QToolButton>

#include <array>
#include <cmath>
#include <functional>

#include "Editor/ControlIds.h"
#include "Editor/EditorDefs.h"
#include "Editor/UpDown.h"
#include "Editor/ZonesPanel.h"
#include "MainRoad.h"
#include "PanelFixture.h"

using namespace etest;

// Checks editor panels from both ends: what their controls show, and which calls reach the engine.
// A test starts a PanelFixture, sets the engine's answers by call name, presses controls or feeds
// mouse and key events to the app, then compares the recorded calls as text. Clear() before the
// action under test keeps calls from start-up and earlier steps out of comparisons that take whole
// lists in order. Qt Test runs the private slots as tests, and a slot with a partner ending in
// _data once per row of that table.
class MorePanelsTest : public QObject {
    Q_OBJECT
private slots:
    void MinimapClicks_data();
    void MinimapClicks();
    void MinimapDragStopsAtTheEdge();
    void MinimapMarker();
    void MinimapWithoutAMap();
    void UnitTree();
    void UnitSides();
    void UnitPlacementRecord();
    void PartlySelectedSquad();
    void InlaySliders();
    void InlayKeys();
    void InlayKindsAndPaste();
    void InlayCopySaysWhetherItCopied();
    void ModeSwitchClearsTheCommandsWord_data();
    void ModeSwitchClearsTheCommandsWord();
    void MinimapFollowsStrokes();
    void PlaceTogglesStandOutWhenPressed();
    void InlayTextures();
    void ZonesCreationState();
    void ZonesCover();
    void ZonesTriggerControls();
    void ZonesRecords();
    void ZonesAmounts();
    void PointPanelShowsWhatThePointHolds_data();
    void PointPanelShowsWhatThePointHolds();
    void ZonesSubEditors_data();
    void ZonesSubEditors();
    void UnitsMask_data();
    void UnitsMask();
};

namespace {

// Turns a picture pixel into the main window's coordinates: the minimap's place in its parent,
// plus the frame around its contents, plus the pixel. Tests that send events to the main window
// need this form, while those that press the minimap itself add only the contents offset.
QPoint PicturePoint(CEditorApp* app, int x, int y) {
    return app->mhMinimapWnd->geometry().topLeft() + app->mhMinimapWnd->contentsRect().topLeft() + QPoint(x, y);
}

}  // namespace

// ---- minimap

void MorePanelsTest::MinimapClicks_data() {
    QTest::addColumn<int>("x");
    QTest::addColumn<int>("y");
    QTest::addColumn<QString>("call");
    // With size 2048 and border 24, the 256 pixels of the picture span 2048 - 2 * 24 = 2000 units,
    // or 7.8125 a pixel. World x is 24 + x * 7.8125 and world y is 2024 - y * 7.8125, because the
    // picture's rows run downwards while world y runs up.
    QTest::newRow("top left") << 0 << 0 << "MoveCameraTo(24, 2024)";
    QTest::newRow("centre") << 128 << 128 << "MoveCameraTo(1024, 1024)";
    // The last pixel stays one step short of the far border: 255 * 7.8125 = 1992.1875, so x is 24
    // + 1992.1875 = 2016.1875, written as 2016.19, and y is 2024 - 1992.1875 = 31.8125.
    QTest::newRow("bottom right") << 255 << 255 << "MoveCameraTo(2016.19, 31.8125)";
    // The picture's columns and rows run from 0 to 255, so 256 and -1 are the first values outside
    // on either side. An empty string means that no camera call may be recorded.
    QTest::newRow("column 256") << 256 << 10 << "";
    QTest::newRow("row 256") << 10 << 256 << "";
    QTest::newRow("left of it") << -1 << 10 << "";
}

void MorePanelsTest::MinimapClicks() {
    QFETCH(int, x);
    QFETCH(int, y);
    QFETCH(QString, call);
    PanelFixture fx;
    // The map's size and border are set before Start, so that whatever the app reads while
    // starting already agrees with the numbers in the table.
    fx.engine.mapSize = 2048.0f;
    fx.engine.mapBorder = 24.0f;
    QVERIFY(fx.Start(true));
    fx.engine.Clear();
    // A press on the picture reaches the main window, as a press on a Windows
    // static control reaches its parent.
    QTest::mousePress(fx.app->mhMinimapWnd, Qt::LeftButton, Qt::NoModifier,
                      fx.app->mhMinimapWnd->contentsRect().topLeft() + QPoint(x, y));
    // With no point given, QTest releases at the middle of the widget, which is inside the
    // picture. The rows that expect no call therefore also show that a release by itself does not
    // move the camera.
    QTest::mouseRelease(fx.app->mhMinimapWnd, Qt::LeftButton);
    // Joining the list covers both kinds of row: no call gives an empty string, and a second call
    // would make the text longer than the expected one.
    QCOMPARE(fx.Calls({"MoveCameraTo"}).join(QString()), call);
}

// A drag begun on the minimap keeps belonging to it after the pointer leaves the picture:
// positions outside are ignored, not clamped to the edge, and the view below must not take them as
// a selection or a brush stroke.
void MorePanelsTest::MinimapDragStopsAtTheEdge() {
    PanelFixture fx;
    fx.engine.mapSize = 2048.0f;
    fx.engine.mapBorder = 24.0f;
    QVERIFY(fx.Start(true));
    fx.engine.Clear();
    MainWnd* main = fx.app->mhMainWnd;
    // The press goes to the minimap and starts the drag at column 250; the moves and the release
    // that follow go to the main window, in its own coordinates.
    QTest::mousePress(fx.app->mhMinimapWnd, Qt::LeftButton, Qt::NoModifier,
                      fx.app->mhMinimapWnd->contentsRect().topLeft() + QPoint(250, 100));
    // The drag goes on over the view: moves past the picture's edge move nothing.
    for (int x = 252; x <= 300; x += 4) {
        // The loop visits 252, 256, 260 and so on up to 300. Only 252 lies within the 256 columns,
        // so only the first pass may move the camera.
        const QPoint p = PicturePoint(fx.app, x, 100);
        // The event is built by hand to say exactly what a drag says: no button changed with this
        // event, but the left button is held down. Without the held button it would be a plain
        // move.
        QMouseEvent move(QEvent::MouseMove, QPointF(p), QPointF(main->mapToGlobal(p)), Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        QApplication::sendEvent(main, &move);
    }
    QTest::mouseRelease(main, Qt::LeftButton, Qt::NoModifier, PicturePoint(fx.app, 300, 100));
    const QStringList moves = fx.Calls({"MoveCameraTo"});
    QCOMPARE(moves.size(), qsizetype(2));  // 250 (press) and 252
    // Column 252 gives 24 + 252 * 7.8125 = 1992.75 and row 100 gives 2024 - 781.25 = 1242.75. Had
    // the later moves been clamped to the edge, the last call would show a larger x.
    QCOMPARE(moves.last(), QStringLiteral("MoveCameraTo(1992.75, 1242.75)"));
    // Both names belong to what the view does under a held button, so an empty list shows that the
    // drag did not leak into it.
    QCOMPARE(fx.Calls({"DragSelection", "ApplyBrush"}), QStringList());
}

void MorePanelsTest::MinimapMarker() {
    PanelFixture fx;
    fx.engine.mapSize = 2048.0f;
    fx.engine.mapBorder = 24.0f;
    // With this answer the minimap has a level picture under the marker. Its colour is not white,
    // so the white pixels counted below can only be the marker's.
    fx.engine.answers[QStringLiteral("GetMinimap")] = 1;
    QVERIFY(fx.Start(true));
    // The camera near (B, B) looking along +x: the square at the picture's
    // bottom-left corner, clipped, and a line 30 pixels to the right.
    fx.engine.eye = Vector3(24.0f, 34.0f, 100.0f);
    fx.engine.direction = Vector3(1.0f, 0.0f, 0.0f);
    fx.app->mMode = kModeLevel;
    // The camera was changed behind the app's back, in the engine's fields. The mouse move gives
    // the app the occasion to read it again and move the marker before the grab is taken.
    fx.app->OnMouseMove(0, 1, 1);
    const QImage shot = Shot(fx.app->mhMinimapWnd, QStringLiteral("minimap_marker_corner"));
    const QPoint c = fx.app->mhMinimapWnd->contentsRect().topLeft();
    // Counts white pixels in a rectangle given in picture coordinates; c shifts them past the
    // widget's frame. QRect's right() and bottom() are the last column and row inside it, hence
    // the <= in both loops. The mask drops the alpha byte.
    const auto whiteIn = [&](const QImage& image, const QRect& r) {
        int n = 0;
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x)
                n += (image.pixel(c + QPoint(x, y)) & 0xFFFFFF) == 0xFFFFFF;
        return n;
    };
    // px = 0, py = trunc(1990 * 256 / 2000) = 254.
    QCOMPARE(whiteIn(shot, QRect(0, 252, 2, 4)), 8);   // the square's visible half
    // The row just above the square has to be free of white, which fixes the square's upper edge
    // at row 252.
    QCOMPARE(whiteIn(shot, QRect(2, 251, 30, 1)), 0);
    // Both ends count: columns 0 to 30 are 31 pixels, the first two of them shared with the
    // square. The next check finds nothing from column 31 on, so the line is neither longer nor
    // thicker there.
    QCOMPARE(whiteIn(shot, QRect(0, 254, 31, 1)), 31);  // the line to x = 30
    QCOMPARE(whiteIn(shot, QRect(31, 250, 40, 6)), 0);
    QCOMPARE(whiteIn(shot, QRect(0, 0, 256, 250)), 0);
    QCOMPARE(shot.pixel(c + QPoint(100, 100)) & 0xFFFFFF, 0x408020u);  // the level's picture
    // In the middle, looking north-east: (128, 128), the line up and right.
    fx.engine.eye = Vector3(1024.0f, 1024.0f, 100.0f);
    fx.engine.direction = Vector3(0.7071f, 0.7071f, 0.0f);
    fx.app->OnMouseMove(0, 2, 2);
    const QImage mid = Shot(fx.app->mhMinimapWnd, QStringLiteral("minimap_marker_middle"));
    // Nothing is clipped in the middle of the picture: columns and rows 126 to 129 give the full
    // 16 pixels.
    QCOMPARE(whiteIn(mid, QRect(126, 126, 4, 4)), 16);
    // The line's end is about 0.7071 * 30 = 21 pixels right of and above (128, 128), near (149,
    // 107). Clear of the square that leaves some 19 diagonal pixels, and the limit of 15 allows
    // for how the line is rasterised.
    QVERIFY(whiteIn(mid, QRect(131, 105, 20, 21)) >= 15);
    // This is the area opposite the line, below and left of the square. White here would mean that
    // the direction was drawn with a sign turned round, most likely that of y.
    QCOMPARE(whiteIn(mid, QRect(105, 131, 21, 20)), 0);
    QCOMPARE(whiteIn(mid, QRect(0, 0, 100, 256)), 0);
}

void MorePanelsTest::MinimapWithoutAMap() {
    // No level or a border of half the size: no marker and no camera move.
    for (const auto& [size, border] : {std::pair{0.0f, 0.0f}, std::pair{2048.0f, 1024.0f}, std::pair{100.0f, 80.0f}}) {
        PanelFixture fx;
        fx.engine.mapSize = size;
        fx.engine.mapBorder = border;
        // The picture itself is available, so a missing marker cannot be put down to a missing
        // picture.
        fx.engine.answers[QStringLiteral("GetMinimap")] = 1;
        QVERIFY(fx.Start(true));
        fx.engine.Clear();
        QTest::mouseClick(fx.app->mhMinimapWnd, Qt::LeftButton, Qt::NoModifier,
                          fx.app->mhMinimapWnd->contentsRect().topLeft() + QPoint(10, 10));
        // The click is well inside the picture at (10, 10); only the map's measures can be the
        // reason that no camera call follows.
        QCOMPARE(fx.Calls({"MoveCameraTo"}), QStringList());
        const QImage shot = fx.app->mhMinimapWnd->grab().toImage();
        const QPoint c = fx.app->mhMinimapWnd->contentsRect().topLeft();
        int white = 0;
        for (int y = 0; y < 256; ++y)
            for (int x = 0; x < 256; ++x)
                white += (shot.pixel(c + QPoint(x, y)) & 0xFFFFFF) == 0xFFFFFF;
        QCOMPARE(white, 0);
    }
}

// ---- UNITS

void MorePanelsTest::UnitTree() {
    PanelFixture fx;
    // Arguments are the unit's name, its group, its side and its kind. The second unit has neither
    // group nor side, to show where such units end up in the tree.
    fx.units.Add(u"Rifle squad", u"Infantry", u"Allies", EditorUnitInfo::kKindSquad);
    fx.units.Add(u"Scouts", u"", u"", EditorUnitInfo::kKindSquad);
    fx.units.Add(u"scout_tank", u"Tanks", u"Allies", EditorUnitInfo::kKindVehicle);
    fx.units.Add(u"battle_tank", u"Tanks", u"Allies", EditorUnitInfo::kKindVehicle);
    QVERIFY(fx.Start(true));
    fx.Mode(kModeUnits);
    auto* tree = DlgItem<QTreeWidget>(fx.Panel(kModeUnits), UnitsId::kUnitTree);
    tree->expandAll();
    QStringList shape;
    // The iterator walks the tree from top to bottom. Each item becomes one string: a dash for
    // each ancestor, its text, a slash and its image number, so one comparison covers order,
    // nesting and icons together.
    for (QTreeWidgetItemIterator it(tree); *it; ++it) {
        int depth = 0;
        for (QTreeWidgetItem* p = (*it)->parent(); p; p = p->parent())
            ++depth;
        shape << QString(depth, QLatin1Char('-')) + (*it)->text(0) + QStringLiteral("/") +
                     (*it)->data(0, kItemImageRole).toString();
    }
    // The image number equals the depth: 0 for a side, 1 for a group, 2 for a unit. battle_tank
    // stands before scout_tank although it was added after it, and the unit without group and side
    // is listed under the two substitute names.
    QCOMPARE(shape, QStringList({"Allies/0", "-Infantry/1", "--Rifle squad/2", "-Tanks/1", "--battle_tank/2", "--scout_tank/2",
                                 "A PERSONNE/0", "-PERSONNE/1", "--Scouts/2"}));
    // A type selected: its preview; a group: nothing.
    fx.engine.Clear();
    // Item 0 is Allies, its child 1 is Tanks and that one's child 0 is battle_tank, by the order
    // checked above. Clearing the selection and selecting the side must add no second preview
    // call.
    tree->topLevelItem(0)->child(1)->child(0)->setSelected(true);
    tree->clearSelection();
    tree->topLevelItem(0)->setSelected(true);
    QCOMPARE(fx.Calls({"GetModelPreview"}), QStringList({"GetModelPreview(\"battle_tank\", 0)"}));
    Shot(fx.app->mhMainWnd, QStringLiteral("panel_units"));
}

// The side button has two roles. In selection mode a press changes the selected unit at once
// through the engine; in placement mode it only sets the side for the next unit.
void MorePanelsTest::UnitSides() {
    PanelFixture fx;
    QVERIFY(fx.Start(true));
    fx.Mode(kModeUnits);
    QWidget* panel = fx.Panel(kModeUnits);
    fx.engine.answers[QStringLiteral("GetSelectedUnit")] = 1;
    CopyWideText(fx.engine.unit.name, 260, QStringLiteral("Able"));
    CopyWideText(fx.engine.unit.typeString1, 260, QStringLiteral("battle_tank"));
    // The box now differs from the engine's name, Able. The calls below carry Baker, which shows
    // that the name is taken from the box, while the type is the one the engine's unit holds.
    DlgItem<QLineEdit>(panel, UnitsId::kName)->setText(QStringLiteral("Baker"));
    // Selection mode: 1, 2, 0, each given to the selection at once.
    QStringList sides;
    for (int i = 0; i < 3; ++i) {
        fx.engine.Clear();
        fx.Click(kModeUnits, UnitsId::kSide);
        // Records the side kept in the button's user data together with its icon, so that a side
        // changed without its picture, or the reverse, is noticed.
        sides << QString::number(GetWindowUserData(GetDlgItem(panel, UnitsId::kSide))) + QStringLiteral(":") +
                     QString::number(fx.IconOf(kModeUnits, UnitsId::kSide));
        QCOMPARE(fx.Calls({"SetSelectedUnits"}).size(), qsizetype(1));
        QVERIFY(fx.Calls({"SetSelectedUnits"}).first().contains(
            QStringLiteral("unit \"Baker\" \"battle_tank\" side %1 kind 8 values 100 100 100 100 100 0").arg(i == 2 ? 0 : i + 1)));
    }
    QCOMPARE(sides, QStringList({"1:198", "2:199", "0:197"}));
    // Placement mode: the side of the units placed next; the selection (the
    // unit placed last) is left as it is.
    fx.Click(kModeUnits, UnitsId::kPlace);
    fx.engine.Clear();
    fx.Click(kModeUnits, UnitsId::kSide);
    // The loop left the side at 0, so one more press gives 1 with icon 198, the same step as in
    // selection mode but without a call to the engine.
    QCOMPARE(GetWindowUserData(GetDlgItem(panel, UnitsId::kSide)), intptr_t(1));
    QCOMPARE(fx.IconOf(kModeUnits, UnitsId::kSide), 198);
    QCOMPARE(fx.Calls({"SetSelectedUnits", "GetSelectedUnit"}), QStringList());
}

// Follows a unit record from the panel to PlaceUnit: the type comes from the tree, the name from
// the box, and the side from the button, even when it was set before placement mode was entered.
void MorePanelsTest::UnitPlacementRecord() {
    PanelFixture fx;
    fx.units.Add(u"Rifle squad", u"Infantry", u"Allies", EditorUnitInfo::kKindSquad);
    fx.units.Add(u"battle_tank", u"Tanks", u"Allies", EditorUnitInfo::kKindVehicle);
    QVERIFY(fx.Start(true));
    fx.Mode(kModeUnits);
    QWidget* panel = fx.Panel(kModeUnits);
    auto* tree = DlgItem<QTreeWidget>(panel, UnitsId::kUnitTree);
    // Side 1 chosen in selection mode, then placement with a typed name.
    fx.Click(kModeUnits, UnitsId::kSide);
    fx.Click(kModeUnits, UnitsId::kPlace);
    DlgItem<QLineEdit>(panel, UnitsId::kName)->setText(QStringLiteral("Charlie"));
    fx.engine.answers[QStringLiteral("PlaceUnit")] = 1;
    // There is no Clear between the two clicks that follow, so the single PlaceUnit expected later
    // also shows that the click with a group selected placed nothing.
    fx.engine.Clear();
    // A group selected places nothing.
    tree->topLevelItem(0)->setSelected(true);
    QCOMPARE(fx.app->OnButtonDown(1, 5, 5), 0);
    tree->clearSelection();
    // The previous selection is cleared first, so the side's group cannot still count as selected.
    // Child 1 is Tanks and its child 0 battle_tank.
    tree->topLevelItem(0)->child(1)->child(0)->setSelected(true);  // battle_tank
    QCOMPARE(fx.app->OnButtonDown(1, 5, 5), 1);
    // The record keeps the values it holds: no control writes zeros.
    QCOMPARE(fx.Calls({"PlaceUnit"}),
             QStringList({"PlaceUnit(\"battle_tank\", unit \"Charlie\" \"battle_tank\" side 1 kind 1 values 100 100 100 100 100 0)"}));
    // An empty name places a unit with an empty name.
    DlgItem<QLineEdit>(panel, UnitsId::kName)->clear();
    fx.engine.Clear();
    fx.app->OnButtonDown(1, 5, 5);
    QVERIFY(fx.Calls({"PlaceUnit"}).first().contains(QStringLiteral("unit \"\" \"battle_tank\" side 1")));
}

// Clicking a squad can succeed while the engine has no single record to show for it. The panel
// must then keep its texts, and not fill them from a record the engine did not vouch for.
void MorePanelsTest::PartlySelectedSquad() {
    PanelFixture fx;
    QVERIFY(fx.Start(true));
    fx.Mode(kModeUnits);
    QWidget* panel = fx.Panel(kModeUnits);
    // These two texts are markers. They differ from anything the engine holds, so an unwanted
    // refresh of the panel would replace them and be seen.
    SetDlgItemText(panel, UnitsId::kTypeName, QStringLiteral("before"));
    DlgItem<QLineEdit>(panel, UnitsId::kName)->setText(QStringLiteral("kept"));
    fx.engine.answers[QStringLiteral("GetSelectedUnit")] = 0;  // not every member selected
    fx.engine.answers[QStringLiteral("SelectUnit")] = 1;
    // SelectUnit answers 1, so the click counts as handled and returns 1, although GetSelectedUnit
    // answers 0 and nothing is shown.
    QCOMPARE(fx.app->OnButtonDown(1, 5, 5), 1);
    QCOMPARE(fx.Text(kModeUnits, UnitsId::kTypeName), QStringLiteral("before"));
    QCOMPARE(fx.Text(kModeUnits, UnitsId::kName), QStringLiteral("kept"));
    // A whole selection shows.
    fx.engine.answers[QStringLiteral("GetSelectedUnit")] = 1;
    // From here the engine's record is filled and reported as valid; the same click now has to
    // bring name, type and side to the panel, side 2 appearing as icon 199.
    CopyWideText(fx.engine.unit.name, 260, QStringLiteral("Able"));
    CopyWideText(fx.engine.unit.typeString1, 260, QStringLiteral("Rifle squad"));
    fx.engine.unit.side = 2;
    fx.app->OnButtonDown(1, 5, 5);
    QCOMPARE(fx.Text(kModeUnits, UnitsId::kTypeName), QStringLiteral("Rifle squad"));
    QCOMPARE(fx.Text(kModeUnits, UnitsId::kName), QStringLiteral("Able"));
    QCOMPARE(fx.IconOf(kModeUnits, UnitsId::kSide), 199);
}

// ---- object inlay

void MorePanelsTest::InlaySliders() {
    PanelFixture fx;
    QVERIFY(fx.Start(true));
    fx.Mode(kModeInlay);
    QWidget* panel = fx.Panel(kModeInlay);
    auto slider = [&](int id) { return DlgItem<QSlider>(panel, id); };
    // After a refresh the positions agree with the parameters: the first
    // move of the grid sends stretch 1.0, not 4.25.
    QCOMPARE(slider(InlayId::kGridStep)->value(), 4);
    QCOMPARE(slider(InlayId::kStretch)->value(), 3);
    QCOMPARE(slider(InlayId::kUPosition)->value(), 18);
    QCOMPARE(slider(InlayId::kVPosition)->value(), 18);
    fx.engine.Clear();
    // Moving the slider and reporting the move are separate steps: setValue only places the
    // handle, and HScroll is the notice that makes the panel send. One expected call means that
    // setValue alone sends nothing.
    slider(InlayId::kGridStep)->setValue(10);
    static_cast<CPanel*>(panel)->HScroll(slider(InlayId::kGridStep), TB_THUMBPOSITION, 10);
    // Grid position 10 stands for 1.1. Position 4 is 0.5, so six steps of one tenth lie between
    // them. The other three parameters go along unchanged because a call carries all four.
    QCOMPARE(fx.Calls({"SetDecalParams"}), QStringList({"SetDecalParams(decal 1.1 1 1 1)"}));
    // A click selects a decal: its parameters set the sliders.
    fx.engine.decal = DecalParams{0.5f, 1.0f, 2.0f, 1.0f};
    fx.engine.answers[QStringLiteral("GetDecalParams")] = 1;
    fx.app->mMode = kModeInlay;
    fx.app->OnButtonDown(1, 5, 5);
    QCOMPARE(slider(InlayId::kGridStep)->value(), 4);
    QCOMPARE(slider(InlayId::kStretch)->value(), 3);
    QCOMPARE(slider(InlayId::kUPosition)->value(), 18);
    QCOMPARE(slider(InlayId::kVPosition)->value(), 38);
    QVERIFY(slider(InlayId::kGridStep)->isEnabled());
    // No decal selected: the sliders are disabled.
    fx.engine.answers[QStringLiteral("GetDecalParams")] = 0;
    fx.app->OnButtonDown(1, 5, 5);
    QVERIFY(!slider(InlayId::kGridStep)->isEnabled() && !slider(InlayId::kVPosition)->isEnabled());
    Shot(fx.app->mhMainWnd, QStringLiteral("panel_inlay"));
}

// The keys reset one parameter each to 1.0 and leave the rest alone. The presses build on one
// another, so a value reset by one key has to be still reset in the call of the next.
void MorePanelsTest::InlayKeys() {
    PanelFixture fx;
    QVERIFY(fx.Start(true));
    fx.Mode(kModeInlay);
    QWidget* panel = fx.Panel(kModeInlay);
    // No two neighbouring values are equal and none is 1.0, so a reset of the wrong parameter, or
    // of one too many, shows in the text of the call.
    fx.engine.decal = DecalParams{2.0f, 3.0f, 2.0f, 4.0f};
    fx.engine.answers[QStringLiteral("GetDecalParams")] = 1;
    fx.app->OnButtonDown(1, 5, 5);
    fx.engine.Clear();
    // S resets the stretch and sends the three others unchanged.
    QCOMPARE(fx.app->OnInlayKey('S'), 0);
    QCOMPARE(fx.Calls({"SetDecalParams"}), QStringList({"SetDecalParams(decal 2 1 2 4)"}));
    QCOMPARE(DlgItem<QSlider>(panel, InlayId::kStretch)->value(), 3);
    // U sets the U slider to 18.
    fx.engine.Clear();
    QCOMPARE(fx.app->OnInlayKey('U'), 0);
    QCOMPARE(DlgItem<QSlider>(panel, InlayId::kUPosition)->value(), 18);
    // U is the fourth value, so 4 becomes 1, and the stretch in second place is still the 1 that S
    // left there. V then resets the third value, giving 2 1 1 1.
    QCOMPARE(fx.Calls({"SetDecalParams"}), QStringList({"SetDecalParams(decal 2 1 2 1)"}));
    fx.engine.Clear();
    QCOMPARE(fx.app->OnInlayKey('V'), 0);
    QCOMPARE(fx.Calls({"SetDecalParams"}), QStringList({"SetDecalParams(decal 2 1 1 1)"}));
    // Delete answers 1, also with no decal selected.
    fx.engine.answers[QStringLiteral("GetDecalParams")] = 0;
    // The return value tells Delete apart from the other keys: S, U and V return 0 although they
    // act, and so does X, which is no command.
    QCOMPARE(fx.app->OnInlayKey(VK_DELETE), 1);
    QCOMPARE(fx.app->OnInlayKey('X'), 0);
}

// Paste mode and the decal kind exclude each other: choosing a kind ends pasting. The panel's
// boxes, the app's fields and the engine's calls have to tell the same story after each press.
void MorePanelsTest::InlayKindsAndPaste() {
    PanelFixture fx;
    QVERIFY(fx.Start(true));
    fx.Mode(kModeInlay);
    fx.Click(kModeInlay, InlayId::kCopy);   // copy
    fx.Click(kModeInlay, InlayId::kPaste);  // paste on
    QVERIFY(fx.Checked(kModeInlay, InlayId::kPaste));
    fx.engine.Clear();
    fx.Click(kModeInlay, InlayId::kRoad);  // road: the engine ends paste mode, so does the box
    QVERIFY(!fx.Checked(kModeInlay, InlayId::kPaste));
    fx.Click(kModeInlay, InlayId::kPaste);
    fx.Click(kModeInlay, InlayId::kSpot);  // spot
    QVERIFY(!fx.Checked(kModeInlay, InlayId::kPaste));
    // There is no SetDecalPasteMode(0) in the list. The box is cleared on the panel alone, since
    // SetDecalKind already ends the mode in the engine; a handler that reacted to the clearing
    // with a call would add an entry here.
    QCOMPARE(fx.Calls({"SetDecalKind", "SetDecalPasteMode"}),
             QStringList({"SetDecalKind(\"road\")", "SetDecalPasteMode(1)", "SetDecalKind(\"spot\")"}));
    QCOMPARE(fx.app->mDecalKind, 0);
    // The new-decal box: checked, every click starts a new decal.
    fx.Click(kModeInlay, InlayId::kNew);
    QCOMPARE(fx.app->mDecalEditExisting, 0);
    fx.engine.Clear();
    // Only the call for a new decal may be made. If DecalMouseDown came as well, the same click
    // would also work on the decal already selected.
    fx.app->OnButtonDown(1, 2, 3);
    QCOMPARE(fx.Calls({"DecalNewMouseDown", "DecalMouseDown"}), QStringList({"DecalNewMouseDown(1, 2, 3)"}));
    // A refresh returns to the spot kind and to working on the selected decal.
    fx.app->UpdateTaskState(true);
    QVERIFY(fx.Checked(kModeInlay, InlayId::kSpot));
    QVERIFY(!fx.Checked(kModeInlay, InlayId::kNew));
    QCOMPARE(fx.app->mDecalEditExisting, 1);
}

// The status line is the only place where the user learns if a copy took place, so its text must
// follow the engine's answer and not the mere press of the button.
void MorePanelsTest::InlayCopySaysWhetherItCopied() {
    PanelFixture fx;
    QVERIFY(fx.Start(true));
    fx.Mode(kModeInlay);
    QLabel* status = fx.app->mhStatusWnd->TaskLabel();
    // Copy takes the selected decal: the engine answers whether there is one.
    fx.engine.answers[QStringLiteral("GetDecalParams")] = 1;
    fx.Click(kModeInlay, InlayId::kCopy);
    QVERIFY2(status->isVisible() && status->text().startsWith(QStringLiteral("Copied")), qPrintable(status->text()));
    fx.engine.answers[QStringLiteral("GetDecalParams")] = 0;
    fx.Click(kModeInlay, InlayId::kCopy);
    QVERIFY2(status->text().startsWith(QStringLiteral("Nothing copied")), qPrintable(status->text()));
    // CopyDecal is called both times, with and without a selected decal: the panel asks the engine
    // in either case and does not hold the command back itself.
    QCOMPARE(fx.Calls({"CopyDecal"}).size(), qsizetype(2));
}

// Each row names a mode and the beginning of the text that a command leaves in the status line
// there. The switch in the test knows how to bring about each of them.
void MorePanelsTest::ModeSwitchClearsTheCommandsWord_data() {
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("said");
    QTest::newRow("copy hint") << int(kModeInlay) << QStringLiteral("Copied");
    QTest::newRow("corners dropped") << int(kModeZones) << QStringLiteral("Corners dropped");
    QTest::newRow("unit numbered") << int(kModeUnits) << QStringLiteral("Another unit is named");
}

void MorePanelsTest::ModeSwitchClearsTheCommandsWord() {
    // What a command said in its mode goes at the next mode switch; a task's
    // outcome stays.
    QFETCH(int, mode);
    QFETCH(QString, said);
    PanelFixture fx;
    QVERIFY(fx.Start(true));
    QLabel* status = fx.app->mhStatusWnd->TaskLabel();
    // The text left by start-up is the outcome of a task. It is kept here to show that a mode
    // switch leaves it in place, before a command overwrites the same label.
    const QString outcome = status->text();
    QVERIFY2(outcome.startsWith(QStringLiteral("Engine ready")), qPrintable(outcome));
    fx.Mode(kModeLevel);
    QCOMPARE(status->text(), outcome);
    fx.Mode(mode);
    switch (mode) {
    case kModeInlay:
        fx.engine.answers[QStringLiteral("GetDecalParams")] = 1;
        fx.Click(kModeInlay, InlayId::kCopy);
        break;
    case kModeZones:
        // A kind pressed while an outline is clicked drops its corners.
        fx.engine.answers[QStringLiteral("SetSubEditor")] = kSubEditorDroppedCorners;
        fx.Click(kModeZones, ZonesId::kOpaqueZones);
        // The answer is put back before the mode changes; otherwise later SetSubEditor calls would
        // again report dropped corners and could write the message anew.
        fx.engine.answers[QStringLiteral("SetSubEditor")] = kSubEditorDone;
        break;
    default:
        // The message is asked for directly with a name and its replacement, so no units have to
        // be placed to produce a clash of names.
        fx.app->SayUnitName(QStringLiteral("dup"), QStringLiteral("dup_2"));
        break;
    }
    QVERIFY2(status->text().startsWith(said), qPrintable(status->text()));
    // Surface is none of the three modes in the table, so this is a real switch for each row.
    fx.Mode(kModeSurface);
    QCOMPARE(status->text(), QString());
}

// The minimap is drawn again once after a stroke, a decal edit, an object
// placed or deleted: never for a sound, never in the middle of a stroke.
void MorePanelsTest::MinimapFollowsStrokes() {
    // One fixture serves all the rows, so a draw still waiting from one row would be counted in
    // the next. Processing the events at the end of each pass prevents that.
    PanelFixture fx;
    QVERIFY(fx.Start(true));
    fx.engine.answers[QStringLiteral("DrawMinimap")] = 1;
    struct Row {
        const char* what;
        int mode, subMode;
        std::function<void(CEditorApp*)> act;
        // How many times DrawMinimap must be called once the events have been processed. Two
        // releases in one row still count as 1, since requests made before the redraw runs are
        // merged.
        int draws;
    };
    const Row rows[] = {
        {"a height stroke", kModeSurface, 2, [](CEditorApp* a) { a->OnMouseMove(1, 5, 5); a->OnButtonUp(0, 5, 5); }, 1},
        {"a paint stroke, two releases", kModeSurface, 1,
         [](CEditorApp* a) { a->OnButtonUp(0, 5, 5); a->OnButtonUp(0, 6, 6); }, 1},
        {"a sound dragged", kModeSurface, 3, [](CEditorApp* a) { a->OnButtonUp(0, 5, 5); }, 0},
        {"a decal edit", kModeInlay, 0, [](CEditorApp* a) { a->OnButtonUp(0, 5, 5); }, 1},
        {"an object placed", kModeStaticObjects, 0, [](CEditorApp* a) { a->OnButtonUp(0, 5, 5); }, 1},
        {"objects deleted", kModeStaticObjects, 0, [](CEditorApp* a) { a->OnKeyDown(VK_DELETE, 0); }, 1},
        {"a unit moved", kModeUnits, 0, [](CEditorApp* a) { a->OnButtonUp(0, 5, 5); }, 0},
    };
    for (const Row& r : rows) {
        fx.Mode(r.mode);
        // Only the surface mode has sub-modes here; for the other rows the second number is not
        // used. The field is set directly, without pressing the panel's buttons.
        if (r.mode == kModeSurface)
            fx.app->mSurfaceMode = r.subMode;
        // The calls made by switching modes are dropped, so that only those caused by the action
        // are counted.
        fx.engine.Clear();
        r.act(fx.app);
        // Nothing may be drawn within the action itself. The redraw is put off to the event loop,
        // which is what lets several releases share one.
        QCOMPARE(fx.Calls({"DrawMinimap"}).size(), qsizetype(0));
        QCoreApplication::processEvents();
        QVERIFY2(fx.Calls({"DrawMinimap"}).size() == r.draws, r.what);
    }
    // Counting calls does not show that the result arrives. The pixel does: the minimap window
    // must hold the newly drawn picture, which has this colour.
    QCOMPARE(fx.app->mhMinimapWnd->Image().pixel(10, 10), QColor(0x20, 0x40, 0x20).rgb());
}

// Pressed, a place toggle does not look like a released one.
void MorePanelsTest::PlaceTogglesStandOutWhenPressed() {
    PanelFixture fx;
    QVERIFY(fx.Start(true));
    const struct {
        // setUp is a button to press first where the toggle is not available at once: the zones
        // offer place mode only outside their first sub-mode, and the sound toggle needs the
        // sounds chosen. 0 means that no such step is needed.
        int mode, setUp, toggle;
    } toggles[] = {{kModeZones, ZonesId::kCovers, ZonesId::kPlace},
                   {kModeStaticObjects, 0, ObjectsId::kPlace},
                   {kModeUnits, 0, UnitsId::kPlace},
                   {kModeSurface, SurfaceId::kSounds, SurfaceId::kPlaceSound}};
    for (const auto& t : toggles) {
        fx.Mode(t.mode);
        if (t.setUp)
            fx.Click(t.mode, t.setUp);
        auto* toggle = DlgItem<QAbstractButton>(fx.Panel(t.mode), t.toggle);
        // The toggle may already be on after the mode switch or the setup, so it is released
        // first; the first picture has to show the released state.
        if (toggle->isChecked())
            toggle->click();
        const QImage released = toggle->grab().toImage();
        toggle->click();
        // A disabled button ignores click(). Without this check, a toggle left disabled would give
        // two equal pictures and the failure would look like a matter of colour.
        QVERIFY(toggle->isChecked());
        const QImage pressed = toggle->grab().toImage();
        // Pressed or not is told at a glance: the mean colour moves far.
        auto mean = [](const QImage& image) {
            double r = 0, g = 0, b = 0;
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x) {
                    const QRgb c = image.pixel(x, y);
                    r += qRed(c), g += qGreen(c), b += qBlue(c);
                }
            const double n = double(image.width() * image.height());
            return std::array<double, 3>{r / n, g / n, b / n};
        };
        const auto a = mean(released), b = mean(pressed);
        // Adds up the changes of the three means, so the scale runs from 0 to 765. A shift of 20
        // in each channel gives exactly 60 and fails; 21 in each gives 63 and passes.
        const double apart = std::abs(a[0] - b[0]) + std::abs(a[1] - b[1]) + std::abs(a[2] - b[2]);
        QVERIFY2(apart > 60.0, qPrintable(QStringLiteral("toggle %1: pressed and released differ by %2")
                                               .arg(t.toggle)
                                               .arg(apart)));
        // Released again, so that place mode is not left on when the loop goes to the next panel.
        toggle->click();
    }
}

// Only a leaf of the texture tree names a texture. The two buttons send the same name and differ
// in the second argument: 1 for the texture, 0 for the opacity.
void MorePanelsTest::InlayTextures() {
    PanelFixture fx;
    NameTreeNode* ground = fx.textures.Folder(nullptr, u"GROUND");
    fx.textures.Leaf(ground, u"road", u"Textures\\road.bmp");
    fx.textures.Leaf(nullptr, u"crate", u"Textures\\crate.bmp");
    QVERIFY(fx.Start(true));
    fx.Mode(kModeInlay);
    auto* tree = DlgItem<QTreeWidget>(fx.Panel(kModeInlay), InlayId::kTextureTree);
    QCOMPARE(tree->topLevelItem(0)->text(0), QStringLiteral("GROUND"));
    fx.engine.Clear();
    tree->topLevelItem(0)->setSelected(true);  // a folder: empty preview, no texture
    fx.Click(kModeInlay, InlayId::kSetTexture);
    tree->clearSelection();
    tree->topLevelItem(0)->child(0)->setSelected(true);
    fx.Click(kModeInlay, InlayId::kSetTexture);
    fx.Click(kModeInlay, InlayId::kSetOpacity);
    // The press with the folder selected leaves no SetDecalTexture in the list, and clearing the
    // selection no preview. The engine receives the leaf's name, road, and not the path stored
    // with it.
    QCOMPARE(fx.Calls({"SetDecalTexture", "GetTexturePreview"}),
             QStringList({"GetTexturePreview(\"\")", "GetTexturePreview(\"road\")", "SetDecalTexture(\"road\", 1)",
                          "SetDecalTexture(\"road\", 0)"}));
}

// ---- game zones

void MorePanelsTest::ZonesCreationState() {
    PanelFixture fx;
    QVERIFY(fx.Start(true));
    QWidget* panel = fx.Panel(kModeZones);
    // The text shows where the bonus trackbar stands.
    QCOMPARE(DlgItem<QSlider>(panel, ZonesId::kBonus)->value(), 10);
    QCOMPARE(fx.Text(kModeZones, ZonesId::kBonusText), QStringLiteral("1.0"));
    QCOMPARE(fx.Text(kModeZones, ZonesId::kTriggerPlayer), QStringLiteral("--"));
    // A counter value of -1 means no particular player and is shown as two dashes; side 3 likewise
    // stands for any side.
    QCOMPARE(GetCounterValue(panel, ZonesId::kTriggerPlayer), -1);
    QCOMPARE(GetWindowUserData(GetDlgItem(panel, ZonesId::kTriggerSide)), intptr_t(3));
    // Three groups of buttons have their first choice checked from the start. The choices for
    // covers and trigger shapes are checked although disabled, so reading them gives a valid state
    // before anyone has pressed a button.
    QVERIFY(fx.Checked(kModeZones, ZonesId::kZones) && fx.Checked(kModeZones, ZonesId::kStanding) &&
            fx.Checked(kModeZones, ZonesId::kPolygon));
    // These controls belong to covers, triggers and strategic points. The panel starts in the
    // zones sub-mode, where none of them applies, so they must all be disabled.
    for (int id : {ZonesId::kPointName, ZonesId::kObjectId, ZonesId::kScreenShot, ZonesId::kAmmoUpDown,
                   ZonesId::kFuelUpDown, ZonesId::kStanding, ZonesId::kBonus, ZonesId::kTriggerSide,
                   ZonesId::kTriggerPlayer, ZonesId::kTriggerMask, ZonesId::kPolygon, ZonesId::kTriggerName})
        QVERIFY(!GetDlgItem(panel, id)->isEnabled());
    // The panel does not take the refresh: its values stay.
    SetDlgItemText(panel, ZonesId::kTriggerName, QStringLiteral("kept"));
    fx.app->UpdateTaskState(true);
    QCOMPARE(fx.Text(kModeZones, ZonesId::kTriggerName), QStringLiteral("kept"));
    // The first step to 11 writes 1.1.
    fx.Mode(kModeZones);
    fx.Click(kModeZones, ZonesId::kCovers);
    auto* bonus = DlgItem<QSlider>(panel, ZonesId::kBonus);
    // Unlike a thumb move, a line step arrives with no new position. The panel has to move the
    // trackbar itself, from 10 to 11, before it writes the text.
    static_cast<CPanel*>(panel)->HScroll(bonus, TB_LINEDOWN, 0);
    QCOMPARE(bonus->value(), 11);
    QCOMPARE(fx.Text(kModeZones, ZonesId::kBonusText), QStringLiteral("1.1"));
    Shot(fx.app->mhMainWnd, QStringLiteral("panel_zones"));
}

// Follows a cover both ways: from the engine's record to the controls when it is selected, and
// from the controls to the engine when they change. The cover's state is the number of the chosen
// posture: 0 standing, 1 kneeling, 2 lying.
void MorePanelsTest::ZonesCover() {
    PanelFixture fx;
    QVERIFY(fx.Start(true));
    fx.Mode(kModeZones);
    fx.Click(kModeZones, ZonesId::kCovers);
    QCOMPARE(fx.app->mZonesMode, 2);
    // A selected cover of bonus 2.5 and state 1 shows as 25, "2.5", kneeling.
    fx.engine.cover = CoverParams{2.5f, 1};
    // The mouse answer makes the click count as taken by the zones editor, and the GetCover answer
    // says that a cover is now selected, so that the panel reads its record.
    fx.engine.answers[QStringLiteral("ZonesMouse")] = 1;
    fx.engine.answers[QStringLiteral("GetCover")] = 1;
    QCOMPARE(fx.app->OnButtonDown(1, 3, 3), 1);
    QCOMPARE(DlgItem<QSlider>(fx.Panel(kModeZones), ZonesId::kBonus)->value(), 25);
    QCOMPARE(fx.Text(kModeZones, ZonesId::kBonusText), QStringLiteral("2.5"));
    QVERIFY(fx.Checked(kModeZones, ZonesId::kKneeling));
    // Changes go to the selected cover at once outside place mode ...
    fx.engine.Clear();
    fx.Click(kModeZones, ZonesId::kLying);
    QCOMPARE(fx.Calls({"SetCoverParams"}), QStringList({"SetCoverParams(cover 2.5 2)"}));
    // ... and wait for the next cover in place mode.
    fx.Click(kModeZones, ZonesId::kPlace);
    fx.engine.Clear();
    fx.Click(kModeZones, ZonesId::kStanding);
    QCOMPARE(fx.Calls({"SetCoverParams"}), QStringList());
    fx.app->OnButtonDown(1, 3, 3);
    // The new cover combines both sources: bonus 2.5 is still on the trackbar from the cover shown
    // before, and state 0 comes from the button pressed in place mode.
    QCOMPARE(fx.Calls({"PlaceCover"}), QStringList({"PlaceCover(cover 2.5 0)"}));
}

// The controls depend on each other: a player can be chosen for a circle but not for a polygon,
// and a side only while no player is set, because the player button's number takes the side's
// place.
void MorePanelsTest::ZonesTriggerControls() {
    PanelFixture fx;
    QVERIFY(fx.Start(true));
    fx.Mode(kModeZones);
    QWidget* panel = fx.Panel(kModeZones);
    fx.Click(kModeZones, ZonesId::kTriggers);
    QCOMPARE(fx.app->mZonesMode, 3);
    QVERIFY(GetDlgItem(panel, ZonesId::kTriggerSide)->isEnabled());
    // Polygon is the shape checked at the start, so entering the triggers enables the side button
    // but leaves the player button off.
    QVERIFY(!GetDlgItem(panel, ZonesId::kTriggerPlayer)->isEnabled());
    fx.Click(kModeZones, ZonesId::kCircle);  // circle: the player button
    QVERIFY(GetDlgItem(panel, ZonesId::kTriggerPlayer)->isEnabled());
    // "--", 0, 1, ..., 8, "--"; the side button only at "--".
    QStringList shown;
    // Ten presses run through the whole cycle from the starting value -1: 0 to 8 are nine values,
    // and the tenth press returns to -1. An s after the text marks that the side button is
    // enabled, which may happen at the two dashes only.
    for (int i = 0; i < 10; ++i) {
        fx.Click(kModeZones, ZonesId::kTriggerPlayer);
        shown << fx.Text(kModeZones, ZonesId::kTriggerPlayer) +
                     (GetDlgItem(panel, ZonesId::kTriggerSide)->isEnabled() ? QStringLiteral("s") : QString());
    }
    QCOMPARE(shown, QStringList({"0", "1", "2", "3", "4", "5", "6", "7", "8", "--s"}));
    fx.Click(kModeZones, ZonesId::kTriggerPlayer);
    fx.Click(kModeZones, ZonesId::kTriggerPlayer);
    fx.Click(kModeZones, ZonesId::kTriggerPlayer);
    QCOMPARE(fx.Text(kModeZones, ZonesId::kTriggerPlayer), QStringLiteral("2"));
    // Polygon: the player button goes off, keeps 2; the side button stays off.
    fx.Click(kModeZones, ZonesId::kPolygon);
    QVERIFY(!GetDlgItem(panel, ZonesId::kTriggerPlayer)->isEnabled());
    QCOMPARE(GetCounterValue(panel, ZonesId::kTriggerPlayer), 2);
    QVERIFY(!GetDlgItem(panel, ZonesId::kTriggerSide)->isEnabled());
    // The side cycles 0..3 with its icons.
    QStringList icons;
    // The counter is set without a press, so the panel does not run its own rule for the side
    // button; the next line therefore enables it by hand for the cycle that follows.
    SetCounterValue(panel, ZonesId::kTriggerPlayer, -1);
    EnableDlgItem(panel, ZonesId::kTriggerSide, true);
    for (int i = 0; i < 4; ++i) {
        fx.Click(kModeZones, ZonesId::kTriggerSide);
        icons << QString::number(fx.IconOf(kModeZones, ZonesId::kTriggerSide));
    }
    // The cycle starts from side 3, so the first press wraps to 0. Icons 197, 198 and 199 belong
    // to sides 0, 1 and 2, and 196 to side 3.
    QCOMPARE(icons, QStringList({"197", "198", "199", "196"}));
    // The name is read-only outside place mode.
    QVERIFY(DlgItem<QLineEdit>(panel, ZonesId::kTriggerName)->isReadOnly());
    fx.Click(kModeZones, ZonesId::kPlace);
    QVERIFY(!DlgItem<QLineEdit>(panel, ZonesId::kTriggerName)->isReadOnly());
    // Selecting where there is no current trigger resets the controls to a
    // new trigger for any side: side 3 with its icon.
    fx.Click(kModeZones, ZonesId::kPlace);
    // A shape other than the polygon and a side other than 3 are set on purpose, so that the reset
    // has something to undo and cannot pass by finding its own values in place.
    fx.Click(kModeZones, ZonesId::kRectangle);
    SetWindowUserData(GetDlgItem(panel, ZonesId::kTriggerSide), 1);
    fx.engine.answers[QStringLiteral("ZonesMouse")] = 1;
    fx.engine.answers[QStringLiteral("GetTrigger")] = 0;
    QCOMPARE(fx.app->OnButtonDown(1, 1, 1), 1);
    QVERIFY(fx.Checked(kModeZones, ZonesId::kPolygon));
    QCOMPARE(GetWindowUserData(GetDlgItem(panel, ZonesId::kTriggerSide)), intptr_t(3));
    QCOMPARE(fx.IconOf(kModeZones, ZonesId::kTriggerSide), 196);
    QCOMPARE(fx.Text(kModeZones, ZonesId::kTriggerPlayer), QStringLiteral("--"));
}

// Checks the records exchanged with the engine in both directions: the Read methods build one from
// the controls, the Show methods fill the controls from one.
void MorePanelsTest::ZonesRecords() {
    PanelFixture fx;
    QVERIFY(fx.Start(true));
    fx.Mode(kModeZones);
    QWidget* panel = fx.Panel(kModeZones);
    // Geometry by shape: a sector carries 10, 0, pi/2; the others 10, 10, 10.
    const struct {
        int button;
        const char* geometry;
    } shapes[] = {{ZonesId::kPolygon, "10 10 10"},
                  {ZonesId::kRectangle, "10 10 10"},
                  {ZonesId::kCircle, "10 10 10"},
                  {ZonesId::kSector, "10 0 1.5708"}};
    for (const auto& s : shapes) {
        CheckDlgButton(panel, s.button, true);
        const TriggerParams f = *fx.app->ReadTriggerParams();
        // The shape number is the button's distance from the polygon button plus one, so polygon
        // is 1 and circle is 3. The ids of these buttons have to keep their order for this to
        // hold.
        QCOMPARE(f.shape, s.button - ZonesId::kPolygon + 1);
        // The geometry is joined into one text with the engine's own number format, which rounds:
        // half of pi appears as 1.5708.
        QCOMPARE(QStringLiteral("%1 %2 %3")
                     .arg(CRecordingEngine::F(f.radius), CRecordingEngine::F(f.sizeA), CRecordingEngine::F(f.sizeB)),
                 QString::fromLatin1(s.geometry));
    }
    // The text above is too coarse for the angle, so the float is compared directly. The sector is
    // the last button checked in the loop and is still the one being read.
    QCOMPARE(fx.app->ReadTriggerParams()->sizeB, 1.5707964f);
    // A trigger shown from the engine's record.
    TriggerParams t{};
    CopyWideText(t.name, 260, QStringLiteral("Bridge"));
    t.shape = 3;
    t.side = 1;
    t.player = 4;
    t.radius = 25.0f;
    // 67 is 64 + 2 + 1. The mask has no text on the panel; it is kept as the user data of its
    // button, where the mask dialog takes it from.
    t.unitMask = 67;
    fx.app->ShowTriggerParams(&t);
    QVERIFY(fx.Checked(kModeZones, ZonesId::kCircle));
    QCOMPARE(fx.Text(kModeZones, ZonesId::kTriggerPlayer), QStringLiteral("4"));
    QCOMPARE(fx.Text(kModeZones, ZonesId::kTriggerName), QStringLiteral("Bridge"));
    QCOMPARE(fx.IconOf(kModeZones, ZonesId::kTriggerSide), 198);
    QCOMPARE(GetWindowUserData(GetDlgItem(panel, ZonesId::kTriggerMask)), intptr_t(67));
    // A new strategic point before any was shown: the template's texts.
    const StrategicPointParams p = *fx.app->ReadStrategicPointParams();
    QCOMPARE(WideText(p.objectId), QStringLiteral("ObjectID"));
    QCOMPARE(WideText(p.screenShot), QStringLiteral("ScreenShot"));
    QCOMPARE(p.food, 10000.0f);
    QCOMPARE(p.ammo, 10000.0f);
    QCOMPARE(p.fuel, 10000.0f);
    // A point shown from the engine's record.
    StrategicPointParams sp{};
    CopyWideText(sp.name, 260, QStringLiteral("Harrow Knoll"));
    StrategicPointParams& spf = sp;
    CopyWideText(spf.objectId, 260, QStringLiteral("obj_hill"));
    CopyWideText(spf.screenShot, 260, QStringLiteral("hill.png"));
    spf.food = 5.0f;
    // The fraction is there to show how amounts are displayed: 2500.7 is cut to 2500, not rounded
    // to 2501, and filled with zeros to five digits.
    spf.ammo = 2500.7f;
    spf.fuel = 4000.0f;
    fx.app->ShowStrategicPointParams(&sp);
    QCOMPARE(fx.Text(kModeZones, ZonesId::kPointName), QStringLiteral("Harrow Knoll"));
    QCOMPARE(fx.Text(kModeZones, ZonesId::kObjectId), QStringLiteral("obj_hill"));
    QCOMPARE(fx.Text(kModeZones, ZonesId::kScreenShot), QStringLiteral("hill.png"));
    QCOMPARE(fx.Text(kModeZones, ZonesId::kAmmoAmount), QStringLiteral("02500"));
    QCOMPARE(fx.Text(kModeZones, ZonesId::kFuelAmount), QStringLiteral("04000"));
    // A null record means that there is nothing to show, and the panel keeps its texts instead of
    // clearing them.
    fx.app->ShowStrategicPointParams(nullptr);
    QCOMPARE(fx.Text(kModeZones, ZonesId::kPointName), QStringLiteral("Harrow Knoll"));
    // Texts longer than 259 characters are cut.
    SetDlgItemText(panel, ZonesId::kTriggerName, QString(300, QLatin1Char('n')));
    // The name field holds 260 characters including the closing zero, so 259 of the 300 remain.
    QCOMPARE(WideText(fx.app->ReadTriggerParams()->name).size(), qsizetype(259));
}

void MorePanelsTest::ZonesAmounts() {
    PanelFixture fx;
    QVERIFY(fx.Start(true));
    fx.Mode(kModeZones);
    auto* fuel = DlgItem<CUpDown>(fx.Panel(kModeZones), ZonesId::kFuelUpDown);
    auto* ammo = DlgItem<CUpDown>(fx.Panel(kModeZones), ZonesId::kAmmoUpDown);
    // The down arrow lowers by 100, the up arrow raises; shown and sent
    // are the same amount.
    fuel->Nudge(false);
    QCOMPARE(fx.Text(kModeZones, ZonesId::kFuelAmount), QStringLiteral("09900"));
    QCOMPARE(fuel->Position(), 9900);
    QCOMPARE(fx.app->ReadStrategicPointParams()->fuel, 9900.0f);
    fuel->Nudge(true);
    QCOMPARE(fx.Text(kModeZones, ZonesId::kFuelAmount), QStringLiteral("10000"));
    // Already at the limit, a further step up changes nothing.
    fuel->Nudge(true);
    QCOMPARE(fx.Text(kModeZones, ZonesId::kFuelAmount), QStringLiteral("10000"));
    // Down to none: a point may hold no stock.
    for (int i = 0; i < 101; ++i)
        ammo->Nudge(false);
    QCOMPARE(fx.Text(kModeZones, ZonesId::kAmmoAmount), QStringLiteral("00000"));
    QCOMPARE(fx.app->ReadStrategicPointParams()->ammo, 0.0f);
    // Through the arrows' own buttons, once the strategic points' group is on.
    fx.Click(kModeZones, ZonesId::kStrategicPoints);
    QTest::mouseClick(ammo->findChild<QToolButton*>(QStringLiteral("up")), Qt::LeftButton);
    QCOMPARE(fx.Text(kModeZones, ZonesId::kAmmoAmount), QStringLiteral("00100"));
}

// Two ways for a shown point to disappear. Both must leave the panel in the same state, so they
// share one test.
void MorePanelsTest::PointPanelShowsWhatThePointHolds_data() {
    QTest::addColumn<bool>("reopen");
    QTest::newRow("deleted") << false;
    QTest::newRow("level opened again") << true;
}

void MorePanelsTest::PointPanelShowsWhatThePointHolds() {
    QFETCH(bool, reopen);
    PanelFixture fx;
    fx.levels.Add(QStringLiteral("Millbrook"), 2, 0);
    QVERIFY(fx.Start(true));
    // A reference to the engine's own record, so that the values set here are those it hands out
    // when the panel asks for the selected point.
    StrategicPointParams& point = fx.engine.point;
    CopyWideText(point.name, 260, QStringLiteral("Causeway"));
    CopyWideText(point.objectId, 260, QStringLiteral("obj_causeway"));
    point.food = 10000.0f;
    // The two stocks differ from each other and from the starting 10000, so neither a swap nor a
    // value left from the start can pass.
    point.ammo = 500.0f;
    point.fuel = 400.0f;
    fx.engine.answers[QStringLiteral("ZonesMouse")] = 1;
    fx.engine.answers[QStringLiteral("GetStrategicPoint")] = 1;
    fx.Mode(kModeZones);
    fx.Click(kModeZones, ZonesId::kStrategicPoints);
    // A click selects the point: the panel shows its stocks as it holds them.
    fx.app->OnButtonDown(MK_LBUTTON, 40, 40);
    QCOMPARE(fx.Text(kModeZones, ZonesId::kPointName), QStringLiteral("Causeway"));
    QCOMPARE(fx.Text(kModeZones, ZonesId::kAmmoAmount), QStringLiteral("00500"));
    QCOMPARE(fx.Text(kModeZones, ZonesId::kFuelAmount), QStringLiteral("00400"));
    QCOMPARE(fx.app->ReadStrategicPointParams()->ammo, 500.0f);
    QCOMPARE(fx.app->ReadStrategicPointParams()->fuel, 400.0f);
    // The point goes: the panel keeps nothing of it.
    fx.engine.answers[QStringLiteral("GetStrategicPoint")] = 0;
    if (reopen) {
        fx.Mode(kModeLevel);
        QVERIFY(SelectListedLevel(fx.app, QStringLiteral("Millbrook")));
        fx.Click(kModeLevel, LevelId::kOpen);
        // Opening runs as a task. The panel may be examined only after it has ended, and the wait
        // is limited so that a task that hangs fails the test.
        QVERIFY(WaitUntil([&] { return !fx.app->TaskRunning(); }, 5000));
        fx.Mode(kModeZones);
    } else {
        fx.app->OnKeyDown(VK_DELETE, 0);
    }
    // The name goes back to empty, but the object id to its template text. Stocks of 500 and 400
    // left standing here would go into the next point placed.
    QCOMPARE(fx.Text(kModeZones, ZonesId::kPointName), QString());
    QCOMPARE(fx.Text(kModeZones, ZonesId::kObjectId), QStringLiteral("ObjectID"));
    QCOMPARE(fx.Text(kModeZones, ZonesId::kAmmoAmount), QStringLiteral("10000"));
    QCOMPARE(fx.Text(kModeZones, ZonesId::kFuelAmount), QStringLiteral("10000"));
    QCOMPARE(fx.app->ReadStrategicPointParams()->ammo, 10000.0f);
}

void MorePanelsTest::ZonesSubEditors_data() {
    QTest::addColumn<QList<int>>("clicks");
    QTest::addColumn<QString>("calls");
    // The first argument numbers the sub-editor: 1 zones, 2 covers, 3 triggers, 4 points. The
    // second is its state, 0 being off. A sub-mode button sends all four in this order; with no
    // kind of zone chosen, even the first is off.
    QTest::newRow("zones, nothing shown")
        << QList<int>{ZonesId::kZones}
        << "SetSubEditor(1, 0); SetSubEditor(2, 0); SetSubEditor(3, 0); SetSubEditor(4, 0)";
    QTest::newRow("zones, opaque") << QList<int>{ZonesId::kOpaqueZones} << "SetSubEditor(1, 1)";
    // The kinds of zone add up: opaque is 1, vehicles 4, so both give 5. The soldiers' kind is 2.
    // These buttons address sub-editor 1 only and leave the other three alone.
    QTest::newRow("zones, opaque and vehicles")
        << QList<int>{ZonesId::kOpaqueZones, ZonesId::kVehicleZones} << "SetSubEditor(1, 1); SetSubEditor(1, 5)";
    QTest::newRow("zones, soldiers") << QList<int>{ZonesId::kSoldierZones} << "SetSubEditor(1, 2)";
    QTest::newRow("covers") << QList<int>{ZonesId::kCovers}
                            << "SetSubEditor(1, 0); SetSubEditor(2, 1); SetSubEditor(3, 0); SetSubEditor(4, 0)";
    QTest::newRow("triggers") << QList<int>{ZonesId::kTriggers}
                              << "SetSubEditor(1, 0); SetSubEditor(2, 0); SetSubEditor(3, 1); SetSubEditor(4, 0)";
    // The covers' place toggle does not carry over: the triggers start selecting.
    QTest::newRow("covers' pin, then triggers") << QList<int>{ZonesId::kCovers, ZonesId::kPlace, ZonesId::kTriggers}
                                                << "SetSubEditor(1, 0); SetSubEditor(2, 1); SetSubEditor(3, 0); "
                                                   "SetSubEditor(4, 0); SetSubEditor(2, 1); SetSubEditor(1, 0); "
                                                   "SetSubEditor(2, 0); SetSubEditor(3, 1); SetSubEditor(4, 0)";
    // The pin switches the trigger sub-editor each time.
    QTest::newRow("triggers, pin pressed and released")
        << QList<int>{ZonesId::kTriggers, ZonesId::kPlace, ZonesId::kPlace}
        << "SetSubEditor(1, 0); SetSubEditor(2, 0); SetSubEditor(3, 1); "
           "SetSubEditor(4, 0); SetSubEditor(3, 3); SetSubEditor(3, 1)";
    QTest::newRow("points") << QList<int>{ZonesId::kStrategicPoints}
                            << "SetSubEditor(1, 0); SetSubEditor(2, 0); SetSubEditor(3, 0); SetSubEditor(4, 1)";
    // For points, as for triggers, state 1 selects and state 3 places. For covers the pin sends
    // state 1 again, as the row above with the covers' pin shows.
    QTest::newRow("points, pin pressed") << QList<int>{ZonesId::kStrategicPoints, ZonesId::kPlace}
                                         << "SetSubEditor(1, 0); SetSubEditor(2, 0); SetSubEditor(3, 0); "
                                            "SetSubEditor(4, 1); SetSubEditor(4, 3)";
}

// Replays a row's presses and compares the complete sequence of calls, so a missing, repeated or
// misplaced call fails as much as a wrong argument.
void MorePanelsTest::ZonesSubEditors() {
    QFETCH(QList<int>, clicks);
    QFETCH(QString, calls);
    PanelFixture fx;
    QVERIFY(fx.Start(true));
    fx.Mode(kModeZones);
    // Entering the mode can set sub-editors too; those calls are dropped, as the table lists only
    // what the presses cause.
    fx.engine.Clear();
    for (int id : clicks)
        fx.Click(kModeZones, id);
    QCOMPARE(fx.Calls({"SetSubEditor"}).join(QStringLiteral("; ")), calls);
    // After a sub-mode button, place mode is offered outside the zones.
    if (std::any_of(clicks.begin(), clicks.end(),
                    [](int id) { return id >= ZonesId::kZones && id <= ZonesId::kStrategicPoints; }))
        QCOMPARE(GetDlgItem(fx.Panel(kModeZones), ZonesId::kPlace)->isEnabled(), fx.app->mZonesMode != 1);
    // The toggle shows the mode the clicks are in.
    QCOMPARE(fx.Checked(kModeZones, ZonesId::kPlace), fx.app->mZonesPlaceMode != 0);
}

void MorePanelsTest::UnitsMask_data() {
    QTest::addColumn<int>("opening");
    QTest::addColumn<QList<int>>("clicks");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("result");
    // The clicks toggle boxes, starting from the opening mask. The boxes are worth 1, 2, 4, 8, 16,
    // 32 and 64 in the order the test reads them, so opening with 1 and adding tanks and guns
    // gives 1 + 2 + 64 = 67.
    QTest::newRow("tanks and guns, OK") << 1 << QList<int>{UnitsMaskId::kTanks, UnitsMaskId::kGuns} << true << 67;
    // The same clicks as above, but Cancel discards them and the opening mask of 1 stays.
    QTest::newRow("tanks and guns, Cancel") << 1 << QList<int>{UnitsMaskId::kTanks, UnitsMaskId::kGuns} << false << 1;
    QTest::newRow("all off, OK") << 127
                                 << QList<int>{UnitsMaskId::kSoldiers,     UnitsMaskId::kTanks,  UnitsMaskId::kTrucks,
                                               UnitsMaskId::kArmouredCars, UnitsMaskId::kPlanes, UnitsMaskId::kBoats,
                                               UnitsMaskId::kGuns}
                                 << true << 0;
    // Planes are 16 and boats 32, together 48. The opening value 0 also covers a dialog that
    // starts with no box checked.
    QTest::newRow("planes and boats, OK") << 0 << QList<int>{UnitsMaskId::kPlanes, UnitsMaskId::kBoats} << true << 48;
    // 12 is 4 + 8, trucks and armoured cars. OK without a change must return exactly what the
    // dialog was opened with.
    QTest::newRow("nothing, OK") << 12 << QList<int>{} << true << 12;
}

void MorePanelsTest::UnitsMask() {
    QFETCH(int, opening);
    QFETCH(QList<int>, clicks);
    QFETCH(bool, ok);
    QFETCH(int, result);
    PanelFixture fx;
    QVERIFY(fx.Start(true));
    fx.Mode(kModeZones);
    fx.Click(kModeZones, ZonesId::kTriggers);
    // The mask button's user data is both the dialog's input and, after OK, the place of its
    // result.
    SetWindowUserData(GetDlgItem(fx.Panel(kModeZones), ZonesId::kTriggerMask), opening);
    QString boxes;
    // Set up before the press that opens the dialog, because that press does not return until the
    // dialog has closed. The function runs while the dialog is open and has to end it in either
    // branch.
    WhenModal([&](QWidget* modal) {
        auto* d = qobject_cast<UnitsMaskDlg*>(modal);
        if (!d) {
            // Any other dialog is closed so that the test does not hang. boxes then stays empty
            // and the last comparison fails. A QVERIFY here would leave only this function, with
            // the dialog still open.
            modal->close();
            return;
        }
        // The state is read before the clicks, as one character for each box, so it shows what the
        // dialog made of the opening mask.
        for (int id : {UnitsMaskId::kSoldiers, UnitsMaskId::kTanks, UnitsMaskId::kTrucks, UnitsMaskId::kArmouredCars,
                       UnitsMaskId::kPlanes, UnitsMaskId::kBoats, UnitsMaskId::kGuns})
            boxes += IsDlgButtonChecked(d, id) ? QLatin1Char('x') : QLatin1Char('.');
        for (int id : clicks)
            DlgItem<QAbstractButton>(d, id)->click();
        // True for the first row only, so the picture is taken once and shows the dialog after its
        // clicks.
        if (opening == 1 && ok)
            Shot(d, QStringLiteral("dialog_units_mask"));
        DlgItem<QAbstractButton>(d, ok ? DialogId::kOk : DialogId::kCancel)->click();
    });
    fx.Click(kModeZones, ZonesId::kTriggerMask);
    QCOMPARE(GetWindowUserData(GetDlgItem(fx.Panel(kModeZones), ZonesId::kTriggerMask)), intptr_t(result));
    QString expected;
    // Builds the expected pattern from the opening mask, lowest bit first, in the same order as
    // the boxes above: 12 gives ..xx... with the third and fourth set.
    for (int flag : {1, 2, 4, 8, 16, 32, 64})
        expected += (opening & flag) ? QLatin1Char('x') : QLatin1Char('.');
    QCOMPARE(boxes, expected);
}

// The moc output is included below because the class with Q_OBJECT is declared in this source file
// and not in a header; without it the class would lack its meta-object code and would not link.
EDITOR_TEST_CLASS(MorePanelsTest);
#include "test_more_panels.moc"
