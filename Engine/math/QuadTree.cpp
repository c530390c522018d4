#include "Engine/math/QuadTree.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <limits>
#include <utility>

#include "Engine/core/Logger.h"

// ---------------------------------------------------------------- helpers

int32_t HighestBit(uint32_t v)
{
    return 31 - __builtin_clz(v);
}

uint32_t HeightMask(int32_t z0, int32_t z1)
{
    const uint32_t upTo = z1 >= 31 ? 0xFFFFFFFFu : (1u << (z1 + 1)) - 1u;
    const uint32_t below = (1u << z0) - 1u;
    return upTo & ~below;
}

namespace {

int32_t Clamp(int32_t v, int32_t lo, int32_t hi)
{
    return v < lo ? lo : (v > hi ? hi : v);
}

// Box translated by offset and scaled into key units, single precision.
void ToKeySpace(const Box3& box, const Vector3& offset, const Vector3& scale, Vector3& mn, Vector3& mx)
{
    Box3 b = box;
    b.Translate(offset);
    mn = Vector3(b.min.x * scale.x, b.min.y * scale.y, b.min.z * scale.z);
    mx = Vector3(b.max.x * scale.x, b.max.y * scale.y, b.max.z * scale.z);
}

// Closed test of a segment against a rectangle (slab clipping); bounds may
// be infinite. Used only to prune the segment query, so it errs on the side
// of entering a cell.
bool SegmentTouchesRect(const Segment2d& s, const Rect2d& r)
{
    double t0 = 0.0;
    double t1 = 1.0;
    const double d[2] = {s.b.x - s.a.x, s.b.y - s.a.y};
    const double p[2] = {s.a.x, s.a.y};
    const double lo[2] = {r.minX, r.minY};
    const double hi[2] = {r.maxX, r.maxY};
    for (int k = 0; k < 2; ++k) {
        if (d[k] == 0.0) {
            if (p[k] < lo[k] || p[k] > hi[k])
                return false;
            continue;
        }
        double ta = (lo[k] - p[k]) / d[k];
        double tb = (hi[k] - p[k]) / d[k];
        if (ta > tb)
            std::swap(ta, tb);
        if (ta > t0)
            t0 = ta;
        if (tb < t1)
            t1 = tb;
        if (t0 > t1)
            return false;
    }
    return true;
}

// The box over a ground rectangle from zMin to zMax, in single precision.
Box3 BoxOverRect(const Rect2d& r, float zMin, float zMax)
{
    return Box3(Vector3(static_cast<float>(r.minX), static_cast<float>(r.minY), zMin),
                Vector3(static_cast<float>(r.maxX), static_cast<float>(r.maxY), zMax));
}

// Appends an accepted item to a result list.
void Append(CQuadTreeItem* item, CQuadTreeItem*& head, CQuadTreeItem*& tail)
{
    if (!tail) {
        item->UnlinkResult();
        head = item;
    } else {
        item->LinkResult(tail, nullptr);
    }
    tail = item;
}

}  // namespace

QuadKey QuadKey::Compute(const Box3& box, const Vector3& offset, const Vector3& scale)
{
    Vector3 mn, mx;
    ToKeySpace(box, offset, scale, mn, mx);
    mx -= Vector3(0.01f, 0.01f, 0.01f);
    if (mn.x > mx.x) mx.x = mn.x;
    if (mn.y > mx.y) mx.y = mn.y;
    if (mn.z > mx.z) mx.z = mn.z;

    QuadKey k;
    k.x0 = Clamp(FloorToInt(mn.x), 0, 254);
    k.y0 = Clamp(FloorToInt(mn.y), 0, 254);
    k.z0 = Clamp(FloorToInt(mn.z), 0, 30);
    const int32_t x1 = FloorToInt(mx.x);
    const int32_t y1 = FloorToInt(mx.y);
    const int32_t z1 = FloorToInt(mx.z);
    k.x1 = x1 < k.x0 + 1 ? k.x0 + 1 : (x1 > 255 ? 255 : x1);
    k.y1 = y1 < k.y0 + 1 ? k.y0 + 1 : (y1 > 255 ? 255 : y1);
    k.z1 = z1 < k.z0 + 1 ? k.z0 + 1 : (z1 > 31 ? 31 : z1);
    return k;
}

