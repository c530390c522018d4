// The editing slots of the engine object: each carries one gesture of the
// editor to the manager that owns the matter. A slot that reads
// or changes level state does nothing while a task runs (a worker may be
// replacing that state), and a slot whose manager or sub-editor is absent
// returns its "nothing done" value.

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Engine/core/Logger.h"
#include "Engine/interface/EditorManager.h"
#include "Engine/interface/EngineImpl.h"
#include "Engine/scene/LevelDescription.h"
#include "Engine/camera/CameraCtrl.h"
#include "Engine/render/EditorRenderer.h"
#include "Engine/sound/SndMan.h"
#include "Engine/sound/SoundEditor.h"
#include "Engine/sound/StaticSound.h"
#include "Engine/terrain/TerrainManager.h"
#include "Engine/decals/DecalMan.h"
#include "Engine/world/MapManager.h"
#include "Engine/objects/SimpleObject.h"

namespace {

// Null without a terrain manager. The editor lives inside that manager, so callers fetch it for
// each call and do not keep the pointer.
CTerrainEditor* TerrainEditor() {
    CTerrainManager* terrain = CTerrainManager::Instance();
    return terrain ? &terrain->GetEditor() : nullptr;
}

// Same pattern as TerrainEditor: the sound editor is part of the sound manager and is reached
// through it.
CSoundEditor* SoundEditor() { return gSndMan ? &gSndMan->GetSoundEditor() : nullptr; }

// Radii of both brushes: 1 to 100 (a radius that is not a number gives 1).
float BrushRadius(float radius) {
    // Written as a negated >= because comparisons with NaN are false: NaN enters this branch,
    // while a plain "radius < 1" would let it through to std::min. 0.5 gives 1.
    if (!(radius >= 1.0f))
        return 1.0f;
    // 250 gives 100; values from 1 to 100 pass unchanged.
    return std::min(radius, 100.0f);
}

// The name check of PlaceUnit and PlaceObject: trailing blanks are cut off
// the caller's text in place; false for a name of one character or less
// after that (blanks only included).
bool CheckPlaceName(char16_t* name, WString& out) {
    // On each refusal, here and below, out keeps what it held.
    if (!name)
        return false;
    size_t n = 0;
    // The text must end in a null character; no length limit is applied here.
    while (name[n])
        ++n;
    // Only the blank character counts, so tabs and leading blanks stay. Each cut writes into the
    // caller's buffer, also when the name is refused afterwards: "ab  " goes from 4 to 2
    // characters and passes, "a " becomes "a" and fails the next test.
    while (n > 0 && name[n - 1] == u' ')
        name[--n] = 0;
    if (n <= 1)
        return false;
    out.assign(name, n);
    return true;
}

// The capacity counts the terminator and must be at least 1, since capacity - 1 is unsigned and
// would wrap at 0. A longer text is cut: with a capacity of 260, 300 characters leave 259 and a
// null at index 259.
void CopyText(char16_t* dst, size_t capacity, const WString& src) {
    const size_t n = std::min(src.size(), capacity - 1);
    std::copy_n(src.data(), n, dst);
    dst[n] = 0;
}

// Unit read-back: first and second names, side, percentages, first
// reserved field; kind and the third and fourth names stay.
void ReadUnit(EditorUnitInfo& to, const EditorUnitInfo& from) {
    // The whole fixed-size array is copied, terminator and all that follows it included, so no
    // length has to be found.
    std::memcpy(to.name, from.name, sizeof(to.name));
    std::memcpy(to.typeString1, from.typeString1, sizeof(to.typeString1));
    to.side = from.side;
    std::memcpy(to.percentages, from.percentages, sizeof(to.percentages));
    to.setting = from.setting;
}

// Unit write-back: first name, side, percentages, first reserved field.
void WriteUnit(EditorUnitInfo& to, const EditorUnitInfo& from) {
    std::memcpy(to.name, from.name, sizeof(to.name));
    // The incoming text may fill the array without a terminator; forcing one into the last unit
    // makes later string reads of the record stop inside it.
    to.name[EditorUnitInfo::kTextUnits - 1] = 0;
    to.side = from.side;
    std::memcpy(to.percentages, from.percentages, sizeof(to.percentages));
    to.setting = from.setting;
}

// A linear search that compares object pointers, not names. Null means that no editor unit stands
// for the object, which the callers treat as a normal case.
CEditorUnit* FindUnitOfObject(CEditorManager& editor, CWorldObject* object) {
    for (CEditorUnit* unit : editor.Units())
        if (unit->GetObject() == object)
            return unit;
    return nullptr;
}

// The manager for a slot that touches the level: null while a task runs.
CEditorManager* LevelEditor(bool idle) { return idle ? GetEditorManager() : nullptr; }

}  // namespace

