// The README's later first steps as written, on a 1366 x 768 laptop screen
// without an audio device, through the panels' own controls on the real
// engine and the sample level: zones, covers, triggers of the four shapes
// (one name typed for all), a strategic point whose stocks the arrows set,
// then the save; every file back after the program is started again. And
// the SURFACE panel's ambient sounds, listed and placed with no device.
// The LEVEL panel's buttons stay in sight after the start, a load and a save.
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollArea>
#include <QSlider>
#include <QToolButton>

#include "Editor/ControlIds.h"
#include "Editor/EditorDefs.h"
#include "Editor/Panels.h"
#include "Editor/UpDown.h"
#include "Engine/sound/SndMan.h"
#include "LevelContents.h"
#include "LevelFilesOnDisk.h"
#include "MainRoad.h"

using namespace etest;

class ReadmeOnALaptop : public QObject {
    Q_OBJECT
private slots:
    void ZonesCoversTriggersPointsThenSave();
    void AmbientSoundsWithoutAnAudioDevice();
};

namespace {

const QSize kLaptop(1366, 768);

// Why the control cannot be seen whole as the window stands (empty: it can).
QString Hidden(CEditorApp* app, QWidget* w) {
    QWidget* main = app->mhMainWnd;
    const QRect onMain(w->mapTo(main, QPoint(0, 0)), w->size());
    if (!w->isVisible())
        return QStringLiteral("%1 is not shown").arg(w->objectName());
    if (w->visibleRegion().boundingRect() != w->rect())
        return QStringLiteral("%1 is cut off").arg(w->objectName());
    if (!main->rect().contains(onMain) || onMain.intersects(app->mhStatusWnd->geometry()))
        return QStringLiteral("%1 lies outside the window or under the status bar").arg(w->objectName());
    if (QWidget* hit = main->childAt(onMain.center()); hit != w && !w->isAncestorOf(hit))
        return QStringLiteral("%1 is covered").arg(w->objectName());
    return QString();
}

// The LEVEL panel's four buttons, each in sight without scrolling.
QString LevelButtonsHidden(CEditorApp* app) {
    QStringList out;
    for (int id : {LevelId::kNew, LevelId::kOpen, LevelId::kSave, LevelId::kSaveAs})
        if (const QString why = Hidden(app, GetDlgItem(app->Panel(kModeLevel), id)); !why.isEmpty())
            out << why;
    return out.join(QStringLiteral("; "));
}

// A click on a panel's control as a person makes it: scrolled into sight
// first when the column scrolls.
void Press(CEditorApp* app, QWidget* w) {
    QVERIFY(w);
    app->mhPanelColumn->ensureWidgetVisible(w, 0, 0);
    QCoreApplication::processEvents();
    const QString why = Hidden(app, w);
    QVERIFY2(why.isEmpty(), qPrintable(why));
    QVERIFY2(w->isEnabled(), qPrintable(w->objectName() + QStringLiteral(" is disabled")));
    QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, w->rect().center());
}

void Press(CEditorApp* app, int mode, int id) { Press(app, GetDlgItem(app->Panel(mode), id)); }

// Types into a panel's field and presses Enter.
void Type(CEditorApp* app, int mode, int id, const QString& text) {
    auto* field = DlgItem<QLineEdit>(app->Panel(mode), id);
    Press(app, field);
    field->selectAll();
    QTest::keyClicks(field, text);
    QTest::keyClick(field, Qt::Key_Return);
}

// An arrow of one of the zones panel's stock up-downs.
QWidget* Arrow(CEditorApp* app, int upDownId, bool up) {
    auto* upDown = DlgItem<CUpDown>(app->Panel(kModeZones), upDownId);
    return upDown ? upDown->findChild<QToolButton*>(up ? QStringLiteral("up") : QStringLiteral("down")) : nullptr;
}

QPoint At(CEditorApp* app, int xPercent, int yPercent) {
    const QSize client = app->mhViewWnd->contentsRect().size();
    return QPoint(client.width() * xPercent / 100, client.height() * yPercent / 100);
}

// The UTF-16 bytes of a name, as binary level files hold it.
QByteArray Utf16(const QString& text) {
    return QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
}

// Everything the four sub-editors hold, as the checks compare it.
QStringList ZoneEditors() {
    QStringList out;
    out << QStringLiteral("soldier zones %1").arg(SoldierZonesInTheLevel());
    for (const auto& c : CoversInTheEditor())
        out << QStringLiteral("cover %1 %2").arg(c.first).arg(c.second);
    out << TriggersInTheEditor() << PointsInTheEditor();
    return out;
}

}  // namespace

