#pragma once
// A set of selected world objects, ordered by the objects' addresses (the
// order in which it yields them). Each entry keeps the object's position
// when it was added or, while a drag is under way, its offset from the drag
// anchor, whose z is the object's height above the ground. The set refers to
// its objects; it never owns or frees them.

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

    // False for null or an object already selected; stores its position.
    bool Add(CWorldObject* object);
    // False when the object was not selected.
    bool Remove(CWorldObject* object);
    void Clear();
    bool Contains(CWorldObject* object) const;
    bool IsEmpty() const { return mEntries.empty(); }
    int32_t GetCount() const { return int32_t(mEntries.size()); }
    // The object after object in the set's order: the first for null, null
    // after the last (or for an object not in the set).
    CWorldObject* GetNext(CWorldObject* object) const;
    // The same objects with the same stored values; not dragging.
    void Assign(const CEditSelection& other);

    // Every object re-files itself in the map quadtree.
    void UpdateAll();
    // Each object's copy (Clone) is added to target; the number of copies
    // made. Nothing while target is being dragged.
    int32_t CollectLinked(CEditSelection& target) const;
    // Each object to its stored position plus delta; its z the ground height
    // there, or without followTerrain the mean ground height of all the new
    // places.
    void MoveBy(const Vector3& delta, bool followTerrain);
    // Objects of a group move their whole group (once per group) by delta
    // without terrain following; others move from where they are by delta's
    // x and y and stand on the ground.
    void MoveByGrouped(const Vector3& delta, const GroupLookup& groupOf);
    // Each object's height changes by -amount / 10.
    void Raise(float amount);
    // Each object turns by angle (radians) about the vertical axis.
    void Rotate(float angle);
    // Stores each object's offset from anchor (z: height above the ground);
    // nothing while a drag is under way.
    void BeginDrag(const Vector3& anchor);
    // Each object to point + offset, z the ground there + its z offset.
    void EndDrag(const Vector3& point);
    // Puts every object back where the drag started and ends the drag.
    void CancelDrag();
    bool IsDragging() const { return mDragging; }
    const Vector3& GetAnchor() const { return mAnchor; }
    void SetFrozenAll(bool frozen);

    // The stored value of a selected object (position, or offset while
    // dragging); null when it is not selected.
    const Vector3* GetStored(CWorldObject* object) const;

private:
    struct Entry {
        Vector3 stored;  // position, or offset while dragging
        Vector3 start;   // position when the drag began
    };
    static void Place(CWorldObject* object, const Vector3& position);

    std::map<CWorldObject*, Entry> mEntries;
    Vector3 mAnchor;
    bool mDragging = false;
};