// An atomic load, so the flag can be asked for while a worker is busy with a task.
bool CEngineImpl::TaskIdle() const { return !mTaskRunning.load(); }

// The running test comes first, so LevelLoaded() is not asked during a task. Slots that need a
// loaded level use this stricter test; TaskIdle() alone serves those that can work without one,
// such as FillStyleCombo and PlaySoundPreview.
bool CEngineImpl::LevelIdle() const { return TaskIdle() && mTasks->LevelLoaded(); }

// ---- slots 6 to 15: flags, camera, cursor, map size

void CEngineImpl::SetEditorFlag(int32_t value) {
    // Needs only an idle engine, so the flag can be set before a level is loaded.
    if (CEditorManager* editor = LevelEditor(TaskIdle()))
        editor->SetEditorFlag(value);
}

void CEngineImpl::ToggleGroup() {
    if (CEditorManager* editor = LevelEditor(LevelIdle()))
        editor->ToggleGroup();
}

void CEngineImpl::MoveCameraTo(float x, float y) {
    // With a task running or no level the camera is not even looked up; the null then covers both
    // the refusal and an absent camera controller.
    CCameraCtrl* camera = LevelIdle() ? GetCameraCtrl() : nullptr;
    if (camera)
        camera->MoveCameraTo(mRenderWindow, x, y);  // keeps the eye's height
}

bool CEngineImpl::CameraInput(AWindow* window, int32_t type, int32_t dx, int32_t dy, int32_t wheel, int32_t) {
    // The input kinds are taken as one unbroken range from kInputWheel to kInputRotate, both
    // included. A new kind has to lie between them, or this test must change with it.
    if (!IsReady() || !LevelIdle() || type < CCameraCtrl::kInputWheel || type > CCameraCtrl::kInputRotate)
        return false;
    // Both objects are fetched before anything moves, so the camera never turns without the
    // editor's view being refreshed after it.
    CCameraCtrl* camera = GetCameraCtrl();
    CEditorManager* editor = GetEditorManager();
    if (!camera || !editor)
        return false;
    camera->CameraInput(window, type, dx, dy, wheel);
    // Comes after the camera call so that the refresh works from the new camera, not from the one
    // before this input.
    editor->RefreshView();
    return true;
}

void CEngineImpl::GetCursorAndCamera(Vector3* point, Vector3* eye, Vector3* direction) {
    // When the slot does nothing, the three outputs keep what the caller put there and no result
    // reports it, so the caller should preset them.
    if (CEditorManager* editor = LevelEditor(LevelIdle()))
        editor->GetCursorInfo(point, eye, direction);
}

float CEngineImpl::GetMapSize() { return LevelIdle() ? gLevelDescription().sizeMetres : 0.0f; }

// One side stands for all four, because SetMapBorder writes the same number to each of them.
float CEngineImpl::GetMapBorder() { return LevelIdle() ? gLevelDescription().xMin : 0.0f; }

void CEngineImpl::SetMapBorder(float value) {
    if (!LevelIdle())
        return;
    LevelDescription& desc = gLevelDescription();
    // The max sides take the plain number too; it is not subtracted from the map size. A value of
    // 50 puts 50 in all four fields.
    desc.xMin = desc.xMax = desc.yMin = desc.yMax = value;
}

void CEngineImpl::UpdateCursor(int32_t keys, int32_t x, int32_t y) {
    // Asks for a ready engine on top of the idle level, which EndDrag below does not.
    if (!IsReady())
        return;
    if (CEditorManager* editor = LevelEditor(LevelIdle()))
        editor->UpdateCursor(keys, x, y);
}

int32_t CEngineImpl::EndDrag(int32_t keys, int32_t x, int32_t y) {
    CEditorManager* editor = LevelEditor(LevelIdle());
    return editor ? editor->EndDrag(keys, x, y) : 0;
}

// ---- slots 17, 19, 24: edit mask, styles, brush material

void CEngineImpl::SetEditMask(int32_t mask) {
    // Has no idle test, unlike its neighbours: the mask is a field of the renderer and no level
    // state is touched, so it changes even while a task runs.
    if (CEditorRenderer* renderer = CEditorRenderer::Instance())
        renderer->mEditMask = mask;
}

