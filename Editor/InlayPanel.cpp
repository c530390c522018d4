// The object inlay panel: the decal tool's kind, textures, copy and paste,
// and the selected decal's four shape parameters.
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QTreeWidget>

#include "Editor/ControlIds.h"
#include "Editor/Controls.h"
#include "Editor/EditorApp.h"
#include "Editor/EditorDefs.h"
#include "Editor/EditorWindows.h"
#include "Editor/Panels.h"

using namespace InlayId;

namespace {

// Slider mappings: steps, range, minimum.
struct Mapping {
    // The slider's last position. It must equal the maximum ResetInlayPanel gives the same slider
    // (100 for the grid, 16 for the stretch, 100 for U and V), or positions and values drift
    // apart.
    int32_t steps;
    float range;
    float minimum;
};
constexpr Mapping kGrid{100, 10.0f, 0.1f};
// The top of a slider is minimum plus range: 0.25 + 4.0 = 4.25 here, 10.1 for the grid and 5.1 for
// U and V.
constexpr Mapping kScale{16, 4.0f, 0.25f};
constexpr Mapping kUV{100, 5.0f, 0.1f};

// The two converters take their arguments in different orders, steps first in one and position
// first in the other. Going through ToPos and ToValue keeps callers from mixing them up.
int32_t ToPos(const Mapping& m, float value) { return ValueToSliderPos(m.steps, value, m.range, m.minimum); }
float ToValue(const Mapping& m, int32_t pos) { return SliderPosToValue(pos, m.steps, m.range, m.minimum); }

// The values themselves beside the sliders: a decal may hold a value past a
// slider's end (a stretch of 10 on a slider that stops at 4.25).
void ShowDecalValues(const QWidget* panel, const DecalParams& p) {
    ShowSliderValue(panel, kGridStep, FormatFloat2(p.step));
    ShowSliderValue(panel, kStretch, FormatFloat2(p.stretch));
    ShowSliderValue(panel, kUPosition, FormatFloat2(p.uScale));
    ShowSliderValue(panel, kVPosition, FormatFloat2(p.vScale));
}

}  // namespace

InlayPanel::InlayPanel(CEditorApp* app, QWidget* parent)
    : CPanel(app, parent, QString::fromUtf8("INCRUSTATION D'OBJETS")) {
    setObjectName(QStringLiteral("InlayPanel"));
    QGroupBox* modes = MakeGroupBox(this, 0, QRect(4, 20, 252, 52), QString::fromUtf8("Mode Édition"));
    Wire(MakeToggle(modes, kSpot, QRect(8, 20, 42, 26), true));
    Wire(MakeToggle(modes, kRoad, QRect(54, 20, 42, 26), true));
    Wire(MakeToggle(modes, kNew, QRect(120, 20, 42, 26), false));
    QTreeWidget* tree = MakeTreeView(this, kTextureTree, QRect(4, 76, 252, 104));
    SetImageList(tree, 176, 16);
    connect(tree, &QTreeWidget::itemSelectionChanged, this, [this] {
        // A selection change while the panel is hidden leaves the preview picture alone.
        if (isVisible())
            App()->ShowTexturePreview(this);
    });
    Wire(MakePushButton(this, kSetTexture, QRect(4, 184, 40, 26)));
    Wire(MakePushButton(this, kSetOpacity, QRect(48, 184, 40, 26)));
    Wire(MakePushButton(this, kCopy, QRect(92, 184, 40, 26)));
    QPushButton* paste = MakeToggle(this, kPaste, QRect(136, 184, 40, 26), false);
    paste->setToolTip(QStringLiteral("Paste"));
    Wire(paste);
    MakeGroupBox(this, 0, QRect(4, 214, 252, 100), QString::fromUtf8("Propriétés"));
    static const struct {
        int id;
        const char* label;
    } kSliders[4] = {
        {kGridStep, "Pas de la grille"}, {kStretch, "Échelle"}, {kUPosition, "Position U"}, {kVPosition, "Position V"}};
    // Rows are 20 pixels apart from y = 232, so the third is at 272. The value label takes its
    // slider's id, which is how SyncDecalSliders finds it through ValueLabelName.
    for (int i = 0; i < 4; ++i) {
        MakeLabel(this, 0, QRect(10, 232 + i * 20, 92, 20), QString::fromUtf8(kSliders[i].label));
        Wire(MakeTrackbar(this, kSliders[i].id, QRect(104, 232 + i * 20, 104, 20)));
        MakeValueLabel(this, kSliders[i].id, QRect(210, 232 + i * 20, 42, 20));
    }
    static const int kIcons[][2] = {{kSpot, 140},       {kRoad, 141}, {kNew, 143},  {kSetTexture, 145},
                                    {kSetOpacity, 144}, {kCopy, 201}, {kPaste, 202}};
    // Runs after the controls are made, since it looks each button up by its id in the panel.
    for (const auto& pair : kIcons)
        SetButtonIcon(this, pair[0], pair[1]);
    CheckDlgButton(this, kSpot, true);
}