// ---------------------------------------------------------------- grid

bool CQuadGrid::CanBuild(const Box3& box, int32_t depth, const char16_t* who)
{
    const Vector3 extent = box.max - box.min;
    if (depth < 1 || depth > kMaxDepth || !(extent.x > 0.0f) || !(extent.y > 0.0f) ||
        !std::isfinite(extent.x) || !std::isfinite(extent.y) || !std::isfinite(extent.z)) {
        LOG_ERROR(kLogMain, Format(u"%s: cannot build depth %d over a box of %g x %g x %g\n", who,
                                   depth, extent.x, extent.y, extent.z));
        return false;
    }
    return true;
}

void CQuadGrid::SetBox(const Box3& box, int32_t depth)
{
    const Vector3 extent = box.max - box.min;
    mDepth = depth;
    mExtent = extent;
    mOffset = Vector3(0.0f, 0.0f, 0.0f) - box.min;
    // A flat box has one height slice for everything.
    mScale = Vector3(256.0f / extent.x, 256.0f / extent.y, extent.z > 0.0f ? 32.0f / extent.z : 0.0f);
    mNodeBytes = 0;
    ++mQueryStamp;
}

void CQuadGrid::GetEnclosingCell(const QuadKey& key, int32_t& level, int32_t& x, int32_t& y) const
{
    const uint32_t cx = static_cast<uint32_t>(key.x0 ^ key.x1);
    const uint32_t cy = static_cast<uint32_t>(key.y0 ^ key.y1);
    const uint32_t c = cx > cy ? cx : cy;
    const int32_t bits = c ? HighestBit(c) + 1 : 0;
    level = 8 - bits;
    if (level > mDepth - 1)
        level = mDepth - 1;
    x = key.x1 >> (8 - level);
    y = key.y1 >> (8 - level);
}

void CQuadGrid::GetCell(const QuadKey& key, int32_t& level, int32_t& x, int32_t& y) const
{
    // Coarser cells only bring the two ends closer, so the first shift that
    // fits holds on every level above it too.
    int32_t shift = 1;
    while (shift < 8 && ((key.x1 >> shift) - (key.x0 >> shift) > 1 || (key.y1 >> shift) - (key.y0 >> shift) > 1))
        ++shift;
    level = 8 - shift;
    if (level > mDepth - 1)
        level = mDepth - 1;
    x = key.x0 >> (8 - level);
    y = key.y0 >> (8 - level);
}

QuadQueryRange CQuadGrid::GetQueryRange(const Box3& box) const
{
    Vector3 mn, mx;
    ToKeySpace(box, mOffset, mScale, mn, mx);
    QuadQueryRange r;
    // An item's key maximum sits 0.01 below its true maximum, so an item
    // touching the query's minimum face may sit one key lower than the face.
    r.x0 = Clamp(FloorToInt(mn.x - 0.01f), 0, 255);
    r.y0 = Clamp(FloorToInt(mn.y - 0.01f), 0, 255);
    r.z0 = Clamp(FloorToInt(mn.z - 0.01f), 0, 31);
    r.x1 = Clamp(FloorToInt(mx.x), 0, 255);
    r.y1 = Clamp(FloorToInt(mx.y), 0, 255);
    r.z1 = Clamp(FloorToInt(mx.z), 0, 31);
    r.ix0 = Clamp(FloorToInt(mn.x), 0, 255);
    r.iy0 = Clamp(FloorToInt(mn.y), 0, 255);
    return r;
}

// ---------------------------------------------------------------- item

CQuadTreeItem::CQuadTreeItem(const CQuadTreeItem& other)
    : mBounds(other.mBounds), mPosition(other.mPosition), mExtraBox(other.mExtraBox),
      mKind(other.mKind)
{
}

CQuadTreeItem& CQuadTreeItem::operator=(const CQuadTreeItem& other)
{
    mPosition = other.mPosition;
    mExtraBox = other.mExtraBox;
    mBounds = other.mBounds;
    mKind = other.mKind;
    return *this;
}

