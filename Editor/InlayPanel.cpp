// The object inlay panel: the decal tool's kind, textures, copy and paste,
// and the selected decal's four shape parameters.
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QTreeWidget>

#include "Editor/Controls.h"
#include "Editor/EditorApp.h"
#include "Editor/EditorDefs.h"
#include "Editor/EditorWindows.h"
#include "Editor/Panels.h"

namespace {

// Slider mappings: steps, range, minimum.
struct Mapping {
    int32_t steps;
    float range;
    float minimum;
};
constexpr Mapping kGrid{100, 10.0f, 0.1f};
constexpr Mapping kScale{16, 4.0f, 0.25f};
constexpr Mapping kUV{100, 5.0f, 0.1f};

int32_t ToPos(const Mapping& m, float value) { return ValueToSliderPos(m.steps, value, m.range, m.minimum); }
float ToValue(const Mapping& m, int32_t pos) { return SliderPosToValue(pos, m.steps, m.range, m.minimum); }

// The values themselves beside the sliders: a decal may hold a value past a
// slider's end (a stretch of 10 on a slider that stops at 4.25).
void ShowDecalValues(const QWidget* panel, const DecalParams& p) {
    ShowSliderValue(panel, 1035, FormatFloat2(p.step));
    ShowSliderValue(panel, 1036, FormatFloat2(p.stretch));
    ShowSliderValue(panel, 1033, FormatFloat2(p.uScale));
    ShowSliderValue(panel, 1034, FormatFloat2(p.vScale));
}

}  // namespace

InlayPanel::InlayPanel(CEditorApp* app, QWidget* parent)
    : CPanel(app, parent, QString::fromUtf8("INCRUSTATION D'OBJETS")) {
    setObjectName(QStringLiteral("InlayPanel"));
    QGroupBox* modes = MakeGroupBox(this, 0, QRect(4, 20, 252, 52), QString::fromUtf8("Mode Édition"));
    Wire(MakeToggle(modes, 1026, QRect(8, 20, 42, 26), true));
    Wire(MakeToggle(modes, 1027, QRect(54, 20, 42, 26), true));
    Wire(MakeToggle(modes, 1024, QRect(120, 20, 42, 26), false));
    QTreeWidget* tree = MakeTreeView(this, 1032, QRect(4, 76, 252, 104));
    SetImageList(tree, 176, 16);
    connect(tree, &QTreeWidget::itemSelectionChanged, this, [this] {
        if (isVisible())
            App()->ShowTexturePreview(this);
    });
    Wire(MakePushButton(this, 1002, QRect(4, 184, 40, 26)));
    Wire(MakePushButton(this, 1003, QRect(48, 184, 40, 26)));
    Wire(MakePushButton(this, 1004, QRect(92, 184, 40, 26)));
    QPushButton* paste = MakeToggle(this, 1005, QRect(136, 184, 40, 26), false);
    paste->setToolTip(QStringLiteral("Paste"));
    Wire(paste);
    MakeGroupBox(this, 0, QRect(4, 214, 252, 100), QString::fromUtf8("Propriétés"));
    static const struct {
        int id;
        const char* label;
    } kSliders[4] = {{1035, "Pas de la grille"}, {1036, "Échelle"}, {1033, "Position U"}, {1034, "Position V"}};
    for (int i = 0; i < 4; ++i) {
        MakeLabel(this, 0, QRect(10, 232 + i * 20, 92, 20), QString::fromUtf8(kSliders[i].label));
        Wire(MakeTrackbar(this, kSliders[i].id, QRect(104, 232 + i * 20, 104, 20)));
        MakeValueLabel(this, kSliders[i].id, QRect(210, 232 + i * 20, 42, 20));
    }
    static const int kIcons[][2] = {{1026, 140}, {1027, 141}, {1024, 143}, {1002, 145},
                                    {1003, 144}, {1004, 201}, {1005, 202}};
    for (const auto& pair : kIcons)
        SetButtonIcon(this, pair[0], pair[1]);
    CheckDlgButton(this, 1026, true);
}

int InlayPanel::Command(int id) {
    CEditorApp* app = App();
    auto* tree = DlgItem<QTreeWidget>(this, 1032);
    switch (id) {
    case 1026:
    case 1027:
        app->SetDecalKind(IsDlgButtonChecked(this, 1027) ? 1 : 0);
        // The engine ended its paste mode with the kind: so does the button.
        CheckDlgButton(this, 1005, false);
        return 1;
    case 1024: app->SetDecalNewMode(IsDlgButtonChecked(this, 1024) ? 1 : 0); return 1;
    case 1002: app->ApplyDecalTexture(tree, 1); return 1;
    case 1003: app->ApplyDecalTexture(tree, 0); return 1;
    case 1004:
        if (app->mpEngine) {
            // Copy takes the selected decal; the status bar says whether one was.
            DecalParams selected{};
            const bool copied = app->mpEngine->GetDecalParams(&selected);
            app->mpEngine->CopyDecal();
            app->ShowStatusWord(copied ? QStringLiteral("Copied: press paste, then click where the copy goes")
                                       : QStringLiteral("Nothing copied: select a road, river or spot first"));
        }
        return 1;
    case 1005:
        if (app->mpEngine)
            app->mpEngine->SetDecalPasteMode(IsDlgButtonChecked(this, 1005) ? 1 : 0);
        return 1;
    default: return 0;
    }
}

int InlayPanel::HScroll(QSlider* trackbar, int code, int position) {
    if (App())
        App()->ApplyDecalSliders(this, code, position, trackbar ? trackbar->objectName().toInt() : 0);
    return 1;
}

