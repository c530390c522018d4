// What a click places follows what the panel shows, on the real engine and
// the sample level: a trigger setting changed while a polygon's corners are
// being clicked (the shape, the name typed), a trigger named with blanks,
// the units panel's side flag while placing, and two units placed under one
// name, as the mission script and the units file know them after a save and
// a reopen.
#include <QLineEdit>
#include <QRegularExpression>
#include <QScrollArea>

#include "Editor/ControlIds.h"
#include "Editor/EditorDefs.h"
#include "LevelContents.h"
#include "LevelFilesOnDisk.h"
#include "MainRoad.h"

using namespace etest;

class PlacingGesturesTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void AnotherShapeMidOutlineFollowsTheNextClick_data();
    void AnotherShapeMidOutlineFollowsTheNextClick();
    void ANameTypedAfterTheFirstCornerNamesTheTrigger();
    void ATriggerNamedWithBlanksHasNoName();
    void TheSideFlagWhilePlacingSetsTheNextUnitsSide();
    void TwoUnitsUnderOneNameAfterASaveAndAReopen();

private:
    void Press(int mode, int id);
    void TypeName(int mode, int id, const QString& text, bool enter);
    QPoint At(int xPercent, int yPercent) const;
    // The triggers sub-mode of the zones panel with the place toggle pressed.
    void PlaceTriggers();
    std::unique_ptr<AppScope> mScope;
    CEditorApp* mApp = nullptr;
};

namespace {

const CTriggersEdit* TriggersEditor() {
    CEditorManager* editor = GetEditorManager();
    return editor ? static_cast<const CTriggersEdit*>(editor->GetTriggersEditor()) : nullptr;
}

const CTrigger* LastTrigger() {
    const CTriggersEdit* triggers = TriggersEditor();
    const int32_t n = triggers ? triggers->Triggers().GetCount() : 0;
    return n > 0 ? triggers->Triggers().Get(n - 1) : nullptr;
}

Vector3 PickedPoint() {
    Vector3 p;
    if (CEditorManager* editor = GetEditorManager())
        editor->GetPickedPoint(&p);
    return p;
}

// The names the mission script spawns its units by.
QStringList SpawnedNames(const QByteArray& script) {
    QStringList out;
    const QRegularExpression spawn(QStringLiteral("unit\\.spawn(?:Vehicle|Squad)\\(\"([^\"]*)\""));
    for (auto m = spawn.globalMatch(QString::fromUtf8(script)); m.hasNext();)
        out << m.next().captured(1);
    return out;
}

// The names the editor holds for its placed units and squads (typed ones).
QStringList UnitNames() {
    QStringList out;
    CEditorManager* editor = GetEditorManager();
    for (const CEditorUnit* u : editor ? editor->Units() : std::vector<CEditorUnit*>())
        out << WideText(u->mInfo.name);
    for (const CEditorSquad* s : editor ? editor->Squads() : std::vector<CEditorSquad*>())
        out << WideText(s->mInfo.name);
    out.removeAll(QString());
    return out;
}

}  // namespace

void PlacingGesturesTest::initTestCase() {
    mScope = std::make_unique<AppScope>();
    mApp = StartEditor();
    QVERIFY(mApp);
    const TaskOutcome loaded = LoadListed(mApp, QString::fromLatin1(kSampleLevel));
    QVERIFY2(loaded.Ok(), qPrintable(loaded.failures.join(QLatin1Char('\n'))));
}

void PlacingGesturesTest::cleanupTestCase() {
    CancelWhenModal();
    AnswerMessageBoxes();
    mScope.reset();
}

void PlacingGesturesTest::init() {
    // The open meadow east of the hamlet, clear of the mission's own zones.
    LookAt(mApp, Vector3(640.0f, 330.0f, 170.0f), Vector3(760.0f, 450.0f, 80.0f));
}

void PlacingGesturesTest::Press(int mode, int id) {
    QWidget* w = GetDlgItem(mApp->Panel(mode), id);
    QVERIFY(w);
    mApp->mhPanelColumn->ensureWidgetVisible(w, 0, 0);
    QVERIFY2(w->isEnabled(), qPrintable(w->objectName() + QStringLiteral(" is disabled")));
    QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, w->rect().center());
}

void PlacingGesturesTest::TypeName(int mode, int id, const QString& text, bool enter) {
    auto* field = DlgItem<QLineEdit>(mApp->Panel(mode), id);
    QVERIFY(field);
    mApp->mhPanelColumn->ensureWidgetVisible(field, 0, 0);
    field->setFocus();
    field->selectAll();
    QTest::keyClick(field, Qt::Key_Delete);
    QTest::keyClicks(field, text);
    if (enter)
        QTest::keyClick(field, Qt::Key_Return);
}

QPoint PlacingGesturesTest::At(int xPercent, int yPercent) const {
    const QSize client = mApp->mhViewWnd->contentsRect().size();
    return QPoint(client.width() * xPercent / 100, client.height() * yPercent / 100);
}

