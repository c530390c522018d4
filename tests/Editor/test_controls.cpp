// The shared control functions as tables: value mapping, trackbar steps,
// counters, icon cyclers, name and unit trees, numeric fields.
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QSlider>
#include <QTreeWidget>

#include <clocale>
#include <locale>
#include <memory>

#include "Editor/ControlIds.h"
#include "Editor/Controls.h"
#include "Editor/EditorDefs.h"
#include "EditorTest.h"
#include "TreeFixtures.h"

// Calls the control functions on bare widgets, without starting the editor. For a slot with a
// _data partner, Qt runs the partner first and then the slot once per row, matching columns to
// QFETCH by name.
class ControlsTest : public QObject {
    Q_OBJECT
private slots:
    void Mapping_data();
    void Mapping();
    void StepTrackbarCodes_data();
    void StepTrackbarCodes();
    void Counters_data();
    void Counters();
    void IconCyclers();
    void IconCyclerGoesWithItsButton();
    void NameTreeFoldersFirst();
    void UnitTreeGrouping();
    void ListItems();
    void FloatFields_data();
    void FloatFields();
    void FloatFieldsIgnoreTheLocale();
    void MissingControls();
    void RecordInitialisers();
};

void ControlsTest::Mapping_data() {
    QTest::addColumn<int>("steps");
    QTest::addColumn<float>("value");
    QTest::addColumn<float>("range");
    QTest::addColumn<float>("minimum");
    QTest::addColumn<int>("position");
    QTest::addColumn<float>("back");  // the value position maps back to
    // The position is (value - minimum) / range * steps: 0.75 / 4 * 16 = 3. Back again, 3 * 4 / 16
    // + 0.25 = 1.
    QTest::newRow("scale 1.0") << 16 << 1.0f << 4.0f << 0.25f << 3 << 1.0f;
    // 0.9 / 5 * 100 = 18, but 0.1 has no exact float, so the product can fall just beside 18; the
    // mapping must still land on 18.
    QTest::newRow("U 1.0") << 100 << 1.0f << 5.0f << 0.1f << 18 << 1.0f;
    QTest::newRow("V 2.0") << 100 << 2.0f << 5.0f << 0.1f << 38 << 2.0f;
    QTest::newRow("grid 0.5") << 100 << 0.5f << 10.0f << 0.1f << 4 << 0.5f;
    // Out of range values are clamped, so the way back gives the minimum, 0.1, and not the -3 that
    // went in.
    QTest::newRow("below the minimum") << 100 << -3.0f << 5.0f << 0.1f << 0 << 0.1f;
    QTest::newRow("at minimum + range") << 16 << 4.25f << 4.0f << 0.25f << 16 << 4.25f;
    // Ends at the same position as the row before: the upper limit is minimum + range = 4.25, not
    // range.
    QTest::newRow("above") << 16 << 99.0f << 4.0f << 0.25f << 16 << 4.25f;
}

void ControlsTest::Mapping() {
    QFETCH(int, steps);
    QFETCH(float, value);
    QFETCH(float, range);
    QFETCH(float, minimum);
    QFETCH(int, position);
    QFETCH(float, back);
    QCOMPARE(ValueToSliderPos(steps, value, range, minimum), position);
    // A tolerance rather than equality, for the rounding in a float sum such as 18 * 5 / 100 +
    // 0.1.
    QVERIFY(qAbs(SliderPosToValue(position, steps, range, minimum) - back) < 1e-5f);
    // ClampFloat: the maximum itself is the maximum.
    QCOMPARE(ClampFloat(5.0f, 0.0f, 5.0f), 5.0f);
    QCOMPARE(ClampFloat(-1.0f, 0.0f, 5.0f), 0.0f);
    QCOMPARE(ClampFloat(2.5f, 0.0f, 5.0f), 2.5f);
}

