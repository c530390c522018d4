#pragma once
// The editor program's one application object. It holds the engine object,
// the windows, the current mode and every tool setting the panels share, and
// it is the engine's listener: the engine's threads reach the program only
// through the private messages its listener operations post.
//
// The program keeps no level data: each gesture becomes an engine operation,
// and what the engine reports is shown. Everything but the listener
// operations runs on the user-interface thread.

#include <QObject>
#include <QString>

#include <atomic>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "Editor/EngineRecords.h"

class AWindow;
class CEditorEvent;
class MainWnd;
class MinimapWnd;
class PictureWnd;
class QAbstractButton;
class QPainter;
class QScrollArea;
class QTreeWidget;
class QWidget;
class StatusWnd;
class ViewWnd;

// Modes, in button order (button id = 256 + mode).
enum EditorMode : int32_t {
    kModeLevel = 0,
    kModeSurface = 1,
    kModeInlay = 2,
    kModeStaticObjects = 3,
    kModeUnits = 4,
    kModeZones = 5,
    kModeNone = 6,
};
constexpr int kModeCount = 6;
constexpr int kModeButtonId = 256;

class CEditorApp final : public QObject, public CEngineListener {
    Q_OBJECT
public:
    // Makes the engine object for the view; the default is the engine
    // library's ENGINE_CreateInstsnce. Tests give a recording engine.
    using EngineFactory = std::function<CEngine*(AWindow* view)>;

    CEditorApp();
    // Waits for a running task, releases the engine and the engine's lists.
    ~CEditorApp() override;

    // Builds the windows, creates the engine and starts it. False, with a
    // message shown (unless quiet), when a window or the engine cannot be made.
    bool Init(EngineFactory factory = {}, bool quiet = false);
    // Releases the engine (after the last task); the windows stay.
    void Shutdown();

    // ---- listener operations (any thread): they only post messages
    void BeginProgress(const char16_t* text, int32_t range) override;
    void StepProgress(int32_t done, int32_t total) override;
    void EndProgress(const char16_t* text) override;
    void SetStatusText(const char16_t* text) override;
    void OnTaskDone(EngineTaskResult result) override;

    // ---- shell (user-interface thread)
    void UpdateTaskState(bool done);
    // UM_TASK_DONE: the task's outcome, then UpdateTaskState(true).
    void TaskDone(const EngineTaskResult& result);
    void ShowEngineMessage(const QString& text, const QString& caption);
    void ForwardWheel(QWidget* from, const QPoint& globalPos, int delta);
    void ShowAbout();
    // Whether an engine task runs (from its start to its UM_TASK_DONE).
    bool TaskRunning() const { return mTaskRunning; }
    // How many tasks have ended (counted once the outcome, and the failure
    // message if any, is on show).
    int TasksEnded() const { return mTasksEnded; }
    // The main window is closing: true when it may close now; otherwise it
    // closes when the running task ends.
    bool RequestClose();

    // ---- modes and view input
    void SetMode(int32_t id);
    void PaintView();
    int32_t OnMouseMove(int32_t keys, int32_t x, int32_t y);
    int32_t OnButtonDown(int32_t keys, int32_t x, int32_t y);
    int32_t OnButtonUp(int32_t keys, int32_t x, int32_t y);
    int32_t OnDoubleClick(int32_t keys, int32_t x, int32_t y);
    void OnKeyDown(int32_t key, intptr_t lParam);
    int32_t OnWheel(int32_t delta);
    void SetDecalKind(int32_t kind);
    void SetDecalNewMode(int32_t flag);
    void SetObjectPlaceMode(int32_t flag);
    int32_t ApplyCoverParams();
    void RefreshObjectsMask();
    void InvalidateView();

    // ---- minimap
    void DrawCameraMarker(QPainter& painter);
    void MinimapClick(int32_t x, int32_t y);
    // Takes the camera from the engine and redraws the marker.
    void RefreshCameraMarker();

    // ---- LEVEL panel and level commands
    void RefreshLevelPanel();
    void CreateLevel();
    void LoadLevel(const LevelInfo* record);
    void SaveLevel(const LevelInfo* record);
    void ShowObjectGenerator();

