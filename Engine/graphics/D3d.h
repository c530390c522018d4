#pragma once
// The graphics system object and the window the device presents into.

#include <memory>

#include "platform/gfx/GfxDevice.h"
#include "platform/os/Window.h"

class CD3dDevice;

// Holds the graphics system through which the device wrapper asks for
// capabilities and creates the device. One instance, made at start-up.
class CD3d {
public:
    CD3d();
    virtual ~CD3d();
    CD3d(const CD3d&) = delete;
    CD3d& operator=(const CD3d&) = delete;

    // Null when no graphics system could be opened.
    GfxSystem* mD3D = nullptr;
};

// The instance start-up created, or null.
extern CD3d* gD3d;

// The window the device presents into: the host's view, or a window of the
// engine's own (a memory window: the engine shows nothing by itself).
class CMainWindow {
public:
    CMainWindow() = default;
    ~CMainWindow();

    // With a host window: borrows it. Without: makes a window of its own at
    // the video option size.
    void Create(CD3dDevice* device, AWindow* host);
    // Asks the window for the video option size (option.video.XRes by YRes).
    void Resize();
    // Called while the device is lost; never happens here, kept for the frame output.
    void Minimize();
    // Drops an engine-made window; a borrowed one is left alone.
    void Destroy();
    AWindow* GetHandle() const { return mHandle; }
    bool IsBorrowed() const { return mBorrowed != 0; }
    bool IsMinimized() const { return mMinimized; }

private:
    int32_t mBorrowed = 0;
    bool mMinimized = false;
    AWindow* mHandle = nullptr;
    std::unique_ptr<CMemoryWindow> mOwn;
};
