#pragma once
// The editor's private messages, its string table, icons and bitmaps, and the
// mouse-key flags and virtual-key numbers it passes to the engine.

#include <QEvent>
#include <QIcon>
#include <QList>
#include <QPixmap>
#include <QString>

#include <cstdint>

#include "Editor/EngineRecords.h"

class QWidget;

// Private messages; each travels as a QEvent of the same type number.
enum EditorMessage : int {
    UM_PROGRESS_BEGIN = 1124,
    UM_PROGRESS_STEP = 1125,
    UM_TASK_DONE = 1126,
    UM_STATUS_LABEL = 1127,
    UM_STATUS_TEXT = 1128,
    UM_PANEL_REFRESH = 1129,
    UM_CURSOR_POS = 1130,
    // Ours: a message of the engine (its message hook), shown by the main window.
    UM_ENGINE_MESSAGE = 1131,
};

// A private message. Texts are copied on the sending thread, so the sender
// may free its text as soon as the call returns.
class CEditorEvent : public QEvent {
public:
    explicit CEditorEvent(int type, intptr_t wParam = 0) : QEvent(QEvent::Type(type)), mWParam(wParam) {}
    // A wide text of the engine, or none (null).
    void SetText(const char16_t* text) {
        mHasText = text != nullptr;
        mText = text ? QString::fromUtf16(text) : QString();
    }

    intptr_t mWParam;
    bool mHasText = false;
    QString mText;
    QString mCaption;
    EngineTaskResult mResult{};
    const Vector3* mPoint = nullptr;  // UM_CURSOR_POS, sent synchronously
};

// Mouse-key flags of the view's messages.
enum KeyFlag : int32_t { MK_LBUTTON = 1, MK_RBUTTON = 2, MK_SHIFT = 4, MK_CONTROL = 8, MK_MBUTTON = 16 };

// Virtual-key numbers the engine and the panels compare with.
enum VirtualKey : int32_t { VK_DELETE = 46 };

// The string table.
QString EditorString(int id);

// Icons and bitmaps of the program's resources (our own pictures).
QIcon EditorIcon(int id);
QPixmap EditorBitmap(int id);
// An image list: the bitmap cut into images of the given width.
QList<QIcon> EditorImageList(int bitmapId, int width);

// The object name a control carries: its id in decimal.
inline QString ControlName(int id) { return QString::number(id); }
// The label beside a slider that shows the value the slider stands for.
inline QString ValueLabelName(int sliderId) { return ControlName(sliderId) + QStringLiteral(".value"); }
