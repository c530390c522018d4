// The static objects panel: placing mesh objects and trees, their damage
// state and area-contour flags.
#include <QApplication>
#include <QGroupBox>
#include <QPushButton>
#include <QTreeWidget>

#include <cstdlib>
#include <set>

#include "Editor/ControlIds.h"
#include "Editor/Controls.h"
#include "Editor/EditorApp.h"
#include "Editor/EditorDefs.h"
#include "Editor/EditorWindows.h"
#include "Editor/Panels.h"
#include "platform/os/CrtRand.h"

using namespace ObjectsId;

namespace {

// The pointer is borrowed from the name tree the item was built from. It may be followed only
// while that tree lives, so code that can meet items of a replaced tree must use their text and
// image instead.
void* ItemNode(const QTreeWidgetItem* item) { return GetItemData(item); }

// A leaf of the name tree (image 1), known without its node.
bool IsLeafItem(const QTreeWidgetItem* item) { return item->data(0, kItemImageRole).toInt() == 1; }

// The walk of random pick: a checked folder checks every leaf below it.
void CollectChecked(QTreeWidgetItem* item, bool inherited, std::vector<std::u16string>& names) {
    // The tick is written into the tree itself, so the user sees what the folder has taken in. An
    // unticked folder below a ticked one is ticked here too and passes the mark on to its own
    // children.
    if (inherited)
        item->setCheckState(0, Qt::Checked);
    // Becomes true only for a ticked node without a value, that is a folder. For a ticked folder
    // with leaves a and b, both are called with inherited set, get ticked and add their names,
    // while the folder adds none.
    bool flag = false;
    if (item->checkState(0) != Qt::Unchecked) {
        if (auto* node = static_cast<NameTreeNode*>(ItemNode(item))) {
            if (node->value)
                names.emplace_back(node->name ? node->name : u"");
            else
                flag = true;
        }
    }
    // The walk goes on below unticked folders as well, so a single ticked leaf is found at any
    // depth.
    for (int i = 0; i < item->childCount(); ++i)
        CollectChecked(item->child(i), flag, names);
}

}  // namespace

StaticObjectsPanel::StaticObjectsPanel(CEditorApp* app, QWidget* parent)
    : CPanel(app, parent, QStringLiteral("OBJETS STATIQUES")) {
    setObjectName(QStringLiteral("StaticObjectsPanel"));
    // Auto-exclusive buttons form one group per parent. The two categories and the three damage
    // states sit in holder widgets of their own, otherwise pressing a damage state would release
    // the category.
    auto* categories = new QWidget(this);
    categories->setGeometry(4, 20, 76, 28);
    Wire(MakeToggle(categories, kMeshObjects, QRect(0, 0, 36, 28), true));
    Wire(MakeToggle(categories, kTrees, QRect(40, 0, 36, 28), true));
    Wire(MakePlaceToggle(this, kPlace, QRect(86, 20, 34, 28)));
    Wire(MakeToggle(this, kRandomPick, QRect(124, 20, 34, 28), false));
    Wire(MakePushButton(this, kClearMarks, QRect(162, 20, 30, 28)));
    Wire(MakePushButton(this, kGenerator, QRect(194, 20, 30, 28)));
    Wire(MakePushButton(this, kGroup, QRect(226, 20, 30, 28)));
    QTreeWidget* tree = MakeTreeView(this, kNameTree, QRect(4, 52, 252, 168));
    SetImageList(tree, 1002, 16);
    connect(tree, &QTreeWidget::itemSelectionChanged, this, [this, tree] {
        // Selection changes in a hidden panel leave the preview as it is.
        if (isVisible())
            App()->ShowModelPreview(tree);
    });
    // The frame is a sibling of the controls drawn on it, not their parent, so their positions
    // count from the panel. Being made first, it lies beneath them.
    MakeGroupBox(this, 0, QRect(4, 222, 252, 92), QString::fromUtf8("Propriétés"));
    auto* damage = new QWidget(this);
    damage->setGeometry(12, 242, 116, 28);
    // The ids of the three damage states must follow one another from kIntact. The last button
    // starts at 78 and ends at 114, inside the holder's 116 pixels.
    for (int i = 0; i < 3; ++i)
        Wire(MakeToggle(damage, kIntact + i, QRect(i * 39, 0, 36, 28), true));
    Wire(MakeToggle(this, kOpaqueAreas, QRect(138, 242, 34, 28), false));
    Wire(MakeToggle(this, kVehicleAreas, QRect(176, 242, 34, 28), false));
    Wire(MakeToggle(this, kSoldierAreas, QRect(214, 242, 34, 28), false));
    Wire(MakeToggle(this, kEditorFlag, QRect(12, 278, 34, 28), false));
    Wire(MakeToggle(this, kShowAreas, QRect(50, 278, 34, 28), false));
    static const int kIcons[][2] = {{kMeshObjects, 203},  {kTrees, 204},        {kPlace, 148},      {kRandomPick, 177},
                                    {kIntact, 149},       {kDamaged, 150},      {kDestroyed, 173},  {kOpaqueAreas, 174},
                                    {kVehicleAreas, 176}, {kSoldierAreas, 175}, {kClearMarks, 182}, {kGenerator, 183},
                                    {kGroup, 185},        {kEditorFlag, 184},   {kShowAreas, 181}};
    // The icons are set by id through the panel, so this has to come after all the buttons have
    // been made and named.
    for (const auto& pair : kIcons)
        SetButtonIcon(this, pair[0], pair[1]);
    // A new exclusive group has no button down. One is pressed in each here, so that the code
    // reading the damage state and the category starts from a definite choice.
    CheckDlgButton(this, kIntact, true);
    CheckDlgButton(this, kMeshObjects, true);
}

