/*
 * Opens the graphics system and sets up the window the device presents into. The first CD3d built
 * becomes gD3d and later ones leave it alone. The window is borrowed from the host or made in
 * memory, and mBorrowed decides whether Destroy drops it.
 */
#include "Engine/graphics/D3d.h"

#include "Engine/core/Options.h"

CD3d* gD3d = nullptr;

CD3d::CD3d() {
    mD3D = GfxCreateSystem(D3D_SDK_VERSION);
    if (!gD3d)
        gD3d = this;
}

CD3d::~CD3d() {
    if (mD3D) {
        mD3D->Release();
        mD3D = nullptr;
    }
    if (gD3d == this)
        gD3d = nullptr;
}

CMainWindow::~CMainWindow() { Destroy(); }

void CMainWindow::Create(CD3dDevice*, AWindow* host) {
    if (host) {
        mHandle = host;
        mBorrowed = 1;
        return;
    }
    // Without a host the picture has nowhere to go but memory.
    VideoOptions* v = VideoOptions::Instance();
    const int32_t w = v ? v->XRes.Value() : 800, h = v ? v->YRes.Value() : 600;
    mOwn = std::make_unique<CMemoryWindow>(w, h);
    mHandle = mOwn.get();
    mBorrowed = 0;
    Resize();
}

void CMainWindow::Resize() {
    VideoOptions* v = VideoOptions::Instance();
    if (!mHandle || !v)
        return;
    mHandle->RequestClientSize(v->XRes.Value(), v->YRes.Value());
    mMinimized = false;
}

void CMainWindow::Minimize() { mMinimized = true; }

void CMainWindow::Destroy() {
    // A borrowed window keeps its handle here, so GetHandle still returns it afterwards.
    if (!mBorrowed && mOwn) {
        mOwn.reset();
        mHandle = nullptr;
    }
}
