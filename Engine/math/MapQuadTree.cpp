#include "Engine/math/MapQuadTree.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <limits>
#include <memory>

#include "Engine/core/Logger.h"

// ---------------------------------------------------------------- object

CMapQuadTreeObject::~CMapQuadTreeObject()
{
    if (mpTree)
        mpTree->Remove(this);
}

uint32_t CMapQuadTreeObject::AttachToTree(CMapQuadTree* tree)
{
    DetachFromTree();
    return tree ? tree->Insert(this) : 0;
}

void CMapQuadTreeObject::DetachFromTree()
{
    if (mpTree)
        mpTree->Remove(this);
}

void CMapQuadTreeObject::LinkResult(CMapQuadTreeObject* previous, CMapQuadTreeObject* next)
{
    mpPrevResult = previous;
    mpNextResult = next;
    if (previous)
        previous->mpNextResult = this;
    if (next)
        next->mpPrevResult = this;
    mResultLinked = mpTree != nullptr;
    mResultStamp = mpTree ? mpTree->GetQueryStamp() : 0;
}

void CMapQuadTreeObject::ClearResult(uint32_t stamp)
{
    mpPrevResult = mpNextResult = nullptr;
    mResultLinked = true;
    mResultStamp = stamp;
}

void CMapQuadTreeObject::AppendResult(CMapQuadTreeObject* tail, uint32_t stamp)
{
    mpPrevResult = tail;
    mpNextResult = nullptr;
    tail->mpNextResult = this;
    mResultLinked = true;
    mResultStamp = stamp;
}

void CMapQuadTreeObject::CheckResultValid() const
{
    // A result list lives until the next query of its tree; walking it later
    // follows links that the newer query rewrote.
    assert((!mResultLinked || mResultStamp == mpTree->GetQueryStamp()) &&
           "map quadtree result list walked after a newer query of the same tree");
}

// ---------------------------------------------------------------- node

size_t CMapQuadTreeNode::EntryOf(const CMapQuadTreeObject* object) const
{
    const Entry* e = mEntries.data();
    size_t i = mEntries.size();
    while (i > 0 && e[i - 1].object != object)
        --i;
    assert(i > 0 && "a filed object has its entry in its node");
    return i - 1;
}

uint32_t CMapQuadTreeNode::AddObject(CMapQuadTreeObject* object, const QuadKey& key, const Box3& box)
{
    const uint32_t mask = HeightMask(key.z0, key.z1);
    const Entry entry{object, box, mask, object->mEnclosingLevel, object->mEnclosingX, object->mEnclosingY};
    if (object->mpNode == this) {
        object->mHeightMask = mask;
        mEntries[EntryOf(object)] = entry;
        RecomputeOwnMask();
        if (mpParent)
            mpParent->RecomputeUp();
    } else {
        if (object->mpNode)
            object->mpNode->RemoveObject(object);
        object->mpPrevInNode = nullptr;
        object->mpNextInNode = mpFirst;
        if (mpFirst)
            mpFirst->mpPrevInNode = object;
        mpFirst = object;
        mEntries.push_back(entry);
        mSubtreeMask |= mask;
        mOwnMask |= mask;
        if (mpParent)
            mpParent->AddMaskUp(mSubtreeMask);
        object->mHeightMask = mask;
    }
    object->mpNode = this;
    return mask;
}

void CMapQuadTreeNode::RemoveObject(CMapQuadTreeObject* object)
{
    if (object->mpNextInNode)
        object->mpNextInNode->mpPrevInNode = object->mpPrevInNode;
    if (object->mpPrevInNode)
        object->mpPrevInNode->mpNextInNode = object->mpNextInNode;
    if (mpFirst == object)
        mpFirst = object->mpNextInNode;
    object->mpPrevInNode = object->mpNextInNode = nullptr;
    mEntries.erase(mEntries.begin() + std::ptrdiff_t(EntryOf(object)));
    RecomputeOwnMask();
    if (mpParent)
        mpParent->RecomputeUp();
}

void CMapQuadTreeNode::RecomputeOwnMask()
{
    mOwnMask = 0;
    for (const Entry& e : mEntries)
        mOwnMask |= e.heightMask;
    RecomputeSubtreeMask();
}

void CMapQuadTreeNode::RecomputeSubtreeMask()
{
    uint32_t mask = mOwnMask;
    for (CMapQuadTreeNode* child : mpChildren) {
        if (child)
            mask |= child->GetSubtreeMask();
    }
    mSubtreeMask = mask;
}

