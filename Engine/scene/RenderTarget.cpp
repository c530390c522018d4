/*
 * Owns a default-pool texture with its level 0 surface and an optional depth surface, and swaps
 * them in for the device's current target between Begin and End. Create stores the size and
 * formats before it builds anything, so the signal handler can later rebuild the objects from
 * those fields alone. What Begin displaces is kept in two separate saved fields that End binds
 * again and then releases. Results pass through the global gLastHResult, so Create and Release
 * return whatever the last step left there.
 */
#include "Engine/scene/RenderTarget.h"

#include "Engine/core/Logger.h"
#include "Engine/graphics/D3dDevice.h"
#include "platform/gfx/GfxDevice.h"

namespace {

// Takes the pointer by reference so it can null the field, which makes a second call do nothing. A
// device signal and the destructor may therefore both release the same object.
template <class T>
void ReleaseField(T*& field) {
    if (field) {
        field->Release();
        field = nullptr;
    }
}

}  // namespace

CRenderTarget::~CRenderTarget() { Release(); }

GfxDevice* CRenderTarget::Device() {
    CD3dDevice* wrapper = CD3dDevice::Instance();
    return wrapper ? wrapper->GetDevice() : nullptr;
}

// The subscription happens even when the build fails, so a later reset or create signal tries
// again with the stored values.
HRESULT CRenderTarget::Create(int32_t width, int32_t height, uint32_t format, uint32_t depthFormat) {
    if (mTexture)
        return -1;
    mWidth = width;
    mHeight = height;
    mFormat = format;
    mDepthFormat = depthFormat;
    CreateDeviceObjects();
    if (CSignalManager* signals = CSignalManager::Instance()) {
        signals->Subscribe(sigDeviceLost, this, &CRenderTarget::OnSignal);
        signals->Subscribe(sigDeviceRelease, this, &CRenderTarget::OnSignal);
        signals->Subscribe(sigDeviceReset, this, &CRenderTarget::OnSignal);
        signals->Subscribe(sigDeviceCreate, this, &CRenderTarget::OnSignal);
        mSubscribed = true;
    }
    return gLastHResult;
}

HRESULT CRenderTarget::Release() {
    // Unsubscribes before releasing, so no later device signal can build the objects again behind
    // the caller's back.
    if (mSubscribed) {
        if (CSignalManager* signals = CSignalManager::Instance())
            signals->Unsubscribe(this);
        mSubscribed = false;
    }
    ReleaseSaved();
    ReleaseDeviceObjects();
    return gLastHResult;
}

void CRenderTarget::CreateDeviceObjects() {
    // A build that finds objects present (a reset without the loss before
    // it) replaces them instead of leaking them.
    ReleaseDeviceObjects();
    CLogger::Instance().Writef(kLogMain, u"Creating render target %dx%d\n", mWidth, mHeight);
    GfxDevice* device = Device();
    // The sign check must come before the casts below: a width of -1 would become 4294967295 as
    // uint32_t. A missing device and a bad size are told apart by their error codes.
    if (!device || mWidth <= 0 || mHeight <= 0) {
        gLastHResult = device ? E_INVALIDARG : D3DERR_INVALIDCALL;
    } else {
        gLastHResult = device->CreateTexture(uint32_t(mWidth), uint32_t(mHeight), 1, D3DUSAGE_RENDERTARGET, mFormat,
                                             D3DPOOL_DEFAULT, &mTexture, nullptr);
    }
    if (FAILED(gLastHResult) || !mTexture) {
        // A success code without a texture becomes E_FAIL, so callers that test only the result
        // still see a failure.
        if (SUCCEEDED(gLastHResult))
            gLastHResult = E_FAIL;
        mTexture = nullptr;
        CLogger::Instance().Writef(
            kLogMain, u"D3DXCreateTexture FAILED!!!!!!!!!!!!!! FAILURE just around the corner!!!! hr = %x\n",
            uint32_t(gLastHResult));
        return;
    }
    gLastHResult = mTexture->GetSurfaceLevel(0, &mSurface);
    GfxSurfaceDesc desc{};
    if (mSurface)
        gLastHResult = mSurface->GetDesc(&desc);
    // Size and multisampling come from the description of the surface actually made, not from the
    // request, because Direct3D 9 needs the depth surface to match its target. If this step fails,
    // the colour texture stays, mDepth is null and gLastHResult holds the depth error.
    if (mDepthFormat != 0 && mSurface) {
        CLogger::Instance().Writef(kLogMain, u"Creating render target's depth surface %dx%d\n", int32_t(desc.Width),
                                   int32_t(desc.Height));
        gLastHResult = device->CreateDepthStencilSurface(desc.Width, desc.Height, mDepthFormat, desc.MultiSampleType,
                                                         desc.MultiSampleQuality, 1, &mDepth, nullptr);
        if (FAILED(gLastHResult))
            mDepth = nullptr;
    }
}

void CRenderTarget::ReleaseDeviceObjects() {
    ReleaseField(mDepth);
    ReleaseField(mSurface);
    ReleaseField(mTexture);
}

void CRenderTarget::ReleaseSaved() {
    ReleaseField(mSavedTarget);
    ReleaseField(mSavedDepth);
}

HRESULT CRenderTarget::Begin() {
    GfxDevice* device = Device();
    if (!device)
        return gLastHResult = D3DERR_INVALIDCALL;
    // A Begin without its End before: drop what that one remembered.
    ReleaseSaved();
    // Both old surfaces are fetched before either new one is bound. The getters hand over
    // references, which is why each failure path below calls ReleaseSaved.
    gLastHResult = device->GetRenderTarget(0, &mSavedTarget);
    if (FAILED(gLastHResult)) {
        ReleaseSaved();
        return gLastHResult;
    }
    gLastHResult = device->GetDepthStencilSurface(&mSavedDepth);
    if (FAILED(gLastHResult)) {
        ReleaseSaved();
        return gLastHResult;
    }
    gLastHResult = device->SetRenderTarget(0, mSurface);
    if (FAILED(gLastHResult)) {
        ReleaseSaved();
        return gLastHResult;
    }
    gLastHResult = device->SetDepthStencilSurface(mDepth);
    if (FAILED(gLastHResult)) {
        // The colour target was already switched, so it is put back before the saved references
        // are dropped; otherwise a failed Begin would leave drawing redirected.
        device->SetRenderTarget(0, mSavedTarget);
        ReleaseSaved();
        return gLastHResult;
    }
    return S_OK;
}

HRESULT CRenderTarget::End() {
    GfxDevice* device = Device();
    if (!device)
        return gLastHResult = D3DERR_INVALIDCALL;
    gLastHResult = device->SetRenderTarget(0, mSavedTarget);
    if (FAILED(gLastHResult))
        return gLastHResult;
    // The saved references are dropped only once both binds have succeeded. After an early return
    // they stay held until the next Begin or Release.
    gLastHResult = device->SetDepthStencilSurface(mSavedDepth);
    if (FAILED(gLastHResult))
        return gLastHResult;
    ReleaseSaved();
    return S_OK;
}

void CRenderTarget::OnSignal(int32_t id) {
    switch (id) {
    case sigDeviceCreate:
    // Default-pool textures do not survive a Direct3D 9 reset, so they are rebuilt afterwards
    // rather than kept.
    case sigDeviceReset: CreateDeviceObjects(); break;
    case sigDeviceRelease:
    case sigDeviceLost: ReleaseDeviceObjects(); break;
    default: break;
    }
}
