#pragma once
// The program's windows: the main window (MainWndProc), the status bar
// (StatusWndProc), the 3D view (ViewWndProc), the two pictures (the minimap
// with MinimapWndProc, and the preview) and the About box.

#include <QDialog>
#include <QFrame>
#include <QImage>
#include <QWidget>

#include <atomic>
#include <cstdint>
#include <mutex>

#include "Editor/EngineRecords.h"
#include "platform/os/Window.h"

class CEditorApp;
class QLabel;
class QProgressBar;

class MainWnd : public QWidget {
    Q_OBJECT
public:
    explicit MainWnd(CEditorApp* app);
    CEditorApp* App() const { return mApp; }

protected:
    bool event(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    CEditorApp* mApp;
};

// The status bar: task label, progress bar, stage text and the cursor box
// (StatusId).
class StatusWnd : public QFrame {
    Q_OBJECT
public:
    StatusWnd(QWidget* parent, const QRect& outer);

    QLabel* TaskLabel() const { return mLabel; }
    QProgressBar* Progress() const { return mProgress; }
    QLabel* StageText() const { return mStage; }
    QLabel* CursorBox() const { return mCursor; }

protected:
    bool event(QEvent* event) override;

private:
    QRect ClientRect() const;
    void SizeLabel(const QString& text);
    void ProgressBegin(intptr_t range, bool hasText, const QString& text);
    void StatusLabel(bool hasText, const QString& text);

    QLabel* mLabel;
    QProgressBar* mProgress;
    QLabel* mStage;
    QLabel* mCursor;
};

// The 3D view: the window the engine draws into. Present fills an image the
// view paints; the client size and invalidation may be asked for from any
// thread; the cursor is where the last mouse event was.
class ViewWnd : public QFrame, public AWindow {
    Q_OBJECT
public:
    ViewWnd(CEditorApp* app, QWidget* parent, const QRect& outer);

    void GetClientSize(int32_t& width, int32_t& height) const override;
    bool BeginPresent(int32_t width, int32_t height, WindowPixels& out) override;
    void EndPresent() override;
    void GetCursorPos(int32_t& x, int32_t& y) const override;
    void SetCursorPos(int32_t x, int32_t y) override;
    void Invalidate() override;

    // The last picture the engine presented (a copy).
    QImage Picture() const;
    int32_t PresentCount() const { return mPresents.load(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QPoint ClientPos(const QMouseEvent* event);
    void After(int32_t changed);

    CEditorApp* mApp;
    std::atomic<int32_t> mWidth{0}, mHeight{0};
    std::atomic<int32_t> mCursorX{0}, mCursorY{0};
    std::atomic<int32_t> mPresents{0};
    mutable std::mutex mImageLock;
    QImage mImage;
};

// A picture control: shows an image at its natural size in a sunken frame.
class PictureWnd : public QFrame {
    Q_OBJECT
public:
    PictureWnd(QWidget* parent, const QRect& outer, const QSize& client);
    void SetImage(const QImage& image);
    const QImage& Image() const { return mImage; }
    QRect ClientRect() const { return contentsRect(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    // Clicks go on to the parent (the picture has no notify style).
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

    QImage mImage;
};

// The minimap picture: the level's image with the camera marker on top.
class MinimapWnd : public PictureWnd {
    Q_OBJECT
public:
    MinimapWnd(CEditorApp* app, QWidget* parent, const QRect& outer);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    CEditorApp* mApp;
};

class AboutDlg : public QDialog {
    Q_OBJECT
public:
    explicit AboutDlg(QWidget* owner);
};

// An engine image as a Qt image (copied).
QImage ToQImage(const EngineImage& image);
// The key flags of a mouse or key event.
int32_t MouseKeyFlags(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers);
// The virtual-key number of a Qt key (0 for keys without one).
int32_t VirtualKeyOf(int key);