void CMapQuadTreeNode::RecomputeUp()
{
    for (CMapQuadTreeNode* n = this; n; n = n->mpParent)
        n->RecomputeSubtreeMask();
}

void CMapQuadTreeNode::AddMaskUp(uint32_t mask)
{
    for (CMapQuadTreeNode* n = this; n; n = n->mpParent)
        n->mSubtreeMask |= mask;
}

namespace {

// Box3::Intersect without the overlap box, inline: the same comparisons.
inline bool Overlap(const Box3& a, const Box3& b)
{
    return (a.min.x > b.min.x ? a.min.x : b.min.x) <= (a.max.x < b.max.x ? a.max.x : b.max.x) &&
           (a.min.y > b.min.y ? a.min.y : b.min.y) <= (a.max.y < b.max.y ? a.max.y : b.max.y) &&
           (a.min.z > b.min.z ? a.min.z : b.min.z) <= (a.max.z < b.max.z ? a.max.z : b.max.z);
}

// False when the box lies wholly behind one of the planes given, as
// CFrustum::IntersectsBox tests each plane.
bool InFrontOfPlanes(const Box3& box, const CFrustum& frustum, uint8_t planes)
{
    for (int i = 0; i < 6; ++i) {
        if ((planes >> i & 1) && box.ClassifyPlane(frustum.GetPlane(i)) == 0)
            return false;
    }
    return true;
}

}  // namespace

// What one query tests each object against.
struct CMapQuadTreeNode::QueryState {
    const Box3& box;
    uint32_t mask;
    uint32_t stamp;
    CMapQuadTreeFilter* filter;
    const CFrustum* frustum;
    // Per level, the cells strictly inside the query's ground range lie
    // beyond xi, yi and before xb, yb.
    int32_t xi[CQuadGrid::kMaxDepth], xb[CQuadGrid::kMaxDepth];
    int32_t yi[CQuadGrid::kMaxDepth], yb[CQuadGrid::kMaxDepth];

    bool EnclosedInside(const Entry& e) const
    {
        const int32_t l = e.enclosingLevel;
        return e.enclosingX > xi[l] && e.enclosingX < xb[l] && e.enclosingY > yi[l] && e.enclosingY < yb[l];
    }
};

// Which frustum planes the objects filed in a cell or below it may lie
// behind. The cell's region holds every such object: the cell and the next
// one up in x and y, a key unit more, and the height slices of the mask
// given (a slice more). A plane the region lies wholly in front of can be
// left out of each object's test; a plane it lies wholly behind puts every
// object outside. Cells on the tree's edges, and slices 0 and 31, take
// objects clamped in from outside: there every plane given stays. Decisions
// keep a margin far above float rounding, so an object's own test could
// never have answered otherwise. Only the planes given are looked at: a
// region lies inside its parent's.
uint8_t CMapQuadTree::PlanesOfCell(const CFrustum& frustum, int32_t level, int32_t x, int32_t y,
                                   uint32_t mask, uint8_t planes) const
{
    const int32_t n = 1 << level;
    if (x == 0 || y == 0 || x >= n - 2 || y >= n - 2 || !mask || (mask & 1u) || (mask >> 31))
        return planes;
    const int32_t lo = __builtin_ctz(mask);
    const int32_t hi = HighestBit(mask);
    const Vector3 origin = Vector3(0.0f, 0.0f, 0.0f) - mOffset;
    const float cellX = mExtent.x / static_cast<float>(n), cellY = mExtent.y / static_cast<float>(n);
    const float slice = mExtent.z / 32.0f;
    const Vector3 mn(origin.x + static_cast<float>(x) * cellX - mExtent.x / 256.0f,
                     origin.y + static_cast<float>(y) * cellY - mExtent.y / 256.0f,
                     origin.z + static_cast<float>(lo - 1) * slice);
    const Vector3 mx(origin.x + static_cast<float>(x + 2) * cellX + mExtent.x / 256.0f,
                     origin.y + static_cast<float>(y + 2) * cellY + mExtent.y / 256.0f,
                     origin.z + static_cast<float>(hi + 2) * slice);
    uint8_t left = planes;
    for (int i = 0; i < 6; ++i) {
        if (!(planes >> i & 1))
            continue;
        const Plane3& p = frustum.GetPlane(i);
        const Vector3 nearCorner(p.a > 0.0f ? mn.x : mx.x, p.b > 0.0f ? mn.y : mx.y, p.c > 0.0f ? mn.z : mx.z);
        const Vector3 farCorner(p.a > 0.0f ? mx.x : mn.x, p.b > 0.0f ? mx.y : mn.y, p.c > 0.0f ? mx.z : mn.z);
        const float size = std::fabs(p.a) * std::max(std::fabs(mn.x), std::fabs(mx.x)) +
                           std::fabs(p.b) * std::max(std::fabs(mn.y), std::fabs(mx.y)) +
                           std::fabs(p.c) * std::max(std::fabs(mn.z), std::fabs(mx.z)) + std::fabs(p.d);
        if (!(size < std::numeric_limits<float>::max()))
            return planes;
        const float margin = 1e-4f * size;
        if (p.DotCoord(farCorner) < -margin)
            return kOutside;
        if (p.DotCoord(nearCorner) > margin)
            left &= uint8_t(~(1u << i));
    }
    return left;
}

