#pragma once
// A rectangle dragged on the screen for a selection, in back-buffer pixels.
// It is inactive until a drag starts it and inactive again once cleared.

#include <algorithm>
#include <cstdint>

class CScreenRect {
public:
    CScreenRect() = default;

    // Active, both corners at (x, y).
    void Start(int32_t x, int32_t y) {
        mActive = true;
        mX0 = mX1 = x;
        mY0 = mY1 = y;
    }
    // The corner the drag moves.
    void Drag(int32_t x, int32_t y) {
        mX1 = x;
        mY1 = y;
    }
    void Clear() { *this = CScreenRect(); }

    bool IsActive() const { return mActive; }
    int32_t Left() const { return std::min(mX0, mX1); }
    int32_t Right() const { return std::max(mX0, mX1); }
    int32_t Top() const { return std::min(mY0, mY1); }
    int32_t Bottom() const { return std::max(mY0, mY1); }

private:
    bool mActive = false;
    int32_t mX0 = 0, mY0 = 0, mX1 = 0, mY1 = 0;
};
