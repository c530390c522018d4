// The panels driven as a designer drives them, through Qt's own mouse and
// keyboard events on the controls, over a recording engine: one slider of
// every panel that has sliders, the values shown beside them, what the
// status bar says after a task, the minimap marker after a click and the
// material buttons' pictures.
#include <QLabel>
#include <QMouseEvent>
#include <QStyle>
#include <QStyleOptionSlider>

#include "Editor/ControlIds.h"
#include "Editor/EditorDefs.h"
#include "PanelFixture.h"

using namespace etest;

class PanelInputTest : public QObject {
    Q_OBJECT
private slots:
    void SliderThroughRealInput_data();
    void SliderThroughRealInput();
    void DecalSlidersKeepTheOtherValues_data();
    void DecalSlidersKeepTheOtherValues();
    void StatusBarSaysHowTheTaskEnded_data();
    void StatusBarSaysHowTheTaskEnded();
    void MinimapMarkerFollowsAClick();
    void MaterialButtonsShowTheLevelsMaterials();
};

namespace {

QString ValueText(QWidget* panel, int sliderId) {
    auto* label = panel->findChild<QLabel*>(ValueLabelName(sliderId));
    return label ? label->text() : QStringLiteral("<no value label>");
}

// The centre of the slider's handle, as the style draws it.
QPoint HandleCentre(QSlider* slider) {
    QStyleOptionSlider opt;
    opt.initFrom(slider);
    opt.orientation = slider->orientation();
    opt.minimum = slider->minimum();
    opt.maximum = slider->maximum();
    opt.sliderPosition = slider->sliderPosition();
    opt.sliderValue = slider->value();
    opt.singleStep = slider->singleStep();
    opt.pageStep = slider->pageStep();
    opt.tickPosition = slider->tickPosition();
    opt.tickInterval = slider->tickInterval();
    opt.subControls = QStyle::SC_All;
    return slider->style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderHandle, slider).center();
}

// Presses the handle, drags it to x (in the slider's coordinates) and lets go.
void DragHandle(QSlider* slider, int x) {
    const QPoint from = HandleCentre(slider);
    QTest::mousePress(slider, Qt::LeftButton, Qt::NoModifier, from);
    for (int i = 1; i <= 8; ++i) {
        const QPoint p(from.x() + (x - from.x()) * i / 8, from.y());
        QMouseEvent move(QEvent::MouseMove, QPointF(p), QPointF(slider->mapToGlobal(p)), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(slider, &move);
    }
    QTest::mouseRelease(slider, Qt::LeftButton, Qt::NoModifier, QPoint(x, from.y()));
}

}  // namespace

// ---- one slider of every panel with sliders

void PanelInputTest::SliderThroughRealInput_data() {
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("button");  // pressed first (0: none)
    QTest::addColumn<int>("slider");
    QTest::addColumn<QString>("input");  // "right", "left", "drag to 0"
    QTest::addColumn<QString>("call");   // the last call of that slot name
    QTest::addColumn<QString>("shown");  // the value label afterwards
    // The default height strength raises: +2.0; dragged to the left end it
    // digs at full strength.
    QTest::newRow("surface, height strength")
        << int(kModeSurface) << int(SurfaceId::kRaiseLower) << int(SurfaceId::kPressure) << "drag to 0"
        << "SetHeightBrush(13.5, -5, 0)"
        << "-5.0";
    QTest::newRow("surface, paint radius")
        << int(kModeSurface) << int(SurfaceId::kPaint) << int(SurfaceId::kRadius) << "right"
        << "SetPaintBrush(16.8662, 0.1)"
        << "16.9";
    QTest::newRow("inlay, grid step") << int(kModeInlay) << 0 << int(InlayId::kGridStep) << "right"
                                      << "SetDecalParams(decal 0.6 1 1 1)"
                                      << "0.60";
    QTest::newRow("zones, cover bonus") << int(kModeZones) << int(ZonesId::kCovers) << int(ZonesId::kBonus) << "left"
                                        << "SetCoverParams(cover 0.9 0)"
                                        << "0.9";
}

