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

#include "Editor/ControlIds.h"
#include "Editor/Controls.h"
#include "Editor/EditorApp.h"
#include "Editor/EditorDefs.h"
#include "Editor/EditorWindows.h"
#include "Editor/Panels.h"
#include "Editor/UpDown.h"

using namespace ZonesId;

namespace {

constexpr int kTriggerSideIcons[4] = {197, 198, 199, 196};
constexpr float kHalfPi = 1.5707964f;

void ShowTriggerSide(QWidget* panel, int32_t side) {
    SetWindowUserData(GetDlgItem(panel, kTriggerSide), side);
    if (side >= 0 && side < 4)
        SetButtonIcon(panel, kTriggerSide, kTriggerSideIcons[side]);
}

// Turns a count of tenths into text with integers alone: 25 gives "2.5" and 100 gives "10.0".
QString Tenths(int32_t p) { return QStringLiteral("%1.%2").arg(p / 10).arg(p % 10); }
// Pads to five digits with zeros, so 50 reads "00050" and the label keeps its width up to 10000.
QString Amount(int32_t v) { return QStringLiteral("%1").arg(v, 5, 10, QLatin1Char('0')); }

// Gives the 1-based place of the first checked button, or 0 when none is. It depends on the ids of
// a group being consecutive and in the order of the values they stand for.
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
        Wire(MakeToggle(modes, kZones + i, QRect(8 + i * 38, 18, 34, 24), true));
    Wire(MakePlaceToggle(modes, kPlace, QRect(172, 18, 34, 24)));
    QGroupBox* zones = MakeGroupBox(this, 0, QRect(4, 68, 252, 46), QStringLiteral("Zones"));
    // These three are read one by one as bits of a mask in EnableZonesGroup, whereas the other
    // toggle groups are read through CheckedOf as a single choice.
    for (int i = 0; i < 3; ++i)
        Wire(MakeToggle(zones, kOpaqueZones + i, QRect(8 + i * 38, 17, 34, 24), false));
    QGroupBox* cover = MakeGroupBox(this, 0, QRect(4, 114, 252, 52), QStringLiteral("Couvert"));
    for (int i = 0; i < 3; ++i)
        Wire(MakeToggle(cover, kStanding + i, QRect(8 + i * 38, 20, 34, 24), true));
    MakeLabel(cover, 0, QRect(124, 14, 124, 14), QString::fromUtf8("Bonus Défense"));
    Wire(MakeTrackbar(cover, kBonus, QRect(124, 28, 94, 20)));
    MakeLabel(cover, kBonusText, QRect(220, 28, 30, 20), QStringLiteral("0.0"), Qt::AlignCenter);
    QGroupBox* triggers = MakeGroupBox(this, 0, QRect(4, 166, 252, 72), QString::fromUtf8("Déclencheurs"));
    for (int i = 0; i < 4; ++i)
        Wire(MakeToggle(triggers, kPolygon + i, QRect(8 + i * 32, 16, 30, 24), true));
    QPushButton* side = MakePushButton(triggers, kTriggerSide, QRect(142, 16, 32, 24));
    side->setFlat(true);
    Wire(side);
    QPushButton* player = MakePushButton(triggers, kTriggerPlayer, QRect(176, 16, 34, 24), QStringLiteral("--"));
    player->setFlat(true);
    Wire(player);
    QPushButton* mask = MakePushButton(triggers, kTriggerMask, QRect(212, 16, 34, 24));
    mask->setFlat(true);
    Wire(mask);
    MakeLabel(triggers, 0, QRect(8, 46, 30, 20), QStringLiteral("Nom"));
    QLineEdit* triggerName = MakeEdit(triggers, kTriggerName, QRect(40, 46, 206, 20));
    // Outside place mode the name typed renames the trigger shown; in place
    // mode it names the next trigger.
    connect(triggerName, &QLineEdit::editingFinished, this, [this] {
        if (isVisible())
            App()->RenameShownTrigger();
    });
    // textEdited comes from typing and not from setText, so showing a trigger's name from code
    // does not count as a change of the settings.
    connect(triggerName, &QLineEdit::textEdited, this, [this] {
        if (isVisible())
            App()->TriggerSettingsChanged();
    });
    MakeLabel(this, 0, QRect(8, 242, 30, 20), QStringLiteral("Nom"));
    MakeEdit(this, kPointName, QRect(40, 242, 216, 20));
    Wire(MakePushButton(this, kObjectId, QRect(4, 266, 124, 22), QStringLiteral("ObjectID")));
    Wire(MakePushButton(this, kScreenShot, QRect(132, 266, 124, 22), QStringLiteral("ScreenShot")));
    auto* ammoImage = MakeLabel(this, 0, QRect(4, 294, 16, 16), QString());
    ammoImage->setPixmap(EditorBitmap(1005));
    MakeLabel(this, kAmmoAmount, QRect(22, 292, 44, 20), QStringLiteral("10000"), Qt::AlignCenter);
    CUpDown* ammo = MakeUpDown(this, kAmmoUpDown, QRect(68, 291, 20, 22), Qt::Vertical);
    auto* fuelImage = MakeLabel(this, 0, QRect(104, 294, 16, 16), QString());
    fuelImage->setPixmap(EditorBitmap(1006));
    MakeLabel(this, kFuelAmount, QRect(122, 292, 44, 20), QStringLiteral("10000"), Qt::AlignCenter);
    CUpDown* fuel = MakeUpDown(this, kFuelUpDown, QRect(168, 291, 20, 22), Qt::Vertical);
    for (CUpDown* u : {ammo, fuel}) {
        // The object name is the control id in digits, which lets one handler serve both up-downs.
        const int id = u->objectName().toInt();
        // NudgeAmount has moved the position by the time Nudge looks at the answer. Without the
        // refusal Nudge would add its own step on top: from 5000 up, 5100 would become 5101.
        // Refusing also means that scrolled is not emitted for these two.
        connect(u, &CUpDown::deltaPos, this, [this, id](int32_t, int32_t delta, bool* refuse) {
            NudgeAmount(id, delta);
            // The amount shown is the one held: the up-down adds nothing of its own.
            *refuse = true;
        });
    }

