// Shared control functions of the panels and dialogs.
#include "Editor/Controls.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QSlider>
#include <QTreeWidget>
#include <QVariant>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <vector>

#include "Editor/EditorDefs.h"

namespace {

// Both are dynamic properties set on the widgets themselves, so the values go with the widget and
// no table has to be cleaned up. A property that was never set reads back as an invalid QVariant.
const char* const kUserDataProperty = "userData";
const char* const kImageListProperty = "imageList";

// The record of an icon cycler; a child of its button, so it goes with it
// however the dialog ends.
class CIconCycler : public QObject {
public:
    // The fixed object name is what FindCycler searches for. Passing the button as the parent lets
    // Qt delete the record together with it.
    explicit CIconCycler(QObject* button) : QObject(button) { setObjectName(QStringLiteral("IconCycler")); }
    std::vector<int32_t> icons;
    int32_t index = 0;
};

// Looks among the button's direct children only, and answers null both for a missing control and
// for a button without a cycler.
CIconCycler* FindCycler(const QWidget* dialog, int id) {
    QWidget* control = GetDlgItem(dialog, id);
    return control ? control->findChild<CIconCycler*>(QStringLiteral("IconCycler"), Qt::FindDirectChildrenOnly)
                   : nullptr;
}

// Takes the icon from the list SetImageList left on the view. A view without a list, or an index
// outside it, gives an empty icon, so the item still appears with its text.
QIcon ImageOf(const QTreeWidget* view, int image) {
    const QVariant v = view->property(kImageListProperty);
    if (!v.isValid())
        return QIcon();
    const QList<QIcon> list = v.value<QList<QIcon>>();
    return image >= 0 && image < list.size() ? list[image] : QIcon();
}

// Builds an item that belongs to no view yet. It keeps the bare address of the record and not a
// copy, so the record has to outlive the item or at least its last use through ItemData.
QTreeWidgetItem* NewItem(const QTreeWidget* view, const QString& text, int image, const void* data) {
    auto* item = new QTreeWidgetItem(QStringList(text));
    item->setIcon(0, ImageOf(view, image));
    item->setData(0, kItemImageRole, image);
    item->setData(0, kItemDataRole, QVariant::fromValue(quintptr(data)));
    return item;
}

void* ItemData(const QTreeWidgetItem* item) {
    return item ? reinterpret_cast<void*>(item->data(0, kItemDataRole).value<quintptr>()) : nullptr;
}

// The items of one name-tree sibling list, each with its children filled and
// sorted (folders first, then by name).
QList<QTreeWidgetItem*> NameItems(const QTreeWidget* tree, NameTreeNode* first, bool sortThem, bool checkable) {
    // The linked list is copied into a vector of pointers so it can be sorted without touching the
    // next links of the nodes.
    std::vector<NameTreeNode*> nodes;
    for (NameTreeNode* n = first; n; n = n->next)
        nodes.push_back(n);
    if (sortThem)
        std::stable_sort(nodes.begin(), nodes.end(),
                         [](const NameTreeNode* a, const NameTreeNode* b) { return CompareNameNodes(a, b) < 0; });
    const QIcon folder = ImageOf(tree, 0), leaf = ImageOf(tree, 1);
    QList<QTreeWidgetItem*> items;
    items.reserve(qsizetype(nodes.size()));
    for (NameTreeNode* n : nodes) {
        auto* item = new QTreeWidgetItem(QStringList(WideText(n->name)));
        // A node without a value counts as a folder and gets image 0, one with a value is a leaf
        // and gets image 1. CompareNameNodes draws the same line.
        item->setIcon(0, n->value ? leaf : folder);
        item->setData(0, kItemImageRole, n->value ? 1 : 0);
        item->setData(0, kItemDataRole, QVariant::fromValue(quintptr(n)));
        if (checkable) {
            item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
            item->setCheckState(0, Qt::Unchecked);
        }
        // Children are sorted at any depth, whatever sortThem says: the flag governs the list of
        // the first call alone.
        if (n->child)
            item->addChildren(NameItems(tree, n->child, true, checkable));
        items.append(item);
    }
    return items;
}

// Detaches the children, sorts them by the records they carry and puts them back. Children without
// a record compare equal, and the stable sort then leaves them in the order they came.
void SortChildrenByUnit(QTreeWidgetItem* item) {
    QList<QTreeWidgetItem*> kids = item->takeChildren();
    std::stable_sort(kids.begin(), kids.end(), [](const QTreeWidgetItem* a, const QTreeWidgetItem* b) {
        return CompareUnitItems(ItemData(a), ItemData(b)) < 0;
    });
    item->addChildren(kids);
}

}  // namespace

