// The editing gestures of the editor manager: the ground point under the
// cursor, placing static objects, trees, units and squads, selecting,
// dragging, turning, raising, duplicating, rows of copies, groups,
// deleting, and the four sub-editors.

#include <algorithm>
#include <cmath>
#include <memory>
#include <set>

#include "Engine/core/FreeName.h"
#include "Engine/core/Logger.h"
#include "Engine/graphics/ResourceManager.h"
#include "Engine/interface/EditorManager.h"
#include "Engine/interface/LevelHooks.h"
#include "Engine/math/Matrix.h"
#include "Engine/models/ModelsPool.h"
#include "Engine/camera/CameraCtrl.h"
#include "Engine/terrain/TerrainManager.h"
#include "Engine/world/MapManager.h"
#include "Engine/world/World.h"
#include "Engine/objects/SimpleObject.h"

namespace {

// Null stands both for a missing terrain manager and for a terrain that is not loaded yet, so
// callers have one pointer to test.
CTerrainMesh* TerrainMesh() {
    CTerrainManager* terrain = CTerrainManager::Instance();
    return terrain && terrain->IsLoaded() ? terrain->GetMesh() : nullptr;
}

// Without a loaded terrain the ground counts as height 0, so placing still gets a usable z.
float GroundHeight(float x, float y) {
    CTerrainMesh* mesh = TerrainMesh();
    return mesh ? mesh->GetHeight(x, y) : 0.0f;
}

void UpdateMap() {
    if (CMapManager* map = CMapManager::Instance())
        map->updateObjects();
}

// The object turned into its own frame: its box there, and whether the ray
// meets it.
bool RayHitsObject(CWorldObject* object, const Ray3& ray) {
    bool invertible = false;
    const Matrix4 inverse = object->GetWorldMatrix().Inverse(&invertible);
    // A matrix that can't be inverted, such as one with a zero scale, gives no frame to test in,
    // so the object counts as missed.
    if (!invertible)
        return false;
    // The inverse world matrix is applied to the corners as well as to the ray, so the test runs
    // in the object's own axes. For a turned object this box fits more closely than one built
    // along the world axes.
    const BoxCorners& corners = object->GetCorners();
    Box3 own;
    for (int i = 0; i < 8; ++i) {
        const Vector3 p = inverse.TransformPoint(corners.c[i]);
        // The first corner starts the box and the other seven widen it, so whatever a default Box3
        // holds has no part in the result.
        if (i == 0)
            own = Box3(p, p);
        else
            own.AddPoint(p);
    }
    // The origin goes through as a point and the direction as a normal, because a direction must
    // turn with the object but not shift with its position.
    const Ray3 local{inverse.TransformPoint(ray.origin), inverse.TransformNormal(ray.direction)};
    float t = 0.0f;
    // The distance t is dropped. Callers learn only hit or miss, so they can't order several hits
    // by nearness.
    return own.IntersectRay(local, t);
}

// Copies the record field by field, with one change: the first two percentages never arrive as 0.
// For example, 0, 0, 40, 0, 0 becomes 1, 1, 40, 0, 0, while zeros in the last three places stay.
void CopyRecord(EditorUnitInfo& to, const EditorUnitInfo& from) {
    to.kind = from.kind;
    to.side = from.side;
    for (int i = 0; i < 5; ++i)
        to.percentages[i] = from.percentages[i];
    for (int i = 0; i < 2; ++i)
        if (to.percentages[i] == 0)
            to.percentages[i] = 1;
    to.setting = from.setting;
    // The name is copied too, so the name given to a unit is kept.
    SetUnitText(to.name, UnitText(from.name));
    SetUnitText(to.typeString1, UnitText(from.typeString1));
    SetUnitText(to.typeString2, UnitText(from.typeString2));
    SetUnitText(to.typeString3, UnitText(from.typeString3));
}

// The longest name a unit record's name field holds.
constexpr size_t kUnitNameUnits = EditorUnitInfo::kTextUnits - 1;

}  // namespace

// ---- the cursor

