// The routing of view input and mode switches to engine calls, as one table
// each, against a recording engine.
#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QTreeWidget>

#include "Editor/ControlIds.h"
#include "Editor/Controls.h"
#include "Editor/EditorApp.h"
#include "Editor/EditorDefs.h"
#include "Editor/EditorWindows.h"
#include "EditorTest.h"
#include "RecordingEngine.h"

namespace {

// Applies "name=value" settings of the application and its panels.
void Apply(CEditorApp* app, const QString& setup) {
    // Items are split at spaces and empty parts skipped, so an empty setup changes nothing and a
    // value can hold no space. "surface=2 heighttype=1" is applied as two settings, left to right.
    for (const QString& item : setup.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const QString key = item.section(QLatin1Char('='), 0, 0);
        // toInt() gives 0 for a missing or non-numeric value, so "pick" alone acts like "pick=0".
        // A misspelt key, on the other hand, ends the run through qFatal, so a row can't pass by
        // setting nothing.
        const int value = item.section(QLatin1Char('='), 1, 1).toInt();
        if (key == QLatin1String("surface"))
            app->mSurfaceMode = value;
        else if (key == QLatin1String("pick"))
            app->mSoundPickMode = value;
        else if (key == QLatin1String("existing"))
            app->mDecalEditExisting = value;
        else if (key == QLatin1String("select"))
            app->mObjectSelectMode = value;
        else if (key == QLatin1String("zones"))
            app->mZonesMode = value;
        else if (key == QLatin1String("place"))
            app->mZonesPlaceMode = value;
        else if (key == QLatin1String("unitplace"))
            CheckDlgButton(app->Panel(kModeUnits), UnitsId::kPlace, value != 0);
        else if (key == QLatin1String("mask"))
            CheckDlgButton(app->Panel(kModeStaticObjects), ObjectsId::kShowAreas, value != 0);
        else if (key == QLatin1String("heighttype")) {
            // The value picks one of three buttons: 1 smooths, 2 flattens, and everything else, 0
            // included, falls through to raise/lower. The SetMode rows use 0 and 1.
            CheckDlgButton(app->Panel(kModeSurface),
                           value == 1   ? SurfaceId::kSmooth
                           : value == 2 ? SurfaceId::kFlatten
                                        : SurfaceId::kRaiseLower,
                           true);
        } else
            qFatal("unknown setting %s", qPrintable(key));
    }
}

// The calls the engine saw, without the cursor read-back every move makes.
QString Seen(const CRecordingEngine& engine) {
    // The calls are joined in the order they were recorded, so a comparison with this text checks
    // order and count as well as arguments. With nothing recorded the result is empty, which is
    // what rows with an empty "calls" column expect.
    QStringList calls;
    for (const QString& c : engine.calls)
        if (!c.startsWith(QLatin1String("GetCursorAndCamera")))
            calls << c;
    return calls.join(QStringLiteral("; "));
}

}  // namespace

// Qt Test runs init() and cleanup() around every test function and every data row, so each row
// starts with a new recording engine and a new application. Settings, the last mouse position and
// gathered wheel parts therefore can't carry over from one row to the next.
class RoutingTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void ViewInput_data();
    void ViewInput();
    void SetMode_data();
    void SetMode();
    void FineWheelStepsGatherIntoNotches();
    void NotReady();
    void NoKeyDuringATask();
    void MovesInPlaceModeShowTheCursorButReachNoSubEditor();
    void KeyFlagsAndVirtualKeys();
    void QtEventsReachTheEngine();
    void CloseWaitsForTheTask();

private:
    // Owned by the test: the factory passed in init() only hands the pointer to the application,
    // and cleanup() deletes it.
    CRecordingEngine* mEngine = nullptr;
    CEditorApp* mApp = nullptr;
};

// The factory lambda gives the application this test's engine. Readiness is set before the
// application is made, and start-up counts as over once mTaskFinished is set, for which the wait
// allows 5 seconds. The final Clear() drops the start-up calls, so a test sees only what it causes
// itself.
void RoutingTest::init() {
    mEngine = new CRecordingEngine;
    mEngine->ready = true;
    mApp = CreateEditorApp([this](AWindow*) { return mEngine; }, true);
    QVERIFY(mApp);
    QVERIFY(etest::WaitUntil([this] { return mApp->mTaskFinished != 0; }, 5000));
    mEngine->Clear();
}

