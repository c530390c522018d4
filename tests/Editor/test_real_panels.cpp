// The panels over the real engine's lists of the sample tree: the unit types
// of the sample sheets, the texture and object names, the sounds; and, with a
// level, the minimap click that moves the engine's camera, the camera under
// the wheel and the middle button, and a road and a spot laid by clicks and
// reshaped by the sliders.
#include <QLabel>
#include <QSlider>
#include <QTreeWidget>

#include "Editor/ControlIds.h"
#include "Editor/EditorDefs.h"
#include "MainRoad.h"

using namespace etest;

class RealPanelsTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void UnitTreeOfTheSampleSheets();
    void NameTrees();
    void SoundList();
    void CameraAndMinimapWithALevel();
    void DecalLaidAndReshaped_data();
    void DecalLaidAndReshaped();

private:
    std::unique_ptr<AppScope> mScope;
    CEditorApp* mApp = nullptr;
};

namespace {

QStringList Shape(QTreeWidget* tree) {
    QStringList shape;
    for (QTreeWidgetItemIterator it(tree); *it; ++it) {
        int depth = 0;
        for (QTreeWidgetItem* p = (*it)->parent(); p; p = p->parent())
            ++depth;
        shape << QString(depth, QLatin1Char('-')) + (*it)->text(0);
    }
    return shape;
}

}  // namespace

void RealPanelsTest::initTestCase() {
    mScope = std::make_unique<AppScope>();
    mApp = StartEditor();
    QVERIFY(mApp);
}

void RealPanelsTest::cleanupTestCase() { mScope.reset(); }

void RealPanelsTest::UnitTreeOfTheSampleSheets() {
    QVERIFY2(mApp->mpUnitList, "the engine gives no unit list of the sample sheets (GetUnitList)");
    // The engine's list: squad types first, then vehicle types.
    QStringList kinds;
    int count = 0;
    for (UnitListNode* n = mApp->mpUnitList; n; n = n->next, ++count)
        kinds << QString::number(n->info->kind);
    const int firstVehicle = int(kinds.indexOf(QStringLiteral("1")));
    QVERIFY(firstVehicle < 0 || !kinds.mid(firstVehicle).contains(QStringLiteral("8")));
    // The tree: every type once, under its group and subgroup, each level
    // sorted, "A PERSONNE" / "PERSONNE" for empty texts.
    auto* tree = DlgItem<QTreeWidget>(mApp->Panel(kModeUnits), UnitsId::kUnitTree);
    int types = 0;
    for (QTreeWidgetItemIterator it(tree); *it; ++it) {
        auto* record = static_cast<EditorUnitInfo*>(GetItemData(*it));
        if (!record)
            continue;
        ++types;
        QTreeWidgetItem* sub = (*it)->parent();
        QVERIFY(sub && sub->parent() && !sub->parent()->parent());
        QCOMPARE(sub->text(0), record->typeString2[0] ? WideText(record->typeString2) : EditorString(115));
        QCOMPARE(sub->parent()->text(0), record->typeString3[0] ? WideText(record->typeString3) : EditorString(114));
        QCOMPARE((*it)->text(0), WideText(record->typeString1));
    }
    QCOMPARE(types, count);
    for (QTreeWidgetItemIterator it(tree); *it; ++it) {
        QStringList names;
        for (int i = 0; i < (*it)->childCount(); ++i)
            if (GetItemData((*it)->child(i)))
                names << (*it)->child(i)->text(0);
        QStringList sorted = names;
        std::sort(sorted.begin(), sorted.end(), [](const QString& a, const QString& b) {
            return std::lexicographical_compare(a.utf16(), a.utf16() + a.size(), b.utf16(), b.utf16() + b.size());
        });
        QCOMPARE(names, sorted);
    }
    mApp->SetMode(kModeButtonId + kModeUnits);
    tree->expandAll();
    Shot(mApp->mhMainWnd, QStringLiteral("real_units_tree"));
    qInfo("%s", qPrintable(Shape(tree).join(QStringLiteral(" | "))));
}

void RealPanelsTest::NameTrees() {
    QVERIFY2(mApp->mpTextureTree && mApp->mpObjectTrees[0],
             "the engine gives no name trees of the sample tree (GetTextureTree, GetObjectTree)");
    auto* textures = DlgItem<QTreeWidget>(mApp->Panel(kModeInlay), InlayId::kTextureTree);
    auto* objects = DlgItem<QTreeWidget>(mApp->Panel(kModeStaticObjects), ObjectsId::kNameTree);
    QVERIFY(textures->topLevelItemCount() > 0);
    QVERIFY(objects->topLevelItemCount() > 0);
    // Folders first at every level.
    for (QTreeWidget* tree : {textures, objects}) {
        QTreeWidgetItem* root = tree->invisibleRootItem();
        std::function<void(QTreeWidgetItem*)> check = [&](QTreeWidgetItem* item) {
            bool leafSeen = false;
            for (int i = 0; i < item->childCount(); ++i) {
                const auto* node = static_cast<const NameTreeNode*>(GetItemData(item->child(i)));
                QVERIFY(node);
                if (node->value)
                    leafSeen = true;
                else
                    QVERIFY2(!leafSeen, "a folder after a leaf");
                check(item->child(i));
            }
        };
        check(root);
    }
    mApp->SetMode(kModeButtonId + kModeStaticObjects);
    Shot(mApp->mhMainWnd, QStringLiteral("real_object_tree"));
}