void CEngineImpl::FillStyleCombo(std::vector<std::u16string>* texts) {
    CEditorManager* editor = LevelEditor(TaskIdle());
    if (!texts || !editor)
        return;
    // Must run before GetStyles() below, and runs on each call, so the list is loaded by the time
    // it is walked.
    editor->LoadStyles();
    for (const std::vector<WString>& parts : editor->GetStyles()) {
        WString text;
        for (size_t i = 0; i < parts.size(); ++i) {
            text += parts[i];
            // The slash goes only between parts: "a", "b", "c" give "a/b/c", a single part stays
            // bare, and an entry without parts adds an empty text.
            if (i + 1 < parts.size())
                text += u'/';
        }
        texts->push_back(text);  // the list is not emptied first
    }
}

void CEngineImpl::SelectBrushMaterial(int32_t material) {
    CTerrainEditor* terrain = LevelIdle() ? TerrainEditor() : nullptr;
    if (terrain)
        terrain->SelectMaterial(material);
}

// ---- slots 32 to 35: units

int32_t CEngineImpl::PlaceUnit(char16_t* typeName, EditorUnitInfo* info) {
    WString name;
    // The name is checked before the engine's state, so the caller's text is trimmed even if a
    // task is running and nothing gets placed. The info pointer is passed to the manager without a
    // test here.
    if (!CheckPlaceName(typeName, name))
        return 0;
    CEditorManager* editor = LevelEditor(LevelIdle());
    return editor ? editor->PlaceUnit(name, info) : 0;
}

// The two coordinates are not used; only the keys reach the manager, which works from its own
// cursor.
int32_t CEngineImpl::SelectUnit(int32_t keys, int32_t, int32_t) {
    CEditorManager* editor = LevelEditor(LevelIdle());
    return editor ? editor->SelectUnitAtCursor(keys) : 0;
}

int32_t CEngineImpl::GetSelectedUnit(EditorUnitInfo* info) {
    CEditorManager* editor = LevelEditor(LevelIdle());
    if (!editor || !info)
        return 0;
    CEditSelection& selection = editor->UnitSelection();
    // GetNext(nullptr) starts a walk over the selection; null means that it is empty.
    CWorldObject* first = selection.GetNext(nullptr);
    if (!first)
        return 0;
    // A squad member answers for its squad, and only when as many objects are selected as the
    // squad has members. With a squad of 5, selecting 5 reads the squad's record; selecting 4
    // returns 0 and leaves info alone.
    if (CEditorSquad* squad = editor->FindSquadOfUnit(first)) {
        if (int32_t(squad->GetMembers().size()) != selection.GetCount())
            return 0;
        ReadUnit(*info, squad->mInfo);
        return 1;
    }
    // Without a squad there is no shared record to show, so exactly one object must be selected.
    if (selection.GetCount() != 1)
        return 0;
    CEditorUnit* unit = FindUnitOfObject(*editor, first);
    if (!unit)
        return 0;
    ReadUnit(*info, unit->mInfo);
    return 1;
}

int32_t CEngineImpl::SetSelectedUnits(const EditorUnitInfo* info) {
    CEditorManager* editor = LevelEditor(LevelIdle());
    if (!editor || !info)
        return 0;
    CEditSelection& selection = editor->UnitSelection();
    // GetNext(o) yields the object after o, so the selection must keep its order and contents
    // while the loop runs.
    for (CWorldObject* o = selection.GetNext(nullptr); o; o = selection.GetNext(o)) {
        // The squad is looked up first, so a squad member leads to the squad's record and not to
        // its own. Several selected members of one squad therefore write the same record again,
        // once for each of them.
        EditorUnitInfo* record = nullptr;
        if (CEditorSquad* squad = editor->FindSquadOfUnit(o))
            record = &squad->mInfo;
        else if (CEditorUnit* unit = FindUnitOfObject(*editor, o))
            record = &unit->mInfo;
        // An object with neither a squad nor an editor unit is passed over, and the rest of the
        // selection is still written.
        if (!record)
            continue;
        // Must come before the renaming, which reads the name back out of the record and replaces
        // it with the free one.
        WriteUnit(*record, *info);
        // A name another unit has is numbered, as at placing.
        SetUnitText(record->name, editor->FreeUnitName(UnitText(record->name), record));
    }
    return 0;
}

// ---- slots 36 to 40: terrain brushes

void CEngineImpl::SetPaintBrush(float radius, float pressure) {
    CTerrainEditor* terrain = LevelIdle() ? TerrainEditor() : nullptr;
    if (!terrain)
        return;
    // Only the radius is limited; the pressure goes in as given. The mode is switched last, so
    // painting starts with both new values in place.
    terrain->mPaintBrush.mRadius = BrushRadius(radius);
    terrain->mPaintBrush.mPower = pressure;
    terrain->SetMode(CTerrainEditor::kModePaint);
}

