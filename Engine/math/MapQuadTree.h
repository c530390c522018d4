#pragma once
// The spatial index of the placed world objects of a level. It shares the
// key and level rule of CQuadTree, and keeps per node 32-bit masks of the
// height slices its objects occupy (own) and that anything below occupies
// (subtree), so a query skips cells, and stops descending, where nothing
// lies in its height band. Nodes carry no cell rectangles; only box queries.
// Besides the list of its objects, a node keeps an array of what a query
// tests of each (masks, enclosing cell, box as filed). Queries read a copy
// of all of them laid out level by level, cell after cell in row order
// (made again after the tree changes), so a query reads each row of cells
// as one stretch of memory and touches an object only to return it.
//
// The objects embed their links by deriving from CMapQuadTreeObject (the
// world object base does). Result lists are threaded through the objects
// and stay valid until the next query of the same tree.

#include <cstdint>
#include <memory>
#include <vector>

#include "Engine/math/QuadTree.h"

class CMapQuadTree;
class CMapQuadTreeNode;

// What the map quadtree needs of a placed object. An object leaves its tree
// when destroyed. Copies are not filed.
class CMapQuadTreeObject {
public:
    CMapQuadTreeObject() = default;
    CMapQuadTreeObject(const CMapQuadTreeObject&) {}
    CMapQuadTreeObject& operator=(const CMapQuadTreeObject&) { return *this; }
    virtual ~CMapQuadTreeObject();

    // The object's world box, kept current by its matrix update. Queries
    // test the box the object had when it was last filed (Insert, as the
    // world object's UpdateTransform does after a move).
    virtual const Box3* GetBox() const = 0;

    // Leaves any tree, records tree and files the object; the new height
    // mask, or 0 when tree is null or not built.
    virtual uint32_t AttachToTree(CMapQuadTree* tree);
    // Leaves the tree; nothing when not filed.
    virtual void DetachFromTree();

    void LinkResult(CMapQuadTreeObject* previous, CMapQuadTreeObject* next);
    // Next object of the result list this object was returned in; valid
    // until the next query of the same tree.
    CMapQuadTreeObject* GetNextResult() const
    {
#ifndef NDEBUG
        CheckResultValid();
#endif
        return mpNextResult;
    }
    CMapQuadTreeObject* GetPrevResult() const
    {
#ifndef NDEBUG
        CheckResultValid();
#endif
        return mpPrevResult;
    }

    CMapQuadTree* GetTree() const { return mpTree; }
    CMapQuadTreeNode* GetNode() const { return mpNode; }
    CMapQuadTreeObject* GetNextInNode() const { return mpNextInNode; }
    CMapQuadTreeObject* GetPrevInNode() const { return mpPrevInNode; }
    uint32_t GetHeightMask() const { return mHeightMask; }

private:
    friend class CMapQuadTree;
    friend class CMapQuadTreeNode;

    // Result links set now, by a query of this object's tree at stamp.
    void ClearResult(uint32_t stamp);
    void AppendResult(CMapQuadTreeObject* tail, uint32_t stamp);
    // Asserts that a walked list is the tree's newest; release builds skip
    // the call so that walking a result list stays inline.
    void CheckResultValid() const;

    // What a query reads and writes of an object comes first and together.
    CMapQuadTreeObject* mpNextInNode = nullptr;
    uint32_t mHeightMask = 0;
    // The deepest cell that holds the object's whole key range, as it was
    // filed: queries accept it by height alone when that cell lies inside
    // the query's ground range.
    int8_t mEnclosingLevel = 0;
    uint8_t mEnclosingX = 0;
    uint8_t mEnclosingY = 0;
    bool mResultLinked = false;  // links set by a query of mpTree, at mResultStamp
    CMapQuadTreeObject* mpPrevResult = nullptr;
    CMapQuadTreeObject* mpNextResult = nullptr;
    uint32_t mResultStamp = 0;
    CMapQuadTree* mpTree = nullptr;
    CMapQuadTreeNode* mpNode = nullptr;
    CMapQuadTreeObject* mpPrevInNode = nullptr;
};

// Per-frame selection of the map manager: nonzero keeps the object.
class CMapQuadTreeFilter {
public:
    virtual ~CMapQuadTreeFilter() = default;
    virtual int Accept(CMapQuadTreeObject* object) = 0;
};

class CMapQuadTreeNode {
public:
    // Files the object here (or refreshes its mask when it is already
    // here); returns its height mask. box is the object's box.
    uint32_t AddObject(CMapQuadTreeObject* object, const QuadKey& key, const Box3& box);
    // Unlinks the object and updates the masks; the object's node is left
    // to the caller.
    void RemoveObject(CMapQuadTreeObject* object);