void CEditorManager::UpdateCursor(int32_t /*keys*/, int32_t x, int32_t y) {
    CCameraCtrl* camera = GetCameraCtrl();
    CWorld* world = CWorld::Instance();
    CTerrainMesh* mesh = TerrainMesh();
    // Without a camera or world there is no new ray. The old ray and point stay stored, and only
    // the flag says that they are out of date.
    if (!camera || !world) {
        mPickValid = 0;
        return;
    }
    // The ray is stored before the terrain test and kept even when it misses, so GetPickRay
    // follows the cursor off the terrain too.
    mPickRayOrigin = camera->GetCamera().mEye;
    Vector3 direction;
    world->ScreenToRayDirection(&direction, float(x), float(y));
    mPickRayDirection = direction;
    Vector3 hit;
    mPickValid = mesh && mesh->RayTest(Ray3{mPickRayOrigin, mPickRayDirection}, &hit) ? 1 : 0;
    // On a miss mPickedPoint keeps the last ground point that was hit, so readers that need the
    // present one must look at mPickValid first.
    if (mPickValid)
        mPickedPoint = hit;
}

Ray3 CEditorManager::GetPickRay() const { return Ray3{mPickRayOrigin, mPickRayDirection}; }

// Each pointer may be null when that value isn't wanted. The point is given without regard to
// mPickValid, so after a miss it is the last one hit. The direction is the camera's line of view,
// not the ray through the cursor, and without a camera neither eye nor direction is written.
void CEditorManager::GetCursorInfo(Vector3* point, Vector3* eye, Vector3* direction) const {
    if (point)
        *point = mPickedPoint;
    const CCameraCtrl* camera = GetCameraCtrl();
    if (camera) {
        if (eye)
            *eye = camera->GetCamera().mEye;
        if (direction)
            *direction = camera->GetCamera().mDirection;
    }
}

// With no ground under the cursor, new things land on the ground straight below the camera's eye,
// so placing works without a valid pick.
Vector3 CEditorManager::PlacementPosition() const {
    if (mPickValid)
        return mPickedPoint;
    const CCameraCtrl* camera = GetCameraCtrl();
    const Vector3 eye = camera ? camera->GetCamera().mEye : Vector3();
    return Vector3(eye.x, eye.y, GroundHeight(eye.x, eye.y));
}

// ---- selections

void CEditorManager::ClearSelections() {
    mObjectSelection.Clear();
    mUnitSelection.Clear();
}

// Compares pointers only and never looks into the object, so it may be asked about an object that
// has already been destroyed; DeleteSelectedUnits relies on this. The squad returned still belongs
// to mSquads.
CEditorSquad* CEditorManager::FindSquadOfUnit(CWorldObject* object) const {
    for (CEditorSquad* squad : mSquads)
        for (CWorldObject* member : squad->GetMembers())
            if (member == object)
                return squad;
    return nullptr;
}

// Uses the ray left by the last UpdateCursor, so the answer is only as fresh as the last cursor
// update. Null candidates and objects that can't be edited are passed over.
CWorldObject* CEditorManager::HitTest(const std::vector<CWorldObject*>& candidates) const {
    const Ray3 ray{mPickRayOrigin, mPickRayDirection};
    for (CWorldObject* object : candidates)
        if (object && object->IsEditable() && RayHitsObject(object, ray))
            return object;  // the first in list order, even when another is nearer
    return nullptr;
}

int32_t CEditorManager::ApplyClick(int32_t keys, CEditSelection& selection, CWorldObject* hit,
                                   const std::vector<CWorldObject*>& members) {
    // The key bits are 1 for left, 2 for right and 4 for shift, so keys 5 is a shifted left click
    // and adds to the selection.
    const bool shift = (keys & 4) != 0, left = (keys & 1) != 0, right = (keys & 2) != 0;
    // Right is tested before left, so shift with both buttons (7) removes. Only the object that
    // was hit leaves the selection; the rest of its group or squad stays selected.
    if (shift && right) {
        if (hit && selection.Contains(hit))
            selection.Remove(hit);
    } else if (shift && left) {
        if (hit && !selection.Contains(hit))
            for (CWorldObject* m : members)
                selection.Add(m);
    } else if (left) {
        // A plain click on empty ground clears the selection, and one on an unselected object
        // replaces it. A click on an object already selected changes nothing, so a drag that
        // starts there still moves the whole selection.
        if (!hit) {
            selection.Clear();
        } else if (!selection.Contains(hit)) {
            selection.Clear();
            for (CWorldObject* m : members)
                selection.Add(m);
        }
    }
    // The 1 means that the click was handled, not that the selection changed.
    return 1;
}

