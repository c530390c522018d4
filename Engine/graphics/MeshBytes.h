#pragma once
// Bounded little-endian reads from a file image, shared by the mesh,
// skin-mesh and clip readers. Every read checks the range first, so a
// reader can take counts and offsets from the data without trusting them.

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "Engine/core/ByteOrder.h"

class MeshBytes {
public:
    MeshBytes(const uint8_t* data, size_t size) : mData(data), mSize(size) {}

    size_t Size() const { return mSize; }
    const uint8_t* Data() const { return mData; }
    // Whether [offset, offset + length) lies inside; 64-bit sums, so large
    // counts times sizes cannot wrap.
    bool Has(uint64_t offset, uint64_t length) const {
        return offset <= mSize && length <= mSize - offset;
    }
    uint8_t U8(size_t at) const { return mData[at]; }
    uint16_t U16(size_t at) const { return uint16_t(LoadLE16(mData + at)); }
    uint32_t U32(size_t at) const { return LoadLE32(mData + at); }
    float F32(size_t at) const {
        const uint32_t u = U32(at);
        float f;
        std::memcpy(&f, &u, sizeof f);
        return f;
    }
    // A zero-terminated text starting at offset that ends inside the image.
    bool Text(uint64_t offset, const char** text) const {
        if (offset >= mSize)
            return false;
        const void* end = std::memchr(mData + offset, 0, mSize - size_t(offset));
        if (!end)
            return false;
        *text = reinterpret_cast<const char*>(mData + offset);
        return true;
    }

private:
    const uint8_t* mData;
    size_t mSize;
};

class GfxDevice;
class GfxVertexBuffer;
class GfxIndexBuffer;

// Managed, write-only buffers filled with a copy of the given bytes; null
// (and nothing left behind) when the device refuses or the lock fails.
GfxVertexBuffer* MakeFilledVertexBuffer(GfxDevice* device, const void* data, uint32_t length, uint32_t fvf);
GfxIndexBuffer* MakeFilledIndexBuffer(GfxDevice* device, const void* data, uint32_t length);