void PanelInputTest::SliderThroughRealInput() {
    QFETCH(int, mode);
    QFETCH(int, button);
    QFETCH(int, slider);
    QFETCH(QString, input);
    QFETCH(QString, call);
    QFETCH(QString, shown);
    PanelFixture fx;
    QVERIFY(fx.Start(true));
    QTest::mouseClick(fx.app->mhModeButtons[mode], Qt::LeftButton);
    QWidget* panel = fx.Panel(mode);
    QVERIFY(panel->isVisible());
    if (button)
        QTest::mouseClick(DlgItem<QAbstractButton>(panel, button), Qt::LeftButton);
    auto* s = DlgItem<QSlider>(panel, slider);
    QVERIFY(s && s->isVisible() && s->isEnabled());
    fx.engine.Clear();
    if (input == QLatin1String("drag to 0"))
        DragHandle(s, -40);
    else
        QTest::keyClick(s, input == QLatin1String("right") ? Qt::Key_Right : Qt::Key_Left);
    const QString slot = call.left(call.indexOf(QLatin1Char('(')));
    const QStringList calls = fx.Calls({slot});
    QVERIFY2(!calls.isEmpty(), qPrintable(QStringLiteral("no %1 after the input").arg(slot)));
    QCOMPARE(calls.last(), call);
    const QString label = mode == kModeZones ? fx.Text(kModeZones, ZonesId::kBonusText) : ValueText(panel, slider);
    QCOMPARE(label, shown);
}

// ---- the inlay sliders and a decal whose values lie past their ends

void PanelInputTest::DecalSlidersKeepTheOtherValues_data() {
    QTest::addColumn<int>("slider");
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("call");
    QTest::addColumn<QStringList>("shown");  // grid, scale, U, V
    // The decal: step 20, stretch 10, V scale 0.05, U scale 7 (all past an
    // end). A step of one slider changes that value alone.
    QTest::newRow("grid") << int(InlayId::kGridStep) << int(Qt::Key_Left) << "SetDecalParams(decal 10 10 0.05 7)"
                          << QStringList{"10.00", "10.00", "7.00", "0.05"};
    QTest::newRow("scale") << int(InlayId::kStretch) << int(Qt::Key_Left) << "SetDecalParams(decal 20 4 0.05 7)"
                           << QStringList{"20.00", "4.00", "7.00", "0.05"};
    QTest::newRow("U") << int(InlayId::kUPosition) << int(Qt::Key_Left) << "SetDecalParams(decal 20 10 0.05 5.05)"
                       << QStringList{"20.00", "10.00", "5.05", "0.05"};
    QTest::newRow("V") << int(InlayId::kVPosition) << int(Qt::Key_Right) << "SetDecalParams(decal 20 10 0.15 7)"
                       << QStringList{"20.00", "10.00", "7.00", "0.15"};
}

void PanelInputTest::DecalSlidersKeepTheOtherValues() {
    QFETCH(int, slider);
    QFETCH(int, key);
    QFETCH(QString, call);
    QFETCH(QStringList, shown);
    PanelFixture fx;
    QVERIFY(fx.Start(true));
    fx.Mode(kModeInlay);
    QWidget* panel = fx.Panel(kModeInlay);
    fx.engine.decal = DecalParams{20.0f, 10.0f, 0.05f, 7.0f};
    fx.engine.answers[QStringLiteral("GetDecalParams")] = 1;
    fx.engine.answers[QStringLiteral("SetDecalParams")] = 1;
    fx.app->OnButtonDown(1, 5, 5);  // the click selects the decal
    // The values as they are, the sliders at their ends.
    const QStringList before{"20.00", "10.00", "7.00", "0.05"};
    const int ids[4] = {InlayId::kGridStep, InlayId::kStretch, InlayId::kUPosition, InlayId::kVPosition};
    for (int i = 0; i < 4; ++i)
        QCOMPARE(ValueText(panel, ids[i]), before[i]);
    QCOMPARE(DlgItem<QSlider>(panel, InlayId::kStretch)->value(), 16);
    fx.engine.Clear();
    QTest::keyClick(DlgItem<QSlider>(panel, slider), Qt::Key(key));
    QCOMPARE(fx.Calls({"SetDecalParams"}), QStringList{call});
    for (int i = 0; i < 4; ++i)
        QCOMPARE(ValueText(panel, ids[i]), shown[i]);
}

