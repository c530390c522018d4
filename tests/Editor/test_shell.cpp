// The editor shell on the real engine: start-up state, the first task's
// display, the status bar, the title, the About box, closing.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>

#include "Editor/ControlIds.h"
#include "Editor/Controls.h"
#include "Editor/EditorApp.h"
#include "Editor/EditorDefs.h"
#include "Editor/EditorWindows.h"
#include "EditorTest.h"

class ShellTest : public QObject {
    Q_OBJECT
private slots:
    void StartupAndFirstTask();
    void CursorBox();
    void AboutBoxOnAltQuestion();
    void EngineThatCannotBeMade();
    void FailedStartEndsTheProgramWithAMessage();
};

namespace {

QAbstractButton* ModeButton(CEditorApp* app, int mode) { return app->mhModeButtons[mode]; }

}  // namespace

void ShellTest::StartupAndFirstTask() {
    etest::AppScope scope;
    CEditorApp* app = CreateEditorApp({}, true);
    QVERIFY(app);
    // Before the first task ends: only LEVEL is enabled and checked, every
    // panel hidden, and the mode buttons do nothing.
    QVERIFY(ModeButton(app, 0)->isEnabled());
    QVERIFY(ModeButton(app, 0)->isChecked());
    for (int i = 1; i < kModeCount; ++i)
        QVERIFY(!ModeButton(app, i)->isEnabled());
    for (QWidget* panel : app->mhPanels)
        QVERIFY(!panel->isVisible() && !panel->isEnabled());
    app->SetMode(kModeButtonId + 1);
    QCOMPARE(app->mMode, int(kModeLevel));
    QVERIFY(!app->Panel(kModeSurface)->isVisible());
    const QImage minimap0 = app->mhMinimapWnd->Image();
    QCOMPARE(minimap0.size(), QSize(256, 256));
    QCOMPARE(etest::DistinctColours(minimap0), 1);
    QCOMPARE(minimap0.pixel(10, 10) & 0xFFFFFF, 0u);
    QVERIFY(app->TaskRunning());
    etest::Shot(app->mhMainWnd, QStringLiteral("shell_0_starting"));

    QVERIFY(etest::WaitUntil([&] { return app->mTaskFinished != 0; }));
    // After it: the LEVEL panel under the bare title; without a level only
    // LEVEL is enabled and Save / Save as are disabled.
    QVERIFY(!app->TaskRunning());
    QCOMPARE(app->mhMainWnd->windowTitle(), EditorString(103));
    QCOMPARE(app->mMode, int(kModeLevel));
    QVERIFY(app->Panel(kModeLevel)->isVisible());
    QVERIFY(app->Panel(kModeLevel)->isEnabled());
    for (int i = 1; i < kModeCount; ++i) {
        QVERIFY(!ModeButton(app, i)->isEnabled());
        QVERIFY(!app->Panel(i)->isVisible());
    }
    QVERIFY(IsDlgButtonChecked(app->mhMainWnd, kModeButtonId + kModeLevel));
    QVERIFY(GetDlgItem(app->Panel(kModeLevel), LevelId::kNew)->isEnabled());
    QVERIFY(GetDlgItem(app->Panel(kModeLevel), LevelId::kOpen)->isEnabled());
    QVERIFY(!GetDlgItem(app->Panel(kModeLevel), LevelId::kSave)->isEnabled());
    QVERIFY(!GetDlgItem(app->Panel(kModeLevel), LevelId::kSaveAs)->isEnabled());
    QCOMPARE(GetDlgItemText(app->Panel(kModeLevel), LevelId::kDateLabel), QString());
    // A click on a disabled mode button does nothing.
    QTest::mouseClick(ModeButton(app, 1), Qt::LeftButton);
    QCOMPARE(app->mMode, int(kModeLevel));
    QVERIFY(etest::AnswerMessageBoxes().isEmpty());
    app->mhViewWnd->repaint();
    etest::Shot(app->mhMainWnd, QStringLiteral("shell_1_started"));
}