void RealPanelsTest::SoundList() {
    auto* list = DlgItem<QTreeWidget>(mApp->Panel(kModeSurface), SurfaceId::kSoundList);
    int sounds = 0;
    for (SoundListNode* n = mApp->mpEngine->GetSoundList(); n; n = n->next)
        ++sounds;
    QVERIFY2(sounds > 0, "the engine gives no sound list of the sample tree (GetSoundList)");
    QCOMPARE(list->topLevelItemCount(), sounds);
}

void RealPanelsTest::CameraAndMinimapWithALevel() {
    CEngine* engine = mApp->mpEngine;
    std::vector<std::u16string> styles;
    engine->FillStyleCombo(&styles);
    QVERIFY2(!styles.empty(), "the engine gives no style list (FillStyleCombo): no level can be created");
    const TaskOutcome created = CreateLevelThroughDialog(mApp, {QStringLiteral("Camera"), 0, QString(), 2});
    QVERIFY2(created.Ok(), qPrintable(created.failures.join(QLatin1Char('\n'))));
    QVERIFY(engine->IsReady());
    Vector3 point, eye0, dir0, eye1, dir1;
    engine->GetCursorAndCamera(&point, &eye0, &dir0);
    // The wheel moves the camera (out, or in when it stands at its farthest).
    for (int delta : {-120, 120}) {
        QWheelEvent wheel(QPointF(100, 100), mApp->mhViewWnd->mapToGlobal(QPointF(100, 100)), QPoint(),
                          QPoint(0, delta), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(mApp->mhViewWnd, &wheel);
        engine->GetCursorAndCamera(&point, &eye1, &dir1);
        if (eye1.x != eye0.x || eye1.y != eye0.y || eye1.z != eye0.z)
            break;
    }
    QVERIFY2(eye1.x != eye0.x || eye1.y != eye0.y || eye1.z != eye0.z, "the wheel did not move the camera");
    // A middle drag turns it.
    ViewWnd* view = mApp->mhViewWnd;
    const QPoint o = view->contentsRect().topLeft();
    QTest::mouseMove(view, o + QPoint(200, 200));
    for (int i = 1; i <= 5; ++i) {
        QMouseEvent move(QEvent::MouseMove, QPointF(o + QPoint(200 + 20 * i, 200)), QPointF(), Qt::NoButton,
                         Qt::MiddleButton, Qt::NoModifier);
        QApplication::sendEvent(view, &move);
    }
    Vector3 eye2, dir2;
    engine->GetCursorAndCamera(&point, &eye2, &dir2);
    QVERIFY2(dir2.x != dir1.x || dir2.y != dir1.y, "the middle drag did not turn the camera");
    // A click on the minimap moves the camera over that point of the map.
    const float S = engine->GetMapSize(), B = engine->GetMapBorder();
    QVERIFY(S - 2 * B > 0);
    QTest::mouseClick(mApp->mhMinimapWnd, Qt::LeftButton, Qt::NoModifier,
                      mApp->mhMinimapWnd->contentsRect().topLeft() + QPoint(64, 192));
    Vector3 eye3, dir3;
    engine->GetCursorAndCamera(&point, &eye3, &dir3);
    const float m = (S - 2 * B) / 256.0f;
    QVERIFY2(qAbs(eye3.x - (64 * m + B)) < 0.05f * S && qAbs(eye3.y - ((S - 2 * B) - 192 * m + B)) < 0.05f * S,
             qPrintable(QStringLiteral("camera at %1 %2").arg(eye3.x).arg(eye3.y)));
    mApp->OnMouseMove(0, 10, 10);
    mApp->mhViewWnd->repaint();
    Shot(mApp->mhMainWnd, QStringLiteral("real_minimap_marker"));
}

void RealPanelsTest::DecalLaidAndReshaped_data() {
    QTest::addColumn<int>("kind");         // the kind button
    QTest::addColumn<QList<int>>("shown");  // sliders whose move must show in the view
    QTest::addColumn<int>("column");       // where in the view, in eighths of its width
    // A road's material repeats by its U and V scales; a spot's grid takes
    // the stretch too. The step resamples a decal's outline, which a short
    // straight road and a small spot keep: it is checked read back only.
    QTest::newRow("road") << int(InlayId::kRoad) << QList<int>{InlayId::kUPosition, InlayId::kVPosition} << 3;
    QTest::newRow("spot") << int(InlayId::kSpot)
                          << QList<int>{InlayId::kStretch, InlayId::kUPosition, InlayId::kVPosition} << 5;
}

void RealPanelsTest::DecalLaidAndReshaped() {
    QFETCH(int, kind);
    QFETCH(QList<int>, shown);
    QFETCH(int, column);
    CEngine* engine = mApp->mpEngine;
    if (!engine->IsReady()) {
        std::vector<std::u16string> styles;
        engine->FillStyleCombo(&styles);
        QVERIFY2(!styles.empty(), "the engine gives no style list (FillStyleCombo): no level can be created");
        const TaskOutcome created = CreateLevelThroughDialog(mApp, {QStringLiteral("Roads"), 0, QString(), 2});
        QVERIFY2(created.Ok(), qPrintable(created.failures.join(QLatin1Char('\n'))));
    }
    // The camera over the middle of the map, so the decal lies in view.
    const float S = engine->GetMapSize();
    engine->MoveCameraTo(S / 2, S / 2);
    // Nearer the ground, so the decal is more than a few pixels (each
    // notch moves the eye a fifth of its height above the ground).
    for (int i = 0; i < 4; ++i)
        mApp->OnWheel(120);
    mApp->SetMode(kModeButtonId + kModeInlay);
    QWidget* panel = mApp->Panel(kModeInlay);
    QVERIFY(panel->isVisible());
    DlgItem<QAbstractButton>(panel, kind)->click();
    auto* newDecal = DlgItem<QAbstractButton>(panel, InlayId::kNew);
    if (!newDecal->isChecked())
        newDecal->click();
    const QImage before = ViewPicture(mApp);
    const QPoint middle(before.width() * column / 8, before.height() / 2);
    ClickInView(mApp, middle);
    // The new decal is selected: it takes a picture of strong colours, so
    // that what its sliders do to the material can be seen.
    auto* textures = DlgItem<QTreeWidget>(panel, InlayId::kTextureTree);
    QTreeWidgetItem* leaf = nullptr;
    for (QTreeWidgetItemIterator it(textures); *it && !leaf; ++it) {
        const auto* node = static_cast<const NameTreeNode*>(GetItemData(*it));
        if (node && node->value && (*it)->text(0) == QLatin1String("flag_usa"))
            leaf = *it;
    }
    QVERIFY2(leaf, "the flag texture is not in the inlay panel's tree");
    textures->clearSelection();
    leaf->setSelected(true);
    DlgItem<QAbstractButton>(panel, InlayId::kSetTexture)->click();  // its texture
    const QImage laid = ViewPicture(mApp);
    const QString tag = QTest::currentDataTag();
    Shot(mApp->mhMainWnd, QStringLiteral("real_decal_laid_") + tag);
    const QRect around(middle - QPoint(100, 120), QSize(200, 240));
    const double decalPart = ChangedFraction(before, laid, around, 24);
    QVERIFY2(decalPart > 0.01, qPrintable(QStringLiteral("the decal changed %1 of its surroundings").arg(decalPart)));
    // Its sliders show its values, and each slider move reaches it (read
    // back from the engine) and, for the material's sliders, the view.
    DecalParams params{};
    QVERIFY2(engine->GetDecalParams(&params), "the new decal is not selected");
    QCOMPARE(DlgItem<QSlider>(panel, InlayId::kGridStep)->value(), ValueToSliderPos(100, params.step, 10.0f, 0.1f));
    QImage last = laid;
    QStringList unseen;
    for (int id : {InlayId::kStretch, InlayId::kGridStep, InlayId::kUPosition, InlayId::kVPosition}) {
        auto* slider = DlgItem<QSlider>(panel, id);
        const int to = slider->value() < slider->maximum() / 2 ? slider->maximum() * 3 / 4 : 1;
        mApp->ApplyDecalSliders(panel, 4, to, id);
        QCOMPARE(slider->value(), to);
        DecalParams now{};
        QVERIFY(engine->GetDecalParams(&now));
        QCOMPARE(now.step, mApp->mDecalParams.step);
        QCOMPARE(now.stretch, mApp->mDecalParams.stretch);
        QCOMPARE(now.uScale, mApp->mDecalParams.uScale);
        QCOMPARE(now.vScale, mApp->mDecalParams.vScale);
        const QImage picture = ViewPicture(mApp);
        if (shown.contains(id) && !(ChangedFraction(last, picture, around, 24) > 0.002))
            unseen << QString::number(id);
        last = picture;
    }
    Shot(mApp->mhMainWnd, QStringLiteral("real_decal_reshaped_") + tag);
    QVERIFY2(unseen.isEmpty(),
             qPrintable(QStringLiteral("no change in the view after moving ") + unseen.join(QStringLiteral(", "))));
}

EDITOR_TEST_CLASS(RealPanelsTest);
#include "test_real_panels.moc"