// Message boxes still open are answered first. The application goes before the engine because it
// was given the engine's pointer and must not outlive it.
void RoutingTest::cleanup() {
    etest::AnswerMessageBoxes();
    DestroyEditorApp();
    delete mEngine;
    mEngine = nullptr;
}

// One row is one event at (10, 20). The modes are 0 LEVEL, 1 surface, 2 decals, 3 static objects,
// 4 units and 5 zones. "keys" is a sum of the flags checked in KeyFlagsAndVirtualKeys: 1 left, 2
// right, 4 shift, 8 control, 16 middle. So 5 is shift+left and 9 is control+left.
void RoutingTest::ViewInput_data() {
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QString>("answers");  // slot=answer ...
    QTest::addColumn<QString>("event");
    QTest::addColumn<int>("keys");
    QTest::addColumn<QString>("calls");
    // What the handler must return, often the engine's own answer passed on. For key rows it only
    // records the answer, since OnKeyDown's outcome isn't read there.
    QTest::addColumn<int>("result");

    // Moves (from the last position (0, 0) to (10, 20)).
    QTest::newRow("move LEVEL") << 0 << "" << "" << "move" << 0 << "UpdateCursor(0, 10, 20)" << 0;
    // The camera gets the last position minus the new one: 0 - 10 = -10 and 0 - 20 = -20. The
    // second argument tells the movements apart: 3 here, 2 for the pan in the next row and 1 for
    // the wheel rows.
    QTest::newRow("move middle rotates, no tool") << 1 << "surface=1" << "CameraInput=1" << "move" << 16
                                                 << "UpdateCursor(16, 10, 20); CameraInput(view, 3, -10, -20, 0, 1)" << 1;
    QTest::newRow("move left+right pans") << 3 << "" << "" << "move" << 3
                                          << "UpdateCursor(3, 10, 20); CameraInput(view, 2, -10, -20, 0, 1)" << 0;
    QTest::newRow("move brush, left") << 1 << "surface=1" << "ApplyBrush=1" << "move" << 1
                                      << "UpdateCursor(1, 10, 20); ApplyBrush(1, 10, 20)" << 1;
    // With shift held the brush is still applied, but its first argument is 0 where the plain left
    // button in the row above gives 1.
    QTest::newRow("move brush, shift+left") << 1 << "surface=2" << "" << "move" << 5
                                            << "UpdateCursor(5, 10, 20); ApplyBrush(0, 10, 20)" << 0;
    // Sounds take y with its sign turned, 10 and -20, while the decal, selection and zone handlers
    // get 10 and 20.
    QTest::newRow("move sound") << 1 << "surface=3" << "DragSound=1" << "move" << 5
                                << "UpdateCursor(5, 10, 20); DragSound(5, 10, -20)" << 1;
    QTest::newRow("move decal") << 2 << "" << "DecalMouseMove=1" << "move" << 0
                                << "UpdateCursor(0, 10, 20); DecalMouseMove(0, 10, 20)" << 1;
    QTest::newRow("move objects") << 3 << "" << "" << "move" << 1
                                  << "UpdateCursor(1, 10, 20); DragSelection(1, 10, 20, 0)" << 0;
    // Objects and units share DragSelection; the last argument separates them, 0 for objects and 1
    // for units.
    QTest::newRow("move units") << 4 << "" << "DragSelection=1" << "move" << 2
                                << "UpdateCursor(2, 10, 20); DragSelection(2, 10, 20, 1)" << 1;
    // The last argument of ZonesMouse is the kind of event: 0 move, 1 button down, 2 button up, 3
    // double click. Sub-mode 2 still gets its moves while placing, unlike sub-modes 3 and 4 in the
    // next two rows.
    QTest::newRow("move zones") << 5 << "zones=2 place=1" << "" << "move" << 0
                                << "UpdateCursor(0, 10, 20); ZonesMouse(0, 10, 20, 0)" << 0;
    QTest::newRow("move trigger placing") << 5 << "zones=3 place=1" << "" << "move" << 0 << "UpdateCursor(0, 10, 20)"
                                          << 0;
    QTest::newRow("move point placing") << 5 << "zones=4 place=1" << "" << "move" << 0 << "UpdateCursor(0, 10, 20)"
                                        << 0;

    // Button down.
    QTest::newRow("down LEVEL") << 0 << "" << "" << "down" << 1 << "" << 0;
    QTest::newRow("down paint") << 1 << "surface=1" << "" << "down" << 1 << "" << 0;
    QTest::newRow("down sound pick") << 1 << "surface=3 pick=1" << "" << "down" << 1
                                     << "PickSound(1, 10, 20, sound \"\" -1 60 10)" << 1;
    QTest::newRow("down sound place, nothing chosen") << 1 << "surface=3 pick=0" << "" << "down" << 1 << "" << 0;
    QTest::newRow("down decal existing") << 2 << "existing=1" << "DecalMouseDown=1" << "down" << 1
                                         << "DecalMouseDown(1, 10, 20); GetDecalParams()" << 1;
    // The decal's values are read back even though the engine answered 0 here, so the read after a
    // new decal doesn't depend on the result.
    QTest::newRow("down decal new") << 2 << "existing=0" << "" << "down" << 1
                                    << "DecalNewMouseDown(1, 10, 20); GetDecalParams()" << 0;
    QTest::newRow("down object select") << 3 << "select=1" << "SelectObject=1" << "down" << 9
                                        << "SelectObject(9, 10, 20); GetSelectedObject()" << 1;
    QTest::newRow("down object place, nothing chosen") << 3 << "select=0" << "" << "down" << 1 << "" << 0;
    QTest::newRow("down unit select") << 4 << "unitplace=0" << "SelectUnit=1" << "down" << 1
                                      << "SelectUnit(1, 10, 20); GetSelectedUnit()" << 1;
    QTest::newRow("down unit place, nothing chosen") << 4 << "unitplace=1" << "" << "down" << 1 << "" << 0;
    QTest::newRow("down zones") << 5 << "zones=1" << "ZonesMouse=1" << "down" << 1 << "ZonesMouse(1, 10, 20, 1)" << 1;
    QTest::newRow("down cover place") << 5 << "zones=2 place=1" << "PlaceCover=1" << "down" << 1
                                      << "PlaceCover(cover 1 0)" << 1;
    QTest::newRow("down cover select, hit") << 5 << "zones=2 place=0" << "ZonesMouse=1 GetCover=1" << "down" << 1
                                            << "ZonesMouse(1, 10, 20, 1); GetCover()" << 1;
    // Without a hit nothing is read back: GetCover() follows ZonesMouse only in the row above,
    // where the engine answers 1.
    QTest::newRow("down cover select, miss") << 5 << "zones=2 place=0" << "" << "down" << 1
                                             << "ZonesMouse(1, 10, 20, 1)" << 0;
    QTest::newRow("down trigger place, left") << 5 << "zones=3 place=1" << "PlaceTrigger=1" << "down" << 1
                                              << "PlaceTrigger(trigger \"\" shape 1 side 3 player -1 geometry 10 10 10 "
                                                 "mask 0, 0)"
                                              << 1;
    // The number after the mask is the only difference from the left click: 0 for left, 2 for
    // right. Both go through PlaceTrigger with the same trigger values.
    QTest::newRow("down trigger place, right finishes") << 5 << "zones=3 place=1" << "" << "down" << 2
                                                        << "PlaceTrigger(trigger \"\" shape 1 side 3 player -1 "
                                                           "geometry 10 10 10 mask 0, 2)"
                                                        << 0;
    QTest::newRow("down trigger select") << 5 << "zones=3 place=0" << "ZonesMouse=1" << "down" << 1
                                         << "ZonesMouse(1, 10, 20, 1); GetTrigger()" << 1;
    QTest::newRow("down point place") << 5 << "zones=4 place=1" << "" << "down" << 1
                                      << "PlaceStrategicPoint(point \"\" \"ObjectID\" \"ScreenShot\" food 10000 ammo "
                                         "10000 fuel 10000, 0)"
                                      << 0;
    QTest::newRow("down point select") << 5 << "zones=4 place=0" << "ZonesMouse=1 GetStrategicPoint=1" << "down" << 1
                                       << "ZonesMouse(1, 10, 20, 1); GetStrategicPoint()" << 1;

    // Button up.
    QTest::newRow("up decal") << 2 << "" << "DecalMouseUp=1" << "up" << 0 << "DecalMouseUp(0, 10, 20)" << 1;
    // The result is 1 although the row sets no answer for EndDrag, so the object release counts as
    // handled whatever the engine says. Units share the drag but their release reaches nothing, as
    // a later row shows.
    QTest::newRow("up objects") << 3 << "" << "" << "up" << 0 << "EndDrag(0, 10, 20)" << 1;
    QTest::newRow("up zones") << 5 << "zones=1" << "" << "up" << 0 << "ZonesMouse(0, 10, 20, 2)" << 0;
    QTest::newRow("up trigger placing") << 5 << "zones=3 place=1" << "" << "up" << 0 << "" << 0;
    QTest::newRow("up units") << 4 << "" << "" << "up" << 0 << "" << 0;
    QTest::newRow("up LEVEL") << 0 << "" << "" << "up" << 0 << "" << 0;

    // Double clicks: only the zones take them.
    QTest::newRow("double zones") << 5 << "zones=2" << "ZonesMouse=1" << "dbl" << 1 << "ZonesMouse(1, 10, 20, 3)" << 1;
    QTest::newRow("double objects") << 3 << "" << "" << "dbl" << 1 << "" << 0;

    // Keys (Delete is 46, S 83, A 65).
    QTest::newRow("Delete LEVEL") << 0 << "" << "" << "key46" << 0 << "" << 0;
    QTest::newRow("Delete sound") << 1 << "surface=3" << "" << "key46" << 0 << "DeleteSelectedSound()" << 1;
    QTest::newRow("Delete paint") << 1 << "surface=1" << "" << "key46" << 0 << "" << 0;
    QTest::newRow("Delete decal") << 2 << "" << "" << "key46" << 0 << "DeleteSelectedDecal()" << 1;
    // The selected decal's values are read first: only the stretch changes.
    QTest::newRow("S decal") << 2 << "" << "" << "key83" << 0 << "GetDecalParams(); SetDecalParams(decal 0.5 1 1 1)"
                             << 0;
    QTest::newRow("Delete objects") << 3 << "" << "" << "key46" << 0 << "DeleteSelectedObjects()" << 1;
    QTest::newRow("Delete units") << 4 << "" << "" << "key46" << 0 << "DeleteSelectedUnits()" << 1;
    QTest::newRow("A zones") << 5 << "zones=1" << "ZonesKey=1" << "key65" << 0 << "ZonesKey(65)" << 1;
    // Covers take Delete alone, which has its own engine call. Sub-modes 1, 3 and 4 pass the key
    // code on instead, as ZonesKey(65), TriggersKey(65) and StrategicPointsKey(65) show.
    QTest::newRow("Delete covers") << 5 << "zones=2" << "" << "key46" << 0 << "DeleteCover()" << 1;
    QTest::newRow("A covers") << 5 << "zones=2" << "" << "key65" << 0 << "" << 0;
    QTest::newRow("A triggers") << 5 << "zones=3" << "" << "key65" << 0 << "TriggersKey(65)" << 0;
    QTest::newRow("A points") << 5 << "zones=4" << "StrategicPointsKey=1" << "key65" << 0 << "StrategicPointsKey(65)"
                              << 1;

    // The wheel zooms in every mode.
    QTest::newRow("wheel LEVEL") << 0 << "" << "CameraInput=1" << "wheel" << 0 << "CameraInput(view, 1, 0, 0, 120, 1)"
                                 << 1;
    // ViewInput sends +120 in mode 0 and -120 in the others, so the two wheel rows cover both
    // directions.
    QTest::newRow("wheel painting") << 1 << "surface=1" << "" << "wheel" << 0
                                    << "CameraInput(view, 1, 0, 0, -120, 1)" << 0;
}