// The position argument counts only for codes 4 and 5. Rows 6 and 8 pass a 9 to show that it is
// ignored there.
void ControlsTest::StepTrackbarCodes_data() {
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("position");
    QTest::addColumn<int>("expected");
    // A trackbar of 0..10.
    QTest::newRow("0 line up") << 5 << 0 << 0 << 4;
    QTest::newRow("0 line up at the minimum") << 0 << 0 << 0 << 0;
    QTest::newRow("1 line down") << 5 << 1 << 0 << 6;
    QTest::newRow("1 line down at the maximum") << 10 << 1 << 0 << 10;
    // A page is 3 here: 5 - 3 = 2, and 5 + 3 = 8 further down. It is not the slider's own page
    // step, which the test leaves at Qt's default of 10.
    QTest::newRow("2 page up") << 5 << 2 << 0 << 2;
    // 1 - 3 = -2 is held at the minimum of 0.
    QTest::newRow("2 page up near the minimum") << 1 << 2 << 0 << 0;
    QTest::newRow("3 page down") << 5 << 3 << 0 << 8;
    QTest::newRow("3 page down at the maximum") << 10 << 3 << 0 << 10;
    QTest::newRow("4 thumb position") << 5 << 4 << 7 << 7;
    QTest::newRow("4 thumb position beyond") << 5 << 4 << 70 << 10;
    QTest::newRow("5 thumb track") << 5 << 5 << 1 << 1;
    // A thumb position is clamped as well: -4 becomes 0, as 70 becomes 10 above.
    QTest::newRow("5 thumb track below") << 5 << 5 << -4 << 0;
    QTest::newRow("6 top") << 5 << 6 << 9 << 0;
    QTest::newRow("7 bottom") << 5 << 7 << 0 << 10;
    // The end of scrolling moves nothing, so the 5 stays.
    QTest::newRow("8 end of scrolling") << 5 << 8 << 9 << 5;
}

void ControlsTest::StepTrackbarCodes() {
    QFETCH(int, start);
    QFETCH(int, code);
    QFETCH(int, position);
    QFETCH(int, expected);
    QSlider slider(Qt::Horizontal);
    slider.setRange(0, 10);
    slider.setValue(start);
    StepTrackbar(&slider, code, position);
    QCOMPARE(GetTrackbarPos(&slider), expected);
}

void ControlsTest::Counters_data() {
    QTest::addColumn<int>("maximum");
    QTest::addColumn<int>("value");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("stored");
    QTest::newRow("zero") << 8 << 0 << "0" << 0;
    QTest::newRow("inside") << 8 << 5 << "5" << 5;
    // The maximum is itself allowed; 9 is the first value refused.
    QTest::newRow("the maximum") << 8 << 8 << "8" << 8;
    // A value out of range is not clamped: the button shows "--" and the counter reads back as -1.
    QTest::newRow("maximum + 1") << 8 << 9 << "--" << -1;
    QTest::newRow("negative") << 8 << -3 << "--" << -1;
    // With maximum 0 the button is no counter: setting 3 leaves its text alone, and reading gives
    // 0 rather than -1.
    QTest::newRow("no counter (maximum 0)") << 0 << 3 << "old" << 0;
}

void ControlsTest::Counters() {
    QFETCH(int, maximum);
    QFETCH(int, value);
    QFETCH(QString, text);
    QFETCH(int, stored);
    QWidget dialog;
    auto* b = new QPushButton(QStringLiteral("old"), &dialog);
    // The control functions find a control by this object name, so it has to be set before the
    // first call with the id.
    b->setObjectName(ControlName(ZonesId::kTriggerPlayer));
    SetCounterMax(&dialog, ZonesId::kTriggerPlayer, maximum);
    // Setting the maximum starts the counter at 0; the row's value comes after.
    QCOMPARE(GetCounterValue(&dialog, ZonesId::kTriggerPlayer), 0);
    // The function takes 16 bits, so a row's value has to fit them or the cast would change it.
    SetCounterValue(&dialog, ZonesId::kTriggerPlayer, int16_t(value));
    QCOMPARE(b->text(), text);
    QCOMPARE(GetCounterValue(&dialog, ZonesId::kTriggerPlayer), stored);
}

