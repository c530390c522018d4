/*
 * Builds the editor's manager, publishes the first one made, and ties it to the engine through
 * hooks whose callbacks read its lists directly. The sub-editors come from factories in
 * LevelHooks(), which must be set before a level reset builds them. A frame first brings camera,
 * terrain visibility, map objects and selections up to date and then draws. Zones and object
 * contours are reached by area kind, through quad trees and plain lists that other code finds by
 * way of the area hooks. Teardown order matters, because selections, groups and hooks hold bare
 * pointers into what the manager owns.
 */
#include "Engine/camera/CameraCtrl.h"
#include "Engine/render/EditorRenderer.h"
#include "Engine/interface/EditorManager.h"

#include <algorithm>

#include "Engine/core/Logger.h"
#include "Engine/interface/LevelHooks.h"
#include "Engine/scene/EditorServices.h"
#include "Engine/terrain/TerrainManager.h"
#include "Engine/decals/DecalMan.h"
#include "Engine/world/CameraView.h"
#include "Engine/world/MapManager.h"
#include "Engine/world/TreeObject.h"
#include "Engine/objects/SimpleObject.h"
#include "ailib/AreaPolygon.h"
#include "ailib/MineField.h"
#include "platform/os/Timer.h"

namespace {

std::atomic<CEditorManager*> gEditorManager{nullptr};

}  // namespace

// Null until a manager has been made and again after the published one is destroyed, so callers
// must test it.
CEditorManager* GetEditorManager() { return gEditorManager.load(); }

// The set is made on first use, so it can be filled during static start-up, whatever the order.
// Everyone shares the one set, and an unset entry means that its service is absent.
LevelHookSet& LevelHooks() {
    static LevelHookSet hooks;
    return hooks;
}

void LevelHookMissing(const char16_t* what) {
    CLogger::Instance().Write(String(Format(u"Editor: %s skipped, its manager is not built\n", what)), kLogMain);
}

CEditorManager::CEditorManager() {
    mObjectFactory.Register(String(u"SimpleObject"), &CSimpleObject::CreateInstance);
    mObjectFactory.Register(String(u"Tree"), &CTreeObject::CreateInstance);
    mObjectFactory.RegisterId(kObjectGaia, &CGaiaSimpleObject::CreateInstance);
    // A level keeps what this editor cannot make; a save writes it back.
    mObjectFactory.KeepUnknownRecords(true);
    CEditorManager* none = nullptr;
    // Takes the place only if it is still empty, in one atomic step, so of several managers just
    // the first is published.
    gEditorManager.compare_exchange_strong(none, this);
    if (gEditorManager.load() != this)
        return;  // a second manager (tests) publishes nothing

    // The callbacks hold this manager's address, so they must not outlive it; the destructor
    // replaces them with empty ones.
    EditorServiceHooks& editor = EditorServices();
    editor.getPickedPoint = [this](Vector3* point) { return GetPickedPoint(point) != 0; };
    editor.refreshView = [this] { RefreshView(); };
    editor.getPickRay = [this](Ray3* ray) {
        if (ray) {
            ray->origin = mPickRayOrigin;
            ray->direction = mPickRayDirection;
        }
    };
    // The renderer draws the boxes of both selections.
    editor.objectSelection = [this]() -> const CEditSelection* { return &mObjectSelection; };
    editor.unitSelection = [this]() -> const CEditSelection* { return &mUnitSelection; };
    editor.placedObjects = [this](std::vector<CWorldObject*>& out) {
        out.insert(out.end(), mObjects.begin(), mObjects.end());
    };
    // The zone lists as the renderer numbers them: 1 soldier-bounding, 2
    // vehicle-bounding, 3 opaque, 4 mine fields; the contour lists 1 to 3
    // likewise.
    editor.zoneList = [this](int32_t list, std::vector<const CPolygon*>& out) {
        auto add = [&out](const auto& zones) {
            for (const auto& zone : zones)
                out.push_back(zone.get());
        };
        switch (list) {
        case 1: add(mSoldierZones); break;
        case 2: add(mVehicleZones); break;
        case 3: add(mOpaqueZones); break;
        case 4: add(mMineFields); break;
        default: break;
        }
    };
    editor.contourList = [this](int32_t list, std::vector<const CPolygon*>& out) {
        // Translates the renderer's numbering to area kinds, because the contour slots run in
        // another order: list 1 is soldier-bounding, which ContourSlot keeps in slot 1, after
        // vehicle-bounding in slot 0.
        static constexpr int32_t kKinds[3] = {kAreaSoldierBounding, kAreaVehicleBounding, kAreaOpaque};
        if (list >= 1 && list <= 3)
            for (const CAreaPolygon* area : ObjectContours(kKinds[list - 1]))
                out.push_back(area);
    };
    // Answers false without a zones editor or a view to fill, so the renderer needs no check of
    // its own.
    editor.zoneEditor = [this](ZoneEditorView* view) { return mZonesEdit && view && mZonesEdit->GetView(view); };
    editor.renderZoneEditor = [this](const CPolygon* zone) {
        if (mZonesEdit)
            mZonesEdit->Render(zone);
    };
    editor.renderCovers = [this] {
        if (mCoversEdit)
            mCoversEdit->Render();
    };
    editor.renderCoverFence = [this] {
        if (mCoversEdit)
            mCoversEdit->DrawCovers();
    };
    editor.coversSelected = [this] { return mCoversEdit && mCoversEdit->HasSelection(); };
    editor.renderTriggers = [this] {
        if (mTriggersEdit)
            mTriggersEdit->Render();
    };
    editor.renderStrategicPoints = [this] {
        if (mStrategicPointsEdit)
            mStrategicPointsEdit->Render();
    };
    AreaHooks& areas = AreaServices();
    areas.treeOf = [this](int32_t kind) { return GetZoneTree(kind); };
    areas.addObjectContour = [this](CAreaPolygon* area) { AddObjectContour(area); };
    areas.removeObjectContour = [this](CAreaPolygon* area) { RemoveObjectContour(area); };
}

