// A designer's whole session through the GUI on the real engine and the
// sample level: load it from the LEVEL panel; raise a hill, paint, lay a
// road, place an object, a tree and an ambient sound; draw a soldier zone;
// place covers of two states, look at one and change it, delete another;
// place a circle and a polygon trigger (the polygon's units mask chosen in
// its dialog) and a strategic point, and click each to see its values;
// save; end the engine and start the program again; load: everything is
// there, beside the mission's own. The level's files (Actions.bin among
// them, naming the new triggers without actions) after a second save equal
// those of the first byte for byte, and the view after the reload matches
// the view before the save. The work is done on the open meadow east of the
// hamlet, clear of the mission's zones and triggers.
#include <QLabel>
#include <QtEndian>
#include <QRegularExpression>

#include "Editor/ControlIds.h"
#include "Editor/EditorDefs.h"
#include "Editor/Panels.h"
#include "Engine/camera/CameraCtrl.h"
#include "Engine/core/CmdManager.h"
#include "Engine/decals/Decal.h"
#include "LevelContents.h"
#include "LevelFilesOnDisk.h"
#include "MainRoad.h"
#include "tests/support/ScreenPoint.h"

using namespace etest;

class EndToEndTest : public QObject {
    Q_OBJECT
private slots:
    void WholeSession();
    void MissionShownInTheView();
    void SaveAsReloadAndExport();
    void ReadmeFirstSteps();
};

namespace {

QTreeWidgetItem* LeafNamed(QTreeWidget* tree, const QString& name) {
    for (QTreeWidgetItemIterator it(tree); *it; ++it) {
        const auto* node = static_cast<const NameTreeNode*>(GetItemData(*it));
        if (node && node->value && (*it)->text(0) == name)
            return *it;
    }
    return nullptr;
}

// Chooses a leaf of the objects panel's tree and clicks in the view to
// place it (the panel's category buttons choose the tree).
void PlaceFromTree(CEditorApp* app, int categoryButton, const QString& name, const QPoint& at) {
    QWidget* objects = app->Panel(kModeStaticObjects);
    DlgItem<QAbstractButton>(objects, categoryButton)->click();
    auto* tree = DlgItem<QTreeWidget>(objects, ObjectsId::kNameTree);
    QTreeWidgetItem* leaf = LeafNamed(tree, name);
    QVERIFY2(leaf, qPrintable(name + QStringLiteral(" is not in the objects tree")));
    tree->setCurrentItem(leaf);
    leaf->setSelected(true);
    auto* place = DlgItem<QAbstractButton>(objects, ObjectsId::kPlace);
    if (!place->isChecked())
        place->click();
    QCOMPARE(app->mObjectSelectMode, 0);
    ClickInView(app, at);
}

// Runs one gesture and checks that the view changed around a point.
void ExpectChange(CEditorApp* app, const QString& step, const QPoint& at, int half, double fraction,
                  const std::function<void()>& gesture) {
    const QImage before = ViewPicture(app);
    gesture();
    const QImage after = ViewPicture(app);
    Shot(app->mhMainWnd, step);
    const double changed = ChangedFraction(before, after, QRect(at - QPoint(half, half), QSize(2 * half, 2 * half)), 12);
    QVERIFY2(changed > fraction, qPrintable(QStringLiteral("%1: %2 of the region changed").arg(step).arg(changed)));
}

// Moves the bonus slider of the ZONES panel as a drag of its thumb does.
void SetBonusSlider(QWidget* zones, int tenths) {
    auto* bonus = DlgItem<QSlider>(zones, ZonesId::kBonus);
    bonus->setValue(tenths);
    static_cast<CPanel*>(zones)->HScroll(bonus, TB_THUMBPOSITION, tenths);
}

}  // namespace

