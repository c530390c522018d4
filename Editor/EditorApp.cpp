// The editor shell: start-up and layout, the listener operations and the
// task state, the mode switch and the forwarding of view input.
#include "Editor/EditorApp.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QTimer>
#include <QTreeWidget>

#include <algorithm>
#include <cmath>
#include <mutex>

#include "Editor/ControlIds.h"
#include "Editor/Controls.h"
#include "Editor/EditorDefs.h"
#include "Editor/EditorWindows.h"
#include "Editor/Panels.h"

// Q_INIT_RESOURCE must not be used inside a namespace, so it gets a plain function outside the
// unnamed one. Init calls it before it asks for the first icon.
static void InitEditorResources() { Q_INIT_RESOURCE(Tessand); }

namespace {

// Guards the pointer gApp, not the object behind it.
std::mutex gAppLock;
CEditorApp* gApp = nullptr;

// The engine's messages (start-up failures) reach the main window as events.
void PostEngineMessage(const char16_t* text, const char16_t* caption) {
    // The lock is held until the event is posted. The destructor clears gApp under the same lock
    // before it deletes the main window, so the window cannot vanish between the test and the
    // post.
    std::lock_guard<std::mutex> lock(gAppLock);
    if (!gApp || !gApp->mhMainWnd)
        return;
    auto* event = new CEditorEvent(UM_ENGINE_MESSAGE);
    event->SetText(text);
    event->mCaption = caption ? QString::fromUtf16(caption) : QString();
    QCoreApplication::postEvent(gApp->mhMainWnd, event);
}

// Kinds other than 1 and 2 count as a spot.
const char16_t* DecalKindName(int32_t kind) {
    switch (kind) {
    case 1: return u"road";
    case 2: return u"river";
    default: return u"spot";
    }
}

QString TaskName(int32_t task) {
    switch (task) {
    case kTaskCreateLevel: return QStringLiteral("Creating the level");
    case kTaskLoadLevel: return QStringLiteral("Loading the level");
    case kTaskSaveLevel: return QStringLiteral("Saving the level");
    default: return QStringLiteral("Starting the engine");
    }
}

// What the status bar says once a task has ended: the engine hides its
// texts at the end of every task and says nothing of how it went.
QString OutcomeText(const EngineTaskResult& result, const QString& level) {
    if (!result.Succeeded())
        return QStringLiteral("%1 failed").arg(TaskName(result.task));
    QString text;
    switch (result.task) {
    case kTaskCreateLevel: text = QStringLiteral("Level created: %1").arg(level); break;
    case kTaskLoadLevel: text = QStringLiteral("Level loaded: %1").arg(level); break;
    case kTaskSaveLevel: text = QStringLiteral("Level saved: %1").arg(level); break;
    default: text = QStringLiteral("Engine ready"); break;
    }
    // Done, with what the designer should know (lists kept aside, files
    // that differ).
    if (result.detail[0])
        text += QStringLiteral(" (") + WideText(result.detail) + QStringLiteral(")");
    return text;
}

// The height a panel's controls take, hidden ones included (a panel shows
// other controls in other sub-modes).
int PanelContentHeight(const QWidget* panel) {
    int bottom = 0;
    for (const QWidget* w : panel->findChildren<QWidget*>()) {
        // Child widgets that are windows of their own, such as an open dialog, take no room in the
        // panel.
        if (w->isWindow())
            continue;
        // The bottom edge is mapped through any nested parents to the panel's coordinates. A
        // control at y 300 with height 22 gives 322, and with the margin of 4 the panel needs 326.
        bottom = std::max(bottom, w->mapTo(panel, QPoint(0, w->height())).y());
    }
    return bottom + 4;
}

}  // namespace

// The lock covers reading the pointer only. The caller must make sure that the app is not
// destroyed while it uses the answer.
CEditorApp* GetEditorApp() {
    std::lock_guard<std::mutex> lock(gAppLock);
    return gApp;
}

CEditorApp* CreateEditorApp(CEditorApp::EngineFactory factory, bool quiet) {
    auto* app = new CEditorApp;
    {
        // The app is made known before Init runs, because PostEngineMessage finds the main window
        // through gApp and start-up is when its messages matter.
        std::lock_guard<std::mutex> lock(gAppLock);
        gApp = app;
    }
    // A failed Init leaves a half-built app; destroying it here also clears gApp, so the caller
    // gets null and has nothing to free.
    if (!app->Init(std::move(factory), quiet)) {
        DestroyEditorApp();
        return nullptr;
    }
    return app;
}

void DestroyEditorApp() {
    // The pointer is copied out and the lock released before the delete, since the destructor
    // takes the same mutex and would otherwise wait for itself.
    CEditorApp* app;
    {
        std::lock_guard<std::mutex> lock(gAppLock);
        app = gApp;
    }
    delete app;
}

CEditorApp::CEditorApp() {
    // Puts the inlay sliders where the default parameters are. The steps, range and minimum must
    // match those used to turn the positions back into values. A stretch of 1.0, for instance,
    // gives 0.7501 / 4 * 16 = 3.0004, so position 3.
    mDecalGridPos = ValueToSliderPos(100, mDecalParams.step, 10.0f, 0.1f);
    mDecalScalePos = ValueToSliderPos(16, mDecalParams.stretch, 4.0f, 0.25f);
    mDecalUPos = ValueToSliderPos(100, mDecalParams.uScale, 5.0f, 0.1f);
    mDecalVPos = ValueToSliderPos(100, mDecalParams.vScale, 5.0f, 0.1f);
}

