#pragma once
// The six tool panels and the builders their controls are made with. A
// panel is a modeless panel widget inside the main window: made hidden and
// disabled, shown and enabled while its mode is active, refreshed on
// UM_PANEL_REFRESH (sent synchronously), and deaf to its own commands while
// hidden. Every control carries its id as its object name.

#include <QFrame>
#include <QRect>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>

class CEditorApp;
class CUpDown;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;
class QTreeWidget;

// ---- control builders (positions in pixels inside the parent)
QPushButton* MakePushButton(QWidget* parent, int id, const QRect& r, const QString& text = QString());
// A push-like check box, or a push-like radio button (exclusive among the
// exclusive buttons of the same parent).
QPushButton* MakeToggle(QWidget* parent, int id, const QRect& r, bool exclusive, const QString& text = QString());
// A place toggle (a click places rather than selects): pressed, it stands out
// in a colour of its own.
QPushButton* MakePlaceToggle(QWidget* parent, int id, const QRect& r);
QLabel* MakeLabel(QWidget* parent, int id, const QRect& r, const QString& text = QString(),
                  Qt::Alignment align = Qt::AlignLeft | Qt::AlignVCenter);
QSlider* MakeTrackbar(QWidget* parent, int id, const QRect& r);
// The label beside a slider that shows its value (right-aligned).
QLabel* MakeValueLabel(QWidget* parent, int sliderId, const QRect& r);
// Sets the text of a slider's value label.
void ShowSliderValue(const QWidget* panel, int sliderId, const QString& text);
QLineEdit* MakeEdit(QWidget* parent, int id, const QRect& r);
QTreeWidget* MakeTreeView(QWidget* parent, int id, const QRect& r);
// A report list view; an empty column list hides the header (one column).
QTreeWidget* MakeListView(QWidget* parent, int id, const QRect& r, const QStringList& columns);
QGroupBox* MakeGroupBox(QWidget* parent, int id, const QRect& r, const QString& title);
CUpDown* MakeUpDown(QWidget* parent, int id, const QRect& r, Qt::Orientation orientation);

// The common part of the six panels.
class CPanel : public QFrame {
    Q_OBJECT
public:
    CPanel(CEditorApp* app, QWidget* parent, const QString& title);
    CEditorApp* App() const { return mApp; }

    // A command of a control (WM_COMMAND); the answer of the dialog procedure.
    virtual int Command(int id) = 0;
    // A trackbar's horizontal-scroll message with its code and position.
    virtual int HScroll(QSlider* trackbar, int code, int position);
    // UM_PANEL_REFRESH; false for a panel that does not handle it.
    virtual bool Refresh() { return false; }
    // Commands are handled only while the panel is shown.
    int DispatchCommand(int id);

protected:
    bool event(QEvent* event) override;
    // Connects a button's clicks, a trackbar's moves or an up-down's scrolls
    // to the panel's handlers.
    void Wire(QPushButton* button);
    void Wire(QSlider* trackbar);

private:
    CEditorApp* mApp;
};

// LEVEL (template 129).
class LevelPanel : public CPanel {
    Q_OBJECT
public:
    LevelPanel(CEditorApp* app, QWidget* parent);
    int Command(int id) override;  // LevelPanelCommand
    bool Refresh() override;
};

// SURFACE (dialog 134).
class SurfacePanel : public CPanel {
    Q_OBJECT
public:
    SurfacePanel(CEditorApp* app, QWidget* parent);
    int Command(int id) override;
    int HScroll(QSlider* trackbar, int code, int position) override;
    bool Refresh() override;
    // Type -1 shows the paint brush, 0..2 a height brush.
    void ShowBrushControls(int type);
    void ShowSoundControls();
    // The material buttons' pictures: the level's materials 1 to 4.
    void ShowMaterialSwatches();
    // The up-down nudge of a period or dispersion field.
    void NudgeField(int upDownId, int32_t delta);
    // A click in the sound list.
    void ListClicked();
};

// Object inlay (dialog 136).
class InlayPanel : public CPanel {
    Q_OBJECT
public:
    InlayPanel(CEditorApp* app, QWidget* parent);
    int Command(int id) override;
    int HScroll(QSlider* trackbar, int code, int position) override;
    bool Refresh() override;
};

// Static objects (dialog 135).
class StaticObjectsPanel : public CPanel {
    Q_OBJECT
public:
    StaticObjectsPanel(CEditorApp* app, QWidget* parent);
    int Command(int id) override;
    bool Refresh() override;
};

// UNITS (dialog 133).
class UnitsPanel : public CPanel {
    Q_OBJECT
public:
    UnitsPanel(CEditorApp* app, QWidget* parent);
    int Command(int id) override;
    bool Refresh() override;
};

// Game zones (dialog 137); it does not handle UM_PANEL_REFRESH.
class ZonesPanel : public CPanel {
    Q_OBJECT
public:
    ZonesPanel(CEditorApp* app, QWidget* parent);
    int Command(int id) override;
    int HScroll(QSlider* trackbar, int code, int position) override;
    // An amount nudge of up-down of the ammunition or the fuel.
    void NudgeAmount(int upDownId, int32_t delta);
};

// Makes the panel of a mode (LevelPanelProc, SurfacePanelProc, ...).
CPanel* CreatePanel(int mode, CEditorApp* app, QWidget* parent);
