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

#include "Editor/Controls.h"
#include "Editor/EditorApp.h"
#include "Editor/EditorDefs.h"
#include "Editor/EditorWindows.h"
#include "Editor/Panels.h"
#include "Editor/UpDown.h"

namespace {

// Value mappings of the brush sliders (positions 0..100).
float PaintRadius(int32_t p) { return float(p) / 100.0f * 48.02f + 1.98f; }
float PaintPressure(int32_t p) { return float(p) / 100.0f * 0.1f; }
float HeightRadius(int32_t p) { return float(p) / 100.0f * 23.0f + 2.0f; }
float HeightStrength(int32_t p) { return (float(p) / 100.0f - 0.5f) * 10.0f; }

const int kBrushControls[] = {1000, 1001, 1002, 1003, 1004, 1014, 1015, 1075, 1076, 1073, 1057, 1058};
const int kPickControls[] = {1060, 1078, 1080, 1079, 1081, 1085, 1086};

// What the brush sliders stand for, beside them: the radius in metres and
// the pressure, or the height strength with its sign (below zero digs).
void ShowBrushValues(QWidget* panel, float radius, float second, bool signedValue) {
    ShowSliderValue(panel, 1014, QString::number(double(radius), 'f', 1));
    ShowSliderValue(panel, 1015, signedValue ? (second > 0.0f ? QStringLiteral("+") : QString()) +
                                                   QString::number(double(second), 'f', 1)
                                             : QString::number(double(second), 'f', 3));
}

void ShowBrushValueLabels(QWidget* panel, bool on) {
    for (int id : {1014, 1015})
        if (QWidget* w = panel->findChild<QWidget*>(ValueLabelName(id)))
            w->setVisible(on);
}

// A field written by the program carries the guard 1 while it is written.
const char* const kGuard = "writing";

}  // namespace

SurfacePanel::SurfacePanel(CEditorApp* app, QWidget* parent) : CPanel(app, parent, QStringLiteral("SURFACE")) {
    setObjectName(QStringLiteral("SurfacePanel"));
    QGroupBox* modes = MakeGroupBox(this, 0, QRect(4, 20, 252, 52), QString::fromUtf8("Mode Édition"));
    static const int kModeIds[5] = {1010, 1009, 1011, 1013, 1012};
    static const int kModeIcons[5] = {179, 135, 136, 138, 137};
    for (int i = 0; i < 5; ++i) {
        Wire(MakeToggle(modes, kModeIds[i], QRect(8 + i * 48, 20, 42, 26), true));
        SetButtonIcon(this, kModeIds[i], kModeIcons[i]);
    }
    MakeGroupBox(this, 1073, QRect(4, 110, 252, 150), QString::fromUtf8("Propriétés pinceau"));
    QPushButton* erase = MakeToggle(this, 1000, QRect(4, 78, 50, 28), false);
    erase->setToolTip(QStringLiteral("Erase"));
    Wire(erase);
    SetButtonIcon(this, 1000, 178);
    auto* materials = new QWidget(this);
    materials->setGeometry(58, 78, 198, 28);
    for (int i = 0; i < 4; ++i) {
        QPushButton* b = MakeToggle(materials, 1001 + i, QRect(i * 50, 0, 46, 28), true);
        b->setToolTip(QStringLiteral("Material %1").arg(i + 1));
        Wire(b);
    }
    ShowMaterialSwatches();
    MakeLabel(this, 1075, QRect(12, 132, 60, 22), QStringLiteral("Rayon"));
    Wire(MakeTrackbar(this, 1014, QRect(74, 132, 128, 24)));
    MakeValueLabel(this, 1014, QRect(204, 132, 46, 24));
    MakeLabel(this, 1076, QRect(12, 164, 60, 22), QStringLiteral("Pression"));
    Wire(MakeTrackbar(this, 1015, QRect(74, 164, 128, 24)));
    MakeValueLabel(this, 1015, QRect(204, 164, 46, 24));
    MakeLabel(this, 1057, QRect(12, 200, 236, 18));
    MakeLabel(this, 1058, QRect(12, 224, 236, 18));

    QPushButton* play = MakePushButton(this, 1017, QRect(4, 110, 32, 26));
    Wire(play);
    SetButtonBitmap(this, 1017, 1019, 8, 8);
    QPushButton* stop = MakePushButton(this, 1018, QRect(40, 110, 32, 26));
    Wire(stop);
    SetButtonBitmap(this, 1018, 1020, 8, 8);
    Wire(MakePlaceToggle(this, 1084, QRect(76, 110, 40, 26)));
    SetButtonIcon(this, 1084, 180);
    QTreeWidget* list = MakeListView(this, 1016, QRect(4, 142, 252, 170), {});
    SetImageList(list, 1016, 16);
    connect(list, &QTreeWidget::itemClicked, this, [this] {
        if (isVisible())
            ListClicked();
    });
    MakeLabel(this, 1060, QRect(4, 142, 252, 20));
    MakeLabel(this, 1085, QRect(4, 170, 80, 22), QString::fromUtf8("Période"));
    MakeEdit(this, 1078, QRect(88, 170, 90, 22));
    CUpDown* period = MakeUpDown(this, 1079, QRect(182, 170, 44, 22), Qt::Horizontal);
    MakeLabel(this, 1086, QRect(4, 198, 80, 22), QStringLiteral("Dispersion"));
    MakeEdit(this, 1080, QRect(88, 198, 90, 22));
    CUpDown* dispersion = MakeUpDown(this, 1081, QRect(182, 198, 44, 22), Qt::Horizontal);
    for (CUpDown* u : {period, dispersion}) {
        const int id = u->objectName().toInt();
        connect(u, &CUpDown::deltaPos, this, [this, id](int32_t, int32_t delta, bool*) {
            if (isVisible())
                NudgeField(id, delta);
        });
    }

    CheckDlgButton(this, 1001, true);
    ShowDlgItem(this, 1016, false);
    for (int id : {1017, 1018, 1084})
        ShowDlgItem(this, id, false);
    for (int id : kPickControls)
        ShowDlgItem(this, id, false);
}