void PlacingGesturesTest::PlaceTriggers() {
    QTest::mouseClick(mApp->mhModeButtons[kModeZones], Qt::LeftButton);
    Press(kModeZones, ZonesId::kTriggers);
    auto* pin = DlgItem<QAbstractButton>(mApp->Panel(kModeZones), ZonesId::kPlace);
    if (!pin->isChecked())
        Press(kModeZones, ZonesId::kPlace);
    QVERIFY(mApp->mZonesMode == 3 && mApp->mZonesPlaceMode == 1);
}

void PlacingGesturesTest::AnotherShapeMidOutlineFollowsTheNextClick_data() {
    QTest::addColumn<int>("corners");
    QTest::newRow("the first corner") << 1;
    QTest::newRow("three corners") << 3;
}

// Circle chosen after a polygon's corners: the next click places the circle
// there, and no polygon is closed.
void PlacingGesturesTest::AnotherShapeMidOutlineFollowsTheNextClick() {
    QFETCH(int, corners);
    PlaceTriggers();
    TypeName(kModeZones, ZonesId::kTriggerName, QString(), false);
    Press(kModeZones, ZonesId::kPolygon);
    const QStringList before = TriggersInTheEditor();
    for (int i = 0; i < corners; ++i)
        ClickInView(mApp, At(10 + 12 * i, 30 + 5 * i));
    QCOMPARE(TriggersEditor()->GetConstruction().GetCount(), corners);
    Press(kModeZones, ZonesId::kCircle);
    QCOMPARE(TriggersEditor()->GetConstruction().GetCount(), 0);
    ClickInView(mApp, At(60, 40));
    const Vector3 click = PickedPoint();
    const QStringList after = TriggersInTheEditor();
    QCOMPARE(after.size(), before.size() + 1);
    const auto* circle = dynamic_cast<const CCircleTrigger*>(LastTrigger());
    QVERIFY2(circle, qPrintable(after.last()));
    QCOMPARE(circle->mTypeCode, int32_t(kTrigCircle));
    QVERIFY2(std::abs(circle->mCentre.x - click.x) < 0.01 && std::abs(circle->mCentre.y - click.y) < 0.01,
             qPrintable(QStringLiteral("the circle stands at %1, %2, the click at %3, %4")
                            .arg(circle->mCentre.x)
                            .arg(circle->mCentre.y)
                            .arg(click.x)
                            .arg(click.y)));
    QCOMPARE(TriggersEditor()->GetConstruction().GetCount(), 0);
    Shot(mApp->mhMainWnd, QStringLiteral("circle_after_%1_corners").arg(corners));
}

// A name typed once the first corner is down: the outline starts again under
// it, and the polygon its corners close is that name's.
void PlacingGesturesTest::ANameTypedAfterTheFirstCornerNamesTheTrigger() {
    PlaceTriggers();
    TypeName(kModeZones, ZonesId::kTriggerName, QString(), false);
    Press(kModeZones, ZonesId::kPolygon);
    ClickInView(mApp, At(10, 60));
    QCOMPARE(TriggersEditor()->GetConstruction().GetCount(), 1);
    TypeName(kModeZones, ZonesId::kTriggerName, QStringLiteral("ridge"), false);
    QCOMPARE(TriggersEditor()->GetConstruction().GetCount(), 0);
    const QPoint corners[3] = {At(12, 62), At(30, 62), At(21, 80)};
    for (const QPoint& c : corners)
        ClickInView(mApp, c);
    ClickInView(mApp, corners[0], Qt::RightButton);
    const auto* polygon = dynamic_cast<const CPolyTrigger*>(LastTrigger());
    QVERIFY(polygon);
    QCOMPARE(WideText(polygon->mName.c_str()), QStringLiteral("ridge"));
    QCOMPARE(polygon->mPolygon.GetCount(), 3);
}

// Blanks name nothing: placed with them a trigger gets a made name; a
// rename to them is refused with the message of an empty name.
void PlacingGesturesTest::ATriggerNamedWithBlanksHasNoName() {
    PlaceTriggers();
    Press(kModeZones, ZonesId::kCircle);
    TypeName(kModeZones, ZonesId::kTriggerName, QStringLiteral("   "), false);
    ClickInView(mApp, At(80, 30));
    const CTrigger* placed = LastTrigger();
    QVERIFY(placed);
    const QString made = WideText(placed->mName.c_str());
    QVERIFY2(QRegularExpression(QStringLiteral("^trigger_\\d+$")).match(made).hasMatch(), qPrintable(made));

    // Selected, then renamed with blanks.
    Press(kModeZones, ZonesId::kPlace);
    QCOMPARE(mApp->mZonesPlaceMode, 0);
    ClickInView(mApp, At(80, 30));
    QCOMPARE(GetDlgItemText(mApp->Panel(kModeZones), ZonesId::kTriggerName), made);
    QStringList said;
    WhenModal([&](QWidget* box) {
        said << box->objectName() + QLatin1Char(' ') + qobject_cast<QMessageBox*>(box)->text();
        AnswerMessageBoxes();
    });
    TypeName(kModeZones, ZonesId::kTriggerName, QStringLiteral("  "), true);
    QVERIFY(WaitUntil([&] { return !said.isEmpty(); }, 5000));
    QCOMPARE(said, QStringList{QStringLiteral("TriggerNameRefused A trigger needs a name.")});
    QCOMPARE(WideText(placed->mName.c_str()), made);
    QCOMPARE(GetDlgItemText(mApp->Panel(kModeZones), ZonesId::kTriggerName), made);
}

