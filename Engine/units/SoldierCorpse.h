#pragma once
// What a dead soldier leaves where it fell: its pose mesh and the model's
// far lying meshes, filed in the AI world's corpse tree (kind 3, a box of
// 5 x 5 x 0.7 on the ground). The AI world's corpse list owns it; its
// record is the AI object's alone.

#include "Engine/math/QuadTree.h"
#include "Engine/units/AIObject.h"

class ASoldierModel;
class CMesh;

class CSoldierCorpse : public CAIObject, public CQuadTreeItem {
public:
    static constexpr int32_t kItemKind = 3;
    static constexpr float kHalfExtent = 2.5f;
    static constexpr float kHeight = 0.7f;

    // pose: the soldier's death pose (0..33, 34 lying, 35 kneeling). Files
    // itself in the AI world's corpse tree when there is one.
    CSoldierCorpse(const Point2d& position, float heading, int32_t pose, const ASoldierModel* model);
    ~CSoldierCorpse() override;

    void ComputeBounds() override;

    CMesh* mDeathMesh = nullptr;  // the model's
    CMesh* mLod2Mesh = nullptr;
    CMesh* mLod3Mesh = nullptr;
    double mCreateTime = 0.0;
};
