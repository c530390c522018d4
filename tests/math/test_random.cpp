// The seedable generator against an independent 64-bit
// computation and its edge cases.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <ctime>

#include "Engine/math/Random.h"

namespace {

// Reference step in 64-bit arithmetic: the true product reduced modulo 2^32
// into the signed range, then the remainder with the dividend's sign.
int32_t ReferenceStep(int32_t state) {
    // The remainder takes the sign of the product, so p first lies strictly between -2^32 and
    // 2^32. The two folds below bring it into [0, 2^32) and then into the signed 32-bit range.
    int64_t p = (static_cast<int64_t>(state) * 16807) % 4294967296LL;
    if (p < 0)
        p += 4294967296LL;
    if (p >= 2147483648LL)
        p -= 4294967296LL;
    // The magnitude is reduced and the sign put back afterwards. State -2^31 wraps to p = -2^31,
    // and 2147483648 % 2147483647 = 1, so it steps to -1. Negating p cannot overflow in 64 bits.
    const int64_t r = (p < 0 ? -p : p) % 2147483647LL;
    return static_cast<int32_t>(p < 0 ? -r : r);
}

// States within ±2147483646 map to 2 / 4294967295 up to 4294967294 / 4294967295, so neither 0 nor
// 1 is reached.
double ReferenceValue(int32_t state) { return (static_cast<double>(state) + 2147483648.0) / 4294967295.0; }

}  // namespace

TEST(CRandom, FirstDrawFromSeedOne) {
    CRandom r;
    r.mState = 1;
    EXPECT_EQ(r.Uniform(), (16807.0 + 2147483648.0) / 4294967295.0);
    EXPECT_EQ(r.mState, 16807);
}

TEST(CRandom, KnownSequenceFromSeedOne) {
    // Computed independently (64-bit product reduced modulo 2^32): from the
    // third step on the product wraps, so this is not the textbook MINSTD.
    const int32_t expected[] = {16807, 282475249, 1622647863, -1199696159, 1578110407, 1878557649};
    CRandom r;
    r.SetSeed(1);
    // Third step: 282475249 × 16807 = 4747561509943, and taking off 1105 × 2^32 leaves 1622647863.
    for (int32_t e : expected) {
        const double v = r.Uniform();
        EXPECT_EQ(r.mState, e);
        EXPECT_EQ(v, ReferenceValue(e));
    }
}

TEST(CRandom, MatchesReferenceOverManySeeds) {
    // 127773 and 127774 sit on either side of the first product that wraps, and the extreme values
    // exercise both signs. Zero is left out because it never moves.
    const int32_t seeds[] = {1, 2, 42, 127773, 127774, 44353, 342345, -1, -123456789, 2147483647,
                             -2147483647, static_cast<int32_t>(0x80000000u), 1000000007};
    for (int32_t seed : seeds) {
        CRandom r;
        r.mState = seed;
        int32_t ref = seed;
        for (int i = 0; i < 1000; ++i) {
            ref = ReferenceStep(ref);
            const double v = r.Uniform();
            // Each state feeds the next step, so the test stops at the first mismatch instead of
            // reporting every later one.
            ASSERT_EQ(r.mState, ref) << "seed " << seed << " step " << i;
            ASSERT_EQ(v, ReferenceValue(ref));
            ASSERT_GT(v, 0.0);
            ASSERT_LT(v, 1.0);
            ASSERT_GE(r.mState, -2147483646);
            ASSERT_LE(r.mState, 2147483646);
        }
    }
}

TEST(CRandom, WrappingProductGivesNegativeStateBelowHalf) {
    // 127774 × 16807 = 2147497618 > 2^31 − 1: wraps to −2147469678.
    CRandom r;
    r.mState = 127774;
    const double v = r.Uniform();
    EXPECT_EQ(r.mState, -2147469678);
    EXPECT_LT(v, 0.5);
    EXPECT_EQ(v, 13970.0 / 4294967295.0);
    // The largest seed without wrapping stays positive.
    r.mState = 127773;
    r.Uniform();
    EXPECT_EQ(r.mState, 127773 * 16807);
}