void ReadmeOnALaptop::ZonesCoversTriggersPointsThenSave() {
    QVERIFY2(QGuiApplication::primaryScreen()->availableGeometry().size() == kLaptop,
             "the screen is not 1366 x 768: run this class alone (tests_Editor ReadmeOnALaptop)");
    const QString level = QString::fromLatin1(kSampleLevel);
    const LevelFiles original = ReadLevelFiles(AssetsDir(), level);
    AppScope scope;
    CEditorApp* app = StartEditor();
    QVERIFY(app);
    QCOMPARE(app->mhMainWnd->size(), kLaptop);
    QCOMPARE(LevelButtonsHidden(app), QString());

    // 1. Load.
    ClickListItem(DlgItem<QTreeWidget>(app->Panel(kModeLevel), LevelId::kLevelList), level);
    const TaskOutcome loaded = RunTask(app, [&] { Press(app, kModeLevel, LevelId::kOpen); });
    QVERIFY2(loaded.Ok(), qPrintable(loaded.failures.join(QLatin1Char('\n'))));
    QCOMPARE(LevelButtonsHidden(app), QString());
    // The open meadow east of the hamlet, clear of the mission's own zones.
    LookAt(app, Vector3(640.0f, 330.0f, 170.0f), Vector3(760.0f, 450.0f, 80.0f));
    const size_t zonesBefore = SoldierZonesInTheLevel();
    const QList<QPair<float, int>> coversBefore = CoversInTheEditor();
    const QStringList triggersBefore = TriggersInTheEditor(), pointsBefore = PointsInTheEditor();

    // 7. Zones: the sixth mode button, the first button of its top row, the
    // soldier under Zones; a click to start, four corners, the last doubled.
    QTest::mouseClick(app->mhModeButtons[kModeZones], Qt::LeftButton);
    QWidget* zones = app->Panel(kModeZones);
    auto* pin = DlgItem<QAbstractButton>(zones, ZonesId::kPlace);
    Press(app, kModeZones, ZonesId::kZones);
    Press(app, kModeZones, ZonesId::kSoldierZones);
    const QPoint corners[4] = {At(app, 15, 55), At(app, 30, 55), At(app, 30, 80), At(app, 15, 80)};
    ClickInView(app, corners[0]);
    for (int i = 0; i < 3; ++i)
        ClickInView(app, corners[i]);
    DoubleClickInView(app, corners[3]);
    QCOMPARE(SoldierZonesInTheLevel(), zonesBefore + 1);
    QCOMPARE(GetEditorManager()->SoldierZones().back()->GetCount(), 4);

    // 8. Covers: the second button, then the pin; lying with a bonus of 2.5
    // (the slider moved with the keyboard), then standing.
    Press(app, kModeZones, ZonesId::kCovers);
    QVERIFY(!pin->isChecked());
    Press(app, pin);
    QVERIFY(pin->isChecked() && app->mZonesPlaceMode == 1);
    Press(app, kModeZones, ZonesId::kLying);
    auto* bonus = DlgItem<QSlider>(zones, ZonesId::kBonus);
    app->mhPanelColumn->ensureWidgetVisible(bonus, 0, 0);
    QCOMPARE(Hidden(app, bonus), QString());
    bonus->setFocus();
    for (int i = 0; i < 15; ++i)
        QTest::keyClick(bonus, Qt::Key_Right);
    QCOMPARE(GetDlgItemText(zones, ZonesId::kBonusText), QStringLiteral("2.5"));
    ClickInView(app, At(app, 55, 85));
    Press(app, kModeZones, ZonesId::kStanding);
    ClickInView(app, At(app, 65, 85));
    const QList<QPair<float, int>> coversAfter = coversBefore + QList<QPair<float, int>>{{2.5f, 2}, {2.5f, 0}};
    QCOMPARE(CoversInTheEditor(), coversAfter);

    // 9. Triggers: the third button, then the pin (pressed after step 8,
    // the new sub-mode starts released: this press places). One name typed
    // for the four shapes: each trigger gets a name of its own.
    Press(app, kModeZones, ZonesId::kTriggers);
    QVERIFY2(!pin->isChecked(), "the covers' pin carried over to the triggers");
    Press(app, pin);
    QVERIFY(pin->isChecked() && app->mZonesPlaceMode == 1);
    Type(app, kModeZones, ZonesId::kTriggerName, QStringLiteral("walk"));
    Press(app, kModeZones, ZonesId::kPolygon);
    const QPoint poly[3] = {At(app, 8, 20), At(app, 28, 20), At(app, 18, 42)};
    for (const QPoint& c : poly)
        ClickInView(app, c);
    ClickInView(app, poly[0], Qt::RightButton);
    Press(app, kModeZones, ZonesId::kRectangle);
    ClickInView(app, At(app, 45, 25));
    Press(app, kModeZones, ZonesId::kCircle);
    ClickInView(app, At(app, 62, 25));
    Press(app, kModeZones, ZonesId::kSector);
    ClickInView(app, At(app, 80, 25));
    Shot(app->mhMainWnd, QStringLiteral("laptop_9_triggers"));
    const QStringList placed = triggersBefore + QStringList{QStringLiteral("walk 0 0"), QStringLiteral("walk_2 7 0"),
                                                            QStringLiteral("walk_3 2 0"), QStringLiteral("walk_4 5 0")};
    QCOMPARE(TriggersInTheEditor(), placed);
    // With the pin released a click selects: a taken name is refused with a
    // message, a free one renames.
    Press(app, pin);
    QVERIFY(!pin->isChecked() && app->mZonesPlaceMode == 0);
    ClickInView(app, At(app, 62, 25));
    QCOMPARE(GetDlgItemText(zones, ZonesId::kTriggerName), QStringLiteral("walk_3"));
    QStringList refusals;
    WhenModal([&](QWidget* box) {
        refusals << box->objectName();
        AnswerMessageBoxes();
    });
    Type(app, kModeZones, ZonesId::kTriggerName, QStringLiteral("walk"));
    QVERIFY(WaitUntil([&] { return !refusals.isEmpty(); }, 5000));
    QCOMPARE(refusals, QStringList{QStringLiteral("TriggerNameRefused")});
    QCOMPARE(GetDlgItemText(zones, ZonesId::kTriggerName), QStringLiteral("walk_3"));
    Type(app, kModeZones, ZonesId::kTriggerName, QStringLiteral("gate"));
    const QStringList triggersAfter =
        triggersBefore + QStringList{QStringLiteral("walk 0 0"), QStringLiteral("walk_2 7 0"),
                                     QStringLiteral("gate 2 0"), QStringLiteral("walk_4 5 0")};
    QCOMPARE(TriggersInTheEditor(), triggersAfter);

    // 10. Strategic points: the fourth button, the pin, the name, the stocks
    // with the arrows (down three times and up once: 9800; down five times:
    // 9500), three corners and a right click.
    Press(app, kModeZones, ZonesId::kStrategicPoints);
    QVERIFY(!pin->isChecked());
    Press(app, pin);
    QVERIFY(pin->isChecked() && app->mZonesPlaceMode == 1);
    Type(app, kModeZones, ZonesId::kPointName, QStringLiteral("Mill"));
    for (int i = 0; i < 3; ++i)
        Press(app, Arrow(app, ZonesId::kAmmoUpDown, false));
    Press(app, Arrow(app, ZonesId::kAmmoUpDown, true));
    for (int i = 0; i < 5; ++i)
        Press(app, Arrow(app, ZonesId::kFuelUpDown, false));
    QCOMPARE(GetDlgItemText(zones, ZonesId::kAmmoAmount), QStringLiteral("09800"));
    QCOMPARE(GetDlgItemText(zones, ZonesId::kFuelAmount), QStringLiteral("09500"));
    const QPoint mill[3] = {At(app, 38, 45), At(app, 48, 45), At(app, 43, 60)};
    for (const QPoint& c : mill)
        ClickInView(app, c);
    ClickInView(app, mill[0], Qt::RightButton);
    Shot(app->mhMainWnd, QStringLiteral("laptop_10_point"));
    QCOMPARE(PointsInTheEditor(), pointsBefore + QStringList{QStringLiteral("Mill 3")});
    const QStringList edited = ZoneEditors();

    // 11. Save: the first mode button, the level selected, the third button.
    QTest::mouseClick(app->mhModeButtons[kModeLevel], Qt::LeftButton);
    ClickListItem(DlgItem<QTreeWidget>(app->Panel(kModeLevel), LevelId::kLevelList), level);
    const TaskOutcome saved = RunTask(app, [&] { Press(app, kModeLevel, LevelId::kSave); });
    QVERIFY2(saved.Ok(), qPrintable(saved.failures.join(QLatin1Char('\n'))));
    QCOMPARE(LevelButtonsHidden(app), QString());
    Shot(app->mhMainWnd, QStringLiteral("laptop_11_saved"));
    const LevelFiles files = ReadLevelFiles(AssetsDir(), level);
    const QString changed = ChangedFiles(original, files).join(QLatin1Char(' '));
    for (const char* file : {"Terrain/Areas", "Terrain/Covers", "Triggers", "StrategicPoints.xml", "Actions.bin"})
        QVERIFY2(changed.contains(QLatin1String(file)),
                 qPrintable(QStringLiteral("%1 did not change; changed: %2").arg(file, changed)));
    const QByteArray triggers = files.value(QStringLiteral("Triggers"));
    for (const QString& name : {QStringLiteral("walk"), QStringLiteral("walk_2"), QStringLiteral("gate"),
                                QStringLiteral("walk_4")})
        QVERIFY2(triggers.contains(Utf16(name)), qPrintable(name + QStringLiteral(" is not in the triggers file")));
    QVERIFY(!triggers.contains(Utf16(QStringLiteral("walk_3"))));
    const QRegularExpression point(QStringLiteral("Name=\"Mill\"[^>]*Ammo=\"9800\\.00\" Fuel=\"9500\\.00\""));
    QVERIFY2(point.match(QString::fromUtf8(files.value(QStringLiteral("StrategicPoints.xml")))).hasMatch(),
             "the point's stocks are not in StrategicPoints.xml");

    // The program started again: the level opens with all of it.
    CancelWhenModal();
    AnswerMessageBoxes();
    DestroyEditorApp();
    app = StartEditor();
    QVERIFY2(app, "the program did not start a second time");
    QCOMPARE(LevelButtonsHidden(app), QString());
    const TaskOutcome reopened = LoadListed(app, level);
    QVERIFY2(reopened.Ok(), qPrintable(reopened.failures.join(QLatin1Char('\n'))));
    QCOMPARE(ZoneEditors(), edited);
}

