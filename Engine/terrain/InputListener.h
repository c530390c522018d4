#pragma once
// The one interface through which editing tools receive keyboard and mouse
// input. A tool derives from AInputAdapter beside its own primary base and
// overrides only the handlers it uses; it registers a pointer to that
// listener sub-object with the world. Handlers answer nonzero when they used
// the event and 0 to leave it to others.

#include <cstdint>

// Mouse axes as they arrive in InputEvent::code.
constexpr int32_t kInputAxisX = 88;
constexpr int32_t kInputAxisY = 89;
constexpr int32_t kInputAxisWheel = 90;
// One wheel notch moves the wheel axis by this much.
constexpr int32_t kInputWheelNotch = 120;

// Keyboard scan codes the editors test.
constexpr int32_t kKeyEscape = 1;
constexpr int32_t kKey1 = 2;  // the digit keys 1..9 are 2..10
constexpr int32_t kKey9 = 10;
constexpr int32_t kKeyLeftCtrl = 29;
constexpr int32_t kKeyRightCtrl = 157;
constexpr int32_t kKeyLeftShift = 42;
constexpr int32_t kKeyRightShift = 54;
constexpr int32_t kKeyLeftAlt = 56;
constexpr int32_t kKeyRightAlt = 184;
constexpr int32_t kKeyDelete = 211;
constexpr int32_t kKeyLeftWin = 219;
constexpr int32_t kKeyRightWin = 220;

// The engine's keyboard state: whether the key of a scan code is held now.
// Editors that act on a modifier held during another key (the scene
// editor's Ctrl+C, the units editor) ask it. Nothing in the editor program
// feeds the engine's keyboard yet, so it stays empty: no key is held
// (docs/architecture.md, seam table).
using KeyDownQuery = bool (*)(int32_t scanCode);
KeyDownQuery& KeyboardState();
// The state's answer, false while it is empty.
bool IsKeyDown(int32_t scanCode);

struct InputEvent {
    int32_t reserved0 = 0;  // filled by whatever drives the listeners; no handler reads it
    int32_t code = 0;       // scan code, mouse button 0..7, or axis 88/89/90
    int32_t reserved2 = 0;  // no handler reads it
    int32_t value = 0;      // axis movement (the wheel: 120 per notch)
};

class AInputListener {
public:
    virtual ~AInputListener();
    virtual int32_t OnKeyDown(const InputEvent& event) = 0;
    virtual int32_t OnKeyUp(const InputEvent& event) = 0;
    virtual int32_t OnKeyPress(int32_t scanCode) = 0;
    virtual int32_t OnMouseAxis(const InputEvent& event) = 0;
    virtual int32_t OnReserved5(const InputEvent& event) = 0;
    virtual int32_t OnMouseDown(const InputEvent& event) = 0;
    virtual int32_t OnMouseUp(const InputEvent& event) = 0;
    virtual int32_t OnMouseClick(const InputEvent& event) = 0;
    virtual int32_t OnMouseDoubleClick(const InputEvent& event) = 0;
    virtual int32_t OnReserved10(const InputEvent& event) = 0;
    virtual int32_t OnReserved11(const InputEvent& event) = 0;
    virtual int32_t OnReserved12(const InputEvent& event) = 0;
};

// Leaves every event to others.
class AInputAdapter : public AInputListener {
public:
    int32_t OnKeyDown(const InputEvent&) override { return 0; }
    int32_t OnKeyUp(const InputEvent&) override { return 0; }
    int32_t OnKeyPress(int32_t) override { return 0; }
    int32_t OnMouseAxis(const InputEvent&) override { return 0; }
    int32_t OnReserved5(const InputEvent&) override { return 0; }
    int32_t OnMouseDown(const InputEvent&) override { return 0; }
    int32_t OnMouseUp(const InputEvent&) override { return 0; }
    int32_t OnMouseClick(const InputEvent&) override { return 0; }
    int32_t OnMouseDoubleClick(const InputEvent&) override { return 0; }
    int32_t OnReserved10(const InputEvent&) override { return 0; }
    int32_t OnReserved11(const InputEvent&) override { return 0; }
    int32_t OnReserved12(const InputEvent&) override { return 0; }
};
