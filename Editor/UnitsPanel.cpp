// The UNITS panel: placing squads and vehicles of the unit types, their name
// and side.
//
// The dialog has no controls for the five percentages and the further
// integer of the unit record, so placement and changes keep the values the
// records hold (100 five times and 0 for a type of the list, the unit's own
// values for a selected unit) and never write values of missing controls.
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>

#include "Editor/ControlIds.h"
#include "Editor/Controls.h"
#include "Editor/EditorApp.h"
#include "Editor/EditorDefs.h"
#include "Editor/EditorWindows.h"
#include "Editor/Panels.h"

using namespace UnitsId;

namespace {

constexpr int kSideIcons[3] = {197, 198, 199};

// The name as the engine takes it from the field: without the blanks around
// it, at most 259 characters.
QString TypedName(const QString& text) {
    qsizetype first = 0, last = text.size();
    while (first < last && text[first] == QLatin1Char(' '))
        ++first;
    while (last > first && text[last - 1] == QLatin1Char(' '))
        --last;
    return text.mid(first, last - first).left(EditorUnitInfo::kTextUnits - 1);
}

void ShowSide(QWidget* panel, int32_t side) {
    QWidget* button = GetDlgItem(panel, kSide);
    SetWindowUserData(button, side);
    if (side >= 0 && side < 3)
        SetButtonIcon(panel, kSide, kSideIcons[side]);
}

}  // namespace

UnitsPanel::UnitsPanel(CEditorApp* app, QWidget* parent) : CPanel(app, parent, QString::fromUtf8("UNITÉS")) {
    setObjectName(QStringLiteral("UnitsPanel"));
    Wire(MakePlaceToggle(this, kPlace, QRect(4, 20, 36, 28)));
    SetButtonIcon(this, kPlace, 159);
    MakeEdit(this, kName, QRect(44, 23, 168, 22));
    QPushButton* side = MakePushButton(this, kSide, QRect(216, 20, 40, 28));
    side->setFlat(true);
    Wire(side);
    ShowSide(this, 0);
    MakeLabel(this, kTypeName, QRect(4, 52, 252, 18));
    QTreeWidget* tree = MakeTreeView(this, kUnitTree, QRect(4, 72, 252, 240));
    SetImageList(tree, 1008, 16);
    connect(tree, &QTreeWidget::itemSelectionChanged, this, [this, tree] { App()->ShowUnitPreview(tree); });
}

int UnitsPanel::Command(int id) {
    if (id != kSide)
        return 0;
    // The next side: that of the units placed next; outside place mode
    // given to the selected units at once. While placing, the unit placed
    // last (still selected) keeps its own.
    ShowSide(this, int32_t((GetWindowUserData(GetDlgItem(this, kSide)) + 1) % 3));
    if (!IsDlgButtonChecked(this, kPlace))
        App()->ApplySelectedUnit();
    return 1;
}

bool UnitsPanel::Refresh() {
    App()->RefillUnitTree();
    return true;
}

// ---- CEditorApp's UNITS operations

void CEditorApp::RefillUnitTree() {
    auto* tree = DlgItem<QTreeWidget>(mhPanels[kModeUnits], kUnitTree);
    if (!tree)
        return;
    tree->clear();
    FillUnitTree(tree, mpUnitList);
}

int32_t CEditorApp::PlaceSelectedUnit(QTreeWidget* tree) {
    auto* record = static_cast<EditorUnitInfo*>(GetTreeItemData(tree));
    if (!record || !mpEngine)
        return 0;
    QWidget* panel = mhPanels[kModeUnits];
    record->side = int32_t(GetWindowUserData(GetDlgItem(panel, kSide)));
    CopyWideText(record->name, EditorUnitInfo::kTextUnits, GetDlgItemText(panel, kName));
    // The engine cuts trailing blanks off the type name in place.
    char16_t typeName[EditorUnitInfo::kTextUnits];
    std::memcpy(typeName, record->typeString1, sizeof typeName);
    typeName[EditorUnitInfo::kTextUnits - 1] = 0;
    const int32_t placed = mpEngine->PlaceUnit(typeName, record);
    // The field keeps the name for the units placed next; the one placed
    // (selected now) may have got a number.
    EditorUnitInfo got;
    InitUnitInfo(&got);
    if (placed && mpEngine->GetSelectedUnit(&got))
        SayUnitName(GetDlgItemText(panel, kName), WideText(got.name));
    return placed;
}

void CEditorApp::SayUnitName(const QString& typed, const QString& got) {
    const QString name = TypedName(typed);
    if (got != name)
        ShowStatusWord(QStringLiteral("Another unit is named \"%1\": this one is \"%2\"").arg(name, got));
}

void CEditorApp::ShowSelectedUnit(QWidget* panel) {
    if (!mpEngine)
        return;
    EditorUnitInfo record;
    InitUnitInfo(&record);
    if (!mpEngine->GetSelectedUnit(&record))
        return;
    SetDlgItemText(panel, kTypeName, WideText(record.typeString1));
    ShowSide(panel, record.side);
    SetDlgItemText(panel, kName, WideText(record.name));
}

void CEditorApp::ApplySelectedUnit() {
    if (!mpEngine)
        return;
    QWidget* panel = mhPanels[kModeUnits];
    EditorUnitInfo record;
    InitUnitInfo(&record);
    if (!mpEngine->GetSelectedUnit(&record))
        return;
    record.side = int32_t(GetWindowUserData(GetDlgItem(panel, kSide)));
    const QString typed = GetDlgItemText(panel, kName);
    CopyWideText(record.name, EditorUnitInfo::kTextUnits, typed);
    mpEngine->SetSelectedUnits(&record);
    // The field shows the name the unit got: without the blanks around it,
    // numbered when another unit has it.
    EditorUnitInfo got;
    InitUnitInfo(&got);
    if (mpEngine->GetSelectedUnit(&got)) {
        SetDlgItemText(panel, kName, WideText(got.name));
        SayUnitName(typed, WideText(got.name));
    }
    InvalidateView();
}

void CEditorApp::ShowUnitPreview(QTreeWidget* tree) {
    if (!mpEngine || !tree)
        return;
    const QList<QTreeWidgetItem*> selected = tree->selectedItems();
    if (selected.isEmpty())
        return;
    auto* record = static_cast<EditorUnitInfo*>(GetTreeItemData(tree, selected.first()));
    if (!record)
        return;
    ShowPreviewImage(mpEngine->GetModelPreview(record->typeString1, 0));
}
