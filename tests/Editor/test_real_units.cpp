// The UNITS panel over the real engine and the sample level: the preview of
// every unit type shows its model, and placed units are drawn with their own
// colours, not as the stand-in for a missing model.
#include <QFile>
#include <QTreeWidget>

#include "Editor/ControlIds.h"
#include "Editor/EditorDefs.h"
#include "Editor/EditorWindows.h"
#include "LevelContents.h"
#include "LevelFilesOnDisk.h"
#include "MainRoad.h"

using namespace etest;

class RealUnitsTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void PreviewsShowTheModels();
    void PlacedUnitsShowTheirModels_data();
    void PlacedUnitsShowTheirModels();
    void MadeScriptNamesStayTaken_data();
    void MadeScriptNamesStayTaken();

private:
    QTreeWidgetItem* TypeItem(const QString& name) const;
    std::unique_ptr<AppScope> mScope;
    CEditorApp* mApp = nullptr;
};

namespace {

// Pixels of the stand-in model's colour (magenta) in a region.
int StandInPixels(const QImage& image, const QRect& region) {
    int n = 0;
    const QRect r = region.intersected(image.rect());
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x) {
            const QRgb p = image.pixel(x, y);
            n += qRed(p) > 150 && qBlue(p) > 150 && qGreen(p) < 90;
        }
    return n;
}

void ClickItem(QTreeWidget* tree, QTreeWidgetItem* item) {
    tree->scrollToItem(item);
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier, tree->visualItemRect(item).center());
}

}  // namespace

void RealUnitsTest::initTestCase() {
    mScope = std::make_unique<AppScope>();
    mApp = StartEditor();
    QVERIFY(mApp);
    mApp->SetMode(kModeButtonId + kModeLevel);
    QVERIFY2(SelectListedLevel(mApp, QString::fromLatin1(kSampleLevel)), "the sample level is not listed");
    const TaskOutcome loaded =
        RunTask(mApp, [&] { DlgItem<QAbstractButton>(mApp->Panel(kModeLevel), LevelId::kOpen)->click(); });
    QVERIFY2(loaded.Ok(), qPrintable(loaded.failures.join(QLatin1Char('\n'))));
    QTest::mouseClick(mApp->mhModeButtons[kModeUnits], Qt::LeftButton);
    QVERIFY(mApp->Panel(kModeUnits)->isVisible());
}

void RealUnitsTest::cleanupTestCase() { mScope.reset(); }

QTreeWidgetItem* RealUnitsTest::TypeItem(const QString& name) const {
    auto* tree = DlgItem<QTreeWidget>(mApp->Panel(kModeUnits), UnitsId::kUnitTree);
    for (QTreeWidgetItemIterator it(tree); *it; ++it)
        if (GetItemData(*it) && (*it)->text(0) == name)
            return *it;
    return nullptr;
}

void RealUnitsTest::PreviewsShowTheModels() {
    auto* tree = DlgItem<QTreeWidget>(mApp->Panel(kModeUnits), UnitsId::kUnitTree);
    tree->expandAll();
    QStringList black;
    int types = 0;
    for (QTreeWidgetItemIterator it(tree); *it; ++it) {
        if (!GetItemData(*it))
            continue;
        ++types;
        ClickItem(tree, *it);
        const QImage preview = mApp->mhPreviewWnd->Image();
        Shot(mApp->mhPreviewWnd, QStringLiteral("unit_preview_") + (*it)->text(0));
        // The model lit against the dark background.
        int lit = 0;
        for (int y = 0; y < preview.height(); ++y)
            for (int x = 0; x < preview.width(); ++x)
                lit += qGray(preview.pixel(x, y)) > 60;
        if (preview.isNull() || lit < preview.width() * preview.height() / 30)
            black << (*it)->text(0);
    }
    QVERIFY2(types >= 10, "the sample sheets' unit types are not in the tree");
    QVERIFY2(black.isEmpty(), qPrintable(QStringLiteral("no model in the preview of ") + black.join(QStringLiteral(", "))));
}

void RealUnitsTest::PlacedUnitsShowTheirModels_data() {
    QTest::addColumn<QString>("type");
    QTest::addColumn<int>("column");  // where in the view, in eighths of its width
    QTest::newRow("vehicle") << "battle_tank" << 4;
    QTest::newRow("squad") << "rifle_squad" << 2;
}