void ShellTest::CursorBox() {
    etest::AppScope scope;
    CEditorApp* app = CreateEditorApp({}, true);
    QVERIFY(app);
    QVERIFY(etest::WaitUntil([&] { return app->mTaskFinished != 0; }));
    const Vector3 point(12.9f, -3.7f, 40.2f);
    CEditorEvent show(UM_CURSOR_POS, 0);
    show.mPoint = &point;
    QCoreApplication::sendEvent(app->mhStatusWnd, &show);
    QCOMPARE(app->mhStatusWnd->CursorBox()->text(), QStringLiteral("X:12  Y:-3  Z:40"));
    CEditorEvent clear(UM_CURSOR_POS, 1);
    QCoreApplication::sendEvent(app->mhStatusWnd, &clear);
    QCOMPARE(app->mhStatusWnd->CursorBox()->text(), QString());
}

void ShellTest::AboutBoxOnAltQuestion() {
    etest::AppScope scope;
    CEditorApp* app = CreateEditorApp({}, true);
    QVERIFY(app);
    QVERIFY(etest::WaitUntil([&] { return app->mTaskFinished != 0; }));
    QString seen;
    etest::WhenModal([&](QWidget* modal) {
        seen = modal->objectName();
        const auto labels = modal->findChildren<QLabel*>();
        for (QLabel* l : labels)
            if (!l->text().isEmpty())
                seen += QStringLiteral("|") + l->text();
        etest::Shot(modal, QStringLiteral("shell_about"));
        qobject_cast<QDialog*>(modal)->accept();
    });
    QApplication::setActiveWindow(app->mhMainWnd);
    app->mhMainWnd->setFocus();
    QTest::keyClick(app->mhMainWnd, Qt::Key_Question, Qt::AltModifier);
    QCOMPARE(seen, QStringLiteral("About|Editor Version 1.0"));
    // Addressed to the view, the same keys open nothing.
    seen.clear();
    app->mhViewWnd->setFocus();
    QTest::keyClick(app->mhViewWnd, Qt::Key_Question, Qt::AltModifier);
    QTest::qWait(50);
    QCOMPARE(seen, QString());
    QVERIFY(!QApplication::activeModalWidget());
}

void ShellTest::EngineThatCannotBeMade() {
    // No engine: Init fails and says what failed (quietly here: the program
    // shows it in a message box and ends with code 1).
    QTest::ignoreMessage(QtWarningMsg, "Tessand: The engine object could not be created.");
    CEditorApp* app = CreateEditorApp([](AWindow*) -> CEngine* { return nullptr; }, true);
    QVERIFY(!app);
    QVERIFY(!GetEditorApp());
}

void ShellTest::FailedStartEndsTheProgramWithAMessage() {
    // Without its effect files the engine's start-up fails: the task's
    // failure is shown naming the task and the log file, and the program's
    // loop ends with code 1.
    QDir work(QDir::currentPath());
    const QStringList effects = work.entryList({QStringLiteral("*.fx")});
    QDir().mkpath(QStringLiteral("hidden"));
    for (const QString& fx : effects)
        QVERIFY(QFile::rename(fx, QStringLiteral("hidden/") + fx));
    etest::AppScope scope;
    CEditorApp* app = CreateEditorApp({}, true);
    QVERIFY(app);
    QStringList texts;
    QTimer poll;
    connect(&poll, &QTimer::timeout, [&] { texts << etest::AnswerMessageBoxes(); });
    poll.start(20);
    QTimer guard;
    guard.setSingleShot(true);
    connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(99); });
    guard.start(180000);
    const int code = QApplication::exec();
    poll.stop();
    texts << etest::AnswerMessageBoxes();
    for (const QString& fx : effects)
        QFile::rename(QStringLiteral("hidden/") + fx, fx);
    DestroyEditorApp();
    QVERIFY2(code != 0 || !texts.isEmpty(), "the engine started without its effect files and said nothing");
    QCOMPARE(code, 1);
    QVERIFY(!texts.isEmpty());
    QVERIFY2(texts.join(QLatin1Char('\n')).contains(QStringLiteral("Starting the engine failed")),
             qPrintable(texts.join(QLatin1Char('\n'))));
    QVERIFY(texts.join(QLatin1Char('\n')).contains(QStringLiteral("marvolen.log")));
}

EDITOR_TEST_CLASS(ShellTest);
#include "test_shell.moc"
