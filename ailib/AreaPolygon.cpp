/*
 * Gives an AI polygon its place in a quadtree. Changes to the corners or a load recompute the
 * item's box from the polygon's bounds and the ground height, and then refile the item if it is in
 * a tree. The tree of a kind is looked up through shared hooks, which may be unset.
 */
#include "ailib/AreaPolygon.h"

#include <algorithm>

#include "ailib/AIGround.h"

namespace {

constexpr float kHeightMargin = 100.0f;

}  // namespace

AreaHooks& AreaServices() {
    static AreaHooks hooks;
    return hooks;
}

// The kind is set before filing, since the tree is chosen by it.
CAreaPolygon::CAreaPolygon(int32_t kind, bool registerInTree) {
    mKind = kind;
    ComputeBounds();
    if (registerInTree)
        FileInKindTree();
}

CAreaPolygon::~CAreaPolygon() { Remove(); }

void CAreaPolygon::ComputeBounds() {
    const Rect2d& r = GetBounds();
    // An empty polygon has inverted bounds: the item then sits at the origin.
    Box3 box;
    if (r.minX <= r.maxX && r.minY <= r.maxY) {
        const float x0 = float(r.minX), y0 = float(r.minY), x1 = float(r.maxX), y1 = float(r.maxY);
        // Corner heights of 300 and 50 give a box from -50 to 400; taken unordered they would give
        // 200 to 150, an inverted box.
        const float h0 = AIGroundHeight(x0, y0), h1 = AIGroundHeight(x1, y1);
        // Ordered, so that a slope steeper than the margin keeps a box.
        box = Box3(Vector3(x0, y0, std::min(h0, h1) - kHeightMargin),
                   Vector3(x1, y1, std::max(h0, h1) + kHeightMargin));
    }
    CQuadTreeItem::mBounds = box;
    mPosition = box.GetCenter();
}

void CAreaPolygon::AddPoint(const Point2d& point) {
    CPolygon::AddPoint(point);
    ComputeBounds();
    if (GetTree())
        Update();
}

void CAreaPolygon::Rebuild() {
    UpdateBounds();
    ComputeBounds();
    if (GetTree())
        Update();
}

bool CAreaPolygon::FileInKindTree() {
    const AreaHooks& hooks = AreaServices();
    CQuadTree* tree = hooks.treeOf ? hooks.treeOf(mKind) : nullptr;
    if (!tree)
        return false;
    Insert(tree);
    // Compares the trees afterwards, so true means that the item really is in the tree asked for.
    return GetTree() == tree;
}

int CAreaPolygon::Save(CSaveBuffer* buffer) {
    return CPolygon::Save(buffer) && buffer->Write1(uint8_t(kVersion)) && buffer->Write4(mKind);
}

int CAreaPolygon::Load(CSaveBuffer* buffer) {
    int8_t version = 0;
    int32_t kind = 0;
    if (!CPolygon::Load(buffer) || !buffer->Read1(version) || version > kVersion || !buffer->Read4(kind))
        return 0;
    // Assigned only after the whole record was read, so a refused record leaves the old kind.
    mKind = kind;
    ComputeBounds();
    if (GetTree())
        Update();
    return 1;
}