CEditorManager::~CEditorManager() {
    // Only the published manager clears the hooks; a second one being destroyed must leave the
    // first one's in place.
    if (gEditorManager.load() == this) {
        EditorServices() = EditorServiceHooks{};
    }
    // Selections and groups hold bare pointers, so they are emptied before the objects behind them
    // are deleted.
    mObjectSelection.Clear();
    mUnitSelection.Clear();
    mGroups.clear();
    for (CEditorSquad* s : mSquads)
        delete s;
    for (CEditorUnit* u : mUnits)
        delete u;
    for (CWorldObject* o : mObjects) {
        o->Destroy();
        delete o;
    }
    mSquads.clear();
    mUnits.clear();
    mObjects.clear();
    mZonesEdit.reset();
    mCoversEdit.reset();
    mTriggersEdit.reset();
    mStrategicPointsEdit.reset();
    // Zones leave their trees before the trees go.
    mVehicleZones.clear();
    mSoldierZones.clear();
    mOpaqueZones.clear();
    mMineFields.clear();
    for (auto& list : mObjectContours)
        list.clear();
    for (CQuadTree& tree : mZoneTrees)
        tree.Free();
    // The area hooks stay until this point so that areas destroyed above can still reach their
    // trees and contour lists.
    if (gEditorManager.load() == this) {
        AreaServices() = AreaHooks{};
        gEditorManager.store(nullptr);
    }
}

bool CEditorManager::PostInit() {
    // Styles are loaded even when there is no camera controller.
    if (CCameraCtrl* camera = GetCameraCtrl()) {
        camera->RegisterCommands();
        // Nothing advances the world's time in the editor.
        camera->SetPathClock(&os::Seconds);
    }
    LoadStyles();
    return true;
}

void CEditorManager::RecreateSubEditors() {
    LevelHookSet& hooks = LevelHooks();
    // All four old sub-editors are gone before the first new one is made. A factory that isn't set
    // leaves its pointer null, which the mode and mouse functions test for.
    mZonesEdit.reset();
    mCoversEdit.reset();
    mTriggersEdit.reset();
    mStrategicPointsEdit.reset();
    if (hooks.makeZonesEditor)
        mZonesEdit = hooks.makeZonesEditor();
    if (hooks.makeCoversEditor)
        mCoversEdit = hooks.makeCoversEditor();
    if (hooks.makeTriggersEditor)
        mTriggersEdit = hooks.makeTriggersEditor();
    if (hooks.makeStrategicPointsEditor)
        mStrategicPointsEdit = hooks.makeStrategicPointsEditor();
}

