/*
 * Draws frames through AFrameDevice, an interface in front of the graphics device, effects, world
 * and game manager, and saves frames as image files. RenderFrame tests the device, resets it if
 * needed, draws, and serves screenshots and capture before presenting. SaveThumbnail borrows
 * RenderFrame with presenting and pacing switched off by member flags, then shrinks what is in the
 * back buffer. The frame output and the image holder each enter themselves in a global pointer,
 * where the first one stays until it is destroyed.
 */
#include "Engine/interface/FrameOutput.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "Engine/core/Logger.h"
#include "Engine/core/PathResolver.h"
#include "Engine/core/Signals.h"
#include "Engine/graphics/D3d.h"
#include "Engine/graphics/D3dDevice.h"
#include "Engine/graphics/FXMan.h"
#include "Engine/interface/GameManager.h"
#include "Engine/world/World.h"
#include "platform/gfx/GfxDevice.h"
#include "platform/gfx/Image.h"

namespace {

std::atomic<CFrameOutput*> gFrameOutput{nullptr};
std::atomic<CImageHolder*> gImageHolder{nullptr};

// Sets the global only if it is still null, in one atomic step, so a second object does not
// displace the first.
template <class T>
void Claim(std::atomic<T*>& global, T* self) {
    T* none = nullptr;
    global.compare_exchange_strong(none, self);
}

// Clears the global only if it points to this object, so destroying an unregistered one leaves the
// registered one in place. On a mismatch the exchange overwrites self, which is just a local copy.
template <class T>
void Unclaim(std::atomic<T*>& global, T* self) {
    global.compare_exchange_strong(self, nullptr);
}

// The engine's own: each manager is looked up when a frame needs it, and a
// missing one is skipped (the frame output may outlive none of them, but
// start-up steps can fail).
class CEngineFrameDevice : public AFrameDevice {
public:
    HRESULT TestCooperativeLevel() override {
        GfxDevice* d = Device();
        // A missing device gives a code of its own kind, so RenderFrame does not take it for a
        // lost one.
        return d ? d->TestCooperativeLevel() : D3DERR_INVALIDCALL;
    }
    bool TakeResetRequest() override {
        CD3dDevice* w = CD3dDevice::Instance();
        if (!w || !w->mResetPending)
            return false;
        // Taking the request clears it, so one request leads to one reset.
        w->mResetPending = 0;
        return true;
    }
    void MinimizeWindow() override {
        if (CD3dDevice* w = CD3dDevice::Instance())
            if (CMainWindow* window = w->GetWindow())
                window->Minimize();
    }
    void Pause(uint32_t milliseconds, bool) override {
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
    }
    void EffectsLost() override {
        if (CFXMan* fx = CFXMan::Instance())
            fx->OnLostDevice(sigDeviceLost);
    }
    void RaiseSignal(int32_t id) override {
        if (CSignalManager* s = CSignalManager::Instance())
            s->Raise(id);
    }
    HRESULT Reset() override {
        CD3dDevice* w = CD3dDevice::Instance();
        return w ? w->Reset() : D3DERR_INVALIDCALL;
    }
    void EffectsReset() override {
        if (CFXMan* fx = CFXMan::Instance())
            fx->OnResetDevice(sigDeviceReset);
    }
    HRESULT BeginScene() override {
        CD3dDevice* w = CD3dDevice::Instance();
        return w ? w->BeginScene() : D3DERR_INVALIDCALL;
    }
    void ResetFrameStats() override {
        if (CD3dDevice* w = CD3dDevice::Instance())
            w->ResetFrameStats();
    }
    HRESULT EndScene() override {
        CD3dDevice* w = CD3dDevice::Instance();
        return w ? w->EndScene() : D3DERR_INVALIDCALL;
    }
    HRESULT Present() override {
        GfxDevice* d = Device();
        return d ? d->Present(nullptr, nullptr, nullptr, nullptr) : D3DERR_INVALIDCALL;
    }
    void SetRenderState(uint32_t state, uint32_t value) override {
        if (CD3dDevice* w = CD3dDevice::Instance())
            w->SetRenderState(state, value);
    }
    void SetSamplerState(uint32_t sampler, uint32_t type, uint32_t value) override {
        if (CD3dDevice* w = CD3dDevice::Instance())
            w->SetSamplerState(sampler, type, value);
    }
    void SetTextureStageState(uint32_t stage, uint32_t type, uint32_t value) override {
        if (CD3dDevice* w = CD3dDevice::Instance())
            w->SetTextureStageState(stage, type, value);
    }
    bool GameRunning() override {
        CGameManager* g = GetGameManager();
        return g && g->IsRunning() != 0;
    }
    void ApplyRunning(int32_t running) override {
        if (CGameManager* g = GetGameManager())
            g->ApplyRunning(running);
    }
    bool CaptureOn(int32_t& frame) override {
        CGameManager* g = GetGameManager();
        // The frame number is written only when capture is on.
        if (!g || !g->mCaptureOn)
            return false;
        frame = g->mCaptureArg;
        return true;
    }
    WString CaptureFolder() override {
        CGameManager* g = GetGameManager();
        return g ? g->mCaptureFolder : WString();
    }
    void RenderWorld() override {
        CWorld* world = CWorld::Instance();
        // A world can exist before it is created; until then there is nothing to draw.
        if (world && world->IsCreated())
            world->Render();
    }
    void UpdateScene() override {
        if (CWorld* world = CWorld::Instance())
            world->UpdateScene();
    }
    void RestoreRenderTargets() override {
        if (CWorld* world = CWorld::Instance())
            world->RestoreRenderTargets();
    }
    bool ClockPaused() override {
        CWorld* world = CWorld::Instance();
        return world && world->mClock.IsPaused();
    }
    bool ReadBackBuffer(std::vector<uint8_t>& bgra, uint32_t& width, uint32_t& height) override {
        GfxDevice* d = Device();
        if (!d)
            return false;
        // After the frame the world has given its targets back, so target 0
        // is the back buffer.
        GfxSurface* surface = nullptr;
        // GetRenderTarget adds a reference to the surface, which has to be given back below.
        gLastHResult = d->GetRenderTarget(0, &surface);
        if (FAILED(gLastHResult) || !surface)
            return false;
        bool alpha = false;
        gLastHResult = GfxReadSurfacePixels(surface, bgra, width, height, alpha);
        // Released before the result is judged, so a failed read keeps no reference.
        surface->Release();
        return SUCCEEDED(gLastHResult);
    }
    GfxDevice* Device() override {
        CD3dDevice* w = CD3dDevice::Instance();
        return w ? w->GetDevice() : nullptr;
    }
};

void LogError(const WString& text) { LOG_ERROR(kLogMain, String(text)); }

}  // namespace