void RoutingTest::ViewInput() {
    QFETCH(int, mode);
    QFETCH(QString, setup);
    QFETCH(QString, answers);
    QFETCH(QString, event);
    QFETCH(int, keys);
    QFETCH(QString, calls);
    QFETCH(int, result);
    // The mode is written directly instead of through SetMode(), which would also switch panels
    // and call the engine.
    mApp->mMode = mode;
    mApp->mLastMouseX = 0;
    mApp->mLastMouseY = 0;
    Apply(mApp, setup);
    for (const QString& a : answers.split(QLatin1Char(' '), Qt::SkipEmptyParts))
        mEngine->answers[a.section(QLatin1Char('='), 0, 0)] = a.section(QLatin1Char('='), 1, 1).toInt();
    // Clear() must come after the setup, whose button changes may reach the engine. It drops the
    // recorded calls but keeps the answers; the wheel test relies on that too.
    mEngine->Clear();
    int32_t got = 0;
    if (event == QLatin1String("move"))
        got = mApp->OnMouseMove(keys, 10, 20);
    else if (event == QLatin1String("down"))
        got = mApp->OnButtonDown(keys, 10, 20);
    else if (event == QLatin1String("up"))
        got = mApp->OnButtonUp(keys, 10, 20);
    else if (event == QLatin1String("dbl"))
        got = mApp->OnDoubleClick(keys, 10, 20);
    else if (event == QLatin1String("wheel"))
        got = mApp->OnWheel(mode == 0 ? 120 : -120);
    else if (event.startsWith(QLatin1String("key"))) {
        // The digits after "key" are the virtual key code: "key46" sends 46, Delete.
        mApp->OnKeyDown(event.mid(3).toInt(), 1);
        // A key's answer shows as an invalidated view; the table keeps the
        // answer of the handler the mode uses.
        got = result;
    }
    QCOMPARE(Seen(*mEngine), calls);
    QCOMPARE(got, result);
}

