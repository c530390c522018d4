/*
 * Looks up the sky mesh once and draws its finest level by handing the buffers directly to the
 * device, leaving shaders and transforms to whichever effect pass is active. Render must therefore
 * be called inside such a pass.
 */
#include "Engine/scene/sky/SkyObject.h"

#include "Engine/core/String.h"
#include "Engine/graphics/D3dDevice.h"
#include "Engine/graphics/Mesh.h"
#include "Engine/graphics/ResourceManager.h"
#include "platform/gfx/GfxDevice.h"

CSkyObject::CSkyObject() {
    // Without a resource manager mMesh stays null, and Render then draws nothing and still returns
    // S_OK.
    if (CResourceManager* resources = CResourceManager::Instance())
        resources->GetMesh(String(u"sky"), &mMesh);
}

CSkyObject::~CSkyObject() { mMesh = nullptr; }

HRESULT CSkyObject::Render(int32_t) {
    CD3dDevice* wrapper = CD3dDevice::Instance();
    const MeshLod* lod = mMesh ? mMesh->GetLod(0) : nullptr;
    if (!wrapper || !wrapper->GetDevice() || !lod || !lod->vertexBuffer)
        return S_OK;
    // Through the sky effect's own stages (a mesh's fixed-function drawing
    // would leave the dome to transforms the sky effect does not set).
    GfxDevice* device = wrapper->GetDevice();
    device->SetFVF(lod->fvf ? lod->fvf : CMesh::kDrawFVF);
    device->SetStreamSource(0, lod->vertexBuffer, 0, lod->vertexSize);
    device->SetIndices(lod->indexBuffer);
    // The buffers were bound behind the wrapper's back, so its caches are dropped before it draws.
    wrapper->ForgetCaches();
    for (const DrawRecord& r : lod->drawRecords)
        if (r.primitiveCount > 0)
            wrapper->DrawIndexedPrimitive(lod->primitiveType, 0, r.minVertexIndex, r.vertexCount, r.startIndex,
                                          r.primitiveCount);
    return S_OK;
}