CQuadTreeItem::~CQuadTreeItem()
{
    Remove();
}

void CQuadTreeItem::Insert(CQuadTree* tree)
{
    Remove();
    if (tree)
        tree->Insert(this);
}

void CQuadTreeItem::Remove()
{
    if (mpNode) {
        mpNode->RemoveItem(this);
        mpNode = nullptr;
    }
    if (mpTree) {
        --mpTree->mItemCount;
        // When the item sits in the newest result list of its tree, close the
        // gap so a walk over that list never reaches a departed item. The
        // item keeps its own links, so a walk standing on it can go on.
        if (mResultLinked && mResultStamp == mpTree->mQueryStamp) {
            if (mpPrevResult && mpPrevResult->mpNextResult == this)
                mpPrevResult->mpNextResult = mpNextResult;
            if (mpNextResult && mpNextResult->mpPrevResult == this)
                mpNextResult->mpPrevResult = mpPrevResult;
        }
    }
    mResultLinked = false;
    mpTree = nullptr;
    mpNext = mpPrev = nullptr;
}

void CQuadTreeItem::Update()
{
    if (mpTree)
        mpTree->Insert(this);
}

void CQuadTreeItem::LinkResult(CQuadTreeItem* previous, CQuadTreeItem* next)
{
    mpPrevResult = previous;
    mpNextResult = next;
    if (previous)
        previous->mpNextResult = this;
    if (next)
        next->mpPrevResult = this;
    StampResult(mpTree ? mpTree->mQueryStamp : 0);
}

void CQuadTreeItem::UnlinkResult()
{
    mpPrevResult = mpNextResult = nullptr;
    StampResult(mpTree ? mpTree->mQueryStamp : 0);
}

void CQuadTreeItem::StampResult(uint32_t stamp)
{
    mResultLinked = mpTree != nullptr;
    mResultStamp = stamp;
}

void CQuadTreeItem::CheckResultValid() const
{
    // A result list lives until the next query of its tree; walking it later
    // follows links that the newer query rewrote.
    assert((!mResultLinked || mResultStamp == mpTree->GetQueryStamp()) &&
           "quadtree result list walked after a newer query of the same tree");
}

// ---------------------------------------------------------------- circle

void Circle2d::Set(const Point2d& c, double r)
{
    centre = c;
    radius = r;
    radiusSq = r * r;
    bounds = Rect2d{c.x - r, c.y - r, c.x + r, c.y + r};
}

bool Circle2d::Contains(float x, float y) const
{
    if (x < bounds.minX || x > bounds.maxX || y < bounds.minY || y > bounds.maxY)
        return false;
    return ContainsXY(x, y);
}

bool Circle2d::ContainsPoint(const Point2d& p) const
{
    const double dx = centre.x - p.x;
    const double dy = centre.y - p.y;
    return dx * dx + dy * dy < radiusSq;
}

bool Circle2d::ContainsXY(float x, float y) const
{
    return ContainsPoint({x, y});
}

bool Circle2d::IntersectsRect(const Rect2d& r) const
{
    const double ix0 = r.minX > bounds.minX ? r.minX : bounds.minX;
    const double ix1 = r.maxX < bounds.maxX ? r.maxX : bounds.maxX;
    const double iy0 = r.minY > bounds.minY ? r.minY : bounds.minY;
    const double iy1 = r.maxY < bounds.maxY ? r.maxY : bounds.maxY;
    if (ix0 > ix1 || iy0 > iy1)
        return false;
    if (r.minX < centre.x && centre.x < r.maxX)
        return true;
    if (r.minY < centre.y && centre.y < r.maxY)
        return true;
    if (ContainsPoint({r.minX, r.minY}) || ContainsPoint({r.maxX, r.maxY}))
        return true;
    if (ContainsXY(static_cast<float>(r.minX), static_cast<float>(r.maxY)) ||
        ContainsXY(static_cast<float>(r.maxX), static_cast<float>(r.minY)))
        return true;
    return false;
}

// ---------------------------------------------------------------- node