void CEngineImpl::StopPaintBrush() {
    // kModeNone ends whichever brush mode is on, painting or height, which is why StopHeightBrush
    // can share this method.
    if (CTerrainEditor* terrain = LevelIdle() ? TerrainEditor() : nullptr)
        terrain->SetMode(CTerrainEditor::kModeNone);
}

void CEngineImpl::SetHeightBrush(float radius, float strength, int32_t type) {
    CTerrainEditor* terrain = LevelIdle() ? TerrainEditor() : nullptr;
    if (!terrain)
        return;
    terrain->mHeightBrush.mRadius = BrushRadius(radius);
    // The height brush's two strength fields: its power and the smoothing power.
    terrain->mHeightBrush.mPower = strength;
    // Smoothing has a power of its own, so the strength is written to both places and holds for
    // whichever brush type is chosen below.
    terrain->SetSmoothPower(strength);
    terrain->SetMode(CTerrainEditor::kModeHeight);
    // 1 smooths, 2 flattens, and any other number, 0 included, raises.
    terrain->SetBrushType(type == 1 ? CHeightBrush::kSmooth : type == 2 ? CHeightBrush::kFlatten : CHeightBrush::kRaise);
}

// Slot 39 is slot 37's operation.
void CEngineImpl::StopHeightBrush() { StopPaintBrush(); }

bool CEngineImpl::ApplyBrush(int32_t button, int32_t x, int32_t y) {
    CTerrainEditor* terrain = LevelIdle() ? TerrainEditor() : nullptr;
    if (!terrain)
        return false;
    // Called with the button up as well as down, so the terrain editor also learns of the end of a
    // stroke.
    terrain->Stroke(button != 0, x, y);
    // Only a height stroke with the button down is reported to the decals; painting is not. The
    // report follows the stroke, so the decals meet the ground as it is after the change.
    if (terrain->GetMode() == CTerrainEditor::kModeHeight && button != 0)
        if (CDecalMan* decals = CDecalMan::Instance()) {
            // The area is given as the brush centre after the stroke and the stored radius, which
            // SetHeightBrush has already limited to 1 to 100.
            const Vector3 centre = terrain->GetBrushCenter();
            decals->OnTerrainEdited(double(centre.x), double(centre.y), double(terrain->mHeightBrush.mRadius));
        }
    // Read after the stroke, so the answer includes what this call did to the brush.
    return terrain->IsBrushActive();
}

// ---- slots 41 to 51 and 60: decals

namespace {

// The same gate as LevelEditor, for slots that talk to the decal manager directly.
CDecalMan* LevelDecals(bool idle) { return idle ? CDecalMan::Instance() : nullptr; }

// The decal tool's ground point: the view refreshed, then the picked point
// truncated to whole metres; false without one.
bool DecalToolPoint(CEditorManager* editor, float* x, float* y) {
    if (!editor)
        return false;
    // Refreshed before the pick, so the point comes from the current view.
    editor->RefreshView();
    Vector3 point;
    // Without a picked point x and y keep the caller's values. With one, the casts below cut
    // towards zero: 12.7 gives 12 and -3.9 gives -3.
    if (!editor->GetPickedPoint(&point))
        return false;
    *x = float(int32_t(point.x));
    *y = float(int32_t(point.y));
    return true;
}

}  // namespace

void CEngineImpl::SetDecalKind(const char16_t* kind) {
    // The null test on kind comes before the String is built from it.
    if (CDecalMan* decals = LevelDecals(LevelIdle()); decals && kind)
        decals->SetCurrentKind(String(kind));
}

void CEngineImpl::EnableDecalEditing(int32_t on) {
    if (CDecalMan* decals = LevelDecals(LevelIdle()))
        decals->SetEditing(on);
}

int32_t CEngineImpl::DecalMouseDown(int32_t keys, int32_t, int32_t) {
    CDecalMan* decals = LevelDecals(LevelIdle());
    float x = 0.0f, y = 0.0f;
    // The conditions run left to right, so the view is refreshed and the point picked even for a
    // press without the left key, which is refused only at the end.
    if (!decals || !DecalToolPoint(GetEditorManager(), &x, &y) || !(keys & CDecalMan::kKeyLeft))
        return 0;
    decals->OnMouseDown(keys, x, y);
    return 1;
}

