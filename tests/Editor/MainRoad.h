#pragma once
// Steps of the designer's main road through the GUI, on the real engine:
// the new-map dialog, waiting for a task, clicks and drags in the view.

#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QSlider>
#include <QTreeWidget>

#include <functional>

#include "Editor/ControlIds.h"
#include "Editor/Controls.h"
#include "Editor/EditorApp.h"
#include "Editor/EditorWindows.h"
#include "Editor/NewMapDlg.h"
#include "Editor/UpDown.h"
#include "EditorTest.h"

namespace etest {

// Starts the program on the real engine and waits for its first task.
inline CEditorApp* StartEditor() {
    CEditorApp* app = CreateEditorApp({}, true);
    if (app && !WaitUntil([app] { return app->mTaskFinished != 0; }))
        return nullptr;
    return app;
}

// The outcome of the last task, caught from the failure message if any.
struct TaskOutcome {
    bool finished = false;
    QStringList failures;
    bool Ok() const { return finished && failures.isEmpty(); }
};

// Runs action (which starts a task), then waits until the program has
// taken the task's end (its failure message, if any, is on show by then)
// and collects the failure messages it showed. An action that started no
// task never finishes.
inline TaskOutcome RunTask(CEditorApp* app, const std::function<void()>& action, int timeoutMs = 600000) {
    TaskOutcome out;
    const int ended = app->TasksEnded();
    action();
    out.finished = WaitUntil([app, ended] { return app->TasksEnded() > ended; }, timeoutMs);
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->objectName() == QLatin1String("TaskFailed"))
            out.failures << qobject_cast<QMessageBox*>(w)->text();
    AnswerMessageBoxes();
    return out;
}

struct NewMapInput {
    QString name;
    int size = 0;
    QString heightMap;
    int players = 2;
};

// Presses Create in the LEVEL panel and fills the new-map dialog.
inline TaskOutcome CreateLevelThroughDialog(CEditorApp* app, const NewMapInput& input) {
    app->SetMode(kModeButtonId);
    return RunTask(app, [&] {
        WhenModal([input](QWidget* modal) {
            auto* dialog = qobject_cast<NewMapDlg*>(modal);
            if (!dialog)
                return;
            DlgItem<QLineEdit>(dialog, NewMapId::kName)->setText(input.name);
            auto* size = DlgItem<QSlider>(dialog, NewMapId::kSize);
            size->setValue(input.size);
            dialog->NewMapScroll(size);
            DlgItem<QLineEdit>(dialog, NewMapId::kHeightMap)->setText(input.heightMap);
            auto* players = DlgItem<CUpDown>(dialog, NewMapId::kPlayers);
            while (players->Position() < input.players)
                players->Nudge(true);
            DlgItem<QAbstractButton>(dialog, DialogId::kOk)->click();
        });
        DlgItem<QAbstractButton>(app->Panel(kModeLevel), LevelId::kNew)->click();
    });
}

// Selects the level of that name in the LEVEL panel's list.
inline bool SelectListedLevel(CEditorApp* app, const QString& name) {
    auto* list = DlgItem<QTreeWidget>(app->Panel(kModeLevel), LevelId::kLevelList);
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
        if (list->topLevelItem(i)->text(0) == name) {
            list->clearSelection();
            list->topLevelItem(i)->setSelected(true);
            return true;
        }
    }
    return false;
}

// A drag with the left button in the view's client coordinates.
inline void DragInView(CEditorApp* app, const QPoint& from, const QPoint& to, int steps,
                       Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    ViewWnd* view = app->mhViewWnd;
    const QPoint o = view->contentsRect().topLeft();
    QTest::mouseMove(view, o + from);
    QTest::mousePress(view, Qt::LeftButton, modifiers, o + from);
    for (int i = 1; i <= steps; ++i) {
        const QPoint p = from + (to - from) * i / steps;
        QMouseEvent move(QEvent::MouseMove, QPointF(o + p), QPointF(view->mapToGlobal(o + p)), Qt::NoButton,
                         Qt::LeftButton, modifiers);
        QApplication::sendEvent(view, &move);
        QCoreApplication::processEvents();
    }
    QTest::mouseRelease(view, Qt::LeftButton, modifiers, o + to);
}

inline void ClickInView(CEditorApp* app, const QPoint& at, Qt::MouseButton button = Qt::LeftButton) {
    ViewWnd* view = app->mhViewWnd;
    const QPoint o = view->contentsRect().topLeft();
    QTest::mouseMove(view, o + at);
    QTest::mouseClick(view, button, Qt::NoModifier, o + at);
}

// A double click as the window system gives it: press, release, double
// click, release.
inline void DoubleClickInView(CEditorApp* app, const QPoint& at) {
    ViewWnd* view = app->mhViewWnd;
    const QPoint o = view->contentsRect().topLeft();
    QTest::mouseMove(view, o + at);
    QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, o + at);
    QTest::mouseDClick(view, Qt::LeftButton, Qt::NoModifier, o + at);
    QTest::mouseRelease(view, Qt::LeftButton, Qt::NoModifier, o + at);
}

// The view's client picture after a fresh frame.
inline QImage ViewPicture(CEditorApp* app) {
    app->mhViewWnd->repaint();
    return app->mhViewWnd->Picture();
}

// The fraction of pixels of a region that differ by more than tolerance in
// any channel between two pictures of one size.
inline double ChangedFraction(const QImage& a, const QImage& b, const QRect& region, int tolerance) {
    const QRect r = region.intersected(a.rect()).intersected(b.rect());
    if (r.isEmpty())
        return 0.0;
    int changed = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            if (qAbs(qRed(p) - qRed(q)) > tolerance || qAbs(qGreen(p) - qGreen(q)) > tolerance ||
                qAbs(qBlue(p) - qBlue(q)) > tolerance)
                ++changed;
        }
    return double(changed) / double(r.width() * r.height());
}

}  // namespace etest