int32_t CEditorManager::SelectObjectAtCursor(int32_t keys) {
    // A click counts only with terrain under the cursor, even if the ray would meet an object
    // standing against the sky.
    if (!mPickValid)
        return 0;
    CWorldObject* hit = HitTest(mObjects);
    std::vector<CWorldObject*> members;
    if (hit) {
        // A grouped object brings its whole group into the click, and an ungrouped one comes
        // alone.
        if (CEditSelection* group = FindGroupOfObject(hit))
            for (CWorldObject* o = group->GetNext(nullptr); o; o = group->GetNext(o))
                members.push_back(o);
        else
            members.push_back(hit);
    }
    return ApplyClick(keys, mObjectSelection, hit, members);
}

int32_t CEditorManager::SelectUnitAtCursor(int32_t keys) {
    if (!mPickValid)
        return 0;
    std::vector<CWorldObject*> candidates;
    // Single units are listed before squad members. HitTest takes the first match, so a single
    // unit wins where the ray meets both.
    for (CEditorUnit* unit : mUnits)
        candidates.push_back(unit->GetObject());
    for (CEditorSquad* squad : mSquads)
        for (CWorldObject* member : squad->GetMembers())
            candidates.push_back(member);
    CWorldObject* hit = HitTest(candidates);
    std::vector<CWorldObject*> members;
    if (hit) {
        // Squad comes before group: a squad member brings its squad even if it also belongs to a
        // group.
        if (CEditorSquad* squad = FindSquadOfUnit(hit))
            members = squad->GetMembers();
        else if (CEditSelection* group = FindGroupOfObject(hit))
            for (CWorldObject* o = group->GetNext(nullptr); o; o = group->GetNext(o))
                members.push_back(o);
        else
            members.push_back(hit);
    }
    return ApplyClick(keys, mUnitSelection, hit, members);
}

// ---- placing

int32_t CEditorManager::PlaceObject(const WString& name, const StaticObjectParams* params) {
    if (!params)
        return 0;
    // The old selection is updated before it is emptied, because afterwards UpdateAll would have
    // no objects left to work on.
    mObjectSelection.UpdateAll();
    ClearSelections();
    CResourceManager* resources = CResourceManager::Instance();
    if (!resources)
        return 0;
    CWorldObject* object = nullptr;
    // The category picks the factory: 0 simple object, 1 tree, 2 gaia object. Any other value
    // places nothing, though the selections have been cleared by then.
    switch (params->category) {
    case 0: object = resources->CreateSimpleObject(String(name)); break;
    case 1: object = resources->CreateTreeObject(String(name)); break;
    case 2: object = resources->CreateGaiaObject(String(name)); break;
    default: return 0;
    }
    if (!object)
        return 0;
    RefreshView();
    const Vector3 position = PlacementPosition();
    object->MoveTo(position);
    // The factories are installed from outside: check the kind, not trust it.
    auto* simple = params->category != 1 ? dynamic_cast<CSimpleObject*>(object) : nullptr;
    // Area flags and damage state go only to a CSimpleObject. A tree, or an object whose cast
    // fails, is still placed, just without them.
    if (simple) {
        simple->SetFlags(params->opaqueAreas, params->soldierAreas, params->vehicleAreas);
        simple->SetDamageState(params->damageState);
    }
    object->MoveTo(position);
    object->RotateTo(Quaternion());
    object->UpdateTransform();
    mObjectSelection.Add(object);
    // From here mObjects owns the object, and deleting it or destroying the manager frees it.
    // Selections and groups only point to it.
    mObjects.push_back(object);
    UpdateMap();
    return 1;
}

