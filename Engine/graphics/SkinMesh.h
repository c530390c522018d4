#pragma once
// Skin meshes: a block of the engine's own format holding bones with their
// bind matrices, 48-byte skinned vertices and 16-bit triangles, turned into
// a managed vertex buffer, a managed index buffer and bone arrays. Loaded
// once per file name into a cache that lives as long as the engine.
//
// Block (little-endian; B bones, V vertices, N triangles):
//   0: magic 0x534B4D45, 4 and 8: reserved, 12: B,
//   16: B bone records of 52 bytes (u32 id, then the four rows of the bind
//       matrix, three floats each; the fourth column is (0, 0, 0, 1)),
//   16 + 52B: V, then V vertices of 48 bytes (the skinned declaration),
//   20 + 52B + 48V: N, then N triangles of three u16 vertex indices.
// Every count is checked against the block size and every index against V.

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>

#include "Engine/core/String.h"
#include "Engine/math/Matrix.h"

class GfxDevice;
class GfxVertexBuffer;
class GfxIndexBuffer;

class CSkinMesh {
public:
    static constexpr uint32_t kMagic = 0x534B4D45;
    static constexpr uint32_t kBoneSize = 52;
    static constexpr uint32_t kVertexSize = 48;

    CSkinMesh() = default;
    virtual ~CSkinMesh();
    CSkinMesh(const CSkinMesh&) = delete;
    CSkinMesh& operator=(const CSkinMesh&) = delete;

    // 1 when loaded; 0 (logged, nothing kept) for a wrong magic, a block
    // shorter than its counts, an index past the vertices, or buffers the
    // device could not make.
    int Load(const void* block, size_t size, GfxDevice* device);

    GfxVertexBuffer* mVertexBuffer = nullptr;
    GfxIndexBuffer* mIndexBuffer = nullptr;
    int32_t mVertexCount = 0;
    int32_t mTriangleCount = 0;
    int32_t mBoneCount = 0;
    std::unique_ptr<Matrix4[]> mBindMatrices;
    std::unique_ptr<Matrix4[]> mBoneMatrices;  // working matrices, filled by their user
    std::unique_ptr<uint32_t[]> mBoneIds;

private:
    void Free();
};

// The skin mesh of a file name in the models folder, loaded on first use
// and cached; null when it cannot be opened or loaded (tried again next time).
CSkinMesh* GetSkinMesh(const String& name);
// The cache by file name (owned; never emptied while the engine runs).
std::map<String, CSkinMesh*>& SkinMeshCache();
// Deletes every cached skin mesh (for tests and shutdown).
void ClearSkinMeshCache();
