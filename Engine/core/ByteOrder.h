#pragma once
// Little-endian loads and stores for the engine's file formats, done byte by
// byte so that they hold on any host and at any alignment.

#include <bit>
#include <cstdint>

inline char16_t LoadLE16(const uint8_t* p) { return char16_t(p[0] | p[1] << 8); }

inline uint32_t LoadLE32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

inline uint64_t LoadLE64(const uint8_t* p) { return uint64_t(LoadLE32(p)) | uint64_t(LoadLE32(p + 4)) << 32; }

inline void StoreLE16(uint8_t* p, char16_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

inline void StoreLE32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

inline void StoreLE64(uint8_t* p, uint64_t v) {
    for (int i = 0; i < 8; ++i) p[i] = uint8_t(v >> (8 * i));
}

// IEEE floats by their bit patterns.
inline float LoadLEFloat(const uint8_t* p) { return std::bit_cast<float>(LoadLE32(p)); }
inline double LoadLEDouble(const uint8_t* p) { return std::bit_cast<double>(LoadLE64(p)); }
inline void StoreLEFloat(uint8_t* p, float v) { StoreLE32(p, std::bit_cast<uint32_t>(v)); }
inline void StoreLEDouble(uint8_t* p, double v) { StoreLE64(p, std::bit_cast<uint64_t>(v)); }
