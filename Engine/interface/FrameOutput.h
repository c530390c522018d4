#pragma once
// The game side's frame output: one complete game frame with recovery of a
// lost device, screenshots, numbered frame captures and the PNG thumbnail of
// a saved game; and the image holder that keeps the last saved game's image.
// The start-up makes both after the device wrapper; the release deletes them.
// The editor draws its own frames through the engine object, not through here.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Engine/core/String.h"
#include "platform/gfx/GfxDefs.h"

class GfxDevice;

// Everything a frame touches outside the frame output: the device wrapper,
// the effects, the signals, the window, the world and the game manager.
// The engine's own is made by the frame output; tests hand in a recorder.
class AFrameDevice {
public:
    virtual ~AFrameDevice() = default;

    virtual HRESULT TestCooperativeLevel() = 0;
    // The device wrapper's reset request; reading clears it.
    virtual bool TakeResetRequest() = 0;
    virtual void MinimizeWindow() = 0;
    virtual void Pause(uint32_t milliseconds, bool alertable) = 0;
    virtual void EffectsLost() = 0;
    virtual void RaiseSignal(int32_t id) = 0;
    virtual HRESULT Reset() = 0;
    virtual void EffectsReset() = 0;

    virtual HRESULT BeginScene() = 0;
    virtual void ResetFrameStats() = 0;
    virtual HRESULT EndScene() = 0;
    virtual HRESULT Present() = 0;
    virtual void SetRenderState(uint32_t state, uint32_t value) = 0;
    virtual void SetSamplerState(uint32_t sampler, uint32_t type, uint32_t value) = 0;
    virtual void SetTextureStageState(uint32_t stage, uint32_t type, uint32_t value) = 0;

    // The game manager's running state; false without a game manager.
    virtual bool GameRunning() = 0;
    virtual void ApplyRunning(int32_t running) = 0;
    // The game manager's capture: whether it is on, its frame number and folder.
    virtual bool CaptureOn(int32_t& frame) = 0;
    virtual WString CaptureFolder() = 0;

    // The world's frame (only when the world was created), its scene update,
    // its render targets given back, and whether its clock is paused.
    virtual void RenderWorld() = 0;
    virtual void UpdateScene() = 0;
    virtual void RestoreRenderTargets() = 0;
    virtual bool ClockPaused() = 0;

    // Back buffer 0 as B, G, R, A bytes, top row first.
    virtual bool ReadBackBuffer(std::vector<uint8_t>& bgra, uint32_t& width, uint32_t& height) = 0;
    // The device textures are made on (the thumbnail's scratch texture).
    virtual GfxDevice* Device() = 0;
};

class CFrameOutput {
public:
    // Without a device, the engine's own (the device wrapper and managers
    // of the start-up, each looked up when a frame needs it).
    explicit CFrameOutput(std::unique_ptr<AFrameDevice> device = nullptr);
    ~CFrameOutput();
    CFrameOutput(const CFrameOutput&) = delete;
    CFrameOutput& operator=(const CFrameOutput&) = delete;

    // One game frame. S_OK when it was drawn; otherwise the result of the
    // device test (lost, driver error) or of a failed reset, and the frame
    // was skipped.
    HRESULT RenderFrame();
    // Back buffer 0 as the first free "img%03d.bmp" of the screenshot folder.
    // False when all 1000 names are taken or nothing could be written.
    bool Screenshot();
    // Back buffer 0 as "<capture folder>/frame_%05d.png"; nothing while the
    // world's clock is paused.
    bool CaptureFrame(int32_t frame);
    // Renders one frame without presenting it and makes a PNG thumbnail 256
    // pixels wide of it. False (logged) when none can be made, or the frame
    // was skipped (lost device).
    bool SaveThumbnail(std::vector<uint8_t>& png);
    void ApplyRenderDefaults();

    // The thumbnail's size for a back buffer: width 256, height
    // H / (W / 256) in floating point, truncated. False for an empty buffer.
    static bool ThumbnailSize(uint32_t width, uint32_t height, uint32_t& outWidth, uint32_t& outHeight);

    int32_t mApplyDefaults = 1;
    int32_t mDither = 0;
    int32_t mZEnable = 1;          // D3DZB_TRUE
    int32_t mShadeMode = 2;        // D3DSHADE_GOURAUD
    int32_t mMagFilter = 2;        // D3DTEXF_LINEAR
    int32_t mMinFilter = 2;
    int32_t mMipFilter = 2;
    int32_t mMaxMipLevel = 0;
    int32_t mMaxAnisotropy = 1;
    int32_t mScreenshotRequest = 0;
    int32_t mDrawWorld = 1;
    int32_t mPaceFrames = 0;
    int32_t mNoPresent = 0;
    // Where screenshots go: the working folder unless set.
    std::string mScreenshotFolder;

private:
    bool WriteBackBuffer(const std::string& path, uint32_t fileFormat);

    std::unique_ptr<AFrameDevice> mDevice;
};

// Something the image holder keeps in a slot.
class CHeldImage {
public:
    virtual ~CHeldImage() = default;
};

// Owned objects, one per slot; slot 0 holds the image of the last saved game.
class CImageHolder {
public:
    static constexpr int32_t kSlots = 16;

    CImageHolder();
    ~CImageHolder();
    CImageHolder(const CImageHolder&) = delete;
    CImageHolder& operator=(const CImageHolder&) = delete;

    // Keeps image in slot (deleting what was there); false for a slot out of range.
    bool Hold(int32_t slot, std::unique_ptr<CHeldImage> image);
    CHeldImage* Get(int32_t slot) const;
    // Deletes what the slot keeps and clears it; nothing for an empty or
    // unknown slot.
    void FreeThumbnail(int32_t slot);

private:
    std::unique_ptr<CHeldImage> mSlots[kSlots];
};

// The instances the start-up made (the first constructed of each), or null.
CFrameOutput* GetFrameOutput();
CImageHolder* GetImageHolder();
