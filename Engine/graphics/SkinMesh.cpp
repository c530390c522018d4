/*
 * Turns a skin mesh block into a vertex buffer, an index buffer and bone arrays, and keeps the
 * result in a cache by file name. GetSkinMesh looks in the cache, and on a miss reads the file
 * from the models folder and hands its bytes to Load. Load walks the block front to back, since
 * each count tells where the next one lies, and sets the new members only after all checks pass
 * and both buffers exist. The cache owns its meshes, so pointers from GetSkinMesh end with
 * ClearSkinMeshCache.
 */
#include "Engine/graphics/SkinMesh.h"

#include <climits>

#include "Engine/core/FolderTable.h"
#include "Engine/core/Logger.h"
#include "Engine/core/Store.h"
#include "Engine/graphics/D3dDevice.h"
#include "Engine/graphics/MeshBytes.h"

namespace {

int Refuse(const char16_t* what) {
    LOG_ERROR(kLogMain, String(Format(u"Skin mesh refused: %s\n", what)));
    return 0;
}

constexpr int kModelsFolder = 2;

}  // namespace

CSkinMesh::~CSkinMesh() { Free(); }

// Load calls this first and the destructor calls it last; the null pointers and zero counts let it
// run again on an empty mesh.
void CSkinMesh::Free() {
    if (mVertexBuffer)
        mVertexBuffer->Release();
    if (mIndexBuffer)
        mIndexBuffer->Release();
    mVertexBuffer = nullptr;
    mIndexBuffer = nullptr;
    mBindMatrices.reset();
    mBoneMatrices.reset();
    mBoneIds.reset();
    mVertexCount = mTriangleCount = mBoneCount = 0;
}

int CSkinMesh::Load(const void* block, size_t size, GfxDevice* device) {
    Free();
    if (!block)
        return Refuse(u"no data");
    const MeshBytes b(static_cast<const uint8_t*>(block), size);
    // Every count is read only after the bytes before it are known to be there.
    if (!b.Has(0, 16))
        return Refuse(u"shorter than its header");
    if (b.U32(0) != kMagic)
        return Refuse(u"wrong magic value");
    const uint64_t bones = b.U32(12);
    // The sums are 64-bit, so a huge count cannot wrap round and pass the check. With 2 bones the
    // vertex count lies at 16 + 104 = 120; 3 vertices then put the triangle count at 124 + 144 =
    // 268 and the triangles at 272.
    const uint64_t vertexCountAt = 16 + kBoneSize * bones;
    if (!b.Has(vertexCountAt, 4))
        return Refuse(u"bone records run past the block");
    const uint64_t vertices = b.U32(size_t(vertexCountAt));
    const uint64_t triangleCountAt = vertexCountAt + 4 + kVertexSize * vertices;
    if (!b.Has(triangleCountAt, 4))
        return Refuse(u"vertices run past the block");
    const uint64_t triangles = b.U32(size_t(triangleCountAt));
    const uint64_t trianglesAt = triangleCountAt + 4;
    if (!b.Has(trianglesAt, 6 * triangles))
        return Refuse(u"triangles run past the block");
    if (vertices == 0 || triangles == 0)
        return Refuse(u"no vertices or no triangles");
    // The members that take the counts are int32_t.
    if (bones > INT32_MAX || vertices > INT32_MAX || triangles > INT32_MAX)
        return Refuse(u"counts too large");
    for (uint64_t i = 0; i < 3 * triangles; ++i)
        if (b.U16(size_t(trianglesAt + 2 * i)) >= vertices)
            return Refuse(u"a triangle names a vertex past the vertices");

    const uint8_t* data = b.Data();
    GfxVertexBuffer* vb = MakeFilledVertexBuffer(device, data + vertexCountAt + 4, uint32_t(kVertexSize * vertices), 0);
    GfxIndexBuffer* ib = vb ? MakeFilledIndexBuffer(device, data + trianglesAt, uint32_t(6 * triangles)) : nullptr;
    // The index buffer is tried only once the vertex buffer exists, so only the vertex buffer can
    // be left to release here.
    if (!vb || !ib) {
        if (vb)
            vb->Release();
        return Refuse(u"the device could not make its buffers");
    }
    mVertexBuffer = vb;
    mIndexBuffer = ib;
    mBoneCount = int32_t(bones);
    mVertexCount = int32_t(vertices);
    mTriangleCount = int32_t(triangles);
    mBoneIds.reset(new uint32_t[bones]);
    mBindMatrices.reset(new Matrix4[bones]);
    mBoneMatrices.reset(new Matrix4[bones]);
    for (size_t i = 0; i < bones; ++i) {
        const size_t at = 16 + kBoneSize * i;
        mBoneIds[i] = b.U32(at);
        Matrix4& m = mBindMatrices[i];
        // The 4 skips the bone's id; row 1, column 2 is read from at + 4 + 12 + 8 = at + 24.
        for (int row = 0; row < 4; ++row)
            for (int col = 0; col < 3; ++col)
                m.m[row][col] = b.F32(at + 4 + 12 * row + 4 * col);
    }
    return 1;
}

std::map<String, CSkinMesh*>& SkinMeshCache() {
    static std::map<String, CSkinMesh*> cache;
    return cache;
}

void ClearSkinMeshCache() {
    for (auto& [name, mesh] : SkinMeshCache())
        delete mesh;
    SkinMeshCache().clear();
}

CSkinMesh* GetSkinMesh(const String& name) {
    auto& cache = SkinMeshCache();
    auto it = cache.find(name);
    if (it != cache.end())
        return it->second;
    MemFile mf;
    if (!ReadAssetFile(String(CFolderTable::Instance().MakePath(kModelsFolder, name.str())), mf))
        return nullptr;
    CD3dDevice* wrapper = CD3dDevice::Instance();
    CSkinMesh* mesh = new CSkinMesh();
    if (!mesh->Load(mf.GetData(), mf.GetSize(), wrapper ? wrapper->GetDevice() : nullptr)) {
        delete mesh;
        return nullptr;
    }
    cache[name] = mesh;
    return mesh;
}