// ---- value mapping

float ClampFloat(float value, float minimum, float maximum) {
    // The lower bound is tested first, so it wins if the two bounds are ever crossed.
    if (value < minimum)
        return minimum;
    if (value >= maximum)
        return maximum;
    return value;
}

// The small addition makes up for rounding, since the conversion to an integer cuts the fraction
// off and a value a hair below a step would lose it. With 100 steps, range 10 and minimum 0.1, the
// value 1.1 gives 1.0001 / 10 * 100 = 10.001, so position 10. The range must not be 0.
int32_t ValueToSliderPos(int32_t steps, float value, float range, float minimum) {
    const float clamped = ClampFloat(value - minimum + 0.0001f, 0.0f, range);
    return int32_t(clamped / range * float(steps));
}

// The way back from ValueToSliderPos: position 10 of 100 with range 10 and minimum 0.1 gives 1.1.
// The division is done in float, so steps must not be 0 but small positions are not lost.
float SliderPosToValue(int32_t position, int32_t steps, float range, float minimum) {
    return float(position) / float(steps) * range + minimum;
}

// ---- controls by id

QWidget* GetDlgItem(const QWidget* dialog, int id) {
    // The search goes through nested children too, so controls inside group boxes are found by the
    // same call.
    return dialog ? dialog->findChild<QWidget*>(ControlName(id)) : nullptr;
}

bool IsDlgButtonChecked(const QWidget* dialog, int id) {
    auto* b = DlgItem<QAbstractButton>(dialog, id);
    return b && b->isChecked();
}

void CheckDlgButton(const QWidget* dialog, int id, bool checked) {
    if (auto* b = DlgItem<QAbstractButton>(dialog, id)) {
        // An exclusive button is unchecked by checking another one; do it
        // by hand so the program can clear a whole group.
        if (!checked && b->autoExclusive()) {
            b->setAutoExclusive(false);
            b->setChecked(false);
            b->setAutoExclusive(true);
        } else {
            b->setChecked(checked);
        }
    }
}

void EnableDlgItem(const QWidget* dialog, int id, bool on) {
    if (QWidget* w = GetDlgItem(dialog, id))
        w->setEnabled(on);
}

void ShowDlgItem(const QWidget* dialog, int id, bool on) {
    if (QWidget* w = GetDlgItem(dialog, id))
        w->setVisible(on);
}

// maxChars counts a closing zero as a C buffer would, so 32 returns at most 31 characters. A
// missing control, or one of another class, falls through all three casts and gives an empty text.
QString GetDlgItemText(const QWidget* dialog, int id, int maxChars) {
    QWidget* w = GetDlgItem(dialog, id);
    QString text;
    if (auto* e = qobject_cast<QLineEdit*>(w))
        text = e->text();
    else if (auto* l = qobject_cast<QLabel*>(w))
        text = l->text();
    else if (auto* b = qobject_cast<QAbstractButton*>(w))
        text = b->text();
    return text.left(std::max(0, maxChars - 1));
}