bool InlayPanel::Refresh() {
    CEditorApp* app = App();
    CheckDlgButton(this, 1026, true);
    app->SetDecalKind(0);
    CheckDlgButton(this, 1005, false);
    app->FillTextureTree();
    app->ResetInlayPanel(this);
    return true;
}

// ---- CEditorApp's object inlay operations

void CEditorApp::ResetInlayPanel(QWidget* panel) {
    const struct {
        int id;
        int32_t max;
        int32_t pos;
    } kSliders[4] = {{1033, 100, mDecalUPos}, {1034, 100, mDecalVPos}, {1035, 100, mDecalGridPos},
                     {1036, 16, mDecalScalePos}};
    for (const auto& s : kSliders) {
        if (auto* slider = DlgItem<QSlider>(panel, s.id)) {
            slider->setRange(0, s.max);
            slider->setValue(s.pos);
            slider->setSingleStep(1);
        }
    }
    ShowDecalValues(panel, mDecalParams);
    CheckDlgButton(panel, 1024, false);
    SetDecalNewMode(0);
}

void CEditorApp::ApplyDecalSliders(QWidget* panel, int code, int32_t position, int sliderId) {
    if (!mpEngine)
        return;
    if (sliderId == 1035 || sliderId == 1036 || sliderId == 1033 || sliderId == 1034)
        StepTrackbar(DlgItem<QSlider>(panel, sliderId), code, position);
    mDecalGridPos = GetTrackbarPos(DlgItem<QSlider>(panel, 1035));
    mDecalScalePos = GetTrackbarPos(DlgItem<QSlider>(panel, 1036));
    mDecalUPos = GetTrackbarPos(DlgItem<QSlider>(panel, 1033));
    mDecalVPos = GetTrackbarPos(DlgItem<QSlider>(panel, 1034));
    // Only the moved slider's value changes: the others keep the selected
    // decal's own values, which may lie past their sliders' ends.
    DecalParams selected{};
    if (mpEngine->GetDecalParams(&selected))
        mDecalParams = selected;
    switch (sliderId) {
    case 1035: mDecalParams.step = ToValue(kGrid, mDecalGridPos); break;
    case 1036: mDecalParams.stretch = ToValue(kScale, mDecalScalePos); break;
    case 1033: mDecalParams.uScale = ToValue(kUV, mDecalUPos); break;
    case 1034: mDecalParams.vScale = ToValue(kUV, mDecalVPos); break;
    default: break;
    }
    mpEngine->SetDecalParams(&mDecalParams);
    ShowDecalValues(panel, mDecalParams);
    InvalidateView();
}

void CEditorApp::SyncDecalSliders(QWidget* panel) {
    if (!mpEngine)
        return;
    const bool ok = mpEngine->GetDecalParams(&mDecalParams);
    for (int id : {1035, 1036, 1033, 1034}) {
        EnableDlgItem(panel, id, ok);
        if (QWidget* value = panel ? panel->findChild<QWidget*>(ValueLabelName(id)) : nullptr)
            value->setEnabled(ok);
    }
    if (!ok)
        return;
    ShowDecalValues(panel, mDecalParams);
    mDecalGridPos = ToPos(kGrid, mDecalParams.step);
    mDecalScalePos = ToPos(kScale, mDecalParams.stretch);
    mDecalUPos = ToPos(kUV, mDecalParams.uScale);
    mDecalVPos = ToPos(kUV, mDecalParams.vScale);
    const struct {
        int id;
        int32_t pos;
    } kSliders[4] = {{1035, mDecalGridPos}, {1036, mDecalScalePos}, {1033, mDecalUPos}, {1034, mDecalVPos}};
    for (const auto& s : kSliders)
        if (auto* slider = DlgItem<QSlider>(panel, s.id))
            slider->setValue(s.pos);
}

int32_t CEditorApp::OnInlayKey(int32_t key) {
    if (!mpEngine)
        return 0;
    QWidget* panel = mhPanels[kModeInlay];
    switch (key) {
    case VK_DELETE: mpEngine->DeleteSelectedDecal(); return 1;
    case 'S':
        mDecalScalePos = ToPos(kScale, 1.0f);
        ApplyDecalSliders(panel, 4, mDecalScalePos, 1036);
        return 0;
    case 'U':
        mDecalUPos = ToPos(kUV, 1.0f);
        ApplyDecalSliders(panel, 4, mDecalUPos, 1033);
        return 0;
    case 'V':
        mDecalVPos = ToPos(kUV, 1.0f);
        ApplyDecalSliders(panel, 4, mDecalVPos, 1034);
        return 0;
    default: return 0;
    }
}

void CEditorApp::FillTextureTree() {
    auto* tree = DlgItem<QTreeWidget>(mhPanels[kModeInlay], 1032);
    if (!tree)
        return;
    tree->clear();
    if (!mpTextureTree)
        return;
    tree->addTopLevelItems(MakeNameTreeItems(tree, mpTextureTree, true, false));
}

void CEditorApp::ApplyDecalTexture(QTreeWidget* tree, int32_t which) {
    auto* node = static_cast<NameTreeNode*>(GetTreeItemData(tree));
    if (node && node->value && mpEngine) {
        mpEngine->SetDecalTexture(node->name, which);
        InvalidateView();
    }
}

void CEditorApp::ShowTexturePreview(QWidget* panel) {
    auto* tree = DlgItem<QTreeWidget>(panel, 1032);
    if (!tree || !mpEngine || tree->selectedItems().isEmpty())
        return;
    auto* node = static_cast<NameTreeNode*>(GetTreeItemData(tree));
    // A folder names no texture: its preview is empty.
    const std::u16string name = node && node->value && node->name ? node->name : u"";
    ShowPreviewImage(mpEngine->GetTexturePreview(name.c_str()));
}