int StaticObjectsPanel::Command(int id) {
    CEditorApp* app = App();
    switch (id) {
    case kMeshObjects:
    case kTrees: app->FillObjectTree(); return 0;
    // Qt flips a checkable button before it emits clicked, so the state read here is already the
    // new one.
    case kPlace: app->SetObjectPlaceMode(IsDlgButtonChecked(this, kPlace) ? 1 : 0); return 1;
    case kRandomPick: app->SetRandomPick(IsDlgButtonChecked(this, kRandomPick) ? 1 : 0); return 1;
    case kIntact:
    case kDamaged:
    case kDestroyed:
    case kOpaqueAreas:
    case kVehicleAreas:
    // The three damage states and the three area flags share one path: ApplySelectedObject reads
    // all of them again, whichever was clicked.
    case kSoldierAreas: app->ApplySelectedObject(); return 0;
    case kClearMarks: {
        auto* tree = DlgItem<QTreeWidget>(this, kNameTree);
        // The iterator visits every item, so ticked folders are cleared along with the leaves.
        for (QTreeWidgetItemIterator it(tree); *it; ++it)
            (*it)->setCheckState(0, Qt::Unchecked);
        return 0;
    }
    case kGenerator: app->ShowObjectGenerator(); return 0;
    case kGroup:
        if (app->mpEngine)
            app->mpEngine->ToggleGroup();
        return 0;
    case kEditorFlag:
        if (app->mpEngine)
            app->mpEngine->SetEditorFlag(IsDlgButtonChecked(this, kEditorFlag) ? 1 : 0);
        return 0;
    case kShowAreas: app->RefreshObjectsMask(); return 0;
    default: return 0;
    }
}

bool StaticObjectsPanel::Refresh() {
    // A refresh takes the same way as a change of category, so the check marks are saved and
    // restored here too.
    App()->FillObjectTree();
    return true;
}

// ---- CEditorApp's static objects operations

