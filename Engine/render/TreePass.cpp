// The tree pass: branches in list order, leaves in reverse list order, per
// tree model, then (main pass only) every standing tree's far billboard in
// one draw; and what the pass asks of the kit and the tree models.

#include <cstring>

#include "Engine/graphics/D3dDevice.h"
#include "Engine/graphics/FXScene.h"
#include "Engine/graphics/SpeedTreeEffect.h"
#include "Engine/scene/Camera.h"
#include "Engine/scene/RenderTarget.h"
#include "Engine/render/EditorRenderer.h"
#include "Engine/world/MapManager.h"
#include "Engine/world/SpeedTreeModel.h"
#include "Engine/world/TreeObject.h"
#include "platform/gfx/GfxDevice.h"
#include "platform/tree/TreeKit.h"

namespace {

// Answers null also when the wrapper exists without an effect behind it, so callers need one test
// before they use GetEffect().
CSpeedTreeEffect* TreeEffect() {
    CSpeedTreeEffect* fx = GetFX<CSpeedTreeEffect>();
    return fx && fx->GetEffect() ? fx : nullptr;
}

// Billboard vertices: position, colour, u v.
constexpr uint32_t kBillboardFVF = D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1;

}  // namespace

void ATreePassOps::SetKitCamera(const float* eye, const float* direction) { CSpeedTreeRT::SetCamera(eye, direction); }

// The first tree stands for its whole group: its model does the branch setup once, ahead of the
// DrawBranches calls. A null tree or one without a model sets nothing up.
void ATreePassOps::BeginBranches(CTreeObject* first, bool shadow) {
    if (CSpeedTreeModel* model = first ? first->GetModel() : nullptr)
        model->BeginBranches(shadow);
}

void ATreePassOps::DrawBranches(CTreeObject* tree) {
    if (CSpeedTreeModel* model = tree->GetModel())
        model->DrawBranches(tree);
}

void ATreePassOps::BeginLeaves(CTreeObject* first, bool shadow) {
    if (CSpeedTreeModel* model = first ? first->GetModel() : nullptr)
        model->BeginLeaves(shadow);
}

void ATreePassOps::DrawLeaves(CTreeObject* tree) {
    if (CSpeedTreeModel* model = tree->GetModel())
        model->DrawLeaves(tree);
}

void ATreePassOps::DrawBillboard(CTreeObject* tree) {
    if (CSpeedTreeModel* model = tree->GetModel())
        model->DrawBillboard(nullptr, tree);
}

void ATreePassOps::UpdateFall(CTreeObject* tree) { tree->UpdateFall(); }

void ATreePassOps::ComputeLod(CTreeObject* tree) {
    if (CSpeedTreeRT* instance = tree->GetInstance())
        instance->ComputeLodLevel();
}

// Leaves pass 0 open for the draws that follow. Each call needs its EndEffect before the next
// BeginEffect, since Begin calls on one effect cannot nest.
void ATreePassOps::BeginEffect() {
    if (CSpeedTreeEffect* fx = TreeEffect()) {
        uint32_t passes = 0;
        fx->Begin(&passes, 0);
        fx->GetEffect()->BeginPass(0);
    }
}

void ATreePassOps::EndEffect() {
    if (CSpeedTreeEffect* fx = TreeEffect()) {
        fx->GetEffect()->EndPass();
        fx->GetEffect()->End();
    }
}

void ATreePassOps::BeginBillboards() {
    CSpeedTreeEffect* fx = TreeEffect();
    if (!fx)
        return;
    // The technique is chosen before Begin, because an effect begins with the technique current at
    // that moment. The identity world leaves positions as they are: one draw holds many trees, so
    // no single tree's matrix could serve.
    gLastHResult = fx->GetEffect()->SetTechnique(fx->mh_Tech_Billboards);
    fx->SetWorld(kGfxIdentityMatrix);
    uint32_t passes = 0;
    fx->BeginBillboards(&passes, 0);
    fx->GetEffect()->BeginPass(0);
}

void ATreePassOps::EndBillboards() {
    if (CSpeedTreeEffect* fx = TreeEffect()) {
        fx->GetEffect()->EndPass();
        fx->GetEffect()->End();
        fx->SetMaterialTexture(nullptr);
    }
}