// Returns 1 for an id it handles and 0 for others. For the toggles it reads the button's state as
// it is now, so the button must have switched before this is called.
int InlayPanel::Command(int id) {
    CEditorApp* app = App();
    auto* tree = DlgItem<QTreeWidget>(this, kTextureTree);
    switch (id) {
    case kSpot:
    case kRoad:
        // Only kRoad is read to tell the two kinds apart: checked gives 1, otherwise 0.
        app->SetDecalKind(IsDlgButtonChecked(this, kRoad) ? 1 : 0);
        // The engine ended its paste mode with the kind: so does the button.
        CheckDlgButton(this, kPaste, false);
        return 1;
    case kNew: app->SetDecalNewMode(IsDlgButtonChecked(this, kNew) ? 1 : 0); return 1;
    case kSetTexture: app->ApplyDecalTexture(tree, 1); return 1;
    case kSetOpacity: app->ApplyDecalTexture(tree, 0); return 1;
    case kCopy:
        if (app->mpEngine) {
            // Copy takes the selected decal; the status bar says whether one was.
            DecalParams selected{};
            // Asked only for its answer, whether a decal is selected, because CopyDecal's own
            // outcome isn't read. The parameters it fills in are not used.
            const bool copied = app->mpEngine->GetDecalParams(&selected);
            app->mpEngine->CopyDecal();
            app->ShowStatusWord(copied ? QStringLiteral("Copied: press paste, then click where the copy goes")
                                       : QStringLiteral("Nothing copied: select a road, river or spot first"));
        }
        return 1;
    case kPaste:
        if (app->mpEngine)
            app->mpEngine->SetDecalPasteMode(IsDlgButtonChecked(this, kPaste) ? 1 : 0);
        return 1;
    default: return 0;
    }
}

// Controls are named by their id in decimal, so toInt gets the id back from the slider; with no
// slider the id passed on is 0.
int InlayPanel::HScroll(QSlider* trackbar, int code, int position) {
    if (App())
        App()->ApplyDecalSliders(this, code, position, trackbar ? trackbar->objectName().toInt() : 0);
    return 1;
}

// Puts the panel back to its starting state: spot kind, paste off, a fresh texture tree, and
// sliders at the positions CEditorApp remembers.
bool InlayPanel::Refresh() {
    CEditorApp* app = App();
    CheckDlgButton(this, kSpot, true);
    app->SetDecalKind(0);
    CheckDlgButton(this, kPaste, false);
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
    } kSliders[4] = {{kUPosition, 100, mDecalUPos},
                     {kVPosition, 100, mDecalVPos},
                     {kGridStep, 100, mDecalGridPos},
                     {kStretch, 16, mDecalScalePos}};
    for (const auto& s : kSliders) {
        if (auto* slider = DlgItem<QSlider>(panel, s.id)) {
            // The range must be set before the value, because QSlider clamps to its current range:
            // with the default end of 99, a position of 100 would be lost.
            slider->setRange(0, s.max);
            slider->setValue(s.pos);
            slider->setSingleStep(1);
        }
    }
    ShowDecalValues(panel, mDecalParams);
    // Button and mode are switched off together; setting only one would leave the panel showing a
    // different state from the one in force.
    CheckDlgButton(panel, kNew, false);
    SetDecalNewMode(0);
}

