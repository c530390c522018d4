// The SURFACE panel: the material paint brush, the height brush and the
// placed ambient sound emitters.
#include <QAbstractButton>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QTreeWidget>

#include <memory>

#include "Editor/ControlIds.h"
#include "Editor/Controls.h"
#include "Editor/EditorApp.h"
#include "Editor/EditorDefs.h"
#include "Editor/EditorWindows.h"
#include "Editor/Panels.h"
#include "Editor/UpDown.h"

using namespace SurfaceId;

namespace {

// Value mappings of the brush sliders (positions 0..100).
float PaintRadius(int32_t p) { return float(p) / 100.0f * 48.02f + 1.98f; }
// Runs from 0 to 0.1, so one slider step is 0.001 and position 50 gives 0.05.
float PaintPressure(int32_t p) { return float(p) / 100.0f * 0.1f; }
// Runs from 2 to 25; position 50 gives 13.5.
float HeightRadius(int32_t p) { return float(p) / 100.0f * 23.0f + 2.0f; }
// Runs from -5 to +5 with zero in the middle: position 50 gives 0, 75 gives 2.5 and 25 gives -2.5.
float HeightStrength(int32_t p) { return (float(p) / 100.0f - 0.5f) * 10.0f; }

// Shown and hidden as one set when the panel changes between brushes and sounds. The value labels
// beside the sliders carry other names and are switched by ShowBrushValueLabels, so both must be
// called together.
const int kBrushControls[] = {kErase,    kMaterial1,   kMaterial2,     kMaterial3,  kMaterial4, kRadius,
                              kPressure, kRadiusLabel, kPressureLabel, kBrushGroup, kMapSize,   kBrushNote};
// The fields of a picked emitter. They take turns with the sound list: on view in sound mode while
// the place toggle is up, hidden while it is down.
const int kPickControls[] = {kEmitterName,      kPeriod,      kDispersion,     kPeriodUpDown,
                             kDispersionUpDown, kPeriodLabel, kDispersionLabel};

// What the brush sliders stand for, beside them: the radius in metres and
// the pressure, or the height strength with its sign (below zero digs).
void ShowBrushValues(QWidget* panel, float radius, float second, bool signedValue) {
    // One decimal is enough for a radius, but the pressure needs three, as its whole range ends at
    // 0.1. A strength of 2.5 reads +2.5, one of -1 reads -1.0, and zero has no sign.
    ShowSliderValue(panel, kRadius, QString::number(double(radius), 'f', 1));
    ShowSliderValue(panel, kPressure,
                    signedValue
                        ? (second > 0.0f ? QStringLiteral("+") : QString()) + QString::number(double(second), 'f', 1)
                        : QString::number(double(second), 'f', 3));
}

void ShowBrushValueLabels(QWidget* panel, bool on) {
    for (int id : {kRadius, kPressure})
        if (QWidget* w = panel->findChild<QWidget*>(ValueLabelName(id)))
            w->setVisible(on);
}

// A field written by the program carries the guard 1 while it is written.
const char* const kGuard = "writing";

}  // namespace