// ---------------------------------------------------------------- tree

CMapQuadTree::~CMapQuadTree()
{
    Free();
}

CMapQuadTreeObject* CMapQuadTree::TakeAllObjects()
{
    CMapQuadTreeObject* chain = nullptr;
    for (int32_t level = 0; level < mDepth; ++level) {
        const int32_t count = 1 << (2 * level);
        for (int32_t i = 0; i < count; ++i) {
            CMapQuadTreeNode& node = mLevels[level][i];
            while (CMapQuadTreeObject* o = node.mpFirst) {
                node.mpFirst = o->mpNextInNode;
                o->mpPrevInNode = nullptr;
                o->mpNode = nullptr;
                o->mpTree = nullptr;
                o->mResultLinked = false;
                o->mpNextInNode = chain;
                chain = o;
            }
            node.mEntries.clear();
        }
    }
    mObjectCount = 0;
    mFlatStale = true;
    return chain;
}

void CMapQuadTree::Free()
{
    // Objects still filed let go of the tree, so nothing points into freed
    // nodes and their destructors do not reach this tree again.
    CMapQuadTreeObject* chain = TakeAllObjects();
    while (chain) {
        CMapQuadTreeObject* next = chain->mpNextInNode;
        chain->mpNextInNode = nullptr;
        chain = next;
    }
    for (auto& level : mLevels)
        level.reset();
    for (auto& cells : mFlatCells)
        cells.clear();
    mFlatEntries.clear();
    mFlatStale = true;
    mDepth = 0;
    ++mQueryStamp;
}

int32_t CMapQuadTree::Init(const Box3& box, int32_t depth)
{
    if (!CanBuild(box, depth, u"CMapQuadTree::Init"))
        return -1;
    CMapQuadTreeObject* chain = TakeAllObjects();
    for (auto& level : mLevels)
        level.reset();
    SetBox(box, depth);
    for (int32_t level = 0; level < mDepth; ++level) {
        const int32_t count = 1 << (2 * level);
        mLevels[level] = std::make_unique<CMapQuadTreeNode[]>(count);
        mNodeBytes += static_cast<int32_t>(count * sizeof(CMapQuadTreeNode));
    }
    // A level's range covers at most all its cells.
    for (auto& scratch : mPlaneScratch)
        scratch = std::make_unique<uint8_t[]>(size_t(1) << (2 * (mDepth - 1)));
    for (int32_t level = 0; level < mDepth; ++level) {
        const int32_t n = 1 << level;
        for (int32_t y = 0; y < n; ++y) {
            for (int32_t x = 0; x < n; ++x) {
                CMapQuadTreeNode& node = mLevels[level][y * n + x];
                node.mpParent = GetNode(level - 1, x / 2, y / 2);
                node.mpChildren[0] = GetNode(level + 1, 2 * x, 2 * y);
                node.mpChildren[1] = GetNode(level + 1, 2 * x + 1, 2 * y);
                node.mpChildren[2] = GetNode(level + 1, 2 * x, 2 * y + 1);
                node.mpChildren[3] = GetNode(level + 1, 2 * x + 1, 2 * y + 1);
            }
        }
    }
    // Objects that were filed stay filed, now in the new levels.
    while (chain) {
        CMapQuadTreeObject* next = chain->mpNextInNode;
        chain->mpNextInNode = nullptr;
        Insert(chain);
        chain = next;
    }
    return 0;
}

CMapQuadTreeNode* CMapQuadTree::GetNode(int32_t level, int32_t x, int32_t y) const
{
    if (level < 0 || level >= mDepth)
        return nullptr;
    const int32_t n = 1 << level;
    if (x < 0 || y < 0 || x >= n || y >= n)
        return nullptr;
    return &mLevels[level][y * n + x];
}