void CEditorApp::ApplyDecalSliders(QWidget* panel, int code, int32_t position, int sliderId) {
    if (!mpEngine)
        return;
    if (sliderId == kGridStep || sliderId == kStretch || sliderId == kUPosition || sliderId == kVPosition)
        StepTrackbar(DlgItem<QSlider>(panel, sliderId), code, position);
    // All four positions are read back and kept, so a later ResetInlayPanel can put the sliders
    // where they were.
    mDecalGridPos = GetTrackbarPos(DlgItem<QSlider>(panel, kGridStep));
    mDecalScalePos = GetTrackbarPos(DlgItem<QSlider>(panel, kStretch));
    mDecalUPos = GetTrackbarPos(DlgItem<QSlider>(panel, kUPosition));
    mDecalVPos = GetTrackbarPos(DlgItem<QSlider>(panel, kVPosition));
    // Only the moved slider's value changes: the others keep the selected
    // decal's own values, which may lie past their sliders' ends.
    DecalParams selected{};
    // With no decal selected, mDecalParams keeps its earlier values and the moved slider changes
    // those.
    if (mpEngine->GetDecalParams(&selected))
        mDecalParams = selected;
    // Say the selected decal has a stretch of 10 and the U slider moves: only uScale is
    // recomputed. Working out stretch from its slider as well would cut it to 4.25 at most.
    switch (sliderId) {
    case kGridStep: mDecalParams.step = ToValue(kGrid, mDecalGridPos); break;
    case kStretch: mDecalParams.stretch = ToValue(kScale, mDecalScalePos); break;
    case kUPosition: mDecalParams.uScale = ToValue(kUV, mDecalUPos); break;
    case kVPosition: mDecalParams.vScale = ToValue(kUV, mDecalVPos); break;
    default: break;
    }
    mpEngine->SetDecalParams(&mDecalParams);
    ShowDecalValues(panel, mDecalParams);
    InvalidateView();
}

// The opposite direction to ApplyDecalSliders: the selected decal's values are read and the
// sliders and labels are made to follow.
void CEditorApp::SyncDecalSliders(QWidget* panel) {
    if (!mpEngine)
        return;
    // The answer also decides whether the sliders and their value labels are enabled. Without a
    // decal they are greyed and the remembered positions stay as they were.
    const bool ok = mpEngine->GetDecalParams(&mDecalParams);
    for (int id : {kGridStep, kStretch, kUPosition, kVPosition}) {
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
    } kSliders[4] = {
        {kGridStep, mDecalGridPos}, {kStretch, mDecalScalePos}, {kUPosition, mDecalUPos}, {kVPosition, mDecalVPos}};
    for (const auto& s : kSliders)
        if (auto* slider = DlgItem<QSlider>(panel, s.id))
            slider->setValue(s.pos);
}

// Only deletion returns 1. The other keys return 0, and for S, U and V ApplyDecalSliders has
// already invalidated the view.
int32_t CEditorApp::OnInlayKey(int32_t key) {
    if (!mpEngine)
        return 0;
    QWidget* panel = mhPanels[kModeInlay];
    switch (key) {
    case VK_DELETE: mpEngine->DeleteSelectedDecal(); return 1;
    case 'S':
        // Resets the stretch by way of its slider: 1.0 becomes a position, and ApplyDecalSliders
        // turns the slider's position back into the value, so slider, label and decal agree. U and
        // V work alike.
        mDecalScalePos = ToPos(kScale, 1.0f);
        ApplyDecalSliders(panel, 4, mDecalScalePos, kStretch);
        return 0;
    case 'U':
        mDecalUPos = ToPos(kUV, 1.0f);
        ApplyDecalSliders(panel, 4, mDecalUPos, kUPosition);
        return 0;
    case 'V':
        mDecalVPos = ToPos(kUV, 1.0f);
        ApplyDecalSliders(panel, 4, mDecalVPos, kVPosition);
        return 0;
    default: return 0;
    }
}

void CEditorApp::FillTextureTree() {
    auto* tree = DlgItem<QTreeWidget>(mhPanels[kModeInlay], kTextureTree);
    if (!tree)
        return;
    // Cleared before the name tree is tested, so without one the widget ends up empty instead of
    // showing old names.
    tree->clear();
    if (!mpTextureTree)
        return;
    tree->addTopLevelItems(MakeNameTreeItems(tree, mpTextureTree, true, false));
}

void CEditorApp::ApplyDecalTexture(QTreeWidget* tree, int32_t which) {
    auto* node = static_cast<NameTreeNode*>(GetTreeItemData(tree));
    // A folder node has no value and is skipped, so pressing a texture button on a folder changes
    // nothing. Command passes 1 as which for the texture button and 0 for the opacity button.
    if (node && node->value && mpEngine) {
        mpEngine->SetDecalTexture(node->name, which);
        InvalidateView();
    }
}

void CEditorApp::ShowTexturePreview(QWidget* panel) {
    auto* tree = DlgItem<QTreeWidget>(panel, kTextureTree);
    // With nothing selected the last preview stays on show. The selection is tested directly,
    // before the node's data is asked for.
    if (!tree || !mpEngine || tree->selectedItems().isEmpty())
        return;
    auto* node = static_cast<NameTreeNode*>(GetTreeItemData(tree));
    // A folder names no texture: its preview is empty.
    const std::u16string name = node && node->value && node->name ? node->name : u"";
    ShowPreviewImage(mpEngine->GetTexturePreview(name.c_str()));
}
