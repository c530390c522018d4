// The program on a 1366 x 768 laptop screen: every button and slider of
// every panel can be brought into view whole, inside the window and clear
// of the status bar.
#include <QAbstractSlider>
#include <QScreen>
#include <QScrollArea>

#include "Editor/EditorDefs.h"
#include "PanelFixture.h"

using namespace etest;

class SmallScreenTest : public QObject {
    Q_OBJECT
private slots:
    void EveryPanelShowsItsButtons();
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
        if ((qobject_cast<QAbstractButton*>(w) || qobject_cast<QAbstractSlider*>(w)) && w->isVisibleTo(panel) &&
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

}  // namespace

void SmallScreenTest::EveryPanelShowsItsButtons() {
    const QSize screen = QGuiApplication::primaryScreen()->availableGeometry().size();
    QVERIFY2(screen == QSize(1366, 768),
             qPrintable(QStringLiteral("the screen is %1 x %2: run this class alone (tests_Editor SmallScreenTest)")
                            .arg(screen.width())
                            .arg(screen.height())));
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
    QTest::mouseClick(DlgItem<QAbstractButton>(fx.Panel(kModeSurface), 1010), Qt::LeftButton);
    missing << Unreachable(fx.app, fx.Panel(kModeSurface));
    QVERIFY2(missing.isEmpty(), qPrintable(missing.join(QLatin1Char('\n'))));
}

EDITOR_TEST_CLASS_ON_SCREEN(SmallScreenTest, 1366, 768);
#include "test_small_screen.moc"