SurfacePanel::SurfacePanel(CEditorApp* app, QWidget* parent) : CPanel(app, parent, QStringLiteral("SURFACE")) {
    setObjectName(QStringLiteral("SurfacePanel"));
    QGroupBox* modes = MakeGroupBox(this, 0, QRect(4, 20, 252, 52), QString::fromUtf8("Mode Édition"));
    static const int kModeIds[5] = {kSounds, kPaint, kRaiseLower, kSmooth, kFlatten};
    static const int kModeIcons[5] = {179, 135, 136, 138, 137};
    for (int i = 0; i < 5; ++i) {
        // The group box is the parent, so the five modes exclude one another without touching
        // other buttons of the panel.
        Wire(MakeToggle(modes, kModeIds[i], QRect(8 + i * 48, 20, 42, 26), true));
        SetButtonIcon(this, kModeIds[i], kModeIcons[i]);
    }
    MakeGroupBox(this, kBrushGroup, QRect(4, 110, 252, 150), QString::fromUtf8("Propriétés pinceau"));
    // Made on the panel itself and not exclusive, so it can be down together with a material.
    // Command and ArmPaintBrush then let erasing win.
    QPushButton* erase = MakeToggle(this, kErase, QRect(4, 78, 50, 28), false);
    erase->setToolTip(QStringLiteral("Erase"));
    Wire(erase);
    SetButtonIcon(this, kErase, 178);
    auto* materials = new QWidget(this);
    materials->setGeometry(58, 78, 198, 28);
    for (int i = 0; i < 4; ++i) {
        // The material ids must follow one another and stand directly after kErase, because the
        // code that looks for the pressed one counts them as kErase + 1 to kErase + 4.
        QPushButton* b = MakeToggle(materials, kMaterial1 + i, QRect(i * 50, 0, 46, 28), true);
        b->setToolTip(QStringLiteral("Material %1").arg(i + 1));
        Wire(b);
    }
    // Needs the four buttons to exist already, since it finds them by id.
    ShowMaterialSwatches();
    MakeLabel(this, kRadiusLabel, QRect(12, 132, 60, 22), QStringLiteral("Rayon"));
    Wire(MakeTrackbar(this, kRadius, QRect(74, 132, 128, 24)));
    MakeValueLabel(this, kRadius, QRect(204, 132, 46, 24));
    MakeLabel(this, kPressureLabel, QRect(12, 164, 60, 22), QStringLiteral("Pression"));
    Wire(MakeTrackbar(this, kPressure, QRect(74, 164, 128, 24)));
    MakeValueLabel(this, kPressure, QRect(204, 164, 46, 24));
    MakeLabel(this, kMapSize, QRect(12, 200, 236, 18));
    MakeLabel(this, kBrushNote, QRect(12, 224, 236, 18));

    // The sound controls use the same area as the brush controls above, from height 110 down. Only
    // one set may be visible at a time, which ShowBrushControls and ShowSoundControls see to.
    QPushButton* play = MakePushButton(this, kPlay, QRect(4, 110, 32, 26));
    Wire(play);
    SetButtonBitmap(this, kPlay, 1019, 8, 8);
    QPushButton* stop = MakePushButton(this, kStop, QRect(40, 110, 32, 26));
    Wire(stop);
    SetButtonBitmap(this, kStop, 1020, 8, 8);
    Wire(MakePlaceToggle(this, kPlaceSound, QRect(76, 110, 40, 26)));
    SetButtonIcon(this, kPlaceSound, 180);
    QTreeWidget* list = MakeListView(this, kSoundList, QRect(4, 142, 252, 170), {});
    SetImageList(list, 1016, 16);
    connect(list, &QTreeWidget::itemClicked, this, [this] {
        if (isVisible())
            ListClicked();
    });
    // Lies at the top of the sound list's own area; the list and these fields are never meant to
    // be on view together.
    MakeLabel(this, kEmitterName, QRect(4, 142, 252, 20));
    MakeLabel(this, kPeriodLabel, QRect(4, 170, 80, 22), QString::fromUtf8("Période"));
    MakeEdit(this, kPeriod, QRect(88, 170, 90, 22));
    CUpDown* period = MakeUpDown(this, kPeriodUpDown, QRect(182, 170, 44, 22), Qt::Horizontal);
    MakeLabel(this, kDispersionLabel, QRect(4, 198, 80, 22), QStringLiteral("Dispersion"));
    MakeEdit(this, kDispersion, QRect(88, 198, 90, 22));
    CUpDown* dispersion = MakeUpDown(this, kDispersionUpDown, QRect(182, 198, 44, 22), Qt::Horizontal);
    for (CUpDown* u : {period, dispersion}) {
        const int id = u->objectName().toInt();
        // Wire has no version for up-downs, so the visibility test is made here. The id is
        // captured by value and tells NudgeField which of the two fields to change.
        connect(u, &CUpDown::deltaPos, this, [this, id](int32_t, int32_t delta, bool*) {
            if (isVisible())
                NudgeField(id, delta);
        });
    }

    // One material has to be down from the start, because ArmPaintBrush gives the engine no paint
    // brush when it finds none.
    CheckDlgButton(this, kMaterial1, true);
    // The panel starts with the brush layout. The sound controls are hidden one by one here, since
    // ShowBrushControls would also arm a brush.
    ShowDlgItem(this, kSoundList, false);
    for (int id : {kPlay, kStop, kPlaceSound})
        ShowDlgItem(this, id, false);
    for (int id : kPickControls)
        ShowDlgItem(this, id, false);
}