void EndToEndTest::WholeSession() {
    const QString level = QString::fromLatin1(kSampleLevel);
    const LevelFiles original = ReadLevelFiles(AssetsDir(), level);
    QVERIFY2(original.size() > 5, "the sample level is not in the asset tree");

    AppScope scope;
    CEditorApp* app = StartEditor();
    QVERIFY(app);

    // ---- the LEVEL panel lists the sample level; load it
    const TaskOutcome loaded = LoadListed(app, level);
    QVERIFY2(loaded.finished, "the sample level is not listed, or its load did not end");
    QVERIFY2(loaded.Ok(), qPrintable(loaded.failures.join(QLatin1Char('\n'))));
    QVERIFY(app->mpEngine->IsReady());
    QCOMPARE(app->mhMainWnd->windowTitle(), EditorString(103) + QStringLiteral(" : ") + level);
    const QImage first = ViewPicture(app);
    Shot(app->mhMainWnd, QStringLiteral("e2e_1_loaded"));
    QVERIFY2(DistinctColours(first) > 100, "the view shows no terrain");

    const QSize client = app->mhViewWnd->contentsRect().size();
    const QPoint mid(client.width() / 2, client.height() * 2 / 3);

    // ---- the view over the open meadow east of the hamlet, away from the
    // mission's zones, covers, triggers and points
    const Vector3 meadowEye(640.0f, 330.0f, 170.0f), meadowTarget(760.0f, 450.0f, 80.0f);
    LookAt(app, meadowEye, meadowTarget);
    Shot(app->mhMainWnd, QStringLiteral("e2e_1b_meadow"));

    // ---- raise a hill with a height-brush drag
    QTest::mouseClick(app->mhModeButtons[kModeSurface], Qt::LeftButton);
    QWidget* surface = app->Panel(kModeSurface);
    DlgItem<QAbstractButton>(surface, SurfaceId::kRaiseLower)->click();
    QCOMPARE(app->mSurfaceMode, 2);
    auto* strength = DlgItem<QSlider>(surface, SurfaceId::kPressure);
    strength->setValue(100);
    static_cast<CPanel*>(surface)->HScroll(strength, TB_THUMBPOSITION, 100);
    ExpectChange(app, QStringLiteral("e2e_2_hill"), mid, 80, 0.05, [&] {
        for (int i = 0; i < 6; ++i)
            DragInView(app, mid - QPoint(20, 0), mid + QPoint(20, 0), 8);
    });

    // ---- paint material 3 (sand) beside it
    DlgItem<QAbstractButton>(surface, SurfaceId::kPaint)->click();
    DlgItem<QAbstractButton>(surface, SurfaceId::kMaterial3)->click();
    QCOMPARE(app->mSurfaceMode, 1);
    const QPoint paint(client.width() / 3, client.height() / 2);
    ExpectChange(app, QStringLiteral("e2e_3_painted"), paint, 40, 0.05, [&] {
        for (int i = 0; i < 4; ++i)
            DragInView(app, paint - QPoint(0, 15), paint + QPoint(0, 15), 6);
    });

    // ---- a road: the inlay panel's road kind, new decals, a click in the view
    QTest::mouseClick(app->mhModeButtons[kModeInlay], Qt::LeftButton);
    QWidget* inlay = app->Panel(kModeInlay);
    DlgItem<QAbstractButton>(inlay, InlayId::kRoad)->click();
    auto* newDecal = DlgItem<QAbstractButton>(inlay, InlayId::kNew);
    if (!newDecal->isChecked())
        newDecal->click();
    const QPoint road(client.width() / 2, client.height() / 3);
    ExpectChange(app, QStringLiteral("e2e_4_road"), road, 60, 0.01, [&] { ClickInView(app, road); });

    // ---- a house and a tree
    QTest::mouseClick(app->mhModeButtons[kModeStaticObjects], Qt::LeftButton);
    const QPoint house(client.width() * 2 / 3, client.height() / 2);
    ExpectChange(app, QStringLiteral("e2e_5_house"), house, 60, 0.01,
                 [&] { PlaceFromTree(app, ObjectsId::kMeshObjects, QStringLiteral("house"), house); });
    const QPoint tree(client.width() * 3 / 4, client.height() * 3 / 4);
    ExpectChange(app, QStringLiteral("e2e_6_tree"), tree, 60, 0.01,
                 [&] { PlaceFromTree(app, ObjectsId::kTrees, QStringLiteral("oak"), tree); });

    // ---- a soldier-bounding zone: ZONES panel, zones mode, the soldier
    // toggle, a click to start, four corners, the last a double click
    QTest::mouseClick(app->mhModeButtons[kModeZones], Qt::LeftButton);
    QWidget* zones = app->Panel(kModeZones);
    DlgItem<QAbstractButton>(zones, ZonesId::kZones)->click();
    QCOMPARE(app->mZonesMode, 1);
    DlgItem<QAbstractButton>(zones, ZonesId::kSoldierZones)->click();
    const size_t zonesBefore = SoldierZonesInTheLevel();
    const QPoint corners[4] = {QPoint(client.width() * 15 / 100, client.height() * 55 / 100),
                               QPoint(client.width() * 30 / 100, client.height() * 55 / 100),
                               QPoint(client.width() * 30 / 100, client.height() * 80 / 100),
                               QPoint(client.width() * 15 / 100, client.height() * 80 / 100)};
    ClickInView(app, corners[0]);
    for (int i = 0; i < 3; ++i)
        ClickInView(app, corners[i]);
    DoubleClickInView(app, corners[3]);
    Shot(app->mhMainWnd, QStringLiteral("e2e_7_zone"));
    QCOMPARE(SoldierZonesInTheLevel(), zonesBefore + 1);
    QCOMPARE(GetEditorManager()->SoldierZones().back()->GetCount(), 4);

    // ---- covers: place one of state 0 (bonus 1.5) and two of state 1
    // (bonus 3.0); click the first to see its values and change them to
    // state 2, bonus 2.5; click the second and delete it
    DlgItem<QAbstractButton>(zones, ZonesId::kCovers)->click();
    QCOMPARE(app->mZonesMode, 2);
    auto* place = DlgItem<QAbstractButton>(zones, ZonesId::kPlace);
    place->click();
    QCOMPARE(app->mZonesPlaceMode, 1);
    const QPoint covers[3] = {QPoint(client.width() * 55 / 100, client.height() * 85 / 100),
                              QPoint(client.width() * 65 / 100, client.height() * 85 / 100),
                              QPoint(client.width() * 85 / 100, client.height() * 85 / 100)};
    const QList<QPair<float, int>> coversBefore = CoversInTheEditor();
    DlgItem<QAbstractButton>(zones, ZonesId::kStanding)->click();
    SetBonusSlider(zones, 15);
    ClickInView(app, covers[0]);
    DlgItem<QAbstractButton>(zones, ZonesId::kKneeling)->click();
    SetBonusSlider(zones, 30);
    ClickInView(app, covers[1]);
    ClickInView(app, covers[2]);
    QCOMPARE(CoversInTheEditor(), (coversBefore + QList<QPair<float, int>>{{1.5f, 0}, {3.0f, 1}, {3.0f, 1}}));
    place->click();
    QCOMPARE(app->mZonesPlaceMode, 0);
    ClickInView(app, covers[0]);
    QVERIFY2(IsDlgButtonChecked(zones, ZonesId::kStanding), "the panel does not show the clicked cover's state");
    QCOMPARE(DlgItem<QSlider>(zones, ZonesId::kBonus)->value(), 15);
    DlgItem<QAbstractButton>(zones, ZonesId::kLying)->click();
    SetBonusSlider(zones, 25);
    ClickInView(app, covers[1]);
    QVERIFY(IsDlgButtonChecked(zones, ZonesId::kKneeling));
    QTest::keyClick(app->mhViewWnd, Qt::Key_Delete);
    Shot(app->mhMainWnd, QStringLiteral("e2e_8_covers"));
    const QList<QPair<float, int>> coversKept = coversBefore + QList<QPair<float, int>>{{2.5f, 2}, {3.0f, 1}};
    QCOMPARE(CoversInTheEditor(), coversKept);

    // ---- triggers: a circle for any side, then a polygon counting
    // soldiers only (the units mask dialog), finished with the right button
    DlgItem<QAbstractButton>(zones, ZonesId::kTriggers)->click();
    QCOMPARE(app->mZonesMode, 3);
    const QStringList triggersBefore = TriggersInTheEditor();
    place->click();
    QCOMPARE(app->mZonesPlaceMode, 1);
    DlgItem<QAbstractButton>(zones, ZonesId::kCircle)->click();
    const QPoint circle(client.width() * 85 / 100, client.height() * 30 / 100);
    ClickInView(app, circle);
    DlgItem<QAbstractButton>(zones, ZonesId::kPolygon)->click();
    WhenModal([](QWidget* dialog) {
        DlgItem<QAbstractButton>(dialog, UnitsMaskId::kSoldiers)->click();
        DlgItem<QAbstractButton>(dialog, DialogId::kOk)->click();
    });
    DlgItem<QAbstractButton>(zones, ZonesId::kTriggerMask)->click();
    QCOMPARE(GetWindowUserData(GetDlgItem(zones, ZonesId::kTriggerMask)), 1);
    const QPoint poly[3] = {QPoint(client.width() * 8 / 100, client.height() * 20 / 100),
                            QPoint(client.width() * 28 / 100, client.height() * 20 / 100),
                            QPoint(client.width() * 18 / 100, client.height() * 42 / 100)};
    for (const QPoint& c : poly)
        ClickInView(app, c);
    ClickInView(app, poly[0], Qt::RightButton);
    Shot(app->mhMainWnd, QStringLiteral("e2e_8b_triggers"));
    const QStringList triggersKept =
        triggersBefore + QStringList{QStringLiteral("trigger_1 2 0"), QStringLiteral("trigger_2 0 1")};
    QCOMPARE(TriggersInTheEditor(), triggersKept);
    // Clicking each in select mode shows its values.
    place->click();
    QCOMPARE(app->mZonesPlaceMode, 0);
    ClickInView(app, circle);
    QCOMPARE(GetDlgItemText(zones, ZonesId::kTriggerName), QStringLiteral("trigger_1"));
    QVERIFY(IsDlgButtonChecked(zones, ZonesId::kCircle));
    ClickInView(app, (poly[0] + poly[1] + poly[2]) / 3);
    QCOMPARE(GetDlgItemText(zones, ZonesId::kTriggerName), QStringLiteral("trigger_2"));
    QVERIFY(IsDlgButtonChecked(zones, ZonesId::kPolygon));
    QCOMPARE(GetWindowUserData(GetDlgItem(zones, ZonesId::kTriggerMask)), 1);

    // ---- a strategic point named in the panel, outlined by three clicks
    DlgItem<QAbstractButton>(zones, ZonesId::kStrategicPoints)->click();
    QCOMPARE(app->mZonesMode, 4);
    const QStringList pointsBefore = PointsInTheEditor();
    place->click();
    DlgItem<QLineEdit>(zones, ZonesId::kPointName)->setText(QStringLiteral("Depot"));
    const QPoint depot[3] = {QPoint(client.width() * 38 / 100, client.height() * 38 / 100),
                             QPoint(client.width() * 48 / 100, client.height() * 38 / 100),
                             QPoint(client.width() * 43 / 100, client.height() * 50 / 100)};
    for (const QPoint& c : depot)
        ClickInView(app, c);
    ClickInView(app, depot[0], Qt::RightButton);
    place->click();
    const QStringList pointsKept = pointsBefore + QStringList{QStringLiteral("Depot 3")};
    QCOMPARE(PointsInTheEditor(), pointsKept);
    DlgItem<QLineEdit>(zones, ZonesId::kPointName)->setText(QString());
    ClickInView(app, (depot[0] + depot[1] + depot[2]) / 3);
    QCOMPARE(GetDlgItemText(zones, ZonesId::kPointName), QStringLiteral("Depot"));
    Shot(app->mhMainWnd, QStringLiteral("e2e_8c_point"));

    // ---- an ambient sound from the surface panel's list
    QTest::mouseClick(app->mhModeButtons[kModeSurface], Qt::LeftButton);
    DlgItem<QAbstractButton>(surface, SurfaceId::kSounds)->click();
    QCOMPARE(app->mSurfaceMode, 3);
    auto* placeSound = DlgItem<QAbstractButton>(surface, SurfaceId::kPlaceSound);
    if (!placeSound->isChecked())
        placeSound->click();
    auto* sounds = DlgItem<QTreeWidget>(surface, SurfaceId::kSoundList);
    QTreeWidgetItem* bell = ItemNamed(sounds, QStringLiteral("amb_bell"));
    QVERIFY2(bell, "amb_bell is not in the sound list");
    sounds->clearSelection();
    bell->setSelected(true);
    sounds->setCurrentItem(bell);
    ClickInView(app, QPoint(client.width() / 4, client.height() * 2 / 3));
    Shot(app->mhMainWnd, QStringLiteral("e2e_9_sound"));

    // ---- save
    const QImage beforeSave = ViewPicture(app);
    const TaskOutcome saved = SaveCurrent(app, level);
    QVERIFY2(saved.Ok(), qPrintable(saved.failures.join(QLatin1Char('\n'))));
    Shot(app->mhMainWnd, QStringLiteral("e2e_10_saved"));
    const LevelFiles afterSave = ReadLevelFiles(AssetsDir(), level);
    // What was added is in the files.
    const QString changed = ChangedFiles(original, afterSave).join(QLatin1Char(' '));
    for (const char* file : {"Terrain/heightmap.raw", "Terrain/mask.bmp", "Terrain/Decals.xml", "Terrain/objects",
                             "SoundMap.xml", "Terrain/Areas", "Terrain/Covers", "Triggers", "StrategicPoints.xml"})
        QVERIFY2(changed.contains(QLatin1String(file)),
                 qPrintable(QStringLiteral("%1 did not change; changed: %2").arg(file, changed)));
    // The covers file: a count, then (bonus, state, x, y) per cover; the
    // two kept of those placed come last.
    const QByteArray coversFile = afterSave.value(QStringLiteral("Terrain/Covers"));
    const int covered = int(coversKept.size());
    QCOMPARE(coversFile.size(), 4 + covered * 16);
    auto word = [&](int at) { return qFromLittleEndian<quint32>(coversFile.constData() + at); };
    QCOMPARE(word(0), quint32(covered));
    const int last = 4 + (covered - 2) * 16;
    QCOMPARE(word(last), 0x40200000u);  // 2.5f
    QCOMPARE(word(last + 4), 2u);
    QCOMPARE(word(last + 16), 0x40400000u);  // 3.0f
    QCOMPARE(word(last + 20), 1u);
    // The new triggers have no actions: Actions.bin holds the level's lists
    // as they were, then names both new triggers, with none each.
    const QByteArray actionsBefore = original.value(QStringLiteral("Actions.bin"));
    QVERIFY(actionsBefore.size() >= 4);
    QByteArray withNew;
    auto put = [&](quint32 v) {
        for (int i = 0; i < 4; ++i)
            withNew.append(char(v >> (8 * i) & 0xff));
    };
    put(qFromLittleEndian<quint32>(actionsBefore.constData()) + 2);
    withNew.append(actionsBefore.mid(4));
    for (const char16_t* name : {u"trigger_1", u"trigger_2"}) {
        const QString text = QString::fromUtf16(name);
        put(quint32(text.size()));
        for (QChar c : text)
            withNew.append(char(c.unicode() & 0xff)).append(char(c.unicode() >> 8));
        put(0);
    }
    QCOMPARE(afterSave.value(QStringLiteral("Actions.bin")), withNew);
    QCOMPARE(Count(afterSave.value(QStringLiteral("SoundMap.xml")), "amb_bell"),
             Count(original.value(QStringLiteral("SoundMap.xml")), "amb_bell") + 1);

    // ---- end the engine, start the program again, load
    CancelWhenModal();
    AnswerMessageBoxes();
    DestroyEditorApp();
    app = StartEditor();
    QVERIFY2(app, "the program did not start a second time");
    const TaskOutcome reloaded = LoadListed(app, level);
    QVERIFY2(reloaded.Ok(), qPrintable(reloaded.failures.join(QLatin1Char('\n'))));
    app->SetMode(kModeButtonId + kModeSurface);
    app->SetMode(kModeButtonId + kModeLevel);
    LookAt(app, meadowEye, meadowTarget);
    const QImage afterReload = ViewPicture(app);
    Shot(app->mhMainWnd, QStringLiteral("e2e_11_reloaded"));
    const double differs = ChangedFraction(beforeSave, afterReload, afterReload.rect(), 24);
    QVERIFY2(differs < 0.05, qPrintable(QStringLiteral("the reloaded view differs in %1 of its pixels").arg(differs)));
    QCOMPARE(SoldierZonesInTheLevel(), zonesBefore + 1);
    QCOMPARE(CoversInTheEditor(), coversKept);
    QCOMPARE(TriggersInTheEditor(), triggersKept);
    QCOMPARE(PointsInTheEditor(), pointsKept);

    // ---- a second save writes the same bytes
    const TaskOutcome again = SaveCurrent(app, level);
    QVERIFY2(again.Ok(), qPrintable(again.failures.join(QLatin1Char('\n'))));
    const LevelFiles secondSave = ReadLevelFiles(AssetsDir(), level);
    QStringList differ = ChangedFiles(afterSave, secondSave);
    // The minimap is a rendered picture (the water moves with the clock):
    // it matches within a tolerance instead.
    const QString minimap = QStringLiteral("MiniMap.png");
    if (differ.removeAll(minimap)) {
        const QImage a = QImage::fromData(afterSave.value(minimap)), b = QImage::fromData(secondSave.value(minimap));
        QVERIFY2(!a.isNull() && a.size() == b.size(), "the minimap picture is not the same size");
        const double moved = ChangedFraction(a, b, a.rect(), 24);
        QVERIFY2(moved < 0.02, qPrintable(QStringLiteral("the minimap differs in %1 of its pixels").arg(moved)));
    }
    QVERIFY2(differ.isEmpty(), qPrintable(QStringLiteral("the second save differs in ") + differ.join(QLatin1Char(' '))));
}

