/*
 * Keeps a set of world objects picked for editing and moves, turns, clones or freezes them
 * together. Entries are keyed by serial number and hold the object, a stored vector and the
 * position it had when added or when a drag began. While mDragging is set, the stored vector is an
 * offset from mAnchor whose z is the height above ground; Add, MoveBy and CancelDrag otherwise
 * store positions. A drag runs from BeginDrag to EndDrag or CancelDrag, and the objects are not
 * moved by BeginDrag itself.
 */
#include "Engine/objects/EditSelection.h"

#include <algorithm>
#include <vector>

#include "Engine/objects/Ground.h"
#include "Engine/objects/WorldObject.h"

CEditSelection::CEditSelection() = default;

CEditSelection::~CEditSelection() = default;

CEditSelection::Entries::iterator CEditSelection::Find(CWorldObject* object) {
    if (!object)
        return mEntries.end();
    auto it = mEntries.find(object->GetSerial());
    // The pointer is compared as well, so another object under the same serial does not count as
    // found.
    return it != mEntries.end() && it->second.object == object ? it : mEntries.end();
}

CEditSelection::Entries::const_iterator CEditSelection::Find(CWorldObject* object) const {
    if (!object)
        return mEntries.end();
    auto it = mEntries.find(object->GetSerial());
    return it != mEntries.end() && it->second.object == object ? it : mEntries.end();
}

Vector3 CEditSelection::OffsetOf(const Vector3& p) const {
    // With the anchor at (100, 50), an object at (103, 48, 7) over ground of height 5 gives (3,
    // -2, 2).
    return Vector3(p.x - mAnchor.x, p.y - mAnchor.y, p.z - GroundHeightAt(p.x, p.y));
}

bool CEditSelection::Add(CWorldObject* object) {
    if (!object || Find(object) != mEntries.end())
        return false;
    const Vector3& p = object->GetPosition();
    // An object added during a drag gets an offset at once, so EndDrag can treat it like the rest.
    mEntries.emplace(object->GetSerial(), Entry{object, mDragging ? OffsetOf(p) : p, p});
    return true;
}

bool CEditSelection::Remove(CWorldObject* object) {
    auto it = Find(object);
    if (it == mEntries.end())
        return false;
    mEntries.erase(it);
    return true;
}

void CEditSelection::Clear() {
    mEntries.clear();
    mDragging = false;
}

bool CEditSelection::Contains(CWorldObject* object) const { return Find(object) != mEntries.end(); }

// Walks the selection: null gives the first object, and the last one gives null. An object no
// longer selected also gives the first, so removing the current one restarts the walk.
CWorldObject* CEditSelection::GetNext(CWorldObject* object) const {
    auto it = Find(object);
    if (it == mEntries.end())
        return mEntries.empty() ? nullptr : mEntries.begin()->second.object;
    ++it;
    return it == mEntries.end() ? nullptr : it->second.object;
}

void CEditSelection::Assign(const CEditSelection& other) {
    if (&other == this)
        return;
    // The anchor and drag flag go along with the entries, because offsets mean nothing without
    // them.
    mEntries = other.mEntries;
    mAnchor = other.mAnchor;
    mDragging = other.mDragging;
}

// Points into the entry: later moves change the value, and the pointer must not outlive the entry.
const Vector3* CEditSelection::GetStored(CWorldObject* object) const {
    const auto it = Find(object);
    return it == mEntries.end() ? nullptr : &it->second.stored;
}

void CEditSelection::Place(CWorldObject* object, const Vector3& position) {
    object->MoveTo(position);
    object->UpdateTransform();
}

void CEditSelection::UpdateAll() {
    for (auto& [serial, e] : mEntries)
        e.object->UpdateTransform();
}

// Adds clones of these objects to target and returns how many were made; objects whose Clone gives
// null are not counted. A target in the middle of a drag gets none.
int32_t CEditSelection::CollectLinked(CEditSelection& target) const {
    if (target.mDragging)
        return 0;
    int32_t made = 0;
    for (const auto& [serial, e] : mEntries)
        if (CWorldObject* copy = e.object->Clone()) {
            target.Add(copy);
            ++made;
        }
    return made;
}

