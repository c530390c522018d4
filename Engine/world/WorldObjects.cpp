// The world's object list and the commands that turn, move, group and
// delete its objects.

#include <algorithm>
#include <cmath>

#include "Engine/math/MathFuncs.h"
#include "Engine/decals/DecalMan.h"
#include "Engine/world/CameraView.h"
#include "Engine/world/MapManager.h"
#include "Engine/world/World.h"
#include "Engine/objects/Ground.h"
#include "Engine/objects/SimpleObject.h"
#include "Engine/objects/WorldObject.h"

namespace {

constexpr double kDegToRad = 0.017453292519943295;
constexpr double kRadToDeg = 57.29577951308232;
// A bit mask tested against mInputModifiers, not a key code.
constexpr uint32_t kShiftKey = 4;

// An angle in degrees brought into [0, 360); not a number gives 0.
float Wrap360(double degrees) {
    if (!std::isfinite(degrees))
        return 0.0f;
    // fmod keeps the sign of its input: 725 gives 5, but -90 gives -90 and needs the 360 added to
    // become 270.
    double v = std::fmod(degrees, 360.0);
    if (v < 0.0)
        v += 360.0;
    // A tiny negative such as -1e-20 plus 360 rounds to exactly 360, which is outside the range,
    // so it is brought back to 0.
    if (v >= 360.0)
        v -= 360.0;
    return float(v);
}

// Reads the type through the pointer, so callers must rule out null first.
bool IsDecal(const CWorldObject* o) {
    const uint32_t t = o->GetTypeId();
    return t == kObjectRoad || t == kObjectRiver || t == kObjectSpot || t == kObjectTempSpot;
}

Vector3 MeanPosition(CEditSelection& s) {
    Vector3 c;
    int n = 0;
    for (CWorldObject* o = s.GetNext(nullptr); o; o = s.GetNext(o), ++n)
        c += o->GetPosition();
    return n ? c / float(n) : c;
}

// Takes degrees. Callers multiply it on the right of an object's rotation.
Quaternion Turn(double degrees) { return Quaternion::FromAxisAngle(Vector3::UnitZ, float(degrees * kDegToRad)); }


}  // namespace

// The angle of one object's turn about the vertical axis, in [0, 360).
float ObjectAngle(const CWorldObject& object) {
    const Quaternion& q = object.GetRotation();
    Vector3 axis;
    float angle = 0.0f;
    QuaternionToAxisAngle(&q, &axis, &angle);
    // The angle is given its direction by the sign of q.z: 90 degrees with a negative z becomes
    // -90 and then 270. An object with q.z at 0, unturned or only tipped over, gives 0.
    const double sign = q.z > 0.0f ? 1.0 : (q.z < 0.0f ? -1.0 : 0.0);
    return Wrap360(double(angle) * kRadToDeg * sign);
}

// Appends without looking for null or duplicates. The position matters beyond this file, since
// saved damage is matched to simple objects by list order.
void CWorld::AddObject(CWorldObject* object) {
    mObjects.push_back(object);
    mObjectsChanged = 1;
}

// Only takes the object off the list. It is not freed, and the selection, clipboard and groups may
// still hold it: Forget is what clears those.
HRESULT CWorld::RemoveObject(CWorldObject* object) {
    const auto it = std::find(mObjects.begin(), mObjects.end(), object);
    if (it == mObjects.end())
        return E_FAIL;
    mObjects.erase(it);
    mObjectsChanged = 1;
    return S_OK;
}

HRESULT CWorld::SwapObjects(CWorldObject* a, CWorldObject* b) {
    const auto ia = std::find(mObjects.begin(), mObjects.end(), a);
    const auto ib = std::find(mObjects.begin(), mObjects.end(), b);
    if (ia == mObjects.end() || ib == mObjects.end())
        return E_FAIL;
    std::iter_swap(ia, ib);
    return S_OK;
}

// Must run before an object is freed, because the selection, the clipboard and the groups hold
// plain pointers.
void CWorld::Forget(CWorldObject* object) {
    mSelection.Remove(object);
    mClipboard.Remove(object);
    for (auto it = mGroups.begin(); it != mGroups.end();) {
        (*it)->Remove(object);
        // A group that has lost its last member is deleted. One with a single member left stays.
        if ((*it)->IsEmpty()) {
            delete *it;
            it = mGroups.erase(it);
        } else {
            ++it;
        }
    }
}

// Forgets each object, frees those that are not decals, and empties the given list. If that list
// is not mObjects, the caller has to take the objects out of mObjects itself.
void CWorld::FreeObjects(std::vector<CWorldObject*>& objects) {
    for (CWorldObject* o : objects) {
        if (!o)
            continue;
        Forget(o);
        // Decals belong to the decal manager, which frees them.
        if (IsDecal(o))
            continue;
        o->Destroy();
        delete o;
    }
    objects.clear();
}

// One object gives its own rotation. Several give the heading from their mean position to the
// first of them, so the result depends on which comes first.
float CWorld::GetSelectionAngle() const {
    CEditSelection& s = const_cast<CEditSelection&>(mSelection);
    if (s.IsEmpty())
        return 0.0f;
    CWorldObject* first = s.GetNext(nullptr);
    if (s.GetCount() == 1)
        return ObjectAngle(*first);
    const Vector3 d = first->GetPosition() - MeanPosition(s);
    return HeadingDegrees(d.x, d.y);
}