void RealUnitsTest::PlacedUnitsShowTheirModels() {
    QFETCH(QString, type);
    QFETCH(int, column);
    QWidget* panel = mApp->Panel(kModeUnits);
    auto* tree = DlgItem<QTreeWidget>(panel, UnitsId::kUnitTree);
    QTreeWidgetItem* item = TypeItem(type);
    QVERIFY2(item, qPrintable(type + QStringLiteral(" is not in the units tree")));
    ClickItem(tree, item);
    auto* place = DlgItem<QAbstractButton>(panel, UnitsId::kPlace);
    if (!place->isChecked())
        QTest::mouseClick(place, Qt::LeftButton);
    // Close to the ground, over the middle of the map, so a unit is more
    // than a speck (each notch moves the eye a fifth of its height above
    // the ground).
    const float S = mApp->mpEngine->GetMapSize();
    mApp->mpEngine->MoveCameraTo(S / 2, S / 2);
    for (int i = 0; i < 8; ++i)
        mApp->OnWheel(120);
    const QSize client = mApp->mhViewWnd->contentsRect().size();
    const QPoint at(client.width() * column / 8, client.height() / 2);
    const QImage before = ViewPicture(mApp);
    ClickInView(mApp, at);
    const QImage after = ViewPicture(mApp);
    Shot(mApp->mhMainWnd, QStringLiteral("unit_placed_") + type);
    const QRect around(at - QPoint(60, 80), QSize(120, 160));
    QVERIFY2(ChangedFraction(before, after, around, 24) > 0.002, "nothing was drawn where the unit was placed");
    QCOMPARE(StandInPixels(after, around), 0);
    QTest::mouseClick(place, Qt::LeftButton);  // back to selection
}

void RealUnitsTest::MadeScriptNamesStayTaken_data() {
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("spawn");  // how the script spawns that kind
    // The sample's allied tank and squad have no name of their own: the
    // mission include drives them by the names the script made for them.
    QTest::newRow("tank") << "battle_tank" << "Tank0" << "unit.spawnVehicle(";
    QTest::newRow("squad") << "rifle_squad" << "Squad_0" << "unit.spawnSquad(";
}

void RealUnitsTest::MadeScriptNamesStayTaken() {
    QFETCH(QString, type);
    QFETCH(QString, typed);
    QFETCH(QString, spawn);
    const QString sample = QString::fromLatin1(kSampleLevel);
    const QString script = AssetsDir() + QStringLiteral("/World/") + sample + QStringLiteral("/Scripts/main.lua");
    // The line that spawns the sample's unit of that name.
    const auto spawnLine = [&](const QString& name) {
        QFile f(script);
        if (!f.open(QIODevice::ReadOnly))
            return QString();
        const QString wanted = spawn + QLatin1Char('"') + name + QLatin1Char('"');
        for (const QString& line : QString::fromUtf8(f.readAll()).split(QStringLiteral("\r\n")))
            if (line.trimmed().startsWith(wanted))
                return line.trimmed();
        return QString();
    };
    const QString before = spawnLine(typed);
    QVERIFY2(!before.isEmpty(), qPrintable(QStringLiteral("the sample's script spawns no ") + typed));

    QTest::mouseClick(mApp->mhModeButtons[kModeUnits], Qt::LeftButton);
    QWidget* panel = mApp->Panel(kModeUnits);
    auto* tree = DlgItem<QTreeWidget>(panel, UnitsId::kUnitTree);
    QTreeWidgetItem* item = TypeItem(type);
    QVERIFY2(item, qPrintable(type + QStringLiteral(" is not in the units tree")));
    ClickItem(tree, item);
    SetDlgItemText(panel, UnitsId::kName, typed);
    auto* place = DlgItem<QAbstractButton>(panel, UnitsId::kPlace);
    if (!place->isChecked())
        QTest::mouseClick(place, Qt::LeftButton);
    const QSize client = mApp->mhViewWnd->contentsRect().size();
    ClickInView(mApp, QPoint(client.width() / 3, client.height() / 2));
    QTest::mouseClick(place, Qt::LeftButton);
    SetDlgItemText(panel, UnitsId::kName, QString());

    // The new unit got the number, and the status bar says so.
    EditorUnitInfo got;
    InitUnitInfo(&got);
    QVERIFY2(mApp->mpEngine->GetSelectedUnit(&got), "the unit was not placed");
    const QString numbered = typed + QStringLiteral("_2");
    QCOMPARE(WideText(got.name), numbered);
    QCOMPARE(mApp->mhStatusWnd->TaskLabel()->text(),
             QStringLiteral("Another unit is named \"%1\": this one is \"%2\"").arg(typed, numbered));

    // Saved, the script still gives the sample's unit its name.
    const TaskOutcome saved = SaveCurrent(mApp, sample);
    QVERIFY2(saved.Ok(), qPrintable(saved.failures.join(QLatin1Char('\n'))));
    const QString after = spawnLine(typed);
    const QString added = spawnLine(numbered);

    // The unit goes again, and the level is saved as it was.
    QTest::mouseClick(mApp->mhModeButtons[kModeUnits], Qt::LeftButton);
    QVERIFY(mApp->mpEngine->GetSelectedUnit(&got));
    mApp->OnKeyDown(VK_DELETE, 0);
    const TaskOutcome restored = SaveCurrent(mApp, sample);
    QVERIFY2(restored.Ok(), qPrintable(restored.failures.join(QLatin1Char('\n'))));
    QCOMPARE(after, before);
    QVERIFY2(!added.isEmpty(), qPrintable(QStringLiteral("the script spawns no ") + numbered));
    QCOMPARE(spawnLine(numbered), QString());
}

EDITOR_TEST_CLASS(RealUnitsTest);
#include "test_real_units.moc"