// On a line edit setText emits textChanged, so a handler connected to that signal runs before this
// function returns.
void SetDlgItemText(const QWidget* dialog, int id, const QString& text) {
    QWidget* w = GetDlgItem(dialog, id);
    if (auto* e = qobject_cast<QLineEdit*>(w))
        e->setText(text);
    else if (auto* l = qobject_cast<QLabel*>(w))
        l->setText(text);
    else if (auto* b = qobject_cast<QAbstractButton*>(w))
        b->setText(text);
}

intptr_t GetWindowUserData(const QWidget* widget) {
    return widget ? intptr_t(widget->property(kUserDataProperty).value<qintptr>()) : 0;
}

void SetWindowUserData(QWidget* widget, intptr_t value) {
    if (widget)
        widget->setProperty(kUserDataProperty, QVariant::fromValue(qintptr(value)));
}

// ---- buttons and trackbars

void SetButtonIcon(const QWidget* dialog, int id, int iconId) {
    if (auto* b = DlgItem<QAbstractButton>(dialog, id)) {
        b->setIcon(EditorIcon(iconId));
        b->setIconSize(QSize(16, 16));
        b->setProperty("iconId", iconId);
    }
}

// The bitmap is stretched to exactly width by height; its proportions are not kept.
void SetButtonBitmap(const QWidget* dialog, int id, int bitmapId, int width, int height) {
    if (auto* b = DlgItem<QAbstractButton>(dialog, id)) {
        b->setIcon(QIcon(EditorBitmap(bitmapId).scaled(width, height)));
        b->setIconSize(QSize(width, height));
        b->setProperty("bitmapId", bitmapId);
    }
}

int32_t GetTrackbarPos(const QSlider* trackbar) { return trackbar ? trackbar->value() : 0; }

// Turns a scroll code into a new position: a line is 1, a page is 3, and position counts only for
// the two thumb codes. The result is held inside the slider's range, so a page down from 98 on a 0
// to 100 slider stops at 100. TB_ENDTRACK and unknown codes leave the slider alone.
void StepTrackbar(QSlider* trackbar, int code, int32_t position) {
    if (!trackbar)
        return;
    const int32_t lo = trackbar->minimum(), hi = trackbar->maximum(), current = trackbar->value();
    int32_t next;
    switch (code) {
    case TB_LINEUP: next = current - 1; break;
    case TB_LINEDOWN: next = current + 1; break;
    case TB_PAGEUP: next = current - 3; break;
    case TB_PAGEDOWN: next = current + 3; break;
    case TB_THUMBPOSITION:
    case TB_THUMBTRACK: next = position; break;
    case TB_TOP: next = lo; break;
    case TB_BOTTOM: next = hi; break;
    default: return;
    }
    trackbar->setValue(std::clamp(next, lo, hi));
}

// ---- list views and tree views

void SetImageList(QTreeWidget* view, int bitmapId, int width) {
    // Call this before filling the view: items take their icon when they are made, and a list set
    // later does not reach those already there.
    if (view)
        view->setProperty(kImageListProperty, QVariant::fromValue(EditorImageList(bitmapId, width)));
}

int32_t AddLevelListItem(QTreeWidget* list, LevelInfo* info) {
    if (!list || !info)
        return -1;
    // The first side of the level picks the image; the second column shows the number of players.
    // The item points at info, which must stay alive as long as the list uses it.
    QTreeWidgetItem* item = NewItem(list, WideText(info->name), info->sides[0], info);
    item->setText(1, QString::number(info->players));
    list->addTopLevelItem(item);
    return list->indexOfTopLevelItem(item);
}

int32_t AddListItem(QTreeWidget* list, void* record) {
    if (!list || !record)
        return -1;
    // The cast relies on the record starting with its zero-ended wide text.
    list->addTopLevelItem(NewItem(list, WideText(static_cast<const char16_t*>(record)), 0, record));
    return list->topLevelItemCount() - 1;
}

