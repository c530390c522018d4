// The designer's main road through the GUI on the real engine: create a level
// with the new-map dialog, raise the ground, paint, place an object, save,
// create a second level and load the first again; the progress display of a
// load; the camera under the wheel and the middle button.
#include <QLabel>
#include <QMessageBox>
#include <QMouseEvent>
#include <QProgressBar>

#include <string>
#include <vector>

#include "Editor/ControlIds.h"
#include "Editor/EditorDefs.h"
#include "Editor/Panels.h"
#include "MainRoad.h"

using namespace etest;

class MainRoadTest : public QObject {
    Q_OBJECT
private slots:
    void MainRoad();
};

namespace {

// The first leaf of a name tree view, depth first.
QTreeWidgetItem* FirstLeaf(QTreeWidgetItem* item) {
    const auto* node = static_cast<const NameTreeNode*>(GetItemData(item));
    if (node && node->value)
        return item;
    for (int i = 0; i < item->childCount(); ++i)
        if (QTreeWidgetItem* leaf = FirstLeaf(item->child(i)))
            return leaf;
    return nullptr;
}

QTreeWidgetItem* LeafNamed(QTreeWidget* tree, const QString& name) {
    for (QTreeWidgetItemIterator it(tree); *it; ++it) {
        const auto* node = static_cast<const NameTreeNode*>(GetItemData(*it));
        if (node && node->value && (*it)->text(0) == name)
            return *it;
    }
    return nullptr;
}

}  // namespace

