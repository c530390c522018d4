// The game zones panel (zones, covers, triggers, strategic points) and the
// units mask dialog.
#include "Editor/ZonesPanel.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSlider>

#include <algorithm>
#include <cstring>

#include "Editor/Controls.h"
#include "Editor/EditorApp.h"
#include "Editor/EditorDefs.h"
#include "Editor/EditorWindows.h"
#include "Editor/Panels.h"
#include "Editor/UpDown.h"

namespace {

constexpr int kTriggerSideIcons[4] = {197, 198, 199, 196};
constexpr float kHalfPi = 1.5707964f;

void ShowTriggerSide(QWidget* panel, int32_t side) {
    SetWindowUserData(GetDlgItem(panel, 1003), side);
    if (side >= 0 && side < 4)
        SetButtonIcon(panel, 1003, kTriggerSideIcons[side]);
}

QString Tenths(int32_t p) { return QStringLiteral("%1.%2").arg(p / 10).arg(p % 10); }
QString Amount(int32_t v) { return QStringLiteral("%1").arg(v, 5, 10, QLatin1Char('0')); }

int32_t CheckedOf(const QWidget* panel, int first, int count) {
    for (int i = 0; i < count; ++i)
        if (IsDlgButtonChecked(panel, first + i))
            return i + 1;
    return 0;
}

}  // namespace