void CQuadTreeNode::Init(const Rect2d& cell, CQuadTreeNode* parent, CQuadTreeNode* c0,
                         CQuadTreeNode* c1, CQuadTreeNode* c2, CQuadTreeNode* c3)
{
    mCell = cell;
    mpParent = parent;
    mpChildren[0] = c0;
    mpChildren[1] = c1;
    mpChildren[2] = c2;
    mpChildren[3] = c3;
}

void CQuadTreeNode::AddItem(CQuadTreeItem* item)
{
    if (item->mpNode == this)
        return;
    if (item->mpNode)
        item->mpNode->RemoveItem(item);
    item->mpPrev = nullptr;
    item->mpNext = mpFirst;
    if (mpFirst)
        mpFirst->mpPrev = item;
    else if (mpOccupiedWord)
        *mpOccupiedWord |= mOccupiedBit;
    mpFirst = item;
    ++mCount;
    item->mpNode = this;
}

void CQuadTreeNode::RemoveItem(CQuadTreeItem* item)
{
    if (item->mpNext)
        item->mpNext->mpPrev = item->mpPrev;
    if (item->mpPrev)
        item->mpPrev->mpNext = item->mpNext;
    if (mpFirst == item)
        mpFirst = item->mpNext;
    if (!mpFirst && mpOccupiedWord)
        *mpOccupiedWord &= ~mOccupiedBit;
    item->mpNext = item->mpPrev = nullptr;
    --mCount;
}

void CQuadTreeNode::CollectBox(const Box3& box, const CFrustum* frustum, List& head, List& tail)
{
    for (CQuadTreeItem* it = mpFirst; it; it = it->mpNext) {
        __builtin_prefetch(it->mpNext);
        // Box3::Intersect without the overlap box: touching counts.
        const Box3& b = it->mBounds;
        if (b.min.x <= box.max.x && b.max.x >= box.min.x && b.min.y <= box.max.y &&
            b.max.y >= box.min.y && b.min.z <= box.max.z && b.max.z >= box.min.z &&
            (!frustum || frustum->IntersectsBox(b)))
            Append(it, head, tail);
    }
}

void CQuadTreeNode::CollectInner(float zMin, float zMax, const CFrustum* frustum, List& head, List& tail)
{
    for (CQuadTreeItem* it = mpFirst; it; it = it->mpNext) {
        __builtin_prefetch(it->mpNext);
        if (it->mBounds.min.z <= zMax && it->mBounds.max.z >= zMin &&
            (!frustum || frustum->IntersectsBox(it->mBounds)))
            Append(it, head, tail);
    }
}

void CQuadTreeNode::CollectSegment(const Segment2d& segment, List& head, List& tail)
{
    for (CQuadTreeItem* it = mpFirst; it; it = it->mpNext) {
        if (RectFromBox3(it->mBounds).IntersectsSegment(segment))
            Append(it, head, tail);
    }
}

void CQuadTreeNode::CollectCircle(const Circle2d& circle, List& head, List& tail)
{
    for (CQuadTreeItem* it = mpFirst; it; it = it->mpNext) {
        if (circle.IntersectsRect(RectFromBox3(it->mBounds)))
            Append(it, head, tail);
    }
}

void CQuadTreeNode::CollectCirclePoints(const Circle2d& circle, List& head, List& tail)
{
    for (CQuadTreeItem* it = mpFirst; it; it = it->mpNext) {
        if (circle.Contains(it->mPosition.x, it->mPosition.y))
            Append(it, head, tail);
    }
}

// ---------------------------------------------------------------- tree

CQuadTree::~CQuadTree()
{
    Free();
}

CQuadTreeItem* CQuadTree::TakeAllItems()
{
    CQuadTreeItem* chain = nullptr;
    // An empty tree's cells are all empty: nothing to walk.
    if (mItemCount == 0)
        return chain;
    for (int32_t level = 0; level < mDepth; ++level) {
        const int32_t count = 1 << (2 * level);
        for (int32_t i = 0; i < count; ++i) {
            CQuadTreeNode& node = mLevels[level][i];
            while (CQuadTreeItem* item = node.mpFirst) {
                node.RemoveItem(item);
                item->mpNode = nullptr;
                item->mpTree = nullptr;
                item->mResultLinked = false;
                item->mpNext = chain;
                chain = item;
            }
        }
    }
    mItemCount = 0;
    return chain;
}