void CEditorManager::AddUnitRecord(CWorldObject* object, CEditorSquad* squad, const EditorUnitInfo& info,
                                   const WString& typeName) {
    // Squad members share one record. It is written again with the same info for each member that
    // joins, so no CEditorUnit is made for them.
    if (squad) {
        squad->AddMember(object);
        CopyRecord(squad->mInfo, info);
        return;
    }
    auto* unit = new CEditorUnit();
    unit->SetObject(object);
    unit->mTypeName = String(typeName);
    CopyRecord(unit->mInfo, info);
    mUnits.push_back(unit);
}

// Returns a name that no other unit or squad holds, cut to what the record can store. The holder
// is the record being named and is left out of the search, so a unit can keep its present name. An
// empty name comes back empty and the unit stays unnamed.
WString CEditorManager::FreeUnitName(const WString& typed, const EditorUnitInfo* holder) const {
    // Blanks around a name are no part of it (a script spawns "dup", never
    // " dup"), and blanks alone are no name.
    const WString name = TrimSpaces(typed).substr(0, kUnitNameUnits);
    const auto taken = [&](const WString& n) {
        // A made name counts while its unit has no name of its own: the
        // script gives it that unit's orders.
        const auto holds = [&](const EditorUnitInfo& info, const WString& made) {
            const WString own = UnitText(info.name);
            // A unit without a name of its own blocks its made name. Once it gets its own name,
            // only that one is blocked and the made name is free again.
            return &info != holder && (own == n || (own.empty() && made == n));
        };
        for (const CEditorUnit* u : mUnits)
            if (holds(u->mInfo, u->mMadeName))
                return true;
        for (const CEditorSquad* s : mSquads)
            if (holds(s->mInfo, s->mMadeName))
                return true;
        return false;
    };
    return name.empty() ? name : FreeName(name, kUnitNameUnits, taken);
}

// Makes the names distinct, going through units first and then squads. The first record with a
// name keeps it, and later ones get a number.
void CEditorManager::NumberRepeatedUnitNames() {
    std::vector<EditorUnitInfo*> records;
    for (CEditorUnit* u : mUnits)
        records.push_back(&u->mInfo);
    for (CEditorSquad* s : mSquads)
        records.push_back(&s->mInfo);
    // The first set has the names in use anywhere, including further down the list, so a new
    // number can't clash with a record not reached yet. The second has the names already settled
    // in this pass.
    std::set<WString> held, kept;
    for (const EditorUnitInfo* r : records)
        held.insert(UnitText(r->name));
    for (EditorUnitInfo* r : records) {
        const WString name = UnitText(r->name);
        // The insert tests and records in one step: it succeeds for the first record with a name,
        // which then needs no change.
        if (name.empty() || kept.insert(name).second)
            continue;
        WString numbered;
        // Counting starts at 2 because the first holder stands for 1, and goes on past numbered
        // names already in use.
        for (uint32_t n = 2; numbered.empty() || held.count(numbered); ++n)
            numbered = NumberedName(name, n, kUnitNameUnits);
        // The new name counts as held at once, so the next repeat moves on. Three units with one
        // name end up with the plain name, number 2 and number 3, if those are free.
        held.insert(numbered);
        kept.insert(numbered);
        SetUnitText(r->name, numbered);
        CLogger::Instance().Write(String(Format(u"[Editor::loadLevelForEditing] Another unit is named \"%s\": this "
                                                u"one is now \"%s\"\n",
                                                name.c_str(), numbered.c_str())),
                                  kLogMain);
    }
}