int32_t CEngineImpl::DecalMouseUp(int32_t keys, int32_t, int32_t) {
    CDecalMan* decals = LevelDecals(LevelIdle());
    float x = 0.0f, y = 0.0f;
    // No left-key test here, unlike the press: a button that has just been released need not be in
    // keys any more.
    if (!decals || !DecalToolPoint(GetEditorManager(), &x, &y))
        return 0;
    decals->OnMouseUp(keys, x, y);
    return 1;
}

int32_t CEngineImpl::DecalNewMouseDown(int32_t keys, int32_t, int32_t) {
    CDecalMan* decals = LevelDecals(LevelIdle());
    float x = 0.0f, y = 0.0f;
    if (!decals || !DecalToolPoint(GetEditorManager(), &x, &y) || !(keys & CDecalMan::kKeyLeft))
        return 0;
    // Must precede the mouse-down, so that this press is handled with the new decal already begun.
    decals->BeginNewDecal();
    decals->OnMouseDown(keys, x, y);
    return 1;
}

int32_t CEngineImpl::DecalMouseMove(int32_t keys, int32_t, int32_t) {
    CDecalMan* decals = LevelDecals(LevelIdle());
    float x = 0.0f, y = 0.0f;
    // A move over no ground point is dropped, yet the slot returns 1 either way, so its result
    // says nothing about whether the decals saw the move.
    if (decals && DecalToolPoint(GetEditorManager(), &x, &y))
        decals->OnMouseMove(keys, x, y);
    return 1;
}

void CEngineImpl::SetDecalTexture(const char16_t* name, int32_t which) {
    CDecalMan* decals = LevelDecals(LevelIdle());
    if (!decals || !name)
        return;
    // 0 selects the opacity texture; every other number selects the main one.
    if (which != 0)
        decals->SetTexture(String(name));
    else
        decals->SetOpacityTexture(String(name));
}

bool CEngineImpl::GetDecalParams(DecalParams* params) {
    CDecalMan* decals = LevelDecals(LevelIdle());
    // Without a selected decal nothing is read and params stays as it was. SetDecalParams has no
    // such test and leaves that decision to the manager's result.
    if (!params || !decals || !decals->GetSelectedDecal())
        return false;
    params->step = decals->GetStep();
    params->stretch = decals->GetStretch();
    params->vScale = decals->GetVScale();
    params->uScale = decals->GetUScale();
    return true;
}

bool CEngineImpl::SetDecalParams(const DecalParams* params) {
    CDecalMan* decals = LevelDecals(LevelIdle());
    if (!params || !decals)
        return false;
    // Step, stretch, U scale, V scale in this order, then the decal rebuilds.
    DecalSettings settings{};
    settings.step = params->step;
    settings.stretch = params->stretch;
    settings.uScale = params->uScale;
    settings.vScale = params->vScale;
    return decals->SetSettings(settings);
}

void CEngineImpl::CopyDecal() {
    if (CDecalMan* decals = LevelDecals(LevelIdle()))
        decals->CopySelectedSettings();
}

void CEngineImpl::SetDecalPasteMode(int32_t on) {
    if (CDecalMan* decals = LevelDecals(LevelIdle()))
        decals->SetPasteMode(on != 0);
}

void CEngineImpl::DeleteSelectedDecal() {
    CDecalMan* decals = LevelDecals(LevelIdle());
    if (!decals)
        return;
    decals->DeleteSelected(WString());
    // Runs after the deletion, so the map updates from the decals that are left.
    if (CMapManager* map = CMapManager::Instance())
        map->updateObjects();
}

// ---- slots 52 to 57, 61, 62: static objects and units

int32_t CEngineImpl::PlaceObject(char16_t* name, const StaticObjectParams* params) {
    WString text;
    // As in PlaceUnit, the check comes first and trims the caller's text even when the engine is
    // busy.
    if (!CheckPlaceName(name, text))
        return 0;
    CEditorManager* editor = LevelEditor(LevelIdle());
    // The manager's result: 0 when nothing was created.
    return editor ? editor->PlaceObject(text, params) : 0;
}

int32_t CEngineImpl::SelectObject(int32_t keys, int32_t, int32_t) {
    CEditorManager* editor = LevelEditor(LevelIdle());
    return editor ? editor->SelectObjectAtCursor(keys) : 0;
}

