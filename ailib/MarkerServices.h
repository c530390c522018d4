#pragma once
// The map event markers that units and strategic points raise on the
// player's map. They belong to the in-game message manager, which only the
// game makes: it fills these hooks while it exists and empties them when it
// goes. Callers skip a marker while its hook is empty.

#include <cstdint>
#include <functional>

#include "Engine/math/Ground2d.h"

// The marker types unit and point code raises (the scripts' AIMT_ constants).
enum MapEventKind : int32_t {
    kMarkerEnemySpotted = 4,
    kMarkerLowResources = 5,
    kMarkerUnitUnderFire = 6,
    kMarkerMinefieldComplete = 8,
    kMarkerMinefieldCleared = 9,
    kMarkerSPLowResources = 12,
};

struct MarkerHooks {
    // A marker at a unit; with anyPlayer false only for a unit of the
    // current player. A marker of the type near the unit is renewed instead.
    std::function<void(int32_t type, int32_t unitId, bool anyPlayer)> add;
    // A marker at a ground point, or the renewal of one of the type nearby.
    std::function<void(int32_t type, const Point2d& where)> addAtPoint;
};
MarkerHooks& MarkerServices();

// Raise a marker through the hooks; nothing while the hook is empty.
void AddMapMarker(int32_t type, int32_t unitId, bool anyPlayer);
void AddMapMarkerAtPoint(int32_t type, const Point2d& where);