    // Creation.
    CheckDlgButton(this, kZones, true);
    static const int kIcons[][2] = {
        {kZones, 165},     {kCovers, 162},      {kTriggers, 163},     {kStrategicPoints, 164},
        {kPlace, 171},     {kOpaqueZones, 167}, {kSoldierZones, 168}, {kVehicleZones, 169},
        {kStanding, 186},  {kKneeling, 187},    {kLying, 188},        {kPolygon, 189},
        {kRectangle, 190}, {kCircle, 191},      {kSector, 192},       {kTriggerMask, 205}};
    for (const auto& pair : kIcons)
        SetButtonIcon(this, pair[0], pair[1]);
    SetCounterMax(this, kTriggerPlayer, 8);
    SetCounterValue(this, kTriggerPlayer, 9);
    // Side 3 is the fourth state, the one ShowTriggerParams also uses for a new trigger.
    ShowTriggerSide(this, 3);
    auto* bonus = DlgItem<QSlider>(this, kBonus);
    bonus->setRange(0, 100);
    bonus->setValue(10);
    // The text shows where the trackbar stands.
    SetDlgItemText(this, kBonusText, Tenths(bonus->value()));
    // A point may hold any stock up to 10000, none included (the nudge
    // clamps to the same range).
    for (CUpDown* u : {ammo, fuel}) {
        // The range has to come before the position: under the up-down's initial range of 100..0,
        // 10000 would be clamped to 100.
        u->SetRange(0, 10000);
        u->SetPosition(10000);
    }
    CheckDlgButton(this, kStanding, true);
    CheckDlgButton(this, kPolygon, true);
    // The first sub-mode is the zones one, so the controls of the other three groups start
    // disabled. The Enable...Group methods switch them on when their sub-mode is chosen.
    for (int id : {kPointName,   kObjectId, kScreenShot, kAmmoAmount, kAmmoUpDown, kFuelAmount,  kFuelUpDown,
                   kBonusText,   kStanding, kKneeling,   kLying,      kBonus,      kTriggerSide, kTriggerPlayer,
                   kTriggerMask, kPolygon,  kRectangle,  kCircle,     kSector,     kTriggerName})
        EnableDlgItem(this, id, false);
    // The trigger's name is typed in place mode, or renames a trigger shown.
    DlgItem<QLineEdit>(this, kTriggerName)->setReadOnly(true);
    // With flag 0 this call returns at once, so it neither reads the sub-mode nor switches a
    // sub-editor.
    app->SetZonesSubMode(this, 0);
}