CEditorApp::~CEditorApp() {
    // The engine stops before the windows go, as it draws into one of them and its threads post to
    // others.
    Shutdown();
    {
        std::lock_guard<std::mutex> lock(gAppLock);
        if (gApp == this)
            gApp = nullptr;
    }
    delete mhMainWnd;
}

void CEditorApp::Shutdown() {
    // The flag is needed besides the null test: an engine that came from a factory is not deleted
    // below, so mpEngine stays set and a second call would shut it down again.
    if (!mpEngine || mShutDown)
        return;
    mShutDown = true;
    // Shutdown waits for a running task; the listener's last posts then go
    // to windows that still exist and are dropped with them.
    ReleaseEngineLists();
    mpEngine->Shutdown();
    mpEngine->SetListener(nullptr);
    ENGINE_SetMessageHook(nullptr);
    // Only an engine made by ENGINE_CreateInstsnce is deleted here; one from a factory stays with
    // whoever made it.
    if (mOwnsEngine) {
        ENGINE_DeleteInstsnce(mpEngine);
        mpEngine = nullptr;
    }
}

// ---- start-up (CEditorApp::Init)

bool CEditorApp::Init(EngineFactory factory, bool quiet) {
    InitEditorResources();
    mQuiet = quiet;
    mSurfaceMode = 0;

    // The main window covers the desktop's client area at a fixed size.
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        {
        Fatal(QStringLiteral("There is no screen to show the editor on."));
        return false;
    }
    // The available geometry leaves out task bars and docks, so the window does not lie under
    // them.
    const QRect desk = screen->availableGeometry();
    mhMainWnd = new MainWnd(this);
    mhMainWnd->setWindowTitle(EditorString(103));
    mhMainWnd->setWindowIcon(EditorIcon(107));
    mhMainWnd->setGeometry(desk);
    mhMainWnd->setFixedSize(desk.size());

    // R: the client area shrunk by 4 pixels on every side.
    const QRect R = QRect(QPoint(0, 0), desk.size()).adjusted(4, 4, -4, -4);
    const int edge = 2;  // a client edge on each side
    const int statusHeight = 20 + 2 * edge;
    // QRect::bottom() is the last row inside the rectangle, hence the + 1 here and below. On a
    // desktop 1040 pixels high R ends at row 1035, and the status bar starts at 1036 - 24 = 1012.
    const QRect status(R.left(), R.bottom() + 1 - statusHeight, R.width(), statusHeight);
    mhStatusWnd = new StatusWnd(mhMainWnd, status);

    const QRect minimap(R.left(), R.top(), 256 + 2 * edge, 256 + 2 * edge);
    mhMinimapWnd = new MinimapWnd(this, mhMainWnd, minimap);
    QImage black(256, 256, QImage::Format_RGB32);
    black.fill(Qt::black);
    mhMinimapWnd->SetImage(black);

    const QRect preview(R.left(), minimap.bottom() + 1 + 4, 128 + 2 * edge, 128 + 2 * edge);
    mhPreviewWnd = new PictureWnd(mhMainWnd, preview, QSize(128, 128));
    black = QImage(128, 128, QImage::Format_RGB32);
    black.fill(Qt::black);
    mhPreviewWnd->SetImage(black);

    // Indexed by mode, so the order must follow the mode numbers.
    static const int kModeIcons[kModeCount] = {131, 132, 139, 134, 133, 166};
    const int buttonSize = 38;
    // The panels stand in a column that scrolls when the screen is too low
    // for the tallest of them.
    mhPanelColumn = new QScrollArea(mhMainWnd);
    mhPanelColumn->setObjectName(QStringLiteral("PanelColumn"));
    mhPanelColumn->setFrameShape(QFrame::NoFrame);
    mhPanelColumn->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    mhPanelColumn->setWidgetResizable(false);
    auto* panelHolder = new QWidget;
    for (int i = 0; i < kModeCount; ++i) {
        auto* b = new QPushButton(mhMainWnd);
        b->setObjectName(ControlName(kModeButtonId + i));
        b->setCheckable(true);
        // The buttons share the main window as parent, which makes them one exclusive group:
        // checking one unchecks the others.
        b->setAutoExclusive(true);
        b->setIcon(EditorIcon(kModeIcons[i]));
        b->setIconSize(QSize(32, 32));
        b->setProperty("iconId", kModeIcons[i]);
        // Only the first mode can be chosen at the start; UpdateTaskState opens the others once
        // the engine is ready.
        b->setEnabled(i == 0);
        b->setChecked(i == 0);
        // clicked comes from the user and not from setChecked, so setting the checked state in
        // code does not switch the mode.
        connect(b, &QPushButton::clicked, this, [this, i] { SetMode(kModeButtonId + i); });
        mhModeButtons[i] = b;

        CPanel* panel = CreatePanel(i, this, panelHolder);
        if (!panel) {
            // The holder has no parent until setWidget below, so it must be deleted by hand here;
            // the panels already made go with it.
            delete panelHolder;
            Fatal(QStringLiteral("The panel of mode %1 could not be made.").arg(i));
            return false;
        }
        panel->hide();
        panel->setEnabled(false);
        mhPanels[i] = panel;
    }
    // The layout depends on the tallest panel, so the panels have to exist before the buttons and
    // the column get their places.
    int panelHeight = 0;
    for (QWidget* panel : mhPanels)
        panelHeight = std::max(panelHeight, PanelContentHeight(panel));
    // The mode buttons in a row under the preview; on a screen too low for
    // the panels (a 768-pixel laptop screen) in two rows beside it, which
    // gives the panels the room of the row.
    const int rowTop = preview.bottom() + 1 + 4;
    // Tests whether the room left under a single row of buttons is too small. On a desktop 728
    // pixels high the status bar starts at 700 and the row at 404, which leaves 700 - 4 - (404 +
    // 38 + 8) = 246 pixels. With the buttons beside the preview the panels start at 408 and get
    // 288.
    const bool beside = status.top() - 4 - (rowTop + buttonSize + 8) < panelHeight;
    for (int i = 0; i < kModeCount; ++i) {
        // Three buttons to a row: button 4 lands in column 1 of row 1, counting from 0.
        const QPoint at = beside ? QPoint(preview.right() + 1 + 4 + (i % 3) * (buttonSize + 4),
                                          preview.top() + (i / 3) * (buttonSize + 4))
                                 : QPoint(R.left() + i * (buttonSize + 4), rowTop);
        mhModeButtons[i]->setGeometry(QRect(at, QSize(buttonSize, buttonSize)));
    }
    const int panelTop = beside ? preview.bottom() + 1 + 8 : rowTop + buttonSize + 8;
    const int columnHeight = std::max(0, status.top() - 4 - panelTop);
    const bool scrolls = panelHeight > columnHeight;
    // The scroll bar gets width of its own, so it does not cover the right edge of the panels.
    const int columnWidth =
        minimap.width() + (scrolls ? mhPanelColumn->style()->pixelMetric(QStyle::PM_ScrollBarExtent) : 0);
    // The panels lie on top of each other at one size, and SetMode shows one at a time. They are
    // as high as the tallest, so the scroll range does not change with the mode.
    for (QWidget* panel : mhPanels)
        panel->setGeometry(0, 0, minimap.width(), std::max(panelHeight, columnHeight));
    panelHolder->resize(minimap.width(), std::max(panelHeight, columnHeight));
    // The scroll area owns the holder from here on. It does not resize it, as setWidgetResizable
    // is off, so the size set above stands.
    mhPanelColumn->setWidget(panelHolder);
    mhPanelColumn->setVerticalScrollBarPolicy(scrolls ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    mhPanelColumn->setGeometry(R.left(), panelTop, columnWidth, columnHeight);

    // The column can be wider than the minimap by its scroll bar, so the view starts right of
    // whichever reaches further.
    const int viewLeft = std::max(minimap.right(), mhPanelColumn->geometry().right()) + 1 + 4;
    const QRect view(viewLeft, minimap.top(), status.right() + 1 - viewLeft, status.top() - minimap.top() - 4);
    mhViewWnd = new ViewWnd(this, mhMainWnd, view);

    // Set before the engine is made, so that failures during its creation are reported too.
    ENGINE_SetMessageHook(&PostEngineMessage);
    mpEngine = factory ? factory(mhViewWnd) : ENGINE_CreateInstsnce(mhViewWnd);
    mOwnsEngine = !factory;
    if (!mpEngine)
        {
        Fatal(QStringLiteral("The engine object could not be created."));
        return false;
    }

    mhMainWnd->show();

    // The listener is in place before Start, so no progress or end of the start task is missed.
    mpEngine->SetListener(this);
    // Starting counts as a task: the level commands stay off until TaskDone clears the flag. If
    // Start refuses, no end will come, and the flag is cleared right here.
    mTaskRunning = true;
    SetLevelCommandsEnabled(false);
    if (!mpEngine->Start(128, 128, 256, 256)) {
        mTaskRunning = false;
        {
        Fatal(QStringLiteral("The engine did not start."));
        return false;
    }
    }
    return true;
}

// Adds the engine messages gathered so far to the text. In quiet mode the text goes to the log
// alone, so nothing waits for a click.
void CEditorApp::Fatal(const QString& what) {
    QString text = what;
    for (const QString& m : mEngineMessages)
        text += QStringLiteral("\n") + m;
    qWarning("Tessand: %s", qPrintable(text));
    if (!mQuiet)
        QMessageBox::critical(nullptr, EditorString(103), text);
}

void CEditorApp::ShowEngineMessage(const QString& text, const QString& caption) {
    // Messages are kept in quiet mode as well, because Fatal and ShowTaskFailure add them to their
    // own texts.
    mEngineMessages.append(caption.isEmpty() ? text : caption + QStringLiteral(": ") + text);
    if (mQuiet)
        return;
    auto* box = new QMessageBox(QMessageBox::Warning, caption.isEmpty() ? EditorString(103) : caption, text,
                                QMessageBox::Ok, mhMainWnd);
    box->setObjectName(QStringLiteral("EngineMessage"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    // open() returns at once and leaves the event loop running; the box deletes itself when
    // closed.
    box->open();
}

void CEditorApp::ShowAbout() {
    AboutDlg about(mhMainWnd);
    about.exec();
}

void CEditorApp::ForwardWheel(QWidget* from, const QPoint& globalPos, int delta) {
    Q_UNUSED(from);
    if (!mhViewWnd)
        return;
    // Compared in screen coordinates, because the wheel event may have reached another widget than
    // the one under the pointer. Outside the view the turn is dropped.
    const QRect viewRect(mhViewWnd->mapToGlobal(QPoint(0, 0)), mhViewWnd->size());
    if (!viewRect.contains(globalPos))
        return;
    if (OnWheel(delta))
        mhViewWnd->update();
}

// Answers whether the window may close now. During a task it says no and leaves a note; TaskDone
// clears mTaskRunning and closes the window again, and that second request passes.
bool CEditorApp::RequestClose() {
    if (!mTaskRunning)
        return true;
    // Wait for the task: the progress stays on show, and UM_TASK_DONE closes.
    mCloseRequested = true;
    for (QAbstractButton* b : mhModeButtons)
        if (b)
            b->setEnabled(false);
    return false;
}

// ---- listener operations (engine threads)

void CEditorApp::Post(QObject* receiver, CEditorEvent* event) {
    // postEvent takes over the event and may be called from any thread. Without a receiver nobody
    // would free it, so it is deleted here.
    if (receiver)
        QCoreApplication::postEvent(receiver, event);
    else
        delete event;
}

void CEditorApp::BeginProgress(const char16_t* text, int32_t range) {
    // A label event without text goes ahead of the progress event. Qt delivers posted events of
    // equal priority to one receiver in the order they were posted, so the two cannot change
    // places.
    auto* label = new CEditorEvent(UM_STATUS_LABEL);
    Post(mhStatusWnd, label);
    auto* begin = new CEditorEvent(UM_PROGRESS_BEGIN, range);
    begin->SetText(text);
    Post(mhStatusWnd, begin);
}

void CEditorApp::StepProgress(int32_t done, int32_t total) {
    // A step without a positive total tells nothing.
    if (total <= 0)
        return;
    // The fraction is cut, not rounded: 1 of 3 shows 33, and 100 appears only when done reaches
    // total.
    const long double percent = (long double)done / (long double)total * 100.0L;
    Post(mhStatusWnd, new CEditorEvent(UM_PROGRESS_STEP, intptr_t(std::trunc(percent))));
}

void CEditorApp::EndProgress(const char16_t* text) {
    // A range of -1 marks the end of the progress display; the closing text follows as a label.
    Post(mhStatusWnd, new CEditorEvent(UM_PROGRESS_BEGIN, -1));
    auto* label = new CEditorEvent(UM_STATUS_LABEL);
    label->SetText(text);
    Post(mhStatusWnd, label);
}

void CEditorApp::SetStatusText(const char16_t* text) {
    auto* event = new CEditorEvent(UM_STATUS_TEXT);
    event->SetText(text);
    Post(mhStatusWnd, event);
}

void CEditorApp::OnTaskDone(EngineTaskResult result) {
    auto* event = new CEditorEvent(UM_TASK_DONE);
    // The result travels inside the event, so the main window can act on it in its own thread
    // after the engine's thread has moved on.
    event->mResult = result;
    Post(mhMainWnd, event);
}

// ---- task state (CEditorApp::UpdateTaskState)

void CEditorApp::ReleaseEngineLists() {
    if (!mpEngine)
        return;
    // The lists go back to the engine that made them, so this must run while it still exists. The
    // pointers are set to null, which lets a second call pass without freeing anything twice.
    if (mpTextureTree)
        mpEngine->FreeTree(mpTextureTree);
    mpTextureTree = nullptr;
    for (NameTreeNode*& tree : mpObjectTrees) {
        if (tree)
            mpEngine->FreeTree(tree);
        tree = nullptr;
    }
    if (mpUnitList)
        mpEngine->FreeList(mpUnitList);
    mpUnitList = nullptr;
    // The random pick held names of the trees just freed.
    mRandomNames.clear();
}

// Brings the windows in line with the engine. With done set it swaps the engine's lists, lets the
// panels reload, renews title and minimap and returns to the LEVEL panel; without it only the
// buttons are set and no mode is asked for.
void CEditorApp::UpdateTaskState(bool done) {
    if (!mpEngine)
        return;
    // Stays true after the first finished task. SetMode does nothing until then.
    mTaskFinished = mTaskFinished || done;
    const bool ready = done && mpEngine->IsReady();
    mhModeButtons[0]->setEnabled(true);
    for (int i = 1; i < kModeCount; ++i)
        mhModeButtons[i]->setEnabled(ready && !mCloseRequested);
    if (done) {
        // Old lists are freed before new ones are fetched, while tree items may still point at the
        // old records. No user input may be handled before the panels have refreshed.
        ReleaseEngineLists();
        mpTextureTree = mpEngine->GetTextureTree();
        for (int k = 0; k < 3; ++k)
            mpObjectTrees[k] = mpEngine->GetObjectTree(k);
        mpUnitList = mpEngine->GetUnitList();

        for (QWidget* panel : mhPanels) {
            if (!panel)
                continue;
            CEditorEvent refresh(UM_PANEL_REFRESH);
            // sendEvent runs the handler at once; a posted event would let clicks reach the stale
            // items first. It also leaves the event with the caller, so it can stand on the stack.
            QCoreApplication::sendEvent(panel, &refresh);
        }
        // The zones panel fetches no list, but the trigger it shows may
        // have gone with the level.
        RefreshShownTrigger();
        RefreshShownPoint();

        QString title = EditorString(103);
        if (mpEngine->IsReady() && !mLevelName.isEmpty())
            title += QStringLiteral(" : ") + mLevelName;
        mhMainWnd->setWindowTitle(title.left(259));

        if (mpEngine->IsReady()) {
            // The image from GetMinimap belongs to the caller and is deleted after use.
            EngineImage* minimap = mpEngine->GetMinimap();
            mhMinimapWnd->SetImage(minimap ? ToQImage(*minimap) : QImage());
            delete minimap;
        }
    }
    SetMode(done ? kModeButtonId : 0);
}

// Ends a task on the side of the windows. The flag is cleared first, since the refresh, the
// commands and a pending close all ask whether a task is running.
void CEditorApp::TaskDone(const EngineTaskResult& result) {
    mTaskRunning = false;
    // The level takes its new name only when the task did what it was for.
    if (result.Succeeded() && result.task != kTaskInitialise) {
        mLevelName = mPendingLevelName;
        mLevelFormatFlag = mPendingFormatFlag;
    }
    // Comes after the level name is settled, because the window title is built from it.
    UpdateTaskState(true);
    SetLevelCommandsEnabled(true);
    CEditorEvent outcome(UM_STATUS_LABEL);
    outcome.mHasText = true;
    outcome.mText = OutcomeText(result, result.Succeeded() ? mLevelName : mPendingLevelName);
    // The outcome is not a word left by a mode, so the flag is cleared and the next mode switch
    // does not wipe the text.
    mStatusWordShown = false;
    QCoreApplication::sendEvent(mhStatusWnd, &outcome);
    // A failed start is shown in a blocking box (unless quiet), as the program ends right after it
    // and an open box would vanish unread.
    const bool startFailed = !result.Succeeded() && result.task == kTaskInitialise;
    if (!result.Succeeded())
        ShowTaskFailure(result, startFailed);
    ++mTasksEnded;
    if (startFailed) {
        // Without a started engine there is nothing to edit.
        QCoreApplication::exit(1);
        return;
    }
    if (mCloseRequested)
        mhMainWnd->close();
}

void CEditorApp::ShowStatusWord(const QString& text) {
    // Remembers whether a word is on show, so that SetMode knows whether there is anything to
    // clear. An empty text clears the label.
    mStatusWordShown = !text.isEmpty();
    CEditorEvent word(UM_STATUS_LABEL);
    word.mHasText = true;
    word.mText = text;
    QCoreApplication::sendEvent(mhStatusWnd, &word);
}

void CEditorApp::ShowTaskFailure(const EngineTaskResult& result, bool modal) {
    const QString log = QDir::current().absoluteFilePath(QStringLiteral("marvolen.log"));
    QString text = QStringLiteral("%1 failed").arg(TaskName(result.task));
    // The engine names its files with backslashes; the box names them as
    // this system does, and says in words what is wrong with the file.
    const QString detail = QDir::toNativeSeparators(WideText(result.detail).replace(QLatin1Char('\\'), QLatin1Char('/')));
    const QString reason = WideText(result.reason);
    // With both parts the text reads "Loading the level failed: the file X" and then the reason;
    // with a detail alone only the detail follows the colon.
    if (!detail.isEmpty() && !reason.isEmpty())
        text += QStringLiteral(": the file %1 %2").arg(detail, reason);
    else if (!detail.isEmpty())
        text += QStringLiteral(": ") + detail;
    text += QStringLiteral(".\n\nThe log file %1 tells more.").arg(QDir::toNativeSeparators(log));
    for (const QString& m : mEngineMessages)
        text += QStringLiteral("\n") + m;
    qWarning("Tessand: %s", qPrintable(text));
    auto* box = new QMessageBox(QMessageBox::Critical, EditorString(103), text, QMessageBox::Ok, mhMainWnd);
    box->setObjectName(QStringLiteral("TaskFailed"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    // Quiet mode never blocks, even for a failed start. The box may delete itself on closing, so
    // it is not touched after this.
    if (modal && !mQuiet)
        box->exec();
    else
        box->open();
}

// Lets one task run at a time. The name and format flag are only noted here: TaskDone takes them
// over if the task succeeds, so a failed load keeps the name of the level before it.
bool CEditorApp::StartTask(const std::function<bool()>& start, const QString& levelName, int32_t formatFlag) {
    if (mTaskRunning || !mpEngine)
        return false;
    mTaskRunning = true;
    SetLevelCommandsEnabled(false);
    mPendingLevelName = levelName;
    mPendingFormatFlag = formatFlag;
    // If start refuses, no UM_TASK_DONE can be expected, so the flag and the commands are put back
    // here.
    if (start())
        return true;
    mTaskRunning = false;
    SetLevelCommandsEnabled(true);
    return false;
}

void CEditorApp::SetLevelCommandsEnabled(bool on) {
    QWidget* panel = mhPanels[kModeLevel];
    // Saving also needs a ready engine, while new and open are possible without one.
    const bool ready = on && mpEngine && mpEngine->IsReady();
    EnableDlgItem(panel, LevelId::kNew, on);
    EnableDlgItem(panel, LevelId::kOpen, on);
    EnableDlgItem(panel, LevelId::kSave, ready);
    EnableDlgItem(panel, LevelId::kSaveAs, ready);
}

// ---- modes (CEditorApp::SetMode)

void CEditorApp::SetMode(int32_t id) {
    // Mode changes are ignored until the first task has ended, even if a mode button is clicked.
    if (!mpEngine || !mTaskFinished)
        return;
    // Each panel is shown scrolled where the user left it (a load or a save
    // shows the LEVEL panel again).
    if (mhPanelColumn && mMode >= 0 && mMode < kModeCount)
        mPanelScroll[mMode] = mhPanelColumn->verticalScrollBar()->value();
    for (QWidget* panel : mhPanels) {
        if (panel) {
            panel->hide();
            panel->setEnabled(false);
        }
    }
    mMode = kModeNone;
    // The tools of all modes are switched off, whichever was active, and the new mode then starts
    // only its own. Without this a brush or sub-editor would go on working under another panel.
    if (mpEngine->IsReady()) {
        mpEngine->EnableDecalEditing(0);
        mpEngine->StopHeightBrush();
        mpEngine->StopPaintBrush();
        SwitchSubEditor(1, 0);
        SwitchSubEditor(2, 0);
        SwitchSubEditor(3, 0);
    }
    int32_t mask = 0;
    // An id outside the mode buttons leaves kModeNone, with all panels hidden and the engine's
    // edit mask unchanged.
    if (id >= kModeButtonId && id < kModeButtonId + kModeCount) {
        mMode = id - kModeButtonId;
        switch (mMode) {
        case kModeLevel: mask = 1; break;
        case kModeSurface:
            mask = mSurfaceMode == 3 ? 128 : 2;
            if (mSurfaceMode == 1) {
                // Maps the slider positions to the brush: radius position 0 gives 1.98, 50 gives
                // 25.99 and 100 gives 50; pressure runs from 0 to 0.1.
                mpEngine->SetPaintBrush(float(mPaintRadius) / 100.0f * 48.02f + 1.98f,
                                        float(mPaintPressure) / 100.0f * 0.1f);
            } else if (mSurfaceMode == 2) {
                const int32_t type = GetHeightBrushType();
                // Brush type 1 has a fixed strength. For the others the middle of the slider is
                // neutral: position 0 gives -5, 50 gives 0 and 100 gives +5. The radius below runs
                // from 2 to 25.
                const float strength = type == 1 ? 1.0f : (float(mHeightStrength) / 100.0f - 0.5f) * 10.0f;
                mpEngine->SetHeightBrush(float(mHeightRadius) / 100.0f * 23.0f + 2.0f, strength, type);
            }
            break;
        case kModeInlay:
            mask = 4;
            mpEngine->EnableDecalEditing(1);
            break;
        case kModeStaticObjects:
            // 40 is the 8 of this mode with 32 added, a bit that the 96 of the zones mode has as
            // well. RefreshObjectsMask uses the same two values and must be kept in step.
            mask = IsDlgButtonChecked(mhPanels[kModeStaticObjects], ObjectsId::kShowAreas) ? 40 : 8;
            break;
        case kModeUnits: mask = 16; break;
        case kModeZones: mask = 96; break;
        }
    }
    // What a command of the mode left said (a copy's hint, dropped corners,
    // a unit's number) is of no use in the next one.
    if (mStatusWordShown)
        ShowStatusWord(QString());
    if (mMode != kModeNone && mhPanels[mMode]) {
        mpEngine->SetEditMask(mask);
        mhPanels[mMode]->show();
        mhPanels[mMode]->update();
        mhPanels[mMode]->setEnabled(true);
        if (mhPanelColumn)
            mhPanelColumn->verticalScrollBar()->setValue(mPanelScroll[mMode]);
        InvalidateView();
    }
}

void CEditorApp::RequestMinimapRedraw() {
    if (mMinimapRedrawPending || !mhMainWnd)
        return;
    // After the event that asked, once however many asked meanwhile.
    mMinimapRedrawPending = true;
    // With the main window as context Qt drops the call if the window is deleted first, so the
    // lambda cannot run on a destroyed app.
    QTimer::singleShot(0, mhMainWnd, [this] {
        mMinimapRedrawPending = false;
        // Checked again, because a task may have started between the request and this call. That
        // request is then dropped.
        if (!mpEngine || mTaskRunning || !mpEngine->IsReady() || !mhMinimapWnd)
            return;
        if (EngineImage* minimap = mpEngine->DrawMinimap()) {
            mhMinimapWnd->SetImage(ToQImage(*minimap));
            delete minimap;
        }
    });
}

void CEditorApp::InvalidateView() {
    // update() only asks for a repaint; several requests before the next paint end in one frame.
    if (mhViewWnd)
        mhViewWnd->update();
}

void CEditorApp::PaintView() {
    if (!mpEngine)
        return;
    // While a task replaces the level the view keeps its last picture.
    if (mTaskRunning)
        return;
    mpEngine->RenderFrame();
    // Follows the frame, so the marker and the picture show the same camera.
    RefreshCameraMarker();
}

void CEditorApp::RefreshCameraMarker() {
    if (!mpEngine || !mpEngine->IsReady() || !mhMinimapWnd)
        return;
    // The camera moves without the mouse too (a minimap click, the wheel):
    // the marker follows the camera the frame was drawn from.
    Vector3 point;
    // The point goes into a local that is thrown away, so mCursorPoint keeps what the last mouse
    // move stored.
    mpEngine->GetCursorAndCamera(&point, &mCameraPos, &mCameraDir);
    mhMinimapWnd->update();
}

// ---- view input

int32_t CEditorApp::OnMouseMove(int32_t keys, int32_t x, int32_t y) {
    if (!mpEngine || !mpEngine->IsReady())
        return 0;
    // Old position minus new: a move 5 pixels to the right gives dx -5.
    const int32_t dx = mLastMouseX - x, dy = mLastMouseY - y;
    int32_t gesture = 0;
    // The middle button is gesture 3, left and right together are gesture 2, and the middle one
    // wins if all are down. A gesture moves the camera, and the tool of the mode gets nothing from
    // that move.
    if (keys & MK_MBUTTON)
        gesture = 3;
    else if ((keys & MK_LBUTTON) && (keys & MK_RBUTTON))
        gesture = 2;
    mpEngine->UpdateCursor(keys, x, y);
    int32_t result = 0;
    if (gesture) {
        result = mpEngine->CameraInput(mhViewWnd, gesture, dx, dy, 0, 1) ? 1 : 0;
    } else {
        switch (mMode) {
        case kModeSurface:
            if (mSurfaceMode == 3)
                result = mpEngine->DragSound(keys, x, dy) ? 1 : 0;
            else
                result = mpEngine->ApplyBrush(keys == MK_LBUTTON ? 1 : 0, x, y) ? 1 : 0;
            break;
        case kModeInlay: result = mpEngine->DecalMouseMove(keys, x, y); break;
        case kModeStaticObjects: result = mpEngine->DragSelection(keys, x, y, 0); break;
        case kModeUnits: result = mpEngine->DragSelection(keys, x, y, 1); break;
        case kModeZones:
            // Placing triggers and points is clicks alone; the status bar
            // still follows the cursor.
            if (!((mZonesMode == 3 || mZonesMode == 4) && mZonesPlaceMode))
                result = mpEngine->ZonesMouse(keys, x, y, 0);
            break;
        default: break;
        }
    }
    // Stored only after dx and dy were taken, and also after a gesture, so the next move starts
    // from here.
    mLastMouseX = x;
    mLastMouseY = y;
    mpEngine->GetCursorAndCamera(&mCursorPoint, &mCameraPos, &mCameraDir);
    CEditorEvent cursor(UM_CURSOR_POS, 0);
    // The event carries a pointer to the member. That works because sendEvent finishes before this
    // function goes on.
    cursor.mPoint = &mCursorPoint;
    QCoreApplication::sendEvent(mhStatusWnd, &cursor);
    if (mhPreviewWnd)
        mhPreviewWnd->update();
    return result;
}

int32_t CEditorApp::OnButtonDown(int32_t keys, int32_t x, int32_t y) {
    if (!mpEngine || !mpEngine->IsReady())
        return 0;
    switch (mMode) {
    case kModeSurface:
        // The brushes are driven by OnMouseMove, so a press does nothing in the other surface
        // modes.
        if (mSurfaceMode != 3)
            return 0;
        if (mSoundPickMode) {
            SoundEmitterInfo record{};
            // These values reach the panel's fields if PickSound leaves the record as it is; -1
            // stands for no sound.
            record.soundIndex = -1;
            record.period = 60;
            record.dispersion = 10;
            const int32_t result = mpEngine->PickSound(keys, x, y, &record) ? 1 : 0;
            SyncEmitterFields(&record, kSyncShow);
            return result;
        }
        // Null from SyncEmitterFields means there is no usable record, and no sound is placed.
        if (SoundEmitterInfo* record = SyncEmitterFields(nullptr, kSyncRead))
            return mpEngine->PlaceSound(keys, x, y, record) ? 1 : 0;
        return 0;
    case kModeInlay: {
        const int32_t result =
            mDecalEditExisting ? mpEngine->DecalMouseDown(keys, x, y) : mpEngine->DecalNewMouseDown(keys, x, y);
        // Runs after both kinds of click, so the sliders follow the inlay the engine now works on.
        SyncDecalSliders(mhPanels[kModeInlay]);
        return result;
    }
    case kModeStaticObjects:
        if (mObjectSelectMode) {
            const int32_t result = mpEngine->SelectObject(keys, x, y);
            ShowSelectedObject(mhPanels[kModeStaticObjects]);
            return result;
        }
        return PlaceSelectedObject(DlgItem<QTreeWidget>(mhPanels[kModeStaticObjects], ObjectsId::kNameTree));
    case kModeUnits:
        if (!IsDlgButtonChecked(mhPanels[kModeUnits], UnitsId::kPlace)) {
            const int32_t result = mpEngine->SelectUnit(keys, x, y);
            ShowSelectedUnit(mhPanels[kModeUnits]);
            return result;
        }
        return PlaceSelectedUnit(DlgItem<QTreeWidget>(mhPanels[kModeUnits], UnitsId::kUnitTree));
    case kModeZones: {
        // A right click is passed to the placing calls as a non-zero finish flag; a plain left
        // click gives 0.
        const int32_t finish = keys & MK_RBUTTON;
        switch (mZonesMode) {
        // The last argument tells the engine what happened: 0 a move, 1 a press, 2 a release and 3
        // a double click.
        case 1: return mpEngine->ZonesMouse(keys, x, y, 1);
        case 2:
            if (mZonesPlaceMode)
                return mpEngine->PlaceCover(ReadCoverParams());
            if (mpEngine->ZonesMouse(keys, x, y, 1)) {
                CoverParams record{};
                // The cover fields change only if the engine has a cover to give. Triggers and
                // points below differ: they pass null when there is none.
                if (mpEngine->GetCover(&record))
                    ShowCoverParams(record);
                return 1;
            }
            return 0;
        case 3:
            if (mZonesPlaceMode)
                return mpEngine->PlaceTrigger(ReadTriggerParams(), finish);
            if (mpEngine->ZonesMouse(keys, x, y, 1)) {
                TriggerParams record{};
                ShowTriggerParams(mpEngine->GetTrigger(&record) ? &record : nullptr);
                return 1;
            }
            return 0;
        case 4:
            if (mZonesPlaceMode)
                return mpEngine->PlaceStrategicPoint(ReadStrategicPointParams(), finish);
            if (mpEngine->ZonesMouse(keys, x, y, 1)) {
                StrategicPointParams record{};
                ShowStrategicPointParams(mpEngine->GetStrategicPoint(&record) ? &record : nullptr);
                return 1;
            }
            return 0;
        default: return 0;
        }
    }
    default: return 0;
    }
}

int32_t CEditorApp::OnButtonUp(int32_t keys, int32_t x, int32_t y) {
    if (!mpEngine || !mpEngine->IsReady())
        return 0;
    switch (mMode) {
    case kModeSurface:
        // A brush stroke ends: the minimap shows the ground as it is now.
        if (mSurfaceMode == 1 || mSurfaceMode == 2)
            RequestMinimapRedraw();
        return 0;
    case kModeInlay: {
        const int32_t result = mpEngine->DecalMouseUp(keys, x, y);
        RequestMinimapRedraw();
        return result;
    }
    case kModeStaticObjects:
        // The release ends the drag that OnMouseMove fed through DragSelection; moved objects
        // alter the minimap, so it is drawn again.
        mpEngine->EndDrag(keys, x, y);
        RequestMinimapRedraw();
        return 1;
    case kModeZones:
        // The same test as in OnMouseMove: while triggers or points are being placed the engine
        // gets neither moves nor releases, just the presses.
        if ((mZonesMode == 3 || mZonesMode == 4) && mZonesPlaceMode)
            return 0;
        return mpEngine->ZonesMouse(keys, x, y, 2);
    default: return 0;
    }
}

int32_t CEditorApp::OnDoubleClick(int32_t keys, int32_t x, int32_t y) {
    if (!mpEngine || !mpEngine->IsReady())
        return 0;
    if (mMode == kModeZones)
        return mpEngine->ZonesMouse(keys, x, y, 3);
    // Keeps the next move from measuring its distance from an older position.
    mLastMouseX = x;
    mLastMouseY = y;
    return 0;
}

void CEditorApp::OnKeyDown(int32_t key, intptr_t lParam) {
    Q_UNUSED(lParam);
    // No key reaches the engine while a task replaces the level.
    if (!mpEngine || mTaskRunning)
        return;
    // Stays 0 when the key meant nothing to the mode; the view is redrawn only for another answer.
    int32_t answer = 0;
    switch (mMode) {
    case kModeSurface:
        if (key == VK_DELETE && mSurfaceMode == 3) {
            mpEngine->DeleteSelectedSound();
            answer = 1;
        }
        break;
    case kModeInlay:
        answer = OnInlayKey(key);
        if (key == VK_DELETE)
            RequestMinimapRedraw();
        break;
    case kModeStaticObjects:
        if (key == VK_DELETE) {
            mpEngine->DeleteSelectedObjects();
            RequestMinimapRedraw();
            answer = 1;
        }
        break;
    case kModeUnits:
        if (key == VK_DELETE) {
            mpEngine->DeleteSelectedUnits();
            answer = 1;
        }
        break;
    case kModeZones:
        switch (mZonesMode) {
        case 1: answer = mpEngine->ZonesKey(key); break;
        case 2:
            if (key == VK_DELETE) {
                mpEngine->DeleteCover();
                answer = 1;
            }
            break;
        case 3:
            answer = mpEngine->TriggersKey(key);
            // Escape deselects, Delete deletes: the panel follows.
            RefreshShownTrigger();
        RefreshShownPoint();
            break;
        case 4:
            answer = mpEngine->StrategicPointsKey(key);
            RefreshShownPoint();
            break;
        default: break;
        }
        break;
    default: break;
    }
    if (answer)
        InvalidateView();
}

int32_t CEditorApp::OnWheel(int32_t delta) {
    if (!mpEngine)
        return 0;
    // The camera zooms one step a message whatever its size, so the finer
    // steps of a touchpad or a free-spinning wheel gather into whole
    // notches first; a turn the other way drops what had gathered.
    constexpr int32_t kNotch = 120;
    if ((delta > 0 && mWheelRest < 0) || (delta < 0 && mWheelRest > 0))
        mWheelRest = 0;
    // The cap of eight notches limits how far one huge delta can zoom.
    mWheelRest = std::clamp(mWheelRest + delta, -8 * kNotch, 8 * kNotch);
    int32_t answer = 0;
    // Three steps of 50 gather to 150: one notch goes to the camera and 30 stay for the next
    // event. If the next turn is -30, the 30 are dropped first and the rest is -30.
    while (mWheelRest >= kNotch || mWheelRest <= -kNotch) {
        const int32_t notch = mWheelRest > 0 ? kNotch : -kNotch;
        mWheelRest -= notch;
        if (mpEngine->CameraInput(mhViewWnd, 1, 0, 0, notch, 1))
            answer = 1;
    }
    return answer;
}

// ---- operations the panels call

void CEditorApp::SetDecalKind(int32_t kind) {
    // The kind is remembered even without an engine, which is told by name and not by number.
    mDecalKind = kind;
    if (mpEngine)
        mpEngine->SetDecalKind(DecalKindName(kind));
}

// The flag is stored the other way round: non-zero clears mDecalEditExisting, and OnButtonDown
// then starts a new inlay instead of working on an existing one.
void CEditorApp::SetDecalNewMode(int32_t flag) { mDecalEditExisting = flag ? 0 : 1; }

// Turned round in the same way: with the flag set, a click places the object chosen in the tree;
// without it, the click selects one in the view.
void CEditorApp::SetObjectPlaceMode(int32_t flag) { mObjectSelectMode = flag ? 0 : 1; }

int32_t CEditorApp::ApplyCoverParams() { return mpEngine ? mpEngine->SetCoverParams(ReadCoverParams()) : 0; }

void CEditorApp::RefreshObjectsMask() {
    if (mpEngine)
        mpEngine->SetEditMask(IsDlgButtonChecked(mhPanels[kModeStaticObjects], ObjectsId::kShowAreas) ? 40 : 8);
    InvalidateView();
}

void CEditorApp::ShowPreviewImage(EngineImage* image) {
    if (!mhPreviewWnd)
        return;
    // A null image is allowed and replaces the picture with an empty one.
    mhPreviewWnd->SetImage(image ? ToQImage(*image) : QImage());
    delete image;
}
