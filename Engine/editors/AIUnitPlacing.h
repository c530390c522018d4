#pragma once
// Placing a unit of the AI world the way its level load does, for the
// editors that place units (the units editor, the spawn action's preview).

#include <cstdint>

#include "Engine/core/String.h"
#include "Engine/math/Ground2d.h"

class CUnit;

// A new squad (kind 10; the template is a row of the squad table) or
// vehicle of the unit kind (1 tank ... 6 gun; the template is its model)
// at the position with the heading in degrees, given the player and the
// name, registered with the AI world and listed by it. Null, with nothing
// made, without an AI world or when the template makes no such unit
// (planes and boats need their makers, UnitFactory.h).
CUnit* PlaceAIUnit(int32_t kind, const WString& unitTemplate, const Point2d& position, float degrees, int32_t player,
                   const WString& name);
