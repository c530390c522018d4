/*
 * Creates, locks and releases one vertex or index buffer on the current device. An index buffer
 * outside the managed pool also follows the device: Unlock copies the locked range into mCopy, the
 * release signal drops the device buffer, and the create signal makes a new one and fills it from
 * that copy. Lock and Unlock have to come in pairs, since Unlock copies from the pointer that Lock
 * stored.
 */
#include "Engine/graphics/D3dBuffers.h"

#include <cstring>

namespace {
GfxDevice* Device() {
    CD3dDevice* d = CD3dDevice::Instance();
    return d ? d->GetDevice() : nullptr;
}
void UnsubscribeAll(CSignalReceiver* r) {
    if (CSignalManager* signals = CSignalManager::Instance())
        signals->Unsubscribe(r);
}
}  // namespace

// ---- vertex buffer ----------------------------------------------------------------

CD3dVertexBuffer::~CD3dVertexBuffer() { ReleaseBuffer(); }

void CD3dVertexBuffer::ReleaseBuffer() {
    UnsubscribeAll(this);
    if (mBuffer) {
        mBuffer->Release();
        mBuffer = nullptr;
    }
}

HRESULT CD3dVertexBuffer::Create(uint32_t length, uint32_t usage, uint32_t fvf) {
    ReleaseBuffer();
    mLength = length;
    mUsage = usage;
    mFVF = fvf;
    mPool = D3DPOOL_MANAGED;
    GfxDevice* device = Device();
    gLastHResult = device ? device->CreateVertexBuffer(length, usage, fvf, D3DPOOL_MANAGED, &mBuffer, nullptr)
                          : D3DERR_INVALIDCALL;
    return gLastHResult;
}

HRESULT CD3dVertexBuffer::Lock(uint32_t offset, uint32_t size, void** data, uint32_t flags) {
    gLastHResult = mBuffer ? mBuffer->Lock(offset, size, data, flags) : E_ACCESSDENIED;
    return gLastHResult;
}

HRESULT CD3dVertexBuffer::Unlock() {
    gLastHResult = mBuffer ? mBuffer->Unlock() : E_ACCESSDENIED;
    return gLastHResult;
}

// ---- index buffer -------------------------------------------------------------------

CD3dIndexBuffer::~CD3dIndexBuffer() { ReleaseBuffer(); }

void CD3dIndexBuffer::ReleaseBuffer() {
    // Create comes through here first, so a second Create does not subscribe twice, and a buffer
    // remade in the managed pool stops following the device.
    UnsubscribeAll(this);
    mCopy.clear();
    if (mBuffer) {
        mBuffer->Release();
        mBuffer = nullptr;
    }
}

HRESULT CD3dIndexBuffer::Create(uint32_t length, uint32_t usage, uint32_t format, uint32_t pool) {
    ReleaseBuffer();
    mLength = length;
    mUsage = usage;
    mFormat = format;
    mPool = pool;
    GfxDevice* device = Device();
    gLastHResult =
        device ? device->CreateIndexBuffer(length, usage, format, pool, &mBuffer, nullptr) : D3DERR_INVALIDCALL;
    // Subscribing only after success means a buffer that could not be made is not tried again by a
    // later device signal.
    if (SUCCEEDED(gLastHResult) && pool != D3DPOOL_MANAGED) {
        if (CSignalManager* signals = CSignalManager::Instance()) {
            signals->Subscribe(sigDeviceCreate, this, &CD3dIndexBuffer::OnDeviceCreate);
            signals->Subscribe(sigDeviceRelease, this, &CD3dIndexBuffer::OnDeviceRelease);
        }
    }
    return gLastHResult;
}

HRESULT CD3dIndexBuffer::Lock(uint32_t offset, uint32_t size, void** data, uint32_t flags) {
    gLastHResult = mBuffer ? mBuffer->Lock(offset, size, data, flags) : E_ACCESSDENIED;
    if (SUCCEEDED(gLastHResult) && data) {
        mLocked = *data;
        mLockedOffset = offset;
        // Size 0 means up to the end: length 600 and offset 200 give 400 bytes to copy.
        mLockedSize = size ? size : mLength - offset;
    }
    return gLastHResult;
}

HRESULT CD3dIndexBuffer::Unlock() {
    if (!mBuffer) {
        gLastHResult = E_ACCESSDENIED;
        return gLastHResult;
    }
    // Buffers that must survive device re-creation keep what was written.
    if (mPool != D3DPOOL_MANAGED && mLocked) {
        // The copy starts as zeros, so ranges not yet written are refilled with zeros.
        if (mCopy.size() != mLength)
            mCopy.assign(mLength, 0);
        // This has to come before the device unlock, after which the locked pointer is no longer
        // valid.
        std::memcpy(mCopy.data() + mLockedOffset, mLocked, mLockedSize);
    }
    mLocked = nullptr;
    gLastHResult = mBuffer->Unlock();
    return gLastHResult;
}

// Unlike ReleaseBuffer this keeps mCopy and the subscriptions, which OnDeviceCreate needs to
// rebuild the buffer.
void CD3dIndexBuffer::OnDeviceRelease(int32_t) {
    if (mBuffer) {
        mBuffer->Release();
        mBuffer = nullptr;
    }
}

// Relies on OnDeviceRelease having run first, because the new buffer is written straight over
// mBuffer.
void CD3dIndexBuffer::OnDeviceCreate(int32_t) {
    GfxDevice* device = Device();
    gLastHResult = device ? device->CreateIndexBuffer(mLength, mUsage, mFormat, mPool, &mBuffer, nullptr)
                          : D3DERR_INVALIDCALL;
    if (FAILED(gLastHResult))
        return;
    void* data = nullptr;
    gLastHResult = mBuffer->Lock(0, 0, &data, D3DLOCK_DISCARD | D3DLOCK_NOOVERWRITE);
    if (FAILED(gLastHResult))
        return;
    // An empty copy means nothing was unlocked yet, so there is nothing to put back.
    if (mCopy.size() == mLength)
        std::memcpy(data, mCopy.data(), mLength);
    gLastHResult = mBuffer->Unlock();
}