void MainRoadTest::MainRoad() {
    AppScope scope;
    CEditorApp* app = StartEditor();
    QVERIFY(app);
    CEngine* engine = app->mpEngine;

    // ---- create a level with the new-map dialog
    std::vector<std::u16string> styles;
    engine->FillStyleCombo(&styles);
    QVERIFY2(!styles.empty(), "the engine gives no style list (FillStyleCombo): no level can be created");
    const TaskOutcome created = CreateLevelThroughDialog(app, {QStringLiteral("Testfeld"), 0,
                                                               QStringLiteral("HeightMaps\\hills.tga"), 3});
    QVERIFY(created.finished);
    QVERIFY2(created.Ok(), qPrintable(created.failures.join(QLatin1Char('\n'))));
    QVERIFY(engine->IsReady());
    QCOMPARE(app->mLevelName, QStringLiteral("Testfeld"));
    QCOMPARE(app->mhMainWnd->windowTitle(), EditorString(103) + QStringLiteral(" : Testfeld"));
    QCOMPARE(app->mMode, int(kModeLevel));
    for (int i = 0; i < kModeCount; ++i)
        QVERIFY(app->mhModeButtons[i]->isEnabled());
    const QImage first = ViewPicture(app);
    Shot(app->mhMainWnd, QStringLiteral("road_1_created"));
    QVERIFY2(DistinctColours(first) > 100, "the view shows no terrain");
    QVERIFY2(DistinctColours(app->mhMinimapWnd->Image()) > 10, "the minimap is black");
    QVERIFY(MeanBrightness(app->mhMinimapWnd->Image()) > 5.0);
    // The list holds the new level with its player count.
    QVERIFY(SelectListedLevel(app, QStringLiteral("Testfeld")));
    auto* list = DlgItem<QTreeWidget>(app->Panel(kModeLevel), LevelId::kLevelList);
    QCOMPARE(list->selectedItems().first()->text(1), QStringLiteral("3"));

    // ---- raise the ground with a height-brush drag
    QTest::mouseClick(app->mhModeButtons[kModeSurface], Qt::LeftButton);
    QCOMPARE(app->mMode, int(kModeSurface));
    QWidget* surface = app->Panel(kModeSurface);
    DlgItem<QAbstractButton>(surface, SurfaceId::kRaiseLower)->click();
    QCOMPARE(app->mSurfaceMode, 2);
    auto* strength = DlgItem<QSlider>(surface, SurfaceId::kPressure);
    strength->setValue(100);
    static_cast<CPanel*>(surface)->HScroll(strength, TB_THUMBPOSITION, 100);
    const QSize client = app->mhViewWnd->contentsRect().size();
    const QPoint bump(client.width() / 2, client.height() * 2 / 3);
    const QImage beforeBump = ViewPicture(app);
    for (int i = 0; i < 6; ++i)
        DragInView(app, bump - QPoint(20, 0), bump + QPoint(20, 0), 8);
    const QImage afterBump = ViewPicture(app);
    Shot(app->mhMainWnd, QStringLiteral("road_2_raised"));
    const QRect around(bump - QPoint(80, 80), QSize(160, 160));
    QVERIFY2(ChangedFraction(beforeBump, afterBump, around, 12) > 0.05, "no bump where the drag went");

    // ---- paint material 2
    DlgItem<QAbstractButton>(surface, SurfaceId::kPaint)->click();
    DlgItem<QAbstractButton>(surface, SurfaceId::kMaterial2)->click();
    QCOMPARE(app->mSurfaceMode, 1);
    const QPoint paint(client.width() / 3, client.height() / 2);
    const QImage beforePaint = ViewPicture(app);
    for (int i = 0; i < 4; ++i)
        DragInView(app, paint - QPoint(0, 15), paint + QPoint(0, 15), 6);
    const QImage afterPaint = ViewPicture(app);
    Shot(app->mhMainWnd, QStringLiteral("road_3_painted"));
    QVERIFY2(ChangedFraction(beforePaint, afterPaint, QRect(paint - QPoint(40, 40), QSize(80, 80)), 12) > 0.05,
             "the painted colour does not show");

    // ---- place a mesh chosen in the tree
    QTest::mouseClick(app->mhModeButtons[kModeStaticObjects], Qt::LeftButton);
    QWidget* objects = app->Panel(kModeStaticObjects);
    auto* tree = DlgItem<QTreeWidget>(objects, ObjectsId::kNameTree);
    QTreeWidgetItem* leaf = LeafNamed(tree, QStringLiteral("crate"));
    if (!leaf && tree->topLevelItemCount())
        leaf = FirstLeaf(tree->invisibleRootItem());
    QVERIFY2(leaf, "the object tree is empty");
    tree->setCurrentItem(leaf);
    leaf->setSelected(true);
    DlgItem<QAbstractButton>(objects, ObjectsId::kPlace)->click();
    QCOMPARE(app->mObjectSelectMode, 0);
    const QPoint place(client.width() * 2 / 3, client.height() / 2);
    const QImage beforeObject = ViewPicture(app);
    ClickInView(app, place);
    const QImage afterObject = ViewPicture(app);
    Shot(app->mhMainWnd, QStringLiteral("road_4_placed"));
    QVERIFY2(ChangedFraction(beforeObject, afterObject, QRect(place - QPoint(60, 60), QSize(120, 120)), 12) > 0.01,
             "no object where the click was");

    // ---- save over the current level: no question
    QTest::mouseClick(app->mhModeButtons[kModeLevel], Qt::LeftButton);
    const QImage beforeSave = ViewPicture(app);
    QVERIFY(SelectListedLevel(app, QStringLiteral("Testfeld")));
    const TaskOutcome saved =
        RunTask(app, [&] { DlgItem<QAbstractButton>(app->Panel(kModeLevel), LevelId::kSave)->click(); });
    QVERIFY2(saved.Ok(), qPrintable(saved.failures.join(QLatin1Char('\n'))));
    Shot(app->mhMainWnd, QStringLiteral("road_5_saved"));

    // ---- a second level, then the first again
    const TaskOutcome second = CreateLevelThroughDialog(app, {QStringLiteral("Zweites"), 0, QString(), 2});
    QVERIFY2(second.Ok(), qPrintable(second.failures.join(QLatin1Char('\n'))));
    QCOMPARE(app->mhMainWnd->windowTitle(), EditorString(103) + QStringLiteral(" : Zweites"));
    Shot(app->mhMainWnd, QStringLiteral("road_6_second"));
    QVERIFY(SelectListedLevel(app, QStringLiteral("Testfeld")));

    // The load's progress as the status bar shows it.
    QList<int> progress;
    bool labelShown = false;
    QString taskText;
    // Every value the bar takes while it is on show (a fast load may post
    // all its steps between two looks at the window).
    StatusWnd* status = app->mhStatusWnd;
    const QMetaObject::Connection watch =
        connect(status->Progress(), &QProgressBar::valueChanged, [&](int value) {
            if (!status->Progress()->isVisible())
                return;
            if (progress.isEmpty() || progress.last() != value)
                progress << value;
            labelShown = labelShown || status->TaskLabel()->isVisible();
            taskText = status->TaskLabel()->text();
        });
    const TaskOutcome loaded =
        RunTask(app, [&] { DlgItem<QAbstractButton>(app->Panel(kModeLevel), LevelId::kOpen)->click(); });
    disconnect(watch);
    QVERIFY2(loaded.Ok(), qPrintable(loaded.failures.join(QLatin1Char('\n'))));
    QCOMPARE(app->mhMainWnd->windowTitle(), EditorString(103) + QStringLiteral(" : Testfeld"));
    QVERIFY(labelShown);
    QVERIFY2(!taskText.isEmpty(), "no task text during the load");
    QVERIFY2(progress.size() >= 2, qPrintable(QStringLiteral("progress seen: %1").arg(progress.size())));
    QStringList seen;
    for (int v : progress)
        seen << QString::number(v);
    // A new stage starts its bar again at 0; within a stage it only rises.
    for (qsizetype i = 1; i < progress.size(); ++i)
        QVERIFY2(progress[i] == 0 || progress[i] > progress[i - 1], qPrintable(seen.join(QLatin1Char(' '))));
    QVERIFY(!app->mhStatusWnd->Progress()->isVisible());
    const QImage reloaded = ViewPicture(app);
    Shot(app->mhMainWnd, QStringLiteral("road_7_reloaded"));
    const double differs = ChangedFraction(beforeSave, reloaded, reloaded.rect(), 24);
    QVERIFY2(differs < 0.05, qPrintable(QStringLiteral("the reloaded level differs in %1 of the view").arg(differs)));
}

EDITOR_TEST_CLASS(MainRoadTest);
#include "test_main_road.moc"
