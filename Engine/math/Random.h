#pragma once
// The engine's seedable generator: a multiplicative
// congruential generator with a signed 32-bit state giving uniform deviates
// in (0, 1), and standard normal deviates by Box-Muller in pairs. Results
// depend only on the state, so a caller that writes mState gets a
// repeatable sequence.
//
// Uniform draw: p = state × 16807 wrapped to 32 bits (computed in unsigned
// arithmetic, so there is no signed overflow); state = p % 2147483647 with
// the sign of p (−2147483646 … 2147483646); result (state + 2^31) /
// 4294967295. A state of 0 stays 0 and every draw is then exactly 0.5.
//
// Not synchronised: each instance is used by one thread at a time.

#include <cstdint>

class CRandom {
public:
    // Reset (seeded from the clock), then pairPhase = 0.
    CRandom();

    // state = the calendar time in whole seconds since 1970, truncated to
    // int32; pairPhase is not touched.
    void Reset();
    // Writes the state (restarts the sequence).
    void SetSeed(int32_t seed) { mState = seed; }
    int32_t GetSeed() const { return mState; }

    // A double in (0, 1); advances the state by one step.
    double Uniform();
    // A standard normal deviate: every first call of a pair draws u1 and u2
    // and returns sqrt(−2 ln u1) cos(2π u2); the second returns
    // sqrt(−2 ln u1) sin(2π u2) without drawing.
    double Normal();

    // The whole state, in its stored order; callers may write mState.
    int32_t mState = 0;
    int32_t mPairPhase = 0;
    double mU1 = 0.0;
    double mU2 = 0.0;
};

// The shared untraced generator: built while the engine library loads,
// seeded from the clock, never destroyed. The polygon random point reseeds
// it before each use; meshes, vehicle model instances and tree objects draw
// from it.
CRandom& SharedRandom();
// The traced generator behind TracedRand / TracedNormRand of the AI and
// unit code (their wrappers, which record the caller in the game manager's
// trace, live with the game manager); also built at load.
CRandom& TracedRandom();