void ControlsTest::IconCyclers() {
    QWidget dialog;
    auto* b = new QPushButton(&dialog);
    b->setObjectName(ControlName(NewMapId::kSide1));
    // The index selects from this array: 0 shows 198 and 1 shows 199, readable through the
    // button's iconId property.
    const int32_t icons[2] = {198, 199};
    InitIconCycler(&dialog, NewMapId::kSide1, icons, 2);
    QCOMPARE(GetIconCyclerIndex(&dialog, NewMapId::kSide1), 0);
    QCOMPARE(b->property("iconId").toInt(), 198);
    // -1 alternates 0, 1, 0.
    SetIconCyclerIndex(&dialog, NewMapId::kSide1, -1);
    QCOMPARE(GetIconCyclerIndex(&dialog, NewMapId::kSide1), 1);
    QCOMPARE(b->property("iconId").toInt(), 199);
    // Steps on from the last index, 1, and so wraps round to 0.
    SetIconCyclerIndex(&dialog, NewMapId::kSide1, -1);
    QCOMPARE(GetIconCyclerIndex(&dialog, NewMapId::kSide1), 0);
    // An index equal to the count does nothing; one below is taken as is.
    SetIconCyclerIndex(&dialog, NewMapId::kSide1, 2);
    QCOMPARE(GetIconCyclerIndex(&dialog, NewMapId::kSide1), 0);
    // Moves off 0 on purpose: the 0 read after FreeIconCycler then shows that the record is gone,
    // not merely unchanged.
    SetIconCyclerIndex(&dialog, NewMapId::kSide1, 1);
    QCOMPARE(GetIconCyclerIndex(&dialog, NewMapId::kSide1), 1);
    FreeIconCycler(&dialog, NewMapId::kSide1);
    QCOMPARE(GetIconCyclerIndex(&dialog, NewMapId::kSide1), 0);
    SetIconCyclerIndex(&dialog, NewMapId::kSide1, -1);  // no record: nothing
    QCOMPARE(GetIconCyclerIndex(&dialog, NewMapId::kSide1), 0);
}

void ControlsTest::IconCyclerGoesWithItsButton() {
    // The record is the button's: a dialog that ends without reading its
    // cyclers leaves nothing behind (checked under AddressSanitizer).
    auto dialog = std::make_unique<QWidget>();
    // The dialog owns the button, so deleting the dialog deletes the button and whatever hangs
    // below it.
    auto* b = new QPushButton(dialog.get());
    b->setObjectName(ControlName(NewMapId::kSide1 + 1));
    const int32_t icons[2] = {198, 199};
    InitIconCycler(dialog.get(), NewMapId::kSide1 + 1, icons, 2);
    InitIconCycler(dialog.get(), NewMapId::kSide1 + 1, icons, 2);  // again: the old record goes
    // The record is a child object named IconCycler. Counting one right after the second call
    // shows that the first was removed at once, not queued for deletion by the event loop.
    QCOMPARE(b->findChildren<QObject*>(QStringLiteral("IconCycler")).size(), qsizetype(1));
    // Ends the dialog inside the test without FreeIconCycler, which is the case being tested.
    dialog.reset();
}

