#include "Engine/terrain/InputListener.h"

// Out of line so the listener's vtable lives in one place.
AInputListener::~AInputListener() = default;

KeyDownQuery& KeyboardState() {
    static KeyDownQuery query = nullptr;
    return query;
}

bool IsKeyDown(int32_t scanCode) {
    const KeyDownQuery query = KeyboardState();
    return query && query(scanCode);
}