ZonesPanel::ZonesPanel(CEditorApp* app, QWidget* parent) : CPanel(app, parent, QStringLiteral("ZONES DE JEU")) {
    setObjectName(QStringLiteral("ZonesPanel"));
    QGroupBox* modes = MakeGroupBox(this, 0, QRect(4, 20, 252, 48), QString::fromUtf8("Mode Édition"));
    for (int i = 0; i < 4; ++i)
        Wire(MakeToggle(modes, 1089 + i, QRect(8 + i * 38, 18, 34, 24), true));
    Wire(MakePlaceToggle(modes, 1056, QRect(172, 18, 34, 24)));
    QGroupBox* zones = MakeGroupBox(this, 0, QRect(4, 68, 252, 46), QStringLiteral("Zones"));
    for (int i = 0; i < 3; ++i)
        Wire(MakeToggle(zones, 1057 + i, QRect(8 + i * 38, 17, 34, 24), false));
    QGroupBox* cover = MakeGroupBox(this, 0, QRect(4, 114, 252, 52), QStringLiteral("Couvert"));
    for (int i = 0; i < 3; ++i)
        Wire(MakeToggle(cover, 1060 + i, QRect(8 + i * 38, 20, 34, 24), true));
    MakeLabel(cover, 0, QRect(124, 14, 124, 14), QString::fromUtf8("Bonus Défense"));
    Wire(MakeTrackbar(cover, 1093, QRect(124, 28, 94, 20)));
    MakeLabel(cover, 1095, QRect(220, 28, 30, 20), QStringLiteral("0.0"), Qt::AlignCenter);
    QGroupBox* triggers = MakeGroupBox(this, 0, QRect(4, 166, 252, 72), QString::fromUtf8("Déclencheurs"));
    for (int i = 0; i < 4; ++i)
        Wire(MakeToggle(triggers, 1063 + i, QRect(8 + i * 32, 16, 30, 24), true));
    QPushButton* side = MakePushButton(triggers, 1003, QRect(142, 16, 32, 24));
    side->setFlat(true);
    Wire(side);
    QPushButton* player = MakePushButton(triggers, 1069, QRect(176, 16, 34, 24), QStringLiteral("--"));
    player->setFlat(true);
    Wire(player);
    QPushButton* mask = MakePushButton(triggers, 1070, QRect(212, 16, 34, 24));
    mask->setFlat(true);
    Wire(mask);
    MakeLabel(triggers, 0, QRect(8, 46, 30, 20), QStringLiteral("Nom"));
    QLineEdit* triggerName = MakeEdit(triggers, 1001, QRect(40, 46, 206, 20));
    // Outside place mode the name typed renames the trigger shown; in place
    // mode it names the next trigger.
    connect(triggerName, &QLineEdit::editingFinished, this, [this] {
        if (isVisible())
            App()->RenameShownTrigger();
    });
    connect(triggerName, &QLineEdit::textEdited, this, [this] {
        if (isVisible())
            App()->TriggerSettingsChanged();
    });
    MakeLabel(this, 0, QRect(8, 242, 30, 20), QStringLiteral("Nom"));
    MakeEdit(this, 1002, QRect(40, 242, 216, 20));
    Wire(MakePushButton(this, 1106, QRect(4, 266, 124, 22), QStringLiteral("ObjectID")));
    Wire(MakePushButton(this, 1107, QRect(132, 266, 124, 22), QStringLiteral("ScreenShot")));
    auto* ammoImage = MakeLabel(this, 0, QRect(4, 294, 16, 16), QString());
    ammoImage->setPixmap(EditorBitmap(1005));
    MakeLabel(this, 1108, QRect(22, 292, 44, 20), QStringLiteral("10000"), Qt::AlignCenter);
    CUpDown* ammo = MakeUpDown(this, 1071, QRect(68, 291, 20, 22), Qt::Vertical);
    auto* fuelImage = MakeLabel(this, 0, QRect(104, 294, 16, 16), QString());
    fuelImage->setPixmap(EditorBitmap(1006));
    MakeLabel(this, 1072, QRect(122, 292, 44, 20), QStringLiteral("10000"), Qt::AlignCenter);
    CUpDown* fuel = MakeUpDown(this, 1073, QRect(168, 291, 20, 22), Qt::Vertical);
    for (CUpDown* u : {ammo, fuel}) {
        const int id = u->objectName().toInt();
        connect(u, &CUpDown::deltaPos, this, [this, id](int32_t, int32_t delta, bool* refuse) {
            NudgeAmount(id, delta);
            // The amount shown is the one held: the up-down adds nothing of its own.
            *refuse = true;
        });
    }

    // Creation.
    CheckDlgButton(this, 1089, true);
    static const int kIcons[][2] = {{1089, 165}, {1090, 162}, {1091, 163}, {1092, 164}, {1056, 171},
                                    {1057, 167}, {1058, 168}, {1059, 169}, {1060, 186}, {1061, 187},
                                    {1062, 188}, {1063, 189}, {1064, 190}, {1065, 191}, {1066, 192},
                                    {1070, 205}};
    for (const auto& pair : kIcons)
        SetButtonIcon(this, pair[0], pair[1]);
    SetCounterMax(this, 1069, 8);
    SetCounterValue(this, 1069, 9);
    ShowTriggerSide(this, 3);
    auto* bonus = DlgItem<QSlider>(this, 1093);
    bonus->setRange(0, 100);
    bonus->setValue(10);
    // The text shows where the trackbar stands.
    SetDlgItemText(this, 1095, Tenths(bonus->value()));
    for (CUpDown* u : {ammo, fuel}) {
        u->SetRange(1000, 10000);
        u->SetPosition(10000);
    }
    CheckDlgButton(this, 1060, true);
    CheckDlgButton(this, 1063, true);
    for (int id : {1002, 1106, 1107, 1108, 1071, 1072, 1073, 1095, 1060, 1061, 1062, 1093, 1003, 1069, 1070, 1063,
                   1064, 1065, 1066, 1001})
        EnableDlgItem(this, id, false);
    // The trigger's name is typed in place mode, or renames a trigger shown.
    DlgItem<QLineEdit>(this, 1001)->setReadOnly(true);
    app->SetZonesSubMode(this, 0);
}

int ZonesPanel::Command(int id) {
    CEditorApp* app = App();
    switch (id) {
    case 1089:
    case 1090:
    case 1091:
    case 1092: app->SetZonesSubMode(this, 1); return 1;
    case 1056: app->SetZonesPlaceMode(IsDlgButtonChecked(this, 1056) ? 1 : 0); return 1;
    case 1057:
    case 1058:
    case 1059: app->EnableZonesGroup(this, true); return 0;
    case 1060:
    case 1061:
    case 1062:
        if (!app->mZonesPlaceMode)
            app->ApplyCoverParams();
        return 1;
    case 1063:
    case 1064:
    case 1066:
        EnableDlgItem(this, 1069, false);
        app->TriggerSettingsChanged();
        return 0;
    case 1065:
        EnableDlgItem(this, 1069, true);
        app->TriggerSettingsChanged();
        return 0;
    case 1003:
        ShowTriggerSide(this, int32_t((GetWindowUserData(GetDlgItem(this, 1003)) + 1) % 4));
        app->TriggerSettingsChanged();
        return 0;
    case 1069: {
        const int32_t v = GetCounterValue(this, 1069);
        const int32_t next = (v == -1 || v > 8) ? 0 : v + 1;
        SetCounterValue(this, 1069, int16_t(next));
        EnableDlgItem(this, 1003, GetCounterValue(this, 1069) == -1);
        app->TriggerSettingsChanged();
        return 0;
    }
    case 1070: {
        QWidget* button = GetDlgItem(this, 1070);
        SetWindowUserData(button, UnitsMaskDlg::Run(this, int32_t(GetWindowUserData(button))));
        app->TriggerSettingsChanged();
        return 0;
    }
    default: return 0;
    }
}

