/*
 * Keeps the presented picture, cursor and counters in memory behind one mutex. BeginPresent
 * returns with that mutex held and EndPresent releases it, so the two must be paired on one
 * thread. The other methods here lock it too, and calling one between the pair would deadlock, as
 * the mutex is not recursive.
 */
#include "platform/os/Window.h"

#include <cstring>

CMemoryWindow::CMemoryWindow(int32_t width, int32_t height)
    : mWidth(width > 0 ? width : 0), mHeight(height > 0 ? height : 0),
      mPixels(size_t(mWidth) * size_t(mHeight) * 4, 0) {}

void CMemoryWindow::GetClientSize(int32_t& width, int32_t& height) const {
    std::lock_guard<std::mutex> g(mLock);
    width = mWidth;
    height = mHeight;
}

// Ignores the requested size and lends the window's own surface; out.bits is valid only until
// EndPresent, since a later Resize may move the storage.
bool CMemoryWindow::BeginPresent(int32_t, int32_t, WindowPixels& out) {
    // Held until EndPresent so readers never see half a frame.
    mLock.lock();
    out.bits = mPixels.data();
    out.width = mWidth;
    out.height = mHeight;
    out.pitch = mWidth * 4;
    return true;
}

void CMemoryWindow::EndPresent() {
    ++mPresents;
    mLock.unlock();
}

void CMemoryWindow::GetCursorPos(int32_t& x, int32_t& y) const {
    std::lock_guard<std::mutex> g(mLock);
    x = mCursorX;
    y = mCursorY;
}

void CMemoryWindow::SetCursorPos(int32_t x, int32_t y) {
    std::lock_guard<std::mutex> g(mLock);
    mCursorX = x;
    mCursorY = y;
}

void CMemoryWindow::Invalidate() {
    std::lock_guard<std::mutex> g(mLock);
    ++mInvalidates;
}

void CMemoryWindow::Resize(int32_t width, int32_t height) {
    std::lock_guard<std::mutex> g(mLock);
    mWidth = width > 0 ? width : 0;
    mHeight = height > 0 ? height : 0;
    // Drops the old picture: the surface is all zero until the next present.
    mPixels.assign(size_t(mWidth) * size_t(mHeight) * 4, 0);
}

uint32_t CMemoryWindow::Pixel(int32_t x, int32_t y) const {
    std::lock_guard<std::mutex> g(mLock);
    if (x < 0 || y < 0 || x >= mWidth || y >= mHeight)
        return 0;
    // With width 10, pixel (3, 2) starts at byte (2 * 10 + 3) * 4 = 92; bytes 10 20 30 FF there
    // read as 0xFF302010.
    const uint8_t* p = &mPixels[(size_t(y) * size_t(mWidth) + size_t(x)) * 4];
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

std::vector<uint8_t> CMemoryWindow::CopyPixels() const {
    std::lock_guard<std::mutex> g(mLock);
    return mPixels;
}

int32_t CMemoryWindow::PresentCount() const {
    std::lock_guard<std::mutex> g(mLock);
    return mPresents;
}

int32_t CMemoryWindow::InvalidateCount() const {
    std::lock_guard<std::mutex> g(mLock);
    return mInvalidates;
}
