#pragma once
// The AI options a soldier reads, at the moment it uses them; each answers
// its default while the option groups do not exist (tools, tests).

#include "Engine/core/Options.h"

namespace soldier_options {

inline float Float(FloatOptionItem AIOptions::*item, float fallback) {
    const AIOptions* options = AIOptions::Instance();
    return options ? (options->*item).Value() : fallback;
}

}  // namespace soldier_options

// Turning rate in radians per second.
inline double HumanRotateVel() { return soldier_options::Float(&AIOptions::HumanRotateVel, 9.0f); }
// How long a shot or an aim keeps mAttackState raised.
inline double InfantryAttackQuantTime() { return soldier_options::Float(&AIOptions::InfantAttackQuantTime, 5.0f); }
// How long a hit keeps the squad's danger flag raised.
inline double InfantryDangerQuantTime() { return soldier_options::Float(&AIOptions::InfantDanQuantTime, 2.0f); }
// The share of the view range that does not depend on the light.
inline double HumanIllumFactor() { return soldier_options::Float(&AIOptions::IllumFactorHuman, 0.5f); }
// The cover a soldier riding a vehicle gets, times the vehicle's.
inline double InfantryVehicleBonus() { return soldier_options::Float(&AIOptions::InfantVehBonus, 2.0f); }
// Concealment points a soldier wears off a target per look at distance 0.
inline int32_t HumanDiscoverFactor() {
    const AIOptions* options = AIOptions::Instance();
    return options ? options->DiscFactorHuman.Value() : 100;
}