int ZonesPanel::HScroll(QSlider* trackbar, int code, int position) {
    if (!App() || !trackbar || trackbar->objectName() != ControlName(1093))
        return 0;
    StepTrackbar(trackbar, code, position);
    SetDlgItemText(this, 1095, Tenths(trackbar->value()));
    if (!App()->mZonesPlaceMode)
        App()->ApplyCoverParams();
    return 0;
}

void ZonesPanel::NudgeAmount(int upDownId, int32_t delta) {
    auto* upDown = DlgItem<CUpDown>(this, upDownId);
    if (!upDown)
        return;
    // The up arrow (a positive delta) raises the amount.
    const int32_t v = std::clamp(upDown->Position() + 100 * delta, 0, 10000);
    upDown->SetPosition(v);
    SetDlgItemText(this, upDownId == 1071 ? 1108 : 1072, Amount(upDown->Position()));
}

// ---- CEditorApp's game zones operations

void CEditorApp::SetZonesSubMode(QWidget* panel, int32_t flag) {
    if (!flag)
        return;
    mZonesMode = CheckedOf(panel, 1089, 4);
    // Every sub-mode starts with its clicks selecting: the place toggle of
    // the last one does not carry over.
    CheckDlgButton(panel, 1056, false);
    mZonesPlaceMode = 0;
    mTriggerShown = false;
    UpdateTriggerNameField();
    EnableZonesGroup(panel, mZonesMode == 1);
    EnableCoverGroup(panel, mZonesMode == 2);
    EnableTriggerGroup(panel, mZonesMode == 3);
    EnableStrategicPointGroup(panel, mZonesMode == 4);
    EnableDlgItem(panel, 1056, mZonesMode != 1);
}

void CEditorApp::EnableZonesGroup(QWidget* panel, bool on) {
    for (int id = 1057; id <= 1059; ++id)
        EnableDlgItem(panel, id, on);
    if (!mpEngine)
        return;
    int32_t mask = 0;
    if (on) {
        mask |= IsDlgButtonChecked(panel, 1057) ? 1 : 0;
        mask |= IsDlgButtonChecked(panel, 1058) ? 2 : 0;
        mask |= IsDlgButtonChecked(panel, 1059) ? 4 : 0;
    }
    mpEngine->SetSubEditor(1, mask);
}

void CEditorApp::EnableCoverGroup(QWidget* panel, bool on) {
    for (int id : {1060, 1061, 1062, 1093, 1095})
        EnableDlgItem(panel, id, on);
    if (mpEngine)
        mpEngine->SetSubEditor(2, on ? 1 : 0);
}

void CEditorApp::EnableTriggerGroup(QWidget* panel, bool on) {
    for (int id : {1063, 1064, 1065, 1066, 1001, 1070})
        EnableDlgItem(panel, id, on);
    EnableDlgItem(panel, 1003, on && GetCounterValue(panel, 1069) == -1);
    EnableDlgItem(panel, 1069, on && IsDlgButtonChecked(panel, 1065));
    if (mpEngine)
        mpEngine->SetSubEditor(3, on ? (mZonesPlaceMode ? 3 : 1) : 0);
}

void CEditorApp::EnableStrategicPointGroup(QWidget* panel, bool on) {
    for (int id : {1002, 1106, 1107, 1073, 1071, 1072, 1108})
        EnableDlgItem(panel, id, on);
    if (mpEngine)
        mpEngine->SetSubEditor(4, on ? (mZonesPlaceMode ? 3 : 1) : 0);
}

