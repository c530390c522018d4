// The main window, the status bar, the 3D view, the pictures and the About box.
#include "Editor/EditorWindows.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>

#include <cmath>
#include <cstring>

#include "Editor/ControlIds.h"
#include "Editor/EditorApp.h"
#include "Editor/EditorDefs.h"

namespace {

// A frame with the sunken client edge of Windows' child windows.
void ClientEdge(QFrame* frame) {
    // The line width of 2 is what contentsRect leaves out on each side, so client coordinates in
    // these windows start 2 pixels in.
    frame->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    frame->setLineWidth(2);
}

// Pixels of a 32-bit picture with their fourth byte forced opaque.
void MakeOpaque(QImage& image) {
    // The sizes and the bits taken once: scanLine and width are calls into
    // Qt, and a frame has a million pixels.
    const int width = image.width(), height = image.height();
    // Rows are reached by their byte stride, not by width. bits() first detaches an image whose
    // pixels are shared, so other holders of the same QImage keep theirs unchanged.
    const qsizetype pitch = image.bytesPerLine();
    uchar* bits = image.bits();
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(bits + pitch * y);
        for (int x = 0; x < width; ++x)
            row[x] |= 0xFF000000u;
    }
}

}  // namespace

QImage ToQImage(const EngineImage& image) {
    // The signs are tested before the casts, because a negative size would become a huge size_t.
    // Too few pixel bytes also give a null image; surplus bytes are ignored.
    if (image.width <= 0 || image.height <= 0 ||
        image.pixels.size() < size_t(image.width) * size_t(image.height) * 4)
        return QImage();
    QImage out(image.width, image.height, QImage::Format_RGB32);
    // The source rows are packed at width * 4 bytes, while Qt lays out its own rows, so each row
    // is copied to the address scanLine gives.
    for (int y = 0; y < image.height; ++y)
        std::memcpy(out.scanLine(y), image.pixels.data() + size_t(y) * size_t(image.width) * 4,
                    size_t(image.width) * 4);
    MakeOpaque(out);
    return out;
}

int32_t MouseKeyFlags(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers) {
    int32_t keys = 0;
    if (buttons & Qt::LeftButton)
        keys |= MK_LBUTTON;
    if (buttons & Qt::RightButton)
        keys |= MK_RBUTTON;
    if (modifiers & Qt::ShiftModifier)
        keys |= MK_SHIFT;
    if (modifiers & Qt::ControlModifier)
        keys |= MK_CONTROL;
    if (buttons & Qt::MiddleButton)
        keys |= MK_MBUTTON;
    return keys;
}

// Letters and digits map to their ASCII codes. Qt reports the same key for a letter with or
// without Shift, so 's' and 'S' both give 'S'. Function keys count up from 112: F5 gives 116.
int32_t VirtualKeyOf(int key) {
    if (key >= Qt::Key_A && key <= Qt::Key_Z)
        return 'A' + (key - Qt::Key_A);
    if (key >= Qt::Key_0 && key <= Qt::Key_9)
        return '0' + (key - Qt::Key_0);
    if (key >= Qt::Key_F1 && key <= Qt::Key_F24)
        return 112 + (key - Qt::Key_F1);
    struct Pair {
        int qt;
        int32_t vk;
    };
    static const Pair kTable[] = {
        {Qt::Key_Backspace, 8}, {Qt::Key_Tab, 9},       {Qt::Key_Backtab, 9},   {Qt::Key_Clear, 12},
        {Qt::Key_Return, 13},   {Qt::Key_Enter, 13},    {Qt::Key_Shift, 16},    {Qt::Key_Control, 17},
        {Qt::Key_Alt, 18},      {Qt::Key_Pause, 19},    {Qt::Key_CapsLock, 20}, {Qt::Key_Escape, 27},
        {Qt::Key_Space, 32},    {Qt::Key_PageUp, 33},   {Qt::Key_PageDown, 34}, {Qt::Key_End, 35},
        {Qt::Key_Home, 36},     {Qt::Key_Left, 37},     {Qt::Key_Up, 38},       {Qt::Key_Right, 39},
        {Qt::Key_Down, 40},     {Qt::Key_Print, 44},    {Qt::Key_Insert, 45},   {Qt::Key_Delete, 46},
        {Qt::Key_Asterisk, 106}, {Qt::Key_Plus, 107},   {Qt::Key_Minus, 109},   {Qt::Key_Period, 190},
        {Qt::Key_Comma, 188},   {Qt::Key_Slash, 191},   {Qt::Key_NumLock, 144}, {Qt::Key_ScrollLock, 145},
    };
    // Several Qt keys share a number, such as Return and Enter (13) or Tab and Backtab (9), so the
    // number can't be turned back into one Qt key.
    for (const Pair& p : kTable)
        if (p.qt == key)
            return p.vk;
    return 0;
}