// ---- the sample mission in the view

namespace {

// Of the ground points given (world x, y and a height above the ground),
// how many land in the view, and of those how many show other pixels in
// after than in before (any pixel of the 5 by 5 around it).
struct Shown {
    int inView = 0;
    int changed = 0;
};
Shown ChangedAt(const QImage& before, const QImage& after, const std::vector<Vector3>& points) {
    Shown out;
    const CCamera& camera = GetCameraCtrl()->GetCamera();
    const int w = after.width(), h = after.height();
    for (const Vector3& p : points) {
        int x = 0, y = 0;
        const Vector3 at(p.x, p.y, CDecal::GroundHeight(p.x, p.y) + p.z);
        if (!testsupport::ProjectToPixel(camera.mViewProjection, at, w, h, x, y) || x < 4 || y < 4 || x >= w - 4 ||
            y >= h - 4)
            continue;
        ++out.inView;
        bool differs = false;
        for (int dy = -2; dy <= 2 && !differs; ++dy)
            for (int dx = -2; dx <= 2 && !differs; ++dx) {
                const QRgb a = before.pixel(x + dx, y + dy), b = after.pixel(x + dx, y + dy);
                differs = std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) +
                              std::abs(qBlue(a) - qBlue(b)) >
                          24;
            }
        out.changed += differs ? 1 : 0;
    }
    return out;
}

