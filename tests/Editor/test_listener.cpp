// The listener operations called from the engine's threads, and what the
// status bar shows of them.
#include <QLabel>
#include <QProgressBar>

#include <memory>
#include <thread>
#include <vector>

#include "Editor/EditorApp.h"
#include "Editor/EditorDefs.h"
#include "Editor/EditorWindows.h"
#include "EditorTest.h"
#include "RecordingEngine.h"

namespace {

// Writes down the private messages the status bar handles, in order.
class MessageLog : public QObject {
public:
    QStringList texts;  // "type:text" of every message with a text
    bool eventFilter(QObject*, QEvent* event) override {
        const int type = int(event->type());
        if (type >= UM_PROGRESS_BEGIN && type <= UM_CURSOR_POS) {
            auto* e = static_cast<CEditorEvent*>(event);
            if (e->mHasText)
                texts << e->mText;
        }
        return false;
    }
};

// A text that lives only for the call it is passed to.
template <class F>
void WithText(const QString& text, F call) {
    auto owned = std::make_unique<char16_t[]>(size_t(text.size()) + 1);
    std::memcpy(owned.get(), text.utf16(), size_t(text.size()) * 2);
    owned[size_t(text.size())] = 0;
    call(owned.get());
    std::memset(owned.get(), 0x55, size_t(text.size()) * 2);  // what a freed text may hold next
}

}  // namespace

class ListenerTest : public QObject {
    Q_OBJECT
private slots:
    void ConcurrentCallsArriveInPostingOrder();
    void StatusBarStates();
};

void ListenerTest::ConcurrentCallsArriveInPostingOrder() {
    CRecordingEngine engine;
    etest::AppScope scope;
    CEditorApp* app = CreateEditorApp([&](AWindow*) { return &engine; }, true);
    QVERIFY(app);
    QVERIFY(etest::WaitUntil([app] { return app->mTaskFinished != 0; }, 5000));
    MessageLog log;
    app->mhStatusWnd->installEventFilter(&log);
    constexpr int kThreads = 4, kRounds = 40;
    std::vector<std::thread> threads;
    for (int k = 0; k < kThreads; ++k) {
        threads.emplace_back([app, k] {
            for (int i = 0; i < kRounds; ++i) {
                WithText(QStringLiteral("task %1 %2").arg(k).arg(i), [&](const char16_t* t) { app->BeginProgress(t, 100); });
                app->StepProgress(i, kRounds);
                WithText(QStringLiteral("stage %1 %2").arg(k).arg(i), [&](const char16_t* t) { app->SetStatusText(t); });
                WithText(QStringLiteral("done %1 %2").arg(k).arg(i), [&](const char16_t* t) { app->EndProgress(t); });
            }
        });
    }
    for (std::thread& t : threads)
        t.join();
    QCoreApplication::processEvents();
    app->mhStatusWnd->removeEventFilter(&log);
    // Every text arrived intact, each thread's in the order it posted them.
    QCOMPARE(log.texts.size(), qsizetype(kThreads * kRounds * 3));
    for (int k = 0; k < kThreads; ++k) {
        QStringList mine, expected;
        for (const QString& t : log.texts)
            if (t.section(QLatin1Char(' '), 1, 1) == QString::number(k))
                mine << t;
        for (int i = 0; i < kRounds; ++i)
            expected << QStringLiteral("task %1 %2").arg(k).arg(i) << QStringLiteral("stage %1 %2").arg(k).arg(i)
                     << QStringLiteral("done %1 %2").arg(k).arg(i);
        QCOMPARE(mine, expected);
    }
    // The status bar ends with the last message handled.
    QCOMPARE(app->mhStatusWnd->TaskLabel()->text(), log.texts.last());
    QVERIFY(log.texts.last().startsWith(QStringLiteral("done ")));
}

void ListenerTest::StatusBarStates() {
    CRecordingEngine engine;
    etest::AppScope scope;
    CEditorApp* app = CreateEditorApp([&](AWindow*) { return &engine; }, true);
    QVERIFY(app);
    QVERIFY(etest::WaitUntil([app] { return app->mTaskFinished != 0; }, 5000));
    StatusWnd* status = app->mhStatusWnd;
    const auto settle = [] { QCoreApplication::processEvents(); };

    app->BeginProgress(u"Chargement", 100);
    settle();
    QVERIFY(status->TaskLabel()->isVisible());
    QCOMPARE(status->TaskLabel()->text(), QStringLiteral("Chargement"));
    QVERIFY(status->Progress()->isVisible());
    QCOMPARE(status->Progress()->maximum(), 100);
    QCOMPARE(status->Progress()->value(), 0);
    QVERIFY(status->Progress()->x() > status->TaskLabel()->geometry().right());
    // A task's begin switches to no mode and leaves only LEVEL enabled.
    QCOMPARE(app->mMode, int(kModeNone));
    etest::Shot(app->mhMainWnd, QStringLiteral("listener_progress"));

    const struct {
        int done, total, shown;
    } steps[] = {{5, 100, 5}, {1, 3, 33}, {2, 3, 66}, {7, 0, 66}, {3, -2, 66}, {100, 100, 100}};
    for (const auto& s : steps) {
        app->StepProgress(s.done, s.total);
        settle();
        QCOMPARE(status->Progress()->value(), s.shown);
    }

    app->EndProgress(u"Fini");
    settle();
    QVERIFY(!status->Progress()->isVisible());
    QCOMPARE(status->TaskLabel()->text(), QStringLiteral("Fini"));
    QVERIFY(status->StageText()->isVisible());
    QCOMPARE(status->StageText()->text(), QString());
    app->SetStatusText(u"Terrain");
    settle();
    QCOMPARE(status->StageText()->text(), QStringLiteral("Terrain"));
    app->SetStatusText(nullptr);  // a null text changes nothing
    settle();
    QCOMPARE(status->StageText()->text(), QStringLiteral("Terrain"));
    etest::Shot(app->mhMainWnd, QStringLiteral("listener_final"));

    app->EndProgress(nullptr);  // hides label, progress bar and stage text
    settle();
    QVERIFY(!status->TaskLabel()->isVisible());
    QVERIFY(!status->Progress()->isVisible());
    QVERIFY(!status->StageText()->isVisible());
}

EDITOR_TEST_CLASS(ListenerTest);
#include "test_listener.moc"
