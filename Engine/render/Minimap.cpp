// The minimap: the level seen from above through the "Map" techniques,
// which place everything by ground position and level size: the terrain,
// the decals' map form, every static object and one tree icon per tree.

#include "Engine/core/String.h"
#include "Engine/graphics/D3dDevice.h"
#include "Engine/graphics/Material.h"
#include "Engine/graphics/MaterialServices.h"
#include "Engine/graphics/Mesh.h"
#include "Engine/graphics/ResourceManager.h"
#include "Engine/graphics/SimpleEffect.h"
#include "Engine/graphics/TerrainEffect.h"
#include "Engine/scene/LevelDescription.h"
#include "Engine/render/EditorRenderer.h"
#include "Engine/terrain/TerrainManager.h"
#include "Engine/decals/DecalMan.h"
#include "Engine/world/MapManager.h"
#include "Engine/objects/SimpleObject.h"
#include "platform/gfx/GfxDevice.h"

namespace {

// The icon every tree is drawn as (the resource manager's fallback when it
// is missing).
CMesh* FetchTreeIcon() {
    CMesh* mesh = nullptr;
    if (CResourceManager* resources = CResourceManager::Instance())
        resources->GetMesh(String(u"tree0"), &mesh);
    return mesh;
}

float LevelSize() {
    if (CTerrainManager* terrain = CTerrainManager::Instance(); terrain && terrain->IsLoaded())
        return float(terrain->GetSize()) * terrain->GetCellSize();
    const float s = gLevelDescription().sizeMetres;
    return s > 0.0f ? s : 8192.0f;
}

}  // namespace

void CEditorRenderer::RenderMinimap() {
    CD3dDevice* wrapper = CD3dDevice::Instance();
    if (!mDevice || !wrapper)
        return;
    mDevice->SetRenderState(D3DRS_FILLMODE, D3DFILL_SOLID);
    CTerrainManager* terrain = CTerrainManager::Instance();
    if (CTerrainEffect* fx = GetFX<CTerrainEffect>(); fx && terrain) {
        fx->SetTechMap();
        // At the detail the picture's pixels can show.
        GfxViewport viewport{};
        mDevice->GetViewport(&viewport);
        terrain->RenderMap(GetCamera(), int32_t(viewport.Width));
    }
    if (CDecalMan* decals = CDecalMan::Instance())
        decals->RenderMap();

    CMapManager* map = CMapManager::Instance();
    AMaterialEffect* effect = GetMaterialServices().effect;
    // Fetched once, on the first minimap: the renderer goes before the
    // resource manager that owns the mesh, a process-wide copy would not.
    if (!mTreeIcon)
        mTreeIcon = FetchTreeIcon();
    CMesh* icon = mTreeIcon;
    if (map) {
        map->updateAllObjects();
        // Every object, however far from the camera.
        for (CWorldObject* object : map->GetSimpleObjects()) {
            if (!object || (object->GetTypeId() != kObjectSimple && object->GetTypeId() != kObjectGaia))
                continue;
            auto* simple = static_cast<CSimpleObject*>(object);
            CMesh* model = simple->GetModel(simple->GetDamageState());
            if (!model)
                continue;
            if (effect)
                effect->SetWorld(object->GetWorldMatrix());
            model->QueueLODEditor(0);
        }
        if (icon)
            for (const std::vector<CWorldObject*>& group : map->GetTreeBins())
                for (CWorldObject* tree : group) {
                    if (effect)
                        effect->SetWorld(tree->GetWorldMatrix());
                    icon->QueueLODEditor(0);
                }
    }
    bool queued = false;
    for (const auto& layer : EditorMaterialFrame().layers)
        queued = queued || !layer.empty();
    if (!queued)
        return;
    CSimpleEffect* simple = GetFX<CSimpleEffect>();
    MaterialFrame& frame = EditorMaterialFrame();
    if (simple && simple->GetEffect()) {
        wrapper->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
        wrapper->SetFVF(D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1, false);
        simple->SetScaleFactors(MapScaleFactorXY(LevelSize()), kMapScaleFactorZ);
        simple->SetTechMap();
        simple->Begin();
        simple->BeginPass(0);
        wrapper->ForgetCaches();
        wrapper->SetRenderState(D3DRS_ALPHATESTENABLE, 1);
        wrapper->SetRenderState(D3DRS_ALPHAREF, 64);
        wrapper->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATEREQUAL);
    }
    // Far instances, then near ones (which ends each queue).
    for (auto& layer : frame.layers) {
        for (CMaterial* m : layer) {
            m->RenderQueue(false);
            m->RenderQueue(true);
        }
        layer.clear();
    }
    if (simple && simple->GetEffect()) {
        simple->EndPass();
        simple->End();
    }
}
