#pragma once
// The window the engine draws into. The host (the editor's view, a test or a
// headless run) implements it; the graphics layer only asks for the client
// size and fills a pixel surface on Present. The engine never talks to a
// windowing system itself, so the same code runs on a desktop, offscreen and
// in tests.

#include <cstdint>
#include <mutex>
#include <vector>

// A block of pixels that Present writes into. Rows run top-down (row 0 is the
// top of the picture); each pixel is 4 bytes in the order B, G, R, A, which is
// a 32-bit 0xAARRGGBB value on a little-endian machine (the same layout as an
// A8R8G8B8 texture and Qt's ARGB32 image).
struct WindowPixels {
    uint8_t* bits = nullptr;
    int32_t width = 0;
    int32_t height = 0;
    int32_t pitch = 0;  // bytes from one row to the next
};

class AWindow {
public:
    virtual ~AWindow() = default;

    // Size of the drawable area in pixels.
    virtual void GetClientSize(int32_t& width, int32_t& height) const = 0;

    // Present asks for a surface of the given size, fills it and hands it back.
    // A window may return a smaller or larger surface; the picture is copied
    // into the overlapping part. Returning false skips the copy.
    virtual bool BeginPresent(int32_t width, int32_t height, WindowPixels& out) = 0;
    virtual void EndPresent() = 0;

    // Cursor position in client coordinates.
    virtual void GetCursorPos(int32_t& x, int32_t& y) const = 0;
    virtual void SetCursorPos(int32_t x, int32_t y) = 0;

    // Asks the host to repaint the window soon.
    virtual void Invalidate() = 0;

    // The engine would like this client size (after a display-mode change).
    // A host may follow or ignore it; the engine reads GetClientSize after.
    virtual void RequestClientSize(int32_t, int32_t) {}
};

// A window that is only memory: for tests and for runs without a display.
// Thread-safe: Present may run on one thread while another reads the pixels.
class CMemoryWindow : public AWindow {
public:
    CMemoryWindow(int32_t width, int32_t height);

    void GetClientSize(int32_t& width, int32_t& height) const override;
    bool BeginPresent(int32_t width, int32_t height, WindowPixels& out) override;
    void EndPresent() override;
    void GetCursorPos(int32_t& x, int32_t& y) const override;
    void SetCursorPos(int32_t x, int32_t y) override;
    void Invalidate() override;
    void RequestClientSize(int32_t width, int32_t height) override { Resize(width, height); }

    void Resize(int32_t width, int32_t height);

    // The last presented picture's pixel at (x, y) as 0xAARRGGBB; 0 outside.
    uint32_t Pixel(int32_t x, int32_t y) const;
    // Copy of the surface (B, G, R, A bytes, top-down, pitch = width * 4).
    std::vector<uint8_t> CopyPixels() const;
    int32_t PresentCount() const;
    int32_t InvalidateCount() const;

private:
    mutable std::mutex mLock;
    int32_t mWidth, mHeight;
    std::vector<uint8_t> mPixels;
    int32_t mCursorX = 0, mCursorY = 0;
    int32_t mPresents = 0;
    int32_t mInvalidates = 0;
};