    // ---- SURFACE panel
    void SelectSurfaceMaterial(int32_t material);
    void ArmPaintBrush();
    void ArmHeightBrush(int32_t type);
    void SetSurfaceSubMode(int32_t subMode);
    int32_t GetHeightBrushType();
    enum SyncDirection { kSyncRead, kSyncShow };
    SoundEmitterInfo* SyncEmitterFields(SoundEmitterInfo* record, SyncDirection direction);

    // ---- static objects panel
    int32_t PlaceSelectedObject(QTreeWidget* tree);
    void ShowSelectedObject(QWidget* panel);
    void ApplySelectedObject();
    void FillObjectTree();
    void SetRandomPick(int32_t on);
    void ShowModelPreview(QTreeWidget* tree);

    // ---- UNITS panel
    int32_t PlaceSelectedUnit(QTreeWidget* tree);
    void ShowSelectedUnit(QWidget* panel);
    // Gives the selected units the side and name of the panel; the field
    // then shows the name the unit got.
    void ApplySelectedUnit();
    // The status bar says so when a unit did not get the name typed (another
    // unit has it: it got a number).
    void SayUnitName(const QString& typed, const QString& got);
    void RefillUnitTree();
    void ShowUnitPreview(QTreeWidget* tree);

    // ---- object inlay panel
    void SyncDecalSliders(QWidget* panel);
    int32_t OnInlayKey(int32_t key);
    void ApplyDecalSliders(QWidget* panel, int code, int32_t position, int sliderId);
    void ResetInlayPanel(QWidget* panel);
    void FillTextureTree();
    void ApplyDecalTexture(QTreeWidget* tree, int32_t which);
    void ShowTexturePreview(QWidget* panel);

    // ---- game zones panel
    void SetZonesSubMode(QWidget* panel, int32_t flag);
    void EnableZonesGroup(QWidget* panel, bool on);
    void EnableCoverGroup(QWidget* panel, bool on);
    void EnableTriggerGroup(QWidget* panel, bool on);
    void EnableStrategicPointGroup(QWidget* panel, bool on);
    void SetZonesPlaceMode(int32_t flag);
    // CEngine::SetSubEditor; the status bar says when the switch dropped the
    // corners of an outline being clicked.
    void SwitchSubEditor(int32_t which, int32_t value);
    void ShowCornersDropped();
    // A word in the status bar's text field (what a command did).
    void ShowStatusWord(const QString& text);
    // Draws the minimap again once the events queued now are handled (after
    // a stroke, a placement or a deletion changed what it shows).
    void RequestMinimapRedraw();
    // The trigger name field: writable in place mode and while a trigger is
    // shown; outside place mode a changed name renames the trigger shown
    // (refused, with a message, when another trigger has it).
    void UpdateTriggerNameField();
    void RenameShownTrigger();
    // While a trigger is shown, the trigger controls follow the engine's
    // current trigger: shown again, or reset when it went (Escape, Delete,
    // another level); while placing, they keep the next trigger's record.
    void RefreshShownTrigger();
    // A trigger setting changed (shape, side, player, mask or the name typed):
    // while triggers are placed, the engine gets the new record at once, so
    // the corners of an outline begun under the old one go (as at a change
    // of mode) and the next click follows the panel.
    void TriggerSettingsChanged();
    CoverParams* ReadCoverParams();
    void ShowCoverParams(const CoverParams& record);
    TriggerParams* ReadTriggerParams();
    void ShowTriggerParams(const TriggerParams* record);
    StrategicPointParams* ReadStrategicPointParams();
    void ShowStrategicPointParams(const StrategicPointParams* record);
    // While a strategic point is shown, the panel follows the engine's
    // current point: shown again, or reset when it went (Delete, another
    // level).
    void RefreshShownPoint();

    // The panel of a mode.
    QWidget* Panel(int32_t mode) const { return mode >= 0 && mode < kModeCount ? mhPanels[mode] : nullptr; }
    // Shows an engine image in the preview picture (the editor owns it).
    void ShowPreviewImage(EngineImage* image);

