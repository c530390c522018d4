/*
 * Sets a corpse on the ground at its spot, borrows its meshes from the soldier's model and files
 * it in the corpse tree.
 */
#include "Engine/units/SoldierCorpse.h"

#include "Engine/models/SoldierModel.h"
#include "Engine/units/SoldierStates.h"
#include "Engine/units/UnitWorld.h"
#include "Engine/objects/Ground.h"

CSoldierCorpse::CSoldierCorpse(const Point2d& position, float heading, int32_t pose, const ASoldierModel* model)
    : CAIObject(position, heading) {
    CQuadTreeItem::mKind = kItemKind;
    const float x = float(position.x), y = float(position.y);
    CQuadTreeItem::mPosition = Vector3(x, y, GroundHeightAt(x, y));
    // Reads the position set just above, so it cannot move ahead of it.
    ComputeBounds();
    // Without a model the three mesh pointers stay null.
    if (model) {
        mDeathMesh = SoldierPoseMesh(*model, pose);
        mLod2Mesh = SoldierPoseMesh(*model, kDeathPoses);      // second level, crawl
        mLod3Mesh = SoldierPoseMesh(*model, kDeathPoses + 4);  // third level, crawl
    }
    if (AUnitWorld* world = GetUnitWorld())
        if (CQuadTree* tree = world->getCorpseTree()) Insert(tree);
}

CSoldierCorpse::~CSoldierCorpse() = default;

void CSoldierCorpse::ComputeBounds() {
    const Vector3& p = CQuadTreeItem::mPosition;
    // Centred in x and y but rising from the ground: at (10, 20, 3) z runs from 3 to 3.7.
    mBounds = Box3(Vector3(p.x - kHalfExtent, p.y - kHalfExtent, p.z),
                   Vector3(p.x + kHalfExtent, p.y + kHalfExtent, p.z + kHeight));
}