int32_t CEngineImpl::GetSelectedObject(StaticObjectParams* params) {
    CEditorManager* editor = LevelEditor(LevelIdle());
    // With a count of exactly 1, the GetNext below has an object to return.
    if (!editor || !params || editor->ObjectSelection().GetCount() != 1)
        return 0;
    CWorldObject* object = editor->ObjectSelection().GetNext(nullptr);
    // The object's own name; it lives as long as the object.
    params->name = object->GetName().c_str();
    params->position = object->GetPosition();
    // Only a CSimpleObject has a damage state and area flags. For any other class these four
    // fields keep the caller's values, and the slot still returns 1.
    if (auto* simple = dynamic_cast<CSimpleObject*>(object)) {
        params->damageState = simple->GetDamageState();
        // The flags are reduced to 0 or 1: a stored 3 reads as 1, while 0 and negative values read
        // as 0.
        params->opaqueAreas = simple->GetFlagOpaque() > 0 ? 1 : 0;
        params->vehicleAreas = simple->GetFlagVehicle() > 0 ? 1 : 0;
        params->soldierAreas = simple->GetFlagSoldier() > 0 ? 1 : 0;
    }
    return 1;
}

int32_t CEngineImpl::SetSelectedObject(const StaticObjectParams* params) {
    CEditorManager* editor = LevelEditor(LevelIdle());
    if (!editor || !params)
        return 0;
    // Works on the first selected object, however many there are, whereas the read-back insists on
    // exactly one.
    CWorldObject* first = editor->ObjectSelection().GetNext(nullptr);
    if (!first)
        return 0;
    if (auto* simple = dynamic_cast<CSimpleObject*>(first)) {
        // SetFlags takes soldier before vehicle, the reverse of the order in the read-back. Name
        // and position are not written back; an object of another class is left as it is and the
        // result is still 1.
        simple->SetFlags(params->opaqueAreas, params->soldierAreas, params->vehicleAreas);
        simple->SetDamageState(params->damageState);
    }
    return 1;
}

int32_t CEngineImpl::DragSelection(int32_t keys, int32_t x, int32_t y, int32_t units) {
    CEditorManager* editor = LevelEditor(LevelIdle());
    if (!editor)
        return 0;
    Vector3 point;
    // With neither of the two low key bits set nothing is dragged: the call only records where the
    // mouse is, so that the first dragging call has a start to measure from. If no point is
    // picked, the last good one stays.
    if (!(keys & 3)) {
        mDragLastX = x;
        mDragLastY = y;
        if (editor->GetPickedPoint(&point))
            mDragLastPoint = point;
        return 0;
    }
    editor->RefreshView();
    // A failed pick leaves the stored mouse position and point alone, so the next good call covers
    // the whole distance since the last one that worked.
    if (!editor->GetPickedPoint(&point))
        return 0;
    // The step on the ground since the last call: from (10, 20) to (12, 19) gives (2, -1).
    Vector3 delta = point - mDragLastPoint;
    // Replaces the ground's height difference with mouse units: y going from 200 to 210 gives 10.
    // The x and y steps stay.
    if (keys & 8)
        delta.z = float(y) - float(mDragLastY);  // Ctrl: the mouse's vertical step raises
    // Needs the old mDragLastX for its horizontal step, so the three stored values may be renewed
    // only after this call.
    const int32_t result = editor->DragSelection(keys, delta, x - mDragLastX, units);
    mDragLastPoint = point;
    mDragLastX = x;
    mDragLastY = y;
    return result;
}

int32_t CEngineImpl::GenerateObjects(int32_t count, int32_t align, int32_t ignoreRelief, int32_t xAxis) {
    CEditorManager* editor = LevelEditor(LevelIdle());
    return editor ? editor->GenerateObjects(count, align, ignoreRelief, xAxis) : 0;
}

void CEngineImpl::DeleteSelectedObjects() {
    if (CEditorManager* editor = LevelEditor(LevelIdle()))
        editor->DeleteSelectedObjects();
}

void CEngineImpl::DeleteSelectedUnits() {
    if (CEditorManager* editor = LevelEditor(LevelIdle()))
        editor->DeleteSelectedUnits();
}

// ---- slots 63 to 78: zones, covers, triggers, strategic points

int32_t CEngineImpl::ZonesKey(int32_t key) {
    CEditorManager* editor = LevelEditor(LevelIdle());
    // Two lookups in a row: an absent manager gives a null sub-editor, so the one test below
    // covers both. The other sub-editor slots follow the same pattern.
    AZonesEditor* zones = editor ? editor->GetZonesEditor() : nullptr;
    return zones ? zones->OnKey(key) : 0;
}

void CEngineImpl::DeleteCover() {
    CEditorManager* editor = LevelEditor(LevelIdle());
    if (ACoversEditor* covers = editor ? editor->GetCoversEditor() : nullptr)
        covers->DeleteSelected();
}