// Points along a closed outline, every step metres, at a height.
std::vector<Vector3> AlongOutline(const CPolygon& outline, float height, float step) {
    std::vector<Vector3> out;
    const int n = outline.GetCount();
    for (int i = 0; i < n; ++i) {
        const Point2d a = outline.GetPoint(i), b = outline.GetPoint((i + 1) % n);
        const double length = std::hypot(b.x - a.x, b.y - a.y);
        for (double t = 0.0; t < length; t += step)
            out.emplace_back(float(a.x + (b.x - a.x) * t / length), float(a.y + (b.y - a.y) * t / length), height);
    }
    return out;
}

void ExpectShown(const char* what, const Shown& shown, int least) {
    QVERIFY2(shown.inView >= least,
             qPrintable(QStringLiteral("%1: only %2 of its points are in the view").arg(what).arg(shown.inView)));
    QVERIFY2(shown.changed * 10 >= shown.inView * 7, qPrintable(QStringLiteral("%1: %2 of %3 points show it")
                                                                     .arg(what)
                                                                     .arg(shown.changed)
                                                                     .arg(shown.inView)));
}

}  // namespace

// The sample mission as the editor shows it: the level loaded from the LEVEL
// panel and the view turned on the causeway and the hamlet's west end. The
// ZONES panel draws the mission's zones round the houses, its triggers and
// its strategic points where the level has them (the pixels there change as
// the panel comes up), and the UNITS panel's rifle squad and tank stand
// where the level has them (the pixels there change when they are deleted).
void EndToEndTest::MissionShownInTheView() {
    const QString level = QString::fromLatin1(kSampleLevel);
    AppScope scope;
    CEditorApp* app = StartEditor();
    QVERIFY(app);
    const TaskOutcome loaded = LoadListed(app, level);
    QVERIFY2(loaded.Ok(), qPrintable(loaded.failures.join(QLatin1Char('\n'))));
    LookAt(app, Vector3(236.0f, 380.0f, 140.0f), Vector3(372.0f, 484.0f, 66.0f));
    const QImage plain = ViewPicture(app);
    Shot(app->mhMainWnd, QStringLiteral("mission_1_plain"));

    QTest::mouseClick(app->mhModeButtons[kModeZones], Qt::LeftButton);
    const QImage zonesShown = ViewPicture(app);
    Shot(app->mhMainWnd, QStringLiteral("mission_2_zones"));
    CEditorManager* editor = GetEditorManager();
    QVERIFY(editor);
    std::vector<Vector3> zonePoints;
    for (const auto& zone : editor->SoldierZones())
        for (const Vector3& p : AlongOutline(*zone, 0.2f, 1.0f))
            zonePoints.push_back(p);
    ExpectShown("the zones round the houses", ChangedAt(plain, zonesShown, zonePoints), 40);

    const auto* triggers = static_cast<const CTriggersEdit*>(editor->GetTriggersEditor());
    QVERIFY(triggers);
    const int32_t bridge = triggers->FindByName(String(u"bridge"));
    QVERIFY2(bridge >= 0, "the causeway trigger is not in the level");
    CPolygon outline;
    triggers->Triggers().Get(bridge)->GetOutline(outline);
    ExpectShown("the causeway trigger", ChangedAt(plain, zonesShown, AlongOutline(outline, 1.0f, 1.0f)), 20);

    const auto* points = static_cast<const CStrategicPointsEdit*>(editor->GetStrategicPointsEditor());
    QVERIFY(points);
    std::vector<Vector3> pointWalls;
    for (const auto& p : points->Points())
        if (p->mName == String(u"Causeway"))
            pointWalls = AlongOutline(p->mOutline, 1.0f, 1.0f);
    ExpectShown("the causeway's strategic point", ChangedAt(plain, zonesShown, pointWalls), 20);

    // The units: each deleted from the UNITS panel takes its picture along.
    QTest::mouseClick(app->mhModeButtons[kModeUnits], Qt::LeftButton);
    QVERIFY(!IsDlgButtonChecked(app->Panel(kModeUnits), UnitsId::kPlace));
    std::vector<Vector3> unitPoints;
    for (CEditorUnit* unit : editor->Units())
        unitPoints.push_back(unit->GetObject()->GetPosition());
    for (CEditorSquad* squad : editor->Squads())
        for (CWorldObject* member : squad->GetMembers())
            unitPoints.push_back(member->GetPosition());
    QVERIFY2(unitPoints.size() >= 6, "the UNITS panel's tank and rifle squad are not in the level");
    for (Vector3& p : unitPoints)
        p.z = 0.8f;  // about the middle of a soldier or a hull
    const QImage withUnits = ViewPicture(app);
    const CCamera& camera = GetCameraCtrl()->GetCamera();
    for (const Vector3& p : unitPoints) {
        int x = 0, y = 0;
        const Vector3 at(p.x, p.y, CDecal::GroundHeight(p.x, p.y) + p.z);
        QVERIFY(testsupport::ProjectToPixel(camera.mViewProjection, at, withUnits.width(), withUnits.height(), x, y));
        ClickInView(app, QPoint(x, y));
        QTest::keyClick(app->mhViewWnd, Qt::Key_Delete);
    }
    QVERIFY2(editor->Units().empty() && editor->Squads().empty(), "a unit was not found where the level has it");
    const QImage withoutUnits = ViewPicture(app);
    Shot(app->mhMainWnd, QStringLiteral("mission_3_units_gone"));
    ExpectShown("the units", ChangedAt(withUnits, withoutUnits, unitPoints), int(unitPoints.size()));
}

