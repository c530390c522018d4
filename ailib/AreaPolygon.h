#pragma once
// An AI area: a ground polygon of one kind (soldier-bounding, vehicle-
// bounding, opaque, mine field) with its own item in a quadtree. Areas made
// with the register flag file themselves into the editor manager's zone
// tree of their kind, which it publishes through AreaServices(); without a
// tree of its kind an area is simply not filed. The AI world makes its own
// areas unregistered and files them into its own trees. Deleting an area
// takes its item out of its tree, so no tree keeps a freed area.
//
// Saved record (little-endian, through CSaveBuffer): the CPolygon record,
// uint8 version (0), int32 kind.

#include <cstdint>
#include <functional>

#include "Engine/math/Polygon.h"
#include "Engine/math/QuadTree.h"

enum AreaKind : int32_t {
    kAreaSoldierBounding = 4,
    kAreaVehicleBounding = 5,
    kAreaOpaque = 6,
    kAreaMineField = 9,
};

class CAreaPolygon;

// The editor manager's zone trees and its lists of object contours (the
// areas that placed objects contribute; the lists do not own them). Filled
// by the editor manager when it is created, emptied when it goes; without
// it areas are neither filed nor listed.
struct AreaHooks {
    // The zone tree of a kind, or null.
    std::function<CQuadTree*(int32_t kind)> treeOf;
    // Appends to, and removes from, the object-contour list of the area's
    // kind; removing one that is not listed does nothing.
    std::function<void(CAreaPolygon* area)> addObjectContour;
    std::function<void(CAreaPolygon* area)> removeObjectContour;
};
AreaHooks& AreaServices();

class CAreaPolygon : public CPolygon, public CQuadTreeItem {
public:
    // With registerInTree the item files itself into the tree of its kind
    // (at once, with the empty polygon's bounds; Rebuild refiles it).
    CAreaPolygon(int32_t kind, bool registerInTree);
    ~CAreaPolygon() override;
    CAreaPolygon(const CAreaPolygon&) = delete;
    CAreaPolygon& operator=(const CAreaPolygon&) = delete;

    static constexpr int8_t kVersion = 0;

    // Item bounds from the polygon's bounds, reaching 100 m below and above
    // the ground at its two corners (AIGroundHeight); reference point at
    // their centre. An empty polygon sits at the origin.
    void ComputeBounds() override;
    int Save(CSaveBuffer* buffer) override;
    // Refuses a newer version and a short record. The bounds follow; an area
    // already in a tree is filed again there, others are filed by the caller.
    int Load(CSaveBuffer* buffer) override;
    // Appends a corner; the bounds follow and the item is filed again when
    // it is in a tree.
    void AddPoint(const Point2d& point);
    // After the corners changed: the polygon's bounds, the item's bounds,
    // and the item filed again when it is in a tree.
    void Rebuild();
    // Files the item into the tree of its kind (leaving any other first);
    // false when there is none.
    bool FileInKindTree();

    int32_t GetKind() const { return mKind; }
};