void CQuadTree::Clear()
{
    // Items still filed let go of the tree: nothing may point into freed
    // nodes, and their destructors must not reach this tree again.
    CQuadTreeItem* chain = TakeAllItems();
    while (chain) {
        CQuadTreeItem* next = chain->mpNext;
        chain->mpNext = nullptr;
        chain = next;
    }
    mDepth = 0;
    ++mQueryStamp;
}

void CQuadTree::Free()
{
    Clear();
    for (auto& level : mLevels)
        level.reset();
    for (auto& map : mOccupied)
        map.reset();
    mLaidOutDepth = 0;
}

bool CQuadTree::Build(const Box3& box, int32_t depth)
{
    if (!CanBuild(box, depth, u"CQuadTree::Build"))
        return false;
    // An empty tree built over this box already: its cells would come out
    // the same.
    if (mItemCount == 0 && mDepth == depth && mLevels[0] && mOffset == Vector3(0.0f, 0.0f, 0.0f) - box.min &&
        mExtent == box.max - box.min) {
        ++mQueryStamp;
        return true;
    }
    CQuadTreeItem* chain = TakeAllItems();
    // A level's size does not depend on the box: the levels kept are emptied
    // above and set up afresh by Allocate, which spares a load the page
    // faults of new arrays.
    for (int32_t level = depth; level < kMaxDepth; ++level) {
        mLevels[level].reset();
        mOccupied[level].reset();
    }
    SetBox(box, depth);
    Allocate(box);
    // Items that were filed stay filed, now in the new levels.
    while (chain) {
        CQuadTreeItem* next = chain->mpNext;
        chain->mpNext = nullptr;
        Insert(chain);
        chain = next;
    }
    return true;
}

void CQuadTree::Allocate(const Box3& box)
{
    bool fresh = false;
    for (int32_t level = 0; level < mDepth; ++level) {
        const int32_t count = 1 << (2 * level);
        if (!mLevels[level]) {
            mLevels[level] = std::make_unique<CQuadTreeNode[]>(count);
            fresh = true;
        }
        mNodeBytes += static_cast<int32_t>(count * sizeof(CQuadTreeNode));
        // Every item was taken out before: no cell is occupied.
        const size_t words = size_t(OccupancyWords(level)) << level;
        if (!mOccupied[level]) {
            mOccupied[level] = std::make_unique<uint64_t[]>(words);
            fresh = true;
        }
        std::fill_n(mOccupied[level].get(), words, uint64_t(0));
    }
    // Levels kept from a tree over this very box and depth hold these
    // cells, links and reaches already: a level reload skips the walk.
    if (!fresh && mLaidOutDepth == mDepth && mLaidOutBox.min == box.min && mLaidOutBox.max == box.max)
        return;
    mLaidOutDepth = 0;
    // Items reach into the next cell up in x and y, and stick out by up to
    // one key unit more (the 0.01 key fudge and float rounding); cells on the
    // tree's edge, and the last two of a row or column, also hold items
    // clamped in from outside.
    const double reachX = 1.0 / mScale.x;
    const double reachY = 1.0 / mScale.y;
    const double inf = std::numeric_limits<double>::infinity();
    for (int32_t level = 0; level < mDepth; ++level) {
        const int32_t n = 1 << level;
        const float inv = 1.0f / static_cast<float>(n);
        const Vector3 cellSize = mExtent * inv;
        float cy = box.min.y;
        for (int32_t y = 0; y < n; ++y) {
            float cx = box.min.x;
            for (int32_t x = 0; x < n; ++x) {
                const Rect2d cell{cx, cy, static_cast<double>(cx + cellSize.x),
                                  static_cast<double>(cy + cellSize.y)};
                CQuadTreeNode* kids[4] = {nullptr, nullptr, nullptr, nullptr};
                if (level + 1 < mDepth) {
                    kids[0] = GetNode(level + 1, 2 * x, 2 * y);
                    kids[1] = GetNode(level + 1, 2 * x + 1, 2 * y);
                    kids[2] = GetNode(level + 1, 2 * x, 2 * y + 1);
                    kids[3] = GetNode(level + 1, 2 * x + 1, 2 * y + 1);
                }
                CQuadTreeNode& node = mLevels[level][y * n + x];
                node.Init(cell, level ? GetNode(level - 1, x / 2, y / 2) : nullptr, kids[0], kids[1],
                          kids[2], kids[3]);
                node.mpOccupiedWord = &mOccupied[level][size_t(y * OccupancyWords(level) + x / 64)];
                node.mOccupiedBit = uint64_t(1) << (x % 64);
                node.mReach = Rect2d{x == 0 ? -inf : cell.minX - reachX,
                                     y == 0 ? -inf : cell.minY - reachY,
                                     x >= n - 2 ? inf : cell.maxX + cellSize.x + reachX,
                                     y >= n - 2 ? inf : cell.maxY + cellSize.y + reachY};
                cx += cellSize.x;
            }
            cy += cellSize.y;
        }
    }
    mLaidOutBox = box;
    mLaidOutDepth = mDepth;
}

