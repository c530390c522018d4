#include "Engine/math/Random.h"

#include <cmath>
#include <ctime>

CRandom::CRandom() {
    Reset();
    mPairPhase = 0;
}

void CRandom::Reset() {
    // Only the low 32 bits of the time seed the generator.
    const uint64_t now = static_cast<uint64_t>(std::time(nullptr));
    mState = static_cast<int32_t>(static_cast<uint32_t>(now));
}

double CRandom::Uniform() {
    // The product wraps modulo 2^32 (unsigned, no undefined overflow) and is
    // read back as two's complement.
    const int32_t p = static_cast<int32_t>(static_cast<uint32_t>(mState) * 16807u);
    mState = p % 2147483647;  // truncating division: the sign of p
    return (static_cast<double>(mState) + 2147483648.0) / 4294967295.0;
}

double CRandom::Normal() {
    constexpr double kTwoPi = 6.283185307179586;
    mPairPhase = !mPairPhase;
    if (mPairPhase) {
        mU1 = Uniform();
        mU2 = Uniform();
        return std::sqrt(-2.0 * std::log(mU1)) * std::cos(kTwoPi * mU2);
    }
    return std::sqrt(-2.0 * std::log(mU1)) * std::sin(kTwoPi * mU2);
}

CRandom& SharedRandom() {
    static CRandom instance;
    return instance;
}

CRandom& TracedRandom() {
    static CRandom instance;
    return instance;
}

namespace {

// Build both generators while the library loads (the accessors keep them
// safe from the order of other static initialisers).
[[maybe_unused]] const bool kBuiltAtLoad = (SharedRandom(), TracedRandom(), true);

}  // namespace