int SurfacePanel::Command(int id) {
    CEditorApp* app = App();
    switch (id) {
    case 1000:
    case 1001:
    case 1002:
    case 1003:
    case 1004: {
        int32_t m = 0;
        for (int k = 1; k <= 4 && !m; ++k)
            if (IsDlgButtonChecked(this, 1000 + k))
                m = k;
        app->SelectSurfaceMaterial(m);
        if (IsDlgButtonChecked(this, 1000))
            app->SelectSurfaceMaterial(0);
        return 1;
    }
    case 1009: ShowBrushControls(-1); return 1;
    case 1011: ShowBrushControls(0); return 1;
    case 1013: ShowBrushControls(1); return 1;
    case 1012: ShowBrushControls(2); return 1;
    case 1010: ShowSoundControls(); return 1;
    case 1017:
        if (app->mpEngine) {
            if (app->mSoundPickMode)
                app->mpEngine->PlaySoundPreview(kPreviewSelectedSound);
            else
                app->mpEngine->PlaySoundPreview(
                    static_cast<SoundEmitterInfo*>(GetSelectedListItemData(DlgItem<QTreeWidget>(this, 1016))));
        }
        return 1;
    case 1018:
        if (app->mpEngine)
            app->mpEngine->PlaySoundPreview(nullptr);
        return 1;
    case 1084: {
        const bool place = IsDlgButtonChecked(this, 1084);
        app->mSoundPickMode = place ? 0 : 1;
        for (int pid : kPickControls)
            ShowDlgItem(this, pid, !place);
        ShowDlgItem(this, 1016, place);
        return 1;
    }
    case 1078:
    case 1080: return 1;
    default: return 0;
    }
}

int SurfacePanel::HScroll(QSlider* trackbar, int code, int position) {
    if (!isVisible())
        return 1;
    CEditorApp* app = App();
    StepTrackbar(trackbar, code, position);
    const int32_t radius = GetTrackbarPos(DlgItem<QSlider>(this, 1014));
    const int32_t pressure = GetTrackbarPos(DlgItem<QSlider>(this, 1015));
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
    const int km = (1024 << std::clamp(info.sizeIndex, 0, 16)) / 1000;
    SetDlgItemText(this, 1057, QString::fromUtf8("%1x%2 км").arg(km).arg(km));
    ShowMaterialSwatches();
    CheckDlgButton(this, 1009, true);
    ShowBrushControls(-1);
    auto* list = DlgItem<QTreeWidget>(this, 1016);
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
    const bool level = engine && engine->IsReady();
    for (int i = 0; i < 4; ++i) {
        const std::unique_ptr<EngineImage> preview(level ? engine->GetMaterialPreview(i) : nullptr);
        const QImage picture = preview ? ToQImage(*preview) : QImage();
        auto* button = DlgItem<QAbstractButton>(this, 1001 + i);
        if (picture.isNull() || !button) {
            SetButtonBitmap(this, 1001 + i, kMaterialBitmaps[i], 12, 12);
            continue;
        }
        button->setIcon(QIcon(QPixmap::fromImage(
            picture.scaled(12, 12, Qt::IgnoreAspectRatio, Qt::SmoothTransformation))));
        button->setIconSize(QSize(12, 12));
        button->setProperty("bitmapId", QVariant());
    }
}