CFrameOutput* GetFrameOutput() { return gFrameOutput.load(); }
CImageHolder* GetImageHolder() { return gImageHolder.load(); }

CFrameOutput::CFrameOutput(std::unique_ptr<AFrameDevice> device) : mDevice(std::move(device)) {
    // A caller can supply its own device; null selects the engine's.
    if (!mDevice)
        mDevice = std::make_unique<CEngineFrameDevice>();
    Claim(gFrameOutput, this);
}

CFrameOutput::~CFrameOutput() { Unclaim(gFrameOutput, this); }

HRESULT CFrameOutput::RenderFrame() {
    AFrameDevice& d = *mDevice;
    const HRESULT test = d.TestCooperativeLevel();
    if (test == D3DERR_DEVICELOST) {
        // Nothing can be drawn until the device can be reset.
        d.MinimizeWindow();
        d.Pause(100, false);
        return test;
    }
    if (test == D3DERR_DEVICENOTRESET || d.TakeResetRequest()) {
        // Effects and listeners must let go of their device resources before the reset, because
        // Direct3D 9 refuses to reset while default-pool resources exist. Afterwards the order is
        // reversed: the signal first, then the effects.
        d.EffectsLost();
        d.RaiseSignal(sigDeviceLost);
        const HRESULT reset = d.Reset();
        // Raised before the result is looked at, so a lost signal is followed by its reset signal
        // even when the reset failed.
        d.RaiseSignal(sigDeviceReset);
        d.EffectsReset();
        if (FAILED(reset)) {
            // The next frame's test tells whether another reset can help.
            LogError(Format(u"CFrameOutput::RenderFrame: the device reset failed (0x%08X); frame skipped\n",
                            uint32_t(reset)));
            return reset;
        }
    } else if (test == D3DERR_DRIVERINTERNALERROR) {
        // The player keeps the process (and whatever is unsaved); the frame is lost.
        LogError(WString(u"CFrameOutput::RenderFrame: driver internal error; frame skipped\n"));
        return test;
    }

    // Comes after any reset, since that puts the device's states back to their own defaults.
    if (mApplyDefaults)
        ApplyRenderDefaults();
    d.BeginScene();
    d.ResetFrameStats();
    const bool running = d.GameRunning();
    if (running && mDrawWorld)
        d.RenderWorld();
    d.SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, 0);
    d.SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, 0);
    // Must precede the screenshot and capture below: ReadBackBuffer reads target 0, which is the
    // back buffer only once the world has given its targets back.
    d.RestoreRenderTargets();
    // A game that is not running waits 10 ms a frame, so an idle window does not keep a processor
    // busy. SaveThumbnail turns this off.
    if (mPaceFrames) {
        d.SetRenderState(D3DRS_FILLMODE, D3DFILL_SOLID);
        if (!running)
            d.Pause(10, true);
    }
    d.EndScene();
    // Both image writers run after the scene has ended and before Present, which may leave the
    // back buffer's contents undefined.
    if (mScreenshotRequest)
        Screenshot();
    int32_t frame = 0;
    if (d.CaptureOn(frame))
        CaptureFrame(frame);
    if (!mNoPresent)
        d.Present();
    return S_OK;
}

