/*
 * Creates, locks, fills and unlocks one device buffer per call, the vertex form taking an FVF and
 * the index form fixed at 16-bit indices; the caller receives the reference and must Release it.
 */
#include "Engine/graphics/MeshBytes.h"

#include <cstring>

#include "platform/gfx/GfxDevice.h"

GfxVertexBuffer* MakeFilledVertexBuffer(GfxDevice* device, const void* data, uint32_t length, uint32_t fvf) {
    GfxVertexBuffer* buffer = nullptr;
    if (!device || device->CreateVertexBuffer(length, D3DUSAGE_WRITEONLY, fvf, D3DPOOL_MANAGED, &buffer, nullptr) < 0 ||
        !buffer)
        return nullptr;
    void* target = nullptr;
    // Offset 0 with size 0 locks the whole buffer. On failure it is released here, because the
    // caller gets only null.
    if (buffer->Lock(0, 0, &target, 0) < 0 || !target) {
        buffer->Release();
        return nullptr;
    }
    std::memcpy(target, data, length);
    buffer->Unlock();
    return buffer;
}

GfxIndexBuffer* MakeFilledIndexBuffer(GfxDevice* device, const void* data, uint32_t length) {
    GfxIndexBuffer* buffer = nullptr;
    if (!device ||
        device->CreateIndexBuffer(length, D3DUSAGE_WRITEONLY, D3DFMT_INDEX16, D3DPOOL_MANAGED, &buffer, nullptr) < 0 ||
        !buffer)
        return nullptr;
    void* target = nullptr;
    if (buffer->Lock(0, 0, &target, 0) < 0 || !target) {
        buffer->Release();
        return nullptr;
    }
    std::memcpy(target, data, length);
    buffer->Unlock();
    return buffer;
}