CMapQuadTreeNode* CMapQuadTree::GetNodeForKey(const QuadKey& key) const
{
    int32_t level, x, y;
    GetCell(key, level, x, y);
    return GetNode(level, x, y);
}

uint32_t CMapQuadTree::Insert(CMapQuadTreeObject* object)
{
    if (!object)
        return 0;
    if (object->mpTree && object->mpTree != this)
        object->mpTree->Remove(object);
    const Box3* box = object->GetBox();
    const QuadKey key = box ? GetKey(*box) : QuadKey();
    CMapQuadTreeNode* node = mDepth && box ? GetNodeForKey(key) : nullptr;
    if (!node) {
        LOG_ERROR(kLogMain, String(box ? u"CMapQuadTree::Insert: the tree is not built\n"
                                       : u"CMapQuadTree::Insert: the object has no box\n"));
        if (object->mpTree == this)
            Remove(object);
        return 0;
    }
    if (object->mpTree != this) {
        object->mpTree = this;
        ++mObjectCount;
    }
    mFlatStale = true;
    int32_t level, x, y;
    GetEnclosingCell(key, level, x, y);
    object->mEnclosingLevel = static_cast<int8_t>(level);
    object->mEnclosingX = static_cast<uint8_t>(x);
    object->mEnclosingY = static_cast<uint8_t>(y);
    return node->AddObject(object, key, *box);
}

void CMapQuadTree::Remove(CMapQuadTreeObject* object)
{
    if (object->mpTree != this)
        return;
    if (object->mpNode) {
        object->mpNode->RemoveObject(object);
        object->mpNode = nullptr;
    }
    --mObjectCount;
    mFlatStale = true;
    // An object leaving while it sits in the newest result list is bridged
    // over, so a walk over that list never reaches it; it keeps its own links
    // so that a walk standing on it can go on.
    if (object->mResultLinked && object->mResultStamp == mQueryStamp) {
        if (object->mpPrevResult && object->mpPrevResult->mpNextResult == object)
            object->mpPrevResult->mpNextResult = object->mpNextResult;
        if (object->mpNextResult && object->mpNextResult->mpPrevResult == object)
            object->mpNextResult->mpPrevResult = object->mpPrevResult;
    }
    object->mResultLinked = false;
    object->mpTree = nullptr;
}

CMapQuadTreeObject* CMapQuadTree::QueryBox(const Box3& box, const CFrustum* frustum)
{
    return Query(box, nullptr, frustum);
}

CMapQuadTreeObject* CMapQuadTree::QueryBoxFiltered(const Box3& box, CMapQuadTreeFilter* filter,
                                                   const CFrustum* frustum)
{
    if (!filter) {
        mLastLevels = 0;
        return nullptr;
    }
    return Query(box, filter, frustum);
}

CMapQuadTreeObject* CMapQuadTree::Query(const Box3& box, CMapQuadTreeFilter* filter,
                                        const CFrustum* frustum)
{
    ++mQueryStamp;
    mLastLevels = 0;
    if (!mDepth)
        return nullptr;
    if (mFlatStale)
        Flatten();
    const QuadQueryRange r = GetQueryRange(box);
    // The slices of the box's key, widened by the slices that a box touching
    // it on a slice boundary occupies.
    const QuadKey key = GetKey(box);
    CMapQuadTreeNode::QueryState q{box,
                                   HeightMask(key.z0 < r.z0 ? key.z0 : r.z0, key.z1 > r.z1 ? key.z1 : r.z1),
                                   mQueryStamp, filter, frustum, {}, {}, {}, {}};
    for (int32_t level = 0; level < mDepth; ++level) {
        const int32_t shift = 8 - level;
        q.xi[level] = r.ix0 >> shift;
        q.xb[level] = r.x1 >> shift;
        q.yi[level] = r.iy0 >> shift;
        q.yb[level] = r.y1 >> shift;
    }
    mFound.clear();

    // The frustum planes of each cell of the level above, by the cell's
    // place in that level's range; a cell's objects and all below it need
    // no more than its planes.
    uint8_t* above = mPlaneScratch[0].get();
    uint8_t* here = mPlaneScratch[1].get();
    int32_t aboveX = 0, aboveY = 0, aboveWidth = 1;
    const CMapQuadTreeNode::Entry* entries = mFlatEntries.data();
    for (int32_t level = 0; level < mDepth; ++level) {
        const int32_t n = 1 << level;
        // Objects reach from their cell into the next one up in x and y, so
        // the range starts one cell further down.
        const int32_t xa = std::max((r.x0 >> (8 - level)) - 1, 0), xb = q.xb[level];
        const int32_t ya = std::max((r.y0 >> (8 - level)) - 1, 0), yb = q.yb[level];
        const int32_t xi = q.xi[level], yi = q.yi[level];
        const int32_t width = xb - xa + 1;
        bool live = false;
        ++mLastLevels;
        for (int32_t y = ya; y <= yb; ++y) {
            const FlatCell* row = mFlatCells[level].data() + y * n;
            for (int32_t x = xa; x <= xb; ++x) {
                const FlatCell& cell = row[x];
                if (!(cell.subtreeMask & q.mask))
                    continue;
                live = true;
                uint8_t planes = 0;
                if (frustum) {
                    planes = level ? above[(y / 2 - aboveY) * aboveWidth + (x / 2 - aboveX)] : uint8_t(0x3F);
                    if (planes && planes != kOutside)
                        planes = PlanesOfCell(*frustum, level, x, y, cell.subtreeMask, planes);
                    here[(y - ya) * width + (x - xa)] = planes;
                }
                if (!(cell.ownMask & q.mask) || planes == kOutside)
                    continue;
                // An object's lower corner lies in its cell: in a cell
                // strictly inside the range it meets the box in x and y.
                const bool inner = x > xi && x < xb && y > yi && y < yb;
                CollectCell(q, inner, planes, entries + cell.start, entries + row[x + 1].start);
            }
        }
        // Nothing below this level's cells lies in the band.
        if (!live)
            break;
        std::swap(above, here);
        aboveX = xa;
        aboveY = ya;
        aboveWidth = width;
    }
    return LinkFound(q.stamp);
}

