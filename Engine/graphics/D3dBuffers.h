#pragma once
// Wrappers of one vertex buffer and one index buffer that remember how the
// buffer was made, so it can be made again after the device was re-created.
// Every device result also goes to gLastHResult.

#include <cstdint>
#include <vector>

#include "Engine/core/Signals.h"
#include "Engine/graphics/D3dDevice.h"

class CD3dVertexBuffer : public CSignalReceiver {
public:
    CD3dVertexBuffer() = default;
    ~CD3dVertexBuffer() override;

    // Always in the managed pool.
    HRESULT Create(uint32_t length, uint32_t usage, uint32_t fvf);
    HRESULT Lock(uint32_t offset, uint32_t size, void** data, uint32_t flags);
    HRESULT Unlock();
    GfxVertexBuffer* GetBuffer() const { return mBuffer; }

    uint32_t mLength = 0;
    uint32_t mUsage = 0;
    uint32_t mFVF = 0;
    uint32_t mPool = 0x7FFFFFFF;

private:
    void ReleaseBuffer();
    GfxVertexBuffer* mBuffer = nullptr;
};

class CD3dIndexBuffer : public CSignalReceiver {
public:
    CD3dIndexBuffer() = default;
    ~CD3dIndexBuffer() override;

    // Outside the managed pool the wrapper follows device release and
    // creation, refilling the buffer from its memory copy.
    HRESULT Create(uint32_t length, uint32_t usage, uint32_t format, uint32_t pool);
    HRESULT Lock(uint32_t offset, uint32_t size, void** data, uint32_t flags);
    HRESULT Unlock();
    GfxIndexBuffer* GetBuffer() const { return mBuffer; }

    void OnDeviceRelease(int32_t signal);
    void OnDeviceCreate(int32_t signal);

    uint32_t mLength = 0;
    uint32_t mUsage = 0;
    uint32_t mFormat = 0x7FFFFFFF;
    uint32_t mPool = 0x7FFFFFFF;

private:
    void ReleaseBuffer();
    GfxIndexBuffer* mBuffer = nullptr;
    // The indices as last unlocked, for the refill; empty when none.
    std::vector<uint8_t> mCopy;
    void* mLocked = nullptr;
    uint32_t mLockedOffset = 0, mLockedSize = 0;
};
