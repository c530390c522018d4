// Control builders and the common part of the tool panels.
#include "Editor/Panels.h"

#include <QCoreApplication>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QTreeWidget>

#include "Editor/EditorApp.h"
#include "Editor/EditorDefs.h"
#include "Editor/UpDown.h"

namespace {
// An id of 0 or below leaves the widget unnamed, which is how captions and frames that nobody
// looks up are made. Wire and the up-down setup turn the object name back into a number, so a
// control that takes part in them needs a positive id here.
void Name(QWidget* w, int id) {
    if (id > 0)
        w->setObjectName(ControlName(id));
}
}  // namespace

QPushButton* MakePushButton(QWidget* parent, int id, const QRect& r, const QString& text) {
    auto* b = new QPushButton(text, parent);
    Name(b, id);
    b->setGeometry(r);
    // In a dialog an auto-default button would be pressed by Enter; these react only to their own
    // clicks.
    b->setAutoDefault(false);
    return b;
}

QPushButton* MakeToggle(QWidget* parent, int id, const QRect& r, bool exclusive, const QString& text) {
    QPushButton* b = MakePushButton(parent, id, r, text);
    b->setCheckable(true);
    b->setAutoExclusive(exclusive);
    return b;
}

QPushButton* MakePlaceToggle(QWidget* parent, int id, const QRect& r) {
    // Not exclusive, so a second click releases it again and the panel reads the state each time.
    QPushButton* b = MakeToggle(parent, id, r, false);
    // The style's own checked look is a shade apart from the released one.
    b->setStyleSheet(QStringLiteral("QPushButton { background: palette(button); border: 1px solid palette(mid); "
                                    "border-radius: 3px; }"
                                    "QPushButton:checked { background: #f0b429; border: 2px solid #8a3b00; }"
                                    "QPushButton:disabled { background: palette(window); }"));
    return b;
}

QLabel* MakeLabel(QWidget* parent, int id, const QRect& r, const QString& text, Qt::Alignment align) {
    auto* l = new QLabel(text, parent);
    Name(l, id);
    l->setGeometry(r);
    l->setAlignment(align);
    return l;
}

QSlider* MakeTrackbar(QWidget* parent, int id, const QRect& r) {
    auto* s = new QSlider(Qt::Horizontal, parent);
    Name(s, id);
    s->setGeometry(r);
    s->setSingleStep(1);
    s->setPageStep(3);
    return s;
}

QLabel* MakeValueLabel(QWidget* parent, int sliderId, const QRect& r) {
    auto* l = new QLabel(parent);
    // The label is named after the slider's id and not given an id of its own. ShowSliderValue
    // builds the same name to find it, so one panel can hold one value label per slider.
    l->setObjectName(ValueLabelName(sliderId));
    l->setGeometry(r);
    l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return l;
}

void ShowSliderValue(const QWidget* panel, int sliderId, const QString& text) {
    // A null panel or a slider without a value label is passed over in silence, so callers need
    // not check for either.
    if (auto* l = panel ? panel->findChild<QLabel*>(ValueLabelName(sliderId)) : nullptr)
        l->setText(text);
}

QLineEdit* MakeEdit(QWidget* parent, int id, const QRect& r) {
    auto* e = new QLineEdit(parent);
    Name(e, id);
    e->setGeometry(r);
    return e;
}

QTreeWidget* MakeTreeView(QWidget* parent, int id, const QRect& r) {
    auto* t = new QTreeWidget(parent);
    Name(t, id);
    t->setGeometry(r);
    t->setHeaderHidden(true);
    t->setColumnCount(1);
    t->setSelectionMode(QAbstractItemView::SingleSelection);
    // Qt then measures one row and uses its height for all, so no item may be taller than the
    // rest.
    t->setUniformRowHeights(true);
    return t;
}