void CEditorApp::FillObjectTree() {
    QWidget* panel = mhPanels[kModeStaticObjects];
    auto* tree = DlgItem<QTreeWidget>(panel, kNameTree);
    // The check marks outlive the tree: every task rebuilds it, and a
    // category keeps its marks while another is shown. The items are read by
    // text and image alone: after a task their nodes are freed already.
    if (tree && mShownObjectCategory >= 0) {
        // The marks are filed under the category that was on show, which may differ from the one
        // the buttons now ask for. This is why the saving must come before mObjectCategory is
        // worked out anew.
        std::set<std::u16string>& marks = mCheckedObjectNames[mShownObjectCategory];
        marks.clear();
        for (QTreeWidgetItemIterator it(tree); *it; ++it)
            if (IsLeafItem(*it) && (*it)->checkState(0) != Qt::Unchecked)
                marks.insert((*it)->text(0).toStdU16String());
    }
    mObjectCategory = 0;
    if (IsDlgButtonChecked(panel, kTrees))
        mObjectCategory = 1;
    if (IsDlgButtonChecked(panel, kGaiaObjects))
        mObjectCategory = 2;
    // Stays at -1 until the new tree is in place. If the function leaves early, the next call then
    // skips the saving and does not overwrite the stored marks with those of an empty tree.
    mShownObjectCategory = -1;
    // The random pick's names belong to the tree being replaced; the pick
    // itself stays on and takes the names marked in the new tree.
    mRandomNames.clear();
    if (!tree)
        return;
    // From here on the old items are gone; their marks live only in mCheckedObjectNames.
    tree->clear();
    NameTreeNode* root = mpObjectTrees[mObjectCategory];
    if (!root)
        return;
    // The top level sorted as every folder is; every item with a check box.
    tree->addTopLevelItems(MakeNameTreeItems(tree, root, true, true));
    mShownObjectCategory = mObjectCategory;
    const std::set<std::u16string>& marks = mCheckedObjectNames[mObjectCategory];
    // Marks are matched by the leaf's text, and the loop ends at once when the category has none.
    // Folders are not stored, so they come back unticked while the leaves keep their marks.
    for (QTreeWidgetItemIterator it(tree); *it && !marks.empty(); ++it)
        if (IsLeafItem(*it) && marks.count((*it)->text(0).toStdU16String()))
            (*it)->setCheckState(0, Qt::Checked);
    // Must follow the restoring of the marks, because the walk gathers only what is ticked at this
    // moment.
    if (mRandomPick)
        for (int i = 0; i < tree->topLevelItemCount(); ++i)
            CollectChecked(tree->topLevelItem(i), false, mRandomNames);
    // A rebuilt tree puts the panel back into select mode; the place toggle is released to agree
    // with it.
    mObjectSelectMode = 1;
    CheckDlgButton(panel, kPlace, false);
}

int32_t CEditorApp::PlaceSelectedObject(QTreeWidget* tree) {
    std::u16string name;
    // With random pick on but nothing gathered, the selected tree item is used as if the pick were
    // off.
    if (mRandomPick && !mRandomNames.empty()) {
        // The remainder keeps the index inside the list: with three names, a random number of 7
        // gives index 1, the second name.
        name = mRandomNames[size_t(CrtRand()) % mRandomNames.size()];
    } else if (auto* node = static_cast<NameTreeNode*>(GetTreeItemData(tree)); node && node->value && node->name) {
        name = node->name;
    }
    // A selected folder has no value and so leaves the name empty; like a missing engine, that
    // places nothing and returns 0.
    if (name.empty() || !mpEngine)
        return 0;
    QWidget* panel = mhPanels[kModeStaticObjects];
    StaticObjectParams record;
    ClearObjectParams(&record);
    record.category = mObjectCategory;
    // The record only points into the local name, which therefore has to live until PlaceObject
    // returns. The copy made below is a separate buffer, so cutting it leaves the record's name
    // whole.
    record.name = name.c_str();
    // 1 is damaged and 2 destroyed; anything else, including no button down, counts as intact.
    // ShowSelectedObject maps the numbers back in the same way.
    record.damageState = IsDlgButtonChecked(panel, kDamaged) ? 1 : IsDlgButtonChecked(panel, kDestroyed) ? 2 : 0;
    record.opaqueAreas = IsDlgButtonChecked(panel, kOpaqueAreas) ? 1 : 0;
    record.vehicleAreas = IsDlgButtonChecked(panel, kVehicleAreas) ? 1 : 0;
    record.soldierAreas = IsDlgButtonChecked(panel, kSoldierAreas) ? 1 : 0;
    // The engine cuts trailing blanks off the name in place: give it a copy.
    std::u16string text = name;
    return mpEngine->PlaceObject(text.data(), &record);
}

