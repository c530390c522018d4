#pragma once
// The spatial index of positioned things that are not placed world objects:
// units, AI areas, covers, mine fields, wrecks, road nodes, zones, lights,
// terrain patches, sound emitters. Each of them embeds a CQuadTreeItem; the
// tree never owns an item and never allocates per item.
//
// A tree covers one fixed box. Across it x and y are cut into 256 key units
// and z into 32; level L has 2^L x 2^L cells over the ground plane. An item
// lives in the cell of its lower key corner on the deepest level whose cells
// are large enough that its key range spans at most two of them in x and in
// y: it may reach into the next cell up in x and y, and queries look one
// cell further down in x and y for such items. Queries
// return their matches as a list threaded through the items' result links;
// that list is valid until the next query of the same tree (debug builds
// assert when a stale list is walked).
//
// Single-threaded: queries write into the items.

#include <cstdint>
#include <memory>

#include "Engine/math/Box.h"
#include "Engine/math/Frustum.h"
#include "Engine/math/Ground2d.h"
#include "Engine/math/Vector.h"

class CQuadTree;
class CQuadTreeNode;

// v rounded toward minus infinity. Saturates instead of overflowing, and
// gives 0 for NaN, so hostile coordinates still land in an edge cell.
// Inline and without a libm call: every filing of an item takes six.
inline int32_t FloorToInt(float v)
{
    if (v != v)
        return 0;
    if (v <= -2147483648.0f)
        return INT32_MIN;
    if (v >= 2147483648.0f)
        return INT32_MAX;
    // Truncation rounds toward zero; a negative fraction takes one off.
    const int32_t t = static_cast<int32_t>(v);
    return static_cast<float>(t) > v ? t - 1 : t;
}
// Index of the highest set bit; v must not be 0.
int32_t HighestBit(uint32_t v);
// Bits z0..z1 inclusive (0 <= z0 <= z1 <= 31).
uint32_t HeightMask(int32_t z0, int32_t z1);

// The ground rectangle of a box, widened to doubles.
inline Rect2d RectFromBox3(const Box3& box)
{
    return Rect2d{box.min.x, box.min.y, box.max.x, box.max.y};
}

// The integer cell box of a Box3 in a tree: x1 > x0, y1 > y0, z1 > z0.
struct QuadKey {
    int32_t x0 = 0, x1 = 1;
    int32_t y0 = 0, y1 = 1;
    int32_t z0 = 0, z1 = 1;

    // Single precision throughout. A maximum lying exactly on a key
    // boundary counts to the key below it (0.01 is taken off first).
    static QuadKey Compute(const Box3& box, const Vector3& offset, const Vector3& scale);
};

// Cells a query must visit, and which of them lie wholly inside the query's
// ground range (those skip the x and y tests). Boxes that only touch the
// query count, so the range reaches one key further than QuadKey where a
// face lies on a key boundary.
struct QuadQueryRange {
    int32_t x0, x1, y0, y1;   // visited keys
    int32_t ix0, iy0;         // cells must lie beyond these keys to be inner
    int32_t z0, z1;           // height keys a touching box can occupy
};

// What both quadtrees share: the box, its key scale and the level rule.
class CQuadGrid {
public:
    static constexpr int32_t kMaxDepth = 9;

    QuadKey GetKey(const Box3& box) const { return QuadKey::Compute(box, mOffset, mScale); }
    // The level and cell an item of this key is filed in (see above).
    void GetCell(const QuadKey& key, int32_t& level, int32_t& x, int32_t& y) const;
    // The deepest level and cell that hold a key's whole range. Filing by
    // it piles small items that straddle a coarse cell border near the root,
    // where every query has to test them; the map quadtree still uses it to
    // decide which objects its inner cells accept by height alone.
    void GetEnclosingCell(const QuadKey& key, int32_t& level, int32_t& x, int32_t& y) const;
    QuadQueryRange GetQueryRange(const Box3& box) const;

    int32_t GetDepth() const { return mDepth; }
    int32_t GetNodeBytes() const { return mNodeBytes; }
    const Vector3& GetExtent() const { return mExtent; }
    const Vector3& GetScale() const { return mScale; }
    const Vector3& GetOffset() const { return mOffset; }
    // Number of the query that produced the newest result list.
    uint32_t GetQueryStamp() const { return mQueryStamp; }

protected:
    // False, with a logged error, for a depth outside 1..9 or a box without
    // ground area.
    static bool CanBuild(const Box3& box, int32_t depth, const char16_t* who);
    // Sets depth, extent, offset and scale of valid arguments.
    void SetBox(const Box3& box, int32_t depth);

