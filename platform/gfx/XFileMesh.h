#pragma once
// Meshes, skin information and byte buffers in the shape the engine's .x
// users expect, with the loaders that build them from .x files:
//   GfxXBuffer      a byte buffer (materials, adjacency, bone combinations)
//   GfxMesh         an indexed triangle mesh with per-face attribute ids and
//                   an attribute table; drawn one subset at a time
//   GfxSkinInfo     bone names, offset matrices and influences of a mesh,
//                   and the conversion to an indexed blended mesh
//   GfxLoadMeshFromXInMemory  all meshes of a file as one mesh
//
// Meshes keep their vertices, indices and attributes in memory (a managed
// pool); device buffers are made on the first draw and refreshed after a
// lock. A mesh may be made without a device: it cannot draw then.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/gfx/GfxDevice.h"

struct XMeshData;

// Mesh option bits that matter here.
enum : uint32_t {
    D3DXMESH_32BIT = 0x001,
    D3DXMESH_MANAGED = 0x220,
    D3DXMESHOPT_VERTEXCACHE = 0x4000000,
};

class GfxXBuffer : public GfxUnknown {
public:
    static GfxXBuffer* Create(size_t size);
    void* GetBufferPointer() { return mData.data(); }
    uint32_t GetBufferSize() const { return uint32_t(mData.size()); }

private:
    GfxXBuffer() = default;
    std::vector<uint8_t> mData;
};

// A material as the file gives it; the texture name points into the same
// buffer or record that holds the material (null when there is none).
struct GfxXMaterial {
    GfxColorValue Diffuse, Ambient, Specular, Emissive;
    float Power;
    char* pTextureFilename;
};

struct GfxAttributeRange {
    uint32_t AttribId;
    uint32_t FaceStart;
    uint32_t FaceCount;
    uint32_t VertexStart;
    uint32_t VertexCount;
};

// One subset of an indexed blended mesh with the bones of its palette
// (BoneId[i] is the skin's bone at palette slot i, UINT32_MAX when unused).
struct GfxBoneCombination {
    uint32_t AttribId;
    uint32_t FaceStart;
    uint32_t FaceCount;
    uint32_t VertexStart;
    uint32_t VertexCount;
    uint32_t* BoneId;
};

class GfxMesh : public GfxUnknown {
public:
    // A mesh of the given size with zeroed contents; the FVF must be one the
    // layer can describe.
    static HRESULT Create(uint32_t faces, uint32_t vertices, uint32_t options, uint32_t fvf, GfxDevice* device,
                          GfxMesh** out);

    uint32_t GetFVF() const { return mFVF; }
    uint32_t GetOptions() const { return mOptions; }
    uint32_t GetNumVertices() const { return mVertexCount; }
    uint32_t GetNumFaces() const { return mFaceCount; }
    uint32_t GetNumBytesPerVertex() const { return mStride; }
    GfxDevice* GetDevice() const { return mDevice; }
    // Copies the declaration with its end marker (at most 65 elements).
    HRESULT GetDeclaration(GfxVertexElement* out) const;
    // Takes a declaration of the same stride in place of the current one.
    HRESULT UpdateSemantics(const GfxVertexElement* elements);

    HRESULT LockVertexBuffer(uint32_t flags, void** data);
    HRESULT UnlockVertexBuffer();
    // 16-bit indices, or 32-bit with D3DXMESH_32BIT.
    HRESULT LockIndexBuffer(uint32_t flags, void** data);
    HRESULT UnlockIndexBuffer();
    HRESULT LockAttributeBuffer(uint32_t flags, uint32_t** data);
    HRESULT UnlockAttributeBuffer();
    // Table of subsets; with a null table only the count is written.
    HRESULT GetAttributeTable(GfxAttributeRange* table, uint32_t* count) const;
    HRESULT SetAttributeTable(const GfxAttributeRange* table, uint32_t count);

    // Draws the faces of one attribute id with the current states.
    HRESULT DrawSubset(uint32_t attribId);
    // A copy with another vertex format: elements found in both formats are
    // copied, the rest are zero.
    HRESULT CloneMeshFVF(uint32_t options, uint32_t fvf, GfxDevice* device, GfxMesh** out) const;