void ControlsTest::NameTreeFoldersFirst() {
    // Folders sort before leaves even when a leaf's name sorts first; the
    // top level keeps the engine's order.
    NameTreeFixture fx;
    // The fixture is declared before the tree widget, so the tree, whose items point at these
    // nodes, is destroyed first.
    NameTreeNode* root = fx.Folder(nullptr, u"HOUSES");
    fx.Leaf(root, u"a_barn", u"Models\\houses\\a_barn.x");
    fx.Folder(root, u"ZRUINS");
    fx.Leaf(root, u"mill", u"Models\\houses\\mill.x");
    fx.Folder(root, u"BRIDGES");
    NameTreeNode* top2 = fx.Leaf(nullptr, u"crate", u"Models\\crate.x");
    QTreeWidget tree;
    SetImageList(&tree, 1002, 16);
    // A null parent item makes the first chain the top level of the tree.
    FillNameTree(&tree, nullptr, fx.First());
    QCOMPARE(tree.topLevelItemCount(), 2);
    QTreeWidgetItem* houses = tree.topLevelItem(0);
    QStringList order;
    for (int i = 0; i < houses->childCount(); ++i)
        order << houses->child(i)->text(0) + QStringLiteral(":") +
                     houses->child(i)->data(0, kItemImageRole).toString();
    // Each entry is name and image number: 0 for a folder, 1 for a leaf. Both groups are sorted by
    // name within themselves.
    QCOMPARE(order, QStringList({"BRIDGES:0", "ZRUINS:0", "a_barn:1", "mill:1"}));
    // An item carries the address of the engine's node itself, so the comparison is by pointer.
    QCOMPARE(GetTreeItemData(&tree, tree.topLevelItem(1)), static_cast<void*>(top2));
    // Only the sign of the result is fixed, as with strcmp, so the tests ask for less than zero
    // and not for -1.
    QCOMPARE(CompareNameNodes(fx.Find(u"ZRUINS"), fx.Find(u"a_barn")) < 0, true);
    QCOMPARE(CompareNameNodes(fx.Find(u"a_barn"), fx.Find(u"mill")) < 0, true);
    QCOMPARE(CompareNameNodes(fx.Find(u"mill"), fx.Find(u"mill")), 0);
    // Nothing selected: no data.
    QVERIFY(GetTreeItemData(&tree) == nullptr);
    // The call without an item reads the selected one, which is why it gave null just before.
    tree.topLevelItem(1)->setSelected(true);
    QCOMPARE(GetTreeItemData(&tree), static_cast<void*>(top2));
}

void ControlsTest::UnitTreeGrouping() {
    UnitListFixture fx;
    // The order matters: battle_tank comes after scout_tank but must be listed before it, while
    // Tanks must stay ahead of Infantry because it was created first.
    fx.Add(u"scout_tank", u"Tanks", u"Allies", EditorUnitInfo::kKindVehicle);
    fx.Add(u"battle_tank", u"Tanks", u"Allies", EditorUnitInfo::kKindVehicle);
    fx.Add(u"Rifle squad", u"", u"", EditorUnitInfo::kKindSquad);
    fx.Add(u"supply_truck", u"Trucks", u"Axis", EditorUnitInfo::kKindVehicle);
    fx.Add(u"Anti-tank squad", u"Infantry", u"Allies", EditorUnitInfo::kKindSquad);
    QTreeWidget tree;
    FillUnitTree(&tree, fx.First());
    // Groups sorted among themselves as equals (their order of creation),
    // units by name; empty texts under "A PERSONNE" / "PERSONNE".
    QStringList shape;
    // A std::function, because the lambda calls itself through the captured name. It marks items
    // that carry a unit record with " *" and indents by two blanks per level, so one string list
    // fixes order, nesting and data together.
    std::function<void(QTreeWidgetItem*, int)> walk = [&](QTreeWidgetItem* item, int depth) {
        shape << QString(depth * 2, QLatin1Char(' ')) + item->text(0) +
                     (GetTreeItemData(&tree, item) ? QStringLiteral(" *") : QString());
        for (int i = 0; i < item->childCount(); ++i)
            walk(item->child(i), depth + 1);
    };
    for (int i = 0; i < tree.topLevelItemCount(); ++i)
        walk(tree.topLevelItem(i), 0);
    QCOMPARE(shape, QStringList({"Allies", "  Tanks", "    battle_tank *", "    scout_tank *", "  Infantry",
                                 "    Anti-tank squad *", "A PERSONNE", "  PERSONNE", "    Rifle squad *", "Axis",
                                 "  Trucks", "    supply_truck *"}));
    // Two units of one group and subgroup: one group item, one subgroup item.
    QCOMPARE(tree.topLevelItem(0)->child(0)->childCount(), 2);
    // Group items carry no record, so two of them compare as null with null. The result 0 is what
    // leaves groups in their order of creation.
    QCOMPARE(CompareUnitItems(nullptr, nullptr), 0);
    QVERIFY(CompareUnitItems(nullptr, fx.Record(0)) < 0);
    // Record 1 is battle_tank and record 0 scout_tank, so the names decide here, against the order
    // of adding.
    QVERIFY(CompareUnitItems(fx.Record(1), fx.Record(0)) < 0);
}

