/*
 * Takes a wreck's pose from a footprint, then derives its tree position and box from that pose
 * before filing it.
 */
#include "Engine/units/Wreck.h"

#include "Engine/models/ModelInstance.h"
#include "Engine/objects/Ground.h"

CWreck::CWreck() = default;

CWreck::~CWreck() { delete mModel; }

void CWreck::Place(const OrientedRect& footprint, float angle, CModelInstance* model, CQuadTree* tree) {
    CAIObject::SetPosition(footprint.centre);
    CAIObject::SetRotation(footprint.heading);
    // Passing the model already held keeps it; any other, null included, deletes the old one.
    if (model != mModel) delete mModel;
    mModel = model;
    mLastSeen = 0.0;
    mAngle = angle;
    CQuadTreeItem::mKind = kItemKind;
    ComputeBounds();
    if (tree)
        Insert(tree);
    else
        Remove();
}

void CWreck::ComputeBounds() {
    const float x = float(CAIObject::mPosition.x), y = float(CAIObject::mPosition.y);
    const float h = GroundHeightAt(x, y);
    CQuadTreeItem::mPosition = Vector3(x, y, h);
    // The box ignores the heading: at (100, 50) on ground 2 it spans 95..105, 45..55 and 2..7.
    mBounds = Box3(Vector3(x - kHalfSide, y - kHalfSide, h), Vector3(x + kHalfSide, y + kHalfSide, h + kHeight));
}