void CEditorApp::SetZonesPlaceMode(int32_t flag) {
    mZonesPlaceMode = flag;
    UpdateTriggerNameField();
    if (!mpEngine)
        return;
    // The sub-editor of the sub-mode follows the toggle at once (which also
    // drops the corners of an outline begun in the other mode).
    switch (mZonesMode) {
    case 2: mpEngine->SetSubEditor(2, 1); break;
    case 3: mpEngine->SetSubEditor(3, flag ? 3 : 1); break;
    case 4: mpEngine->SetSubEditor(4, flag ? 3 : 1); break;
    default: break;
    }
}

void CEditorApp::UpdateTriggerNameField() {
    // Typed in place mode for the next trigger; outside it, for the one shown.
    if (auto* name = DlgItem<QLineEdit>(mhPanels[kModeZones], 1001))
        name->setReadOnly(!mZonesPlaceMode && !mTriggerShown);
}

void CEditorApp::TriggerSettingsChanged() {
    if (!mpEngine || mZonesMode != 3 || !mZonesPlaceMode)
        return;
    // The record last read is the one the engine holds (given with a
    // placing click or here): only a different one is news.
    const TriggerParams before = mTriggerParams;
    if (std::memcmp(&before, ReadTriggerParams(), sizeof before) == 0)
        return;
    mpEngine->SetTrigger(&mTriggerParams);
    InvalidateView();
}

void CEditorApp::RenameShownTrigger() {
    QWidget* panel = mhPanels[kModeZones];
    auto* field = DlgItem<QLineEdit>(panel, 1001);
    if (!field || !mpEngine || mZonesMode != 3 || mZonesPlaceMode || !mTriggerShown)
        return;
    const QString name = field->text().left(259);
    if (name == mShownTriggerName)
        return;
    std::u16string text = name.toStdU16String();
    if (mpEngine->RenameTrigger(text.c_str())) {
        mShownTriggerName = name;
        InvalidateView();
        return;
    }
    // Refused: the field shows the name the trigger kept.
    field->setText(mShownTriggerName);
    // Blanks name nothing, as the engine has it.
    const QString why = QString(name).remove(QLatin1Char(' ')).isEmpty()
                            ? QStringLiteral("A trigger needs a name.")
                            : QStringLiteral("A trigger named \"%1\" exists already: choose another name.").arg(name);
    QMessageBox box(QMessageBox::Warning, EditorString(117), why, QMessageBox::Ok, mhMainWnd);
    box.setObjectName(QStringLiteral("TriggerNameRefused"));
    box.exec();
}

CoverParams* CEditorApp::ReadCoverParams() {
    QWidget* panel = mhPanels[kModeZones];
    mCoverParams.bonus = float(GetTrackbarPos(DlgItem<QSlider>(panel, 1093))) / 10.0f;
    mCoverParams.state = std::max(0, CheckedOf(panel, 1060, 3) - 1);
    return &mCoverParams;
}

void CEditorApp::ShowCoverParams(const CoverParams& record) {
    QWidget* panel = mhPanels[kModeZones];
    const int32_t p = int32_t(record.bonus * 10.0f);
    if (auto* bonus = DlgItem<QSlider>(panel, 1093))
        bonus->setValue(p);
    SetDlgItemText(panel, 1095, Tenths(p));
    if (record.state >= 0 && record.state <= 2)
        CheckDlgButton(panel, 1060 + record.state, true);
}

TriggerParams* CEditorApp::ReadTriggerParams() {
    QWidget* panel = mhPanels[kModeZones];
    mTriggerParams = TriggerParams{};
    CopyWideText(mTriggerParams.name, 260, GetDlgItemText(panel, 1001));
    TriggerParams& f = mTriggerParams;
    f.shape = CheckedOf(panel, 1063, 4);
    f.side = int32_t(GetWindowUserData(GetDlgItem(panel, 1003)));
    f.player = GetCounterValue(panel, 1069);
    f.radius = 10.0f;
    f.sizeA = f.shape == 4 ? 0.0f : 10.0f;
    f.sizeB = f.shape == 4 ? kHalfPi : 10.0f;
    f.unitMask = int32_t(GetWindowUserData(GetDlgItem(panel, 1070)));
    return &mTriggerParams;
}

