#pragma once
// The C runtime's rand() sequence, which the particle code, the grass, the
// sound voices and the editor's random name pick rely on (the Microsoft C
// runtime's generator, whatever the host C library does):
//   state = state × 214013 + 2531011 (mod 2^32); value = (state >> 16) & 0x7FFF
// Values lie in 0 … 32767 (CRT_RAND_MAX). Seed 1 gives 41, 18467, 6334,
// 26500, 19169, ...
//
// State: one per thread, as the multithreaded C runtime keeps it. Each
// thread starts as if seeded with 1, and CrtSrand affects only the calling
// thread, so the engine's worker threads (loading, saving) never disturb
// the sequence of the thread that draws for drawing and sound, and no lock
// is needed.

#include <cstdint>

inline constexpr int kCrtRandMax = 0x7FFF;

// Seeds the calling thread's sequence.
void CrtSrand(uint32_t seed);
// The next value of the calling thread's sequence, 0 … 32767.
int CrtRand();
// Moves the calling thread's sequence on as count calls of CrtRand would,
// in time that grows with the bits of count, not with count.
void CrtRandSkip(uint64_t count);
