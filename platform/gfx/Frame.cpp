/*
 * Turns the parsed contents of a .x file into a linked tree of frames and mesh containers, all
 * made by the caller's allocator, and searches and destroys such trees. The loader parses the
 * whole file first; BuildFrame then recurses through the frames and BuildContainers hangs the
 * meshes on each. Every new object is linked in before the next step that can fail, so after an
 * error GfxFrameDestroy reaches all of them from the root.
 */
#include "platform/gfx/Frame.h"

#include <cstring>
#include <string>

#include "platform/gfx/XFile.h"

void GfxLog(const char* format, ...) __attribute__((format(printf, 1, 2)));

namespace {

// Appends in file order through a pointer to the last link, starting at the frame's head pointer,
// so the frame must not hold containers yet.
HRESULT BuildContainers(const std::vector<XMeshData>& meshes, uint32_t options, GfxDevice* device,
                        GfxAllocateHierarchy* alloc, GfxFrame* frame) {
    GfxMeshContainer** tail = &frame->pMeshContainer;
    for (const XMeshData& m : meshes) {
        GfxXMeshBuild build;
        HRESULT hr = GfxBuildXMesh(m, options, device, build);
        if (FAILED(hr)) return hr;
        GfxMeshData data{D3DXMESHTYPE_MESH, build.mesh};
        GfxMeshContainer* container = nullptr;
        hr = alloc->CreateMeshContainer(m.name.empty() ? nullptr : m.name.c_str(), &data, build.materials.data(),
                                        nullptr, uint32_t(build.materials.size()), build.adjacency.data(),
                                        build.skin, &container);
        // Released before the result is checked, so success and failure both drop the build's own
        // hold on its data.
        build.Release();
        if (FAILED(hr)) return hr;
        if (!container) return E_OUTOFMEMORY;
        *tail = container;
        // The last link is never written here, so the allocator must deliver pNextMeshContainer as
        // null. The same goes for a frame's sibling and child pointers.
        tail = &container->pNextMeshContainer;
    }
    return S_OK;
}

HRESULT BuildFrame(const XFrameData& in, uint32_t options, GfxDevice* device, GfxAllocateHierarchy* alloc,
                   GfxFrame** out) {
    *out = nullptr;
    GfxFrame* frame = nullptr;
    HRESULT hr = alloc->CreateFrame(in.name.empty() ? nullptr : in.name.c_str(), &frame);
    if (FAILED(hr)) return hr;
    if (!frame) return E_OUTOFMEMORY;
    // Linked at once, so a failure below destroys whatever was made.
    *out = frame;
    frame->TransformationMatrix = in.transform;
    hr = BuildContainers(in.meshes, options, device, alloc, frame);
    if (FAILED(hr)) return hr;
    GfxFrame** tail = &frame->pFrameFirstChild;
    for (const auto& c : in.children) {
        hr = BuildFrame(*c, options, device, alloc, tail);
        if (FAILED(hr)) return hr;
        // Stepping through *tail is valid only after success, when BuildFrame has stored a
        // non-null frame there.
        tail = &(*tail)->pFrameSibling;
    }
    return S_OK;
}

}  // namespace

HRESULT GfxLoadMeshHierarchyFromXInMemory(const void* data, uint32_t size, uint32_t options, GfxDevice* device,
                                          GfxAllocateHierarchy* alloc, void*, GfxFrame** root,
                                          void** animationController) {
    if (animationController) *animationController = nullptr;
    if (!root || !alloc || !data) return E_INVALIDARG;
    *root = nullptr;
    XFileData file;
    std::string error;
    if (!XFileParse(data, size, file, error)) {
        GfxLog("x file: %s\n", error.c_str());
        return E_FAIL;
    }
    HRESULT hr = S_OK;
    GfxFrame** tail = root;
    for (const auto& f : file.frames) {
        hr = BuildFrame(*f, options, device, alloc, tail);
        if (FAILED(hr)) break;
        tail = &(*tail)->pFrameSibling;
    }
    // At this point tail is the link after the last top-level frame, or root itself if the file
    // has no frames.
    if (SUCCEEDED(hr) && !file.meshes.empty()) {
        XFrameData holder;
        hr = BuildFrame(holder, options, device, alloc, tail);
        if (SUCCEEDED(hr)) hr = BuildContainers(file.meshes, options, device, alloc, *tail);
    }
    if (FAILED(hr)) {
        GfxFrameDestroy(*root, alloc);
        *root = nullptr;
        return hr;
    }
    return S_OK;
}

// Searches depth first: a frame, its subtree, then its next sibling. A null name finds the first
// unnamed frame.
GfxFrame* GfxFrameFind(GfxFrame* root, const char* name) {
    // Iterative over siblings, recursive over children: deep files are bounded by the reader.
    for (GfxFrame* f = root; f; f = f->pFrameSibling) {
        if (name && f->Name && std::strcmp(f->Name, name) == 0) return f;
        if (!name && !f->Name) return f;
        if (GfxFrame* found = GfxFrameFind(f->pFrameFirstChild, name)) return found;
    }
    return nullptr;
}

HRESULT GfxFrameDestroy(GfxFrame* root, GfxAllocateHierarchy* alloc) {
    if (!alloc) return E_INVALIDARG;
    while (root) {
        // The sibling link is read first because root is gone after DestroyFrame; the container
        // loop saves its next pointer for the same reason.
        GfxFrame* next = root->pFrameSibling;
        GfxFrameDestroy(root->pFrameFirstChild, alloc);
        for (GfxMeshContainer* c = root->pMeshContainer; c;) {
            GfxMeshContainer* n = c->pNextMeshContainer;
            alloc->DestroyMeshContainer(c);
            c = n;
        }
        alloc->DestroyFrame(root);
        root = next;
    }
    return S_OK;
}
