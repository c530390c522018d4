#pragma once
// Two frames of the same view compared as a person would: one picture when
// no colour channel differs by more than a rounding step or two. For frames
// that draw the same triangles by two routes (a faster form of a pass and
// the general one it stands in for).

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace picture {

struct Difference {
    int most = 0;       // the largest difference of one colour channel
    int over = 0;       // pixels with a channel more than 3 apart
    double mean = 0.0;  // mean channel difference
};

// Pixels of 4 bytes (B, G, R, A, or 0xAARRGGBB words); alpha is not looked at.
inline Difference Compare(const void* a, const void* b, size_t pixels) {
    Difference d;
    const auto* p = static_cast<const uint8_t*>(a);
    const auto* q = static_cast<const uint8_t*>(b);
    double sum = 0.0;
    for (size_t i = 0; i < pixels * 4; i += 4) {
        int pixel = 0;
        for (size_t c = 0; c < 3; ++c) {
            const int e = std::abs(int(p[i + c]) - int(q[i + c]));
            pixel = std::max(pixel, e);
            sum += e;
        }
        d.most = std::max(d.most, pixel);
        d.over += pixel > 3;
    }
    d.mean = pixels ? sum / double(pixels * 3) : 0.0;
    return d;
}

template <class T>
Difference Compare(const std::vector<T>& a, const std::vector<T>& b) {
    if (a.size() != b.size() || a.empty())
        return Difference{255, 0, 255.0};
    return Compare(a.data(), b.data(), a.size() * sizeof(T) / 4);
}

template <class T>
::testing::AssertionResult SamePicture(const std::vector<T>& a, const std::vector<T>& b) {
    const Difference d = Compare(a, b);
    if (d.most <= 4 && d.over == 0 && d.mean < 0.1)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "largest difference " << d.most << ", " << d.over
                                         << " pixels more than 3 apart, mean " << d.mean;
}

}  // namespace picture