    // Direct reads for the layer and tests.
    const uint8_t* VertexData() const { return mVertices.data(); }
    uint32_t IndexAt(uint32_t i) const;
    const std::vector<uint32_t>& Attributes() const { return mAttributes; }

private:
    GfxMesh() = default;
    ~GfxMesh() override;
    bool Upload();

    GfxDevice* mDevice = nullptr;
    uint32_t mOptions = 0, mFVF = 0, mStride = 0, mVertexCount = 0, mFaceCount = 0;
    std::vector<GfxVertexElement> mDecl;  // without the end marker
    bool mDeclFromFVF = true;
    std::vector<uint8_t> mVertices;
    std::vector<uint8_t> mIndices;
    std::vector<uint32_t> mAttributes;
    std::vector<GfxAttributeRange> mTable;
    GfxVertexBuffer* mVB = nullptr;
    GfxIndexBuffer* mIB = nullptr;
    GfxVertexDeclaration* mDeclObject = nullptr;
    bool mDirty = true;
};

class GfxSkinInfo : public GfxUnknown {
public:
    struct Bone {
        std::string name;
        GfxMatrix offset;
        std::vector<uint32_t> vertices;
        std::vector<float> weights;
    };
    static GfxSkinInfo* Create(uint32_t vertexCount, std::vector<Bone> bones);

    uint32_t GetNumBones() const { return uint32_t(mBones.size()); }
    uint32_t GetNumVertices() const { return mVertexCount; }
    // Null for a bone outside the skin.
    const char* GetBoneName(uint32_t bone) const;
    const GfxMatrix* GetBoneOffsetMatrix(uint32_t bone) const;
    uint32_t GetNumBoneInfluences(uint32_t bone) const;
    HRESULT GetBoneInfluence(uint32_t bone, uint32_t* vertices, float* weights) const;
    // The largest number of bones that act on one vertex.
    HRESULT GetMaxVertexInfluences(uint32_t* count) const;

    // Splits mesh into subsets of at most paletteSize bones each, every
    // vertex with up to four weighted palette indices (FVF XYZB4 with the
    // last beta as UBYTE4 indices, then the source's normal and texture
    // coordinates). Face attribute j of the result is bone combination j.
    HRESULT ConvertToIndexedBlendedMesh(GfxMesh* mesh, uint32_t options, uint32_t paletteSize,
                                        const uint32_t* adjacencyIn, uint32_t* adjacencyOut,
                                        uint32_t* faceRemap, GfxXBuffer** vertexRemap,
                                        uint32_t* maxVertexInfluences, uint32_t* boneCombinationCount,
                                        GfxXBuffer** boneCombinations, GfxMesh** out) const;

private:
    GfxSkinInfo() = default;
    uint32_t mVertexCount = 0;
    std::vector<Bone> mBones;
};

// Builds a mesh from one parsed .x mesh (triangulated, faces ordered by
// material, vertices split where a corner's normal differs), with its
// materials, adjacency and, when the mesh carries skin data, skin info.
// vertexSource (optional) receives the file vertex of each mesh vertex.
struct GfxXMeshBuild {
    GfxMesh* mesh = nullptr;
    GfxSkinInfo* skin = nullptr;
    std::vector<GfxXMaterial> materials;  // texture names point into names
    std::vector<std::string> names;
    std::vector<uint32_t> adjacency;
    void Release();
};
HRESULT GfxBuildXMesh(const XMeshData& data, uint32_t options, GfxDevice* device, GfxXMeshBuild& out);

// Three neighbouring faces per face (UINT32_MAX at an open edge), edges
// matched by position.
void GfxComputeAdjacency(GfxMesh* mesh, std::vector<uint32_t>& out);
// Face-averaged vertex normals of a mesh with D3DFVF_NORMAL.
HRESULT GfxComputeNormals(GfxMesh* mesh);

// Every mesh of the file in one, each moved by its frame's combined matrix.
// The materials buffer holds numMaterials GfxXMaterial records followed by
// their texture names. Any output pointer but mesh may be null.
HRESULT GfxLoadMeshFromXInMemory(const void* data, uint32_t size, uint32_t options, GfxDevice* device,
                                 GfxXBuffer** adjacency, GfxXBuffer** materials, GfxXBuffer** effects,
                                 uint32_t* numMaterials, GfxMesh** mesh);
