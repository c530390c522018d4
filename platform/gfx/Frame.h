#pragma once
// Frame hierarchies of .x files in the shape the engine's skinned meshes
// expect: frames with names, local matrices, mesh containers, siblings and
// children, made and destroyed through an allocator the caller supplies so
// it can keep records of its own around each frame and container.

#include <cstdint>

#include "platform/gfx/XFileMesh.h"

enum : uint32_t { D3DXMESHTYPE_MESH = 0 };

struct GfxMeshContainer;

struct GfxFrame {
    char* Name;
    GfxMatrix TransformationMatrix;
    GfxMeshContainer* pMeshContainer;
    GfxFrame* pFrameSibling;
    GfxFrame* pFrameFirstChild;
};

struct GfxMeshData {
    uint32_t Type;
    GfxMesh* pMesh;
};

struct GfxMeshContainer {
    char* Name;
    GfxMeshData MeshData;
    GfxXMaterial* pMaterials;
    void* pEffects;
    uint32_t NumMaterials;
    uint32_t* pAdjacency;
    GfxSkinInfo* pSkinInfo;
    GfxMeshContainer* pNextMeshContainer;
};

class GfxAllocateHierarchy {
public:
    virtual ~GfxAllocateHierarchy() = default;
    // A new frame named name (null for an unnamed frame).
    virtual HRESULT CreateFrame(const char* name, GfxFrame** newFrame) = 0;
    // A new container; the callee takes its own references to the mesh and
    // the skin info and copies what it keeps of the rest.
    virtual HRESULT CreateMeshContainer(const char* name, const GfxMeshData* meshData, const GfxXMaterial* materials,
                                        const void* effectInstances, uint32_t numMaterials,
                                        const uint32_t* adjacency, GfxSkinInfo* skinInfo,
                                        GfxMeshContainer** newContainer) = 0;
    virtual HRESULT DestroyFrame(GfxFrame* frame) = 0;
    virtual HRESULT DestroyMeshContainer(GfxMeshContainer* container) = 0;
};

// Reads the hierarchy of a .x file: top-level frames become the root and
// its siblings, meshes outside any frame go to an unnamed frame of their
// own. A failure of the allocator (an error result, or no object) stops the
// load: everything made so far is destroyed and the error returned.
// userDataLoader and animationController are accepted for shape only
// (animations are not read); *animationController is set to null.
HRESULT GfxLoadMeshHierarchyFromXInMemory(const void* data, uint32_t size, uint32_t options, GfxDevice* device,
                                          GfxAllocateHierarchy* alloc, void* userDataLoader, GfxFrame** root,
                                          void** animationController);

// The first frame in the subtree of root (root, its children, then its
// siblings) whose name equals name exactly; null when none.
GfxFrame* GfxFrameFind(GfxFrame* root, const char* name);
// Destroys root with its siblings and children through alloc.
HRESULT GfxFrameDestroy(GfxFrame* root, GfxAllocateHierarchy* alloc);