void CMapQuadTree::CollectCell(const CMapQuadTreeNode::QueryState& q, bool inner, uint8_t planes,
                               const CMapQuadTreeNode::Entry* begin, const CMapQuadTreeNode::Entry* end)
{
    for (const CMapQuadTreeNode::Entry* e = begin; e != end; ++e) {
        CMapQuadTreeObject* o = e->object;
        if (q.filter && !q.filter->Accept(o))
            continue;
        if (!(e->heightMask & q.mask))
            continue;
        const Box3& b = e->box;
        // An object whose enclosing cell lies inside the query's ground range
        // is taken by its height slices alone. Any other gets the box test;
        // in a cell inside the range it already meets the box in x and y.
        if (!q.EnclosedInside(*e)) {
            if (inner ? b.min.z > q.box.max.z || b.max.z < q.box.min.z : !Overlap(q.box, b))
                continue;
        }
        // CFrustum::IntersectsBox, on the planes the cell may lie behind:
        // the object lies in front of all the others.
        if (planes && !InFrontOfPlanes(b, *q.frustum, planes))
            continue;
        mFound.push_back(o);
    }
}

// The objects found lie anywhere in memory: they are linked in order with
// each one's links asked for some objects ahead, so that the cache misses
// overlap instead of coming one after another.
CMapQuadTreeObject* CMapQuadTree::LinkFound(uint32_t stamp)
{
    constexpr size_t kAhead = 16;
    const size_t count = mFound.size();
    CMapQuadTreeObject* const* found = mFound.data();
    for (size_t i = 0; i < std::min(kAhead, count); ++i)
        __builtin_prefetch(&found[i]->mResultStamp, 1);
    for (size_t i = 0; i < count; ++i) {
        if (i + kAhead < count)
            __builtin_prefetch(&found[i + kAhead]->mResultStamp, 1);
        if (i == 0)
            found[0]->ClearResult(stamp);
        else
            found[i]->AppendResult(found[i - 1], stamp);
    }
    return count ? found[0] : nullptr;
}

// Lays out every cell's entries level by level in row order, each cell's in
// its list order, for the queries to read.
void CMapQuadTree::Flatten()
{
    mFlatEntries.clear();
    for (int32_t level = 0; level < mDepth; ++level) {
        const size_t count = size_t(1) << (2 * level);
        std::vector<FlatCell>& cells = mFlatCells[level];
        cells.resize(count + 1);
        for (size_t i = 0; i < count; ++i) {
            const CMapQuadTreeNode& node = mLevels[level][i];
            cells[i] = {uint32_t(mFlatEntries.size()), node.mOwnMask, node.mSubtreeMask};
            mFlatEntries.insert(mFlatEntries.end(), node.mEntries.rbegin(), node.mEntries.rend());
        }
        cells[count] = {uint32_t(mFlatEntries.size()), 0, 0};
    }
    mFlatStale = false;
}