bool CFrameOutput::WriteBackBuffer(const std::string& path, uint32_t fileFormat) {
    std::vector<uint8_t> bgra, bytes;
    uint32_t w = 0, h = 0;
    // Four bytes a pixel: 1024 by 768 needs 3,145,728 bytes. The cast makes the product size_t
    // instead of 32-bit.
    if (!mDevice->ReadBackBuffer(bgra, w, h) || w == 0 || h == 0 || bgra.size() < size_t(w) * h * 4) {
        LogError(Format(u"CFrameOutput: the back buffer cannot be read for %s\n", Utf8ToWide(path).c_str()));
        return false;
    }
    if (!GfxEncodeImage(fileFormat, bgra.data(), w, h, false, bytes) || !GfxWriteFileAtomic(path, bytes)) {
        LogError(Format(u"CFrameOutput: cannot write %s\n", Utf8ToWide(path).c_str()));
        return false;
    }
    return true;
}

bool CFrameOutput::Screenshot() {
    // Cleared before the attempt, so a screenshot that fails is not tried again on every frame.
    mScreenshotRequest = 0;
    const std::string folder = mScreenshotFolder.empty() ? CurrentFolder() : mScreenshotFolder;
    for (int32_t n = 0; n < 1000; ++n) {
        char name[16];
        std::snprintf(name, sizeof name, "img%03d.bmp", int(n));
        const std::string path = JoinNativePath(folder, name);
        std::error_code ec;
        // Takes the first free number: with img000 and img001 present it writes img002. A name
        // that cannot be checked counts as taken, so an existing file is not overwritten by
        // mistake.
        if (std::filesystem::exists(path, ec) || ec)
            continue;
        return WriteBackBuffer(path, D3DXIFF_BMP);
    }
    LogError(WString(u"CFrameOutput::Screenshot: img000.bmp to img999.bmp all exist; nothing written\n"));
    return false;
}

bool CFrameOutput::CaptureFrame(int32_t frame) {
    // While the clock stands still no frame is written, and this refusal is not logged.
    if (mDevice->ClockPaused())
        return false;
    const WString folderText = mDevice->CaptureFolder();
    std::string folder;
    if (!ResolveConfigFolder(CurrentFolder(), folderText, folder)) {
        LogError(Format(u"CFrameOutput::CaptureFrame: no capture folder %s\n", folderText.c_str()));
        return false;
    }
    char name[32];
    // Frame 42 becomes frame_00042.png; numbers above 99999 get wider and are not cut.
    std::snprintf(name, sizeof name, "frame_%05d.png", int(frame));
    return WriteBackBuffer(JoinNativePath(folder, name), D3DXIFF_PNG);
}

bool CFrameOutput::ThumbnailSize(uint32_t width, uint32_t height, uint32_t& outWidth, uint32_t& outHeight) {
    if (width == 0 || height == 0)
        return false;
    // The height that keeps the picture's proportions at a width of 256: 1920 by 1080 has a factor
    // of 7.5 and gives 144.
    const double h = double(height) / (double(width) / 256.0);
    // Refuses extreme shapes: 3000 by 10 would come out below one line.
    if (!(h >= 1.0) || h > 16384.0)
        return false;
    outWidth = 256;
    // The fraction is dropped: 1366 by 768 gives 143.9 and so 143.
    outHeight = uint32_t(h);
    return true;
}

