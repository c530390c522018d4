#pragma once
// Static geometry in the engine's "MESH" format: a bounding box, levels of
// detail (each a vertex image, a 16-bit index image and subsets naming their
// materials) and named reference points (dummies). CMesh reads a file into
// managed buffers and either draws a level at once with the fixed-function
// pipeline or queues its subsets into their materials' queues.
//
// File layout (little-endian; every offset is a u32 from the file start):
//   header (44 bytes): "MESH", box maximum (3 f32), box minimum (3 f32),
//     LOD count (u8), 3 unused, LOD table offset (u32), dummy count (u16),
//     2 unused, dummy array offset (u32)
//   LOD table: one u32 offset of a LOD record per LOD, LOD 0 the finest
//   LOD record (32 bytes): "LOD>" triangle list or "LOD=" triangle strip,
//     FVF (u32), vertex count (u16), vertex size (u16), vertex data offset,
//     index data size in bytes, index data offset, subset count, subset
//     array offset
//   subset (20 bytes): first triangle, triangle count, minimum vertex index,
//     vertex count, material name offset (zero-terminated 8-bit text)
//   dummy (68 bytes): name offset, 4x4 f32 matrix row by row
//
// Every count and offset is checked against the file before anything is
// made; a file that fails a check is refused with a logged error and leaves
// the mesh empty.

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "Engine/core/File.h"
#include "Engine/core/String.h"
#include "Engine/graphics/Material.h"
#include "Engine/graphics/Resource.h"
#include "Engine/math/Box.h"
#include "Engine/math/Matrix.h"

class CMesh;
class GfxVertexBuffer;
class GfxIndexBuffer;

struct MeshSubset {
    CMaterial* material = nullptr;
    uint32_t firstTriangle = 0;
    uint32_t triangleCount = 0;
    uint32_t minVertexIndex = 0;
    uint32_t vertexCount = 0;
};

struct MeshLod {
    GfxVertexBuffer* vertexBuffer = nullptr;
    uint32_t primitiveType = 4;  // 4 triangle list, 5 triangle strip
    uint32_t vertexSize = 0;
    uint32_t fvf = 0;
    GfxIndexBuffer* indexBuffer = nullptr;
    uint32_t subsetCount = 0;
    std::vector<MeshSubset> subsets;
    std::vector<DrawRecord> drawRecords;  // one per subset; the queues point into it
    uint32_t vertexBufferSize = 0;
    CMesh* owner = nullptr;
};

using NameSet = std::set<String>;

class CMesh : public CResource {
public:
    static constexpr int kType = 4;
    static constexpr uint32_t kDrawFVF = 0x112;  // position, normal, one texture pair

    explicit CMesh(const String& id = String());
    CMesh(CResourceManager* owner, const String& id);
    ~CMesh() override;
    // The resource manager's creator of the mesh kind.
    static CResource* Create(CResourceManager* owner, const String& id);
    CMesh(const CMesh&) = delete;
    CMesh& operator=(const CMesh&) = delete;

    // Reads the whole file and builds from it; a file that is not a valid
    // mesh leaves the mesh empty (logged).
    void Load(AFile& file) override;
    void Reload(AFile&) override {}
    void ReservedOp(void*) override {}
    void Restore() override {}
    // Nothing: the buffers live in the managed pool.
    void ReleaseDeviceData() override {}
    bool IsVolatile() override { return false; }
    int GetType() override { return kType; }
    // A refused file leaves the mesh empty; the manager then hands out its
    // error mesh instead.
    bool IsLoaded() const override { return mLodCount > 0; }
    // Builds from a file image (not kept); false and an empty mesh when the
    // image is refused or a buffer cannot be made.
    virtual bool Build(const uint8_t* image, size_t size);
    virtual void QueueLOD(unsigned lod);
    virtual void QueueLODEditor(unsigned lod);

    // The dummy's matrix by its lower-cased name, or null.
    const Matrix4* FindDummy(const String& name) const;
    // Its translation; (1, 0, 0) when the mesh has no such dummy.
    Vector3 GetDummyPosition(const String& name) const;
    CMaterial* GetFirstMaterial() const;
    // Draws a level (clamped to the last) at once; returns 0.
    int DrawLOD(unsigned lod);
    // Draws LOD 0 with the simple effect's thumbnail technique in the window
    // (a, b) to (a + c, b + d), pixels of the render target, turning with the
    // game clock and scaled by the box diagonal; returns 0.
    int RenderThumbnail(float a, float b, float c, float d);
    // Adds the texture ids of every subset material; returns the references met.
    int CollectTextures(NameSet& names) const;

    bool IsEmpty() const { return mLodCount == 0; }
    const MeshLod* GetLod(unsigned lod) const { return lod < mLodCount ? &mLods[lod] : nullptr; }

    Box3 mBox;
    uint32_t mLodCount = 0;
    std::unique_ptr<MeshLod[]> mLods;
    std::map<String, Matrix4> mDummies;
    float mLightVariation = 0.5f;

protected:
    void QueueTo(unsigned lod, const Color4& ownerLight, bool editor);
    void Clear();
};

// Installs the creators of the mesh and gaia kinds in the resource manager.
void RegisterMeshKinds();