int SurfacePanel::Command(int id) {
    CEditorApp* app = App();
    switch (id) {
    case kErase:
    case kMaterial1:
    case kMaterial2:
    case kMaterial3:
    case kMaterial4: {
        // The number of the first pressed material, 1 to 4, or 0 when none is down.
        int32_t m = 0;
        for (int k = 1; k <= 4 && !m; ++k)
            if (IsDlgButtonChecked(this, kErase + k))
                m = k;
        // The order matters. With material 3 and the eraser down, the first call shows the preview
        // of material 3 and the second then switches the engine to 0. Material 0 shows no preview,
        // so the picture of material 3 stays.
        app->SelectSurfaceMaterial(m);
        if (IsDlgButtonChecked(this, kErase))
            app->SelectSurfaceMaterial(0);
        return 1;
    }
    case kPaint: ShowBrushControls(-1); return 1;
    case kRaiseLower: ShowBrushControls(0); return 1;
    case kSmooth: ShowBrushControls(1); return 1;
    case kFlatten: ShowBrushControls(2); return 1;
    case kSounds: ShowSoundControls(); return 1;
    case kPlay:
        if (app->mpEngine) {
            // In pick mode the sound of the emitter selected in the level is played, otherwise the
            // one selected in the list. Stopping goes through the same engine call with null.
            if (app->mSoundPickMode)
                app->mpEngine->PlaySoundPreview(kPreviewSelectedSound);
            else
                app->mpEngine->PlaySoundPreview(
                    static_cast<SoundEmitterInfo*>(GetSelectedListItemData(DlgItem<QTreeWidget>(this, kSoundList))));
        }
        return 1;
    case kStop:
        if (app->mpEngine)
            app->mpEngine->PlaySoundPreview(nullptr);
        return 1;
    case kPlaceSound: {
        const bool place = IsDlgButtonChecked(this, kPlaceSound);
        // Toggle down means placing, which is pick mode 0: the list offers the sound to place and
        // the emitter fields disappear. Toggle up reverses all three.
        app->mSoundPickMode = place ? 0 : 1;
        for (int pid : kPickControls)
            ShowDlgItem(this, pid, !place);
        ShowDlgItem(this, kSoundList, place);
        return 1;
    }
    case kPeriod:
    case kDispersion: return 1;
    default: return 0;
    }
}

int SurfacePanel::HScroll(QSlider* trackbar, int code, int position) {
    if (!isVisible())
        return 1;
    CEditorApp* app = App();
    // The trackbar is moved first because the positions are then read from the controls; the
    // position passed in is not used again.
    StepTrackbar(trackbar, code, position);
    const int32_t radius = GetTrackbarPos(DlgItem<QSlider>(this, kRadius));
    const int32_t pressure = GetTrackbarPos(DlgItem<QSlider>(this, kPressure));
    // Both brushes share the two sliders, so the current mode decides which stored pair the
    // positions belong to. Arming the brush afterwards updates the labels and the engine. In sound
    // mode nothing is stored.
    if (app->mSurfaceMode == 1) {
        app->mPaintRadius = radius;
        app->mPaintPressure = pressure;
        app->ArmPaintBrush();
    } else if (app->mSurfaceMode == 2) {
        app->mHeightRadius = radius;
        app->mHeightStrength = pressure;
        app->ArmHeightBrush(app->GetHeightBrushType());
    }
    return 1;
}

bool SurfacePanel::Refresh() {
    CEditorApp* app = App();
    LevelInfo info{};
    if (app->mpEngine)
        app->mpEngine->GetLevelInfo(&info);
    // The side is 1024 shifted by the size index, cut to whole thousands: index 1 gives 2048 and
    // so 2, index 3 gives 8192 and so 8. The clamp keeps the shift from being negative or running
    // over an int. Without an engine the index is 0 and the text reads 1x1 km.
    const int km = (1024 << std::clamp(info.sizeIndex, 0, 16)) / 1000;
    SetDlgItemText(this, kMapSize, QStringLiteral("%1x%2 km").arg(km).arg(km));
    ShowMaterialSwatches();
    // A refresh returns the panel to painting whatever mode it was in. The button is pressed to
    // match, since ShowBrushControls does not touch the mode buttons.
    CheckDlgButton(this, kPaint, true);
    ShowBrushControls(-1);
    auto* list = DlgItem<QTreeWidget>(this, kSoundList);
    // The rows carry pointers to the engine's emitter records, which Command and SyncEmitterFields
    // read back, so the old rows go before the current list is walked.
    list->clear();
    if (app->mpEngine)
        for (SoundListNode* n = app->mpEngine->GetSoundList(); n; n = n->next)
            AddListItem(list, n->info);
    return true;
}