// ---- save under a new name, load it, export it

namespace {

int HousesInTheLevel() {
    int n = 0;
    if (CEditorManager* editor = GetEditorManager())
        for (CWorldObject* o : editor->Objects())
            n += o->GetName() == String(u"house") ? 1 : 0;
    return n;
}

}  // namespace

// A house placed, the level saved under a new name through the save-as
// dialog, that level loaded and exported as the game reads it: the copy
// has one soldier set that still names the mission script, and the export
// holds every house, the new one included.
void EndToEndTest::SaveAsReloadAndExport() {
    const QString level = QString::fromLatin1(kSampleLevel);
    const QString copy = QStringLiteral("FenwickCopy");
    AppScope scope;
    CEditorApp* app = StartEditor();
    QVERIFY(app);
    const TaskOutcome loaded = LoadListed(app, level);
    QVERIFY2(loaded.Ok(), qPrintable(loaded.failures.join(QLatin1Char('\n'))));
    const int before = HousesInTheLevel();

    QTest::mouseClick(app->mhModeButtons[kModeStaticObjects], Qt::LeftButton);
    const QSize client = app->mhViewWnd->contentsRect().size();
    PlaceFromTree(app, ObjectsId::kMeshObjects, QStringLiteral("house"),
                  QPoint(client.width() / 2, client.height() / 2));
    QCOMPARE(HousesInTheLevel(), before + 1);

    app->SetMode(kModeButtonId + kModeLevel);
    bool named = false;
    WhenModal([&](QWidget* dialog) {
        if (auto* name = DlgItem<QLineEdit>(dialog, NewMapId::kName)) {
            name->setText(copy);
            named = true;
        }
        DlgItem<QAbstractButton>(dialog, DialogId::kOk)->click();
    });
    const TaskOutcome saved =
        RunTask(app, [&] { DlgItem<QAbstractButton>(app->Panel(kModeLevel), LevelId::kSaveAs)->click(); });
    QVERIFY(named);
    QVERIFY2(saved.Ok(), qPrintable(saved.failures.join(QLatin1Char('\n'))));
    Shot(app->mhMainWnd, QStringLiteral("e2e_saved_as"));

    const QDir folder(AssetsDir() + QStringLiteral("/World/") + copy);
    const QStringList sets = folder.entryList(QDir::Files).filter(
        QRegularExpression(QStringLiteral("^soldierset\\.xml$"), QRegularExpression::CaseInsensitiveOption));
    QCOMPARE(sets.size(), 1);
    const QByteArray set = FileBytes(folder.filePath(sets[0]));
    QVERIFY2(set.contains("script=\"main.lua\""), set.constData());
    QVERIFY(QFile::exists(folder.filePath(QStringLiteral("Scripts/main.lua"))));

    const TaskOutcome reloaded = LoadListed(app, copy);
    QVERIFY2(reloaded.Ok(), qPrintable(reloaded.failures.join(QLatin1Char('\n'))));
    QCOMPARE(HousesInTheLevel(), before + 1);

    QVERIFY(CCmdManager::Instance());
    CCmdManager::Instance()->ExecuteLine(u"obj.savexml", false);
    const QString exported = WorkDir() + QStringLiteral("/../Brisena/Assets/World/") + copy + QLatin1Char('/');
    const QByteArray world = FileBytes(exported + QStringLiteral("world.xml"));
    QVERIFY2(!world.isEmpty(), "no world.xml was exported");
    QCOMPARE(Count(world, "template=\"house\""), before + 1);
    QVERIFY(FileBytes(exported + QStringLiteral("meshes.xml")).contains("id=\"house\""));
}