// The value is the angle to end at, not an amount to turn by. If a group reads 30 and 90 is set, u
// is 60 and each object circles the common centre by 60 degrees.
void CWorld::SetSelectionAngle(float value) {
    if (mSelection.IsEmpty())
        return;
    const double v = Wrap360(value);
    CWorldObject* first = mSelection.GetNext(nullptr);
    if (mSelection.GetCount() == 1) {
        first->RotateTo(first->GetRotation() * Turn(v - GetSelectionAngle()));
        first->UpdateTransform();
    } else {
        // Centre and turn are fixed before the loop. Taken again inside it, they would shift as
        // soon as the first object had moved.
        Vector3 c = MeanPosition(mSelection);
        c.z = 0.0f;
        const Vector3 d0 = first->GetPosition() - c;
        const double u = Wrap360(v - HeadingDegrees(d0.x, d0.y));
        const bool shift = (mInputModifiers & kShiftKey) != 0;
        for (CWorldObject* o = mSelection.GetNext(nullptr); o; o = mSelection.GetNext(o)) {
            const Vector3 p = o->GetPosition();
            // Height above the ground is kept, not absolute height: an object at 12 over ground at
            // 10 has h = 2 and lands at 17 where the ground is 15.
            const float h = p.z - GroundHeightAt(p.x, p.y);
            const double dx = double(p.x) - c.x, dy = double(p.y) - c.y;
            const double r = std::sqrt(dx * dx + dy * dy);
            const double theta = (double(HeadingDegrees(float(dx), float(dy))) + u) * kDegToRad;
            Vector3 q(float(c.x + r * std::cos(theta)), float(c.y + r * std::sin(theta)), 0.0f);
            q.z = GroundHeightAt(q.x, q.y) + h;
            o->MoveTo(q);
            // With shift held the objects change places around the centre but keep facing as they
            // did.
            if (!shift)
                o->RotateTo(o->GetRotation() * Turn(u));
            o->UpdateTransform();
        }
    }
    mObjectsChanged = 1;
}

void CWorld::DeleteSelection(int32_t argument) {
    if (argument != 0 || mSelection.IsEmpty())
        return;
    // A copy is needed because Forget takes objects out of the selection while they are being
    // deleted.
    std::vector<CWorldObject*> doomed;
    for (CWorldObject* o = mSelection.GetNext(nullptr); o; o = mSelection.GetNext(o))
        doomed.push_back(o);
    for (CWorldObject* o : doomed) {
        mClipboard.Remove(o);
        const auto it = std::find(mObjects.begin(), mObjects.end(), o);
        if (it == mObjects.end())
            continue;
        // A decal is the decal manager's: it leaves its list too, or it
        // would still be drawn.
        if (IsDecal(o)) {
            Forget(o);
            CDecalMan* decals = GetDecalManager();
            if (!decals || !decals->DeleteDecal(o))
                mObjects.erase(std::find(mObjects.begin(), mObjects.end(), o));
            continue;
        }
        // Off the list before it is freed, so mObjects never holds a dangling pointer. FreeObjects
        // then does the forgetting, destroying and deleting.
        mObjects.erase(it);
        std::vector<CWorldObject*> one{o};
        FreeObjects(one);
    }
    mSelection.Clear();
    mObjectsChanged = 1;
    if (CMapManager* map = CMapManager::Instance())
        map->updateObjects();
}

void CWorld::LookAtSelection(const WString&) {
    if (mSelection.IsEmpty())
        return;
    const Vector3& p = mSelection.GetNext(nullptr)->GetPosition();
    if (CameraView().lookAt)
        CameraView().lookAt(p.x, p.y);
}

// The first match is enough: GroupSelection dissolves the old groups of its objects first, so it
// never puts one into two groups.
CEditSelection* CWorld::FindGroupOf(CWorldObject* object) const {
    for (CEditSelection* g : mGroups)
        if (g->Contains(object))
            return g;
    return nullptr;
}

// A group is dissolved whole even if only one of its members is selected. The objects themselves
// are untouched.
void CWorld::UngroupSelection(const WString&) {
    for (CWorldObject* o = mSelection.GetNext(nullptr); o; o = mSelection.GetNext(o))
        if (CEditSelection* g = FindGroupOf(o)) {
            mGroups.erase(g);
            delete g;
        }
}

void CWorld::GroupSelection(const WString&) {
    if (mSelection.GetCount() < 2)
        return;
    // Entered into mGroups only at the end. If it were there during UngroupSelection with its
    // members added, it would be dissolved along with the old groups.
    auto* group = new CEditSelection();
    UngroupSelection(WString());
    for (CWorldObject* o = mSelection.GetNext(nullptr); o; o = mSelection.GetNext(o))
        group->Add(o);
    mGroups.insert(group);
}

void CWorld::UngroupAll(const WString&) {
    for (CEditSelection* g : mGroups)
        delete g;
    mGroups.clear();
}

void CWorld::SetEditMode(int32_t value) {
    // Any value other than 0 means the scene mode. Asking for the current mode returns early and
    // so keeps the selection.
    const int32_t mode = value != 0 ? kEditScene : kEditNothing;
    if (mEditMode == mode)
        return;
    SetActiveEditor(String(mode == kEditScene ? u"scene" : u"world"));
    mFramePolygon.Clear();
    mSelection.Clear();
    mEditMode = mode;
}

void CWorld::CollectDoorCovers(std::vector<CCoverPoint*>& covers) {
    for (CWorldObject* o : mObjects)
        if (o && o->GetTypeId() == kObjectSimple)
            static_cast<CSimpleObject*>(o)->CollectDoorCovers(covers);
}