void SurfacePanel::ShowMaterialSwatches() {
    // Each material button shows the level's own material it paints; the
    // program's swatches stand in while no level is loaded.
    static const int kMaterialBitmaps[4] = {179, 1009, 1010, 1011};
    CEngine* engine = App() ? App()->mpEngine : nullptr;
    // The engine is asked for material pictures only while a level is ready.
    const bool level = engine && engine->IsReady();
    for (int i = 0; i < 4; ++i) {
        // The caller owns the preview image; the unique_ptr frees it at the end of each turn, also
        // when the loop continues early. The engine counts materials from 0 here, while the
        // buttons stand for 1 to 4.
        const std::unique_ptr<EngineImage> preview(level ? engine->GetMaterialPreview(i) : nullptr);
        const QImage picture = preview ? ToQImage(*preview) : QImage();
        auto* button = DlgItem<QAbstractButton>(this, kMaterial1 + i);
        // The program's bitmap serves when no level is ready, when there is no preview, or when
        // the preview gives no usable picture.
        if (picture.isNull() || !button) {
            SetButtonBitmap(this, kMaterial1 + i, kMaterialBitmaps[i], 12, 12);
            continue;
        }
        button->setIcon(QIcon(QPixmap::fromImage(
            picture.scaled(12, 12, Qt::IgnoreAspectRatio, Qt::SmoothTransformation))));
        button->setIconSize(QSize(12, 12));
        // In Qt an invalid QVariant removes a dynamic property, so the button has no bitmapId
        // while it shows the level's picture.
        button->setProperty("bitmapId", QVariant());
    }
}

void SurfacePanel::ShowBrushControls(int type) {
    for (int id : kBrushControls)
        ShowDlgItem(this, id, true);
    ShowBrushValueLabels(this, true);
    for (int id : {kSoundList, kPlay, kStop, kPlaceSound})
        ShowDlgItem(this, id, false);
    for (int id : kPickControls)
        ShowDlgItem(this, id, false);
    // The sub mode comes first, because it puts the stored positions of the chosen brush on the
    // shared sliders. Arming then computes radius and strength from the same stored values and
    // sets mSurfaceMode, which HScroll goes by.
    if (type < 0) {
        App()->SetSurfaceSubMode(1);
        App()->ArmPaintBrush();
    } else {
        App()->SetSurfaceSubMode(2);
        App()->ArmHeightBrush(type);
    }
}

void SurfacePanel::ShowSoundControls() {
    for (int id : kBrushControls)
        ShowDlgItem(this, id, false);
    ShowBrushValueLabels(this, false);
    for (int id : {kPlay, kStop, kPlaceSound})
        ShowDlgItem(this, id, true);
    // The place toggle keeps its state while the brushes are in use, so coming back to the sounds
    // shows the list or the fields as they were left.
    const bool place = IsDlgButtonChecked(this, kPlaceSound);
    for (int id : kPickControls)
        ShowDlgItem(this, id, !place);
    ShowDlgItem(this, kSoundList, place);
    App()->SetSurfaceSubMode(3);
}

void SurfacePanel::NudgeField(int upDownId, int32_t delta) {
    const int field = upDownId == kPeriodUpDown ? kPeriod : kDispersion;
    // A positive delta lowers the value by half a unit per step and a negative one raises it: 2.0
    // with delta -1 becomes 2.5. The floor is 0.25, so 0.5 with delta 1 ends there and not at 0.
    float value = ReadFloatField(this, field) - 0.5f * float(delta);
    if (value < 0.25f)
        value = 0.25f;
    WriteFloatField(this, field, value);
}

// Null lets SyncEmitterFields find the record itself, from the row selected in the list.
void SurfacePanel::ListClicked() { App()->SyncEmitterFields(nullptr, CEditorApp::kSyncShow); }

// ---- CEditorApp's SURFACE operations

void CEditorApp::SelectSurfaceMaterial(int32_t material) {
    if (!mpEngine || !mpEngine->IsReady())
        return;
    mpEngine->SelectBrushMaterial(material);
    // Materials count from 1 and previews from 0. Material 0 paints no material of the level, so
    // it leaves the preview alone.
    if (material >= 1)
        ShowPreviewImage(mpEngine->GetMaterialPreview(material - 1));
}

void CEditorApp::ArmPaintBrush() {
    const float radius = PaintRadius(mPaintRadius), pressure = PaintPressure(mPaintPressure);
    // Set before the search for a material, so that slider moves are stored as paint settings even
    // when no material is down and the engine's brush is left unset.
    mSurfaceMode = 1;
    QWidget* panel = mhPanels[kModeSurface];
    ShowBrushValues(panel, radius, pressure, false);
    int32_t m = 0;
    for (int k = 1; k <= 4 && !m; ++k)
        if (IsDlgButtonChecked(panel, kErase + k))
            m = k;
    if (!m)
        return;
    SelectSurfaceMaterial(m);
    // The same order as in Command: the material first for its preview, then 0 so that erasing
    // wins.
    if (IsDlgButtonChecked(panel, kErase))
        SelectSurfaceMaterial(0);
    if (mpEngine)
        mpEngine->SetPaintBrush(radius, pressure);
}