int32_t CEditorManager::PlaceUnit(const WString& typeName, const EditorUnitInfo* given) {
    if (!given)
        return 0;
    // The free name goes into a copy, so the caller's record keeps the name as it was typed.
    EditorUnitInfo named = *given;
    SetUnitText(named.name, FreeUnitName(UnitText(given->name)));
    const EditorUnitInfo* info = &named;
    mUnitSelection.UpdateAll();
    ClearSelections();
    CResourceManager* resources = CResourceManager::Instance();
    CModelsPool* pool = resources ? resources->GetModelsPool() : nullptr;
    if (!pool)
        return 0;
    std::vector<WString> models;
    std::unique_ptr<CEditorSquad> squad;
    // A squad yields one model for each member that isn't null, and a single unit yields exactly
    // one. The squad stays in the unique_ptr while its members are made, so an early return frees
    // it.
    if (info->kind == EditorUnitInfo::kKindSquad) {
        const CSquadInfo* type = pool->GetSquadInfo(String(typeName));
        if (!type)
            return 0;
        for (const CSoldierInfo* member : type->mMembers)
            if (member)
                models.push_back(member->mName);
        squad = std::make_unique<CEditorSquad>();
        squad->mTypeName = String(typeName);
    } else {
        const CVehicleInfo* type = pool->GetVehicleInfo(String(typeName));
        if (!type)
            return 0;
        models.push_back(type->mName);
    }
    const Vector3 p = PlacementPosition();
    std::vector<CWorldObject*> placed;
    for (size_t j = 0; j < models.size(); ++j) {
        CWorldObject* object = resources->CreateSimpleObject(String(models[j]));
        // The selection already points to the members placed so far. It has to be emptied before
        // they are destroyed, or it would keep dangling pointers.
        if (!object) {
            // Nothing of a squad that cannot be made whole stays placed.
            mUnitSelection.Clear();
            if (squad) {
                squad.reset();  // destroys the members it took
            } else {
                for (CWorldObject* o : placed) {
                    o->Destroy();
                    delete o;
                }
            }
            UpdateMap();
            return 0;
        }
        // A model without a box counts as having no width or depth, so it stands on the placement
        // point itself.
        const Box3* box = object->GetBox();
        const float width = box ? box->max.x - box->min.x : 0.0f;
        const float depth = box ? box->max.y - box->min.y : 0.0f;
        RefreshView();
        // Rows of three, filled middle, left, right. With a width of 2 and a depth of 1, member 4
        // has column -1 and row 1, so it stands at x - 2.6 and y + 1.5. Every member gets the
        // height of the placement point, not of the ground below it.
        static constexpr float kColumn[3] = {0.0f, -1.0f, 1.0f};
        const Vector3 at(p.x + width * 1.3f * kColumn[j % 3], p.y + depth * 1.5f * float(j / 3), p.z);
        object->MoveTo(at);
        object->RotateTo(Quaternion());
        object->UpdateTransform();
        mUnitSelection.Add(object);
        placed.push_back(object);
        AddUnitRecord(object, squad.get(), *info, typeName);
    }
    // The squad enters mSquads only when all its members stand, and release() hands its ownership
    // to that list.
    if (squad)
        mSquads.push_back(squad.release());
    UpdateMap();
    return 1;
}

// ---- dragging

int32_t CEditorManager::DragSelection(int32_t keys, const Vector3& delta, int32_t step, int32_t units) {
    // Bit 1 (left) moves and bit 2 (right) turns or raises, and both can act in one call. Left
    // with bit 4 copies the objects first. That call doesn't move anything; later calls find
    // mDragging set and move the copies, so one drag makes one set.
    if (keys & 1) {
        if (units)
            mUnitSelection.MoveBy(delta, true);
        else if ((keys & 4) && !mDragging) {
            mDragging = 1;
            DuplicateSelection();
        } else
            mObjectSelection.MoveByGrouped(delta, [this](CWorldObject* o) { return FindGroupOfObject(o); });
    } else {
        // Letting go of the left button ends the copying drag, so the next one can copy again.
        // With neither button down there is nothing to do.
        mDragging = 0;
        if (!(keys & 2))
            return 0;
    }
    if (keys & 2) {
        // Only the sign of the step counts: a negative one turns back by mRotateStep, while zero
        // or more turns forward by it.
        const float angle = step < 0 ? -mRotateStep : mRotateStep;
        if (units)
            mUnitSelection.Rotate(angle);
        else if (keys & 8)
            mObjectSelection.Raise(delta.z);
        else
            mObjectSelection.Rotate(angle);
    }
    return 1;
}

