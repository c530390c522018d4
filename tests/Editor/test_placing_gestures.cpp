// What a click places follows what the panel shows, and the panel shows
// the names and the selection the engine holds, on the real engine and the
// sample level: a trigger setting changed while a polygon's corners are
// being clicked (the shape, the name typed), a zone kind changed while an
// outline is drawn, a trigger named with blanks or with a long name twice,
// the trigger name field after each way the selection goes, a trigger inside
// another picked by a click, the names units get placed and renamed, the
// units panel's side flag while placing, and two units placed under one
// name, as the mission script and the units file know them after a save and
// a reopen.
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QScrollArea>

#include "Editor/ControlIds.h"
#include "Editor/EditorDefs.h"
#include "Engine/editors/ZonesEdit.h"
#include "Engine/terrain/TerrainManager.h"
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
    void AZoneKindChangedMidOutlineDropsTheCornersAndSaysSo();
    void ATriggerNamedWithBlanksHasNoName();
    void TwoTriggersOfALongNameEachShowTheirOwn();
    void TheTriggerNameFieldAfterTheSelectionGoes_data();
    void TheTriggerNameFieldAfterTheSelectionGoes();
    void AClickPicksTheTriggerInsideAnother();
    void UnitNamesPlacedAndGiven_data();
    void UnitNamesPlacedAndGiven();
    void TheSideFlagWhilePlacingSetsTheNextUnitsSide();
    void TwoUnitsUnderOneNameAfterASaveAndAReopen();

private:
    void Press(int mode, int id);
    void TypeName(int mode, int id, const QString& text, bool enter);
    QPoint At(int xPercent, int yPercent) const;
    // The triggers sub-mode of the zones panel with the place toggle pressed.
    void PlaceTriggers();
    // The place toggle of a panel pressed or released.
    void SetPlaceToggle(int mode, int id, bool pressed);
    // A key pressed in the view.
    void Key(Qt::Key key);
    // What the status bar's text field says.
    QString StatusWord() const;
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

// The zones editor of the editor manager.
const CZonesEdit* ZonesEditor() {
    CEditorManager* editor = GetEditorManager();
    return editor ? static_cast<const CZonesEdit*>(editor->GetZonesEditor()) : nullptr;
}

const CTrigger* TriggerNamed(const QString& name) {
    const CTriggersEdit* triggers = TriggersEditor();
    const int32_t id = triggers ? triggers->FindByName(String(name.toStdU16String())) : -1;
    return id >= 0 ? triggers->Triggers().Get(id) : nullptr;
}

QString CurrentTriggerName() {
    const CTrigger* current = TriggersEditor() ? TriggersEditor()->GetCurrent() : nullptr;
    return current ? WideText(current->mName.c_str()) : QString();
}

// The ground point under a ground position.
Vector3 OnTheGround(double x, double y) {
    CTerrainManager* terrain = CTerrainManager::Instance();
    return Vector3(float(x), float(y), terrain ? terrain->GetMesh()->GetHeight(float(x), float(y)) : 0.0f);
}

