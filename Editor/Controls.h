#pragma once
// The free functions every panel and dialog uses over its controls: value
// mapping between floats and slider positions, trackbar stepping, button
// images, list and tree filling from the engine's records, sorted trees,
// numeric fields, counter buttons and icon-cycling buttons. A control is
// found by its id (its object name) inside the dialog; a missing control
// makes each function do nothing (or answer 0 or null). User-interface
// thread only; nothing here keeps global state.

#include <QList>
#include <QString>

#include <cstdint>

#include "Editor/EngineRecords.h"

class QAbstractButton;
class QSlider;
class QTreeWidget;
class QTreeWidgetItem;
class QWidget;

// Roles of list and tree items: the record pointer and the image index.
constexpr int kItemDataRole = 0x0100;   // Qt::UserRole
constexpr int kItemImageRole = 0x0101;  // Qt::UserRole + 1

// Trackbar scroll codes of a horizontal-scroll message.
enum TrackbarCode : int {
    TB_LINEUP = 0,
    TB_LINEDOWN = 1,
    TB_PAGEUP = 2,
    TB_PAGEDOWN = 3,
    TB_THUMBPOSITION = 4,
    TB_THUMBTRACK = 5,
    TB_TOP = 6,
    TB_BOTTOM = 7,
    TB_ENDTRACK = 8,
};

// ---- value mapping (single precision)
float ClampFloat(float value, float minimum, float maximum);
int32_t ValueToSliderPos(int32_t steps, float value, float range, float minimum);
float SliderPosToValue(int32_t position, int32_t steps, float range, float minimum);

// ---- controls by id
QWidget* GetDlgItem(const QWidget* dialog, int id);
template <class T>
T* DlgItem(const QWidget* dialog, int id) {
    return qobject_cast<T*>(GetDlgItem(dialog, id));
}
bool IsDlgButtonChecked(const QWidget* dialog, int id);
void CheckDlgButton(const QWidget* dialog, int id, bool checked);
void EnableDlgItem(const QWidget* dialog, int id, bool on);
void ShowDlgItem(const QWidget* dialog, int id, bool on);
QString GetDlgItemText(const QWidget* dialog, int id, int maxChars = 260);
void SetDlgItemText(const QWidget* dialog, int id, const QString& text);

// The window user data of a control (a 32-bit value or a pointer).
intptr_t GetWindowUserData(const QWidget* widget);
void SetWindowUserData(QWidget* widget, intptr_t value);

// ---- buttons and trackbars
void SetButtonIcon(const QWidget* dialog, int id, int iconId);
void SetButtonBitmap(const QWidget* dialog, int id, int bitmapId, int width, int height);
int32_t GetTrackbarPos(const QSlider* trackbar);
void StepTrackbar(QSlider* trackbar, int code, int32_t position);

// ---- list views and tree views
// The icons a list or tree shows by image index (its image list).
void SetImageList(QTreeWidget* view, int bitmapId, int width);
int32_t AddLevelListItem(QTreeWidget* list, LevelInfo* info);
// An item whose text is the wide string at the start of the record.
int32_t AddListItem(QTreeWidget* list, void* record);
void FillNameTree(QTreeWidget* tree, QTreeWidgetItem* parent, NameTreeNode* first);
// The items FillNameTree makes, not yet in the view: the top level sorted
// too when asked, every item with a check box when asked (unchecked).
QList<QTreeWidgetItem*> MakeNameTreeItems(const QTreeWidget* tree, NameTreeNode* first, bool sortTop, bool checkable);
void FillUnitTree(QTreeWidget* tree, UnitListNode* first);
QTreeWidgetItem* FindOrAddUnitGroup(QTreeWidget* tree, const EditorUnitInfo* unit, const QString& defaultGroup,
                                    const QString& defaultSubgroup);
QTreeWidgetItem* InsertTreeItem(QTreeWidget* tree, QTreeWidgetItem* parent, const QString& text, int image);
void SortTreeChildren(QTreeWidget* tree, QTreeWidgetItem* first);
// The item data of the item, or of the selected item when none is given.
void* GetTreeItemData(const QTreeWidget* tree, const QTreeWidgetItem* item = nullptr);
void* GetSelectedListItemData(const QTreeWidget* list);
// The item data of an item, in or out of its view.
void* GetItemData(const QTreeWidgetItem* item);
// The text of an item with data: the node or record it carries.
int CompareNameNodes(const NameTreeNode* a, const NameTreeNode* b);
int CompareUnitItems(const void* a, const void* b);

// ---- edit fields and counters (numbers always with '.', whatever the locale)
float ReadFloatField(const QWidget* dialog, int id);
void WriteFloatField(const QWidget* dialog, int id, float value);
// The conversions themselves: "%0.2f", and a decimal prefix (0 when none).
QString FormatFloat2(float value);
float ParseFloatPrefix(const QString& text);
void SetCounterMax(const QWidget* dialog, int id, int32_t maximum);
int32_t GetCounterValue(const QWidget* dialog, int id);
void SetCounterValue(const QWidget* dialog, int id, int16_t value);

// ---- icon cyclers: the record belongs to the button and goes with it
void InitIconCycler(const QWidget* dialog, int id, const int32_t* icons, int32_t count);
int32_t GetIconCyclerIndex(const QWidget* dialog, int id);
void SetIconCyclerIndex(const QWidget* dialog, int id, int32_t index);
void FreeIconCycler(const QWidget* dialog, int id);

// ---- record initialisers
void InitUnitInfo(EditorUnitInfo* info);
void ClearObjectParams(StaticObjectParams* params);

// Wide text of a record as a QString, and back (cut to size - 1 units).
QString WideText(const char16_t* text);
void CopyWideText(char16_t* out, int size, const QString& text);