void CEditorManager::DuplicateSelection() {
    if (mObjectSelection.IsEmpty() || !mPickValid)
        return;
    CEditSelection copies;
    // A result of zero or less means that nothing was copied, and the selection then stays as it
    // was.
    if (mObjectSelection.CollectLinked(copies) <= 0)
        return;
    for (CWorldObject* c = copies.GetNext(nullptr); c; c = copies.GetNext(c)) {
        c->RotateTo(c->GetRotation());
        c->UpdateTransform();
        // The copies become the manager's own objects here; the local selection that lists them
        // doesn't outlive this call.
        mObjects.push_back(c);
    }
    // The copies replace the originals in the selection, so the rest of the drag moves them and
    // the originals stay in place.
    mObjectSelection.Assign(copies);
}

int32_t CEditorManager::EndDrag(int32_t, int32_t, int32_t) {
    mDragging = 0;
    return 1;
}

// ---- rows of copies

int32_t CEditorManager::GenerateObjects(int32_t count, int32_t align, int32_t ignoreRelief, int32_t xAxis) {
    // Exactly two objects must be selected. The first in selection order marks the end of the row,
    // and the second is the template that gets copied.
    if (mObjectSelection.GetCount() != 2)
        return 0;
    CWorldObject* end = mObjectSelection.GetNext(nullptr);
    CWorldObject* templ = mObjectSelection.GetNext(end);
    const Box3* box = templ->GetBox();
    const float size = box ? (xAxis ? box->max.x - box->min.x : box->max.y - box->min.y) : 0.0f;
    // Sizes and counts that would divide by zero place nothing.
    if (!(size > 0.0f) || count == 0 || count < -1)
        return 0;
    const Vector3 d = end->GetPosition() - templ->GetPosition();
    const float length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    // Half a size is taken off the distance for the template's own half. With size 2 and length 11
    // the room is 10, so 5 copies fit.
    const float room = length - size / 2.0f;
    const int32_t fits = int32_t(room / size);
    if (count == -1 || count > fits)
        count = fits;
    if (count <= 0)
        return 0;
    // Fewer copies than fit are spread over the room. In that example a count of 3 gives a gap of
    // 10 / 3 - 2, about 1.33, and copies at about 3.33, 6.67 and 10. With 5 the gap is 0 and they
    // stand at 2, 4, 6, 8 and 10.
    const float gap = count < fits ? room / float(count) - size : 0.0f;
    // The end marker drops out of the selection, so the group made below holds just the template
    // and its copies.
    mObjectSelection.Clear();
    mObjectSelection.Add(templ);
    const Vector3 u = Vector3(d.x, d.y, 0.0f).Normalized();
    // The turn of the axis onto u about the vertical: the arc between the
    // two, also for a row that runs against the axis (where the arc has no
    // single answer).
    const float axisAngle = xAxis ? 0.0f : 1.5707964f;
    // For a row along +y, atan2 gives a quarter turn. With the y axis chosen that same quarter is
    // taken off and nothing turns; with the x axis the objects turn by 90 degrees.
    const Quaternion turn = Quaternion::FromYaw(std::atan2(u.y, u.x) - axisAngle);
    if (align) {
        templ->RotateTo(turn);
        templ->UpdateTransform();
    }
    const Vector3 origin = templ->GetPosition();
    for (int32_t i = 1; i <= count; ++i) {
        CWorldObject* copy = templ->Clone();
        if (!copy)
            return 0;
        Vector3 at = origin + u * ((size + gap) * float(i));
        // Each copy either keeps the template's height or stands on the terrain at its own spot.
        at.z = ignoreRelief ? origin.z : GroundHeight(at.x, at.y);
        copy->MoveTo(at);
        if (align)
            copy->RotateTo(turn);
        copy->UpdateTransform();
        mObjects.push_back(copy);
        mObjectSelection.Add(copy);
    }
    GroupSelection();
    UpdateMap();
    return 1;
}

// ---- groups