int ZonesPanel::Command(int id) {
    CEditorApp* app = App();
    switch (id) {
    // One handler is enough for the four, because SetZonesSubMode reads from the toggles which of
    // them is checked.
    case kZones:
    case kCovers:
    case kTriggers:
    case kStrategicPoints: app->SetZonesSubMode(this, 1); return 1;
    case kPlace: app->SetZonesPlaceMode(IsDlgButtonChecked(this, kPlace) ? 1 : 0); return 1;
    // Enabling the group again is how a changed toggle reaches the engine: the call rebuilds the
    // mask from all three.
    case kOpaqueZones:
    case kSoldierZones:
    case kVehicleZones: app->EnableZonesGroup(this, true); return 0;
    case kStanding:
    case kKneeling:
    case kLying:
        // In place mode a click changes the controls alone; outside it the new cover settings are
        // applied at once.
        if (!app->mZonesPlaceMode)
            app->ApplyCoverParams();
        return 1;
    // The player counter can be used with a circle only. EnableTriggerGroup keeps the same rule
    // when the sub-mode is entered, so change both together.
    case kPolygon:
    case kRectangle:
    case kSector:
        EnableDlgItem(this, kTriggerPlayer, false);
        app->TriggerSettingsChanged();
        return 0;
    case kCircle:
        EnableDlgItem(this, kTriggerPlayer, true);
        app->TriggerSettingsChanged();
        return 0;
    case kTriggerSide:
        // Steps 0, 1, 2, 3 and back to 0.
        ShowTriggerSide(this, int32_t((GetWindowUserData(GetDlgItem(this, kTriggerSide)) + 1) % 4));
        app->TriggerSettingsChanged();
        return 0;
    case kTriggerPlayer: {
        const int32_t v = GetCounterValue(this, kTriggerPlayer);
        // The counter runs from 0 to 8, then one step further to 9, and starts again at 0 from
        // there or from -1.
        const int32_t next = (v == -1 || v > 8) ? 0 : v + 1;
        SetCounterValue(this, kTriggerPlayer, int16_t(next));
        // The counter is read back instead of using next, because the side button depends on what
        // the counter reports after the set. The side can be chosen only while that is -1, the
        // value for no particular player.
        EnableDlgItem(this, kTriggerSide, GetCounterValue(this, kTriggerPlayer) == -1);
        app->TriggerSettingsChanged();
        return 0;
    }
    case kTriggerMask: {
        QWidget* button = GetDlgItem(this, kTriggerMask);
        // A cancelled dialog returns the mask it was given. The record then compares equal in
        // TriggerSettingsChanged and nothing is sent to the engine.
        SetWindowUserData(button, UnitsMaskDlg::Run(this, int32_t(GetWindowUserData(button))));
        app->TriggerSettingsChanged();
        return 0;
    }
    default: return 0;
    }
}

// Other trackbars are turned away by name. The text is taken from the trackbar after the step and
// not from the position passed in, so the two agree.
int ZonesPanel::HScroll(QSlider* trackbar, int code, int position) {
    if (!App() || !trackbar || trackbar->objectName() != ControlName(kBonus))
        return 0;
    StepTrackbar(trackbar, code, position);
    SetDlgItemText(this, kBonusText, Tenths(trackbar->value()));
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
    SetDlgItemText(this, upDownId == kAmmoUpDown ? kAmmoAmount : kFuelAmount, Amount(upDown->Position()));
}

