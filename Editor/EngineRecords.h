#pragma once
// What the editor uses of the engine: the engine object's interface and its
// records. The unit record is the world objects' own (the engine hands out
// and takes back the same 2128 bytes).
//
// The trigger and strategic-point records carry the sub-editors' fields after
// the name; the engine copies them whole, so the editor lays them out itself,
// in the order the records are exchanged.

#include <cstring>

#include "Engine/interface/Engine.h"
#include "Engine/world/objects/ObjectFactory.h"

// The fields of a trigger record after its name.
struct TriggerFields {
    int32_t shape;   // 1 polygon, 2 oriented rectangle, 3 circle, 4 sector
    int32_t side;    // 0..2, 3 any side
    int32_t player;  // -1 any player
    float geometry[3];
    int32_t unitMask;
};
static_assert(sizeof(TriggerFields) == sizeof(TriggerParams::rest));

// The fields of a strategic-point record after its name.
struct StrategicPointFields {
    char16_t objectId[260];
    char16_t screenShot[260];
    float food;
    float ammunition;
    float fuel;
};
static_assert(sizeof(StrategicPointFields) == sizeof(StrategicPointParams::rest));

inline TriggerFields GetTriggerFields(const TriggerParams& p) {
    TriggerFields f;
    std::memcpy(&f, p.rest, sizeof f);
    return f;
}
inline void SetTriggerFields(TriggerParams& p, const TriggerFields& f) { std::memcpy(p.rest, &f, sizeof f); }
inline StrategicPointFields GetStrategicPointFields(const StrategicPointParams& p) {
    StrategicPointFields f;
    std::memcpy(&f, p.rest, sizeof f);
    return f;
}
inline void SetStrategicPointFields(StrategicPointParams& p, const StrategicPointFields& f) {
    std::memcpy(p.rest, &f, sizeof f);
}