    Vector3 mExtent;
    Vector3 mScale;
    Vector3 mOffset;
    int32_t mDepth = 0;
    int32_t mNodeBytes = 0;
    uint32_t mQueryStamp = 0;
};

// The part embedded in every indexed thing. Items unlink themselves when
// destroyed. Copies carry position, bounds and kind but are not filed.
class CQuadTreeItem {
public:
    CQuadTreeItem() = default;
    CQuadTreeItem(const CQuadTreeItem& other);
    CQuadTreeItem& operator=(const CQuadTreeItem& other);
    virtual ~CQuadTreeItem();

    // Sets position and bounds from the owner's own geometry.
    virtual void ComputeBounds() = 0;

    // Leaves any tree, then files the item in tree by its current bounds.
    void Insert(CQuadTree* tree);
    // Leaves the tree; nothing when not filed.
    void Remove();
    // Files the item again after its owner changed position or bounds.
    void Update();

    void LinkResult(CQuadTreeItem* previous, CQuadTreeItem* next);
    void UnlinkResult();
    // The next item of the result list this item was returned in. Only valid
    // until the next query of the same tree.
    CQuadTreeItem* GetNextResult() const
    {
#ifndef NDEBUG
        CheckResultValid();
#endif
        return mpNextResult;
    }
    CQuadTreeItem* GetPrevResult() const
    {
#ifndef NDEBUG
        CheckResultValid();
#endif
        return mpPrevResult;
    }

    CQuadTree* GetTree() const { return mpTree; }
    CQuadTreeNode* GetNode() const { return mpNode; }
    CQuadTreeItem* GetNextInNode() const { return mpNext; }
    CQuadTreeItem* GetPrevInNode() const { return mpPrev; }

private:
    friend class CQuadTree;
    friend class CQuadTreeNode;

    // Asserts that a walked list is the tree's newest; release builds skip
    // the call so that walking a result list stays inline.
    void CheckResultValid() const;
    // Result links set now, by a query of this item's tree.
    void StampResult(uint32_t stamp);

public:
    // What a box query reads and writes of an item comes first and together
    // (bounds, node link, result links), so that it touches as few cache
    // lines of each item as it can.
    Box3 mBounds;       // filed and tested by this box

private:
    CQuadTreeItem* mpNext = nullptr;
    CQuadTreeItem* mpNextResult = nullptr;
    CQuadTreeItem* mpPrevResult = nullptr;
    uint32_t mResultStamp = 0;
    bool mResultLinked = false;  // links set by a query of mpTree, at mResultStamp

public:
    Vector3 mPosition;  // reference point; circle-point queries use x and y
    Box3 mExtraBox;     // kept for the owner; the tree does not use it
    int32_t mKind = -1; // what the item stands for; the tree does not read it

private:
    CQuadTreeItem* mpPrev = nullptr;
    CQuadTree* mpTree = nullptr;
    CQuadTreeNode* mpNode = nullptr;
    // The bounds mpNode was picked for: a unit that turns or stands still
    // files itself again every step, mostly by the same box.
    Box3 mFiledBounds;
};

// Ground circle of the circle queries; fill it with Set.
struct Circle2d {
    Point2d centre;
    double radius = 0.0;
    double radiusSq = 0.0;
    Rect2d bounds;

    void Set(const Point2d& c, double r);
    // Bounding-rectangle pre-test, then strictly inside.
    bool Contains(float x, float y) const;
    // Strictly inside, no pre-test.
    bool ContainsPoint(const Point2d& p) const;
    bool ContainsXY(float x, float y) const;
    bool IntersectsRect(const Rect2d& r) const;
};

// One cell.
class CQuadTreeNode {
public:
    using List = CQuadTreeItem*;

    void Init(const Rect2d& cell, CQuadTreeNode* parent, CQuadTreeNode* c0, CQuadTreeNode* c1,
              CQuadTreeNode* c2, CQuadTreeNode* c3);
    // Puts the item at the front of this node's list; nothing when the item
    // is already here.
    void AddItem(CQuadTreeItem* item);
    // Unlinks the item; its node pointer is left to the caller.
    void RemoveItem(CQuadTreeItem* item);

