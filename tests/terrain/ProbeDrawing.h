#pragma once
// What the terrain's and the decals' pixel suites share: a camera that also
// gives the effects' scene its view, and the terrain's patches drawn through
// a probe effect of the suite's own.

#include <cstring>
#include <functional>

#include <gtest/gtest.h>

#include "Engine/graphics/FXScene.h"
#include "Engine/scene/Camera.h"
#include "Engine/terrain/TerrainManager.h"
#include "Engine/terrain/TerrainMesh.h"
#include "platform/gfx/GfxDevice.h"

namespace terraintest {

// The camera from eye onto target with the projection it has; the effects'
// scene takes its view-projection and eye.
inline void LookWith(CCamera& camera, const Vector3& eye, const Vector3& target) {
    camera.SetEyeTarget(eye, target);
    camera.Update(Vector3());
    std::memcpy(FXScene().viewProjection.m, camera.mViewProjection.Data(), 64);
    std::memcpy(FXScene().eye, &camera.mEye.x, 12);
}

// Every patch of the terrain at its finest level through the probe, whose
// "VP" takes the camera's view-projection, on a cleared black picture.
// patch sets a patch's own parameters before it is drawn.
inline void DrawPatches(GfxDevice* device, const CTerrainManager& terrain, const CCamera& camera, GfxEffect* probe,
                        const std::function<void(const CTerrainPatch&)>& patch) {
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    const CTerrainMesh* mesh = terrain.GetMesh();
    GfxMatrix vp;
    std::memcpy(vp.m, camera.mViewProjection.Data(), 64);
    probe->SetMatrix(probe->GetParameterByName(nullptr, "VP"), &vp);
    device->SetVertexDeclaration(terrain.GetDeclaration());
    device->SetStreamSource(0, terrain.GetGridBuffer(), 0, 8);
    const int32_t level = mesh->GetFinestLevel();
    device->SetIndices(mesh->GetIndexBuffer(level, 0));
    uint32_t passes = 0;
    ASSERT_EQ(probe->Begin(&passes, 0), S_OK);
    ASSERT_EQ(probe->BeginPass(0), S_OK);
    for (int32_t k = 0; k < mesh->GetPatchCount(); ++k) {
        const CTerrainPatch* p = mesh->GetPatchByIndex(k);
        patch(*p);
        probe->CommitChanges();
        device->SetStreamSource(1, p->mVertexBuffer, 0, 16);
        ASSERT_EQ(device->DrawIndexedPrimitive(D3DPT_TRIANGLESTRIP, 0, 0, 65 * 65, 0,
                                               uint32_t(mesh->GetIndexCount(level, 0) - 2)),
                  S_OK);
    }
    probe->EndPass();
    probe->End();
    device->SetStreamSource(1, nullptr, 0, 0);
}

}  // namespace terraintest