int32_t CEngineImpl::TriggersKey(int32_t key) {
    CEditorManager* editor = LevelEditor(LevelIdle());
    ATriggersEditor* triggers = editor ? editor->GetTriggersEditor() : nullptr;
    return triggers ? triggers->OnKey(key) : 0;
}

int32_t CEngineImpl::StrategicPointsKey(int32_t key) {
    CEditorManager* editor = LevelEditor(LevelIdle());
    AStrategicPointsEditor* points = editor ? editor->GetStrategicPointsEditor() : nullptr;
    return points ? points->OnKey(key) : 0;
}

int32_t CEngineImpl::ZonesMouse(int32_t keys, int32_t x, int32_t y, int32_t kind) {
    CEditorManager* editor = LevelEditor(LevelIdle());
    // The manager takes kind before the coordinates, in another order than this slot receives
    // them.
    return editor ? editor->ZonesMouse(keys, kind, x, y) : 0;
}

int32_t CEngineImpl::SetSubEditor(int32_t which, int32_t value) {
    CEditorManager* editor = LevelEditor(LevelIdle());
    if (!editor)
        return 0;
    // The number picks the sub-editor. Zones receive the value as a mode, the other three as an
    // active state; an unknown number returns 0, the same as an absent manager.
    switch (which) {
    case 1: return editor->SetZonesMode(value);
    case 2: return editor->SetCoversActive(value);
    case 3: return editor->SetTriggersActive(value);
    case 4: return editor->SetStrategicPointsActive(value);
    default: return 0;
    }
}

int32_t CEngineImpl::Nop69(int32_t) { return 0; }

int32_t CEngineImpl::PlaceCover(const CoverParams* params) {
    CEditorManager* editor = LevelEditor(LevelIdle());
    ACoversEditor* covers = editor ? editor->GetCoversEditor() : nullptr;
    if (!covers || !params)
        return 0;
    // The placing itself gives no result here; the 1 below says that the sub-editor was asked.
    covers->PlaceCover(*params);
    return 1;
}

bool CEngineImpl::GetCover(CoverParams* params) {
    CEditorManager* editor = LevelEditor(LevelIdle());
    ACoversEditor* covers = editor ? editor->GetCoversEditor() : nullptr;
    // The pointers are tested from left to right, so the covers editor is asked only with a place
    // to write to.
    return covers && params && covers->GetCoverAtCursor(params);
}

int32_t CEngineImpl::SetCoverParams(const CoverParams* params) {
    CEditorManager* editor = LevelEditor(LevelIdle());
    ACoversEditor* covers = editor ? editor->GetCoversEditor() : nullptr;
    if (!covers || !params)
        return 0;
    // Bonus and state are all this slot takes from params.
    covers->SetBonus(params->bonus);
    covers->SetState(params->state);
    return 1;
}

int32_t CEngineImpl::SetTrigger(const TriggerParams* params) {
    CEditorManager* editor = LevelEditor(LevelIdle());
    ATriggersEditor* triggers = editor ? editor->GetTriggersEditor() : nullptr;
    // This slot answers with the kSubEditor codes, so an absent sub-editor or null params has a
    // code of its own.
    if (!triggers || !params)
        return kSubEditorMissing;
    // Read before SetParams, which can change the number of corners. With 3 corners collected the
    // caller gets kSubEditorDroppedCorners, with none kSubEditorDone.
    const bool drops = triggers->CornersCollected() > 0;
    triggers->SetParams(*params);
    return drops ? kSubEditorDroppedCorners : kSubEditorDone;
}

int32_t CEngineImpl::GetTrigger(TriggerParams* params) {
    CEditorManager* editor = LevelEditor(LevelIdle());
    ATriggersEditor* triggers = editor ? editor->GetTriggersEditor() : nullptr;
    if (!triggers || !params)
        return 0;
    // Null means there is no trigger to read; params is then left untouched.
    const TriggerParams* current = triggers->GetParams();
    if (!current)
        return 0;
    // A bytewise copy, so TriggerParams must stay trivially copyable: a string or vector member
    // would break it.
    std::memcpy(params, current, sizeof(TriggerParams));
    return 1;
}

int32_t CEngineImpl::PlaceTrigger(const TriggerParams* params, int32_t finish) {
    CEditorManager* editor = LevelEditor(LevelIdle());
    ATriggersEditor* triggers = editor ? editor->GetTriggersEditor() : nullptr;
    if (!triggers || !params)
        return 0;
    triggers->PlaceTrigger(*params, finish != 0);
    return 1;
}