CQuadTreeNode* CQuadTree::GetNode(int32_t level, int32_t x, int32_t y) const
{
    if (level < 0 || level >= mDepth)
        return nullptr;
    const int32_t n = 1 << level;
    if (x < 0 || y < 0 || x >= n || y >= n)
        return nullptr;
    return &mLevels[level][y * n + x];
}

bool CQuadTree::IsCellOccupied(int32_t level, int32_t x, int32_t y) const
{
    if (!GetNode(level, x, y))
        return false;
    return (mOccupied[level][size_t(y * OccupancyWords(level) + x / 64)] >> (x % 64)) & 1;
}

CQuadTreeNode* CQuadTree::GetNodeForKey(const QuadKey& key) const
{
    int32_t level, x, y;
    GetCell(key, level, x, y);
    return GetNode(level, x, y);
}

bool CQuadTree::Insert(CQuadTreeItem* item)
{
    if (!item)
        return false;
    // Filed here by this very box, in this layout (a new layout takes every
    // item out first): the key would pick the node it is in.
    if (item->mpTree == this && item->mpNode && item->mBounds.min == item->mFiledBounds.min &&
        item->mBounds.max == item->mFiledBounds.max)
        return true;
    if (item->mpTree != this)
        item->Remove();
    CQuadTreeNode* node = mDepth ? GetNodeForKey(GetKey(item->mBounds)) : nullptr;
    if (!node) {
        LOG_ERROR(kLogMain, String(u"CQuadTree::Insert: the tree is not built\n"));
        return false;
    }
    if (!item->mpTree) {
        item->mpTree = this;
        ++mItemCount;
    }
    node->AddItem(item);
    item->mFiledBounds = item->mBounds;
    return true;
}

// Items lie anywhere in memory, so walking a node's list waits for one cache
// miss after another. Stepping through the lists of a row of cells side by
// side first lets the misses of different lists overlap; the walk that
// follows then finds the items in the cache, both lines of what a query
// touches when they straddle two.
void CQuadTree::WarmRow(CQuadTreeNode* const* cells, int32_t count)
{
    const CQuadTreeItem* cursor[257];
    int32_t live = 0;
    for (int32_t i = 0; i < count; ++i)
        cursor[live++] = cells[i]->GetFirstItem();
    while (live > 0) {
        int32_t kept = 0;
        for (int32_t i = 0; i < live; ++i) {
            __builtin_prefetch(&cursor[i]->mResultLinked, 1);
            if (const CQuadTreeItem* next = cursor[i]->mpNext)
                cursor[kept++] = next;
        }
        live = kept;
    }
}