// ---- main window

MainWnd::MainWnd(CEditorApp* app) : QWidget(nullptr), mApp(app) {
    setObjectName(QStringLiteral("EDITOR"));
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);
    // The shortcuts below work only while this very widget has the focus, so it must be able to
    // take it.
    setFocusPolicy(Qt::StrongFocus);
    // Alt+"?" and Alt+"/" open the About box when the main window itself has
    // the keyboard.
    for (const QKeySequence& keys : {QKeySequence(Qt::ALT | Qt::Key_Question),
                                     QKeySequence(Qt::ALT | Qt::SHIFT | Qt::Key_Question),
                                     QKeySequence(Qt::ALT | Qt::Key_Slash)}) {
        auto* shortcut = new QShortcut(keys, this, nullptr, nullptr, Qt::WidgetShortcut);
        connect(shortcut, &QShortcut::activated, this, [this] { mApp->ShowAbout(); });
    }
}

// The casts rely on these type numbers being sent only as CEditorEvent objects. The progress
// message comes from StatusWnd::ProgressBegin and its contents are not read here.
bool MainWnd::event(QEvent* event) {
    switch (int(event->type())) {
    case UM_PROGRESS_BEGIN: mApp->UpdateTaskState(false); return true;
    case UM_TASK_DONE: mApp->TaskDone(static_cast<CEditorEvent*>(event)->mResult); return true;
    case UM_ENGINE_MESSAGE: {
        auto* e = static_cast<CEditorEvent*>(event);
        mApp->ShowEngineMessage(e->mText, e->mCaption);
        return true;
    }
    default: return QWidget::event(event);
    }
}

void MainWnd::mousePressEvent(QMouseEvent* event) {
    // PictureWnd ignores its mouse events, so Qt hands a click on a picture to the parent with the
    // position mapped to the parent's coordinates. MinimapClick therefore gets main window
    // coordinates, not minimap ones.
    if (event->buttons() & Qt::LeftButton)
        mApp->MinimapClick(int32_t(std::floor(event->position().x())), int32_t(std::floor(event->position().y())));
}

void MainWnd::mouseMoveEvent(QMouseEvent* event) {
    // Repeats the click for each move with the left button held, so the minimap can be dragged
    // over.
    if (event->buttons() & Qt::LeftButton)
        mApp->MinimapClick(int32_t(std::floor(event->position().x())), int32_t(std::floor(event->position().y())));
}

void MainWnd::wheelEvent(QWheelEvent* event) {
    mApp->ForwardWheel(this, event->globalPosition().toPoint(), event->angleDelta().y());
}

void MainWnd::closeEvent(QCloseEvent* event) {
    // A refusal must ignore the event, or Qt would close the window anyway. Otherwise the event
    // loop ends with exit code 0.
    if (!mApp->RequestClose()) {
        event->ignore();
        return;
    }
    event->accept();
    QCoreApplication::exit(0);
}

// ---- status bar

StatusWnd::StatusWnd(QWidget* parent, const QRect& outer) : QFrame(parent) {
    setObjectName(EditorString(105));
    ClientEdge(this);
    // The size has to be set before ClientRect is read below, since the children are placed by it.
    setGeometry(outer);
    const QFont gui = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    const QRect c = ClientRect();
    mLabel = new QLabel(this);
    mLabel->setObjectName(ControlName(StatusId::kTaskLabel));
    mLabel->setFont(gui);
    // The label, bar and stage get provisional sizes and stay hidden; SizeLabel, ProgressBegin and
    // StatusLabel give them their real geometry once there is text.
    mLabel->setGeometry(c.left() + 4, c.top(), 4, c.height());
    mLabel->hide();
    mProgress = new QProgressBar(this);
    mProgress->setObjectName(ControlName(StatusId::kProgress));
    mProgress->setTextVisible(false);
    mProgress->setGeometry(c.left() + 4, c.top(), 40, c.height());
    mProgress->hide();
    mStage = new QLabel(this);
    mStage->setObjectName(ControlName(StatusId::kStage));
    mStage->setFont(gui);
    mStage->setGeometry(c.left() + 4, c.top(), 40, c.height());
    mStage->hide();
    mCursor = new QLabel(this);
    mCursor->setObjectName(ControlName(StatusId::kCursor));
    mCursor->setFont(gui);
    mCursor->setAlignment(Qt::AlignCenter);
    ClientEdge(mCursor);
    const QFontMetrics fm(gui);
    const int w = 20 * fm.averageCharWidth() + 4, h = fm.height() + 4;
    // QRect::right() is the last pixel inside, so 1 is added to reach the edge. With that edge at
    // 604 the box ends at 596, 8 pixels short of it.
    mCursor->setGeometry(c.right() + 1 - 8 - w, c.top() - 2, w, h);
}