// ---- the README's first steps, as written there, with the mouse: load the
// sample level, sculpt with the raise button at the sliders' first
// positions (the ground rises), paint.

namespace {

// The ground height at the point of the level under a point of the view.
Vector3 GroundUnder(CEditorApp* app, const QPoint& at) {
    QTest::mouseMove(app->mhViewWnd, app->mhViewWnd->contentsRect().topLeft() + at);
    const Vector3 p = app->mCursorPoint;
    return Vector3(p.x, p.y, CDecal::GroundHeight(p.x, p.y));
}

}  // namespace

void EndToEndTest::ReadmeFirstSteps() {
    AppScope scope;
    CEditorApp* app = StartEditor();
    QVERIFY(app);
    const QString level = QString::fromLatin1(kSampleLevel);

    // 1. Load: in the LEVEL panel select the level and press the second (open) button.
    QWidget* levelPanel = app->Panel(kModeLevel);
    QVERIFY(levelPanel->isVisible());
    ClickListItem(DlgItem<QTreeWidget>(levelPanel, LevelId::kLevelList), level);
    const TaskOutcome loaded =
        RunTask(app, [&] { QTest::mouseClick(DlgItem<QAbstractButton>(levelPanel, LevelId::kOpen), Qt::LeftButton); });
    QVERIFY2(loaded.Ok(), qPrintable(loaded.failures.join(QLatin1Char('\n'))));
    QCOMPARE(app->mhStatusWnd->TaskLabel()->text(), QStringLiteral("Level loaded: ") + level);
    QVERIFY2(DistinctColours(ViewPicture(app)) > 100, "the view shows no terrain");
    QVERIFY2(DistinctColours(app->mhMinimapWnd->Image()) > 10, "the minimap is black");

    // 2. Sculpt: the second mode button, the raise button, then drag with
    // the left button in the view. No slider is touched.
    QTest::mouseClick(app->mhModeButtons[kModeSurface], Qt::LeftButton);
    QWidget* surface = app->Panel(kModeSurface);
    QVERIFY(surface->isVisible());
    QTest::mouseClick(DlgItem<QAbstractButton>(surface, SurfaceId::kRaiseLower), Qt::LeftButton);
    QCOMPARE(app->mSurfaceMode, 2);
    auto* strength = surface->findChild<QLabel*>(ValueLabelName(SurfaceId::kPressure));
    QVERIFY(strength && strength->isVisible());
    QCOMPARE(strength->text(), QStringLiteral("+2.0"));
    const QSize client = app->mhViewWnd->contentsRect().size();
    const QPoint mid(client.width() / 2, client.height() * 2 / 3);
    const Vector3 ground = GroundUnder(app, mid);
    const QImage flat = ViewPicture(app);
    DragInView(app, mid - QPoint(20, 0), mid + QPoint(20, 0), 8);
    const QImage sculpted = ViewPicture(app);
    Shot(app->mhMainWnd, QStringLiteral("readme_2_sculpted"));
    const float rise = CDecal::GroundHeight(ground.x, ground.y) - ground.z;
    QVERIFY2(rise > 0.3f, qPrintable(QStringLiteral("the ground under the drag moved by %1 m").arg(rise)));
    QVERIFY2(GroundUnder(app, mid).z > ground.z, "the point under the pointer did not rise");
    QVERIFY2(ChangedFraction(flat, sculpted, QRect(mid - QPoint(80, 80), QSize(160, 160)), 12) > 0.05,
             "the view does not show the hill");

    // 3. Paint: brush mode, a material button, then drag in the view.
    QTest::mouseClick(DlgItem<QAbstractButton>(surface, SurfaceId::kPaint), Qt::LeftButton);
    QTest::mouseClick(DlgItem<QAbstractButton>(surface, SurfaceId::kMaterial2), Qt::LeftButton);
    QCOMPARE(app->mSurfaceMode, 1);
    const QPoint paint(client.width() / 3, client.height() / 2);
    const QImage unpainted = ViewPicture(app);
    const QImage unpaintedMap = app->mhMinimapWnd->Image();
    const Vector3 painting = GroundUnder(app, paint);
    DragInView(app, paint - QPoint(0, 15), paint + QPoint(0, 15), 6);
    const QImage painted = ViewPicture(app);
    Shot(app->mhMainWnd, QStringLiteral("readme_3_painted"));
    QVERIFY2(ChangedFraction(unpainted, painted, QRect(paint - QPoint(40, 40), QSize(80, 80)), 12) > 0.05,
             "the paint does not show");
    // The minimap shows the stroke without a save, once the events queued
    // with it are handled.
    const double size = app->mpEngine->GetMapSize(), border = app->mpEngine->GetMapBorder();
    const QPoint onMap(int((painting.x - border) / (size - 2 * border) * unpaintedMap.width()),
                       int((size - border - painting.y) / (size - 2 * border) * unpaintedMap.height()));
    const QRect around(onMap - QPoint(3, 3), QSize(7, 7));
    const bool shown = WaitUntil(
        [&] { return ChangedFraction(unpaintedMap, app->mhMinimapWnd->Image(), around, 12) > 0.2; }, 10000);
    app->mhMinimapWnd->Image().save(ArtefactDir() + QStringLiteral("/readme_3_minimap.png"));
    QVERIFY2(shown, "the minimap does not show the paint");
}

EDITOR_TEST_CLASS(EndToEndTest);
#include "test_end_to_end.moc"