// The side flag with the place toggle pressed: the next unit placed has the
// new side; the unit placed before (still selected) keeps its own.
void PlacingGesturesTest::TheSideFlagWhilePlacingSetsTheNextUnitsSide() {
    QTest::mouseClick(mApp->mhModeButtons[kModeUnits], Qt::LeftButton);
    QWidget* panel = mApp->Panel(kModeUnits);
    auto* tree = DlgItem<QTreeWidget>(panel, UnitsId::kUnitTree);
    ClickListItem(tree, QStringLiteral("battle_tank"));
    TypeName(kModeUnits, UnitsId::kName, QString(), false);
    auto* pin = DlgItem<QAbstractButton>(panel, UnitsId::kPlace);
    if (!pin->isChecked())
        Press(kModeUnits, UnitsId::kPlace);
    const int32_t side = int32_t(GetWindowUserData(GetDlgItem(panel, UnitsId::kSide)));
    CEditorManager* editor = GetEditorManager();
    const size_t units = editor->Units().size();
    ClickInView(mApp, At(30, 50));
    QCOMPARE(editor->Units().size(), units + 1);
    const CEditorUnit* first = editor->Units().back();
    QCOMPARE(first->mInfo.side, side);
    Press(kModeUnits, UnitsId::kSide);
    const int32_t next = (side + 1) % 3;
    QCOMPARE(int32_t(GetWindowUserData(GetDlgItem(panel, UnitsId::kSide))), next);
    QCOMPARE(first->mInfo.side, side);
    ClickInView(mApp, At(70, 50));
    QCOMPARE(editor->Units().size(), units + 2);
    QCOMPARE(editor->Units().back()->mInfo.side, next);
    QCOMPARE(first->mInfo.side, side);
    Press(kModeUnits, UnitsId::kPlace);
}

// Two units placed under one typed name: each gets its own (dup, dup_2), and
// the mission script and the units file know them by the same names after
// a save and a reopen.
void PlacingGesturesTest::TwoUnitsUnderOneNameAfterASaveAndAReopen() {
    QTest::mouseClick(mApp->mhModeButtons[kModeUnits], Qt::LeftButton);
    QWidget* panel = mApp->Panel(kModeUnits);
    ClickListItem(DlgItem<QTreeWidget>(panel, UnitsId::kUnitTree), QStringLiteral("battle_tank"));
    TypeName(kModeUnits, UnitsId::kName, QStringLiteral("dup"), false);
    if (!DlgItem<QAbstractButton>(panel, UnitsId::kPlace)->isChecked())
        Press(kModeUnits, UnitsId::kPlace);
    ClickInView(mApp, At(40, 65));
    ClickInView(mApp, At(60, 65));
    Press(kModeUnits, UnitsId::kPlace);
    QCOMPARE(UnitNames().filter(QRegularExpression(QStringLiteral("^dup"))),
             QStringList({QStringLiteral("dup"), QStringLiteral("dup_2")}));

    const QString level = QString::fromLatin1(kSampleLevel);
    const TaskOutcome saved = SaveCurrent(mApp, level);
    QVERIFY2(saved.Ok(), qPrintable(saved.failures.join(QLatin1Char('\n'))));
    const TaskOutcome reopened = LoadListed(mApp, level);
    QVERIFY2(reopened.Ok(), qPrintable(reopened.failures.join(QLatin1Char('\n'))));
    // The units file as read again, and the script the save wrote: every
    // named unit once, by the same name in both.
    const QStringList held = UnitNames();
    QCOMPARE(held.filter(QRegularExpression(QStringLiteral("^dup"))),
             QStringList({QStringLiteral("dup"), QStringLiteral("dup_2")}));
    QCOMPARE(QSet<QString>(held.begin(), held.end()).size(), held.size());
    const LevelFiles files = ReadLevelFiles(AssetsDir(), level);
    const QStringList spawned = SpawnedNames(files.value(QStringLiteral("Scripts/main.lua")));
    for (const QString& name : held)
        QVERIFY2(spawned.count(name) == 1, qPrintable(name + QStringLiteral(" is not spawned once by main.lua")));
    QCOMPARE(spawned.filter(QRegularExpression(QStringLiteral("^dup"))),
             QStringList({QStringLiteral("dup"), QStringLiteral("dup_2")}));
}

EDITOR_TEST_CLASS(PlacingGesturesTest);
#include "test_placing_gestures.moc"
