// The LEVEL panel and the level commands: create, load, save, save as.
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTreeWidget>

#include "Editor/ControlIds.h"
#include "Editor/Controls.h"
#include "Editor/EditorApp.h"
#include "Editor/EditorDefs.h"
#include "Editor/EditorWindows.h"
#include "Editor/NewMapDlg.h"
#include "Editor/Panels.h"

using namespace LevelId;

namespace {

// Puts the level list, three lines about the current level and four buttons on a panel, and turns
// the buttons into engine tasks. Command passes the selected row's record to CEditorApp, whose
// create, load and save functions hand the engine call to StartTask together with the level's name
// and format. RefreshLevelPanel rebuilds the list and the labels from the engine. mLevelName ties
// the two together: it decides which row is selected after a refresh and whether a save asks
// before it overwrites.
QString SideText(int32_t side) { return EditorString(side == 0 ? 106 : side == 1 ? 107 : 110); }

// The width is a minimum: 4 becomes 04, while 1941 keeps its four digits.
QString Two(int v) { return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')); }

}  // namespace

LevelPanel::LevelPanel(CEditorApp* app, QWidget* parent) : CPanel(app, parent, QStringLiteral("LEVEL")) {
    setObjectName(QStringLiteral("LevelPanel"));
    MakeLabel(this, kDateLabel, QRect(0, 22, 260, 16), QString(), Qt::AlignCenter);
    MakeLabel(this, kStyleLabel, QRect(0, 40, 260, 16), QString(), Qt::AlignCenter);
    MakeLabel(this, kSideLabel, QRect(0, 58, 260, 16), QString(), Qt::AlignCenter);
    QTreeWidget* list = MakeListView(this, kLevelList, QRect(4, 80, 252, 180), {EditorString(118), EditorString(119)});
    SetImageList(list, 175, 16);
    // "Nom" takes 70 % of the client width, "Joueur" the rest.
    list->header()->resizeSection(0, int((list->width() - 2 * list->frameWidth()) * 0.7));
    list->header()->setStretchLastSection(true);
    static const int kIds[4] = {kNew, kOpen, kSave, kSaveAs};
    static const int kIcons[4] = {151, 152, 153, 154};
    // The row starts at x 38 with a step of 48 and a button width of 40, so it ends at 222 and
    // leaves 38 pixels on both sides of the 260 the labels span.
    for (int i = 0; i < 4; ++i) {
        QPushButton* b = MakePushButton(this, kIds[i], QRect(38 + i * 48, 268, 40, 32));
        SetButtonIcon(this, kIds[i], kIcons[i]);
        b->setIconSize(QSize(16, 16));
        Wire(b);
    }
    // Both stay off until RefreshLevelPanel finds the engine ready and no task running.
    EnableDlgItem(this, kSave, false);
    EnableDlgItem(this, kSaveAs, false);
}

// Returns 1 for the four ids it handles, even when no row was selected, and 0 for another id or
// without an app.
int LevelPanel::Command(int id) {
    CEditorApp* app = App();
    if (!app)
        return 0;
    auto* list = DlgItem<QTreeWidget>(this, kLevelList);
    switch (id) {
    case kNew: app->CreateLevel(); return 1;
    case kOpen:
        if (auto* record = static_cast<LevelInfo*>(GetSelectedListItemData(list)))
            app->LoadLevel(record);
        else
            app->ShowStatusWord(QStringLiteral("No level is selected in the list: nothing was loaded"));
        return 1;
    case kSave:
        if (auto* record = static_cast<LevelInfo*>(GetSelectedListItemData(list)))
            app->SaveLevel(record);
        else
            app->ShowStatusWord(QStringLiteral("No level is selected in the list: nothing was saved"));
        return 1;
    // A null record makes SaveLevel ask for a name.
    case kSaveAs: app->SaveLevel(nullptr); return 1;
    default: return 0;
    }
}

bool LevelPanel::Refresh() {
    App()->RefreshLevelPanel();
    return true;
}

void CEditorApp::RefreshLevelPanel() {
    QWidget* panel = mhPanels[kModeLevel];
    auto* list = DlgItem<QTreeWidget>(panel, kLevelList);
    // Without the list control the labels and buttons are left as they are too.
    if (!list)
        return;
    list->clear();
    if (mpEngine)
        for (LevelListNode* node = mpEngine->GetLevelList(); node; node = node->next)
            AddLevelListItem(list, node->info);
    const bool ready = mpEngine && mpEngine->IsReady();
    // The current level's row stays selected, so that Save after a load or
    // a save (or a failed one) saves over the level being edited.
    if (ready && !mLevelName.isEmpty()) {
        for (int i = 0; i < list->topLevelItemCount(); ++i) {
            QTreeWidgetItem* item = list->topLevelItem(i);
            // The match is exact, letter case included, and the first such row wins.
            if (item->text(0) == mLevelName) {
                list->setCurrentItem(item);
                item->setSelected(true);
                break;
            }
        }
    }
    if (ready) {
        LevelInfo info{};
        mpEngine->GetLevelInfo(&info);
        SetDlgItemText(panel, kDateLabel,
                       QStringLiteral("%1.%2.%3 %4:%5")
                           .arg(Two(info.date.day), Two(info.date.month), Two(info.date.year), Two(info.date.hour),
                                Two(info.date.minute)));
        SetDlgItemText(panel, kStyleLabel, WideText(info.style) + QStringLiteral(" ") + WideText(info.weather));
        SetDlgItemText(panel, kSideLabel, EditorString(108).replace(QStringLiteral("%s"), SideText(info.sides[0])));
    } else {
        SetDlgItemText(panel, kDateLabel, QString());
        SetDlgItemText(panel, kStyleLabel, QString());
        SetDlgItemText(panel, kSideLabel, QString());
    }
    // No second task while one runs.
    EnableDlgItem(panel, kSave, ready && !mTaskRunning);
    EnableDlgItem(panel, kSaveAs, ready && !mTaskRunning);
}

void CEditorApp::CreateLevel() {
    // Zeroed first, so minute and second stay 0 and the dialog opens on 22.06.1941 at 04:00:00.
    // Mode 1 makes it offer the whole set of fields, not the name alone.
    LevelInfo record{};
    record.mode = 1;
    record.date.day = 22;
    record.date.month = 6;
    record.date.year = 1941;
    record.date.hour = 4;
    // The dialog takes its style names from this engine and looks up the typed name in its level
    // list.
    record.engine = mpEngine;
    record.players = 2;
    NewMapDlg dialog(mhMainWnd, &record);
    if (dialog.exec() != QDialog::Accepted)
        return;
    if (!mpEngine)
        return;
    const QString name = WideText(record.name);
    // The lambda holds the local record by reference, so the engine call must be over before this
    // function returns.
    StartTask([&] { return mpEngine->CreateLevel(&record, this); }, name, record.newFormat);
}

void CEditorApp::LoadLevel(const LevelInfo* record) {
    if (mpEngine && record) {
        // The copy keeps the task and its name independent of the caller's record while the load
        // runs.
        const LevelInfo copy = *record;
        StartTask([&] { return mpEngine->LoadLevel(&copy, this); }, WideText(copy.name), copy.newFormat);
    }
    InvalidateView();
}

// With a listed record the current level is saved over that one, after a question if the names
// differ; with null the dialog supplies the name.
void CEditorApp::SaveLevel(const LevelInfo* listed) {
    LevelInfo record{};
    if (!listed) {
        if (!mpEngine)
            return;
        // In mode 0 the dialog writes just the name and newFormat, so the rest of the record has
        // to come from the current level first.
        mpEngine->GetLevelInfo(&record);
        record.newFormat = 1;
        record.mode = 0;
        NewMapDlg dialog(mhMainWnd, &record);
        dialog.SetCurrentName(mLevelName);
        if (dialog.exec() != QDialog::Accepted)
            return;
    } else {
        record = *listed;
        const QString target = WideText(listed->name);
        // While the current level has no name, the target counts as its own and no question is
        // asked.
        const QString current = mLevelName.isEmpty() ? target : mLevelName;
        if (current != target) {
            QMessageBox box(QMessageBox::Warning, EditorString(117), EditorString(116),
                            QMessageBox::Ok | QMessageBox::Cancel, mhMainWnd);
            box.setObjectName(QStringLiteral("Overwrite"));
            if (box.exec() != QMessageBox::Ok)
                return;
        }
    }
    if (!mpEngine)
        return;
    const QString name = WideText(record.name);
    // A false result while a task is running shows no box; with none running the user is told.
    if (!StartTask([&] { return mpEngine->SaveLevel(&record, this); }, name, record.newFormat) && !mTaskRunning) {
        QMessageBox box(QMessageBox::Warning, EditorString(117), EditorString(121), QMessageBox::Ok, mhMainWnd);
        box.setObjectName(QStringLiteral("SaveRefused"));
        box.exec();
    }
}
