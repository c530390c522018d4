/*
 * Keeps a set of world objects and moves, turns, freezes or copies them together. Each entry
 * carries a stored vector that changes its meaning: outside a drag it is a position that MoveBy
 * measures from, while BeginDrag turns it into an offset, which EndDrag or CancelDrag turns back
 * into a position. Position changes go through Place, so a moved object also has its transform
 * updated. Raise, Rotate and MoveByGrouped work from the objects' present state and leave this
 * set's stored values alone.
 */
#include "Engine/world/objects/EditSelection.h"

#include <set>

#include "Engine/world/objects/Ground.h"
#include "Engine/world/objects/WorldObject.h"

CEditSelection::CEditSelection() = default;

CEditSelection::~CEditSelection() = default;

bool CEditSelection::Add(CWorldObject* object) {
    if (!object)
        return false;
    // An entry that is already there stays untouched, so adding an object twice does not refresh
    // its stored position.
    return mEntries.emplace(object, Entry{object->GetPosition(), object->GetPosition()}).second;
}

bool CEditSelection::Remove(CWorldObject* object) { return mEntries.erase(object) != 0; }

void CEditSelection::Clear() {
    mEntries.clear();
    mDragging = false;
}

bool CEditSelection::Contains(CWorldObject* object) const { return mEntries.count(object) != 0; }

CWorldObject* CEditSelection::GetNext(CWorldObject* object) const {
    if (!object)
        return mEntries.empty() ? nullptr : mEntries.begin()->first;
    auto it = mEntries.find(object);
    // The test for the end comes first because an end iterator must not be advanced. Removing an
    // object during a walk ends the walk at it, so its successor has to be fetched beforehand.
    if (it == mEntries.end() || ++it == mEntries.end())
        return nullptr;
    return it->first;
}

void CEditSelection::Assign(const CEditSelection& other) {
    if (&other == this)
        return;
    mEntries = other.mEntries;
    mAnchor = other.mAnchor;
    mDragging = false;
}

const Vector3* CEditSelection::GetStored(CWorldObject* object) const {
    const auto it = mEntries.find(object);
    return it == mEntries.end() ? nullptr : &it->second.stored;
}

void CEditSelection::Place(CWorldObject* object, const Vector3& position) {
    object->MoveTo(position);
    object->UpdateTransform();
}

void CEditSelection::UpdateAll() {
    for (auto& [object, entry] : mEntries)
        object->UpdateTransform();
}

int32_t CEditSelection::CollectLinked(CEditSelection& target) const {
    if (target.mDragging)
        return 0;
    int32_t made = 0;
    for (const auto& [object, entry] : mEntries)
        if (CWorldObject* copy = object->Clone()) {
            target.Add(copy);
            ++made;
        }
    return made;
}

// Measures from the stored position and does not update it, so delta is the whole way since then:
// calls with x 5 and then x 8 leave an object 8 from its stored x, not 13.
void CEditSelection::MoveBy(const Vector3& delta, bool followTerrain) {
    if (mEntries.empty())
        return;
    double meanGround = 0.0;
    if (!followTerrain) {
        for (const auto& [object, entry] : mEntries) {
            const Vector3 p = entry.stored + delta;
            meanGround += GroundHeightAt(p.x, p.y);
        }
        // New places with ground at 10 and 14 put both objects at z 12.
        meanGround /= double(mEntries.size());
    }
    for (auto& [object, entry] : mEntries) {
        Vector3 p = entry.stored + delta;
        p.z = followTerrain ? GroundHeightAt(p.x, p.y) : float(meanGround);
        Place(object, p);
    }
}

void CEditSelection::MoveByGrouped(const Vector3& delta, const GroupLookup& groupOf) {
    std::set<CEditSelection*> moved;
    for (auto& [object, entry] : mEntries) {
        CEditSelection* group = groupOf ? groupOf(object) : nullptr;
        if (group && group != this) {
            // Two selected members of one group lead to a single MoveBy, which already covers the
            // whole group.
            if (moved.insert(group).second)
                group->MoveBy(delta, false);
            continue;
        }
        Vector3 p = object->GetPosition();
        p.x += delta.x;
        p.y += delta.y;
        p.z = GroundHeightAt(p.x, p.y);
        Place(object, p);
    }
}

void CEditSelection::Raise(float amount) {
    for (auto& [object, entry] : mEntries) {
        Vector3 p = object->GetPosition();
        // A positive amount lowers: 5 takes an object from z 12 to 11.5.
        p.z -= amount / 10.0f;
        Place(object, p);
    }
}

void CEditSelection::Rotate(float angle) {
    const Quaternion turn = Quaternion::FromAxisAngle(Vector3::UnitZ, angle);
    for (auto& [object, entry] : mEntries) {
        object->RotateTo(object->GetRotation() * turn);
        object->UpdateTransform();
    }
}

void CEditSelection::BeginDrag(const Vector3& anchor) {
    if (mDragging)
        return;
    mAnchor = anchor;
    for (auto& [object, entry] : mEntries) {
        const Vector3& p = object->GetPosition();
        entry.start = p;
        // With the anchor at (100, 200), an object at (103, 198, 12) over ground at 10 stores (3,
        // -2, 2); ending the drag at (150, 250) over ground at 20 puts it at (153, 248, 22).
        entry.stored = Vector3(p.x - anchor.x, p.y - anchor.y, p.z - GroundHeightAt(p.x, p.y));
    }
    mDragging = true;
}

void CEditSelection::EndDrag(const Vector3& point) {
    if (!mDragging)
        return;
    for (auto& [object, entry] : mEntries) {
        Vector3 p(point.x + entry.stored.x, point.y + entry.stored.y, 0.0f);
        p.z = GroundHeightAt(p.x, p.y) + entry.stored.z;
        Place(object, p);
        // The offset is spent, so the entry holds a position again for a later MoveBy.
        entry.stored = p;
    }
    mDragging = false;
}

void CEditSelection::CancelDrag() {
    if (!mDragging)
        return;
    for (auto& [object, entry] : mEntries) {
        Place(object, entry.start);
        entry.stored = entry.start;
    }
    mDragging = false;
}

void CEditSelection::SetFrozenAll(bool frozen) {
    for (auto& [object, entry] : mEntries)
        object->SetFrozen(frozen);
}
