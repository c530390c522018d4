#pragma once
// What the loaded level holds in the engine's zone, cover, trigger and
// strategic-point editors, and the LEVEL panel's list, load and save, for
// the tests that walk the designer's steps on the real engine.

#include <QAbstractButton>
#include <QPair>
#include <QStringList>
#include <QTreeWidget>

#include "Editor/ControlIds.h"
#include "Editor/EditorDefs.h"
#include "Engine/camera/CameraCtrl.h"
#include "Engine/editors/CoversEdit.h"
#include "Engine/editors/StrategicPointsEdit.h"
#include "Engine/editors/TriggersEdit.h"
#include "Engine/interface/EditorManager.h"
#include "MainRoad.h"
#include "ailib/AreaPolygon.h"
#include "ailib/CoverPoint.h"

namespace etest {

inline QTreeWidgetItem* ItemNamed(QTreeWidget* list, const QString& name) {
    for (QTreeWidgetItemIterator it(list); *it; ++it)
        if ((*it)->text(0) == name)
            return *it;
    return nullptr;
}

inline void ClickListItem(QTreeWidget* list, const QString& text) {
    QTreeWidgetItem* item = ItemNamed(list, text);
    QVERIFY2(item, qPrintable(text + QStringLiteral(" is not in the list")));
    list->scrollToItem(item);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, list->visualItemRect(item).center());
    QVERIFY(item->isSelected());
}

// The covers the covers editor holds, as (bonus, state).
inline QList<QPair<float, int>> CoversInTheEditor() {
    QList<QPair<float, int>> out;
    CEditorManager* editor = GetEditorManager();
    const auto* covers = editor ? static_cast<const CCoversEdit*>(editor->GetCoversEditor()) : nullptr;
    if (covers)
        for (const auto& c : covers->Covers())
            out.append({c->mValue, c->mState});
    return out;
}

// The triggers the triggers editor holds, as "name type-code mask".
inline QStringList TriggersInTheEditor() {
    QStringList out;
    CEditorManager* editor = GetEditorManager();
    const auto* triggers = editor ? static_cast<const CTriggersEdit*>(editor->GetTriggersEditor()) : nullptr;
    for (int32_t id = 0; triggers && id < triggers->Triggers().GetCount(); ++id) {
        const CTrigger* t = triggers->Triggers().Get(id);
        const CRegionTrigger* region = t ? t->Region() : nullptr;
        if (region)
            out.append(QStringLiteral("%1 %2 %3").arg(WideText(t->mName.c_str())).arg(t->mTypeCode).arg(region->mUnitMask));
    }
    return out;
}

inline QStringList PointsInTheEditor() {
    QStringList out;
    CEditorManager* editor = GetEditorManager();
    const auto* points = editor ? static_cast<const CStrategicPointsEdit*>(editor->GetStrategicPointsEditor()) : nullptr;
    if (points)
        for (const auto& p : points->Points())
            out.append(QStringLiteral("%1 %2").arg(WideText(p->mName.c_str())).arg(p->mOutline.GetCount()));
    return out;
}

inline size_t SoldierZonesInTheLevel() {
    CEditorManager* editor = GetEditorManager();
    return editor ? editor->SoldierZones().size() : 0;
}

inline TaskOutcome LoadListed(CEditorApp* app, const QString& name) {
    app->SetMode(kModeButtonId + kModeLevel);
    if (!SelectListedLevel(app, name))
        return TaskOutcome{};
    return RunTask(app, [&] { DlgItem<QAbstractButton>(app->Panel(kModeLevel), LevelId::kOpen)->click(); });
}

inline TaskOutcome SaveCurrent(CEditorApp* app, const QString& name) {
    app->SetMode(kModeButtonId + kModeLevel);
    if (!SelectListedLevel(app, name))
        return TaskOutcome{};
    return RunTask(app, [&] { DlgItem<QAbstractButton>(app->Panel(kModeLevel), LevelId::kSave)->click(); });
}

// The camera put where a designer would turn it (its eye and what it looks at).
inline void LookAt(CEditorApp* app, const Vector3& eye, const Vector3& target) {
    CCameraCtrl* camera = GetCameraCtrl();
    QVERIFY(camera);
    camera->SetEyeTarget(eye, target);
    app->InvalidateView();
    QTest::qWait(20);
}

}  // namespace etest