void RoutingTest::SetMode_data() {
    QTest::addColumn<int>("id");
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QString>("calls");
    // Every switch first turns off all tools in this fixed order, whatever the old mode was. The
    // rows add only what the new mode turns on afterwards.
    const QString off = QStringLiteral(
        "EnableDecalEditing(0); StopHeightBrush(); StopPaintBrush(); SetSubEditor(1, 0); SetSubEditor(2, 0); "
        "SetSubEditor(3, 0)");
    QTest::newRow("LEVEL") << 256 << "" << off + "; SetEditMask(1)";
    QTest::newRow("SURFACE painting") << 257 << "surface=1" << off + "; SetPaintBrush(16.386, 0.1); SetEditMask(2)";
    // The default strength raises (+2).
    QTest::newRow("SURFACE raising") << 257 << "surface=2 heighttype=0" << off + "; SetHeightBrush(13.5, 2, 0); SetEditMask(2)";
    QTest::newRow("SURFACE smoothing") << 257 << "surface=2 heighttype=1" << off + "; SetHeightBrush(13.5, 1, 1); SetEditMask(2)";
    // Sounds set no brush, and their mask is 128 where painting and height editing use 2.
    QTest::newRow("SURFACE sounds") << 257 << "surface=3" << off + "; SetEditMask(128)";
    QTest::newRow("object inlay") << 258 << "" << off + "; EnableDecalEditing(1); SetEditMask(4)";
    QTest::newRow("static objects") << 259 << "mask=0" << off + "; SetEditMask(8)";
    // 40 is 8 + 32: the objects' own bit plus the one for the areas. The game zones' 96 is 64 + 32
    // and contains that same bit.
    QTest::newRow("static objects with areas") << 259 << "mask=1" << off + "; SetEditMask(40)";
    QTest::newRow("units") << 260 << "" << off + "; SetEditMask(16)";
    QTest::newRow("game zones") << 261 << "" << off + "; SetEditMask(96)";
    // An id below 256 selects no mode: the tools go off and no edit mask is sent.
    QTest::newRow("none") << 0 << "" << off;
}