template <typename Collect>
void CQuadTree::VisitRange(const QuadQueryRange& r, Collect&& collect)
{
    for (int32_t level = 0; level < mDepth; ++level) {
        const int32_t shift = 8 - level;
        const int32_t n = 1 << level;
        const int32_t words = OccupancyWords(level);
        // One cell further down: its items may reach up into the range.
        const int32_t xa = std::max((r.x0 >> shift) - 1, 0), xb = r.x1 >> shift;
        const int32_t ya = std::max((r.y0 >> shift) - 1, 0), yb = r.y1 >> shift;
        const int32_t xi = r.ix0 >> shift, yi = r.iy0 >> shift;
        for (int32_t y = ya; y <= yb; ++y) {
            // The occupied cells of the row's range, from its bits.
            CQuadTreeNode* row = &mLevels[level][y * n];
            const uint64_t* bits = &mOccupied[level][size_t(y * words)];
            CQuadTreeNode* cells[257];
            int32_t count = 0;
            for (int32_t w = xa / 64; w <= xb / 64; ++w) {
                uint64_t word = bits[w];
                if (w == xa / 64)
                    word &= ~uint64_t(0) << (xa % 64);
                if (w == xb / 64 && xb % 64 != 63)
                    word &= (uint64_t(1) << (xb % 64 + 1)) - 1;
                for (; word; word &= word - 1)
                    cells[count++] = &row[w * 64 + __builtin_ctzll(word)];
            }
            if (!count)
                continue;
            WarmRow(cells, count);
            for (int32_t i = 0; i < count; ++i) {
                const int32_t x = static_cast<int32_t>(cells[i] - row);
                // An item's lower corner lies in its cell, so one in a cell
                // strictly inside the range touches the box in x and y,
                // however far up it reaches.
                const bool inner = x > xi && x < xb && y > yi && y < yb;
                collect(*cells[i], inner);
            }
        }
    }
}

CQuadTreeItem* CQuadTree::QueryBox(const Box3& box, const CFrustum* frustum)
{
    ++mQueryStamp;
    CQuadTreeItem* head = nullptr;
    CQuadTreeItem* tail = nullptr;
    if (!mDepth)
        return nullptr;
    VisitRange(GetQueryRange(box), [&](CQuadTreeNode& node, bool inner) {
        if (!node.mpFirst)
            return;
        if (inner)
            node.CollectInner(box.min.z, box.max.z, frustum, head, tail);
        else
            node.CollectBox(box, frustum, head, tail);
    });
    return head;
}

CQuadTreeItem* CQuadTree::QueryRect(const Rect2d& rect)
{
    return QueryBox(BoxOverRect(rect, -3000.0f, 3000.0f), nullptr);
}

void CQuadTree::CollectSegmentFrom(CQuadTreeNode* node, const Segment2d& segment,
                                   CQuadTreeItem*& head, CQuadTreeItem*& tail)
{
    node->CollectSegment(segment, head, tail);
    for (CQuadTreeNode* child : node->mpChildren) {
        if (child && SegmentTouchesRect(segment, child->mReach))
            CollectSegmentFrom(child, segment, head, tail);
    }
}

CQuadTreeItem* CQuadTree::QuerySegment(const Segment2d& segment)
{
    ++mQueryStamp;
    CQuadTreeItem* head = nullptr;
    CQuadTreeItem* tail = nullptr;
    if (mDepth)
        CollectSegmentFrom(&mLevels[0][0], segment, head, tail);
    return head;
}

CQuadTreeItem* CQuadTree::QueryCircle(const Circle2d& circle)
{
    ++mQueryStamp;
    CQuadTreeItem* head = nullptr;
    CQuadTreeItem* tail = nullptr;
    if (!mDepth)
        return nullptr;
    VisitRange(GetQueryRange(BoxOverRect(circle.bounds, 0.0f, 0.0f)), [&](CQuadTreeNode& node, bool) {
        if (node.mpFirst)
            node.CollectCircle(circle, head, tail);
    });
    return head;
}

CQuadTreeItem* CQuadTree::QueryCirclePoints(const Circle2d& circle)
{
    ++mQueryStamp;
    CQuadTreeItem* head = nullptr;
    CQuadTreeItem* tail = nullptr;
    if (!mDepth)
        return nullptr;
    VisitRange(GetQueryRange(BoxOverRect(circle.bounds, 0.0f, 0.0f)), [&](CQuadTreeNode& node, bool) {
        if (node.mpFirst)
            node.CollectCirclePoints(circle, head, tail);
    });
    return head;
}
