#pragma once
// A set of selected world objects, in the order the objects were made (their
// creation serials), so the first selected object is the same from run to
// run. Each entry keeps a stored value: outside a drag the object's last
// known place (x and y follow the object), during a drag its offset from
// the drag anchor, whose z is the object's height above the ground. The set
// refers to its objects; it never owns or frees them, and whoever deletes a
// world object removes it from every set first.

#include <cstdint>
#include <functional>
#include <map>

#include "Engine/math/Quaternion.h"
#include "Engine/math/Vector.h"

class CWorldObject;

class CEditSelection {
public:
    // The group an object belongs to, or null (the editor manager's groups).
    using GroupLookup = std::function<CEditSelection*(CWorldObject*)>;

    CEditSelection();
    ~CEditSelection();
    CEditSelection(const CEditSelection&) = delete;
    CEditSelection& operator=(const CEditSelection&) = delete;

    // False for null or an object already selected. Stores its position, or
    // during a drag its offset, as BeginDrag would have.
    bool Add(CWorldObject* object);
    // False when the object was not selected.
    bool Remove(CWorldObject* object);
    // Empties the set and ends a drag: objects added later are not taken
    // for offsets.
    void Clear();
    bool Contains(CWorldObject* object) const;
    bool IsEmpty() const { return mEntries.empty(); }
    int32_t GetCount() const { return int32_t(mEntries.size()); }
    // The object after object in the set's order: the first for null or an
    // object not in the set, null after the last.
    CWorldObject* GetNext(CWorldObject* object) const;
    // The same objects with the same stored values, anchor and drag state
    // (stored values are offsets exactly while the drag flag is set).
    void Assign(const CEditSelection& other);

    // Every object re-files itself in the map quadtree.
    void UpdateAll();
    // Each object's copy (Clone) is added to target; the number of copies
    // made. Nothing while target is being dragged.
    int32_t CollectLinked(CEditSelection& target) const;
    // Each object from where it stands by delta's x and y; its z the ground
    // height there, or without followTerrain the mean ground height of the
    // new places (so a group stays level). Outside a drag only.
    void MoveBy(const Vector3& delta, bool followTerrain);
    // Objects of a group move their whole group (once per group) by delta
    // without terrain following; others move by delta and stand on the
    // ground.
    void MoveByGrouped(const Vector3& delta, const GroupLookup& groupOf);
    // Each object's height changes by -amount / 10.
    void Raise(float amount);
    // Each object turns by angle (radians) about the vertical axis, about
    // its own centre.
    void Rotate(float angle);
    // Stores each object's offset from anchor (z: height above the ground);
    // the anchor's z is taken as 0. Nothing while a drag is under way or on
    // an empty set.
    void BeginDrag(const Vector3& anchor);
    // Each object to point + offset, z the ground there + its z offset;
    // the stored values become offset + point. Nothing outside a drag; on a
    // set emptied during the drag it only ends the drag.
    void EndDrag(const Vector3& point);
    // Puts every object back exactly where the drag started and ends it.
    void CancelDrag();
    bool IsDragging() const { return mDragging; }
    const Vector3& GetAnchor() const { return mAnchor; }
    void SetFrozenAll(bool frozen);

    // The stored value of a selected object (position, or offset while
    // dragging); null when it is not selected.
    const Vector3* GetStored(CWorldObject* object) const;

private:
    struct Entry {
        CWorldObject* object = nullptr;
        Vector3 stored;  // position, or offset while dragging
        Vector3 start;   // position when the drag began
    };
    using Entries = std::map<uint64_t, Entry>;  // by creation serial
    Entries::iterator Find(CWorldObject* object);
    Entries::const_iterator Find(CWorldObject* object) const;
    Vector3 OffsetOf(const Vector3& position) const;
    static void Place(CWorldObject* object, const Vector3& position);

    Entries mEntries;
    Vector3 mAnchor;
    bool mDragging = false;
};
