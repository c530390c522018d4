#include "Engine/terrain/InputListener.h"

// Out of line so the listener's vtable lives in one place.
AInputListener::~AInputListener() = default;