void CEditorManager::GroupSelection() {
    if (mObjectSelection.GetCount() < 2)
        return;
    auto group = std::make_unique<CEditSelection>();
    // The group gets its own list, so later changes to the selection don't alter it.
    group->Assign(mObjectSelection);
    mGroups.push_back(std::move(group));
}

// Frees the group, so the caller's pointer is dead after the call. The objects in it stay where
// they are.
void CEditorManager::Ungroup(CEditSelection* group) {
    if (!group)
        return;
    group->Clear();
    mGroups.erase(std::remove_if(mGroups.begin(), mGroups.end(),
                                 [group](const std::unique_ptr<CEditSelection>& g) { return g.get() == group; }),
                  mGroups.end());
}

void CEditorManager::ToggleGroup() {
    if (mObjectSelection.GetCount() < 2)
        return;
    // One grouped object is enough to make this an ungrouping, and every group the selection
    // touches goes, with members that aren't selected. Two selected groups therefore take two
    // calls to become one: the first dissolves both, the second joins them.
    bool dissolved = false;
    for (CWorldObject* o = mObjectSelection.GetNext(nullptr); o; o = mObjectSelection.GetNext(o))
        if (CEditSelection* group = FindGroupOfObject(o)) {
            Ungroup(group);
            dissolved = true;
        }
    if (!dissolved)
        GroupSelection();
}

// ---- deleting

void CEditorManager::DeleteSelectedObjects() {
    if (mObjectSelection.IsEmpty())
        return;
    // The pointers are copied out first because the selection must be empty before the objects it
    // points to are destroyed.
    std::vector<CWorldObject*> selected;
    for (CWorldObject* o = mObjectSelection.GetNext(nullptr); o; o = mObjectSelection.GetNext(o))
        selected.push_back(o);
    mObjectSelection.Clear();
    for (CWorldObject* o : selected) {
        // Losing one member dissolves the whole group, so no group is left pointing to a deleted
        // object.
        if (CEditSelection* group = FindGroupOfObject(o))
            Ungroup(group);
        auto it = std::find(mObjects.begin(), mObjects.end(), o);
        // Only objects in mObjects belong to this list's owner. Others leave the selection but are
        // not destroyed here.
        if (it == mObjects.end())
            continue;
        mObjects.erase(it);
        mUnitSelection.Remove(o);
        o->Destroy();
        delete o;
    }
    UpdateMap();
}

void CEditorManager::DeleteSelectedUnits() {
    if (mUnitSelection.IsEmpty())
        return;
    std::vector<CWorldObject*> selected;
    for (CWorldObject* o = mUnitSelection.GetNext(nullptr); o; o = mUnitSelection.GetNext(o))
        selected.push_back(o);
    mUnitSelection.Clear();
    auto forget = [this](CWorldObject* o) {
        if (CEditSelection* group = FindGroupOfObject(o))
            Ungroup(group);
    };
    // Deleting a squad also frees members that come later in this list. Their turns do no harm:
    // the old pointers are only compared, match no squad or unit, and are never followed.
    for (CWorldObject* o : selected) {
        if (CEditorSquad* squad = FindSquadOfUnit(o)) {
            // Members may sit in groups, so those groups are dissolved while the member pointers
            // are still good.
            for (CWorldObject* member : squad->GetMembers())
                forget(member);
            mSquads.erase(std::find(mSquads.begin(), mSquads.end(), squad));
            delete squad;  // destroys every member
            continue;
        }
        for (auto it = mUnits.begin(); it != mUnits.end(); ++it)
            if ((*it)->GetObject() == o) {
                // The groups go before the unit does, and the break is needed because the erase
                // makes the iterator invalid.
                forget(o);
                delete *it;
                mUnits.erase(it);
                break;
            }
    }
    UpdateMap();
}

// ---- sub-editors