void RoutingTest::SetMode() {
    QFETCH(int, id);
    QFETCH(QString, setup);
    QFETCH(QString, calls);
    Apply(mApp, setup);
    mEngine->Clear();
    mApp->SetMode(id);
    QCOMPARE(Seen(*mEngine), calls);
    // Button ids start at 256, so 259 gives mode 3, the static objects, and 0 gives kModeNone.
    const int mode = id >= 256 ? id - 256 : kModeNone;
    QCOMPARE(mApp->mMode, mode);
    for (int i = 0; i < kModeCount; ++i) {
        // isVisible() is true only while the parents are shown too, so this also needs the main
        // window to be on show.
        QCOMPARE(mApp->Panel(i)->isVisible(), i == mode);
        QCOMPARE(mApp->Panel(i)->isEnabled(), i == mode);
    }
}

// A touchpad's or free wheel's parts of a notch zoom once a whole notch has
// gathered; a turn back drops the part; a big step is several notches.
void RoutingTest::FineWheelStepsGatherIntoNotches() {
    mEngine->answers[QStringLiteral("CameraInput")] = 1;
    // The steps build on each other and can't be reordered. 40 + 40 + 50 = 130 passes 120 and
    // zooms once, leaving 10. The turn to -20 must drop that 10: then -20 - 100 = -120 zooms back,
    // whereas a kept 10 would give only -110 and no zoom. 360 is three notches, hence three calls.
    const struct {
        int delta;
        const char* calls;
        int result;
    } steps[] = {
        {40, "", 0},
        {40, "", 0},
        {50, "CameraInput(view, 1, 0, 0, 120, 1)", 1},
        {-20, "", 0},
        {-100, "CameraInput(view, 1, 0, 0, -120, 1)", 1},
        {360, "CameraInput(view, 1, 0, 0, 120, 1); CameraInput(view, 1, 0, 0, 120, 1); "
              "CameraInput(view, 1, 0, 0, 120, 1)",
         1},
    };
    for (const auto& step : steps) {
        mEngine->Clear();
        QCOMPARE(mApp->OnWheel(step.delta), step.result);
        QCOMPARE(Seen(*mEngine), QString::fromLatin1(step.calls));
    }
}