QTreeWidget* MakeListView(QWidget* parent, int id, const QRect& r, const QStringList& columns) {
    auto* t = new QTreeWidget(parent);
    Name(t, id);
    t->setGeometry(r);
    t->setRootIsDecorated(false);
    t->setItemsExpandable(false);
    t->setUniformRowHeights(true);
    t->setSelectionMode(QAbstractItemView::SingleSelection);
    t->setColumnCount(columns.isEmpty() ? 1 : int(columns.size()));
    if (columns.isEmpty()) {
        t->setHeaderHidden(true);
    } else {
        t->setHeaderLabels(columns);
        // The header is for reading only: clicks on it do nothing and the rows stay in the order
        // they were added.
        t->header()->setSectionsClickable(false);
        t->header()->setSortIndicatorShown(false);
    }
    return t;
}

QGroupBox* MakeGroupBox(QWidget* parent, int id, const QRect& r, const QString& title) {
    auto* g = new QGroupBox(title, parent);
    Name(g, id);
    g->setGeometry(r);
    return g;
}

CUpDown* MakeUpDown(QWidget* parent, int id, const QRect& r, Qt::Orientation orientation) {
    auto* u = new CUpDown(orientation, parent);
    Name(u, id);
    u->setGeometry(r);
    return u;
}

// ---- panels

CPanel::CPanel(CEditorApp* app, QWidget* parent, const QString& title) : QFrame(parent), mApp(app) {
    setFrameStyle(QFrame::NoFrame);
    auto* caption = MakeLabel(this, 0, QRect(0, 2, 260, 16), title, Qt::AlignCenter);
    // QWidget::font returns a const reference, so the bold flag is set on a copy and handed back.
    QFont bold = caption->font();
    bold.setBold(true);
    caption->setFont(bold);
}

int CPanel::HScroll(QSlider*, int, int) { return 0; }

// A hidden panel answers 0, the same as for a command it does not know. Qt also counts a panel as
// not visible while one of its ancestors is hidden.
int CPanel::DispatchCommand(int id) {
    if (!isVisible())
        return 0;
    return Command(id);
}

bool CPanel::event(QEvent* event) {
    // The result of Refresh is not passed on: the event counts as handled even when a panel keeps
    // the base version that returns false.
    if (int(event->type()) == UM_PANEL_REFRESH) {
        Refresh();
        return true;
    }
    return QFrame::event(event);
}

void CPanel::Wire(QPushButton* button) {
    // The id is read once, while wiring, and captured by value. The button must therefore carry
    // its name already; a nameless one would send command 0.
    const int id = button->objectName().toInt();
    connect(button, &QPushButton::clicked, this, [this, id] { DispatchCommand(id); });
}

void CPanel::Wire(QSlider* trackbar) {
    // The user's moves reach the panel as its horizontal-scroll message with
    // the position the trackbar now stands at.
    connect(trackbar, &QSlider::actionTriggered, this, [this, trackbar](int action) {
        // Qt emits actionTriggered before value() changes but after sliderPosition() has moved,
        // hence the position read here. setValue does not emit it, so code that restores a slider
        // does not come back as a scroll. The call goes straight to HScroll without the visibility
        // test of DispatchCommand, so an override has to make that test itself.
        if (action != QAbstractSlider::SliderNoAction)
            HScroll(trackbar, 4, trackbar->sliderPosition());
    });
}

// The panel belongs to its Qt parent. A mode without a panel gives null, which the caller has to
// expect.
CPanel* CreatePanel(int mode, CEditorApp* app, QWidget* parent) {
    switch (mode) {
    case kModeLevel: return new LevelPanel(app, parent);
    case kModeSurface: return new SurfacePanel(app, parent);
    case kModeInlay: return new InlayPanel(app, parent);
    case kModeStaticObjects: return new StaticObjectsPanel(app, parent);
    case kModeUnits: return new UnitsPanel(app, parent);
    case kModeZones: return new ZonesPanel(app, parent);
    default: return nullptr;
    }
}
