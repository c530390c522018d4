#pragma once
// The vehicle types the units editor and the spawn action offer (0..6), and
// the unit kind each creates (1 tank, 2 truck, 3 armoured car, 4 plane,
// 5 boat, 6 gun). Types 0 and 1 both give a tank.
#include <algorithm>
#include <cstdint>

constexpr int32_t kVehicleTypeCount = 7;

// The stored vehicle type: values outside 0..6 are clamped into the range.
constexpr int32_t ClampVehicleType(int32_t type) { return std::clamp(type, int32_t(0), kVehicleTypeCount - 1); }

constexpr int32_t VehicleKindOfType(int32_t type) {
    constexpr int32_t kinds[kVehicleTypeCount] = {1, 1, 2, 3, 6, 5, 4};
    return kinds[ClampVehicleType(type)];
}

// The vehicle type a unit of that kind is written with: 1 tank, 2 truck,
// 3 armoured car, 4 gun, 5 boat, 6 plane; 0 for any other kind.
constexpr int32_t VehicleTypeOfKind(int32_t kind) {
    for (int32_t type = 1; type < kVehicleTypeCount; ++type)
        if (VehicleKindOfType(type) == kind)
            return type;
    return 0;
}