int32_t CEngineImpl::RenameTrigger(const char16_t* name) {
    CEditorManager* editor = LevelEditor(LevelIdle());
    ATriggersEditor* triggers = editor ? editor->GetTriggersEditor() : nullptr;
    // The name is tested before its length is taken, since that reads through the pointer.
    if (!triggers || !name)
        return 0;
    return triggers->RenameCurrent(WString(name, std::char_traits<char16_t>::length(name))) ? 1 : 0;
}

// The strategic-points sub-editor's handler for it is empty.
int32_t CEngineImpl::SetStrategicPoint(int32_t) { return 1; }

int32_t CEngineImpl::GetStrategicPoint(StrategicPointParams* params) {
    CEditorManager* editor = LevelEditor(LevelIdle());
    AStrategicPointsEditor* points = editor ? editor->GetStrategicPointsEditor() : nullptr;
    // The && binds tighter than the ?:, so the current point is asked for only when both the
    // sub-editor and the output exist.
    const StrategicPointParams* current = points && params ? points->GetCurrentParams() : nullptr;
    if (!current)
        return 0;
    // As with triggers, the struct has to stay trivially copyable for this.
    std::memcpy(params, current, sizeof(StrategicPointParams));
    return 1;
}

int32_t CEngineImpl::PlaceStrategicPoint(const StrategicPointParams* params, int32_t finish) {
    CEditorManager* editor = LevelEditor(LevelIdle());
    AStrategicPointsEditor* points = editor ? editor->GetStrategicPointsEditor() : nullptr;
    if (!points || !params)
        return 0;
    points->PlacePoint(*params, finish != 0);
    return 1;
}

// ---- slots 80 to 86: sounds

// The stored sound index is -1 for the object's whole life.
bool CEngineImpl::IsSoundSelected() { return mSelectedSound >= 0; }

void CEngineImpl::PlaySoundPreview(const SoundEmitterInfo* info) {
    // No level is needed, so sounds can be previewed before one is loaded.
    if (!gSndMan || !TaskIdle())
        return;
    // Null stops the preview. kPreviewSelectedSound is a marker recognised by its address, so its
    // test must stay ahead of the last branch, which reads through info.
    if (!info)
        gSndMan->StopPreview();
    else if (info == kPreviewSelectedSound)
        gSndMan->PreviewSelection();
    else
        gSndMan->PreviewSound(info->soundIndex);
}

bool CEngineImpl::DragSound(int32_t keys, int32_t x, int32_t y) {
    CSoundEditor* sounds = LevelIdle() ? SoundEditor() : nullptr;
    return sounds && sounds->OnMouseMove(keys, x, y) != 0;
}

bool CEngineImpl::PickSound(int32_t, int32_t, int32_t, SoundEmitterInfo* info) {
    CSoundEditor* sounds = LevelIdle() ? SoundEditor() : nullptr;
    if (!sounds)
        return false;
    // The slot's keys and coordinates are not used; the sound editor picks from its own state.
    CStaticSound* picked = sounds->PickAt();
    // Called for a null pick too, so a click that hits nothing also reaches the selection. The
    // slot then still returns true, with info unchanged: true means that the sound editor was
    // there.
    sounds->Select(picked);
    if (picked && info) {
        CopyText(info->name, 260, picked->mId.str());  // cut to 259 characters
        info->period = picked->mPeriod;
        info->dispersion = picked->mDelta;
    }
    return true;
}

bool CEngineImpl::PlaceSound(int32_t keys, int32_t, int32_t, const SoundEmitterInfo* info) {
    CSoundEditor* sounds = LevelIdle() ? SoundEditor() : nullptr;
    if (!sounds || !info)
        return false;
    // The search stops at 260 characters, so a name without a terminator is taken whole and
    // nothing past the array is read.
    WString name(info->name, std::find(info->name, info->name + 260, u'\0'));
    sounds->OnMouseButton(keys, String(name));
    return true;
}

void CEngineImpl::DeleteSelectedSound() {
    if (CSoundEditor* sounds = LevelIdle() ? SoundEditor() : nullptr)
        sounds->DeleteSelected();
}

void CEngineImpl::GetSelectedSound(SoundEmitterInfo* info) {
    CSoundEditor* sounds = LevelIdle() ? SoundEditor() : nullptr;
    // An absent sound editor becomes a null selection, so one test covers both cases.
    CStaticSound* selected = sounds ? sounds->GetSelection() : nullptr;
    if (!selected || !info)
        return;
    CopyText(info->name, 260, selected->mId.str());
    // The index is filled in here but not by PickSound, and PlaySoundPreview needs it to play a
    // sound.
    info->soundIndex = selected->mSoundIndex;
    info->period = selected->mPeriod;
    info->dispersion = selected->mDelta;
}