void CEditorManager::ResetLevel() {
    RecreateSubEditors();
    // The season of the loaded editor resources stays what was loaded.
    mLevelCatalogue.clear();
    mLevelTitle.clear();
    mPickValid = 0;
    mObjectSelection.Clear();
    mUnitSelection.Clear();
    mGroups.clear();
    mStyleChain.clear();
    mStyles.clear();
    // From here RenderFrame draws no level, even if asked to, until a load sets the flag again.
    mLevelLoaded.store(0);
    mDragging = 0;
    ClearZones();
    mMineFields.clear();
    // The old level's roads must not show in, or be saved with, the next.
    if (CDecalMan* decals = CDecalMan::Instance())
        decals->Clear();
    // The trees' storage stays for the load's rebuild.
    for (CQuadTree& tree : mZoneTrees)
        tree.Clear();
    mNewFormat = 0;
}

void CEditorManager::RenderFrame(bool showLevel) {
    LevelHookSet& hooks = LevelHooks();
    // Both the caller's wish and a finished load are needed. Without them the renderer still runs,
    // but is told to leave the level out.
    const bool level = showLevel && mLevelLoaded.load() != 0;
    if (level) {
        RefreshView();
        if (hooks.collectVisibleUnits)
            hooks.collectVisibleUnits();
    }
    if (CEditorRenderer* renderer = CEditorRenderer::Instance())
        renderer->RenderFrame(level);
}

// The order counts: the camera moves first, and the terrain's visibility is then worked out from
// the current view. The placing functions call this between making an object and positioning it,
// so it can run several times in a frame.
void CEditorManager::RefreshView() {
    mRefreshCount.fetch_add(1);
    if (CCameraCtrl* camera = GetCameraCtrl())
        camera->UpdateView();
    CTerrainManager* terrain = CTerrainManager::Instance();
    if (const CCamera* camera = CurrentCamera(); camera && terrain && terrain->IsLoaded())
        terrain->UpdateVisibility(*camera, true);
    if (CMapManager* map = CMapManager::Instance())
        map->updateObjects();
    mObjectSelection.UpdateAll();
    mUnitSelection.UpdateAll();
    if (CEditorRenderer* renderer = CEditorRenderer::Instance())
        renderer->UpdateLighting();
}

// Passing null just asks whether the pick is valid. On a miss the caller's point is left
// unchanged.
int32_t CEditorManager::GetPickedPoint(Vector3* out) const {
    if (mPickValid && out)
        *out = mPickedPoint;
    return mPickValid;
}

// Returns the first group that has the object, or null. mGroups still owns it, so the pointer is
// good only until that group is dissolved.
CEditSelection* CEditorManager::FindGroupOfObject(CWorldObject* object) const {
    for (const auto& group : mGroups)
        if (group->Contains(object))
            return group.get();
    return nullptr;
}

// A null result means that the kind has no tree. Otherwise the tree is part of the manager and
// lives as long as it does.
CQuadTree* CEditorManager::GetZoneTree(int32_t kind) {
    switch (kind) {
    case 8: return &mZoneTrees[kTreeCovers];
    case kAreaVehicleBounding: return &mZoneTrees[kTreeVehicle];
    case kAreaSoldierBounding: return &mZoneTrees[kTreeSoldier];
    case kAreaOpaque: return &mZoneTrees[kTreeOpaque];
    case kAreaMineField: return &mZoneTrees[kTreeMines];
    default: return nullptr;
    }
}

namespace {

int ContourSlot(int32_t kind) {
    switch (kind) {
    case kAreaVehicleBounding: return 0;
    case kAreaSoldierBounding: return 1;
    case kAreaOpaque: return 2;
    default: return -1;
    }
}

}  // namespace

const std::vector<CAreaPolygon*>& CEditorManager::ObjectContours(int32_t kind) const {
    // Unknown kinds get this shared empty list, so the returned reference stays good after the
    // call.
    static const std::vector<CAreaPolygon*> kNone;
    const int slot = ContourSlot(kind);
    return slot < 0 ? kNone : mObjectContours[slot];
}

// A null area or a kind without a slot is ignored. The list doesn't own the area, which must be
// removed before it is destroyed.
void CEditorManager::AddObjectContour(CAreaPolygon* area) {
    const int slot = area ? ContourSlot(area->GetKind()) : -1;
    if (slot >= 0)
        mObjectContours[slot].push_back(area);
}

void CEditorManager::RemoveObjectContour(CAreaPolygon* area) {
    // The slot is worked out again from the area's kind, so that kind must not change between
    // adding and removing, or the wrong list is searched.
    const int slot = area ? ContourSlot(area->GetKind()) : -1;
    if (slot < 0)
        return;
    auto& list = mObjectContours[slot];
    // Takes out each occurrence of the pointer and keeps the order of the rest; an area that isn't
    // listed changes nothing.
    list.erase(std::remove(list.begin(), list.end(), area), list.end());
}
