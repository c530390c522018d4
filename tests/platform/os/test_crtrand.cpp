// The C runtime rand() sequence (platform/os/CrtRand.h).

#include <gtest/gtest.h>

#include <cstdint>
#include <thread>

#include "platform/os/CrtRand.h"

namespace {

// Reference: the linear congruential step written out in 64-bit arithmetic.
int Reference(uint64_t& state) {
    // The state stays below 2^32 and the factor below 2^18, so the product fits in 64 bits. From
    // seed 1 the state becomes 2745024, and shifted right by 16 that gives 41, the first expected
    // value.
    state = (state * 214013 + 2531011) % 4294967296ULL;
    return static_cast<int>((state >> 16) & 0x7FFF);
}

}  // namespace

TEST(CrtRand, FirstValuesForSeedOne) {
    CrtSrand(1);
    const int expected[] = {41, 18467, 6334, 26500, 19169};
    for (int e : expected)
        EXPECT_EQ(CrtRand(), e);
}

// A new thread has a state of its own, so seeds set on the test's thread don't reach it.
TEST(CrtRand, UnseededThreadStartsAsSeedOne) {
    int values[3] = {};
    std::thread t([&values] {
        for (int& v : values)
            v = CrtRand();
    });
    // The values may be read only after the join.
    t.join();
    EXPECT_EQ(values[0], 41);
    EXPECT_EQ(values[1], 18467);
    EXPECT_EQ(values[2], 6334);
}

TEST(CrtRand, MatchesReferenceForManySeeds) {
    for (uint32_t seed : {0u, 1u, 2u, 12345u, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu}) {
        CrtSrand(seed);
        uint64_t state = seed;
        for (int i = 0; i < 10000; ++i) {
            // Drawn once and kept, because another call would move the sequence on.
            const int v = CrtRand();
            ASSERT_EQ(v, Reference(state)) << seed << " " << i;
            ASSERT_GE(v, 0);
            ASSERT_LE(v, kCrtRandMax);
        }
    }
}

TEST(CrtRand, ReseedingRestarts) {
    CrtSrand(77);
    const int a = CrtRand(), b = CrtRand();
    CrtSrand(77);
    EXPECT_EQ(CrtRand(), a);
    EXPECT_EQ(CrtRand(), b);
}

TEST(CrtRand, ThreadsKeepTheirOwnSequences) {
    CrtSrand(1);
    EXPECT_EQ(CrtRand(), 41);
    std::thread t([] {
        CrtSrand(999);
        CrtRand();
        CrtRand();
    });
    t.join();
    EXPECT_EQ(CrtRand(), 18467);  // unaffected by the other thread's seed
}

TEST(CrtRand, SkipMovesOnAsThatManyDraws) {
    for (uint32_t seed : {1u, 0xFFFFFFFFu, 987654321u}) {
        for (uint64_t n : {0ull, 1ull, 2ull, 3ull, 7ull, 280ull, 1000ull, 65537ull}) {
            CrtSrand(seed);
            for (uint64_t i = 0; i < n; ++i)
                CrtRand();
            // A braced list is evaluated from left to right, so the three draws are stored in
            // sequence order.
            const int drawn[3] = {CrtRand(), CrtRand(), CrtRand()};
            CrtSrand(seed);
            CrtRandSkip(n);
            for (int d : drawn)
                EXPECT_EQ(CrtRand(), d) << seed << " " << n;
        }
    }
    // The period is 2^32: a whole period comes back to the start.
    CrtSrand(5);
    const int first = CrtRand();
    CrtSrand(5);
    // The cast comes before the shift, since 2^32 doesn't fit in 32 bits.
    CrtRandSkip(uint64_t(1) << 32);
    EXPECT_EQ(CrtRand(), first);
}
