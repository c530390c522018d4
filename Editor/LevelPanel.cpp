// The LEVEL panel and the level commands: create, load, save, save as.
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTreeWidget>

#include "Editor/Controls.h"
#include "Editor/EditorApp.h"
#include "Editor/EditorDefs.h"
#include "Editor/EditorWindows.h"
#include "Editor/NewMapDlg.h"
#include "Editor/Panels.h"

namespace {

QString SideText(int32_t side) { return EditorString(side == 0 ? 106 : side == 1 ? 107 : 110); }

QString Two(int v) { return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')); }

}  // namespace

LevelPanel::LevelPanel(CEditorApp* app, QWidget* parent) : CPanel(app, parent, QStringLiteral("LEVEL")) {
    setObjectName(QStringLiteral("LevelPanel"));
    MakeLabel(this, 1049, QRect(0, 22, 260, 16), QString(), Qt::AlignCenter);
    MakeLabel(this, 1050, QRect(0, 40, 260, 16), QString(), Qt::AlignCenter);
    MakeLabel(this, 1051, QRect(0, 58, 260, 16), QString(), Qt::AlignCenter);
    QTreeWidget* list = MakeListView(this, 1009, QRect(4, 80, 252, 180), {EditorString(118), EditorString(119)});
    SetImageList(list, 175, 16);
    // "Nom" takes 70 % of the client width, "Joueur" the rest.
    list->header()->resizeSection(0, int((list->width() - 2 * list->frameWidth()) * 0.7));
    list->header()->setStretchLastSection(true);
    static const int kIds[4] = {1008, 1010, 1011, 1012};
    static const int kIcons[4] = {151, 152, 153, 154};
    for (int i = 0; i < 4; ++i) {
        QPushButton* b = MakePushButton(this, kIds[i], QRect(38 + i * 48, 268, 40, 32));
        SetButtonIcon(this, kIds[i], kIcons[i]);
        b->setIconSize(QSize(16, 16));
        Wire(b);
    }
    EnableDlgItem(this, 1011, false);
    EnableDlgItem(this, 1012, false);
}

int LevelPanel::Command(int id) {
    CEditorApp* app = App();
    if (!app)
        return 0;
    auto* list = DlgItem<QTreeWidget>(this, 1009);
    switch (id) {
    case 1008: app->CreateLevel(); return 1;
    case 1010:
        if (auto* record = static_cast<LevelInfo*>(GetSelectedListItemData(list)))
            app->LoadLevel(record);
        return 1;
    case 1011:
        if (auto* record = static_cast<LevelInfo*>(GetSelectedListItemData(list)))
            app->SaveLevel(record);
        return 1;
    case 1012: app->SaveLevel(nullptr); return 1;
    default: return 0;
    }
}

bool LevelPanel::Refresh() {
    App()->RefreshLevelPanel();
    return true;
}

void CEditorApp::RefreshLevelPanel() {
    QWidget* panel = mhPanels[kModeLevel];
    auto* list = DlgItem<QTreeWidget>(panel, 1009);
    if (!list)
        return;
    list->clear();
    if (mpEngine)
        for (LevelListNode* node = mpEngine->GetLevelList(); node; node = node->next)
            AddLevelListItem(list, node->info);
    const bool ready = mpEngine && mpEngine->IsReady();
    if (ready) {
        LevelInfo info{};
        mpEngine->GetLevelInfo(&info);
        SetDlgItemText(panel, 1049,
                       QStringLiteral("%1.%2.%3 %4:%5")
                           .arg(Two(info.date.day), Two(info.date.month), Two(info.date.year), Two(info.date.hour),
                                Two(info.date.minute)));
        SetDlgItemText(panel, 1050, WideText(info.style) + QStringLiteral(" ") + WideText(info.weather));
        SetDlgItemText(panel, 1051, EditorString(108).replace(QStringLiteral("%s"), SideText(info.sides[0])));
    } else {
        SetDlgItemText(panel, 1049, QString());
        SetDlgItemText(panel, 1050, QString());
        SetDlgItemText(panel, 1051, QString());
    }
    // No second task while one runs.
    EnableDlgItem(panel, 1011, ready && !mTaskRunning);
    EnableDlgItem(panel, 1012, ready && !mTaskRunning);
}

void CEditorApp::CreateLevel() {
    LevelInfo record{};
    record.mode = 1;
    record.date.day = 22;
    record.date.month = 6;
    record.date.year = 1941;
    record.date.hour = 4;
    record.engine = mpEngine;
    record.players = 2;
    NewMapDlg dialog(mhMainWnd, &record);
    if (dialog.exec() != QDialog::Accepted)
        return;
    if (!mpEngine)
        return;
    const QString name = WideText(record.name);
    StartTask([&] { return mpEngine->CreateLevel(&record, this); }, name, record.newFormat);
}

void CEditorApp::LoadLevel(const LevelInfo* record) {
    if (mpEngine && record) {
        const LevelInfo copy = *record;
        StartTask([&] { return mpEngine->LoadLevel(&copy, this); }, WideText(copy.name), copy.newFormat);
    }
    InvalidateView();
}

void CEditorApp::SaveLevel(const LevelInfo* listed) {
    LevelInfo record{};
    if (!listed) {
        if (!mpEngine)
            return;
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
    if (!StartTask([&] { return mpEngine->SaveLevel(&record, this); }, name, record.newFormat) && !mTaskRunning) {
        QMessageBox box(QMessageBox::Warning, EditorString(117), EditorString(121), QMessageBox::Ok, mhMainWnd);
        box.setObjectName(QStringLiteral("SaveRefused"));
        box.exec();
    }
}