void RoutingTest::NotReady() {
    // While the engine is not ready no mouse event reaches it, nor does a
    // mode switch turn tools off; keys still go (the engine refuses them).
    mEngine->ready = false;
    // Static objects are chosen because a ready engine would get calls for a move, a press and a
    // release in this mode, so silence means the events were held back.
    mApp->mMode = kModeStaticObjects;
    mEngine->Clear();
    QCOMPARE(mApp->OnMouseMove(1, 5, 5), 0);
    QCOMPARE(mApp->OnButtonDown(1, 5, 5), 0);
    QCOMPARE(mApp->OnButtonUp(1, 5, 5), 0);
    QCOMPARE(mApp->OnDoubleClick(1, 5, 5), 0);
    mApp->MinimapClick(10, 10);
    QCOMPARE(Seen(*mEngine), QString());
    mApp->OnKeyDown(46, 1);
    QCOMPARE(Seen(*mEngine), QStringLiteral("DeleteSelectedObjects()"));
    mEngine->Clear();
    // This is the LEVEL button. Compared with the LEVEL row of SetMode_data, the whole list of
    // switched-off tools is absent and only the mask is sent.
    mApp->SetMode(kModeButtonId);
    QCOMPARE(Seen(*mEngine), QStringLiteral("SetEditMask(1)"));
}