// ---- CEditorApp's game zones operations

void CEditorApp::SetZonesSubMode(QWidget* panel, int32_t flag) {
    // Flag 0 leaves the sub-mode, the controls and the engine untouched.
    if (!flag)
        return;
    // 1 is zones, 2 covers, 3 triggers and 4 strategic points; the numbers follow the order of the
    // toggle ids. With none checked it is 0 and the four groups below are switched off.
    mZonesMode = CheckedOf(panel, kZones, 4);
    // Every sub-mode starts with its clicks selecting: the place toggle of
    // the last one does not carry over.
    CheckDlgButton(panel, kPlace, false);
    // This must be cleared before the groups are enabled: the trigger and strategic point groups
    // choose the engine's select or place value from it.
    mZonesPlaceMode = 0;
    EnableZonesGroup(panel, mZonesMode == 1);
    EnableCoverGroup(panel, mZonesMode == 2);
    EnableTriggerGroup(panel, mZonesMode == 3);
    EnableStrategicPointGroup(panel, mZonesMode == 4);
    // The zones sub-mode has no placing, so its toggle is disabled there.
    EnableDlgItem(panel, kPlace, mZonesMode != 1);
    // The trigger shown before may have gone meanwhile (another level).
    RefreshShownTrigger();
    // Needed on its own, since RefreshShownTrigger returns early when no trigger is shown, and
    // place mode has just been cleared.
    UpdateTriggerNameField();
}

// The sub-editor switches of the panel go through here, so that the user is told whenever a switch
// cost the corners of an unfinished outline.
void CEditorApp::SwitchSubEditor(int32_t which, int32_t value) {
    if (mpEngine && mpEngine->SetSubEditor(which, value) == kSubEditorDroppedCorners)
        ShowCornersDropped();
}

void CEditorApp::ShowCornersDropped() {
    ShowStatusWord(QStringLiteral("Corners dropped: the next click starts the outline again"));
}

void CEditorApp::EnableZonesGroup(QWidget* panel, bool on) {
    for (int id = kOpaqueZones; id <= kVehicleZones; ++id)
        EnableDlgItem(panel, id, on);
    if (!mpEngine)
        return;
    // Bits 1, 2 and 4 stand for opaque, soldier and vehicle zones; opaque with vehicle gives 5.
    // Switching the group off sends 0 but leaves the toggles checked, so the same mask comes back
    // when the sub-mode is entered again.
    int32_t mask = 0;
    if (on) {
        mask |= IsDlgButtonChecked(panel, kOpaqueZones) ? 1 : 0;
        mask |= IsDlgButtonChecked(panel, kSoldierZones) ? 2 : 0;
        mask |= IsDlgButtonChecked(panel, kVehicleZones) ? 4 : 0;
    }
    SwitchSubEditor(1, mask);
}

void CEditorApp::EnableCoverGroup(QWidget* panel, bool on) {
    for (int id : {kStanding, kKneeling, kLying, kBonus, kBonusText})
        EnableDlgItem(panel, id, on);
    // Covers know just off and on here. SetZonesPlaceMode sends the same 1 for both states of the
    // place toggle.
    SwitchSubEditor(2, on ? 1 : 0);
}

void CEditorApp::EnableTriggerGroup(QWidget* panel, bool on) {
    for (int id : {kPolygon, kRectangle, kCircle, kSector, kTriggerName, kTriggerMask})
        EnableDlgItem(panel, id, on);
    // Enabling the group does not enable these two outright: the side needs a counter at -1, and
    // the player needs the circle to be checked.
    EnableDlgItem(panel, kTriggerSide, on && GetCounterValue(panel, kTriggerPlayer) == -1);
    EnableDlgItem(panel, kTriggerPlayer, on && IsDlgButtonChecked(panel, kCircle));
    // 0 switches the sub-editor off, 1 lets clicks select and 3 lets them place. Strategic points
    // use the same three values.
    SwitchSubEditor(3, on ? (mZonesPlaceMode ? 3 : 1) : 0);
}

