/*
 * Makes one vertex or index buffer at a time and fills it item by item. The create methods first
 * release what was held, then record item size and capacity; Lock maps the memory, the append
 * methods write at the running count, and Unlock ends writing. The count survives Unlock, so
 * drawing code can read it afterwards and a later Lock goes on appending behind the earlier items.
 */
#include "Engine/decals/DecalBuffer.h"

#include <cstring>

HRESULT DecalBuffer::CreateVertices(GfxDevice* device, int32_t n, uint32_t itemSize, uint32_t fvf) {
    Release();
    if (!device || n < 1 || n > kMaxItems)
        return E_INVALIDARG;
    const HRESULT hr = device->CreateVertexBuffer(uint32_t(n) * itemSize, 0, fvf, D3DPOOL_MANAGED, &mVertices, nullptr);
    if (FAILED(hr) || !mVertices) {
        // A success code without a buffer is turned into E_FAIL, so a caller that tests the result
        // alone never goes on without one.
        mVertices = nullptr;
        return FAILED(hr) ? hr : E_FAIL;
    }
    mItemSize = itemSize;
    mCapacity = n;
    mCount = 0;
    return hr;
}

HRESULT DecalBuffer::CreateRoadVertices(GfxDevice* device, int32_t n) {
    return CreateVertices(device, n, sizeof(RoadVertex), kRoadVertexFVF);
}

HRESULT DecalBuffer::CreateRiverVertices(GfxDevice* device, int32_t n) {
    return CreateVertices(device, n, sizeof(RiverVertex), 0);
}

HRESULT DecalBuffer::CreateIndices(GfxDevice* device, int32_t n) {
    Release();
    if (!device || n < 1 || n > kMaxItems)
        return E_INVALIDARG;
    const HRESULT hr =
        device->CreateIndexBuffer(uint32_t(n) * 2u, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &mIndices, nullptr);
    if (FAILED(hr) || !mIndices) {
        mIndices = nullptr;
        return FAILED(hr) ? hr : E_FAIL;
    }
    mItemSize = 2;
    mCapacity = n;
    mCount = 0;
    return hr;
}

HRESULT DecalBuffer::Lock() {
    void* data = nullptr;
    HRESULT hr = E_FAIL;
    if (mVertices)
        hr = mVertices->Lock(0, 0, &data, 0);
    else if (mIndices)
        hr = mIndices->Lock(0, 0, &data, 0);
    if (FAILED(hr) || !data) {
        mData = nullptr;
        return FAILED(hr) ? hr : E_FAIL;
    }
    mData = static_cast<uint8_t*>(data);
    return hr;
}

HRESULT DecalBuffer::Unlock() {
    // Without a mapping this does nothing and succeeds, which lets Release call it
    // unconditionally.
    if (!mData)
        return S_OK;
    mData = nullptr;
    if (mVertices)
        return mVertices->Unlock();
    return mIndices ? mIndices->Unlock() : S_OK;
}

bool DecalBuffer::AppendBytes(const void* item, uint32_t size) {
    if (!mData || mCount >= mCapacity || size != mItemSize)
        return false;
    std::memcpy(mData + size_t(mCount) * mItemSize, item, size);
    ++mCount;
    return true;
}

// For nu = 1 and nv = 1 the column is 0, 2, 1, 3, 3, 3, 2, 2: eight indices. The closing (i + 1) *
// r is the next column's first vertex, and the even length keeps the winding the same in each
// column.
int32_t DecalBuffer::AppendGridStripIndices(int32_t nu, int32_t nv) {
    const int32_t start = mCount;
    const int32_t r = nv + 1;
    auto put = [this](int32_t index) {
        const uint16_t i = uint16_t(index);
        Append(i);
    };
    for (int32_t i = 0; i < nu; ++i) {
        put(i * r);
        put((i + 1) * r);
        for (int32_t j = 0; j < nv; ++j) {
            put(i * r + j + 1);
            put((i + 1) * r + j + 1);
        }
        put((i + 1) * r + nv);
        put((i + 1) * r + nv);
        put((i + 1) * r);
        put((i + 1) * r);
    }
    return mCount - start;
}

void DecalBuffer::Release() {
    Unlock();
    if (mVertices)
        mVertices->Release();
    if (mIndices)
        mIndices->Release();
    mVertices = nullptr;
    mIndices = nullptr;
    mData = nullptr;
    mCount = 0;
}
