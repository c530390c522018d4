/*
 * Holds the hook tables that let engine code call layers above it, and picks the colours of zone
 * outlines. Each table is a function-local static, built on first use, so start-up order between
 * files does not matter.
 */
#include <cmath>

#include "Engine/scene/EditorServices.h"
#include "Engine/scene/MapServices.h"
#include "Engine/scene/UnitServices.h"
#include "Engine/scene/WorldServices.h"

WorldServiceHooks& WorldServices() {
    static WorldServiceHooks hooks;
    return hooks;
}

EditorServiceHooks& EditorServices() {
    static EditorServiceHooks hooks;
    return hooks;
}

// A 0.4 second cycle: 0.5 leaves 0.1 and gives 0xFFFF0000, 0.7 leaves 0.3 and gives white.
uint32_t ZoneBlinkColor(double seconds) { return std::fmod(seconds, 0.4) < 0.2 ? 0xFFFF0000u : 0xFFFFFFFFu; }

ZoneListColours::ZoneListColours(uint32_t base, uint32_t pulsing, double seconds)
    : mBase(base), mPulsing(pulsing), mBlink(ZoneBlinkColor(seconds)) {
    const EditorServiceHooks& editor = EditorServices();
    // An empty hook is tested before the call, since calling an empty std::function throws.
    mHaveZones = editor.zoneEditor && editor.zoneEditor(&mZones);
}

uint32_t ZoneListColours::Of(const CPolygon* polygon) const {
    if (mHaveZones && polygon == mZones.selected)
        return mZones.selectedValid ? mPulsing : mBlink;
    return mBase;
}

MapServiceHooks& MapServices() {
    static MapServiceHooks hooks;
    return hooks;
}

UnitServiceHooks& UnitServices() {
    static UnitServiceHooks hooks;
    return hooks;
}

AIWorldHooks& AIWorld() {
    static AIWorldHooks hooks;
    return hooks;
}