// Following the terrain sets each object on its own ground; otherwise all share the mean ground
// height at their new places, so grounds of 4 and 8 put both at 6. delta.z is not used.
void CEditSelection::MoveBy(const Vector3& delta, bool followTerrain) {
    if (mEntries.empty())
        return;
    double meanGround = 0.0;
    if (!followTerrain) {
        for (const auto& [serial, e] : mEntries)
            meanGround += GroundHeightAt(e.stored.x + delta.x, e.stored.y + delta.y);
        meanGround /= double(mEntries.size());
    }
    for (auto& [serial, e] : mEntries) {
        const Vector3& p = e.object->GetPosition();
        Vector3 target(p.x + delta.x, p.y + delta.y, 0.0f);
        target.z = followTerrain ? GroundHeightAt(target.x, target.y) : float(meanGround);
        Place(e.object, target);
        e.stored = target;
    }
}

void CEditSelection::MoveByGrouped(const Vector3& delta, const GroupLookup& groupOf) {
    if (mEntries.empty())
        return;
    std::vector<CEditSelection*> moved;
    for (auto& [serial, e] : mEntries) {
        CEditSelection* group = groupOf ? groupOf(e.object) : nullptr;
        if (group && group != this) {
            // A group moves once as a whole, however many of its members are selected here.
            if (std::find(moved.begin(), moved.end(), group) == moved.end()) {
                moved.push_back(group);
                group->MoveBy(delta, false);
            }
            continue;
        }
        Vector3 target = e.object->GetPosition() + delta;
        target.z = GroundHeightAt(target.x, target.y);
        Place(e.object, target);
        e.stored = target;
    }
}

void CEditSelection::Raise(float amount) {
    for (auto& [serial, e] : mEntries) {
        Vector3 p = e.object->GetPosition();
        // The height changes by a tenth of the amount: 5 takes 0.5 off z. The ground is not
        // consulted.
        p.z -= amount / 10.0f;
        Place(e.object, p);
        e.stored = p;
    }
}

// Each object turns in place; positions do not change, so the selection does not swing around a
// common centre.
void CEditSelection::Rotate(float angle) {
    if (mEntries.empty())
        return;
    const Quaternion turn = angle == 0.0f ? Quaternion() : Quaternion::FromAxisAngle(Vector3::UnitZ, angle);
    for (auto& [serial, e] : mEntries) {
        e.object->RotateTo(e.object->GetRotation() * turn);
        e.object->UpdateTransform();
    }
}

void CEditSelection::BeginDrag(const Vector3& anchor) {
    if (mDragging || mEntries.empty())
        return;
    // Must be set before the loop, since OffsetOf measures from it.
    mAnchor = Vector3(anchor.x, anchor.y, 0.0f);
    for (auto& [serial, e] : mEntries) {
        e.start = e.object->GetPosition();
        e.stored = OffsetOf(e.start);
    }
    mDragging = true;
}

void CEditSelection::EndDrag(const Vector3& point) {
    if (!mDragging)
        return;
    mAnchor = Vector3(point.x, point.y, 0.0f);
    for (auto& [serial, e] : mEntries) {
        const Vector3 o = e.stored;
        Vector3 target(mAnchor.x + o.x, mAnchor.y + o.y, 0.0f);
        // Keeps the height above ground: offset (3, -2, 2) dropped at (200, 80) goes to (203, 78),
        // and ground of 9 there gives z 11.
        target.z = o.z + GroundHeightAt(target.x, target.y);
        Place(e.object, target);
        e.stored = o + point;
    }
    mDragging = false;
}

// Puts the objects back where they were at BeginDrag, or at Add for those that joined during the
// drag.
void CEditSelection::CancelDrag() {
    if (!mDragging)
        return;
    for (auto& [serial, e] : mEntries) {
        Place(e.object, e.start);
        e.stored = e.start;
    }
    mDragging = false;
}

void CEditSelection::SetFrozenAll(bool frozen) {
    for (auto& [serial, e] : mEntries)
        e.object->SetFrozen(frozen);
}
