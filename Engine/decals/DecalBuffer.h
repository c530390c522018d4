#pragma once
// One device buffer of a decal (vertices or 16-bit indices) with the count
// of items written since it was made. Items are appended while it is locked;
// appending past the capacity writes nothing, so a buffer is never overrun
// whatever the caller counted.

#include <cstdint>

#include "platform/gfx/GfxDevice.h"

// Road and spot vertex: position, normal, one texture coordinate.
struct RoadVertex {
    float x, y, z;
    float nx, ny, nz;
    float u, v;
};
static_assert(sizeof(RoadVertex) == 32, "road and spot vertices are 32 bytes");
constexpr uint32_t kRoadVertexFVF = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1;

// River vertex: as a road's, then 12 bytes no declaration reads (zero).
struct RiverVertex {
    float x, y, z;
    float nx, ny, nz;
    float u, v;
    float unused[3];
};
static_assert(sizeof(RiverVertex) == 44, "river vertices are 44 bytes");

// Selection display vertex: position and colour.
struct MarkVertex {
    float x, y, z;
    uint32_t color;
};
static_assert(sizeof(MarkVertex) == 16, "selection display vertices are 16 bytes");

class DecalBuffer {
public:
    // Items a buffer may be made for: far above any decal's need, far below
    // what a 32-bit byte count holds.
    static constexpr int32_t kMaxItems = 1 << 24;

    DecalBuffer() = default;
    ~DecalBuffer() { Release(); }
    DecalBuffer(const DecalBuffer&) = delete;
    DecalBuffer& operator=(const DecalBuffer&) = delete;

    // Each releases what the buffer held and makes a managed buffer of n
    // items; on success count 0 and capacity n. E_INVALIDARG without a
    // device or for n outside 1 … kMaxItems.
    HRESULT CreateRoadVertices(GfxDevice* device, int32_t n);
    HRESULT CreateRiverVertices(GfxDevice* device, int32_t n);
    HRESULT CreateIndices(GfxDevice* device, int32_t n);

    // Maps the whole buffer; E_FAIL without one.
    HRESULT Lock();
    HRESULT Unlock();
    bool IsLocked() const { return mData != nullptr; }

    // Copies one item to position count; false (nothing written) while
    // unlocked, at capacity, or for an item of another size.
    template <class T>
    bool Append(const T& item) {
        return AppendBytes(&item, uint32_t(sizeof(T)));
    }
    // The index strip of a grid of nu × nv cells whose vertex (i, j) is
    // i·(nv + 1) + j: per column of cells 2·nv + 6 indices, the repeats
    // making degenerate triangles that join the columns. Returns the count
    // appended by this call.
    int32_t AppendGridStripIndices(int32_t nu, int32_t nv);

    // Releases the buffer; count 0.
    void Release();

    GfxVertexBuffer* GetVertexBuffer() const { return mVertices; }
    GfxIndexBuffer* GetIndexBuffer() const { return mIndices; }
    int32_t GetCount() const { return mCount; }
    int32_t GetCapacity() const { return mCapacity; }

private:
    HRESULT CreateVertices(GfxDevice* device, int32_t n, uint32_t itemSize, uint32_t fvf);
    bool AppendBytes(const void* item, uint32_t size);

    GfxVertexBuffer* mVertices = nullptr;
    GfxIndexBuffer* mIndices = nullptr;
    uint8_t* mData = nullptr;  // while locked
    int32_t mCount = 0;
    int32_t mCapacity = 0;
    uint32_t mItemSize = 0;
};