    // ---- members (the panels read and write them directly, in place of
    // data hung on each window)
    CEngine* mpEngine = nullptr;
    MainWnd* mhMainWnd = nullptr;
    ViewWnd* mhViewWnd = nullptr;
    MinimapWnd* mhMinimapWnd = nullptr;
    PictureWnd* mhPreviewWnd = nullptr;
    QAbstractButton* mhModeButtons[kModeCount] = {};
    QWidget* mhPanels[kModeCount] = {};
    // The column the panels stand in (ours: it scrolls on low screens).
    QScrollArea* mhPanelColumn = nullptr;
    StatusWnd* mhStatusWnd = nullptr;
    int32_t mMode = kModeLevel;
    int32_t mSurfaceMode = 0;
    int32_t mDecalKind = 0;
    int32_t mDecalEditExisting = 0;
    int32_t mObjectSelectMode = 0;
    int32_t mSoundPickMode = 0;
    int32_t mPaintRadius = 30, mPaintPressure = 100;
    // Strength position 70 is +2.0: the raise-and-lower brush raises until
    // the slider is moved below its middle mark.
    int32_t mHeightRadius = 50, mHeightStrength = 70;
    // Slider positions that agree with mDecalParams (the grid position of
    // step 0.5 is 4, the scale position of stretch 1.0 is 3).
    DecalParams mDecalParams{0.5f, 1.0f, 1.0f, 1.0f};
    int32_t mDecalUPos, mDecalVPos, mDecalGridPos, mDecalScalePos;
    Vector3 mCursorPoint, mCameraPos, mCameraDir;
    int32_t mLastMouseX = 0, mLastMouseY = 0;
    // The part of a wheel notch gathered from finer wheel steps.
    int32_t mWheelRest = 0;
    NameTreeNode* mpTextureTree = nullptr;
    NameTreeNode* mpObjectTrees[3] = {};
    UnitListNode* mpUnitList = nullptr;
    int32_t mObjectCategory = 0;
    QString mLevelName;
    int32_t mRandomPick = 0;
    // Copies of the names, taken again whenever the trees or the category change.
    std::vector<std::u16string> mRandomNames;
    // The category the objects tree shows (-1 none), and the leaves marked
    // in each category's tree when it was last replaced.
    int32_t mShownObjectCategory = -1;
    std::set<std::u16string> mCheckedObjectNames[3];
    int32_t mTaskFinished = 0;
    int32_t mZonesMode = 1;
    int32_t mZonesPlaceMode = 0;
    // Whether the zones panel shows a selected trigger, and its name.
    bool mTriggerShown = false;
    QString mShownTriggerName;
    // Whether the zones panel shows a strategic point of the level.
    bool mPointShown = false;
    int32_t mLevelFormatFlag = 0;

    // The records the game zones panel fills again for every use.
    CoverParams mCoverParams{};
    TriggerParams mTriggerParams{};
    StrategicPointParams mStrategicPointParams{};

private:
    void Post(QObject* receiver, CEditorEvent* event);
    // A level task was asked for: true when the engine started it.
    bool StartTask(const std::function<bool()>& start, const QString& levelName, int32_t formatFlag);
    void SetLevelCommandsEnabled(bool on);
    void ReleaseEngineLists();
    void ShowTaskFailure(const EngineTaskResult& result, bool modal);
    void Fatal(const QString& what);

    bool mTaskRunning = false;
    int mTasksEnded = 0;
    // The status bar shows a word of ShowStatusWord (not a task's outcome).
    bool mStatusWordShown = false;
    bool mMinimapRedrawPending = false;
    int mPanelScroll[kModeCount] = {};
    bool mCloseRequested = false;
    bool mQuiet = false;
    bool mShutDown = false;
    // The engine object came from the engine library (not a test's), so the
    // program frees it at the end.
    bool mOwnsEngine = false;
    // The name and format flag the running task gives the level on success.
    QString mPendingLevelName;
    int32_t mPendingFormatFlag = 0;
    QStringList mEngineMessages;
};

// The one application object of the program (null before CreateEditorApp).
CEditorApp* GetEditorApp();

// Makes the application object, keeps it and runs Init; null when Init failed
// (a message was shown).
CEditorApp* CreateEditorApp(CEditorApp::EngineFactory factory = {}, bool quiet = false);
// Deletes the object CreateEditorApp made.
void DestroyEditorApp();