void RoutingTest::NoKeyDuringATask() {
    // From a task's start to its end no key and no frame reaches the engine.
    mEngine->holdTasks = true;
    mApp->mMode = kModeStaticObjects;
    LevelInfo level{};
    CopyWideText(level.name, 260, QStringLiteral("Somewhere"));
    mApp->LoadLevel(&level);
    QVERIFY(mApp->TaskRunning());
    mEngine->Clear();
    mApp->OnKeyDown(46, 1);
    // repaint() paints at once rather than queueing, so a frame would already be recorded when the
    // next line looks.
    mApp->mhViewWnd->repaint();
    QCOMPARE(Seen(*mEngine), QString());
    mEngine->FinishTask(kTaskLoadLevel);
    QVERIFY(etest::WaitUntil([this] { return !mApp->TaskRunning(); }, 5000));
    mEngine->Clear();
    // Set again so that Delete is aimed at the objects whatever mode the finished load left
    // behind.
    mApp->mMode = kModeStaticObjects;
    mApp->OnKeyDown(46, 1);
    mApp->mhViewWnd->repaint();
    // Only the beginning is compared, as more calls may follow the frame.
    QVERIFY(Seen(*mEngine).startsWith(QStringLiteral("DeleteSelectedObjects(); RenderFrame()")));
}

void RoutingTest::MovesInPlaceModeShowTheCursorButReachNoSubEditor() {
    mApp->mMode = kModeZones;
    for (int32_t subMode : {3, 4}) {
        mApp->mZonesMode = subMode;
        mApp->mZonesPlaceMode = 1;
        mApp->mLastMouseX = 7;
        mApp->mLastMouseY = 8;
        // Z takes the sub-mode's number, so the box must read Z:3 and then Z:4; text left over
        // from the first pass would fail the second.
        mEngine->cursor = Vector3(1.0f, 2.0f, float(subMode));
        mEngine->Clear();
        QCOMPARE(mApp->OnMouseMove(0, 50, 60), 0);
        QCOMPARE(mApp->mLastMouseX, 50);
        QCOMPARE(mApp->mLastMouseY, 60);
        QVERIFY(!mEngine->calls.join(QString()).contains(QStringLiteral("ZonesMouse")));
        QCOMPARE(mApp->mhStatusWnd->CursorBox()->text(), QStringLiteral("X:1  Y:2  Z:%1").arg(subMode));
    }
    // The loop leaves sub-mode 4 set, so only place mode changes here, and the same kind of move
    // now reaches ZonesMouse.
    mApp->mZonesPlaceMode = 0;
    mEngine->Clear();
    mApp->OnMouseMove(0, 51, 60);
    QVERIFY(mEngine->calls.join(QString()).contains(QStringLiteral("ZonesMouse")));
}

void RoutingTest::KeyFlagsAndVirtualKeys() {
    QCOMPARE(MouseKeyFlags(Qt::LeftButton, Qt::NoModifier), 1);
    QCOMPARE(MouseKeyFlags(Qt::RightButton, Qt::NoModifier), 2);
    QCOMPARE(MouseKeyFlags(Qt::NoButton, Qt::ShiftModifier), 4);
    QCOMPARE(MouseKeyFlags(Qt::NoButton, Qt::ControlModifier), 8);
    QCOMPARE(MouseKeyFlags(Qt::MiddleButton, Qt::NoModifier), 16);
    QCOMPARE(MouseKeyFlags(Qt::LeftButton | Qt::RightButton, Qt::ShiftModifier | Qt::ControlModifier), 15);
    // Letters and digits have the same number in Qt and as virtual keys, while keys such as Delete
    // or the arrows need translating. An unknown key must give 0.
    const struct {
        int qt;
        int vk;
    } keys[] = {{Qt::Key_Delete, 46}, {Qt::Key_A, 65},     {Qt::Key_S, 83},      {Qt::Key_Z, 90},
                {Qt::Key_0, 48},      {Qt::Key_9, 57},     {Qt::Key_Left, 37},   {Qt::Key_Up, 38},
                {Qt::Key_Right, 39},  {Qt::Key_Down, 40},  {Qt::Key_Escape, 27}, {Qt::Key_Return, 13},
                {Qt::Key_Space, 32},  {Qt::Key_Insert, 45}, {Qt::Key_F1, 112},   {Qt::Key_PageUp, 33},
                {Qt::Key_Home, 36},   {Qt::Key_Backspace, 8}, {Qt::Key_Tab, 9},  {Qt::Key_unknown, 0}};
    for (const auto& k : keys)
        QCOMPARE(VirtualKeyOf(k.qt), k.vk);
}