QRect StatusWnd::ClientRect() const { return contentsRect().adjusted(2, 2, -2, -2); }

// Fits the label to its text. It must run before the bar or the stage is placed, because both take
// their position and height from the label.
void StatusWnd::SizeLabel(const QString& text) {
    const QFontMetrics fm(mLabel->font());
    mLabel->resize(fm.horizontalAdvance(text) + 4, fm.height() + 2);
    mLabel->show();
    mLabel->setText(text);
}

// A message without text ends the display and hides label and bar. With text, the bar is placed 4
// pixels after the label, set to 0 of range, and the parent window is told that a task has begun.
void StatusWnd::ProgressBegin(intptr_t range, bool hasText, const QString& text) {
    if (!hasText) {
        mLabel->hide();
        mProgress->hide();
        return;
    }
    SizeLabel(text);
    mProgress->setGeometry(mLabel->geometry().right() + 1 + 4, mLabel->y(), 200, mLabel->height());
    mProgress->show();
    mProgress->setRange(0, int(range));
    mProgress->setValue(0);
    // sendEvent delivers before it returns and doesn't take ownership, so the event can live on
    // the stack.
    CEditorEvent begun(UM_PROGRESS_BEGIN);
    QCoreApplication::sendEvent(parentWidget(), &begun);
}

// Shows the label with an empty stage text beside it, which later UM_STATUS_TEXT messages fill.
// Without text both are hidden.
void StatusWnd::StatusLabel(bool hasText, const QString& text) {
    if (!hasText) {
        mLabel->hide();
        mStage->hide();
        return;
    }
    SizeLabel(text);
    mStage->setGeometry(mLabel->geometry().right() + 1 + 4, mLabel->y(), contentsRect().width() / 2,
                        mLabel->height());
    mStage->show();
    mStage->setText(QString());
}

bool StatusWnd::event(QEvent* event) {
    const int type = int(event->type());
    // The range is tested before the cast because ordinary Qt events arrive here too.
    // UM_PANEL_REFRESH lies inside the range but has no case, so it ends in the default.
    if (type < UM_PROGRESS_BEGIN || type > UM_CURSOR_POS)
        return QFrame::event(event);
    // Only the program's own messages are CEditorEvents.
    auto* e = static_cast<CEditorEvent*>(event);
    switch (type) {
    case UM_PROGRESS_BEGIN: ProgressBegin(e->mWParam, e->mHasText, e->mText); return true;
    case UM_PROGRESS_STEP: mProgress->setValue(int(e->mWParam)); return true;
    case UM_STATUS_LABEL: StatusLabel(e->mHasText, e->mText); return true;
    case UM_STATUS_TEXT:
        // A message without text leaves the stage as it was; it doesn't clear it.
        if (e->mHasText)
            mStage->setText(e->mText);
        return true;
    case UM_CURSOR_POS:
        // Coordinates are cut toward zero, so -3.7 shows as -3. A nonzero parameter or a missing
        // point empties the box.
        if (e->mWParam == 0 && e->mPoint)
            mCursor->setText(QStringLiteral("X:%1  Y:%2  Z:%3")
                                 .arg(int32_t(e->mPoint->x))
                                 .arg(int32_t(e->mPoint->y))
                                 .arg(int32_t(e->mPoint->z)));
        else
            mCursor->clear();
        return true;
    default: return QFrame::event(event);
    }
}

// ---- 3D view

ViewWnd::ViewWnd(CEditorApp* app, QWidget* parent, const QRect& outer) : QFrame(parent), mApp(app) {
    setObjectName(EditorString(104));
    ClientEdge(this);
    // Without tracking, Qt sends moves only while a button is down, and the stored cursor position
    // would go stale.
    setMouseTracking(true);
    setFocusPolicy(Qt::ClickFocus);
    // Qt no longer clears the background before a paint, so paintEvent has to supply the view's
    // pixels itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setGeometry(outer);
    const QRect c = contentsRect();
    // Qt holds back the resize event of a hidden widget until it is shown, so the size is stored
    // here for anyone who asks earlier.
    mWidth.store(c.width());
    mHeight.store(c.height());
}

