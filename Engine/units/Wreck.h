#pragma once
// What a dead vehicle leaves where it stood: a positioned AI object holding
// the vehicle's death model, filed in the AI world's wreck tree so the view
// pass finds it. The AI world keeps wrecks in a ring of slots built in one
// block (CWreckPool, Engine/ai): taking a slot again destroys its wreck in
// place and builds a fresh one. Wrecks are not saved.

#include "Engine/math/Ground2d.h"
#include "Engine/math/QuadTree.h"
#include "Engine/units/AIObject.h"

class CModelInstance;

class CWreck : public CAIObject, public CQuadTreeItem {
public:
    // The item kind of a placed wreck.
    static constexpr int32_t kItemKind = 2;
    // Half the side and the height of a wreck's box.
    static constexpr float kHalfSide = 5.0f;
    static constexpr float kHeight = 5.0f;

    // At (0, 0), in no tree, without a model.
    CWreck();
    // Deletes the model; the item leaves its tree.
    ~CWreck() override;
    CWreck(const CWreck&) = delete;
    CWreck& operator=(const CWreck&) = delete;

    // Stands the wreck on the footprint's centre with its heading, takes
    // the model and the angle, and files the item in tree (null: in none).
    void Place(const OrientedRect& footprint, float angle, CModelInstance* model, CQuadTree* tree);
    // The position on the ground under (x, y) and a box 10 wide and 5 high
    // standing there.
    void ComputeBounds() override;

    CModelInstance* mModel = nullptr;  // owned
    // World time at which the view pass last gathered the wreck.
    double mLastSeen = 0.0;
    // The angle of the dying vehicle (the vehicle decides which).
    float mAngle = 0.0f;
    // World time at which the vehicle became this wreck (the vehicle sets it).
    double mCreationTime = 0.0;
};
