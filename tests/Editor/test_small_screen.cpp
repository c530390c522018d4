// The program on a 1366 x 768 laptop screen: every button, slider and field
// of every panel can be brought into view whole, inside the window and clear
// of the status bar; the LEVEL panel's buttons are in sight without
// scrolling after the start, a load and a save. On a lower screen, where
// the panels scroll, each stays scrolled where the user left it.
#include <QAbstractSlider>
#include <QLineEdit>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>

#include "Editor/ControlIds.h"
#include "Editor/EditorDefs.h"
#include "PanelFixture.h"

using namespace etest;

class SmallScreenTest : public QObject {
    Q_OBJECT
private slots:
    void EveryPanelShowsItsButtons();
    void LevelButtonsInSight();
};

class ShortScreenTest : public QObject {
    Q_OBJECT
private slots:
    void EachPanelKeepsItsScroll();
};

namespace {

// Brings each shown button and slider of the panel into view and checks
// that the whole of it can be seen; answers what cannot.
QStringList Unreachable(CEditorApp* app, QWidget* panel) {
    QStringList out;
    QWidget* main = app->mhMainWnd;
    const QRect status = app->mhStatusWnd->geometry();
    QList<QWidget*> controls;
    for (QWidget* w : panel->findChildren<QWidget*>())
        if ((qobject_cast<QAbstractButton*>(w) || qobject_cast<QAbstractSlider*>(w) || qobject_cast<QLineEdit*>(w)) &&
            w->isVisibleTo(panel) &&
            !qobject_cast<QAbstractSlider*>(w->parentWidget()))
            controls << w;
    for (QWidget* w : controls) {
        app->mhPanelColumn->ensureWidgetVisible(w, 0, 0);
        QCoreApplication::processEvents();
        const QRect onMain(w->mapTo(main, QPoint(0, 0)), w->size());
        const QString name = panel->objectName() + QLatin1Char('/') + w->objectName();
        if (w->visibleRegion().boundingRect() != w->rect())
            out << name + QStringLiteral(" is cut off");
        else if (!main->rect().contains(onMain) || onMain.intersects(status))
            out << name + QStringLiteral(" lies outside the window or under the status bar");
        else if (QWidget* hit = main->childAt(onMain.center()); hit != w && !w->isAncestorOf(hit))
            out << name + QStringLiteral(" is covered");
    }
    return out;
}

// What keeps the LEVEL panel's four buttons from being seen whole as the
// window stands, without scrolling (empty: nothing).
QString LevelButtonsHidden(CEditorApp* app) {
    QStringList out;
    QWidget* main = app->mhMainWnd;
    for (int id : {LevelId::kNew, LevelId::kOpen, LevelId::kSave, LevelId::kSaveAs}) {
        QWidget* w = GetDlgItem(app->Panel(kModeLevel), id);
        const QRect onMain(w->mapTo(main, QPoint(0, 0)), w->size());
        if (!w->isVisible() || w->visibleRegion().boundingRect() != w->rect() || !main->rect().contains(onMain) ||
            onMain.intersects(app->mhStatusWnd->geometry()))
            out << w->objectName();
    }
    return out.join(QLatin1Char(' '));
}

bool OnScreen(const QSize& size, const char* testClass) {
    const QSize screen = QGuiApplication::primaryScreen()->availableGeometry().size();
    if (screen == size)
        return true;
    qWarning("%s", qPrintable(QStringLiteral("the screen is %1 x %2: run this class alone (tests_Editor %3)")
                                  .arg(screen.width())
                                  .arg(screen.height())
                                  .arg(QLatin1String(testClass))));
    return false;
}

// Presses a LEVEL button with the level selected and waits for its task.
void LevelTask(PanelFixture& fx, int button) {
    DlgItem<QTreeWidget>(fx.Panel(kModeLevel), LevelId::kLevelList)->topLevelItem(0)->setSelected(true);
    fx.Click(kModeLevel, button);
    QVERIFY(WaitUntil([&] { return !fx.app->TaskRunning(); }, 5000));
    QCoreApplication::processEvents();
    QVERIFY(fx.Panel(kModeLevel)->isVisible());
}

}  // namespace