int32_t CEditorManager::SetZonesMode(int32_t value) {
    if (!mZonesEdit) {
        LevelHookMissing(u"the zones editor");
        return 0;
    }
    // Bits 0 and 2 change places; bits 1 and 3 stay.
    const int32_t mask = (value & ~5) | ((value & 1) << 2) | ((value & 4) >> 2);
    // For example, 1 becomes 4, 4 becomes 1 and 3 becomes 6, while 2 and 5 come out unchanged. The
    // editor stores the swapped value, so that is the one to compare.
    if (mZonesEdit->GetMode() == mask)
        return kSubEditorDone;
    // Read before the mode changes, so the result can tell the caller that corners were already
    // collected for an unfinished shape.
    const bool drops = mZonesEdit->CornersCollected() > 0;
    mZonesEdit->SetMode(mask);
    return drops ? kSubEditorDroppedCorners : kSubEditorDone;
}

int32_t CEditorManager::SetCoversActive(int32_t value) {
    if (!mCoversEdit) {
        LevelHookMissing(u"the covers editor");
        return 0;
    }
    // Any value but 0 means on, and asking for the present state does nothing.
    if (mCoversEdit->IsActive() != (value != 0))
        mCoversEdit->SetActive(value != 0);
    return 1;
}

int32_t CEditorManager::SetTriggersActive(int32_t value) {
    if (!mTriggersEdit) {
        LevelHookMissing(u"the triggers editor");
        return 0;
    }
    // The value is a mode and not just on or off, so going from one nonzero value to another
    // counts as a change.
    if (mTriggersEdit->GetMode() == value)
        return kSubEditorDone;
    const bool drops = mTriggersEdit->CornersCollected() > 0;
    mTriggersEdit->SetActive(value);
    return drops ? kSubEditorDroppedCorners : kSubEditorDone;
}

int32_t CEditorManager::SetStrategicPointsActive(int32_t value) {
    if (!mStrategicPointsEdit) {
        LevelHookMissing(u"the strategic-points editor");
        return 0;
    }
    if (mStrategicPointsEdit->GetMode() == value)
        return kSubEditorDone;
    // As with the triggers, the corners are counted before the switch so that their loss can be
    // reported.
    const bool drops = mStrategicPointsEdit->CornersCollected() > 0;
    mStrategicPointsEdit->SetActive(value);
    return drops ? kSubEditorDroppedCorners : kSubEditorDone;
}

// Sends a mouse event to the first active sub-editor in the order zones, covers, triggers,
// strategic points, and to no other. The kinds are 0 move, 1 down, 2 up and 3 double click. With
// none active the result is 0.
int32_t CEditorManager::ZonesMouse(int32_t keys, int32_t kind, int32_t x, int32_t y) {
    if (mZonesEdit && mZonesEdit->GetMode() != 0) {
        switch (kind) {
        case 0: return mZonesEdit->OnMouseMove(keys);
        case 1: return mZonesEdit->OnMouseDown(keys);
        case 2: return mZonesEdit->OnMouseUp(keys);
        case 3: return mZonesEdit->OnDoubleClick(keys);
        default: return 0;
        }
    }
    if (kind == 3)
        return 0;  // double clicks are the zones editor's alone
    // The zones and covers editors get the keys alone; the two after them also get the screen
    // position.
    if (mCoversEdit && mCoversEdit->IsActive())
        return kind == 0 ? mCoversEdit->OnMouseMove(keys)
               : kind == 1 ? mCoversEdit->OnMouseDown(keys)
               : kind == 2 ? mCoversEdit->OnMouseUp(keys)
                           : 0;
    if (mTriggersEdit && mTriggersEdit->GetMode() != 0)
        return kind == 0 ? mTriggersEdit->OnMouseMove(keys, x, y)
               : kind == 1 ? mTriggersEdit->OnMouseDown(keys, x, y)
               : kind == 2 ? mTriggersEdit->OnMouseUp(keys, x, y)
                           : 0;
    if (mStrategicPointsEdit && mStrategicPointsEdit->GetMode() != 0)
        return kind == 0 ? mStrategicPointsEdit->OnMouseMove(keys, x, y)
               : kind == 1 ? mStrategicPointsEdit->OnMouseDown(keys, x, y)
               : kind == 2 ? mStrategicPointsEdit->OnMouseUp(keys, x, y)
                           : 0;
    return 0;
}