void FillNameTree(QTreeWidget* tree, QTreeWidgetItem* parent, NameTreeNode* first) {
    if (!tree || !first)
        return;
    // The top level keeps the engine's order; each folder's children are sorted.
    QList<QTreeWidgetItem*> items = NameItems(tree, first, false, false);
    if (parent)
        parent->addChildren(items);
    else
        tree->addTopLevelItems(items);
}

QList<QTreeWidgetItem*> MakeNameTreeItems(const QTreeWidget* tree, NameTreeNode* first, bool sortTop, bool checkable) {
    return tree ? NameItems(tree, first, sortTop, checkable) : QList<QTreeWidgetItem*>();
}

// Puts the units under group and subgroup items made on demand, then sorts. Entries without a unit
// record are skipped.
void FillUnitTree(QTreeWidget* tree, UnitListNode* first) {
    if (!tree)
        return;
    const QString group = EditorString(114), subgroup = EditorString(115);
    for (UnitListNode* n = first; n; n = n->next) {
        if (!n->info)
            continue;
        QTreeWidgetItem* sub = FindOrAddUnitGroup(tree, n->info, group, subgroup);
        sub->addChild(NewItem(tree, WideText(n->info->typeString1), 2, n->info));
    }
    if (tree->topLevelItemCount() == 0)
        return;
    // SortTreeChildren orders what lies below the top level, and the call after it handles the top
    // level itself. Group items carry no record, so they compare equal and stay in the order their
    // first unit appeared.
    SortTreeChildren(tree, tree->topLevelItem(0));
    SortChildrenByUnit(tree->invisibleRootItem());
}

QTreeWidgetItem* FindOrAddUnitGroup(QTreeWidget* tree, const EditorUnitInfo* unit, const QString& defaultGroup,
                                    const QString& defaultSubgroup) {
    if (!tree || !unit)
        return nullptr;
    // typeString3 names the top group and typeString2 the subgroup; an empty one is replaced by
    // the default text. Units with the same two texts therefore share one subgroup item.
    const QString groupText = unit->typeString3[0] ? WideText(unit->typeString3) : defaultGroup.left(259);
    const QString subText = unit->typeString2[0] ? WideText(unit->typeString2) : defaultSubgroup.left(259);
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        QTreeWidgetItem* group = tree->topLevelItem(i);
        if (group->text(0).left(259) != groupText)
            continue;
        for (int k = 0; k < group->childCount(); ++k)
            if (group->child(k)->text(0).left(259) == subText)
                return group->child(k);
        // The group exists but lacks this subgroup, so only the lower level is added. A new group
        // further down gets both levels.
        return InsertTreeItem(tree, group, subText, 1);
    }
    QTreeWidgetItem* group = InsertTreeItem(tree, nullptr, groupText, 0);
    return InsertTreeItem(tree, group, subText, 1);
}

QTreeWidgetItem* InsertTreeItem(QTreeWidget* tree, QTreeWidgetItem* parent, const QString& text, int image) {
    if (!tree)
        return nullptr;
    // The item gets null data, which is how a group can be told from a unit when GetTreeItemData
    // answers.
    QTreeWidgetItem* item = NewItem(tree, text, image, nullptr);
    if (parent)
        parent->addChild(item);
    else
        tree->addTopLevelItem(item);
    return item;
}

void SortTreeChildren(QTreeWidget* tree, QTreeWidgetItem* first) {
    if (!tree || !first)
        return;
    // Works on first and the siblings after it, going down before it sorts the children of an
    // item. The siblings themselves are not reordered here: that is left to the caller one level
    // up.
    QTreeWidgetItem* parent = first->parent() ? first->parent() : tree->invisibleRootItem();
    for (int i = parent->indexOfChild(first); i >= 0 && i < parent->childCount(); ++i) {
        QTreeWidgetItem* item = parent->child(i);
        if (item->childCount() == 0)
            continue;
        SortTreeChildren(tree, item->child(0));
        SortChildrenByUnit(item);
    }
}