TEST(CRandom, ZeroStateIsAFixedPoint) {
    // Nearly 0.5: the formula gives 2147483648 / 4294967295 = 0.5 + 1.16e-10.
    CRandom r;
    // 0 × 16807 is 0 again, so no number of draws leaves this state.
    r.mState = 0;
    for (int i = 0; i < 100; ++i) {
        EXPECT_EQ(r.Uniform(), 2147483648.0 / 4294967295.0);
        EXPECT_NEAR(r.Uniform(), 0.5, 2e-10);
    }
    EXPECT_EQ(r.mState, 0);
}

TEST(CRandom, SameStateSameSequences) {
    CRandom a, b;
    a.mState = b.mState = 987654;
    // The phase must match as well as the state, since it decides whether Normal draws new
    // uniforms or uses the stored pair.
    a.mPairPhase = b.mPairPhase = 0;
    for (int i = 0; i < 200; ++i) {
        EXPECT_EQ(a.Uniform(), b.Uniform());
        EXPECT_EQ(a.Normal(), b.Normal());
    }
}

TEST(CRandom, NormalPairsConsumeTwoThenNone) {
    CRandom r;
    r.mState = 12345;
    ASSERT_EQ(r.mPairPhase, 0);  // after construction
    // A second generator with the same state predicts the two uniforms that r should consume.
    CRandom ref;
    ref.mState = 12345;
    const double u1 = ref.Uniform();
    const double u2 = ref.Uniform();
    const double radius = std::sqrt(-2.0 * std::log(u1));

    const double first = r.Normal();
    EXPECT_EQ(r.mState, ref.mState);  // two uniform draws
    EXPECT_EQ(r.mPairPhase, 1);
    EXPECT_EQ(r.mU1, u1);
    EXPECT_EQ(r.mU2, u2);
    EXPECT_EQ(first, radius * std::cos(6.283185307179586 * u2));

    // The second value of the pair reuses the stored u1 and u2 with sine in place of cosine, so
    // the state must stand still.
    const int32_t before = r.mState;
    const double second = r.Normal();
    EXPECT_EQ(r.mState, before);  // no draw
    EXPECT_EQ(r.mPairPhase, 0);
    EXPECT_EQ(second, radius * std::sin(6.283185307179586 * u2));
}

TEST(CRandom, NormalIsStandard) {
    CRandom r;
    // A fixed state makes the sample repeatable. With 200000 draws the standard error of the mean
    // is about 0.0022, well inside the 0.02 tolerance.
    r.mState = 777;
    double sum = 0, sumSq = 0;
    const int n = 200000;
    for (int i = 0; i < n; ++i) {
        const double x = r.Normal();
        sum += x;
        sumSq += x * x;
    }
    const double mean = sum / n;
    EXPECT_NEAR(mean, 0.0, 0.02);
    EXPECT_NEAR(sumSq / n - mean * mean, 1.0, 0.02);
}

TEST(CRandom, ResetSeedsFromTheClock) {
    // Reading the clock on both sides of the construction allows for a second ticking over in
    // between.
    const int32_t before = static_cast<int32_t>(static_cast<uint32_t>(std::time(nullptr)));
    CRandom r;
    const int32_t after = static_cast<int32_t>(static_cast<uint32_t>(std::time(nullptr)));
    EXPECT_GE(r.mState, before);
    EXPECT_LE(r.mState, after);
    EXPECT_EQ(r.mPairPhase, 0);
    r.mPairPhase = 1;
    r.mState = 5;
    r.Reset();
    EXPECT_EQ(r.mPairPhase, 1);  // Reset does not touch the pair phase
    EXPECT_NE(r.mState, 5);
    EXPECT_EQ(r.GetSeed(), r.mState);
}

TEST(CRandom, SharedInstancesExist) {
    CRandom& shared = SharedRandom();
    CRandom& traced = TracedRandom();
    EXPECT_NE(&shared, &traced);
    EXPECT_EQ(&shared, &SharedRandom());
    // The shared instance keeps the state left by earlier draws, so the test sets it before
    // checking a value.
    shared.mState = 1;
    EXPECT_EQ(shared.Uniform(), (16807.0 + 2147483648.0) / 4294967295.0);
}