bool CFrameOutput::SaveThumbnail(std::vector<uint8_t>& png) {
    // Emptied first, so each failure below leaves the caller an empty result.
    png.clear();
    AFrameDevice& d = *mDevice;
    const int32_t pace = mPaceFrames;
    const bool running = d.GameRunning();
    mNoPresent = 1;
    mPaceFrames = 0;
    // RenderFrame draws the world only while the game runs, so it is switched to running for this
    // one frame; the scene is then updated before it is drawn.
    d.ApplyRunning(1);
    d.UpdateScene();
    const HRESULT drawn = RenderFrame();
    // The state is put back before the result is tested, so the failure return leaves it restored
    // too.
    d.ApplyRunning(running ? 1 : 0);
    mPaceFrames = pace;
    mNoPresent = 0;
    if (drawn != S_OK) {
        // A skipped frame leaves nothing of this moment in the back buffer.
        LogError(Format(u"CFrameOutput::SaveThumbnail: the frame was not drawn (0x%08X)\n", uint32_t(drawn)));
        return false;
    }

    std::vector<uint8_t> bgra, full;
    uint32_t w = 0, h = 0, tw = 0, th = 0;
    if (!d.ReadBackBuffer(bgra, w, h) || bgra.size() < size_t(w) * h * 4 || !ThumbnailSize(w, h, tw, th)) {
        LogError(WString(u"CFrameOutput::SaveThumbnail: the back buffer cannot be read\n"));
        return false;
    }
    // The full frame is encoded only so that the texture loader below can decode it at the
    // thumbnail's size and do the scaling.
    if (!GfxEncodeImage(D3DXIFF_PNG, bgra.data(), w, h, false, full)) {
        LogError(WString(u"CFrameOutput::SaveThumbnail: the frame cannot be encoded\n"));
        return false;
    }
    GfxTexture* texture = nullptr;
    // One mip level in the scratch pool: system memory that can be read back but not drawn with.
    gLastHResult = GfxCreateTextureFromFileInMemoryEx(d.Device(), full.data(), uint32_t(full.size()), tw, th, 1, 0,
                                                      D3DFMT_X8R8G8B8, D3DPOOL_SCRATCH, D3DX_DEFAULT, D3DX_DEFAULT,
                                                      0, nullptr, nullptr, &texture);
    if (FAILED(gLastHResult) || !texture) {
        LogError(Format(u"CFrameOutput::SaveThumbnail: no %ux%u texture (0x%08X)\n", tw, th, uint32_t(gLastHResult)));
        return false;
    }
    std::vector<uint8_t> small;
    uint32_t sw = 0, sh = 0;
    bool alpha = false;
    gLastHResult = GfxReadTexturePixels(texture, 0, small, sw, sh, alpha);
    texture->Release();
    if (FAILED(gLastHResult) || !GfxEncodeImage(D3DXIFF_PNG, small.data(), sw, sh, false, png)) {
        png.clear();
        LogError(WString(u"CFrameOutput::SaveThumbnail: the thumbnail cannot be encoded\n"));
        return false;
    }
    return true;
}

void CFrameOutput::ApplyRenderDefaults() {
    // Cleared here, so the defaults are applied once for each time the flag is set.
    mApplyDefaults = 0;
    AFrameDevice& d = *mDevice;
    d.SetRenderState(D3DRS_ZENABLE, uint32_t(mZEnable));
    d.SetRenderState(D3DRS_SHADEMODE, uint32_t(mShadeMode));
    d.SetRenderState(D3DRS_CLIPPING, 0);
    d.SetRenderState(D3DRS_DITHERENABLE, uint32_t(mDither));
    // Samplers 0 to 7 all get the same filter settings.
    for (uint32_t s = 0; s < 8; ++s) {
        d.SetSamplerState(s, D3DSAMP_MAGFILTER, uint32_t(mMagFilter));
        d.SetSamplerState(s, D3DSAMP_MINFILTER, uint32_t(mMinFilter));
        d.SetSamplerState(s, D3DSAMP_MIPFILTER, uint32_t(mMipFilter));
        d.SetSamplerState(s, D3DSAMP_MAXMIPLEVEL, uint32_t(mMaxMipLevel));
        d.SetSamplerState(s, D3DSAMP_MAXANISOTROPY, uint32_t(mMaxAnisotropy));
    }
}

CImageHolder::CImageHolder() { Claim(gImageHolder, this); }

CImageHolder::~CImageHolder() { Unclaim(gImageHolder, this); }

// The holder takes ownership. The slot's earlier image is destroyed, a null image empties the
// slot, and with a bad slot number the passed image is destroyed on return.
bool CImageHolder::Hold(int32_t slot, std::unique_ptr<CHeldImage> image) {
    if (slot < 0 || slot >= kSlots)
        return false;
    mSlots[slot] = std::move(image);
    return true;
}

CHeldImage* CImageHolder::Get(int32_t slot) const {
    // The holder keeps ownership, so the pointer is good only until the slot is refilled or freed.
    // Null stands for an empty slot as well as a bad number.
    return slot >= 0 && slot < kSlots ? mSlots[slot].get() : nullptr;
}

// Works on any slot; an empty one or a bad number is no error.
void CImageHolder::FreeThumbnail(int32_t slot) {
    if (slot >= 0 && slot < kSlots)
        mSlots[slot].reset();
}