void ReadmeOnALaptop::AmbientSoundsWithoutAnAudioDevice() {
    AppScope scope;
    CEditorApp* app = StartEditor();
    QVERIFY(app);
    QVERIFY2(gSndMan && !gSndMan->IsInitialised(),
             "an audio device opened: run this class alone (tests_Editor ReadmeOnALaptop)");
    const TaskOutcome loaded = LoadListed(app, QString::fromLatin1(kSampleLevel));
    QVERIFY2(loaded.Ok(), qPrintable(loaded.failures.join(QLatin1Char('\n'))));

    // The sounds the asset tree offers the editor: named in its editor list
    // and described in its sound table.
    auto ids = [](const QString& file) {
        QSet<QString> out;
        const QRegularExpression id(QStringLiteral("Id=\"([^\"]*)\""));
        for (auto m = id.globalMatch(QString::fromUtf8(FileBytes(AssetsDir() + QStringLiteral("/Sounds/") + file)));
             m.hasNext();)
            out.insert(m.next().captured(1).toLower());
        return out;
    };
    const QSet<QString> offered = ids(QStringLiteral("sounds_editor.xml")) & ids(QStringLiteral("Sounds.xml"));
    QVERIFY(offered.contains(QStringLiteral("amb_bell")));

    // 3. The first button of the SURFACE panel's top row, its place toggle,
    // a sound of the list, a click in the view.
    QTest::mouseClick(app->mhModeButtons[kModeSurface], Qt::LeftButton);
    Press(app, kModeSurface, SurfaceId::kSounds);
    QCOMPARE(app->mSurfaceMode, 3);
    Press(app, kModeSurface, SurfaceId::kPlaceSound);
    auto* list = DlgItem<QTreeWidget>(app->Panel(kModeSurface), SurfaceId::kSoundList);
    QSet<QString> listed;
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        listed.insert(list->topLevelItem(i)->text(0));
    QCOMPARE(listed, offered);
    app->mhPanelColumn->ensureWidgetVisible(list, 0, 0);
    ClickListItem(list, QStringLiteral("amb_bell"));
    const size_t before = gSndMan->GetStaticSounds().size();
    ClickInView(app, At(app, 50, 60));
    QCOMPARE(gSndMan->GetStaticSounds().size(), before + 1);
    const CStaticSound* placed = gSndMan->GetStaticSounds().back();
    QCOMPARE(WideText(placed->mId.c_str()), QStringLiteral("amb_bell"));
    QCOMPARE(placed->mSoundIndex, gSndMan->GetSoundIndex(String(u"amb_bell")));
    QVERIFY(placed->mSoundIndex >= 0);
    Shot(app->mhMainWnd, QStringLiteral("laptop_sound_placed"));
}

EDITOR_TEST_CLASS_ON_SCREEN_WITHOUT_AUDIO(ReadmeOnALaptop, 1366, 768);
#include "test_readme_laptop.moc"