void CEditorApp::ArmHeightBrush(int32_t type) {
    const float radius = HeightRadius(mHeightRadius);
    // Smoothing ignores the strength slider and always works at 1, which the label then shows as
    // +1.0. The stored position is kept for the other two types.
    const float strength = type == 1 ? 1.0f : HeightStrength(mHeightStrength);
    mSurfaceMode = 2;
    ShowBrushValues(mhPanels[kModeSurface], radius, strength, true);
    if (mpEngine)
        mpEngine->SetHeightBrush(radius, strength, type);
}

void CEditorApp::SetSurfaceSubMode(int32_t subMode) {
    QWidget* panel = mhPanels[kModeSurface];
    if (subMode == 3) {
        if (mpEngine) {
            // Both brushes are stopped, whichever was armed, so a click in sound mode cannot go on
            // painting or shaping the ground.
            mpEngine->StopPaintBrush();
            mpEngine->StopHeightBrush();
        }
        mSurfaceMode = 3;
        if (mpEngine)
            mpEngine->SetEditMask(128);
        // Taken from the toggle again, so the mode agrees with the controls ShowSoundControls has
        // just put on view.
        mSoundPickMode = IsDlgButtonChecked(panel, kPlaceSound) ? 0 : 1;
    } else if (subMode == 1 || subMode == 2) {
        auto* radius = DlgItem<QSlider>(panel, kRadius);
        auto* pressure = DlgItem<QSlider>(panel, kPressure);
        // The height strength is signed: a mark shows where zero lies.
        pressure->setTickPosition(subMode == 2 ? QSlider::TicksBelow : QSlider::NoTicks);
        // Marks fall at 0, 50 and 100, and 50 is where HeightStrength gives zero.
        pressure->setTickInterval(50);
        // The range must be set before the value. A new QSlider ends at 99, so a stored position
        // of 100 would be cut to 99.
        radius->setRange(0, 100);
        pressure->setRange(0, 100);
        // Each brush has its own stored pair, so switching from painting to shaping and back
        // restores both settings.
        radius->setValue(subMode == 1 ? mPaintRadius : mHeightRadius);
        pressure->setValue(subMode == 1 ? mPaintPressure : mHeightStrength);
        if (mpEngine)
            mpEngine->SetEditMask(2);
    }
    InvalidateView();
}

// Raising and lowering is the answer when neither of the other two buttons is down, so it also
// covers the sound and paint modes.
int32_t CEditorApp::GetHeightBrushType() {
    QWidget* panel = mhPanels[kModeSurface];
    if (IsDlgButtonChecked(panel, kSmooth))
        return 1;
    if (IsDlgButtonChecked(panel, kFlatten))
        return 2;
    return 0;
}

// Copies an emitter's values to the fields or back and returns the record used. Null means that
// nothing was copied: a field is missing or being written, or no record was found.
SoundEmitterInfo* CEditorApp::SyncEmitterFields(SoundEmitterInfo* record, SyncDirection direction) {
    QWidget* panel = mhPanels[kModeSurface];
    QWidget* period = GetDlgItem(panel, kPeriod);
    QWidget* dispersion = GetDlgItem(panel, kDispersion);
    // Either guard stops both directions. While the program fills one field, the other may still
    // hold the previous emitter's value, and a read started by that change would store it in the
    // new record.
    if (!period || !dispersion || period->property(kGuard).toBool() || dispersion->property(kGuard).toBool())
        return nullptr;
    // The list stands in for a missing record only while placing; in pick mode the caller has to
    // bring the record.
    if (!record && mSoundPickMode == 0)
        record = static_cast<SoundEmitterInfo*>(GetSelectedListItemData(DlgItem<QTreeWidget>(panel, kSoundList)));
    if (!record)
        return nullptr;
    if (direction == kSyncRead) {
        record->period = int32_t(ReadFloatField(panel, kPeriod));
        record->dispersion = int32_t(ReadFloatField(panel, kDispersion));
    } else {
        // Each write is enclosed by its guard, which must be lowered again straight after. Left
        // raised, it would make every later call return null.
        period->setProperty(kGuard, true);
        WriteFloatField(panel, kPeriod, float(record->period));
        period->setProperty(kGuard, false);
        dispersion->setProperty(kGuard, true);
        WriteFloatField(panel, kDispersion, float(record->dispersion));
        dispersion->setProperty(kGuard, false);
        SetDlgItemText(panel, kEmitterName, WideText(record->name));
    }
    return record;
}