void CEditorApp::EnableStrategicPointGroup(QWidget* panel, bool on) {
    for (int id : {kPointName, kObjectId, kScreenShot, kFuelUpDown, kAmmoUpDown, kFuelAmount, kAmmoAmount})
        EnableDlgItem(panel, id, on);
    SwitchSubEditor(4, on ? (mZonesPlaceMode ? 3 : 1) : 0);
}

void CEditorApp::SetZonesPlaceMode(int32_t flag) {
    // Set first, because both calls below decide by it whether the controls belong to the selected
    // trigger or to the next one.
    mZonesPlaceMode = flag;
    // Back to selecting, the controls show the trigger selected again (the
    // name typed while placing was the next trigger's).
    RefreshShownTrigger();
    UpdateTriggerNameField();
    if (!mpEngine)
        return;
    // The sub-editor of the sub-mode follows the toggle at once (which also
    // drops the corners of an outline begun in the other mode).
    switch (mZonesMode) {
    case 2: SwitchSubEditor(2, 1); break;
    case 3: SwitchSubEditor(3, flag ? 3 : 1); break;
    case 4: SwitchSubEditor(4, flag ? 3 : 1); break;
    default: break;
    }
}

void CEditorApp::RefreshShownTrigger() {
    // In another sub-mode the check is put off. A trigger that goes away meanwhile stays marked as
    // shown until SetZonesSubMode comes back to triggers and calls this again.
    if (!mTriggerShown || mZonesMode != 3)
        return;
    TriggerParams record{};
    const bool current = mpEngine && mpEngine->GetTrigger(&record);
    if (!mZonesPlaceMode) {
        // With no current trigger the null record resets the controls to those of a new one.
        ShowTriggerParams(current ? &record : nullptr);
        return;
    }
    // Placing, the controls hold the next trigger's record: they stay, only
    // no trigger is shown any more.
    if (!current) {
        // The marks are cleared by hand here, because ShowTriggerParams(nullptr) would also wipe
        // the settings already entered for the next trigger.
        mTriggerShown = false;
        mShownTriggerName.clear();
        UpdateTriggerNameField();
    }
}

// Call this after every change of mZonesPlaceMode or mTriggerShown; the field does not follow them
// by itself.
void CEditorApp::UpdateTriggerNameField() {
    // Typed in place mode for the next trigger; outside it, for the one shown.
    if (auto* name = DlgItem<QLineEdit>(mhPanels[kModeZones], kTriggerName))
        name->setReadOnly(!mZonesPlaceMode && !mTriggerShown);
}

void CEditorApp::TriggerSettingsChanged() {
    if (!mpEngine || mZonesMode != 3 || !mZonesPlaceMode)
        return;
    // The record last read is the one the engine holds (given with a
    // placing click or here): only a different one is news.
    const TriggerParams before = mTriggerParams;
    // ReadTriggerParams overwrites mTriggerParams and returns its address, so without the copy the
    // record would be compared with itself. It starts from a cleared record, which keeps the tail
    // of a longer earlier name from counting as a difference.
    if (std::memcmp(&before, ReadTriggerParams(), sizeof before) == 0)
        return;
    if (mpEngine->SetTrigger(&mTriggerParams) == kSubEditorDroppedCorners)
        ShowCornersDropped();
    InvalidateView();
}

