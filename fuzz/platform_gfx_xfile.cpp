// .x files from hostile bytes: the reader, the mesh and hierarchy loaders
// and the split of skinned meshes must refuse bad data without crashing,
// reading out of bounds or allocating far beyond the input; what loads must
// hold only indices inside its vertices and combinations inside the palette.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz/FuzzSupport.h"
#include "platform/gfx/Frame.h"
#include "platform/gfx/XFile.h"
#include "platform/gfx/XFileMesh.h"

namespace {

// Each face takes three consecutive indices, so 2 faces mean indices 0 to 5 are tested. A mesh
// without faces passes.
void CheckMesh(GfxMesh* m) {
    for (uint32_t i = 0; i < m->GetNumFaces() * 3; ++i) Check(m->IndexAt(i) < m->GetNumVertices());
}

// The loader creates frames and containers through these callbacks, and GfxFrameDestroy hands them
// back to the same object. Names come from strdup and go to free, structures pair new with delete,
// and meshes are reference counted.
class Alloc : public GfxAllocateHierarchy {
public:
    HRESULT CreateFrame(const char* name, GfxFrame** out) override {
        auto* f = new GfxFrame{};
        f->Name = name ? strdup(name) : nullptr;
        *out = f;
        return S_OK;
    }
    HRESULT CreateMeshContainer(const char* name, const GfxMeshData* data, const GfxXMaterial*, const void*,
                                uint32_t numMaterials, const uint32_t* adjacency, GfxSkinInfo* skin,
                                GfxMeshContainer** out) override {
        GfxMesh* mesh = data->pMesh;
        CheckMesh(mesh);
        // Attributes index the material list, so a mesh with faces but no materials fails here.
        for (uint32_t f : mesh->Attributes()) Check(f < numMaterials);
        // Adjacency has one entry per face edge; UINT32_MAX stands for an edge without a
        // neighbour.
        for (uint32_t i = 0; i < mesh->GetNumFaces() * 3; ++i)
            Check(adjacency[i] == UINT32_MAX || adjacency[i] < mesh->GetNumFaces());
        if (skin) {
            // The same source mesh is converted twice, with room for 40 and then 12 bones per
            // combination, so the tighter limit is exercised too.
            for (uint32_t palette : {40u, 12u}) {
                GfxMesh* blended = nullptr;
                GfxXBuffer* combos = nullptr;
                uint32_t count = 0, most = 0;
                if (SUCCEEDED(skin->ConvertToIndexedBlendedMesh(mesh, 0, palette, adjacency, nullptr, nullptr,
                                                                nullptr, &most, &count, &combos, &blended))) {
                    CheckMesh(blended);
                    Check(most <= 4);
                    auto* rec = static_cast<GfxBoneCombination*>(combos->GetBufferPointer());
                    // Every combination has palette slots, and a slot holds either UINT32_MAX or a
                    // bone number of this skin.
                    for (uint32_t j = 0; j < count; ++j)
                        for (uint32_t k = 0; k < palette; ++k)
                            Check(rec[j].BoneId[k] == UINT32_MAX || rec[j].BoneId[k] < skin->GetNumBones());
                    blended->Release();
                    combos->Release();
                }
            }
        }
        auto* c = new GfxMeshContainer{};
        c->Name = strdup(name ? name : "");
        c->MeshData = *data;
        // Copying MeshData copies only the mesh pointer, so the container takes its own reference,
        // which DestroyMeshContainer releases.
        mesh->AddRef();
        *out = c;
        return S_OK;
    }
    HRESULT DestroyFrame(GfxFrame* f) override {
        // The name may be null here, which free accepts.
        free(f->Name);
        delete f;
        return S_OK;
    }
    HRESULT DestroyMeshContainer(GfxMeshContainer* c) override {
        free(c->Name);
        c->MeshData.pMesh->Release();
        delete c;
        return S_OK;
    }
};

void Quiet(const char*) {}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    GfxSetLogSink(Quiet);
    XFileData file;
    std::string error;
    const bool parsed = XFileParse(data, size, file, error);
    Check(parsed || !error.empty());

    GfxMesh* mesh = nullptr;
    GfxXBuffer *adjacency = nullptr, *materials = nullptr;
    uint32_t count = 0;
    // This runs on the raw bytes even when the parse above failed.
    if (SUCCEEDED(GfxLoadMeshFromXInMemory(data, uint32_t(size), 0, nullptr, &adjacency, &materials, nullptr, &count,
                                           &mesh))) {
        CheckMesh(mesh);
        for (uint32_t a : mesh->Attributes()) Check(a < count);
        mesh->Release();
        // Either buffer may still be null after a successful load.
        if (adjacency) adjacency->Release();
        if (materials) materials->Release();
    }

    Alloc alloc;
    GfxFrame* root = nullptr;
    if (SUCCEEDED(GfxLoadMeshHierarchyFromXInMemory(data, uint32_t(size), 0, nullptr, &alloc, nullptr, &root,
                                                    nullptr))) {
        Check(root != nullptr);
        // The result is ignored, since a file need not contain this name; only the walk through
        // the tree matters.
        GfxFrameFind(root, "model0");
        GfxFrameDestroy(root, &alloc);
    }
    return 0;
}
