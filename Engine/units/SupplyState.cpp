/*
 * Converts the supply block to a fixed little-endian image and back, one field at a time, so saved
 * bytes do not depend on how the class lies in memory. ToImage and FromImage use the same offsets,
 * and a change to one must be matched in the other.
 */
#include "Engine/units/SupplyState.h"

#include <cstring>

#include "Engine/core/ByteOrder.h"
#include "Engine/core/SaveBuffer.h"
#include "Engine/units/RawImage.h"

void CSupplyState::ToImage(uint8_t* out) const {
    // Must come before the stores: it zeroes reserved bytes 12 to 15 and 124 to 127, which no
    // store below writes.
    std::memset(out, 0, kImageBytes);
    StoreLEFloat(out, mAmmo);
    StoreLEFloat(out + 4, mFuel);
    StoreLEFloat(out + 8, mFood);
    mSupplyAmmoDelay.ToImage(out + 16);
    mSupplyFuelDelay.ToImage(out + 48);
    mSupplyFoodDelay.ToImage(out + 80);
    StoreLEFloat(out + 112, mAmmoPointDist);
    StoreLEFloat(out + 116, mFuelPointDist);
    StoreLEFloat(out + 120, mFoodPointDist);
}

void CSupplyState::FromImage(const uint8_t* in) {
    mAmmo = LoadLEFloat(in);
    mFuel = LoadLEFloat(in + 4);
    mFood = LoadLEFloat(in + 8);
    mSupplyAmmoDelay.FromImage(in + 16);
    mSupplyFuelDelay.FromImage(in + 48);
    mSupplyFoodDelay.FromImage(in + 80);
    mAmmoPointDist = LoadLEFloat(in + 112);
    mFuelPointDist = LoadLEFloat(in + 116);
    mFoodPointDist = LoadLEFloat(in + 120);
}

bool CSupplyState::Save(CSaveBuffer& buffer) const { return SaveRawImage(buffer, *this); }

bool CSupplyState::Load(CSaveBuffer& buffer) { return LoadRawImage(buffer, *this); }

void ClearStateBlock(CSupplyState& state) {
    state.mAmmo = state.mFuel = state.mFood = 0.0f;
    state.mSupplyAmmoDelay.Clear();
    state.mSupplyFuelDelay.Clear();
    state.mSupplyFoodDelay.Clear();
}