    // The collectors append accepted items of this node to head..tail.
    void CollectBox(const Box3& box, const CFrustum* frustum, List& head, List& tail);
    void CollectInner(float zMin, float zMax, const CFrustum* frustum, List& head, List& tail);
    void CollectSegment(const Segment2d& segment, List& head, List& tail);
    void CollectCircle(const Circle2d& circle, List& head, List& tail);
    void CollectCirclePoints(const Circle2d& circle, List& head, List& tail);

    const Rect2d& GetCell() const { return mCell; }
    CQuadTreeNode* GetParent() const { return mpParent; }
    CQuadTreeNode* GetChild(int i) const { return mpChildren[i]; }
    CQuadTreeItem* GetFirstItem() const { return mpFirst; }
    int32_t GetItemCount() const { return mCount; }

private:
    friend class CQuadTree;

    Rect2d mCell;
    // The cell grown by one cell up in x and y and then by one key unit,
    // reaching out without bound on the tree's edges: every item filed here
    // or below lies inside it.
    Rect2d mReach;
    CQuadTreeNode* mpChildren[4] = {nullptr, nullptr, nullptr, nullptr};
    CQuadTreeNode* mpParent = nullptr;
    CQuadTreeItem* mpFirst = nullptr;
    int32_t mCount = 0;
    // This cell's bit in its level's occupancy map (set while the cell holds
    // an item); null for a node outside a tree.
    uint64_t* mpOccupiedWord = nullptr;
    uint64_t mOccupiedBit = 0;
};

class CQuadTree : public CQuadGrid {
public:
    CQuadTree() = default;
    // Items still filed are let go, never left pointing at freed nodes.
    ~CQuadTree();
    CQuadTree(const CQuadTree&) = delete;
    CQuadTree& operator=(const CQuadTree&) = delete;

    // Builds the levels over box; depth 1 to 9 (otherwise false and nothing
    // changes). On a built tree this is a rebuild: items still filed are
    // filed again into the new levels.
    bool Build(const Box3& box, int32_t depth);
    bool Reset(const Box3& box, int32_t depth) { return Build(box, depth); }
    // Deletes the levels; items still filed leave the tree.
    void Free();
    // Leaves the tree unbuilt like Free, but keeps the levels' storage for
    // the next Build.
    void Clear();

    CQuadTreeNode* GetNode(int32_t level, int32_t x, int32_t y) const;
    CQuadTreeNode* GetNodeForKey(const QuadKey& key) const;
    // Files an item by its current bounds (ComputeBounds is not called).
    // False on an unbuilt tree.
    bool Insert(CQuadTreeItem* item);

    CQuadTreeItem* QueryBox(const Box3& box, const CFrustum* frustum);
    // Heights from -3000 to 3000.
    CQuadTreeItem* QueryRect(const Rect2d& rect);
    CQuadTreeItem* QuerySegment(const Segment2d& segment);
    CQuadTreeItem* QueryCircle(const Circle2d& circle);
    // Items whose position lies strictly inside the circle; the position is
    // expected within the item's bounds.
    CQuadTreeItem* QueryCirclePoints(const Circle2d& circle);

    // Number of items filed.
    int32_t GetItemCount() const { return mItemCount; }
    // Whether the cell's bit in the occupancy map is set.
    bool IsCellOccupied(int32_t level, int32_t x, int32_t y) const;

private:
    friend class CQuadTreeNode;
    friend class CQuadTreeItem;

    void Allocate(const Box3& box);
    // Takes every filed item out of the nodes and the tree, chained through
    // their node links; returns the chain and leaves the item count at 0.
    CQuadTreeItem* TakeAllItems();
    void CollectSegmentFrom(CQuadTreeNode* node, const Segment2d& segment,
                            CQuadTreeItem*& head, CQuadTreeItem*& tail);
    template <typename Collect>
    void VisitRange(const QuadQueryRange& range, Collect&& collect);
    // Steps through the lists of a row's occupied cells side by side,
    // fetching ahead.
    static void WarmRow(CQuadTreeNode* const* cells, int32_t count);
    // 64-bit words of a level's occupancy map per row of cells.
    static int32_t OccupancyWords(int32_t level) { return ((1 << level) + 63) / 64; }

    std::unique_ptr<CQuadTreeNode[]> mLevels[kMaxDepth];
    // One bit per cell of each level, row by row: the cell holds items.
    // Queries skip the empty cells of a sparse tree without touching them.
    std::unique_ptr<uint64_t[]> mOccupied[kMaxDepth];
    int32_t mItemCount = 0;
    // The box and depth the kept levels' cells were last laid out for
    // (depth 0: none).
    Box3 mLaidOutBox;
    int32_t mLaidOutDepth = 0;
};