void CEditorApp::RenameShownTrigger() {
    QWidget* panel = mhPanels[kModeZones];
    auto* field = DlgItem<QLineEdit>(panel, kTriggerName);
    if (!field || !mpEngine || mZonesMode != 3 || mZonesPlaceMode || !mTriggerShown)
        return;
    // 259 characters leave room for the terminator in the 260-unit name of the record.
    const QString name = field->text().left(259);
    // Leaving the field also ends an edit, so an untouched name arrives here often. Stopping now
    // keeps a trigger from being renamed to the name it already has.
    if (name == mShownTriggerName)
        return;
    std::u16string text = name.toStdU16String();
    // On success the refresh also stores the accepted name in mShownTriggerName, which the next
    // finished edit is compared with.
    if (mpEngine->RenameTrigger(text.c_str())) {
        // The name as the trigger took it (without the blanks around it).
        RefreshShownTrigger();
        InvalidateView();
        return;
    }
    // A failed rename has two causes, told apart by asking for the current trigger: if there is
    // none, the controls are reset without a message; otherwise the name itself was refused.
    TriggerParams current{};
    if (!mpEngine->GetTrigger(&current)) {
        // The trigger shown is gone (deselected or deleted): nothing to rename.
        RefreshShownTrigger();
        return;
    }
    // Refused: the field shows the name the trigger kept.
    field->setText(mShownTriggerName);
    // Blanks name nothing, as the engine has it.
    const QString why = QString(name).remove(QLatin1Char(' ')).isEmpty()
                            ? QStringLiteral("A trigger needs a name.")
                            : QStringLiteral("A trigger named \"%1\" exists already: choose another name.").arg(name);
    // The field must have its old text back before the box opens. The box takes the focus, which
    // can end the edit a second time, and that nested call then stops at the comparison with the
    // shown name.
    QMessageBox box(QMessageBox::Warning, EditorString(117), why, QMessageBox::Ok, mhMainWnd);
    box.setObjectName(QStringLiteral("TriggerNameRefused"));
    box.exec();
}

// Returns the address of a member that the next call overwrites. The trackbar counts tenths, so
// position 25 gives a bonus of 2.5.
CoverParams* CEditorApp::ReadCoverParams() {
    QWidget* panel = mhPanels[kModeZones];
    mCoverParams.bonus = float(GetTrackbarPos(DlgItem<QSlider>(panel, kBonus))) / 10.0f;
    // CheckedOf counts from 1 and the state from 0. With no toggle checked the result would be -1,
    // which max turns into 0, the standing state.
    mCoverParams.state = std::max(0, CheckedOf(panel, kStanding, 3) - 1);
    return &mCoverParams;
}

void CEditorApp::ShowCoverParams(const CoverParams& record) {
    QWidget* panel = mhPanels[kModeZones];
    // The cast drops what is finer than a tenth: a bonus of 2.57 gives 25, shown as "2.5".
    const int32_t p = int32_t(record.bonus * 10.0f);
    if (auto* bonus = DlgItem<QSlider>(panel, kBonus))
        bonus->setValue(p);
    SetDlgItemText(panel, kBonusText, Tenths(p));
    // A state outside 0..2 has no toggle, so the one checked before stays.
    if (record.state >= 0 && record.state <= 2)
        CheckDlgButton(panel, kStanding + record.state, true);
}

TriggerParams* CEditorApp::ReadTriggerParams() {
    QWidget* panel = mhPanels[kModeZones];
    // Starting from an empty record leaves nothing of the previous trigger in fields that are not
    // set below.
    mTriggerParams = TriggerParams{};
    CopyWideText(mTriggerParams.name, 260, GetDlgItemText(panel, kTriggerName));
    TriggerParams& f = mTriggerParams;
    // 1 is polygon, 2 rectangle, 3 circle and 4 sector, or 0 when none is checked.
    f.shape = CheckedOf(panel, kPolygon, 4);
    f.side = int32_t(GetWindowUserData(GetDlgItem(panel, kTriggerSide)));
    f.player = GetCounterValue(panel, kTriggerPlayer);
    // No control supplies the radius and the two sizes, so they are fixed start values. A sector
    // gets 0 and half pi as its sizes, the other shapes 10 and 10.
    f.radius = 10.0f;
    f.sizeA = f.shape == 4 ? 0.0f : 10.0f;
    f.sizeB = f.shape == 4 ? kHalfPi : 10.0f;
    f.unitMask = int32_t(GetWindowUserData(GetDlgItem(panel, kTriggerMask)));
    return &mTriggerParams;
}