void ControlsTest::ListItems() {
    QTreeWidget list;
    list.setColumnCount(2);
    SetImageList(&list, 175, 16);
    LevelInfo a{}, b{};
    CopyWideText(a.name, 260, QStringLiteral("Millbrook"));
    a.players = 4;
    // The first side picks the image, so this row shows image 1; b keeps the zero from its
    // initialiser and shows image 0.
    a.sides[0] = 1;
    CopyWideText(b.name, 260, QStringLiteral("Marsh"));
    b.players = 2;
    // The return value is the row of the new item, counted from 0.
    QCOMPARE(AddLevelListItem(&list, &a), 0);
    QCOMPARE(AddLevelListItem(&list, &b), 1);
    QCOMPARE(list.topLevelItem(0)->text(0), QStringLiteral("Millbrook"));
    QCOMPARE(list.topLevelItem(0)->text(1), QStringLiteral("4"));
    QCOMPARE(list.topLevelItem(0)->data(0, kItemImageRole).toInt(), 1);
    QCOMPARE(list.topLevelItem(1)->data(0, kItemImageRole).toInt(), 0);
    QVERIFY(GetSelectedListItemData(&list) == nullptr);
    list.topLevelItem(1)->setSelected(true);
    // The item points to the caller's record, not to a copy, so the record has to outlive its use
    // through the list.
    QCOMPARE(GetSelectedListItemData(&list), static_cast<void*>(&b));
    SoundEmitterInfo sound{};
    CopyWideText(sound.name, 260, QStringLiteral("birds"));
    QTreeWidget sounds;
    QCOMPARE(AddListItem(&sounds, &sound), 0);
    QCOMPARE(sounds.topLevelItem(0)->text(0), QStringLiteral("birds"));
    QVERIFY(GetSelectedListItemData(nullptr) == nullptr);
}

// The field is read as the longest number at its start; what follows is ignored. Text without a
// number reads as 0, so a caller cannot tell it from a typed zero.
void ControlsTest::FloatFields_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<float>("value");
    QTest::newRow("plain") << "60.50" << 60.5f;
    QTest::newRow("leading blanks") << "   12.25" << 12.25f;
    QTest::newRow("trailing text") << "7.5 s" << 7.5f;
    QTest::newRow("sign") << "-0.75" << -0.75f;
    QTest::newRow("plus") << "+3" << 3.0f;
    QTest::newRow("no number") << "abc" << 0.0f;
    QTest::newRow("empty") << "" << 0.0f;
    // Only the dot is a decimal separator: reading stops at the comma and gives 60.
    QTest::newRow("comma stops") << "60,50" << 60.0f;
    QTest::newRow("exponent") << "1e2" << 100.0f;
}

void ControlsTest::FloatFields() {
    QFETCH(QString, text);
    QFETCH(float, value);
    QWidget dialog;
    auto* e = new QLineEdit(text, &dialog);
    e->setObjectName(ControlName(SurfaceId::kPeriod));
    QCOMPARE(ReadFloatField(&dialog, SurfaceId::kPeriod), value);
    // Writing gives two decimals, padded if needed: 60.5 becomes "60.50". Both values are exact in
    // binary, so no rounding is involved.
    WriteFloatField(&dialog, SurfaceId::kPeriod, 60.5f);
    QCOMPARE(e->text(), QStringLiteral("60.50"));
    WriteFloatField(&dialog, SurfaceId::kPeriod, 0.25f);
    QCOMPARE(e->text(), QStringLiteral("0.25"));
}

namespace {
// A facet made by hand, so that the C++ part of the test does not depend on the locales installed
// on the system.
struct CommaPunct : std::numpunct<char> {
    char do_decimal_point() const override { return ','; }
};
}  // namespace