void ViewWnd::resizeEvent(QResizeEvent* event) {
    QFrame::resizeEvent(event);
    // Other threads read only these atomics; the widget's own geometry belongs to the GUI thread.
    const QRect c = contentsRect();
    mWidth.store(c.width());
    mHeight.store(c.height());
}

void ViewWnd::GetClientSize(int32_t& width, int32_t& height) const {
    width = mWidth.load();
    height = mHeight.load();
}

// On true, mImageLock stays held until EndPresent, so the same thread must call EndPresent exactly
// once, and out.bits is valid only until then. On false nothing is locked and EndPresent must not
// be called.
bool ViewWnd::BeginPresent(int32_t width, int32_t height, WindowPixels& out) {
    if (width <= 0 || height <= 0)
        return false;
    mImageLock.lock();
    // The image is replaced only when the size changes; a new one holds undefined pixels until
    // they are written.
    if (mImage.width() != width || mImage.height() != height)
        mImage = QImage(width, height, QImage::Format_RGB32);
    out.bits = mImage.bits();
    out.width = width;
    out.height = height;
    out.pitch = int32_t(mImage.bytesPerLine());
    return true;
}

void ViewWnd::EndPresent() {
    MakeOpaque(mImage);
    // The count rises before the lock is released, so a thread that sees the new count and then
    // calls Picture waits for this image or gets a later one.
    mPresents.fetch_add(1);
    mImageLock.unlock();
}

void ViewWnd::GetCursorPos(int32_t& x, int32_t& y) const {
    x = mCursorX.load();
    y = mCursorY.load();
}

// Changes only the stored position; the pointer on screen doesn't move, and the next mouse event
// overwrites the value.
void ViewWnd::SetCursorPos(int32_t x, int32_t y) {
    mCursorX.store(x);
    mCursorY.store(y);
}

void ViewWnd::Invalidate() {
    // update() may run only on the GUI thread, so the call is queued there. It returns before
    // anything is painted, and Qt drops it if the view is destroyed first.
    QMetaObject::invokeMethod(this, [this] { update(); }, Qt::QueuedConnection);
}

QImage ViewWnd::Picture() const {
    std::lock_guard<std::mutex> lock(mImageLock);
    // The pixels are duplicated under the lock, so a present that follows can't change the
    // returned picture.
    return mImage.copy();
}

void ViewWnd::paintEvent(QPaintEvent*) {
    // Must come before mImageLock is taken: if the application presents from within PaintView,
    // BeginPresent locks the same mutex, and a std::mutex can't be locked twice by one thread.
    if (mApp)
        mApp->PaintView();
    QPainter painter(this);
    const QRect c = contentsRect();
    {
        std::lock_guard<std::mutex> lock(mImageLock);
        if (mImage.isNull())
            painter.fillRect(c, palette().color(QPalette::Dark));
        else
            painter.drawImage(c.topLeft(), mImage, QRect(0, 0, c.width(), c.height()));
    }
    drawFrame(&painter);
}

QPoint ViewWnd::ClientPos(const QMouseEvent* event) {
    // Moves the origin from the widget's corner to inside the frame. floor keeps points on the
    // frame negative: 1.5 less a frame of 2 is -0.5 and becomes -1, where a plain cast would give
    // 0, a client pixel.
    const QPointF p = event->position() - QPointF(contentsRect().topLeft());
    const QPoint client(int(std::floor(p.x())), int(std::floor(p.y())));
    SetCursorPos(client.x(), client.y());
    return client;
}

// The application's mouse handlers answer nonzero when the view has to be repainted.
void ViewWnd::After(int32_t changed) {
    if (changed)
        update();
}

void ViewWnd::mouseMoveEvent(QMouseEvent* event) {
    const QPoint p = ClientPos(event);
    if (!mApp)
        return;
    // Moving the pointer over the view is enough to give it the keyboard, so keys reach OnKeyDown
    // without a click.
    if (!hasFocus())
        setFocus(Qt::MouseFocusReason);
    After(mApp->OnMouseMove(MouseKeyFlags(event->buttons(), event->modifiers()), p.x(), p.y()));
}