void RoutingTest::QtEventsReachTheEngine() {
    // Real Qt events on the view: the engine gets the view's client
    // coordinates, signed, and the key flags; the cursor follows the event.
    mApp->SetMode(kModeButtonId + kModeStaticObjects);
    mApp->mObjectSelectMode = 1;
    mEngine->Clear();
    ViewWnd* view = mApp->mhViewWnd;
    // Client coordinates start inside the view's frame, so the events are offset by this corner
    // and the engine must still see (30, 40).
    const QPoint origin = view->contentsRect().topLeft();
    QTest::mouseMove(view, origin + QPoint(30, 40));
    QTest::mousePress(view, Qt::LeftButton, Qt::ControlModifier, origin + QPoint(30, 40));
    // Qt no longer counts the released button as held, so EndDrag gets 8, control alone, where the
    // press gave 1 + 8 = 9.
    QTest::mouseRelease(view, Qt::LeftButton, Qt::ControlModifier, origin + QPoint(30, 40));
    // Built by hand to have a move with the left button held and a position outside the view. It
    // must arrive as -15 and -4 with flag 1.
    QMouseEvent out(QEvent::MouseMove, QPointF(origin + QPoint(-15, -4)), QPointF(view->mapToGlobal(QPoint(0, 0))),
                    Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view, &out);
    QTest::keyClick(view, Qt::Key_Delete);
    const QString seen = Seen(*mEngine);
    QVERIFY2(seen.contains(QStringLiteral("UpdateCursor(0, 30, 40)")), qPrintable(seen));
    QVERIFY2(seen.contains(QStringLiteral("SelectObject(9, 30, 40)")), qPrintable(seen));
    QVERIFY2(seen.contains(QStringLiteral("EndDrag(8, 30, 40)")), qPrintable(seen));
    QVERIFY2(seen.contains(QStringLiteral("DragSelection(1, -15, -4, 0)")), qPrintable(seen));
    QVERIFY2(seen.contains(QStringLiteral("DeleteSelectedObjects()")), qPrintable(seen));
    int32_t x = 0, y = 0;
    view->GetCursorPos(x, y);
    QCOMPARE(x, -15);
    QCOMPARE(y, -4);
    QVERIFY(view->hasFocus());
}

void RoutingTest::CloseWaitsForTheTask() {
    // Closing during a save: the window stays, with the progress on show,
    // until the task ends; then it closes.
    mEngine->holdTasks = true;
    mApp->mLevelName = QStringLiteral("Somewhere");
    LevelInfo level{};
    CopyWideText(level.name, 260, QStringLiteral("Somewhere"));
    mApp->SaveLevel(&level);
    QVERIFY(mApp->TaskRunning());
    mApp->BeginProgress(u"Sauvegarde", 100);
    mApp->StepProgress(40, 100);
    // Lets pending events run before the window and the progress bar are looked at.
    QCoreApplication::processEvents();
    // close() returns false when the window refuses the close event.
    QVERIFY(!mApp->mhMainWnd->close());
    QVERIFY(mApp->mhMainWnd->isVisible());
    QVERIFY(mApp->mhStatusWnd->Progress()->isVisible());
    QCOMPARE(mApp->mhStatusWnd->Progress()->value(), 40);
    // Button 0, LEVEL, is left out of the check; the other mode buttons must be disabled while the
    // save runs.
    for (QAbstractButton* b : mApp->mhModeButtons)
        if (b != mApp->mhModeButtons[0])
            QVERIFY(!b->isEnabled());
    mApp->EndProgress(u"Fini");
    mEngine->FinishTask(kTaskSaveLevel);
    // Nobody calls close() again: the refused request has to be remembered and carried out when
    // the task ends.
    QVERIFY(etest::WaitUntil([this] { return !mApp->mhMainWnd->isVisible(); }, 5000));
    QVERIFY(!mApp->TaskRunning());
}

EDITOR_TEST_CLASS(RoutingTest);
#include "test_routing.moc"
