/*
 * Converts colours between packed 0xAARRGGBB and four floats; a byte taken to float and back comes
 * out unchanged, because the added half absorbs the rounding error of the scale factor.
 */
#include "Engine/graphics/Color.h"

namespace {
constexpr float kInv255 = 0.003921569f;
}

Color4 ColorFromArgb(uint32_t argb) {
    return Color4(float((argb >> 16) & 0xFF) * kInv255, float((argb >> 8) & 0xFF) * kInv255,
                  float(argb & 0xFF) * kInv255, float((argb >> 24) & 0xFF) * kInv255);
}

uint32_t ColorChannelToByte(float value) {
    // Written so that NaN lands on 0 rather than in an undefined conversion.
    if (!(value > 0.0f))
        return 0;
    if (value >= 1.0f)
        return 255;
    // 0.5 becomes 127.5, plus 0.5 is 128.
    return uint32_t(value * 255.0f + 0.5f);
}

uint32_t ColorToArgb(const Color4& c) {
    return (ColorChannelToByte(c.a) << 24) | (ColorChannelToByte(c.r) << 16) | (ColorChannelToByte(c.g) << 8) |
           ColorChannelToByte(c.b);
}