// The opposite way of ApplySelectedObject: the selected object's state is copied to the buttons.
// Without a selection the buttons keep what they show.
void CEditorApp::ShowSelectedObject(QWidget* panel) {
    if (!mpEngine)
        return;
    StaticObjectParams record;
    ClearObjectParams(&record);
    if (!mpEngine->GetSelectedObject(&record))
        return;
    CheckDlgButton(panel, record.damageState == 1 ? kDamaged : record.damageState == 2 ? kDestroyed : kIntact, true);
    CheckDlgButton(panel, kOpaqueAreas, record.opaqueAreas > 0);
    CheckDlgButton(panel, kSoldierAreas, record.soldierAreas > 0);
    CheckDlgButton(panel, kVehicleAreas, record.vehicleAreas > 0);
}

void CEditorApp::ApplySelectedObject() {
    // Outside select mode the buttons describe the object to be placed next, and
    // PlaceSelectedObject reads them then. A click must not alter an existing object in that case.
    if (!mObjectSelectMode || !mpEngine)
        return;
    QWidget* panel = mhPanels[kModeStaticObjects];
    StaticObjectParams record;
    ClearObjectParams(&record);
    record.damageState = IsDlgButtonChecked(panel, kDamaged) ? 1 : IsDlgButtonChecked(panel, kDestroyed) ? 2 : 0;
    record.opaqueAreas = IsDlgButtonChecked(panel, kOpaqueAreas) ? 1 : 0;
    record.vehicleAreas = IsDlgButtonChecked(panel, kVehicleAreas) ? 1 : 0;
    record.soldierAreas = IsDlgButtonChecked(panel, kSoldierAreas) ? 1 : 0;
    // The view is redrawn only when the engine reports that it changed an object.
    if (mpEngine->SetSelectedObject(&record))
        InvalidateView();
}

// Switching on takes a snapshot of the ticked names, and switching off empties it. FillObjectTree
// takes the snapshot anew when it rebuilds the tree with the pick still on.
void CEditorApp::SetRandomPick(int32_t on) {
    mRandomPick = on;
    // Override cursors stack up in Qt, so each one set needs its restore. A return added between
    // the two calls would leave the wait cursor standing.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    mRandomNames.clear();
    if (on) {
        auto* tree = DlgItem<QTreeWidget>(mhPanels[kModeStaticObjects], kNameTree);
        for (int i = 0; tree && i < tree->topLevelItemCount(); ++i)
            CollectChecked(tree->topLevelItem(i), false, mRandomNames);
    }
    QApplication::restoreOverrideCursor();
}

void CEditorApp::ShowModelPreview(QTreeWidget* tree) {
    if (!mpEngine || !tree)
        return;
    const QList<QTreeWidgetItem*> selected = tree->selectedItems();
    // An empty selection keeps the last picture.
    if (selected.isEmpty())
        return;
    const auto* node = static_cast<NameTreeNode*>(ItemNode(selected.first()));
    // The name is copied into a string of its own, which stays valid during the engine call; an
    // item without a node or name asks with an empty one. The category is the one FillObjectTree
    // last chose, so it fits the tree on show.
    const std::u16string name = node && node->name ? node->name : u"";
    ShowPreviewImage(mpEngine->GetModelPreview(name.c_str(), mObjectCategory));
}
