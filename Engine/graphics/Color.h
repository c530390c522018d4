#pragma once
// Colours as the fixed-function material and the effects take them: four
// floats red, green, blue, alpha. Files store them as 0xAARRGGBB.

#include <cstdint>

struct Color4 {
    float r = 0.0f;
    float g = 0.0f;
    float b = 0.0f;
    float a = 0.0f;

    constexpr Color4() = default;
    constexpr Color4(float r_, float g_, float b_, float a_) : r(r_), g(g_), b(b_), a(a_) {}
    float* Data() { return &r; }
    const float* Data() const { return &r; }
    constexpr bool operator==(const Color4& o) const { return r == o.r && g == o.g && b == o.b && a == o.a; }
    constexpr bool operator!=(const Color4& o) const { return !(*this == o); }
};

// Each channel of 0xAARRGGBB times 1/255.
Color4 ColorFromArgb(uint32_t argb);
// The reverse: each channel clamped to 0..1, times 255, plus 0.5, truncated.
uint32_t ColorToArgb(const Color4& color);
// One channel as an 8-bit value the same way (0 at or below 0, 255 at or above 1).
uint32_t ColorChannelToByte(float value);
