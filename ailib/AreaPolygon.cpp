#include "ailib/AreaPolygon.h"

AreaHooks& AreaServices() {
    static AreaHooks hooks;
    return hooks;
}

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
    if (r.minX <= r.maxX && r.minY <= r.maxY)
        box = Box3(Vector3(float(r.minX), float(r.minY), 0.0f), Vector3(float(r.maxX), float(r.maxY), 0.0f));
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
    return GetTree() == tree;
}