// ---- the status bar after a task

void PanelInputTest::StatusBarSaysHowTheTaskEnded_data() {
    QTest::addColumn<int>("task");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("text");
    QTest::newRow("load") << int(kTaskLoadLevel) << true << "Level loaded: Valley";
    QTest::newRow("load failed") << int(kTaskLoadLevel) << false << "Loading the level failed";
    QTest::newRow("save") << int(kTaskSaveLevel) << true << "Level saved: Valley";
    QTest::newRow("save failed") << int(kTaskSaveLevel) << false << "Saving the level failed";
}

void PanelInputTest::StatusBarSaysHowTheTaskEnded() {
    QFETCH(int, task);
    QFETCH(bool, ok);
    QFETCH(QString, text);
    PanelFixture fx;
    LevelInfo* valley = fx.levels.Add(QStringLiteral("Valley"), 2, 0);
    QVERIFY(fx.Start(true));
    if (task == kTaskSaveLevel) {
        // The level is loaded first, so saving it asks nothing.
        fx.app->LoadLevel(valley);
        QVERIFY(WaitUntil([&] { return !fx.app->TaskRunning(); }, 5000));
    }
    fx.engine.holdTasks = true;
    if (task == kTaskSaveLevel)
        fx.app->SaveLevel(valley);
    else
        fx.app->LoadLevel(valley);
    QVERIFY(fx.app->TaskRunning());
    // The engine ends every task as ours does: its texts hidden, then done.
    fx.engine.listener->BeginProgress(nullptr, -1);
    fx.Finish(task, ok ? S_OK : E_FAIL);
    AnswerMessageBoxes();
    QLabel* label = fx.app->mhStatusWnd->TaskLabel();
    QVERIFY(label->isVisible());
    QCOMPARE(label->text(), text);
}

// ---- the minimap marker

void PanelInputTest::MinimapMarkerFollowsAClick() {
    PanelFixture fx;
    fx.engine.mapSize = 2048.0f;
    fx.engine.mapBorder = 24.0f;
    fx.engine.answers[QStringLiteral("GetMinimap")] = 1;
    QVERIFY(fx.Start(true));
    MinimapWnd* minimap = fx.app->mhMinimapWnd;
    const QPoint c = minimap->contentsRect().topLeft();
    // A click on the picture, no mouse move over the view afterwards: the
    // marker stands where the camera went.
    QTest::mouseClick(minimap, Qt::LeftButton, Qt::NoModifier, c + QPoint(64, 192));
    QCoreApplication::processEvents();
    const QImage shot = Shot(minimap, QStringLiteral("minimap_marker_after_click"));
    int white = 0;
    for (int y = 190; y < 194; ++y)
        for (int x = 62; x < 66; ++x)
            white += (shot.pixel(c + QPoint(x, y)) & 0xFFFFFF) == 0xFFFFFF;
    QCOMPARE(white, 16);
}

// ---- the material buttons

void PanelInputTest::MaterialButtonsShowTheLevelsMaterials() {
    PanelFixture fx;
    QVERIFY(fx.Start(true));
    fx.Mode(kModeSurface);
    QWidget* panel = fx.Panel(kModeSurface);
    for (int k = 1; k <= 4; ++k) {
        auto* b = DlgItem<QAbstractButton>(panel, SurfaceId::kErase + k);
        const QImage swatch = b->icon().pixmap(12, 12).toImage();
        // The button shows what choosing it shows in the preview picture.
        QTest::mouseClick(b, Qt::LeftButton);
        const QRgb preview = fx.app->mhPreviewWnd->Image().pixel(64, 64);
        QCOMPARE(swatch.pixel(6, 6) & 0xFFFFFF, preview & 0xFFFFFF);
    }
    // Without a level the program's own pictures stand in.
    PanelFixture idle;
    QVERIFY(idle.Start(false));
    QCOMPARE(DlgItem<QAbstractButton>(idle.Panel(kModeSurface), SurfaceId::kMaterial2)->property("bitmapId").toInt(),
             1009);
}

EDITOR_TEST_CLASS(PanelInputTest);
#include "test_panel_input.moc"