void* GetTreeItemData(const QTreeWidget* tree, const QTreeWidgetItem* item) {
    if (!tree)
        return nullptr;
    // Without an item the first selected one is used. Null comes back when nothing is selected and
    // also when the item is a group without a record.
    if (!item) {
        const QList<QTreeWidgetItem*> selected = tree->selectedItems();
        item = selected.isEmpty() ? nullptr : selected.first();
    }
    return ItemData(item);
}

void* GetItemData(const QTreeWidgetItem* item) { return ItemData(item); }

void* GetSelectedListItemData(const QTreeWidget* list) {
    if (!list)
        return nullptr;
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        if (list->topLevelItem(i)->isSelected())
            return ItemData(list->topLevelItem(i));
    return nullptr;
}

namespace {
// Compares UTF-16 units by number, with no locale, so the order is the same on any system: "Z"
// (90) comes before "a" (97). A null text comes before any other.
int CompareOrdinal(const char16_t* a, const char16_t* b) {
    if (!a || !b)
        return a ? 1 : (b ? -1 : 0);
    for (;; ++a, ++b) {
        if (*a != *b)
            return *a < *b ? -1 : 1;
        if (!*a)
            return 0;
    }
}
}  // namespace

// Folders come before leaves whatever their names; names decide only between two of the same sort.
int CompareNameNodes(const NameTreeNode* a, const NameTreeNode* b) {
    if (!a || !b)
        return a ? 1 : (b ? -1 : 0);
    const bool folderA = a->value == nullptr, folderB = b->value == nullptr;
    if (folderA != folderB)
        return folderA ? -1 : 1;
    return CompareOrdinal(a->name, b->name);
}

// Both pointers must be null or point at an EditorUnitInfo, as nothing here can check the type
// behind the item data.
int CompareUnitItems(const void* a, const void* b) {
    if (!a || !b)
        return a ? 1 : (b ? -1 : 0);
    return CompareOrdinal(static_cast<const EditorUnitInfo*>(a)->typeString1,
                          static_cast<const EditorUnitInfo*>(b)->typeString1);
}

// ---- edit fields and counters

QString FormatFloat2(float value) {
    // The largest float has 39 digits before the point, so with sign, point and two decimals it
    // takes 43 characters and fits.
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, double(value), std::chars_format::fixed, 2);
    return QString::fromLatin1(buf, int(r.ptr - buf));
}

