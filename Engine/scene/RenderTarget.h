#pragma once
// A texture the renderer can draw into, with an optional depth surface of
// the same size, that keeps itself alive across device loss: on the device
// signals it releases its device objects (lost, release) and builds them
// again from the stored size and formats (reset, create).
//
// Create builds once (-1 when already built) and subscribes; Release undoes
// both, after which Create may be called again. Begin binds the target and
// its depth surface, remembering what was bound; End binds that again.
// Every device result is left in gLastHResult too.

#include <cstdint>

#include "Engine/core/Signals.h"
#include "platform/gfx/GfxDefs.h"

class GfxDevice;
class GfxSurface;
class GfxTexture;

class CRenderTarget : public CSignalReceiver {
public:
    CRenderTarget() = default;
    ~CRenderTarget() override;
    CRenderTarget(const CRenderTarget&) = delete;
    CRenderTarget& operator=(const CRenderTarget&) = delete;

    // Formats are D3DFMT numbers; depth format 0: no depth surface.
    virtual HRESULT Create(int32_t width, int32_t height, uint32_t format, uint32_t depthFormat);
    virtual HRESULT Release();
    virtual HRESULT Begin();
    virtual HRESULT End();
    // No reference is handed out.
    virtual GfxTexture* GetTexture() const { return mTexture; }
    virtual GfxSurface* GetSurface() const { return mSurface; }
    virtual GfxSurface* GetDepthSurface() const { return mDepth; }
    // 1 and 9 build the device objects, 2 and 8 release them.
    virtual void OnSignal(int32_t id);

    int32_t GetWidth() const { return mWidth; }
    int32_t GetHeight() const { return mHeight; }
    uint32_t GetFormat() const { return mFormat; }
    uint32_t GetDepthFormat() const { return mDepthFormat; }

private:
    // The device wrapper's device, or null.
    static GfxDevice* Device();
    void CreateDeviceObjects();
    void ReleaseDeviceObjects();
    void ReleaseSaved();

    int32_t mWidth = 0;
    int32_t mHeight = 0;
    uint32_t mFormat = 0;
    uint32_t mDepthFormat = 0;
    GfxTexture* mTexture = nullptr;
    GfxSurface* mSurface = nullptr;
    GfxSurface* mDepth = nullptr;
    GfxSurface* mSavedTarget = nullptr;
    GfxSurface* mSavedDepth = nullptr;
    bool mSubscribed = false;
};