void CEditorApp::ShowTriggerParams(const TriggerParams* record) {
    QWidget* panel = mhPanels[kModeZones];
    // Both marks are set before UpdateTriggerNameField, which makes the field writable or
    // read-only according to mTriggerShown.
    mTriggerShown = record != nullptr;
    mShownTriggerName = record ? WideText(record->name) : QString();
    UpdateTriggerNameField();
    if (!record) {
        // No current trigger: the controls of a new one, for any side.
        CheckDlgButton(panel, kPolygon, true);
        ShowTriggerSide(panel, 3);
        SetCounterValue(panel, kTriggerPlayer, -1);
        SetDlgItemText(panel, kTriggerName, QString());
        SetWindowUserData(GetDlgItem(panel, kTriggerMask), 0);
        return;
    }
    const TriggerParams& f = *record;
    // The reverse of ReadTriggerParams: shape 3 checks kPolygon + 2, the circle. For an unknown
    // shape all four are unchecked, so that CheckedOf reads 0 and not the shape of the trigger
    // shown before.
    if (f.shape >= 1 && f.shape <= 4) {
        CheckDlgButton(panel, kPolygon + f.shape - 1, true);
    } else {
        for (int id = kPolygon; id <= kSector; ++id)
            CheckDlgButton(panel, id, false);
    }
    ShowTriggerSide(panel, f.side);
    // The counter takes 16 bits. Without the clamp a player of 40000 would wrap to -25536; with it
    // the value stops at 32767.
    SetCounterValue(panel, kTriggerPlayer, int16_t(std::clamp(f.player, -1, 32767)));
    SetDlgItemText(panel, kTriggerName, WideText(record->name));
    SetWindowUserData(GetDlgItem(panel, kTriggerMask), f.unitMask);
}

StrategicPointParams* CEditorApp::ReadStrategicPointParams() {
    QWidget* panel = mhPanels[kModeZones];
    mStrategicPointParams = StrategicPointParams{};
    CopyWideText(mStrategicPointParams.name, 260, GetDlgItemText(panel, kPointName));
    StrategicPointParams& f = mStrategicPointParams;
    // The captions of these two buttons hold the values themselves, so changing a caption changes
    // the record read here.
    CopyWideText(f.objectId, 260, GetDlgItemText(panel, kObjectId));
    CopyWideText(f.screenShot, 260, GetDlgItemText(panel, kScreenShot));
    // Food has no control on the panel and is the same for every record read here.
    f.food = 10000.0f;
    auto* ammo = DlgItem<CUpDown>(panel, kAmmoUpDown);
    auto* fuel = DlgItem<CUpDown>(panel, kFuelUpDown);
    // A missing up-down counts as an empty stock.
    f.ammo = float(ammo ? ammo->Position() : 0);
    f.fuel = float(fuel ? fuel->Position() : 0);
    return &mStrategicPointParams;
}

void CEditorApp::RefreshShownPoint() {
    if (!mPointShown)
        return;
    StrategicPointParams record{};
    if (mpEngine && mpEngine->GetStrategicPoint(&record)) {
        // While placing, the controls describe the next point and are not overwritten, although
        // the point shown still exists.
        if (!mZonesPlaceMode)
            ShowStrategicPointParams(&record);
        return;
    }
    // The point shown went (deleted, another level): its name and stocks
    // go with it, and the next point starts from the panel's first values.
    mPointShown = false;
    QWidget* panel = mhPanels[kModeZones];
    // SetPosition emits no signal, so the amount labels have to be set separately below.
    for (int id : {kAmmoUpDown, kFuelUpDown})
        if (auto* upDown = DlgItem<CUpDown>(panel, id))
            upDown->SetPosition(10000);
    SetDlgItemText(panel, kAmmoAmount, Amount(10000));
    SetDlgItemText(panel, kFuelAmount, Amount(10000));
    SetDlgItemText(panel, kPointName, QString());
    SetDlgItemText(panel, kObjectId, QStringLiteral("ObjectID"));
    SetDlgItemText(panel, kScreenShot, QStringLiteral("ScreenShot"));
}