void ControlsTest::FloatFieldsIgnoreTheLocale() {
    // A French user: Qt's default locale, the C++ global locale and (where
    // the system has one) the C library's numeric locale all use ','.
    const QLocale oldQt;
    // The locale takes over the facet and deletes it with the last locale that uses it, so the new
    // needs no delete.
    const std::locale oldCpp = std::locale::global(std::locale(std::locale::classic(), new CommaPunct));
    QLocale::setDefault(QLocale(QLocale::French, QLocale::France));
    // Returns null and changes nothing if the system lacks this locale. The pointer is only tested
    // for null at the end, because later setlocale calls may overwrite its text.
    const char* c = std::setlocale(LC_NUMERIC, "fr_FR.UTF-8");
    QWidget dialog;
    auto* e = new QLineEdit(&dialog);
    e->setObjectName(ControlName(SurfaceId::kPeriod));
    WriteFloatField(&dialog, SurfaceId::kPeriod, 60.5f);
    const QString written = e->text();
    // A parser that followed the locale would stop at the dot and read 0 instead of 0.3.
    e->setText(QStringLiteral("0.30"));
    const float read = ReadFloatField(&dialog, SurfaceId::kPeriod);
    // All three settings are put back before the first QCOMPARE, which returns on failure and
    // would leave decimal commas for the tests that follow.
    std::setlocale(LC_NUMERIC, "C");
    QLocale::setDefault(oldQt);
    std::locale::global(oldCpp);
    QCOMPARE(written, QStringLiteral("60.50"));
    QCOMPARE(read, 0.3f);
    if (!c)
        qInfo("no fr_FR locale on this system: the C library's part ran in the C locale");
}

void ControlsTest::MissingControls() {
    // An id for which no control exists; the dialog is in fact empty. Reads must then give 0.
    constexpr int kNoControl = 4242;
    QWidget dialog;
    QCOMPARE(ReadFloatField(&dialog, kNoControl), 0.0f);
    QCOMPARE(GetCounterValue(&dialog, kNoControl), 0);
    QCOMPARE(GetIconCyclerIndex(&dialog, kNoControl), 0);
    // These calls have no result to check: the test passes if they return without touching a
    // missing control.
    SetCounterValue(&dialog, kNoControl, 3);
    SetIconCyclerIndex(&dialog, kNoControl, -1);
    FreeIconCycler(&dialog, kNoControl);
    WriteFloatField(&dialog, kNoControl, 1.0f);
    SetButtonIcon(&dialog, kNoControl, 151);
    StepTrackbar(nullptr, 1, 0);
    QCOMPARE(GetTrackbarPos(nullptr), 0);
    QVERIFY(GetTreeItemData(nullptr) == nullptr);
}

void ControlsTest::RecordInitialisers() {
    EditorUnitInfo unit;
    // Fills the record with a non-zero pattern first, so a field the initialiser forgets shows up
    // instead of being zero by chance.
    std::memset(static_cast<void*>(&unit), 0x5A, sizeof unit);
    InitUnitInfo(&unit);
    QCOMPARE(unit.name[0], char16_t(0));
    QCOMPARE(unit.side, 0);
    // Not everything starts at zero: kind begins at 8 and each percentage at 100, so clearing the
    // record with memset would not replace InitUnitInfo.
    QCOMPARE(unit.kind, 8);
    for (int32_t p : unit.percentages)
        QCOMPARE(p, 100);
    QCOMPARE(unit.setting, 0);
    StaticObjectParams object;
    std::memset(static_cast<void*>(&object), 0x5A, sizeof object);
    // Here zero or null is expected in each field checked, in contrast to the unit record above.
    ClearObjectParams(&object);
    QCOMPARE(object.category, 0);
    QVERIFY(object.name == nullptr);
    QCOMPARE(object.soldierAreas, 0);
    QCOMPARE(object.position.z, 0.0f);
}

EDITOR_TEST_CLASS(ControlsTest);
#include "test_controls.moc"
