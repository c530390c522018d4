/*
 * Loads a static model from a .x file held in memory, resolves its texture names to engine
 * materials and turns its vertices in place. Load begins with ReleaseDeviceData, so a repeated
 * load replaces the earlier mesh, buffers and material uses instead of leaking them. When no mesh
 * results, mMesh stays null, which is what IsLoaded tests. RegisterXMeshKinds has to run before a
 * model or skinned mesh is requested, because the built-in creators cover only textures.
 */
#include "Engine/graphics/Model.h"

#include <cstring>
#include <new>

#include "Engine/core/Logger.h"
#include "Engine/graphics/D3dDevice.h"
#include "Engine/graphics/ResourceManager.h"
#include "Engine/graphics/SkinnedMesh.h"
#include "Engine/math/MathFuncs.h"

CMaterial* (*CModel::sLookupMaterial)(CResourceManager*, const String&) =
    [](CResourceManager* owner, const String& name) -> CMaterial* { return owner ? owner->GetMaterial(name) : nullptr; };

CModel::CModel(CResourceManager* owner, const String& id) : CResource(owner, id) {}

CModel::~CModel() { ReleaseDeviceData(); }

CResource* CModel::Create(CResourceManager* owner, const String& id) { return new (std::nothrow) CModel(owner, id); }

void CModel::GetInfo(String& text) { text = String(u"Model info place here."); }

void CModel::Load(AFile& file) {
    ReleaseDeviceData();
    GfxDevice* device = mOwner ? mOwner->GetDevice()
                               : (CD3dDevice::Instance() ? CD3dDevice::Instance()->GetDevice() : nullptr);
    {
        MemFile mem;
        if (!ReadIntoMemory(file, mem)) return;
        gLastHResult = GfxLoadMeshFromXInMemory(mem.GetData(), mem.GetSize(), D3DXMESH_MANAGED, device, &mAdjacency,
                                                &mFileMaterials, &mEffects, &mMaterialCount, &mMesh);
    }
    if (!mMesh) {
        CLogger::Instance().Write(
            String(Format(u"[Model::Load] No mesh in \"%s\"\n", file.GetName().c_str())), 0x0B);
        ReleaseDeviceData();
        return;
    }
    if (mMaterialCount) {
        auto* records = static_cast<const GfxXMaterial*>(mFileMaterials->GetBufferPointer());
        mMaterials.resize(mMaterialCount);
        for (uint32_t i = 0; i < mMaterialCount; ++i) {
            const char* name = records[i].pTextureFilename;
            mMaterials[i] = sLookupMaterial(mOwner, String(AnsiToWide(name ? name : "")));
        }
    }
    // The file's axes to the engine's: (x, y, z) -> (-z, x, y).
    uint8_t* v = nullptr;
    mMesh->LockVertexBuffer(0, reinterpret_cast<void**>(&v));
    const uint32_t stride = mMesh->GetNumBytesPerVertex();
    const bool normals = mMesh->GetFVF() & D3DFVF_NORMAL;
    for (uint32_t i = 0; i < mMesh->GetNumVertices(); ++i) {
        float* p = reinterpret_cast<float*>(v + size_t(i) * stride);
        // q is filled completely before the copy back, since the components change places. A
        // vertex (1, 2, 3) becomes (-3, 1, 2).
        float q[3] = {-p[2], p[0], p[1]};
        std::memcpy(p, q, 12);
        if (normals) {
            Vector3 n(-p[5], p[3], p[4]);
            Vec3Normalize(&n, &n);
            std::memcpy(p + 3, &n, 12);
        }
    }
    // Runs after the turn and before the unlock, because v is valid only while the buffer is
    // locked; the box is therefore in engine axes.
    if (mMesh->GetNumVertices() > 0)
        ComputeBoundingBox(reinterpret_cast<const Vector3*>(v), mMesh->GetNumVertices(), stride, &mBox.min, &mBox.max);
    mMesh->UnlockVertexBuffer();
}

// May run more than once: the manager calls it before deleting a model and the destructor calls it
// again, when the emptied list and null pointers leave nothing to do.
void CModel::ReleaseDeviceData() {
    // dropUse gives -1 when there was no use to drop, so only an exact 0 marks the last use.
    const MaterialHooks& hooks = CResourceManager::sMaterialHooks;
    // Only a use this model held is dropped, and only the last one releases.
    for (CMaterial* m : mMaterials)
        if (m && hooks.dropUse && hooks.dropUse(m) == 0 && hooks.release) hooks.release(m);
    mMaterials.clear();
    mMaterialCount = 0;
    for (GfxXBuffer** b : {&mAdjacency, &mEffects, &mFileMaterials})
        if (*b) {
            (*b)->Release();
            *b = nullptr;
        }
    if (mMesh) {
        mMesh->Release();
        mMesh = nullptr;
    }
}

void RegisterXMeshKinds() {
    SetResourceCreator(rtModel, CModel::Create);
    SetResourceCreator(rtSkinnedMesh, CSkinnedMesh::Create);
}