void CEditorApp::ShowStrategicPointParams(const StrategicPointParams* record) {
    // Null changes nothing here, unlike in ShowTriggerParams, where it resets the controls;
    // RefreshShownPoint does the reset for points.
    if (!record)
        return;
    mPointShown = true;
    QWidget* panel = mhPanels[kModeZones];
    const StrategicPointParams& f = *record;
    if (auto* fuel = DlgItem<CUpDown>(panel, kFuelUpDown)) {
        // The cast drops the fraction and SetPosition clamps to 0..10000. The label is written
        // from the resulting position, so a stock of 12000 shows as 10000.
        fuel->SetPosition(int32_t(f.fuel));
        SetDlgItemText(panel, kFuelAmount, Amount(fuel->Position()));
    }
    if (auto* ammo = DlgItem<CUpDown>(panel, kAmmoUpDown)) {
        ammo->SetPosition(int32_t(f.ammo));
        SetDlgItemText(panel, kAmmoAmount, Amount(ammo->Position()));
    }
    SetDlgItemText(panel, kPointName, WideText(record->name));
    SetDlgItemText(panel, kObjectId, WideText(f.objectId));
    SetDlgItemText(panel, kScreenShot, WideText(f.screenShot));
}

// ---- units mask dialog

UnitsMaskDlg::UnitsMaskDlg(QWidget* owner, int32_t mask) : QDialog(owner), mOpening(mask), mMask(mask) {
    setObjectName(QStringLiteral("UnitsMask"));
    setWindowTitle(QStringLiteral("Units mask"));
    setFixedSize(220, 250);
    // Static, because the click handlers read the table long after the constructor has returned.
    static const struct {
        int id;
        int32_t flag;
        const char* text;
    } kBoxes[7] = {{UnitsMaskId::kSoldiers, 1, "Soldiers"}, {UnitsMaskId::kTanks, 2, "Tanks"},
                   {UnitsMaskId::kTrucks, 4, "Trucks"},     {UnitsMaskId::kArmouredCars, 8, "Armored Cars"},
                   {UnitsMaskId::kPlanes, 16, "Planes"},    {UnitsMaskId::kBoats, 32, "Boats"},
                   {UnitsMaskId::kGuns, 64, "Guns"}};
    for (int i = 0; i < 7; ++i) {
        auto* box = new QCheckBox(QString::fromLatin1(kBoxes[i].text), this);
        box->setObjectName(ControlName(kBoxes[i].id));
        box->setGeometry(12, 10 + i * 26, 196, 22);
        // Each box tests its own bit: a mask of 5 checks Soldiers and Trucks.
        box->setChecked(mask & kBoxes[i].flag);
        connect(box, &QCheckBox::clicked, this, [this] {
            // The mask is rebuilt from the seven boxes, so bits they do not cover are gone after
            // the first click. Until then mMask keeps the value passed in, since setChecked does
            // not emit clicked.
            int32_t m = 0;
            for (const auto& b : kBoxes)
                if (IsDlgButtonChecked(this, b.id))
                    m |= b.flag;
            mMask = m;
        });
    }
    QPushButton* ok = MakePushButton(this, DialogId::kOk, QRect(20, 208, 85, 26), QStringLiteral("OK"));
    QPushButton* cancel = MakePushButton(this, DialogId::kCancel, QRect(115, 208, 85, 26), QStringLiteral("Cancel"));
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

// Blocks until the dialog closes. Any way out other than OK gives back the mask passed in, so the
// caller can store the result without checking.
int32_t UnitsMaskDlg::Run(QWidget* owner, int32_t mask) {
    UnitsMaskDlg dialog(owner, mask);
    return dialog.exec() == QDialog::Accepted ? dialog.Mask() : mask;
}