void CEditorApp::ShowTriggerParams(const TriggerParams* record) {
    QWidget* panel = mhPanels[kModeZones];
    mTriggerShown = record != nullptr;
    mShownTriggerName = record ? WideText(record->name) : QString();
    UpdateTriggerNameField();
    if (!record) {
        // No current trigger: the controls of a new one, for any side.
        CheckDlgButton(panel, 1063, true);
        ShowTriggerSide(panel, 3);
        SetCounterValue(panel, 1069, -1);
        SetDlgItemText(panel, 1001, QString());
        SetWindowUserData(GetDlgItem(panel, 1070), 0);
        return;
    }
    const TriggerParams& f = *record;
    if (f.shape >= 1 && f.shape <= 4) {
        CheckDlgButton(panel, 1062 + f.shape, true);
    } else {
        for (int id = 1063; id <= 1066; ++id)
            CheckDlgButton(panel, id, false);
    }
    ShowTriggerSide(panel, f.side);
    SetCounterValue(panel, 1069, int16_t(std::clamp(f.player, -1, 32767)));
    SetDlgItemText(panel, 1001, WideText(record->name));
    SetWindowUserData(GetDlgItem(panel, 1070), f.unitMask);
}

StrategicPointParams* CEditorApp::ReadStrategicPointParams() {
    QWidget* panel = mhPanels[kModeZones];
    mStrategicPointParams = StrategicPointParams{};
    CopyWideText(mStrategicPointParams.name, 260, GetDlgItemText(panel, 1002));
    StrategicPointParams& f = mStrategicPointParams;
    CopyWideText(f.objectId, 260, GetDlgItemText(panel, 1106));
    CopyWideText(f.screenShot, 260, GetDlgItemText(panel, 1107));
    f.food = 10000.0f;
    auto* ammo = DlgItem<CUpDown>(panel, 1071);
    auto* fuel = DlgItem<CUpDown>(panel, 1073);
    f.ammo = float(ammo ? ammo->Position() : 0);
    f.fuel = float(fuel ? fuel->Position() : 0);
    return &mStrategicPointParams;
}

void CEditorApp::ShowStrategicPointParams(const StrategicPointParams* record) {
    if (!record)
        return;
    QWidget* panel = mhPanels[kModeZones];
    const StrategicPointParams& f = *record;
    if (auto* fuel = DlgItem<CUpDown>(panel, 1073)) {
        fuel->SetPosition(int32_t(f.fuel));
        SetDlgItemText(panel, 1072, Amount(fuel->Position()));
    }
    if (auto* ammo = DlgItem<CUpDown>(panel, 1071)) {
        ammo->SetPosition(int32_t(f.ammo));
        SetDlgItemText(panel, 1108, Amount(ammo->Position()));
    }
    SetDlgItemText(panel, 1002, WideText(record->name));
    SetDlgItemText(panel, 1106, WideText(f.objectId));
    SetDlgItemText(panel, 1107, WideText(f.screenShot));
}

// ---- units mask dialog

UnitsMaskDlg::UnitsMaskDlg(QWidget* owner, int32_t mask) : QDialog(owner), mOpening(mask), mMask(mask) {
    setObjectName(QStringLiteral("UnitsMask"));
    setWindowTitle(QStringLiteral("Units mask"));
    setFixedSize(220, 250);
    static const struct {
        int id;
        int32_t flag;
        const char* text;
    } kBoxes[7] = {{1098, 1, "Soldiers"}, {1099, 2, "Tanks"},  {1100, 4, "Trucks"}, {1101, 8, "Armored Cars"},
                   {1102, 16, "Planes"},  {1103, 32, "Boats"}, {1106, 64, "Guns"}};
    for (int i = 0; i < 7; ++i) {
        auto* box = new QCheckBox(QString::fromLatin1(kBoxes[i].text), this);
        box->setObjectName(ControlName(kBoxes[i].id));
        box->setGeometry(12, 10 + i * 26, 196, 22);
        box->setChecked(mask & kBoxes[i].flag);
        connect(box, &QCheckBox::clicked, this, [this] {
            int32_t m = 0;
            for (const auto& b : kBoxes)
                if (IsDlgButtonChecked(this, b.id))
                    m |= b.flag;
            mMask = m;
        });
    }
    QPushButton* ok = MakePushButton(this, 1, QRect(20, 208, 85, 26), QStringLiteral("OK"));
    QPushButton* cancel = MakePushButton(this, 2, QRect(115, 208, 85, 26), QStringLiteral("Cancel"));
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

int32_t UnitsMaskDlg::Run(QWidget* owner, int32_t mask) {
    UnitsMaskDlg dialog(owner, mask);
    return dialog.exec() == QDialog::Accepted ? dialog.Mask() : mask;
}