void SmallScreenTest::LevelButtonsInSight() {
    QVERIFY(OnScreen(QSize(1366, 768), "SmallScreenTest"));
    PanelFixture fx;
    fx.levels.Add(QStringLiteral("Fenwick"), 2, 0);
    QVERIFY(fx.Start(true));
    QCOMPARE(LevelButtonsHidden(fx.app), QString());
    for (int button : {LevelId::kOpen, LevelId::kSave}) {
        LevelTask(fx, button);
        QCOMPARE(LevelButtonsHidden(fx.app), QString());
    }
    QCOMPARE(fx.Calls({"LoadLevel", "SaveLevel"}).size(), qsizetype(2));
}

void ShortScreenTest::EachPanelKeepsItsScroll() {
    QVERIFY(OnScreen(QSize(1280, 720), "ShortScreenTest"));
    PanelFixture fx;
    fx.levels.Add(QStringLiteral("Fenwick"), 2, 0);
    QVERIFY(fx.Start(true));
    QScrollBar* scroll = fx.app->mhPanelColumn->verticalScrollBar();
    QVERIFY2(scroll->maximum() > 0, "the panels do not scroll on this screen");
    // The LEVEL panel scrolled down to its buttons, the SURFACE panel to its end.
    fx.app->mhPanelColumn->ensureWidgetVisible(GetDlgItem(fx.Panel(kModeLevel), LevelId::kSaveAs), 0, 0);
    const int levelScroll = scroll->value();
    QVERIFY(levelScroll > 0);
    QCOMPARE(LevelButtonsHidden(fx.app), QString());
    fx.Mode(kModeSurface);
    QCOMPARE(scroll->value(), 0);
    scroll->setValue(scroll->maximum());
    fx.Mode(kModeLevel);
    QCOMPARE(scroll->value(), levelScroll);
    // A load and a save show the LEVEL panel again, where it was.
    for (int button : {LevelId::kOpen, LevelId::kSave}) {
        LevelTask(fx, button);
        QCOMPARE(scroll->value(), levelScroll);
        QCOMPARE(LevelButtonsHidden(fx.app), QString());
    }
    fx.Mode(kModeSurface);
    QCOMPARE(scroll->value(), scroll->maximum());
}

void SmallScreenTest::EveryPanelShowsItsButtons() {
    QVERIFY(OnScreen(QSize(1366, 768), "SmallScreenTest"));
    const QSize screen = QGuiApplication::primaryScreen()->availableGeometry().size();
    PanelFixture fx;
    QVERIFY(fx.Start(true));
    QCOMPARE(fx.app->mhMainWnd->size(), screen);
    QStringList missing;
    for (int mode = 0; mode < kModeCount; ++mode) {
        QTest::mouseClick(fx.app->mhModeButtons[mode], Qt::LeftButton);
        QWidget* panel = fx.Panel(mode);
        QVERIFY(panel->isVisible());
        missing << Unreachable(fx.app, panel);
        fx.app->mhPanelColumn->ensureVisible(0, 0);
        Shot(fx.app->mhMainWnd, QStringLiteral("small_screen_%1").arg(mode));
    }
    // The sound sub-mode shows other controls.
    QTest::mouseClick(fx.app->mhModeButtons[kModeSurface], Qt::LeftButton);
    QTest::mouseClick(DlgItem<QAbstractButton>(fx.Panel(kModeSurface), SurfaceId::kSounds), Qt::LeftButton);
    missing << Unreachable(fx.app, fx.Panel(kModeSurface));
    QVERIFY2(missing.isEmpty(), qPrintable(missing.join(QLatin1Char('\n'))));
}

EDITOR_TEST_CLASS_ON_SCREEN(SmallScreenTest, 1366, 768);
EDITOR_TEST_CLASS_ON_SCREEN(ShortScreenTest, 1280, 720);
#include "test_small_screen.moc"