// Deletes the units placed since a count of them (the test's own).
void DeleteUnitsFrom(size_t units, size_t squads) {
    CEditorManager* editor = GetEditorManager();
    editor->UnitSelection().Clear();
    for (size_t i = units; i < editor->Units().size(); ++i)
        editor->UnitSelection().Add(editor->Units()[i]->GetObject());
    for (size_t i = squads; i < editor->Squads().size(); ++i)
        for (CWorldObject* member : editor->Squads()[i]->GetMembers())
            editor->UnitSelection().Add(member);
    editor->DeleteSelectedUnits();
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

void PlacingGesturesTest::SetPlaceToggle(int mode, int id, bool pressed) {
    if (DlgItem<QAbstractButton>(mApp->Panel(mode), id)->isChecked() != pressed)
        Press(mode, id);
}

void PlacingGesturesTest::Key(Qt::Key key) { QTest::keyClick(mApp->mhViewWnd, key); }

QString PlacingGesturesTest::StatusWord() const {
    auto* label = mApp->mhStatusWnd->findChild<QLabel*>(ControlName(StatusId::kTaskLabel));
    return label ? label->text() : QString();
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
    mApp->ShowStatusWord(QString());
    Press(kModeZones, ZonesId::kCircle);
    QCOMPARE(TriggersEditor()->GetConstruction().GetCount(), 0);
    QCOMPARE(StatusWord(), QStringLiteral("Corners dropped: the next click starts the outline again"));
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

// A zone kind pressed while an outline is drawn: its corners go, the status
// bar says so, and the next click on open ground puts the new outline's
// first corner.
void PlacingGesturesTest::AZoneKindChangedMidOutlineDropsTheCornersAndSaysSo() {
    QTest::mouseClick(mApp->mhModeButtons[kModeZones], Qt::LeftButton);
    Press(kModeZones, ZonesId::kZones);
    SetPlaceToggle(kModeZones, ZonesId::kSoldierZones, true);
    SetPlaceToggle(kModeZones, ZonesId::kVehicleZones, false);
    // The first click may only start the outline (from idle).
    ClickInView(mApp, At(20, 60));
    const int32_t started = ZonesEditor()->CornersCollected();
    for (const QPoint& corner : {At(30, 60), At(40, 70), At(30, 75)})
        ClickInView(mApp, corner);
    QCOMPARE(ZonesEditor()->CornersCollected(), started + 3);
    mApp->ShowStatusWord(QString());
    Press(kModeZones, ZonesId::kVehicleZones);
    QCOMPARE(ZonesEditor()->CornersCollected(), 0);
    QCOMPARE(StatusWord(), QStringLiteral("Corners dropped: the next click starts the outline again"));
    const size_t zones = SoldierZonesInTheLevel();
    ClickInView(mApp, At(50, 60));
    QCOMPARE(ZonesEditor()->CornersCollected(), 1);
    // Taken back; the kinds as they were.
    ClickInView(mApp, At(50, 60), Qt::RightButton);
    QCOMPARE(ZonesEditor()->CornersCollected(), 0);
    Press(kModeZones, ZonesId::kVehicleZones);
    QCOMPARE(SoldierZonesInTheLevel(), zones);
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

// Two triggers placed under one name of 259 characters: the second's number
// fits the record (its name is cut, as unit names are), and each selected
// shows its own name.
void PlacingGesturesTest::TwoTriggersOfALongNameEachShowTheirOwn() {
    const QString name(259, QLatin1Char('l'));
    const QString numbered = QString(257, QLatin1Char('l')) + QStringLiteral("_2");
    PlaceTriggers();
    Press(kModeZones, ZonesId::kCircle);
    TypeName(kModeZones, ZonesId::kTriggerName, name, false);
    ClickInView(mApp, At(25, 40));
    ClickInView(mApp, At(75, 40));
    QVERIFY(TriggerNamed(name) && TriggerNamed(numbered));
    SetPlaceToggle(kModeZones, ZonesId::kPlace, false);
    for (const auto& [at, shown] : {std::pair{At(75, 40), numbered}, std::pair{At(25, 40), name}}) {
        ClickInView(mApp, at);
        QCOMPARE(GetDlgItemText(mApp->Panel(kModeZones), ZonesId::kTriggerName, 1000), shown);
        QCOMPARE(CurrentTriggerName(), shown);
        Key(Qt::Key_Delete);
    }
    QVERIFY(!TriggerNamed(name) && !TriggerNamed(numbered));
}

// The ways a selected trigger stops being shown selected: the name field
// then shows what the engine holds (the trigger still selected, or nothing),
// and a name typed with Enter renames the one still selected or warns of
// nothing.
enum SelectionGoes {
    kEscape,
    kDelete,
    kClickOnEmptyGround,
    kOtherSubModeAndBack,
    kOtherModeAndBack,
    kLevelOpenedAgain
};

void PlacingGesturesTest::TheTriggerNameFieldAfterTheSelectionGoes_data() {
    QTest::addColumn<int>("way");
    QTest::addColumn<bool>("kept");  // the engine keeps it selected
    QTest::newRow("Escape") << int(kEscape) << false;
    QTest::newRow("Delete") << int(kDelete) << false;
    QTest::newRow("a click on empty ground") << int(kClickOnEmptyGround) << false;
    QTest::newRow("the covers and back") << int(kOtherSubModeAndBack) << true;
    QTest::newRow("the units mode and back") << int(kOtherModeAndBack) << true;
    QTest::newRow("the level opened again") << int(kLevelOpenedAgain) << false;
}

void PlacingGesturesTest::TheTriggerNameFieldAfterTheSelectionGoes() {
    QFETCH(int, way);
    QFETCH(bool, kept);
    const QString name = QStringLiteral("shown_%1").arg(way);
    // Each row's circle stands apart from the others.
    const QPoint at = At(20 + 12 * way, 45);
    PlaceTriggers();
    Press(kModeZones, ZonesId::kCircle);
    TypeName(kModeZones, ZonesId::kTriggerName, name, false);
    ClickInView(mApp, at);
    SetPlaceToggle(kModeZones, ZonesId::kPlace, false);
    ClickInView(mApp, at);
    QCOMPARE(CurrentTriggerName(), name);
    QWidget* panel = mApp->Panel(kModeZones);
    QCOMPARE(GetDlgItemText(panel, ZonesId::kTriggerName), name);

    switch (way) {
    case kEscape: Key(Qt::Key_Escape); break;
    case kDelete: Key(Qt::Key_Delete); break;
    case kClickOnEmptyGround: ClickInView(mApp, At(10, 85)); break;
    case kOtherSubModeAndBack:
        Press(kModeZones, ZonesId::kCovers);
        Press(kModeZones, ZonesId::kTriggers);
        break;
    case kOtherModeAndBack:
        QTest::mouseClick(mApp->mhModeButtons[kModeUnits], Qt::LeftButton);
        QTest::mouseClick(mApp->mhModeButtons[kModeZones], Qt::LeftButton);
        Press(kModeZones, ZonesId::kTriggers);
        break;
    case kLevelOpenedAgain: {
        const TaskOutcome loaded = LoadListed(mApp, QString::fromLatin1(kSampleLevel));
        QVERIFY2(loaded.Ok(), qPrintable(loaded.failures.join(QLatin1Char('\n'))));
        init();
        QTest::mouseClick(mApp->mhModeButtons[kModeZones], Qt::LeftButton);
        Press(kModeZones, ZonesId::kTriggers);
        break;
    }
    default: QFAIL("no such way");
    }
    QCOMPARE(CurrentTriggerName(), kept ? name : QString());
    QCOMPARE(GetDlgItemText(panel, ZonesId::kTriggerName), kept ? name : QString());

    QStringList said;
    WhenModal([&](QWidget* box) {
        said << qobject_cast<QMessageBox*>(box)->text();
        AnswerMessageBoxes();
    });
    TypeName(kModeZones, ZonesId::kTriggerName, QStringLiteral("zzz"), true);
    CancelWhenModal();
    QCOMPARE(said, QStringList());
    QCOMPARE(CurrentTriggerName(), kept ? QStringLiteral("zzz") : QString());
    QCOMPARE(GetDlgItemText(panel, ZonesId::kTriggerName), kept ? QStringLiteral("zzz") : QString());
    if (kept)
        Key(Qt::Key_Delete);
    QVERIFY(!TriggerNamed(QStringLiteral("zzz")));
    // The row's circle goes with the row.
    if (TriggerNamed(name)) {
        ClickInView(mApp, at);
        Key(Qt::Key_Delete);
    }
    QVERIFY(!TriggerNamed(name));
}

// A circle placed inside the sample's hamlet: a click there picks the circle,
// which is then moved, renamed and deleted; the hamlet is picked around it.
void PlacingGesturesTest::AClickPicksTheTriggerInsideAnother() {
    const CTrigger* hamlet = TriggerNamed(QStringLiteral("hamlet"));
    QVERIFY(hamlet && hamlet->IsRegion());
    CPolygon outline;
    hamlet->GetOutline(outline);
    const Rect2d bounds = outline.GetBounds();
    const Point2d middle{(bounds.minX + bounds.maxX) / 2, (bounds.minY + bounds.maxY) / 2};
    QVERIFY(static_cast<const CRegionTrigger*>(hamlet)->Contains(middle));
    const Vector3 ground = OnTheGround(middle.x, middle.y);
    LookAt(mApp, ground + Vector3(0.0f, -60.0f, 90.0f), ground);
    const QPoint centre = At(50, 50);
    PlaceTriggers();
    Press(kModeZones, ZonesId::kCircle);
    TypeName(kModeZones, ZonesId::kTriggerName, QStringLiteral("well"), false);
    ClickInView(mApp, centre);
    const auto* well = dynamic_cast<const CCircleTrigger*>(TriggerNamed(QStringLiteral("well")));
    QVERIFY(well);
    SetPlaceToggle(kModeZones, ZonesId::kPlace, false);
    CPolygon hamletBefore;
    hamlet->GetOutline(hamletBefore);

    ClickInView(mApp, centre);
    QCOMPARE(CurrentTriggerName(), QStringLiteral("well"));
    QCOMPARE(GetDlgItemText(mApp->Panel(kModeZones), ZonesId::kTriggerName), QStringLiteral("well"));
    const Point2d before = well->mCentre;
    DragInView(mApp, centre, centre + QPoint(30, 0), 6);
    QVERIFY2(std::hypot(well->mCentre.x - before.x, well->mCentre.y - before.y) > 1.0, "the circle did not move");
    CPolygon hamletAfter;
    hamlet->GetOutline(hamletAfter);
    QVERIFY(hamletAfter.GetPoints() == hamletBefore.GetPoints());
    TypeName(kModeZones, ZonesId::kTriggerName, QStringLiteral("spring"), true);
    QVERIFY(TriggerNamed(QStringLiteral("spring")) == well);
    Key(Qt::Key_Delete);
    QVERIFY(!TriggerNamed(QStringLiteral("spring")));
    QVERIFY(TriggerNamed(QStringLiteral("hamlet")));

    // Without the circle the click picks the smallest trigger of the hamlet.
    ClickInView(mApp, centre);
    const CTrigger* picked = TriggersEditor()->GetCurrent();
    QVERIFY(picked);
    CPolygon pickedOutline;
    picked->GetOutline(pickedOutline);
    QVERIFY(pickedOutline.Area() <= outline.Area());
    QCOMPARE(GetDlgItemText(mApp->Panel(kModeZones), ZonesId::kTriggerName), CurrentTriggerName());
    Key(Qt::Key_Escape);
}

// The name a unit gets, placed (the field keeps what was typed, for the
// units placed next) or given to a selected unit with the flag (the field
// then shows the name the unit got): without the blanks around it, blanks
// alone no name, numbered when another unit has it, the number within the
// record's 259 characters. The status bar says when a unit got a number.
void PlacingGesturesTest::UnitNamesPlacedAndGiven_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("given");          // to a selected unit, not placed with it
    QTest::addColumn<QStringList>("others");  // typed for the units placed first
    QTest::addColumn<QString>("got");
    QTest::addColumn<QString>("shown");
    const QString longName(259, QLatin1Char('x'));
    const QString longNumbered = QString(257, QLatin1Char('x')) + QStringLiteral("_2");
    const QString dup = QStringLiteral("dup"), dup2 = QStringLiteral("dup_2");
    QTest::newRow("nothing, placed") << QString() << false << QStringList() << QString() << QString();
    QTest::newRow("nothing, given") << QString() << true << QStringList() << QString() << QString();
    QTest::newRow("blanks, placed") << QStringLiteral("   ") << false << QStringList() << QString()
                                    << QStringLiteral("   ");
    QTest::newRow("blanks, given") << QStringLiteral("   ") << true << QStringList() << QString() << QString();
    QTest::newRow("' dup', placed") << QStringLiteral(" dup") << false << QStringList() << dup
                                    << QStringLiteral(" dup");
    QTest::newRow("' dup', given") << QStringLiteral(" dup") << true << QStringList() << dup << dup;
    QTest::newRow("' dup', placed, dup held")
        << QStringLiteral(" dup") << false << QStringList{dup} << dup2 << QStringLiteral(" dup");
    QTest::newRow("' dup', given, dup held") << QStringLiteral(" dup") << true << QStringList{dup} << dup2 << dup2;
    QTest::newRow("' dup ', given") << QStringLiteral(" dup ") << true << QStringList() << dup << dup;
    QTest::newRow("dup, placed") << dup << false << QStringList() << dup << dup;
    QTest::newRow("dup, placed, dup held") << dup << false << QStringList{dup} << dup2 << dup;
    QTest::newRow("dup, given") << dup << true << QStringList() << dup << dup;
    QTest::newRow("dup, given, dup held") << dup << true << QStringList{dup} << dup2 << dup2;
    QTest::newRow("dup_2, given, dup and dup_2 held")
        << dup2 << true << QStringList{dup, dup} << dup2 + "_2" << dup2 + "_2";
    QTest::newRow("its own name, given") << QStringLiteral("holder") << true << QStringList() << "holder"
                                         << "holder";
    QTest::newRow("259 characters, placed") << longName << false << QStringList() << longName << longName;
    QTest::newRow("259 characters, given") << longName << true << QStringList() << longName << longName;
    QTest::newRow("259 characters, placed, held")
        << longName << false << QStringList{longName} << longNumbered << longName;
    QTest::newRow("259 characters, given, held")
        << longName << true << QStringList{longName} << longNumbered << longNumbered;
}

void PlacingGesturesTest::UnitNamesPlacedAndGiven() {
    QFETCH(QString, typed);
    QFETCH(bool, given);
    QFETCH(QStringList, others);
    QFETCH(QString, got);
    QFETCH(QString, shown);
    QTest::mouseClick(mApp->mhModeButtons[kModeUnits], Qt::LeftButton);
    QWidget* panel = mApp->Panel(kModeUnits);
    ClickListItem(DlgItem<QTreeWidget>(panel, UnitsId::kUnitTree), QStringLiteral("battle_tank"));
    CEditorManager* editor = GetEditorManager();
    const size_t units = editor->Units().size(), squads = editor->Squads().size();
    const QStringList held = QStringList(others) << typed << QStringLiteral("holder");
    for (const QString& name : held)
        QVERIFY2(name.trimmed().isEmpty() || !UnitNames().contains(name.trimmed()),
                 qPrintable(name + QStringLiteral(" is a unit's name already")));
    SetPlaceToggle(kModeUnits, UnitsId::kPlace, true);
    for (int i = 0; i < others.size(); ++i) {
        TypeName(kModeUnits, UnitsId::kName, others[i], false);
        ClickInView(mApp, At(15 + 12 * i, 75));
    }
    mApp->ShowStatusWord(QString());
    TypeName(kModeUnits, UnitsId::kName, given ? QStringLiteral("holder") : typed, false);
    ClickInView(mApp, At(50, 50));
    QCOMPARE(editor->Units().size(), units + size_t(others.size()) + 1);
    const CEditorUnit* unit = editor->Units().back();
    if (given) {
        SetPlaceToggle(kModeUnits, UnitsId::kPlace, false);
        ClickInView(mApp, At(50, 50));
        QCOMPARE(GetDlgItemText(panel, UnitsId::kName), QStringLiteral("holder"));
        mApp->ShowStatusWord(QString());
        TypeName(kModeUnits, UnitsId::kName, typed, false);
        Press(kModeUnits, UnitsId::kSide);
    }
    const QString name = WideText(unit->mInfo.name);
    const QString field = GetDlgItemText(panel, UnitsId::kName, 1000);
    const bool numbered = got != typed.trimmed();
    const QString word = StatusWord();
    DeleteUnitsFrom(units, squads);
    SetPlaceToggle(kModeUnits, UnitsId::kPlace, false);
    QCOMPARE(name, got);
    QCOMPARE(field, shown);
    QVERIFY2(word.startsWith(QStringLiteral("Another unit is named")) == numbered, qPrintable(word));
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
