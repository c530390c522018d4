#include "platform/os/CrtRand.h"

namespace {

thread_local uint32_t tCrtRandState = 1;

}  // namespace

void CrtSrand(uint32_t seed) { tCrtRandState = seed; }

int CrtRand() {
    tCrtRandState = tCrtRandState * 214013u + 2531011u;
    return static_cast<int>((tCrtRandState >> 16) & 0x7FFFu);
}