    void RecomputeOwnMask();
    void RecomputeSubtreeMask();
    void RecomputeUp();
    void AddMaskUp(uint32_t mask);
    uint32_t GetSubtreeMask() const { return mSubtreeMask; }
    uint32_t GetOwnMask() const { return mOwnMask; }

    CMapQuadTreeNode* GetParent() const { return mpParent; }
    CMapQuadTreeNode* GetChild(int i) const { return mpChildren[i]; }
    CMapQuadTreeObject* GetFirstObject() const { return mpFirst; }

private:
    friend class CMapQuadTree;

    struct QueryState;

    // What a query reads of a filed object, in list order from the back:
    // the newest object, first in the list, is last here.
    struct Entry {
        CMapQuadTreeObject* object;
        Box3 box;  // as filed
        uint32_t heightMask;
        int8_t enclosingLevel;
        uint8_t enclosingX, enclosingY;
    };
    size_t EntryOf(const CMapQuadTreeObject* object) const;

    uint32_t mOwnMask = 0;
    uint32_t mSubtreeMask = 0;
    std::vector<Entry> mEntries;
    CMapQuadTreeNode* mpParent = nullptr;
    CMapQuadTreeNode* mpChildren[4] = {nullptr, nullptr, nullptr, nullptr};
    CMapQuadTreeObject* mpFirst = nullptr;
};

class CMapQuadTree : public CQuadGrid {
public:
    CMapQuadTree() = default;
    // Objects still filed are let go, never left pointing at freed nodes.
    ~CMapQuadTree();
    CMapQuadTree(const CMapQuadTree&) = delete;
    CMapQuadTree& operator=(const CMapQuadTree&) = delete;

    // Builds the levels; 0 on success, -1 (and nothing changes) for a depth
    // outside 1..9 or a box without ground area. On a built tree, objects
    // still filed are filed again into the new levels.
    int32_t Init(const Box3& box, int32_t depth);
    // Deletes the levels; objects still filed leave the tree.
    void Free();

    CMapQuadTreeNode* GetNode(int32_t level, int32_t x, int32_t y) const;
    CMapQuadTreeNode* GetNodeForKey(const QuadKey& key) const;
    // Files or re-files an object by its current box; its new height mask,
    // or 0 when the tree is not built.
    uint32_t Insert(CMapQuadTreeObject* object);

    CMapQuadTreeObject* QueryBox(const Box3& box, const CFrustum* frustum);
    // Null at once for a null filter.
    CMapQuadTreeObject* QueryBoxFiltered(const Box3& box, CMapQuadTreeFilter* filter,
                                         const CFrustum* frustum);

    int32_t GetObjectCount() const { return mObjectCount; }
    // Levels visited by the last query (the height masks stop it early).
    int32_t GetLastLevelsVisited() const { return mLastLevels; }

private:
    friend class CMapQuadTreeObject;

    // The query's copy of the cells: per level, each cell's masks and where
    // its entries start in mFlatEntries (one cell more marks the end).
    struct FlatCell {
        uint32_t start;
        uint32_t ownMask;
        uint32_t subtreeMask;
    };
    void Flatten();
    // Adds the objects of a cell's entries that the query takes to mFound.
    void CollectCell(const CMapQuadTreeNode::QueryState& q, bool inner, uint8_t planes,
                     const CMapQuadTreeNode::Entry* begin, const CMapQuadTreeNode::Entry* end);
    // Threads the result list through the objects found; its head.
    CMapQuadTreeObject* LinkFound(uint32_t stamp);
    // The frustum planes that the objects below a cell may lie behind (see
    // the .cpp); planes is the set to look at, kOutside when every object
    // lies behind one of them.
    static constexpr uint8_t kOutside = 0x80;
    uint8_t PlanesOfCell(const CFrustum& frustum, int32_t level, int32_t x, int32_t y, uint32_t mask,
                         uint8_t planes) const;

    // Takes a filed object out of this tree.
    void Remove(CMapQuadTreeObject* object);
    CMapQuadTreeObject* Query(const Box3& box, CMapQuadTreeFilter* filter, const CFrustum* frustum);
    // Takes every filed object out of the nodes and the tree, chained
    // through their node links; returns the chain and leaves the object
    // count at 0.
    CMapQuadTreeObject* TakeAllObjects();

    std::unique_ptr<CMapQuadTreeNode[]> mLevels[kMaxDepth];
    // The planes of the cells of the last two levels a frustum query visited.
    std::unique_ptr<uint8_t[]> mPlaneScratch[2];
    std::vector<FlatCell> mFlatCells[kMaxDepth];
    std::vector<CMapQuadTreeNode::Entry> mFlatEntries;
    bool mFlatStale = true;
    // The objects the last query found, before they are linked.
    std::vector<CMapQuadTreeObject*> mFound;
    int32_t mObjectCount = 0;
    int32_t mLastLevels = 0;
};