// Reads the number at the start and ignores what follows, so "1.5abc" gives 1.5. Blanks and one
// sign are stepped over by hand, because from_chars accepts neither blanks nor a plus.
float ParseFloatPrefix(const QString& text) {
    const QByteArray bytes = text.toUtf8();
    const char* p = bytes.constData();
    const char* end = p + bytes.size();
    while (p < end && (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\f' || *p == '\v'))
        ++p;
    bool negative = false;
    if (p < end && (*p == '+' || *p == '-')) {
        negative = *p == '-';
        ++p;
    }
    // from_chars would take a minus of its own, so a second sign is refused here: "+-5" gives 0
    // and not -5.
    if (p < end && (*p == '+' || *p == '-'))
        return 0.0f;
    double value = 0.0;
    const auto r = std::from_chars(p, end, value, std::chars_format::general);
    if (r.ec == std::errc::invalid_argument)
        return 0.0f;
    if (r.ec == std::errc::result_out_of_range)
        value = HUGE_VAL;
    return float(negative ? -value : value);
}

float ReadFloatField(const QWidget* dialog, int id) {
    if (!GetDlgItem(dialog, id))
        return 0.0f;
    return ParseFloatPrefix(GetDlgItemText(dialog, id, 32));
}

void WriteFloatField(const QWidget* dialog, int id, float value) { SetDlgItemText(dialog, id, FormatFloat2(value)); }

void SetCounterMax(const QWidget* dialog, int id, int32_t maximum) {
    // The control's user data holds the maximum in the high 16 bits and the value in the low 16.
    // Setting the maximum also resets the value to 0, but leaves the text as it was. 12 is stored
    // as 0x000C0000. A counter control cannot use its user data for anything else.
    if (QWidget* w = GetDlgItem(dialog, id))
        SetWindowUserData(w, intptr_t(uint32_t(uint16_t(int16_t(maximum))) << 16));
}

int32_t GetCounterValue(const QWidget* dialog, int id) {
    QWidget* w = GetDlgItem(dialog, id);
    return w ? int16_t(uint16_t(uint32_t(GetWindowUserData(w)) & 0xFFFF)) : 0;
}

void SetCounterValue(const QWidget* dialog, int id, int16_t value) {
    QWidget* w = GetDlgItem(dialog, id);
    if (!w)
        return;
    const uint32_t data = uint32_t(GetWindowUserData(w));
    // A maximum of 0 means that SetCounterMax was not called, and the value is then ignored. So
    // the maximum has to be set first.
    const int16_t maximum = int16_t(uint16_t(data >> 16));
    if (maximum == 0)
        return;
    int16_t stored = value;
    // A value out of range shows as "--" and is kept as -1. With maximum 12, the value 13 stores
    // 0x000CFFFF, and GetCounterValue reads the low half back as -1.
    if (value > maximum || value < 0) {
        SetDlgItemText(dialog, id, QStringLiteral("--"));
        stored = -1;
    } else {
        SetDlgItemText(dialog, id, QString::number(value));
    }
    SetWindowUserData(w, intptr_t((uint32_t(uint16_t(maximum)) << 16) | uint16_t(stored)));
}

// ---- icon cyclers

void InitIconCycler(const QWidget* dialog, int id, const int32_t* icons, int32_t count) {
    QWidget* control = GetDlgItem(dialog, id);
    if (!control || !icons || count <= 0)
        return;
    // The old record has to go first, or FindCycler could meet two under the same name. The icon
    // ids are copied, so the caller's array need not live on.
    delete FindCycler(dialog, id);
    auto* cycler = new CIconCycler(control);
    cycler->icons.assign(icons, icons + count);
    SetButtonIcon(dialog, id, cycler->icons[0]);
}

int32_t GetIconCyclerIndex(const QWidget* dialog, int id) {
    const CIconCycler* cycler = FindCycler(dialog, id);
    return cycler ? cycler->index : 0;
}

void SetIconCyclerIndex(const QWidget* dialog, int id, int32_t index) {
    CIconCycler* cycler = FindCycler(dialog, id);
    const int32_t count = cycler ? int32_t(cycler->icons.size()) : 0;
    if (!cycler || index >= count || index < -1)
        return;
    // -1 steps to the next icon and wraps round: with three icons, index 2 goes to (2 + 1) % 3 =
    // 0. InitIconCycler refuses an empty list, so count is not 0 here.
    cycler->index = index == -1 ? (cycler->index + 1) % count : index;
    SetButtonIcon(dialog, id, cycler->icons[size_t(cycler->index)]);
}

// Removes the record but not the icon on the button. GetIconCyclerIndex answers 0 from then on.
void FreeIconCycler(const QWidget* dialog, int id) { delete FindCycler(dialog, id); }

// ---- records

void InitUnitInfo(EditorUnitInfo* info) {
    if (info)
        *info = EditorUnitInfo{};
}

void ClearObjectParams(StaticObjectParams* params) {
    if (params)
        std::memset(static_cast<void*>(params), 0, sizeof *params);
}

QString WideText(const char16_t* text) { return text ? QString::fromUtf16(text) : QString(); }

void CopyWideText(char16_t* out, int size, const QString& text) {
    if (!out || size <= 0)
        return;
    // One unit is kept back for the closing zero: with size 5, "Tessand" is stored as "Tess".
    const int n = std::min<int>(int(text.size()), size - 1);
    std::memcpy(out, text.utf16(), size_t(n) * sizeof(char16_t));
    out[n] = 0;
}
