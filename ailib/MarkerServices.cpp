/*
 * Forwards marker requests to whichever hooks are filled in one shared table, built on first use,
 * and drops them silently otherwise.
 */
#include "ailib/MarkerServices.h"

MarkerHooks& MarkerServices() {
    static MarkerHooks hooks;
    return hooks;
}

void AddMapMarker(int32_t type, int32_t unitId, bool anyPlayer) {
    const MarkerHooks& hooks = MarkerServices();
    if (hooks.add) hooks.add(type, unitId, anyPlayer);
}

void AddMapMarkerAtPoint(int32_t type, const Point2d& where) {
    const MarkerHooks& hooks = MarkerServices();
    if (hooks.addAtPoint) hooks.addAtPoint(type, where);
}