void SurfacePanel::ShowBrushControls(int type) {
    for (int id : kBrushControls)
        ShowDlgItem(this, id, true);
    ShowBrushValueLabels(this, true);
    for (int id : {1016, 1017, 1018, 1084})
        ShowDlgItem(this, id, false);
    for (int id : kPickControls)
        ShowDlgItem(this, id, false);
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
    for (int id : {1017, 1018, 1084})
        ShowDlgItem(this, id, true);
    const bool place = IsDlgButtonChecked(this, 1084);
    for (int id : kPickControls)
        ShowDlgItem(this, id, !place);
    ShowDlgItem(this, 1016, place);
    App()->SetSurfaceSubMode(3);
}

void SurfacePanel::NudgeField(int upDownId, int32_t delta) {
    const int field = upDownId == 1079 ? 1078 : 1080;
    float value = ReadFloatField(this, field) - 0.5f * float(delta);
    if (value < 0.25f)
        value = 0.25f;
    WriteFloatField(this, field, value);
}

void SurfacePanel::ListClicked() { App()->SyncEmitterFields(nullptr, CEditorApp::kSyncShow); }

// ---- CEditorApp's SURFACE operations

void CEditorApp::SelectSurfaceMaterial(int32_t material) {
    if (!mpEngine || !mpEngine->IsReady())
        return;
    mpEngine->SelectBrushMaterial(material);
    if (material >= 1)
        ShowPreviewImage(mpEngine->GetMaterialPreview(material - 1));
}

void CEditorApp::ArmPaintBrush() {
    const float radius = PaintRadius(mPaintRadius), pressure = PaintPressure(mPaintPressure);
    mSurfaceMode = 1;
    QWidget* panel = mhPanels[kModeSurface];
    ShowBrushValues(panel, radius, pressure, false);
    int32_t m = 0;
    for (int k = 1; k <= 4 && !m; ++k)
        if (IsDlgButtonChecked(panel, 1000 + k))
            m = k;
    if (!m)
        return;
    SelectSurfaceMaterial(m);
    if (IsDlgButtonChecked(panel, 1000))
        SelectSurfaceMaterial(0);
    if (mpEngine)
        mpEngine->SetPaintBrush(radius, pressure);
}

void CEditorApp::ArmHeightBrush(int32_t type) {
    const float radius = HeightRadius(mHeightRadius);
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
            mpEngine->StopPaintBrush();
            mpEngine->StopHeightBrush();
        }
        mSurfaceMode = 3;
        if (mpEngine)
            mpEngine->SetEditMask(128);
        mSoundPickMode = IsDlgButtonChecked(panel, 1084) ? 0 : 1;
    } else if (subMode == 1 || subMode == 2) {
        auto* radius = DlgItem<QSlider>(panel, 1014);
        auto* pressure = DlgItem<QSlider>(panel, 1015);
        // The height strength is signed: a mark shows where zero lies.
        pressure->setTickPosition(subMode == 2 ? QSlider::TicksBelow : QSlider::NoTicks);
        pressure->setTickInterval(50);
        radius->setRange(0, 100);
        pressure->setRange(0, 100);
        radius->setValue(subMode == 1 ? mPaintRadius : mHeightRadius);
        pressure->setValue(subMode == 1 ? mPaintPressure : mHeightStrength);
        if (mpEngine)
            mpEngine->SetEditMask(2);
    }
    InvalidateView();
}

int32_t CEditorApp::GetHeightBrushType() {
    QWidget* panel = mhPanels[kModeSurface];
    if (IsDlgButtonChecked(panel, 1013))
        return 1;
    if (IsDlgButtonChecked(panel, 1012))
        return 2;
    return 0;
}

SoundEmitterInfo* CEditorApp::SyncEmitterFields(SoundEmitterInfo* record, SyncDirection direction) {
    QWidget* panel = mhPanels[kModeSurface];
    QWidget* period = GetDlgItem(panel, 1078);
    QWidget* dispersion = GetDlgItem(panel, 1080);
    if (!period || !dispersion || period->property(kGuard).toBool() || dispersion->property(kGuard).toBool())
        return nullptr;
    if (!record && mSoundPickMode == 0)
        record = static_cast<SoundEmitterInfo*>(GetSelectedListItemData(DlgItem<QTreeWidget>(panel, 1016)));
    if (!record)
        return nullptr;
    if (direction == kSyncRead) {
        record->period = int32_t(ReadFloatField(panel, 1078));
        record->dispersion = int32_t(ReadFloatField(panel, 1080));
    } else {
        period->setProperty(kGuard, true);
        WriteFloatField(panel, 1078, float(record->period));
        period->setProperty(kGuard, false);
        dispersion->setProperty(kGuard, true);
        WriteFloatField(panel, 1080, float(record->dispersion));
        dispersion->setProperty(kGuard, false);
        SetDlgItemText(panel, 1060, WideText(record->name));
    }
    return record;
}
