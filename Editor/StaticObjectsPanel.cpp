// The static objects panel: placing mesh objects and trees, their damage
// state and area-contour flags.
#include <QApplication>
#include <QGroupBox>
#include <QPushButton>
#include <QTreeWidget>

#include <cstdlib>
#include <set>

#include "Editor/Controls.h"
#include "Editor/EditorApp.h"
#include "Editor/EditorDefs.h"
#include "Editor/EditorWindows.h"
#include "Editor/Panels.h"
#include "platform/os/CrtRand.h"

namespace {

void* ItemNode(const QTreeWidgetItem* item) { return GetItemData(item); }

// A leaf of the name tree (image 1), known without its node.
bool IsLeafItem(const QTreeWidgetItem* item) { return item->data(0, kItemImageRole).toInt() == 1; }

// The walk of random pick: a checked folder checks every leaf below it.
void CollectChecked(QTreeWidgetItem* item, bool inherited, std::vector<std::u16string>& names) {
    if (inherited)
        item->setCheckState(0, Qt::Checked);
    bool flag = false;
    if (item->checkState(0) != Qt::Unchecked) {
        if (auto* node = static_cast<NameTreeNode*>(ItemNode(item))) {
            if (node->value)
                names.emplace_back(node->name ? node->name : u"");
            else
                flag = true;
        }
    }
    for (int i = 0; i < item->childCount(); ++i)
        CollectChecked(item->child(i), flag, names);
}

}  // namespace

StaticObjectsPanel::StaticObjectsPanel(CEditorApp* app, QWidget* parent)
    : CPanel(app, parent, QStringLiteral("OBJETS STATIQUES")) {
    setObjectName(QStringLiteral("StaticObjectsPanel"));
    auto* categories = new QWidget(this);
    categories->setGeometry(4, 20, 76, 28);
    Wire(MakeToggle(categories, 1041, QRect(0, 0, 36, 28), true));
    Wire(MakeToggle(categories, 1048, QRect(40, 0, 36, 28), true));
    Wire(MakePlaceToggle(this, 1040, QRect(86, 20, 34, 28)));
    Wire(MakeToggle(this, 1044, QRect(124, 20, 34, 28), false));
    Wire(MakePushButton(this, 1002, QRect(162, 20, 30, 28)));
    Wire(MakePushButton(this, 1046, QRect(194, 20, 30, 28)));
    Wire(MakePushButton(this, 1049, QRect(226, 20, 30, 28)));
    QTreeWidget* tree = MakeTreeView(this, 1036, QRect(4, 52, 252, 168));
    SetImageList(tree, 1002, 16);
    connect(tree, &QTreeWidget::itemSelectionChanged, this, [this, tree] {
        if (isVisible())
            App()->ShowModelPreview(tree);
    });
    MakeGroupBox(this, 0, QRect(4, 222, 252, 92), QString::fromUtf8("Propriétés"));
    auto* damage = new QWidget(this);
    damage->setGeometry(12, 242, 116, 28);
    for (int i = 0; i < 3; ++i)
        Wire(MakeToggle(damage, 1037 + i, QRect(i * 39, 0, 36, 28), true));
    Wire(MakeToggle(this, 1043, QRect(138, 242, 34, 28), false));
    Wire(MakeToggle(this, 1042, QRect(176, 242, 34, 28), false));
    Wire(MakeToggle(this, 1025, QRect(214, 242, 34, 28), false));
    Wire(MakeToggle(this, 1047, QRect(12, 278, 34, 28), false));
    Wire(MakeToggle(this, 1045, QRect(50, 278, 34, 28), false));
    static const int kIcons[][2] = {{1041, 203}, {1048, 204}, {1040, 148}, {1044, 177}, {1037, 149},
                                    {1038, 150}, {1039, 173}, {1043, 174}, {1042, 176}, {1025, 175},
                                    {1002, 182}, {1046, 183}, {1049, 185}, {1047, 184}, {1045, 181}};
    for (const auto& pair : kIcons)
        SetButtonIcon(this, pair[0], pair[1]);
    CheckDlgButton(this, 1037, true);
    CheckDlgButton(this, 1041, true);
}

int StaticObjectsPanel::Command(int id) {
    CEditorApp* app = App();
    switch (id) {
    case 1041:
    case 1048: app->FillObjectTree(); return 0;
    case 1040: app->SetObjectPlaceMode(IsDlgButtonChecked(this, 1040) ? 1 : 0); return 1;
    case 1044: app->SetRandomPick(IsDlgButtonChecked(this, 1044) ? 1 : 0); return 1;
    case 1037:
    case 1038:
    case 1039:
    case 1043:
    case 1042:
    case 1025: app->ApplySelectedObject(); return 0;
    case 1002: {
        auto* tree = DlgItem<QTreeWidget>(this, 1036);
        for (QTreeWidgetItemIterator it(tree); *it; ++it)
            (*it)->setCheckState(0, Qt::Unchecked);
        return 0;
    }
    case 1046: app->ShowObjectGenerator(); return 0;
    case 1049:
        if (app->mpEngine)
            app->mpEngine->ToggleGroup();
        return 0;
    case 1047:
        if (app->mpEngine)
            app->mpEngine->SetEditorFlag(IsDlgButtonChecked(this, 1047) ? 1 : 0);
        return 0;
    case 1045: app->RefreshObjectsMask(); return 0;
    default: return 0;
    }
}

bool StaticObjectsPanel::Refresh() {
    App()->FillObjectTree();
    return true;
}

// ---- CEditorApp's static objects operations

