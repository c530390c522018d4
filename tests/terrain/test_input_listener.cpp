#include <gtest/gtest.h>

#include <cstddef>

#include "Engine/terrain/InputListener.h"

namespace {

// A tool that overrides nothing: every handler leaves the event to others.
struct QuietTool : AInputAdapter {};

TEST(InputListener, AdapterAnswersZeroToEveryHandler) {
    QuietTool tool;
    AInputListener& l = tool;
    InputEvent e{7, 90, 3, 120};
    EXPECT_EQ(l.OnKeyDown(e), 0);
    EXPECT_EQ(l.OnKeyUp(e), 0);
    EXPECT_EQ(l.OnKeyPress(kKeyDelete), 0);
    EXPECT_EQ(l.OnMouseAxis(e), 0);
    EXPECT_EQ(l.OnReserved5(e), 0);
    EXPECT_EQ(l.OnMouseDown(e), 0);
    EXPECT_EQ(l.OnMouseUp(e), 0);
    EXPECT_EQ(l.OnMouseClick(e), 0);
    EXPECT_EQ(l.OnMouseDoubleClick(e), 0);
    EXPECT_EQ(l.OnReserved10(e), 0);
    EXPECT_EQ(l.OnReserved11(e), 0);
    EXPECT_EQ(l.OnReserved12(e), 0);
    // The event is untouched.
    EXPECT_EQ(e.code, 90);
    EXPECT_EQ(e.value, 120);
}

// A key stroke arrives as the scan code itself; a wheel notch as axis 90.
struct Recorder : AInputAdapter {
    int32_t lastKey = -1;
    int32_t lastAxis = -1;
    int32_t lastMove = 0;
    int32_t OnKeyPress(int32_t code) override {
        lastKey = code;
        return 0;
    }
    int32_t OnMouseAxis(const InputEvent& e) override {
        lastAxis = e.code;
        lastMove = e.value;
        return 1;
    }
};

TEST(InputListener, OverriddenHandlersReceiveTheirArguments) {
    Recorder r;
    AInputListener* l = &r;
    EXPECT_EQ(l->OnKeyPress(211), 0);
    EXPECT_EQ(r.lastKey, kKeyDelete);
    InputEvent wheel{};
    wheel.code = kInputAxisWheel;
    wheel.value = -kInputWheelNotch;
    EXPECT_EQ(l->OnMouseAxis(wheel), 1);
    EXPECT_EQ(r.lastAxis, 90);
    EXPECT_EQ(r.lastMove, -120);
    EXPECT_EQ(l->OnKeyDown(wheel), 0);  // not overridden
}

TEST(InputListener, EventIsFourInt32InOrder) {
    static_assert(sizeof(InputEvent) == 16);
    static_assert(offsetof(InputEvent, code) == 4);
    static_assert(offsetof(InputEvent, value) == 12);
    // The listener is destroyed through its base.
    AInputListener* l = new QuietTool;
    delete l;
    SUCCEED();
}

}  // namespace