void ViewWnd::mousePressEvent(QMouseEvent* event) {
    const QPoint p = ClientPos(event);
    if (!mApp)
        return;
    if (event->button() == Qt::LeftButton) {
        if (!hasFocus())
            setFocus(Qt::MouseFocusReason);
        After(mApp->OnButtonDown(MouseKeyFlags(event->buttons(), event->modifiers()), p.x(), p.y()));
    } else if (event->button() == Qt::RightButton) {
        After(mApp->OnButtonDown(MouseKeyFlags(event->buttons(), event->modifiers()), p.x(), p.y()));
    }
}

void ViewWnd::mouseReleaseEvent(QMouseEvent* event) {
    const QPoint p = ClientPos(event);
    // On a release, buttons() no longer holds the button that went up, so MK_LBUTTON is absent
    // from these flags.
    if (mApp && event->button() == Qt::LeftButton)
        After(mApp->OnButtonUp(MouseKeyFlags(event->buttons(), event->modifiers()), p.x(), p.y()));
}

void ViewWnd::mouseDoubleClickEvent(QMouseEvent* event) {
    const QPoint p = ClientPos(event);
    // Qt sends this in place of the second press, so a double click reaches the application as
    // down, up, double click, up.
    if (mApp && event->button() == Qt::LeftButton)
        After(mApp->OnDoubleClick(MouseKeyFlags(event->buttons(), event->modifiers()), p.x(), p.y()));
}

void ViewWnd::wheelEvent(QWheelEvent* event) {
    if (mApp)
        After(mApp->OnWheel(event->angleDelta().y()));
}

void ViewWnd::keyPressEvent(QKeyEvent* event) {
    // Packed like the lParam of WM_KEYDOWN: the repeat count in the low bits and bit 30 for a key
    // that was already down. An auto-repeated key with count 1 gives 0x40000001.
    if (mApp)
        mApp->OnKeyDown(VirtualKeyOf(event->key()), intptr_t(event->count()) | (event->isAutoRepeat() ? 1 << 30 : 0));
    // The base class ignores the key, which lets it travel on to the parent widget.
    QFrame::keyPressEvent(event);
}

// ---- pictures

PictureWnd::PictureWnd(QWidget* parent, const QRect& outer, const QSize& client) : QFrame(parent) {
    ClientEdge(this);
    // Only the corner of outer is used; the size is the client plus the frame on both sides, so
    // 256 becomes 260. ClientEdge has to run first, as it sets lineWidth.
    setGeometry(QRect(outer.topLeft(), client + QSize(2 * lineWidth(), 2 * lineWidth())));
}

void PictureWnd::SetImage(const QImage& image) {
    mImage = image;
    update();
}

void PictureWnd::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRect c = contentsRect();
    painter.fillRect(c, palette().color(QPalette::Window));
    if (!mImage.isNull()) {
        // The clip keeps a picture larger than the client area off the frame. It is lifted again
        // so that drawFrame can draw outside that area.
        painter.setClipRect(c);
        painter.drawImage(c.topLeft(), mImage);
        painter.setClipping(false);
    }
    drawFrame(&painter);
}

void PictureWnd::mousePressEvent(QMouseEvent* event) { event->ignore(); }

void PictureWnd::mouseMoveEvent(QMouseEvent* event) { event->ignore(); }

MinimapWnd::MinimapWnd(CEditorApp* app, QWidget* parent, const QRect& outer)
    : PictureWnd(parent, outer, QSize(256, 256)), mApp(app) {
    setObjectName(QStringLiteral("Minimap"));
}

void MinimapWnd::paintEvent(QPaintEvent* event) {
    // The base class's painter is gone when this returns, which matters because a widget takes
    // only one active painter at a time. Painting second puts the marker on top.
    PictureWnd::paintEvent(event);
    if (!mApp)
        return;
    QPainter painter(this);
    mApp->DrawCameraMarker(painter);
}

// ---- About box

AboutDlg::AboutDlg(QWidget* owner) : QDialog(owner) {
    setObjectName(QStringLiteral("About"));
    setWindowTitle(QStringLiteral("About"));
    auto* layout = new QVBoxLayout(this);
    auto* icon = new QLabel(this);
    icon->setPixmap(EditorIcon(107).pixmap(32, 32));
    icon->setAlignment(Qt::AlignCenter);
    layout->addWidget(icon);
    auto* text = new QLabel(QStringLiteral("Editor Version 1.0"), this);
    text->setAlignment(Qt::AlignCenter);
    layout->addWidget(text);
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(ControlName(1));
    // Enter presses the default button, so it closes the dialog through accept() just like a
    // click.
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    layout->addWidget(ok);
}
