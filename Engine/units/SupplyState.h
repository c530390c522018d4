#pragma once
// The stocks of a vehicle or squad (its member mSupply): ammunition, fuel
// and food, the three delays before each can be taken again, and the
// distance to the nearest own strategic point holding each. Saved as a
// fixed 128-byte image, built field by field:
//   0 ammo, 4 fuel, 8 food (floats), 12 reserved,
//   16 / 48 / 80 the ammunition, fuel and food delay timers (32 each),
//   112 / 116 / 120 the ammunition, fuel and food point distances (floats),
//   124 reserved.

#include <cstdint>

#include "Engine/units/DelayFlag.h"

class CSaveBuffer;

class CSupplyState {
public:
    static constexpr int kImageBytes = 128;
    // The distance a search answers when no point holds the stock.
    static constexpr float kNoPoint = 10000.0f;

    void ToImage(uint8_t* out) const;
    void FromImage(const uint8_t* in);
    bool Save(CSaveBuffer& buffer) const;
    bool Load(CSaveBuffer& buffer);

    float mAmmo = 0.0f;
    float mFuel = 0.0f;
    float mFood = 0.0f;
    CDelayTimer mSupplyAmmoDelay;
    CDelayTimer mSupplyFuelDelay;
    CDelayTimer mSupplyFoodDelay;
    float mAmmoPointDist = 0.0f;
    float mFuelPointDist = 0.0f;
    float mFoodPointDist = 0.0f;
};

// Stocks 0 and every timer cleared; the point distances are left as they
// are (every refill step sets them before it reads them).
void ClearStateBlock(CSupplyState& state);
