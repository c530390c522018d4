#pragma once
// Conversions the terrain, grass and decal code share.

#include <cmath>
#include <cstdint>
#include <limits>

// v truncated toward zero (never rounded). Values beyond the int32 range
// saturate and NaN gives 0, so hostile coordinates stay harmless.
inline int32_t FloatToInt(float v) {
    if (!(v > -2147483648.0f))
        return v != v ? 0 : std::numeric_limits<int32_t>::min();
    if (!(v < 2147483648.0f))
        return std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(v);
}

inline int32_t DoubleToInt(double v) {
    if (!(v > -2147483649.0))
        return v != v ? 0 : std::numeric_limits<int32_t>::min();
    if (!(v < 2147483648.0))
        return std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(v);
}

inline int32_t ClampInt(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : (v > hi ? hi : v); }
