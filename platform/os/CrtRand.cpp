#include "platform/os/CrtRand.h"

namespace {

thread_local uint32_t tCrtRandState = 1;

}  // namespace

void CrtSrand(uint32_t seed) { tCrtRandState = seed; }

int CrtRand() {
    tCrtRandState = tCrtRandState * 214013u + 2531011u;
    return static_cast<int>((tCrtRandState >> 16) & 0x7FFFu);
}

void CrtRandSkip(uint64_t count) {
    // The n-step map of an LCG is an LCG too: square the step's (multiplier,
    // increment) pair along the bits of count and apply the set bits.
    uint32_t mul = 1u, add = 0u;
    uint32_t stepMul = 214013u, stepAdd = 2531011u;
    for (; count; count >>= 1) {
        if (count & 1u) {
            mul *= stepMul;
            add = add * stepMul + stepAdd;
        }
        stepAdd = (stepMul + 1u) * stepAdd;
        stepMul *= stepMul;
    }
    tCrtRandState = mul * tCrtRandState + add;
}