void CEditorApp::FillObjectTree() {
    QWidget* panel = mhPanels[kModeStaticObjects];
    auto* tree = DlgItem<QTreeWidget>(panel, 1036);
    // The check marks outlive the tree: every task rebuilds it, and a
    // category keeps its marks while another is shown. The items are read by
    // text and image alone: after a task their nodes are freed already.
    if (tree && mShownObjectCategory >= 0) {
        std::set<std::u16string>& marks = mCheckedObjectNames[mShownObjectCategory];
        marks.clear();
        for (QTreeWidgetItemIterator it(tree); *it; ++it)
            if (IsLeafItem(*it) && (*it)->checkState(0) != Qt::Unchecked)
                marks.insert((*it)->text(0).toStdU16String());
    }
    mObjectCategory = 0;
    if (IsDlgButtonChecked(panel, 1048))
        mObjectCategory = 1;
    if (IsDlgButtonChecked(panel, 1050))
        mObjectCategory = 2;
    mShownObjectCategory = -1;
    // The random pick's names belong to the tree being replaced; the pick
    // itself stays on and takes the names marked in the new tree.
    mRandomNames.clear();
    if (!tree)
        return;
    tree->clear();
    NameTreeNode* root = mpObjectTrees[mObjectCategory];
    if (!root)
        return;
    // The top level sorted as every folder is; every item with a check box.
    tree->addTopLevelItems(MakeNameTreeItems(tree, root, true, true));
    mShownObjectCategory = mObjectCategory;
    const std::set<std::u16string>& marks = mCheckedObjectNames[mObjectCategory];
    for (QTreeWidgetItemIterator it(tree); *it && !marks.empty(); ++it)
        if (IsLeafItem(*it) && marks.count((*it)->text(0).toStdU16String()))
            (*it)->setCheckState(0, Qt::Checked);
    if (mRandomPick)
        for (int i = 0; i < tree->topLevelItemCount(); ++i)
            CollectChecked(tree->topLevelItem(i), false, mRandomNames);
    mObjectSelectMode = 1;
    CheckDlgButton(panel, 1040, false);
}

int32_t CEditorApp::PlaceSelectedObject(QTreeWidget* tree) {
    std::u16string name;
    if (mRandomPick && !mRandomNames.empty()) {
        name = mRandomNames[size_t(CrtRand()) % mRandomNames.size()];
    } else if (auto* node = static_cast<NameTreeNode*>(GetTreeItemData(tree)); node && node->value && node->name) {
        name = node->name;
    }
    if (name.empty() || !mpEngine)
        return 0;
    QWidget* panel = mhPanels[kModeStaticObjects];
    StaticObjectParams record;
    ClearObjectParams(&record);
    record.category = mObjectCategory;
    record.name = name.c_str();
    record.damageState = IsDlgButtonChecked(panel, 1038) ? 1 : IsDlgButtonChecked(panel, 1039) ? 2 : 0;
    record.opaqueAreas = IsDlgButtonChecked(panel, 1043) ? 1 : 0;
    record.vehicleAreas = IsDlgButtonChecked(panel, 1042) ? 1 : 0;
    record.soldierAreas = IsDlgButtonChecked(panel, 1025) ? 1 : 0;
    // The engine cuts trailing blanks off the name in place: give it a copy.
    std::u16string text = name;
    return mpEngine->PlaceObject(text.data(), &record);
}

void CEditorApp::ShowSelectedObject(QWidget* panel) {
    if (!mpEngine)
        return;
    StaticObjectParams record;
    ClearObjectParams(&record);
    if (!mpEngine->GetSelectedObject(&record))
        return;
    CheckDlgButton(panel, record.damageState == 1 ? 1038 : record.damageState == 2 ? 1039 : 1037, true);
    CheckDlgButton(panel, 1043, record.opaqueAreas > 0);
    CheckDlgButton(panel, 1025, record.soldierAreas > 0);
    CheckDlgButton(panel, 1042, record.vehicleAreas > 0);
}

void CEditorApp::ApplySelectedObject() {
    if (!mObjectSelectMode || !mpEngine)
        return;
    QWidget* panel = mhPanels[kModeStaticObjects];
    StaticObjectParams record;
    ClearObjectParams(&record);
    record.damageState = IsDlgButtonChecked(panel, 1038) ? 1 : IsDlgButtonChecked(panel, 1039) ? 2 : 0;
    record.opaqueAreas = IsDlgButtonChecked(panel, 1043) ? 1 : 0;
    record.vehicleAreas = IsDlgButtonChecked(panel, 1042) ? 1 : 0;
    record.soldierAreas = IsDlgButtonChecked(panel, 1025) ? 1 : 0;
    if (mpEngine->SetSelectedObject(&record))
        InvalidateView();
}

void CEditorApp::SetRandomPick(int32_t on) {
    mRandomPick = on;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    mRandomNames.clear();
    if (on) {
        auto* tree = DlgItem<QTreeWidget>(mhPanels[kModeStaticObjects], 1036);
        for (int i = 0; tree && i < tree->topLevelItemCount(); ++i)
            CollectChecked(tree->topLevelItem(i), false, mRandomNames);
    }
    QApplication::restoreOverrideCursor();
}

void CEditorApp::ShowModelPreview(QTreeWidget* tree) {
    if (!mpEngine || !tree)
        return;
    const QList<QTreeWidgetItem*> selected = tree->selectedItems();
    if (selected.isEmpty())
        return;
    const auto* node = static_cast<NameTreeNode*>(ItemNode(selected.first()));
    const std::u16string name = node && node->name ? node->name : u"";
    ShowPreviewImage(mpEngine->GetModelPreview(name.c_str(), mObjectCategory));
}