// Draws what the DrawBillboard calls gathered, so it must run while the billboard pass is still
// open.
void ATreePassOps::FlushBillboards() {
    CD3dDevice* wrapper = CD3dDevice::Instance();
    if (!wrapper)
        return;
    wrapper->SetFVF(kBillboardFVF, false);
    wrapper->FlushVertices();
}

// The main and shadow passes share the branch and leaf loops; they differ in look direction, the
// flag given to the models, the distance test and the billboards. Without a map or camera nothing
// is drawn; mTreeOps must already be set.
void CEditorRenderer::RenderTrees(bool shadow) {
    CMapManager* map = CMapManager::Instance();
    const CCamera* camera = GetCamera();
    if (!map || !camera)
        return;
    ATreePassOps& ops = *mTreeOps;
    // The kit looks from the eye along the negated view (or light) direction.
    float look[3];
    if (shadow) {
        look[0] = -mLightDir[0], look[1] = -mLightDir[1], look[2] = -mLightDir[2];
    } else {
        look[0] = -camera->mDirection.x, look[1] = -camera->mDirection.y, look[2] = -camera->mDirection.z;
    }
    ops.SetKitCamera(&camera->mEye.x, look);
    if (CSpeedTreeEffect* fx = TreeEffect()) {
        fx->SetCamera(mParams);
        fx->SetSelfShadowTexture(mShadowTarget ? mShadowTarget->GetTexture() : nullptr);
    }
    if (CD3dDevice* wrapper = CD3dDevice::Instance())
        wrapper->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
    const Vector3 eye(mParams.campos[0], mParams.campos[1], mParams.campos[2]);
    // In the shadow pass trees beyond 250 m cast nothing (one at 250 does).
    auto skipped = [&](CWorldObject* tree) {
        // Squares are compared, so no root is taken: 251 m gives 63001 against 62500.
        return shadow && Vector3::DistanceSq(eye, tree->GetPosition()) > kQueueDistance * kQueueDistance;
    };
    const auto& groups = map->GetTreeBins();
    for (const std::vector<CWorldObject*>& group : groups) {
        if (group.empty())
            continue;
        // The first tree sets up the group even when the distance test then skips it.
        auto* first = static_cast<CTreeObject*>(group.front());
        ops.BeginBranches(first, shadow);
        ops.BeginEffect();
        for (CWorldObject* object : group) {
            if (skipped(object))
                continue;
            auto* tree = static_cast<CTreeObject*>(object);
            // Fall and detail level are brought up to date here; the leaf loop does not repeat
            // this, so the branch loop must stay first. The detail level also depends on the kit
            // camera set above.
            ops.UpdateFall(tree);
            ops.ComputeLod(tree);
            ops.DrawBranches(tree);
        }
        ops.EndEffect();
        ops.BeginLeaves(first, shadow);
        ops.BeginEffect();
        // For trees A, B, C the leaves go C, B, A. The same distance test keeps both loops to the
        // same trees.
        for (auto it = group.rbegin(); it != group.rend(); ++it) {
            if (skipped(*it))
                continue;
            ops.DrawLeaves(static_cast<CTreeObject*>(*it));
        }
        ops.EndEffect();
    }
    if (shadow || groups.empty())
        return;
    ops.BeginBillboards();
    CD3dDevice* wrapper = CD3dDevice::Instance();
    if (wrapper) {
        // Leftover vertices would otherwise join this draw.
        wrapper->ClearVertices();
        wrapper->SetVertexStride(int32_t(CSpeedTreeModel::kBillboardVertexBytes));
    }
    const double now = FXScene().worldTime;
    for (const std::vector<CWorldObject*>& group : groups)
        for (auto it = group.rbegin(); it != group.rend(); ++it) {
            auto* tree = static_cast<CTreeObject*>(*it);
            // A tree whose fall starts at 12.0 still has its billboard at 11.9 and loses it from
            // 12.0 on; the loops above draw its branches and leaves either way.
            if (tree->GetFallStart() > now)
                ops.DrawBillboard(tree);
        }
    ops.FlushBillboards();
    ops.EndBillboards();
}
